// The destructible actor: the hit pipeline (factors, block cone, script rate, player factor),
// damage thresholds, death and score, kill, revive and recovery, template application.
#include "../ShellCommand.h"
#include "DestructibleWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace vossik_test;

namespace {

// Death steps in the order they happen, with the spree state seen at each.
struct ORDERACTOR : DESTRUCTIBLE {
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    void DropPowerups() override { Log("drops"); }
    // Both overrides log and do not call the base, so this actor drops nothing and takes no part
    // of the base's Die().
    void Die() override { Log("die"); }
    void Log(const char* what)
    {
        // The game's state is read at the moment of the call, so a line shows whether the spree
        // had grown and the stat had been given before that step.
        VERURE* game = VERURE::Instance();
        char line[96];
        std::snprintf(line, sizeof line, "%s mult=%d stats=%zu", what, game->slots[0].spreeMultiplier,
                      game->stats.size());
        log.push_back(line);
    }
    std::vector<std::string> log;
};

struct Destructible : ::testing::Test, DESTRUCTIBLEWORLD {
    Destructible()
    {
        // The life of 100 lets the tests read damage as percent. BLUE and YELLOW count half, and
        // damage of 30 or more makes a hit hard.
        const std::string crate = P("Life", "100") + P("DamageFactorTemplate", "crate_factors") +
                                  P("OnHit", "hit") + P("OnSoftHit", "soft") + P("OnHardHit", "hard") +
                                  P("OnLife66", "l66") + P("OnLife33", "l33") + P("OnDeath", "death") +
                                  P("Score", "10") + P("HitThreshold", "30");
        // The damage templates are loaded before the destructibles that name them. "half" and
        // "gloop_factors" leave some types out on purpose; a type that is left out gets factor 0.
        Load("DAMAGE", Object("DAMAGEMASTER", "crate_factors",
                              E("Damage", "1", "DEFAULT") + E("Damage", "1", "RED") + E("Damage", "0.5", "BLUE") +
                                  E("Damage", "0.5", "YELLOW") + E("Damage", "1", "SPECIAL")) +
                           Object("DAMAGEMASTER", "half", E("Damage", "0.5", "DEFAULT") + E("Damage", "2", "RED")) +
                           Object("DAMAGEMASTER", "gloop_factors", E("Damage", "1", "RED") + E("Damage", "0.25", "BLUE") +
                                                                       E("Damage", "0.5", "YELLOW")));
        Load("GAMECONFIG", Object("GAMECONFIGMASTER", "default",
                                  P("SpreeMultiplierLimit", "3") + P("SpreeMultiplierTimer", "4")));
        Load("DESTRUCTIBLE",
             Object("DESTRUCTIBLEMASTER", "crate", crate) +
                 Object("DESTRUCTIBLEMASTER", "sturdy", P("Life", "100") + P("MinDamagePower", "5") + P("OnHit", "hit") +
                                                            P("OnSoftHit", "soft") + P("OnHardHit", "hard")) +
                 Object("DESTRUCTIBLEMASTER", "guarded", P("Life", "100") + P("PlayerDamageFactor", "0.5") +
                                                             P("OnHit", "hit") + P("OnSoftHit", "soft") +
                                                             P("OnHardHit", "hard") + P("HitThreshold", "10")) +
                 Object("DESTRUCTIBLEMASTER", "trophy",
                        P("Life", "10") + P("Score", "7") + P("StatsType", "HEALTH") + P("OnDeath", "death")) +
                 Object("DESTRUCTIBLEMASTER", "healer", P("Life", "50") + P("LifeRecoveredPerSecond", "10") +
                                                            P("TimeBeforeRecovery", "2")) +
                 Object("DESTRUCTIBLEMASTER", "child", P("Life", "10")) +
                 Object("DESTRUCTIBLEMASTER", "gloop", P("Life", "10") + P("DamageFactorTemplate", "gloop_factors")) +
                 Object("DESTRUCTIBLEMASTER", "variations",
                        P("OnActivateScript", "start") + P("OnActivateVariation", "v0", 0) +
                            P("OnActivateVariation", "v1", 1)));
        // Script pauses and recovery are measured against this clock, which stands still until a
        // test moves it.
        kernel.gameTime = 10.0f;
        errors.Take();
    }
    // Damages are given in the order DEFAULT, RED, BLUE, YELLOW, SPECIAL, at most five of them,
    // since the index is not checked against the array. Slot -1 means that no player made the hit.
    void HitWith(DESTRUCTIBLE* d, std::initializer_list<float> damages, float power = 1.0f, int32_t slot = -1,
                 VECTOR3 direction = VECTOR3(0.0f, 0.0f, 1.0f))
    {
        HITINFO hit;
        hit.attackerSlot = slot;
        hit.direction = direction;
        hit.power = power;
        int i = 0;
        for (float v : damages)
            hit.damages[i++] = v;
        d->Hit(hit);
    }
    // Hands over the scripts run so far and forgets them. Tests also call it just to drop what
    // setup has run, so that the next call shows one action alone. An entry reads "script@actor".
    std::vector<std::string> Runs()
    {
        std::vector<std::string> r = recorder->runs;
        recorder->runs.clear();
        return r;
    }
    using RUNS = std::vector<std::string>;
};

TEST_F(Destructible, HitTableFactorsAndDamageType)
{
    struct CASE {
        float damages[5];
        float power;
        float lifeAfter;
        const char* type;
    } cases[] = {
        {{10, 0, 30, 30, 0}, 2, 20, "BLUE"},  // 20 + 30 + 30: BLUE and YELLOW tie, the lower wins
        {{0, 0, 0, 0, 0}, 1, 100, "DEFAULT"}, // all zero
        {{0, 4, 0, 0, 4}, 1, 92, "RED"},
        {{0, 0, 0, 2, 6}, 0.5f, 96.5f, "SPECIAL"},
    };
    // Each amount is multiplied by its factor and the hit's power, and the sum is taken from life.
    // In the last case YELLOW gives 2 * 0.5 * 0.5 = 0.5 and SPECIAL 6 * 1 * 0.5 = 3, so 96.5 is
    // left and SPECIAL, the larger share, is reported. RED and SPECIAL tie in the third case, and
    // the lower index wins.
    for (const CASE& c : cases) {
        DESTRUCTIBLE* d = MakeActor("crate1", "crate");
        ASSERT_NE(d, nullptr);
        HITINFO hit;
        hit.direction = VECTOR3(0, 0, 1);
        hit.power = c.power;
        // The case's array must have as many floats as the hit's, because the size is taken from
        // the hit.
        std::memcpy(hit.damages, c.damages, sizeof hit.damages);
        d->Hit(hit);
        EXPECT_FLOAT_EQ(d->life, c.lifeAfter) << c.type;
        EXPECT_STREQ(d->GetDamageType(), c.type);
        EXPECT_EQ(d->lastHitDamage, 100.0f - c.lifeAfter);
    }
}

// 1,000 random tables through the actor and through NumPy float32: the same damage to the bit
// and the same type.
TEST_F(Destructible, HitMatchesNumPyFloat32)
{
    DESTRUCTIBLE* d = MakeActor("crate1", "crate");
    ASSERT_NE(d, nullptr);
    // A fixed seed gives the same tables in each run, so a mismatch can be repeated by its number.
    uint32_t x = 7;
    auto next = [&x] {
        x = x * 214013u + 2531011u;
        // The values are whole numbers below 32,768. Dividing them by a power of two is exact in a
        // float, so the inputs carry no rounding of their own and a difference can come only from
        // the damage sum.
        return float((x >> 16) & 0x7FFF);
    };
    std::ostringstream in;
    std::vector<uint32_t> bits;
    std::vector<int32_t> types;
    for (int n = 0; n < 1000; ++n) {
        HITINFO hit;
        hit.direction = VECTOR3(0, 0, 1);
        hit.power = next() / 4096.0f;
        for (int i = 0; i < 5; ++i) {
            d->damageFactors.factor[i] = next() / 8192.0f;
            // Some ties on purpose.
            hit.damages[i] = (n % 7 == 0) ? 3.0f : next() / 64.0f;
        }
        d->alive = true;
        // No table reaches 5 * 512 * 4 * 8 = 81,920 damage, so the actor outlives each hit. At
        // 1e30 such an amount no longer changes the life, which is why the damage is read from
        // lastHitDamage.
        d->life = d->maxLife = 1e30f;
        d->Hit(hit);
        uint32_t b;
        // The float's bits are kept as an integer, so the comparison below allows no tolerance.
        std::memcpy(&b, &d->lastHitDamage, 4);
        bits.push_back(b);
        types.push_back(d->lastDamageType);
        // Hex floats carry the exact value through the text file; decimal output at the default
        // precision would round it. A line holds five pairs of damage and factor, then the power.
        for (int i = 0; i < 5; ++i)
            in << std::hexfloat << hit.damages[i] << ' ' << d->damageFactors.factor[i] << ' ';
        in << hit.power << '\n';
    }
    const std::string inPath = dir + "hits.txt";
    std::ofstream(inPath) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/damage_oracle.py " + inPath);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    for (size_t n = 0; n < bits.size(); ++n) {
        uint32_t b = 0;
        int32_t type = -1;
        // The answer has to keep the order of the hits: one pair of damage bits and type per hit.
        ASSERT_TRUE(out >> b >> type) << n;
        EXPECT_EQ(bits[n], b) << n;
        EXPECT_EQ(types[n], type) << n;
    }
}

