// The front end as a person meets it, on a virtual display of each test's own: the pointer, clicks
// and keys are real X input events into the game's window (xdotool), what the window shows is
// grabbed from the screen, and the scripts' milestone lines say which screen is up.
// Label gl: each test starts its own Xvfb.
#include "FrameMeasures.h"
#include "OnDisplay.h"

#include "core/kernel/App.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ondisplay;

// The menus' buttons, in interface units (their groups place them there).
struct BUTTON {
    float x, y, width;
};
constexpr BUTTON kJoin{0.0f, 0.06f, 0.7f}, kPlay{0.0f, 0.18f, 0.3f}, kOptions{0.0f, 0.28f, 0.3f}, kQuit{0.0f, 0.38f, 0.3f};
constexpr BUTTON kBack{0.0f, 0.39f, 0.3f}, kLevelBack{0.0f, 0.32f, 0.3f}, kLevel{0.0f, 0.1f, 0.3f};
constexpr BUTTON kLanguage{0.0f, 0.02f, 0.5f}, kApply{0.0f, -0.09f, 0.3f}, kMusicUp{0.32f, 0.19f, 0.3f};
constexpr BUTTON kEffectsDown{-0.32f, 0.28f, 0.3f}, kMusicDown{-0.32f, 0.19f, 0.3f};
constexpr BUTTON kResume{0.0f, -0.07f, 0.56f}, kContinue{0.0f, 0.28f, 0.3f};
constexpr BUTTON kSmaller{-0.32f, -0.18f, 0.3f}, kLarger{0.32f, -0.18f, 0.3f}, kEffectsUp{0.32f, 0.28f, 0.3f};

// Where the pointer goes on a button: on its face left of the centred caption, so that neither the
// caption nor the pointer hides the other and the button's skin shows beside the pointer.
PLACE Face(const XDISPLAY& d, const BUTTON& b) { return d.At(b.x - b.width * 0.4f, b.y); }
PLACE Centre(const XDISPLAY& d, const BUTTON& b) { return d.At(b.x, b.y); }

// The lit skin of a button (orange) shows just left of the pointer's place.
bool Lit(const SHOT& s, PLACE p)
{
    const int x = p.x - 6, y = p.y + 4;
    return !s.Empty() && s.R(x, y) > 150 && s.G(x, y) > 80 && s.G(x, y) < 180 && s.B(x, y) < 90;
}

// The pointer: light pixels of its arrow right below and right of its tip, where a button's face
// (orange or dark blue) has none.
bool PointerAt(const SHOT& s, PLACE p)
{
    if (s.Empty())
        return false;
    int light = 0;
    for (int y = p.y + 3; y < p.y + 14; ++y)
        for (int x = p.x + 1; x < p.x + 5; ++x)
            if (s.R(x, y) > 200 && s.G(x, y) > 200 && s.B(x, y) > 180)
                ++light;
    return light >= 8;
}

// Waits until the button is lit: the focus is on it (the last grab is kept in shot).
bool Focused(const XDISPLAY& d, const BUTTON& b, SHOT& shot)
{
    return WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, b)); }, 30);
}

// Hovers a button with the mouse, waits until it is lit with the pointer on it, and clicks it.
void HoverAndClick(const XDISPLAY& d, const BUTTON& b, const char* name)
{
    SCOPED_TRACE(name);
    const PLACE p = Face(d, b);
    d.MoveTo(p);
    SHOT shot;
    EXPECT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), p) && PointerAt(shot, p); }, 60))
        << "not lit: " << shot.R(p.x - 6, p.y + 4) << " " << shot.G(p.x - 6, p.y + 4) << " " << shot.B(p.x - 6, p.y + 4);
    d.Xdo("click 1");
}

// The moon of the menus' night sky: the box round the pixels brighter than the sky near where it is
// painted (right of centre, near the top), as its width over its height.
double MoonAspect(const XDISPLAY& d, const SHOT& s)
{
    const PLACE c = d.At(0.42f, -0.3f);
    const int r = int(d.Unit() * 0.15f);
    int left = s.width, right = -1, top = s.height, bottom = -1;
    for (int y = std::max(0, c.y - r); y < std::min(s.height, c.y + r); ++y)
        for (int x = std::max(0, c.x - r); x < std::min(s.width, c.x + r); ++x)
            if (s.R(x, y) > 115 && s.G(x, y) > 115) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left || bottom < top)
        return 0.0;
    return double(right - left + 1) / double(bottom - top + 1);
}

// Light caption pixels inside an interface rectangle.
int LightPixels(const XDISPLAY& d, const SHOT& s, float x0, float y0, float x1, float y1)
{
    const PLACE a = d.At(x0, y0), b = d.At(x1, y1);
    int n = 0;
    for (int y = a.y; y <= b.y; ++y)
        for (int x = a.x; x <= b.x; ++x)
            if (s.R(x, y) > 200 && s.G(x, y) > 200 && s.B(x, y) > 170)
                ++n;
    return n;
}

// The bytes of two grabs of one size that differ by more than a smoothed edge does.
size_t Differing(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += std::abs(int((unsigned char)a[i]) - int((unsigned char)b[i])) > 40 ? 1 : 0;
    return n;
}

// The share of a volume bar (interface units: centre and width) that its fill covers.
double BarFill(const XDISPLAY& d, const SHOT& s, float cx, float cy, float width)
{
    const PLACE a = d.At(cx - width / 2.0f, cy), b = d.At(cx + width / 2.0f, cy);
    int fill = 0;
    for (int x = a.x; x <= b.x; ++x)
        if (s.R(x, a.y) > 200 && s.G(x, a.y) > 140 && s.B(x, a.y) < 120)
            ++fill;
    return double(fill) / double(b.x - a.x + 1);
}

