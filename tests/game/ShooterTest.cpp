// The shooter's core: team lists and their walk order (as the weapons see it too), context
// lookups, copies, the health indicator's colours and blink, power-up multipliers, combat
// targets, the kill score factor and the physics body that follows a living shooter.
#include "DestructibleWorld.h"
#include "ai/bt/Blackboard.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "game/common/GameConfig.h"
#include "game/characters/Shooter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace vossik_test;

namespace vossik {
// Reaches the list links that only the join and leave write.
struct SHOOTERTEAMTESTLINKS {
    static SHOOTER*& Prev(SHOOTER* s) { return s->m_teamPrev; }
    static SHOOTER*& Next(SHOOTER* s) { return s->m_teamNext; }
    static int32_t& List(SHOOTER* s) { return s->m_teamList; }
};
} // namespace vossik

namespace {

struct Shooter : ::testing::Test, DESTRUCTIBLEWORLD {
    Shooter() { errors.Take(); }
    SHOOTER* Make(const char* name, bool activate = true)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        if (activate)
            s->SetActive(true);
        return s;
    }
    // The team list as the characters walk it. The weapons walk it through their owner interface
    // (the beam's soft lock): that walk must see the same members in the same order.
    static std::vector<SHOOTER*> Walk(int32_t team)
    {
        std::vector<SHOOTER*> out;
        for (SHOOTER* s = SHOOTER::TeamHead(team); s; s = s->NextInTeam())
            out.push_back(s);
        std::vector<SHOOTER*> owners;
        for (IWEAPONOWNER* o = IWEAPONOWNER::FirstOwnerInTeam(team); o; o = o->NextOwnerInTeam())
            owners.push_back(dynamic_cast<SHOOTER*>(o));
        EXPECT_EQ(owners, out) << "the weapons' walk of team " << team;
        return out;
    }
    void Step(ACTOR* a, float dt)
    {
        stamp += 1.0f;
        a->Tick(dt, stamp);
    }
    float stamp = 0.0f;
};

TEST_F(Shooter, TeamListsWalkHeadThenNewestAndHandTheHeadOn)
{
    ASSERT_TRUE(Walk(TEAM_AI0).empty());
    SHOOTER* a = Make("a");
    SHOOTER* b = Make("b");
    SHOOTER* c = Make("c");
    EXPECT_EQ(Walk(TEAM_AI0), (std::vector<SHOOTER*>{a, c, b}));
    // The AI's view of the team holds the same members.
    std::vector<IAICHARACTER*> seen;
    game.ForEachTeamMember(TEAM_AI0, [&](IAICHARACTER& m) { seen.push_back(&m); });
    EXPECT_EQ(seen.size(), 3u);

    a->SetActive(false);
    EXPECT_EQ(a->TeamList(), TEAM_NONE);
    EXPECT_EQ(Walk(TEAM_AI0), (std::vector<SHOOTER*>{c, b}));
    // The AI's view loses the one that left, and only it.
    seen.clear();
    game.ForEachTeamMember(TEAM_AI0, [&](IAICHARACTER& m) { seen.push_back(&m); });
    EXPECT_EQ(seen, (std::vector<IAICHARACTER*>{b, c}));
    b->SetActive(false);
    c->SetActive(false);
    EXPECT_TRUE(Walk(TEAM_AI0).empty());

    // On an inactive shooter the team is only stored; activation joins.
    SHOOTER* d = Make("d", false);
    d->SetTeam(TEAM_PLAYER0);
    EXPECT_EQ(d->GetTeam(), TEAM_PLAYER0);
    EXPECT_EQ(d->TeamList(), TEAM_NONE);
    EXPECT_TRUE(Walk(TEAM_PLAYER0).empty());
    d->SetActive(true);
    EXPECT_EQ(Walk(TEAM_PLAYER0), (std::vector<SHOOTER*>{d}));
    // An active shooter moves lists; the same team again changes nothing.
    d->SetTeam(TEAM_PLAYER1);
    EXPECT_TRUE(Walk(TEAM_PLAYER0).empty());
    EXPECT_EQ(Walk(TEAM_PLAYER1), (std::vector<SHOOTER*>{d}));
    d->SetTeam(TEAM_PLAYER1);
    EXPECT_EQ(Walk(TEAM_PLAYER1), (std::vector<SHOOTER*>{d}));
    // Team 3 leaves every list.
    d->SetTeam(TEAM_NONE);
    EXPECT_TRUE(Walk(TEAM_PLAYER1).empty());
    EXPECT_EQ(d->TeamList(), TEAM_NONE);
}

