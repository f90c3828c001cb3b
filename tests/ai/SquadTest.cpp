// Squads over the fake world, the navigation tests' level and a tactical grid: the update's
// timing, the player squad's configurations, rooms and revives, target choice, positions and
// paths, joining by name, and enemy squads' configuration, deactivation and destruction.
#include "AIFakeWorld.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "ai/Squad.h"
#include "ai/TacticalDB.h"
#include "core/objects/EngineRunners.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vossik_test;

namespace {

// A squad configuration with the attribute names the squads read.
class TESTSQUADCONFIG : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    float GetUpdateTimer() const { return updateTimer; }
    void SetUpdateTimer(float v) { updateTimer = v; }
    float GetReviveRange() const { return reviveRange; }
    void SetReviveRange(float v) { reviveRange = v; }
    const VECTOR2& GetFightingRange() const { return fightingRange; }
    void SetFightingRange(const VECTOR2& v) { fightingRange = v; }
    float updateTimer = 0.5f;
    float reviveRange = 10.0f;
    VECTOR2 fightingRange{2.0f, 10.0f};
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;
};
ATTINFO TESTSQUADCONFIG::s_attributes[] = {
    VSK_ATT(TESTSQUADCONFIG, "UpdateTimer", ATT_FLOAT, GetUpdateTimer, SetUpdateTimer),
    VSK_ATT(TESTSQUADCONFIG, "FightingRange", ATT_V2, GetFightingRange, SetFightingRange),
    VSK_ATT(TESTSQUADCONFIG, "ReviveRange", ATT_FLOAT, GetReviveRange, SetReviveRange),
    ATTINFO{},
};
CMDINFO TESTSQUADCONFIG::s_commands[] = {CMDINFO{}};
RUNNERCLASS TESTSQUADCONFIG::s_runner{"TESTSQUADCONFIG", "Test Squad Config", &runner::RESOURCEMASTER,
                                      TESTSQUADCONFIG::s_commands, TESTSQUADCONFIG::s_attributes};

class SQUADCONFIGS : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* FindMaster(const char* name) override
    {
        for (auto& m : masters)
            if (m.first == name)
                return m.second.get();
        return nullptr;
    }
    TESTSQUADCONFIG* Add(const char* name)
    {
        masters.emplace_back(name, std::make_unique<TESTSQUADCONFIG>(name, this));
        return masters.back().second.get();
    }
    std::vector<std::pair<std::string, std::unique_ptr<TESTSQUADCONFIG>>> masters;
};

constexpr float kStep = 1.0f / 60.0f;

void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The level of the navigation tests, tactical points on it, the configurations, and the game's
// player squad.
struct Squads : ::testing::Test {
    Squads()
    {
        TESTSQUADCONFIG::s_runner.id = kUndefinedClassId;
        RegisterRunner(TESTSQUADCONFIG::s_runner);
        configs = new SQUADCONFIGS();
        world.registry->AddManager(configs, "SQUADCONFIG", 0x10);
        idle = configs->Add(PLAYERSQUAD::kIdle);
        attacking = configs->Add(PLAYERSQUAD::kAttacking);
        enemy = configs->Add(ENEMYSQUAD::kDefaultConfig);
        g_TacticalDB.Init(4, 4, 0.0f, 0.0f, 20.0f, 20.0f);
        players = std::make_unique<PLAYERSQUAD>();
        game.playerSquad = players.get();
    }
    ~Squads() override
    {
        players.reset();
        g_TacticalDB.Clear();
    }
    // An AI-driven character of the team standing on the floor at (x, z).
    AIFAKECHARACTER& At(int32_t team, float x, float z)
    {
        AIFAKECHARACTER& c = game.Add(team, VECTOR3(x, 0.0f, z));
        c.RefreshNavigation();
        return c;
    }
    // Steps the player squad until its next update (at most n frames); the frames taken.
    int UntilUpdate(AIFAKECHARACTER& watch, int n = 40)
    {
        const int before = watch.aiTargetSets;
        for (int i = 1; i <= n; ++i) {
            players->Step(kStep);
            if (watch.aiTargetSets != before)
                return i;
        }
        return n + 1;
    }

