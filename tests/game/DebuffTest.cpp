// Debuff templates and the shooter's debuffs: the progressive slow under fire at 60 frames per
// second against a float32 replica, stacking, paralysis damage, slows that multiply, immunity,
// script order, clearing, and the template's copy.
#include "../ShellCommand.h"
#include "DestructibleWorld.h"
#include "game/characters/Shooter.h"
#include "game/weapons/DebuffMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Runs debuff templates and shooters through a small test world and checks the slow, the damage
// and the scripts that come out. A hit enters through ApplyDebuff, or through Hit, and waits among
// the pending debuffs. UpdateDebuffs, called directly or reached by ticking frames, turns pending
// entries into active ones, sets speedFactor and runs the start and end scripts. Shooters built by
// Make share one shooter template, so a factor changed on it reaches them too. Scripts land in a
// common recorder that Runs empties, so a test drains it just before the step whose scripts it
// wants to see.
struct Debuff : ::testing::Test, DESTRUCTIBLEWORLD {
    Debuff()
    {
        registry->CreateKind(RESOURCEKIND{"DEBUFF", "DEBF", 0x10, true}, GameTemplateKindFactory("DEBUFF"));
        templ.SetOnProgressiveSlow(Script("ps"));
        templ.SetOnEndProgressiveSlow(Script("endps"));
        templ.SetOnParalize(Script("para"));
        templ.SetOnEndParalize(Script("endpara"));
        // Drops whatever setup reported, so a test that looks at the errors sees its own only.
        errors.Take();
    }
    // The script type picks the recording interpreter, which notes the source text and the actor's
    // name: "ps" run on the shooter "s" shows up as "ps@s".
    static SCRIPTVALUE Script(const char* text)
    {
        SCRIPTVALUE s;
        s.scriptType = kRecType;
        s.SetSource(text);
        return s;
    }
    // Goes through the loader with object text, so property names and defaults are tested as well.
    // Gives null if the loaded object is not a debuff template. Names must differ within a test,
    // since the template is looked up by name.
    DEBUFFMASTER* Template(const char* name, const std::string& properties)
    {
        Load("DEBUFF", Object("DEBUFFMASTER", name, properties));
        return dynamic_cast<DEBUFFMASTER*>(registry->FindManager("DEBUFF")->FindMaster(name));
    }
    SHOOTER* Make(const char* name)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->ApplyShooterTemplate(&templ);
        // Set after the template is applied, so that this value stands. 1000 leaves plenty of room
        // for the few points of damage a test deals.
        s->life = s->maxLife = 1000.0f;
        s->SetActive(true);
        return s;
    }
    // The clock moves before the tick, so the shooter already sees the new time. Each frame also
    // gets a stamp of its own.
    void Frame(SHOOTER* s, float dt)
    {
        kernel.gameTime += dt;
        stamp += 1.0f;
        s->Tick(dt, stamp);
    }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> r = recorder->runs;
        recorder->runs.clear();
        return r;
    }
    SHOOTERMASTER templ{"t", nullptr};
    float stamp = 0.0f;
};

TEST_F(Debuff, TemplateBlocksFollowTheType)
{
    DEBUFFMASTER* d = Template("d", "");
    EXPECT_EQ(d->GetDebuffType(), DEBUFF_PROGRESSIVESLOW);
    EXPECT_FALSE(d->GetCanStack());
    // The defaults expected in the three parameter slots. A slot that a type has no value for
    // reads 0.
    struct CASE {
        const char* type;
        float p0, p1, p2;
    };
    const CASE cases[] = {
        {"PROGRESSIVESLOW", 0.5f, 0.5f, 1.0f}, {"HITSLOW", 0.5f, 0.1f, 0.0f},
        {"PARALYZE", 0.5f, 0.0f, 0.0f},        {"PUSH", 1.0f, 0.0f, 0.0f},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.type);
        DEBUFFMASTER* t = Template(("t" + std::to_string(n++)).c_str(), P("DebuffType", c.type));
        EXPECT_EQ(t->Param(0), c.p0);
        EXPECT_EQ(t->Param(1), c.p1);
        EXPECT_EQ(t->Param(2), c.p2);
        // The third parameter exists only on the progressive slow: elsewhere it is ignored.
        t->SetPSRecoveryRatio(7.0f);
        // n was already raised when the template was named, so 1 here means the first case, the
        // progressive slow. It reads back the 7, the other types read 0.
        EXPECT_EQ(t->GetPSRecoveryRatio(), n == 1 ? 7.0f : 0.0f);
    }
    // A new type frees the old block and starts from the new type's defaults.
    DEBUFFMASTER* m = Template("m", P("DebuffType", "HITSLOW") + P("OHSFadeTime", "3"));
    EXPECT_EQ(m->GetOHSFadeTime(), 3.0f);
    m->SetDebuffType(DEBUFF_PARALYZE);
    EXPECT_EQ(m->GetFreezeTime(), 0.5f);
    m->SetDebuffType(DEBUFF_HITSLOW);
    EXPECT_EQ(m->GetOHSFadeTime(), 0.1f);
}

