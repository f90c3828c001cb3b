/*
 * Tests three pieces of start-up plumbing: the table of replaceable plugin factories, the callback
 * list and the root namespace's name table. The factory table and the root namespace are global,
 * so their tests reset them before and after use. The callback list is also damaged on purpose
 * through a subclass that exposes its links, to check that Validate names each fault and that Run
 * stops on a broken or changing list.
 */
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

using namespace vossik;

namespace {
std::vector<std::string> g_messages;

struct FactoryTable : ::testing::Test {
    void SetUp() override
    {
        // Reset here as well as in TearDown, so a replacement left by an earlier test cannot hide
        // a missing default.
        ResetPluginFactoryTable();
        g_messages.clear();
        ERRORLOG::SetTestHook([](const char* m) { g_messages.push_back(m); });
    }
    void TearDown() override
    {
        ERRORLOG::SetTestHook(nullptr);
        ResetPluginFactoryTable();
    }
};

// Two distinct types let dynamic_cast tell which factory made an object.
struct RENDERERA : IRENDERER {};
struct RENDERERB : IRENDERER {};

// The callbacks capture nothing, so they record their order in this global, which the test clears
// before each run.
std::vector<int> g_order;
} // namespace

TEST_F(FactoryTable, SlotsWithoutDefaultReportAndGiveNull)
{
    EXPECT_EQ(PLUGINFACTORYTABLE.RENDERER(), nullptr);
    EXPECT_EQ(PLUGINFACTORYTABLE.NETMAN(), nullptr);
    // Comparing the whole vector also proves that each empty slot reports exactly once, in call
    // order, and nothing else is reported.
    EXPECT_EQ(g_messages, (std::vector<std::string>{"No default plugin for RENDERER", "No default plugin for NETMAN"}));
}

TEST_F(FactoryTable, TheLastReplacementWinsAndIsReadAtEachCreation)
{
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERA(); };
    IRENDERER* a = PLUGINFACTORYTABLE.RENDERER();
    // Only later creations see the new factory: a was made before this assignment and must remain
    // a RENDERERA.
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERB(); };
    IRENDERER* b = PLUGINFACTORYTABLE.RENDERER();
    EXPECT_NE(dynamic_cast<RENDERERA*>(a), nullptr);
    EXPECT_NE(dynamic_cast<RENDERERB*>(b), nullptr);
    delete a;
    delete b;
    ResetPluginFactoryTable();
    EXPECT_EQ(PLUGINFACTORYTABLE.RENDERER(), nullptr);
}

TEST(CallbackList, RunsInOrderAddedWithTheOwnersFrontEntryFirst)
{
    CALLBACKLIST list;
    g_order.clear();
    list.Append([] { g_order.push_back(1); });
    list.Append([] { g_order.push_back(2); });
    // Added after two entries yet expected to run before them, hence 0 at the front of the result.
    list.Prepend([] { g_order.push_back(0); });
    list.Append([] { g_order.push_back(3); });
    list.Run();
    EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2, 3}));
    list.Clear();
    EXPECT_TRUE(list.Empty());
    g_order.clear();
    list.Run();
    EXPECT_TRUE(g_order.empty());
}

// The list's links, reached from a test: what a stray write or a freed node would leave.
struct OPENCALLBACKLIST : CALLBACKLIST {
    // The accessors return references so that the test can overwrite the links and the count, not
    // just read them.
    CALLBACKNODE*& First() { return m_first; }
    CALLBACKNODE*& Last() { return m_last; }
    size_t& Counted() { return m_count; }
};

