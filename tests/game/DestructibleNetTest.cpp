// Destructibles on a loopback session: damage batches from the client to the host (their sums,
// type changes, lethal batches, foreign players' damage), the host applying them, DIE with its
// drops, spree and hit flags, DESTROY and KILL, the life thresholds' scripts and revives. Every
// payload is checked against the Python packer.
#include "ActorNetWorld.h"

#include "Scene/net/BitStream.h"
#include "game/destructibles/Destructible.h"
#include "game/characters/PowerUp.h"
#include "game/common/ActorMessages.h"
#include "game/characters/Fighter.h"
#include "game/characters/Shooter.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vossik_test;

namespace {

std::string F(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    char text[16];
    std::snprintf(text, sizeof text, "f %08x", b);
    return text;
}

std::string V3(const VECTOR3& v)
{
    uint32_t b[3];
    std::memcpy(&b[0], &v.x, 4);
    std::memcpy(&b[1], &v.y, 4);
    std::memcpy(&b[2], &v.z, 4);
    char text[40];
    std::snprintf(text, sizeof text, "v3 %08x %08x %08x", b[0], b[1], b[2]);
    return text;
}

struct DestructibleNet : ::testing::Test, ACTORNETWORLD {
    void SetUp() override
    {
        w.Load("GAMECONFIG", DESTRUCTIBLEWORLD::Object("GAMECONFIGMASTER", "default",
                                                       DESTRUCTIBLEWORLD::P("SpreeMultiplierLimit", "9") +
                                                           DESTRUCTIBLEWORLD::P("SpreeMultiplierTimer", "4")));
        w.Load("DESTRUCTIBLE",
               DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "crate",
                                         DESTRUCTIBLEWORLD::P("Life", "100") + DESTRUCTIBLEWORLD::P("OnLife33", "l33") +
                                             DESTRUCTIBLEWORLD::P("OnLife66", "l66") +
                                             DESTRUCTIBLEWORLD::P("OnDeath", "death")) +
                   DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "loose",
                                             DESTRUCTIBLEWORLD::P("Life", "100") +
                                                 DESTRUCTIBLEWORLD::P("DontSync", "1")));
        w.Load("POWERUP", DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "gem", DESTRUCTIBLEWORLD::P("LifeTime", "0")) +
                              DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "heart", DESTRUCTIBLEWORLD::P("LifeTime", "0")));
        // The client's player fights with shells of 100 (friends included) every half second.
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"FIGHTER", "FIGH", 0x10, true}, RESOURCEKIND{"AMMO", "AMMO", 0x10, true}})
            w.registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        w.Load("DAMAGE", DESTRUCTIBLEWORLD::Object("DAMAGEMASTER", "blast", DESTRUCTIBLEWORLD::P("Damage", "100", 0)));
        w.Load("AMMO", DESTRUCTIBLEWORLD::Object("AMMOMASTER", "shell",
                                                 DESTRUCTIBLEWORLD::P("DamageTemplate", "blast") +
                                                     DESTRUCTIBLEWORLD::P("TimeLife", "1") +
                                                     DESTRUCTIBLEWORLD::P("StartSpeed", "10") +
                                                     DESTRUCTIBLEWORLD::P("FriendlyFire", "1")));
        w.Load("FIGHTER", DESTRUCTIBLEWORLD::Object("FIGHTERMASTER", "gunner", DESTRUCTIBLEWORLD::P("Life", "100") +
                                                                                  DESTRUCTIBLEWORLD::P("Grenade", "shell")));
        Use(0);
        pair = MakePair("crate", "crate");
        // Slot 1 plays on the client: its fighter stands 3 m from the crate, so the client's reports
        // are hits it could make.
        gunner = MakePair<FIGHTER>("gunner", "", FIGHTER::RegisteredTypeIndex());
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(gunner[size_t(i)], nullptr);
            Use(i);
            gunner[size_t(i)]->SetFighterTemplate(LITESTRING("gunner"));
            gunner[size_t(i)]->ownerPeer = 1;
            gunner[size_t(i)]->SetPos(VECTOR3(3.0f, 0.0f, 0.0f));
        }
        Use(0);
        w.game.playerSlots[1] = gunner[0]->id;
        // The client's player fires: its copy at the host shows it.
        ToGunner(Head(kMsgStartFire));
        for (DESTRUCTIBLE* d : pair) {
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->IsRegistered());
            // The own drop list that drop indices name.
            d->SetDropTemplatePowerups(false);
            d->SetDropPowerup(0, LITESTRING("gem"));
            d->SetDropPowerup(1, LITESTRING("heart"));
        }
        ASSERT_EQ(pair[0]->netId, pair[1]->netId);
        ClearSent();
        Runs();
        w.errors.Take();
    }
    // A hit of that type and amount from the slot, dealt on the side's copy.
    void Damage(int side, float amount, int32_t type, int32_t slot)
    {
        Use(side);
        pair[size_t(side)]->lastDamageType = type;
        pair[size_t(side)]->ReceiveDamage(amount, slot);
        Use(0);
    }
    std::string Head(uint8_t kind) { return "u8 " + std::to_string(kind); }
    // A message of the client's, the gunner's owner, to the gunner's copy at the host.
    void ToGunner(const std::string& fields)
    {
        const std::vector<uint8_t> bytes = PythonPack(fields);
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        Use(0);
        gunner[0]->OnInternalMsg(1, view);
    }

    std::array<DESTRUCTIBLE*, 2> pair{};
    std::array<FIGHTER*, 2> gunner{};
};

