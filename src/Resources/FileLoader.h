#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vossik {

// One open data file. The default reads plain files below the program's folder; the pack-file
// layer replaces it through RESOURCEPLUGINS.FILELOADER.
class FILELOADER {
public:
    FILELOADER() = default;
    FILELOADER(const FILELOADER&) = delete;
    FILELOADER& operator=(const FILELOADER&) = delete;
    virtual ~FILELOADER();

    // A file that cannot be opened is fatal: the program ends with exit code 1.
    virtual bool Open(const char* path);
    virtual bool IsOpen() const { return m_file != nullptr; }
    virtual void Close();
    // Whole file followed by two zero bytes; null for an empty or closed file.
    virtual const uint8_t* GetFileInBuffer();
    virtual int GetSize();

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    FILE* m_file = nullptr;
    std::vector<uint8_t> m_buffer;
};

// Replaceable factories of the resource layer's object kinds.
struct RESOURCEPLUGINSLOTS {
    class FILELOADER* (*FILELOADER)();
    RESOURCEPLUGINSLOTS();
};
extern RESOURCEPLUGINSLOTS RESOURCEPLUGINS;

// Turns a data path into the path of a plain file: '\' to '/', relative paths below the
// program's folder, ".." resolved. False when ".." climbs above the start.
bool ResolvePlainFilePath(const char* path, std::string& out);

// Shows "The game couldn't load a content file. The game will now exit." and ends the program with code 1.
[[noreturn]] void FileLoadFatal(const char* path);

} // namespace vossik
