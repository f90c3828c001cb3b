// Facts about the process and the machine (program path, documents folder, OS version, processor
// count, display) and the few folder calls the shell makes.
#include "platform/SystemInfo.h"

#include "platform/Processors.h"
#include "platform/Utf.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

// readlink does not say that it cut a path short, so a full buffer counts as failure.
std::string GetExecutablePath()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size())
        return {};
    path.resize(size_t(n));
    return path;
}

bool SetWorkingFolder(const std::string& folder)
{
    return !folder.empty() && chdir(folder.c_str()) == 0;
}

std::string DocumentsFolderFromUserDirs(const std::string& text, const std::string& home)
{
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only lines that set the key, leading blanks allowed.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, key.size(), key) != 0)
            continue;
        // The value: quoted, to the closing quote; bare, to the first blank. A backslash takes
        // the next character as it stands.
        std::string value;
        size_t i = first + key.size();
        const bool quoted = i < line.size() && line[i] == '"';
        if (quoted)
            ++i;
        for (; i < line.size(); ++i) {
            if (quoted && line[i] == '"')
                break;
            if (!quoted && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                break;
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        // Only "$HOME/..." and absolute paths are valid; the last valid line wins, as in a shell.
        const std::string homeKey = "$HOME";
        if (value.compare(0, homeKey.size(), homeKey) == 0 &&
            (value.size() == homeKey.size() || value[homeKey.size()] == '/')) {
            if (!home.empty())
                found = home + value.substr(homeKey.size());
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    // The user's home itself means "no documents folder".
    std::string bareHome = home;
    while (bareHome.size() > 1 && bareHome.back() == '/')
        bareHome.pop_back();
    return found == bareHome ? std::string() : found;
}

std::u16string GetDocumentsFolder()
{
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs)
        return FromUtf8(docs);
    const char* homeText = std::getenv("HOME");
    const std::string home = homeText ? homeText : "";
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else if (!home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            const std::string found = DocumentsFolderFromUserDirs(text.str(), home);
            if (!found.empty())
                return FromUtf8(found);
        }
    }
    if (!home.empty()) {
        std::string path = home;
        if (path.back() != '/')
            path += '/';
        return FromUtf8(path + "Documents");
    }
    return {};
}

bool FolderExists(const std::u16string& path)
{
    struct stat st{};
    return !path.empty() && stat(ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir's own answer is not trusted: a folder that already exists is a success too.
bool CreateFolder(const std::u16string& path)
{
    if (path.empty())
        return false;
    const std::string narrow = ToUtf8(path);
    mkdir(narrow.c_str(), 0755);
    struct stat st{};
    return stat(narrow.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PinCurrentThreadToFirstProcessor() { SetCurrentThreadProcessor(0); }

bool MainThreadPinRequested(const char* value) { return value && std::string(value) == "1"; }

// A fixed version: callers only compare it against the oldest system the game supports.
void GetOsVersion(int& major, int& minor, int& build)
{
    major = 6;
    minor = 1;
    build = 7601;
}

unsigned GetProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1u;
}

bool DisplayExpected()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void ShowFatalMessageBox(const char* caption, const char* text)
{
    caption = caption ? caption : "";
    text = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // A box waits for a click: never in unattended runs.
    if (!DisplayExpected() || std::getenv("VOSSIK_FRAMES") || std::getenv("VOSSIK_NO_MESSAGEBOX"))
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

} // namespace vossik