TEST_F(DestructibleNet, TheClientsHitsOfOneTypeGoAsOneBatchAndATypeChangeSendsAtOnce)
{
    for (int i = 0; i < 3; ++i)
        Damage(1, 5.0f, 1, 1);
    Frames(1);
    EXPECT_TRUE(Internal(1).empty()); // the batch waits for its 0.5 s
    EXPECT_FLOAT_EQ(pair[1]->life, 100.0f); // the copy does not decide
    Use(1);
    pair[1]->StepDamageBatch(0.3f);
    EXPECT_TRUE(Internal(1).empty());
    pair[1]->StepDamageBatch(0.21f);
    Frames(1);
    std::vector<std::vector<uint8_t>> sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDestructibleDamage) + ";" + F(15.0f) + ";u8 1"));
    Frames(2);
    EXPECT_EQ(pair[0]->life, 85.0f);
    EXPECT_EQ(pair[0]->lastDamageType, 1);
    EXPECT_TRUE(pair[0]->hitByPlayer[1]); // the sender's player slot
    EXPECT_FALSE(pair[0]->hitByPlayer[0]);

    // Another type sends the running batch at once and starts its own.
    ClearSent();
    Damage(1, 2.0f, 2, 1);
    Damage(1, 3.0f, 3, 1);
    Frames(1);
    sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDestructibleDamage) + ";" + F(2.0f) + ";u8 2"));
    EXPECT_EQ(pair[1]->batchDamageType, 3);
    EXPECT_EQ(pair[1]->batchTotal, 3.0f);
    EXPECT_FLOAT_EQ(pair[1]->batchTimer, DESTRUCTIBLE::kDamageBatchTime);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST_F(DestructibleNet, OnlyTheFirstLethalBatchSkipsItsTimer)
{
    Damage(1, 60.0f, 0, 1);
    Frames(1);
    EXPECT_TRUE(Internal(1).empty());
    Damage(1, 45.0f, 0, 1); // 105 reaches the copy's life
    Frames(1);
    ASSERT_EQ(Internal(1).size(), 1u);
    EXPECT_TRUE(pair[1]->killSent);
    EXPECT_EQ(pair[1]->batchTimer, 0.0f);
    Damage(1, 200.0f, 0, 1); // lethal again, but the kill was sent: it waits
    Frames(1);
    EXPECT_EQ(Internal(1).size(), 1u);
    Use(1);
    pair[1]->StepDamageBatch(0.5f);
    Frames(1);
    EXPECT_EQ(Internal(1).size(), 2u);
}

