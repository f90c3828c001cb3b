// Text resources in the default font: layout and alignment, colour, opacity, size and picture
// tags, wrapping in a text box, and what each change rebuilds.
#include "TextWorld.h"

#include "render/meshes/DecalMaster.h"
#include "render/meshes/DecalResource.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace texttest;

namespace {

constexpr float kEps = 1e-6f;

struct SHOWN {
    char16_t c;
    uint32_t position;
    DECALRESOURCE* decal;
};

// The characters that have a decal, in text order.
std::vector<SHOWN> Shown(const TEXTRESOURCE* t)
{
    std::vector<SHOWN> out;
    for (uint32_t i = 0; i < t->CharacterCount(); ++i)
        if (DECALRESOURCE* d = t->CharacterDecal(i))
            out.push_back({t->Text()[i], i, d});
    return out;
}

std::string Visible(const TEXTRESOURCE* t)
{
    std::string s;
    for (const SHOWN& c : Shown(t))
        s += char(c.c);
    return s;
}

bool SameColor(const RGB& a, const RGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class TEXTRESOURCETEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        font = world.DefaultFont();
        ASSERT_NE(font, nullptr);
        text = world.Text(font);
        ASSERT_NE(text, nullptr);
        text->SetScale(0.05f, 0.05f, 1.0f);
        text->SetScreenPosition(0.5f, 0.5f);
        world.errors.Take();
    }
    void Show(const char16_t* s)
    {
        text->SetText(s);
        text->Step();
    }
    DECALMASTER* Decals() { return dynamic_cast<DECALMASTER*>(world.decals->FindMaster(TEXTMANAGER::kDefaultMaterial)); }

    TEXTWORLD world;
    TEXTMASTER* font = nullptr;
    TEXTRESOURCE* text = nullptr;
};

TEST_F(TEXTRESOURCETEST, CentredLettersSitAroundTheOrigin)
{
    Show(u"AB");
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].decal->GetScreenPos().x, 0.4775f, kEps);
    EXPECT_NEAR(shown[0].decal->GetScreenPos().y, 0.5f, kEps);
    EXPECT_NEAR(shown[1].decal->GetScreenPos().x, 0.5225f, kEps);
    EXPECT_NEAR(shown[1].decal->GetScreenPos().y, 0.5f, kEps);
    for (const SHOWN& s : shown) {
        EXPECT_NEAR(s.decal->GetScale2D().x, 0.05f, kEps);
        EXPECT_NEAR(s.decal->GetScale2D().y, 0.0666667f, kEps);
        EXPECT_TRUE(s.decal->Active());
    }
    EXPECT_EQ(shown[0].decal->Frame(), 33);
    EXPECT_EQ(shown[1].decal->Frame(), 34);
    EXPECT_TRUE(world.errors.Take().empty());
}

struct ALIGNCASE {
    int32_t horizontal;
    bool box;
    float lineEnd; // right edge of the last letter
    float lineStart;
};

TEST_F(TEXTRESOURCETEST, HorizontalAlignmentWithAndWithoutBox)
{
    const float w = 2 * 0.9f * 0.05f;
    const ALIGNCASE cases[] = {
        {TEXTRESOURCE::HALIGN_RIGHT, false, 0.5f, 0.5f - w},
        {TEXTRESOURCE::HALIGN_LEFT, false, 0.5f + w, 0.5f},
        {TEXTRESOURCE::HALIGN_RIGHT, true, 1.0f, 1.0f - w},
        {TEXTRESOURCE::HALIGN_LEFT, true, w, 0.0f},
        {TEXTRESOURCE::HALIGN_CENTER, true, 0.5f + w / 2, 0.5f - w / 2},
    };
    for (const ALIGNCASE& c : cases) {
        text->SetAlignment(c.horizontal, TEXTRESOURCE::VALIGN_CENTER);
        if (c.box)
            text->SetTextBox(1.0f, 1.0f);
        Show(u"AB");
        const std::vector<SHOWN> shown = Shown(text);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_NEAR(shown[1].decal->GetScreenPos().x + 0.0225f, c.lineEnd, kEps) << c.horizontal << ' ' << c.box;
        EXPECT_NEAR(shown[0].decal->GetScreenPos().x - 0.0225f, c.lineStart, kEps) << c.horizontal << ' ' << c.box;
    }
}

