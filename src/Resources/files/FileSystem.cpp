// Questions about plain files below the program's folder: existence, listing, time, size. Paths
// whose ".." climbs out of the game folder count as missing. No state.
#include "Resources/files/FileSystem.h"

#include "core/interfaces/IFileSystem.h"
#include "Resources/files/DataPath.h"
#include "core/kernel/App.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace vossik {

namespace {

// Looks the data path up on disk; false for paths that cannot be resolved or do not exist.
bool StatDataPath(const char* path, struct stat& st)
{
    std::string full;
    return ResolvePlainFilePath(path, full) && ::stat(full.c_str(), &st) == 0;
}

// Lower case and '/' separators, the form data paths are compared in.
void ToDataForm(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
}

// Visits every file of a folder in case-insensitive name order, descending into subfolders
// (hidden ones excepted) when recursive; visit's results are summed.
int Walk(const std::string& diskFolder, const std::string& folder, bool recursive,
         int (*visit)(void* context, const std::string& path), void* context)
{
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(diskFolder, ec), done; !ec && it != done; it.increment(ec))
        entries.push_back(*it);
    // Name order without case, as the listing the data was laid out for gives it.
    std::vector<std::pair<std::string, size_t>> order;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string key = entries[i].path().filename().string();
        ToDataForm(key);
        order.emplace_back(key, i);
    }
    std::sort(order.begin(), order.end());
    int count = 0;
    for (const auto& [key, index] : order) {
        const auto& entry = entries[index];
        const std::string name = entry.path().filename().string();
        std::error_code dirError;
        if (recursive && entry.is_directory(dirError)) {
            if (name[0] != '.')
                count += Walk(diskFolder + name + "/", folder + name + "/", true, visit, context);
            continue;
        }
        std::string path = folder + name;
        ToDataForm(path);
        count += visit(context, path);
    }
    return count;
}

} // namespace

bool FILESYSTEM::FileExists(const char* path)
{
    struct stat st;
    return StatDataPath(path, st);
}

int64_t FILESYSTEM::GetFileTime(const char* path)
{
    struct stat st;
    return StatDataPath(path, st) ? int64_t(st.st_mtime) : 0;
}

int FILESYSTEM::GetFileSize(const char* path)
{
    struct stat st;
    if (!StatDataPath(path, st) || st.st_size <= 0)
        return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : int(st.st_size);
}

bool DataFileExists(const char* path)
{
    if (g_FileSystem)
        return g_FileSystem->FileExists(path);
    return FILESYSTEM().FileExists(path);
}

void SplitListPattern(const char* folderAndPrefix, std::string& folder, std::string& prefix)
{
    std::string text = folderAndPrefix ? folderAndPrefix : "";
    std::replace(text.begin(), text.end(), '\\', '/');
    const size_t cut = text.rfind('/');
    if (cut == std::string::npos) {
        folder.clear();
        prefix = text;
    } else {
        folder = text.substr(0, cut + 1);
        prefix = text.substr(cut + 1);
    }
}

int WalkDataFolderImpl(const std::string& folder, bool recursive, int (*visit)(void* context, const std::string& path),
                       void* context)
{
    // Listing stays inside the game folder: a folder whose ".." climbs out of it lists nothing.
    std::string inside = folder;
    std::replace(inside.begin(), inside.end(), '\\', '/');
    std::string diskFolder;
    if (!ResolvePathDots(inside) || !ResolvePlainFilePath(folder.c_str(), diskFolder))
        return 0;
    if (!diskFolder.empty() && diskFolder.back() != '/')
        diskFolder += '/';
    return Walk(diskFolder, folder, recursive, visit, context);
}

int FILESYSTEM::ListFiles(const char* folderAndPrefix, const char* suffix, LISTFILESCALLBACK callback, void* user,
                          void* reserved, bool recursive)
{
    std::string folder, prefix;
    SplitListPattern(folderAndPrefix, folder, prefix);
    // The prefix is matched against the whole relative path, folder included.
    const std::string wholePrefix = folder + prefix;
    return WalkDataFolder(folder, recursive, [&](const std::string& path) {
        if (!MatchPathPrefixSuffix(wholePrefix.c_str(), path.c_str(), suffix))
            return 0;
        if (callback)
            callback(user, path.c_str());
        return 1;
    });
}

bool GrantEveryoneAccess(const char16_t* path, uint32_t accessMask) { return path != nullptr; }

bool GrantEveryoneAccess(const char* path, uint32_t accessMask) { return path != nullptr; }

} // namespace vossik
