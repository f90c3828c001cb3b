/*
 * Checks the random generator by reseeding it and comparing drawn sequences, since its state
 * belongs to the calling thread and carries on from draw to draw.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vossik;

TEST(Random, SeedOneGivesTheKnownSequence)
{
    SeedRandom(1);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(Random15());
    EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(Random, ManyGivesWhatSingleDrawsGiveAndMovesTheStateAsFar)
{
    for (int count : {0, 1, 3, 7, 8, 9, 15, 16, 17, 381}) {
        SCOPED_TRACE(count);
        SeedRandom(7);
        std::vector<int> single(size_t(count) + 1);
        for (int& r : single)
            r = Random15();
        SeedRandom(7);
        // One slot more than count, filled with -1, which no draw gives, so a slot left unwritten
        // fails the comparison. With count 0 just the extra draw is compared.
        std::vector<int> many(size_t(count) + 1, -1);
        Random15Many(many.data(), count);
        many[size_t(count)] = Random15(); // the draw after them, from the state they left
        EXPECT_EQ(many, single);
    }
}

TEST(Random, ResultsStayWithin15Bits)
{
    SeedRandom(12345);
    for (int i = 0; i < 10000; ++i) {
        int r = Random15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandomMax);
    }
}

TEST(Random, StateIsPerThreadAndNewThreadsStartAsSeededOne)
{
    SeedRandom(999);
    Random15();
    // The 999 seed and the draw above stay with this thread; the new one still draws 41, the first
    // value after seed one.
    int first = -1;
    std::thread t([&] { first = Random15(); });
    t.join();
    EXPECT_EQ(first, 41);
}

TEST(Random, TimeSeedFoldsTheTimeBytes)
{
    EXPECT_EQ(TimeSeed(1296741909), 0x401C7E62u);
    EXPECT_EQ(TimeSeed(0), 0u);
}