// Each case breaks one link of a three-member list by hand, sees the walk report it, and mends it.
TEST_F(Shooter, ValidateTeamListsFindsEveryBrokenLink)
{
    using LINKS = vossik::SHOOTERTEAMTESTLINKS;
    SHOOTER* a = Make("a");
    SHOOTER* b = Make("b");
    SHOOTER* c = Make("c");
    ASSERT_EQ(Walk(TEAM_AI0), (std::vector<SHOOTER*>{a, c, b}));
    const char* why = nullptr;
    ASSERT_TRUE(SHOOTER::ValidateTeamLists(&why)) << why;
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"back link skips a member", [&] { LINKS::Prev(b) = a; }, [&] { LINKS::Prev(b) = c; }},
        {"head with a back link", [&] { LINKS::Prev(a) = b; }, [&] { LINKS::Prev(a) = nullptr; }},
        {"member marked for another list", [&] { LINKS::List(c) = TEAM_PLAYER0; },
         [&] { LINKS::List(c) = TEAM_AI0; }},
        {"last member leads back to the head", [&] { LINKS::Next(b) = a; }, [&] { LINKS::Next(b) = nullptr; }},
        {"member leads to itself", [&] { LINKS::Next(b) = b; }, [&] { LINKS::Next(b) = nullptr; }},
    };
    for (const CASE& k : cases) {
        k.breakIt();
        why = nullptr;
        EXPECT_FALSE(SHOOTER::ValidateTeamLists(&why)) << k.what;
        EXPECT_NE(why, nullptr) << k.what;
        k.mendIt();
        EXPECT_TRUE(SHOOTER::ValidateTeamLists(&why)) << k.what << ": " << why;
    }
    errors.Forget("SHOOTER::ValidateTeamLists>");
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(Walk(TEAM_AI0), (std::vector<SHOOTER*>{a, c, b}));
}

TEST_F(Shooter, RemovedShooterLeavesItsList)
{
    SHOOTER* a = Make("a");
    SHOOTER* b = Make("b");
    scene.RemoveActor(a);
    EXPECT_EQ(Walk(TEAM_AI0), (std::vector<SHOOTER*>{b}));
}

// A removed character frees the player slot that names it, and no other: not a slot it does not
// claim, nor its own slot once another character holds it.
TEST_F(Shooter, RemovedShooterFreesOnlyTheSlotThatNamesIt)
{
    SHOOTER* a = Make("a");
    SHOOTER* b = Make("b");
    SHOOTER* c = Make("c");
    a->playerSlot = 1;
    b->playerSlot = 2;
    c->playerSlot = 3;
    game.playerSlots[1] = a->id;
    game.playerSlots[2] = a->id; // b claims slot 2, which a holds
    game.playerSlots[3] = a->id; // c's slot, held by a
    const SAFEID aId = a->id;
    scene.RemoveActor(b);
    scene.RemoveActor(c);
    EXPECT_EQ(game.playerSlots[2], aId);
    EXPECT_EQ(game.playerSlots[3], aId);
    scene.RemoveActor(a);
    EXPECT_FALSE(game.playerSlots[1].IsSet());
    EXPECT_EQ(game.playerSlots[2], aId);
    EXPECT_EQ(game.playerSlots[3], aId);
}

