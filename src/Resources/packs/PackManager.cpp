// The mounted packs, the index of their stored names and the shared read cache: 480 pages of 32 KB
// in one page-aligned block, filled by one streaming thread that serves requests first in, first
// out.
#include "Resources/packs/PackManager.h"

#include "core/interfaces/IContentManager.h"
#include "Resources/packs/ContentManagerLzma.h"
#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/FileSystemLzma.h"
#include "Resources/packs/Package.h"
#include "Resources/packs/PackedFileInfo.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"
#include "platform/Assert.h"
#include "platform/SystemInfo.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace vossik {

// The process's pack manager, made by InstallPackFileLayer; null when the game runs from loose files.
PACKMANAGER* g_PackManager = nullptr;

namespace {
constexpr uint16_t kNoSlot = PACKEDFILEINFO::kNoSlot;
// The read requests the semaphore counts before a report; more are served all the same.
constexpr int kSemaphoreMax = 100;
} // namespace

PACKMANAGER::PACKMANAGER() = default;

// Packs are removed one by one (each waits for its queued reads), then the streaming thread stops
// and the cache goes.
PACKMANAGER::~PACKMANAGER()
{
    while (true) {
        PACKAGE* first = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (m_packs.empty())
                break;
            first = m_packs.front().get();
        }
        RemovePack(first);
    }
    if (m_cache) {
        m_thread.RequestStop();
        m_cacheLoad.release();
        m_thread.Stop();
        std::free(m_cache);
        m_cache = nullptr;
    }
}

const char* PACKMANAGER::CreateCache()
{
    m_cache = static_cast<uint8_t*>(std::aligned_alloc(4096, kCacheSize));
    if (!m_cache)
        return "could not create the cache buffer!";
    m_pages.assign(kCachePageCount, CACHEPAGE());
    if (!m_thread.Start(&PACKMANAGER::CacheLoadThreadMain, this, THREADHANDLE::PRIORITY_TIME_CRITICAL)) {
        std::free(m_cache);
        m_cache = nullptr;
        m_pages.clear();
        return "could not create thread CacheLoad";
    }
    return nullptr;
}

PACKAGE* PACKMANAGER::AddPack(const char* path, uint32_t tag)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return nullptr;
    const char* cacheError = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_cache)
            cacheError = CreateCache();
    }
    if (cacheError) {
        ERRORLOG::LogError("%s", cacheError);
        ERRORLOG::LogError("could not open pack %s", path);
        return nullptr;
    }
    // Opened outside the manager lock: its header and list are read through the cache.
    auto pack = std::make_unique<PACKAGE>(this, tag);
    if (!pack->Open(path)) {
        ERRORLOG::LogError("could not open pack %s", path);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ForgetPagesOf(pack.get());
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    PACKAGE* mounted = pack.get();
    m_packs.push_back(std::move(pack));
    for (const auto& file : mounted->m_files)
        RegisterFile(file.get());
    VSK_ASSERT(Validate(), "the name index or a page map is broken after a mount");
    return mounted;
}

void PACKMANAGER::RemovePack(PACKAGE* pack)
{
    std::unique_ptr<PACKAGE> owned;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (auto it = m_packs.begin(); it != m_packs.end();) {
            if (it->get() == pack) {
                owned = std::move(*it);
                it = m_packs.erase(it);
            } else {
                ++it;
            }
        }
        if (!owned)
            return;
        for (const auto& file : pack->m_files)
            UnregisterFile(file.get());
        ForgetPagesOf(pack);
        VSK_ASSERT(Validate(), "the name index or a page map is broken after an unmount");
    }
    // Reads already queued for its pages end before the pack goes.
    Flush();
}

// Frees the cache pages that held a pack's data.
void PACKMANAGER::ForgetPagesOf(PACKAGE* pack)
{
    for (CACHEPAGE& slot : m_pages) {
        if (slot.pack == pack) {
            slot.pack = nullptr;
            slot.page = 0xFFFF;
            slot.loaded = false;
        }
    }
}

