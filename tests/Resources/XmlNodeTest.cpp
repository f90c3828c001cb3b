/*
 * Pins down the behaviour of the XML parser and the text conversion helpers, including their
 * handling of broken input. Parsing is checked through the returned tree, written out with
 * DumpXml, and through the error, position and truncation fields of XMLRESULTS. Other tests cover
 * lookups, shared handles, entities and the nesting limit. The last one deals with conversions
 * between narrow and wide text in fixed buffers.
 */
#include "Resources/files/TextConvert.h"
#include "Resources/files/XmlNode.h"
#include "XmlDump.h"
#include "core/base/ErrorLog.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using vossik::test::DumpXml;

namespace {

// Collects logged errors while it lives. The hook holds this object's address, so it must not be
// copied or moved, and since the destructor clears the hook instead of restoring an earlier one,
// captures must not be nested.
struct LOGCAPTURE {
    std::vector<std::string> messages;
    LOGCAPTURE()
    {
        ERRORLOG::SetTestHook([this](const char* m) { messages.push_back(m); });
    }
    ~LOGCAPTURE() { ERRORLOG::SetTestHook(nullptr); }
};

} // namespace

TEST(XmlNode, ParseCasesTable)
{
    struct CASE {
        const char* text;
        // With 0 and 1 the parsed tree is still returned. The other codes in the table come with
        // the empty node.
        int error;
        int line;
        int column;
        const char* dump; // of the root; empty when the result is the empty node
    } cases[] = {
        // an end tag closing an inner element it does not name: not a failure
        {"<a><b></a>", 1, 0, 0, "<a>\n<b>\n</>\n</>\n"},
        // the end tag closes b and matches nothing above it
        {"<b></a>", 7, 1, 6, ""},
        // a top-level end tag ends the parse; the rest is ignored
        {"</a><b/>", 1, 0, 0, ""},
        {"<a x=1 y>", 0, 0, 0, "<a x=\"1\" y>\n</>\n"},
        {"<a x='q\"r' z=\"&amp;&LT;&quot;\"/>", 0, 0, 0, "<a x=\"q\"r\" z=\"&<\"\">\n</>\n"},
        {"<a><!-- c --></a>", 0, 0, 0, "<a>\nC: c \n</>\n"},
        {"<a><![CDATA[<x>]]></a>", 0, 0, 0, "<a>\nC:<x>\n</>\n"},
        {"<a>1 &lt; 2</a>", 0, 0, 0, "<a>\nT:1 < 2\n</>\n"},
        // text ending at a child element is kept as written
        {"<a>1 &lt; 2<b/></a>", 0, 0, 0, "<a>\nT:1 &lt; 2\n<b>\n</>\n</>\n"},
        {"<a>  x  </a>", 0, 0, 0, "<a>\nT:x\n</>\n"},
        {"<a>\r\n x y\r\n</a>", 0, 0, 0, "<a>\nT:x y\n</>\n"},
        {"<A>v</a >", 0, 0, 0, "<A>\nT:v\n</>\n"},
        // error positions point at the offending token
        {"<a>\n<b>\n  xy>z</b></a>", 8, 3, 5, ""},
        {"<a><=x/></a>", 4, 1, 5, ""},
        {"<a><", 4, 1, 5, ""},
        {"<a></a b>", 5, 1, 8, ""},
        {"<a></>", 5, 1, 6, ""},
        {"<a =x>", 8, 1, 4, ""},
        {"<a x==1/>", 8, 1, 6, ""},
        {"<a>x/>", 8, 1, 5, ""},
        {"<a><![CDATA[ x </a>", 7, 1, 4, ""},
        {"<a><!-- x", 7, 1, 4, ""},
        // the end of the text leaves whatever was parsed
        {"<a><b x=\"1\">t", 0, 0, 0, "<a>\n<b x=\"1\">\nT:t\n</>\n</>\n"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        XMLRESULTS r;
        // A value no case expects, so a Parse that left the line unset would be noticed.
        r.line = -1;
        XMLNODE root = XMLNODE::Parse(FromUtf8(c.text), nullptr, &r);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.column, c.column);
        if (c.error != 0 && c.error != 1) {
            EXPECT_TRUE(root.IsEmpty());
        } else {
            ASSERT_FALSE(root.IsEmpty());
            // The root returned without a wanted tag is a nameless container, so DumpXml writes
            // only what is below it.
            EXPECT_EQ(root.GetName(), nullptr);
            EXPECT_EQ(DumpXml(root), c.dump);
        }
    }
    XMLRESULTS r;
    EXPECT_TRUE(XMLNODE::Parse(nullptr, nullptr, &r).IsEmpty());
    // Null and empty text give the same error, whether or not a tag is asked for.
    EXPECT_EQ(r.error, 10);
    EXPECT_TRUE(XMLNODE::Parse(u"", u"x", &r).IsEmpty());
    EXPECT_EQ(r.error, 10);
}

