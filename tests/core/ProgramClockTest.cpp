/*
 * Drives PROGRAMCLOCK with a hand-set tick source to check that its readings count from Init and
 * never decrease.
 */
#include "core/base/ProgramClock.h"

#include <gtest/gtest.h>

using namespace vossik;

namespace {
int64_t g_ticks = 0;
int64_t FakeTicks() { return g_ticks; }
} // namespace

TEST(ProgramClock, NeverRunsBackwards)
{
    g_ticks = 1000;
    PROGRAMCLOCK::SetTickSource(&FakeTicks);
    PROGRAMCLOCK::Init();
    g_ticks = 1100;
    EXPECT_EQ(PROGRAMCLOCK::ReadTicks(), 100);
    // The source falls back to 90 after Init, below the last reading of 100, so the clock moves on
    // by one to 101.
    g_ticks = 1090;
    EXPECT_EQ(PROGRAMCLOCK::ReadTicks(), 101);
    g_ticks = 1101; // equal to the previous reading: kept
    EXPECT_EQ(PROGRAMCLOCK::ReadTicks(), 101);
    g_ticks = 1000 + 2'500'000'000;
    EXPECT_DOUBLE_EQ(GetClockTime(), 2.5);
    PROGRAMCLOCK::SetTickSource(nullptr);
}