// Back from the options to the title, then its Quit: the game ends with code 0.
void BackToTheTitleAndQuit(const XDISPLAY& d, GAME& game)
{
    d.Click(Face(d, kBack));
    ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
    // The menu takes clicks once its buttons answer the pointer: a fast machine gets here first.
    d.MoveTo(Face(d, kQuit));
    ASSERT_TRUE(WaitUntil([&] { return Lit(d.Shot(), Face(d, kQuit)); }, 30));
    d.Click(Face(d, kQuit));
    EXPECT_TRUE(WaitUntil([&] { return game.Exited(); }, 60)) << game.Out();
    EXPECT_EQ(game.ExitCode(), 0) << game.Reports();
}

// The name of the nth frame a run keeps (VOSSIK_FRAMES_PNG).
std::string Named(size_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06zu.png", n);
    return name;
}

// Every menu takes the mouse: the button under the pointer lights up with the pointer drawn on it,
// and a click runs it, on the title, the options, the level choice, the pause menu and the score
// screen. (The score screen is called up as soon as the pause menu has been left, so the test does
// not play a level through.)
TEST(FrontEnd, TheMouseLightsAndClicksTheButtonsOfEveryMenu)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("mouse");
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/scripts.qxr"), "    game.ClosePause()\n    print('resumed')",
                          "    game.ClosePause()\n    print('resumed')\n    game.ShowScoreScreen()"));
    ASSERT_EQ(run.Pack().code, 0);
    GAME game(run, d);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    HoverAndClick(d, kOptions, "title: options");
    ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
    HoverAndClick(d, kBack, "options: back");
    ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
    HoverAndClick(d, kPlay, "title: play");
    ASSERT_TRUE(game.WaitFor("levels", 60)) << game.Out();
    HoverAndClick(d, kLevelBack, "levels: back");
    ASSERT_TRUE(game.WaitFor("main menu", 60, 3)) << game.Out();
    HoverAndClick(d, kPlay, "title: play again");
    ASSERT_TRUE(game.WaitFor("levels", 60, 2)) << game.Out();
    HoverAndClick(d, kLevel, "levels: the level");
    ASSERT_TRUE(game.WaitFor("playing", 240)) << game.Out() << game.Reports();
    d.Key("Escape");
    ASSERT_TRUE(game.WaitFor("paused", 60)) << game.Out();
    HoverAndClick(d, kResume, "pause: resume");
    ASSERT_TRUE(game.WaitFor("resumed", 60)) << game.Out();
    ASSERT_TRUE(game.WaitFor("score", 60)) << game.Out();
    HoverAndClick(d, kContinue, "score: continue");
    ASSERT_TRUE(game.WaitFor("continue", 60)) << game.Out();
    EXPECT_TRUE(game.WaitFor("main menu", 240, 4)) << game.Out();
    EXPECT_EQ(game.Out().find("loading\nloading"), std::string::npos) << game.Out();
}

// Keys run the button that has the focus: Down twice goes from the title's join line to Options,
// which Space opens (Enter there used to start the game); in the options Down goes row by row to
// Music -, which Enter runs. On the title's join line any key takes slot 1, as its text says.
TEST(FrontEnd, KeysRunTheFocusedButtonAndAnyKeyJoinsOnTheTitle)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("keys");
    ASSERT_EQ(run.Pack().code, 0);
    {
        GAME game(run, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        // Over no button (X moves no pointer before a window is up), so the focus is the keys' alone.
        d.MoveTo(PLACE{4, 4});
        SHOT shot;
        EXPECT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kJoin)); }, 30)) << "the join line has no focus";
        d.Key("Down");
        EXPECT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kPlay)); }, 30));
        d.Key("Down");
        EXPECT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kOptions)); }, 30));
        d.Key("space");
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        for (const BUTTON* next : {&kApply, &kLanguage, &kMusicDown}) {
            d.Key("Down");
            EXPECT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, *next)); }, 30));
        }
        d.Key("Return");
        EXPECT_TRUE(game.WaitFor("MusicMasterVolume 0.6", 60)) << game.Out();
        EXPECT_EQ(game.Out().find("loading"), std::string::npos) << game.Out();
    }
    for (const char* key : {"w", "Escape", "x"}) {
        SCOPED_TRACE(key);
        GAME game(run, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        SHOT shot;
        ASSERT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kJoin)); }, 30));
        d.Key(key);
        EXPECT_TRUE(game.WaitFor("loading", 60)) << game.Out() << game.Reports();
    }
}

// The lines "slot 1 person|ai at X Z" the test's copy of the content prints every half second of
// play: who plays slot 1 and where its fighter stands.
struct SLOTONE {
    std::string who;
    double x = 0.0, z = 0.0;
};
std::vector<SLOTONE> SlotOneReports(const std::string& out)
{
    std::vector<SLOTONE> all;
    for (size_t at = out.find("\nslot 1 "); at != std::string::npos; at = out.find("\nslot 1 ", at + 1)) {
        char who[16] = {};
        SLOTONE r;
        if (std::sscanf(out.c_str() + at + 8, "%15s at %lf %lf", who, &r.x, &r.z) == 3) {
            r.who = who;
            all.push_back(r);
        }
    }
    return all;
}

