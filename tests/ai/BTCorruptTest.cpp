// Trees with values no editor writes, cycles and depth: every pass ends, with a report where
// the tree cannot run as written.
#include "BTFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

std::string Seq(const std::vector<std::string>& children)
{
    std::string props;
    for (size_t i = 0; i < children.size(); ++i)
        props += Prop("Child", children[i], int(i));
    return Obj("BTSEQUENCENODEMASTER", "s", props);
}

TEST(BTCorrupt, EveryPassEnds)
{
    std::string nested = Action("leaf", "C");
    for (int i = 0; i < 100; ++i)
        nested = Seq({nested});
    const struct {
        const char* what;
        std::string root;
        std::function<void(BTNODEMASTER*)> tweak; // values the file reader would refuse
        const char* report;                       // a report expected among the messages, or null
    } kCases[] = {
        {"ForcedValue 7", Obj("BTRETURNNODEMASTER", "r", Prop("Child", Action("a", "C"))),
         [](BTNODEMASTER* n) { static_cast<BTRETURNNODEMASTER*>(n)->SetForcedValue(7); }, "pass cut"},
        {"ForcedValue 7 without child", Seq({Obj("BTRETURNNODEMASTER", "r"), Action("a", "C")}),
         [](BTNODEMASTER* n) {
             static_cast<BTRETURNNODEMASTER*>(static_cast<BTSEQUENCENODEMASTER*>(n)->GetChild(0))->SetForcedValue(7);
         },
         nullptr},
        {"EndPolicy 9", Obj("BTLOOPNODEMASTER", "l", Prop("MaxIterations", "2") + Prop("Child", Action("a", "F"))),
         [](BTNODEMASTER* n) { static_cast<BTLOOPNODEMASTER*>(n)->SetEndPolicy(9); }, nullptr},
        {"policy 5",
         Obj("BTPARALLELNODEMASTER", "p", Prop("Child", Action("a", "C"), 0) + Prop("Child", Action("b", "RF"), 1)),
         [](BTNODEMASTER* n) {
             static_cast<BTPARALLELNODEMASTER*>(n)->SetSuccessPolicy(5);
             static_cast<BTPARALLELNODEMASTER*>(n)->SetFailurePolicy(5);
         },
         nullptr},
        {"self lookup", Seq({Action("a", "C"), Obj("BTLOOKUPNODEMASTER", "k", Prop("Tree", "t"))}), nullptr,
         "lookup cycle"},
        {"100 nested sequences", nested, nullptr, "frame queue full"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        BTWORLD world;
        ASSERT_TRUE(world.Load(Tree("t", c.root)));
        if (c.tweak)
            c.tweak(world.Tree("t")->GetRoot());
        FAKECHARACTER owner;
        std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
        ASSERT_NE(runner, nullptr);
        for (int frame = 0; frame < 20; ++frame) {
            int steps = 0;
            while (runner->Step(0.25f))
                ++steps;
            EXPECT_LE(steps, kBTMaxFramesPerPass);
            EXPECT_LE(runner->FrameCount(), size_t(kBTMaxFrames));
            ++world.kernel.gameFrameCount;
        }
        const std::vector<std::string> messages = world.errors.Take();
        if (c.report) {
            bool found = false;
            for (const std::string& m : messages)
                found = found || m.find(c.report) != std::string::npos;
            EXPECT_TRUE(found) << c.report;
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{});
        }
    }
}

// Values out of an enumeration's range in a file are refused by the reader; the default stays.
TEST(BTCorrupt, FileValuesOutOfRangeKeepTheDefaults)
{
    BTWORLD world;
    ASSERT_TRUE(world.Load(Tree("t", Obj("BTRETURNNODEMASTER", "r", Prop("ForcedValue", "7")))));
    auto* ret = dynamic_cast<BTRETURNNODEMASTER*>(world.Tree("t")->GetRoot());
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->GetForcedValue(), kBTForceCompleted);
    EXPECT_FALSE(world.errors.Take().empty());
}

} // namespace
