// Scroll bars on a screen: snapping and clamping, steps, the layout of arrows and thumb, clicks
// through the router, rollover of the part under the pointer, and the thumb path read from
// images made by ImageMagick (checked against path_profile_oracle.py).
#include "EditWorld.h"

#include "../Resources/FileTestUtil.h"
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace guitest;

namespace {

constexpr int MOVE = INPUTMOUSENOTIFY::MOVE;
constexpr int DOWN = INPUTMOUSENOTIFY::LEFT_DOWN;
constexpr int UP = INPUTMOUSENOTIFY::LEFT_UP;
// NaN compares false with everything, so a check that only rejects values below or above a limit
// lets it through; the tests pass it as step, value and path offset.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A bar "bar" with all eight skins across the screen's middle: CtrlSize (1, 0.1), range 0..10,
// step 1, its whole size a mouse area. A local point (x, y) is at (0.5 + x, 0.5 + y) of the
// screen; a bar "other" lies at local y 0.35.
struct BARWORLD : EDITWORLD {
    BARWORLD()
    {
        t = ScrollTemplate("bar");
        t->SetCtrlSize(VECTOR2(1.0f, 0.1f));
        t->SetRange(VECTOR2(0.0f, 10.0f));
        t->SetMinArrow(Tex("min"));
        t->SetMaxArrow(Tex("max"));
        t->SetScroller(Tex("thumb"));
        t->SetBackground(Tex("track"));
        t->SetRollMinArrow(Tex("rmin"));
        t->SetRollMaxArrow(Tex("rmax"));
        t->SetRollScroller(Tex("rthumb"));
        t->SetRollBackground(Tex("rtrack"));
        // The recorded text is "click bar", so w.Runs("click") lists a run of this script as
        // "bar".
        t->SetOnClick(Script("click bar"));
        t->SetMouseAreaSize(VECTOR2(1.0f, 1.0f));
        Put(0, "GBAR:bar", "bar");
        // This bar shares the template, and so the size, range and script of "bar"; it gives the
        // pointer a place to rest that is on a control but off the bar under test.
        Put(1, "GBAR:bar", "other", VECTOR2(0.0f, 0.35f));
    }
    // Shows the screen on the first call only, so a test can still change the template t
    // beforehand; later calls just look the bar up and leave the pointer where it is.
    GUISCROLLBAR* Bar()
    {
        if (!Screen() || !Find<GUISCROLLBAR>("bar")) {
            Show();
            // Screen y 0.85 is local y 0.35, the middle of "other", so no part of "bar" starts
            // rolled over.
            Mouse(MOVE, 0.5f, 0.85f); // onto the other bar
            Frame(0.0f, 0.01f);
        }
        return Find<GUISCROLLBAR>("bar");
    }
    // Moves first, because a click needs the control hovered; press and release then fall on the
    // same point. The coordinates are local to the bar, with (0, 0) at its centre.
    void Click(float x, float y = 0.0f)
    {
        Mouse(MOVE, 0.5f + x, 0.5f + y);
        Mouse(DOWN, 0.5f + x, 0.5f + y);
        Mouse(UP, 0.5f + x, 0.5f + y);
    }
    // "n" or "r" per piece slot 0..3 (min, max, thumb, track): which of the two is shown.
    std::string Shown(GUISCROLLBAR* b)
    {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            DECALRESOURCE* n = Decal(b->pieces[i]);
            // Each piece has its rollover twin kRollover slots further on.
            DECALRESOURCE* r = Decal(b->pieces[i + GUISCROLLBAR::kRollover]);
            // A missing decal gives '?', and 'x' stands for both or neither of the pair being
            // shown, so a wrong state never reads as 'n' or 'r'.
            out += !n || !r ? '?' : n->Active() && !r->Active() ? 'n' : !n->Active() && r->Active() ? 'r' : 'x';
        }
        return out;
    }

    GUISCROLLBARMASTER* t = nullptr;
};