// A person plays three levels in one session, leaving the first through the pause menu (Escape,
// then Q), finishing the second with Continue on the score panel, and leaving the third again:
// each time a key on the title gives them slot 1, their fighter walks with their keys and Escape
// pauses. (The second level used to give every slot to the AI: the first level's player still
// held the keyboard, so the join refused it.) The score panel is called up from the pause menu's
// Resume, so no level is played through; after Continue the pointer rests on Options, and Enter
// joins from the join line.
TEST(FrontEnd, APersonPlaysThreeLevelsInOneSessionWithTheirOwnFighter)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("again");
    const fs::path scripts = run.Content("data/templates/scripts.qxr");
    ASSERT_TRUE(ReplaceIn(scripts, "    game.ClosePause()\n    print('resumed')",
                          "    game.ClosePause()\n    print('resumed')\n    game.ShowScoreScreen()"));
    ASSERT_TRUE(ReplaceIn(scripts, "    print('playing')\n", "    print('playing')\n    ReportSlotOne()\n"));
    ASSERT_TRUE(ReplaceIn(scripts, "gui.LoadMainMenuFromVideo()",
                          "function ReportSlotOne()\n"
                          "  local fighter = GameExist() and game.player0\n"
                          "  if not fighter then return end\n"
                          "  print(string.format('slot 1 %s at %.2f %.2f',\n"
                          "    gui.GamePlayerIsPlaying(0) and 'person' or 'ai', fighter.Pos.x, fighter.Pos.z))\n"
                          "  Delay(0.5, 'ReportSlotOne()')\n"
                          "end\n"
                          "gui.LoadMainMenuFromVideo()"));
    ASSERT_EQ(run.Pack().code, 0);
    GAME game(run, d);
    SHOT shot;
    const auto focused = [&](const BUTTON& b) { return Focused(d, b, shot); };
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(game.WaitFor("main menu", 240, level)) << game.Out() << game.Reports();
        const size_t earlier = SlotOneReports(game.Out()).size();
        if (level == 3) {
            ASSERT_TRUE(focused(kJoin));
            EXPECT_FALSE(Lit(shot, Face(d, kOptions)));
            d.Key("Return");
        } else {
            d.Key("x");
        }
        ASSERT_TRUE(game.WaitFor("playing", 300, level)) << game.Out() << game.Reports();
        // Slot 1 is the person's: its fighter stands while no key is held and walks while D is.
        ASSERT_TRUE(WaitUntil([&] { return SlotOneReports(game.Out()).size() >= earlier + 2; }, 120)) << game.Out();
        const SLOTONE before = SlotOneReports(game.Out()).back();
        EXPECT_EQ(before.who, "person") << game.Out();
        d.Xdo("keydown d");
        const bool walked = WaitUntil(
            [&] {
                const SLOTONE now = SlotOneReports(game.Out()).back();
                return std::hypot(now.x - before.x, now.z - before.z) > 1.5;
            },
            120);
        d.Xdo("keyup d");
        EXPECT_TRUE(walked) << game.Out();
        d.Key("Escape");
        ASSERT_TRUE(game.WaitFor("paused", 60, level)) << game.Out() << game.Reports();
        if (level == 2) {
            d.Key("r");
            ASSERT_TRUE(game.WaitFor("score", 60)) << game.Out();
            HoverAndClick(d, kContinue, "score: continue");
            ASSERT_TRUE(game.WaitFor("continue", 60)) << game.Out();
        } else {
            d.Key("q");
            ASSERT_TRUE(game.WaitFor("leaving", 60, level == 1 ? 1 : 2)) << game.Out();
        }
    }
    EXPECT_TRUE(game.WaitFor("main menu", 240, 4)) << game.Out();
    EXPECT_EQ(game.Reports().find("no player controlers"), std::string::npos) << game.Reports();
}

// The arrows reach every button of the options: up and down row by row (a centred button under
// two side by side is reached from either), left and right along the row, round from the last row
// to the first and back. Left and Right on a button alone in its row (Apply, Language, Back) do
// nothing: the Down after them goes on from that button (Right led from Language to Apply, from
// Apply to Larger, from Back to Effects). Escape leaves the options and the level choice as their
// Back does.
TEST(FrontEnd, ArrowsReachEveryOptionAndEscapeGoesBack)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("arrows");
    ASSERT_EQ(run.Pack().code, 0);
    GAME game(run, d);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    d.MoveTo(PLACE{4, 4}); // over no button: the focus is the keys' alone
    SHOT shot;
    const auto focused = [&](const BUTTON& b) { return Focused(d, b, shot); };
    ASSERT_TRUE(focused(kJoin));
    d.Key("Down");
    ASSERT_TRUE(focused(kPlay));
    d.Key("Down");
    ASSERT_TRUE(focused(kOptions));
    d.Key("Return");
    ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
    ASSERT_TRUE(focused(kSmaller));
    const struct {
        const char* key;
        BUTTON button;
        const char* name;
    } steps[] = {
        {"Down", kApply, "apply"},
        {"Right Left Down", kLanguage, "language, Right and Left on apply doing nothing"},
        {"Left Right Down", kMusicDown, "music -, Left and Right on language doing nothing"},
        {"Right", kMusicUp, "music +"},     {"Down", kEffectsUp, "effects +"}, {"Left", kEffectsDown, "effects -"},
        {"Down", kBack, "back"},
        {"Right Left Down", kSmaller, "smaller, Right and Left on back doing nothing"},
        {"Right", kLarger, "larger"},
        {"Down", kApply, "apply, from larger"}, {"Up", kSmaller, "smaller, from apply"}, {"Up", kBack, "back, round"},
        {"Up", kEffectsDown, "effects -, from back"},
    };
    BUTTON last = kSmaller;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.name);
        d.Key(step.key);
        EXPECT_TRUE(focused(step.button));
        EXPECT_FALSE(Lit(shot, Face(d, last)));
        last = step.button;
    }
    d.Key("Escape");
    ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
    ASSERT_TRUE(focused(kJoin));
    d.Key("Down");
    ASSERT_TRUE(focused(kPlay));
    d.Key("Return");
    ASSERT_TRUE(game.WaitFor("levels", 60)) << game.Out();
    d.Key("Escape");
    EXPECT_TRUE(game.WaitFor("main menu", 60, 3)) << game.Out();
    EXPECT_EQ(game.Out().find("loading"), std::string::npos) << game.Out();
    EXPECT_FALSE(game.Exited());
}

