// Broken data on the demo's road. A spirit template that does not exist and a level script that
// does not compile are reported, and the level still plays; a map cut short is reported and its
// level is not played at all; a data pack that is missing, empty or damaged ends the program at
// once with one message and a non-zero exit. Each run's program runs from a folder of its own (a
// hard link of this build's, beside a pack built from a changed copy of content/), so the shared
// pack is never touched.
#include "OwnRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace ownrun;

TEST(DemoBrokenLevel, MissingTemplateAndBrokenScriptAreReportedAndTheRoadGoesOn)
{
    OWNRUN run("broken");
    const fs::path map = run.Content("data/maps/demo.qxm");
    ASSERT_TRUE(ReplaceIn(map, "spirits/shade</p>", "spirits/missing</p>"));
    ASSERT_TRUE(ReplaceIn(map, "<p n=\"GameConfig\">default</p>",
                          "<p n=\"GameConfig\">default</p><p n=\"Activation\">AlwaysActive</p>"
                          "<p n=\"OnActivate\" l=\"lua\">this is not ( lua</p>"));
    // Without its boss the room is never cleared: the run leaves the level after its play time,
    // kept short here.
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/scripts.qxr"), "demoPlaySeconds = 150", "demoPlaySeconds = 20"));
    const testshell::SHELLRESULT pack = run.Pack();
    ASSERT_EQ(pack.code, 0) << pack.out;

    const testshell::SHELLRESULT r = run.Run("-demo-short", 240);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_EQ(r.out.find("main menu\nloading\nplaying\n"), 0u) << r.out;
    EXPECT_NE(r.out.rfind("main menu\n"), 0u) << r.out; // a second time, after the level
    EXPECT_NE(run.reports.find("COULD NOT SET SPIRIT TEMPLATE:spirits/missing"), std::string::npos) << run.reports;
    EXPECT_NE(run.reports.find("LUA COMPILER ERROR"), std::string::npos) << run.reports;
    EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;
}

// A map cut in the middle of its objects: the rooms read before the cut would be cleared at once
// (their hordes lie past it) and the level won. The cut is reported, the level is not played, the
// player is shown a message, and the program comes back to the main menu; scripts/demo.sh, which
// plays the demo to show the level, fails with a line saying so.
TEST(DemoBrokenLevel, AMapCutShortIsReportedAndNotPlayed)
{
    OWNRUN run("cutmap");
    ASSERT_TRUE(CutTheMapShort(run));
    const testshell::SHELLRESULT pack = run.Pack();
    ASSERT_EQ(pack.code, 0) << pack.out;

    const testshell::SHELLRESULT r = run.Run("-demo-short", 240);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_EQ(r.out.find("main menu\nloading\n"), 0u) << r.out;
    for (const char* never : {"playing", "room 1 cleared", "level end", "score"})
        EXPECT_EQ(r.out.find(never), std::string::npos) << never << "\n" << r.out;
    EXPECT_EQ(Count(r.out, "main menu\n"), 2u) << r.out;
    // The message box of the unreadable level comes up before the title does again.
    EXPECT_NE(r.out.find("loading\nmessage\nmain menu\n"), std::string::npos) << r.out;
    EXPECT_NE(run.reports.find("demo.qxm is cut short"), std::string::npos) << run.reports;
    EXPECT_NE(run.reports.find("the level demo.qxm could not be read; it is not played"), std::string::npos)
        << run.reports;
    EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;

    const testshell::SHELLRESULT demo = testshell::Run(
        "cd " + run.root.string() + " && timeout 240 env VOSSIK_FRAMES=400000 XDG_DOCUMENTS_DIR=" +
        (run.root / "docs").string() + " VOSSIK_INSTANCE_LOCK_DIR=" + (run.root / "lock").string() + " bash " +
        VOSSIK_SOURCE_DIR + "/scripts/demo.sh --short --game " + (run.root / "bin/vossik").string() + " 2>&1");
    EXPECT_EQ(demo.code, 1) << demo.out;
    EXPECT_EQ(demo.out.find("playing"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("demo.sh: the demo level was not played"), std::string::npos) << demo.out;
}

// No usable data_common.pak: one message on standard error and exit code 1, at once (the run's
// limit is far above what start-up takes; a hang would end it with timeout's 124).
TEST(DemoBrokenLevel, NoUsableDataPackEndsTheRunWithOneMessage)
{
    OWNRUN run("nopack");
    const testshell::SHELLRESULT whole = run.Pack();
    ASSERT_EQ(whole.code, 0) << whole.out;
    const std::string pack = ReadFile(run.PackPath());
    ASSERT_GT(pack.size(), 4096u);
    fs::create_directories(run.root / "nothing");
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"missing", [&] { fs::remove(run.PackPath()); }},
        {"empty", [&] { WriteFile(run.PackPath(), ""); }},
        {"not a pack", [&] { WriteFile(run.PackPath(), "this is not a pack of any kind\n"); }},
        {"cut in its file list", [&] { WriteFile(run.PackPath(), pack.substr(0, 200)); }},
        {"a pack of no files", [&] { ASSERT_EQ(run.Pack(run.root / "nothing").code, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const testshell::SHELLRESULT r = run.Run("-demo-short", 60);
        EXPECT_EQ(r.code, 1) << r.out << run.reports;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Count(run.reports, "is missing, empty or damaged. The game will now exit."), 1u) << run.reports;
        EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;
    }
}

} // namespace