// Links broken behind the list's back are named, one fault at a time, and the list is whole again
// once each is undone; Run checks the list first and refuses a change from one of its entries.
TEST(CallbackList, ValidateFindsEveryBrokenLink)
{
    OPENCALLBACKLIST list;
    const char* why = nullptr;
    EXPECT_TRUE(list.Validate(&why)) << why;
    for (int i = 0; i < 3; ++i)
        list.Append([] {});
    list.Prepend([] {});
    ASSERT_TRUE(list.Validate(&why)) << why;
    EXPECT_EQ(list.Count(), 4u);
    // The nodes are remembered while the list is whole, so each repair can restore a link without
    // walking a broken chain.
    auto* first = list.First();
    auto* second = first->next;
    auto* third = second->next;
    auto* last = list.Last();

    // Each case pairs one fault with its exact undoing, and why is the full text Validate must
    // give. With four entries, a count lowered to 3 means too many entries and a count raised to 5
    // means too few.
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    const CASE cases[] = {
        {"an entry's links disagree", [&] { third->previous = first; }, [&] { third->previous = second; }},
        {"the list holds more entries than its count, or runs in a circle", [&] { --list.Counted(); },
         [&] { ++list.Counted(); }},
        {"the last entry has an entry after it", [&] { list.Last() = third; }, [&] { list.Last() = last; }},
        {"the list holds fewer entries than its count", [&] { ++list.Counted(); }, [&] { --list.Counted(); }},
        {"the first entry has an entry before it", [&] { first->previous = last; }, [&] { first->previous = nullptr; }},
        {"one end of the list is set and the other not", [&] { list.Last() = nullptr; }, [&] { list.Last() = last; }},
        {"the walk from the first entry does not end at the last",
         [&] {
             third->next = nullptr;
             // The chain now ends after three entries, so the count is set to match; the only
             // fault left is that the walk stops at third while the list still names last as its
             // end.
             list.Counted() = 3;
         },
         [&] {
             third->next = last;
             list.Counted() = 4;
         }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        EXPECT_FALSE(list.Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        // An ASSERT, because the next case needs a whole list to start from.
        ASSERT_TRUE(list.Validate(&why)) << c.why << ": " << why;
    }
    // Run's checks end the process only where asserts are on, so the death tests are skipped
    // elsewhere.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        third->previous = first;
        EXPECT_DEATH(list.Run(), "a callback list's links are broken");
        // The death happened in a child process; here the link is still broken and must be mended
        // before the next check.
        third->previous = second;
        // Static, so that the entry below can reach the list without capturing it.
        static CALLBACKLIST* running = nullptr;
        running = &list;
        list.Append([] { running->Append([] {}); });
        EXPECT_DEATH(list.Run(), "a callback list is changed while it runs");
    }
}

TEST(RootNamespace, RegistersLooksUpWithoutCaseAndRefusesDuplicatesAndOverflow)
{
    ClearRootNamespace();
    // Static, so the lambdas can return its address without a capture and the object outlives the
    // test.
    static CMDBASE object;
    EXPECT_TRUE(RegisterRootNamespaceObject("scene", [] { return &object; }));
    EXPECT_EQ(FindRootNamespaceObject("SCENE"), &object);
    EXPECT_EQ(FindRootNamespaceObject("Scene"), &object);
    EXPECT_EQ(FindRootNamespaceObject("nothing"), nullptr);
    // The name differs from the first only in case, so it is a duplicate, and the lookup
    // afterwards must not give this entry's null.
    EXPECT_FALSE(RegisterRootNamespaceObject("Scene", [] { return static_cast<CMDBASE*>(nullptr); }));
    EXPECT_EQ(FindRootNamespaceObject("scene"), &object); // the first entry stays
    EXPECT_FALSE(RegisterRootNamespaceObject(std::string(51, 'x').c_str(), [] { return &object; }));
    // Starting from the current count fills exactly the slots that remain, and the number in each
    // name keeps the names distinct, so the next refusal can only come from the full table.
    for (int i = RootNamespaceObjectCount(); i < kMaxRootNamespaceObjects; ++i)
        EXPECT_TRUE(RegisterRootNamespaceObject(("n" + std::to_string(i)).c_str(), [] { return &object; }));
    EXPECT_FALSE(RegisterRootNamespaceObject("onetoomany", [] { return &object; }));
    ClearRootNamespace();
}
