// The runner over composites and decorators: one trace table of (frame, node, call, status) per
// case, driven by scripted test leaves; then the queue and pass bounds and a peer that does not
// drive the tree.
#include "BTFixture.h"
#include "core/interfaces/INetMan.h"
#include "Scene/net/NetMan.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

std::string Children(const std::vector<std::string>& children)
{
    std::string props;
    for (size_t i = 0; i < children.size(); ++i)
        props += Prop("Child", children[i], int(i));
    return props;
}
std::string Seq(const std::vector<std::string>& c) { return Obj("BTSEQUENCENODEMASTER", "seq", Children(c)); }
std::string Sel(const std::vector<std::string>& c) { return Obj("BTSELECTORNODEMASTER", "sel", Children(c)); }
std::string Par(const char* success, const char* failure, const std::vector<std::string>& c)
{
    return Obj("BTPARALLELNODEMASTER", "par",
               Prop("SuccessPolicy", success) + Prop("FailurePolicy", failure) + Children(c));
}
std::string Deco(const char* type, const std::string& props, const std::string& child)
{
    return Obj(type, "deco", props + (child.empty() ? "" : Prop("Child", child)));
}
std::string Timer(const char* range, const std::string& child)
{
    return Deco("BTTIMERNODEMASTER", Prop("TimeRange", range), child);
}
std::string Loop(const char* max, const char* policy, const char* reset, const std::string& child)
{
    return Deco("BTLOOPNODEMASTER", Prop("MaxIterations", max) + Prop("EndPolicy", policy) + Prop("ResetOnStart", reset),
                child);
}
std::string Probe(const std::string& child) { return Deco("BTPROBENODEMASTER", "", child); }
std::string A(const char* name, const char* script) { return Action(name, script); }

struct NETSTUB : NETMANEMPTY {
    bool Init() override { return true; }
};

struct TRACECASE {
    const char* what;
    std::string root;
    int frames;
    std::vector<std::string> trace;
};

