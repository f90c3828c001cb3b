// The character's behaviour tree and blackboard: set up from its template, stepped each frame,
// and replicated between the two peers of a loopback session (action starts and ends, blackboard
// changes); the blackboard's handle through the actor table; a departed peer's character.
#include "../ai/BTFixture.h"
#include "../net/Loopback.h"
#include "game/characters/Shooter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

std::vector<SHOOTER*> g_made;

struct ShooterAI : ::testing::Test {
    ShooterAI()
    {
        SHOOTER::SetRegisteredTypeIndex(11);
        g_ActorTypes.factories[11] = [] {
            auto* s = new SHOOTER();
            g_made.push_back(s);
            return static_cast<ACTOR*>(s);
        };
        g_made.clear();
        const std::string tree =
            Obj("BTSEQUENCENODEMASTER", "s",
                Prop("Child", Action("a", "RRC"), 0) +
                    Prop("Child", Obj("BTTIMERNODEMASTER", "wait", Prop("TimeRange", "100 100") + Prop("Child", Action("x", "C"))),
                         1));
        EXPECT_TRUE(world.Load(Tree("t", tree)));
        templ.SetBehaviorTree(LITESTRING("t"));
        world.errors.Take();
    }
    ~ShooterAI() override { g_made.clear(); }

    // One game frame on both sides in the kernel's order: receive, the character's step, send.
    void GameFrame(SHOOTER* a, SHOOTER* b, std::vector<std::string>* traceA, std::vector<std::string>* traceB)
    {
        ++session.kernel.gameFrameCount;
        session.kernel.gameStep = 0.1f;
        SHOOTER* shooters[2] = {a, b};
        std::vector<std::string>* traces[2] = {traceA, traceB};
        for (int i = 0; i < 2; ++i) {
            session.Use(i);
            BTTrace().clear();
            session.Net(i).ReceiveStep();
            shooters[i]->StepAI(0.1f);
            session.Net(i).SendStep();
            if (traces[i])
                for (const std::string& row : TraceRows())
                    traces[i]->push_back(row);
        }
        session.Use(0);
    }
    // The two characters, the owner's on peer 0 and its replica on peer 1, both set up.
    std::pair<SHOOTER*, SHOOTER*> Pair()
    {
        session.Connect();
        session.Use(0);
        auto* owner = static_cast<SHOOTER*>(session.side[0].scene.CreateActor(11));
        owner->SetName("hunter");
        owner->SetActive(true);
        session.Frame();
        EXPECT_EQ(g_made.size(), 2u);
        SHOOTER* replica = g_made.size() == 2 ? g_made[1] : nullptr;
        session.Use(0);
        owner->SetAIStrategy(AI_BEHAVIOR_TREE);
        owner->ApplyShooterTemplate(&templ);
        session.Use(1);
        if (replica) {
            replica->SetAIStrategy(AI_BEHAVIOR_TREE);
            replica->ApplyShooterTemplate(&templ);
        }
        session.Use(0);
        return {owner, replica};
    }
    static bool HasEntry(const std::vector<std::vector<uint8_t>>& packets, const std::vector<uint8_t>& entry)
    {
        for (const auto& p : packets)
            if (std::search(p.begin(), p.end(), entry.begin(), entry.end()) != p.end())
                return true;
        return false;
    }

    LOOPSESSION session;
    BTWORLD world;
    SHOOTERMASTER templ{"shooter", nullptr};
};

TEST_F(ShooterAI, TemplateGivesBlackboardAndTree)
{
    session.Use(0);
    auto* s = static_cast<SHOOTER*>(session.side[0].scene.CreateActor(11));
    s->SetName("solo");
    EXPECT_EQ(s->GetBlackboard(), nullptr);
    s->ApplyShooterTemplate(&templ);
    BLACKBOARD* bb = s->GetBlackboard();
    ASSERT_NE(bb, nullptr);
    ASSERT_EQ(bb->VariableCount(), 2u);
    EXPECT_STREQ(bb->VariableName(0), "target");
    EXPECT_STREQ(bb->VariableName(1), "marker");
    SAFEID target(1, 2, 3);
    EXPECT_TRUE(bb->GetVariable("target", target));
    EXPECT_EQ(target, SAFEID());
    EXPECT_EQ(s->FindObjectInMyContext("blackboard"), bb);
    ASSERT_NE(s->GetRunner(), nullptr);
    EXPECT_EQ(s->GetRunner()->Actions().size(), 2u);
    // A second application replaces both; a template naming no tree leaves no runner.
    SHOOTERMASTER none("none", nullptr);
    s->ApplyShooterTemplate(&none);
    EXPECT_NE(s->GetBlackboard(), nullptr);
    EXPECT_EQ(s->GetRunner(), nullptr);
    // Key/value pairs of the template: the first matching key wins.
    templ.SetBTKey(0, LITESTRING("k"));
    templ.SetBTVal(0, LITESTRING("first"));
    templ.SetBTKey(1, LITESTRING("k"));
    templ.SetBTVal(1, LITESTRING("second"));
    s->ApplyShooterTemplate(&templ);
    EXPECT_STREQ(s->FindBehaviorTreeValue("k"), "first");
    EXPECT_EQ(s->FindBehaviorTreeValue("K"), nullptr);
    // Only the behaviour-tree strategy steps the tree.
    for (int32_t still : {int32_t(AI_DUMB), int32_t(AI_FOLLOWSQUAD)}) {
        s->aiStrategy = still;
        BTTrace().clear();
        s->StepAI(0.1f);
        EXPECT_TRUE(BTTrace().empty());
    }
    s->aiStrategy = AI_BEHAVIOR_TREE;
    s->StepAI(0.1f);
    EXPECT_FALSE(BTTrace().empty());
}

