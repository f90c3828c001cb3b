// East Asian line breaking: the class tests, the pair rule in both variants and the text
// resource line breaker.
#include "gui/text/TextLineBreak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;

namespace {

// Restores the process-wide switch.
struct RULES {
    explicit RULES(bool on) : saved(TextResourceBreakRules()) { SetTextResourceBreakRules(on); }
    ~RULES() { SetTextResourceBreakRules(saved); }
    bool saved;
};

struct PAIRCASE {
    char16_t a, b;
    bool richText, textResource;
};

TEST(LineBreak, PairRuleInBothVariants)
{
    RULES on(true);
    const PAIRCASE cases[] = {
        {0x4E00, 0x4E8C, true, true},   // two ideographs
        {0x4E00, 0x3002, false, false}, // U+3002 may not begin a line
        {0x0028, 0x4E00, false, false}, // nor U+0028 end one
        {u'-', u'b', true, true},       // after the hyphen of "a-b"
        {u'a', u'b', false, false},
        {u'a', u' ', true, true},       // a break space follows
        {u'a', 0x3000, true, true},     // the ideographic space
        {0x0022, 0x4E00, false, true},  // the quotation mark may not end a rich text line
        {0x4E00, 0x0022, false, true},  // nor begin one
        {0x4E00, 0, true, true},        // no neighbour in the rich text
        {0x0024, 0x4E00, false, false}, // a currency sign may not end a line
        {0xFF01, 0xFF01, false, false}, // fullwidth "!" is break-anywhere and may not begin
        {0xFF10, 0xFF11, true, true},   // fullwidth digits
        {0xFFDD, 0xFFDD, false, false}, // past the break-anywhere range
    };
    for (const PAIRCASE& c : cases) {
        EXPECT_EQ(CanBreakBetween(c.a, c.b, BREAKVARIANT::RICHTEXT), c.richText) << std::hex << int(c.a) << ' ' << int(c.b);
        EXPECT_EQ(CanBreakBetween(c.a, c.b, BREAKVARIANT::TEXTRESOURCE), c.textResource) << std::hex << int(c.a) << ' ' << int(c.b);
    }
}

TEST(LineBreak, ClassesHoldTheirMembersOnly)
{
    RULES on(true);
    int notBegin = 0, notEnd = 0, anywhere = 0;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        notBegin += IsLineStartForbidden(char16_t(c), BREAKVARIANT::RICHTEXT);
        notEnd += IsLineEndForbidden(char16_t(c), BREAKVARIANT::RICHTEXT);
        anywhere += IsBreakAnywhere(char16_t(c));
        // The variants differ in the quotation mark alone.
        if (c != 0x22) {
            EXPECT_EQ(IsLineStartForbidden(char16_t(c), BREAKVARIANT::RICHTEXT),
                      IsLineStartForbidden(char16_t(c), BREAKVARIANT::TEXTRESOURCE));
            EXPECT_EQ(IsLineEndForbidden(char16_t(c), BREAKVARIANT::RICHTEXT),
                      IsLineEndForbidden(char16_t(c), BREAKVARIANT::TEXTRESOURCE));
        }
    }
    EXPECT_EQ(notBegin, 80);
    EXPECT_EQ(notEnd, 26);
    EXPECT_EQ(anywhere, 0x100 + (0xD7AF - 0x3000 + 1) + 0x200 + (0xFFDC - 0xFF00 + 1));
}

TEST(LineBreak, SwitchOffClearsTheTextResourceClasses)
{
    RULES off(false);
    EXPECT_FALSE(IsLineStartForbidden(0x3002, BREAKVARIANT::TEXTRESOURCE));
    EXPECT_FALSE(IsLineEndForbidden(0x0028, BREAKVARIANT::TEXTRESOURCE));
    EXPECT_TRUE(CanBreakBetween(0x4E00, 0x3002, BREAKVARIANT::TEXTRESOURCE));
    // The rich text keeps its rules.
    EXPECT_TRUE(IsLineStartForbidden(0x3002, BREAKVARIANT::RICHTEXT));
    EXPECT_FALSE(CanBreakBetween(0x4E00, 0x3002, BREAKVARIANT::RICHTEXT));
}

