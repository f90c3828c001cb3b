#include "core/LockedPool.h"
#include "core/PoolRegistry.h"
#include "core/PooledAlloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vossik;

namespace {
// 0 = none of the pools (heap or null), else the chunk size of the pool the block came from.
int ClassOf(void* p)
{
    const bool in16 = p && SIZECLASSPOOL16::is_from(p);
    const bool in32 = p && SIZECLASSPOOL32::is_from(p);
    const bool in64 = p && SIZECLASSPOOL64::is_from(p);
    EXPECT_LE(int(in16) + int(in32) + int(in64), 1);
    return in16 ? 16 : in32 ? 32 : in64 ? 64 : 0;
}
} // namespace

TEST(PooledAlloc, SizeClasses)
{
    struct CASE {
        size_t size;
        bool null;
        int pool; // 0: heap
    };
    const CASE cases[] = {{0, true, 0},   {1, false, 16},  {16, false, 16}, {17, false, 32},
                          {32, false, 32}, {33, false, 64}, {64, false, 64}, {65, false, 0}, {4096, false, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = PooledAlloc(c.size);
        EXPECT_EQ(p == nullptr, c.null);
        EXPECT_EQ(ClassOf(p), c.pool);
        if (p)
            std::memset(p, 0xAB, c.size); // the whole request is usable (ASan checks heap blocks)
        PooledFree(c.size, p);
    }
    for (size_t size : {0, 1, 16, 32, 64, 65})
        PooledFree(size, nullptr);
    // A freed chunk is handed out again by its class.
    void* a = PooledAlloc(20);
    PooledFree(20, a);
    void* b = PooledAlloc(30);
    EXPECT_EQ(a, b);
    PooledFree(30, b);
}

namespace {
struct TESTPOOLTAG {};
struct COUNTINGALLOCATOR {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static inline std::vector<size_t> requests;
    static inline int frees = 0;
    static char* malloc(size_type bytes)
    {
        requests.push_back(bytes);
        return static_cast<char*>(std::malloc(bytes));
    }
    static void free(char* block)
    {
        ++frees;
        std::free(block);
    }
};
using TESTPOOL = LOCKEDPOOL<TESTPOOLTAG, 16, COUNTINGALLOCATOR>;
} // namespace

TEST(LockedPool, GrowsByDoublingBlocksAndKeepsThemUntilTearDown)
{
    std::vector<void*> chunks;
    for (int i = 0; i < 32; ++i)
        chunks.push_back(TESTPOOL::malloc());
    ASSERT_EQ(COUNTINGALLOCATOR::requests.size(), 1u);
    chunks.push_back(TESTPOOL::malloc()); // the 33rd takes block two
    ASSERT_EQ(COUNTINGALLOCATOR::requests.size(), 2u);
    while (chunks.size() < 32 + 64 + 1)
        chunks.push_back(TESTPOOL::malloc());
    ASSERT_EQ(COUNTINGALLOCATOR::requests.size(), 3u);

    // Each block is next-size chunks of 16 bytes plus the pool's fixed bookkeeping.
    const auto& r = COUNTINGALLOCATOR::requests;
    EXPECT_EQ(r[1] - r[0], 32u * 16);
    EXPECT_EQ(r[2] - r[1], 64u * 16);
    EXPECT_LT(r[0] - 32 * 16, 64u);

    for (void* c : chunks) {
        EXPECT_TRUE(TESTPOOL::is_from(c));
        TESTPOOL::free(c);
    }
    EXPECT_EQ(COUNTINGALLOCATOR::frees, 0);
    EXPECT_TRUE(TESTPOOL::purge_memory());
    EXPECT_EQ(COUNTINGALLOCATOR::frees, 3);
}

TEST(PoolRegistry, OnePoolPerSize)
{
    const size_t before = POOLREGISTRY::PoolCount();
    POOLREGISTRY::POOL* a = POOLREGISTRY::GetPool(12);
    POOLREGISTRY::POOL* b = POOLREGISTRY::GetPool(12);
    POOLREGISTRY::POOL* c = POOLREGISTRY::GetPool(13);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(POOLREGISTRY::PoolCount(), before + 2);
    EXPECT_GE(c->get_requested_size(), 13u);

    // Arrays of n contiguous chunks in one piece.
    auto* array = static_cast<unsigned char*>(a->ordered_malloc(10));
    ASSERT_NE(array, nullptr);
    std::memset(array, 1, 10 * 12);
    EXPECT_TRUE(a->is_from(array + 9 * 12));
    a->ordered_free(array, 10);
}