TEST(BTRunner, TraceTable)
{
    const TRACECASE kCases[] = {
        {"sequence of instant children finishes in its start frame; the root restarts next frame",
         Probe(Seq({A("a", "C"), A("b", "C"), A("c", "C")})), 2,
         {"1 a start COMPLETED", "1 a end", "1 b start COMPLETED", "1 b end", "1 c start COMPLETED", "1 c end",
          "1 deco result COMPLETED", "2 a start COMPLETED", "2 a end", "2 b start COMPLETED", "2 b end",
          "2 c start COMPLETED", "2 c end", "2 deco result COMPLETED"}},
        {"a failing second child stops the sequence", Probe(Seq({A("a", "C"), A("b", "F"), A("c", "C")})), 1,
         {"1 a start COMPLETED", "1 a end", "1 b start FAILED", "1 b end", "1 deco result FAILED"}},
        {"a running child keeps the sequence waiting", Probe(Seq({A("a", "RRC"), A("b", "C")})), 3,
         {"1 a start RUNNING", "1 a step RUNNING", "2 a step COMPLETED", "2 a end", "2 b start COMPLETED", "2 b end",
          "2 deco result COMPLETED", "3 a start RUNNING", "3 a step RUNNING"}},
        {"selector: a failure then a success completes", Probe(Sel({A("a", "F"), A("b", "C"), A("c", "C")})), 1,
         {"1 a start FAILED", "1 a end", "1 b start COMPLETED", "1 b end", "1 deco result COMPLETED"}},
        {"selector without children fails at start", Probe(Sel({})), 1, {"1 deco result FAILED"}},
        {"parallel Require One: the first to complete ends the others and their subtrees that frame",
         Probe(Par("Require One", "Require One", {A("a", "RRC"), A("b", "R"), Seq({A("d", "R")})})), 2,
         {"1 a start RUNNING", "1 a step RUNNING", "1 b start RUNNING", "1 b step RUNNING", "1 d start RUNNING",
          "1 d step RUNNING", "2 a step COMPLETED", "2 a end", "2 d end", "2 b end", "2 deco result COMPLETED"}},
        {"parallel Require All both ways: the last to finish (a failure) decides",
         Probe(Par("Require All", "Require All", {A("a", "C"), A("b", "F")})), 1,
         {"1 a start COMPLETED", "1 a end", "1 b start FAILED", "1 b end", "1 deco result FAILED"}},
        {"parallel Require All both ways: the last to finish (a success) decides",
         Probe(Par("Require All", "Require All", {A("a", "F"), A("b", "C")})), 1,
         {"1 a start FAILED", "1 a end", "1 b start COMPLETED", "1 b end", "1 deco result COMPLETED"}},
        {"timer (2, 2) at 0.5 s steps pushes its child in its 4th step", Probe(Timer("2 2", A("a", "C"))), 4,
         {"4 a start COMPLETED", "4 a end", "4 deco result COMPLETED"}},
        {"timer (3, 1) waits 3 s", Probe(Timer("3 1", A("a", "C"))), 6,
         {"6 a start COMPLETED", "6 a end", "6 deco result COMPLETED"}},
        {"timer (1, 3), generator seeded 1: 1 + 2 x 41/32767 s, so a third step",
         Probe(Timer("1 3", A("a", "C"))), 3, {"3 a start COMPLETED", "3 a end", "3 deco result COMPLETED"}},
        {"loop 3 Until Fail over a completing child: three frames, a NONE, then a fresh budget",
         Probe(Loop("3", "Until Fail", "1", A("a", "C"))), 5,
         {"1 a start COMPLETED", "1 a end", "2 a start COMPLETED", "2 a end", "3 a start COMPLETED", "3 a end",
          "4 a start COMPLETED", "4 a end", "5 a start COMPLETED", "5 a end"}},
        {"loop 3 without ResetOnStart: the spent budget stays spent", Probe(Loop("3", "Until Fail", "0", A("a", "C"))),
         5, {"1 a start COMPLETED", "1 a end", "2 a start COMPLETED", "2 a end", "3 a start COMPLETED", "3 a end"}},
        {"loop Until Fail ends at the first failure", Probe(Loop("-1", "Until Fail", "1", A("a", "F"))), 1,
         {"1 a start FAILED", "1 a end", "1 deco result FAILED"}},
        {"loop 0 with ResetOnStart never resumes its parent", Probe(Seq({Loop("0", "Until Fail", "1", A("a", "C")),
                                                                        A("b", "C")})),
         3, {}},
        {"negate turns a failure into a success", Probe(Deco("BTNEGATENODEMASTER", "", A("a", "F"))), 1,
         {"1 a start FAILED", "1 a end", "1 deco result COMPLETED"}},
        {"return Failed over a completing child fails",
         Probe(Deco("BTRETURNNODEMASTER", Prop("ForcedValue", "Failed"), A("a", "C"))), 1,
         {"1 a start COMPLETED", "1 a end", "1 deco result FAILED"}},
        {"return without child answers its value at start",
         Probe(Seq({Deco("BTRETURNNODEMASTER", Prop("ForcedValue", "Completed"), ""), A("b", "C")})), 1,
         {"1 b start COMPLETED", "1 b end", "1 deco result COMPLETED"}},
    };
    for (const TRACECASE& c : kCases) {
        SCOPED_TRACE(c.what);
        BTWORLD world;
        SeedRandom(1);
        ASSERT_TRUE(world.Load(Tree("t", c.root)));
        FAKECHARACTER owner;
        std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
        ASSERT_NE(runner, nullptr);
        for (int f = 0; f < c.frames; ++f)
            world.Frame(*runner);
        EXPECT_EQ(TraceRows(), c.trace);
        EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
    }
}

// A hundred nested sequences need more frames than the queue holds: the push that does not fit
// is refused, the child counts as failed, and every pass still ends.
TEST(BTRunner, FullQueueRefusesThePushAndFailsTheChild)
{
    BTWORLD world;
    std::string nested = A("leaf", "C");
    for (int i = 0; i < 100; ++i)
        nested = Seq({nested});
    ASSERT_TRUE(world.Load(Tree("t", Probe(nested))));
    int depth = 0;
    for (BTNODEMASTER* n = world.Tree("t")->GetRoot(); n; ++depth) {
        auto* d = dynamic_cast<BTDECORATORNODEMASTER*>(n);
        auto* c = dynamic_cast<BTCOMPOSITENODEMASTER*>(n);
        n = d ? d->GetChild() : c ? c->GetChild(0) : nullptr;
    }
    ASSERT_EQ(depth, 102);
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    for (int f = 0; f < 3; ++f) {
        world.Frame(*runner);
        EXPECT_LE(runner->FrameCount(), size_t(kBTMaxFrames));
    }
    EXPECT_EQ(TraceRows(), (std::vector<std::string>{"1 deco result FAILED", "2 deco result FAILED",
                                                     "3 deco result FAILED"}));
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "BTRUNNER::PushChild> frame queue full, node not started");
}

} // namespace