TEST_F(DestructibleNet, DamageThatNoLocalPlayerDealtNeverReachesTheHost)
{
    struct CASE {
        const char* what;
        int32_t slot;
    };
    for (const CASE& c : {CASE{"no attacker", -1}, CASE{"remote profile (AI slot played elsewhere)", 0},
                          CASE{"no profile", 2}, CASE{"outside the slots", 7}}) {
        Damage(1, 500.0f, 0, c.slot);
        Use(1);
        pair[1]->StepDamageBatch(1.0f);
        Frames(1);
        EXPECT_TRUE(Internal(1).empty()) << c.what;
        EXPECT_EQ(pair[1]->batchTotal, 0.0f) << c.what;
    }
    // An actor whose template opts out decides for itself even online.
    std::array<DESTRUCTIBLE*, 2> loose = MakePair("loose", "loose");
    EXPECT_FALSE(loose[1]->IsRegistered());
    Use(1);
    loose[1]->lastDamageType = 0;
    loose[1]->ReceiveDamage(30.0f, 1);
    EXPECT_EQ(loose[1]->life, 70.0f);
    // Nor does its Kill wait for a host that knows nothing of it.
    EXPECT_TRUE(loose[1]->Kill());
    EXPECT_FALSE(loose[1]->alive);
    Use(0);
}

TEST_F(DestructibleNet, ABatchForAFighterCarriesNoAttacker)
{
    std::array<FIGHTER*, 2> f = MakePair<FIGHTER>("hero", "crate", FIGHTER::RegisteredTypeIndex());
    ASSERT_NE(f[0], nullptr);
    ASSERT_TRUE(f[0]->IsRegistered());
    ClearSent();
    Use(1);
    f[1]->lastDamageType = 0;
    f[1]->ReceiveDamage(10.0f, 1);
    f[1]->SendDamage();
    Frames(1);
    ASSERT_EQ(Internal(1).size(), 1u);
    Frames(2);
    EXPECT_EQ(f[0]->life, 90.0f);
    for (bool hit : f[0]->hitByPlayer)
        EXPECT_FALSE(hit);
}

