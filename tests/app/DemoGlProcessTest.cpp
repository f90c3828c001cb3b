// The short demo run on a display: scripts/demo.sh --frames-png keeps frames drawn by the OpenGL
// back end, and a frame taken while playing shows the level: the floor's tiles over a large part of
// it and the models and interface in many colours besides. Label gl: runs under xvfb-run.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace demorun;

// The two colours of the floor's tiles (content/data/art/models/floor.rvm, drawn unlit).
const char* const kFloorTiles[] = {"rgb(150,150,140)", "rgb(110,112,118)"};

// The share of the frame's pixels within a few levels of colour, by ImageMagick.
double ShareOfColour(const std::string& png, const char* colour)
{
    const testshell::SHELLRESULT r = testshell::Run("convert '" + png + "' -fuzz 2% -fill black +opaque '" + colour +
                                                    "' -fill white -opaque '" + colour +
                                                    "' -format '%[fx:mean]' info: 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    return std::atof(r.out.c_str());
}

size_t DistinctColours(const std::string& png)
{
    const testshell::SHELLRESULT r = testshell::Run("identify -format '%k' '" + png + "' 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    return size_t(std::atol(r.out.c_str()));
}

TEST(DemoOnDisplay, KeepsEveryNthFrameAndAFrameOfPlayShowsTheLevel)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    SCRATCH scratch("gl");
    const std::string frames = scratch.path + "/frames";
    // Mesa's driver is unloaded before the leak checker runs, so what it keeps cannot be told
    // from ours: leaks are checked by the headless run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string env = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
    const DEMORESULT r = RunDemo(scratch, "--short --every 50 --frames-png " + frames, 600, env);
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
    // A frame of play: the floor covers at least a third of it, and the fighters, spirits, crates
    // and the HUD's names, pictures and bars give many colours more. The menus are flat screens
    // of a few colours, and a level that draws nothing shows the clear colour under the HUD.
    size_t played = 0;
    std::string seen;
    for (const std::string& name : names) {
        const std::string png = frames + "/" + name;
        double floor = 0.0;
        for (const char* tile : kFloorTiles)
            floor += ShareOfColour(png, tile);
        const size_t colours = DistinctColours(png);
        seen += name + ": floor " + std::to_string(floor) + ", " + std::to_string(colours) + " colours\n";
        if (floor >= 0.33 && colours >= 20)
            ++played;
    }
    EXPECT_GT(played, 0u) << seen;
}

} // namespace
