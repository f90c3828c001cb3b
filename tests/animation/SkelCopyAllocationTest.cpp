// A skeletal model copy in steady state allocates nothing: frames of looping cycles whose time
// and loop keys run, with its events read and fired, count no operator new after warm-up beyond
// the script layer's copy of each key's text.
#include "PoolAllocationCounter.h"

#include "SkelCopyWorld.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

TEST(SkelCopyAllocation, CycleWithTimeKeysAllocatesNothing)
{
    SKELCOPYWORLD world;
    world.runs.reserve(4096); // the recorder's own store
    world.copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    world.copy->AddAnimation("run", 0.0f, true, 1.0f, 0.0f, 1, 0.5f, 0.0f, "");
    for (int f = 0; f < 100; ++f)
        world.Frame(0.07f);
    world.runs.clear();
    const long before = gNews.load();
    for (int f = 0; f < 1000; ++f)
        world.Frame(0.07f);
    const long news = gNews.load() - before;
    const auto keys = std::count_if(world.runs.begin(), world.runs.end(),
                                    [](const auto& r) { return r.first == "walk.t25"; });
    EXPECT_EQ(keys, 70) << "one run per loop of 1 s over 70 s";
    // Running a key copies its text into a script value (the script layer's one allocation);
    // the copy, its mixer and its event reading add nothing.
    EXPECT_EQ(news, long(world.runs.size()));
}
