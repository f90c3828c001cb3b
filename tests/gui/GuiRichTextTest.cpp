// The rich text control: tags into character nodes and attribute maps, its script vocabulary,
// lines and pages on ".fnt" fonts of known metrics, placement, the reveal with its scripts and
// fades, scrolling with clipping at the box, and the per-font-page decal pool.
#include "RichTextWorld.h"

#include "render/meshes/DecalResource.h"
#include "render/meshes/MeshMaster.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// Feeds tagged text to a rich text control and checks each stage of its work. Tags and characters
// become nodes, with maps that hold the style from a given index on; nodes are gathered into
// lines, lines into pages or a scrolled window, and visible nodes get decals from a pool. Updates
// of 0.05 seconds then drive the reveal, its fades and scripts, and the scrolling. A change to the
// text, page or size is followed by an update before the result is read. The last tests give the
// control text that is malformed or refers to itself.
std::string Narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

SRESULT Flt(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}

// Each test gets a fresh world with its own fonts, templates, scripts and error list.
struct RICHTEXTTEST : ::testing::Test {
    RICHWORLD w;
    // True when a report since the last Take contains the given part. It empties the list, so a
    // second call does not see the same reports again.
    bool Said(const std::string& part)
    {
        for (const std::string& m : w.errors.Take())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace

// ---- tags ----

TEST_F(RICHTEXTTEST, TagsBecomeNodesAndReports)
{
    w.Template("rt");
    // Font 1 knows only the letter A, which lets a case ask for a character the font lacks.
    w.Font("f1", 8, {{'A', 0, 0, 8, 8, 1, 2, 10}});
    static_cast<GUIRICHTEXTMASTER*>(w.rich->FindMaster("rt"))->SetFont(1, GUIWORLD::Text("f1"));
    // One string holds a tag of its own, the other refers to itself and would expand without end
    // if nothing stopped it.
    w.Localised("hello", u"X<:color,1 2 3>Y");
    w.Localised("loop", u"a<:str,loop>");
    w.ScriptTemplate("s1");
    w.interpreter->values["n"] = Int(42);
    SRESULT f;
    f.SetFloat(1.5f);
    w.interpreter->values["f"] = f;
    SRESULT b;
    b.SetBool(true);
    w.interpreter->values["b"] = b;
    SRESULT named;
    // Text that comes from a script value: its color tag works, but its run and eval tags must
    // not.
    named.SetUnicodeString(u"<:color,1 2 3>Z<:run,s1><:eval,n>");
    w.interpreter->values["name"] = named;
    struct CASE {
        const char16_t* text;
        std::u16string shown;
        const char* report; // part of the one message expected, or null for none
    };
    // A tag that is known but badly filled in vanishes, as the color with two numbers does. An
    // unknown or unclosed one loses only its "<" and the rest shows as text. A picture reads as
    // "#" and needs all four numbers. The string that refers to itself gives eight letters, one
    // per level until the nesting bound. In the value "name" the color tag is obeyed, while run
    // and eval come out as plain text.
    const CASE cases[] = {
        {u"A<:br,x>B", u"AB", nullptr},
        {u"A\nB", u"A\nB", nullptr},
        {u"A\r\nB", u"A\nB", nullptr},
        {u"<:str,none>", u"[Not Found]", nullptr},
        {u"<:str,hello>!", u"XY!", nullptr},
        {u"A<:font,1>AC", u"AA", "Unknown character: C"},
        {u"<:font,16>C", u"C", nullptr},
        {u"<:foo,bar>", u":foo,bar>", nullptr},
        {u"<:color,255 0>A", u"A", nullptr},
        {u"<:decal,pic 0 1 0>A", u"A", nullptr},
        {u"<:decal,pic 0 1 0 0>A", u"#A", nullptr},
        {u"<:eval,n>", u"42", nullptr},
        {u"<:eval,f>", u"1.500000", nullptr},
        {u"<:eval,b>", u"", "GUIRICHTEXT: The script value can't be displayed: (type:BOOL)"},
        {u"<:eval,name>", u"Z:run,s1>:eval,n>", nullptr},
        {u"<:run,nosuch>A", u"A", "GUIRICHTEXT:  Tag error, '<:run,': SCRIPTMASTER:'nosuch' Not found"},
        {u"<:runo,nosuch>A", u"A", "GUIRICHTEXT:  Tag error, '<:runo,': SCRIPTMASTER:'nosuch' Not found"},
        {u"<:runc,nosuch>A", u"A", "GUIRICHTEXT: Tag error, '<:runc,': SCRIPTMASTER:'nosuch' Not found"},
        {u"<:str,loop>", u"aaaaaaaa", "GUIRICHTEXT: Tag error, '<:str,': nesting too deep 'loop'"},
        {u"<:color,1 2 3", u":color,1 2 3", nullptr},
        {u"<:", u":", nullptr},
        {u"AB<", u"AB<", nullptr},
    };
    // The decal tag looks for a picture by name, so "pic" has to exist before the texts that use
    // it are set.
    w.shaders->CreateAndAddMaster("pic");
    w.decals->CreateAndAddMaster("pic");
    GUIRICHTEXT* c = w.Show("rt");
    ASSERT_NE(c, nullptr);
    for (const CASE& k : cases) {
        // The same control takes the texts one after the other; old reports are dropped so that
        // each case is judged by its own.
        w.errors.Take();
        c->SetText(LITESTRINGW(k.text));
        EXPECT_EQ(RICHWORLD::Shown(*c), k.shown) << Narrow(k.text);
        const std::vector<std::string> said = w.errors.Take();
        if (k.report)
            EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                    [&](const std::string& m) { return m.find(k.report) != std::string::npos; }))
                << k.report;
        else
            EXPECT_TRUE(said.empty()) << Narrow(k.text) << ": " << said.front();
    }
}

