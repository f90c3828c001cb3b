#pragma once
// Data files held in memory, for the command-line tool and the fuzz targets: a file system that
// knows only the files put into it and a file loader reading them, installed together for the
// life of a MEMORYFILES. One MEMORYFILES at a time; its files are read, never changed, while
// loaders are open.
#include "Resources/files/FileLoader.h"
#include "core/interfaces/IFileSystem.h"

#include <map>
#include <string>
#include <vector>

namespace vossik {

class MEMORYFILES : public IFILESYSTEM {
public:
    // Installs this file system and the memory loader; the previous ones come back at the end.
    MEMORYFILES();
    ~MEMORYFILES() override;
    MEMORYFILES(const MEMORYFILES&) = delete;
    MEMORYFILES& operator=(const MEMORYFILES&) = delete;

    // Paths as callers ask for them ('/' separators, any case).
    // Adds or replaces a file.
    void Put(const std::string& path, std::vector<uint8_t> bytes);
    bool FileExists(const char* path) override;
    int GetFileSize(const char* path) override;
    const std::vector<uint8_t>* Find(const char* path) const;

private:
    std::map<std::string, std::vector<uint8_t>> m_files;
    IFILESYSTEM* m_previousSystem = nullptr;
    FILELOADER* (*m_previousLoader)() = nullptr;
};

// Reads one file of the installed MEMORYFILES; a missing file fails to open (no fatal end).
class MEMORYFILELOADER : public FILELOADER {
public:
    bool Open(const char* path) override;
    bool IsOpen() const override { return m_data != nullptr; }
    int Read(void* buffer, int count) override;
    int ReadItems(void* buffer, int itemSize, int itemCount) override;
    bool IsEOF() override { return !m_data || m_pos >= m_data->size(); }
    void Close() override { m_data = nullptr; m_pos = 0; }
    const uint8_t* GetFileInBuffer() override;
    int GetSize() override { return m_data ? int(m_data->size()) : 0; }
    int Tell() override { return m_data ? int(m_pos) : -1; }
    int Seek(int offset, int origin) override;

private:
    const std::vector<uint8_t>* m_data = nullptr;
    size_t m_pos = 0;
};

} // namespace vossik