// When the title comes back under a pointer that has not moved, its keys act on the join line, not
// on the button under the pointer: after Back on the options (the pointer rests on Quit, which
// Enter ran, ending the program) and after the message of a level that cannot be read. Any key
// that neither moves the focus nor runs the focused button takes slot 1, whichever button has the
// focus. The pointer still clicks where it rests.
TEST(FrontEnd, TheTitleComesBackWithItsKeysOnTheJoinLineWhereverThePointerRests)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    SHOT shot;
    const auto focused = [&](const BUTTON& b) { return Focused(d, b, shot); };
    OWNRUN run("title");
    ASSERT_EQ(run.Pack().code, 0);
    const auto backFromOptions = [&](GAME& game) {
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        HoverAndClick(d, kOptions, "title: options");
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        HoverAndClick(d, kBack, "options: back"); // the pointer stays there, on Quit's face
        ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
        ASSERT_TRUE(focused(kJoin));
        EXPECT_FALSE(Lit(shot, Face(d, kQuit)));
    };
    // Each case in a run of its own; one that stops early leaves the others to run.
    const auto enterAfterBack = [&] {
        GAME game(run, d);
        backFromOptions(game);
        d.Key("Return");
        EXPECT_TRUE(game.WaitFor("loading", 60)) << game.Out() << game.Reports();
        EXPECT_FALSE(game.Exited());
    };
    const auto keyWithAnotherFocus = [&](const char* key, const BUTTON& focus) {
        GAME game(run, d);
        backFromOptions(game);
        d.Key("Down");
        ASSERT_TRUE(focused(kPlay));
        if (&focus == &kQuit) {
            d.Key("Down");
            d.Key("Down");
            ASSERT_TRUE(focused(kQuit));
        }
        d.Key(key);
        EXPECT_TRUE(game.WaitFor("loading", 60)) << game.Out() << game.Reports();
        EXPECT_EQ(game.Out().find("levels"), std::string::npos) << game.Out();
        EXPECT_FALSE(game.Exited());
    };
    const auto clickWithoutMove = [&] {
        GAME game(run, d);
        backFromOptions(game);
        d.Xdo("click 1");
        EXPECT_TRUE(WaitUntil([&] { return game.Exited(); }, 60)) << game.Out();
        EXPECT_EQ(game.ExitCode(), 0) << game.Reports();
    };
    // A map cut short: the level is not played, a message says so, and the title comes back.
    OWNRUN cut("titlecut");
    ASSERT_TRUE(CutTheMapShort(cut));
    ASSERT_EQ(cut.Pack().code, 0);
    const auto enterAfterTheMessage = [&] {
        GAME game(cut, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        d.MoveTo(PLACE{4, 4});
        ASSERT_TRUE(focused(kJoin));
        d.Key("x");
        ASSERT_TRUE(game.WaitFor("loading", 60)) << game.Out() << game.Reports();
        d.MoveTo(Face(d, kQuit)); // where the title's Quit comes, and there it rests
        ASSERT_TRUE(game.WaitFor("message", 120)) << game.Out() << game.Reports();
        ASSERT_TRUE(game.WaitFor("main menu", 120, 2)) << game.Out() << game.Reports();
        d.Key("Return"); // its OK
        ASSERT_TRUE(focused(kJoin)) << game.Out();
        EXPECT_FALSE(Lit(shot, Face(d, kQuit)));
        d.Key("Return");
        EXPECT_TRUE(game.WaitFor("loading", 60, 2)) << game.Out() << game.Reports();
        EXPECT_FALSE(game.Exited());
    };
    {
        SCOPED_TRACE("Enter after Back");
        enterAfterBack();
    }
    {
        SCOPED_TRACE("7 with Play focused");
        keyWithAnotherFocus("7", kPlay);
    }
    {
        SCOPED_TRACE("m with Quit focused");
        keyWithAnotherFocus("m", kQuit);
    }
    {
        SCOPED_TRACE("a click without a move");
        clickWithoutMove();
    }
    {
        SCOPED_TRACE("Enter after the level's message");
        enterAfterTheMessage();
    }
}

// Back on the options and Quit on the title share a spot: a person who clicks one, then the other,
// without moving gives the window system a double-click. The second click still runs its button.
// (The double-click time is stretched so a slow machine makes the same pair.)
TEST(FrontEnd, AQuickSecondClickOnTheNextMenuRunsItsButton)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("doubleclick");
    ASSERT_EQ(run.Pack().code, 0);
    GAME game(run, d, "", "SDL_MOUSE_DOUBLE_CLICK_TIME=600000 ");
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    HoverAndClick(d, kOptions, "title: options");
    ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
    HoverAndClick(d, kBack, "options: back");
    ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
    HoverAndClick(d, kQuit, "title: quit");
    EXPECT_TRUE(WaitUntil([&] { return game.Exited(); }, 60)) << game.Out();
    EXPECT_EQ(game.ExitCode(), 0) << game.Reports();
}

