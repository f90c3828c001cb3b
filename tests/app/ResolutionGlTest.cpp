// The options' resolution as a player meets it, on a virtual display of the test's own whose RandR
// lists more than one mode (xrandr adds them): the size label, the Larger button, Apply, and the
// display mode, the window and the drawn frames that follow, now and at the next start.
// Label gl: the test starts its own Xvfb.
#include "OnDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using namespace ondisplay;
using SIZE = std::pair<int, int>;

// Runs xrandr on the display; its output.
std::string Xrandr(const XDISPLAY& d, const std::string& args)
{
    return testshell::Run("DISPLAY=" + d.name + " xrandr " + args + " 2>&1").out;
}

// The first "W x H" or "WxH" after `key` in the text; 0 x 0 when there is none.
SIZE SizeAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    int w = 0, h = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + key.size(), "%d x %d", &w, &h) != 2)
        if (at == std::string::npos || std::sscanf(text.c_str() + at + key.size(), "%dx%d", &w, &h) != 2)
            return {0, 0};
    return {w, h};
}

// The display's mode in use, as RandR reports it.
SIZE CurrentMode(const XDISPLAY& d) { return SizeAfter(Xrandr(d, ""), "current "); }

// The game window's size, as X has it.
SIZE WindowSize(const XDISPLAY& d)
{
    return SizeAfter(testshell::Run("DISPLAY=" + d.name +
                                    " xdotool search --name Brindlecourt getwindowgeometry 2>/dev/null")
                         .out,
                     "Geometry: ");
}

// The size of a kept frame (a PNG), 0 x 0 when it is not there.
SIZE FrameSize(const std::filesystem::path& png)
{
    return SizeAfter(testshell::Run("identify -format 'frame %wx%h' " + png.string() + " 2>/dev/null").out, "frame ");
}

// The display's pixels and the interface's places follow a mode switch.
void Follow(XDISPLAY& d, SIZE size)
{
    d.width = size.first;
    d.height = size.second;
}

// Light caption pixels inside an interface rectangle.
int Light(const XDISPLAY& d, const SHOT& s, float x0, float y0, float x1, float y1)
{
    const PLACE a = d.At(x0, y0), b = d.At(x1, y1);
    int n = 0;
    for (int y = a.y; y <= b.y; ++y)
        for (int x = a.x; x <= b.x; ++x)
            if (!s.Empty() && s.R(x, y) > 200 && s.G(x, y) > 180 && s.B(x, y) > 120)
                ++n;
    return n;
}

// The pixels of an interface rectangle, row after row.
std::string Region(const XDISPLAY& d, const SHOT& s, float x0, float y0, float x1, float y1)
{
    const PLACE a = d.At(x0, y0), b = d.At(x1, y1);
    std::string rows;
    for (int y = a.y; !s.Empty() && y <= b.y; ++y)
        rows += s.rgb.substr((size_t(y) * s.width + a.x) * 3, size_t(b.x - a.x + 1) * 3);
    return rows;
}

// A button's lit (orange) skin just left of a point on its face.
bool LitAt(const SHOT& s, PLACE p)
{
    const int x = p.x - 6, y = p.y + 4;
    return !s.Empty() && x >= 0 && y < s.height && s.R(x, y) > 150 && s.G(x, y) > 80 && s.G(x, y) < 180 &&
           s.B(x, y) < 90;
}

// Hovers a button (interface units of a point on its face), waits until it lights, clicks it.
void Press(const XDISPLAY& d, float gx, float gy, const char* name)
{
    SCOPED_TRACE(name);
    const PLACE p = d.At(gx, gy);
    d.MoveTo(p);
    EXPECT_TRUE(WaitUntil([&] { return LitAt(d.Shot(), p); }, 60));
    d.Xdo("click 1");
}

// The options' buttons, at a point of their faces left of the caption.
constexpr float kOptionsX = -0.12f, kOptionsY = 0.28f;
constexpr float kLargerX = 0.2f, kSizeRowY = -0.18f;
constexpr float kApplyX = -0.12f, kApplyY = -0.09f;

} // namespace