TEST_F(DestructibleNet, DieCarriesDropsHitFlagsAndSpreeAndEveryPeerDies)
{
    w.game.slots[0].spreeMultiplier = 5; // with no timer running, the kill keeps it
    w.game.slots[1].spreeMultiplier = 1;
    pair[0]->hitByPlayer[1] = true;
    // The host rolls the drops of its own list (gem, heart) and records them for the message.
    Damage(0, 150.0f, 0, 0);
    const std::vector<DROPRECORD> drops = pair[0]->dropRecords;
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].index, 0);
    EXPECT_EQ(drops[1].index, 1);
    EXPECT_FALSE(pair[0]->alive);
    EXPECT_EQ(Runs(), std::vector<std::string>{"death@crate"});
    // The client's own roll would differ: spree and flags come from the message.
    w.game.slots[0].spreeMultiplier = 1;
    Frames(2);
    std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDie) + ";u8 2;u8 0;" + V3(drops[0].position) + ";u8 1;" +
                                  V3(drops[1].position) + ";u8 0;b 1;b 1;b 0;b 0;b 1;b 0;b 1;b 0"));
    EXPECT_FALSE(pair[1]->alive);
    EXPECT_EQ(w.game.slots[0].spreeMultiplier, 5);
    EXPECT_EQ(Runs(), std::vector<std::string>{"death@crate"});
    Use(1);
    // The client made the same drops at the host's positions, without rolling.
    std::vector<POWERUP*> made;
    for (POWERUP& p : POWERUP::ActivePowerUps())
        if (p.scene == &s.side[1].scene)
            made.insert(made.begin(), &p);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_STREQ(made[0]->GetPowerUpTemplate().CStr(), "gem");
    EXPECT_STREQ(made[1]->GetPowerUpTemplate().CStr(), "heart");
    EXPECT_EQ(made[0]->GetPos(), drops[0].position);
    EXPECT_EQ(made[1]->GetPos(), drops[1].position);
    EXPECT_TRUE(pair[1]->dropRecords.empty());
    Use(0);
    // The end was announced: removing the host's copy sends no actor-destroy message.
    EXPECT_TRUE(pair[0]->destroyed);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST_F(DestructibleNet, DieWithAnIndexBeyondTheDropListMakesOnlyTheOthers)
{
    NETMSG die(kMsgDie);
    die.WriteUInt8(2);
    die.WriteUInt8(9);
    die.WriteVector3(VECTOR3(1.0f, 0.0f, 0.0f));
    die.WriteUInt8(0);
    die.WriteVector3(VECTOR3(2.0f, 0.0f, 0.0f));
    die.WriteUInt8(uint8_t(int8_t(-1)));
    for (int i = 0; i < 8; ++i)
        die.WriteBool(false);
    Use(0);
    pair[0]->SendInternalMsgToAll(die, kNetReliable); // the owner's message, written by the test
    Frames(2);
    EXPECT_FALSE(pair[1]->alive);
    Use(1);
    std::vector<std::string> made;
    for (POWERUP& p : POWERUP::ActivePowerUps())
        if (p.scene == &s.side[1].scene)
            made.push_back(p.GetPowerUpTemplate().CStr());
    EXPECT_EQ(made, std::vector<std::string>{"gem"});
}

TEST_F(DestructibleNet, DestroyOnTheClientAnswersFalseAndTheHostsReachesEveryone)
{
    Use(1);
    EXPECT_FALSE(pair[1]->Destroy());
    Frames(1);
    EXPECT_TRUE(Internal(1).empty());
    const SAFEID clientId = pair[1]->id;
    EXPECT_NE(s.side[1].scene.GetActor(clientId), nullptr);
    const SAFEID hostId = pair[0]->id;
    EXPECT_TRUE(pair[0]->Destroy());
    EXPECT_EQ(s.side[0].scene.GetActor(hostId), nullptr);
    Frames(2);
    std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDestroy)));
    EXPECT_TRUE(MessagesOfType(s.side[0].link->sent, NMT_ACTOR_DESTROY).empty());
    Use(1);
    EXPECT_EQ(s.side[1].scene.GetActor(clientId), nullptr);
    Use(0);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST_F(DestructibleNet, AClientsKillGoesToTheHostWhoseDieReachesEveryone)
{
    // Plain drop indices name the template's (empty) list: the own list's drops carry its mark.
    for (DESTRUCTIBLE* d : pair)
        d->SetDropTemplatePowerups(true);
    // An immortal crate the client's player wore down to no life: the host saw its life run out,
    // so it takes the client's kill (slot 1's flag goes in DIE).
    for (DESTRUCTIBLE* d : pair)
        d->SetImmortal(true);
    Damage(1, 100.0f, 0, 1);
    Frames(3);
    ASSERT_EQ(pair[0]->life, 0.0f);
    ASSERT_TRUE(pair[0]->alive);
    ClearSent();
    Use(1);
    EXPECT_TRUE(pair[1]->Kill());
    EXPECT_TRUE(pair[1]->alive);
    Frames(3);
    std::vector<std::vector<uint8_t>> sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgKill)));
    EXPECT_FALSE(pair[0]->alive);
    EXPECT_FALSE(pair[1]->alive);
    sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<DROPRECORD> drops = pair[0]->dropRecords;
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDie) + ";u8 2;u8 128;" + V3(drops[0].position) + ";u8 129;" +
                                  V3(drops[1].position) + ";u8 255;b 0;b 1;b 0;b 0;b 0;b 0;b 0;b 0"));
    Use(1);
    std::vector<std::string> made;
    for (POWERUP& p : POWERUP::ActivePowerUps())
        if (p.scene == &s.side[1].scene)
            made.insert(made.begin(), p.GetPowerUpTemplate().CStr());
    EXPECT_EQ(made, (std::vector<std::string>{"gem", "heart"}));
    Use(0);
    EXPECT_TRUE(w.errors.Take().empty());
}

