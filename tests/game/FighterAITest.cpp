// The squad AI of an AI-held fighter on a Detour mesh that Recast builds from a 40 x 30 floor in
// three strips (the middle one, 4 < x < 6, restricted): the agent's speed near its goal, the
// follow, regroup-teleport, hold, revive and forbidden-ground modes, the weapon chosen for a new
// combat target, and the safe-place finder. Detour's own queries are the oracle of the polygon
// choices.
#include "FighterControlFixture.h"

#include "game/characters/PowerUp.h"
#include "ObjNavFixture.h"

#include "core/base/ErrorLog.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/WeaponMaster.h"
#include "ai/Squad.h"
#include "ai/TacticalDB.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace vossik_test;

namespace {

// Three strips, x 0..4, 4..6 (restricted) and 6..40, each 30 deep.
const char* const kFloor = "v 0 0 0\nv 4 0 0\nv 4 0 30\nv 0 0 30\nv 6 0 0\nv 6 0 30\nv 40 0 0\nv 40 0 30\n"
                           "f 1 4 3 2\nf 2 3 6 5\nf 5 6 8 7\n";
// Only the restricted strip.
const char* const kStripOnly = "v 4 0 0\nv 6 0 0\nv 6 0 30\nv 4 0 30\nf 1 4 3 2\n";

// The generator's 15-bit draws, written out independently.
struct LCG {
    explicit LCG(uint32_t seed) : x(seed) {}
    int Next()
    {
        x = x * 214013u + 2531011u;
        return int((x >> 16) & 0x7FFF);
    }
    float Range(float lo, float hi) { return lo + float(Next()) / 32767.0f * (hi - lo); }
    uint32_t x;
};

struct FighterAI : ::testing::Test, CONTROLFIXTURE {
    FighterAI()
    {
        EXPECT_TRUE(nav.Build(kFloor));
        SetShooterNavQuery(nav.query);
        f.SetAIControlled(true);
        f.aiStrategy = AI_FOLLOWSQUAD;
        f.avoidRestricted = 0;
    }
    ~FighterAI() override { SetShooterNavQuery(nullptr); }

    void Place(SHOOTER& s, const VECTOR3& p)
    {
        s.SetPos(p);
        ASSERT_TRUE(s.TeleportToNavmesh(p));
    }
    static dtQueryFilter Filter(uint16_t exclude)
    {
        dtQueryFilter q;
        q.setIncludeFlags(0xFFFF);
        q.setExcludeFlags(exclude);
        return q;
    }
    uint16_t Flags(dtPolyRef ref) const
    {
        unsigned short flags = 0;
        nav.mesh->getPolyFlags(ref, &flags);
        return flags;
    }
    // The polygon's vertex bounds and centre.
    void Bounds(dtPolyRef ref, VECTOR3& lo, VECTOR3& hi, VECTOR3& centre) const
    {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        nav.mesh->getTileAndPolyByRef(ref, &tile, &poly);
        lo = VECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        hi = VECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        VECTOR3 sum;
        for (int i = 0; i < poly->vertCount; ++i) {
            const float* v = &tile->verts[poly->verts[i] * 3];
            lo = VECTOR3(std::min(lo.x, v[0]), std::min(lo.y, v[1]), std::min(lo.z, v[2]));
            hi = VECTOR3(std::max(hi.x, v[0]), std::max(hi.y, v[1]), std::max(hi.z, v[2]));
            sum += VECTOR3(v[0], v[1], v[2]);
        }
        centre = sum * (1.0f / float(poly->vertCount));
    }

    OBJNAV nav;
};

// ---- The agent's speed ----------------------------------------------------------------------------

// In mode 1 with nobody targeting it the speed falls near the goal, below 0 at the goal; every
// other case runs at 6.
TEST_F(FighterAI, ModeOneSpeedFallsNearTheGoal)
{
    CONTROLFIGHTER enemy;
    struct ROW {
        int32_t mode;
        float distance;
        bool targeted;
        float speed;
    } rows[] = {
        {1, 5.0f, false, 5.994f}, {1, 2.0f, false, 5.994f}, {1, 1.0f, false, 1.998f},
        {1, 0.5f, false, 0.0f},   {1, 0.0f, false, -1.998f}, {1, 0.0f, true, 6.0f},
        {6, 0.0f, false, 6.0f},   {2, 0.0f, false, 6.0f},
    };
    for (const ROW& row : rows) {
        f.aiMode = row.mode;
        f.Agent().pos = VECTOR3(10, 0, 10);
        f.Agent().target = VECTOR3(10, 0, 10 + row.distance);
        enemy.SetCombatTarget(row.targeted ? &f : nullptr);
        f.StepAIMovement(0.1f);
        EXPECT_NEAR(f.runSpeed, row.speed, 2e-5f) << row.mode << " at " << row.distance;
        EXPECT_EQ(f.velocityPlanning, VP_AVOID_ALL);
    }
    enemy.SetCombatTarget(nullptr);
    // Another strategy runs the behaviour tree instead and leaves the speed alone.
    f.aiStrategy = AI_BEHAVIOR_TREE;
    f.runSpeed = 3.0f;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.runSpeed, 3.0f);
}

