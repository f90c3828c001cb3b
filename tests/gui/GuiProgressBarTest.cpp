// Progress bars on a screen: the fill's size, place and texture cut for a value in its range,
// the clamped value and its steps, the out-of-range report, the flip-book frame of the fill and
// mirrored sizes.
#include "WidgetWorld.h"

#include "render/meshes/DecalMaster.h"
#include "render/shaders/ShaderMaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// Puts a progress bar on a screen and reads back the decals that draw it: the fill, which grows
// with the value, and the background behind it. BARWORLD builds the bar from a template; the tests
// then set a value or change the template and compare the size, position and texture coordinates
// of the fill. They also cover clamping and stepping of the value, values the range cannot hold, a
// fill cut from one cell of a flip book, mirrored sizes and copying.
SRESULT Float(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}

// A world with one bar, whose template stays at hand so that a test can change it after the bar is
// on screen.
struct BARWORLD : WIDGETWORLD {
    // A bar "bar" at the screen's centre with the template's values.
    GUIPROGRESSBAR* Bar(VECTOR2 range, VECTOR2 ctrlSize, VECTOR2 pos = VECTOR2(0.0f, 0.0f), float start = 0.0f,
                        float end = 0.0f)
    {
        // The template is filled in completely before Put and Show, so the bar found afterwards
        // was made with these values. The increment of 7 is what the Increment command adds per
        // call.
        t = BarTemplate("bar");
        t->SetRange(range);
        t->SetCtrlSize(ctrlSize);
        t->SetPos(pos);
        t->SetBarStartOffset(start);
        t->SetBarEndOffset(end);
        t->SetIncrement(7.0f);
        t->SetProgressTexture(Tex("fill"));
        t->SetBackgroundTexture(Tex("back"));
        Put(0, "GPGB:bar", "bar");
        Show();
        return Find<GUIPROGRESSBAR>("bar");
    }
    DECALRESOURCE* Fill(GUIPROGRESSBAR* b) { return Decal(b->fillPiece); }
    GUIPROGRESSBARMASTER* t = nullptr;
};

// The fill of a bar at (0.5, 0.5): size, centre and right texture edge for value, offsets and Pos.
TEST(GuiProgressBar, FillIsCutFromTheLeftInProportionToTheValue)
{
    struct CASE {
        const char* what;
        VECTOR2 range;
        float value, start, end;
        VECTOR2 pos;
        float u; // the fill's part of the bar
    };
    const VECTOR2 c(0.5f, 0.1f);
    // The part is start + (1 - start - end) * fraction. With both offsets at 0.1 it runs from 0.1
    // at the minimum to 0.9 at the maximum. A reversed range works the same way: 2.5 in 10 to 0
    // gives (2.5 - 10) / (0 - 10) = 0.75. A range of no width gives 0, where the plain division
    // would have 0 below the line.
    const CASE cases[] = {
        {"quarter", {0, 100}, 25, 0, 0, {0, 0}, 0.25f},
        {"full", {0, 100}, 100, 0, 0, {0, 0}, 1.0f},
        {"empty", {0, 100}, 0, 0, 0, {0, 0}, 0.0f},
        {"offsets at the minimum", {0, 100}, 0, 0.1f, 0.1f, {0, 0}, 0.1f},
        {"offsets at the maximum", {0, 100}, 100, 0.1f, 0.1f, {0, 0}, 0.9f},
        {"shifted range", {-50, 50}, 0, 0, 0, {0.2f, -0.3f}, 0.5f},
        {"empty range", {5, 5}, 5, 0, 0, {0, 0}, 0.0f},
        {"reversed range", {10, 0}, 10, 0, 0, {0, 0}, 0.0f},
        {"reversed range, low end", {10, 0}, 2.5f, 0, 0, {0, 0}, 0.75f},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        BARWORLD w;
        GUIPROGRESSBAR* b = w.Bar(k.range, c, k.pos, k.start, k.end);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetControlType(), 2);
        b->SetValue(k.value);
        // The first frame applies the value to the pieces before they are read.
        w.Frame(0.0f, 0.1f);
        DECALRESOURCE* fill = w.Fill(b);
        ASSERT_NE(fill, nullptr);
        EXPECT_NEAR(b->FillFraction(), k.u, 1e-6f);
        EXPECT_NEAR(fill->scale.x, k.u * c.x, 1e-6f);
        EXPECT_NEAR(fill->scale.y, c.y, 1e-6f);
        // Offset (Pos.x - (1 - u) / 2 * C.x, Pos.y) from the bar's centre: the left edge stays.
        EXPECT_NEAR(fill->GetScreenPos().x, 0.5f + k.pos.x - (1.0f - k.u) * 0.5f * c.x, 1e-6f);
        EXPECT_NEAR(fill->GetScreenPos().y, 0.5f + k.pos.y, 1e-6f);
        // In the quarter case the fill is 0.125 wide and centred at 0.5 - 0.75 / 2 * 0.5 = 0.3125,
        // so its left edge is at 0.25, the same as for a full bar.
        EXPECT_NEAR(fill->GetScreenPos().x - fill->scale.x / 2, 0.5f + k.pos.x - c.x / 2, 1e-6f);
        // Without a material the frame is the whole texture: u from 0 to the fill's part.
        EXPECT_FLOAT_EQ(fill->uvState.uA, 0.0f);
        // The texture is cut by the same part as the width, so the picture is uncovered and not
        // squeezed.
        EXPECT_NEAR(fill->uvState.uB, k.u, 1e-6f);
        EXPECT_FLOAT_EQ(fill->uvState.vA, 0.0f);
        EXPECT_FLOAT_EQ(fill->uvState.vB, 1.0f);
        DECALRESOURCE* back = w.Decal(b->backgroundPiece);
        ASSERT_NE(back, nullptr);
        EXPECT_FLOAT_EQ(back->scale.x, c.x);
        // The background sits one step below the fill in the draw order; with equal values the
        // fill could end up hidden.
        EXPECT_EQ(back->zSort + 1, fill->zSort);
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
    }
}

