#pragma once
#include "Resources/packs/PackFormat.h"
#include "core/interfaces/IFileSystem.h"
#include "platform/ThreadHandle.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace vossik {

class PACKAGE;
class PACKEDFILEINFO;

// The mounted packs, the index of their stored names and the shared read cache: 480 pages of
// 32 KB in one page-aligned block, filled by one streaming thread that serves requests first
// in, first out. A locked stored file is one contiguous run of slots.
//
// Locks, in the order they may nest: a stored file's own lock, the manager lock, the queue
// lock. The manager lock is never held while waiting for a read.
class PACKMANAGER {
public:
    PACKMANAGER();
    PACKMANAGER(const PACKMANAGER&) = delete;
    PACKMANAGER& operator=(const PACKMANAGER&) = delete;
    ~PACKMANAGER();

    // A pack's tag: the game's own packs, or an added content's.
    static constexpr uint32_t kGamePack = 1;
    static constexpr uint32_t kContentPack = 2;

    // Mounts a pack; a later pack answers for the names it shares with earlier ones. Null
    // when the file does not exist (silently) or cannot be mounted (reported).
    // The page cache is made on the first mount.
    PACKAGE* AddPack(const char* path, uint32_t tag);
    // Unmounts and deletes the pack; shadowed names answer from the earlier packs again.
    // Its cache pages are forgotten.
    void RemovePack(PACKAGE* pack);
    // Exact lookup of the name as given (the loaders pass the normal form).
    PACKEDFILEINFO* FindFile(const char* name);
    // Every indexed name (in name order) that begins with the prefix and ends with the suffix,
    // without case; null matches anything. Returns the number of callbacks.
    // The names are gathered under the lock and the callbacks run outside it.
    int ListFiles(const char* prefix, const char* suffix, LISTFILESCALLBACK callback, void* user);
    // Tag of the first pack whose path contains the text; 0 when none does.
    uint32_t GetPackTag(const char* text);

    // Makes the record's pages resident. With 'wait' the bytes are there on true; without it
    // the read may still run and WaitForPages must follow before the bytes are touched. When
    // no run of free slots exists the call waits for one, unless 'waitForSpace' is false. On
    // false nothing stays locked.
    bool LockPages(PACKEDFILEINFO* record, bool wait, bool waitForSpace = true);
    // Waits for the record's read; on false the pages are given back.
    bool WaitForPages(PACKEDFILEINFO* record);
    void UnlockPages(PACKEDFILEINFO* record);

    std::vector<PACKAGE*> Packs();
    // True while requests wait in the streaming thread's queue.
    bool Streaming() const { return m_queued.load() > 0; }
    bool HasCache() const { return m_cache != nullptr; }

    // Diagnostics for tests and tools.
    uint64_t PageReadRequests() const { return m_readRequests.load(); }
    uint32_t SlotLockCount(uint32_t slot);
    const uint8_t* SlotAddress(uint32_t slot) const { return m_cache ? m_cache + size_t(slot) * kPackPageSize : nullptr; }
    // The slot holding a page of a pack, or -1.
    int SlotOfPage(const PACKAGE* pack, uint32_t page);
    // Walks the name index and the page maps: each name leads to the newest record of that name,
    // its chain of older ones linked both ways and every mounted record on exactly one chain; a
    // mounted pack's page maps only to a slot that holds that page. Asserted after each mount and
    // unmount in the test build; *why names the first fault.
    bool Validate(const char** why = nullptr);

private:
    friend struct PACKMANAGERTESTLINKS; // breaks links by hand to show Validate sees it

    struct CACHEPAGE {
        PACKAGE* pack = nullptr;
        uint32_t page = 0xFFFF;
        uint32_t lockCount = 0;
        bool loaded = false;
    };
    struct REQUEST {
        PACKEDFILEINFO* record;
        bool flush; // only signal the record once the requests queued before it are served
    };

    // Makes the cache block (page-aligned, for direct reads) and starts the streaming thread at the
    // highest priority. Null on success, else what failed.
    const char* CreateCache();
    static uint32_t CacheLoadThreadMain(THREADHANDLE* thread, void* user);
    void ServeRequest(const REQUEST& request);
    // Queues a read (or a flush marker) for the streaming thread. True when more requests wait than
    // the semaphore counts (the caller reports it, unlocked).
    bool QueueRequest(PACKEDFILEINFO* record, bool flush);
    // Waits until every request queued so far has been served.
    void Flush();
    void RegisterFile(PACKEDFILEINFO* record);
    void UnregisterFile(PACKEDFILEINFO* record);
    void ForgetPagesOf(PACKAGE* pack);
    bool PagesReady(const PACKEDFILEINFO* record) const;
    void ReleaseSlots(PACKEDFILEINFO* record);

    // Guards the index, the packs, the cache and its pages: loader threads open files while the
    // cache thread fills pages.
    std::recursive_mutex m_lock;
    std::map<std::string, PACKEDFILEINFO*> m_index;
    std::vector<std::unique_ptr<PACKAGE>> m_packs;
    uint8_t* m_cache = nullptr;
    std::vector<CACHEPAGE> m_pages;
    uint32_t m_nextSlot = 0; // where the search for a free run starts

    std::mutex m_queueLock; // guards m_queue alone, so a request is queued without waiting for m_lock
    std::deque<REQUEST> m_queue;
    std::counting_semaphore<> m_cacheLoad{0};
    std::atomic<int> m_queued{0};
    THREADHANDLE m_thread;
    std::atomic<uint64_t> m_readRequests{0};
};

extern PACKMANAGER* g_PackManager;

// Creates the pack manager and installs the pack-backed loader, file system and content manager.
void InstallPackFileLayer();
// Deletes the content manager when it still exists, then the pack manager.
void ReleasePackFileLayer();
// Adds "data_common.pak", "data_scripts.pak" and "data_pc.pak" of the game folder (kGamePack).
void OpenGamePacks();

} // namespace vossik