// The options change, are saved (game.ini, the profile) and come back at the next start: the
// language (every text of the options in Spanish), the music and effects volumes, and the
// resolution applied.
TEST(FrontEnd, OptionsAreSavedAndAppliedAtTheNextStart)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("options");
    ASSERT_EQ(run.Pack().code, 0);
    // The options' headings and the language button, which no pointer covers in these shots.
    const auto headings = [&](const SHOT& s) {
        std::string rows;
        for (const float gy : {-0.38f, -0.27f, 0.02f, 0.11f}) {
            const PLACE a = d.At(-0.3f, gy - 0.03f), b = d.At(0.3f, gy + 0.03f);
            for (int y = a.y; y <= b.y; ++y)
                rows += s.rgb.substr((size_t(y) * s.width + a.x) * 3, size_t(b.x - a.x) * 3);
        }
        return rows;
    };
    std::string english, spanish;
    {
        GAME game(run, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        d.Click(Centre(d, kOptions));
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        d.MoveTo(Face(d, kApply));
        SHOT shot;
        ASSERT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kApply)); }, 30));
        english = headings(shot);
        d.Click(Face(d, kLanguage));
        ASSERT_TRUE(game.WaitFor("language spanish", 60)) << game.Out();
        ASSERT_TRUE(game.WaitFor("options", 60, 2)) << game.Out();
        d.Click(Face(d, kMusicUp));
        ASSERT_TRUE(game.WaitFor("MusicMasterVolume 0.8", 60)) << game.Out();
        d.Click(Face(d, kEffectsDown));
        ASSERT_TRUE(game.WaitFor("SoundMasterVolume 0.6", 60)) << game.Out();
        d.Click(Face(d, kApply));
        ASSERT_TRUE(game.WaitFor("resolution applied", 60)) << game.Out();
        ASSERT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kApply)); }, 30));
        spanish = headings(shot);
        EXPECT_GT(Differing(english, spanish), 1000u);
        BackToTheTitleAndQuit(d, game);
        ASSERT_FALSE(HasFatalFailure());
    }
    const std::string ini = ReadFile(run.root / "docs/Velmo/BrindlecourtHOR/game.ini");
    for (const char* line : {"Language=spanish", "Width=1280", "Height=720"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    GAME game(run, d);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    d.Click(Centre(d, kOptions));
    ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
    d.MoveTo(Face(d, kApply));
    SHOT shot;
    ASSERT_TRUE(WaitUntil([&] { return Lit(shot = d.Shot(), Face(d, kApply)); }, 30));
    // The same texts as at the end of the first run (a few bytes differ a little where the text is
    // smoothed), and not the English ones.
    EXPECT_LT(Differing(headings(shot), spanish), 20u) << "the options are not shown in Spanish again";
    EXPECT_GT(Differing(headings(shot), english), 1000u);
    EXPECT_NEAR(BarFill(d, shot, 0.0f, 0.19f, 0.3f), 0.8, 0.05);
    EXPECT_NEAR(BarFill(d, shot, 0.0f, 0.28f, 0.3f), 0.6, 0.05);
}

// Settings that take effect but cannot be kept are told, in the language just chosen: on a full
// disk ("profile/no_space") and in a documents folder that refuses writes ("profile/save_error"),
// Language, Music + and Apply each work for the run and bring the message up (nothing was said
// before), and the files saved before stay as they were. Each case runs the game in a mount
// namespace of its own, its documents folder a small file system there (tmpfs) holding a copy of
// what an earlier run saved: filled to the last page, or made read-only. The test's content
// prints the text each message shows.
TEST(FrontEnd, SettingsThatCannotBeKeptAreToldAndTheOldFilesStay)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    const std::string unshare = getuid() == 0 ? "unshare -m" : "unshare -rm";
    if (testshell::Run(unshare + " true 2>&1").code != 0)
        GTEST_SKIP() << "no mount namespace can be made here (" << unshare << ")";
    XDISPLAY d(1280, 720);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("unkept");
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/guigroup.qxr"), "print('message')",
                          "print('message: ' .. ToString(guimessage.GetMessageMainText()))"));
    ASSERT_EQ(run.Pack().code, 0);
    // What a person saved before: the language written at the first start, a louder music.
    {
        GAME game(run, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        HoverAndClick(d, kOptions, "title: options");
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        d.Click(Face(d, kMusicUp));
        ASSERT_TRUE(game.WaitFor("MusicMasterVolume 0.8", 60)) << game.Out();
        BackToTheTitleAndQuit(d, game);
        ASSERT_FALSE(HasFailure());
    }
    const std::string folder = "Velmo/BrindlecourtHOR/";
    const std::vector<std::string> files = {folder + "game.ini", folder + "Preferences/Preferences.dat"};
    std::vector<std::string> saved;
    for (const std::string& f : files) {
        saved.push_back(ReadFile(run.root / "docs" / f));
        ASSERT_FALSE(saved.back().empty()) << f << " was not saved";
    }
    fs::rename(run.root / "docs", run.root / "seed");
    fs::create_directories(run.root / "docs");
    // The game inside the namespace; the folder's files are copied out to kept/ when it ends.
    WriteFile(run.root / "bin/unkept.sh",
              "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")/..\"\n"
              "[ -n \"$VOSSIK_TEST_INSIDE\" ] || VOSSIK_TEST_INSIDE=1 exec " + unshare + " \"$0\" \"$@\"\n"
              "mount -t tmpfs -o size=256k unkept docs && cp -a seed/. docs/ || exit 90\n"
              "rm -rf kept\n"
              "case \"$1\" in\n"
              "full) dd if=/dev/zero of=docs/filler bs=4096 >/dev/null 2>&1 ;;\n"
              "readonly) mount -o remount,ro docs || exit 91 ;;\n"
              "esac\n"
              "bin/vossik & game=$!\n"
              "trap 'kill $game' TERM\n"
              "wait $game; code=$?\n"
              "wait $game 2>/dev/null && code=$? # after a TERM the first wait ends early\n"
              "mkdir -p kept && cp -a docs/. kept/\n"
              "exit $code\n");
    fs::permissions(run.root / "bin/unkept.sh", fs::perms::owner_all);
    run.program = "unkept.sh";
    const struct {
        const char* mode;
        const char* text; // the message, in Spanish as the script prints it (a byte a character)
    } cases[] = {
        {"full", "El disco est\xe1 lleno: los ajustes valen hasta que salgas"},
        {"readonly", "No se pudieron guardar los ajustes: valen hasta que salgas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string told = std::string("message: ") + c.text;
        {
            GAME game(run, d, c.mode);
            ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
            HoverAndClick(d, kOptions, "title: options");
            ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
            const struct {
                BUTTON button;
                const char* done;
            } steps[] = {{kLanguage, "language spanish"}, {kMusicUp, "MusicMasterVolume 0.9"}, {kApply, "resolution not kept"}};
            size_t n = 0;
            for (const auto& step : steps) {
                ++n;
                d.Click(Face(d, step.button));
                ASSERT_TRUE(game.WaitFor(step.done, 60)) << game.Out() << game.Reports();
                ASSERT_TRUE(game.WaitFor(told, 60, n)) << game.Out() << game.Reports();
                d.Key("Return");
                ASSERT_TRUE(game.WaitFor("message closed", 60, n)) << game.Out();
            }
            EXPECT_EQ(game.Out().find("resolution applied"), std::string::npos) << game.Out();
            BackToTheTitleAndQuit(d, game);
            ASSERT_FALSE(HasFatalFailure());
        }
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadFile(run.root / "kept" / files[i]), saved[i]) << files[i] << " changed";
        // No half-written copy is left beside them.
        size_t left = 0;
        for (const auto& entry : fs::recursive_directory_iterator(run.root / "kept"))
            left += entry.is_regular_file() && entry.path().filename() != "filler";
        EXPECT_EQ(left, files.size());
    }
}