TEST_F(RICHTEXTTEST, MapsHoldTheValueInForceFromEachIndex)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    // The template's colour and alignment are what the maps must give at index 0, before a tag
    // changes them.
    t->SetColor(RGB(9, 8, 7));
    t->SetAlignment(1);
    w.Font("f1", 8, {{'A', 0, 0, 8, 8, 1, 2, 10}});
    t->SetFont(1, GUIWORLD::Text("f1"));
    w.shaders->CreateAndAddMaster("pic");
    w.decals->CreateAndAddMaster("pic");
    w.ScriptTemplate("s1");
    w.ScriptTemplate("s2");
    // A tag takes effect at the index of the next node and makes no node itself. The nodes are A
    // 0, B 1, line feed 2, C 3, picture 4 and A 5. So op starts at 1, scale and run at 3, align at
    // 4, color and font at 5, and the last two script tags at 6, one past the last node.
    GUIRICHTEXT* c = w.ShowText("rt", u"A<:op,0.5>B\n<:scale,2><:run,s1>C<:align,right><:decal,pic 3 2 0.25 0.5 0>"
                                      u"<:color,10 20 30><:font,1>A<:runo,s2><:runc,s1>B");
    ASSERT_NE(c, nullptr);
    // A, B, break, C, picture, A (font 1); the B of font 1 has no glyph there.
    ASSERT_EQ(RICHWORLD::Shown(*c), u"AB\nC#A");
    struct AT {
        int32_t index;
        float opacity, scale;
        RGB color;
        int32_t align;
    };
    // The indexes tested are those where a value changes; the values not named by a tag there must
    // carry on from before.
    for (const AT& a : {AT{0, 1.0f, 1.0f, RGB(9, 8, 7), 1}, AT{1, 0.5f, 1.0f, RGB(9, 8, 7), 1},
                        AT{3, 0.5f, 2.0f, RGB(9, 8, 7), 1}, AT{4, 0.5f, 2.0f, RGB(9, 8, 7), 2},
                        AT{5, 0.5f, 2.0f, RGB(10, 20, 30), 2}}) {
        EXPECT_EQ(c->OpacityAt(a.index), a.opacity) << a.index;
        EXPECT_EQ(c->ScaleAt(a.index), a.scale) << a.index;
        EXPECT_TRUE(c->ColorAt(a.index) == a.color) << a.index;
        EXPECT_EQ(c->AlignAt(a.index), a.align) << a.index;
    }
    // Holds the start of the text and the index of the line feed.
    EXPECT_EQ(c->Breaks(), (std::set<int32_t>{0, 2}));
    EXPECT_EQ(c->FontMap(), (std::map<int32_t, int32_t>{{0, 0}, {5, 1}}));
    EXPECT_EQ(c->Nodes()[5].font, 1);
    ASSERT_EQ(c->PictureMap(), (std::map<int32_t, int32_t>{{4, 0}}));
    // The picture takes the tag's numbers in order: frame 3, size 2, margin 0.25, anchor 0.5 and
    // tint flag 0. Its size is the tag's own number and does not yet include the scale of 2.
    const GUIRICHTEXT::PICTUREDESC& p = c->Pictures()[0];
    EXPECT_EQ(p.frame, 3);
    EXPECT_EQ(p.size, 2.0f);
    EXPECT_EQ(p.margin, 0.25f);
    EXPECT_EQ(p.anchor, 0.5f);
    EXPECT_EQ(p.tinted, 0);
    ASSERT_EQ(c->RunMap().size(), 1u);
    EXPECT_EQ(c->RunMap().begin()->first, 3);
    ASSERT_EQ(c->RunoMap().size(), 1u);
    EXPECT_EQ(c->RunoMap().begin()->first, 6);
    ASSERT_EQ(c->RuncMap().size(), 1u);
    EXPECT_EQ(c->RuncMap().begin()->first, 6);
}

TEST_F(RICHTEXTTEST, LineFeedsDroppedWhenIgnored)
{
    struct CASE {
        bool ignore;
        const char16_t* text;
        std::u16string shown;
        std::set<int32_t> breaks;
    };
    // In the first text the feeds are nodes 1, 2 and 4. The last one ends the text and opens no
    // line, so it is no break. With feeds ignored only the start is left. A feed at the very
    // beginning makes neither a node nor a break.
    for (const CASE& k : {CASE{false, u"A\n\nB\n", u"A\n\nB\n", {0, 1, 2}}, CASE{true, u"A\n\nB\n", u"AB", {0}},
                          CASE{false, u"\nA", u"A", {}}, CASE{false, u"", u"", {}}}) {
        GUIRICHTEXTMASTER* t = w.Template(k.ignore ? "ignoring" : "keeping");
        t->SetIgnoreBreakLine(k.ignore);
        GUIRICHTEXT* c = w.ShowText(k.ignore ? "ignoring" : "keeping", k.text);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(RICHWORLD::Shown(*c), k.shown) << Narrow(k.text);
        EXPECT_EQ(c->Breaks(), k.breaks) << Narrow(k.text);
    }
}

// ---- vocabulary ----

TEST_F(RICHTEXTTEST, VocabularyClampsAndCounts)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    // A line is 0.1 / 0.75 high, so the box has room for three and a half; the spare half keeps
    // rounding from deciding how many fit. Seven lines then make pages of 3, 3 and 1.
    t->SetCtrlSize(VECTOR2(1.0f, 3.5f * 0.1f / 0.75f)); // three lines a page
    GUIRICHTEXT* c = w.ShowText("rt", u"A\nB\nC\nD\nE\nF\nG");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Command(*c, GUIRICHTEXT::s_commands, "NumPages", {}).GetInt(), 3);
    EXPECT_EQ(Command(*c, GUIRICHTEXT::s_commands, "NumLines", {}).GetInt(), 7);
    struct PAGECASE {
        int32_t set, page;
    };
    // The page is held between 0 and the last page, 2, and requests outside that are clamped
    // without a report.
    for (const PAGECASE& k : {PAGECASE{-5, 0}, PAGECASE{1, 1}, PAGECASE{2, 2}, PAGECASE{3, 2}, PAGECASE{99, 2}}) {
        c->SetPage(k.set);
        EXPECT_EQ(c->GetPage(), k.page) << k.set;
    }
    // Page 2 is already the last, so NextPage stays there; both commands return the page they end
    // on.
    EXPECT_EQ(Command(*c, GUIRICHTEXT::s_commands, "NextPage", {}).GetInt(), 2);
    EXPECT_EQ(Command(*c, GUIRICHTEXT::s_commands, "PrevPage", {}).GetInt(), 1);
    c->SetPage(0);
    EXPECT_EQ(c->PrevPage(), 0);
    // Lines are clamped like pages, here to 0 through 6.
    for (const PAGECASE& k : {PAGECASE{-1, 0}, PAGECASE{4, 4}, PAGECASE{7, 6}, PAGECASE{100, 6}}) {
        c->SetLine(k.set);
        EXPECT_EQ(c->GetLine(), k.page) << k.set;
    }
    struct PERCENT {
        float set, value;
    };
    // The percentage is clamped to 0 through 1, and a value that is not a number counts as 1, so
    // it can never reach the scroll position.
    for (const PERCENT& k : {PERCENT{std::numeric_limits<float>::quiet_NaN(), 1.0f}, PERCENT{-1.0f, 0.0f},
                             PERCENT{0.25f, 0.25f}, PERCENT{2.0f, 1.0f}}) {
        c->SetPercentage(k.set);
        EXPECT_EQ(c->GetPercentage(), k.value) << k.set;
    }
    // Settles the changes made so far, so that the bit tested next can only come from NewCtrlSize.
    c->Update();
    // The command only marks the size as changed; the pages are counted anew at the next Update.
    // The new box is seven lines high, so the three pages become one.
    EXPECT_TRUE(Command(*c, GUIRICHTEXT::s_commands, "NewCtrlSize", {Flt(1.0f), Flt(7.0f * 0.1f / 0.75f)}).GetBool());
    EXPECT_NE(c->dirty & GUICONTROL::CHANGED_SIZE, 0u);
    c->Update();
    EXPECT_EQ(c->NumPages(), 1);
    EXPECT_EQ(c->dirty & GUICONTROL::CHANGED_SIZE, 0u);
}

