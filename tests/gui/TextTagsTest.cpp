// Inline tags of wide texts: localised texts, script values, derived kinds, their limits and
// their errors.
#include "TextScriptStub.h"
#include "../core/ErrorCapture.h"
#include "../core/LuaFixture.h"

#include "Resources/kinds/StringTagsParser.h"
#include "core/script/ScriptInterpreterLua.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;
using namespace texttest;

namespace {

// Matches substrings, so callers name only the telling part of a report; an empty list gives
// false.
bool Has(const std::vector<std::string>& messages, const std::string& part)
{
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

// Built-in kinds only.
class PLAINPARSER : public STRINGTAGSPARSER {};

// Derived kinds of the test's choosing; each tag is noted and replaced by "<kind>".
class KINDPARSER : public STRINGTAGSPARSER {
public:
    // Characters at the same index of the two lists form a pair, and derived kinds are numbered
    // from 2: with "{&" and "};" the tag {:x} is kind 2 and &:x; is kind 3. The pointers are kept,
    // not copied, so the strings must outlive the parser.
    KINDPARSER(const char16_t* open, const char16_t* close) : m_open(open), m_close(close) {}
    bool OnTag(int32_t kind, char16_t* body, uint32_t position) override
    {
        // Recorded before the refusal, so a refused tag still shows up in tags.
        tags.push_back({kind, std::u16string(body), position});
        if (refuse)
            return false;
        // The body buffer doubles as the replacement text. One digit is written, so a kind above 9
        // would not print as a number.
        body[0] = char16_t(u'0' + kind);
        body[1] = 0;
        return true;
    }
    void GetPrefixText(char16_t* prefix, char16_t*) override
    {
        for (size_t i = 0; i < prefixText.size(); ++i)
            prefix[i] = prefixText[i];
        prefix[prefixText.size()] = 0;
    }
    const char16_t* GetOpenTagChars() override { return m_open; }
    const char16_t* GetCloseTagChars() override { return m_close; }

    struct TAG {
        int32_t kind;
        std::u16string body;
        // Offset in the text as expanded so far, prefix included, not in the source text.
        uint32_t position;
    };
    std::vector<TAG> tags;
    std::u16string prefixText;
    bool refuse = false;

private:
    const char16_t* m_open;
    const char16_t* m_close;
};

struct RUN {
    bool ok;
    std::u16string text;
};

RUN Parse(STRINGTAGSPARSER& parser, const std::u16string& text, const SAFEID& context = SAFEID())
{
    // The parser rewrites its buffer in place, so the text is copied into one of the parser's own
    // capacity. At most 511 characters go in, and the zero fill terminates them.
    char16_t buffer[STRINGTAGSPARSER::kTextCapacity] = {};
    for (size_t i = 0; i < text.size() && i < 511; ++i)
        buffer[i] = text[i];
    const bool ok = parser.ParseStringTags(buffer, context);
    return {ok, std::u16string(buffer)};
}

// Narrows each code unit to one char, which is enough for the ASCII texts here; the result appears
// in failure messages only.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct TAGCASE {
    const char16_t* text;
    const char16_t* expected;
    bool ok;
    const char* report; // part of the one expected report, or null for none
};

TEST(StringTags, BuiltInKindsExpandInPlace)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    world.Localised("A", u"x[:B]y");
    world.Localised("B", u"z");
    world.Localised("EMPTY", u"");
    world.Value("i", [] { SRESULT r; r.SetInt(-7); return r; }());
    world.Value("f", [] { SRESULT r; r.SetFloat(2.5f); return r; }());
    world.Value("b", [] { SRESULT r; r.SetBool(true); return r; }());
    world.Value("w", Wide(u"name"));
    // A text with an unclosed tag fails but keeps the expansions made before it: [:B]@:x becomes
    // z@:x. An unsupported value type only empties its tag and is reported, while the parse still
    // succeeds.
    const TAGCASE cases[] = {
        {u"plain text", u"plain text", true, nullptr},
        {u"[x]", u"[x]", true, nullptr},
        {u"[", u"[", true, nullptr},
        {u"a[", u"a[", true, nullptr},
        {u"a[;b", u"ab", true, nullptr},
        {u"@;", u"", true, nullptr},
        {u"@:;", u"", true, nullptr},
        {u"<[:A]>", u"<xzy>", true, nullptr},
        {u"[:EMPTY].", u".", true, nullptr},
        {u"[:none]", u"[Not Found]", true, nullptr},
        {u"n=@:i;", u"n=-7", true, nullptr},
        {u"@:f;!", u"2.500000!", true, nullptr},
        {u"hi @:w;", u"hi name", true, nullptr},
        {u"(@:b;)", u"()", true, "Error - Variable in TEXT - Type not supported BOOL"},
        {u"ab[:x", u"ab[:x", false, "tag error, [: init tag is not closed"},
        {u"[:B]@:x", u"z@:x", false, "tag error, @: init tag is not closed"},
    };
    for (const TAGCASE& c : cases) {
        PLAINPARSER parser;
        const RUN r = Parse(parser, c.text);
        EXPECT_EQ(r.ok, c.ok) << Narrow(c.text);
        EXPECT_EQ(r.text, std::u16string(c.expected)) << Narrow(c.text);
        // Taking the reports also empties the capture, so each case is judged on its own.
        const std::vector<std::string> messages = errors.Take();
        if (c.report) {
            EXPECT_EQ(messages.size(), 1u) << Narrow(c.text);
            EXPECT_TRUE(Has(messages, c.report)) << Narrow(c.text);
        } else {
            EXPECT_TRUE(messages.empty()) << Narrow(c.text) << ": " << (messages.empty() ? "" : messages[0]);
        }
    }
    // Empty script tags evaluate nothing; the others once each, in the caller's context.
    EXPECT_EQ(world.stub->evaluated, (std::vector<std::string>{"i", "f", "w", "b"}));
}

