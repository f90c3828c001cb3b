// The audio engine's allocator: the user callbacks or one fixed pool, a 16-byte header per block
// with its size and type, per-thread caches of freed blocks, the counters behind the memory queries
// and the failure report.
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace SONO {

namespace {

// Cached blocks are kept by the size of their pool chunk: 16 ... 256 bytes in steps of 8.
constexpr uint32_t kCacheBuckets = 31;
constexpr uint32_t kCacheDepth = 16;          // blocks per size; a thread keeps at most ~60 KB
constexpr uint32_t kCacheLargestChunk = 256;
constexpr uint32_t kHeldFrees = 32;           // other freed blocks a thread gives back in one go
constexpr uint32_t kHeldBytes = 256u << 10;   // and their bytes at most
// Larger freed blocks a thread keeps to serve its next requests whole, the oldest given up first
// when they are too many: a request takes the smallest that holds it with at most a quarter more
// room than it needs.
constexpr uint32_t kKeptLarge = 32; // an index takes 5 bits of a search key

constexpr uint32_t kLargestRegion = 1u << 20;
constexpr uint32_t kSmallestRegion = 64u << 10;

// A window takes a quarter of the room left, up to these.
constexpr int64_t kWindowBytes = 1 << 20;
constexpr int64_t kWindowBlocks = 4096;
constexpr int64_t kSmallestWindow = 4096;     // less is not worth the bookkeeping

// The chunk the pool cuts for n bytes (n >= 16): n and its 4-byte head word in 8-byte steps.
// A chunk may come out larger (a remainder too small to split stays with it), never smaller.
inline uint32_t chunkFor(uint32_t n) { return (n + 12) & ~7u; }
inline uint32_t bucketOf(uint32_t size) { return chunkFor(size + MemoryManager::kHeader) / 8 - 2; }
inline bool cacheable(uint32_t size) { return size <= kCacheLargestChunk && chunkFor(size + MemoryManager::kHeader) <= kCacheLargestChunk; }

// For flags held for a few instructions: spin, and give the processor up only when the holder
// seems to be off it.
inline void spinEnter(std::atomic<bool>& held)
{
    for (uint32_t spins = 0; held.exchange(true, std::memory_order_acquire);)
        while (held.load(std::memory_order_relaxed))
            if (++spins % 256 == 0)
                std::this_thread::yield();
            else
                osSpinPause();
}

inline uint32_t blocksOf(uint32_t size, uint32_t blockSize) { return uint32_t((uint64_t(size) + blockSize - 1) / blockSize); }

// The requested size and type, then (blocks of the pool) the least chunk the block is known to
// hold: a block a thread kept serves a smaller request whole, and given back it still holds its
// old room. The last four bytes are not used.
struct Header {
    uint32_t size;
    uint32_t type;
    uint32_t chunk;
};

inline Header readHeader(const void* raw)
{
    Header h;
    std::memcpy(&h.size, raw, 4);
    std::memcpy(&h.type, static_cast<const char*>(raw) + 4, 4);
    std::memcpy(&h.chunk, static_cast<const char*>(raw) + 8, 4);
    return h;
}

[[maybe_unused]] inline void writeHeader(void* raw, uint32_t size, uint32_t type)
{
    std::memcpy(raw, &size, 4);
    std::memcpy(static_cast<char*>(raw) + 4, &type, 4);
}

// A fresh block holds at least the chunk of its request.
inline void writeHeader(void* raw, uint32_t size, uint32_t type, uint32_t chunk)
{
    const uint32_t words[4] = {size, type, chunk, 0};
    std::memcpy(raw, words, sizeof words);
}

} // namespace

// Held by a thread and, now and then, by another one. Not file-private: BlockCache, which the
// header names, holds one.
struct SpinFlag {
    std::atomic<bool> held{false};

    void enter() { spinEnter(held); }
    void leave() { held.store(false, std::memory_order_release); }
};

// One thread's kept blocks, count window and region with the process-wide manager.
struct BlockCache {
    std::atomic<MemoryManager*> owner{nullptr}; // set once bound; cleared when the owner drops it
    SpinFlag busy;                               // the thread's own use against other threads
    BlockCache* next = nullptr;                  // in the owner's list, under its lock
    BlockCache* prev = nullptr;
    // The window, under busy: what the thread counted alone may range over
    // [-downBytes, upBytes] bytes and up to upBlocks blocks.
    int64_t countedBytes = 0;
    int64_t countedBlocks = 0;
    int64_t upBytes = 0;
    int64_t upBlocks = 0;
    int64_t downBytes = 0;
    bool holding = false;                        // in the owner's window list, under its count lock
    BlockCache* nextHolder = nullptr;
    BlockCache* prevHolder = nullptr;
    bool sliced = false;                         // the thread's own: it met another on the pool's lock and cuts a region
    // Under busy; changes at its start under the owner's lock too. Small blocks (the cache's sizes)
    // and larger ones come from regions of their own: the small ones live on, and mixed in with
    // the larger ones they would keep every freed run of the pool short.
    PoolRegion regions[2];
    uint8_t count[kCacheBuckets] = {};
    void* blocks[kCacheBuckets][kCacheDepth] = {};
    uint32_t heldCount = 0;     // freed blocks too large to keep, given back under one taking of the lock
    uint32_t heldBytes = 0;
    void* held[kHeldFrees] = {};
    uint32_t keptCount = 0;     // larger freed blocks, the chunks they hold and when they were kept
    uint32_t keptBytes = 0;
    uint32_t keptChunk[kKeptLarge] = {};
    uint32_t keptAge[kKeptLarge] = {};  // keptClock when kept
    uint32_t keptClock = 0;
    void* kept[kKeptLarge] = {};

    constexpr BlockCache() = default;
    ~BlockCache();

    // pop, push, countAlone and cut run under busy: the thread takes it once for all it does
    // with its cache in one call, as each taking waits for the thread's pending stores.
    void* pop(uint32_t size)
    {
        if (!cacheable(size))
            return nullptr;
        const uint32_t b = bucketOf(size);
        return count[b] ? blocks[b][--count[b]] : nullptr;
    }

    bool push(void* raw, uint32_t size)
    {
        if (!cacheable(size))
            return false;
        const uint32_t b = bucketOf(size);
        if (count[b] == kCacheDepth)
            return false;
        blocks[b][count[b]++] = raw;
        return true;
    }

    // A freed block the cache does not keep waits with the others; when they would be more than a
    // batch, all of them and this one are handed out (n of them) to go back to the pool.
    uint32_t hold(void* raw, uint32_t size, void** batch)
    {
        if (heldCount < kHeldFrees && size <= kHeldBytes - heldBytes) {
            held[heldCount++] = raw;
            heldBytes += size;
            return 0;
        }
        const uint32_t n = heldCount;
        std::memcpy(batch, held, n * sizeof(void*));
        batch[n] = raw;
        heldCount = heldBytes = 0;
        return n + 1;
    }

    // The kept block that best serves a request of this chunk (and the chunk it holds), or null.
    // The search has no branches on the sizes, which follow no pattern the processor could learn.
    void* take(uint32_t chunk, uint32_t* holds)
    {
        uint32_t best = ~0u; // room over the request, then the index: the least wins
        for (uint32_t i = 0; i < keptCount; ++i) {
            const uint32_t over = keptChunk[i] - chunk; // wraps for a smaller block
            best = over <= chunk / 4 ? std::min(best, over << 5 | i) : best;
        }
        if (best == ~0u)
            return nullptr;
        const uint32_t i = best & 31;
        void* raw = kept[i];
        *holds = keptChunk[i];
        drop(i);
        return raw;
    }

    // Removes kept block i: the last takes its place.
    void drop(uint32_t i)
    {
        keptBytes -= keptChunk[i];
        --keptCount;
        kept[i] = kept[keptCount];
        keptChunk[i] = keptChunk[keptCount];
        keptAge[i] = keptAge[keptCount];
    }

    // Keeps a freed block of `chunk` within `budget` bytes of kept blocks, giving up the oldest
    // one to make room; what is not kept waits with the other freed blocks. The count of blocks
    // handed out to go back to the pool, as hold: two holds hand out one batch at most, as the
    // first that does leaves room for any block.
    uint32_t keep(void* raw, uint32_t chunk, uint32_t budget, void** batch)
    {
        uint32_t back = 0;
        if (keptCount && (keptCount == kKeptLarge || chunk > budget - keptBytes)) {
            uint32_t oldest = 0;
            for (uint32_t i = 1; i < keptCount; ++i)
                oldest = int32_t(keptAge[i] - keptAge[oldest]) < 0 ? i : oldest;
            void* raw0 = kept[oldest];
            const uint32_t chunk0 = keptChunk[oldest];
            drop(oldest);
            back = hold(raw0, chunk0, batch);
        }
        if (chunk > budget - keptBytes) {
            const uint32_t n = hold(raw, chunk, batch);
            return n ? n : back;
        }
        kept[keptCount] = raw;
        keptChunk[keptCount] = chunk;
        keptAge[keptCount++] = keptClock++;
        keptBytes += chunk;
        return back;
    }

    bool countAlone(int64_t bytes, int64_t blocks)
    {
        const int64_t b = countedBytes + bytes, k = countedBlocks + blocks;
        if (b > upBytes || b < -downBytes || k > upBlocks)
            return false;
        countedBytes = b;
        countedBlocks = k;
        return true;
    }

    PoolRegion& regionFor(uint32_t total) { return regions[chunkFor(total) <= kCacheLargestChunk ? 0 : 1]; }
    void* cut(PoolState* pool, uint32_t total) { return poolRegionCut(pool, &regionFor(total), total); }

    // Hands every kept block and what is left of the regions back to the pool (m null: forgets
    // them, as the pool they came from is gone). The owner's lock is held.
    void empty(MemoryManager* m)
    {
        busy.enter();
        for (uint32_t b = 0; b < kCacheBuckets; ++b) {
            if (m)
                for (uint32_t i = 0; i < count[b]; ++i)
                    poolFree(m->pool_, blocks[b][i]);
            count[b] = 0;
        }
        for (uint32_t i = 0; m && i < heldCount; ++i)
            poolFree(m->pool_, held[i]);
        heldCount = heldBytes = 0;
        for (uint32_t i = 0; m && i < keptCount; ++i)
            poolFree(m->pool_, kept[i]);
        keptCount = keptBytes = 0;
        for (PoolRegion& region : regions) {
            if (m)
                poolRegionEnd(m->pool_, &region);
            region = PoolRegion{};
        }
        busy.leave();
    }

    void unlink(MemoryManager* m)
    {
        VSK_ASSERT(osCriticalSectionHeldByCaller(m->lock_), "a thread's cache unlinked without the manager's lock");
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

// At thread end the kept blocks and the region's rest go back to the pool, unless the owner
// dropped them.
BlockCache::~BlockCache()
{
    MemoryManager* m = owner.load(std::memory_order_acquire);
    if (!m || !m->lock())
        return;
    if (owner.load(std::memory_order_relaxed) == m)
        m->retire(this);
    m->unlock();
}

// A thread's cache at its end: kept blocks back to the pool, its counts folded in, unbound.
void MemoryManager::retire(BlockCache* c)
{
    c->empty(alloc_ ? nullptr : this);
    countLock();
    closeWindow(c);
    countUnlock();
    c->unlink(this);
}

// A cache is bound only while the manager serves from its pool: close and a change of callbacks
// drop it, so a bound cache needs no look at the manager's other fields.
BlockCache* MemoryManager::threadCache()
{
    BlockCache* c = &tCache;
    MemoryManager* bound = c->owner.load(std::memory_order_relaxed);
    if (bound == this)
        return c;
    // Only the process-wide manager outlives every thread that could hold its blocks.
    if (bound || !pool_ || alloc_ || this != gGlobal->memory || !lock())
        return nullptr;
    VSK_ASSERT(osCriticalSectionHeldByCaller(lock_), "a thread's cache linked without the manager's lock");
    c->next = caches_;
    c->prev = nullptr;
    if (caches_)
        caches_->prev = c;
    caches_ = c;
    c->owner.store(this, std::memory_order_release);
    unlock();
    return c;
}

// Every thread's kept blocks go back to the pool, so a query sees the pool's true free room.
void MemoryManager::flushCaches()
{
    if (!lock())
        return;
    if (pool_ && !free_)
        for (BlockCache* c = caches_; c; c = c->next)
            c->empty(this);
    unlock();
}

// Unbinds every cache and forgets its blocks without touching the pool (which is about to go or
// to stop serving), and folds every counting window into the manager's figures.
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
    countLock();
    closeWindows();
    countUnlock();
    unlock();
}

// When the thread's region cannot serve a request: its last block, or a new region. The
// region's size is a whole number of the request's chunks, so a run of equal requests leaves
// nothing of it over; what a region of mixed requests leaves goes back to the pool when the next
// one is taken. Null when the pool has no room for a region: the request goes to the pool.
void* MemoryManager::cutFromNewRegion(BlockCache* c, uint32_t total)
{
    if (!lock())
        return nullptr;
    c->busy.enter();
    PoolRegion& region = c->regionFor(total);
    void* raw = poolRegionTakeRest(pool_, &region, total);
    if (!raw) {
        poolRegionEnd(pool_, &region);
        // Blocks that outlive their region leave the pool cut up: where no run of the full size
        // is left, a smaller region still keeps the thread off the lock.
        const uint32_t chunk = chunkFor(std::max<uint32_t>(total, 12));
        for (uint32_t want = regionBytes_;; want /= 2) {
            const uint32_t n = std::max(want / chunk, 1u);
            if (poolRegionBegin(pool_, n * chunk, &region)) {
                raw = c->cut(pool_, total);
                break;
            }
            if (n == 1)
                break;
        }
        if (!raw)
            raw = poolRegionTakeRest(pool_, &region, total); // a region of one chunk
    }
    c->busy.leave();
    unlock();
    return raw;
}

// Freed blocks of the process-wide manager's pool that their thread does not keep.
void MemoryManager::giveHome(void* const* raw, uint32_t n)
{
    lock(); // cannot fail: binding the cache made the lock
    for (uint32_t i = 0; i < n; ++i)
        poolFree(pool_, raw[i]);
    unlock();
}

void MemoryManager::countLock() const { spinEnter(countBusy_); }

// A thread keeps larger blocks of the sizes it cuts from regions, up to a region's bytes of them.
bool MemoryManager::keepable(uint32_t chunk) const { return chunk > kCacheLargestChunk && chunk <= regionBytes_ / 8; }

void* MemoryManager::defaultAlloc(uint32_t size, uint32_t) { return osMemoryAlloc(size); }
void* MemoryManager::defaultRealloc(void* block, uint32_t size, uint32_t) { return osMemoryRealloc(block, size); }
void MemoryManager::defaultFree(void* block, uint32_t) { osMemoryFree(block); }

MemoryManager::~MemoryManager() { close(); }

void MemoryManager::setDefaultCallbacks() { setCallbacks(defaultAlloc, defaultRealloc, defaultFree); }

// The caller's allocation functions; the caches are dropped first, as they hold pool blocks.
void MemoryManager::setCallbacks(MemoryAllocCallback a, MemoryReallocCallback r, MemoryFreeCallback f)
{
    dropCaches();
    alloc_ = a;
    realloc_ = r;
    free_ = f;
}

// The manager's lock is made on first use, in its static storage; false when it cannot be.
bool MemoryManager::lock()
{
    if (!lock_ && osCriticalSectionCreate(&lock_, true) != RESULT_OK)
        return false;
    osCriticalSectionEnter(lock_);
    return true;
}

void MemoryManager::unlock() { osCriticalSectionLeave(lock_); }

// Under the count lock. A window is a quarter of the room that other windows left below the
// peaks (and above one byte), so whatever threads count alone, no figure passes a peak or
// reaches zero.
void MemoryManager::openWindow(BlockCache* c)
{
    const int64_t up = std::min((int64_t(peakBytes) - bytes_ - upBytes_) / 4, kWindowBytes);
    const int64_t upBlocks = std::min((int64_t(peakBlocks) - blocks_ - upBlocks_) / 4, kWindowBlocks);
    const int64_t down = std::min((int64_t(bytes_) - 1 - downBytes_) / 4, kWindowBytes);
    if (std::max(up, down) < kSmallestWindow)
        return;
    c->busy.enter();
    c->upBytes = std::max<int64_t>(up, 0);
    c->upBlocks = std::max<int64_t>(upBlocks, 0);
    c->downBytes = std::max<int64_t>(down, 0);
    upBytes_ += c->upBytes;
    upBlocks_ += c->upBlocks;
    downBytes_ += c->downBytes;
    c->busy.leave();
    c->holding = true;
    c->prevHolder = nullptr;
    c->nextHolder = holders_;
    if (holders_)
        holders_->prevHolder = c;
    holders_ = c;
}

// Under the count lock: what the thread counted becomes the manager's.
void MemoryManager::closeWindow(BlockCache* c)
{
    if (!c->holding)
        return;
    c->busy.enter();
    bytes_ = uint32_t(bytes_ + c->countedBytes);
    blocks_ = uint32_t(blocks_ + c->countedBlocks);
    upBytes_ -= c->upBytes;
    upBlocks_ -= c->upBlocks;
    downBytes_ -= c->downBytes;
    c->countedBytes = c->countedBlocks = c->upBytes = c->upBlocks = c->downBytes = 0;
    c->busy.leave();
    (c->prevHolder ? c->prevHolder->nextHolder : holders_) = c->nextHolder;
    if (c->nextHolder)
        c->nextHolder->prevHolder = c->prevHolder;
    c->nextHolder = c->prevHolder = nullptr;
    c->holding = false;
}

// Folds every thread's counting window into the manager's figures. Count lock held.
void MemoryManager::closeWindows()
{
    while (holders_)
        closeWindow(holders_);
}

// Blocks or bytes in use: the manager's count plus what each thread counted in its window.
uint32_t MemoryManager::total(bool blocks) const
{
    countLock();
    int64_t sum = blocks ? blocks_ : bytes_;
    for (BlockCache* c = holders_; c; c = c->nextHolder) {
        c->busy.enter();
        sum += blocks ? c->countedBlocks : c->countedBytes;
        c->busy.leave();
    }
    countUnlock();
    return uint32_t(sum);
}

// The figures depend on each other (the overhead is taken at the moment of a block peak), so a
// step that could make a peak is counted with every window folded in: as one serial count.
void MemoryManager::count(BlockCache* c, uint32_t size, uint32_t type)
{
    const uint32_t blocks = blocksOf(size, blockSize);
    const bool secondary = type & MEMORY_SECONDARY;
    if (c && !secondary) {
        c->busy.enter();
        const bool alone = c->countAlone(size, blocks);
        c->busy.leave();
        if (alone)
            return;
    }
    countLock();
    if (c)
        closeWindow(c);
    if ((!secondary && int64_t(bytes_) + size + upBytes_ > peakBytes) || int64_t(blocks_) + blocks + upBlocks_ > peakBlocks)
        closeWindows();
    if (secondary) {
        secondaryCurrentBytes += size;
        if (secondaryCurrentBytes > secondaryPeakBytes)
            secondaryPeakBytes = secondaryCurrentBytes;
    } else {
        bytes_ += size;
        if (bytes_ > peakBytes)
            peakBytes = bytes_;
    }
    blocks_ += blocks;
    if (blocks_ > peakBlocks) {
        peakBlocks = blocks_;
        peakBlockBytes = peakBlocks * blockSize;
        peakBlockOverhead = peakBlockBytes - peakBytes;
    }
    if (c)
        openWindow(c);
    countUnlock();
}

// Takes a freed block off the figures, in the thread's window when it has room. True when the
// manager then holds no block at all (counted alone in a window, it never does).
bool MemoryManager::uncount(BlockCache* c, uint32_t size, uint32_t type)
{
    const uint32_t blocks = blocksOf(size, blockSize);
    const bool secondary = type & MEMORY_SECONDARY;
    if (c && !secondary) {
        c->busy.enter();
        const bool alone = c->countAlone(-int64_t(size), -int64_t(blocks));
        c->busy.leave();
        if (alone)
            return false; // a window never reaches zero
    }
    countLock();
    if (c)
        closeWindow(c);
    if ((!secondary && int64_t(bytes_) - size - downBytes_ < 1) || blocks_ < blocks)
        closeWindows();
    if (secondary)
        secondaryCurrentBytes -= size;
    else
        bytes_ -= size;
    blocks_ -= blocks;
    if (blocks_ == 0 && bytes_ == 0 && secondaryCurrentBytes == 0)
        closeWindows(); // threads may still hold counts of their own
    const bool none = blocks_ == 0 && bytes_ == 0 && secondaryCurrentBytes == 0;
    if (c)
        openWindow(c);
    countUnlock();
    return none;
}

// A failed allocation is reported to the caller's callback (kind 2) with where it was asked for
// and its size.
void MemoryManager::report(const char* file, int line, uint32_t size)
{
    GlobalCallback cb = gGlobal->reportCallback;
    if (!cb)
        return;
    char text[300];
    std::snprintf(text, sizeof text, "%s (%d)", file ? file : "", line);
    cb(nullptr, 2, text, reinterpret_cast<void*>(uintptr_t(size)));
}

// Allocates size bytes behind a 16-byte header: from the thread's kept blocks or region when it
// has them, else from the pool under the lock, or from the caller's callbacks. Null (reported)
// when none can serve it.
void* MemoryManager::alloc(uint32_t size, const char* file, int line, uint32_t type, bool clear)
{
    BlockCache* c = threadCache();
    bool locked = false;
    if (c) {
        const bool cuttable = regionBytes_ && size <= regionBytes_ / 8 - kHeader;
        const uint32_t need = cuttable ? chunkFor(size + kHeader) : 0;
        uint32_t holds = need;
        c->busy.enter();
        void* raw = c->pop(size);
        if (!raw && need > kCacheLargestChunk)
            raw = c->take(need, &holds);
        if (!raw && cuttable && c->sliced)
            raw = c->cut(pool_, size + kHeader);
        const bool counted = raw && !(type & MEMORY_SECONDARY) && c->countAlone(size, blocksOf(size, blockSize));
        c->busy.leave();
        if (!raw && cuttable) {
            if (!c->sliced && !(locked = osCriticalSectionTryEnter(lock_)))
                c->sliced = true;
            if (c->sliced)
                raw = cutFromNewRegion(c, size + kHeader);
        }
        if (raw) {
            writeHeader(raw, size, type, holds);
            if (!counted)
                count(c, size, type);
            void* user = static_cast<char*>(raw) + kHeader;
            if (clear)
                std::memset(user, 0, size);
            return user;
        }
    }
    if (!locked && !lock())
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
    writeHeader(raw, size, type, alloc_ || zeroed ? 0 : chunkFor(size + kHeader));
    count(c, size, type);
    void* user = static_cast<char*>(raw) + kHeader;
    if (clear && !zeroed)
        std::memset(user, 0, size);
    unlock();
    return user;
}

// Resizes a block, keeping its data; a null block is a fresh allocation.
void* MemoryManager::realloc(void* block, uint32_t size, const char* file, int line, uint32_t type)
{
    if (!block)
        return alloc(size, file, line, type, false);
    void* raw = static_cast<char*>(block) - kHeader;
    Header old = readHeader(raw);
    BlockCache* c = threadCache();
    if (!lock())
        return nullptr;
    uncount(c, old.size, old.type);
    void* fresh = nullptr;
    if (size <= 0xFFFFFFFFu - kHeader) {
        uint32_t total = size + kHeader;
        fresh = realloc_ ? realloc_(raw, total, type & gGlobal->memoryTypeMask) : poolRealloc(pool_, raw, total);
        if (!fresh && !realloc_ && caches_) {
            flushCaches(); // the lock is re-entrant
            fresh = poolRealloc(pool_, raw, total);
        }
    }
    if (!fresh) {
        count(c, old.size, old.type); // the old block is still there
        unlock();
        report(file, line, size);
        return nullptr;
    }
    writeHeader(fresh, size, type, realloc_ ? 0 : chunkFor(size + kHeader));
    count(c, size, type);
    unlock();
    return static_cast<char*>(fresh) + kHeader;
}

// Frees a block of this manager: kept by the thread when it is of a size it keeps, else back to
// the pool or the caller's free callback. Null is ignored.
void MemoryManager::free(void* block, const char* file, int line)
{
    (void)file;
    (void)line;
    if (!block)
        return;
    void* raw = static_cast<char*>(block) - kHeader;
    Header h = readHeader(raw);
    if (BlockCache* c = threadCache()) {
        void* batch[kHeldFrees + 1];
        c->busy.enter();
        const bool counted = !(h.type & MEMORY_SECONDARY) && c->countAlone(-int64_t(h.size), -int64_t(blocksOf(h.size, blockSize)));
        uint32_t back = 0;
        if (!c->push(raw, h.size))
            back = keepable(h.chunk) ? c->keep(raw, h.chunk, regionBytes_, batch) : c->hold(raw, h.size, batch);
        c->busy.leave();
        const bool none = !counted && uncount(c, h.size, h.type); // a window never reaches zero
        if (back)
            giveHome(batch, back);
        // Nothing live: let the pool see every block free again, as without the caches.
        if (none)
            flushCaches();
        return;
    }
    if (!lock())
        return;
    const bool none = uncount(nullptr, h.size, h.type);
    if (free_) {
        free_(raw, h.type & gGlobal->memoryTypeMask);
    } else {
        poolFree(pool_, raw);
        if (none && caches_)
            flushCaches();
    }
    unlock();
}

// Serves every allocation from the caller's buffer from now on: the pool is laid over the part
// of it aligned to bsize, in whole bsize blocks, and the figures start over.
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
    blocks_ = peakBlocks = bytes_ = peakBytes = 0;
    secondaryPeakBytes = secondaryCurrentBytes = peakBlockBytes = peakBlockOverhead = 0;
    // Regions only where a few threads' worth leave most of the pool whole.
    regionBytes_ = 0;
    if (len / 16 >= kSmallestRegion)
        regionBytes_ = std::min<uint32_t>(kLargestRegion, uint32_t(1) << (31 - __builtin_clz(uint32_t(len / 16))));
    if (osCriticalSectionCreate(&lock_, true) != RESULT_OK)
        return ERR_MEMORY;
    return RESULT_OK;
}

// Back to the system heap: the pool is forgotten (the caller owns its memory) and the counts
// cleared.
void MemoryManager::close()
{
    dropCaches();
    pool_ = nullptr;
    blocks_ = bytes_ = secondaryCurrentBytes = 0;
    regionBytes_ = 0;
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