// ---- lines and pages ----

TEST_F(RICHTEXTTEST, LinesBreakWhereTheFormatSays)
{
    // One text with its format and wrap width, and the index of the node each line must start at.
    struct CASE {
        int32_t format;
        const char16_t* text;
        float wrap; // glyph units
        std::vector<int32_t> starts;
    };
    const int32_t N = GUIRICHTEXTMASTER::FORMAT_NORMAL, W = GUIRICHTEXTMASTER::FORMAT_WORDWRAP;
    // At width 10 two words of four letters with their spaces fill a line, so the third starts at
    // 10. A word that is too long is cut at the width. The ideographic full stop at node 10 may
    // not begin a line, so the break moves back to 9. Spaces at the edge stay on the line before,
    // hence the start at 12. In a box narrower than a glyph each line still takes one, and a line
    // feed belongs to the line it opens.
    const CASE cases[] = {
        {N, u"AAAA AAAA AAAA", 10.0f, {0}},
        {W, u"AAAA AAAA AAAA", 10.0f, {0, 10}},
        {W, u"AAAA AAAA AAAA", 100.0f, {0}},
        {W, u"AAAAAAAAAAAA", 10.0f, {0, 10}},
        {W, u"\u4e00\u4e01\u4e03\u4e00\u4e01\u4e03\u4e00\u4e01\u4e03\u4e00\u4e01\u4e03", 10.0f, {0, 10}},
        // After a break space: the last place the ideograph rule allows, not the word start.
        {W, u"AA \u4e00\u4e01\u4e03\u4e00\u4e01\u4e03\u4e00\u4e01", 10.0f, {0, 10}},
        {W, u"AA \u4e00\u4e01\u4e03\u4e00\u4e01\u4e03\u4e00\u3002", 10.0f, {0, 9}},
        {W, u"AAAAAAAAAA  AA", 10.0f, {0, 12}},
        {W, u"AB", 0.5f, {0, 1}},
        {W, u"A\nBB", 10.0f, {0, 1}},
        {W, u"AAAAAAAAAAA\nAA", 10.0f, {0, 10, 11}},
    };
    // Each case has a template of its own, because format and scale are set there.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CASE& k = cases[i];
        const std::string name = "t" + std::to_string(i);
        GUIRICHTEXTMASTER* t = w.Template(name.c_str());
        t->SetTextFormat(k.format);
        // Makes the box k.wrap glyphs wide, as a glyph advances by one unit.
        t->SetScale(VECTOR2(1.0f / k.wrap, 0.1f));
        GUIRICHTEXT* c = w.ShowText(name.c_str(), k.text);
        ASSERT_NE(c, nullptr);
        std::vector<int32_t> starts;
        for (const GUIRICHTEXT::LINE& l : c->Lines())
            starts.push_back(l.first);
        EXPECT_EQ(starts, k.starts) << Narrow(k.text) << " wrap " << k.wrap;
    }
}

TEST_F(RICHTEXTTEST, LineWidthAndHeightFollowTheFontMetrics)
{
    TEXTMASTER* f = w.Font("fv", 8, BlockGlyphs());
    // Values other than zero for each spacing, so that one left out of the sums shows up as a
    // wrong width or height.
    f->SetSpacingHorizontal(0.1f);
    f->SetVerticalOffset(-0.2f);
    f->SetSpacingVertical(0.1f);
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetFont(0, GUIWORLD::Text("fv"));
    t->SetSpacingVertical(0.05f);
    w.shaders->CreateAndAddMaster("pic");
    w.decals->CreateAndAddMaster("pic");
    struct CASE {
        const char16_t* text;
        float width, ascent, descent;
    };
    // Glyphs advance 1.0; base 0.8 with the offset 0.2 above it: ascent 1.0 x k, and
    // descent k x (0.2 + 0.1 + 0.05 + 1.0) - ascent.
    const CASE cases[] = {
        {u"AB  ", 2.1f, 1.0f, 0.35f},
        {u"A B", 3.2f, 1.0f, 0.35f},
        {u"<:scale,2>AB", 4.2f, 2.0f, 0.7f},
        // A picture of size 2 x 2 (margin 0.25, anchor 0.25): above 4 x 0.75, below 4 x (0.25 + 0.15).
        {u"<:scale,2>A<:decal,pic 0 2 0.25 0.25>", 2.0f + 0.2f + 6.0f, 3.0f, 1.6f},
    };
    for (const CASE& k : cases) {
        GUIRICHTEXT* c = w.ShowText("rt", k.text);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Lines().size(), 1u) << Narrow(k.text);
        const GUIRICHTEXT::LINE& l = c->Lines()[0];
        // Trailing blanks do not count: "AB" is 1 + 0.1 + 1 = 2.1 with or without them. Spacing
        // grows with the scale, so at scale 2 it is 4 + 0.2. The picture is 2 x 2 = 4 wide with a
        // margin of a quarter of that on both sides, 6 in all, after an A of 2 and a gap of 0.2.
        EXPECT_NEAR(l.width, k.width, 1e-5) << Narrow(k.text);
        EXPECT_NEAR(l.ascent, k.ascent, 1e-5) << Narrow(k.text);
        EXPECT_NEAR(l.descent, k.descent, 1e-5) << Narrow(k.text);
        // The height is the sum of both parts; spacing is already within the descent and is not
        // added again.
        EXPECT_NEAR(l.height, k.ascent + k.descent, 1e-5) << Narrow(k.text);
    }
}

TEST_F(RICHTEXTTEST, PagesHoldTheLinesThatFit)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    t->SetCtrlSize(VECTOR2(1.0f, 3.5f * 0.1f / 0.75f));
    struct CASE {
        const char16_t* text;
        std::vector<int32_t> firstLines;
        std::vector<float> heights;
    };
    // Eight lines fill pages of 3, 3 and 2. In the second text the middle line is 5 high and the
    // page only 3.5, so it gets a page to itself rather than being dropped or looked at forever.
    for (const CASE& k : {CASE{u"A\nB\nC\nD\nE\nF\nG\nH", {0, 3, 6}, {3.0f, 3.0f, 2.0f}},
                          CASE{u"A\n<:scale,5>B\n<:scale,1>C", {0, 1, 2}, {1.0f, 5.0f, 1.0f}}}) {
        GUIRICHTEXT* c = w.ShowText("rt", k.text);
        ASSERT_NE(c, nullptr);
        std::vector<int32_t> firstLines;
        std::vector<float> heights;
        for (const GUIRICHTEXT::PAGE& p : c->Pages()) {
            firstLines.push_back(p.firstLine);
            heights.push_back(p.height);
        }
        EXPECT_EQ(firstLines, k.firstLines) << Narrow(k.text);
        EXPECT_EQ(heights, k.heights) << Narrow(k.text);
    }
}

