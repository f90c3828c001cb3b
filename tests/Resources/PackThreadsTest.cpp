/*
 * Mounts one pack and reads it from several threads at once, comparing the hash of each result
 * with the manifest. The picks are fixed before the threads start and mismatches go into atomic
 * counters, so the assertions run on the main thread after the joins.
 */
#include "PackTestUtil.h"
#include "Sha256.h"

#include "platform/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vossik;

namespace {
using PackThreadsTest = PACKTEST;
}

// Eight threads read random entries (plain, LZMA, streamed) at once, each with its own loader.
TEST_F(PackThreadsTest, EightReadersGetEveryEntryIntact)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    std::vector<PACKMANIFESTENTRY> entries;
    for (const auto& e : F().Entries())
        if (e.pack == "a.pak")
            entries.push_back(e);
    // The picks are drawn up front: the generator is not shared between threads.
    SeedRandom(99);
    constexpr int kThreads = 8, kReads = 10;
    std::vector<std::vector<size_t>> picks(kThreads);
    for (auto& list : picks)
        for (int i = 0; i < kReads; ++i)
            list.push_back(size_t(Random15()) % entries.size());
    std::atomic<int> bad{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; everything else is borrowed
        // by reference and outlives the threads thanks to the joins.
        threads.emplace_back([&, t] {
            for (size_t index : picks[size_t(t)]) {
                const PACKMANIFESTENTRY& e = entries[index];
                FILELOADERLZMA loader;
                loader.Open(e.name.c_str());
                const std::vector<uint8_t> bytes = ReadThrough(loader, 1 << 20);
                if (Sha256Hex(bytes.data(), bytes.size()) != e.sha256)
                    ++bad;
                ++done;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(done.load(), kThreads * kReads);
    // With all readers finished, a count above zero would mean a cache page lock was taken and not
    // given back.
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u) << slot;
}
