#pragma once
#include "Resources/files/FileSystem.h"

namespace vossik {

// The pack-backed file system: names in the packs first, then loose compressed files (the
// path with ".qzm" appended), then plain files.
class FILESYSTEMLZMA : public FILESYSTEM {
public:
    static IFILESYSTEM* Create() { return new FILESYSTEMLZMA(); }
    static const char* CompressedExtension() { return ".qzm"; }

    bool FileExists(const char* path) override;
    // Pack names (whatever the recursive flag), then loose ".qzm" files (extension dropped),
    // then plain files; a file present in several forms is reported once per form.
    int ListFiles(const char* folderAndPrefix, const char* suffix, LISTFILESCALLBACK callback, void* user,
                  void* reserved, bool recursive) override;
    // The path exactly as given is looked up in the packs: the stored size (compressed size
    // for compressed entries) and time 0; else the plain file's answer.
    int64_t GetFileTime(const char* path) override;
    int GetFileSize(const char* path) override;
    virtual const char* GetCompressedExtension() { return CompressedExtension(); }
};

} // namespace vossik
