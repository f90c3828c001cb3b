// Combat, state and script leaves in one-leaf trees over the fake world, with Lua scripts that
// record their runs: Attack's turning and waiting, the buff pair, trails, Run Script, and the
// state conditions with their negations.
#include "AIFakeWorld.h"

#include "ai/bt/CombatLeaves.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

using ROWS = std::vector<std::string>;

std::string F(float v) { return std::to_string(v); }

// A script property in Lua.
std::string LuaProp(const std::string& name, const std::string& text)
{
    return "<p n=\"" + name + "\" l=\"lua\">" + text + "</p>";
}

// The owner on team 2 at the origin facing +Z; Lua scripts record their runs.
struct CombatLeaves : ::testing::Test {
    BTWORLD world;
    AISCRIPTWORLD scripts;
    AIFAKEGAME game;
    AIFAKECHARACTER& owner = game.Add(2, VECTOR3(0, 0, 0));
    AISCRIPTS& templ = owner.Scripts();
};

// ---- Attack

// A target straight behind: the owner turns at most TurnSpeed x dt each step and, with the
// turn time used up, attacks anyway after one second without facing it.
TEST_F(CombatLeaves, AttackTurnsAtMostItsSpeedThenAttacksAfterMaxTurnTime)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0.001f, 0, -10));
    owner.SetCombatTarget(&target);
    templ.onAttack[0] = Lua("Record('attack')");
    templ.onAttackCount = 1;
    const float dt = 1.0f / 60.0f;
    LEAFTREE leaf(world, owner, "BTACTION_ATTACKMASTER", Prop("TurnSpeed", "90"));
    // The frame the attack starts in: the first where the turn time left is no longer above 0.
    float left = 1.0f;
    int attackFrame = 0;
    while (left > 0.0f) {
        left -= dt;
        ++attackFrame;
    }
    float heading = 0.0f;
    for (int frame = 1; frame <= attackFrame; ++frame) {
        const BTSTATUS s = leaf.Frame(dt);
        const float now = owner.GetForward().GetHeading();
        float turned = std::fabs(now - heading);
        if (turned > 180.0f)
            turned = 360.0f - turned;
        if (frame < attackFrame) {
            EXPECT_EQ(s, BT_RUNNING) << frame;
            EXPECT_LE(turned, 90.0f * dt + 1e-3f) << frame;
            EXPECT_TRUE(AISCRIPTWORLD::Records().empty()) << frame;
        } else {
            EXPECT_EQ(s, BT_COMPLETED) << frame;
        }
        heading = now;
    }
    EXPECT_EQ(scripts.Take(), ROWS{"attack"});
    // Ninety degrees a second for one second: still half a turn short of the target.
    EXPECT_GT(std::fabs(VECTOR3::Dot(owner.GetForward(), VECTOR3(0, 0, -1)) - 1.0f), 0.5f);
}

TEST_F(CombatLeaves, AttackFacingTheTargetRunsTheScriptInTheFirstStep)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 0, 10));
    owner.SetCombatTarget(&target);
    templ.onAttack[3] = Lua("Record('third')");
    templ.onAttackCount = 4;
    LEAFTREE leaf(world, owner, "BTACTION_ATTACKMASTER", Prop("AttackId", "3"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    EXPECT_EQ(scripts.Take(), ROWS{"third"});
}

// A script that waits keeps the leaf running until it ends; WaitForAttackConnected then needs a
// hit seen in any step of a spirit's attack; on a non-spirit it fails once the script ends.
TEST_F(CombatLeaves, AttackWaitsForItsScriptAndForTheHit)
{
    const struct {
        bool spirit;
        int hitFrame; // the frame whose step sees the flag; 0 never
        bool wait;
        BTSTATUS end;
    } kCases[] = {
        {false, 0, false, BT_COMPLETED},
        {false, 2, true, BT_FAILED}, // only spirits connect
        {true, 0, true, BT_FAILED},
        {true, 2, true, BT_COMPLETED}, // seen mid-attack, gone before the end
    };
    templ.onAttack[0] = Lua("Record('swing') Wait(5) Record('done')");
    templ.onAttackCount = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.spirit) + " " + std::to_string(c.hitFrame) + " " + std::to_string(c.wait));
        owner.spirit = c.spirit;
        LEAFTREE leaf(world, owner, "BTACTION_ATTACKMASTER",
                      Prop("MaxTurnTime", "0") + Prop("WaitForAttackConnected", c.wait ? "1" : "0"));
        for (int frame = 1; frame <= 3; ++frame) {
            owner.attackConnected = frame == c.hitFrame;
            EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING) << frame;
        }
        owner.attackConnected = false;
        scripts.UpdateScripts(6.0f);
        EXPECT_EQ(leaf.Frame(0.1f), c.end);
        EXPECT_EQ(scripts.Take(), (ROWS{"swing", "done"}));
    }
}