// A path handed over by the squad is walked: the speed the movement step takes from the planned
// velocity puts the fighter in RUN, whose movement goes toward the goal.
TEST_F(FighterAI, ModeOneWalksThePathItWasGiven)
{
    Place(f, VECTOR3(10, 0, 10));
    f.SetFighterActionState(FS_IDLE, false);
    f.aiMode = 1;
    ASSERT_TRUE(f.PlanPathTo(VECTOR3(30, 0, 10)));
    f.rootMotion = VECTOR3(0, 0, 0.2f); // what a clip with root motion would give
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < 20; ++i) {
        Frame(&f, dt);
        f.plannedVelocity = f.desiredVelocity; // the scene's velocity planning, nothing to avoid
        f.StepMovement(dt);
    }
    EXPECT_EQ(f.GetFighterActionState(), FS_RUN);
    EXPECT_GT(f.moveSpeed, 0.1f);
    EXPECT_GT(f.plannedVelocity.x, 1.0f);
    EXPECT_NEAR(f.plannedVelocity.z, 0.0f, 0.5f);
}

// A wounded AI fighter (below 70 % of its life) walks over the nearest healing power-up within
// 10 units that has come to rest; in good health, for a power-up that gives no life, or one out of
// reach, its path stays.
TEST_F(FighterAI, AWoundedFighterWalksOverAHealingPowerUp)
{
    ASSERT_TRUE(Load("POWERUP", Object("POWERUPMASTER", "heal", P("StatType", "HEALTH", 0) + P("StatValue", "25", 0)) +
                                    Object("POWERUPMASTER", "coins", P("StatType", "SCORE", 0) + P("StatValue", "25", 0))));
    auto placed = [&](const char* name, const char* templ, const VECTOR3& p) {
        auto* pw = Make<POWERUP>(name);
        pw->SetActivation(ACTIVATION_MANUALLY);
        pw->SetDeactivation(DEACTIVATION_MANUALLY);
        pw->SetPowerUpTemplate(LITESTRING(templ));
        pw->SetActive(true);
        pw->SetPos(p); // come to rest there
        pw->glideProgress = 1.0f;
        return pw;
    };
    const struct {
        const char* what;
        float life;
        const char* templ;
        VECTOR3 at;
        bool goes;
    } rows[] = {
        {"wounded, healing power-up near", 50.0f, "heal", VECTOR3(16, 0, 10), true},
        {"in good health", 80.0f, "heal", VECTOR3(16, 0, 10), false},
        {"a power-up that does not heal", 50.0f, "coins", VECTOR3(16, 0, 10), false},
        {"out of reach", 50.0f, "heal", VECTOR3(25, 0, 10), false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Place(f, VECTOR3(10, 0, 10));
        f.maxLife = 100.0f;
        f.life = row.life;
        POWERUP* pw = placed(("pw" + std::to_string(n++)).c_str(), row.templ, row.at);
        EXPECT_EQ(f.StepAIPickup(), row.goes);
        EXPECT_EQ(VECTOR3::Distance(f.Agent().target, row.at) < 0.5f, row.goes);
        pw->SetActive(false);
    }
    errors.Take();
}

// ---- Modes ------------------------------------------------------------------------------------------

// Follow: beyond 2.5 units of player 0 a path to one unit short of it, toward the fighter; no firing.
TEST_F(FighterAI, FollowPlansToOneUnitFromPlayerZero)
{
    FIGHTER* leader = Fighter("leader");
    Seat(leader, 0);
    Place(*leader, VECTOR3(20, 0, 15));
    struct ROW {
        VECTOR3 from;
        int32_t team;
        bool plans;
    } rows[] = {
        {VECTOR3(30, 0, 15), TEAM_PLAYER0, true},
        {VECTOR3(20, 0, 25), TEAM_PLAYER0, true},
        {VECTOR3(22, 0, 15), TEAM_PLAYER0, false},
        {VECTOR3(30, 0, 15), TEAM_PLAYER1, false},
    };
    for (const ROW& row : rows) {
        f.calls.clear();
        f.aiMode = 2;
        f.team = row.team;
        Place(f, row.from);
        const VECTOR3 before = f.Agent().target;
        f.StepAIMovement(0.1f);
        const VECTOR3 toward = (f.GetPos() - leader->GetPos()).GetNormalized();
        if (row.plans) {
            const VECTOR3 want = leader->GetPos() + toward;
            EXPECT_NEAR(f.Agent().target.x, want.x, 1e-5f);
            EXPECT_NEAR(f.Agent().target.z, want.z, 1e-5f);
            EXPECT_GE(f.Agent().pathCount, 1);
        } else {
            EXPECT_EQ(f.Agent().target, before);
        }
        EXPECT_EQ(f.aiMode, 2);
        EXPECT_EQ(f.calls, std::vector<std::string>{}) << "no firing in follow";
    }
}

// Board: beyond the template's BoardingDistance a path to the held vehicle, within it a copilot
// seat; no firing.
TEST_F(FighterAI, BoardWalksToTheHeldVehicleThenTakesASeat)
{
    registry->CreateKind(RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true}, GameTemplateKindFactory("VEHICLE"));
    auto* car = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->CreateAndAddMaster("car"));
    ASSERT_NE(car, nullptr);
    car->SetCopilot(0, true);
    car->SetBoardingDistance(3.0f);
    auto* ride = Make<VEHICLE>("ride");
    ASSERT_NE(ride, nullptr);
    ride->SetVehicleTemplate(LITESTRING("car"));
    ride->SetPos(VECTOR3(20, 0, 15));
    // A fighter of the scene: seats hold the crew by handle.
    FIGHTER* crew = Fighter("crew");
    crew->SetAIControlled(true);
    crew->aiStrategy = AI_FOLLOWSQUAD;
    crew->avoidRestricted = 0;
    crew->heldVehicle = ride->id;
    crew->aiMode = 4;
    Place(*crew, VECTOR3(30, 0, 15));
    crew->StepAIMovement(0.1f);
    EXPECT_EQ(crew->Agent().target, VECTOR3(20, 0, 15));
    EXPECT_FALSE(ride->IsAboard(crew));
    Place(*crew, VECTOR3(22, 0, 15));
    crew->StepAIMovement(0.1f);
    EXPECT_TRUE(ride->IsAboard(crew));
    EXPECT_EQ(crew->vehicle, ride->id);
    EXPECT_EQ(crew->aiMode, 4);
}

