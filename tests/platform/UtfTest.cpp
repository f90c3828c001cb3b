/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, with valid text and with
 * malformed input, which becomes U+FFFD instead of failing.
 */
#include "platform/Utf.h"

#include <gtest/gtest.h>

namespace vossik {
namespace {

TEST(Utf, RoundTripIncludingSurrogatePair)
{
    // U+1F600 lies past 16 bits: it is the pair D83D DE00 here and the four bytes F0 9F 98 80
    // below.
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600z";
    const std::string narrow = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(ToUtf8(wide), narrow);
    EXPECT_EQ(FromUtf8(narrow), wide);
    EXPECT_EQ(FromUtf8(ToUtf8(wide)), wide);
    EXPECT_EQ(FromUtf8("\xF4\x8F\xBF\xBF"), std::u16string(u"\U0010FFFF"));
    EXPECT_EQ(ToUtf8(u""), "");
}

TEST(Utf, MalformedInputBecomesReplacement)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A broken sequence gives one U+FFFD for all its bytes, as ED A0 80 does, while FF and a stray
    // 80 give one each. Valid characters after it are kept.
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},                      // truncated at the end
        {"\xE2\x82x", u"\uFFFDx"},                // truncated before another character
        {"\xC0\xAF", u"\uFFFD"},                  // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},              // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},          // past U+10FFFF
        {"\xFF\x80y", u"\uFFFD\uFFFDy"},          // stray bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromUtf8(c.in), c.out) << c.in.size();

    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    // The literal is split because b is a hex digit and would otherwise be read as part of \xBD.
    EXPECT_EQ(ToUtf8(std::u16string_view(lone, 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    const char16_t highAtEnd[] = {0xD83D};
    EXPECT_EQ(ToUtf8(std::u16string_view(highAtEnd, 1)), "\xEF\xBF\xBD");
}

} // namespace
} // namespace vossik
