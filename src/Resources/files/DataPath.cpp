// Data paths: ".." components resolved, separators and case normalised, names matched case-
// insensitively on disk, and the folder and prefix/suffix helpers.
#include "Resources/files/DataPath.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace vossik {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

// From the right, so runs like "a/b/../../" cancel as a whole.
bool ResolvePathDots(std::string& path)
{
    int pending = 0;
    size_t cutEnd = 0; // end of the rightmost pending ".." component, its separator included
    size_t end = path.size();
    for (;;) {
        size_t start = end;
        while (start > 0 && !IsSeparator(path[start - 1]))
            --start;
        const bool separatorFollows = end < path.size();
        const std::string_view component(path.data() + start, end - start);
        if (component == ".." && separatorFollows) {
            if (pending++ == 0)
                cutEnd = end + 1;
        } else if (pending > 0 && --pending == 0) {
            path.erase(start, cutEnd - start);
        }
        if (start == 0)
            break;
        end = start - 1;
    }
    if (pending > 0) {
        ERRORLOG::LogError("invalid path, has more '..' than folders! %s", path.c_str());
        return false;
    }
    return true;
}

bool NormalizeDataPath(const std::string& path, std::string& out)
{
    out.assign(path, 0, kMaxDataPath);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return ResolvePathDots(out);
}

namespace {

bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && EqualNoCase(a.data(), b.data(), a.size()); }

// Rebuilds 'path' (absolute, '/' separators) component by component, taking the on-disk
// spelling of any component that exists only in another letter case. Stops changing at the
// first component found in no case: opening it then fails as it should.
void MatchCaseOnDisk(std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return;
    std::string built;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        built = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        const bool last = end == std::string::npos;
        if (last)
            end = path.size();
        std::string component = path.substr(pos, end - pos);
        if (!component.empty() && component != "." && component != "..") {
            const std::string exact = built + component;
            if (::stat(exact.c_str(), &st) != 0) {
                std::error_code ec;
                const std::string folder = built.empty() ? std::string(".") : built;
                bool found = false;
                for (std::filesystem::directory_iterator it(folder, ec), done; !ec && it != done; it.increment(ec)) {
                    const std::string name = it->path().filename().string();
                    if (EqualNoCase(name, component)) {
                        component = name;
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    path = built + path.substr(pos);
                    return;
                }
            }
        }
        built += component;
        if (last)
            break;
        built += '/';
        pos = end + 1;
    }
    path = built;
}

} // namespace

bool ResolvePlainFilePath(const char* path, std::string& out)
{
    std::string relative = path ? path : "";
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const bool absolute = (!relative.empty() && relative[0] == '/') || relative.find(':') != std::string::npos;
    // The program's folder goes in front before ".." is resolved: a relative path may climb
    // out of the game folder, as the data of older releases does.
    out = absolute ? relative : g_Shell.gameFolder + relative;
    if (out.size() > kMaxDataPath)
        out.resize(kMaxDataPath);
    const bool rooted = !out.empty() && out[0] == '/';
    if (!ResolvePathDots(out))
        return false;
    if (rooted && (out.empty() || out[0] != '/')) {
        ERRORLOG::LogError("invalid path, has more '..' than folders! %s", path);
        return false;
    }
    MatchCaseOnDisk(out);
    return true;
}

bool MatchPathPrefixSuffix(const char* prefix, const char* path, const char* suffix)
{
    if (!path)
        return false;
    const size_t length = std::strlen(path);
    if (prefix) {
        const size_t n = std::strlen(prefix);
        if (n > length || !EqualNoCase(prefix, path, n))
            return false;
    }
    if (suffix) {
        const size_t n = std::strlen(suffix);
        if (n > length || !EqualNoCase(suffix, path + length - n, n))
            return false;
    }
    return true;
}

int GetPathFolder(const char* path, std::string& folder)
{
    folder.assign(path ? path : "");
    if (folder.size() > kMaxDataPath)
        folder.resize(kMaxDataPath);
    const size_t cut = folder.find_last_of("/\\");
    if (cut == std::string::npos) {
        folder.clear();
        return -1;
    }
    folder.resize(cut + 1);
    return int(cut);
}

const char* GetArtFolder() { return "data/art/"; }

} // namespace vossik
