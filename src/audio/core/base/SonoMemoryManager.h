#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

struct OsCriticalSection;
struct PoolState;

// Every allocation of the audio engine goes through here: to the user callbacks (the C
// heap by default) or into one fixed pool. A 16-byte header in front of each block keeps
// its requested size and type.
class MemoryManager {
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

private:
    bool lock();
    void unlock();
    void count(uint32_t size, uint32_t type);
    void uncount(uint32_t size, uint32_t type);
    void report(const char* file, int line, uint32_t size);

    static void* defaultAlloc(uint32_t size, uint32_t type);
    static void* defaultRealloc(void* block, uint32_t size, uint32_t type);
    static void defaultFree(void* block, uint32_t type);

    MemoryAllocCallback alloc_ = &defaultAlloc;
    MemoryReallocCallback realloc_ = &defaultRealloc;
    MemoryFreeCallback free_ = &defaultFree;
    PoolState* pool_ = nullptr;
    OsCriticalSection* lock_ = nullptr;
};

} // namespace SONO

void* SONO_Memory_Alloc(uint32_t size, const char* file, int line);
void* SONO_Memory_Calloc(uint32_t size, const char* file, int line);
void SONO_Memory_Free(void* block, const char* file, int line);

#define SONO_ALLOC(size) SONO_Memory_Alloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_CALLOC(size) SONO_Memory_Calloc(uint32_t(size), __FILE__, __LINE__)
#define SONO_FREE(p) SONO_Memory_Free((p), __FILE__, __LINE__)