// The tree keeps what a cut text held, and the results say the text ended inside an element; a
// declaration (which never closes) or the top level ending there is no cut.
TEST(XmlNode, TextEndingInsideAnElementIsMarkedTruncated)
{
    const struct {
        const char* text;
        bool truncated;
    } cases[] = {
        {"<a><b x=\"1\">t", true},
        {"<a><b x=\"1", true},   // inside a start tag
        {"<a><b/>", true},
        {"<a><!-- c --><b/></a>", false},
        {"<a/><b></b>", false},
        {"<?xml version=\"1.0\"?>\n<Vossik><object/></Vossik>\n", false},
        {"<?xml version=\"1.0\"?>\n<Vossik><object type=\"X\"", true},
        {"text only", false},
        {"<a><b></a>", false}, // error 1 closes both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        XMLRESULTS r;
        XMLNODE root = XMLNODE::Parse(FromUtf8(c.text), nullptr, &r);
        EXPECT_FALSE(root.IsEmpty());
        // Needed besides the error code: "<a><b x=\"1\">t" also stands in the table above, where
        // it ends with error 0, so only this flag tells that the text was cut.
        EXPECT_EQ(r.truncated, c.truncated);
    }
}

TEST(XmlNode, TagFoundInsideDeclaration)
{
    const std::u16string text = u"<?xml version=\"1.0\" standalone=yes?>\n<!-- head -->\n<Vossik v=2><object name=\"o\"/></Vossik>";
    XMLRESULTS r;
    // The tag is asked for in lower case but written "Vossik": names are matched without regard to
    // case, and the element is found although it lies below the declaration.
    XMLNODE v = XMLNODE::Parse(text, u"vossik", &r);
    EXPECT_EQ(r.error, 0);
    ASSERT_FALSE(v.IsEmpty());
    EXPECT_EQ(std::u16string(v.GetName()), u"Vossik");
    EXPECT_EQ(std::u16string(v.GetAttribute(u"V")), u"2");
    EXPECT_EQ(std::u16string(v.FindChild(u"OBJECT").GetAttribute(u"name")), u"o");

    XMLNODE root = XMLNODE::Parse(text);
    // The declaration never closes, so the element after it becomes its child and the root has
    // just this one.
    ASSERT_EQ(root.ChildCount(), 1);
    XMLNODE decl = root.GetChild(0);
    EXPECT_TRUE(decl.IsDeclaration());
    // the trailing '?' is not part of the last value or name
    EXPECT_EQ(std::u16string(decl.GetAttribute(u"standalone")), u"yes");
    EXPECT_EQ(decl.AttributeCount(), 2);
    EXPECT_EQ(decl.ChildCount(), 1);

    // a document without the element gives the empty node, not some other element
    EXPECT_TRUE(XMLNODE::Parse(u"<?xml version=1?><a/><b/>", u"Vossik").IsEmpty());
    // The search does not go down into ordinary elements: a Vossik nested in another element is
    // not found.
    EXPECT_TRUE(XMLNODE::Parse(u"<a><Vossik/></a>", u"Vossik").IsEmpty());
}

