/*
 * Serves blocks of up to 64 bytes from three size-class pools and larger ones from the heap.
 */
#include "core/PooledAlloc.h"

#include "core/LockedPool.h"

#include <cstdlib>

namespace vossik {

void* PooledAlloc(size_t size)
{
    if (size == 0)
        return nullptr;
    if (size <= 16)
        return SIZECLASSPOOL16::malloc();
    if (size <= 32)
        return SIZECLASSPOOL32::malloc();
    if (size <= 64)
        return SIZECLASSPOOL64::malloc();
    return std::malloc(size);
}

// The size must match the allocation's class: a 40-byte block came from SIZECLASSPOOL64, but
// freeing it as 20 would hand it to SIZECLASSPOOL32.
void PooledFree(size_t size, void* block)
{
    if (!block || size == 0)
        return;
    if (size <= 16)
        SIZECLASSPOOL16::free(block);
    else if (size <= 32)
        SIZECLASSPOOL32::free(block);
    else if (size <= 64)
        SIZECLASSPOOL64::free(block);
    else
        std::free(block);
}

} // namespace vossik