TEST_F(Destructible, HitBelowMinimumRunsScriptsButKeepsLife)
{
    DESTRUCTIBLE* d = MakeActor("s", "sturdy");
    Runs();
    // An amount of 4 is below the template's minimum of 5. The hit still counts as a hit, with its
    // scripts and the wasHit flag, but takes no life.
    HitWith(d, {4});
    EXPECT_EQ(d->life, 100.0f);
    EXPECT_EQ(Runs(), (RUNS{"hit@s", "soft@s"}));
    EXPECT_TRUE(d->wasHit);
    kernel.gameTime += 1.0f;
    // Damage equal to the minimum is enough.
    HitWith(d, {5});
    EXPECT_EQ(d->life, 95.0f);
}

TEST_F(Destructible, OnHitAtMostEveryQuarterSecond)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    Runs();
    // The hit at 10.2 comes 0.2 s after the first script run and stays silent. The one at 10.3
    // runs again, though only 0.1 s after the hit before it: the pause counts from the last run,
    // not from the last hit.
    for (float t : {10.0f, 10.2f, 10.3f}) {
        kernel.gameTime = t;
        HitWith(d, {1});
    }
    EXPECT_EQ(Runs(), (RUNS{"hit@c", "soft@c", "hit@c", "soft@c"}));
    EXPECT_FLOAT_EQ(d->life, 97.0f); // damage is never rate-limited
}