TEST_F(Shooter, ContextLookupsByName)
{
    SHOOTER* s = Make("s");
    std::array<ACTOR*, kShooterWeapons> weapons{};
    for (int i = 0; i < kShooterWeapons; ++i) {
        weapons[size_t(i)] = static_cast<ACTOR*>(scene.CreateActor(0));
        s->weapons[i] = weapons[size_t(i)]->id;
    }
    auto* cam = static_cast<ACTOR*>(scene.CreateActor(0));
    s->camera = cam->id;
    SHOOTERMASTER templ("t", nullptr);
    s->ApplyShooterTemplate(&templ);

    ASSERT_NE(s->GetAIScripts(), nullptr);
    EXPECT_TRUE(s->GetAIScripts()->canBeAbsorbed);
    EXPECT_EQ(s->GetAIScripts()->energyTransfered, 10.0f);
    EXPECT_EQ(s->FindObjectInMyContext("weap0"), weapons[0]);
    EXPECT_EQ(s->FindObjectInMyContext("weap3"), weapons[3]);
    EXPECT_EQ(s->FindObjectInMyContext("weap7"), weapons[7]);
    EXPECT_EQ(s->FindObjectInMyContext("cam"), cam);
    EXPECT_EQ(s->FindObjectInMyContext("blackboard"), s->GetBlackboard());
    ASSERT_NE(s->GetBlackboard(), nullptr);
    // Not a weapon slot, or a capital: the destructible's lookup answers.
    for (const char* name : {"weap8", "weapx", "weap", "weap3x", "Cam", "Blackboard", "killer"})
        EXPECT_EQ(s->FindObjectInMyContext(name), s->DESTRUCTIBLE::FindObjectInMyContext(name)) << name;
    EXPECT_NE(s->FindObjectInMyContext("Cam"), cam);
    // A stale weapon handle counts as empty.
    scene.RemoveActor(weapons[2]);
    EXPECT_EQ(s->FindObjectInMyContext("weap2"), nullptr);
}

TEST_F(Shooter, CopyTakesShooterKeysOnlyFromAShooter)
{
    SHOOTER* source = Make("source", false);
    source->SetTeam(TEAM_PLAYER1);
    source->SetInvisible(true);
    source->SetVelocityPlanning(VP_AVOID_ALL);
    source->SetShowAvoidanceHelper(true);
    source->SetIgnoreInaccessibility(true);
    source->SetMass(42.0f);
    SHOOTER* copy = Make("copy", false);
    EXPECT_TRUE(copy->CopyFrom(source));
    EXPECT_EQ(copy->GetTeam(), TEAM_PLAYER1);
    EXPECT_TRUE(copy->GetInvisible());
    EXPECT_EQ(copy->GetVelocityPlanning(), VP_AVOID_ALL);
    EXPECT_TRUE(copy->GetShowAvoidanceHelper());
    EXPECT_TRUE(copy->GetIgnoreInaccessibility());
    EXPECT_FALSE(copy->GetOverrideMovement());
    EXPECT_EQ(copy->GetMass(), 42.0f);

    DESTRUCTIBLE* plain = MakeActor("plain", "");
    plain->SetMass(7.0f);
    SHOOTER* other = Make("other", false);
    EXPECT_FALSE(other->CopyFrom(plain));
    EXPECT_EQ(other->GetMass(), 7.0f); // the destructible part stays copied
    EXPECT_EQ(other->GetTeam(), TEAM_AI0);
}

TEST_F(Shooter, StrategyRunSpeedFacingInvulnerabilityAndRevive)
{
    SHOOTER* s = Make("s");
    s->runSpeed = 9.0f;
    s->SetAIStrategy(AI_BEHAVIOR_TREE); // no template: no run speed
    EXPECT_EQ(s->runSpeed, 0.0f);
    SHOOTERMASTER templ("t", nullptr);
    templ.SetRunSpeed(4.0f);
    s->ApplyShooterTemplate(&templ);
    EXPECT_EQ(s->runSpeed, 0.0f); // only the strategy's setter copies it
    s->SetAIStrategy(AI_FOLLOWSQUAD);
    EXPECT_EQ(s->runSpeed, 4.0f);
    EXPECT_EQ(s->GetAIStrategy(), AI_FOLLOWSQUAD);

    s->SetFacing(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    EXPECT_NEAR(s->heading, 90.0f, 1e-4f);
    EXPECT_NEAR(s->forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s->forward.z, 0.0f, 1e-5f);
    EXPECT_EQ(s->GetRotation(), QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));

    EXPECT_TRUE(s->CanBeDamaged());
    s->invulnerable = true;
    EXPECT_FALSE(s->CanBeDamaged());

    s->plannedVelocity = VECTOR3(1, 0, 0);
    s->characterContacts.resize(2);
    s->levelContacts.resize(1);
    s->OnRevive();
    EXPECT_TRUE(s->characterContacts.empty());
    EXPECT_TRUE(s->levelContacts.empty());
    EXPECT_EQ(s->plannedVelocity, VECTOR3());
}

struct RECORDINDICATOR : IHEALTHINDICATOR {
    void SetHealthColour(uint8_t r, uint8_t g, uint8_t b) override { last = {r, g, b}; }
    std::array<uint8_t, 3> last{1, 1, 1};
};

