// Labels and pictures on a screen: the label's localised and script texts, literal texts from
// outside, tag parsing, wrapping in the control's box and line spacing; the picture's piece and
// corners.
#include "WidgetWorld.h"

#include "gui/system/GuiLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

// Template shared by the label tests: the default font in a box of 0.4 by 0.2, which a control's
// own size then scales. The font is set here because the captions are laid out character by
// character.
GUILABELMASTER* Label(WIDGETWORLD& w, const char* name, bool parseTags = true)
{
    GUILABELMASTER* t = w.LabelTemplate(name);
    t->SetFont(GUIWORLD::Text(TEXTMANAGER::kDefaultFont));
    t->SetCtrlSize(VECTOR2(0.4f, 0.2f));
    t->SetParseTags(parseTags);
    return t;
}

// Text, colour and alignment travel from the template to the caption when the screen is shown; a
// script can then change the text through the attribute.
TEST(GuiLabel, LocalisedTextShowsAndAScriptTextReplacesIt)
{
    WIDGETWORLD w;
    GUILABELMASTER* t = Label(w, "title");
    // This is the key and not the text itself; the words come from the localised entry of that
    // name, which has to exist before the screen is shown.
    t->SetUnistring(GUIWORLD::Text("TITLE"));
    t->SetTextColor(RGB(200, 100, 0));
    t->SetTextAlignment(TEXTRESOURCE::HALIGN_RIGHT);
    w.Localised("TITLE", u"Welcome");
    w.Put(0, "GLBL:title", "title");
    w.Show();
    auto* l = w.Find<GUILABEL>("title");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetControlType(), 9);
    TEXTRESOURCE* c = w.Caption(l->caption);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(WIDGETWORLD::Shown(c), u"Welcome");
    EXPECT_EQ(c->BaseColor(), RGB(200, 100, 0));
    EXPECT_EQ(c->HAlign(), TEXTRESOURCE::HALIGN_RIGHT);

    // The script attribute goes through the attribute table.
    const ATTINFO* row = l->FindAttribute("Text", -1);
    ASSERT_NE(row, nullptr);
    SRESULT value;
    value.SetUnicodeString(u"Changed");
    l->SetAttribute(*row, value, 0);
    // The pointer from before the change is used again: a new text goes into the same caption and
    // does not replace it.
    EXPECT_EQ(WIDGETWORLD::Shown(c), u"Changed");
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
}

// A tagged text: parsed with ParseTags on (its script runs), shown as it stands with it off, and
// never run when it comes from outside through SetLiteralText.
TEST(GuiLabel, TagsRunOnlyWhenParsedAndNeverForLiteralTexts)
{
    // One way of setting the tagged text, with the number of script runs it must cause. The
    // character count, 9 for "@:Quit();", is compared where no script may run.
    struct CASE {
        const char* what;
        bool parseTags;
        bool literal;
        size_t runs;
        uint32_t characters;
    };
    const std::u16string tagged = u"@:Quit();";
    for (const CASE& k : {CASE{"parsed", true, false, 1, 0}, CASE{"tags off", false, false, 0, 9},
                          CASE{"literal", true, true, 0, 9}}) {
        SCOPED_TRACE(k.what);
        WIDGETWORLD w;
        Label(w, "name", k.parseTags);
        w.Put(0, "GLBL:name", "name");
        w.Show();
        auto* l = w.Find<GUILABEL>("name");
        ASSERT_NE(l, nullptr);
        // Leaves out scripts that ran while the screen was built, so that the count below belongs
        // to this text alone.
        w.interpreter->runs.clear();
        if (k.literal)
            l->SetLiteralText(tagged.c_str());
        else
            l->SetText(tagged.c_str());
        TEXTRESOURCE* c = w.Caption(l->caption);
        ASSERT_NE(c, nullptr);
        // The characters are counted after a step of the caption, which also gives a script in the
        // text its chance to run.
        c->Step();
        EXPECT_EQ(w.interpreter->runs.size(), k.runs);
        if (k.runs == 0) {
            EXPECT_EQ(WIDGETWORLD::Shown(c), tagged);
            EXPECT_EQ(c->CharacterCount(), k.characters);
        }
    }
}

TEST(GuiLabel, WideTextWrapsInsideTheControlsBox)
{
    WIDGETWORLD w;
    GUILABELMASTER* t = Label(w, "long");
    t->SetTextSize(VECTOR2(0.02f, 0.02f));
    // A control size of 0.5 by 1 narrows the template's box of 0.4 by 0.2 to 0.2 by 0.2, which is
    // the width the lines must keep to.
    w.Put(0, "GLBL:long", "long", VECTOR2(0.0f, 0.0f), VECTOR2(0.5f, 1.0f));
    w.Show();
    auto* l = w.Find<GUILABEL>("long");
    ASSERT_NE(l, nullptr);
    l->SetText(u"one two three four five six seven eight nine ten eleven twelve");
    w.Frame(0.0f, 0.1f);
    TEXTRESOURCE* c = w.Caption(l->caption);
    ASSERT_NE(c, nullptr);
    c->Step();
    EXPECT_FLOAT_EQ(c->TextBox().x, 0.4f * 0.5f);
    EXPECT_FLOAT_EQ(c->TextBox().y, 0.2f * 1.0f);
    int breaks = 0;
    // The width of a line is taken as the distance from its first character to the furthest one.
    // Positions are compared, so the width of the last character is not part of it.
    float widest = 0.0f, lineStart = 0.0f;
    bool atStart = true;
    for (uint32_t i = 0; i < c->CharacterCount(); ++i) {
        // A character may have no decal. It is then passed over for the width but still asked
        // below whether it ends a line.
        DECALRESOURCE* d = c->CharacterDecal(i);
        if (d && atStart) {
            lineStart = d->GetScreenPos().x;
            atStart = false;
        }
        if (d)
            widest = std::max(widest, d->GetScreenPos().x - lineStart);
        if (c->IsLineEnd(i)) {
            ++breaks;
            atStart = true;
        }
    }
    EXPECT_GE(breaks, 2) << "62 characters of 0.02 do not fit in 0.2";
    EXPECT_LE(widest, 0.2f);
}

