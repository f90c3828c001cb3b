#include "core/memory/LockedPool.h"
#include "core/memory/PoolRegistry.h"
#include "core/memory/PooledAlloc.h"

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

namespace {
struct CAPPEDPOOLTAG {};
struct BLOCKRECORDER {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static inline std::vector<size_t> requests;
    static char* malloc(size_type bytes)
    {
        requests.push_back(bytes);
        return static_cast<char*>(std::malloc(bytes));
    }
    static void free(char* block) { std::free(block); }
};
using CAPPEDPOOL = LOCKEDPOOL<CAPPEDPOOLTAG, 16, BLOCKRECORDER>;
} // namespace

// A block is threaded whole into the free list by the allocation that needs it, so blocks stop
// doubling at 64 KB (4,096 chunks of 16 bytes): after 32, 64, ..., 4,096 chunks every further
// block holds 4,096 again.
TEST(LockedPool, BlocksStopDoublingAtTheCap)
{
    std::vector<void*> chunks;
    const size_t doubling = 32 + 64 + 128 + 256 + 512 + 1024 + 2048 + 4096;
    while (chunks.size() < doubling + 2 * 4096 + 1)
        chunks.push_back(CAPPEDPOOL::malloc());
    const auto& r = BLOCKRECORDER::requests;
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[7] - r[0], (4096u - 32) * 16);
    EXPECT_EQ(r[8], r[7]);
    EXPECT_EQ(r[10], r[7]);
    EXPECT_LT(r[10], kLockedPoolMaxBlockBytes + 64);
    for (void* c : chunks)
        CAPPEDPOOL::free(c);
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

// Runs (particle records) are kept by their length when given back: the next run of that length
// is the last one given back, whole, and a run of another length is never cut from a kept one;
// lengths without a kept run get fresh runs, 16-byte aligned, that do not overlap.
TEST(PoolRegistry, RunsAreKeptByLength)
{
    POOLREGISTRY::POOL* pool = POOLREGISTRY::GetPool(44);
    EXPECT_EQ(pool->TakeRun(0), nullptr);
    pool->GiveRun(nullptr, 5);

    struct RUN {
        unsigned char* p;
        size_t n;
    };
    std::vector<RUN> runs;
    for (size_t n : {100, 100, 50, 1, 3000}) {
        auto* p = static_cast<unsigned char*>(pool->TakeRun(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, int(runs.size()), n * 44); // the whole run is usable (ASan checks the block)
        runs.push_back({p, n});
    }
    const auto inside = [](const void* q, const RUN& r) {
        return q >= r.p && q < r.p + r.n * 44;
    };
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = 0; j < runs.size(); ++j)
            EXPECT_TRUE(i == j || !inside(runs[i].p, runs[j])) << i << " in " << j;
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].p[runs[i].n * 44 - 1], i); // none overwrote another

    const RUN a = runs[0], b = runs[1];
    pool->GiveRun(a.p, 100);
    pool->GiveRun(b.p, 100);
    // Shorter runs come from elsewhere, not out of the two kept ones.
    for (size_t n : {50, 99, 1}) {
        void* p = pool->TakeRun(n);
        EXPECT_FALSE(inside(p, a) || inside(p, b)) << n;
        pool->GiveRun(p, n);
    }
    EXPECT_EQ(pool->TakeRun(100), b.p);
    EXPECT_EQ(pool->TakeRun(100), a.p);
    for (const RUN& r : runs)
        pool->GiveRun(r.p, r.n);
}

// Runs given back wrongly leave the kept lists broken behind the pool's back: Validate names the
// fault before a later TakeRun hands one run out twice or a foreign buffer out as a run.
TEST(PoolRegistry, ValidateFindsRunsGivenBackWrongly)
{
    const char* why = nullptr;
    {
        POOLREGISTRY::POOL pool(24);
        void* a = pool.TakeRun(4);
        void* b = pool.TakeRun(4);
        ASSERT_TRUE(pool.Validate(&why)) << why;
        pool.GiveRun(a, 4);
        pool.GiveRun(b, 4);
        ASSERT_TRUE(pool.Validate(&why)) << why;
        pool.GiveRun(a, 4); // a again: the list now runs a -> b -> a
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a run is kept twice");
    }
    {
        POOLREGISTRY::POOL pool(24);
        void* run = pool.TakeRun(2);
        alignas(16) unsigned char foreign[24 * 2] = {};
        pool.GiveRun(foreign, 2); // never a run of this pool
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a kept run does not lie in a block of runs");
        EXPECT_EQ(pool.TakeRun(2), static_cast<void*>(foreign)); // taken off again: whole
        EXPECT_TRUE(pool.Validate(&why)) << why;
        pool.GiveRun(static_cast<unsigned char*>(run) + 8, 1); // inside a run, off the alignment
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a kept run is off the alignment");
        pool.TakeRun(1);
        // A run given back under a longer length than it was taken reaches past the cut part.
        void* last = pool.TakeRun(1);
        pool.GiveRun(last, 1000);
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a kept run does not lie in a block of runs");
        pool.TakeRun(1000);
        EXPECT_TRUE(pool.Validate(&why)) << why;
    }
    // The shared pools, after the other tests' use, are whole and filed by size.
    EXPECT_TRUE(POOLREGISTRY::Validate(&why)) << why;
}
