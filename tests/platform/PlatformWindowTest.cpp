/*
 * Checks that SDL events and posted messages leave the window as the expected Win32-style
 * messages. The fixture creates a window on SDL's dummy driver, so no display is needed. A test
 * builds events by hand, pushes them onto SDL's queue, pumps, and compares the messages in order.
 * That queue belongs to the process and not to the window, so leftovers must be drained before a
 * test pushes its own events. The fallback test runs in a child process because it changes the
 * environment, and the centring test needs no window.
 */
#include "platform/PlatformWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vossik {
namespace {

class PlatformWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before Create, because SDL reads the variable when its video part starts.
        // The 1 replaces a value already set outside.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(window.Create("Test window", 800, 600)) << window.LastErrorText();
        Pump();  // drop whatever the window's creation queued
    }
    void TearDown() override { window.Destroy(); }

    // Collects messages in the order of delivery. Each call returns only what has arrived since
    // the one before, so a test can separate its set-up messages from those it checks.
    std::vector<WINMSG> Pump()
    {
        std::vector<WINMSG> out;
        window.PumpMessages([&](const WINMSG& m) { out.push_back(m); });
        return out;
    }

    // SDL_PushEvent copies the event and returns 1 when it was queued, 0 when a filter dropped it
    // and a negative number on failure. A failed ASSERT leaves only this helper, so the test
    // itself runs on.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    // The symbol and the scan code are passed separately so that a test can pair a layout's
    // character with a different physical key. The modifiers travel in the event itself.
    static SDL_Event Key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod, Uint8 repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        return e;
    }

    // clicks is SDL's count of quick presses in a row; a value of 2 marks the second press of a
    // double click.
    static SDL_Event Button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    // y is the ordinary scroll direction and x the sideways one. The mouse position is relative to
    // the window, while the resulting message is expected to hold screen coordinates.
    static SDL_Event Wheel(int x, int y, int mouseX, int mouseY, Uint32 direction = SDL_MOUSEWHEEL_NORMAL)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.x = x;
        e.wheel.y = y;
        e.wheel.direction = direction;
        e.wheel.mouseX = mouseX;
        e.wheel.mouseY = mouseY;
        return e;
    }

    // The meaning of the two numbers depends on the event: width and height for a size change, a
    // position for a move.
    static SDL_Event WindowEvent(Uint8 what, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }

    PLATFORMWINDOW window;
};

TEST_F(PlatformWindowTest, HeadlessUnderDummyDriver)
{
    EXPECT_TRUE(window.Exists());
    EXPECT_TRUE(window.IsHeadless());
    EXPECT_TRUE(window.IsForeground());
    int w = 0, h = 0;
    // Called on the class, without the window object. The answer expected here is the size SetUp
    // passed to Create.
    PLATFORMWINDOW::GetScreenSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // A second Create on a window that already exists must fail and leave both an error code and a
    // text.
    EXPECT_FALSE(window.Create("again", 10, 10));
    EXPECT_NE(window.LastErrorCode(), 0u);
    EXPECT_STRNE(window.LastErrorText(), "");
}

TEST_F(PlatformWindowTest, PostedMessagesFirstThenCloseSizeAndFocus)
{
    // Posted before the SDL events are pushed, and expected ahead of them with their own order
    // kept.
    window.PostMessage({WM_CLOSE, 0, 0});
    window.PostMessage({WM_KEYDOWN, 'Q', 0});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    Push(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    Push(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768));
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    Push(WindowEvent(SDL_WINDOWEVENT_MOVED, 5, 5));  // nothing to say

    const std::vector<WINMSG> got = Pump();
    // Two posted messages plus five of the six pushed events make 7, as the move yields nothing.
    // SDL_QUIT and the window's own close event each give a WM_CLOSE, so there are three in total.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
    EXPECT_EQ(got[1].message, WM_KEYDOWN);
    EXPECT_EQ(got[1].wParam, uint64_t('Q'));
    EXPECT_EQ(got[2].message, WM_CLOSE);
    EXPECT_EQ(got[3].message, WM_CLOSE);
    EXPECT_EQ(got[4].message, WM_SIZE);
    EXPECT_EQ(LowWord(got[4].lParam), 1024);
    EXPECT_EQ(HighWord(got[4].lParam), 768);
    EXPECT_EQ(got[5].message, WM_KILLFOCUS);
    EXPECT_EQ(got[6].message, WM_SETFOCUS);
    // A second pump finds nothing, so both the posted messages and the SDL events were used up by
    // the first.
    EXPECT_TRUE(Pump().empty());
}