TEST_F(Shooter, HealthIndicatorColoursAndBlink)
{
    struct CASE {
        float ratio;
        float blinkBefore;
        std::array<uint8_t, 3> colour;
        float blinkAfter;
    };
    const CASE cases[] = {
        {1.5f, 0.3f, {0, 255, 255}, 0.0f},   // above 1
        {0.8f, 0.3f, {0, 255, 255}, 0.0f},   // above 0.75: steady, timer restarts
        {0.75f, 0.6f, {255, 255, 0}, 0.6f},  // exactly 0.75 blinks yellow, period 0.5
        {0.75f, 0.4f, {64, 64, 0}, 0.4f},
        {0.75f, 1.01f, {255, 255, 0}, 0.0f}, // past 2p the timer restarts
        {0.5f, 0.3f, {255, 255, 0}, 0.3f},   // 0.5 and below: period 0.25
        {0.5f, 0.2f, {64, 64, 0}, 0.2f},
        {0.35f, 0.15f, {255, 0, 0}, 0.15f},  // exactly 0.35 blinks red, period 0.1
        {0.35f, 0.05f, {64, 0, 0}, 0.05f},
        {0.35f, 0.21f, {255, 0, 0}, 0.0f},
        {0.1f, 0.07f, {255, 0, 0}, 0.07f},   // 0.1 and below: period 0.05
        {0.1f, 0.04f, {64, 0, 0}, 0.04f},
        {0.0f, 5.0f, {255, 0, 0}, 5.0f},     // exactly 0: steady red, the timer stays
        {-1.0f, 5.0f, {255, 0, 0}, 5.0f},
    };
    SHOOTER* s = Make("s");
    RECORDINDICATOR indicator;
    s->healthIndicator = &indicator;
    s->maxLife = 100.0f;
    for (const CASE& c : cases) {
        s->life = c.ratio * 100.0f;
        s->blinkTimer = c.blinkBefore;
        s->UpdateHealthIndicator();
        EXPECT_EQ(indicator.last, c.colour) << c.ratio << " " << c.blinkBefore;
        EXPECT_FLOAT_EQ(s->blinkTimer, c.blinkAfter) << c.ratio << " " << c.blinkBefore;
    }
    // The step advances the timer before it picks the colour.
    s->life = 75.0f;
    s->blinkTimer = 0.45f;
    Step(s, 0.1f);
    EXPECT_EQ(indicator.last, (std::array<uint8_t, 3>{255, 255, 0}));
}

TEST_F(Shooter, MultipliersRunOutButNotWithoutTimer)
{
    SHOOTER* s = Make("s");
    s->damageMultiplier = 2.0f;
    s->damageMultiplierTime = 0.0f;
    s->scoreMultiplier = 3.0f;
    s->scoreMultiplierTime = -1.0f;
    Step(s, 0.02f);
    EXPECT_EQ(s->damageMultiplier, 1.0f);
    for (int i = 0; i < 10; ++i)
        Step(s, 0.5f);
    EXPECT_EQ(s->scoreMultiplier, 3.0f);
    s->scoreMultiplierTime = 0.3f;
    Step(s, 0.2f);
    EXPECT_EQ(s->scoreMultiplier, 3.0f);
    Step(s, 0.2f);
    EXPECT_EQ(s->scoreMultiplier, 1.0f);
}

TEST_F(Shooter, CombatTargetCountsAndDeadShooterDropsItOnce)
{
    SHOOTER* hunter = Make("hunter");
    SHOOTER* prey = Make("prey");
    hunter->SetCombatTarget(prey);
    hunter->SetCombatTarget(prey);
    EXPECT_EQ(prey->GetThreatCount(), 1);
    hunter->alive = false;
    Step(hunter, 0.1f);
    EXPECT_EQ(hunter->GetCombatTarget(), nullptr);
    EXPECT_EQ(prey->GetThreatCount(), 0);
    Step(hunter, 0.1f);
    EXPECT_EQ(prey->GetThreatCount(), 0);
}

TEST_F(Shooter, ScoreMultiplierTakesTheAiFactor)
{
    SHOOTER* s = Make("s");
    GAMECONFIGMASTER* config = GetGameConfig();
    ASSERT_NE(config, nullptr);
    config->SetAiScoreFactor(0.5f);
    s->scoreMultiplier = 2.0f;
    EXPECT_FLOAT_EQ(s->GetScoreMultiplier(10.0f), 20.0f);
    s->SetAIControlled(true);
    EXPECT_FLOAT_EQ(s->GetScoreMultiplier(10.0f), 10.0f);
}

