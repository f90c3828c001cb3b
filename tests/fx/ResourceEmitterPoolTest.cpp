// The emitter kind's item pool: given-back items waiting in front of the block pool against a
// block pool used alone (the order of later takes, the counts, the over-return report), and
// several threads taking and giving back items of one pool at once.
#include "../core/ErrorCapture.h"

#include "core/memory/MemoryManager.h"
#include "fx/emitters/EmittedResource.h"
#include "fx/emitters/EmitterMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

// The same operations on the emitter kind's pool and on a bare block pool of its shape; items are
// named by the order in which each pool first handed out their block.
struct TWOPOOLS {
    EMITTERMANAGER emitters;
    MEMORYMANAGER model{sizeof(EMITTEDRESOURCE), EMITTERMANAGER::kItemsPerBlock, EMITTERMANAGER::kMaxBlocks};
    std::map<const void*, int> emitterNames, modelNames;
    std::vector<EMITTEDRESOURCE*> emitterOut;
    std::vector<void*> modelOut;

    static int Name(std::map<const void*, int>& names, const void* p)
    {
        return names.emplace(p, int(names.size())).first->second;
    }
    // Takes from both; answers whether both gave the same item.
    bool Take()
    {
        EMITTEDRESOURCE* e = emitters.TakeItem();
        void* m = model.Alloc();
        if (!e || !m)
            return !e && !m;
        emitterOut.push_back(e);
        modelOut.push_back(m);
        return Name(emitterNames, e) == Name(modelNames, m);
    }
    // Gives back the i-th item still out in both.
    void Return(size_t i)
    {
        emitters.ReturnItem(emitterOut[i]);
        model.Dealloc(modelOut[i]);
        EXPECT_EQ(emitterOut[i], nullptr);
        EXPECT_EQ(modelOut[i], nullptr);
        emitterOut.erase(emitterOut.begin() + long(i));
        modelOut.erase(modelOut.begin() + long(i));
    }
    void ExpectSameCounts(const char* when)
    {
        MEMORYMANAGER& pool = emitters.Pool();
        EXPECT_EQ(pool.Objects(), model.Objects()) << when;
        EXPECT_EQ(pool.NumBlocks(), model.NumBlocks()) << when;
        EXPECT_EQ(pool.HeadIndex(), model.HeadIndex()) << when;
        EXPECT_EQ(pool.BlockOfAvailables(), model.BlockOfAvailables()) << when;
    }
    ~TWOPOOLS()
    {
        while (!emitterOut.empty())
            Return(emitterOut.size() - 1);
    }
};

TEST(EmitterItemPool, TakesAndReturnsMatchTheBlockPoolUsedAlone)
{
    ERRORCAPTURE errors;
    TWOPOOLS pools;
    std::mt19937 random(7);
    // Runs of takes and returns across more than one block, the counts compared now and then (which
    // hands the waiting items to the block pool midway).
    for (int round = 0; round < 60; ++round) {
        const int takes = int(random() % 60);
        for (int i = 0; i < takes; ++i)
            ASSERT_TRUE(pools.Take()) << "round " << round << ", take " << i;
        const int returns = std::min<int>(int(random() % 45), int(pools.emitterOut.size()));
        for (int i = 0; i < returns; ++i)
            pools.Return(random() % pools.emitterOut.size());
        if (round % 7 == 3)
            pools.ExpectSameCounts(("round " + std::to_string(round)).c_str());
    }
    pools.ExpectSameCounts("after the runs");
    EXPECT_GE(pools.model.NumBlocks(), 2);
    // Everything back, then one more: refused alike, and the item stays alive.
    while (!pools.emitterOut.empty())
        pools.Return(pools.emitterOut.size() - 1);
    pools.ExpectSameCounts("all back");
    errors.Take();
    EMITTEDRESOURCE stray;
    stray.lightMask = 5;
    EMITTEDRESOURCE* extra = &stray;
    pools.emitters.ReturnItem(extra);
    const auto said = errors.Take();
    unsigned char raw[sizeof(EMITTEDRESOURCE)];
    void* modelExtra = raw;
    pools.model.Dealloc(modelExtra);
    EXPECT_EQ(extra, &stray);
    EXPECT_EQ(stray.lightMask, 5);
    EXPECT_EQ(modelExtra, static_cast<void*>(raw));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said, errors.Take());
    // Both pools still hand out their items in the same order.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(pools.Take()) << i;
    pools.ExpectSameCounts("after the refusal");
}

