// Slow demo runs: the short road three times over prints the same milestones in the same order,
// and the whole level (both rooms) played to its end within the time the issue allows.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace demorun;

TEST(DemoRepeat, ThreeShortRunsPrintTheSameMilestones)
{
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 3; ++i) {
        SCRATCH scratch("repeat" + std::to_string(i));
        const DEMORESULT r = RunDemo(scratch, "--short", 240);
        ASSERT_EQ(r.code, 0) << r.out << Joined(r.errors);
        // The road through the level; when in a fight a fighter falls or a trap flies may differ.
        std::vector<std::string> road;
        for (const std::string& m : r.milestones)
            if (m == "main menu" || m == "loading" || m == "playing" || m == "spirit captured" ||
                m.find("room") == 0 || m == "level end" || m == "score" || m == "leaving")
                road.push_back(m);
        runs.push_back(road);
    }
    ASSERT_TRUE(InOrder(runs[0], {"main menu", "loading", "playing", "main menu"})) << Joined(runs[0]);
    EXPECT_EQ(runs[1], runs[0]) << Joined(runs[1]);
    EXPECT_EQ(runs[2], runs[0]) << Joined(runs[2]);
}

// The whole level: both rooms cleared, spirits captured, the level's end and score screen, back to
// the main menu; a headless run stays under ten minutes on two cores.
TEST(DemoRepeat, PlaysTheWholeLevelToItsEnd)
{
    SCRATCH scratch("full");
    const DEMORESULT r = RunDemo(scratch, "", 600);
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(r.milestones, {"main menu", "loading", "playing", "spirit captured", "room 1 cleared",
                                       "spirit captured", "room 2 cleared", "level end", "score", "main menu"}))
        << r.out;
}

} // namespace