// Regroup: out of view for 2 s and more than 15 units from the room's player, the fighter lands on
// the visible polygon of largest reach cost around that player, blinks 3 s and stays (mode 1).
TEST_F(FighterAI, RegroupTeleportsOntoTheVisiblePolygonOfLargestReachCost)
{
    // The camera sees x up to 12; the fighter stands far beyond.
    const auto view = [](const VECTOR3& lo, const VECTOR3& hi) { return hi.x <= 12.0f ? 0 : (lo.x > 12.0f ? 2 : 1); };
    world.view = view;
    FIGHTER* player = Fighter("player");
    Place(*player, VECTOR3(2, 0, 15));
    world.roomPlayer = player;
    Place(f, VECTOR3(35, 0, 15));
    ASSERT_TRUE(f.PlanPathTo(VECTOR3(8, 0, 15)));
    f.aiMode = 5;
    for (int i = 0; i < 3; ++i) {
        f.StepAIMovement(0.5f);
        EXPECT_EQ(f.aiMode, 5) << i;
        EXPECT_NEAR(f.GetPos().x, 35.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(f.offScreenTimer, 1.5f);

    // Detour's polygons around the player; the last of the visible ones with the largest cost.
    const dtQueryFilter filter = Filter(kNavAvoidBlocked);
    dtPolyRef refs[64];
    float costs[64];
    int n = 0;
    const VECTOR3 centre = player->GetPos();
    ASSERT_TRUE(dtStatusSucceed(nav.query->findPolysAroundCircle(player->Agent().path[0], &centre.x, 15.0f, &filter, refs,
                                                                 nullptr, costs, &n, 64)));
    dtPolyRef want = 0, costliest = 0;
    float best = -1.0f, most = -1.0f;
    for (int i = n - 1; i >= 0; --i) {
        VECTOR3 lo, hi, mid;
        Bounds(refs[i], lo, hi, mid);
        if (costs[i] > best && view(lo, hi) == 0)
            best = costs[i], want = refs[i];
        if (costs[i] > most)
            most = costs[i], costliest = refs[i];
    }
    ASSERT_NE(want, 0u);
    ASSERT_NE(want, costliest) << "the fixture must hide the costliest polygon";
    VECTOR3 landing;
    const VECTOR3 from = f.GetPos();
    nav.query->closestPointOnPoly(want, &from.x, &landing.x, nullptr);

    f.StepAIMovement(0.5f);
    EXPECT_EQ(f.GetPos(), landing);
    EXPECT_EQ(f.Agent().path[0], want);
    EXPECT_EQ(f.fighterBlinkTimer, 3.0f);
    EXPECT_EQ(f.aiMode, 1);
    EXPECT_EQ(f.previousAiMode, 5);
    EXPECT_EQ(f.offScreenTimer, 0.0f);
}

// Regroup waits while in view, while blinking, without a room player, and near the player.
TEST_F(FighterAI, RegroupWaitsInViewBlinkingOrNearThePlayer)
{
    FIGHTER* player = Fighter("player");
    Place(*player, VECTOR3(2, 0, 15));
    struct ROW {
        const char* what;
        int32_t view;
        float blink;
        bool hasPlayer;
        VECTOR3 at;
        float timer; // after 5 steps of 0.5 s
    } rows[] = {
        {"in view", 1, 0.0f, true, VECTOR3(35, 0, 15), 0.0f},
        {"blinking", 2, 10.0f, true, VECTOR3(35, 0, 15), 0.0f},
        {"no room player", 2, 0.0f, false, VECTOR3(35, 0, 15), 2.5f},
        {"within 15", 2, 0.0f, true, VECTOR3(16, 0, 15), 0.5f},
    };
    for (const ROW& row : rows) {
        world.view = [&](const VECTOR3&, const VECTOR3&) { return row.view; };
        world.roomPlayer = row.hasPlayer ? player : nullptr;
        f.fighterBlinkTimer = row.blink;
        f.offScreenTimer = 0.0f;
        Place(f, row.at);
        ASSERT_TRUE(f.PlanPathTo(VECTOR3(8, 0, 15)));
        f.aiMode = 5;
        for (int i = 0; i < 5; ++i)
            f.StepAIMovement(0.5f);
        EXPECT_FLOAT_EQ(f.offScreenTimer, row.timer) << row.what;
        EXPECT_EQ(f.aiMode, 5) << row.what;
        EXPECT_NEAR(f.GetPos().x, row.at.x, 1e-3f) << row.what;
    }
    // At its goal the regroup ends.
    f.Agent().target = f.Agent().pos;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
    EXPECT_EQ(f.previousAiMode, 5);
}

// Hold: back to mode 1 once the locked target is gone or dead.
TEST_F(FighterAI, HoldDropsToOneWhenTheTargetDies)
{
    auto* target = Make<DESTRUCTIBLE>("target");
    target->alive = true;
    f.lockedTarget = target->id;
    f.aiMode = 6;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 6);
    target->alive = false;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
    EXPECT_EQ(f.previousAiMode, 6);
    f.aiMode = 6;
    f.lockedTarget = SAFEID();
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
}

// Revive: walks while the path is long, stops within ReviveDistance, gives up when the mate lives
// again or lies on forbidden ground.
TEST_F(FighterAI, ReviveStopsWithinReviveDistance)
{
    config->SetReviveDistance(2.0f);
    FIGHTER* mate = Fighter("mate");
    Place(*mate, VECTOR3(20, 0, 15));
    mate->alive = false;
    f.aiReviveTarget = mate->id;

    // Far: the path stays, the fighter walks and fires.
    Place(f, VECTOR3(30, 0, 15));
    ASSERT_TRUE(f.PlanPathTo(mate->GetPos()));
    f.aiMode = 7;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 7);
    EXPECT_EQ(f.velocityPlanning, VP_AVOID_TEAM);
    EXPECT_GT(f.desiredVelocity.Length(), 0.0f);

    // Within reach: the beam goes, the fighter stops.
    Place(f, VECTOR3(21.5f, 0, 15));
    ASSERT_TRUE(f.PlanPathTo(mate->GetPos()));
    f.calls.clear();
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 7);
    EXPECT_EQ(f.desiredVelocity, VECTOR3());
    EXPECT_EQ(f.velocityPlanning, VP_NONE);
    EXPECT_EQ(f.calls, std::vector<std::string>{"release"});

    // The mate lives again.
    mate->alive = true;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
    EXPECT_EQ(f.previousAiMode, 7);

    // The mate lies on forbidden ground.
    mate->alive = false;
    mate->avoidRestricted = 0;
    Place(*mate, VECTOR3(5, 0, 15));
    ASSERT_TRUE(Flags(mate->Agent().path[0]) & NAVFLAG_RESTRICTED);
    f.aiMode = 7;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
}