// On a display whose own mode is 640x360 (under the 800 wide the list used to start at) the size
// label shows the size, Larger steps to 1024x576 and Apply switches the display to that mode: the
// window and the drawn frames take the size and the options are drawn at it. The next start comes up
// in that mode. (The label was blank at 640x360, the buttons did nothing, and Apply printed its
// line while the display, the window and the frames kept their size, then and at the next start.)
TEST(Resolution, ApplySwitchesTheDisplayModeAndTheNextStartKeepsIt)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    if (!Have("xrandr"))
        GTEST_SKIP() << "xrandr is missing (bash scripts/install-deps.sh --tests installs it)";
    // Without -noreset the server drops the added modes whenever its last client leaves.
    XDISPLAY d(1280, 720, 24, "-noreset");
    ASSERT_TRUE(d.Ok());
    // Xvfb's RandR output ("screen") takes modes up to the size it was started at.
    Xrandr(d, "--newmode v1024x576 46.5 1024 1064 1160 1296 576 579 584 599 -hsync +vsync");
    Xrandr(d, "--addmode screen v1024x576");
    Xrandr(d, "--newmode v640x360 18.75 640 656 720 800 360 363 368 376 -hsync +vsync");
    Xrandr(d, "--addmode screen v640x360");
    Xrandr(d, "--output screen --mode v640x360");
    ASSERT_EQ(CurrentMode(d), SIZE(640, 360)) << Xrandr(d, "");
    Follow(d, {640, 360});
    OWNRUN run("resolution");
    ASSERT_EQ(run.Pack().code, 0);
    const std::filesystem::path frames = run.root / "frames";
    std::filesystem::create_directories(frames);
    const std::string keep = "VOSSIK_FRAMES_PNG=" + frames.string() +
                             " VOSSIK_FRAMES_PNG_AT='main menu+5,resolution applied+5' ";
    {
        GAME game(run, d, "", keep);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        EXPECT_EQ(WindowSize(d), SIZE(640, 360));
        Press(d, kOptionsX, kOptionsY, "title: options");
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        // The label between Smaller and Larger holds the size's text.
        const auto label = [&](const SHOT& s) { return Light(d, s, -0.13f, kSizeRowY - 0.03f, 0.13f, kSizeRowY + 0.03f); };
        SHOT before;
        EXPECT_TRUE(WaitUntil([&] { return label(before = d.Shot()) > 20; }, 30)) << "no size shown";
        Press(d, kLargerX, kSizeRowY, "options: larger");
        const auto text = [&](const SHOT& s) { return Region(d, s, -0.13f, kSizeRowY - 0.03f, 0.13f, kSizeRowY + 0.03f); };
        EXPECT_TRUE(WaitUntil(
            [&] {
                const SHOT after = d.Shot();
                return label(after) > 20 && text(after) != text(before);
            },
            30))
            << "the label did not change";
        Press(d, kApplyX, kApplyY, "options: apply");
        ASSERT_TRUE(game.WaitFor("resolution applied", 60)) << game.Out();
        EXPECT_TRUE(WaitUntil([&] { return CurrentMode(d) == SIZE(1024, 576); }, 30)) << Xrandr(d, "");
        EXPECT_TRUE(WaitUntil([&] { return WindowSize(d) == SIZE(1024, 576); }, 30));
        EXPECT_TRUE(WaitUntil([&] { return FrameSize(frames / "resolution_applied+5_1.png") == SIZE(1024, 576); }, 60))
            << FrameSize(frames / "resolution_applied+5_1.png").first;
        // The options are drawn at the new size: Apply lights where the new size puts it.
        Follow(d, {1024, 576});
        const PLACE apply = d.At(kApplyX, kApplyY);
        d.MoveTo(apply);
        EXPECT_TRUE(WaitUntil([&] { return LitAt(d.Shot(), apply); }, 30));
    }
    const std::string ini = ReadFile(run.root / "docs/Velmo/BrindlecourtHOR/game.ini");
    // Kept for the next start, one key a line (the writer left an empty line between the two).
    EXPECT_NE(ini.find("[Renderer]\nWidth=1024\nHeight=576\n"), std::string::npos) << ini;
    // The next start, from the display's own mode again.
    Xrandr(d, "--output screen --mode v640x360");
    ASSERT_EQ(CurrentMode(d), SIZE(640, 360));
    std::filesystem::remove_all(frames);
    std::filesystem::create_directories(frames);
    GAME game(run, d, "", keep);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    EXPECT_TRUE(WaitUntil([&] { return CurrentMode(d) == SIZE(1024, 576); }, 30)) << Xrandr(d, "");
    EXPECT_TRUE(WaitUntil([&] { return WindowSize(d) == SIZE(1024, 576); }, 30));
    EXPECT_TRUE(WaitUntil([&] { return FrameSize(frames / "main_menu+5_1.png") == SIZE(1024, 576); }, 60));
}

// A saved size the display does not list (1000x700 on a 1280x720 display): the device is made in
// a window of that size, then the start-up applies the display's own size from the resolution
// list, full screen. The game runs full screen, and the error reporter does not say that it runs
// in a window (it did, at the device's making).
TEST(Resolution, ASavedSizeTheDisplayLacksStartsFullScreenWithoutSayingWindow)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("unlisted");
    ASSERT_EQ(run.Pack().code, 0);
    std::filesystem::create_directories(run.root / "docs/Velmo/BrindlecourtHOR");
    WriteFile(run.root / "docs/Velmo/BrindlecourtHOR/game.ini", "[Renderer]\nWidth=1000\nHeight=700\n");
    GAME game(run, d);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    EXPECT_TRUE(WaitUntil([&] { return WindowSize(d) == SIZE(1280, 720); }, 30));
    EXPECT_EQ(game.Reports().find("running in a window"), std::string::npos) << game.Reports();
}