TEST_F(Destructible, BlockConeStopsHeadOnHits)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    d->SetBlockHitConeAngle(0.5f);
    // A value set beforehand shows that a blocked hit does not even record its attacker.
    d->lastAttackerSlot = 2;
    Runs();
    // The actor faces +z: a hit travelling along -z comes at its front.
    HitWith(d, {50}, 1.0f, 1, VECTOR3(0, 0, -1));
    EXPECT_EQ(d->life, 100.0f);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(d->lastAttackerSlot, 2);
    // Slightly off the axis but inside 0.5 rad.
    HitWith(d, {50}, 1.0f, 1, VECTOR3(0.3f, 0, -0.954f));
    // This direction is atan(0.3 / 0.954), about 0.305 rad, off the axis. It is blocked, so the
    // 0.5 is measured from the axis to the edge and not across the whole cone.
    EXPECT_EQ(d->life, 100.0f);
    HitWith(d, {50}, 1.0f, 1, VECTOR3(0, 0, 1));
    EXPECT_EQ(d->life, 50.0f);
    EXPECT_EQ(d->lastAttackerSlot, 1);
    // From behind the hit goes through: 50 is over the hard threshold of 30, and the life left is
    // below 66 percent. The general hit script comes first, then the reaction, then the life
    // script.
    EXPECT_EQ(Runs(), (RUNS{"hit@c", "hard@c", "l66@c"}));
}