// Forbidden ground: mode 8 holds until the agent's polygon is allowed, then the area switch is set.
TEST_F(FighterAI, LeavingForbiddenGroundEndsOnAnAllowedPolygon)
{
    Place(f, VECTOR3(5, 0, 15));
    f.aiMode = 8;
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 8);
    EXPECT_EQ(f.avoidRestricted, 0);
    Place(f, VECTOR3(8, 0, 15));
    f.StepAIMovement(0.1f);
    EXPECT_EQ(f.aiMode, 1);
    EXPECT_EQ(f.previousAiMode, 8);
    EXPECT_EQ(f.avoidRestricted, 1);
}

// ---- Firing -----------------------------------------------------------------------------------------

struct FighterAIFire : FighterAI {
    FighterAIFire()
    {
        g_TacticalDB.Init(4, 4, 0.0f, 0.0f, 40.0f, 30.0f);
        g_TacticalDB.AddPoint(VECTOR3(10, 0, 15));
        savedSight = SHOOTER::s_segmentTest;
        SHOOTER::s_segmentTest = [](const VECTOR3&, const VECTOR3&, uint32_t) { return sightBlocked; };
        sightBlocked = false;
        templ->SetViewCone(90.0f);
        templ->SetMinFiringTime(0.25f);
        weapon = dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->CreateAndAddMaster("gun"));
        weapon->SetFiringDelayRange(VECTOR2(1.0f, 1.0f));
        weapon->SetFiringDurationRange(VECTOR2(2.0f, 2.0f));
        weapon->SetMaxRange(50.0f);
        f.weaponTemplates[0] = weapon;
        f.aiMode = 1;
        Place(f, VECTOR3(10, 0, 15));
        f.SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f)); // facing +x
        enemy = Make<DESTRUCTIBLE>("enemy");
        enemy->alive = true;
        enemy->SetPos(VECTOR3(20, 0, 15));
        f.lockedTarget = enemy->id;
    }
    ~FighterAIFire() override
    {
        SHOOTER::s_segmentTest = savedSight;
        g_TacticalDB.Clear();
    }
    // Whether the fighter fired its weapon in this step.
    bool Fired(float dt)
    {
        f.calls.clear();
        f.aimTimer -= dt; // as the frame's step counts it down
        f.StepAIFire(dt, f.TargetInView());
        return std::find(f.calls.begin(), f.calls.end(), "fire 0") != f.calls.end();
    }
    static inline bool sightBlocked = false;
    SHOOTER::SEGMENTTEST savedSight = nullptr;
    WEAPONMASTER* weapon = nullptr;
    DESTRUCTIBLE* enemy = nullptr;
};