// Indexes a stored file; a file of the same name becomes older and waits behind the new one.
void PACKMANAGER::RegisterFile(PACKEDFILEINFO* record)
{
    auto [it, added] = m_index.try_emplace(record->m_name, record);
    if (!added) {
        it->second->m_newer = record;
        record->m_older = it->second;
        it->second = record;
    }
}

// Takes a stored file out of the chain of files of its name, the next older one taking its place.
void PACKMANAGER::UnregisterFile(PACKEDFILEINFO* record)
{
    if (record->m_newer) {
        record->m_newer->m_older = record->m_older;
        if (record->m_older)
            record->m_older->m_newer = record->m_newer;
    } else if (record->m_older) {
        m_index[record->m_name] = record->m_older;
        record->m_older->m_newer = nullptr;
    } else {
        m_index.erase(record->m_name);
    }
    record->m_older = record->m_newer = nullptr;
}

PACKEDFILEINFO* PACKMANAGER::FindFile(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

int PACKMANAGER::ListFiles(const char* prefix, const char* suffix, LISTFILESCALLBACK callback, void* user)
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (const auto& [name, record] : m_index)
            if (MatchPathPrefixSuffix(prefix, name.c_str(), suffix))
                names.push_back(name);
    }
    if (callback)
        for (const std::string& name : names)
            callback(user, name.c_str());
    return int(names.size());
}

uint32_t PACKMANAGER::GetPackTag(const char* text)
{
    if (!text)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& pack : m_packs)
        if (pack->Path().find(text) != std::string::npos)
            return pack->Tag();
    return 0;
}

std::vector<PACKAGE*> PACKMANAGER::Packs()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<PACKAGE*> packs;
    for (const auto& pack : m_packs)
        packs.push_back(pack.get());
    return packs;
}

uint32_t PACKMANAGER::SlotLockCount(uint32_t slot)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return slot < m_pages.size() ? m_pages[slot].lockCount : 0;
}

int PACKMANAGER::SlotOfPage(const PACKAGE* pack, uint32_t page)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!pack || page >= pack->m_pageMap.size() || pack->m_pageMap[page] == kNoSlot)
        return -1;
    return pack->m_pageMap[page];
}

bool PACKMANAGER::Validate(const char** why)
{
    auto fail = [why](const char* fault) {
        if (why)
            *why = fault;
        return false;
    };
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    size_t mountedFiles = 0;
    for (const auto& pack : m_packs) {
        mountedFiles += pack->m_files.size();
        for (uint32_t page = 0; page < pack->m_pageMap.size(); ++page) {
            const uint16_t slot = pack->m_pageMap[page];
            if (slot == kNoSlot)
                continue;
            if (slot >= m_pages.size() || m_pages[slot].pack != pack.get() || m_pages[slot].page != page)
                return fail("a pack's page map names a slot that holds another page");
        }
    }
    auto mounted = [this](const PACKAGE* pack) {
        for (const auto& owned : m_packs)
            if (owned.get() == pack)
                return true;
        return false;
    };
    // Every chain is bounded by the mounted records, so a loop ends the walk as a fault.
    size_t chained = 0;
    for (const auto& [name, newest] : m_index) {
        if (!newest || newest->m_newer)
            return fail("a name leads to a record that is not the newest of its name");
        const PACKEDFILEINFO* newer = nullptr;
        for (const PACKEDFILEINFO* record = newest; record; newer = record, record = record->m_older) {
            if (++chained > mountedFiles)
                return fail("the name chains hold more records than the mounted packs (a loop?)");
            if (record->m_newer != newer)
                return fail("a shadowed record's link to the newer one is broken");
            if (record->m_name != name)
                return fail("a record is filed under another name");
            if (!mounted(record->m_pack))
                return fail("a record of a pack that is not mounted is indexed");
        }
    }
    if (chained != mountedFiles)
        return fail("a mounted record is on no name chain");
    return true;
}