TEST(GuiProgressBar, ValueIsClampedAndStepped)
{
    BARWORLD w;
    GUIPROGRESSBAR* b = w.Bar(VECTOR2(0, 100), VECTOR2(0.5f, 0.1f));
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->GetValue(), 0.0f) << "starts at the range's minimum";
    b->SetValue(150.0f);
    EXPECT_FLOAT_EQ(b->GetValue(), 100.0f);
    b->SetValue(-3.0f);
    EXPECT_FLOAT_EQ(b->GetValue(), 0.0f);
    b->SetValue(20.0f);
    // 20 - 30 is -10, which is clamped to 0. The command still returns true.
    EXPECT_TRUE(Command(*b, GUIPROGRESSBAR::s_commands, "IncrementByValue", {Float(-30.0f)}).GetBool());
    EXPECT_FLOAT_EQ(b->GetValue(), 0.0f);
    EXPECT_TRUE(Command(*b, GUIPROGRESSBAR::s_commands, "Increment", {}).GetBool());
    EXPECT_TRUE(Command(*b, GUIPROGRESSBAR::s_commands, "Increment", {}).GetBool());
    // Two steps of 7 from 0.
    EXPECT_FLOAT_EQ(b->GetValue(), 14.0f);
    // The width is read without a frame in between: a change of value reaches the fill at once.
    EXPECT_NEAR(w.Fill(b)->scale.x, 0.14f * 0.5f, 1e-6f);
}

TEST(GuiProgressBar, ValueOutsideAChangedRangeIsReportedAndLeavesThePieces)
{
    // Two ways to a value that the range does not hold: the range moves away from under a valid
    // value, or the value is not a number, which clamping by comparison does not have to catch.
    for (const char* what : {"range", "nan"}) {
        SCOPED_TRACE(what);
        BARWORLD w;
        GUIPROGRESSBAR* b = w.Bar(VECTOR2(0, 100), VECTOR2(0.5f, 0.1f));
        ASSERT_NE(b, nullptr);
        b->SetValue(50.0f);
        w.Frame(0.0f, 0.1f);
        const float width = w.Fill(b)->scale.x;
        // Drops reports from the setup, so the check below sees only the one caused by the bad
        // value.
        w.errors.Take();
        if (std::string(what) == "range") {
            // The value stays 50 while the range now starts at 60. The template change alone does
            // not touch the bar; marking the size as changed and calling Actualize makes it look
            // at the range again.
            w.t->SetRange(VECTOR2(60, 100));
            b->InvalidateSize();
            b->Actualize();
        } else {
            b->SetValue(std::numeric_limits<float>::quiet_NaN());
        }
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"Value for progress bar out of range"});
        // The fill keeps the width it had at 50 instead of taking one worked out from a bad value.
        EXPECT_FLOAT_EQ(w.Fill(b)->scale.x, width);
        EXPECT_NE(b->dirty & GUICONTROL::CHANGED_SIZE, 0u) << "the changed bits stay set";
    }
}