TEST_F(Destructible, PlayerFactorAndLoneHero)
{
    struct CASE {
        int32_t slot;
        bool loneHero;
        float lifeAfter;
        const char* reaction;
    } cases[] = {
        {-1, false, 80, "hard@g"}, // no player: full damage
        {0, false, 90, "hard@g"},  // player: halved, still above the threshold 10
        {3, true, 90, "soft@g"},   // lone hero: soft in place of hard
        {-1, true, 80, "soft@g"},
    };
    // A hit of 20 takes 20 from life without a player and 10 with one. The lone-hero setting
    // changes only which reaction script runs, not the damage.
    for (const CASE& c : cases) {
        DESTRUCTIBLE* d = MakeActor("g", "guarded");
        game.loneHero = c.loneHero;
        Runs();
        kernel.gameTime += 1.0f;
        HitWith(d, {20}, 1.0f, c.slot);
        EXPECT_EQ(d->life, c.lifeAfter) << c.slot;
        EXPECT_EQ(Runs(), (RUNS{"hit@g", c.reaction})) << c.slot;
        scene.RemoveActor(d); // the next one takes the name
    }
}

TEST_F(Destructible, LifeThresholdsOnePerCallNoneWhenLethal)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    Runs();
    // A threshold runs once, on the hit that takes life below it; a hit that stops exactly on it
    // leaves it for the next one (else a boss whose capture starts at a third is never captured).
    const struct {
        float from, damage;
        RUNS runs;
    } cases[] = {
        {70, 50, {"l33@c"}}, // 70 % -> 20 %: passes both, 33 wins
        {70, 10, {"l66@c"}}, // 70 -> 60
        {37, 4, {}},         // onto 33
        {33, 4, {"l33@c"}},  // from 33
        {66, 1, {"l66@c"}},  // from 66
        {30, 4, {}},         // already below both
    };
    for (const auto& c : cases) {
        // SetLife itself runs no life script: the last case goes from 65 to 30 this way, past 33,
        // and expects nothing.
        d->SetLife(c.from);
        // Damage() is called directly, so neither the factors nor the hit scripts of Hit() take
        // part, and the runs hold the life scripts alone.
        d->Damage(c.damage, -1);
        EXPECT_EQ(Runs(), c.runs) << c.from << " - " << c.damage;
    }
    d->SetLife(70);
    d->Damage(80, -1); // lethal
    // The hit passes 66 and 33 on the way to zero, but a death runs the death script in place of
    // both. Life stops at 0 and does not become -10.
    EXPECT_EQ(Runs(), (RUNS{"death@c"}));
    EXPECT_FALSE(d->IsAlive());
    EXPECT_EQ(d->life, 0.0f);
}

TEST_F(Destructible, ImmortalReachesZeroAndStaysAlive)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    d->SetImmortal(true);
    Runs();
    d->Damage(150, -1);
    EXPECT_TRUE(d->IsAlive());
    EXPECT_EQ(d->life, 0.0f);
    // Reaching zero without dying runs nothing, neither a life script nor the death script, and
    // further damage keeps life at 0.
    EXPECT_TRUE(Runs().empty());
    d->Damage(10, -1);
    EXPECT_EQ(d->life, 0.0f);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(Destructible, KillClearsFlagsKillExRespectsThem)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    d->SetIndestructible(true);
    d->SetImmortal(true);
    // A valid type is stored first, so that the reset by Kill() can be seen.
    d->lastDamageType = 2;
    // The answer is true even though the actor lives on, so a caller must ask IsAlive() to learn
    // whether it died.
    EXPECT_TRUE(d->KillEx(1));
    EXPECT_TRUE(d->IsAlive()); // indestructible
    // Kill() takes both flags away and then kills, so no protection holds against it.
    EXPECT_TRUE(d->Kill());
    EXPECT_FALSE(d->IsAlive());
    EXPECT_FALSE(d->GetIndestructible());
    EXPECT_FALSE(d->GetImmortal());
    EXPECT_EQ(d->lastDamageType, kDamageTypeNone);
    EXPECT_STREQ(d->GetDamageType(), "");
    EXPECT_TRUE(d->Revive());
    EXPECT_TRUE(d->IsAlive());
    // Reviving gives back the full life but not the flags that Kill() cleared.
    EXPECT_EQ(d->life, 100.0f);
    EXPECT_FALSE(d->GetIndestructible());
    EXPECT_FALSE(d->GetImmortal());
}

