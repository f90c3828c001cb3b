// Text conversions of the global command object and the deferred notifications VerifyString posts.
#include "KernelWorld.h"

#include "core/objects/DeferredNotifyQueue.h"
#include "core/kernel/Kernel.h"
#include "core/text/WideFormat.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vossik;
using namespace vossik_test;

namespace {

// The marker text differs from every expected value, so a case that expects u"" also proves that
// the result is a wide string and not merely some other kind.
std::u16string WideOf(const SRESULT& r) { return r.Is(SRKIND::UNICODESTRING) ? r.GetUnicodeString() : u"<not wide>"; }

// Matches whole messages only; a message that merely contains the text does not count.
bool Has(const std::vector<std::string>& messages, const std::string& m)
{
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

} // namespace

TEST(KernelText, ToBinaryWidths)
{
    struct CASE {
        const char* call;
        const char* text;
    };
    // The second argument is the number of digits. Left out or 0, it gives as many as the value
    // needs, with one for zero. A smaller width keeps the low digits: 18 is 10010, so width 4
    // leaves 0010. Widths 40 and -1 both end at 32 digits, and -1 as a value shows all 32 bits
    // set.
    const CASE cases[] = {
        {"ToBinary 5", "101"},
        {"ToBinary 5 8", "00000101"},
        {"ToBinary 0", "0"},
        {"ToBinary 0 0", "0"},
        {"ToBinary 0 3", "000"},
        {"ToBinary 18 4", "0010"},
        {"ToBinary 18 0", "10010"},
        {"ToBinary 5 40", "00000000000000000000000000000101"},
        {"ToBinary 5 -1", "00000000000000000000000000000101"},
        {"ToBinary -1", "11111111111111111111111111111111"},
    };
    KERNELWORLD world;
    for (const CASE& c : cases) {
        SRESULT r = world.OneLine(c.call);
        // Stops the test here on any other kind, so GetString is read only from a string result.
        ASSERT_TRUE(r.Is(SRKIND::STRING)) << c.call;
        EXPECT_STREQ(r.GetString(), c.text) << c.call;
    }
    EXPECT_EQ(WideOf(world.OneLine("ToUniBinary 5 8")), u"00000101");
}

TEST(KernelText, FormattedUniStringTakesExactlyOneTypedValue)
{
    struct CASE {
        const char* call;
        const char16_t* text;
    };
    // From Lua every number is a FLOAT: integer conversions take a BOOL.
    const CASE cases[] = {
        {"ToFormattedUniString('%d', true)", u"1"},
        {"ToFormattedUniString('%03d|', false)", u"000|"},
        {"ToFormattedUniString('%5.2f', 1.5)", u" 1.50"},
        {"ToFormattedUniString('score %s!', 'high')", u"score high!"},
        {"ToFormattedUniString('%d%%', true)", u"1%"},
        {"ToFormattedUniString('%lld', true)", u"1"},
        {"ToFormattedUniString('%d', ToUniString('kept'))", u"kept"},
        // A conversion that does not fit the value's type, and every later one, stand as written.
        {"ToFormattedUniString('%d', 4)", u"%d"},
        {"ToFormattedUniString('%s', true)", u"%s"},
        {"ToFormattedUniString('%d %d %s', true)", u"1 %d %s"},
        {"ToFormattedUniString('%n%d', true)", u"%n%d"},
        {"ToFormattedUniString('%*d', true)", u"%*d"},
        {"ToFormattedUniString('%0999999999999d', true)", u"%0999999999999d"},
    };
    KERNELWORLD world;
    for (const CASE& c : cases)
        EXPECT_EQ(WideOf(world.Lua(c.call)), c.text) << c.call;
    // Conversions left as written are not errors: the cases above, mismatched ones included, have
    // reported nothing. Checking before the V3 call also keeps its message apart from theirs.
    EXPECT_TRUE(world.errors.Take().empty());
    // A value with no text or number form gives an empty wide string together with an error, so
    // the caller still receives the usual result kind.
    EXPECT_EQ(WideOf(world.Lua("ToFormattedUniString('%d', CreateV3(1, 2, 3))")), u"");
    EXPECT_TRUE(Has(world.errors.Take(), "Cannot use ToFormattedUniString with a V3"));
    // From the one-line language every value is a text.
    EXPECT_EQ(WideOf(world.OneLine("ToFormattedUniString '<%s>' reeds")), u"<reeds>");
}

TEST(KernelText, WideFormatterCutsAtTheLimit)
{
    WIDEFORMATVALUE v;
    v.type = WIDEFORMATVALUE::TEXT;
    v.text = "abcdef";
    // The limit counts characters of the output: four of the six in "abcdef" remain, whatever the
    // second %s would have added.
    EXPECT_EQ(FormatWideOne(u"%s%s", v, 4), u"abcd");
    // The minus sign pads on the right: six characters and two spaces fill the width of 8 before
    // the bar.
    EXPECT_EQ(FormatWideOne(u"%-8s|", v), u"abcdef  |");
    EXPECT_EQ(FormatWideOne(nullptr, v), u"");
    EXPECT_EQ(FormatWideOne(u"%", v), u"%");
    // The type is left at its default, which the integer conversions below accept.
    WIDEFORMATVALUE i;
    i.integer = 255;
    // The single value is spent on %x, 255 giving ff. The conversions after it stand as written,
    // although each would suit an integer.
    EXPECT_EQ(FormatWideOne(u"%x %X %05d %c", i), u"ff %X %05d %c");
    EXPECT_EQ(FormatWideOne(u"[%-5i]", i), u"[255  ]");
    // A value above one byte comes out of %c as one wide character, not cut to its low byte.
    i.integer = 0x263A;
    EXPECT_EQ(FormatWideOne(u"%c", i), u"\u263A");
}

TEST(KernelText, StringConversionsAndLengths)
{
    KERNELWORLD world;
    EXPECT_EQ(world.OneLine("StrLen (ToString harbour)").GetInt(), 7);
    EXPECT_EQ(world.OneLine("StrLen (ToUniString reeds)").GetInt(), 5);
    // A value that is not a text has length 0.
    EXPECT_EQ(world.OneLine("StrLen (CreateV3 1 2 3)").GetInt(), 0);
    EXPECT_EQ(WideOf(world.Lua("UniStringCat(ToUniString('a'), ToUniString('b'))")), u"ab");
    EXPECT_EQ(WideOf(world.OneLine("UniStringCat a b")), u""); // wide texts cannot come from the one-line language
}

TEST(KernelNotify, VerifyStringWritesInTheFramesLastStep)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // True is returned at the call, while the text is still unwritten; the next check shows that
    // the write waits for the frame.
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('reeds'), 'hero', 'Text')").GetBool());
    EXPECT_TRUE(Wide(hero.text).empty());
    // The trace function captures nothing, so it reaches the actor and hands back what it saw
    // through statics.
    static KOBJECT* s_hero;
    // Assigned apart from the declaration, because a static's initializer runs once per process
    // and a repeated test would keep the earlier world's actor.
    s_hero = &hero;
    static std::u16string s_beforeLast;
    KERNEL::SetFrameTrace([](KERNEL::FRAMESTEP step) {
        if (step == KERNEL::FRAME_NOTIFICATIONS)
            s_beforeLast = Wide(s_hero->text);
    });
    world.Frame(0.25f);
    // The trace belongs to the KERNEL class and not to this world's kernel, so it must be taken
    // off before the actor it points to is gone.
    KERNEL::SetFrameTrace(nullptr);
    EXPECT_EQ(s_beforeLast, u"");
    EXPECT_EQ(Wide(hero.text), u"reeds");
}