    BTWORLD world;
    AIFAKEGAME game;
    FAKESCENE scene{game};
    NAVLEVEL level;
    SQUADCONFIGS* configs = nullptr; // owned by the registry
    TESTSQUADCONFIG* idle = nullptr;
    TESTSQUADCONFIG* attacking = nullptr;
    TESTSQUADCONFIG* enemy = nullptr;
    std::unique_ptr<PLAYERSQUAD> players;
};

// The timer must fall below 0: with steps of 1/64 s (exact in binary) UpdateTimer 0.5 reaches 0
// after 32 steps and the update comes on the 33rd. (At 60 steps a second the float sum of 30
// steps of 1/60 already lies 1.8e-7 below 0.)
TEST_F(Squads, UpdateWaitsUntilTheTimerFallsBelowZero)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    AIFAKECHARACTER& m = At(0, 3, 3);
    JoinSquadByName(m, "player");
    const struct {
        float step;
        float timer;
        std::vector<int> frames;
    } kCases[] = {
        {1.0f / 64.0f, 0.5f, {1, 34, 67, 100}},
        {0.25f, 1.0f, {1, 6, 11}},
        {0.3f, 1.0f, {1, 5, 9}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.step);
        idle->updateTimer = c.timer;
        players->updateTimer = 0.0f;
        std::vector<int> frames;
        for (int frame = 1; frame <= c.frames.back(); ++frame) {
            const int before = m.aiTargetSets;
            players->Step(c.step);
            if (m.aiTargetSets != before)
                frames.push_back(frame);
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(Squads, PlayerSquadAttacksWhileEnemiesAreThere)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    AIFAKECHARACTER& m = At(0, 3, 3);
    JoinSquadByName(m, "player");
    EXPECT_EQ(UntilUpdate(m), 1);
    EXPECT_EQ(players->config, idle);
    AIFAKECHARACTER& foe = At(2, 8, 8);
    players->Step(kStep); // appeared between updates: nothing changes yet
    EXPECT_EQ(players->config, idle);
    EXPECT_LE(UntilUpdate(m), 31);
    EXPECT_EQ(players->config, attacking);
    EXPECT_EQ(players->mode, 1);
    EXPECT_EQ(m.aiTarget, foe.id);
    // The player squad tells its members of their target at every update.
    ASSERT_FALSE(m.told.empty());
    EXPECT_EQ(m.told.back(), foe.id);
    EXPECT_EQ(int(m.told.size()), m.aiTargetSets);
    const struct {
        bool alive, invisible, active;
        CMDBASE* config;
    } kSteps[] = {
        {false, false, true, idle},
        {true, false, true, attacking},
        {true, true, true, idle},
        {true, false, false, idle},
    };
    for (const auto& s : kSteps) {
        foe.alive = s.alive;
        foe.invisible = s.invisible;
        foe.active = s.active;
        EXPECT_LE(UntilUpdate(m), 31);
        EXPECT_EQ(players->config, s.config) << s.alive << s.invisible << s.active;
        EXPECT_EQ(players->mode, s.config == attacking ? 1 : 0);
    }
}

// Four teammates standing together are sent to four different points: each holds the point it
// was sent to, so the next one's query counts it as a friend's, in this update and the next.
TEST_F(Squads, TeammatesStandingTogetherAreSentToDifferentPoints)
{
    for (float x : {4.0f, 8.0f, 12.0f})
        for (float z : {4.0f, 8.0f, 12.0f})
            g_TacticalDB.AddPoint(VECTOR3(x, 0, z));
    std::vector<AIFAKECHARACTER*> team;
    for (float dx : {0.0f, 0.3f, 0.6f, 0.9f}) {
        team.push_back(&At(0, 3.0f + dx, 3.0f));
        JoinSquadByName(*team.back(), "player");
    }
    At(2, 16, 16); // an enemy: the squad attacks
    for (int update = 0; update < 3; ++update) {
        SCOPED_TRACE(update);
        ASSERT_LE(UntilUpdate(*team[0]), 61);
        for (size_t i = 0; i < team.size(); ++i)
            for (size_t j = i + 1; j < team.size(); ++j)
                EXPECT_GT(VECTOR3::Distance(team[i]->Agent().target, team[j]->Agent().target), 1.0f) << i << " " << j;
    }
}

// A teammate outside the room a player stands in walks in once; while in state 5 it is not
// sent again; with a room locked nobody is sent.
TEST_F(Squads, TeammatesFollowThePlayersIntoRoomsOnce)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    SeedRandom(7);
    AIFAKECHARACTER& player = At(0, 16, 10);
    player.aiControlled = false;
    FAKEROOM room;
    room.polygon = {VECTOR2(10, 0), VECTOR2(20, 0), VECTOR2(20, 20), VECTOR2(10, 20)};
    room.player = &player;
    game.rooms.push_back(&room);
    AIFAKECHARACTER& mate = At(0, 3, 3);
    JoinSquadByName(player, "player");
    JoinSquadByName(mate, "player");
    for (int update = 0; update < 5 && mate.aiState != AISTATE_ENTER_ROOM; ++update)
        UntilUpdate(mate);
    ASSERT_EQ(mate.aiState, AISTATE_ENTER_ROOM);
    EXPECT_EQ(mate.savedState, AISTATE_IDLE);
    EXPECT_TRUE(room.ContainsPoint(mate.Agent().target));
    EXPECT_TRUE(player.states.empty()); // human-held, and inside anyway
    for (int update = 0; update < 3; ++update)
        UntilUpdate(mate);
    EXPECT_EQ(mate.states, std::vector<int32_t>{AISTATE_ENTER_ROOM});

    AIFAKECHARACTER& late = At(0, 4, 2);
    JoinSquadByName(late, "player");
    game.lockedRoom = &room;
    for (int update = 0; update < 3; ++update)
        UntilUpdate(mate);
    EXPECT_TRUE(late.states.empty());
}

