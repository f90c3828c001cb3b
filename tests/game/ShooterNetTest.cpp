// Shooters on a loopback session: debuffs a copy records go to the owner, who applies them with
// their delay; the owner's debuff scripts reach the copies (no end message during a checkpoint
// restart); SAFE_POS_SNAP relative to player 0 in vehicle mode onto a one-polygon mesh; which
// kinds the shooter leaves to the destructible.
#include "ActorNetWorld.h"
#include "QuadNav.h"

#include "game/characters/Shooter.h"
#include "game/common/ActorMessages.h"
#include "game/weapons/DebuffMaster.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vossik_test;

namespace {

// One square polygon from (0, 0, 0) to (20, 0, 20).
struct FLATNAV : QUADNAV {
    FLATNAV() : QUADNAV({0, 0, 0, 0, 0, 80, 80, 0, 80, 80, 0, 0}, 20.0f, 1.0f, 20.0f, 0.25f) {}
};

SCRIPTVALUE Script(const char* text)
{
    SCRIPTVALUE s;
    s.scriptType = kRecType;
    s.SetSource(text);
    return s;
}

struct ShooterNet : ::testing::Test, ACTORNETWORLD {
    ShooterNet()
    {
        w.registry->CreateKind(RESOURCEKIND{"DEBUFF", "DEBF", 0x10, true}, GameTemplateKindFactory("DEBUFF"));
        w.Load("DEBUFF", DESTRUCTIBLEWORLD::Object("DEBUFFMASTER", "unused", "") +
                             DESTRUCTIBLEWORLD::Object("DEBUFFMASTER", "slow", DESTRUCTIBLEWORLD::P("CanStack", "1")));
        slow = dynamic_cast<DEBUFFMASTER*>(w.registry->FindManager("DEBUFF")->FindMaster("slow"));
        w.Load("DESTRUCTIBLE", DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "body",
                                                         DESTRUCTIBLEWORLD::P("Life", "1000")));
        templ.SetOnProgressiveSlow(Script("ps"));
        templ.SetOnEndProgressiveSlow(Script("endps"));
        pair = MakePair<SHOOTER>("s", "body");
        for (int i = 0; i < 2; ++i) {
            Use(i);
            pair[size_t(i)]->ApplyShooterTemplate(&templ);
        }
        Use(0);
        ClearSent();
        Runs();
        w.errors.Take();
    }
    ~ShooterNet() override { SetShooterNavQuery(nullptr); }
    // The message as the network hands it over: the kind read off, stamped.
    static void Deliver(SHOOTER* s, const std::vector<uint8_t>& bytes, float stamp, size_t count = SIZE_MAX)
    {
        NETMSG source(bytes.data(), uint32_t(std::min(count, bytes.size())), stamp);
        NETMSG view;
        view.InitReadView(source);
        s->OnInternalMsg(1, view);
    }

    SHOOTERMASTER templ{"t", nullptr};
    DEBUFFMASTER* slow = nullptr;
    std::array<SHOOTER*, 2> pair{};
};

