#pragma once
#include <cstddef>

namespace vossik {

// Size-class allocator for small texts and records: 1-16, 17-32 and 33-64 bytes come from three
// locked pools, larger requests from the heap. 0 bytes gives null. A block must be freed with a
// size of the same class it was taken with; freeing null or with size 0 does nothing. Any thread; each keeps a few freed chunks of every
// class for itself (POOLCACHE), so steady alloc/free pairs take no lock.
void* PooledAlloc(size_t size);
void PooledFree(size_t size, void* block);

} // namespace vossik