TEST_F(Squads, OneReviverIsSentPerUpdate)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    AIFAKECHARACTER& d1 = At(0, 2, 2);
    AIFAKECHARACTER& d2 = At(0, 8, 8);
    AIFAKECHARACTER& r1 = At(0, 3, 3);
    AIFAKECHARACTER& r2 = At(0, 9, 9);
    d1.alive = d2.alive = false;
    for (AIFAKECHARACTER* c : {&d1, &d2, &r1, &r2})
        JoinSquadByName(*c, "player");
    EXPECT_EQ(UntilUpdate(r1), 1);
    EXPECT_EQ(r1.aiState, AISTATE_REVIVE);
    EXPECT_EQ(r1.reviveTarget, d1.id);
    EXPECT_EQ(r1.savedState, AISTATE_IDLE);
    EXPECT_EQ(r2.aiState, AISTATE_IDLE);
    EXPECT_LE(UntilUpdate(r1), 31);
    EXPECT_EQ(r2.aiState, AISTATE_REVIVE);
    EXPECT_EQ(r2.reviveTarget, d2.id);
    EXPECT_EQ(r1.reviveTarget, d1.id);
    EXPECT_LE(UntilUpdate(r1), 31);
    EXPECT_EQ(r1.states.size() + r2.states.size(), 2u); // nobody sent twice
}

TEST_F(Squads, ReviveRangeLimitsOnlyForAIDrivenFallen)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    for (bool humanFallen : {false, true}) {
        SCOPED_TRACE(humanFallen);
        AIFAKEGAME local;
        FAKESCENE localScene(local);
        PLAYERSQUAD squad;
        local.playerSquad = &squad;
        AIFAKECHARACTER& d = local.Add(0, VECTOR3(2, 0, 2));
        AIFAKECHARACTER& r = local.Add(0, VECTOR3(17, 0, 17)); // 15 x sqrt(2) away, past ReviveRange 10
        d.alive = false;
        for (AIFAKECHARACTER* c : {&d, &r}) {
            c->RefreshNavigation();
            JoinSquadByName(*c, "player");
        }
        d.aiControlled = !humanFallen;
        squad.Step(kStep);
        EXPECT_EQ(r.aiState, humanFallen ? AISTATE_REVIVE : AISTATE_IDLE);
    }
}

// ---- target choice and positions