TEST_F(CombatLeaves, AttackEdgeCases)
{
    templ.onAttack[0] = Lua("Record('zero')");
    templ.onAttackCount = 1;
    const struct {
        const char* props;
        bool target;
        BTSTATUS status;
        ROWS ran;
    } kCases[] = {
        {"", false, BT_FAILED, {}},                                 // turning without a target
        {"<p n=\"MaxTurnTime\">0</p>", false, BT_COMPLETED, {"zero"}}, // no turning, no target needed
        {"<p n=\"MaxTurnTime\">-1</p><p n=\"AttackId\">12</p>", false, BT_COMPLETED, {}}, // past the list
        {"<p n=\"MaxTurnTime\">0</p><p n=\"AttackId\">-1</p>", false, BT_COMPLETED, {}},
        {"<p n=\"MaxTurnTime\">0</p><p n=\"AttackId\">12</p><p n=\"WaitForAttackConnected\">1</p>", false,
         BT_FAILED, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.props);
        LEAFTREE leaf(world, owner, "BTACTION_ATTACKMASTER", c.props);
        EXPECT_EQ(leaf.Frame(0.1f), c.status);
        EXPECT_EQ(scripts.Take(), c.ran);
    }
}

// ---- Buff, Debuff, Buff On

TEST_F(CombatLeaves, BuffAndDebuffPairUpAcrossTrees)
{
    templ.onBuff = Lua("Record('buff')");
    templ.onDebuff = Lua("Record('debuff')");
    const struct {
        const char* leaf;
        BTSTATUS status;
        bool buffedAfter;
        ROWS ran;
    } kSteps[] = {
        {"BTCONDITION_IS_BUFF_ONMASTER", BT_FAILED, false, {}},
        {"BTACTION_DEBUFFMASTER", BT_FAILED, false, {}},
        {"BTACTION_BUFFMASTER", BT_COMPLETED, true, {"buff"}},
        {"BTACTION_BUFFMASTER", BT_FAILED, true, {}},
        {"BTCONDITION_IS_BUFF_ONMASTER", BT_COMPLETED, true, {}},
        {"BTACTION_DEBUFFMASTER", BT_COMPLETED, false, {"debuff"}},
        {"BTACTION_BUFFMASTER", BT_COMPLETED, true, {"buff"}},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.leaf);
        LEAFTREE leaf(world, owner, s.leaf);
        EXPECT_EQ(leaf.Frame(), s.status);
        EXPECT_EQ(owner.buffed, s.buffedAfter);
        EXPECT_EQ(scripts.Take(), s.ran);
    }
}

TEST_F(CombatLeaves, BuffWithoutTemplateStillSwitches)
{
    owner.scripts.reset();
    LEAFTREE leaf(world, owner, "BTACTION_BUFFMASTER");
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    EXPECT_TRUE(owner.buffed);
}

// ---- Trails

TEST_F(CombatLeaves, TrailsTickOncePerStepAndDropTheRest)
{
    templ.onTrailTick = Lua("Record('tick')");
    LEAFTREE leaf(world, owner, "BTACTION_TRAILSMASTER", Prop("DistanceForEachDrop", "1.0"));
    const struct {
        float x; // where the owner stands in the frame
        size_t ticks;
    } kSteps[] = {
        {0.0f, 0},
        {5.0f, 1}, // a jump of 5: one tick, the other 4 dropped
        {5.6f, 0}, // 0.6
        {6.1f, 1}, // 0.6 + 0.5
        {6.2f, 0},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(F(s.x));
        owner.position.x = s.x;
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        EXPECT_EQ(scripts.Take().size(), s.ticks);
    }
}

// ---- Run Script

TEST_F(CombatLeaves, RunScriptRunsForTheOwnerAndWaitsForIt)
{
    LEAFTREE empty(world, owner, "BTACTION_RUN_SCRIPTMASTER");
    EXPECT_EQ(empty.Frame(), BT_FAILED);

    LEAFTREE quick(world, owner, "BTACTION_RUN_SCRIPTMASTER", LuaProp("Script", "Record('quick')"));
    EXPECT_EQ(quick.Frame(), BT_COMPLETED);
    ASSERT_EQ(AISCRIPTWORLD::Records().size(), 1u);
    EXPECT_EQ(AISCRIPTWORLD::Records()[0].context, owner.id);
    scripts.Take();

    LEAFTREE slow(world, owner, "BTACTION_RUN_SCRIPTMASTER", LuaProp("Script", "Wait(2) Record('late')"));
    EXPECT_EQ(slow.Frame(), BT_RUNNING);
    scripts.UpdateScripts(1.0f);
    EXPECT_EQ(slow.Frame(), BT_RUNNING);
    scripts.UpdateScripts(2.5f);
    EXPECT_EQ(slow.Frame(), BT_COMPLETED);
    EXPECT_EQ(scripts.Take(), ROWS{"late"});

    // Ended by its parent, the leaf leaves its script running.
    LEAFTREE ended(world, owner, "BTACTION_RUN_SCRIPTMASTER", LuaProp("Script", "Wait(4) Record('still')"));
    EXPECT_EQ(ended.Frame(), BT_RUNNING);
    ended.runner->Restart();
    scripts.UpdateScripts(5.0f);
    EXPECT_EQ(scripts.Take(), ROWS{"still"});
}

