// Trees with values no editor writes, cycles and depth: every pass ends, with a report where
// the tree cannot run as written.
#include "BTFixture.h"
#include "Resources/files/EntityFile.h"
#include "platform/ByteOrder.h"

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

// A node read where no attribute takes it has no owner: the reader refuses it (at the top of a
// file) or deletes it (a nested node whose reading failed), with a report. The leak check of
// the test build catches a node left behind.
TEST(BTCorrupt, NodesNoAttributeHoldsAreNotKept)
{
    const std::string seq = Obj("BTSEQUENCENODEMASTER", "s", Prop("Child", Action("a", "C"), 0));
    const struct {
        const char* what;
        std::string objects;
        bool read;           // the reader's answer
        const char* report;  // expected among the messages
        const char* tree;    // a tree the file defines, found afterwards (null: none)
    } kCases[] = {
        {"node at the top", seq, true, "can only be read inside another object", nullptr},
        {"node at the top, then a tree", seq + Tree("t1", Action("a", "C")), true, "can only be read inside", "t1"},
        {"nested node of a newer version",
         Tree("t2", "<object type=\"BTSEQUENCENODEMASTER\" name=\"s\" version=\"99\"><properties>" +
                        Prop("Child", Action("a", "C"), 0) + "</properties></object>"),
         true, "more recent editor", "t2"},
        {"nested node with a negative index",
         Tree("t3", Obj("BTSEQUENCENODEMASTER", "s", "<p n=\"Child\" i=\"-1\">" + Action("a", "C") + "</p>")), true,
         "invalid index", "t3"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        BTWORLD world;
        EXPECT_EQ(world.Load(c.objects), c.read);
        const std::vector<std::string> messages = world.errors.Take();
        bool found = false;
        for (const std::string& m : messages)
            found = found || m.find(c.report) != std::string::npos;
        EXPECT_TRUE(found) << c.report;
        if (c.tree) {
            EXPECT_NE(world.Tree(c.tree), nullptr);
        }
    }
}

// The binary form: a node at the top is read (its values stepped over), reported and deleted.
TEST(BTCorrupt, BinaryNodeAtTheTopIsNotKept)
{
    BTWORLD world;
    BYTEWRITER w;
    const auto str = [&w](const std::string& s) {
        w.WriteU32(uint32_t(s.size()));
        w.WriteBytes(s.data(), s.size());
    };
    w.WriteU16(2); // version
    w.WriteU16(1); // one class entry: id 0, no descriptors
    w.WriteU16(0);
    str("BTSEQUENCENODEMASTER");
    w.WriteU16(0);
    w.WriteU16(0);
    w.WriteU16(1); // one object
    w.WriteU16(0);
    str("s");
    w.WriteBytes("_bin", 5);
    EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(w.Bytes().data(), w.Bytes().size(), "bt.qbr"));
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("can only be read inside another object"), std::string::npos);
}

} // namespace