// The layout's check: lines, pages, nodes and the visible range broken by hand are each named
// and whole again once undone; the test build stops at the next update with a break.
TEST_F(RICHTEXTTEST, ValidateFindsTheLayoutOutOfStep)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    // Three lines fit a page, so the five lines make two pages, which the cases below rely on.
    t->SetCtrlSize(VECTOR2(1.0f, 3.5f * 0.1f / 0.75f));
    GUIRICHTEXT* c = w.ShowText("rt", u"A\nB\nC\nD\nE");
    ASSERT_NE(c, nullptr);
    c->Update();
    ASSERT_EQ(c->Lines().size(), 5u);
    ASSERT_EQ(c->Pages().size(), 2u);
    const char* why = nullptr;
    // The layout has to be whole before it is broken by hand; otherwise the failures below would
    // prove nothing.
    ASSERT_TRUE(c->Validate(&why)) << why;
    // Broken through the read-outs, as only a fault in the layout itself could.
    auto& lines = const_cast<std::vector<GUIRICHTEXT::LINE>&>(c->Lines());
    auto& pages = const_cast<std::vector<GUIRICHTEXT::PAGE>&>(c->Pages());
    auto& nodes = const_cast<std::vector<GUIRICHTEXT::NODE>&>(c->Nodes());
    struct CASE {
        const char* why;
        int32_t* field;
        int32_t broken;
    };
    // Each case changes one number. They cover the start not being 0, two neighbours with the same
    // start, a start past the end, an index that differs from the position, and a picture node
    // without a picture. The pointers go into the control's own vectors, so no update may rebuild
    // these while the table is in use.
    const CASE cases[] = {
        {"the lines do not start at node 0 and move forward within the nodes", &lines[2].first, lines[1].first},
        {"the lines do not start at node 0 and move forward within the nodes", &lines[0].first, 1},
        {"the lines do not start at node 0 and move forward within the nodes", &lines[4].first, 99},
        {"the pages do not start at line 0 and move forward within the lines", &pages[1].firstLine, 0},
        {"the pages do not start at line 0 and move forward within the lines", &pages[1].firstLine, 5},
        {"a node's index is not its position", &nodes[3].index, 2},
        {"a picture node names no picture", &nodes[1].picture, 0},
    };
    for (const CASE& k : cases) {
        const int32_t kept = *k.field;
        // A node's picture number only matters when the node is in the picture pool, so that case
        // also changes the pool of node 1. The old pool is put back each time, needed or not.
        const uint16_t pool = nodes[1].pool;
        if (k.field == &nodes[1].picture)
            nodes[1].pool = GUIRICHTEXT::kPoolPicture;
        *k.field = k.broken;
        EXPECT_FALSE(c->Validate(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        *k.field = kept;
        nodes[1].pool = pool;
        // Shows that the break was undone and the next case starts from a whole layout.
        EXPECT_TRUE(c->Validate(&why)) << why;
    }
    // A build without asserts would not stop at the broken layout, so there is nothing to wait for
    // in it.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The statement runs in a child process, so the node it breaks stays whole in this one and
        // the control can still be closed normally.
        EXPECT_DEATH(
            {
                nodes[3].index = 2;
                c->Update();
            },
            "a rich text's layout is broken after its update");
    }
}

// ---- placement ----

TEST_F(RICHTEXTTEST, PlacementFollowsAlignmentAndOrientation)
{
    w.shaders->CreateAndAddMaster("pic");
    w.decals->CreateAndAddMaster("pic");
    // Where a node must stand: its line, its distance from the line's start and whether it is a
    // picture.
    struct EXPECTED {
        int32_t node, line;
        float pen; // glyph units from the line start
        bool picture;
    };
    // Line 0 "AB": ascent 0.8, width 2, height 1. Line 1: a picture (size 2, margin 0.25,
    // anchor 0.5) and an A: ascent 1, width 4, height 2. Page text height 3.
    const float ascent[2] = {0.8f, 1.0f}, width[2] = {2.0f, 4.0f}, top[2] = {0.0f, 1.0f};
    // Node 2 is the line feed, which has no decal. The A after the picture starts at 3 because the
    // picture takes 2 plus a margin of 0.5 on each side.
    const EXPECTED nodes[] = {{0, 0, 0.0f, false}, {1, 0, 1.0f, false}, {3, 1, 0.0f, true}, {4, 1, 3.0f, false}};
    // Eighteen placements: three alignments each way, upright and turned by 30 degrees.
    for (float angle : {0.0f, 30.0f})
        for (int32_t alignV = 0; alignV < 3; ++alignV)
            for (int32_t align = 0; align < 3; ++align) {
                const std::string name = "p" + std::to_string(int(angle)) + std::to_string(alignV) + std::to_string(align);
                GUIRICHTEXTMASTER* t = w.Template(name.c_str());
                t->SetAlignment(align);
                t->SetAlignmentV(alignV);
                t->SetCtrlSize(VECTOR2(0.8f, 0.6f));
                GUIRICHTEXT* c = w.ShowText(name.c_str(), u"AB\n<:decal,pic 0 2 0.25 0.5>A");
                ASSERT_NE(c, nullptr);
                c->SetRelOrientation(angle);
                c->Update();
                const VECTOR2 origin = c->GetAbsScreenPos(), size = c->GetAbsSize();
                // The width and height of one glyph unit on the screen. Heights are divided by
                // 0.75, as screen y covers the shorter side.
                const double cw = size.x * 0.1, ch = size.y * 0.1 / 0.75;
                const double boxW = size.x * 0.8, boxH = size.y * 0.6, page = 3.0;
                const double a = angle * 3.14159265358979 / 180.0;
                // A screen direction turned: y squeezed by 0.75 around the turn.
                auto turn = [&](double x, double y, double& ox, double& oy) {
                    // Heights are brought to the scale of widths, turned, and brought back.
                    // Turning without that step would skew the text: at 90 degrees a step of 1
                    // along x has to become 1 / 0.75 along y.
                    ox = x * std::cos(a) - 0.75 * y * std::sin(a);
                    oy = (x * std::sin(a) + 0.75 * y * std::cos(a)) / 0.75;
                };
                double rx, ry, dx, dy;
                turn(1, 0, rx, ry);
                turn(0, 1, dx, dy);
                // The top of the text measured from the box's centre: at the upper edge, centred,
                // or with its last line on the lower edge.
                const double vertical = alignV == 0 ? -boxH / 2 : alignV == 1 ? -ch * page / 2 : boxH / 2 - ch * page;
                for (const EXPECTED& e : nodes) {
                    // The start of the line measured from the centre. It uses the width of that
                    // line, so in centred text "AB" starts at -1 and the line with the picture at
                    // -2 glyph units.
                    const double penStart = align == 0   ? -boxW / 2
                                            : align == 1 ? -cw * width[e.line] / 2
                                                         : boxW / 2 - cw * width[e.line];
                    double along, down, sx, sy;
                    if (e.picture) {
                        const double q = 2.0; // size x scale
                        // A decal is placed by its centre: margin 0.25 and half the size, 0.5,
                        // times 2, puts it 1.5 units after the pen.
                        along = penStart + cw * e.pen + q * cw * (0.25 + 0.5);
                        down = vertical + ch * top[e.line] + ch * (ascent[e.line] - q * 0.8) + q * ch * (0.5 + 0.5);
                        sx = q * cw;
                        sy = q * ch;
                    } else {
                        // A glyph is 0.8 wide and high and starts 0.1 to the right of the pen and
                        // 0.2 below its top, so half its size is added to each.
                        along = penStart + cw * e.pen + cw * (0.1 + 0.4);
                        down = vertical + ch * top[e.line] + ch * (ascent[e.line] - 0.8) + ch * (0.2 + 0.4);
                        sx = 0.8 * cw;
                        sy = 0.8 * ch;
                    }
                    DECALRESOURCE* d = c->NodeDecal(e.node);
                    ASSERT_NE(d, nullptr) << name << " node " << e.node;
                    const std::string where = name + " node " + std::to_string(e.node);
                    // Both directions are turned around the control's position, so an upright text
                    // and a turned one go through the same sum.
                    EXPECT_NEAR(d->GetScreenPos().x, origin.x + rx * along + dx * down, 1e-6) << where;
                    EXPECT_NEAR(d->GetScreenPos().y, origin.y + ry * along + dy * down, 1e-6) << where;
                    EXPECT_NEAR(d->GetScale2D().x, sx, 1e-6) << where;
                    EXPECT_NEAR(d->GetScale2D().y, sy, 1e-6) << where;
                    EXPECT_NEAR(d->GetRotation2D(), angle, 1e-3) << where;
                }
            }
}

