#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace SONO {

namespace {

// Cached blocks are kept by the size of their pool chunk: 16 ... 256 bytes in steps of 8.
constexpr uint32_t kCacheBuckets = 31;
constexpr uint32_t kCacheDepth = 16;          // blocks per size; a thread keeps at most ~60 KB
constexpr uint32_t kCacheLargestChunk = 256;

// The chunk the pool cuts for n bytes (n >= 16): n and its 4-byte head word in 8-byte steps.
// A chunk may come out larger (a remainder too small to split stays with it), never smaller.
inline uint32_t chunkFor(uint32_t n) { return (n + 12) & ~7u; }
inline uint32_t bucketOf(uint32_t size) { return chunkFor(size + MemoryManager::kHeader) / 8 - 2; }

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

inline uint32_t blocksOf(uint32_t size, uint32_t blockSize) { return uint32_t((uint64_t(size) + blockSize - 1) / blockSize); }

struct Header {
    uint32_t size;
    uint32_t type;
};

inline Header readHeader(const void* raw)
{
    Header h;
    std::memcpy(&h.size, raw, 4);
    std::memcpy(&h.type, static_cast<const char*>(raw) + 4, 4);
    return h;
}

inline void writeHeader(void* raw, uint32_t size, uint32_t type)
{
    std::memcpy(raw, &size, 4);
    std::memcpy(static_cast<char*>(raw) + 4, &type, 4);
    std::memset(static_cast<char*>(raw) + 8, 0, 8);
}

} // namespace

// One thread's freed small blocks of the process-wide manager's pool.
struct BlockCache {
    std::atomic<MemoryManager*> owner{nullptr}; // set once bound; cleared when the owner drops it
    std::atomic<bool> busy{false};               // the thread's pushes and pops against flushes
    BlockCache* next = nullptr;                  // in the owner's list, under its lock
    BlockCache* prev = nullptr;
    uint8_t count[kCacheBuckets] = {};
    void* blocks[kCacheBuckets][kCacheDepth] = {};

    constexpr BlockCache() = default;
    ~BlockCache();

    void enter()
    {
        while (busy.exchange(true, std::memory_order_acquire))
            spinPause();
    }
    void leave() { busy.store(false, std::memory_order_release); }

    // Hands every block to the pool (null: drops them). The owner's lock is held.
    void empty(PoolState* pool)
    {
        enter();
        for (uint32_t b = 0; b < kCacheBuckets; ++b) {
            if (pool)
                for (uint32_t i = 0; i < count[b]; ++i)
                    poolFree(pool, blocks[b][i]);
            count[b] = 0;
        }
        leave();
    }

    void unlink(MemoryManager* m)
    {
        (prev ? prev->next : m->caches_) = next;
        if (next)
            next->prev = prev;
        next = prev = nullptr;
        owner.store(nullptr, std::memory_order_release);
    }
};

namespace {
thread_local BlockCache tCache;
} // namespace

// At thread end the blocks go back to the pool they came from, unless the owner dropped them.
BlockCache::~BlockCache()
{
    MemoryManager* m = owner.load(std::memory_order_acquire);
    if (!m || !m->lock())
        return;
    if (owner.load(std::memory_order_relaxed) == m) {
        empty(m->alloc_ ? nullptr : m->pool_);
        unlink(m);
    }
    m->unlock();
}

// A cache is bound only while the manager serves from its pool: close and a change of callbacks
// drop it, so a bound cache needs no look at the manager's other fields.
BlockCache* MemoryManager::cacheFor(uint32_t size)
{
    if (size > kCacheLargestChunk || chunkFor(size + kHeader) > kCacheLargestChunk)
        return nullptr;
    BlockCache* c = &tCache;
    MemoryManager* bound = c->owner.load(std::memory_order_relaxed);
    if (bound == this)
        return c;
    // Only the process-wide manager outlives every thread that could hold its blocks.
    if (bound || !pool_ || alloc_ || this != gGlobal->memory || !lock())
        return nullptr;
    c->next = caches_;
    c->prev = nullptr;
    if (caches_)
        caches_->prev = c;
    caches_ = c;
    c->owner.store(this, std::memory_order_release);
    unlock();
    return c;
}

void MemoryManager::flushCaches()
{
    if (!lock())
        return;
    if (pool_ && !free_)
        for (BlockCache* c = caches_; c; c = c->next)
            c->empty(pool_);
    unlock();
}

