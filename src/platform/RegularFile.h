#pragma once
// Opening a file the program reads at start (settings, profile, leaderboards) only when it is a
// plain file: a named pipe of that name would hold the open until some writer came, and a device
// could feed endless bytes. The open never waits; the caller is told what was found and reports
// it in its own words. Any thread.
#include <cstdio>

namespace vossik {

enum class FILEOPEN {
    OPENED,      // a regular file, open for reading
    MISSING,     // nothing of that name
    NOT_REGULAR, // a pipe, device, socket or folder of that name: left unopened
    FAILED,      // there, but it cannot be opened (rights, no descriptors left)
};

// A blocking, close-on-exec descriptor for reading, or -1 with the reason in outcome.
int OpenRegularFileDescriptor(const char* path, FILEOPEN& outcome);
// The same as a stdio stream for reading, or null.
std::FILE* OpenRegularFile(const char* path, FILEOPEN& outcome);

} // namespace vossik
