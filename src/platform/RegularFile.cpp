// Files opened for reading only when they are regular files.
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

int OpenRegularFileDescriptor(const char* path, FILEOPEN& outcome)
{
    // Without O_NONBLOCK the open of a pipe waits for a writer before anything can be checked.
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) {
        outcome = path && (errno == ENOENT || errno == ENOTDIR) ? FILEOPEN::MISSING : FILEOPEN::FAILED;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        outcome = FILEOPEN::NOT_REGULAR;
        return -1;
    }
    // Reads of a regular file then behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    outcome = FILEOPEN::OPENED;
    return fd;
}

std::FILE* OpenRegularFile(const char* path, FILEOPEN& outcome)
{
    const int fd = OpenRegularFileDescriptor(path, outcome);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "r");
    if (!file) {
        ::close(fd);
        outcome = FILEOPEN::FAILED;
    }
    return file;
}

} // namespace vossik
