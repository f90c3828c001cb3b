// Push buttons on a screen: skins and caption made by Init, the rollover swap, placement pushed
// into the pieces, background replacement and corners, the caption's text and scale, and a click
// through the router.
#include "WidgetWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace guitest;

namespace {

constexpr int MOVE = INPUTMOUSENOTIFY::MOVE;
constexpr int DOWN = INPUTMOUSENOTIFY::LEFT_DOWN;
constexpr int UP = INPUTMOUSENOTIFY::LEFT_UP;

// The unit square around the origin, x changing slowest. ExpectCorners compares index by index, so
// this order is part of the expectation and not only the set of points.
const VECTOR3 kUnit[4] = {VECTOR3(0.5f, 0.5f, 0.0f), VECTOR3(0.5f, -0.5f, 0.0f), VECTOR3(-0.5f, 0.5f, 0.0f),
                          VECTOR3(-0.5f, -0.5f, 0.0f)};

// A null decal ends only this helper, because ASSERT returns from the function it stands in. The
// calling test carries on, so a test that reads the decal afterwards needs its own null check.
void ExpectCorners(const DECALRESOURCE* d, const VECTOR3* corners)
{
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d->vertices[i].x, corners[i].x);
        EXPECT_FLOAT_EQ(d->vertices[i].y, corners[i].y);
        EXPECT_FLOAT_EQ(d->vertices[i].z, corners[i].z);
    }
}

// A captioned button "ok" with both skins, CtrlSize (0.5, 0.25), at the screen's centre (where
// the pointer starts) or at (0.8, 0.8), away from it.
GUIBUTTONMASTER* OkButton(WIDGETWORLD& w, bool font = true, bool centre = false)
{
    // The template is returned so that a test can still change it before the screen is shown.
    // Leaving out the font is what leaves out the caption.
    GUIBUTTONMASTER* t = w.ButtonTemplate("ok");
    t->SetCtrlSize(VECTOR2(0.5f, 0.25f));
    t->SetTexture(WIDGETWORLD::Tex("bg", 2));
    t->SetRolloverTexture(WIDGETWORLD::Tex("ro"));
    if (font)
        t->SetFont(GUIWORLD::Text(TEXTMANAGER::kDefaultFont));
    t->SetUnistring(GUIWORLD::Text("OK_TEXT"));
    t->SetTextAlignment(TEXTRESOURCE::HALIGN_LEFT);
    t->SetTextAlignmentV(TEXTRESOURCE::VALIGN_BOTTOM);
    t->SetTextColor(RGB(10, 20, 30));
    t->SetOnClick(GUIWORLD::Script("click ok"));
    t->SetOnMouseOver(GUIWORLD::Script("over ok"));
    t->SetOnMouseOut(GUIWORLD::Script("out ok"));
    w.Localised("OK_TEXT", u"Fine");
    // Placement is an offset from the screen's centre: 0.5 + 0.3 = 0.8 on both axes, which is
    // where the click test aims.
    w.Put(0, "GBUT:ok", "ok", centre ? VECTOR2(0.0f, 0.0f) : VECTOR2(0.3f, 0.3f));
    return t;
}

