#pragma once
#include <boost/pool/pool.hpp>
#include <boost/pool/singleton_pool.hpp>

#include <mutex>

namespace vossik {

// A process-wide pool of equal chunks with its own lock: the first block holds 32 chunks and
// each further block twice as many as the one before. The pool lives for the whole process and
// never hands a block back to the heap, so an owner destroyed late at exit may still return its
// chunk safely; what is left is reachable through the pool, not leaked.
template <class Tag, unsigned ChunkSize, class UserAllocator = boost::default_user_allocator_malloc_free>
using LOCKEDPOOL = boost::singleton_pool<Tag, ChunkSize, UserAllocator, std::mutex, 32, 0>;

struct SIZECLASS16TAG {};
struct SIZECLASS32TAG {};
struct SIZECLASS64TAG {};

// The size classes behind PooledAlloc.
using SIZECLASSPOOL16 = LOCKEDPOOL<SIZECLASS16TAG, 16>;
using SIZECLASSPOOL32 = LOCKEDPOOL<SIZECLASS32TAG, 32>;
using SIZECLASSPOOL64 = LOCKEDPOOL<SIZECLASS64TAG, 64>;

} // namespace vossik