// The audit's damage and kill cases: one NaN damage report made fighters' life NaN for 54 s and
// -1e30 healed to 1e30 %; a member killed what it never hit, and after one small hit ended what
// had most of its life left. Reports that are not finite, below 0 or beyond any life are refused,
// as is a kill from a peer that does not own the actor while the host has not seen its life run
// out, its player's hit or not; each refusal is logged once however often it comes.
TEST_F(DestructibleNet, DamageOutOfRangeAndKillsOfWhatStillLivesAreRefused)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    auto deliver = [&](const std::string& fields) {
        const std::vector<uint8_t> bytes = PythonPack(fields);
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        Use(0);
        pair[0]->OnInternalMsg(1, view);
    };
    for (int round = 0; round < 2; ++round)
        for (const float amount : {nan, -1.0e30f, -1.0f, inf, -inf, 2.0e6f}) {
            SCOPED_TRACE(amount);
            deliver(Head(kMsgDestructibleDamage) + ";" + F(amount) + ";u8 0");
            EXPECT_EQ(pair[0]->life, 100.0f);
            EXPECT_TRUE(pair[0]->alive);
        }
    for (int round = 0; round < 3; ++round)
        deliver(Head(kMsgKill));
    EXPECT_TRUE(pair[0]->alive);
    const std::vector<std::string> logged = w.errors.Take();
    const auto count = [&](const char* text) {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("a damage amount out of range from peer 1"), 1);
    EXPECT_EQ(count("a kill of an actor it does not own whose life has not run out from peer 1"), 1);
    // A report in range still counts; the kill after it does not, its player's hit notwithstanding.
    deliver(Head(kMsgDestructibleDamage) + ";" + F(20.0f) + ";u8 0");
    EXPECT_EQ(pair[0]->life, 80.0f);
    EXPECT_TRUE(pair[0]->hitByPlayer[1]);
    deliver(Head(kMsgKill));
    EXPECT_TRUE(pair[0]->alive);
    // Once its life has run out (an immortal actor stays at 0), the kill ends it.
    pair[0]->SetImmortal(true);
    Frames(60);
    deliver(Head(kMsgDestructibleDamage) + ";" + F(80.0f) + ";u8 0");
    ASSERT_EQ(pair[0]->life, 0.0f);
    ASSERT_TRUE(pair[0]->alive);
    deliver(Head(kMsgKill));
    EXPECT_FALSE(pair[0]->alive);
    EXPECT_TRUE(w.errors.Take().empty());
}