// An action running two frames: one start entry, one end entry; the replica starts and steps it
// on the start entry and ends it on the end entry.
TEST_F(ShooterAI, ActionStartsAndEndsTravelToTheOtherPeer)
{
    auto [owner, replica] = Pair();
    ASSERT_NE(replica, nullptr);
    session.Use(1);
    EXPECT_FALSE(replica->GetRunner()->DrivesTree());
    session.Use(0);
    std::vector<std::string> ownerTrace, replicaTrace;
    session.side[0].link->sent.clear();
    GameFrame(owner, replica, &ownerTrace, &replicaTrace);
    EXPECT_EQ(ownerTrace, (std::vector<std::string>{"1 a start RUNNING", "1 a step RUNNING"}));
    EXPECT_EQ(replicaTrace, (std::vector<std::string>{"1 a start RUNNING", "1 a step RUNNING"}));
    EXPECT_TRUE(HasEntry(session.side[0].link->sent, {65, 0, 0, 0, 0, 1, 0, 0, 0}));
    ownerTrace.clear();
    replicaTrace.clear();
    session.side[0].link->sent.clear();
    GameFrame(owner, replica, &ownerTrace, &replicaTrace);
    EXPECT_EQ(ownerTrace, (std::vector<std::string>{"2 a step COMPLETED", "2 a end"}));
    EXPECT_EQ(replicaTrace, (std::vector<std::string>{"2 a end"}));
    EXPECT_TRUE(HasEntry(session.side[0].link->sent, {65, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nothing more to tell: the timer is no action.
    session.side[0].link->sent.clear();
    GameFrame(owner, replica, nullptr, nullptr);
    EXPECT_FALSE(HasEntry(session.side[0].link->sent, {65}));
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
}

TEST_F(ShooterAI, BlackboardChangesOfOneFrameTravelInOneMessage)
{
    auto [owner, replica] = Pair();
    ASSERT_NE(replica, nullptr);
    for (SHOOTER* s : {owner, replica}) {
        s->GetBlackboard()->RegisterVariable("speed", 1.0f);
        s->GetBlackboard()->RegisterVariable("angry", false);
    }
    EXPECT_FALSE(replica->GetBlackboard()->IsOwner());
    EXPECT_TRUE(owner->GetBlackboard()->SetVariable("angry", true));
    EXPECT_TRUE(owner->GetBlackboard()->SetVariable("speed", 2.5f));
    EXPECT_FALSE(replica->GetBlackboard()->SetVariable("speed", 9.0f));
    session.side[0].link->sent.clear();
    GameFrame(owner, replica, nullptr, nullptr);
    // Index 2 then the float, index 3 then the bit, in one message of type 64.
    EXPECT_TRUE(HasEntry(session.side[0].link->sent, {64, 2, 0, 0, 0, 0x00, 0x00, 0x20, 0x40, 3, 0, 0, 0, 0x80}));
    float speed = 0;
    bool angry = false;
    EXPECT_TRUE(replica->GetBlackboard()->GetVariable("speed", speed));
    EXPECT_TRUE(replica->GetBlackboard()->GetVariable("angry", angry));
    EXPECT_FLOAT_EQ(speed, 2.5f);
    EXPECT_TRUE(angry);
}

// A peer leaving hands the character to the local peer: its tree starts here from then on and
// its blackboard takes changes.
TEST_F(ShooterAI, CharacterHandedOverAfterAPeerLeft)
{
    auto [owner, replica] = Pair();
    ASSERT_NE(replica, nullptr);
    session.Use(1);
    replica->ownerPeer = 1;
    replica->OnPeerLeft();
    EXPECT_TRUE(replica->GetBlackboard()->IsOwner());
    EXPECT_TRUE(replica->GetRunner()->DrivesTree());
    BTTrace().clear();
    replica->StepAI(0.1f);
    EXPECT_FALSE(BTTrace().empty());
    session.Use(0);
}

TEST_F(ShooterAI, BlackboardHandleResolvesThroughTheCharacter)
{
    session.Use(0);
    SCENE& scene = session.side[0].scene;
    auto* s = static_cast<SHOOTER*>(scene.CreateActor(11));
    s->ApplyShooterTemplate(&templ);
    s->SetAIStrategy(AI_BEHAVIOR_TREE);
    const SAFEID handle(s->id.serial, s->id.index, BLACKBOARD::SafeIdType());
    EXPECT_EQ(s->GetBlackboard()->id, handle);
    EXPECT_EQ(GetObjectFromSafeId(handle), s->GetBlackboard());
    const int16_t slot = s->id.index;
    scene.RemoveActor(s);
    auto* next = static_cast<SHOOTER*>(scene.CreateActor(11));
    ASSERT_EQ(next->id.index, slot);
    next->ApplyShooterTemplate(&templ);
    next->SetAIStrategy(AI_BEHAVIOR_TREE);
    EXPECT_EQ(GetObjectFromSafeId(handle), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(next->id.serial, slot, BLACKBOARD::SafeIdType())), next->GetBlackboard());
}

} // namespace
