#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class PACKEDFILEINFO;
class PACKMANAGER;

// One mounted pack file: its stored files, its file and its page map (the cache slot holding
// each page, or kNoSlot).
// Constructor and destructor live in the .cpp, where PACKEDFILEINFO is complete.
class PACKAGE {
public:
    PACKAGE(PACKMANAGER* manager, uint32_t tag);
    PACKAGE(const PACKAGE&) = delete;
    PACKAGE& operator=(const PACKAGE&) = delete;
    ~PACKAGE();

    // Opens the pack and reads its header and file list through the page cache. False (with
    // the reason reported) when the file cannot be read or its header or list is not sound.
    bool Open(const std::string& path);
    void Close();
    // Reads 'count' pages from page 'first' into 'buffer' (count x 32 KB); the pack's last
    // page is read short and its tail zeroed.
    // False for pages past the pack or a read error.
    bool ReadPages(uint32_t first, uint8_t* buffer, uint32_t count);
    // Reads 'size' bytes at 'offset' straight into 'buffer', past the page cache; false, with
    // nothing reported, when they cannot all be read. Any thread.
    bool ReadBytes(uint64_t offset, uint8_t* buffer, uint32_t size) const;

    const std::string& Path() const { return m_path; }
    uint32_t Tag() const { return m_tag; }
    uint64_t FileSize() const { return m_fileSize; }
    uint32_t PageCount() const { return m_pageCount; }
    PACKMANAGER* Manager() const { return m_manager; }
    const std::vector<std::unique_ptr<PACKEDFILEINFO>>& Files() const { return m_files; }

private:
    friend class PACKMANAGER;
    friend struct PACKMANAGERTESTLINKS;

    PACKMANAGER* m_manager;
    std::vector<std::unique_ptr<PACKEDFILEINFO>> m_files;
    std::string m_path;
    int m_fd = -1;
    uint64_t m_fileSize = 0;
    uint32_t m_fileCount = 0;
    uint32_t m_pageCount = 0;
    std::vector<uint16_t> m_pageMap; // guarded by the manager lock
    uint32_t m_tag;
};

} // namespace vossik