// ---- reveal (frames of 0.05 s) ----

TEST_F(RICHTEXTTEST, DisplaySpeedRevealsThatManyASecondUntilPaused)
{
    w.Template("rt")->SetDisplaySpeed(10.0f);
    GUIRICHTEXT* c = w.ShowText("rt", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    ASSERT_NE(c, nullptr);
    // ShowText has done the first update, so the loop adds 19. Twenty updates are one second,
    // which reveals 10 characters at speed 10.
    for (int frame = 1; frame < 20; ++frame)
        c->Update();
    EXPECT_EQ(RICHWORLD::Revealed(*c), 10);
    c->SetPause(true);
    for (int frame = 0; frame < 20; ++frame)
        c->Update();
    // The second spent in pause reveals nothing, and it is not made up for afterwards: one more
    // second brings the count to 20, not 30.
    EXPECT_EQ(RICHWORLD::Revealed(*c), 10);
    c->SetPause(false);
    for (int frame = 0; frame < 20; ++frame)
        c->Update();
    EXPECT_EQ(RICHWORLD::Revealed(*c), 20);
}

TEST_F(RICHTEXTTEST, PauseWithoutSpeedRevealsOnePerUpdate)
{
    w.Template("rt");
    GUIRICHTEXT* c = w.Show("rt");
    ASSERT_NE(c, nullptr);
    // Pause is set before the text, otherwise the text would already be revealed when the pause
    // starts.
    c->SetPause(true);
    c->SetText(LITESTRINGW(u"AAAAA"));
    // Setting the text already counts as an update and reveals the first character; the two
    // updates that follow make it 3.
    EXPECT_EQ(RICHWORLD::Revealed(*c), 1);
    c->Update();
    c->Update();
    EXPECT_EQ(RICHWORLD::Revealed(*c), 3);
}

TEST_F(RICHTEXTTEST, FadeReachesItsTargetOverFadeSpeedSeconds)
{
    struct CASE {
        float fade;
        int updates;       // including the one that set the text
        float opacity;     // of the first character, target 0.5
        bool displayed;
    };
    // The opacity rises evenly to the target: ten updates are 0.5 seconds, half of the fade, so
    // 0.5 x 0.5 = 0.25, and 19 give 0.95 x 0.5 = 0.475. With fade 0 the target is reached in the
    // first update.
    for (const CASE& k : {CASE{0.0f, 1, 0.5f, true}, CASE{1.0f, 10, 0.25f, false}, CASE{1.0f, 19, 0.475f, false},
                          CASE{1.0f, 21, 0.5f, true}}) {
        const std::string name = "fade" + std::to_string(k.updates);
        GUIRICHTEXTMASTER* t = w.Template(name.c_str());
        t->SetFadeSpeed(k.fade);
        GUIRICHTEXT* c = w.ShowText(name.c_str(), u"<:op,0.5>AB");
        ASSERT_NE(c, nullptr);
        for (int u = 1; u < k.updates; ++u)
            c->Update();
        ASSERT_NE(c->NodeDecal(0), nullptr);
        EXPECT_NEAR(c->NodeDecal(0)->opacity, k.opacity, 1e-3) << k.fade << " after " << k.updates;
        // The text counts as displayed once the fades are over, not already when the last
        // character has started to appear.
        EXPECT_EQ(c->TextIsDisplayed(), k.displayed) << k.fade << " after " << k.updates;
    }
}

TEST_F(RICHTEXTTEST, ScriptsRunWhenTheRevealPassesThem)
{
    for (const char* s : {"s1", "s2", "s3"})
        w.ScriptTemplate(s);
    struct CASE {
        const char16_t* text;
        float speed;
        bool full; // DisplayFullText after the first update
        std::vector<std::vector<std::string>> runs; // per update, from the one that set the text
    };
    // Half a character is due per frame, so the scripts before B and C run two updates apart.
    // Asking for the full text runs what is left of the run scripts but skips the runo ones.
    // Scripts after the last character never run, neither in a slow reveal nor at speed -1, since
    // no character comes after them.
    const CASE cases[] = {
        {u"A<:runo,s1>B<:run,s2>C", 10.0f, false, {{}, {}, {"s1"}, {}, {"s2"}, {}}},
        {u"A<:runo,s1>B<:run,s2>C", 10.0f, true, {{}, {"s2"}, {}}},
        {u"AB<:runo,s1><:run,s2>", 10.0f, false, {{}, {}, {}, {}, {}}},
        {u"AB<:runo,s1><:run,s2>", -1.0f, false, {{}, {}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CASE& k = cases[i];
        const std::string name = "s" + std::to_string(i);
        w.Template(name.c_str())->SetDisplaySpeed(k.speed);
        GUIRICHTEXT* c = w.Show(name.c_str());
        ASSERT_NE(c, nullptr);
        // Drops what has run so far, so that the first entry of runs belongs to SetText.
        w.Ran();
        c->SetText(LITESTRINGW(k.text));
        for (size_t u = 0; u < k.runs.size(); ++u) {
            if (u > 0) {
                // The request comes between the first and the second update, while the reveal is
                // still under way.
                if (u == 1 && k.full)
                    Command(*c, GUIRICHTEXT::s_commands, "DisplayFullText", {});
                c->Update();
            }
            EXPECT_EQ(w.Ran(), k.runs[u]) << Narrow(k.text) << " update " << u << (k.full ? " full" : "");
        }
    }
}

TEST_F(RICHTEXTTEST, RuncRunsWithTheCharacterDecalAsContext)
{
    w.ScriptTemplate("s3");
    w.Template("rt");
    // The script holds for the characters from its tag on and an empty runc ends it, so it runs
    // for A and B but not for C.
    GUIRICHTEXT* c = w.ShowText("rt", u"<:runc,s3>AB<:runc,>C");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(w.interpreter->runs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.interpreter->runs[i].text, "s3");
        ASSERT_NE(c->NodeDecal(i), nullptr);
        // The context is the character's own decal, so the script can act on one letter; with the
        // control as context both runs would name the same object.
        EXPECT_TRUE(w.interpreter->runs[i].context == c->NodeDecal(i)->id) << i;
    }
}

TEST_F(RICHTEXTTEST, PageChangeAndResetRestartTheReveal)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    t->SetCtrlSize(VECTOR2(1.0f, 3.5f * 0.1f / 0.75f));
    t->SetDisplaySpeed(10.0f);
    GUIRICHTEXT* c = w.ShowText("rt", u"AA\nBB\nCC\nDD\nEE\nFF");
    ASSERT_NE(c, nullptr);
    // The loop is limited, so a reveal that never ends fails the check below instead of hanging
    // the test.
    for (int u = 0; u < 20 && !c->TextIsDisplayed(); ++u)
        c->Update();
    ASSERT_TRUE(c->TextIsDisplayed());
    EXPECT_EQ(RICHWORLD::Revealed(*c), 6);
    c->NextPage();
    c->Update();
    // Page 1 starts with the line feed before "DD": revealed, no decal.
    EXPECT_EQ(c->VisibleFirst(), 8);
    EXPECT_EQ(c->LastRevealed(), 8);
    EXPECT_EQ(RICHWORLD::Revealed(*c), 0);
    for (int u = 0; u < 30; ++u)
        c->Update();
    EXPECT_EQ(RICHWORLD::Revealed(*c), 6);
    Command(*c, GUIRICHTEXT::s_commands, "ResetTextDisplayed", {});
    c->Update();
    // The reset starts the current page anew and does not go back to page 0.
    EXPECT_EQ(c->LastRevealed(), 8);
    EXPECT_EQ(RICHWORLD::Revealed(*c), 0);
    // Two frames at half a character each bring one letter. If the request stayed in force, each
    // update would start over and the count would remain 0.
    c->Update();
    c->Update();
    EXPECT_EQ(RICHWORLD::Revealed(*c), 1) << "the reset request is taken once";
}

// ---- scroll ----

// Ten lines of height 1 in a window three lines high.
GUIRICHTEXTMASTER* ScrollTemplate(RICHWORLD& w, const char* name, float speed, bool loop, bool ignoreEnd)
{
    // The window is exactly three lines high, without the spare half of the page tests, because
    // the scroll checks count with whole lines.
    GUIRICHTEXTMASTER* t = w.Template(name);
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_SCROLL);
    t->SetCtrlSize(VECTOR2(1.0f, 3.0f * 0.1f / 0.75f));
    t->SetScrollSpeed(speed);
    t->SetLoopScroll(loop);
    t->SetIgnoreEndBlankSpace(ignoreEnd);
    return t;
}