// Bursts: the delay runs down, the fighter fires at the target in view for the burst's length,
// then the next delay and length are drawn.
TEST_F(FighterAIFire, BurstsAlternateWithDelays)
{
    const bool pattern[] = {true, false, true, true, true, true, true, true, false};
    for (size_t i = 0; i < std::size(pattern); ++i)
        EXPECT_EQ(Fired(0.5f), pattern[i]) << "step " << i;
    EXPECT_NEAR(f.aimDirection.x, 1.0f, 1e-5f);
}

// What keeps the fighter from shooting at its target, and the burst that goes on along the facing.
TEST_F(FighterAIFire, TargetMustBeInConeRangeAndSight)
{
    EXPECT_TRUE(f.TargetInView());
    EXPECT_FLOAT_EQ(f.GetFireRange(), 20.0f); // the tactical range is the smaller
    struct ROW {
        const char* what;
        void (*apply)(FighterAIFire&);
    } rows[] = {
        {"behind", [](FighterAIFire& t) { t.f.SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f)); }},
        {"beyond the cone", [](FighterAIFire& t) { t.enemy->SetPos(VECTOR3(20, 0, 28)); }},
        {"beyond the weapon's range", [](FighterAIFire& t) { t.weapon->SetMaxRange(8.0f); }},
        {"beyond the tactical range", [](FighterAIFire& t) { t.enemy->SetPos(VECTOR3(35, 0, 15)); }},
        {"no sight", [](FighterAIFire&) { sightBlocked = true; }},
        {"no target", [](FighterAIFire& t) { t.f.lockedTarget = SAFEID(); }},
    };
    for (const ROW& row : rows) {
        f.SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
        enemy->SetPos(VECTOR3(20, 0, 15));
        f.lockedTarget = enemy->id;
        weapon->SetMaxRange(50.0f);
        sightBlocked = false;
        row.apply(*this);
        EXPECT_FALSE(f.TargetInView()) << row.what;
    }
    f.SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    enemy->SetPos(VECTOR3(20, 0, 15));
    f.lockedTarget = enemy->id;
    sightBlocked = false;
    weapon->SetMaxRange(8.0f);
    EXPECT_FLOAT_EQ(f.GetFireRange(), 8.0f);
    weapon->SetMaxRange(50.0f);

    // A started burst goes on along the facing once the target leaves the view; the burst then
    // lasts the template's MinFiringTime.
    EXPECT_TRUE(Fired(0.5f));
    f.SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f));
    f.fireDelayTimer = 0.0f;
    EXPECT_TRUE(Fired(0.1f));
    EXPECT_EQ(f.fireDuration, 0.25f);
    EXPECT_NEAR(f.aimDirection.x, -1.0f, 1e-5f);
}

