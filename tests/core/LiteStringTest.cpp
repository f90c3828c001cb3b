/*
 * Checks the narrow and wide strings: their text, and also the buffers behind it. Most tests
 * compare Data, CStr and Length together, because an empty string has no buffer and Length follows
 * the buffer's size, not the text's. Two helpers support them: one names the pool a buffer came
 * from, the other encodes wide text in the WC form for decoding again. The conversions between
 * narrow and wide are tried at their limits, such as characters above one byte and texts longer
 * than the target.
 */
#include "core/text/LiteString.h"
#include "core/memory/LockedPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;

namespace {
// Gives the block size of the owning pool, or 0 for a buffer that none of the three pools holds.
int PoolOf(const void* p)
{
    void* q = const_cast<void*>(p);
    return SIZECLASSPOOL16::is_from(q) ? 16 : SIZECLASSPOOL32::is_from(q) ? 32 : SIZECLASSPOOL64::is_from(q) ? 64 : 0;
}

// The encoder of the WC form, from its alphabet.
std::string EncodeWC(const std::u16string& text)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*+";
    std::string out = "WC";
    for (char16_t u : text) {
        // Six bits to a character, lowest first: unit 16 becomes QAA. The third character carries
        // only the top four bits, so 0xFFFF becomes ++P.
        out += alphabet[u & 63];
        out += alphabet[(u >> 6) & 63];
        out += alphabet[(u >> 12) & 63];
    }
    return out;
}
} // namespace

TEST(LiteString, AssignAndCompare)
{
    LITESTRING s("hello");
    const char* own = s.Data();
    // Assigning a string its own buffer must leave that buffer in place, since freeing it first
    // would destroy the source.
    s.Assign(own);
    EXPECT_EQ(s.Data(), own);
    EXPECT_STREQ(s.CStr(), "hello");
    EXPECT_EQ(s.Length(), 5u);

    // Part of its own text: copied before the old buffer goes.
    LITESTRING t("hello world");
    t.Assign(t.CStr() + 6);
    EXPECT_STREQ(t.CStr(), "world");
    EXPECT_EQ(t.Length(), 5u);

    // Empty and null are the same value: no buffer is held, yet CStr still gives a readable empty
    // text.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        LITESTRING e("x");
        e.Assign(empty);
        EXPECT_EQ(e.Data(), nullptr);
        EXPECT_EQ(e.Length(), 0u);
        EXPECT_STREQ(e.CStr(), "");
    }

    struct CASE {
        const char* value;
        const char* text;
        bool equals;
    };
    const CASE cases[] = {{nullptr, nullptr, true}, {nullptr, "", true}, {"a", "", false}, {"a", nullptr, false},
                          {"a", "a", true},        {"a", "ab", false}, {"ab", "a", false}, {nullptr, "a", false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(null)") + " / " + (c.text ? c.text : "(null)"));
        LITESTRING v(c.value);
        EXPECT_EQ(v.EqualsText(c.text), c.equals);
        LITESTRING w(c.text);
        EXPECT_EQ(v.Equals(w), c.equals);
        // Compare returns true when the texts differ, the opposite of Equals.
        EXPECT_EQ(v.Compare(w), !c.equals);
    }

    LITESTRING copy(s);
    EXPECT_NE(copy.Data(), s.Data());
    EXPECT_TRUE(copy.Equals(s));
    LITESTRING moved(std::move(copy));
    EXPECT_STREQ(moved.CStr(), "hello");
    // The move hands the buffer over and leaves the source as an empty string.
    EXPECT_EQ(copy.Data(), nullptr);
}

TEST(LiteString, BuffersAreExactAndFromTheMatchingClass)
{
    struct CASE {
        uint32_t length;
        int narrowPool;
        int widePool;
    };
    // The terminator counts: 15 narrow characters need 16 bytes and 16 need 17, which moves them
    // to the 32-byte pool. Wide characters take two bytes each, so 7 need 16 bytes and 8 need 18.
    // Above 64 bytes no pool serves, as with 32 wide characters at 66 bytes.
    const CASE cases[] = {{1, 16, 16}, {7, 16, 16}, {8, 16, 32}, {15, 16, 32}, {16, 32, 64},
                          {31, 32, 64}, {32, 64, 0},  {63, 64, 0}, {64, 0, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.length);
        LITESTRING n(std::string(c.length, 'n').c_str());
        EXPECT_EQ(n.Length(), c.length);
        EXPECT_EQ(PoolOf(n.Data()), c.narrowPool);
        LITESTRINGW w;
        w.WidenFrom(std::string(c.length, 'w').c_str());
        EXPECT_EQ(w.Length(), c.length);
        EXPECT_EQ(PoolOf(w.Data()), c.widePool);
        // The length still tells the class after Reserve, so the buffer goes back to its own pool.
        n.Reserve(c.length + 40);
        // Reserve takes a size that includes the terminator, so the length is one less.
        EXPECT_EQ(n.Length(), c.length + 39);
        w.ReserveWide(c.length + 40);
    }
}