TEST(GuiButton, InitMakesTheSkinsAndTheCaption)
{
    WIDGETWORLD w;
    OkButton(w);
    w.gui->SetScreen("screen"); // before the cursor hovers (focuses) its first control
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    DECALRESOURCE* bg = w.Decal(b->backgroundPiece);
    DECALRESOURCE* ro = w.Decal(b->rolloverPiece);
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(ro, nullptr);
    // The skin checks below hold only for an unfocused button, since focus would have the rollover
    // showing in place of the background.
    ASSERT_FALSE(b->hasFocus);
    EXPECT_TRUE(bg->Active());
    EXPECT_FALSE(ro->Active());
    EXPECT_EQ(bg->Frame(), 2);
    ExpectCorners(bg, kUnit);
    ExpectCorners(ro, kUnit);

    TEXTRESOURCE* c = w.Caption(b->caption);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(WIDGETWORLD::Shown(c), u"Fine");
    EXPECT_EQ(std::u16string(b->GetText()), u"Fine");
    EXPECT_EQ(c->HAlign(), TEXTRESOURCE::HALIGN_LEFT);
    EXPECT_EQ(c->VAlign(), TEXTRESOURCE::VALIGN_BOTTOM);
    EXPECT_EQ(c->BaseColor(), RGB(10, 20, 30));
    EXPECT_FLOAT_EQ(c->LineSpacingFactor(), 1.0f);
    // Compares addresses only: the caption must be grouped under the very layer object that holds
    // the button.
    EXPECT_EQ(c->RenderGroup(), static_cast<void*>(b->Layer()));
    EXPECT_EQ(b->GetControlType(), 6);

    // Clickable although its template has no mouse area: a click at its centre runs OnClick.
    EXPECT_TRUE(b->HasMouseArea());
    EXPECT_TRUE(b->registered);
    // Cursors collect their clickables in a deferred rebuild. Without this flush the click could
    // be tested against a list that does not yet hold the button.
    CURSORMANAGER::FlushRebuilds();
    // Reading the recorded scripts also empties the record, so scripts run while the screen was
    // showing cannot be mistaken for the click's.
    w.Runs();
    w.Mouse(MOVE, .8f, .8f);
    w.Mouse(DOWN, .8f, .8f);
    w.Mouse(UP, .8f, .8f);
    // The filter keeps scripts that begin with "click" and returns the rest of their text, so
    // "click ok" gives "ok" and a hover script from the move does not count.
    EXPECT_EQ(w.Runs("click"), std::vector<std::string>{"ok"});
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
}

TEST(GuiButton, WithoutFontThereIsNoCaptionAndSetTextOnlyStores)
{
    WIDGETWORLD w;
    OkButton(w, false);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->caption.IsSet());
    EXPECT_EQ(std::u16string(b->GetText()), u""); // the localised text goes only to a caption
    // With no caption to lay out again, a new text must leave the dirty flags exactly as they
    // were, whatever they held after showing.
    const uint32_t before = b->dirty;
    b->SetText(u"stored");
    EXPECT_EQ(std::u16string(b->GetText()), u"stored");
    EXPECT_EQ(b->dirty, before);
}

TEST(GuiButton, RolloverSwapsTheSkinsAfterTheScripts)
{
    WIDGETWORLD w;
    OkButton(w);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    DECALRESOURCE* bg = w.Decal(b->backgroundPiece);
    DECALRESOURCE* ro = w.Decal(b->rolloverPiece);
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(ro, nullptr);
    // This puts the button back into its resting state, background on and rollover off. Clearing
    // the record on the next line lets the run counts below start from zero.
    b->RunOnMouseOut(); // the screen focuses its first control on showing
    w.Runs();
    // Both start at the opposite of what is expected, so the checks fail if the script never runs.
    bool bgAtScript = false, roAtScript = true;
    // Called while a script is being run, so it samples the skins at that moment. Both runs write
    // the same two variables, and the values must be checked before the next run overwrites them.
    w.interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN&) {
        bgAtScript = bg->Active();
        roAtScript = ro->Active();
    };
    b->RunOnMouseOver();
    EXPECT_TRUE(bgAtScript) << "the clickable base runs first";
    EXPECT_FALSE(roAtScript);
    EXPECT_TRUE(ro->Active());
    EXPECT_FALSE(bg->Active());
    ASSERT_EQ(w.interpreter->runs.size(), 1u);
    EXPECT_EQ(w.interpreter->runs[0].text, "over ok");

    b->RunOnMouseOut();
    ASSERT_EQ(w.interpreter->runs.size(), 2u);
    EXPECT_EQ(w.interpreter->runs[1].text, "out ok");
    EXPECT_EQ(w.interpreter->runs[1].context, b->id);
    // During the out script the background is still off, which shows that the scripts come first
    // in this direction as well.
    EXPECT_FALSE(bgAtScript) << "the out script runs before the swap back";
    EXPECT_FALSE(ro->Active());
    EXPECT_TRUE(bg->Active());
}