TEST(KernelNotify, ElementsEmptyTextsAndOrder)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // Element 7 of four writes element 3; the index is evaluated.
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('last'), 'hero', 'Labels 7')").GetBool());
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('second'), 'hero', 'Labels 0+1')").GetBool());
    // Of two posts to one attribute the first posted stays.
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('first'), 'hero', 'Text')").GetBool());
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('later'), 'hero', 'Text')").GetBool());
    // Nothing is posted for an empty text, an unknown object, or from the one-line language.
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString(''), 'hero', 'Text')").GetBool());
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('lost'), 'nobody', 'Text')").GetBool());
    EXPECT_TRUE(world.OneLine("VerifyString x hero Text").GetBool());
    // The four are 'last', 'second', 'first' and 'later': two posts to the same attribute are both
    // kept until delivery, not merged when posted.
    EXPECT_EQ(g_DeferredNotify->PendingCount(), 4u);
    // An unknown attribute is posted and delivers nothing.
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('x'), 'hero', 'Nothing')").GetBool());
    world.Frame(0.25f);
    EXPECT_EQ(g_DeferredNotify->PendingCount(), 0u);
    EXPECT_EQ(Wide(hero.labels[3]), u"last");
    EXPECT_EQ(Wide(hero.labels[1]), u"second");
    // Delivery runs from the newest post to the oldest, so 'later' is written first and 'first'
    // then replaces it.
    EXPECT_EQ(Wide(hero.text), u"first");
}