TEST_F(Destructible, KillExOutsideTheTypesStoresNone)
{
    // The values lie on both sides of the five types, 0 to 4. The actor dies all the same; just
    // the type is replaced by none, so the name lookup has no bad index to deal with.
    for (int32_t type : {-1, 5, 9, 1000000}) {
        DESTRUCTIBLE* d = MakeActor("c", "crate");
        d->KillEx(type);
        EXPECT_FALSE(d->IsAlive()) << type;
        EXPECT_EQ(d->lastDamageType, kDamageTypeNone) << type;
        EXPECT_STREQ(d->GetDamageType(), "");
    }
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    // Counting from DEFAULT as 0, type 3 is YELLOW.
    d->KillEx(3);
    EXPECT_STREQ(d->GetDamageType(), "YELLOW");
}

TEST_F(Destructible, ChildPassesDamageToItsParent)
{
    DESTRUCTIBLE* parent = MakeActor("parent", "crate");
    DESTRUCTIBLE* child = MakeActor("child", "child");
    // The link to the parent is an id, and it is all that sends the child's damage elsewhere.
    child->attachTarget = parent->id;
    kernel.gameTime += 1.0f;
    HitWith(child, {30});
    EXPECT_EQ(child->life, 10.0f);
    EXPECT_FLOAT_EQ(parent->life, 70.0f);
    // The 20 would kill the child, which has 10 life. It goes to the parent instead: 100 - 30 - 20
    // = 50.
    child->Damage(20, -1);
    EXPECT_TRUE(child->IsAlive());
    EXPECT_EQ(child->life, 10.0f);
    EXPECT_FLOAT_EQ(parent->life, 50.0f);
}

TEST_F(Destructible, PlayerKillScoresKillerAndAssists)
{
    PlaceShooter(0);
    PlaceShooter(1);
    PlaceShooter(2);
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    // The killer's spree is set to 2 to show that it multiplies the killer's score.
    game.slots[0].spreeMultiplier = 2;
    d->Damage(10, 1); // an assist from slot 1
    d->Damage(10, 3); // slot 3 has no shooter: no assist
    kernel.gameTime += 1.0f;
    // The killer gets 2 * 10 = 20 and slot 1, which had hit before, gets 5, half of the template's
    // score. The killer's entry comes first.
    HitWith(d, {200}, 1.0f, 0);
    ASSERT_EQ(game.stats.size(), 2u);
    EXPECT_EQ(game.stats[0].slot, 0);
    EXPECT_EQ(game.stats[0].value, 20.0f); // spree 2 x score 10
    EXPECT_EQ(game.stats[0].type, STATS_SCORE);
    EXPECT_EQ(game.stats[1].slot, 1);
    EXPECT_EQ(game.stats[1].value, 5.0f);
    EXPECT_EQ(game.stats[1].type, STATS_SCORE);
    // The killer's mark is cleared while the assist's stays, so after a death hitByPlayer tells
    // who helped, not who killed.
    EXPECT_FALSE(d->hitByPlayer[0]);
    EXPECT_TRUE(d->hitByPlayer[1]); // assists keep their flags
    EXPECT_TRUE(d->KilledByShooter());

    game.stats.clear();
    DESTRUCTIBLE* t = MakeActor("t", "trophy");
    t->Damage(1, 1);
    // With a stat other than score the killer alone is paid: slot 1 has hit the trophy too and
    // gets nothing.
    t->Damage(20, 2);
    ASSERT_EQ(game.stats.size(), 1u);
    EXPECT_EQ(game.stats[0].slot, 2);
    EXPECT_EQ(game.stats[0].value, 7.0f);
    EXPECT_EQ(game.stats[0].type, STATS_HEALTH);
}

