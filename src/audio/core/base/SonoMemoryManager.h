#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

struct OsCriticalSection;
struct PoolState;
struct BlockCache;

// Every allocation of the audio engine goes through here: to the user callbacks (the C
// heap by default) or into one fixed pool. A 16-byte header in front of each block keeps
// its requested size and type.
// Over a pool, the process-wide manager lets threads that allocate side by side keep off each
// other's way, and still fails no request the one pool would serve:
// - each thread keeps a small cache of freed small blocks and a few larger ones (a request takes
//   the smallest that holds it with at most a quarter more room), and holds its other freed blocks
//   until it has a batch of them to give back under one taking of the lock. Such blocks are counted
//   as free at once; they go back to the pool when their thread ends, when the counters come back
//   to zero, when the pool cannot serve a request, and are dropped by close.
// - a thread that finds another on the pool's lock takes a region of the pool (one block of it)
//   and cuts its small and middle-sized blocks from the region's end without the lock (the small
//   ones from a region of their own; a smaller region where the pool has no run of the full
//   size left). Each cut is a block of the pool like any other, freed into the pool; what is left
//   of a region goes back when the thread takes the next one, ends, or the pool cannot serve a
//   request, so the pool then holds every byte no block holds, as one pool filled in turn would.
// - a thread counts its ordinary blocks alone inside a window cut from the room between the
//   current figures and the peaks (and above zero), so what it counts there can be neither a new
//   peak nor nothing at all. Any other step is counted under the counters' lock, with every
//   window folded in first when it could make a peak or reach zero: the figures are always
//   those of one serial count.
class alignas(64) MemoryManager {
    // Guards the counters and the windows. It shares the manager's own count's cache line and
    // nothing else does, so counting disturbs no field other calls read.
    mutable std::atomic<bool> countBusy_{false};
    uint32_t bytes_ = 0;  // the manager's own count; threads' windows come on top
    uint32_t blocks_ = 0;
    int64_t upBytes_ = 0; // sums of the open windows
    int64_t upBlocks_ = 0;
    int64_t downBytes_ = 0;
    BlockCache* holders_ = nullptr; // threads with an open window

public:
    static constexpr uint32_t kHeader = 16;

    // A current figure: the manager's own count plus what threads counted in their windows.
    class Total {
    public:
        constexpr Total(const MemoryManager* m, bool blocks) : m_(m), blocks_(blocks) {}
        Total(const Total&) = delete;
        Total& operator=(const Total&) = delete;
        operator uint32_t() const { return m_->total(blocks_); }

    private:
        const MemoryManager* m_;
        bool blocks_;
    };

    constexpr MemoryManager() = default;
    ~MemoryManager();

    void* alloc(uint32_t size, const char* file, int line, uint32_t type = 0, bool clear = false);
    void* calloc(uint32_t size, const char* file, int line, uint32_t type = 0) { return alloc(size, file, line, type, true); }
    void* realloc(void* block, uint32_t size, const char* file, int line, uint32_t type = 0);
    void free(void* block, const char* file, int line);

    Result initPool(void* buffer, uint32_t length, uint32_t blockSize = 256);
    void close();
    void setCallbacks(MemoryAllocCallback a, MemoryReallocCallback r, MemoryFreeCallback f);
    void setDefaultCallbacks();

    PoolState* pool() const { return pool_; }

    // Counters.
    Total currentBlocks{this, true};
    uint32_t peakBlocks = 0;
    Total currentBytes{this, false};
    uint32_t peakBytes = 0;
    uint32_t secondaryPeakBytes = 0;
    uint32_t secondaryCurrentBytes = 0;
    uint32_t peakBlockBytes = 0;     // peak blocks x block size
    uint32_t peakBlockOverhead = 0;  // that figure less the ordinary peak bytes
    uint32_t blockSize = 256;

    // Gives the blocks of every thread's cache and what is left of every thread's region back to
    // the pool.
    void flushCaches();

private:
    friend struct BlockCache;

    bool lock();
    void unlock();
    uint32_t total(bool blocks) const;
    void count(BlockCache* c, uint32_t size, uint32_t type);
    bool uncount(BlockCache* c, uint32_t size, uint32_t type); // true when nothing is counted any more
    void countLock() const;
    void countUnlock() const { countBusy_.store(false, std::memory_order_release); }
    void openWindow(BlockCache* c);
    void closeWindow(BlockCache* c);
    void closeWindows();
    BlockCache* threadCache();
    void retire(BlockCache* c);
    void dropCaches();
    void* cutFromNewRegion(BlockCache* c, uint32_t total);
    bool keepable(uint32_t chunk) const;
    void giveHome(void* const* raw, uint32_t n);
    void report(const char* file, int line, uint32_t size);

    static void* defaultAlloc(uint32_t size, uint32_t type);
    static void* defaultRealloc(void* block, uint32_t size, uint32_t type);
    static void defaultFree(void* block, uint32_t type);

    MemoryAllocCallback alloc_ = &defaultAlloc;
    MemoryReallocCallback realloc_ = &defaultRealloc;
    MemoryFreeCallback free_ = &defaultFree;
    PoolState* pool_ = nullptr;
    alignas(64) OsCriticalSection* lock_ = nullptr; // guards pool_, the counters and caches_
    BlockCache* caches_ = nullptr; // every thread's cache bound to this manager; under lock_
    uint32_t regionBytes_ = 0;     // a thread's region, about; 0: the pool is too small to take regions from
};

} // namespace SONO

void* SONO_Memory_Alloc(uint32_t size, const char* file, int line);
void* SONO_Memory_Calloc(uint32_t size, const char* file, int line);
void SONO_Memory_Free(void* block, const char* file, int line);

#define SONO_ALLOC(size) SONO_Memory_Alloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_CALLOC(size) SONO_Memory_Calloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_FREE(p) SONO_Memory_Free((p), __FILE__, __LINE__)