struct COLORCASE {
    const char16_t* text;
    bool tags;
    const char* visible;
    std::vector<RGB> colors;
};

TEST_F(TEXTRESOURCETEST, ColourRunsFallBackToTheEnclosingColour)
{
    const RGB base(10, 20, 30), red(255, 0, 0), green(0, 255, 0);
    text->SetBaseColor(base);
    const COLORCASE cases[] = {
        {u"&:255 0 0;AB&;C", true, "ABC", {red, red, base}},
        {u"&:255 0 0;a&;b&:0 255 0;c&;d", true, "abcd", {red, base, green, base}},
        {u"&;A&:255 0 0;B&;C", true, "ABC", {base, red, base}}, // a close with no run of its own
        {u"&:255 0 0;AB&;C", false, "&:255 0 0;AB&;C", std::vector<RGB>(15, base)},
        {u"&:1 2;AB", true, "1 2AB", std::vector<RGB>(5, base)}, // wrong field count: the body stays
    };
    for (const COLORCASE& c : cases) {
        text->SetParseTags(c.tags);
        Show(c.text);
        EXPECT_EQ(Visible(text), c.visible);
        const std::vector<SHOWN> shown = Shown(text);
        ASSERT_EQ(shown.size(), c.colors.size()) << c.visible;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(SameColor(shown[i].decal->colour, c.colors[i])) << c.visible << " at " << i;
    }
    EXPECT_TRUE(Has(world.errors.Take(), "Error at scanning values for color in text _default - incorrect params"));
}

TEST_F(TEXTRESOURCETEST, SizeTagScalesTheCharactersAfterIt)
{
    Show(u"a%:2;bc");
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NEAR(shown[0].decal->GetScale2D().x, 0.05f, kEps);
    EXPECT_NEAR(shown[1].decal->GetScale2D().x, 0.1f, kEps);
    EXPECT_NEAR(shown[2].decal->GetScale2D().x, 0.1f, kEps);
    EXPECT_NEAR(shown[2].decal->GetScale2D().y, 2 * 0.05f / 0.75f, kEps);
    // Advances double too: a to b is half a small and half a big cell, b to c one big cell.
    const float ab = shown[1].decal->GetScreenPos().x - shown[0].decal->GetScreenPos().x;
    const float bc = shown[2].decal->GetScreenPos().x - shown[1].decal->GetScreenPos().x;
    EXPECT_NEAR(ab, 1.5f * 0.9f * 0.05f, kEps);
    EXPECT_NEAR(bc, 2.0f * 0.9f * 0.05f, kEps);
    // Centred on the whole width: 0.9 + 1.8 + 1.8 glyph units.
    EXPECT_NEAR(shown[0].decal->GetScreenPos().x, 0.5f - 4.5f * 0.05f / 2 + 0.0225f, kEps);
    // A closing size tag goes back to 1.
    Show(u"%:2;a%;b");
    EXPECT_NEAR(Shown(text)[1].decal->GetScale2D().x, 0.05f, kEps);
}

TEST_F(TEXTRESOURCETEST, PictureTagsAndTheirLimits)
{
    world.decals->CreateAndAddMaster("pic");
    std::u16string many;
    for (int i = 0; i < 17; ++i)
        many += u"{:pic 3 2 1.5 0.25}";
    Show((u"x{:pic 1 2 3}" + many).c_str());
    const std::vector<std::string> messages = world.errors.Take();
    EXPECT_TRUE(Has(messages, "  Error at scanning decal in text _default - incorrect params"));
    EXPECT_TRUE(Has(messages, "  Error at decal in text _default - max decal reached "));
    EXPECT_EQ(text->PictureCount(), 16u);
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 17u); // x and sixteen pictures
    EXPECT_EQ(shown[1].c, TEXTRESOURCE::kPictureBase);
    EXPECT_EQ(shown[16].c, TEXTRESOURCE::kPictureBase + 15);
    EXPECT_EQ(shown[1].decal->Frame(), 3);
    EXPECT_NEAR(shown[1].decal->GetScale2D().x, 2 * 0.05f, kEps);
    // Pictures advance by their width.
    EXPECT_NEAR(shown[2].decal->GetScreenPos().x - shown[1].decal->GetScreenPos().x, 1.5f * 0.05f, kEps);
    EXPECT_FLOAT_EQ(text->GetCharHorizontalSize(TEXTRESOURCE::kPictureBase + 3), 1.5f);
    EXPECT_FLOAT_EQ(text->GetCharHorizontalSize(TEXTRESOURCE::kPictureBase + 16), 0.0f);
    EXPECT_TRUE(Has(world.errors.Take(), "TEXTRESOURCE::GetCharHorizontalSize - Invalid code for extra decal"));
}