TEST(GuiButton, ActualizePushesScaleAndZSortIntoPiecesAndCaption)
{
    WIDGETWORLD w;
    GUIBUTTONMASTER* t = OkButton(w);
    t->SetTextSize(VECTOR2(0.04f, 0.08f));
    // Index 0 was already placed by OkButton; this gives that slot an uneven size, so that a
    // mix-up of x and y shows in the products below.
    w.Put(0, "GBUT:ok", "ok", VECTOR2(0.0f, 0.0f), VECTOR2(2.0f, 0.5f));
    w.screen->SetControlZSort(0, 7);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    b->SetTextScale(1.5f);
    w.Frame(0.0f, 0.1f);
    // The expected scales below are products with these sizes, so a wrong size stops the test here
    // instead of failing every line after it.
    const VECTOR2 abs = b->GetAbsSize();
    ASSERT_FLOAT_EQ(abs.x, 2.0f);
    ASSERT_FLOAT_EQ(abs.y, 0.5f);
    DECALRESOURCE* bg = w.Decal(b->backgroundPiece);
    DECALRESOURCE* ro = w.Decal(b->rolloverPiece);
    TEXTRESOURCE* c = w.Caption(b->caption);
    ASSERT_TRUE(bg && ro && c);
    // A piece's scale is CtrlSize times absolute size on each axis: 0.5 * 2 = 1 and 0.25 * 0.5 =
    // 0.125. The caption's text box follows the same rule.
    EXPECT_FLOAT_EQ(bg->scale.x, 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(bg->scale.y, 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(ro->scale.x, 0.5f * 2.0f);
    const int32_t z = b->GetAbsZSort();
    // The control's pieces take three consecutive sort values, starting at its own: background,
    // rollover, caption.
    EXPECT_EQ(bg->zSort, z + 0);
    EXPECT_EQ(ro->zSort, z + 1);
    EXPECT_EQ(c->zSort, z + 2);
    // Text size, text scale and absolute size multiply: 0.04 * 1.5 * 2 = 0.12 across and 0.08 *
    // 1.5 * 0.5 = 0.06 down.
    EXPECT_FLOAT_EQ(c->scale.x, 0.04f * 1.5f * 2.0f);
    EXPECT_FLOAT_EQ(c->scale.y, 0.08f * 1.5f * 0.5f);
    EXPECT_FLOAT_EQ(c->TextBox().x, 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(c->TextBox().y, 0.25f * 0.5f);
    // The frame has consumed the pending changes; a flag left set here would mean the placement is
    // still owed.
    EXPECT_EQ(b->dirty & GUICONTROL::CHANGED_ALL, 0u);
}

TEST(GuiButton, TextScaleResizesTheCaptionOnlyWhenItChanges)
{
    WIDGETWORLD w;
    OkButton(w);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    // A frame first, so that the size flag left over from showing is gone and the next checks see
    // only what SetTextScale does.
    w.Frame(0.0f, 0.1f);
    TEXTRESOURCE* c = w.Caption(b->caption);
    ASSERT_NE(c, nullptr);
    const float before = c->scale.x;
    // The scale is already 1, so setting it again must not ask for a new layout.
    b->SetTextScale(1.0f);
    EXPECT_EQ(b->dirty & GUICONTROL::CHANGED_SIZE, 0u);
    b->SetTextScale(2.0f);
    EXPECT_NE(b->dirty & GUICONTROL::CHANGED_SIZE, 0u);
    EXPECT_FLOAT_EQ(c->scale.x, before) << "resized only at the next Actualize";
    b->Actualize();
    EXPECT_FLOAT_EQ(c->scale.x, before * 2.0f);
}

TEST(GuiButton, EmptyBackgroundRemovesThePieceAndANameBringsItBackWithTheCorners)
{
    WIDGETWORLD w;
    OkButton(w);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    const VECTOR3 corners[4] = {VECTOR3(1, 2, 0), VECTOR3(3, 4, 0), VECTOR3(5, 6, 0), VECTOR3(7, 8, 0)};
    b->SetBackgroundVertices(corners);
    // The live piece takes the corners at once, with no frame in between.
    ExpectCorners(w.Decal(b->backgroundPiece), corners);

    b->SetBackground(WIDGETWORLD::Tex(""));
    EXPECT_FALSE(b->backgroundPiece.IsSet());
    // The corners are kept by the control and not by the piece, so the new piece gets the custom
    // ones although the old one is gone.
    b->SetBackground(WIDGETWORLD::Tex("back", 3));
    DECALRESOURCE* d = w.Decal(b->backgroundPiece);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->master->ShortName(), "back");
    EXPECT_TRUE(d->Active());
    EXPECT_EQ(d->Frame(), 3);
    ExpectCorners(d, corners);
    // No frame has run since the piece was made. Its scale is already CtrlSize.x times an absolute
    // size of 1, so 0.5.
    EXPECT_FLOAT_EQ(d->scale.x, 0.5f) << "placed anew at once";
}

TEST(GuiButton, CornersSetBeforeInitAreResetByInit)
{
    WIDGETWORLD w;
    GUIBUTTONMASTER* t = OkButton(w);
    // Built by hand and not by a screen, which leaves a gap between construction and Init in which
    // the setters can be tried.
    auto* b = new GUIBUTTON(t, t->id, nullptr, nullptr); // the GUI deletes it once closed
    const VECTOR3 corners[4] = {VECTOR3(1, 1, 1), VECTOR3(2, 2, 2), VECTOR3(3, 3, 3), VECTOR3(4, 4, 4)};
    b->SetBackgroundVertices(corners);
    // Before Init there is no piece to receive the corners, so they can only be seen in the
    // control's own copy.
    EXPECT_FLOAT_EQ(b->backgroundCorners[3].x, 4.0f);
    b->SetBackground(WIDGETWORLD::Tex("back"));
    EXPECT_FALSE(b->backgroundPiece.IsSet()) << "setters before Init only store";
    b->Init();
    // Init writes the unit square over the stored corners, so custom corners have to be set after
    // it.
    ExpectCorners(w.Decal(b->backgroundPiece), kUnit);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(b->backgroundCorners[i].x, kUnit[i].x);
    b->CloseControl();
    // Closing lets go of the pieces and the caption, leaving both handles unset.
    EXPECT_FALSE(b->backgroundPiece.IsSet());
    EXPECT_FALSE(b->caption.IsSet());
}

TEST(GuiButton, ScreenPositionsGiveCornersInTheControlsUnits)
{
    WIDGETWORLD w;
    OkButton(w, true, true);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    // The conversion below is relative to this position, so it is pinned down first.
    ASSERT_FLOAT_EQ(b->GetAbsScreenPos().x, 0.5f);
    ASSERT_FLOAT_EQ(b->GetAbsScreenPos().y, 0.5f);
    // Each corner is (control position - point) / CtrlSize, at an absolute size of 1. For the
    // first, (0.5 - 0.75) / 0.5 = -0.5; for the second, (0.5 - 0.625) / 0.25 = -0.5 in y. The sign
    // is turned round: a point to the right gives a negative x.
    const VECTOR3 expected[4] = {VECTOR3(-0.5f, 0, 0), VECTOR3(0, -0.5f, 0), VECTOR3(0.5f, 0.5f, 0), VECTOR3(0, 0, 0)};
    Command(*b, GUIBUTTON::s_commands, "SetBackgroundVerticesScreenPos",
            {V2(0.75f, 0.5f), V2(0.5f, 0.625f), V2(0.25f, 0.375f), V2(0.5f, 0.5f)});
    ExpectCorners(w.Decal(b->backgroundPiece), expected);

    SRESULT a, c2, c3, c4;
    a.SetV3(VECTOR3(0.1f, 0.2f, 0.3f));
    c2.SetV3(VECTOR3(0.4f, 0.5f, 0.6f));
    c3.SetV3(VECTOR3(0.7f, 0.8f, 0.9f));
    c4.SetV3(VECTOR3(1.0f, 1.1f, 1.2f));
    // Unlike the screen-position command, this one takes corners already in the control's units
    // and passes them on unchanged, z included.
    const SRESULT r = Command(*b, GUIBUTTON::s_commands, "SetRolloverVertices", {a, c2, c3, c4});
    EXPECT_TRUE(r.GetBool());
    const VECTOR3 rollover[4] = {VECTOR3(0.1f, 0.2f, 0.3f), VECTOR3(0.4f, 0.5f, 0.6f), VECTOR3(0.7f, 0.8f, 0.9f),
                                 VECTOR3(1.0f, 1.1f, 1.2f)};
    ExpectCorners(w.Decal(b->rolloverPiece), rollover);
}

// Texts from 0 to 600 units: at most 511 kept, copied only up to their terminator (a short text
// in a short buffer is not read beyond).
TEST(GuiButton, TextIsCopiedUpToItsEndAndCutAt511Units)
{
    WIDGETWORLD w;
    OkButton(w);
    w.Show();
    GUIBUTTON* b = w.Find<GUIBUTTON>("ok");
    ASSERT_NE(b, nullptr);
    struct CASE {
        size_t length;
        size_t kept;
    };
    // 511 and 512 straddle the limit: the first is kept whole, the second loses one unit.
    for (const CASE& k : {CASE{0, 0}, CASE{3, 3}, CASE{511, 511}, CASE{512, 511}, CASE{600, 511}}) {
        SCOPED_TRACE(k.length);
        // With no spare room after the terminator, a copy of a fixed 512 units would leave the
        // allocation, where a memory checker can catch it.
        auto source = std::make_unique<char16_t[]>(k.length + 1); // exactly its size
        for (size_t i = 0; i < k.length; ++i)
            source[i] = char16_t(u'a' + i % 26);
        source[k.length] = 0;
        b->SetText(source.get());
        EXPECT_EQ(std::u16string(b->GetText()), std::u16string(source.get(), k.kept));
        EXPECT_EQ(WIDGETWORLD::Shown(w.Caption(b->caption)), std::u16string(source.get(), k.kept));
    }
    // A localised caption of 600 units shows its first 511.
    std::u16string longText(600, u'x');
    // Index 510 is the last unit kept and 511 the first one cut, so a limit that is off by one
    // either loses the y or lets the z in.
    longText[510] = u'y';
    longText[511] = u'z';
    w.Localised("LONG", longText);
    GUIBUTTONMASTER* t = w.ButtonTemplate("long");
    t->SetFont(GUIWORLD::Text(TEXTMANAGER::kDefaultFont));
    t->SetUnistring(GUIWORLD::Text("LONG"));
    w.Put(1, "GBUT:long", "long");
    w.Show();
    GUIBUTTON* l = w.Find<GUIBUTTON>("long");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::u16string(l->GetText()), longText.substr(0, 511));
}

TEST(GuiButton, CopyTakesTextColourScaleAndBackground)
{
    WIDGETWORLD w;
    OkButton(w);
    // Both controls come from the same template, so any difference between them, and all that is
    // copied, lies in the controls themselves.
    w.Put(1, "GBUT:ok", "other", VECTOR2(0.3f, 0.0f));
    w.Show();
    GUIBUTTON* a = w.Find<GUIBUTTON>("ok");
    GUIBUTTON* b = w.Find<GUIBUTTON>("other");
    ASSERT_TRUE(a && b);
    a->SetText(u"copied");
    a->SetTextColor(RGB(1, 2, 3));
    a->SetTextScale(3.0f);
    a->SetBackground(WIDGETWORLD::Tex("back", 1));
    // The relative sort value belongs to the general control state, and checks that the copy is
    // not limited to button settings.
    a->SetRelZSort(4);
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_EQ(std::u16string(b->GetText()), u"copied");
    EXPECT_EQ(b->GetTextColor(), RGB(1, 2, 3));
    EXPECT_FLOAT_EQ(b->GetTextScale(), 3.0f);
    EXPECT_STREQ(b->GetBackground().name.CStr(), "back");
    EXPECT_EQ(b->GetBackground().frame, 1);
    EXPECT_EQ(b->GetRelZSort(), 4);
    // The caption and background that are already on screen change with the copy, not just the
    // stored values; no frame runs in between.
    EXPECT_EQ(w.Caption(b->caption)->BaseColor(), RGB(1, 2, 3));
    DECALRESOURCE* d = w.Decal(b->backgroundPiece);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->master->ShortName(), "back");
}

} // namespace