// On displays from 640x360 up the game starts and fits (a display smaller than its first size
// used to end it without a word), the menus' 2:1 pictures keep their aspect (the moon is round,
// where a 4:3 column stretched it 1.5 times up), the pause menu's labels stay on their buttons and
// each player's HUD marker has the colour of the fighter in that slot: white, red, blue, yellow.
TEST(FrontEnd, EveryDisplaySizeFitsTheMenusArtAndLabels)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    OWNRUN run("sizes");
    ASSERT_EQ(run.Pack().code, 0);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{640, 360}, {800, 600}, {1280, 720}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        XDISPLAY d(width, height);
        ASSERT_TRUE(d.Ok());
        GAME game(run, d);
        ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
        HoverAndClick(d, kOptions, "title: options");
        ASSERT_TRUE(game.WaitFor("options", 60)) << game.Out();
        SHOT shot;
        ASSERT_TRUE(WaitUntil([&] { return std::fabs(MoonAspect(d, shot = d.Shot()) - 1.0) < 0.12; }, 30))
            << "moon width / height " << MoonAspect(d, shot);
        if (width == 640)
            continue;
        HoverAndClick(d, kBack, "options: back");
        ASSERT_TRUE(game.WaitFor("main menu", 60, 2)) << game.Out();
        HoverAndClick(d, kPlay, "title: play");
        ASSERT_TRUE(game.WaitFor("levels", 60)) << game.Out();
        HoverAndClick(d, kLevel, "levels: the level");
        ASSERT_TRUE(game.WaitFor("playing", 240)) << game.Out() << game.Reports();
        d.Key("Escape");
        ASSERT_TRUE(game.WaitFor("paused", 60)) << game.Out();
        d.MoveTo(PLACE{2, 2}); // the pointer off the panel, out of the way of its checks
        ASSERT_TRUE(WaitUntil(
            [&] { return Lit(shot = d.Shot(), Face(d, kResume)) && !PointerAt(shot, Face(d, kLevel)); }, 30));
        // Between the buttons, below them and beside them inside the panel: no caption.
        EXPECT_EQ(LightPixels(d, shot, -0.30f, -0.024f, 0.30f, 0.006f), 0);
        EXPECT_EQ(LightPixels(d, shot, -0.30f, 0.096f, 0.30f, 0.126f), 0);
        EXPECT_EQ(LightPixels(d, shot, -0.30f, 0.216f, 0.30f, 0.32f), 0);
        EXPECT_EQ(LightPixels(d, shot, -0.32f, -0.1f, -0.29f, 0.2f), 0);
        EXPECT_EQ(LightPixels(d, shot, 0.29f, -0.1f, 0.32f, 0.2f), 0);
        // The HUD's slot markers: white, red, blue and yellow, as the suits of the fighters the
        // slots play (the game configuration's characters in slot order: tinker, spy, scout, warden).
        const auto hue = [&](float gx, float gy) {
            const PLACE p = d.At(gx, gy);
            const int r = shot.R(p.x, p.y), g = shot.G(p.x, p.y), b = shot.B(p.x, p.y);
            if (r > 90 && std::abs(r - g) < 30 && std::abs(r - b) < 30)
                return std::string("white");
            if (r > g + 50 && r > b + 50)
                return std::string("red");
            if (b > r + 50 && b > g + 20)
                return std::string("blue");
            if (r > b + 50 && g > b + 50)
                return std::string("yellow");
            return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
        };
        EXPECT_EQ(hue(-0.6f, -0.4f), "white");
        EXPECT_EQ(hue(0.2f, -0.4f), "red");
        EXPECT_EQ(hue(-0.6f, 0.4f), "blue");
        EXPECT_EQ(hue(0.2f, 0.4f), "yellow");
    }
}