TEST_F(Debuff, CopyOnlyFromADebuffTemplate)
{
    DEBUFFMASTER* source = Template("s", P("CanStack", "1") + P("DebuffType", "PARALYZE") + P("FreezeTime", "2") +
                                             P("FreezeDamage", "9") + P("OnStartFreeze", "go") +
                                             P("OnEndFreeze", "stop"));
    // Starts as another type than the source, so the copy has to switch the type before the freeze
    // values have a place to go.
    DEBUFFMASTER* target = Template("c", P("DebuffType", "HITSLOW"));
    ASSERT_TRUE(target->CopyFrom(source));
    EXPECT_TRUE(target->GetCanStack());
    EXPECT_EQ(target->GetDebuffType(), DEBUFF_PARALYZE);
    EXPECT_EQ(target->GetFreezeTime(), 2.0f);
    EXPECT_EQ(target->GetFreezeDamage(), 9.0f);
    EXPECT_FALSE(target->GetOnStartFreeze().IsEmpty());
    EXPECT_FALSE(target->GetOnEndFreeze().IsEmpty());
    // A shooter template is refused, and the values copied before stay as they are.
    EXPECT_FALSE(target->CopyFrom(&templ));
    EXPECT_EQ(target->GetDebuffType(), DEBUFF_PARALYZE);
    // The index in the manager belongs to the template itself and is not copied: "s" was loaded
    // first and keeps 0, "c" keeps 1.
    EXPECT_EQ(target->ManagerIndex(), 1);
    EXPECT_EQ(source->ManagerIndex(), 0);
}

TEST_F(Debuff, StackingProgressiveSlowMatchesAFloat32Replica)
{
    DEBUFFMASTER* d = Template("ps", P("CanStack", "1"));
    SHOOTER* s = Make("s");
    const float dt = 1.0f / 60.0f;
    // One second of hits lets the slow build up to its cap. The 90 frames after it, 1.5 seconds,
    // let it recover and end.
    const int frames = 150, firing = 60;
    std::vector<std::string> got;
    for (int n = 0; n < frames; ++n) {
        const float timerBefore = s->debuffTimer;
        if (n < firing) {
            // The hit has to carry the time of the tick that follows. Frame adds dt itself, so the
            // clock is put back after the hit, otherwise it would run at double speed while
            // firing.
            kernel.gameTime += dt;
            s->ApplyDebuff(d, -1, dt);
            kernel.gameTime -= dt;
        }
        Frame(s, dt);
        // A timer back at 0 marks a debuff update. The second condition leaves out frames where
        // the timer merely stood at 0 without having reached the period.
        if (s->debuffTimer == 0.0f && timerBefore + dt >= kDebuffPeriod) {
            auto it = s->ActiveDebuffs().find(d);
            std::ostringstream line;
            // Nine significant digits are enough to bring a float32 back unchanged from text.
            line.precision(9);
            if (it == s->ActiveDebuffs().end())
                line << "end 1";
            else
                line << it->second.amount << ' ' << s->speedFactor;
            got.push_back(line.str());
        }
    }
    std::ostringstream in;
    // dt is written with the same precision, so that the replica steps by the same float32 value.
    in.precision(9);
    in << frames << ' ' << firing << ' ' << dt << " 0.5 0.5 1\n";
    const std::string path = dir + "debuff.txt";
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/ammo_oracle.py debuff " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    std::vector<std::string> expected;
    for (std::string line; std::getline(out, line);)
        expected.push_back(line);
    // Both sides must have made the same number of updates. The loop below indexes both lists with
    // one counter and relies on it.
    ASSERT_EQ(got.size(), expected.size());
    bool ended = false;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        std::istringstream g(got[i]), e(expected[i]);
        std::string ga, ea;
        float gf = 0, ef = 0;
        g >> ga >> gf;
        e >> ea >> ef;
        // Once the replica has ended, there is no amount left to compare. The flag makes sure that
        // this point was reached and that the loop did not simply run out.
        if (ea == "end") {
            EXPECT_EQ(ga, "end");
            ended = true;
            break;
        }
        EXPECT_NEAR(std::stof(ga), std::stof(ea), 1e-6f);
        EXPECT_NEAR(gf, ef, 1e-6f);
    }
    EXPECT_TRUE(ended);
    // About 0.2 after the first update; the cap 0.5 gives the factor 0.5.
    EXPECT_NEAR(std::stof(expected[0]), 0.2f, 0.02f);
    // Hits of 1/60 over a period add about 0.2, so three updates would give 0.6. The third line
    // shows 0.5 because the cap holds it.
    EXPECT_EQ(expected[2].substr(0, 3), "0.5");
    EXPECT_EQ(s->speedFactor, 1.0f);
}