TEST_F(ShooterNet, ACopyForwardsItsDebuffsAndTheOwnerAppliesThemWithTheirDelay)
{
    ASSERT_NE(slow, nullptr);
    ASSERT_EQ(slow->ManagerIndex(), 1);
    // The client's player (slot 1) hit the host's shooter: the client forwards the debuff.
    Use(1);
    pair[1]->ApplyDebuff(slow, 1, 0.1f);
    pair[1]->Tick(0.25f, 1.0f); // the debuff period: forwarded, not updated
    EXPECT_TRUE(pair[1]->PendingDebuffs().empty());
    EXPECT_TRUE(pair[1]->ActiveDebuffs().empty());
    Frames(1);
    std::vector<std::vector<uint8_t>> sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 69;u8 1;u8 1"));
    Frames(1);
    ASSERT_EQ(pair[0]->PendingDebuffs().count(slow), 1u);
    EXPECT_EQ(pair[0]->PendingDebuffs().at(slow).attacker, 1);

    // A member records only its own players' debuffs: one for the host's player, or for no player
    // (the host's to record), is refused, once in the log.
    for (const char* attacker : {"u8 0", "u8 255", "u8 0"}) {
        pair[0]->ClearDebuffs();
        Deliver(pair[0], PythonPack(std::string("u8 69;u8 1;") + attacker), 29.0f);
        EXPECT_TRUE(pair[0]->PendingDebuffs().empty()) << attacker;
    }
    size_t refusals = 0;
    for (const std::string& m : w.errors.Take())
        refusals += m.find("a debuff for a player not its own from peer 1") != std::string::npos;
    EXPECT_EQ(refusals, 1u);

    // The amount is the message's age plus one period; a stamp from the future counts as 0.
    struct CASE {
        float age;
        float amount;
    };
    for (const CASE& c : {CASE{0.05f, 0.25f}, CASE{-0.3f, 0.2f}}) {
        pair[0]->ClearDebuffs();
        s.Net(0).sessionTime = 30.0f;
        Deliver(pair[0], PythonPack("u8 69;u8 1;u8 1"), 30.0f - c.age);
        ASSERT_EQ(pair[0]->PendingDebuffs().count(slow), 1u);
        EXPECT_NEAR(pair[0]->PendingDebuffs().at(slow).amount, c.amount, 1e-5f) << c.age;
        EXPECT_EQ(pair[0]->PendingDebuffs().at(slow).attacker, 1);
    }
    // An index beyond the manager's list, or a cut message, applies nothing.
    pair[0]->ClearDebuffs();
    Deliver(pair[0], PythonPack("u8 69;u8 7;u8 0"), 29.0f);
    Deliver(pair[0], PythonPack("u8 69;u8 1;u8 0"), 29.0f, 2);
    Deliver(pair[0], PythonPack("u8 70;u8 9"), 29.0f);
    EXPECT_TRUE(pair[0]->PendingDebuffs().empty());
    EXPECT_TRUE(Runs().empty());
}

TEST_F(ShooterNet, TheOwnersDebuffScriptsRunOnTheCopiesButNoEndDuringACheckpointRestart)
{
    pair[0]->ApplyDebuff(slow, 0, 0.1f);
    pair[0]->UpdateDebuffs(0.2f);
    EXPECT_EQ(Runs(), std::vector<std::string>{"ps@s"});
    Frames(2);
    EXPECT_EQ(Runs(), std::vector<std::string>{"ps@s"});
    EXPECT_TRUE(pair[1]->ActiveDebuffs().empty()); // scripts only
    pair[0]->EndDebuff(slow);
    Frames(2);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"endps@s", "endps@s"}));
    w.game.restarting = true;
    pair[0]->EndDebuff(slow);
    Frames(2);
    w.game.restarting = false;
    EXPECT_EQ(Runs(), std::vector<std::string>{"endps@s"});
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], PythonPack("u8 70;u8 1"));
    EXPECT_EQ(sent[1], PythonPack("u8 71;u8 1"));
    // A copy never sends them.
    Use(1);
    pair[1]->StartDebuff(slow);
    Frames(1);
    EXPECT_TRUE(Internal(1).empty());
}

