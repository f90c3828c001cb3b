// The size-class allocator for small texts and records. Most blocks the engine takes and gives
// back by the thousand a frame are short names and small records, so three classes (16, 32 and
// 64 bytes) come from process-wide locked pools of equal chunks, and anything larger from the
// heap, which serves big blocks well enough. The caller gives the size back on free instead of
// the block carrying a header: a header would cost a quarter of a 16-byte chunk.
// Invariants: a block goes back to the class it came from, so the size given to PooledFree must
// fall in the same class as the size given to PooledAlloc; chunks never return to the heap.
// Threads: any. Each thread keeps a short stack of its freed chunks per class (POOLCACHE) and
// takes from it first, so the pools' locks are met only when a stack runs dry or overflows.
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