struct EnemySquads : Squads {
    EnemySquads()
    {
        squad = std::make_unique<ENEMYSQUAD>();
        squad->SetName("pack");
        scene.others.push_back(squad.get());
        g_TacticalDB.AddPoint(VECTOR3(1, 0, 1));
    }
    ~EnemySquads() override { squad.reset(); }
    // One update now.
    void UpdateNow()
    {
        squad->updateTimer = 0.0f;
        squad->Update(0.1f);
    }
    std::unique_ptr<ENEMYSQUAD> squad;
};

TEST_F(EnemySquads, TargetChoice)
{
    AIFAKECHARACTER& m = At(2, 2, 2);
    JoinSquadByName(m, "pack");
    AIFAKECHARACTER& human = At(0, 19, 19);
    human.aiControlled = false;
    AIFAKECHARACTER& bot = At(0, 19, 18);
    const struct {
        const char* what;
        VECTOR3 a, b;                 // the two opponents' places
        IAICHARACTER *aimA, *aimB;    // what each aims at
        int32_t state;                // the member's state
        int held;                     // 6: the opponent it holds (0 a, 1 b, -1 none of them)
        int expected;                 // 0 a, 1 b, -1 none
    } kCases[] = {
        {"nearer wins", {9, 0, 9}, {5, 0, 5}, nullptr, nullptr, 1, 0, 1},
        {"ties keep the earlier", {5, 0, 2}, {2, 0, 5}, nullptr, nullptr, 1, 0, 0},
        {"aiming at a human ranks last", {9, 0, 9}, {5, 0, 5}, nullptr, &human, 1, 0, 0},
        {"aiming at a bot is no human", {9, 0, 9}, {5, 0, 5}, &human, &bot, 1, 0, 1},
        {"both at humans: the nearer", {9, 0, 9}, {5, 0, 5}, &human, &human, 1, 0, 1},
        {"state 6 keeps its target", {3, 0, 3}, {9, 0, 9}, nullptr, nullptr, AISTATE_HOLD_TARGET, 1, 1},
        {"state 6 with none of them", {3, 0, 3}, {9, 0, 9}, nullptr, nullptr, AISTATE_HOLD_TARGET, -1, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        AIFAKECHARACTER& a = At(0, c.a.x, c.a.z);
        AIFAKECHARACTER& b = At(0, c.b.x, c.b.z);
        a.SetCombatTarget(c.aimA);
        b.SetCombatTarget(c.aimB);
        m.aiState = c.state;
        m.aiTarget = c.held == 0 ? a.id : c.held == 1 ? b.id : human.id;
        squad->opponents = {&a, &b};
        UpdateNow();
        EXPECT_EQ(m.aiTarget, c.expected == 0 ? a.id : c.expected == 1 ? b.id : SAFEID());
        a.SetCombatTarget(nullptr);
        b.SetCombatTarget(nullptr);
    }
    squad->opponents.clear();
    UpdateNow();
    EXPECT_EQ(m.aiTarget, SAFEID());
    // Only the player squad's members pick a weapon for their target.
    EXPECT_TRUE(m.told.empty());
}

// The best point comes back as the agent's goal with a path on the mesh; a member in state 4,
// 5, 7 or 8 is not placed.
TEST_F(EnemySquads, MembersArePlacedOnTheBestPoint)
{
    AIFAKECHARACTER& m = At(2, 2, 2);
    JoinSquadByName(m, "pack");
    UpdateNow();
    ExpectNear(m.Agent().target, VECTOR3(1, 0, 1), 0.0f);
    EXPECT_GT(m.Agent().pathCount, 0);

    for (int32_t state : {4, 5, 7, 8}) {
        AIFAKECHARACTER& busy = At(2, 3, 2);
        busy.aiState = state;
        JoinSquadByName(busy, "pack");
        const VECTOR3 before = busy.Agent().target;
        UpdateNow();
        ExpectNear(busy.Agent().target, before, 0.0f, "state " + std::to_string(state));
    }

}

// ---- joining, configuration, life of an enemy squad

TEST_F(EnemySquads, JoiningByName)
{
    AIFAKECHARACTER& f = At(2, 2, 2);
    f.strategy = kStrategyBehaviorTree;
    const struct {
        const char* name;
        SQUAD* squad;
        int32_t strategy;
    } kSteps[] = {
        {"", nullptr, kStrategyBehaviorTree},
        {"player", players.get(), kStrategyFollowSquad},
        {"pack", squad.get(), kStrategyFollowSquad},
        {"Player", nullptr, kStrategyFollowSquad}, // exact text only: an unknown name leaves
        {"pack", squad.get(), kStrategyFollowSquad},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.name);
        JoinSquadByName(f, s.name);
        EXPECT_EQ(f.squad, s.squad);
        EXPECT_EQ(f.strategy, s.strategy);
        EXPECT_EQ(players->IsMember(&f), s.squad == players.get());
        EXPECT_EQ(squad->IsMember(&f), s.squad == squad.get());
        EXPECT_EQ(players->aiList.size(), s.squad == players.get() ? 1u : 0u);
    }
    EXPECT_TRUE(squad->IsActive()); // joining wakes the squad actor
    // Joining the squad it is in changes nothing; an inactive fighter joins nothing.
    f.strategy = kStrategyBehaviorTree;
    JoinSquadByName(f, "pack");
    EXPECT_EQ(f.strategy, kStrategyBehaviorTree);
    EXPECT_EQ(squad->members.size(), 1u);
    f.active = false;
    JoinSquadByName(f, "player");
    EXPECT_EQ(f.squad, squad.get());
}