namespace vossik {
// Reaches the frame table to break one link at a time.
struct BTRUNNERTESTLINKS {
    static int16_t& Front(BTRUNNER& r) { return r.m_front; }
    static int16_t& Back(BTRUNNER& r) { return r.m_back; }
    static int16_t& Free(BTRUNNER& r) { return r.m_free; }
    static size_t& Queued(BTRUNNER& r) { return r.m_queued; }
    static int16_t& Prev(BTRUNNER& r, int16_t s) { return r.m_slots[size_t(s)].prev; }
    static int16_t& Next(BTRUNNER& r, int16_t s) { return r.m_slots[size_t(s)].next; }
    static bool& IsQueued(BTRUNNER& r, int16_t s) { return r.m_slots[size_t(s)].queued; }
    static BTNODE*& Node(BTRUNNER& r, int16_t s) { return r.m_slots[size_t(s)].frame.node; }
};
} // namespace vossik

namespace {

using LINKS = vossik::BTRUNNERTESTLINKS;

// Every case breaks one link of a runner with a waiting chain and puts it back.
TEST(BTRunner, ValidateFindsEveryBrokenLink)
{
    BTWORLD world;
    ASSERT_TRUE(world.Load(Tree("t", Seq({Timer("5 5", A("leaf", "C")), A("other", "C")}))));
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    world.Frame(*runner);
    BTRUNNER& r = *runner;
    const char* why = nullptr;
    ASSERT_TRUE(r.Validate(&why)) << why;
    ASSERT_GE(r.FrameCount(), 3u);
    const int16_t front = LINKS::Front(r);
    const int16_t second = LINKS::Next(r, front);
    const int16_t back = LINKS::Back(r);
    const int16_t freeHead = LINKS::Free(r);
    ASSERT_GE(freeHead, 0);
    int16_t marker = -1;
    BTNODE* someNode = nullptr;
    for (int16_t s = front; s >= 0; s = LINKS::Next(r, s)) {
        if (LINKS::Node(r, s))
            someNode = LINKS::Node(r, s);
        else
            marker = s;
    }
    ASSERT_GE(marker, 0);
    ASSERT_NE(someNode, nullptr);
    const int16_t freeNext = LINKS::Next(r, freeHead);
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"back link", [&] { LINKS::Prev(r, second) = -1; }, [&] { LINKS::Prev(r, second) = front; }},
        {"queue end", [&] { LINKS::Back(r) = front; }, [&] { LINKS::Back(r) = back; }},
        {"link past the table", [&] { LINKS::Next(r, back) = kBTMaxFrames; }, [&] { LINKS::Next(r, back) = -1; }},
        {"queued count", [&] { ++LINKS::Queued(r); }, [&] { --LINKS::Queued(r); }},
        {"queued flag", [&] { LINKS::IsQueued(r, second) = false; }, [&] { LINKS::IsQueued(r, second) = true; }},
        {"free slot marked queued", [&] { LINKS::IsQueued(r, freeHead) = true; },
         [&] { LINKS::IsQueued(r, freeHead) = false; }},
        {"free chain loop", [&] { LINKS::Next(r, freeHead) = freeHead; }, [&] { LINKS::Next(r, freeHead) = freeNext; }},
        {"no pass marker", [&] { LINKS::Node(r, marker) = someNode; }, [&] { LINKS::Node(r, marker) = nullptr; }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        why = nullptr;
        EXPECT_FALSE(r.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(r.Validate(&why)) << c.what << ": " << why;
    }
    world.errors.Forget("BTRUNNER::Validate>");
    world.Frame(*runner);
    EXPECT_TRUE(r.Validate(&why)) << why;
}

// A chain of sequences costs each frame in proportion to its depth: a finishing node finds its
// parent's frame where its child recorded it, never by a walk of the queue, and the parent moves
// to the back without the other frames shifting. Counted by the frames the runner looks at, with
// the leaf finishing at once (the whole chain starts and unwinds every frame) and after two
// frames (the chain waits, suspended, between).
TEST(BTRunner, DeepChainCostsLinearlyPerFrame)
{
    struct CASE {
        int depth;
        const char* leaf;
        std::vector<std::string> results;
    };
    const std::vector<std::string> everyFrame = {"1 deco result COMPLETED", "2 deco result COMPLETED",
                                                 "3 deco result COMPLETED", "4 deco result COMPLETED"};
    const std::vector<std::string> everySecond = {"2 deco result COMPLETED", "4 deco result COMPLETED"};
    const CASE kCases[] = {{10, "C", everyFrame}, {45, "C", everyFrame}, {90, "C", everyFrame},
                           {10, "RRC", everySecond}, {90, "RRC", everySecond}};
    for (const CASE& c : kCases) {
        SCOPED_TRACE(std::to_string(c.depth) + " sequences over " + c.leaf);
        BTWORLD world;
        std::string nested = A("leaf", c.leaf);
        for (int i = 0; i < c.depth; ++i)
            nested = Seq({nested});
        ASSERT_TRUE(world.Load(Tree("t", Probe(nested))));
        FAKECHARACTER owner;
        std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
        ASSERT_NE(runner, nullptr);
        constexpr int kFrames = 4;
        for (int f = 0; f < kFrames; ++f)
            world.Frame(*runner);
        std::vector<std::string> results;
        for (const std::string& row : TraceRows())
            if (row.find("result") != std::string::npos)
                results.push_back(row);
        EXPECT_EQ(results, c.results);
        // One look per finishing node (the probe and the chain above the leaf); a walk would
        // pass up to the whole chain for each.
        EXPECT_LE(runner->FramesLookedAt(), size_t(kFrames * (c.depth + 2)));
        EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
    }
}

// While a chain waits on its leaf its frames stay where they are: a pass turns the queue through
// its links and copies or shifts no frame (a queue that erased and re-inserted frames moved the
// whole chain for each node that finished, the square of the depth a frame).
TEST(BTRunner, WaitingChainKeepsItsFramesInPlace)
{
    BTWORLD world;
    std::string nested = A("leaf", "RRRRRRRRC");
    for (int i = 0; i < 90; ++i)
        nested = Seq({nested});
    ASSERT_TRUE(world.Load(Tree("t", Probe(nested))));
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    const auto frames = [&runner] {
        std::vector<const BTFRAME*> out;
        std::vector<BTNODE*> work{runner->Root()};
        while (!work.empty()) {
            BTNODE* node = work.back();
            work.pop_back();
            out.push_back(runner->FindFrame(node));
            node->CollectChildren(work);
        }
        return out;
    };
    world.Frame(*runner);
    const std::vector<const BTFRAME*> first = frames();
    ASSERT_EQ(first.size(), 92u);
    EXPECT_EQ(std::count(first.begin(), first.end(), nullptr), 0);
    for (int f = 2; f <= 6; ++f) {
        world.Frame(*runner);
        EXPECT_EQ(frames(), first) << "frame " << f;
    }
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
}

// A return whose forced value is neither result re-pushes an instant child forever: the pass is
// cut after 10,000 frames with a report, and the next frame goes on.
TEST(BTRunner, EndlessPassIsCut)
{
    BTWORLD world;
    ASSERT_TRUE(world.Load(Tree("t", Deco("BTRETURNNODEMASTER", "", A("a", "C")))));
    static_cast<BTRETURNNODEMASTER*>(world.Tree("t")->GetRoot())->SetForcedValue(2);
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    int steps = 0;
    while (runner->Step(0.1f))
        ++steps;
    EXPECT_EQ(steps, kBTMaxFramesPerPass);
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "BTRUNNER::Step> fake: more than 10000 frames in one pass, pass cut");
    // The next pass is cut the same way rather than running on.
    steps = 0;
    while (runner->Step(0.1f))
        ++steps;
    EXPECT_EQ(steps, kBTMaxFramesPerPass);
}


