// One running copy per user: an exclusive flock on a lock file named after the window title, the
// user and the session.
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

namespace {

constexpr size_t kNameCapacity = 259;   // characters of a lock name
constexpr size_t kSuffixLength = 17;    // "-" + 16 hex digits
constexpr size_t kFileNameLimit = 240;  // keeps "<name>.lock" inside NAME_MAX
const char* const kFallbackLockFolder = "/tmp";

// The name as a file name: only letters, digits, '-', '.' and '_' are kept, and a leading dot is
// escaped so the lock file is never hidden.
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

// The size of an open file; 0 when it cannot be read.
int64_t FileSize(int fd)
{
    struct stat st{};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

} // namespace

std::string MakeInstanceLockName(const std::string& title, uint64_t sessionId)
{
    std::string name = title.substr(0, kNameCapacity);
    if (kNameCapacity - name.size() >= kSuffixLength) {
        char suffix[kSuffixLength + 1];
        std::snprintf(suffix, sizeof suffix, "-%08x%08x", unsigned(sessionId >> 32), unsigned(sessionId & 0xFFFFFFFFu));
        name += suffix;
    }
    return name;
}

// Not the login session: a second terminal of the same user finds the same lock.
uint64_t CurrentSessionId()
{
    return uint64_t(getuid());
}

std::string InstanceLockFolder(uint64_t userId, const std::string& runtimeRoot)
{
    // The system's runtime folder for the user, when it is really theirs; the environment may
    // name another folder in another shell of the same session, so it is not asked.
    const std::string folder = runtimeRoot + "/" + std::to_string(userId);
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && uint64_t(st.st_uid) == userId &&
        access(folder.c_str(), W_OK | X_OK) == 0)
        return folder;
    return kFallbackLockFolder;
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
    // A separate open file description per object, so a second holder in this process conflicts too.
    const char* own = std::getenv(kLockFolderVariable);
    const std::string folder = own && *own ? std::string(own) : InstanceLockFolder(getuid());
    // Appending: a knock always lands past the end.
    const int fd = open(LockFilePath(folder, name).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = fd;
        knocks_ = FileSize(fd_); // knocks left from before this holder are not for it
        return true;
    }
    const bool taken = errno == EWOULDBLOCK;
    // The knock: a byte past the end. A failed write only loses it.
    if (taken) {
        [[maybe_unused]] const ssize_t knock = write(fd, "\n", 1);
    }
    close(fd);
    return !taken;
}

bool SINGLEINSTANCE::Knocked()
{
    if (fd_ < 0)
        return false;
    const int64_t size = FileSize(fd_);
    if (size <= knocks_)
        return false;
    knocks_ = size;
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