// One letter per line, so the text is 10 units high and line n starts at height n.
constexpr const char16_t* kTenLines = u"A\nB\nC\nD\nE\nF\nG\nH\nI\nJ";

TEST_F(RICHTEXTTEST, PercentagePutsThePositionAndFirstLine)
{
    ScrollTemplate(w, "rt", 0.0f, true, false);
    GUIRICHTEXT* c = w.ShowText("rt", kTenLines);
    ASSERT_NE(c, nullptr);
    ASSERT_FLOAT_EQ(c->TotalHeight(), 10.0f);
    c->SetPercentage(0.5f);
    c->Update();
    EXPECT_FLOAT_EQ(c->ScrollPosition(), 5.0f);
    EXPECT_EQ(c->FirstVisibleLine(), 5);
    EXPECT_EQ(c->LinePastWindow(), 8);
    EXPECT_EQ(c->VisibleFirst(), c->Lines()[5].first);
    EXPECT_EQ(c->VisibleEnd(), c->Lines()[8].first);
}

TEST_F(RICHTEXTTEST, ScrollLoopsOrStopsAtItsEnd)
{
    struct CASE {
        bool loop, ignoreEnd;
        float total;
        std::vector<float> positions; // after each update, 5 glyph units a frame
    };
    // At speed 100 a frame moves 5 units. A looping text goes on to its full height of 10 and then
    // starts from 0. Without loop it stays at its end: 10, with the text gone from the window, or
    // 10 - 3 = 7 when the blank space at the end is left out.
    for (const CASE& k : {CASE{true, false, 10.0f, {5.0f, 10.0f, 0.0f, 5.0f}},
                          CASE{false, false, 10.0f, {5.0f, 10.0f, 10.0f, 10.0f}},
                          CASE{false, true, 7.0f, {5.0f, 7.0f, 7.0f}}}) {
        const std::string name = std::string("scroll") + char('0' + k.loop) + char('0' + k.ignoreEnd);
        ScrollTemplate(w, name.c_str(), 100.0f, k.loop, k.ignoreEnd);
        GUIRICHTEXT* c = w.ShowText(name.c_str(), kTenLines);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->TotalHeight(), k.total);
        for (size_t u = 0; u < k.positions.size(); ++u) {
            c->Update();
            EXPECT_FLOAT_EQ(c->ScrollPosition(), k.positions[u]) << k.loop << k.ignoreEnd << " update " << u;
        }
        if (k.ignoreEnd) {
            EXPECT_EQ(c->LinePastWindow(), 10) << "the last line reaches the bottom";
        }
    }
}

