#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vossik {

namespace {

constexpr size_t kNameCapacity = 259;   // characters of a lock name
constexpr size_t kSuffixLength = 17;    // "-" + 16 hex digits
constexpr size_t kFileNameLimit = 240;  // keeps "<name>.lock" inside NAME_MAX

std::string SafeFileName(const std::string& name)
{
    std::string out;
    for (char c : name.substr(0, kFileNameLimit)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_';
        out += keep ? c : '_';
    }
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out;
}

} // namespace

std::string MakeInstanceLockName(const std::string& title, uint64_t sessionId)
{
    std::string name = title.substr(0, kNameCapacity);
    if (kNameCapacity - name.size() < kSuffixLength)
        return name;
    char suffix[kSuffixLength + 1];
    std::snprintf(suffix, sizeof suffix, "-%08x%08x", unsigned(sessionId >> 32), unsigned(sessionId & 0xFFFFFFFFu));
    return name + suffix;
}

uint64_t CurrentSessionId()
{
    return uint64_t(getuid());
}

std::string SINGLEINSTANCE::LockFilePath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + SafeFileName(name) + ".lock";
}

SINGLEINSTANCE::~SINGLEINSTANCE()
{
    Release();
}

bool SINGLEINSTANCE::Acquire(const std::string& name)
{
    if (fd_ >= 0)
        return true;
    std::string folders[2];
    int count = 0;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folders[count++] = runtime;
    folders[count++] = "/tmp";
    for (int i = 0; i < count; ++i) {
        // A separate open file description per object, so a second holder in this process conflicts too.
        const int fd = open(LockFilePath(folders[i], name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            fd_ = fd;
            return true;
        }
        const bool taken = errno == EWOULDBLOCK;
        close(fd);
        if (taken)
            return false;
    }
    return true;
}

void SINGLEINSTANCE::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace vossik
