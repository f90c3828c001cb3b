// Power-ups on a loopback session: the host's expiry (KILLPOWERUP), an orb's new owner
// (POWERUPTARGET) and a fighter's pickup (PICKUPPOWERUP) reach the client's copies; the copies
// decide nothing themselves. Every payload is checked against the Python packer.
#include "ActorNetWorld.h"

#include "Scene/net/BitStream.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionResult.h"
#include "game/characters/Fighter.h"
#include "game/characters/PowerUp.h"
#include "game/characters/Shooter.h"
#include "game/common/ActorMessages.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Runs a host, side 0, and a client, side 1, in one process and checks which decisions cross
// between them. PowerUps and Fighters make one matching actor per side; a test lets one side act,
// runs Frames to carry the messages over, then compares the host's sent bytes and the client's
// copy. Use selects the side that the following calls work on, and the helpers switch back to the
// host before returning, so client calls need their own Use(1). An actor's id is used within its
// side, while netId names the same actor on both.
struct PowerUpNet : ::testing::Test, ACTORNETWORLD {
    void SetUp() override
    {
        w.Load("POWERUP",
               DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "brief", DESTRUCTIBLEWORLD::P("LifeTime", "1")) +
                   DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "orb",
                                             DESTRUCTIBLEWORLD::P("PowerupBehavior", "ORB") +
                                                 DESTRUCTIBLEWORLD::P("LifeTime", "0")) +
                   DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "coin",
                                             DESTRUCTIBLEWORLD::P("LifeTime", "0") +
                                                 DESTRUCTIBLEWORLD::P("StatType", "SCORE", 0) +
                                                 DESTRUCTIBLEWORLD::P("StatValue", "7", 0)));
        w.game.playing = true;
        // Drops whatever the setup sent or reported, because the tests compare exact message
        // counts and exact error lists.
        ClearSent();
        w.errors.Take();
    }
    std::array<POWERUP*, 2> PowerUps(const char* name, const char* templ, const VECTOR3& at = VECTOR3())
    {
        std::array<POWERUP*, 2> out{};
        for (int i = 0; i < 2; ++i) {
            Use(i);
            // Set around the creation on both sides and cleared again afterwards; the pair is
            // expected to come out with equal netIds, which the first test asserts.
            s.Net(i).lockstepCreation = 1;
            auto* p = dynamic_cast<POWERUP*>(s.side[i].scene.CreateActor(POWERUP::s_actorTypeIndex));
            p->SetName(name);
            p->SetActivation(ACTIVATION_MANUALLY);
            p->SetDeactivation(DEACTIVATION_MANUALLY);
            p->OnCreate();
            p->SetPos(at);
            p->SetPowerUpTemplate(LITESTRING(templ));
            p->SetActive(true);
            s.Net(i).lockstepCreation = 0;
            out[size_t(i)] = p;
        }
        Use(0);
        return out;
    }
    std::array<FIGHTER*, 2> Fighters(const char* name, const VECTOR3& at)
    {
        std::array<FIGHTER*, 2> out = MakePair<FIGHTER>(name, "", FIGHTER::RegisteredTypeIndex());
        for (int i = 0; i < 2; ++i) {
            Use(i);
            out[size_t(i)]->SetTeam(TEAM_PLAYER0);
            out[size_t(i)]->SetPos(at);
            // The slot link is written in both directions: the fighter's slot number here, and
            // below the game's slot entry with the id of this side's own copy.
            out[size_t(i)]->playerSlot = 0;
            w.game.playerSlots[0] = out[size_t(i)]->id;
        }
        Use(0);
        return out;
    }
    // One step of a side's copy, the scene locked as in its own step.
    void StepCopy(int side, ACTOR* a, float dt)
    {
        Use(side);
        s.side[side].scene.Lock();
        // The stamp grows by 1 for each step whatever dt is, so no two steps share one; elapsed
        // time comes from dt.
        a->Tick(dt, stamp += 1.0f);
        s.side[side].scene.Unlock();
        Use(0);
    }
    float stamp = 0.0f;
};

TEST_F(PowerUpNet, TheHostsExpiryRemovesTheClientsCopy)
{
    std::array<POWERUP*, 2> p = PowerUps("brief", "brief");
    ASSERT_EQ(p[0]->netId, p[1]->netId);
    // The copy keeps no clock of its own.
    for (int i = 0; i < 40; ++i)
        StepCopy(1, p[1], 0.25f);
    // 40 steps of 0.25 s make 10 s, well past the 7 s after which the host's copy goes, so the
    // client's copy is not merely waiting for its turn.
    EXPECT_NE(s.side[1].scene.FindActor("brief"), nullptr);
    // The host's: 1 s of life, 6 s of blinking.
    for (int i = 0; i < 40 && s.side[0].scene.FindActor("brief"); ++i)
        StepCopy(0, p[0], 0.25f);
    // The loop looks the actor up before each step, so p[0] is not ticked once it has left the
    // scene. At 0.25 s a step, 7 s take about 28 of the 40 steps allowed.
    EXPECT_EQ(s.side[0].scene.FindActor("brief"), nullptr);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    // The payload is the message number alone. It carries no id, as the message is handled by the
    // power-up it is meant for.
    EXPECT_EQ(sent[0], PythonPack("u8 " + std::to_string(kMsgKillPowerup)));
    EXPECT_EQ(s.side[1].scene.FindActor("brief"), nullptr);
    // Neither copy announced its end as an actor destruction.
    EXPECT_TRUE(Internal(1).empty());

    // A client cannot end the host's power-ups.
    std::array<POWERUP*, 2> kept = PowerUps("kept", "brief");
    NETMSG kill(kMsgKillPowerup);
    // Calls the handler of the host's copy directly with peer 1 as sender. The sender decides: the
    // same message from the host removed the client's copy above.
    kept[0]->OnInternalMsg(1, kill);
    EXPECT_EQ(s.side[0].scene.FindActor("kept"), kept[0]);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"POWERUP::OnInternalMsg> power-up message 56 from peer 1, "
                                                        "not the host, dropped"});
}