// The caption starts with a factor of 1 after Init; the template's 1.75 arrives with the first
// Actualize, so both states are checked in turn.
TEST(GuiLabel, FirstActualizeTakesTheTemplatesLineSpacing)
{
    WIDGETWORLD w;
    GUILABELMASTER* t = Label(w, "spaced");
    t->SetLineSpacingFactor(1.75f);
    auto* l = new GUILABEL(t, t->id, nullptr, nullptr); // the GUI deletes it once closed
    l->Init();
    TEXTRESOURCE* c = w.Caption(l->caption);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->LineSpacingFactor(), 1.0f);
    l->Actualize();
    EXPECT_FLOAT_EQ(c->LineSpacingFactor(), 1.75f);
    l->CloseControl();
    // Closing gives up the caption at once, while the label itself can still be read.
    EXPECT_FALSE(l->caption.IsSet());
}

TEST(GuiPicture, OnePieceScaledByTheControlAndCornersByCommand)
{
    WIDGETWORLD w;
    GUIPICTUREMASTER* t = w.PictureTemplate("logo");
    t->SetTexture(WIDGETWORLD::Tex("bg", 1));
    t->SetCtrlSize(VECTOR2(0.3f, 0.6f));
    w.Put(0, "GPCT:logo", "logo", VECTOR2(0.0f, 0.0f), VECTOR2(2.0f, 1.0f));
    w.Show();
    w.Frame(0.0f, 0.1f);
    auto* p = w.Find<GUIPICTURE>("logo");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetControlType(), 10);
    DECALRESOURCE* d = w.Decal(p->piece);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Active());
    EXPECT_EQ(d->Frame(), 1);
    // The piece is scaled by template size times control size: 0.3 * 2 = 0.6 across and 0.6 * 1 =
    // 0.6 down.
    EXPECT_FLOAT_EQ(d->scale.x, 0.3f * 2.0f);
    EXPECT_FLOAT_EQ(d->scale.y, 0.6f);
    // A relative position of 0 is the middle of the screen, which is 0.5 in screen coordinates.
    EXPECT_FLOAT_EQ(d->GetScreenPos().x, 0.5f);

    SRESULT c[4];
    // Each corner gets its own pair, such as (2, 2.5) for corner 2, so that swapped corners or
    // swapped axes would be noticed.
    for (int i = 0; i < 4; ++i)
        c[i].SetV3(VECTOR3(float(i), float(i) + 0.5f, 0.0f));
    EXPECT_TRUE(Command(*p, GUIPICTURE::s_commands, "SetBackgroundVertices", {c[0], c[1], c[2], c[3]}).GetBool());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d->vertices[i].x, float(i));
        EXPECT_FLOAT_EQ(d->vertices[i].y, float(i) + 0.5f);
    }
    p->CloseControl();
    EXPECT_FALSE(p->piece.IsSet());
}

} // namespace

// A label's text is drawn by the passes its layer is drawn by: every character decal carries the
// layer's render mask, for the first text and for a longer one set later.
TEST(GuiLabel, CharacterDecalsTakeTheRenderMaskOfTheLayer)
{
    // The last mask, 48, has two bits set (16 + 32), which shows that the mask is taken over
    // whole.
    for (const uint32_t mask : {1u, 16u, 48u}) {
        SCOPED_TRACE(mask);
        WIDGETWORLD w;
        // Set before the label exists, so its caption is made under this mask.
        w.gui->MainLayer()->renderMask = int32_t(mask);
        Label(w, "name");
        w.Put(0, "GLBL:name", "name");
        w.Show();
        auto* l = w.Find<GUILABEL>("name");
        ASSERT_NE(l, nullptr);
        TEXTRESOURCE* c = w.Caption(l->caption);
        ASSERT_NE(c, nullptr);
        // The second text has 15 characters against 4, so it needs decals that the first did not,
        // and these must get the mask as well.
        for (const char16_t* text : {u"Rook", u"Rook and Bishop"}) {
            l->SetText(text);
            w.Frame(0.0f, 0.1f);
            c->Step();
            ASSERT_GT(c->CharacterCount(), 0u);
            uint32_t seen = 0;
            for (uint32_t i = 0; i < c->CharacterCount(); ++i)
                if (DECALRESOURCE* d = c->CharacterDecal(i)) {
                    EXPECT_EQ(d->EffectiveLayerMask(), mask) << "character " << i;
                    ++seen;
                }
            // Guards against a loop that found no decals and so checked nothing: "Rook" alone has
            // to give four.
            EXPECT_GT(seen, 3u);
        }
    }
}
