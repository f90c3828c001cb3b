// The pack-backed file system: names in the packs first, then loose compressed files (the path with
// ".qzm" appended), then plain files.
#include "Resources/packs/FileSystemLzma.h"

#include "Resources/files/DataPath.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/PackedFileInfo.h"

#include <algorithm>
#include <cstring>

namespace vossik {

// A data file exists when a mounted pack stores it, when a loose compressed copy lies on disk, or
// when the plain file does.
bool FILESYSTEMLZMA::FileExists(const char* path)
{
    std::string name;
    if (!path)
        return false;
    // A path whose ".." leaves the game folder names no stored file, but may name a loose one.
    if (NormalizeDataPath(path, name) && g_PackManager && g_PackManager->FindFile(name.c_str()))
        return true;
    const char* extension = GetCompressedExtension();
    if (name.size() + std::strlen(extension) <= kMaxDataPath - 1 && FILESYSTEM::FileExists((name + extension).c_str()))
        return true;
    return FILESYSTEM::FileExists(path);
}

int64_t FILESYSTEMLZMA::GetFileTime(const char* path)
{
    if (g_PackManager && path && g_PackManager->FindFile(path))
        return 0;
    return FILESYSTEM::GetFileTime(path);
}

// The stored size in a pack, else the size on disk.
int FILESYSTEMLZMA::GetFileSize(const char* path)
{
    if (g_PackManager && path)
        if (PACKEDFILEINFO* file = g_PackManager->FindFile(path))
            return int(std::min<uint32_t>(file->Size(), INT32_MAX));
    return FILESYSTEM::GetFileSize(path);
}

int FILESYSTEMLZMA::ListFiles(const char* folderAndPrefix, const char* suffix, LISTFILESCALLBACK callback, void* user,
                              void* reserved, bool recursive)
{
    int count = 0;
    if (g_PackManager)
        count += g_PackManager->ListFiles(folderAndPrefix, suffix, callback, user);

    std::string folder, prefix;
    SplitListPattern(folderAndPrefix, folder, prefix);
    const std::string wholePrefix = folder + prefix;
    const std::string extension = GetCompressedExtension();
    count += WalkDataFolder(folder, recursive, [&](const std::string& path) {
        if (path.size() <= extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
            return 0;
        const std::string name = path.substr(0, path.size() - extension.size());
        if (!MatchPathPrefixSuffix(wholePrefix.c_str(), name.c_str(), suffix))
            return 0;
        if (callback)
            callback(user, name.c_str());
        return 1;
    });

    count += FILESYSTEM::ListFiles(folderAndPrefix, suffix, callback, user, reserved, recursive);
    return count;
}

} // namespace vossik