TEST(GuiScrollBar, SetValueClampsAndSnaps)
{
    struct CASE {
        bool discrete;
        float delta;
        float in, out;
    };
    // Snapping is not to the nearest step: 2.3 goes up to 3, while 2.04, just past a step, falls
    // back to 2. With step 2.5, 6.0 is 2.4 steps and becomes 3 steps, 7.5. A zero, negative or NaN
    // step leaves the value unsnapped, and a NaN value becomes the minimum, discrete or not.
    const CASE cases[] = {
        {true, 1.0f, 2.3f, 3.0f},     {true, 1.0f, 2.04f, 2.0f},  {true, 1.0f, 9.5f, 10.0f},
        {true, 1.0f, 11.0f, 10.0f},   {true, 1.0f, -3.0f, 0.0f},  {true, 2.5f, 6.0f, 7.5f},
        {false, 1.0f, 2.3f, 2.3f},    {true, 0.0f, 2.3f, 2.3f},   {true, kNaN, 2.3f, 2.3f},
        {true, -1.0f, 2.3f, 2.3f},    {true, 1.0f, kNaN, 0.0f},   {false, 1.0f, kNaN, 0.0f},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.discrete << " " << c.delta << " " << c.in);
        // A new world for each case, since the template has to be set before Bar() shows the
        // screen.
        BARWORLD w;
        w.t->SetDiscrete(c.discrete);
        w.t->SetChangeDelta(c.delta);
        GUISCROLLBAR* b = w.Bar();
        b->SetValue(c.in);
        EXPECT_NEAR(b->GetValue(), c.out, 1e-5f);
    }
}

TEST(GuiScrollBar, StepsAndRange)
{
    {
        // The template's range clamps the initial 0 at Init.
        BARWORLD w;
        w.t->SetRange(VECTOR2(2.0f, 4.0f));
        EXPECT_EQ(w.Bar()->GetValue(), 2.0f);
    }
    BARWORLD w;
    GUISCROLLBAR* b = w.Bar();
    EXPECT_EQ(b->GetValue(), 0.0f);
    // At the minimum the command still returns true; only the value stays where it is.
    EXPECT_TRUE(Command(*b, GUISCROLLBAR::s_commands, "StepDown", {}).GetBool());
    EXPECT_EQ(b->GetValue(), 0.0f);
    EXPECT_TRUE(Command(*b, GUISCROLLBAR::s_commands, "StepUp", {}).GetBool());
    EXPECT_EQ(b->GetValue(), 1.0f);
    b->SetValue(8.0f);
    // Narrowing the range of a live bar pulls its value in at once: 8 becomes 5 without another
    // SetValue.
    b->SetRange(VECTOR2(0.0f, 5.0f));
    EXPECT_EQ(b->GetValue(), 5.0f);
}

// The bar reaches from -0.5 to 0.5 in local x. On the 800 x 600 display an arrow of 0.075 x 0.1 is
// 60 x 60 pixels, so it is square. Its centre lies half its width inside the edge, -0.5 + 0.0375 =
// -0.4625, and the thumb's travel begins one and a half arrow widths in, at -0.5 + 0.1125 =
// -0.3875. That leaves 0.775 of travel.
TEST(GuiScrollBar, LayoutOfArrowsAndThumb)
{
    BARWORLD w;
    GUISCROLLBAR* b = w.Bar();
    EXPECT_FLOAT_EQ(b->minArrowSize.x, 0.075f);
    EXPECT_FLOAT_EQ(b->minArrowSize.y, 0.1f);
    EXPECT_FLOAT_EQ(b->maxArrowSize.x, 0.075f);
    EXPECT_FLOAT_EQ(b->maxArrowSize.y, 0.1f);
    EXPECT_FLOAT_EQ(b->minArrowX, -0.4625f);
    EXPECT_FLOAT_EQ(b->maxArrowX, 0.4625f);
    EXPECT_FLOAT_EQ(b->ThumbStart(), -0.3875f);
    EXPECT_FLOAT_EQ(b->ThumbEnd(), 0.3875f);
    EXPECT_FLOAT_EQ(b->thumbX, -0.3875f);
    b->SetValue(7.5f);
    // 7.5 of 0..10 is three quarters of the travel: -0.3875 + 0.58125 = 0.19375.
    EXPECT_FLOAT_EQ(b->thumbX, -0.3875f + 0.775f * 0.75f);
    EXPECT_EQ(b->thumbY, 0.0f);
    DECALRESOURCE* thumb = w.Decal(b->pieces[GUISCROLLBAR::PART_THUMB]);
    ASSERT_NE(thumb, nullptr);
    EXPECT_NEAR(thumb->GetScreenPos().x, 0.5f + b->thumbX, 1e-5f);

    // An empty range: the thumb at its start, a click gives the minimum.
    b->SetRange(VECTOR2(5.0f, 5.0f));
    EXPECT_EQ(b->GetValue(), 5.0f);
    EXPECT_FLOAT_EQ(b->thumbX, b->ThumbStart());
    // The click lies about 76% along the travel, but with no span between minimum and maximum the
    // position must not matter, nor turn the value into NaN.
    w.Click(0.2f);
    EXPECT_EQ(b->GetValue(), 5.0f);
}