// On a peer that does not own the character the root never starts; restarting does not start
// it either. Without a network game every peer drives its trees.
TEST(BTRunner, OnlyTheDrivingPeerStartsTheRoot)
{
    BTWORLD world;
    ASSERT_TRUE(world.Load(Tree("t", Seq({A("a", "C")}))));
    NETSTUB net;
    INETMAN* saved = g_NetMan;
    g_NetMan = &net;
    net.localPeer = 1;
    const struct {
        bool connected;
        uint8_t owner;
        size_t starts;
    } kCases[] = {{true, 0, 0}, {true, 1, 3}, {false, 0, 3}};
    for (const auto& c : kCases) {
        net.connected = c.connected;
        FAKECHARACTER owner;
        owner.ownerPeer = c.owner;
        std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
        ASSERT_NE(runner, nullptr);
        BTTrace().clear();
        world.Frame(*runner);
        runner->Restart();
        world.Frame(*runner);
        world.Frame(*runner);
        size_t starts = 0;
        for (const BTCALL& call : BTTrace())
            starts += call.call == "start";
        EXPECT_EQ(starts, c.starts) << c.connected << " " << int(c.owner);
        EXPECT_EQ(runner->IsSyncSource(), c.connected && c.owner == 1);
    }
    g_NetMan = saved;
}

