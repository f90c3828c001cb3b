/*
 * Checks how GENSTRING cuts command text into tokens, splits on separators, joins tokens again and
 * decodes escapes. Two helpers copy the tokens and their distances from the start of the string's
 * buffer into vectors, so content and placement are compared separately. Tokenizer failures are
 * checked through the return value, the unclosed-brace flag and the captured error messages.
 * Tokenize rewrites the text as it goes, whereas Split leaves its tokens at their source
 * positions.
 */
#include "ErrorCapture.h"

#include "core/text/GenString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using STRINGS = std::vector<std::string>;

namespace {

STRINGS Tokens(const GENSTRING& s)
{
    STRINGS out;
    for (int32_t i = 0; i < s.TokenCount(); ++i)
        out.push_back(s.GetToken(i));
    return out;
}

// Tokens point into the buffer that CStr returns, so the subtraction gives a position in the
// rewritten text. For ";  a" that is 0, although the letter is the fourth character of the source.
std::vector<long> Offsets(const GENSTRING& s)
{
    std::vector<long> out;
    for (int32_t i = 0; i < s.TokenCount(); ++i)
        out.push_back(long(s.GetToken(i) - s.CStr()));
    return out;
}

struct TOKENCASE {
    const char* text;
    STRINGS tokens;
    std::vector<long> offsets;
};

} // namespace

