// The switches an unattended demo run is steered by: the "-demo" word of the command line and the
// frame-capture variables.
#include "app/FrameCapture.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "game/AppXA.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;

namespace {

// Takes the place of g_Resources and keeps the names of the script templates asked for, in call
// order. Returning true reports each run as successful though no script runs.
struct SCRIPTRECORDER : IRESOURCES {
    std::vector<std::string> runs;
    bool RunScriptTemplate(const char* name) override
    {
        runs.emplace_back(name);
        return true;
    }
};

// Shared by the tests that install Keep as the error hook, so each clears it first; otherwise
// reports from an earlier test in the same process would be counted too.
std::vector<std::string> g_reports;
void Keep(const char* message) { g_reports.emplace_back(message); }

TEST(DemoSwitch, FoundAsAWholeWordInAnyCase)
{
    struct CASE {
        const char* line;
        bool found;
    };
    // "-demos" and "-demo-short" begin with the switch and "x-demo" ends with it, so a plain
    // substring search would fail here.
    const CASE cases[] = {
        {"-demo", true},          {"-DEMO", true},   {"-window -demo", true}, {"-demo -window", true},
        {"", false},              {"-demos", false}, {"x-demo", false},       {"-dem", false},
        {"-window  -demo", true}, {"demo", false},   {"-demo-short", false},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(APPXA::HasSwitch(c.line, "-demo"), c.found) << '"' << c.line << '"';
}

TEST(DemoSwitch, RunsTheDemoScriptTemplateOnlyWhenGiven)
{
    SCRIPTRECORDER resources;
    IRESOURCES* saved = g_Resources;
    // The global now points at a local object. The checks up to the restore are EXPECTs, which
    // carry on after a failure; an ASSERT could return early and leave the pointer dangling.
    g_Resources = &resources;
    APPXA plain;
    plain.commandLine = "-window";
    EXPECT_EQ(plain.OnStarted(), 0);
    EXPECT_TRUE(resources.runs.empty());
    APPXA demo;
    demo.commandLine = "-window -demo";
    EXPECT_EQ(demo.OnStarted(), 0);
    EXPECT_EQ(resources.runs, std::vector<std::string>{"Demo"});
    // The recorder only appends, so without this the last check would see "Demo" twice.
    resources.runs.clear();
    APPXA cut;
    cut.commandLine = "-demo-short";
    EXPECT_EQ(cut.OnStarted(), 0);
    // "-demo-short" alone runs both templates, "Demo" first, even though HasSwitch does not find
    // "-demo" in it.
    EXPECT_EQ(resources.runs, (std::vector<std::string>{"Demo", "DemoShort"}));
    g_Resources = saved;
}

TEST(FrameCapture, SettingsFromTheVariables)
{
    ERRORLOG::SetTestHook(&Keep);
    g_reports.clear();
    EXPECT_TRUE(ReadFrameCaptureSettings(nullptr, "5").folder.empty());
    EXPECT_TRUE(ReadFrameCaptureSettings("", "5").folder.empty());
    const FRAMECAPTURESETTINGS set = ReadFrameCaptureSettings("/tmp/shots", "5");
    EXPECT_EQ(set.folder, "/tmp/shots");
    EXPECT_EQ(set.every, 5u);
    EXPECT_EQ(ReadFrameCaptureSettings("/tmp/shots", nullptr).every, 30u);
    EXPECT_TRUE(g_reports.empty());
    // A step that is no count from 1 up keeps the default, with one report each.
    for (const char* bad : {"0", "-3", "abc", "7x", "99999999999999999999"}) {
        EXPECT_EQ(ReadFrameCaptureSettings("/tmp/shots", bad).every, 30u) << bad;
    }
    // The list is not cleared inside the loop, so five bad values give five reports. The last
    // value exceeds even a 64-bit count, so overflow must be rejected, not wrapped.
    EXPECT_EQ(g_reports.size(), 5u);
    ERRORLOG::SetTestHook(nullptr);
}

TEST(FrameCapture, MilestonesFromTheirVariable)
{
    ERRORLOG::SetTestHook(&Keep);
    g_reports.clear();
    // Splitting at the commas gives five pieces; the two empty ones are dropped without a report,
    // leaving three. "score" has no "+", so its delay is 0.
    const FRAMECAPTURESETTINGS set = ReadFrameCaptureSettings("/tmp/shots", nullptr, "trap thrown+6,score,,fighter up+12,");
    ASSERT_EQ(set.milestones.size(), 3u);
    EXPECT_EQ(set.milestones[0].line, "trap thrown");
    EXPECT_EQ(set.milestones[0].after, 6u);
    EXPECT_EQ(set.milestones[1].line, "score");
    EXPECT_EQ(set.milestones[1].after, 0u);
    EXPECT_EQ(set.milestones[2].line, "fighter up");
    EXPECT_EQ(set.milestones[2].after, 12u);
    // Milestones alone keep no frame by count; with a step, both.
    EXPECT_EQ(set.every, 0u);
    EXPECT_EQ(ReadFrameCaptureSettings("/tmp/shots", "5", "score").every, 5u);
    EXPECT_EQ(ReadFrameCaptureSettings("/tmp/shots", nullptr, nullptr).every, 30u);
    EXPECT_TRUE(ReadFrameCaptureSettings(nullptr, nullptr, "score").milestones.empty());
    EXPECT_TRUE(g_reports.empty());
    // An entry without a line or with a count that is no number up to 9999 is reported and left
    // out; the others stay.
    for (const char* bad : {"+3", "score+", "score+x", "score+-1", "score+12345", "score+1 "}) {
        // The bad entry comes first, so finding "level end" shows that reading goes on past it.
        // The joined string is gone after this statement, so the settings must hold their own copy
        // of the text.
        const FRAMECAPTURESETTINGS s = ReadFrameCaptureSettings("/tmp/shots", nullptr, (std::string(bad) + ",level end").c_str());
        ASSERT_EQ(s.milestones.size(), 1u) << bad;
        EXPECT_EQ(s.milestones[0].line, "level end");
    }
    EXPECT_EQ(g_reports.size(), 6u);
    ERRORLOG::SetTestHook(nullptr);
}

TEST(FrameCapture, MilestoneFilesNameTheLineItsDelayAndItsOccurrence)
{
    EXPECT_EQ(FrameMilestonePath("/tmp/shots", FRAMEMILESTONE{"trap thrown", 8}, 2), "/tmp/shots/trap_thrown+8_2.png");
    EXPECT_EQ(FrameMilestonePath("/tmp/shots/", FRAMEMILESTONE{"room 2 locked", 0}, 1), "/tmp/shots/room_2_locked_1.png");
    // Dots and slashes become underscores as spaces do, so "../x" gives "___x" and the file stays
    // inside the folder.
    EXPECT_EQ(FrameMilestonePath("d", FRAMEMILESTONE{"../x", 0}, 1), "d/___x_1.png");
}

TEST(FrameCapture, FileNamesSortInFrameOrder)
{
    EXPECT_EQ(FrameCapturePath("/tmp/shots", 30), "/tmp/shots/frame_000030.png");
    EXPECT_EQ(FrameCapturePath("/tmp/shots/", 1200), "/tmp/shots/frame_001200.png");
    // Compared as text, "90" would come after "120"; padded to six digits, "000090" comes before
    // "000120".
    EXPECT_LT(FrameCapturePath("d", 90), FrameCapturePath("d", 120));
}

} // namespace