TEST_F(PlatformWindowTest, KeyEventsGiveVirtualKeysAndSystemKeys)
{
    struct Case {
        Uint32 type;
        SDL_Keycode sym;
        SDL_Scancode sc;
        Uint16 mod;
        uint32_t message;
        uint64_t vk;
    };
    // With Alt held, keys become system keys; F10 and Alt itself are system keys without it, even
    // when the release carries no modifier. Right Alt with left Ctrl stays ordinary, because that
    // pair types characters on some layouts. Right Shift and left Ctrl map to the side-neutral
    // codes. Keypad 5 with Num Lock on is a digit, while keypad 8 with it off is the up arrow. The
    // last row has a symbol without a virtual key of its own, so the physical key decides.
    const Case cases[] = {
        {SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, WM_KEYDOWN, 'A'},
        {SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, WM_KEYUP, 'A'},
        {SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, WM_SYSKEYDOWN, VK_F10},
        {SDL_KEYUP, SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, WM_SYSKEYUP, VK_F10},
        {SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU},
        {SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_LALT, WM_SYSKEYDOWN, 'X'},
        {SDL_KEYUP, SDLK_x, SDL_SCANCODE_X, KMOD_LALT, WM_SYSKEYUP, 'X'},
        {SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, KMOD_RALT | KMOD_LCTRL, WM_KEYDOWN, 'Q'},  // AltGr
        {SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_NONE, WM_SYSKEYUP, VK_MENU},
        {SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, WM_KEYDOWN, VK_SHIFT},
        {SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, WM_KEYDOWN, VK_CONTROL},
        {SDL_KEYDOWN, SDLK_F24, SDL_SCANCODE_F24, KMOD_NONE, WM_KEYDOWN, VK_F24},
        {SDL_KEYDOWN, SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM, WM_KEYDOWN, VK_NUMPAD0 + 5},
        {SDL_KEYDOWN, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, WM_KEYDOWN, VK_UP},
        {SDL_KEYDOWN, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_NONE, WM_KEYDOWN, VK_OEM_3},
        {SDL_KEYDOWN, 0xE9, SDL_SCANCODE_2, KMOD_NONE, WM_KEYDOWN, '2'},  // 'é' on a French layout
    };
    for (const Case& c : cases)
        Push(Key(c.type, c.sym, c.sc, c.mod));
    Push(Key(SDL_KEYDOWN, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE));  // dropped
    Push(Key(SDL_KEYDOWN, SDLK_d, SDL_SCANCODE_D, KMOD_NONE, 1));

    const std::vector<WINMSG> got = Pump();
    // The extra message is the repeated D; the unknown key adds none. Letter keys give no WM_CHAR
    // here, since characters come from text input events.
    ASSERT_EQ(got.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, cases[i].message);
        EXPECT_EQ(got[i].wParam, cases[i].vk);
    }
    EXPECT_EQ(got.back().message, WM_KEYDOWN);  // a repeat is another key-down
    EXPECT_EQ(got.back().wParam, uint64_t('D'));
}

TEST_F(PlatformWindowTest, TextInputAndControlKeysGiveCharacters)
{
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80", sizeof text.text.text);  // a, é, U+1F600
    Push(text);
    Push(Key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE));

    const std::vector<WINMSG> got = Pump();
    // Characters are sent as UTF-16 units, so one above U+FFFF needs two messages. For U+1F600,
    // subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    const std::vector<uint64_t> want = {'a', 0xE9, 0xD83D, 0xDE00};
    // The two extra messages come from Backspace: the key-down and then character 8. SDL sends no
    // text input for such a key, so the character has to be made from the key event.
    ASSERT_EQ(got.size(), want.size() + 2);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].message, WM_CHAR);
        EXPECT_EQ(got[i].wParam, want[i]);
    }
    EXPECT_EQ(got[4].message, WM_KEYDOWN);
    EXPECT_EQ(got[4].wParam, uint64_t(VK_BACK));
    EXPECT_EQ(got[5].message, WM_CHAR);
    EXPECT_EQ(got[5].wParam, 8u);
}

