#pragma once
// Process-wide pools of equal chunks behind the small-block allocators. Each is a Boost
// singleton pool with a mutex: chunks are threaded on a free list inside blocks that grow
// geometrically, so a steady population costs no heap call. Blocks are capped in size because a
// new block is threaded and its pages touched by the one allocation that needs it; a cap keeps
// that cost short. Invariants: the pool is never destroyed and never frees a block, so a chunk may
// be returned from any thread at any time until the process ends. Threads: any; every call takes
// the pool's lock (POOLCACHE puts per-thread stacks in front to avoid most of them).
#include <boost/pool/pool.hpp>
#include <boost/pool/singleton_pool.hpp>

#include <mutex>

namespace vossik {

// Blocks stop doubling at this size. A new block is threaded chunk by chunk into the free list,
// every page of it touched, by the allocation that needs it: the Lua heap's pools, growing through
// a fight, took blocks of megabytes in single frames (45 ms for one, where a first touch of a page
// costs tens of microseconds, as on a virtual machine).
inline constexpr unsigned kLockedPoolMaxBlockBytes = 64 * 1024;

// A process-wide pool of equal chunks with its own lock: the first block holds 32 chunks and
// each further block twice as many as the one before, up to kLockedPoolMaxBlockBytes. The pool
// lives for the whole process and never hands a block back to the heap, so an owner destroyed
// late at exit may still return its chunk safely; what is left is reachable through the pool, not
// leaked.
template <class Tag, unsigned ChunkSize, class UserAllocator = boost::default_user_allocator_malloc_free>
using LOCKEDPOOL =
    boost::singleton_pool<Tag, ChunkSize, UserAllocator, std::mutex, 32, kLockedPoolMaxBlockBytes / ChunkSize>;

struct SIZECLASS16TAG {};
struct SIZECLASS32TAG {};
struct SIZECLASS64TAG {};

// The size classes behind PooledAlloc.
using SIZECLASSPOOL16 = LOCKEDPOOL<SIZECLASS16TAG, 16>;
using SIZECLASSPOOL32 = LOCKEDPOOL<SIZECLASS32TAG, 32>;
using SIZECLASSPOOL64 = LOCKEDPOOL<SIZECLASS64TAG, 64>;

} // namespace vossik