TEST_F(PowerUpNet, TheHostsOrbPicksTheOwnerForEveryCopy)
{
    std::array<FIGHTER*, 2> f = Fighters("runner", VECTOR3(1.0f, -1.5f, 0.0f));
    std::array<POWERUP*, 2> orb = PowerUps("orb", "orb");
    // A client's copy does not choose.
    Use(1);
    // The client's fighter stands at the same spot as the host's, so the refusal is not a matter
    // of range.
    EXPECT_FALSE(orb[1]->Steering(0.1f).attracted);
    Use(0);
    EXPECT_TRUE(orb[0]->Steering(0.1f).attracted);
    // The owner is stored as the host's local id, but the message carries the fighter's netId; the
    // client turns that into the id of its own fighter, f[1].
    EXPECT_EQ(orb[0]->owner, f[0]->id);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 " + std::to_string(kMsgPowerupTarget) + ";" + Sid(f[0]->netId)));
    EXPECT_EQ(orb[1]->owner, f[1]->id);
    EXPECT_EQ(orb[1]->attractionTime, 0.0f);

    // A target naming no shooter is ignored.
    NETMSG bad(kMsgPowerupTarget);
    // The id belongs to an existing actor, the orb itself, and the sender is the host, so the
    // message is ignored because of what it names.
    bad.WriteSafeId(orb[0]->netId);
    Use(1);
    orb[1]->OnInternalMsg(0, bad);
    EXPECT_EQ(orb[1]->owner, f[1]->id);
    Use(0);
}

TEST_F(PowerUpNet, TheHostsPickupReachesTheClientsFighter)
{
    std::array<FIGHTER*, 2> f = Fighters("taker", VECTOR3());
    std::array<POWERUP*, 2> coin = PowerUps("coin", "coin");
    auto* colliders = new CPRIMITIVE3MANAGER();
    w.registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    auto* ball = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
    ball->SetPrimitiveType(CPRIMITIVE3::kSphere);
    // Attaches by the actor's local id, so colliders for a side are made while that side is
    // selected.
    const auto collider = [&](ACTOR* owner) {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(ball->AcquireCopy());
        c->SetActive(true);
        c->AttachToActor(owner->id);
        return c;
    };
    // The client decides no pickup.
    Use(1);
    // The pair is built by hand, fighter first and power-up second, so CheckPickups can run
    // without a collision step.
    COLLISIONPAIR onClient{collider(f[1]), collider(coin[1])};
    f[1]->CheckPickups(&onClient);
    EXPECT_NE(s.side[1].scene.FindActor("coin"), nullptr);
    EXPECT_EQ(f[1]->scorePopupSum, 0.0f);
    Use(0);
    // Copied before the pickup, which takes coin[0] out of the scene; the payload check below
    // still needs the id.
    const SAFEID coinId = coin[0]->netId;
    COLLISIONPAIR onHost{collider(f[0]), collider(coin[0])};
    f[0]->CheckPickups(&onHost);
    EXPECT_EQ(s.side[0].scene.FindActor("coin"), nullptr);
    EXPECT_EQ(f[0]->scorePopupSum, 7.0f);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    // One message covers the whole pickup: removing the coin does not send a separate kill
    // message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 " + std::to_string(kMsgPickupPowerup) + ";" + Sid(coinId)));
    EXPECT_EQ(s.side[1].scene.FindActor("coin"), nullptr);
    // The message names the coin but carries no amount. The client's fighter gets its 7 from the
    // StatValue of the client's own copy.
    EXPECT_EQ(f[1]->scorePopupSum, 7.0f);

    // Cut short (reported) or naming nothing: ignored.
    NETMSG cut(kMsgPickupPowerup);
    // The first message ends before its id, while this one has a complete id that no actor here
    // bears.
    NETMSG unknown(kMsgPickupPowerup);
    unknown.WriteSafeId(SAFEID(12345, 3, 7));
    Use(1);
    f[1]->OnInternalMsg(0, cut);
    f[1]->OnInternalMsg(0, unknown);
    EXPECT_EQ(f[1]->scorePopupSum, 7.0f);
    const std::vector<std::string> cutReports = w.errors.Take();
    // Two bad messages but one report: the unknown id is passed over silently.
    ASSERT_EQ(cutReports.size(), 1u);
    EXPECT_NE(cutReports[0].find("PICKUPPOWERUP cut short"), std::string::npos);
    Use(0);
    // A client's word is not taken.
    std::array<POWERUP*, 2> more = PowerUps("more", "coin");
    NETMSG claim(kMsgPickupPowerup);
    claim.WriteSafeId(more[0]->netId);
    // The id is valid and the coin is there to take, so peer 1 as the sender is the reason for the
    // drop.
    f[0]->OnInternalMsg(1, claim);
    EXPECT_EQ(s.side[0].scene.FindActor("more"), more[0]);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"FIGHTER::OnInternalMsg> PICKUPPOWERUP from peer 1, not the "
                                                        "host, dropped"});
}

} // namespace