TEST(KernelNotify, ATargetDeletedBeforeTheFrameEndsIsSkipped)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    KOBJECT& other = world.AddActor("other");
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('gone'), 'hero', 'Text')").GetBool());
    EXPECT_TRUE(world.Lua("VerifyString(ToUniString('kept'), 'other', 'Text')").GetBool());
    // The reference hero must not be used after this, so only the other actor's text is checked
    // below.
    world.RemoveActor(&hero);
    world.Frame(0.25f);
    EXPECT_EQ(Wide(other.text), u"kept");
}

TEST(KernelNotify, QueueRefusesEmptyTextsAndCutsLongOnes)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // A queue of its own, apart from g_DeferredNotify, so Post and Process can be called directly
    // without running a frame.
    DEFERREDNOTIFYQUEUE queue;
    queue.Post(u"one", 0, &hero, "Text");
    queue.Post(u"", 0, &hero, "Text");
    queue.Post(nullptr, 0, &hero, "Text");
    EXPECT_EQ(queue.PendingCount(), 1u);
    queue.Process();
    EXPECT_EQ(Wide(hero.text), u"one");
    std::u16string longText(600, u'w');
    queue.Post(longText.c_str(), 0, &hero, "Text");
    queue.Process();
    // 600 characters are cut to 511.
    EXPECT_EQ(Wide(hero.text).size(), 511u);
    queue.Post(u"never", 0, &hero, "Text"); // still pending when the queue goes: freed undelivered
}

// The queue's lists, reached from a test: what a stray write or an entry freed twice would leave.
struct OPENNOTIFYQUEUE : DEFERREDNOTIFYQUEUE {
    // Returns the list by reference so that a case can damage it in place and restore it.
    std::vector<DEFERREDNOTIFY*>& Pending() { return m_pending; }
    std::vector<DEFERREDNOTIFY*>& Processing() { return m_processing; }
};

// Each fault is named and undone; Process checks the queue before it delivers anything.
TEST(KernelNotify, ValidateFindsEntriesOwnedWrongly)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    OPENNOTIFYQUEUE queue;
    queue.Post(u"one", 0, &hero, "Text");
    queue.Post(u"two", 0, &hero, "Text");
    const char* why = nullptr;
    ASSERT_TRUE(queue.Validate(&why)) << why;
    // Post appends, so index 0 is the entry holding "one"; the mend step of the text case relies
    // on that.
    DEFERREDNOTIFY* first = queue.Pending()[0];
    struct CASE {
        const char* why;
        // std::function, since these lambdas capture the queue and the entry and so cannot be
        // plain function pointers.
        std::function<void()> breakIt, mend;
    };
    // Each mend exactly reverses its breakIt, so all cases can share one queue. The last case
    // needs only one entry in the processing list, because no Process call is running at that
    // point.
    const CASE cases[] = {
        {"an entry is queued twice", [&] { queue.Pending().push_back(first); }, [&] { queue.Pending().pop_back(); }},
        {"a pending entry is null", [&] { queue.Pending().push_back(nullptr); }, [&] { queue.Pending().pop_back(); }},
        {"a delivered entry is still pending", [&] { first->done = true; }, [&] { first->done = false; }},
        {"a pending entry holds no text", [&] { first->text.clear(); }, [&] { first->text = u"one"; }},
        {"more entries in delivery than deliveries running", [&] { queue.Processing().push_back(first); },
         [&] { queue.Processing().pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        EXPECT_FALSE(queue.Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        // An assertion, because a queue left broken would make the next case report the wrong
        // fault.
        ASSERT_TRUE(queue.Validate(&why)) << c.why << ": " << why;
    }
    // Process stops the program on a broken queue only where asserts are compiled in.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        first->done = true;
        // The dying call runs in a child process, so this process still has both entries pending;
        // the flag is then put back before the real delivery.
        EXPECT_DEATH(queue.Process(), "the deferred notifications are broken");
        first->done = false;
    }
    queue.Process();
    EXPECT_EQ(Wide(hero.text), u"one"); // newest first: the first posted stays
    EXPECT_TRUE(queue.Validate(&why)) << why;
}