// Profiles of this machine for every slot: what they win lands in their records.
class WINNINGPROFILES : public GAMEPROFILES {
public:
    bool Exists(int32_t slot) const override { return slot >= 0 && slot < 4; }
    bool IsRemote(int32_t) const override { return false; }
    PROFILERECORD* Record(int32_t slot) override { return Exists(slot) ? &records[slot] : nullptr; }
    bool Write(int32_t) override { return true; }
    bool Read(int32_t) override { return true; }
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t, int32_t) const override { return 0; }
    bool WinAchievement(int32_t slot, ACHIEVEMENT achievement) override
    {
        // There are four records, so a slot outside 0 to 3 must not reach the array.
        if (!Exists(slot))
            return false;
        records[slot].achievements[achievement] = 1;
        return true;
    }
    bool GetLevelStats(int32_t, int32_t, float[STATS_COUNT]) const override { return false; }
    std::u16string Name(int32_t) const override { return {}; }
    void SetVolumes(int32_t, float, float) override {}
    bool InNetworkSession() const override { return false; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }
    // The slots whose record holds the achievement.
    std::vector<int32_t> Holding(ACHIEVEMENT achievement) const
    {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < 4; ++s)
            if (records[s].achievements[achievement])
                out.push_back(s);
        return out;
    }
    PROFILERECORD records[4];
};

// A flagged template killed by a player's hit of a type it resists (factor below 0.5) awards that
// player the wrong-colour achievement.
TEST_F(Destructible, WrongColourKillAwardsTheKillingPlayer)
{
    WINNINGPROFILES profiles;
    // The profiles are a local object, so the former pointer is kept and put back at the end;
    // otherwise the global one would outlive what it points to.
    GAMEPROFILES* savedProfiles = GameProfiles();
    SetGameProfiles(&profiles);
    // Slot and profile get the same number, so the lists of winners can be read as slots.
    for (int32_t s = 0; s < 4; ++s)
        game.slots[s].profile = s;
    struct CASE {
        const char* name;
        std::initializer_list<float> damages;
        int32_t slot;
        bool flagged;
        std::vector<int32_t> awarded;
    };
    // BLUE has factor 0.25 in this template: 400 * 0.25 = 100 still kills an actor with 10 life.
    // YELLOW at exactly 0.5 and RED at 1 do not count as resisted.
    const CASE cases[] = {
        {"resisted type by slot 2", {0, 0, 400}, 2, true, {2}},
        {"factor 0.5 is not below", {0, 0, 0, 400}, 1, true, {}},
        {"full factor", {0, 400}, 1, true, {}},
        {"no player", {0, 0, 400}, -1, true, {}},
        {"template not flagged", {0, 0, 400}, 2, false, {}},
    };
    DESTRUCTIBLEMASTER* gloop = FindDestructibleTemplate("gloop");
    ASSERT_NE(gloop, nullptr);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag belongs to the shared template, so it has to be set before each actor is hit,
        // and again after the loop, whose last case has cleared it.
        gloop->SetWrongColorFlag(c.flagged);
        // Achievements stay in the records once won, so they are emptied before each case.
        std::fill(std::begin(profiles.records), std::end(profiles.records), PROFILERECORD());
        DESTRUCTIBLE* d = MakeActor("g", "gloop");
        HitWith(d, c.damages, 1.0f, c.slot);
        EXPECT_FALSE(d->IsAlive());
        EXPECT_EQ(profiles.Holding(ACHIEVEMENT_COLORBLIND), c.awarded);
    }
    gloop->SetWrongColorFlag(true);
    std::fill(std::begin(profiles.records), std::end(profiles.records), PROFILERECORD());
    DESTRUCTIBLE* killed = MakeActor("k", "gloop");
    EXPECT_TRUE(killed->Kill()); // type 5: no factor to resist
    EXPECT_TRUE(profiles.Holding(ACHIEVEMENT_COLORBLIND).empty());
    // A computer player has no profile and wins nothing.
    game.slots[2].profile = -1;
    HitWith(MakeActor("c", "gloop"), {0, 0, 400}, 1.0f, 2);
    EXPECT_TRUE(profiles.Holding(ACHIEVEMENT_COLORBLIND).empty());
    SetGameProfiles(savedProfiles);
}