void MemoryManager::dropCaches()
{
    if (!lock_)
        return; // nothing was ever bound
    lock();
    while (caches_) {
        BlockCache* c = caches_;
        c->empty(nullptr);
        c->unlink(this);
    }
    unlock();
}

// Held for a few adds: spin, and give the processor up only when the holder seems to be off it.
void MemoryManager::countLock()
{
    for (uint32_t spins = 0; countBusy_.exchange(true, std::memory_order_acquire);)
        while (countBusy_.load(std::memory_order_relaxed))
            if (++spins % 256 == 0)
                std::this_thread::yield();
            else
                spinPause();
}

void* MemoryManager::defaultAlloc(uint32_t size, uint32_t) { return osMemoryAlloc(size); }
void* MemoryManager::defaultRealloc(void* block, uint32_t size, uint32_t) { return osMemoryRealloc(block, size); }
void MemoryManager::defaultFree(void* block, uint32_t) { osMemoryFree(block); }

MemoryManager::~MemoryManager() { close(); }

void MemoryManager::setDefaultCallbacks() { setCallbacks(defaultAlloc, defaultRealloc, defaultFree); }

void MemoryManager::setCallbacks(MemoryAllocCallback a, MemoryReallocCallback r, MemoryFreeCallback f)
{
    dropCaches();
    alloc_ = a;
    realloc_ = r;
    free_ = f;
}

bool MemoryManager::lock()
{
    if (!lock_ && osCriticalSectionCreate(&lock_, true) != RESULT_OK)
        return false;
    osCriticalSectionEnter(lock_);
    return true;
}

void MemoryManager::unlock() { osCriticalSectionLeave(lock_); }

// Counting is serial under its own short lock, as the figures depend on each other (the
// overhead is taken at the moment of a block peak).
void MemoryManager::count(uint32_t size, uint32_t type)
{
    const uint32_t blocks = blocksOf(size, blockSize);
    countLock();
    if (type & MEMORY_SECONDARY) {
        secondaryCurrentBytes += size;
        if (secondaryCurrentBytes > secondaryPeakBytes)
            secondaryPeakBytes = secondaryCurrentBytes;
    } else {
        currentBytes += size;
        if (currentBytes > peakBytes)
            peakBytes = currentBytes;
    }
    currentBlocks += blocks;
    if (currentBlocks > peakBlocks) {
        peakBlocks = currentBlocks;
        peakBlockBytes = peakBlocks * blockSize;
        peakBlockOverhead = peakBlockBytes - peakBytes;
    }
    countUnlock();
}

bool MemoryManager::uncount(uint32_t size, uint32_t type)
{
    const uint32_t blocks = blocksOf(size, blockSize);
    countLock();
    if (type & MEMORY_SECONDARY)
        secondaryCurrentBytes -= size;
    else
        currentBytes -= size;
    currentBlocks -= blocks;
    const bool none = currentBlocks == 0 && currentBytes == 0 && secondaryCurrentBytes == 0;
    countUnlock();
    return none;
}

void MemoryManager::report(const char* file, int line, uint32_t size)
{
    GlobalCallback cb = gGlobal->reportCallback;
    if (!cb)
        return;
    char text[300];
    std::snprintf(text, sizeof text, "%s (%d)", file ? file : "", line);
    cb(nullptr, 2, text, reinterpret_cast<void*>(uintptr_t(size)));
}

void* MemoryManager::alloc(uint32_t size, const char* file, int line, uint32_t type, bool clear)
{
    if (BlockCache* c = cacheFor(size)) {
        const uint32_t b = bucketOf(size);
        c->enter();
        void* raw = c->count[b] ? c->blocks[b][--c->count[b]] : nullptr;
        c->leave();
        if (raw) {
            writeHeader(raw, size, type);
            count(size, type);
            void* user = static_cast<char*>(raw) + kHeader;
            if (clear)
                std::memset(user, 0, size);
            return user;
        }
    }
    if (!lock())
        return nullptr;
    void* raw = nullptr;
    // With the default callbacks a cleared block comes from the system's calloc, which leaves
    // fresh pages of a large block (delay lines) untouched instead of writing every one.
    const bool zeroed = clear && alloc_ == &defaultAlloc;
    if (size <= 0xFFFFFFFFu - kHeader) {
        uint32_t total = size + kHeader;
        if (zeroed)
            raw = osMemoryCalloc(total);
        else
            raw = alloc_ ? alloc_(total, type & gGlobal->memoryTypeMask) : poolAlloc(pool_, total);
        if (!raw && !alloc_ && caches_) {
            flushCaches(); // the lock is re-entrant
            raw = poolAlloc(pool_, total);
        }
    }
    if (!raw) {
        unlock();
        report(file, line, size);
        return nullptr;
    }
    writeHeader(raw, size, type);
    count(size, type);
    void* user = static_cast<char*>(raw) + kHeader;
    if (clear && !zeroed)
        std::memset(user, 0, size);
    unlock();
    return user;
}