// The player squad's target becomes the one the fighter fires at, and the fighter is told of it:
// a red-weak target takes the weapon of template slot 0; no target clears the lock and goes back
// to the beam.
TEST_F(FighterAIFire, ThePlayerSquadsTargetIsFoughtWithTheWeaponItCallsFor)
{
    f.lockedTarget = SAFEID();
    f.beamModeCount = 1;
    f.weaponPositions[0] = 0;
    auto* foe = Make<SHOOTER>("foe");
    foe->alive = true;
    foe->SetPos(VECTOR3(20, 0, 15));
    foe->damageFactors.factor[1] = 5.0f;
    f.active = true; // the squad moves active members only
    PLAYERSQUAD squad;
    squad.AddMember(&f);
    squad.opponents = {foe};
    SeedRandom(1); // the first draw, 41, chooses by damage type
    squad.Update(0.1f);
    EXPECT_EQ(f.GetLockedTarget(), foe);
    EXPECT_EQ(f.GetAITarget(), foe->id);
    EXPECT_EQ(f.combatTarget, foe->id);
    EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "select 1"), 1);
    f.currentWeapon = 1;
    f.fireDelayTimer = 0.0f;
    f.fireDuration = 2.0f;
    EXPECT_TRUE(Fired(0.1f));

    squad.opponents.clear();
    squad.updateTimer = -1.0f;
    f.calls.clear();
    squad.Update(0.1f);
    EXPECT_EQ(f.GetLockedTarget(), nullptr);
    EXPECT_FALSE(f.combatTarget.IsSet());
    EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "select 0"), 1);
    EXPECT_FALSE(Fired(0.1f));
    squad.RemoveMember(&f);
    SeedRandom(1);
}

// A target within arm's reach (2 units on the ground) gets a quick melee attack instead of the
// burst when the fighter has one; without a melee weapon, or farther, the burst goes on.
TEST_F(FighterAIFire, ATargetWithinReachIsStruckInMelee)
{
    f.currentWeapon = 0;
    f.fireDelayTimer = 0.0f;
    f.fireDuration = 2.0f;
    const struct {
        float x;     // the enemy's place along the fighter's facing
        bool melee;  // a melee weapon answers the start
        bool struck, fired;
    } rows[] = {
        {11.5f, true, true, false},
        {11.5f, false, false, true},
        {12.5f, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        enemy->SetPos(VECTOR3(row.x, 0, 15));
        f.melee = row.melee;
        f.aimTimer = 0.0f;
        const bool fired = Fired(0.1f);
        const bool struck = std::find(f.calls.begin(), f.calls.end(), "melee 1") != f.calls.end();
        EXPECT_EQ(struck && row.melee, row.struck);
        EXPECT_EQ(fired, row.fired);
    }
}

// No firing while reloading, leaving forbidden ground, with a dead target or off the tactical grid.
TEST_F(FighterAIFire, NoFiringWhileReloadingOrWithoutTacticalPoints)
{
    struct ROW {
        const char* what;
        void (*apply)(FighterAIFire&);
    } rows[] = {
        {"reloading", [](FighterAIFire& t) { t.f.reloading = true; }},
        {"mode 8", [](FighterAIFire& t) { t.f.aiMode = 8; }},
        {"dead target", [](FighterAIFire& t) { t.enemy->alive = false; }},
        {"no tactical point", [](FighterAIFire&) { g_TacticalDB.Clear(); }},
        {"no navigation mesh", [](FighterAIFire&) { SetShooterNavQuery(nullptr); }},
    };
    for (const ROW& row : rows) {
        f.SetFighterActionState(FS_IDLE, false);
        f.aiMode = 1;
        f.fireDelayTimer = 0.0f;
        f.aiFiring = false;
        row.apply(*this);
        EXPECT_FALSE(Fired(0.5f)) << row.what;
        SetShooterNavQuery(nav.query);
        g_TacticalDB.Init(4, 4, 0.0f, 0.0f, 40.0f, 30.0f);
        g_TacticalDB.AddPoint(VECTOR3(10, 0, 15));
        enemy->alive = true;
    }
}

// ---- Combat target ------------------------------------------------------------------------------

// Nine draws in ten choose the weapon by the target's strongest damage type and redraw the fire
// timers; the rest take the beam and keep them. The handle is stored for every fighter.
TEST_F(FighterAI, NewCombatTargetChoosesTheWeaponByDamageType)
{
    WEAPONMASTER* weapons[3];
    for (int i = 0; i < 3; ++i) {
        weapons[i] = dynamic_cast<WEAPONMASTER*>(
            registry->FindManager("WEAPON")->CreateAndAddMaster(("w" + std::to_string(i)).c_str()));
        ASSERT_NE(weapons[i], nullptr);
        weapons[i]->SetFiringDelayRange(VECTOR2(1.0f + float(i), 3.0f + float(i)));
        weapons[i]->SetFiringDurationRange(VECTOR2(0.5f, 2.0f + float(i)));
        f.weaponTemplates[i] = weapons[i];
        f.weaponPositions[i] = i;
    }
    f.beamModeCount = 2;
    struct ROW {
        int32_t strongest; // -1: no target
        int32_t index;
    } rows[] = {{1, 2}, {2, 3}, {3, 4}, {0, 0}, {4, 0}, {-1, 0}};
    SeedRandom(1);
    LCG oracle(1);
    for (const ROW& row : rows) {
        SAFEID handle;
        if (row.strongest >= 0) {
            auto* target = Make<DESTRUCTIBLE>("target");
            target->damageFactors.factor[row.strongest] = 5.0f;
            handle = target->id;
        } else {
            handle = SAFEID(7, 7, 7);
        }
        f.calls.clear();
        ASSERT_LT(oracle.Next(), 29490);
        f.OnCombatTargetChanged(handle);
        EXPECT_EQ(f.calls, std::vector<std::string>{"select " + std::to_string(row.index)}) << row.strongest;
        EXPECT_EQ(f.combatTarget, handle);
        const int slot = row.index - 2;
        const float delay = slot >= 0 ? oracle.Range(1.0f + float(slot), 3.0f + float(slot)) : (oracle.Next(), 0.0f);
        const float duration = slot >= 0 ? oracle.Range(0.5f, 2.0f + float(slot)) : (oracle.Next(), 0.0f);
        EXPECT_FLOAT_EQ(f.fireDelayTimer, delay) << row.strongest;
        EXPECT_FLOAT_EQ(f.fireDuration, duration) << row.strongest;
    }
    // The same handle again chooses nothing.
    f.calls.clear();
    f.OnCombatTargetChanged(f.combatTarget);
    EXPECT_TRUE(f.calls.empty());

    // A draw of 29490 or more takes the beam; the timers stay.
    uint32_t seed = 1;
    while (LCG(seed).Next() < 29490)
        ++seed;
    SeedRandom(seed);
    f.fireDelayTimer = 9.0f;
    auto* red = Make<DESTRUCTIBLE>("red");
    red->damageFactors.factor[1] = 5.0f;
    f.OnCombatTargetChanged(red->id);
    EXPECT_EQ(f.calls, std::vector<std::string>{"select 0"});
    EXPECT_EQ(f.fireDelayTimer, 9.0f);

    // A player's fighter only stores the handle.
    f.SetAIControlled(false);
    f.calls.clear();
    f.OnCombatTargetChanged(SAFEID(3, 3, 3));
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.combatTarget, SAFEID(3, 3, 3));
    SeedRandom(1);
}

