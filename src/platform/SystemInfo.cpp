#include "platform/SystemInfo.h"

#include "platform/Utf.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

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

std::u16string GetDocumentsFolder()
{
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs)
        return FromUtf8(docs);
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::string path = home;
        if (path.back() != '/')
            path += '/';
        return FromUtf8(path + "Documents");
    }
    return {};
}

bool CreateFolder(const std::u16string& path)
{
    if (path.empty())
        return false;
    const std::string narrow = ToUtf8(path);
    mkdir(narrow.c_str(), 0755);
    struct stat st{};
    return stat(narrow.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PinCurrentThreadToFirstProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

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
