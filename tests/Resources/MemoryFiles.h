/*
 * Lets tests run file-reading code without a disk. One shared table maps normalised names to
 * bytes, and both the file system and the loaders answer from it. Constructing a MEMORYFILES
 * empties the table and swaps in the file system pointer and the loader factory; its destructor
 * restores both. Files must be Put after that and before they are opened. As the table is shared,
 * two MEMORYFILES alive at once would clear each other's files.
 */
#pragma once
// Data files held in memory, installed as the program's file system and file loader while in
// scope. Names are matched as the file layer matches them: '\' as '/', any letter case.
#include "Resources/files/FileLoader.h"
#include "core/kernel/App.h"
#include "core/interfaces/IFileSystem.h"

#include <cctype>
#include <map>
#include <string>

namespace vossik_test {

inline std::map<std::string, std::string>& MemoryFileTable()
{
    static std::map<std::string, std::string> files;
    return files;
}

// A null path becomes the empty key. The cast matters because tolower is undefined for negative
// char values, which bytes above 127 can be.
inline std::string MemoryFileKey(const char* path)
{
    std::string key = path ? path : "";
    for (char& c : key)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

class MEMORYFILESYSTEM : public vossik::IFILESYSTEM {
public:
    bool FileExists(const char* path) override { return MemoryFileTable().count(MemoryFileKey(path)) != 0; }
    int GetFileSize(const char* path) override
    {
        auto it = MemoryFileTable().find(MemoryFileKey(path));
        return it == MemoryFileTable().end() ? 0 : int(it->second.size());
    }
};

class MEMORYLOADER : public vossik::FILELOADER {
public:
    bool Open(const char* path) override
    {
        auto it = MemoryFileTable().find(MemoryFileKey(path));
        if (it == MemoryFileTable().end())
            return false;
        m_path = path;
        m_buffer.assign(it->second.begin(), it->second.end());
        // The size is taken before two zero bytes are added, so GetSize gives the file's own
        // length while 8-bit and 16-bit text both end in a terminator.
        m_size = int(it->second.size());
        m_buffer.push_back(0);
        m_buffer.push_back(0);
        // An empty file opens, but with a null position: GetFileInBuffer gives null and the first
        // ReadLine already reports the end.
        m_readPos = m_size > 0 ? m_buffer.data() : nullptr;
        m_open = true;
        return true;
    }
    bool IsOpen() const override { return m_open; }
    int GetSize() override { return m_open ? m_size : 0; }
    // This is the read position, so after a ReadLine it points at the rest of the file and not at
    // its start.
    const uint8_t* GetFileInBuffer() override { return m_open ? m_readPos : nullptr; }
    char* ReadLine(char* buffer, int capacity) override
    {
        if (!m_open || !buffer || capacity < 1)
            return nullptr;
        if (!m_readPos) {
            buffer[0] = 0;
            return nullptr;
        }
        bool lineEmpty = false;
        m_readPos = vossik::ScanLine(m_readPos, buffer, capacity, lineEmpty);
        // A last line with text is still returned when the position has become null; the next call
        // then stops at the check above.
        return (!m_readPos && lineEmpty) ? nullptr : buffer;
    }
    void Close() override
    {
        m_open = false;
        m_buffer.clear();
        m_readPos = nullptr;
    }

private:
    bool m_open = false;
    int m_size = 0;
};

// Installs the memory files as the program's for its lifetime; the table starts empty.
struct MEMORYFILES {
    MEMORYFILES()
    {
        MemoryFileTable().clear();
        previousSystem = vossik::g_FileSystem;
        previousLoader = vossik::RESOURCEPLUGINS.FILELOADER;
        vossik::g_FileSystem = &system;
        // Each call makes a new loader, which the caller has to delete.
        vossik::RESOURCEPLUGINS.FILELOADER = []() -> vossik::FILELOADER* { return new MEMORYLOADER(); };
    }
    ~MEMORYFILES()
    {
        vossik::g_FileSystem = previousSystem;
        vossik::RESOURCEPLUGINS.FILELOADER = previousLoader;
        MemoryFileTable().clear();
    }
    void Put(const std::string& path, const std::string& bytes) { MemoryFileTable()[MemoryFileKey(path.c_str())] = bytes; }

    MEMORYFILESYSTEM system;
    vossik::IFILESYSTEM* previousSystem = nullptr;
    vossik::FILELOADER* (*previousLoader)() = nullptr;
};

} // namespace vossik_test