// Entries from the owning peer: only bits 0-6 of the first byte name the action; an index past
// the action list is reported with the character's name and ends the message.
TEST(BTRunner, ReceivedEntriesAddressActionsByTheirLowSevenBits)
{
    BTWORLD world;
    std::vector<std::string> actions;
    for (int i = 0; i < 10; ++i)
        actions.push_back(A(("a" + std::to_string(i)).c_str(), "R"));
    ASSERT_TRUE(world.Load(Tree("t", Par("Require One", "Require One", actions))));
    NETSTUB net;
    INETMAN* saved = g_NetMan;
    g_NetMan = &net;
    net.connected = 1;
    net.localPeer = 1;
    FAKECHARACTER owner; // owned by peer 0: this runner only replays
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_EQ(runner->Actions().size(), 10u);
    auto message = [](std::vector<std::vector<uint8_t>> entries) {
        auto m = std::make_unique<NETMSG>(65);
        for (const auto& e : entries)
            m->WriteBits(e.data(), 64);
        return m;
    };
    const struct {
        std::vector<std::vector<uint8_t>> entries;
        bool ok;
        std::vector<std::string> trace;
        std::vector<std::string> errors;
    } kCases[] = {
        {{{130, 0, 0, 0, 1, 0, 0, 0}}, true, {"0 a2 start RUNNING", "0 a2 step RUNNING"}, {}},
        {{{130, 0, 0, 0, 0, 0, 0, 0}}, true, {"0 a2 end"}, {}},
        {{{1, 0, 0, 0, 1, 0, 0, 0}, {12, 0, 0, 0, 1, 0, 0, 0}, {3, 0, 0, 0, 1, 0, 0, 0}},
         false,
         {"0 a1 start RUNNING", "0 a1 step RUNNING"},
         {"BTRUNNER::ReadActionSync> fake: invalid action id 12"}},
        {{{5, 0, 0, 0, 0, 0, 0, 0}}, true, {}, {}}, // an end for an action that is not running
    };
    for (const auto& c : kCases) {
        BTTrace().clear();
        auto written = message(c.entries);
        NETMSG received(written->Data(), written->ByteCount(), 0.0f);
        NETMSG view;
        view.InitReadView(received);
        EXPECT_EQ(runner->ReadActionSync(view), c.ok);
        EXPECT_EQ(TraceRows(), c.trace);
        EXPECT_EQ(world.errors.Take(), c.errors);
    }
    EXPECT_TRUE(runner->PendingSync().empty());
    g_NetMan = saved;
}

TEST(BTRunner, StatusNames)
{
    const struct {
        int32_t status;
        const char* name;
    } kNames[] = {{1, "NONE"},      {2, "COMPLETED"}, {4, "FAILED"}, {8, "RUNNING"},
                  {16, "SUSPENDED"}, {0, "<invalid status>"}, {6, "<invalid status>"}};
    for (const auto& n : kNames)
        EXPECT_STREQ(BTStatusName(n.status), n.name);
}

} // namespace