// The fill's frame is a cell of its material's flip book (the default font's 16 x 8 grid): the
// cut runs from that cell's left edge.
TEST(GuiProgressBar, FillRectIsTheFlipBookCellOfTheTexturesFrame)
{
    BARWORLD w;
    GUIPROGRESSBARMASTER* t = w.BarTemplate("cell");
    t->SetRange(VECTOR2(0, 1));
    // The fill uses frame 17 of a material that has a flip book, unlike the textures in the tests
    // above.
    t->SetProgressTexture(WIDGETWORLD::Tex(TEXTMANAGER::kDefaultMaterial, 17));
    w.Put(0, "GPGB:cell", "cell");
    w.Show();
    auto* b = w.Find<GUIPROGRESSBAR>("cell");
    ASSERT_NE(b, nullptr);
    DECALRESOURCE* fill = w.Fill(b);
    ASSERT_NE(fill, nullptr);
    SHADERMASTER* material = fill->Template()->GetShaderMaster();
    ASSERT_NE(material, nullptr);
    float cell[4];
    material->GetFlipBookFrameUV(17, cell);
    // Guards the test itself: if the material had no grid, the checks below would pass with the
    // whole texture.
    ASSERT_LT(cell[1] - cell[0], 0.5f) << "a cell, not the whole texture";
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(b->fillRect[i], cell[i]) << i;
    // The range is 0 to 1, so half the cell's width is shown, counted from the cell's own left
    // edge and not from 0. The first two elements of cell are the left and right edges, the last
    // two the v pair, which stays whole.
    b->SetValue(0.5f);
    EXPECT_FLOAT_EQ(fill->uvState.uA, cell[0]);
    EXPECT_FLOAT_EQ(fill->uvState.uB, cell[0] + (cell[1] - cell[0]) * 0.5f);
    EXPECT_FLOAT_EQ(fill->uvState.vA, cell[2]);
    EXPECT_FLOAT_EQ(fill->uvState.vB, cell[3]);
}

TEST(GuiProgressBar, NegativeCtrlSizeMirrorsThePieces)
{
    BARWORLD w;
    GUIPROGRESSBAR* b = w.Bar(VECTOR2(0, 1), VECTOR2(-0.5f, 0.2f));
    ASSERT_NE(b, nullptr);
    b->SetValue(1.0f);
    w.Frame(0.0f, 0.1f);
    // The value is at its maximum, so the fill has the bar's full width and keeps the minus sign;
    // the background must be mirrored with it.
    EXPECT_FLOAT_EQ(w.Fill(b)->scale.x, -0.5f);
    EXPECT_FLOAT_EQ(w.Decal(b->backgroundPiece)->scale.x, -0.5f);
}

TEST(GuiProgressBar, CopyTakesValueAndFill)
{
    BARWORLD w;
    GUIPROGRESSBAR* a = w.Bar(VECTOR2(0, 10), VECTOR2(0.5f, 0.1f));
    ASSERT_NE(a, nullptr);
    a->SetValue(4.0f);
    // Set on the control and not on the template, so the copy can only have it from a; b is made
    // from the same template.
    a->SetBackground(WIDGETWORLD::Tex("bg", 2));
    auto* b = new GUIPROGRESSBAR(w.t, w.t->id, nullptr, nullptr); // the GUI deletes it once closed
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_FLOAT_EQ(b->GetValue(), 4.0f);
    EXPECT_STREQ(b->GetBackground().name.CStr(), "bg");
    EXPECT_EQ(b->GetBackground().frame, 2);
    b->CloseControl();
    DECALRESOURCE* fill = w.Fill(a);
    ASSERT_NE(fill, nullptr);
    EXPECT_STREQ(fill->master->ShortName(), "bg");
}

} // namespace