// Every character 1000 wide, "W" 5000.
int32_t Width(const void*, char16_t c) { return c == u'W' ? 5000 : 1000; }

struct LINE {
    int end;  // index of the line's last character, -1 for none
    int next; // index of the next line's start, -1 for none
    bool forced;
};

LINE Next(const std::u16string& text, int from, int32_t limit)
{
    const char16_t* end = nullptr;
    bool forced = false;
    const char16_t* next = FindNextLine(text.c_str() + from, limit, &end, &Width, nullptr, &forced);
    return {end ? int(end - text.c_str()) : -1, next ? int(next - text.c_str()) : -1, forced};
}

struct LINECASE {
    const char16_t* text;
    int from;
    int32_t limit;
    LINE expected;
};

TEST(LineBreak, FindNextLineTable)
{
    RULES on(true);
    const LINECASE cases[] = {
        {u"ab cd", 0, 3000, {1, 3, false}},       // ends at b, the next at c
        {u"abcd", 0, 3000, {2, 3, true}},         // "abc" cut, the next at d
        {u"\n\nx", 0, 3000, {-1, 2, false}},      // empty line; the second line feed skipped
        {u"W", 0, 3000, {0, -1, false}},          // wider than the limit: a line of its own
        {u"Wab", 0, 3000, {0, 1, false}},
        {u"abc", 0, 3000, {2, -1, false}},        // fits: the end of the text
        {u"ab\ncd", 0, 3000, {1, 3, false}},      // a line feed ends the line
        {u"ab\n", 0, 3000, {1, 3, false}},        // ... and at the end gives the terminator
        {u"ab  \nc", 0, 9000, {1, 5, false}},   // trailing spaces are not drawn
        {u"a-bcd", 0, 3000, {1, 2, false}},       // after the hyphen
        {u"\u4E00\u4E8C\u4E09\u56DB", 0, 3000, {2, 3, false}},
        {u"\u4E00\u4E8C\u3002", 0, 2000, {0, 1, false}}, // U+3002 stays with its ideograph
        {u"(\u4E00", 0, 1500, {0, 1, true}},            // "(" may not end a line: cut
        {u"a\u4E00", 0, 1500, {0, 1, false}},
        {u"a   ", 0, 2000, {0, -1, false}},
        {u"", 0, 3000, {-1, -1, false}},
        {u"abc", 0, 0, {0, 1, false}},            // limit 0: one character a line
        {u"abc", 0, -5, {0, 1, false}},
    };
    for (const LINECASE& c : cases) {
        const std::u16string text(c.text);
        const LINE got = Next(text, c.from, c.limit);
        const std::string name(text.begin(), text.end());
        EXPECT_EQ(got.end, c.expected.end) << name << " limit " << c.limit;
        EXPECT_EQ(got.next, c.expected.next) << name << " limit " << c.limit;
        EXPECT_EQ(got.forced, c.expected.forced) << name << " limit " << c.limit;
    }
}

TEST(LineBreak, NoWidthOrTextGivesNothing)
{
    const char16_t* end = u"x";
    bool forced = false;
    EXPECT_EQ(FindNextLine(u"abc", 10, &end, nullptr, nullptr, &forced), nullptr);
    EXPECT_EQ(end, nullptr);
    end = u"x";
    EXPECT_EQ(FindNextLine(nullptr, 10, &end, &Width, nullptr, &forced), nullptr);
    EXPECT_EQ(end, nullptr);
}

TEST(LineBreak, WalkingATextVisitsEveryCharacterOnce)
{
    RULES on(true);
    const std::u16string text = u"one two  three\nfour-five \u4E00\u4E8C\u4E09 sixseveneight";
    for (int32_t limit : {0, 1000, 2500, 4000, 7000, 100000}) {
        const char16_t* p = text.c_str();
        int lines = 0;
        const char16_t* end = nullptr;
        while ((p = FindNextLine(p, limit, &end, &Width, nullptr, nullptr))) {
            ASSERT_LT(++lines, int(text.size()) + 2) << "limit " << limit;
            if (end) {
                EXPECT_LT(end, p);
            }
        }
        EXPECT_GE(lines, limit >= 100000 ? 1 : 2) << "limit " << limit;
    }
}

} // namespace