TEST_F(ShooterNet, ASnapGoesRelativeToPlayerZeroInVehicleModeAndLandsOnTheMesh)
{
    FLATNAV nav;
    ASSERT_TRUE(nav.built);
    SetShooterNavQuery(nav.query);
    ACTOR* first[2];
    for (int i = 0; i < 2; ++i) {
        Use(i);
        first[i] = static_cast<ACTOR*>(s.side[i].scene.CreateActor(0));
    }
    // Both peers see player 0 at the same place; the game object is shared, its handle resolves
    // in the side's scene.
    first[0]->SetPos(VECTOR3(10.0f, 0.0f, 10.0f));
    first[1]->SetPos(VECTOR3(10.0f, 0.0f, 10.0f));
    Use(0);
    w.game.playerSlots[0] = first[0]->id;
    w.game.playersVehicle = first[0]->id;
    pair[0]->SetPos(VECTOR3(11.0f, 0.0f, 12.0f));
    pair[0]->SendSafePosSnap();
    Frames(1);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 68;v3 3f800000 00000000 40000000"));
    // On the receiver: its own view of player 0 is added, then the nearest point on the mesh.
    Use(1);
    ASSERT_EQ(first[1]->id.index, first[0]->id.index);
    Deliver(pair[1], PythonPack("u8 68;v3 3f800000 00000000 40000000"), 1.0f);
    EXPECT_NEAR(pair[1]->GetPos().x, 11.0f, 1e-3f);
    EXPECT_NEAR(pair[1]->GetPos().z, 12.0f, 1e-3f);
    EXPECT_NEAR(pair[1]->GetPos().y, 0.0f, 0.25f);
    // Without a mesh nothing moves.
    SetShooterNavQuery(nullptr);
    Deliver(pair[1], PythonPack("u8 68;v3 40a00000 00000000 40a00000"), 2.0f);
    EXPECT_NEAR(pair[1]->GetPos().x, 11.0f, 1e-3f);
    // Cut short: nothing either.
    SetShooterNavQuery(nav.query);
    Deliver(pair[1], PythonPack("u8 68;v3 40a00000 00000000 40a00000"), 3.0f, 9);
    EXPECT_NEAR(pair[1]->GetPos().x, 11.0f, 1e-3f);
    Use(0);
    w.game.playersVehicle = SAFEID();
    w.game.playerSlots[0] = SAFEID();
}

TEST_F(ShooterNet, SlotlessShootersSnapOnlyOnTheHostWhichTellsTheCopies)
{
    FLATNAV nav;
    ASSERT_TRUE(nav.built);
    SetShooterNavQuery(nav.query);
    w.game.networkGame = true;
    Use(1);
    pair[1]->SetPos(VECTOR3(5.0f, 3.0f, 5.0f));
    pair[1]->SnapToNavmesh();
    EXPECT_EQ(pair[1]->GetPos(), VECTOR3(5.0f, 3.0f, 5.0f)); // a client leaves it to the host
    Use(0);
    pair[0]->SetPos(VECTOR3(6.0f, 3.0f, 7.0f));
    pair[0]->SnapToNavmesh();
    EXPECT_NEAR(pair[0]->GetPos().y, 0.0f, 0.25f);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], kMsgSafePosSnap);
    EXPECT_NEAR(pair[1]->GetPos().x, 6.0f, 1e-3f);
    EXPECT_NEAR(pair[1]->GetPos().z, 7.0f, 1e-3f);
    EXPECT_NEAR(pair[1]->GetPos().y, pair[0]->GetPos().y, 1e-3f);
    w.game.networkGame = false;
}

TEST_F(ShooterNet, TeleportBlinkAndKindsOutside64To71ReachTheDestructible)
{
    // A destructible kind passes through: KILL on the host kills (one whose life it saw run out).
    pair[0]->SetImmortal(true);
    pair[0]->life = 0.0f;
    Deliver(pair[0], PythonPack("u8 91"), 1.0f);
    EXPECT_FALSE(pair[0]->alive);
    pair[0]->Revive();
    // Kinds the destructible ignores change nothing here either, 67 included.
    for (int kind : {67, 72, 63, 0, 255}) {
        Deliver(pair[0], PythonPack("u8 " + std::to_string(kind) + ";u8 1;u8 1;u8 1"), 1.0f);
        EXPECT_TRUE(pair[0]->alive) << kind;
        EXPECT_TRUE(pair[0]->PendingDebuffs().empty()) << kind;
    }
    // 47 reaches the destructible's handler from the shooter, which holds the report to the
    // sender's fighter: peer 1 has none here, so it is refused there.
    w.errors.Take();
    Deliver(pair[0], PythonPack("u8 47;f 41200000;u8 0"), 1.0f);
    EXPECT_EQ(pair[0]->life, 1000.0f);
    const std::vector<std::string> logged = w.errors.Take();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& m) {
        return m.find("damage with no fighter of its own to deal it from peer 1") != std::string::npos;
    }));
}

} // namespace