// ---- Safe place ----------------------------------------------------------------------------------

// On forbidden ground the cheapest allowed polygon within 30 wins; the goal lies a tenth of the
// way from its nearest point toward its centre, and the fighter leaves in mode 8.
TEST_F(FighterAI, SafePlaceOnForbiddenGroundPicksTheCheapestAllowedPolygon)
{
    Place(f, VECTOR3(5, 0, 15));
    const dtPolyRef here = f.Agent().path[0];
    ASSERT_TRUE(Flags(here) & NAVFLAG_RESTRICTED);
    f.aiMode = 2;
    f.avoidRestricted = 1;

    const dtQueryFilter any = Filter(0);
    dtPolyRef refs[64];
    float costs[64];
    int n = 0;
    const VECTOR3 p = f.GetPos();
    nav.query->findPolysAroundCircle(here, &p.x, 30.0f, &any, refs, nullptr, costs, &n, 64);
    dtPolyRef best = 0;
    float cost = FLT_MAX;
    for (int i = 0; i < n; ++i)
        if (!(Flags(refs[i]) & NAVFLAG_RESTRICTED) && costs[i] < cost)
            best = refs[i], cost = costs[i];
    ASSERT_NE(best, 0u);
    VECTOR3 lo, hi, centre, nearest;
    Bounds(best, lo, hi, centre);
    nav.query->closestPointOnPoly(best, &p.x, &nearest.x, nullptr);

    FIGHTER::FindSafePlace(f);
    const VECTOR3 goal = nearest * 0.9f + centre * 0.1f;
    EXPECT_EQ(f.Agent().target, goal);
    EXPECT_EQ(f.Agent().path[0], here);
    EXPECT_EQ(f.Agent().path[f.Agent().pathCount - 1], best);
    EXPECT_EQ(f.aiMode, 8);
    EXPECT_EQ(f.previousAiMode, 2);
    EXPECT_EQ(f.avoidRestricted, 0);
    EXPECT_TRUE(errors.Take().empty());
}