// The audit's million: a member's one report took any actor to 0; and a member whose fighter
// never fired still reported up to its weapons' rate. The host now holds a report against the
// sender's fighter: a peer without one, a fighter too far away or walled off, or more than its
// weapons deal over the fire the host saw its copy make since the last report (with a lead at
// each start, and its shots' flight and the report's way after a stop; after those, nothing) is
// refused, each kind logged once.
TEST_F(DestructibleNet, AReportIsHeldToTheSendersFighterAndTheFireItWasSeenToMake)
{
    pair[0]->life = pair[0]->maxLife = 1.0e5f;
    const FIGHTER::HITENVELOPE envelope = gunner[0]->HitEnvelope();
    const float rate = envelope.rate;
    ASSERT_GT(rate, 0.0f);
    ASSERT_EQ(envelope.flight, 1.0f); // the shell's
    ToGunner(Head(kMsgStopFire));
    Frames(600); // the fire of the fixture's start and its trail are long past
    auto deliver = [&](int32_t from, float amount) {
        const std::vector<uint8_t> bytes = PythonPack(Head(kMsgDestructibleDamage) + ";" + F(amount) + ";u8 0");
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        Use(0);
        pair[0]->OnInternalMsg(from, view);
        return pair[0]->life;
    };
    struct CASE {
        const char* what;
        int32_t from;
        const char* fire; // "start" or "stop" sent before it, or ""
        float advance;    // seconds before it
        float amount;     // in seconds of the weapons' rate
        VECTOR3 at;       // where the sender's fighter stands
        bool taken;
    };
    const VECTOR3 near(3.0f, 0.0f, 0.0f), far(60.0f, 0.0f, 0.0f);
    for (const CASE& c : {CASE{"a peer with no fighter", 2, "", 0.0f, 0.1f, near, false},
                          CASE{"a fighter seen dealing nothing", 1, "", 0.0f, 0.1f, near, false},
                          CASE{"a fighter out of reach", 1, "start", 0.0f, 0.1f, far, false},
                          CASE{"the start's lead at once", 1, "", 0.0f, 0.8f, near, true},
                          CASE{"more at once", 1, "", 0.0f, 0.5f, near, false},
                          CASE{"a second of fire later", 1, "", 1.0f, 1.0f, near, true},
                          CASE{"a second after the stop: its shots still fly", 1, "stop", 1.0f, 1.0f, near, true},
                          CASE{"after its shots' flight and the report's way", 1, "", 6.0f, 0.1f, near, false},
                          CASE{"a start again, and more than its lead at once", 1, "start", 0.0f, 1.5f, near, false},
                          CASE{"its lead", 1, "", 0.0f, 0.9f, near, true}}) {
        SCOPED_TRACE(c.what);
        gunner[0]->SetPos(c.at);
        if (std::string(c.fire) == "start")
            ToGunner(Head(kMsgStartFire));
        else if (std::string(c.fire) == "stop")
            ToGunner(Head(kMsgStopFire));
        if (c.advance > 0.0f)
            Frames(int(c.advance * 60.0f + 0.5f));
        const float before = pair[0]->life;
        const float after = deliver(c.from, c.amount * rate);
        EXPECT_NEAR(before - after, c.taken ? c.amount * rate : 0.0f, 1e-2f * rate);
    }
    // A wall of the level between the fighter (x = 3) and the crate (x = 0), as the game's segment
    // test sees it: out of line, refused, while the budget would allow it.
    ToGunner(Head(kMsgStartFire));
    const SHOOTER::SEGMENTTEST levelTest = SHOOTER::s_segmentTest;
    SHOOTER::s_segmentTest = [](const VECTOR3& from, const VECTOR3& to, uint32_t) {
        return (from.x - 1.5f) * (to.x - 1.5f) < 0.0f;
    };
    Frames(60);
    const float walled = pair[0]->life;
    EXPECT_EQ(deliver(1, 0.1f * rate), walled);
    SHOOTER::s_segmentTest = levelTest;
    EXPECT_NEAR(walled - deliver(1, 0.1f * rate), 0.1f * rate, 1e-2f * rate);

    const std::vector<std::string> logged = w.errors.Take();
    const auto count = [&](const char* text) {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("damage out of its fighter's line from peer 1"), 1);
    EXPECT_EQ(count("damage with no fighter of its own to deal it from peer 2"), 1);
    EXPECT_EQ(count("damage beyond its fighter's reach from peer 1"), 1);
    EXPECT_EQ(count("damage while its fighter was seen dealing none from peer 1"), 1);
    EXPECT_EQ(count("more damage than its weapons deal in the time from peer 1"), 1);
}