TEST_F(Destructible, SpreeGrowsToTheLimitAndTheTimerRestarts)
{
    PlaceShooter(0);
    struct STEP {
        float timerBefore;
        int32_t multiplierAfter;
    } steps[] = {{0.0f, 1}, {1.0f, 2}, {0.5f, 3}, {2.0f, 3}, {0.0f, 3}};
    for (const STEP& s : steps) {
        DESTRUCTIBLE* d = MakeActor("c", "crate");
        // A kill raises the multiplier only while the timer still runs, up to the limit of 3. At
        // zero it stays as it was, 1 in the first step and 3 in the last. The timer goes back to 4
        // in each case.
        game.slots[0].spreeTimer = s.timerBefore;
        d->Damage(500, 0);
        EXPECT_EQ(game.slots[0].spreeMultiplier, s.multiplierAfter);
        EXPECT_EQ(game.slots[0].spreeTimer, 4.0f);
    }
}

TEST_F(Destructible, DeathOrderDropsSpreeThenDeathSteps)
{
    PlaceShooter(0);
    // With the timer running the kill raises the spree from 1 to 2, which makes the moment of the
    // change visible in the log.
    game.slots[0].spreeTimer = 1.0f;
    // This type takes over the base's index instead of one of its own, and must do so before the
    // first object is made.
    ORDERACTOR::s_actorTypeIndex = DESTRUCTIBLE::s_actorTypeIndex;
    auto* d = new ORDERACTOR();
    d->SetName("o");
    // The actor is built by hand instead of through MakeActor, so the test itself sets the name
    // and template, calls OnCreate() and deletes it. The template comes before OnCreate().
    d->SetDestructibleTemplate(LITESTRING("crate"));
    d->OnCreate();
    Runs();
    d->Damage(500, 0);
    // Drops before the spree grows; the stat is given before Die; then the death script.
    EXPECT_EQ(d->log, (std::vector<std::string>{"drops mult=1 stats=0", "die mult=2 stats=1"}));
    EXPECT_EQ(Runs(), (RUNS{"death@none"})); // not in the scene: no context name
    delete d;
}

TEST_F(Destructible, DeathWithoutTemplateReports)
{
    DESTRUCTIBLE* d = MakeActor("bare", "");
    PlaceShooter(0);
    d->SetLife(1);
    // A placed shooter makes the kill, so a score would be due. Without a template there is none
    // to give, but the actor still dies.
    d->Damage(5, 0);
    EXPECT_FALSE(d->IsAlive());
    EXPECT_EQ(d->life, 0.0f);
    EXPECT_TRUE(game.stats.empty());
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"DESTRUCTIBLE::StartDeath> DESTRUCTIBLE::StartDeath - null destructible "
                                        "template for actor:'bare'"}));
}

TEST_F(Destructible, SetLifeAboveMaxAndRecovery)
{
    DESTRUCTIBLE* d = MakeActor("h", "healer");
    // Setting life does not stop at the maximum of 50, so the percentage is 80 / 50 = 160. It is
    // recovery that brings the life down.
    d->SetLife(80);
    EXPECT_EQ(d->life, 80.0f);
    EXPECT_FLOAT_EQ(d->GetLifePercentage(), 160.0f);
    kernel.gameTime = 20.0f;
    d->RecoverLife(0.1f);
    // The step would add 10 * 0.1 = 1; instead the life is cut to the maximum.
    EXPECT_EQ(d->life, 50.0f);

    d->Damage(20, -1);
    kernel.gameTime = 20.0f;
    // The time of the hit is set by hand, which puts the end of the 2 s wait at 21.
    d->lastHitTime = 19.0f;
    d->RecoverLife(0.5f); // 1 s after the hit: waits for 2 s
    EXPECT_EQ(d->life, 30.0f);
    kernel.gameTime = 21.5f;
    d->RecoverLife(0.5f);
    // 2.5 s after the hit the wait is over, and half a second at 10 per second adds 5.
    EXPECT_EQ(d->life, 35.0f);
}