TEST_F(EnemySquads, UnknownConfigFallsBackToTheEnemyDefault)
{
    TESTSQUADCONFIG* custom = configs->Add("custom");
    custom->updateTimer = 2.0f;
    squad->SetConfig(LITESTRING("custom"));
    EXPECT_STREQ(squad->GetConfig().CStr(), "custom");
    EXPECT_EQ(squad->config, custom);
    EXPECT_FLOAT_EQ(squad->values.updateTimer, 2.0f);
    squad->SetConfig(LITESTRING("nosuch"));
    EXPECT_STREQ(squad->GetConfig().CStr(), "defaults/enemy");
    EXPECT_EQ(squad->config, enemy);
    EXPECT_FLOAT_EQ(squad->values.updateTimer, 0.5f);
}

TEST_F(EnemySquads, SquadWithoutLivingMembersDeactivatesItself)
{
    AIFAKECHARACTER& m = At(2, 2, 2);
    AIFAKECHARACTER& foe = At(0, 8, 8);
    AIFAKECHARACTER& sleeper = At(0, 9, 9);
    sleeper.active = false;
    JoinSquadByName(m, "pack");
    squad->StepSquad(0.1f);
    EXPECT_TRUE(squad->IsActive());
    EXPECT_EQ(squad->opponents, std::vector<IAICHARACTER*>{&foe});
    m.alive = false;
    squad->updateTimer = 0.0f;
    squad->StepSquad(0.1f);
    EXPECT_FALSE(squad->IsActive());
}

TEST_F(EnemySquads, DestroyedSquadLetsItsMembersGo)
{
    AIFAKECHARACTER& a = At(2, 2, 2);
    AIFAKECHARACTER& b = At(2, 3, 3);
    JoinSquadByName(a, "pack");
    JoinSquadByName(b, "pack");
    a.strategy = b.strategy = kStrategyBehaviorTree;
    scene.others.clear();
    squad.reset();
    for (AIFAKECHARACTER* c : {&a, &b}) {
        EXPECT_EQ(c->squad, nullptr);
        EXPECT_EQ(c->strategy, kStrategyFollowSquad);
    }
}

// A member that goes leaves its squad, so no update reaches a freed character.
TEST_F(EnemySquads, MemberThatGoesLeavesTheSquad)
{
    AIFAKECHARACTER& a = At(2, 2, 2);
    JoinSquadByName(a, "pack");
    for (auto it = game.owned.begin(); it != game.owned.end(); ++it)
        if (it->get() == &a) {
            game.teams[2].erase(std::find(game.teams[2].begin(), game.teams[2].end(), &a));
            game.owned.erase(it);
            break;
        }
    EXPECT_TRUE(squad->members.empty());
    UpdateNow();
}