TEST_F(PlatformWindowTest, MouseButtonsAndMotionCarryButtonState)
{
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 10, 20));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 11, 21));
    Push(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 12, 22));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 2, 13, 23));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 0, 0));  // no message for extra buttons
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.state = SDL_BUTTON_RMASK;  // left and middle were let go outside the window
    move.motion.x = -5;
    move.motion.y = 7;
    Push(move);
    Push(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 1, 2));

    const std::vector<WINMSG> got = Pump();
    struct Want {
        uint32_t message;
        uint64_t wParam;
        int x, y;
    };
    // wParam holds the buttons that are down after the event, so releasing the right one leaves
    // only the left. The motion event brings its own button state, which replaces the remembered
    // one: left and middle are forgotten, and the last release reports 0. Eight events give seven
    // messages because the extra button is silent.
    const Want want[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, 10, 20},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 11, 21},
        {WM_RBUTTONUP, MK_LBUTTON, 12, 22},
        {WM_MBUTTONDBLCLK, MK_LBUTTON | MK_MBUTTON, 13, 23},
        {WM_MOUSEMOVE, MK_RBUTTON, -5, 7},
        {WM_RBUTTONUP, 0, 1, 2},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].message);
        EXPECT_EQ(got[i].wParam, want[i].wParam);
        // Both halves must be read as signed 16-bit values, or the x of -5, left of the window,
        // would come back as 65531.
        EXPECT_EQ(LowWord(got[i].lParam), want[i].x);
        EXPECT_EQ(HighWord(got[i].lParam), want[i].y);
    }
}

TEST_F(PlatformWindowTest, WheelDeltaAndScreenPosition)
{
    // The window is moved off the origin so that window and screen coordinates differ; at 0, 0 a
    // missing conversion would go unnoticed.
    window.SetPlacement(false, 100, 50, 640, 480);
    EXPECT_EQ(window.ClientWidth(), 640);
    const std::vector<WINMSG> placed = Pump();  // the new size is announced
    ASSERT_FALSE(placed.empty());
    // Only the last message is compared, which leaves room for others ahead of the size.
    EXPECT_EQ(placed.back().message, WM_SIZE);
    EXPECT_EQ(placed.back().lParam, MakeLParam(640, 480));
    Push(Wheel(1, 0, 5, 6));  // sideways only: dropped
    Push(Wheel(0, 0, 5, 6));
    Push(Wheel(0, -1, 5, 6));
    Push(Wheel(0, 1, 5, 6));
    Push(Wheel(0, 3, 5, 6, SDL_MOUSEWHEEL_FLIPPED));

    const std::vector<WINMSG> got = Pump();
    // One notch is 120, and a flipped wheel reverses the sign, so 3 becomes -360. An event with no
    // movement on either axis still gives a message with delta 0, unlike the sideways one.
    const int deltas[] = {0, -120, 120, -360};
    ASSERT_EQ(got.size(), std::size(deltas));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, WM_MOUSEWHEEL);
        EXPECT_EQ(HighWord(int64_t(got[i].wParam)), deltas[i]);
        int x = LowWord(got[i].lParam), y = HighWord(got[i].lParam);
        // The window's origin is added to the mouse position: 100 + 5 and 50 + 6. ScreenToClient
        // below changes x and y in place and must undo exactly this.
        EXPECT_EQ(x, 105);
        EXPECT_EQ(y, 56);
        ASSERT_TRUE(window.ScreenToClient(x, y));
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 6);
    }
}

// With no display named and no driver asked for, creation still succeeds, without a real window.
TEST(PlatformWindowNoDisplay, CreateFallsBackToHeadless)
{
    // The child process keeps the environment changes and the SDL start away from the other tests.
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        PLATFORMWINDOW window;
        const bool ok = window.Create("No display", 320, 200) && window.Exists() && window.IsForeground();
        window.PostMessage({WM_CLOSE, 0, 0});
        int closes = 0;
        // Posted messages must be delivered without a real window too, and exactly once, since the
        // exit code demands a count of 1.
        window.PumpMessages([&](const WINMSG& m) { closes += m.message == WM_CLOSE; });
        // _exit skips the exit handlers and the test framework's clean-up inherited from the
        // parent. The exit code is the only result that gets back.
        _exit(ok && closes == 1 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False when the child was ended by a signal, so a crash is told apart from a failed check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformWindowGeometry, CenteredOrigin)
{
    struct Case {
        int sw, sh, ow, oh, x, y;
    };
    // The origin is half the difference: (1920 - 800) / 2 = 560. An odd difference drops the half,
    // so 1121 / 2 is also 560. A window larger than the screen gets a negative origin and is not
    // clamped to 0: (1024 - 1280) / 2 = -128.
    const Case cases[] = {
        {1920, 1080, 800, 600, 560, 240},
        {1921, 1081, 800, 600, 560, 240},
        {1024, 768, 1280, 960, -128, -96},
    };
    for (const Case& c : cases) {
        int x = 0, y = 0;
        PLATFORMWINDOW::CenteredOrigin(c.sw, c.sh, c.ow, c.oh, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

} // namespace
} // namespace vossik
