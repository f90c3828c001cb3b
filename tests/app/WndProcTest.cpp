/*
 * Hands window messages to WndProc one at a time and checks where each ends up: in the input
 * object, in the app's state or in the default handling, which is counted in g_Shell. The input
 * object here logs its calls and keeps the key and button marks that WndProc reads on later
 * messages, so the order of messages within a test matters. The last test sends an SDL event
 * through the message pump instead.
 */
#include "Recording.h"

#include "core/interfaces/IInput.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <SDL.h>

using namespace vossik;

namespace {
// Logs "key" and "mouse" for the message calls and "notify" and "notifymouse" for the dispatch
// calls, so a test can tell which way a message took.
struct INPUTLOG : IINPUT {
    std::vector<std::string> events;
    void OnKeyMessage(int kind, int key) override
    {
        events.push_back("key " + std::to_string(kind) + " " + std::to_string(key));
        // WndProc treats a key up as a release only if this mark is set, so the log has to keep it
        // as a real input object would.
        if (kind == 1)
            keyDown[key] = true;
    }
    void DispatchKeyEvent(int kind, int key) override { events.push_back("notify " + std::to_string(kind) + " " + std::to_string(key)); }
    void OnMouseMessage(int code, int x, int y) override
    {
        events.push_back("mouse " + std::to_string(code));
        if (code == 6) buttonMask |= BUTTON_LEFT;
        if (code == 7) buttonMask &= ~BUTTON_LEFT;
        if (code == 9) buttonMask |= BUTTON_RIGHT;
        if (code == 10) buttonMask &= ~BUTTON_RIGHT;
        // There is no release branch for the middle button: its release arrives as a dispatch
        // call, which leaves the mask alone here.
        if (code == 12) buttonMask |= BUTTON_MIDDLE;
    }
    void DispatchMouseEvent(int code, const INPUTEVENT&) override
    {
        events.push_back("notifymouse " + std::to_string(code));
    }
};

struct WndProcFixture : ::testing::Test {
    INPUTLOG input;
    APP app;
    void SetUp() override
    {
        g_Input = &input;
        g_App = &app;
        // The counter is global and would otherwise carry over from the test before.
        g_Shell.defWindowProcCalls = 0;
    }
    void TearDown() override
    {
        g_Input = nullptr;
        g_App = nullptr;
    }
};
} // namespace

TEST_F(WndProcFixture, CloseStopsWithExitZero)
{
    // Starts at a value other than 0, so that the 0 below can only come from the close.
    app.exitCode = 9;
    WndProc({WM_CLOSE, 0, 0});
    EXPECT_EQ(app.state, APP_STOPPING);
    EXPECT_EQ(app.exitCode, 0);
}

TEST_F(WndProcFixture, F10AndAltNeverReachTheDefaultHandling)
{
    WndProc({WM_SYSKEYDOWN, VK_F10, 0});
    WndProc({WM_SYSKEYDOWN, VK_MENU, 0});
    WndProc({WM_SYSKEYUP, VK_MENU, 0});
    // 18 is also the number of VK_MENU, here arriving as a character.
    WndProc({WM_CHAR, 18, 0});
    EXPECT_EQ(g_Shell.defWindowProcCalls, 0);
    // An ordinary key does reach the default handling, which shows that the 0 above is not a dead
    // counter.
    WndProc({WM_KEYDOWN, 'A', 0});
    EXPECT_EQ(g_Shell.defWindowProcCalls, 1);
}

TEST_F(WndProcFixture, KeyUpMarksReleasedOnlyWhenDown)
{
    constexpr int kA = 'A', kB = 'B'; // the letters' key codes
    WndProc({WM_KEYDOWN, 'A', 0});
    input.pressed[kA] = true;
    WndProc({WM_KEYUP, 'A', 0});
    EXPECT_FALSE(input.keyDown[kA]);
    EXPECT_TRUE(input.released[kA]);
    EXPECT_FALSE(input.pressed[kA]);
    // B was never down, so its key up clears this old mark and logs nothing.
    input.released[kB] = true;
    WndProc({WM_KEYUP, 'B', 0});
    EXPECT_FALSE(input.released[kB]);
    EXPECT_EQ(input.events, (std::vector<std::string>{"key 1 65", "notify 1 65"}));
    WndProc({WM_KEYUP, 300, 0}); // clamped to the last mark, no overrun
    // Key 300 falls on mark 254, which was not down, so no release is marked there.
    EXPECT_FALSE(input.released[254]);
}

TEST_F(WndProcFixture, AButtonLetGoOutsideIsReleasedOnTheNextMoveInside)
{
    WndProc({WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10)});
    WndProc({WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, MakeLParam(10, 10)});
    input.events.clear();
    WndProc({WM_MOUSEMOVE, 0, MakeLParam(20, 20)}); // both buttons came up outside the window
    // The releases come before the move's own "mouse 2", left before middle.
    EXPECT_EQ(input.events, (std::vector<std::string>{"mouse 7", "notifymouse 12", "mouse 2"}));
    EXPECT_EQ(input.buttonMask, 0);
    input.events.clear();
    input.buttonMask = IINPUT::BUTTON_RIGHT;
    input.capturedCursor = true; // a captured cursor only moves
    WndProc({WM_MOUSEMOVE, 0, MakeLParam(20, 20)});
    EXPECT_EQ(input.events, (std::vector<std::string>{"mouse 2"}));
}

TEST_F(WndProcFixture, WheelDeltaZeroCountsAsDown)
{
    // The wheel's delta is the signed upper half of the first parameter; going through uint16_t
    // keeps a negative one from filling the bits above it.
    WndProc({WM_MOUSEWHEEL, uint64_t(uint16_t(int16_t(120))) << 16, 0});
    EXPECT_TRUE(input.wheelUp);
    WndProc({WM_MOUSEWHEEL, 0, 0});
    EXPECT_TRUE(input.wheelDown);
    EXPECT_EQ(input.events, (std::vector<std::string>{"notifymouse 16", "notifymouse 17"}));
}

TEST_F(WndProcFixture, NestedInputMessagesGoToTheDefaultHandlingOnly)
{
    g_Shell.wndProcNesting = 1; // as if a handler were running
    WndProc({WM_KEYDOWN, 'A', 0});
    // Global too: left at 1, it would send the input messages of later tests to the default
    // handling.
    g_Shell.wndProcNesting = 0;
    EXPECT_TRUE(input.events.empty());
    EXPECT_EQ(g_Shell.defWindowProcCalls, 1);
}

TEST_F(WndProcFixture, SdlEventsReachTheHandlerThroughThePump)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_Window = new PLATFORMWINDOW();
    ASSERT_TRUE(g_Window->Create("t", 800, 600));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // Pushing only queues the event; the state changes when the pump takes it out and passes it on
    // as a close.
    PumpMessages();
    EXPECT_EQ(app.state, APP_STOPPING);
    g_Window->Destroy();
    delete g_Window;
    g_Window = nullptr;
}
