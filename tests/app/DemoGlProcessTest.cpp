// The short demo run on a display: scripts/demo.sh --frames-png keeps frames drawn by the OpenGL
// back end, and they show the game, not one flat colour. Label gl: runs under xvfb-run.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace demorun;

TEST(DemoOnDisplay, KeepsEveryNthFrameAndAFrameShowsMoreThanOneColour)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    SCRATCH scratch("gl");
    const std::string frames = scratch.path + "/frames";
    // Mesa's driver is unloaded before the leak checker runs, so what it keeps cannot be told
    // from ours: leaks are checked by the headless run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string env = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
    const DEMORESULT r = RunDemo(scratch, "--short --every 50 --frames-png " + frames, 300, env);
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(r.milestones, {"main menu", "loading", "playing", "main menu"})) << r.out;

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(frames))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 3u);
    // Frames 50, 100, 150, ... and nothing else.
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "frame_%06zu.png", (i + 1) * 50);
        EXPECT_EQ(names[i], expected);
    }
    // ImageMagick counts the distinct colours of each frame; the HUD's names and bars over the
    // cleared view give more than one.
    size_t varied = 0;
    for (const std::string& name : names) {
        const testshell::SHELLRESULT c = testshell::Run("identify -format '%k' '" + frames + "/" + name + "' 2>&1");
        ASSERT_EQ(c.code, 0) << c.out;
        if (std::atoi(c.out.c_str()) > 1)
            ++varied;
    }
    EXPECT_GT(varied, 0u);
}

} // namespace