TEST(EmitterItemPool, AnEmptyPoolRefusesAReturnLikeTheBlockPool)
{
    ERRORCAPTURE errors;
    EMITTERMANAGER emitters;
    EMITTEDRESOURCE stray;
    EMITTEDRESOURCE* extra = &stray;
    emitters.ReturnItem(extra);
    EXPECT_EQ(extra, &stray);
    MEMORYMANAGER model(sizeof(EMITTEDRESOURCE), EMITTERMANAGER::kItemsPerBlock, EMITTERMANAGER::kMaxBlocks);
    const auto said = errors.Take();
    void* modelExtra = &stray;
    model.Dealloc(modelExtra);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Dealloc without space, num blocks: 0, m_blockOfAvailables: -1, m_headIndex: 255");
    EXPECT_EQ(said, errors.Take());
}

// The pool's check: a block taken from the block pool behind the emitter kind's back (so the
// items out and given back no longer add up to the block pool's count) is found, and the pool is
// whole again once the block is back.
TEST(EmitterItemPool, ValidateFindsABlockTakenBehindItsBack)
{
    EMITTERMANAGER emitters;
    std::vector<EMITTEDRESOURCE*> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(emitters.TakeItem());
    emitters.ReturnItem(items[1]);
    emitters.ReturnItem(items[3]);
    const char* why = nullptr;
    ASSERT_TRUE(emitters.Validate(&why)) << why;
    void* stray = emitters.Pool().Alloc();
    ASSERT_NE(stray, nullptr);
    EXPECT_FALSE(emitters.Validate(&why));
    EXPECT_STREQ(why, "the items out and given back differ from the block pool's blocks out");
    emitters.Pool().Dealloc(stray);
    EXPECT_TRUE(emitters.Validate(&why)) << why;
    for (EMITTEDRESOURCE*& item : items)
        emitters.ReturnItem(item);
    EXPECT_TRUE(emitters.Validate(&why)) << why;
    EXPECT_EQ(emitters.Pool().Objects(), 0);
}

// Every item out is held by one thread only: a second holder is caught on insertion, and an
// item built over while its holder still has it shows a mark that is not the holder's.
TEST(EmitterItemPoolThreads, FourThreadsNeverShareAnItemAndTheCountsAddUp)
{
    EMITTERMANAGER emitters;
    std::mutex outMutex;
    std::set<EMITTEDRESOURCE*> out;
    std::atomic<int> faults{0};
    std::atomic<bool> stop{false};
    constexpr int kThreads = 4;
    constexpr int kMostHeld = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(uint32_t(11 + t));
            std::vector<EMITTEDRESOURCE*> held;
            for (int round = 0; round < 1500; ++round) {
                const int n = 1 + int(random() % kMostHeld);
                for (int i = 0; i < n; ++i) {
                    EMITTEDRESOURCE* item = emitters.TakeItem();
                    if (!item || item->lightMask != 1 || item->owner || item->age != 0.0f) {
                        ++faults;
                        continue;
                    }
                    {
                        std::lock_guard<std::mutex> lock(outMutex);
                        if (!out.insert(item).second)
                            ++faults;
                    }
                    item->lightMask = 100 + t;
                    item->age = float(round);
                    held.push_back(item);
                }
                std::shuffle(held.begin(), held.end(), random);
                for (EMITTEDRESOURCE*& item : held) {
                    if (item->lightMask != 100 + t || item->age != float(round))
                        ++faults;
                    {
                        std::lock_guard<std::mutex> lock(outMutex);
                        out.erase(item);
                    }
                    emitters.ReturnItem(item);
                    if (item)
                        ++faults;
                }
                held.clear();
            }
        });
    // Meanwhile the counts are read, which hands the waiting items to the block pool.
    std::thread reader([&] {
        while (!stop.load()) {
            const int objects = emitters.Pool().Objects();
            if (objects < 0 || objects > kThreads * kMostHeld + kThreads)
                ++faults;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_TRUE(out.empty());
    // At most 164 items were ever out or on their way back: the first block was never used up.
    EXPECT_EQ(emitters.Pool().Objects(), 0);
    EXPECT_EQ(emitters.Pool().NumBlocks(), 1);
    std::set<EMITTEDRESOURCE*> all;
    std::vector<EMITTEDRESOURCE*> taken;
    for (int i = 0; i < EMITTERMANAGER::kItemsPerBlock; ++i) {
        taken.push_back(emitters.TakeItem());
        EXPECT_TRUE(emitters.Pool().Owns(taken.back()));
        all.insert(taken.back());
    }
    EXPECT_EQ(all.size(), size_t(EMITTERMANAGER::kItemsPerBlock));
    EXPECT_EQ(emitters.Pool().NumBlocks(), 1);
    for (EMITTEDRESOURCE*& item : taken)
        emitters.ReturnItem(item);
    EXPECT_EQ(emitters.Pool().Objects(), 0);
}

} // namespace
