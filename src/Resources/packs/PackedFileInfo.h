#pragma once
#include "platform/WaitEvent.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vossik {

class PACKAGE;
class PACKMANAGER;

// One stored file of a pack (also, unnamed, the header, the file list and streaming chunks).
// Lock makes its stored bytes resident in the page cache as one block and returns them; they
// stay valid until the matching Unlock.
class PACKEDFILEINFO {
public:
    static constexpr uint16_t kNoSlot = 0xFFFF;

    PACKEDFILEINFO(const std::string& name, uint32_t offset, uint32_t size, bool compressed, PACKAGE* pack);
    PACKEDFILEINFO(const PACKEDFILEINFO&) = delete;
    PACKEDFILEINFO& operator=(const PACKEDFILEINFO&) = delete;
    ~PACKEDFILEINFO();

    // Null when the bytes could not be read ("could not lock the file in the cache!").
    // Concurrent lockers of one stored file queue behind the first.
    // Each Lock that gave data needs an Unlock.
    const uint8_t* Lock();
    // Only after a Lock that gave data.
    // The last Unlock lets the cache reuse the file's pages.
    void Unlock();

    // Points a streaming chunk record at another run of its pack's pages.
    void SetRun(uint32_t offset, uint32_t size);

    const std::string& Name() const { return m_name; }
    PACKAGE* Pack() const { return m_pack; }
    PACKMANAGER* Manager() const;
    uint32_t Offset() const { return m_offset; }
    uint32_t Size() const { return m_size; }
    bool Compressed() const { return m_compressed; }
    uint32_t FirstPage() const { return m_firstPage; }
    uint32_t PageCount() const { return m_pageCount; }
    uint32_t LockCount() const { return m_lockCount.load(); }
    const uint8_t* Data() const { return m_data.load(); }

private:
    friend class PACKMANAGER;
    friend struct PACKMANAGERTESTLINKS;

    std::mutex m_lock; // guards the lock count; held across the wait for a read
    WAITEVENT m_event; // set when the streaming thread has served this record's request
    std::string m_name;
    PACKEDFILEINFO* m_older = nullptr; // the record of the same name this one shadows
    PACKEDFILEINFO* m_newer = nullptr; // the record that shadows this one
    PACKAGE* m_pack;
    std::atomic<const uint8_t*> m_data{nullptr};
    std::atomic<uint32_t> m_lockCount{0};
    uint32_t m_offset;
    uint32_t m_size;
    bool m_compressed;
    uint32_t m_pageCount = 0;
    uint32_t m_firstPage = 0;
    uint16_t m_firstSlot = kNoSlot;
    bool m_pending = false; // a request of this record waits in the queue or is being served
};

} // namespace vossik