TEST_F(Debuff, WithoutStackingTheFirstHitsAmountCountsEachPeriod)
{
    DEBUFFMASTER* d = Template("ns", "");
    SHOOTER* s = Make("s");
    s->ApplyDebuff(d, 2, 0.01f);
    s->ApplyDebuff(d, 3, 0.05f);
    // One pending entry per template: the second hit, though larger and from another attacker,
    // changes neither the amount nor the attacker.
    ASSERT_EQ(s->PendingDebuffs().size(), 1u);
    EXPECT_EQ(s->PendingDebuffs().begin()->second.amount, 0.01f);
    EXPECT_EQ(s->PendingDebuffs().begin()->second.attacker, 2);
    s->UpdateDebuffs(0.2f);
    s->ApplyDebuff(d, 2, 0.01f);
    s->UpdateDebuffs(0.2f);
    // Only hits within one period are held back. Over two periods the amounts still add up: 0.01 +
    // 0.01.
    EXPECT_FLOAT_EQ(s->ActiveDebuffs().at(d).amount, 0.02f);
}

TEST_F(Debuff, ParalysisStopsAndHurts)
{
    DEBUFFMASTER* d = Template("p", P("DebuffType", "PARALYZE") + P("FreezeDamage", "10"));
    SHOOTER* s = Make("s");
    // Factor 1 belongs to the damage type that the paralysis reports further down. Together with
    // the multiplier it shows that freeze damage passes through both.
    s->damageFactors.factor[1] = 0.5f;
    s->receivedDamageMultiplier = 3.0f;
    templ.SetParalizeFactor(2.0f);
    // Clears what making the shooter may have recorded.
    Runs();
    s->ApplyDebuff(d, -1, 0.016f);
    s->UpdateDebuffs(0.2f);
    EXPECT_EQ(s->speedFactor, 0.0f);
    // Amount set to the cap: ParalizeFactor x freeze time.
    EXPECT_FLOAT_EQ(s->ActiveDebuffs().at(d).amount, 1.0f);
    // FreezeDamage counts per second: 10 x 0.2 s x 0.5 x 3 takes 3 off the life, leaving 997.
    EXPECT_FLOAT_EQ(s->life, 1000.0f - 10 * 0.2f * 0.5f * 3.0f);
    EXPECT_EQ(s->lastDamageType, 1);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"para@s"}));
    // Decays by dt once 0.1 s passed without a hit; ends below 0 with its end scripts.
    kernel.gameTime += 1.0f;
    // Five updates of 0.2 use up the amount of 1.0. At about 0 the shooter is still held, and the
    // sixth update takes it below.
    for (int i = 0; i < 5; ++i)
        s->UpdateDebuffs(0.2f);
    EXPECT_EQ(s->speedFactor, 0.0f);
    s->UpdateDebuffs(0.2f);
    EXPECT_TRUE(s->ActiveDebuffs().empty());
    EXPECT_EQ(s->speedFactor, 1.0f);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"endpara@s"}));
}