TEST_F(TEXTRESOURCETEST, ReservedCharactersPastTheRecordedRunsDrawNothing)
{
    // Typed or shown untagged: no run or picture stands behind them.
    text->SetParseTags(false);
    const char16_t typed[] = {u'a', TEXTRESOURCE::kColorRun, u'b', TEXTRESOURCE::kOpacityRun,
                              char16_t(TEXTRESOURCE::kPictureBase + 3), u'c', 0};
    Show(typed);
    EXPECT_EQ(Visible(text), "abc");
    for (const SHOWN& s : Shown(text))
        EXPECT_TRUE(SameColor(s.decal->colour, RGB(255, 255, 255)));
    EXPECT_TRUE(world.errors.Take().empty());
    // With tags, runs beyond those opened are not read either.
    text->SetParseTags(true);
    const char16_t extra[] = {u'&', u':', u'9', u' ', u'9', u' ', u'9', u';', u'a', TEXTRESOURCE::kColorRun, u'b', 0};
    Show(extra);
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(SameColor(shown[1].decal->colour, RGB(9, 9, 9)));
}

TEST_F(TEXTRESOURCETEST, RunListsRefuseAppendsPastTheirEnd)
{
    // Size tags leave no character behind, so a self-referring text appends runs without end.
    std::u16string closes;
    for (int i = 0; i < 200; ++i)
        closes += u"%;";
    world.script.Localised("X", (closes + u"[:X]").c_str());
    Show(u"a[:X]");
    const std::vector<std::string> messages = world.errors.Take();
    int overflows = 0;
    for (const std::string& m : messages)
        overflows += m == "TEXTRESOURCE::OnTag> too many size runs in text _default";
    EXPECT_EQ(overflows, 1);
    EXPECT_TRUE(Has(messages, "too many tag expansions"));
    // The parse failed: nothing shows until the text changes.
    for (const SHOWN& s : Shown(text))
        EXPECT_FLOAT_EQ(s.decal->GetScale2D().x, 0.0f);
    Show(u"b");
    EXPECT_EQ(Visible(text), "b");
    EXPECT_TRUE(world.errors.Take().empty());
}

TEST_F(TEXTRESOURCETEST, LiteralTextIsNeverParsed)
{
    world.script.Localised("B", u"z");
    world.script.Value("x", Wide(u"no"));
    text->SetLiteralText(u"@:x;[:B]");
    text->Step();
    EXPECT_EQ(Visible(text), "@:x;[:B]");
    EXPECT_TRUE(world.script.stub->evaluated.empty());
    // The next plain text is parsed again, in the text's own context.
    Show(u"@:x;[:B]");
    EXPECT_EQ(Visible(text), "noz");
    ASSERT_EQ(world.script.stub->contexts.size(), 1u);
    EXPECT_EQ(world.script.stub->contexts[0].serial, text->id.serial);
}

struct WRAPCASE {
    float spacing;
    int lineEnd; // position of the first line end
};

TEST_F(TEXTRESOURCETEST, WrappingInABoxFollowsTheBreakWidths)
{
    text->SetParseTags(false);
    text->SetScale(1.0f, 1.0f, 1.0f);
    text->SetTextBox(10.0f, 5.0f);
    // Every letter is 0.9 wide: trunc((spacing + 0.9) x 1000) summed passes 10000 at the
    // 12th letter without spacing, at the 11th with 0.1.
    const WRAPCASE cases[] = {{0.0f, 10}, {0.1f, 9}};
    for (const WRAPCASE& c : cases) {
        font->SetSpacingHorizontal(c.spacing);
        Show(u"aaaaaaaaaaaaaaaa");
        std::vector<int> ends;
        for (uint32_t i = 0; i < text->CharacterCount(); ++i)
            if (text->IsLineEnd(i))
                ends.push_back(int(i));
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends[0], c.lineEnd) << c.spacing;
        EXPECT_EQ(text->GetBreakWidth(u'a'), c.spacing == 0.0f ? 900 : 1000);
        // The letter after the line end starts the next line, one line lower.
        const std::vector<SHOWN> shown = Shown(text);
        EXPECT_NEAR(shown[size_t(c.lineEnd) + 1].decal->GetScreenPos().y - shown[0].decal->GetScreenPos().y,
                    1.0f / 0.75f, 1e-5f);
    }
    font->SetSpacingHorizontal(0.0f);
}

