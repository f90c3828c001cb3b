#pragma once
#include "core/interfaces/IFileSystem.h"

#include <string>

namespace vossik {

// Questions about plain files below the program's folder: existence, listing, time, size.
// Paths whose ".." climbs out of the game folder count as missing. No state. The program's
// one file system is g_FileSystem (core/kernel/App.h); the pack-file layer replaces it.
class FILESYSTEM : public IFILESYSTEM {
public:
    // The data path names a file (or folder) whose status can be read.
    bool FileExists(const char* path) override;
    // Splits the first argument at its last '/' into folder and name prefix, lists the folder
    // (and, when recursive, its sub-folders not beginning with '.') and reports every entry
    // whose lower-case relative path matches the whole first argument as prefix and the suffix.
    int ListFiles(const char* folderAndPrefix, const char* suffix, LISTFILESCALLBACK callback, void* user,
                  void* reserved, bool recursive) override;
    int64_t GetFileTime(const char* path) override;
    int GetFileSize(const char* path) override;
};

// Asks the program's file system (g_FileSystem), or the plain-file answer when none exists yet.
bool DataFileExists(const char* path);

// Splits "folder/prefix" at its last '/' ('\' counts as '/'): folder with its '/', and prefix.
void SplitListPattern(const char* folderAndPrefix, std::string& folder, std::string& prefix);

// Lists 'folder' (relative to the program's folder, any letter case) in name order, entering
// sub-folders not beginning with '.' when recursive; every other entry goes to 'visit' with
// its lower-case relative path ('/' separators). Returns the sum of the visit results; 0 when
// the folder cannot be listed.
int WalkDataFolderImpl(const std::string& folder, bool recursive, int (*visit)(void* context, const std::string& path),
                       void* context);
template <typename VISIT>
int WalkDataFolder(const std::string& folder, bool recursive, VISIT&& visit)
{
    using V = std::remove_reference_t<VISIT>;
    return WalkDataFolderImpl(
        folder, recursive, [](void* c, const std::string& p) { return int((*static_cast<V*>(c))(p)); }, &visit);
}

// Lets everyone read and write a file the program created. Stand-in: permissions stay as the
// umask made them (never world-writable); true, false for a null path.
bool GrantEveryoneAccess(const char16_t* path, uint32_t accessMask);
bool GrantEveryoneAccess(const char* path, uint32_t accessMask);

} // namespace vossik
