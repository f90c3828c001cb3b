#pragma once
#include <boost/pool/pool.hpp>

#include <cstddef>
#include <cstdint>

namespace vossik {

// One shared, unlocked pool per block size. Users take and return arrays of n chunks in one
// piece (ordered_malloc(n) / ordered_free(p, n)) on one thread at a time.
class POOLREGISTRY {
public:
    using POOL = boost::pool<boost::default_user_allocator_malloc_free>;

    // The pool for a size, made on its first request (first block of 32 chunks, doubling).
    static POOL* GetPool(uint32_t blockSize);
    static size_t PoolCount();
};

} // namespace vossik