TEST_F(TEXTRESOURCETEST, EachChangeRebuildsOnlyWhatItNeeds)
{
    Show(u"abc");
    DECALMASTER* decals = Decals();
    ASSERT_NE(decals, nullptr);
    const int32_t created = decals->copiesCreated;
    DECALRESOURCE* third = Shown(text)[2].decal;
    // Retyping keeps the decals of the same page.
    Show(u"abd");
    EXPECT_EQ(decals->copiesCreated, created);
    EXPECT_EQ(Shown(text)[2].decal, third);
    EXPECT_EQ(third->Frame(), 'd' - 32);
    // A base colour recolours without laying out again.
    third->SetScreenPos(VECTOR2(0.0f, 0.0f));
    text->SetBaseColor(RGB(1, 2, 3));
    text->Step();
    EXPECT_TRUE(SameColor(third->colour, RGB(1, 2, 3)));
    EXPECT_NEAR(third->GetScreenPos().x, 0.0f, kEps);
    // A move lays out again.
    text->SetScreenPosition(0.25f, 0.5f);
    text->Step();
    EXPECT_GT(third->GetScreenPos().x, 0.25f);
    // A new box size marks the scale changed; the same one nothing.
    text->SetTextBox(2.0f, 1.0f);
    EXPECT_TRUE(text->dirty & ATTACHABLERESOURCE::DIRTY_SCALE);
    text->Step();
    EXPECT_FALSE(text->dirty & ATTACHABLERESOURCE::DIRTY_SCALE);
    text->SetTextBox(2.0f, 1.0f);
    EXPECT_FALSE(text->dirty & ATTACHABLERESOURCE::DIRTY_SCALE);
    // An empty text gives every decal back.
    Show(u"");
    EXPECT_EQ(decals->copiesInUse, 0);
    EXPECT_TRUE(Shown(text).empty());
    EXPECT_TRUE(world.errors.Take().empty());
}

TEST_F(TEXTRESOURCETEST, OpacityRunsAndDeactivation)
{
    text->SetOpacity(0.5f);
    Show(u"a!:0.25;b!;c");
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FLOAT_EQ(shown[0].decal->opacity, 0.5f);
    EXPECT_FLOAT_EQ(shown[1].decal->opacity, 0.25f);
    EXPECT_FLOAT_EQ(shown[2].decal->opacity, 0.5f);
    // A new opacity reaches the text before the first run and what falls back to it.
    text->SetOpacity(0.75f);
    text->Step();
    EXPECT_FLOAT_EQ(shown[0].decal->opacity, 0.75f);
    EXPECT_FLOAT_EQ(shown[2].decal->opacity, 0.75f);
    text->SetActive(false);
    for (const SHOWN& s : shown)
        EXPECT_FALSE(s.decal->Active());
    text->SetActive(true);
    for (const SHOWN& s : shown)
        EXPECT_TRUE(s.decal->Active());
}

TEST_F(TEXTRESOURCETEST, WorldPlacementFacesTheCamera)
{
    text->SetPosition(VECTOR3(1.0f, 2.0f, 3.0f));
    Show(u"AB");
    const std::vector<SHOWN> shown = Shown(text);
    ASSERT_EQ(shown.size(), 2u);
    // The main camera looks along z: the line runs along x, the lines go down y.
    EXPECT_NEAR(shown[0].decal->GetPosition().x, 1.0f - 0.0225f, kEps);
    EXPECT_NEAR(shown[1].decal->GetPosition().x, 1.0f + 0.0225f, kEps);
    EXPECT_NEAR(shown[0].decal->GetPosition().y, 2.0f, kEps);
    EXPECT_NEAR(shown[0].decal->GetPosition().z, 3.0f, kEps);
}

} // namespace
