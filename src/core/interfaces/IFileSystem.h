#pragma once
#include <cstdint>

namespace vossik {

// Called once per file ListFiles reports, with the caller's user value and the file's
// lower-case relative path ('/' separators).
using LISTFILESCALLBACK = void (*)(void* user, const char* path);

// The file system object the shell creates at start-up and deletes at shutdown: questions
// about data files. The resource layer gives the plain-file and pack-backed answers.
class IFILESYSTEM {
public:
    virtual ~IFILESYSTEM() = default;
    virtual bool FileExists(const char* path) { return false; }
    // First argument: folder and name prefix ("data/templates/" or "data/templates/sou").
    // Returns the number of callbacks made. 'reserved' is read by no implementation.
    virtual int ListFiles(const char* folderAndPrefix, const char* suffix, LISTFILESCALLBACK callback, void* user,
                          void* reserved, bool recursive)
    {
        return 0;
    }
    // Seconds since 1970; 0 when missing.
    virtual int64_t GetFileTime(const char* path) { return 0; }
    // Bytes; 0 when missing.
    virtual int GetFileSize(const char* path) { return 0; }
};

// Created by the shell at start-up, deleted at its final shutdown.
extern IFILESYSTEM* g_FileSystem;

} // namespace vossik
