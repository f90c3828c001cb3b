/*
 * Pins down the byte and 16-bit string helpers with small literal inputs, chiefly where they part
 * from the C library: signed characters, counts of zero or less, copies without padding. A seeded
 * random run then compares result signs with libc on plain lowercase letters, where both must
 * agree. The tests share no state and can run in any order.
 */
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace SONO;

namespace {

// libc fixes only the sign of a comparison, not its size, so both sides are reduced to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(SonoString, ComparisonsTreatBytesAsSigned)
{
    EXPECT_EQ(SONO_strncmp("abc", "abd", 2), 0);
    EXPECT_LT(SONO_strncmp("abc", "abd", 3), 0);
    // No characters to compare: equal, like osMemcmp.
    for (const int n : {0, -1}) {
        EXPECT_EQ(SONO_strncmp("x", "y", n), 0) << n;
        EXPECT_EQ(SONO_strnicmp("x", "y", n), 0) << n;
        EXPECT_EQ(SONO_strnicmpW(u"x", u"y", n), 0) << n;
    }
    EXPECT_LT(osStrcmp("\x80", "a"), 0);               // signed: 0x80 is -128
    // The full int difference comes back: -128 - 97 = -225. osMemcmp below wraps instead: 1 - 255
    // = -254, which is 2 in 8 bits.
    EXPECT_EQ(osStrcmp("\x80", "a"), -128 - 'a');
    EXPECT_EQ(osStricmp("ABC", "abc"), 0);
    EXPECT_EQ(SONO_strnicmp("HELLO there", "hello THEREX", 11), 0);
    EXPECT_EQ(osMemcmp("\x01", "\xFF", 1), 2);  // 8-bit wrapping difference
    EXPECT_EQ(osMemcmp("a", "b", 0), 0);
    EXPECT_EQ(osMemcmp("a", "b", -4), 0);
}

TEST(SonoString, AsciiComparisonSignsAgreeWithLibc)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        std::string a, b;
        // Up to five letters out of three make equal strings and prefixes frequent; n reaches 6,
        // past the longest terminator.
        int la = int(rng() % 6), lb = int(rng() % 6);
        for (int k = 0; k < la; ++k) a += char('a' + rng() % 3);
        for (int k = 0; k < lb; ++k) b += char('a' + rng() % 3);
        int n = int(rng() % 7);
        ASSERT_EQ(sign(osStrcmp(a.c_str(), b.c_str())), sign(std::strcmp(a.c_str(), b.c_str()))) << a << " " << b;
        ASSERT_EQ(sign(SONO_strncmp(a.c_str(), b.c_str(), n)), sign(std::strncmp(a.c_str(), b.c_str(), size_t(n))));
        ASSERT_EQ(sign(SONO_strnicmp(a.c_str(), b.c_str(), n)), sign(strncasecmp(a.c_str(), b.c_str(), size_t(n))));
    }
}

TEST(SonoString, CopiesNeverPad)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    SONO_strncpy(buf, "ab", 6);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(buf[3], 'x'); // no padding after the terminator
    std::memset(buf, 'x', sizeof buf);
    SONO_strncpy(buf, "abcdef", 3);
    // The length is explicit because buf holds no terminator here.
    EXPECT_EQ(std::string(buf, 4), "abcx"); // no terminator when the source is long

    char cat[16] = "ab";
    SONO_strncat(cat, "cdef", 0);
    EXPECT_STREQ(cat, "ab");
    SONO_strncat(cat, "cdef", 2);
    EXPECT_STREQ(cat, "abcd");
    SONO_strcat(cat, "!");
    EXPECT_STREQ(cat, "abcd!");
    EXPECT_EQ(SONO_strlen(cat), 5);
    char up[] = "mIx3d";
    EXPECT_STREQ(SONO_strupr(up), "MIX3D");
    EXPECT_EQ(SONO_tolower(0xC9), 0xC9);
}

TEST(SonoString, SearchMoveAndWide)
{
    const char* hay = "one two";
    EXPECT_EQ(SONO_strstr(hay, ""), hay);
    EXPECT_EQ(SONO_strstr(hay, "two"), hay + 4);
    EXPECT_EQ(SONO_strstr(hay, "three"), nullptr);
    EXPECT_STREQ(SONO_eatwhite(" \t\nx"), "x");
    EXPECT_STREQ(SONO_eatwhite("\rx"), "\rx");

    char m[] = "abcdef";
    // Overlap with the target above the source: a plain front-to-back byte copy would give
    // "ababab".
    SONO_memmove(m + 2, m, 4);
    EXPECT_STREQ(m, "ababcd");
    char m2[] = "abcdef";
    // The opposite overlap: copying back to front would give "efefef".
    SONO_memmove(m2, m2 + 2, 4);
    EXPECT_STREQ(m2, "cdefef");

    char* d = SONO_strdup("copy");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "copy");
    SONO_Memory_Free(d, __FILE__, __LINE__);

    char16_t w[] = u"Ab\u0141";
    EXPECT_EQ(SONO_strlenW(w), 3);
    EXPECT_EQ(SONO_strnicmpW(u"ABC", u"abd", 2), 0);
    // 0x8000 reads as -32768, below 'a' (97).
    EXPECT_LT(SONO_strcmpW(u"\u8000", u"a"), 0); // 16-bit signed
    char16_t c[8] = {};
    SONO_strncpyW(c, u"xy", 8);
    EXPECT_EQ(std::u16string(c), u"xy");
    // Narrowing keeps the low byte, so 0x0141 becomes 0x41, 'A'. It overwrites w, so the wide
    // checks on w come first.
    EXPECT_STREQ(SONO_wideToAsciiInPlace(w), "Ab\x41");
    EXPECT_EQ(SONO_wideToAsciiInPlace(nullptr), nullptr);
}

} // namespace