// A display the game cannot draw on (8 bits a pixel, where it needs 16 or 32) ends it with one
// sentence on the standard error and a non-zero exit code, without the error reporter switched on
// (VOSSIK_LOG): a failed start used to say nothing.
TEST(FrontEnd, ADisplayTheGameCannotDrawOnEndsItWithOneSentence)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(640, 360, 8);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("depth");
    ASSERT_EQ(run.Pack().code, 0);
    const std::string root = run.root.string();
    // No box that waits for a click: nobody is there to click it.
    const testshell::SHELLRESULT r = testshell::Run(
        "cd " + root + " && timeout 300 env -u VOSSIK_LOG DISPLAY=" + d.name +
        " SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy VOSSIK_NO_MESSAGEBOX=1 TEMP=" + root +
        " XDG_DOCUMENTS_DIR=" + root + "/docs VOSSIK_INSTANCE_LOCK_DIR=" + root + "/lock bin/vossik 2>err.txt");
    const std::string err = ReadFile(run.root / "err.txt");
    EXPECT_NE(r.code, 0) << err;
    EXPECT_NE(r.code, 124) << "the game did not end";
    EXPECT_EQ(r.out, "") << "the title came up";
    EXPECT_EQ(Count(err, "The game will now exit."), 1u) << err;
    EXPECT_NE(err.find("16 or 32 bits per pixel"), std::string::npos) << err;
}

// A second start while the game runs says so in one line on standard error and ends with its own
// exit code (it used to end at once with code 0 and no word), and the running game comes to the
// front: here over another window (ImageMagick's display, a magenta picture) that covered it.
TEST(FrontEnd, ASecondStartSaysSoAndBringsTheRunningGameToTheFront)
{
    VOSSIK_NEED_DISPLAY_TOOLS(); // ImageMagick's import comes with its display
    XDISPLAY d(640, 360);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("twice");
    ASSERT_EQ(run.Pack().code, 0);
    GAME game(run, d);
    ASSERT_TRUE(game.WaitFor("main menu")) << game.Out() << game.Reports();
    const auto magenta = [&](const SHOT& s) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
            n += (unsigned char)s.rgb[i] == 255 && s.rgb[i + 1] == 0 && (unsigned char)s.rgb[i + 2] == 255;
        return s.Empty() ? 1.0 : double(n) / double(s.rgb.size() / 3);
    };
    const std::string root = run.root.string();
    const int cover = std::atoi(testshell::Run("DISPLAY=" + d.name + " display -geometry +0+0 -size 640x360 xc:magenta " +
                                               ">/dev/null 2>&1 & echo $!")
                                    .out.c_str());
    ASSERT_GT(cover, 0);
    EXPECT_TRUE(WaitUntil([&] { return magenta(d.Shot()) > 0.95; }, 60)) << "the covering window did not come up";
    const testshell::SHELLRESULT second = testshell::Run(
        "cd " + root + " && timeout 120 env DISPLAY=" + d.name +
        " SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy TEMP=" + root + " XDG_DOCUMENTS_DIR=" + root +
        "/docs VOSSIK_INSTANCE_LOCK_DIR=" + root + "/lock bin/vossik 2>second.txt");
    EXPECT_EQ(second.code, vossik::EXIT_RUNNING);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(ReadFile(run.root / "second.txt"), "vossik: the game is already running; its window is brought to the front\n");
    SHOT shot;
    EXPECT_TRUE(WaitUntil([&] { return magenta(shot = d.Shot()) < 0.05; }, 60))
        << "the running game stays behind the covering window";
    EXPECT_FALSE(game.Exited());
    kill(cover, SIGTERM);
}