void* MemoryManager::realloc(void* block, uint32_t size, const char* file, int line, uint32_t type)
{
    if (!block)
        return alloc(size, file, line, type, false);
    if (!lock())
        return nullptr;
    void* raw = static_cast<char*>(block) - kHeader;
    Header old = readHeader(raw);
    uncount(old.size, old.type);
    void* fresh = nullptr;
    if (size <= 0xFFFFFFFFu - kHeader) {
        uint32_t total = size + kHeader;
        fresh = realloc_ ? realloc_(raw, total, type & gGlobal->memoryTypeMask) : poolRealloc(pool_, raw, total);
    }
    if (!fresh) {
        count(old.size, old.type); // the old block is still there
        unlock();
        report(file, line, size);
        return nullptr;
    }
    writeHeader(fresh, size, type);
    count(size, type);
    unlock();
    return static_cast<char*>(fresh) + kHeader;
}

void MemoryManager::free(void* block, const char* file, int line)
{
    (void)file;
    (void)line;
    if (!block)
        return;
    void* raw = static_cast<char*>(block) - kHeader;
    Header h = readHeader(raw);
    if (BlockCache* c = cacheFor(h.size)) {
        const uint32_t b = bucketOf(h.size);
        c->enter();
        const bool kept = c->count[b] < kCacheDepth;
        if (kept)
            c->blocks[b][c->count[b]++] = raw;
        c->leave();
        if (kept) {
            const bool none = uncount(h.size, h.type);
            // Nothing live: let the pool see every block free again, as without the caches.
            if (none)
                flushCaches();
            return;
        }
    }
    if (!lock())
        return;
    const bool none = uncount(h.size, h.type);
    if (free_) {
        free_(raw, h.type & gGlobal->memoryTypeMask);
    } else {
        poolFree(pool_, raw);
        if (none && caches_)
            flushCaches();
    }
    unlock();
}

Result MemoryManager::initPool(void* buffer, uint32_t length, uint32_t bsize)
{
    if (!buffer || length == 0)
        return ERR_MEMORY;
    close();
    uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + bsize - 1) / bsize * bsize;
    uintptr_t end = reinterpret_cast<uintptr_t>(buffer) + length;
    if (end <= start)
        return ERR_MEMORY;
    uintptr_t len = (end - start) / bsize * bsize;
    pool_ = poolCreate(reinterpret_cast<void*>(start), len);
    if (!pool_)
        return ERR_MEMORY;
    blockSize = bsize;
    currentBlocks = peakBlocks = currentBytes = peakBytes = 0;
    secondaryPeakBytes = secondaryCurrentBytes = peakBlockBytes = peakBlockOverhead = 0;
    if (osCriticalSectionCreate(&lock_, true) != RESULT_OK)
        return ERR_MEMORY;
    return RESULT_OK;
}

void MemoryManager::close()
{
    dropCaches();
    pool_ = nullptr;
    currentBlocks = currentBytes = secondaryCurrentBytes = 0;
    setDefaultCallbacks();
    if (lock_) {
        osCriticalSectionFree(lock_, true);
        lock_ = nullptr;
    }
}

} // namespace SONO

void* SONO_Memory_Alloc(uint32_t size, const char* file, int line)
{
    return SONO::gGlobal->memory->alloc(size, file, line, 0, false);
}

void* SONO_Memory_Calloc(uint32_t size, const char* file, int line)
{
    return SONO::gGlobal->memory->alloc(size, file, line, 0, true);
}

void SONO_Memory_Free(void* block, const char* file, int line)
{
    SONO::gGlobal->memory->free(block, file, line);
}