TEST(GuiScrollBar, ClicksByPart)
{
    struct CASE {
        const char* what;
        float from, x, y, to;
        bool enabled = true, visible = true;
    };
    const float start = -0.3875f;
    // A click on the track or thumb maps x to (x + 0.3875) / 0.775 of the range, so x 0 gives 5.
    // The arrow ends at -0.425, so start - 0.01 = -0.3975 is on the track before the thumb's
    // travel and clamps to 0. Arrows move by one step from the current value. On the thumb, x 0.01
    // still sets the value, to about 5.129, which also shows that this template does not snap.
    const CASE cases[] = {
        {"midway on the track", 0.0f, 0.0f, 0.0f, 5.0f},
        {"left of the thumb's start, outside the arrow", 5.0f, start - 0.01f, 0.0f, 0.0f},
        {"on the minimum arrow", 5.0f, -0.47f, 0.04f, 4.0f},
        {"on the maximum arrow", 5.0f, 0.47f, -0.04f, 6.0f},
        {"minimum arrow at the minimum", 0.0f, -0.47f, 0.0f, 0.0f},
        {"on the thumb", 5.0f, 0.01f, 0.0f, 5.0f + 10.0f * 0.01f / 0.775f},
        {"three quarters", 0.0f, start + 0.775f * 0.75f, 0.0f, 7.5f},
        {"disabled", 5.0f, -0.47f, 0.0f, 5.0f, false, true},
        {"hidden", 5.0f, -0.47f, 0.0f, 5.0f, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BARWORLD w;
        GUISCROLLBAR* b = w.Bar();
        b->SetValue(c.from);
        // Drops what ran while the bar was being set up, so only the click under test is counted.
        w.Runs();
        if (!c.enabled || !c.visible) {
            // Still hovered and registered by hand: the bar itself must refuse the click.
            w.Mouse(MOVE, 0.5f + c.x, 0.5f + c.y);
            // Changed only after the move, so the bar gained its hover while it was still enabled
            // and visible.
            b->SetEnabled(c.enabled);
            b->SetVisible(c.visible);
            b->RunOnClick();
        } else {
            w.Click(c.x, c.y);
        }
        EXPECT_NEAR(b->GetValue(), c.to, 1e-4f);
        // The script runs once for each accepted click, even when the value cannot change, as on
        // the minimum arrow at the minimum.
        EXPECT_EQ(w.Runs("click"), (c.enabled && c.visible) ? std::vector<std::string>{"bar"}
                                                            : std::vector<std::string>{});
    }
}

TEST(GuiScrollBar, ThePartUnderThePointerIsRolledOver)
{
    BARWORLD w;
    GUISCROLLBAR* b = w.Bar();
    // Puts the thumb at local x 0, which the steps at x 0 rely on.
    b->SetValue(5.0f);
    EXPECT_EQ(w.Shown(b), "nnnn");
    struct STEP {
        float x, y;
        const char* shown; // min, max, thumb, track
    };
    // The track rolls over together with whichever part is hit, so an arrow gives "rnnr" and not
    // "rnnn". At x 0.2 the pointer is past the thumb and only the track changes; y 0.03 is still
    // within the half height of 0.05. The last step is on the other bar. All steps share one
    // world, so each also checks that the part left behind goes back to its normal skin.
    const STEP steps[] = {
        {-0.47f, 0.0f, "rnnr"}, {0.0f, 0.0f, "nnrr"}, {0.2f, 0.0f, "nnnr"},
        {0.47f, 0.0f, "nrnr"},  {0.0f, 0.03f, "nnrr"}, {0.0f, 0.35f, "nnnn"},
    };
    for (const STEP& s : steps) {
        SCOPED_TRACE(testing::Message() << s.x << ", " << s.y);
        w.Mouse(MOVE, 0.5f + s.x, 0.5f + s.y);
        w.Frame(0.0f, 0.01f);
        EXPECT_EQ(w.Shown(b), s.shown);
    }
}

class SCROLLPATHTEST : public GAMEFOLDERTEST {
protected:
    // An image below data/art made by ImageMagick from the arguments.
    std::string Image(const std::string& name, const std::string& args)
    {
        const std::string path = Game() + "data/art/" + name;
        std::filesystem::create_directories(Game() + "data/art");
        // The PNG24 prefix forces 24-bit RGB; without it ImageMagick may choose a palette or grey
        // format for a black and white picture. Redirecting stderr puts its error text into
        // made.out for the failure message.
        const testshell::SHELLRESULT made = testshell::Run("convert " + args + " -depth 8 'PNG24:" + path + "' 2>&1");
        EXPECT_EQ(made.code, 0) << made.out;
        return path;
    }
    // Runs the script on the same image and offsets and reads its output as numbers separated by
    // white space. If it fails, the vector comes back short or empty, which the callers' size
    // checks catch.
    std::vector<float> Oracle(const std::string& path, float start, float end)
    {
        char command[1024];
        // Nine significant digits carry a float through text without loss, so the script works
        // with the same offsets.
        std::snprintf(command, sizeof command, "/usr/bin/python3 '%s/tests/gui/path_profile_oracle.py' '%s' %.9g %.9g",
                      VOSSIK_SOURCE_DIR, path.c_str(), double(start), double(end));
        const testshell::SHELLRESULT r = testshell::Run(command);
        EXPECT_EQ(r.code, 0) << r.out;
        std::istringstream in(r.out);
        std::vector<float> out;
        for (float v; in >> v;)
            out.push_back(v);
        return out;
    }
};

TEST_F(SCROLLPATHTEST, ProfileFollowsTheDrawnLine)
{
    BARWORLD w;
    const std::string path = Image("path.png", "-size 64x32 xc:white -fill black -draw 'line 32,0 63,31'");
    w.t->SetPathTexture(GUIWORLD::Text("path.png"));
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
    const std::vector<float>& p = w.t->Profile();
    // One entry for each of the 64 columns and one more that repeats the last, which is the entry
    // the thumb uses at the maximum value.
    ASSERT_EQ(p.size(), 65u);
    const std::vector<float> want = Oracle(path, 0.0f, 0.0f);
    ASSERT_EQ(want.size(), 65u);
    for (size_t i = 0; i < 65; ++i) {
        // The left half of the image has no line, and a column without one counts as 1.0, the top.
        if (i < 32) {
            EXPECT_EQ(p[i], 1.0f) << i;
        }
        EXPECT_FLOAT_EQ(p[i], want[i]) << i;
    }
    EXPECT_EQ(p[64], p[63]);
    EXPECT_LT(p[40], 1.0f); // the line's part is not flat

    // The thumb rides on the profile: at the minimum 0.5 x CtrlSize.y above the axis.
    GUISCROLLBAR* b = w.Bar();
    // A profile value of 0.5 is the bar's axis, so 1.0 at the minimum lifts the thumb by (1.0 -
    // 0.5) x 0.1 = 0.05.
    EXPECT_FLOAT_EQ(b->thumbY, 0.5f * 0.1f);
    b->SetValue(10.0f);
    EXPECT_FLOAT_EQ(b->thumbY, (p[64] - 0.5f) * 0.1f);

    // Offsets skip columns on both sides.
    w.t->SetPathStartOffset(0.5f);
    w.t->SetPathEndOffset(0.25f);
    const std::vector<float> cut = Oracle(path, 0.5f, 0.25f);
    // The offsets are fractions of the width: 32 columns go on the left and 16 on the right,
    // leaving 16 and the repeated entry. The new offsets take effect without setting the texture
    // again.
    ASSERT_EQ(w.t->Profile().size(), 17u);
    ASSERT_EQ(cut.size(), 17u);
    for (size_t i = 0; i < 17; ++i)
        EXPECT_FLOAT_EQ(w.t->Profile()[i], cut[i]) << i;
}

TEST_F(SCROLLPATHTEST, BadPathsAndOffsetsLeaveNoProfile)
{
    struct CASE {
        const char* what;
        const char* file;
        float start, end;
        const char* message; // expected in the reports; null: no report
        size_t entries;
    };
    Image("path.png", "-size 64x32 xc:white -fill black -draw 'line 32,0 63,31'");
    Image("one.png", "-size 1x1 xc:white");
    // A PNG's signature and header chunk take 33 bytes, so at 60 bytes the image size can still be
    // read but the pixel data is incomplete.
    std::filesystem::resize_file(Image("cut.png", "-size 64x32 xc:white -fill black -draw 'line 0,0 63,31'"), 60);
    // The offsets must be finite, not negative, and leave at least one column: 0.5 + 0.5 uses up
    // the whole width. The 1 x 1 image without offsets is the smallest that works, one column plus
    // its repeat.
    const CASE cases[] = {
        {"offsets filling the width", "path.png", 0.5f, 0.5f, "incorrect offset definition", 0},
        {"negative offset", "path.png", -0.1f, 0.0f, "incorrect offset definition", 0},
        {"NaN offset", "path.png", kNaN, 0.0f, "incorrect offset definition", 0},
        {"infinite offset", "path.png", 0.0f, std::numeric_limits<float>::infinity(), "incorrect offset definition", 0},
        {"missing image", "nothing.png", 0.0f, 0.0f, "Cannot load", 0},
        {"truncated image", "cut.png", 0.0f, 0.0f, "cut.png", 0},
        {"1 x 1 image cut away", "one.png", 0.0f, 1.0f, "incorrect offset definition", 0},
        {"1 x 1 image: one flat column", "one.png", 0.0f, 0.0f, nullptr, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BARWORLD w;
        w.t->SetPathTexture(GUIWORLD::Text("path.png"));
        // Starts from a good profile, so that an empty one afterwards shows the failure cleared it
        // and did not keep the old path.
        ASSERT_EQ(w.t->Profile().size(), 65u);
        w.t->SetPathStartOffset(c.start);
        w.t->SetPathEndOffset(c.end);
        w.t->SetPathTexture(GUIWORLD::Text(c.file));
        EXPECT_EQ(w.t->Profile().size(), c.entries);
        // Collects the reports of all the setters above, as an offset may already be rejected
        // against path.png before the case's own file is set; the message may therefore be in any
        // of them.
        const std::vector<std::string> reports = w.errors.Take();
        bool found = false;
        for (const std::string& r : reports)
            found = found || (c.message && r.find(c.message) != std::string::npos);
        EXPECT_EQ(found, c.message != nullptr) << testing::PrintToString(reports);
        // Without a profile the thumb runs on the axis.
        if (c.entries == 0) {
            // Bar() shows the screen only here, with the failed path already on the template, so
            // this also covers laying out a bar that has no profile.
            EXPECT_EQ(w.Bar()->thumbY, 0.0f);
        }
    }
}

} // namespace