TEST(XmlNode, LookupsAndOrder)
{
    XMLNODE root = XMLNODE::Parse(u"<r k=1 k=2 flag><c n=\"1\"/>text<d/><C n=\"2\"/><!--z--></r>");
    XMLNODE r = root.FindChild(u"R");
    ASSERT_FALSE(r.IsEmpty());
    // In and out: the search starts at this child index and leaves it just past the match. The
    // first "c" is child 0, giving 1; "d" is skipped, and "C" is child 2, giving 3.
    int pos = 0;
    EXPECT_EQ(std::u16string(r.FindChild(u"c", &pos).GetAttribute(u"n")), u"1");
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(std::u16string(r.FindChild(u"c", &pos).GetAttribute(u"n")), u"2");
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(r.FindChild(u"c", &pos).IsEmpty());
    // Set back to 0, since the same variable now counts attributes. The two calls return both
    // values of the repeated "k" in turn.
    pos = 0;
    EXPECT_EQ(std::u16string(r.GetAttribute(u"K", &pos)), u"1");
    EXPECT_EQ(std::u16string(r.GetAttribute(u"k", &pos)), u"2");
    EXPECT_EQ(r.GetAttribute(u"flag"), nullptr); // present without a value
    EXPECT_EQ(r.AttributeCount(), 3);
    EXPECT_EQ(std::u16string(r.GetText(0)), u"text");
    EXPECT_EQ(r.GetText(1), nullptr);
    EXPECT_EQ(r.GetText(-1), nullptr);
    EXPECT_EQ(std::u16string(r.GetClear().open), u"<!--");
    EXPECT_EQ(std::u16string(r.GetClear().close), u"-->");
    // Each entry is index * 4 + kind, with kind 0 for a child, 1 for an attribute, 2 for a text
    // and 3 for a comment or other raw block. The third attribute is 2 * 4 + 1 = 9. Entries follow
    // the order in the source, so the text stands between the first and second child.
    const std::vector<int32_t> order = {0 * 4 + 1, 1 * 4 + 1, 2 * 4 + 1, 0 * 4 + 0, 0 * 4 + 2, 1 * 4 + 0, 2 * 4 + 0, 0 * 4 + 3};
    EXPECT_EQ(*r.GetOrder(), order);

    // Lookups on an empty node are allowed and give null or another empty node, so calls can be
    // chained without a check at each step.
    XMLNODE empty;
    EXPECT_TRUE(empty.FindChild(u"c").IsEmpty());
    EXPECT_EQ(empty.GetAttribute(u"k"), nullptr);
    EXPECT_EQ(empty.GetText(0), nullptr);
    EXPECT_EQ(empty.GetClear().open, nullptr);
    EXPECT_EQ(empty.GetClear().content, nullptr);
    EXPECT_EQ(empty.GetOrder(), nullptr);
}

TEST(XmlNode, HandlesKeepSubtreesAlive)
{
    // Declared outside the block so that it outlives the root handle and the intermediate one it
    // was reached through.
    XMLNODE child;
    {
        XMLNODE root = XMLNODE::Parse(u"<a><b x=\"1\"><c>t</c></b></a>");
        child = root.FindChild(u"a").FindChild(u"b");
        XMLNODE copy;
        copy.AssignRef(child);
        copy.AssignRef(copy); // self-assignment keeps the reference
        EXPECT_EQ(std::u16string(copy.GetAttribute(u"x")), u"1");
    }
    // the root and a are gone; b and its subtree remain
    EXPECT_EQ(std::u16string(child.GetName()), u"b");
    EXPECT_EQ(std::u16string(child.FindChild(u"c").GetText(0)), u"t");
    // Gives up this handle's reference; the handle itself stays usable as an empty node.
    child.Release();
    EXPECT_TRUE(child.IsEmpty());
}

TEST(XmlNode, UnknownEntitiesAreReportedAndKept)
{
    LOGCAPTURE log;
    XMLNODE a = XMLNODE::Parse(u"<a x=\"&bogus;y &AMP; &amp\" z='&abcdefghijklmnop;'>&unk;&#65;</a>", u"a");
    ASSERT_FALSE(a.IsEmpty());
    // "&AMP;" is decoded whatever its case, while "&amp" without a semicolon is kept as written
    // and reported.
    EXPECT_EQ(std::u16string(a.GetAttribute(u"x")), u"&bogus;y & &amp");
    // The value keeps the long name whole; only the message shortens it, to ten characters after
    // the '&'.
    EXPECT_EQ(std::u16string(a.GetAttribute(u"z")), u"&abcdefghijklmnop;");
    // Numeric references are not decoded either, so "&#65;" stays as it is instead of becoming
    // "A".
    EXPECT_EQ(std::u16string(a.GetText(0)), u"&unk;&#65;");
    const std::vector<std::string> expected = {
        "unknown escape character: '&bogus'",  "unknown escape character: '&amp'",
        "unknown escape character: '&abcdefghij'", "unknown escape character: '&unk'",
        "unknown escape character: '&#65'",
    };
    EXPECT_EQ(log.messages, expected);
}

