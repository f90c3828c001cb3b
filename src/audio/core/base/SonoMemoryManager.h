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
// Over a pool, the process-wide manager keeps a small cache of freed small blocks per thread,
// so threads that allocate side by side rarely meet on the pool's lock. Cached blocks are
// counted as free at once; they go back to the pool when their thread ends, when the counters
// come back to zero, when the pool cannot serve a request, and are dropped by close.
class alignas(64) MemoryManager {
    // Guards the raising of the peaks below (the current figures are atomic adds). It shares the
    // counters' cache line and nothing else does, so counting disturbs no field other calls read.
    std::atomic<bool> countBusy_{false};

public:
    static constexpr uint32_t kHeader = 16;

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
    uint32_t currentBlocks = 0;
    uint32_t peakBlocks = 0;
    uint32_t currentBytes = 0;
    uint32_t peakBytes = 0;
    uint32_t secondaryPeakBytes = 0;
    uint32_t secondaryCurrentBytes = 0;
    uint32_t peakBlockBytes = 0;     // peak blocks x block size
    uint32_t peakBlockOverhead = 0;  // that figure less the ordinary peak bytes
    uint32_t blockSize = 256;

    // Gives the blocks of every thread's cache back to the pool.
    void flushCaches();

private:
    friend struct BlockCache;

    bool lock();
    void unlock();
    void count(uint32_t size, uint32_t type);
    bool uncount(uint32_t size, uint32_t type); // true when nothing is counted any more
    void countLock();
    void countUnlock() { countBusy_.store(false, std::memory_order_release); }
    BlockCache* cacheFor(uint32_t size);
    void dropCaches();
    void report(const char* file, int line, uint32_t size);

    static void* defaultAlloc(uint32_t size, uint32_t type);
    static void* defaultRealloc(void* block, uint32_t size, uint32_t type);
    static void defaultFree(void* block, uint32_t type);

    MemoryAllocCallback alloc_ = &defaultAlloc;
    MemoryReallocCallback realloc_ = &defaultRealloc;
    MemoryFreeCallback free_ = &defaultFree;
    PoolState* pool_ = nullptr;
    alignas(64) OsCriticalSection* lock_ = nullptr;
    BlockCache* caches_ = nullptr; // every thread's cache bound to this manager; under lock_
};

} // namespace SONO

void* SONO_Memory_Alloc(uint32_t size, const char* file, int line);
void* SONO_Memory_Calloc(uint32_t size, const char* file, int line);
void SONO_Memory_Free(void* block, const char* file, int line);

#define SONO_ALLOC(size) SONO_Memory_Alloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_CALLOC(size) SONO_Memory_Calloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_FREE(p) SONO_Memory_Free((p), __FILE__, __LINE__)