TEST(LiteString, ReserveAndNarrowFrom)
{
    LITESTRING s("abcdef");
    // Four characters of room leave three for the text and one for the terminator.
    s.Reserve(4);
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_STREQ(s.CStr(), "abc");
    s.Reserve(10);
    EXPECT_EQ(s.Length(), 9u);
    EXPECT_STREQ(s.CStr(), "abc"); // terminated, the rest zeros
    s.Reserve(0);
    EXPECT_EQ(s.Data(), nullptr);

    LITESTRING n("abcdef");
    // The text fits, so the six-character buffer is kept and not replaced by a smaller one.
    EXPECT_STREQ(n.NarrowFrom(u"xy"), "xy");
    EXPECT_EQ(n.Length(), 6u); // the buffer's length, not the text's
    // Each unit keeps its low byte only: U+0141 becomes 0x41, the letter A. The 13 characters
    // exceed the old room, so the buffer grows.
    EXPECT_STREQ(n.NarrowFrom(u"\u0141\u00e9longer text"), "A\xe9longer text");
    EXPECT_EQ(n.Length(), 13u);
    EXPECT_STREQ(n.NarrowFrom(nullptr), "");
    LITESTRING e;
    EXPECT_STREQ(e.NarrowFrom(u""), "");
    EXPECT_EQ(e.Data(), nullptr);
    std::u16string big(100, u'z');
    EXPECT_EQ(std::string(e.NarrowFrom(big.c_str())), std::string(100, 'z'));
}

TEST(LiteString, WideForms)
{
    LITESTRINGW w;
    w.WidenFrom("caf\xe9");
    EXPECT_EQ(std::u16string(w.CStr()), u"caf\u00e9");

    // Unlike NarrowFrom, ToNarrowBuffer writes a question mark for a unit above one byte, here
    // 0x4E2D.
    const char16_t mixed[] = {0x00E9, 0x4E2D, 0};
    w.AssignNarrowOrWC(EncodeWC(mixed).c_str());
    char narrow[512];
    w.ToNarrowBuffer(narrow);
    EXPECT_STREQ(narrow, "\xe9?");
    w.WidenFrom(std::string(600, 'q').c_str());
    w.ToNarrowBuffer(narrow);
    // 600 characters are cut to 511, leaving the last of the 512 bytes for the terminator.
    EXPECT_EQ(std::string(narrow), std::string(511, 'q'));
    w.ClearWide();
    w.ToNarrowBuffer(narrow);
    EXPECT_STREQ(narrow, "");
}

TEST(LiteString, WCForm)
{
    struct CASE {
        const char* text;
        std::u16string expected;
    };
    // Q is 16 and B is 1, so QAA and BAA give units 16 and 1. In !B! the B stands in the middle
    // place, 1 shifted by 6, which is 64. Three plus signs carry 18 set bits, of which 16 are
    // kept. The prefix must be in capitals.
    const CASE cases[] = {
        {"WCQAABAA", std::u16string{16, 1}},
        {"WCAB", u"WCAB"},            // rest not a multiple of 3: widened
        {"WC", u""},                  // no units
        {"WC!B!", std::u16string{64}}, // outside the alphabet counts 0
        {"WC+++", std::u16string{0xFFFF}},
        {"WCAAA", u""},               // a single unit 0 is the empty text
        {"wcQAA", u"wcQAA"},
        {"\xe9", u"\u00e9"},
        {"", u""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a text, so a conversion that wrongly leaves the string untouched fails even
        // where the expected result is empty.
        LITESTRINGW w(u"old");
        w.AssignNarrowOrWC(c.text);
        EXPECT_EQ(std::u16string(w.CStr()), c.expected);
        EXPECT_EQ(w.Data() == nullptr, c.expected.empty());
    }

    // Every unit except 0, which would end the text. The counter is 32 bits wide because a 16-bit
    // one would wrap at 0xFFFF and never leave the loop.
    std::u16string every;
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        every.push_back(char16_t(u));
    LITESTRINGW all;
    all.AssignNarrowOrWC(EncodeWC(every).c_str());
    EXPECT_EQ(all.Length(), 0xFFFFu);
    // Compared inside EXPECT_TRUE so that a failure does not print 65535 characters twice.
    EXPECT_TRUE(std::u16string(all.CStr()) == every);
}