TEST_F(Debuff, SlowsMultiplyAndImmunityRecordsNothing)
{
    DEBUFFMASTER* a = Template("a", P("DebuffType", "HITSLOW") + P("OHSReductionRatio", "0.8") + P("OHSFadeTime", "1"));
    DEBUFFMASTER* b = Template("b", P("DebuffType", "HITSLOW") + P("OHSReductionRatio", "0.5") + P("OHSFadeTime", "1"));
    SHOOTER* s = Make("s");
    // 5.0 is far above the fade time of 1, so both slows act at full strength and give 0.8 x 0.5 =
    // 0.4.
    s->ApplyDebuff(a, -1, 5.0f);
    s->ApplyDebuff(b, -1, 5.0f);
    s->UpdateDebuffs(0.2f);
    // Both capped at their fade time: 1 - (1 - ratio) each.
    EXPECT_FLOAT_EQ(s->speedFactor, 0.8f * 0.5f);

    // A factor of 0 on the shooter's template means immunity to hit slows. The hit is then dropped
    // on arrival and never becomes pending.
    templ.SetHitSlowFactor(0.0f);
    SHOOTER* immune = Make("immune");
    Runs();
    immune->ApplyDebuff(a, -1, 1.0f);
    EXPECT_TRUE(immune->PendingDebuffs().empty());
    immune->UpdateDebuffs(0.2f);
    EXPECT_TRUE(immune->ActiveDebuffs().empty());
    EXPECT_TRUE(Runs().empty());
}

TEST_F(Debuff, ScriptsRunInOrderAndClearingEndsAll)
{
    DEBUFFMASTER* d = Template("d", P("PSOnStartSpeedReduction", "start") + P("PSOnEndSpeedReduction", "end"));
    DEBUFFMASTER* p = Template("p", P("DebuffType", "PARALYZE") + P("OnStartFreeze", "freeze"));
    SHOOTER* s = Make("s");
    Runs();
    s->ApplyDebuff(d, -1, 0.1f);
    s->ApplyDebuff(p, -1, 0.1f);
    s->UpdateDebuffs(0.2f);
    std::vector<std::string> runs = Runs();
    // Two start scripts for each of the two debuffs. Which debuff comes first is left open; only
    // the order within each pair is checked.
    ASSERT_EQ(runs.size(), 4u);
    // Per debuff: its own start script, then the shooter template's.
    const auto at = [&](const char* what) { return std::find(runs.begin(), runs.end(), what) - runs.begin(); };
    EXPECT_EQ(at("ps@s"), at("start@s") + 1);
    EXPECT_EQ(at("para@s"), at("freeze@s") + 1);
    // Ends the debuffs at once, without waiting for them to fade. The end scripts still run, and
    // the speed and the timer go back to their starting values.
    s->ClearDebuffs();
    runs = Runs();
    EXPECT_EQ(runs.size(), 3u); // end + endps, endpara (the paralysis has no end script of its own)
    EXPECT_TRUE(s->ActiveDebuffs().empty());
    EXPECT_EQ(s->speedFactor, 1.0f);
    EXPECT_EQ(s->debuffTimer, 0.0f);
}

TEST_F(Debuff, HitsRecordTheirDebuffOnlyOnLivingShootersWithATemplate)
{
    DEBUFFMASTER* d = Template("d", "");
    SHOOTER* s = Make("s");
    HITINFO hit;
    hit.debuff = d;
    hit.attackerSlot = 1;
    // A hit is worth the length of the shooter's last step, so 0.02 is the amount expected in the
    // pending entry.
    s->lastStep = 0.02f;
    s->Hit(hit);
    ASSERT_EQ(s->PendingDebuffs().size(), 1u);
    EXPECT_EQ(s->PendingDebuffs().at(d).amount, 0.02f);
    EXPECT_EQ(s->PendingDebuffs().at(d).attacker, 1);

    SHOOTER* dead = Make("dead");
    dead->life = 0.0f;
    dead->Hit(hit);
    EXPECT_TRUE(dead->PendingDebuffs().empty());

    // Made without Make, so it has no shooter template. It gets some life so that being dead
    // cannot be the reason for the refusal.
    auto* bare = MakeActor<SHOOTER>("bare", "");
    bare->life = 10.0f;
    bare->Hit(hit);
    EXPECT_TRUE(bare->PendingDebuffs().empty());
}

} // namespace