// ---- Conditions

TEST_F(CombatLeaves, HealthLessThan)
{
    const struct {
        float percentage;
        float life, maxLife;
        bool answer;
    } kCases[] = {
        {100.0f, 99.0f, 100.0f, true}, {100.0f, 100.0f, 100.0f, false}, {100.0f, 150.0f, 100.0f, false},
        {0.0f, 0.0f, 100.0f, false},   {0.0f, -5.0f, 100.0f, false},    {50.0f, 49.0f, 100.0f, true},
        {50.0f, 50.0f, 100.0f, false}, {50.0f, 1.0f, 0.0f, false},      {50.0f, 0.0f, 0.0f, true},
    };
    for (const auto& c : kCases) {
        for (bool negate : {false, true}) {
            SCOPED_TRACE(F(c.percentage) + " " + F(c.life) + "/" + F(c.maxLife) + (negate ? " negated" : ""));
            owner.life = c.life;
            owner.maxLife = c.maxLife;
            LEAFTREE leaf(world, owner, "BTCONDITION_HEALTH_LESS_THANMASTER",
                          Prop("Percentage", F(c.percentage)) + Prop("Negate", negate ? "1" : "0"));
            EXPECT_EQ(leaf.Frame(), (c.answer != negate) ? BT_COMPLETED : BT_FAILED);
        }
    }
}

// The generator's next draw decides: seeded 1 it gives 41 (x = 1.25), and a state whose next
// draw is 32767 (x = 1000) fails even probability 1.
TEST_F(CombatLeaves, RandomLessThan)
{
    // The seed whose first draw is 32767, found by walking the generator.
    uint32_t seed32767 = 0;
    for (uint32_t s = 1; s < 2000000 && !seed32767; ++s) {
        SeedRandom(s);
        if (Random15() == 32767)
            seed32767 = s;
    }
    ASSERT_NE(seed32767, 0u);
    const struct {
        uint32_t seed;
        float probability;
        bool answer;
    } kCases[] = {
        {1, 0.0f, false}, {1, 1.0f, true}, {1, 0.00125f, false}, {1, 0.0013f, true},
        {seed32767, 1.0f, false}, {seed32767, 0.0f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.seed) + " " + F(c.probability));
        LEAFTREE leaf(world, owner, "BTCONDITION_RANDOMBOOLMASTER", Prop("Probability", F(c.probability)));
        SeedRandom(c.seed);
        EXPECT_EQ(leaf.Frame(), c.answer ? BT_COMPLETED : BT_FAILED);
    }
}

TEST_F(CombatLeaves, ChangePhase)
{
    const struct {
        bool hasPhase;
        float phase;
        float fraction;
        bool answer;
    } kCases[] = {
        {true, 2.0f, 0.5f, false}, {true, 1.0f, 0.5f, true},  {true, 2.0f, 0.3f, true},
        {true, 1.0f, 0.7f, false}, {true, 1.5f, 0.1f, false}, {true, 0.0f, 0.0f, false},
        {false, 0.0f, 0.0f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.hasPhase) + " " + F(c.phase) + " " + F(c.fraction));
        owner.MakeBlackboard();
        if (c.hasPhase)
            owner.board->RegisterVariable("phase", c.phase);
        owner.life = c.fraction;
        owner.maxLife = 1.0f;
        LEAFTREE leaf(world, owner, "BTCONDITION_CHANGEPHASEMASTER");
        EXPECT_EQ(leaf.Frame(), c.answer ? BT_COMPLETED : BT_FAILED);
    }
}

TEST_F(CombatLeaves, JustHit)
{
    for (bool hit : {false, true})
        for (bool negate : {false, true}) {
            owner.hit = hit;
            LEAFTREE leaf(world, owner, "BTCONDITION_JUSTHITMASTER", Prop("Negate", negate ? "1" : "0"));
            EXPECT_EQ(leaf.Frame(), hit != negate ? BT_COMPLETED : BT_FAILED) << hit << negate;
        }
}

TEST_F(CombatLeaves, EvalScript)
{
    owner.life = 0.25f;
    const struct {
        const char* condition; // null: the default
        bool answer;
    } kCases[] = {
        {nullptr, false}, {"", true}, {"true", true}, {"1 + 1 == 2", true}, {"Record('eval')", true},
    };
    for (const auto& c : kCases)
        for (bool negate : {false, true}) {
            SCOPED_TRACE(std::string(c.condition ? c.condition : "(default)") + (negate ? " negated" : ""));
            std::string props = Prop("Negate", negate ? "1" : "0");
            if (c.condition)
                props += LuaProp("Condition", c.condition);
            LEAFTREE leaf(world, owner, "BTCONDITION_EVAL_SCRIPTMASTER", props);
            EXPECT_EQ(leaf.Frame(), c.answer != negate ? BT_COMPLETED : BT_FAILED);
        }
    EXPECT_EQ(scripts.Take(), (ROWS{"eval", "eval"}));
}

} // namespace