// A death is the deciding peer's, its credits are not: a DIE from a member that names another
// peer's player as killer or hitter, or a spree past the game's limit (9 here), still ends the
// actor but credits nobody, logged once per sender.
TEST_F(DestructibleNet, ADeathsCreditsGoOnlyToTheSendersOwnPlayersWithinTheSpreeLimit)
{
    struct CASE {
        const char* what;
        int side, from;
        std::string fields; // attacker, four hit flags, four spree bits
        bool hit1;          // slot 1's hit flag after the death (a killer's own is cleared)
        int32_t spree0, spree1;
    };
    for (const CASE& c :
         {CASE{"a member names the host's player", 0, 1, "u8 0;b 1;b 1;b 0;b 0;b 1;b 1;b 0;b 0", false, 1, 1},
          CASE{"a member names its own player as killer", 0, 1, "u8 1;b 0;b 1;b 0;b 0;b 1;b 1;b 0;b 0", false, 1, 3},
          CASE{"a member names its own player as hitter", 0, 1, "u8 255;b 0;b 1;b 0;b 0;b 0;b 0;b 0;b 0", true, 1, 1},
          CASE{"the host's spree of 12", 1, 0, "u8 0;b 0;b 1;b 0;b 0;b 0;b 0;b 1;b 1", false, 1, 1}}) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 2; ++i) {
            pair[size_t(i)]->alive = true;
            pair[size_t(i)]->life = 100.0f;
        }
        w.game.slots[0].spreeMultiplier = w.game.slots[1].spreeMultiplier = 1;
        const std::vector<uint8_t> bytes = PythonPack(Head(kMsgDie) + ";u8 0;" + c.fields);
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        Use(c.side);
        pair[size_t(c.side)]->OnInternalMsg(c.from, view);
        Use(0);
        EXPECT_FALSE(pair[size_t(c.side)]->alive);
        EXPECT_FALSE(pair[size_t(c.side)]->hitByPlayer[0]);
        EXPECT_EQ(pair[size_t(c.side)]->hitByPlayer[1], c.hit1);
        EXPECT_EQ(w.game.slots[0].spreeMultiplier, c.spree0);
        EXPECT_EQ(w.game.slots[1].spreeMultiplier, c.spree1);
    }
    const std::vector<std::string> logged = w.errors.Take();
    const auto count = [&](const char* text) {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("a death's credit for another peer's player or beyond the spree limit from peer 1"), 1);
    EXPECT_EQ(count("a death's credit for another peer's player or beyond the spree limit from peer 0"), 1);
}

// The audit's honest refusals: a copy's kill reached the host before the damage its player had
// dealt, so the host, which had not seen the life run out, refused it. The pending batch now
// goes first: the host sees the immortal crate's life reach 0 and takes the kill after it.
TEST_F(DestructibleNet, ACopysKillSendsItsPendingDamageFirstAndTheHostTakesIt)
{
    for (DESTRUCTIBLE* d : pair) {
        d->SetImmortal(true);
        d->life = 5.0f;
    }
    Damage(1, 5.0f, 0, 1);
    Use(1);
    pair[1]->Kill();
    Use(0);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgDestructibleDamage) + ";" + F(5.0f) + ";u8 0"));
    EXPECT_EQ(sent[1], PythonPack(Head(kMsgKill)));
    EXPECT_FALSE(pair[0]->alive);
    EXPECT_TRUE(w.errors.Take().empty());
}