TEST_F(RICHTEXTTEST, ScrollClipsCharactersAtTheBoxEdges)
{
    // Glyphs as tall as their line (base 10 of 10), texture rows 0-10 of 100.
    w.Font("full", 10, {{'A', 0, 0, 8, 10, 1, 0, 10}});
    GUIRICHTEXTMASTER* t = ScrollTemplate(w, "rt", 0.0f, false, false);
    t->SetFont(0, GUIWORLD::Text("full"));
    GUIRICHTEXT* c = w.ShowText("rt", u"A\nA\nA\nA\nA");
    ASSERT_NE(c, nullptr);
    c->SetPercentage(0.1f); // position 0.5: the first line half above the top, the fourth half below the bottom
    c->Update();
    ASSERT_FLOAT_EQ(c->ScrollPosition(), 0.5f);
    const VECTOR2 origin = c->GetAbsScreenPos(), size = c->GetAbsSize();
    // The height of a line on the screen and the upper edge of the box, which is half the box's
    // height above its centre.
    const float ch = size.y * 0.1f / 0.75f, boxTop = origin.y - size.y * 0.3f / 0.75f / 2.0f;
    struct CASE {
        int32_t node;
        float centreY, height, vTop, vBottom, opacity;
    };
    const CASE cases[] = {
        {0, boxTop + ch * 0.25f, ch * 0.5f, 0.05f, 0.1f, 1.0f},        // top half cut away
        {2, boxTop + ch * 1.0f, ch, 0.0f, 0.1f, 1.0f},                 // whole
        {6, boxTop + ch * 2.75f, ch * 0.5f, 0.0f, 0.05f, 1.0f},        // bottom half cut away
    };
    for (const CASE& k : cases) {
        DECALRESOURCE* d = c->NodeDecal(k.node);
        ASSERT_NE(d, nullptr) << k.node;
        EXPECT_NEAR(d->GetScreenPos().y, k.centreY, 1e-6) << k.node;
        EXPECT_NEAR(d->GetScale2D().y, k.height, 1e-6) << k.node;
        EXPECT_NEAR(d->uvState.vA, k.vTop, 1e-6) << k.node;
        EXPECT_NEAR(d->uvState.vB, k.vBottom, 1e-6) << k.node;
        // A cut letter stays fully opaque; the edge cuts it and does not fade it.
        EXPECT_NEAR(d->opacity, k.opacity, 1e-6) << k.node;
    }
}

// ---- decal pool ----

TEST_F(RICHTEXTTEST, PagingBackAndForthMakesNoNewDecals)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    t->SetCtrlSize(VECTOR2(1.0f, 3.5f * 0.1f / 0.75f));
    GUIRICHTEXT* c = w.ShowText("rt", u"AAAA\nBBB\nCC\nD\nEEEEE\nFF\nGGGGGG\nH");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->NumPages(), 3);
    auto turn = [&](bool forward) {
        forward ? c->NextPage() : c->PrevPage();
        c->Update();
    };
    // Once to the last page and back: after this the pool has had to serve each of the three
    // pages, and the counts taken next are the ones to hold.
    for (bool forward : {true, true, false, false})
        turn(forward);
    const int64_t made = c->DecalsCreated();
    RESOURCEMASTER* page = w.decals->FindMaster("page_f0");
    ASSERT_NE(page, nullptr);
    const int32_t inUse = page->copiesInUse;
    EXPECT_GT(made, 0);
    // A round visits pages 1, 2, 1, 2, 1 and 0, so it ends where it began and copiesInUse is
    // compared on the same page.
    for (int round = 0; round < 5; ++round)
        for (bool forward : {true, true, false, true, false, false})
            turn(forward);
    EXPECT_EQ(c->DecalsCreated(), made);
    EXPECT_EQ(page->copiesInUse, inUse);
    EXPECT_LE(c->RecordedCount(), GUIRICHTEXT::kPoolBound);
}

namespace {

// What a visible character's decal shows and draws through, one line per node.
std::vector<std::string> DecalStates(const GUIRICHTEXT& c)
{
    // The states are compared as text, so a difference shows in the failure message as the field
    // it concerns.
    std::vector<std::string> out;
    for (int32_t i = c.VisibleFirst(); i < c.VisibleEnd(); ++i) {
        const DECALRESOURCE* d = c.NodeDecal(i);
        // A node without a decal still gets a line, so both lists stay in step and a decal missing
        // on one side shows.
        if (!d) {
            out.push_back(std::to_string(i) + " none");
            continue;
        }
        char line[400];
        const MESHRESOURCE* m = d->Mesh();
        std::snprintf(line, sizeof line,
                      "%d active %d z %d opacity %g depth %d cell %d uv %g %g %g %g at %g %g size %g %g colour %d "
                      "%d %d %d mesh %s override %d %d %d %d alpha %d",
                      int(i), int(d->Active()), int(d->zSort), double(d->opacity), int(d->depth), int(d->Frame()),
                      double(d->uvState.uA), double(d->uvState.vA), double(d->uvState.uB), double(d->uvState.vB),
                      double(d->screenPos.x), double(d->screenPos.y), double(d->scale.x), double(d->scale.y),
                      int(d->colourSet), d->colourSet ? d->colour.r : 0, d->colourSet ? d->colour.g : 0,
                      d->colourSet ? d->colour.b : 0, m ? m->Mesh()->ShortName() : "-", m ? int(m->colorOverride) : -1,
                      m ? m->red : 0, m ? m->green : 0, m ? m->blue : 0, m ? int(m->alpha) : 0);
        out.push_back(line);
    }
    return out;
}

} // namespace

// A control's decals serve one text, go back to its pool with the next and are taken again for
// it: the second text must look as on a new control, revealed and unrevealed characters alike
// (draw order, shared mesh, colour), though the first text was coloured and shown whole.
TEST_F(RICHTEXTTEST, ACharacterTakingAPooledDecalStartsAsWithANewCopy)
{
    w.Template("rt");
    const char16_t* second = u"ABC ABC ABC";
    // Both controls go through the same steps at the same speed, so a difference in the result can
    // only come from the decals they started with.
    auto showSecond = [&](GUIRICHTEXT* c) {
        c->SetDisplaySpeed(10.0f);
        c->SetText(LITESTRINGW(second));
        for (int u = 0; u < 3; ++u)
            c->Update();
    };
    GUIRICHTEXT* fresh = w.Show("rt");
    ASSERT_NE(fresh, nullptr);
    // The control's draw order is taken before its text: a new decal gets it at once, not only when
    // its character is revealed.
    fresh->SetRelZSort(7);
    fresh->Update();
    showSecond(fresh);
    const std::vector<std::string> expected = DecalStates(*fresh);
    // Eleven nodes: nine letters and two spaces, and the spaces have decals as well.
    ASSERT_EQ(expected.size(), 11u);
    const int revealed = RICHWORLD::Revealed(*fresh);
    // The comparison needs both kinds, as a character still waiting and one already revealed are
    // set up at different moments.
    ASSERT_GT(revealed, 0);
    ASSERT_LT(revealed, 11); // some characters still wait for the reveal
    EXPECT_EQ(fresh->DecalsCreated(), 11);

    GUIRICHTEXT* reused = w.Show("rt");
    ASSERT_NE(reused, nullptr);
    reused->SetRelZSort(7);
    // Shows the first text whole and coloured, so its decals go back to the pool with as much
    // changed on them as possible.
    reused->SetDisplaySpeed(-1.0f);
    reused->SetText(LITESTRINGW(u"<:color,10 20 30>CBA CBA CBA CBA"));
    reused->Update();
    // Fifteen decals are more than the eleven the second text needs, so the pool can serve it
    // without making a new one.
    ASSERT_EQ(RICHWORLD::Revealed(*reused), 15);
    const int64_t made = reused->DecalsCreated();
    showSecond(reused);
    EXPECT_EQ(reused->DecalsCreated(), made); // every decal came from the pool
    EXPECT_EQ(DecalStates(*reused), expected);
}