TEST_F(Shooter, KillScoreTakesTheKillersMultiplier)
{
    ASSERT_TRUE(Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "scored", P("Score", "10") + P("Life", "1"))));
    GetGameConfig()->SetAiScoreFactor(0.5f);
    SHOOTER* killer = Make("killer");
    game.playerSlots[0] = killer->id;
    game.slots[0].spreeMultiplier = 3;
    killer->scoreMultiplier = 2.0f;
    struct CASE {
        bool ai;
        float value;
    };
    for (const CASE c : {CASE{false, 60.0f}, CASE{true, 30.0f}}) {
        killer->SetAIControlled(c.ai);
        game.stats.clear();
        DESTRUCTIBLE* crate = MakeActor("crate", "scored");
        crate->StartDeath(0);
        ASSERT_EQ(game.stats.size(), 1u);
        EXPECT_EQ(game.stats[0].slot, 0);
        EXPECT_FLOAT_EQ(game.stats[0].value, c.value);
        EXPECT_EQ(game.stats[0].type, STATS_SCORE);
    }
}

struct RECORDLINK : PHYSICLINK {
    void SetWorldTransform(const MATRIX4& m) override { transforms.push_back(m); }
    std::vector<MATRIX4> transforms;
};

struct ACCEPTINGPHYSICS : PHYSICMANAGER {
    bool SetUpLink(PHYSICLINK*, PHYSICMASTER*, int partCount, const PHYSICPART* parts, const MATRIX4& start,
                   PHYSICACTOR*) override
    {
        ++setUps;
        firstSize = parts[0].size;
        startRow = VECTOR3(start.At(3, 0), start.At(3, 1), start.At(3, 2));
        return partCount == 1;
    }
    int setUps = 0;
    VECTOR3 firstSize;
    VECTOR3 startRow;
};

TEST_F(Shooter, BodyLinkIsRetriedEachStepThenFollowsRaised)
{
    SHOOTER* s = Make("s");
    s->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
    // No physics: reported, and tried again next step.
    Step(s, 0.1f);
    Step(s, 0.1f);
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("physics are not ready"), std::string::npos);
    EXPECT_EQ(s->bodyLink, nullptr);

    auto* savedCreate = PHYSICMANAGER::s_createLink;
    PHYSICMANAGER::s_createLink = []() -> PHYSICLINK* { return new RECORDLINK(); };
    auto* physics = new ACCEPTINGPHYSICS();
    physics->hasTemplateFile = true;
    registry->AddManager(physics, "PHYSIC", 0x10);
    physics->SetPhysicsEnabled(true);
    // Without the "default/user" template the set-up fails and is tried again.
    Step(s, 0.1f);
    EXPECT_EQ(s->bodyLink, nullptr);
    EXPECT_FALSE(errors.Take().empty());
    physics->CreateAndAddMaster("default/user");
    Step(s, 0.1f);
    ASSERT_NE(s->bodyLink, nullptr);
    EXPECT_EQ(physics->setUps, 1);
    EXPECT_EQ(physics->firstSize, VECTOR3(0.05f, 0.05f, 0.05f));
    EXPECT_EQ(physics->startRow, VECTOR3(1.0f, 2.25f, 3.0f));
    s->SetPos(VECTOR3(4.0f, 5.0f, 6.0f));
    Step(s, 0.1f);
    auto* link = static_cast<RECORDLINK*>(s->bodyLink);
    ASSERT_FALSE(link->transforms.empty());
    const MATRIX4& m = link->transforms.back();
    EXPECT_EQ(VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2)), VECTOR3(4.0f, 5.25f, 6.0f));
    // A dead shooter keeps its link but no longer moves it.
    const size_t moves = link->transforms.size();
    s->life = 0.0f;
    Step(s, 0.1f);
    EXPECT_EQ(link->transforms.size(), moves);
    s->ReleasePhysics();
    EXPECT_EQ(s->bodyLink, nullptr);
    physics->SetPhysicsEnabled(false);
    PHYSICMANAGER::s_createLink = savedCreate;
    errors.Take();
}

} // namespace