// Deaths come through the host: an owner that is not the host tells the host, and a client
// takes a death from no one but the host (logged once for the sender).
TEST_F(DestructibleNet, AClientOwnersDeathReachesTheHostAndAClientTakesDeathsOnlyFromTheHost)
{
    std::array<DESTRUCTIBLE*, 2> own = MakePair("own", "crate");
    for (DESTRUCTIBLE* d : own)
        d->ownerPeer = 1;
    ClearSent();
    Use(1);
    own[1]->lastDamageType = 0;
    own[1]->ReceiveDamage(150.0f, 1); // the owner decides
    EXPECT_FALSE(own[1]->alive);
    Frames(2);
    ASSERT_EQ(Internal(1).size(), 1u);
    EXPECT_EQ(Internal(1)[0][0], kMsgDie);
    EXPECT_FALSE(own[0]->alive);
    // A death that reaches the client from a peer that is not the host is refused.
    const std::vector<uint8_t> bytes = PythonPack(Head(kMsgDie) + ";u8 0;u8 255;b 0;b 0;b 0;b 0;b 0;b 0;b 0;b 0");
    for (int i = 0; i < 3; ++i) {
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        Use(1);
        pair[1]->OnInternalMsg(2, view);
    }
    Use(0);
    EXPECT_TRUE(pair[1]->alive);
    const std::vector<std::string> logged = w.errors.Take();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& m) {
                                return m.find("a death not passed on by the host from peer 2") != std::string::npos;
                            }),
              1);
}

TEST_F(DestructibleNet, ThresholdScriptsAndRevivesRunOnTheCopies)
{
    Damage(0, 40.0f, 0, 0); // 100 -> 60: below two thirds
    EXPECT_EQ(Runs(), std::vector<std::string>{"l66@crate"});
    Frames(2);
    EXPECT_EQ(Runs(), std::vector<std::string>{"l66@crate"});
    Damage(0, 30.0f, 0, 0); // 60 -> 30: below a third
    Frames(2);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"l33@crate", "l33@crate"}));
    std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgOn66Script)));
    EXPECT_EQ(sent[1], PythonPack(Head(kMsgOn33Script)));
    // The owner's life reached the copy through its variable.
    EXPECT_NEAR(pair[1]->life, 30.0f, 100.0f / 255.0f);

    Damage(0, 100.0f, 0, 0);
    Frames(2);
    ASSERT_FALSE(pair[1]->alive);
    ClearSent();
    pair[0]->ReviveAndBroadcast(true);
    EXPECT_TRUE(pair[0]->alive);
    Frames(2);
    EXPECT_TRUE(pair[1]->alive);
    EXPECT_FLOAT_EQ(pair[1]->life, 100.0f);
    sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgReviveDestructible)));
}

TEST_F(DestructibleNet, CutOrUnknownMessagesApplyNothing)
{
    const std::vector<uint8_t> full = PythonPack(Head(kMsgDestructibleDamage) + ";" + F(50.0f) + ";u8 9");
    // The type outside 0..5 counts as none.
    for (size_t cut = 1; cut <= full.size(); ++cut) {
        NETMSG source(full.data(), uint32_t(cut), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        pair[0]->OnInternalMsg(1, view);
        if (cut < full.size()) {
            EXPECT_EQ(pair[0]->life, 100.0f) << cut;
        }
    }
    EXPECT_EQ(pair[0]->life, 50.0f);
    EXPECT_EQ(pair[0]->lastDamageType, kDamageTypeNone);
    const std::vector<uint8_t> die = PythonPack(Head(kMsgDie) + ";u8 1;u8 0;" + V3(VECTOR3()) + ";u8 0;b 1;b 0;b 0;b 0");
    for (size_t cut = 1; cut < die.size(); ++cut) {
        NETMSG source(die.data(), uint32_t(cut), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        pair[0]->OnInternalMsg(1, view);
        EXPECT_TRUE(pair[0]->alive) << cut;
    }
    EXPECT_EQ(s.side[0].scene.FindActor("gem"), nullptr);
    for (int kind : {0, 38, 50, 90, 92, 255}) {
        const std::vector<uint8_t> bytes = PythonPack("u8 " + std::to_string(kind) + ";u8 1");
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        pair[0]->OnInternalMsg(1, view);
    }
    EXPECT_TRUE(pair[0]->alive);
    EXPECT_EQ(pair[0]->life, 50.0f);
}

} // namespace
