#include "core/text/GenString.h"
#include "core/memory/MemoryManager.h"

#include "ErrorCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vossik;

namespace {
const char* const kGrowFailed = "Allocation of a new block failded";
const char* const kAllocFailed = "Memory block allocation failed";
} // namespace

TEST(MemoryManager, GrowsByStackBlocksUpToItsLimit)
{
    ERRORCAPTURE errors;
    MEMORYMANAGER pool(512, 32, 32); // the narrow text pool's shape
    EXPECT_EQ(pool.NumBlocks(), 0);
    EXPECT_EQ(pool.HeadIndex(), -1);
    EXPECT_EQ(pool.BlockOfAvailables(), -1);

    std::vector<void*> blocks;
    blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.NumBlocks(), 1);
    while (blocks.size() < 32)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.NumBlocks(), 1);
    blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.NumBlocks(), 2);
    while (blocks.size() < 1024)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.NumBlocks(), 32);
    EXPECT_TRUE(errors.Take().empty());

    EXPECT_EQ(pool.Alloc(), nullptr); // the 1025th
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{kGrowFailed, kAllocFailed}));
    EXPECT_EQ(pool.Objects(), 1024);
    EXPECT_TRUE(pool.Validate());

    // Every block is distinct, whole and the pool's own.
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i], nullptr);
        ASSERT_TRUE(pool.Owns(blocks[i]));
        if (i > 0) {
            ASSERT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 512);
        }
        std::memset(blocks[i], int(i), 512);
    }
    for (void*& b : blocks) {
        pool.Dealloc(b);
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(pool.Objects(), 0);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(MemoryManager, ReturnsAreHandedOutLastInFirstOut)
{
    MEMORYMANAGER pool(64, 4, 8);
    std::vector<void*> taken;
    for (int i = 0; i < 10; ++i) // three stack blocks, the returns span several free arrays
        taken.push_back(pool.Alloc());
    std::vector<void*> returned = taken;
    for (void* p : returned) {
        void* q = p;
        pool.Dealloc(q);
    }
    const char* why = nullptr;
    EXPECT_TRUE(pool.Validate(&why)) << why;
    for (auto it = returned.rbegin(); it != returned.rend(); ++it)
        EXPECT_EQ(pool.Alloc(), *it);
    EXPECT_EQ(pool.NumBlocks(), 3);
    for (void* p : taken)
        pool.Dealloc(p);
}

TEST(MemoryManager, ReturnTooManyIsRefusedAndLeavesThePointer)
{
    ERRORCAPTURE errors;
    struct CASE {
        int taken;
        const char* message;
    };
    // One stack block, and two (the free arrays then fill across both).
    const CASE cases[] = {{32, "Dealloc without space, num blocks: 1, m_blockOfAvailables: 0, m_headIndex: 31"},
                          {33, "Dealloc without space, num blocks: 2, m_blockOfAvailables: 1, m_headIndex: 31"}};
    for (const CASE& c : cases) {
        MEMORYMANAGER pool(512, 32, 32);
        std::vector<void*> blocks;
        for (int i = 0; i < c.taken; ++i)
            blocks.push_back(pool.Alloc());
        void* const first = blocks[0];
        for (void*& b : blocks)
            pool.Dealloc(b);
        EXPECT_TRUE(errors.Take().empty());
        void* again = first;
        pool.Dealloc(again);
        EXPECT_EQ(again, first); // still set
        EXPECT_EQ(errors.Take(), std::vector<std::string>{c.message});
        EXPECT_EQ(pool.Objects(), 0);
    }
    // A pool that never grew has no room for any return.
    MEMORYMANAGER fresh(512, 32, 32);
    char foreign[512];
    void* p = foreign;
    fresh.Dealloc(p);
    EXPECT_EQ(p, foreign);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"Dealloc without space, num blocks: 0, m_blockOfAvailables: -1, m_headIndex: 31"});
    void* none = nullptr;
    fresh.Dealloc(none); // nothing at all
    EXPECT_TRUE(errors.Take().empty());
}