// Whether every page of a file sits read in its run of slots; the caller holds the lock.
bool PACKMANAGER::PagesReady(const PACKEDFILEINFO* record) const
{
    for (uint32_t k = 0; k < record->m_pageCount; ++k) {
        const CACHEPAGE& slot = m_pages[record->m_firstSlot + k];
        if (slot.pack != record->m_pack || slot.page != record->m_firstPage + k || !slot.loaded)
            return false;
    }
    return true;
}

// Drops a file's locks on its slots; the pages stay cached until their slots are claimed.
void PACKMANAGER::ReleaseSlots(PACKEDFILEINFO* record)
{
    VSK_ASSERT(record->m_firstSlot == kNoSlot || record->m_firstSlot + record->m_pageCount <= m_pages.size(),
               "a record's run of slots passes the cache's end");
    // Its read would land in slots that someone else may claim meanwhile.
    VSK_ASSERT(!record->m_pending, "a record's pages were given back while its read was still queued");
    if (record->m_firstSlot != kNoSlot) {
        for (uint32_t k = 0; k < record->m_pageCount; ++k) {
            CACHEPAGE& slot = m_pages[record->m_firstSlot + k];
            VSK_ASSERT(slot.lockCount > 0, "a locked record's slot holds no lock to give back");
            if (slot.lockCount > 0)
                --slot.lockCount;
        }
    }
    record->m_firstSlot = kNoSlot;
    record->m_data.store(nullptr);
}