TEST(StringTags, ScriptValuesGoToTheContextAndAreNotScannedAgain)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    world.Localised("B", u"z");
    // The value holds a script tag and a localised tag. If it were scanned again, i would join the
    // evaluated list and the inner [:B] would turn into z.
    world.Value("peer", Wide(u"@:i;[:B]"));
    PLAINPARSER parser;
    const SAFEID context(5, 3, SAFEID_RESOURCE);
    const RUN r = Parse(parser, u"[<@:peer;>][:B]", context);
    EXPECT_TRUE(r.ok);
    // A name a script returns stays text, tags and all; the text after it is still parsed.
    EXPECT_EQ(r.text, u"[<@:i;[:B]>]z");
    ASSERT_EQ(world.stub->evaluated, std::vector<std::string>{"peer"});
    EXPECT_EQ(world.stub->contexts[0].serial, 5);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(StringTags, LuaNumbersPrintAsFloats)
{
    ERRORCAPTURE errors;
    vossik_test::LUAWORLD lua;
    const int32_t saved = GetDefaultScriptType();
    SetDefaultScriptType(kScriptTypeLua);
    PLAINPARSER parser;
    const RUN r = Parse(parser, u"=@:1+2;");
    // The default type is process-wide, so it is put back right after the parse, before the
    // checks.
    SetDefaultScriptType(saved);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, u"=3.000000");
    const RUN b = [&] {
        SetDefaultScriptType(kScriptTypeLua);
        const RUN out = Parse(parser, u"@:true;");
        SetDefaultScriptType(saved);
        return out;
    }();
    EXPECT_EQ(b.text, u"");
    EXPECT_TRUE(Has(errors.Take(), "Type not supported BOOL"));
}

TEST(StringTags, TextIsCutAt511Characters)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    world.Localised("LONG", std::u16string(40, u'L').c_str());
    PLAINPARSER parser;
    const std::u16string head(500, u'h');
    const RUN r = Parse(parser, head + u"[:LONG]tail");
    EXPECT_TRUE(r.ok);
    // 511 - 500 leaves room for 11 of the 40 letters. The tail is dropped, and the cut counts
    // neither as a failure nor as something to report.
    EXPECT_EQ(r.text, head + std::u16string(11, u'L'));
    // The prefix counts too.
    KINDPARSER prefixed(nullptr, nullptr);
    prefixed.prefixText = u"PP";
    const RUN p = Parse(prefixed, std::u16string(511, u'x'));
    EXPECT_EQ(p.text.size(), 511u);
    // Two prefix characters and 509 of the 511 x fill the text.
    EXPECT_EQ(p.text.substr(0, 3), u"PPx");
    EXPECT_TRUE(errors.Take().empty());
}

TEST(StringTags, SelfReferenceStopsAfterTheExpansionBound)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    world.Localised("S", u"a[:T]");
    world.Localised("T", u"[:S]");
    PLAINPARSER parser;
    const RUN r = Parse(parser, u"[:S]");
    EXPECT_FALSE(r.ok);
    const std::vector<std::string> messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "STRINGTAGSPARSER::ParseStringTags> too many tag expansions");
    // 256 expansions made: every second one left an "a".
    EXPECT_EQ(r.text.find_first_not_of(u'a'), 128u);
}

TEST(StringTags, DerivedKindsGetTheirBodiesAndPositions)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    world.Localised("R", u"{:in}");
    KINDPARSER parser(u"{&", u"};");
    parser.prefixText = u"P";
    const RUN r = Parse(parser, u"a{:pic 1}b&:1 2 3;c&;[:R]");
    EXPECT_TRUE(r.ok);
    // P takes offset 0 and a offset 1, so the first tag sits at 2. Each tag shrinks to one digit
    // before the next is reached, which puts the two & tags at 4 and 6 and the one from the
    // localised text at 7.
    EXPECT_EQ(r.text, u"Pa2b3c32");
    ASSERT_EQ(parser.tags.size(), 4u);
    EXPECT_EQ(parser.tags[0].kind, 2);
    EXPECT_EQ(parser.tags[0].body, u"pic 1");
    EXPECT_EQ(parser.tags[0].position, 2u);
    EXPECT_EQ(parser.tags[1].kind, 3);
    EXPECT_EQ(parser.tags[1].body, u"1 2 3");
    // The short form &; arrives as the same kind with an empty body.
    EXPECT_EQ(parser.tags[2].body, u"");
    // A localised text is scanned again: its tag reaches the derived class.
    EXPECT_EQ(parser.tags[3].body, u"in");
    EXPECT_EQ(parser.tags[3].position, 7u);
    EXPECT_TRUE(errors.Take().empty());

    parser.refuse = true;
    const RUN refused = Parse(parser, u"x{:y}");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(Has(errors.Take(), "STRINGTAGSPARSER::ParseStringTags> unhandled tag 2"));
}

TEST(StringTags, MismatchedCharacterListsLeaveTheTextAlone)
{
    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD world;
    KINDPARSER parser(u"{&!", u"};");
    parser.prefixText = u"P";
    const RUN r = Parse(parser, u"a[:x]b");
    EXPECT_FALSE(r.ok);
    // Three openers face two closers, so the parse gives up before changing anything: the prefix P
    // is not added, and [:x] is not replaced by [Not Found].
    EXPECT_EQ(r.text, u"a[:x]b");
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"STRINGTAGSPARSER::ParseStringTags> tags count mismatch! 6 vs 5"});
}

} // namespace
