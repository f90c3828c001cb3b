/*
 * Runs the pooled allocators from four threads at once and checks that no block is lost, shared or
 * overwritten. A thread fills a new block with a byte pattern, keeps its address in a shared
 * OUTSTANDING while the block is held, and checks the pattern before giving the block back.
 * Threads report trouble through an atomic counter, and the totals are asserted only after the
 * threads are joined.
 */
#include "BlockExchange.h"
#include "core/text/GenString.h"
#include "core/memory/LockedPool.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/PoolCache.h"
#include "core/memory/PooledAlloc.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace vossik;

namespace {
using blocktest::Filled;
using blocktest::HELD;
using blocktest::OUTSTANDING;
} // namespace

TEST(MemoryThreads, PooledAllocAndMemoryManagerFromFourThreads)
{
    MEMORYMANAGER manager(512, 32, 32);
    OUTSTANDING outstanding;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            SeedRandom(uint32_t(100 + t));
            std::vector<HELD> pooled, blocks;
            for (int i = 0; i < 4000; ++i) {
                // Each thread writes from its own range of 64 values, so a block shared by two
                // threads shows the wrong byte. Thread 2 at pass 70 writes 2 * 64 + 6 = 134, and
                // the highest value, 3 * 64 + 63 = 255, still fits a byte.
                const unsigned char fill = static_cast<unsigned char>(t * 64 + i % 64);
                const size_t size = size_t(1 + Random15() % 100);
                void* p = PooledAlloc(size);
                if (!p || !outstanding.Take(p))
                    ++failures;
                std::memset(p, fill, size);
                pooled.push_back({p, size, fill});
                if (void* b = manager.Alloc()) {
                    if (!outstanding.Take(b))
                        ++failures;
                    std::memset(b, fill, 512);
                    blocks.push_back({b, 512, fill});
                }
                GENSTRING text;
                text.Format("thread %d pass %d", t, i);
                // The shortest text, "thread 0 pass 0", has 15 characters, so a shorter length
                // than 14 means the text was damaged.
                if (text.Length() < 14)
                    ++failures;
                // Return some, oldest or newest first, checking their contents.
                for (auto* list : {&pooled, &blocks}) {
                    // The limit of 0 to 11 is drawn anew for each check, so the lists shrink by
                    // varying amounts. An empty list always ends the loop, which keeps size() - 1
                    // below from wrapping.
                    while (list->size() > size_t(Random15() % 12)) {
                        const size_t k = Random15() % 2 ? 0 : list->size() - 1;
                        HELD h = (*list)[k];
                        list->erase(list->begin() + long(k));
                        if (!Filled(h))
                            ++failures;
                        // The address must leave the record before the block is freed: another
                        // thread may be handed the same address at once and would then find it
                        // still recorded.
                        outstanding.Give(h.block);
                        if (list == &pooled) {
                            PooledFree(h.size, h.block);
                        } else {
                            // Dealloc is expected to null the pointer it is given, which is
                            // another reason to call Give first.
                            manager.Dealloc(h.block);
                            if (h.block)
                                ++failures;
                        }
                    }
                }
            }
            // What is still held goes back here, so that the manager's object count and the record
            // can both end at zero.
            for (HELD& h : pooled) {
                outstanding.Give(h.block);
                PooledFree(h.size, h.block);
            }
            for (HELD& h : blocks) {
                outstanding.Give(h.block);
                manager.Dealloc(h.block);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(manager.Objects(), 0);
    EXPECT_TRUE(outstanding.blocks.empty());
}

namespace {
// Serves only as a template argument, making CACHEDPOOL a pool type of its own.
struct CACHETESTTAG {};
// Counts the blocks the pool takes from the heap.
struct BLOCKCOUNTER {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    // Only ever rises, since free leaves it alone: it tells how many blocks were taken in total.
    static inline std::atomic<int> blocks{0};
    static char* malloc(size_type bytes)
    {
        ++blocks;
        return static_cast<char*>(std::malloc(bytes));
    }
    static void free(char* block) { std::free(block); }
};
using CACHEDPOOL = LOCKEDPOOL<CACHETESTTAG, 24, BLOCKCOUNTER>;
using CACHE = POOLCACHE<CACHEDPOOL>;
} // namespace

// Chunks taken on one thread are freed on another, through the per-thread stacks; when the
// threads end, every chunk they kept is back in the pool, which then serves all of its chunks
// without growing.
TEST(MemoryThreads, PoolCacheHandsChunksAcrossThreadsAndReturnsThemAtThreadEnd)
{
    constexpr int kThreads = 4;
    OUTSTANDING outstanding;
    blocktest::EXCHANGE exchange; // chunks handed to whichever thread frees next
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SeedRandom(uint32_t(300 + t));
            std::vector<HELD> held;
            for (int i = 0; i < 3000; ++i) {
                const unsigned char fill = static_cast<unsigned char>(t * 64 + i % 64);
                void* p = CACHE::Malloc();
                if (!p || !outstanding.Take(p)) {
                    ++failures;
                    // A failed chunk is neither filled nor held, and the exchange step is skipped
                    // for this pass.
                    continue;
                }
                std::memset(p, fill, 24);
                held.push_back({p, 24, fill});
                // Free a few: own chunks or ones another thread took.
                exchange.Step(held, [&](const HELD& h) {
                    if (!Filled(h))
                        ++failures;
                    outstanding.Give(h.block);
                    CACHE::Free(h.block);
                });
            }
            // These go through the cache, so the thread ends with chunks in its own stack that
            // have to find their way back to the pool.
            for (HELD& h : held) {
                outstanding.Give(h.block);
                CACHE::Free(h.block);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Chunks left in the exchange belong to no thread. They go straight to the pool, because this
    // thread's cache could keep them back from the count below.
    for (HELD& h : exchange.blocks) {
        EXPECT_TRUE(Filled(h));
        outstanding.Give(h.block);
        CACHEDPOOL::free(h.block);
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(outstanding.blocks.empty());

    // Block n of the pool holds 32 << n chunks: all of them are free again.
    const int blocks = BLOCKCOUNTER::blocks.load();
    ASSERT_GT(blocks, 0);
    // The sum of the doubling block sizes: three blocks hold 32 + 64 + 128 = 32 * 7 = 224 chunks.
    const long capacity = 32L * ((1L << blocks) - 1);
    std::vector<void*> all;
    // Stops at the first chunk that makes the pool take a new block. A chunk missing from the pool
    // makes that happen early and leaves the list too short; the size bound ends the loop in any
    // case.
    while (BLOCKCOUNTER::blocks.load() == blocks && long(all.size()) <= capacity)
        all.push_back(CACHEDPOOL::malloc());
    EXPECT_EQ(long(all.size()), capacity + 1); // the one after the last free chunk grew the pool
    for (void* p : all)
        CACHEDPOOL::free(p);
}