bool PACKMANAGER::LockPages(PACKEDFILEINFO* record, bool wait, bool waitForSpace)
{
    // Makes a stored file's pages resident as one run of cache slots and locks them:
    //   1. refuse a file larger than the whole cache or past its pack's pages;
    //   2. under the lock, find the pages already resident as one run, or claim the first free
    //      run (first fit from where the last claim ended, then from the start), waiting for
    //      space when asked to;
    //   3. lock the run and point the record at it;
    //   4. resident and read: done; else queue a read request for the streaming thread and,
    //      when asked to wait, wait for it.
    PACKAGE* pack = record->m_pack;
    const uint32_t first = record->m_firstPage;
    const uint32_t count = record->m_pageCount;
    if (!pack || !m_cache)
        return false;
    if (count > kCachePageCount) {
        // It could never be resident as one run: waiting would last for ever.
        ERRORLOG::LogError("%s> %s needs %u pages, the cache holds %u", "PACKMANAGER::LockPages",
                           record->m_name.c_str(), count, kCachePageCount);
        return false;
    }
    // The page map's size is fixed once the pack is open. Nothing is reported under the lock.
    if (uint64_t(first) + count > pack->m_pageMap.size()) {
        ERRORLOG::LogError("trying to read package %s outside page limits", pack->Path().c_str());
        return false;
    }
    // A pack may list a file reaching past its end: that file alone cannot be read.
    if (!PackEntryInside(record->m_offset, record->m_size, pack->FileSize())) {
        ERRORLOG::LogError("%s> %s reaches past the end of pack %s", "PACKMANAGER::LockPages", record->m_name.c_str(),
                           pack->Path().c_str());
        return false;
    }
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    bool reported = false;
    bool resident = false;
    uint32_t start = 0;
    for (;;) {
        start = pack->m_pageMap[first];
        resident = start != kNoSlot;
        for (uint32_t k = 1; resident && k < count; ++k)
            resident = pack->m_pageMap[first + k] == start + k;
        if (resident)
            break;
        // First fit from where the last run ended, then from the start: the pages unlocked
        // longest ago are claimed first, so recently used files stay resident.
        int found = -1;
        for (uint32_t from : {m_nextSlot, 0u}) {
            uint32_t run = 0, runStart = 0;
            for (uint32_t i = from; i < kCachePageCount && found < 0; ++i) {
                if (m_pages[i].lockCount != 0) {
                    run = 0;
                    continue;
                }
                if (run++ == 0)
                    runStart = i;
                if (run == count)
                    found = int(runStart);
            }
            if (found >= 0)
                break;
        }
        if (found >= 0) {
            start = uint32_t(found);
            VSK_ASSERT(start + count <= kCachePageCount, "a claimed run of slots passes the cache's end");
            for (uint32_t k = 0; k < count; ++k) {
                CACHEPAGE& slot = m_pages[start + k];
                if (slot.pack && slot.page < slot.pack->m_pageMap.size() &&
                    slot.pack->m_pageMap[slot.page] == start + k)
                    slot.pack->m_pageMap[slot.page] = kNoSlot;
                slot.pack = pack;
                slot.page = first + k;
                slot.loaded = false;
                pack->m_pageMap[first + k] = uint16_t(start + k);
            }
            m_nextSlot = (start + count) % kCachePageCount;
            break;
        }
        if (!waitForSpace)
            return false;
        lock.unlock();
        if (!reported) {
            ERRORLOG::LogError("could not find a page in the cache! will have to wait for it!");
            reported = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    for (uint32_t k = 0; k < count; ++k)
        ++m_pages[start + k].lockCount;
    record->m_firstSlot = uint16_t(start);
    record->m_data.store(m_cache + size_t(start) * kPackPageSize);
    if (resident && PagesReady(record)) {
        record->m_data.store(m_cache + size_t(start) * kPackPageSize + (record->m_offset - size_t(first) * kPackPageSize));
        return true;
    }
    // Pages another request is still reading get a flush: it is served after that read.
    record->m_pending = true;
    const bool exceeded = QueueRequest(record, resident);
    lock.unlock();
    if (exceeded)
        ERRORLOG::LogError("exceeded semaphore max count!! %s", "CacheLoad");
    if (!wait)
        return true;
    return WaitForPages(record);
}

bool PACKMANAGER::WaitForPages(PACKEDFILEINFO* record)
{
    if (record->m_pending) {
        record->m_event.Wait();
        record->m_pending = false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (record->m_firstSlot == kNoSlot)
        return false;
    if (PagesReady(record)) {
        record->m_data.store(m_cache + size_t(record->m_firstSlot) * kPackPageSize +
                             (record->m_offset - size_t(record->m_firstPage) * kPackPageSize));
        return true;
    }
    ReleaseSlots(record);
    return false;
}

// Releases a file's pages.
void PACKMANAGER::UnlockPages(PACKEDFILEINFO* record)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ReleaseSlots(record);
}

bool PACKMANAGER::QueueRequest(PACKEDFILEINFO* record, bool flush)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back({record, flush});
    }
    // Past the semaphore's count the caller reports; the request is served all the same.
    const bool exceeded = m_queued.fetch_add(1) >= kSemaphoreMax;
    m_cacheLoad.release();
    return exceeded;
}

void PACKMANAGER::Flush()
{
    if (!m_thread.Running())
        return;
    PACKEDFILEINFO barrier("flush", 0, 0, false, nullptr);
    if (QueueRequest(&barrier, true))
        ERRORLOG::LogError("exceeded semaphore max count!! %s", "CacheLoad");
    barrier.m_event.Wait();
}

// The streaming thread: serves queued requests in order whenever woken, until asked to stop.
uint32_t PACKMANAGER::CacheLoadThreadMain(THREADHANDLE* thread, void* user)
{
    PACKMANAGER* self = static_cast<PACKMANAGER*>(user);
    while (!thread->StopRequested()) {
        self->m_cacheLoad.acquire();
        // Every queued request is served, also those queued past the semaphore's report.
        for (;;) {
            REQUEST request;
            {
                std::lock_guard<std::mutex> lock(self->m_queueLock);
                if (self->m_queue.empty())
                    break;
                request = self->m_queue.front();
                self->m_queue.pop_front();
            }
            self->m_queued.fetch_sub(1);
            self->ServeRequest(request);
        }
    }
    return 0;
}