TEST_F(RICHTEXTTEST, ReturnedDecalLeavesNothingRunning)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    // One and a half lines fit, so each line is a page of its own.
    t->SetCtrlSize(VECTOR2(1.0f, 1.5f * 0.1f / 0.75f));
    // The second page's character is of another font page, so the first one's decal stays pooled.
    w.Font("f1", 8, {{'B', 0, 0, 8, 8, 1, 2, 10}});
    t->SetFont(1, GUIWORLD::Text("f1"));
    GUIRICHTEXT* c = w.ShowText("rt", u"A\n<:font,1>B");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->NumPages(), 2);
    DECALRESOURCE* d = c->NodeDecal(0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->Active());
    // Leaves two things pending on the decal: a behavior that fades it and a script due in one
    // second. Both would hit whatever character takes the decal next.
    BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", d, "1,0,1");
    ASSERT_EQ(d->BehaviorCount(), 1);
    w.manager->AddDelayedScript(d->id, GUIWORLD::Script("late"), 1.0f, true);
    // Turning the page gives the decal back to the pool; the pointer d stays usable because the
    // pool keeps the decal.
    c->NextPage();
    c->Update();
    EXPECT_FALSE(c->NodeDecal(0));
    EXPECT_FALSE(d->Active());
    // The behavior is taken off when the decal goes back, not when it is next used.
    EXPECT_EQ(d->BehaviorCount(), 0);
    // Drops what has run before, so the check at the end sees only the delayed script, if it ran.
    w.Ran();
    SCRIPTCLOCKS later;
    // Five seconds are well past the delay of one, so a script still waiting would run now.
    later.realTime = later.gameTime = 5.0f;
    w.manager->UpdateDelayedScripts(later);
    EXPECT_EQ(w.Ran(), std::vector<std::string>{});
}

TEST_F(RICHTEXTTEST, CloseGivesEveryDecalBack)
{
    GUIRICHTEXTMASTER* t = w.Template("rt");
    t->SetTextFormat(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP);
    t->SetCtrlSize(VECTOR2(1.0f, 1.5f * 0.1f / 0.75f));
    GUIRICHTEXT* c = w.ShowText("rt", u"AAA\nBB\nC");
    ASSERT_NE(c, nullptr);
    c->NextPage();
    c->Update();
    RESOURCEMASTER* page = w.decals->FindMaster("page_f0");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->copiesInUse, 3); // two shown (taken from the three pooled by the first page), one pooled
    c->CloseControl();
    // Closing gives back the pooled decal as well as the two on display; counting only the visible
    // ones would leave 1 in use.
    EXPECT_EQ(page->copiesInUse, 0);
}

// ---- bad input ----

TEST_F(RICHTEXTTEST, ExpansionsStayBoundedWhenPartsReferToEachOtherSeveralTimes)
{
    w.Template("rt");
    // Three references each: 3^8 leaves within the nesting bound, cut by the expansion bound.
    w.Localised("tri", u"<:str,tri><:str,tri><:str,tri>t");
    GUIRICHTEXT* c = w.ShowText("rt", u"<:str,tri>");
    ASSERT_NE(c, nullptr);
    // The lower limit shows that the expansion does happen and is not simply refused. The upper
    // one is below 3^8 = 6561, so the nesting bound alone would not be enough to meet it.
    EXPECT_GT(c->Nodes().size(), 100u);
    EXPECT_LE(c->Nodes().size(), 4096u);
    EXPECT_TRUE(Said("nesting too deep 'tri'"));
}

TEST_F(RICHTEXTTEST, CorruptTextLaysOutInEveryFormat)
{
    w.shaders->CreateAndAddMaster("pic");
    w.decals->CreateAndAddMaster("pic");
    // Lone surrogates, numbers too large for a float, values that are not numbers, negative sizes
    // and indexes, tags without arguments and tags that are never closed. What they look like is
    // not checked, only that the layout stays consistent.
    const char16_t* const texts[] = {
        u"\xd800\xdfff\xffff\xfffe<:scale,1e39>AB CD<:scale,-3>EF",
        u"<:op,nan>A<:scale,nan>B C\nD<:font,99999999999>E<:font,-1>F",
        u"<:decal,pic 99999999 1e30 -5 nan>A<:decal,pic -1 -1 -1 -1 -1>B<:decal,nosuch 1 1 1 1>",
        u"<:align,><:color,-5 999 x>A<:eval,><:str,><:run,><:runo,><:runc,>\r\r\n\n\n",
        u"<<<::<:<:br<:br,<:str,none<:scale,0>A B",
    };
    for (int32_t format = 0; format < 4; ++format)
        for (const char16_t* text : texts) {
            const std::string name = "bad" + std::to_string(format);
            // The template is made once per format and shared by the five texts.
            if (!w.rich->FindMaster(name.c_str()))
                w.Template(name.c_str())->SetTextFormat(format);
            GUIRICHTEXT* c = w.ShowText(name.c_str(), text);
            ASSERT_NE(c, nullptr);
            // Index and position must agree even when a tag was dropped or cut short, because the
            // maps refer to nodes by index.
            for (size_t i = 0; i < c->Nodes().size(); ++i)
                ASSERT_EQ(c->Nodes()[i].index, int32_t(i)) << Narrow(text);
            // Paging and scrolling are tried in formats that may have no use for them, and the
            // updates after them must still finish.
            c->NextPage();
            c->SetPercentage(0.5f);
            for (int u = 0; u < 3; ++u)
                c->Update();
            // The visible range may not run past the nodes, which matters most when a text leaves
            // few nodes or none.
            EXPECT_LE(c->VisibleEnd(), int32_t(c->Nodes().size()));
            if (!c->Nodes().empty()) {
                // Any node has to be on a line; only a text without nodes may have no lines.
                EXPECT_FALSE(c->Lines().empty()) << Narrow(text);
            }
        }
}