// Added by the game object (not by name), a character that goes still leaves the player squad and
// its AI list, so the squad neither steps nor frees through it.
TEST_F(Squads, MemberAddedDirectlyLeavesWhenItGoes)
{
    AIFAKECHARACTER& m = At(0, 3, 3);
    players->AddMember(&m);
    EXPECT_EQ(m.squad, players.get());
    for (auto it = game.owned.begin(); it != game.owned.end(); ++it)
        if (it->get() == &m) {
            game.teams[0].erase(std::find(game.teams[0].begin(), game.teams[0].end(), &m));
            game.owned.erase(it);
            break;
        }
    EXPECT_TRUE(players->members.empty());
    EXPECT_TRUE(players->aiList.empty());
    for (int i = 0; i < 40; ++i)
        players->Step(kStep);
}

// Joined while human-held, then driven by the AI: the AI list is empty, the squad has no centre
// and that update moves nobody.
TEST_F(Squads, EmptyAIListMovesNobody)
{
    g_TacticalDB.AddPoint(VECTOR3(4, 0, 4));
    AIFAKECHARACTER& m = At(0, 3, 3);
    m.aiControlled = false;
    JoinSquadByName(m, "player");
    m.aiControlled = true;
    const VECTOR3 before = m.Agent().target;
    for (int i = 0; i < 40; ++i)
        players->Step(kStep);
    EXPECT_EQ(m.aiTargetSets, 0);
    ExpectNear(m.Agent().target, before, 0.0f);
}

} // namespace

namespace vossik {
struct SQUADTESTLINKS {
    static std::vector<std::pair<IAICHARACTER*, const TACTICALPOINT*>>& Assigned(SQUAD& s) { return s.m_assigned; }
};
} // namespace vossik

namespace {

// Two AI-driven members sent to points and one human-held; each rule of the squad's lists broken
// by hand and put back.
TEST_F(Squads, ValidateFindsEveryBrokenList)
{
    for (float x : {4.0f, 8.0f, 12.0f})
        for (float z : {4.0f, 8.0f, 12.0f})
            g_TacticalDB.AddPoint(VECTOR3(x, 0, z));
    AIFAKECHARACTER& a = At(0, 3, 3);
    AIFAKECHARACTER& b = At(0, 5, 3);
    AIFAKECHARACTER& human = At(0, 7, 3);
    AIFAKECHARACTER& stranger = At(0, 9, 3);
    human.aiControlled = false;
    for (AIFAKECHARACTER* c : {&a, &b, &human})
        JoinSquadByName(*c, "player");
    At(2, 16, 16); // an enemy: the squad attacks
    ASSERT_LE(UntilUpdate(a), 61);
    auto& assigned = vossik::SQUADTESTLINKS::Assigned(*players);
    ASSERT_FALSE(assigned.empty());
    ASSERT_EQ(players->aiList.size(), 2u);
    const char* why = nullptr;
    ASSERT_TRUE(players->Validate(&why)) << why;
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"a member twice", [&] { players->members.push_back(&a); }, [&] { players->members.pop_back(); }},
        {"a null member", [&] { players->members.push_back(nullptr); }, [&] { players->members.pop_back(); }},
        {"a member's link elsewhere", [&] { b.squad = nullptr; }, [&] { b.squad = players.get(); }},
        {"a point for a stranger", [&] { assigned.emplace_back(&stranger, nullptr); }, [&] { assigned.pop_back(); }},
        {"two points for a member", [&] { assigned.push_back(assigned.front()); }, [&] { assigned.pop_back(); }},
        {"a stranger on the AI list", [&] { players->aiList.push_back(&stranger); },
         [&] { players->aiList.pop_back(); }},
        {"an AI member listed twice", [&] { players->aiList.push_back(&a); }, [&] { players->aiList.pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        why = nullptr;
        EXPECT_FALSE(players->Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(players->Validate(&why)) << c.what << ": " << why;
    }
    world.errors.Forget("SQUAD::Validate>");
    players->RemoveMember(&b);
    EXPECT_TRUE(players->Validate(&why)) << why;
}

} // namespace