// Reads a file's pages into their slots and marks them loaded (a flush only signals). A failed
// read removes the pages from the cache, so no one reads stale bytes; the waiter is woken either
// way.
void PACKMANAGER::ServeRequest(const REQUEST& request)
{
    PACKEDFILEINFO* record = request.record;
    PACKAGE* pack = record->m_pack;
    if (!request.flush && pack) {
        // A record keeps its run of slots until its waiter has seen the read end.
        VSK_ASSERT(record->m_firstSlot != kNoSlot, "a read was served for a record that holds no slots");
        m_readRequests.fetch_add(1);
        const uint32_t first = record->m_firstPage, count = record->m_pageCount;
        const bool ok = pack->ReadPages(first, m_cache + size_t(record->m_firstSlot) * kPackPageSize, count);
        if (!ok)
            ERRORLOG::LogError("error reading file %s from pack %s", record->m_name.c_str(), pack->Path().c_str());
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (uint32_t k = 0; k < count; ++k) {
            CACHEPAGE& slot = m_pages[record->m_firstSlot + k];
            if (slot.pack != pack || slot.page != first + k)
                continue;
            if (ok) {
                slot.loaded = true;
            } else {
                // Nobody may find these bytes later: the pages leave the cache.
                if (pack->m_pageMap[slot.page] == record->m_firstSlot + k)
                    pack->m_pageMap[slot.page] = kNoSlot;
                slot.pack = nullptr;
                slot.page = 0xFFFF;
                slot.loaded = false;
            }
        }
    }
    record->m_event.Set();
}

void InstallPackFileLayer()
{
    if (!g_PackManager)
        g_PackManager = new PACKMANAGER();
    RESOURCEPLUGINS.FILELOADER = &FILELOADERLZMA::Create;
    PLUGINFACTORYTABLE.FILESYSTEM = &FILESYSTEMLZMA::Create;
    PLUGINFACTORYTABLE.CONTENTMANAGER = &CONTENTMANAGERLZMA::Create;
}

// The content manager goes first: it holds mounted packs.
void ReleasePackFileLayer()
{
    if (g_ContentManager) {
        delete g_ContentManager;
        g_ContentManager = nullptr;
    }
    delete g_PackManager;
    g_PackManager = nullptr;
}

void OpenGamePacks()
{
    if (!g_PackManager)
        return;
    // The base pack holds every template, map and script. Without it the program would start and
    // show an empty screen for ever, so a missing, empty or damaged one ends the run at once.
    const std::string common = g_Shell.gameFolder + "data_common.pak";
    const PACKAGE* base = g_PackManager->AddPack(common.c_str(), PACKMANAGER::kGamePack);
    // A developer's loose data folder beside the game stands in for a pack that is not there at
    // all; a pack that is there but empty or damaged still ends the run.
    std::error_code noFile;
    const bool looseData = !std::filesystem::exists(common, noFile) &&
                           std::filesystem::is_directory(g_Shell.gameFolder + "data", noFile);
    if ((!base || base->Files().empty()) && !looseData) {
        ERRORLOG::LogError("%s> no usable pack %s", "OpenGamePacks", common.c_str());
        const std::string text = "The game couldn't load its data: " + common +
                                 " is missing, empty or damaged. The game will now exit.";
        ShowFatalMessageBox(kWindowTitle, text.c_str());
        std::_Exit(EXIT_CONTENT);
    }
    for (const char* name : {"data_scripts.pak", "data_pc.pak"})
        g_PackManager->AddPack((g_Shell.gameFolder + name).c_str(), PACKMANAGER::kGamePack);
}

} // namespace vossik