TEST(Tokenize, EveryStateOfTheMachine)
{
    // A # starts an escape: #n, #t and #r give control characters, #: a semicolon. An opening
    // brace at the start of a token gains a space after it, so the 17-character brace group before
    // e becomes 18 characters plus a terminator, and e starts at 19.
    const TOKENCASE cases[] = {
        {"a bc", {"a", "bc"}, {0, 2}},
        {" \t\r\n", {}, {}},
        {";  a", {"a"}, {0}},
        {"a;b x{y}'z'", {"a;b", "x{y}'z'"}, {0, 4}},                      // 9 keeps ';', quotes, braces
        {"\"x y\" z", {"x y", "z"}, {0, 4}},                              // 2
        {"'a#:b'", {"a;b"}, {0}},                                         // 1, 10
        {"\"q#\"x#ny#tz#rw##k\"", {"q\"x\ny\tz\rw#k"}, {0}},              // 2, 10
        {"{A;B}", {"{ A;B}"}, {0}},                                       // 6
        {"{a {b} \"c}\" 'd}'} e", {"{ a {b} \"c}\" 'd}'}", "e"}, {0, 19}}, // 6, 8, 7
        {"{\"a#:b\" 'c#nd'}", {"{ \"a#;b\" 'c#\nd'}"}, {0}},             // 8, 7 with 10: '#' stays
        {"(Add 1 2)", {"Add 1 2"}, {0}},                                  // 3
        {"(a (b) c) d", {"a (b) c", "d"}, {0, 8}},                        // 3 nested
        {"(Log \"x)\" 'y)')", {"Log \"x)\" 'y)'"}, {0}},                  // 5, 4
        {"(L 'a#:b' \"c#td\")", {"L 'a#;b' \"c#\td\""}, {0}},             // 4, 5 with 10
        {"f(x) y", {"f", "x", "y"}, {0, 2, 4}},                           // 9 then '(' splits
        {"say \"\"", {"say", ""}, {0, 4}},
    };
    ERRORCAPTURE errors;
    for (const TOKENCASE& c : cases) {
        GENSTRING s;
        EXPECT_TRUE(s.Tokenize(c.text)) << c.text;
        EXPECT_TRUE(s.TokensValid()) << c.text;
        EXPECT_EQ(Tokens(s), c.tokens) << c.text;
        EXPECT_EQ(Offsets(s), c.offsets) << c.text;
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST(Tokenize, UnfinishedTexts)
{
    ERRORCAPTURE errors;
    const char* reported[] = {"'a", "\"a", "(a", "(a 'b)", "(a \"b)", "{a \"b}", "{a 'b}", "\"a#", "{a"};
    for (const char* text : reported) {
        GENSTRING s;
        // This is the one text left open by a brace alone, so it is passed without a flag to get a
        // report. The others start with the flag set to true, which shows that Tokenize clears it.
        const bool braceOnly = std::string(text) == "{a";
        bool unclosed = !braceOnly;
        EXPECT_FALSE(s.Tokenize(text, braceOnly ? nullptr : &unclosed)) << text;
        EXPECT_FALSE(unclosed) << text;
        EXPECT_EQ(s.TokenCount(), 0);
        EXPECT_FALSE(s.TokensValid());
        EXPECT_EQ(errors.Take(), STRINGS{"Parse> Error parsing \"" + std::string(text) + "\""});
    }
    // Only an unclosed brace with the flag asked for fails silently.
    GENSTRING s;
    bool unclosed = false;
    EXPECT_FALSE(s.Tokenize("If 1 {A", &unclosed));
    EXPECT_TRUE(unclosed);
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_TRUE(s.Tokenize("x", &unclosed));
    EXPECT_FALSE(unclosed);
}

TEST(Tokenize, BraceTokensOutgrowTheText)
{
    // "{}" writes four bytes; many of them must still fit.
    std::string text;
    // The 600 source characters become 300 tokens of three characters and a terminator, 1200 bytes
    // in total.
    for (int i = 0; i < 300; ++i)
        text += "{}";
    GENSTRING s;
    ASSERT_TRUE(s.Tokenize(text.c_str()));
    ASSERT_EQ(s.TokenCount(), 300);
    EXPECT_STREQ(s.GetToken(299), "{ }");
    // A 511-character command stays in the pooled block.
    const std::string line = "Log " + std::string(507, 'x');
    GENSTRING fresh;
    ASSERT_TRUE(fresh.Tokenize(line.c_str()));
    EXPECT_EQ(fresh.Flags() & GENSTRING::kHeapBuffer, 0);
    EXPECT_EQ(fresh.TokenCount(), 2);
    // Tokenizing the string's own text works on a copy.
    s.Assign("a b");
    ASSERT_TRUE(s.Tokenize(s.CStr()));
    EXPECT_EQ(Tokens(s), (STRINGS{"a", "b"}));
}

TEST(Split, PiecesWithoutEmptyTokens)
{
    GENSTRING s;
    EXPECT_TRUE(s.Split(";;a;;bc;", ";"));
    EXPECT_EQ(Tokens(s), (STRINGS{"a", "bc"}));
    // Runs of separators produce no tokens, and the pieces keep their source offsets: a at 2, bc
    // at 5.
    EXPECT_EQ(Offsets(s), (std::vector<long>{2, 5}));
    EXPECT_TRUE(s.Split("x, y ,z", " ,"));
    EXPECT_EQ(Tokens(s), (STRINGS{"x", "y", "z"}));
    EXPECT_TRUE(s.Split("", ";"));
    EXPECT_EQ(s.TokenCount(), 0);
    EXPECT_TRUE(s.Split(";;;", ";"));
    EXPECT_EQ(s.TokenCount(), 0);

    GENSTRINGW w;
    std::u16string many;
    for (int i = 0; i < 5000; ++i)
        many += u"p;";
    EXPECT_TRUE(w.Split(many.c_str(), u";"));
    // At most 4096 tokens are kept; the other 904 pieces are dropped and the call still succeeds.
    EXPECT_EQ(w.TokenCount(), 4096);
    EXPECT_EQ(std::u16string(w.GetToken(4095)), u"p");
}

TEST(JoinTokens, PutsSeparatorsBackWithinLimits)
{
    GENSTRING s;
    s.Split("a;b;;c;d", ";");
    // A join needs at least two tokens in rising order. Indexes outside the list are limited to
    // its first and last token.
    EXPECT_FALSE(s.JoinTokens(1, 1));
    EXPECT_FALSE(s.JoinTokens(2, 1));
    EXPECT_FALSE(s.JoinTokens(7, 9)); // both limited to the last token
    EXPECT_TRUE(s.JoinTokens(1, 2));
    EXPECT_EQ(Tokens(s), (STRINGS{"a", "b;;c", "d"}));
    EXPECT_TRUE(s.JoinTokens(-4, 99));
    EXPECT_EQ(Tokens(s), STRINGS{"a;b;;c;d"});
    EXPECT_FALSE(s.JoinTokens(0, 1));
    GENSTRING empty;
    EXPECT_FALSE(empty.JoinTokens(0, 1));
}

TEST(Unescape, DecodesAndDropsAFinalEscape)
{
    GENSTRING source, destination;
    source.Assign("a#:b#nc#td#re##f#\"g#");
    // Tokens present beforehand show that Unescape discards them.
    destination.Split("x;y", ";");
    GENSTRING::Unescape(destination, source);
    EXPECT_STREQ(destination.CStr(), "a;b\nc\td\re#f\"g");
    EXPECT_EQ(destination.TokenCount(), 0);
    EXPECT_FALSE(destination.TokensValid());
    GENSTRING::Unescape(source, source); // in place
    EXPECT_STREQ(source.CStr(), "a;b\nc\td\re#f\"g");
    source.Assign("#");
    GENSTRING::Unescape(destination, source);
    EXPECT_STREQ(destination.CStr(), "");
}