// A level's load, frame by frame (every frame kept as PNG): the loading screen comes up at once
// and stays until the level shows, its bar moving (not a run of flat frames, as when the screen
// was black until the level), and the first frame of the level looks from the level's camera like
// the ones after it (it showed a brick wall face-on, from the origin).
TEST(FrontEnd, TheLoadingScreenShowsAMovingBarUntilTheLevelsFirstFrame)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(640, 360);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("loading");
    ASSERT_EQ(run.Pack().code, 0);
    const fs::path frames = run.root / "frames";
    fs::create_directories(frames);
    const auto kept = [&] {
        return size_t(std::distance(fs::directory_iterator(frames), fs::directory_iterator()));
    };
    size_t last = 0;
    {
        setenv("VOSSIK_FRAMES_PNG", frames.c_str(), 1);
        setenv("VOSSIK_FRAMES_PNG_EVERY", "1", 1);
        GAME game(run, d, "-demo-short");
        unsetenv("VOSSIK_FRAMES_PNG");
        unsetenv("VOSSIK_FRAMES_PNG_EVERY");
        ASSERT_TRUE(game.WaitFor("playing", 300)) << game.Out() << game.Reports();
        last = kept() + 12;
        ASSERT_TRUE(WaitUntil([&] { return kept() >= last; }, 120));
    }
    const auto load = [&](size_t n) {
        SHOT s;
        s.width = d.width;
        s.height = d.height;
        s.rgb = testshell::Run("convert " + (frames / Named(n)).string() + " -depth 8 rgb:- 2>/dev/null").out;
        return s;
    };
    const auto mean = [](const SHOT& s) {
        double sum = 0;
        for (unsigned char c : s.rgb)
            sum += c;
        return s.rgb.empty() ? 0.0 : sum / double(s.rgb.size());
    };
    // The loading screen: its dark bar (filled part yellow) across the middle, nothing else on that
    // row, the light rim of the bar above that row at both its ends (no title button reaches so far
    // out), and its light "Loading" caption above it. The yellow pixels on the row: the bar's fill.
    const PLACE barLeft = d.At(-0.23f, 0.34f), barRight = d.At(0.23f, 0.34f);
    const auto rim = [&](const SHOT& s, float gx) {
        const PLACE top = d.At(gx, 0.31f), bottom = d.At(gx, 0.335f);
        for (int y = top.y; y <= bottom.y; ++y)
            if (s.R(top.x, y) + s.G(top.x, y) + s.B(top.x, y) > 350)
                return true;
        return false;
    };
    const auto fill = [&](const SHOT& s) {
        int yellow = 0;
        for (int x = barLeft.x; x <= barRight.x; ++x) {
            const int r = s.R(x, barLeft.y), g = s.G(x, barLeft.y), b = s.B(x, barLeft.y);
            if (r > 200 && g > 140 && b < 120)
                ++yellow;
            else if (r + g + b > 150)
                return -1;
        }
        const bool loading = rim(s, -0.2f) && rim(s, 0.2f) && LightPixels(d, s, -0.2f, 0.2f, 0.2f, 0.26f) > 20;
        return loading ? yellow : -1;
    };
    // The level's first frame: the first that is mostly the lit floor.
    size_t first = 0;
    for (size_t n = 1; n <= last && !first; ++n)
        if (mean(load(n)) > 100.0)
            first = n;
    ASSERT_GT(first, 1u);
    std::vector<int> bar;
    for (size_t n = first - 1; n > 0; --n) {
        const int f = fill(load(n));
        if (f < 0)
            break;
        bar.insert(bar.begin(), f);
    }
    std::string fills;
    for (int f : bar)
        fills += " " + std::to_string(f);
    EXPECT_GE(bar.size(), 3u) << "frames of the loading screen before the level's first, frame " << first;
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << fills;
    std::vector<int> distinct = bar;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size(), 5u) << "the bar does not move:" << fills;
    // It moves with the load's steps from the start: empty (no pixel of fill) in at most a fifth of
    // the loading screen's frames, the first few. It stood empty through 15 of 25 while the level's
    // lists were asked for and dropped, then filled in four.
    const auto empty = std::count(bar.begin(), bar.end(), 0);
    EXPECT_LE(size_t(empty) * 5, bar.size()) << "empty in " << empty << " frames:" << fills;
    // The level's first frame is a frame of play like the next ones: the HUD's life bars filled
    // (they were grey) and the crates in view drawn (the middle one was missing), as five frames on.
    const std::vector<framemeasures::MEASURES> firsts =
        framemeasures::MeasureFrames({(frames / Named(first)).string(), (frames / Named(first + 5)).string()});
    const double green = framemeasures::ValueOf(firsts[0], "green"), greenLater = framemeasures::ValueOf(firsts[1], "green");
    const double wood = framemeasures::ValueOf(firsts[0], "wood"), woodLater = framemeasures::ValueOf(firsts[1], "wood");
    EXPECT_GE(greenLater, 0.01) << "no life bars five frames into the level";
    EXPECT_GE(green, 0.8 * greenLater) << "the first frame's life bars";
    EXPECT_GE(woodLater, 0.002) << "no crate five frames into the level";
    EXPECT_GE(wood, 0.7 * woodLater) << "the first frame's crates";
    // Looked at from where play goes on: the first frame differs from the sixth as little as the
    // level's motion makes it (the wall seen from the origin differed by over 70 a byte).
    const SHOT a = load(first), b = load(first + 5);
    double difference = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        difference += std::abs(int((unsigned char)a.rgb[i]) - int((unsigned char)b.rgb[i]));
    EXPECT_LT(difference / double(std::max<size_t>(1, a.rgb.size())), 40.0);
}

// Losing, as a person meets it: slot 1 taken with a key and left standing, the difficulty set to
// hard in the pause menu, the spirits' shots deadly and the AI fighters unable to revive anyone
// (so every fighter falls): the game is over and the room is played again from its checkpoint.
TEST(FrontEnd, WhenEveryFighterFallsTheRoomIsPlayedAgain)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(640, 360);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("lose");
    ASSERT_TRUE(MakeSpiritsDeadlyAndUnbeatable(run));
    // Ability bit 3 is reviving: no fighter has it.
    for (int fighter = 0; fighter < 4; ++fighter)
        ASSERT_TRUE(ReplaceIn(run.Content("data/templates/fighter.qxr"), "<p n=\"Abilities\">8</p>",
                              "<p n=\"Abilities\">0</p>"));
    ASSERT_EQ(run.Pack().code, 0);
    // The fighters fall and the replay's 3 s pass on the game's clock, which moves at most 0.05 s a
    // frame: a busy machine drawing a frame a second takes many minutes. So the limit is the
    // game's own frame count (it closes itself after so many frames, which ends every wait below
    // at once), and the wall clock only stops a game that hangs.
    const std::string frames = "30000";
    setenv("VOSSIK_FRAMES", frames.c_str(), 1);
    GAME game(run, d);
    unsetenv("VOSSIK_FRAMES");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    const auto waitFor = [&](const char* line, size_t times = 1) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (game.WaitFor(line, std::max(0.0, left), times))
            return testing::AssertionSuccess();
        const std::string why = game.Exited() ? "before the game ended (code " + std::to_string(game.ExitCode()) +
                                                    ", closed after " + frames + " frames at most)"
                                              : "and the game hangs";
        return testing::AssertionFailure() << "no '" << line << "' " << why << "\n" << game.Out() << game.Reports();
    };
    ASSERT_TRUE(waitFor("main menu"));
    d.Key("x");
    ASSERT_TRUE(waitFor("playing"));
    d.Key("Escape");
    ASSERT_TRUE(waitFor("paused"));
    d.Key("d");
    ASSERT_TRUE(waitFor("difficulty hard"));
    d.Key("r");
    ASSERT_TRUE(waitFor("resumed"));
    ASSERT_TRUE(waitFor("game over"));
    EXPECT_TRUE(waitFor("restart"));
    EXPECT_TRUE(waitFor("playing", 2));
}

} // namespace