TEST_F(Destructible, OverrideDamageFactors)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    errors.Take();
    EXPECT_FALSE(d->OverrideDamageFactors(""));
    EXPECT_FALSE(d->OverrideDamageFactors("nothing"));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"DESTRUCTIBLE::OverrideDamageFactors> empty damage template name",
                                                       "DESTRUCTIBLE::OverrideDamageFactors> Damage template nothing "
                                                       "not found"}));
    // A refused name leaves the crate's own factors in place.
    EXPECT_EQ(d->damageFactors.factor[2], 0.5f);
    EXPECT_TRUE(d->OverrideDamageFactors("half"));
    // The new set replaces the old one as a whole. BLUE is not listed in "half", so it becomes 0
    // and does not keep the crate's 0.5.
    const float expected[5] = {0.5f, 2.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d->damageFactors.factor[i], expected[i]) << i;
}

TEST_F(Destructible, UnknownTemplateReportsAndMakesNone)
{
    RESOURCEMANAGER* manager = registry->FindManager("DESTRUCTIBLE");
    // Counted beforehand, because a failed lookup must not leave an empty template under the
    // unknown name.
    const int32_t before = manager->masterCount;
    DESTRUCTIBLE* d = MakeActor("x", "no_such");
    EXPECT_EQ(d->GetMaster(), nullptr);
    EXPECT_EQ(manager->masterCount, before);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"DESTRUCTIBLE::SetDestructibleTemplate> 'x' COULD NOT SET "
                                                       "DESTRUCTIBLE TEMPLATE:no_such "}));
    EXPECT_EQ(d->maxLife, 1.0f); // the actor keeps its values
}

TEST_F(Destructible, ActivationVariationByIndex)
{
    // The template fills entries 0 and 1, and the list grows to four for them. That is why index 3
    // is still inside it and 4 is not.
    struct CASE {
        int32_t index;
        RUNS runs;
    } cases[] = {
        {0, {"start@v", "v0@v"}},
        {1, {"start@v", "v1@v"}},
        {3, {"start@v"}}, // within the grown list: an empty entry runs nothing
        {4, {"start@v"}}, // past the list
        {-1, {"start@v"}}, // a negative index names no entry
    };
    for (const CASE& c : cases) {
        DESTRUCTIBLE* d = MakeActor("v", "variations");
        // The index is read on activation, so it has to be set first. The activation script runs
        // before the variation.
        d->SetOnActivateVariationIndex(c.index);
        Runs();
        d->SetActive(true);
        EXPECT_EQ(Runs(), c.runs) << c.index;
        scene.RemoveActor(d);
    }
}

TEST_F(Destructible, CommandsAnswerThroughTheObjectModel)
{
    DESTRUCTIBLE* d = MakeActor("c", "crate");
    auto call = [&](const char* name, std::vector<SRESULT> args) {
        SRESULT result;
        // As scripts call: the command's name in element 0, the arguments after it.
        args.insert(args.begin(), SRESULT());
        args.front().SetString(name);
        // The command's arguments refer to this vector, so it must not change until the command
        // has run.
        CMDARGS a(args.data(), uint32_t(args.size()), kRecType, d->id);
        // The command is found by type and name, the way a script reaches it. A missing one fails
        // the test here and returns an untouched result without a call through a null row.
        const CMDINFO* row = FindCommand(d->GetTypeId(), name);
        EXPECT_NE(row, nullptr) << name;
        if (row)
            d->RunCommand(result, *row, a);
        return result;
    };
    SRESULT amount;
    amount.SetFloat(25.0f);
    kernel.gameTime += 1.0f;
    EXPECT_TRUE(call("HitMe", {amount}).GetBool());
    // The amount of 25 goes in as DEFAULT damage with factor 1, which leaves 75 of 100.
    EXPECT_FLOAT_EQ(call("GetLifePercentage", {}).GetFloat(0.0f), 75.0f);
    EXPECT_STREQ(call("GetDamageType", {}).GetString(), "DEFAULT");
    EXPECT_TRUE(call("IsAlive", {}).GetBool());
    EXPECT_TRUE(call("Kill", {}).GetBool());
    EXPECT_FALSE(call("IsAlive", {}).GetBool());
    // No player has hit this actor, so its death is not credited to a shooter.
    EXPECT_FALSE(call("KilledByShooter", {}).GetBool());
    EXPECT_TRUE(call("Revive", {}).GetBool());
    EXPECT_TRUE(call("IsOwner", {}).GetBool()); // offline every copy owns it
}

} // namespace