// A block given back twice while others are out, or a block the pool never made, finds room on
// the free stack: the pool takes it, and Validate names the broken stack.
TEST(MemoryManager, ValidateFindsABrokenFreeStack)
{
    const char* why = nullptr;
    {
        MEMORYMANAGER pool(64, 4, 8);
        void* kept = pool.Alloc();
        void* twice = pool.Alloc();
        void* const block = twice;
        void* copy = twice;
        pool.Dealloc(twice);
        ASSERT_TRUE(pool.Validate(&why)) << why;
        pool.Dealloc(copy);
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a block is on the free stack twice");
        EXPECT_EQ(pool.Alloc(), block); // the second copy off the top: whole again for the shut-down
        pool.Dealloc(kept);
        EXPECT_TRUE(pool.Validate(&why)) << why;
    }
    {
        MEMORYMANAGER pool(64, 4, 8);
        void* out = pool.Alloc();
        alignas(16) unsigned char foreign[64];
        void* stray = foreign;
        pool.Dealloc(stray);
        EXPECT_EQ(stray, nullptr); // taken, since a block was out
        EXPECT_FALSE(pool.Validate(&why));
        EXPECT_STREQ(why, "a free entry is not the start of one of the pool's blocks");
        EXPECT_EQ(pool.Alloc(), foreign); // the stray comes straight back out
        pool.Dealloc(out);
    }
}

TEST(MemoryManager, LeaksAreReportedWhenThePoolGoes)
{
    ERRORCAPTURE errors;
    {
        MEMORYMANAGER pool(512, 32, 32);
        for (int i = 0; i < 3; ++i)
            pool.Alloc();
        void* back = pool.Alloc();
        pool.Dealloc(back);
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "MEMORYMANAGER - MEMORY LEAK DETECTED!!! there are 3 objects that were never DeAllocated!"});
    {
        MEMORYMANAGER pool(512, 32, 32);
        void* p = pool.Alloc();
        pool.Dealloc(p);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST(MemoryManager, AfterShutdownHoldersKeepTheirBlocks)
{
    ERRORCAPTURE errors;
    MEMORYMANAGER pool(256, 8, 4);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    pool.Shutdown();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "MEMORYMANAGER - MEMORY LEAK DETECTED!!! there are 2 objects that were never DeAllocated!"});
    EXPECT_FALSE(pool.IsAlive());
    // The blocks are still there for their late holders; a late return is dropped.
    std::memset(a, 7, 256);
    void* late = a;
    pool.Dealloc(late);
    EXPECT_EQ(late, a);
    EXPECT_EQ(pool.Objects(), 2);
    EXPECT_EQ(pool.Alloc(), nullptr);
    pool.Shutdown(); // once only
    EXPECT_TRUE(errors.Take().empty());
    (void)b;
}

TEST(MemoryManager, StringPoolsHaveTheirShapes)
{
    struct CASE {
        MEMORYMANAGER& pool;
        size_t block;
        int perStackBlock, maxStackBlocks;
    };
    const CASE cases[] = {{NarrowTextPool(), 512, 32, 32}, {WideTextPool(), 1024, 32, 32}, {TokenArrayPool(), 2048, 64, 64}};
    for (const CASE& c : cases) {
        EXPECT_EQ(c.pool.BlockSize(), c.block);
        EXPECT_EQ(c.pool.BlocksPerStackBlock(), c.perStackBlock);
        EXPECT_EQ(c.pool.MaxStackBlocks(), c.maxStackBlocks);
        EXPECT_TRUE(c.pool.IsAlive());
    }
}

namespace {
void ReportToStderr()
{
    unsetenv("TEMP");
    unsetenv("TMP");
    unsetenv("TMPDIR");
    ERRORLOG::SetTestHook(nullptr);
    ERRORLOG::SetLogSwitch(true);
}
} // namespace

// At exit the string pools report what is still out; the blocks stay with their holders (and
// reachable, so LeakSanitizer is quiet), and a string released after the report keeps its block.
TEST(MemoryManagerExit, LeakReportAtExitAndLateReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ReportToStderr();
            void* held = NarrowTextPool().Alloc();
            std::memset(held, 1, 512);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "there are 1 objects that were never DeAllocated!");
    EXPECT_EXIT(
        {
            ReportToStderr();
            {
                GENSTRING late;
                late.Assign("held past the pool's end");
                NarrowTextPool().Shutdown(); // as at exit, before this string's owner goes
                if (std::strcmp(late.CStr(), "held past the pool's end") != 0)
                    std::exit(2);
            }
            std::fprintf(stderr, "released\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "there are 1 objects that were never DeAllocated!\n(.|\n)*released");
}