// Without an allowed polygon the fighter is reported and stays; on allowed ground it plans to its
// goal again; a player's agent restarts where it stands; in vehicle mode nothing happens.
TEST_F(FighterAI, SafePlaceReportsReplansAndResets)
{
    // Allowed ground: the same goal, the corridor to the allowed polygon nearest it.
    Place(f, VECTOR3(10, 0, 15));
    const dtPolyRef here = f.Agent().path[0];
    f.Agent().target = VECTOR3(30, 0, 20);
    f.Agent().pathCount = 1;
    f.aiMode = 2;
    FIGHTER::FindSafePlace(f);
    const dtQueryFilter allowed = Filter(kNavAvoidBlocked | kNavAvoidRestricted);
    dtPolyRef end = 0;
    float at[3];
    const float ext[3] = {5.0f, 10.0f, 5.0f};
    nav.query->findNearestPoly(&f.Agent().target.x, ext, &allowed, &end, at);
    EXPECT_EQ(f.Agent().path[0], here);
    EXPECT_EQ(f.Agent().path[f.Agent().pathCount - 1], end);
    EXPECT_GT(f.Agent().pathCount, 1);
    EXPECT_EQ(f.Agent().target, VECTOR3(30, 0, 20));
    EXPECT_EQ(f.aiMode, 2);

    // A player's agent restarts at the fighter.
    f.SetAIControlled(false);
    FIGHTER::FindSafePlace(f);
    EXPECT_EQ(f.Agent().pathCount, 1);
    EXPECT_EQ(f.Agent().path[0], here);
    EXPECT_NEAR(f.Agent().target.x, 10.0f, 1e-4f);

    // Vehicle mode: untouched.
    f.SetAIControlled(true);
    f.vehicleMode = true;
    f.Agent().target = VECTOR3(1, 2, 3);
    FIGHTER::FindSafePlace(f);
    EXPECT_EQ(f.Agent().target, VECTOR3(1, 2, 3));
    f.vehicleMode = false;

    // Only forbidden ground: reported, the agent restarts where the fighter stands.
    OBJNAV strip;
    ASSERT_TRUE(strip.Build(kStripOnly));
    SetShooterNavQuery(strip.query);
    Place(f, VECTOR3(5, 0, 15));
    f.Agent().target = VECTOR3(5, 0, 25);
    f.aiMode = 2;
    errors.Take();
    FIGHTER::FindSafePlace(f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"FIGHTER::FindSafePlace> Couldn't find a safe place for hero to go to"});
    EXPECT_EQ(f.aiMode, 2);
    EXPECT_EQ(f.Agent().pathCount, 1);
    EXPECT_NEAR(f.Agent().target.z, 15.0f, 1e-4f);
}

// Allowed ground where no polygon passes the re-plan's filter: the growing search is bounded, the
// fighter is reported and keeps its plan.
TEST_F(FighterAI, SafePlaceSearchIsBoundedAndKeepsThePlan)
{
    OBJNAV blocked;
    blocked.blocked = true;
    ASSERT_TRUE(blocked.Build(kFloor));
    SetShooterNavQuery(blocked.query);
    f.avoidBlocked = 0;
    Place(f, VECTOR3(10, 0, 15));
    ASSERT_TRUE(f.PlanPathTo(VECTOR3(30, 0, 15)));
    const std::vector<dtPolyRef> plan(f.Agent().path, f.Agent().path + f.Agent().pathCount);
    errors.Take();
    FIGHTER::FindSafePlace(f);
    EXPECT_EQ(std::vector<dtPolyRef>(f.Agent().path, f.Agent().path + f.Agent().pathCount), plan);
    EXPECT_EQ(f.Agent().target, VECTOR3(30, 0, 15));
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"FIGHTER::FindSafePlace> no allowed polygon near the goal of hero; the plan is kept"});
}

// ---- Bad input ---------------------------------------------------------------------------------------

// Templates, configuration and input at their extremes: a hundred frames of a player and of an AI
// fighter in every mode stay finite and end.
TEST_F(FighterAI, ExtremeTemplatesStepCleanly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {nan, 1e30f, -1e30f, 0.0f};
    for (float v : values) {
        templ->SetRunSpeed(v);
        templ->SetViewCone(v);
        templ->SetSteeringRadius(v);
        templ->SetMaxPushForce(v);
        templ->SetEyePosition(VECTOR3(v, v, v));
        templ->SetMinFiringTime(v);
        config->SetLookForwardXLimits(VECTOR2(v, -v));
        config->SetLookForwardZLimits(VECTOR2(4.0f, v));
        config->SetLookForwardSpeed(v);
        config->SetReviveDistance(v);
        f.SetFighterTemplate(LITESTRING("hero"));
        auto* target = Make<DESTRUCTIBLE>("target");
        target->alive = true;
        target->SetPos(VECTOR3(v, 0, 15));
        for (int32_t mode : {1, 2, 4, 5, 6, 7, 8, 99}) {
            const std::string what = std::to_string(v) + " mode " + std::to_string(mode);
            for (bool ai : {false, true}) {
                Place(f, VECTOR3(10, 0, 15));
                f.SetAIControlled(ai);
                f.aiStrategy = AI_FOLLOWSQUAD;
                f.aiMode = mode;
                f.lockedTarget = target->id;
                f.aiReviveTarget = target->id;
                world.cameraHeading = v;
                world.view = [](const VECTOR3&, const VECTOR3&) { return 2; };
                Stick("input/up", "input/down", v);
                input.held["0input/aimright"] = v;
                for (int i = 0; i < 100; ++i) {
                    Frame(&f, 0.05f);
                    f.StepMovement(0.05f);
                }
                EXPECT_TRUE(std::isfinite(f.heading)) << what;
                EXPECT_TRUE(std::isfinite(f.moveSpeed)) << what;
                const VECTOR3 d = f.desiredVelocity;
                EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) << what;
                const VECTOR3 p = f.GetPos();
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << what;
                const VECTOR3 o = f.lookAheadOffset;
                EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z)) << what;
            }
        }
        scene.RemoveActor(target);
    }
}

} // namespace