TEST(XmlNode, NestingLimit)
{
    auto nested = [](int depth) {
        std::u16string s;
        for (int i = 0; i < depth; ++i)
            s += u"<e>";
        for (int i = 0; i < depth; ++i)
            s += u"</e>";
        return s;
    };
    XMLRESULTS r;
    XMLNODE deep = XMLNODE::Parse(nested(XMLNODE::kMaxDepth), nullptr, &r);
    EXPECT_EQ(r.error, 0);
    int depth = 0;
    // Starts at the first child because the root is the nameless container, which does not count
    // towards the depth.
    for (XMLNODE n = deep.GetChild(0); !n.IsEmpty(); n = n.GetChild(0))
        ++depth;
    EXPECT_EQ(depth, XMLNODE::kMaxDepth);

    EXPECT_TRUE(XMLNODE::Parse(nested(XMLNODE::kMaxDepth + 1), nullptr, &r).IsEmpty());
    EXPECT_EQ(r.error, 8);
    EXPECT_EQ(r.line, 1);
    // Each "<e>" takes three columns, so the first tag too many starts right after 3 * kMaxDepth
    // of them. With a limit of 2 it would be column 7.
    EXPECT_EQ(r.column, 3 * XMLNODE::kMaxDepth + 1);

    // unclosed, as a hostile file would be
    std::u16string open;
    // The limit has to stop the parse early on, with the same error as above, although no end tag
    // ever follows.
    for (int i = 0; i < 100000; ++i)
        open += u"<x>";
    EXPECT_TRUE(XMLNODE::Parse(open, nullptr, &r).IsEmpty());
    EXPECT_EQ(r.error, 8);
}

TEST(TextConvert, Table)
{
    // Room for the 511 units the conversions write at most, plus the terminator.
    char16_t wide[512];
    // After the "WC" prefix every three letters stand for one unit: "QAA" gives 16 and "BAA" gives
    // 1.
    EXPECT_EQ(std::u16string(TextToWide("WCQAABAA", wide)), (std::u16string{16, 1}));
    EXPECT_EQ(std::u16string(TextToWide("WCQAAB", wide)), u"WCQAAB"); // not a multiple of 3: widened
    // Bytes from 0x80 up widen as unsigned values, so 0xE9 becomes 0x00E9 and is not
    // sign-extended.
    EXPECT_EQ(std::u16string(TextToWide("\xE9x", wide)), u"\u00E9x");
    EXPECT_EQ(std::u16string(TextToWide(nullptr, wide)), u"");
    EXPECT_EQ(std::u16string(NarrowToWide("\xFF", wide)), u"\u00FF");
    EXPECT_EQ(std::u16string(NarrowToWide(nullptr, wide)), u"");

    char narrow[512];
    const char16_t mixed[] = {0x00E9, 0x0416, 0};
    // The first character fits into one byte and the second does not. The lossy version puts '?'
    // in its place, the other keeps the low byte, 0x16 of 0x0416.
    EXPECT_EQ(std::string(WideToNarrowLossy(mixed, narrow)), "\xE9?");
    EXPECT_EQ(std::string(WideToNarrow(mixed, narrow)), "\xE9\x16");
    EXPECT_EQ(std::string(WideToNarrow(nullptr, narrow)), "");
    EXPECT_EQ(std::string(WideToNarrowLossy(nullptr, narrow)), "");
    // A writable array, because the function changes the text it is given.
    char text[] = "MiXeD 1";
    EXPECT_EQ(std::string(ToLowerInPlace(text)), "mixed 1");

    // every function stops at 511 units and terminates
    const std::string longNarrow(700, 'a');
    std::string longWC = "WC";
    // 600 groups of three letters would decode to 600 units, so the limit is tested on the decoded
    // length and not only on copied text.
    for (int i = 0; i < 600; ++i)
        longWC += "BAA";
    const std::u16string longWide(700, u'b');
    EXPECT_EQ(std::u16string(TextToWide(longNarrow.c_str(), wide)).size(), 511u);
    EXPECT_EQ(std::u16string(TextToWide(longWC.c_str(), wide)), std::u16string(511, u'\x01'));
    EXPECT_EQ(std::u16string(NarrowToWide(longNarrow.c_str(), wide)).size(), 511u);
    EXPECT_EQ(std::string(WideToNarrowLossy(longWide.c_str(), narrow)).size(), 511u);
    EXPECT_EQ(std::string(WideToNarrow(longWide.c_str(), narrow)).size(), 511u);
}
