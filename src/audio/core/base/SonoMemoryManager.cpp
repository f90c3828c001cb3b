#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"

#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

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

void* MemoryManager::defaultAlloc(uint32_t size, uint32_t) { return osMemoryAlloc(size); }
void* MemoryManager::defaultRealloc(void* block, uint32_t size, uint32_t) { return osMemoryRealloc(block, size); }
void MemoryManager::defaultFree(void* block, uint32_t) { osMemoryFree(block); }

MemoryManager::~MemoryManager() { close(); }

void MemoryManager::setDefaultCallbacks() { setCallbacks(defaultAlloc, defaultRealloc, defaultFree); }

void MemoryManager::setCallbacks(MemoryAllocCallback a, MemoryReallocCallback r, MemoryFreeCallback f)
{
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

void MemoryManager::count(uint32_t size, uint32_t type)
{
    if (type & MEMORY_SECONDARY) {
        secondaryCurrentBytes += size;
        if (secondaryCurrentBytes > secondaryPeakBytes)
            secondaryPeakBytes = secondaryCurrentBytes;
    } else {
        currentBytes += size;
        if (currentBytes > peakBytes)
            peakBytes = currentBytes;
    }
    currentBlocks += blocksOf(size, blockSize);
    if (currentBlocks > peakBlocks) {
        peakBlocks = currentBlocks;
        peakBlockBytes = peakBlocks * blockSize;
        peakBlockOverhead = peakBlockBytes - peakBytes;
    }
}

void MemoryManager::uncount(uint32_t size, uint32_t type)
{
    if (type & MEMORY_SECONDARY)
        secondaryCurrentBytes -= size;
    else
        currentBytes -= size;
    currentBlocks -= blocksOf(size, blockSize);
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
    if (!lock())
        return;
    void* raw = static_cast<char*>(block) - kHeader;
    Header h = readHeader(raw);
    uncount(h.size, h.type);
    if (free_)
        free_(raw, h.type & gGlobal->memoryTypeMask);
    else
        poolFree(pool_, raw);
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
