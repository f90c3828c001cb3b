// The size-class allocator for small texts and records: three locked pools up to 64 bytes, the heap
// above.
#include "core/memory/PooledAlloc.h"

#include "core/memory/LockedPool.h"
#include "core/memory/PoolCache.h"

#include <cstdlib>

namespace vossik {

namespace {
using CACHE16 = POOLCACHE<SIZECLASSPOOL16>;
using CACHE32 = POOLCACHE<SIZECLASSPOOL32>;
using CACHE64 = POOLCACHE<SIZECLASSPOOL64>;
} // namespace

// A block of at least size bytes: from the 16, 32 or 64-byte pool (each with a per-thread cache),
// or from the heap above 64. Null for size 0.
void* PooledAlloc(size_t size)
{
    if (size == 0)
        return nullptr;
    if (size <= 16)
        return CACHE16::Malloc();
    if (size <= 32)
        return CACHE32::Malloc();
    if (size <= 64)
        return CACHE64::Malloc();
    return std::malloc(size);
}

// The caller gives back the size it asked for, which picks the pool.
void PooledFree(size_t size, void* block)
{
    if (!block || size == 0)
        return;
    if (size <= 16)
        CACHE16::Free(block);
    else if (size <= 32)
        CACHE32::Free(block);
    else if (size <= 64)
        CACHE64::Free(block);
    else
        std::free(block);
}

} // namespace vossik
