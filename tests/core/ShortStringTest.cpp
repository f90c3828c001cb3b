/*
 * Checks text helpers that work on 512-element buffers. Buffers are prefilled with a marker, and
 * several are 600 long, so a write beyond the allowed end shows as a lost marker. The limits are
 * not uniform: appending and formatting stop at 510 characters, the wide copy at 511, and
 * replacing covers 512 elements when no terminator is met.
 */
#include "core/text/ShortString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vossik;

TEST(ShortString, SafeStrCatAppendsOnlyWhatFits)
{
    struct CASE {
        size_t have, add;
        bool appended;
    };
    // The append is all or nothing, with a joined length of at most 510: 210 + 300 fits, while 211
    // + 300 leaves the buffer as it was.
    for (CASE c : {CASE{211, 300, false}, CASE{210, 300, true}, CASE{0, 510, true}, CASE{0, 511, false},
                   CASE{510, 0, true}, CASE{511, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.have) + "+" + std::to_string(c.add));
        char buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, std::string(c.have, 'h').c_str(), c.have + 1);
        SafeStrCat(std::string(c.add, 'a').c_str(), buffer);
        const std::string expected = std::string(c.have, 'h') + (c.appended ? std::string(c.add, 'a') : "");
        EXPECT_EQ(std::string(buffer), expected);
    }
}

TEST(ShortString, BoundedFormatCopyAndReplace)
{
    char buffer[600];
    std::memset(buffer, '#', sizeof buffer);
    // The result is the length stored, 510, not the 700 that the full text would need.
    EXPECT_EQ(FormatShortString(buffer, "%s", std::string(700, 'f').c_str()), 510);
    EXPECT_EQ(std::strlen(buffer), 510u);
    EXPECT_EQ(buffer[511], 0);
    EXPECT_EQ(buffer[512], '#');
    EXPECT_EQ(FormatShortString(buffer, "%d/%s", 7, "x"), 3);
    EXPECT_STREQ(buffer, "7/x");

    char16_t wide[600];
    std::fill(std::begin(wide), std::end(wide), u'#');
    const std::u16string longWide(700, u'w');
    CopyShortWideString(wide, longWide.c_str());
    EXPECT_EQ(std::u16string(wide), std::u16string(511, u'w'));
    EXPECT_EQ(wide[512], u'#');
    CopyShortWideString(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    CopyShortWideString(wide, u"abc");
    EXPECT_EQ(std::u16string(wide), u"abc");

    char unterminated[600];
    std::memset(unterminated, 'a', sizeof unterminated);
    ReplaceChar(unterminated, 'a', 'b');
    EXPECT_EQ(std::string(unterminated, 600), std::string(512, 'b') + std::string(88, 'a'));
    char text[512] = "a.b.c";
    ReplaceChar(text, '.', '/');
    EXPECT_STREQ(text, "a/b/c");

    char cleared[512];
    std::memset(cleared, 'x', sizeof cleared);
    // The first and last elements become zero, but old text such as cleared[1] remains.
    ClearShortString(cleared);
    EXPECT_EQ(cleared[0], 0);
    EXPECT_EQ(cleared[511], 0);
    EXPECT_EQ(cleared[1], 'x');
}

TEST(ShortString, StrStrI)
{
    const char* text = "abcDEF";
    struct CASE {
        const char* pattern;
        int offset; // -1: no match
    };
    // An empty pattern matches at the start of the text.
    for (CASE c : {CASE{"Cde", 2}, CASE{"", 0}, CASE{"ABCDEF", 0}, CASE{"f", 5}, CASE{"efg", -1}, CASE{"xyz", -1}}) {
        SCOPED_TRACE(c.pattern);
        const char* found = StrStrI(text, c.pattern);
        if (c.offset < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, text + c.offset);
    }
}
