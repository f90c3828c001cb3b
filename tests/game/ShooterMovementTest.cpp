// The shooter's movement over a scripted world: the collision response of level, destructible and
// character contacts, ground following and its push-out, ledges and gravity, the keep-in-view
// clamp (NumPy projection as the oracle), blocked movement, stuck detection, and what velocity
// planning hands its avoidance query (Shapely distances as the oracle).
#include "../ShellCommand.h"
#include "DestructibleWorld.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Ammo.h"
#include "game/characters/ShooterWorld.h"
#include "ai/NavAgent.h"
#include "ai/bt/TargetLeaves.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "game/level/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

using namespace vossik_test;

namespace {

// Stands in for the game world behind the shooter, so a test scripts the floor, sphere hits,
// camera and clock as plain fields and reads back what the shooter asked for. Queries get their
// answers from these fields and nothing is simulated, so the geometry in each test must agree with
// itself.
struct SCRIPTEDWORLD : SHOOTERWORLD {
    bool ProbeFloor(const VECTOR3& position, float up, float down, float& height, VECTOR3& normal,
                    float step) override
    {
        // Counted before the floor is looked at, so a miss is a probe too and zero means the
        // shooter never asked.
        ++probes;
        // Both outputs get values even on a miss: a height one step below the position and an
        // upright normal.
        height = position.y - step;
        normal = VECTOR3(0.0f, 1.0f, 0.0f);
        if (!hasFloor)
            return false;
        // With floorAbove the floor moves along with the shooter: position.y 2 and floorHeight 0.6
        // give 2.6. Without it floorHeight is an absolute height, whatever the position.
        height = floorAbove ? position.y + floorHeight : floorHeight;
        normal = floorNormal;
        return true;
    }
    bool SphereTest(const VECTOR3& centre, float radius, int32_t mask, COLLISIONCONTACTLIST& out) override
    {
        // The list comes from the caller, so hits of an earlier query are dropped before the
        // scripted ones are appended.
        out.Clear();
        lastMask = mask;
        lastRadius = radius;
        for (const COLLISIONRESULT& r : sphere)
            out.results[out.count++] = r;
        return out.count > 0;
    }
    int32_t CameraMode(const SHOOTER&) override { return mode; }
    bool CameraViewProjection(const SHOOTER&, MATRIX4& out) override
    {
        if (!hasCamera)
            return false;
        out = viewProjection;
        return true;
    }
    float PlayTime() override { return playTime; }
    bool IsPlaying() override { return true; }

    bool hasFloor = false;
    bool floorAbove = false; // floorHeight is relative to the position
    float floorHeight = 0.0f;
    VECTOR3 floorNormal{0.0f, 1.0f, 0.0f};
    int probes = 0;
    std::vector<COLLISIONRESULT> sphere;
    // Like lastRadius, starts at -1, which stays until the first sphere query and so shows that
    // none was made.
    int32_t lastMask = -1;
    float lastRadius = -1.0f;
    int32_t mode = 0;
    bool hasCamera = false;
    MATRIX4 viewProjection;
    float playTime = 100.0f;
};

// Takes the place of the avoidance query and keeps what velocity planning hands it. Planning
// resets it before filling it, so the two lists describe the latest plan, while samples keeps
// counting across plans.
struct RECORDAVOIDANCE : SHOOTERAVOIDANCE {
    struct CIRCLE {
        VECTOR3 pos;
        float radius;
        VECTOR3 vel;
        VECTOR3 desired;
        float distSq;
    };
    void Reset() override
    {
        circles.clear();
        segments.clear();
    }
    void AddCircle(const VECTOR3& pos, float radius, const VECTOR3& vel, const VECTOR3& desired, float distSq) override
    {
        circles.push_back({pos, radius, vel, desired, distSq});
    }
    void AddSegment(const VECTOR3& start, const VECTOR3& end, float distSq) override
    {
        // Reuses CIRCLE for a wall: the end point goes into vel, and radius and desired are left
        // at zero.
        segments.push_back({start, 0.0f, end, VECTOR3(), distSq});
    }
    VECTOR3 Sample(const VECTOR3&, float, float, const VECTOR3&, const VECTOR3& desired) override
    {
        ++samples;
        // Echoing the desired velocity acts as an unobstructed world; setting useAnswer with a
        // zero answer acts as a shooter that is fully hemmed in.
        return useAnswer ? answer : desired;
    }
    std::vector<CIRCLE> circles;
    std::vector<CIRCLE> segments; // start in pos, end in vel
    int samples = 0;
    bool useAnswer = false;
    VECTOR3 answer;
};

void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Fixture that plugs the scripted world and the recorder into the shooter's global hooks for the
// length of one test. Tests write the public fields of a SHOOTER directly, call one movement
// method and compare the fields afterwards.
struct ShooterMovement : ::testing::Test, DESTRUCTIBLEWORLD {
    ShooterMovement()
    {
        SetShooterWorld(&world);
        SetShooterAvoidance(&avoidance);
        // Discards errors collected during set-up, so that what is gathered later belongs to the
        // test.
        errors.Take();
    }
    ~ShooterMovement() override
    {
        // Members are destroyed before the base classes, so hooks left set would point at dead
        // objects while the base still tears down its scene.
        SetShooterWorld(nullptr);
        SetShooterAvoidance(nullptr);
    }
    SHOOTER* Make(const char* name, const VECTOR3& p = VECTOR3())
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        // Activation and deactivation are manual, so the shooter's active state is in the hands of
        // the test and not of any automatic rule.
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        s->SetPos(p);
        return s;
    }
    LEVEL* MakeLevel()
    {
        auto* level = dynamic_cast<LEVEL*>(scene.CreateActor(LEVEL::s_actorTypeIndex));
        level->OnCreate();
        return level;
    }
    static COLLISIONCONTACT Contact(const SHOOTER* other, const VECTOR3& normal, float depth)
    {
        COLLISIONCONTACT c;
        // With a null other the id stays unset, which is how these tests describe plain level
        // geometry.
        if (other)
            c.other = other->id;
        c.normal = normal;
        c.depth = depth;
        return c;
    }

    SCRIPTEDWORLD world;
    RECORDAVOIDANCE avoidance;
};

// The correction is a velocity, depth divided by the time step: 0.1 over 0.02 s gives 5 along the
// normal. What planned and fall velocity lose depends on the sign of their dot product with the
// normal. (-2, 0, 1) gives 2 and loses its x part; (2, 0, 1) gives -2 and is kept.
TEST_F(ShooterMovement, WallContactCorrectsAndRemovesOnlyTheVelocityIntoIt)
{
    struct CASE {
        VECTOR3 planned;
        VECTOR3 plannedAfter;
    };
    // The normal points out of the wall towards the shooter's side (-x).
    const CASE cases[] = {
        {VECTOR3(-2, 0, 1), VECTOR3(0, 0, 1)}, // along the normal: removed
        {VECTOR3(2, 0, 1), VECTOR3(2, 0, 1)},  // away from it: kept
        {VECTOR3(0, 0, 3), VECTOR3(0, 0, 3)},
    };
    SHOOTER* s = Make("s");
    for (const CASE& c : cases) {
        s->plannedVelocity = c.planned;
        // The dot product with the normal is 1, so x goes, while the -2 of falling is
        // perpendicular to it and survives.
        s->fallVelocity = VECTOR3(-1, -2, 0);
        s->levelContacts = {Contact(nullptr, VECTOR3(-1, 0, 0), 0.1f)};
        s->ResolveCollisions(0.02f, 500.0f);
        ExpectNear(s->correction, VECTOR3(-0.1f / 0.02f, 0, 0));
        ExpectNear(s->plannedVelocity, c.plannedAfter);
        ExpectNear(s->fallVelocity, VECTOR3(0, -2, 0));
        EXPECT_TRUE(s->levelContacts.empty());
    }
    // Two walls: the average normal, the deepest depth projected on it.
    s->plannedVelocity = VECTOR3();
    s->levelContacts = {Contact(nullptr, VECTOR3(1, 0, 0), 0.2f), Contact(nullptr, VECTOR3(0, 0, 1), 0.1f)};
    s->ResolveCollisions(0.1f, 500.0f);
    const float h = std::sqrt(0.5f);
    // The deepest contact, 0.2 along x, counts for 0.2 * 0.7071 = 0.1414 along the diagonal
    // normal. Over 0.1 s that is a speed of 1.414, hence a correction of (1, 0, 1).
    ExpectNear(s->correction, VECTOR3(h, 0, h) * (0.2f * h / 0.1f));
}

// Character contacts push at a fixed speed here, not at depth over time: 0.2 over 0.02 s would be
// 10 per second for a wall, but 3 is expected. Both sides resolve their own contact, so the pair
// parts at 6 per second.
TEST_F(ShooterMovement, OverlappingCharactersSeparateAtThreePerSecondEach)
{
    SHOOTER* a = Make("a", VECTOR3(0, 0, 0));
    SHOOTER* b = Make("b", VECTOR3(0.4f, 0, 0));
    SHOOTER* dead = Make("dead");
    dead->alive = false;
    // The dead shooter's contact and the one with zero depth both point along z; a z part in the
    // result would show that one of them was counted.
    a->characterContacts = {Contact(b, VECTOR3(-1, 0, 0), 0.2f), Contact(dead, VECTOR3(0, 0, 1), 0.5f),
                            Contact(b, VECTOR3(0, 0, 1), 0.0f)};
    b->characterContacts = {Contact(a, VECTOR3(1, 0, 0), 0.2f)};
    a->ResolveCollisions(0.02f, 500.0f);
    b->ResolveCollisions(0.02f, 500.0f);
    ExpectNear(a->correction, VECTOR3(-3, 0, 0));
    ExpectNear(b->correction, VECTOR3(3, 0, 0));
    EXPECT_TRUE(a->characterContacts.empty());

    // A level contact in the same step: the characters are dropped unread.
    a->levelContacts = {Contact(nullptr, VECTOR3(0, 0, 1), 0.02f)};
    a->characterContacts = {Contact(b, VECTOR3(-1, 0, 0), 0.2f)};
    a->ResolveCollisions(0.02f, 500.0f);
    // The level contact alone gives 0.02 / 0.02 = 1 along z. An x part would mean the character
    // push had been added.
    ExpectNear(a->correction, VECTOR3(0, 0, 1));
    EXPECT_TRUE(a->characterContacts.empty());

    // CollisionLocks: level and destructibles emptied unread, characters still push.
    a->collisionLocks = 1;
    // Deep enough to be obvious if it were read: 0.5 over 0.02 s would add 25 along z.
    a->levelContacts = {Contact(nullptr, VECTOR3(0, 0, 1), 0.5f)};
    a->characterContacts = {Contact(b, VECTOR3(-1, 0, 0), 0.2f)};
    a->ResolveCollisions(0.02f, 500.0f);
    ExpectNear(a->correction, VECTOR3(-3, 0, 0));
    EXPECT_TRUE(a->levelContacts.empty());
}

// AddContact sorts contacts into three lists by the type string. Until the shooter's age reaches
// the template's no-collision time, character types are dropped, while world contacts are taken
// from the start.
TEST_F(ShooterMovement, YoungShooterPassesCharactersOnly)
{
    SHOOTERMASTER templ("t", nullptr);
    // The ages 0.2 and 0.25 used below lie on either side of this default, so a changed default
    // must stop the test here.
    ASSERT_EQ(templ.GetNoCollisionTime(), 0.25f);
    SHOOTER* s = Make("s");
    s->ApplyShooterTemplate(&templ);
    SHOOTER* other = Make("other");
    DESTRUCTIBLE* crate = MakeActor("crate", "");
    s->shooterAge = 0.2f;
    for (const char* type : {"FIGHTER", "SPIRIT", "VEHICLE"})
        s->AddContact(other, type, Contact(other, VECTOR3(1, 0, 0), 0.1f), true);
    s->AddContact(crate, "DESTRUCTIBLE", Contact(nullptr, VECTOR3(1, 0, 0), 0.1f), true);
    s->AddContact(crate, "DOOR", Contact(nullptr, VECTOR3(1, 0, 0), 0.1f), true);
    s->AddContact(crate, "PLATFORM", Contact(nullptr, VECTOR3(0, 1, 0), 0.0005f), true);
    s->AddContact(crate, "PLATFORM", Contact(nullptr, VECTOR3(0, 1, 0), 0.3f), false); // no valid depth
    s->AddContact(crate, "HIDE", Contact(nullptr, VECTOR3(0, 1, 0), 0.3f), true);
    EXPECT_TRUE(s->characterContacts.empty());
    // Five contacts were reported with the crate and three remain: two here and one in the level
    // list.
    EXPECT_EQ(s->destructibleContacts.size(), 2u);
    ASSERT_EQ(s->levelContacts.size(), 1u);
    // Neither 0.0005 nor 0.3 as passed in: the depth stored is 0.001.
    EXPECT_EQ(s->levelContacts[0].depth, 0.001f);
    // The contact was built without an id, so AddContact filled it in from the actor passed as its
    // first argument.
    EXPECT_EQ(s->levelContacts[0].other, crate->id);
    // The limit is inclusive: at exactly 0.25 the same kind of contact is accepted.
    s->shooterAge = 0.25f;
    s->AddContact(other, "SPIRIT", Contact(other, VECTOR3(1, 0, 0), 0.1f), true);
    EXPECT_EQ(s->characterContacts.size(), 1u);
    s->ClearContacts();
    EXPECT_TRUE(s->characterContacts.empty() && s->levelContacts.empty() && s->destructibleContacts.empty());
}

// A locked shooter moves by the sum of planned and fall velocity, (1, -2, 0) for 0.1 s, straight
// down through any floor since none is looked for.
TEST_F(ShooterMovement, CollisionLocksMoveByPlannedAndFallWithoutProbe)
{
    SHOOTER* s = Make("s", VECTOR3(0, 5, 0));
    s->collisionLocks = 1;
    s->plannedVelocity = VECTOR3(1, 0, 0);
    s->fallVelocity = VECTOR3(0, -2, 0);
    // Large on purpose: a correction that leaked into the move would be plain in both velocity and
    // position. It must be cleared unused, or it would act once the lock is lifted.
    s->correction = VECTOR3(9, 9, 9);
    world.hasFloor = true;
    s->IntegrateMovement(0.1f, 0.5f, false);
    EXPECT_EQ(world.probes, 0);
    ExpectNear(s->GetVel(), VECTOR3(1, -2, 0));
    ExpectNear(s->GetPos(), VECTOR3(0.1f, 4.8f, 0));
    EXPECT_EQ(s->correction, VECTOR3());
    ExpectNear(s->fallVelocity, VECTOR3(0, -2, 0)); // no gravity change
}

// With a step of 0.5, a floor 0.6 above the feet is too high to climb. The shooter is moved
// directly instead of through its velocity, and every velocity is zeroed so that it doesn't run on
// into the slope.
TEST_F(ShooterMovement, FloorAboveAStepPushesOut)
{
    SHOOTER* s = Make("s", VECTOR3(1, 2, 3));
    s->grounded = true;
    s->plannedVelocity = VECTOR3(1, 0, 0);
    s->fallVelocity = VECTOR3(0.5f, 0, 0);
    s->correction = VECTOR3(0, 0, 1);
    world.hasFloor = true;
    world.floorAbove = true;
    world.floorHeight = 0.6f;
    world.floorNormal = VECTOR3(0.6f, 0.8f, 0.0f);
    s->IntegrateMovement(0.02f, 0.5f, false);
    // The move goes toward +x, where the floor normal leans, and up by 0.5, the size of the step
    // and not the full 0.6 to the floor. The planned x and the correction's z add nothing.
    ExpectNear(s->GetPos(), VECTOR3(1.75f, 2.5f, 3));
    EXPECT_EQ(s->GetVel(), VECTOR3());
    EXPECT_EQ(s->plannedVelocity, VECTOR3());
    EXPECT_EQ(s->fallVelocity, VECTOR3());
    EXPECT_EQ(s->correction, VECTOR3());
    EXPECT_TRUE(s->grounded);

    // Within a step: it stays on the floor, its vertical speed reaching the floor this step.
    world.floorHeight = 0.2f;
    // The push-out above zeroed the planned velocity, so it has to be set again.
    s->plannedVelocity = VECTOR3(1, 0, 0);
    const VECTOR3 before = s->GetPos();
    s->IntegrateMovement(0.1f, 0.5f, false);
    // Climbing 0.2 in 0.1 s takes a vertical speed of 2; the planned horizontal speed is
    // unaffected.
    ExpectNear(s->GetVel(), VECTOR3(1, 2, 0));
    ExpectNear(s->GetPos(), before + VECTOR3(0.1f, 0.2f, 0));
}

// When the floor disappears under a grounded shooter, its planned velocity becomes the horizontal
// part of the fall velocity. From then on x and z decay by half per second, while gravity adds to
// y without decay.
TEST_F(ShooterMovement, LedgeCarriesThePlannedVelocityOnceThenDecays)
{
    LEVEL* level = MakeLevel();
    level->SetGravity(-20.0f);
    SHOOTER* s = Make("s", VECTOR3(0, 10, 0));
    s->grounded = true;
    s->plannedVelocity = VECTOR3(2, 0, -1);
    const float dt = 0.1f;
    s->IntegrateMovement(dt, 0.5f, false);
    EXPECT_FALSE(s->grounded);
    // For one step of 0.1 s the factor is 0.95, giving (1.9, -2, -0.95).
    ExpectNear(s->fallVelocity, VECTOR3(2 * (1 - 0.5f * dt), -20 * dt, -1 * (1 - 0.5f * dt)));
    s->IntegrateMovement(dt, 0.5f, false);
    const float k = (1 - 0.5f * dt) * (1 - 0.5f * dt);
    // Two steps give 0.95 * 0.95 = 0.9025, so x is 1.805 and y is -4. Carrying the planned
    // velocity over again would add another 2 to x.
    ExpectNear(s->fallVelocity, VECTOR3(2 * k, -40 * dt, -1 * k));
    // In the air the shooter moves by the fall velocity alone; the planned velocity is not added
    // on top.
    ExpectNear(s->GetVel(), s->fallVelocity);

    // Landing on a floor above the feet: the fall velocity goes.
    world.hasFloor = true;
    world.floorAbove = true;
    world.floorHeight = 0.05f;
    s->IntegrateMovement(dt, 0.5f, false);
    EXPECT_TRUE(s->grounded);
    EXPECT_EQ(s->fallVelocity, VECTOR3());
}

// A sphere hit is turned into a horizontal push against the hit normal, and avoidBlocked selects
// which mask the query uses.
TEST_F(ShooterMovement, SphereTestPushesHorizontallyWithTheMaskOfHitProps)
{
    SHOOTER* s = Make("s");
    s->feetScale = VECTOR3(1.2f, 1, 1);
    COLLISIONRESULT r;
    // Sloped, to show that the vertical part is removed and the rest brought back to unit length:
    // depth 0.05 over 0.1 s gives a full 0.5 along -x, not 0.5 * 0.6 = 0.3.
    r.normal = VECTOR3(0.6f, 0.8f, 0.0f);
    r.depth = 0.05f;
    world.sphere = {r};
    world.hasFloor = true;
    world.floorHeight = 0.0f;
    s->grounded = true;
    s->IntegrateMovement(0.1f, 0.5f, false);
    // avoidBlocked has not been touched yet, so this relies on its default being non-zero.
    EXPECT_EQ(world.lastMask, kSphereMaskWithProps);
    // Half of feetScale.x, 1.2.
    EXPECT_FLOAT_EQ(world.lastRadius, 0.6f);
    ExpectNear(s->GetVel(), VECTOR3(-0.5f, 0, 0));
    s->avoidBlocked = 0;
    s->IntegrateMovement(0.1f, 0.5f, false);
    EXPECT_EQ(world.lastMask, kSphereMaskCharacters);
}

// The feet collider is a copy of its template on the actor: it follows the shooter at the offset
// and scale, takes part in the collider queries as the shooter's, and goes with deactivation.
TEST_F(ShooterMovement, FeetColliderFollowsTheShooterUntilDeactivated)
{
    // As in the game, the kind reads a template file: names it does not hold stay unknown.
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02 | kKindHasTemplateFile);
    auto* feet = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("player/feet"));
    feet->SetPrimitiveType(CPRIMITIVE3::kSphere);
    // The same bits are passed as the mask of the segment query below; with no bit in common the
    // query would not find the feet.
    feet->SetCollisionGroup(0x40);
    SHOOTER* s = Make("s", VECTOR3(3, 0, 4));
    s->SetFeetCollider("player/feet", VECTOR3(0, 0.5f, 0), VECTOR3(0.8f, 0.8f, 0.8f));
    ASSERT_TRUE(s->feetTemplate.IsSet());
    auto* copy = dynamic_cast<CPRIMITIVE3RESOURCE*>(registry->GetResourceById(s->feetInstance));
    ASSERT_NE(copy, nullptr);
    // The owner is what lets a collider hit be traced back to the shooter; the segment helper
    // below depends on it.
    EXPECT_EQ(copy->ownerActor, s->id);
    EXPECT_EQ(copy->offsetPosition, VECTOR3(0, 0.5f, 0));
    EXPECT_EQ(copy->offsetScale, VECTOR3(0.8f, 0.8f, 0.8f));
    EXPECT_TRUE(copy->Active());

    // Which actor a segment at height 0.5 along z through x meets among the colliders.
    auto owner = [&](float x) {
        std::vector<COLLISIONRESULT> hits;
        colliders->CollideSegment(VECTOR3(x, 0.5f, 0), VECTOR3(x, 0.5f, 8), 0x40, hits, 4, nullptr);
        const auto* hit = hits.empty() ? nullptr : dynamic_cast<ATTACHABLERESOURCE*>(hits[0].collider);
        return hit ? hit->ownerActor : SAFEID();
    };
    // The collider's place is brought up to date here and not by SetPos, so each move or
    // activation below is followed by an update before the next query.
    colliders->Update();
    EXPECT_EQ(owner(3.0f), s->id);
    EXPECT_FALSE(owner(4.0f).IsSet()); // a sphere 0.8 across
    s->SetPos(VECTOR3(10, 0, 4));
    colliders->Update();
    EXPECT_FALSE(owner(3.0f).IsSet());
    EXPECT_EQ(owner(10.0f), s->id);

    // Kept because deactivation clears feetInstance. The old id is needed to show that the copy
    // has left the registry and is not merely switched off.
    const SAFEID first = s->feetInstance;
    s->SetActive(false);
    EXPECT_FALSE(s->feetInstance.IsSet());
    EXPECT_EQ(registry->GetResourceById(first), nullptr);
    colliders->Update();
    EXPECT_FALSE(owner(10.0f).IsSet());
    // The template reference outlives the deactivation, so a new copy is made without another
    // SetFeetCollider.
    s->SetActive(true);
    colliders->Update();
    EXPECT_EQ(owner(10.0f), s->id);

    // An unknown template leaves the shooter without feet.
    s->SetFeetCollider("player/none", VECTOR3(), VECTOR3(1, 1, 1));
    // The earlier feet must go as well: a failed lookup does not leave the previous collider in
    // place.
    EXPECT_FALSE(s->feetInstance.IsSet());
    colliders->Update();
    EXPECT_FALSE(owner(10.0f).IsSet());
}

// Builds a camera and a start point from which one step ends near the right edge of the view, then
// compares the clamped velocity with the one the Python script computes from the same matrix.
TEST_F(ShooterMovement, KeepInViewHoldsTheNextPointInsideTheView)
{
    LEVEL* level = MakeLevel();
    // Play times 1.5 and 2.0 are tried against this wait; the clamp already applies when they are
    // equal.
    level->SetWaitTimeOnStartGame(2.0f);
    MATRIX4 view, projection;
    view.LookAtLH(VECTOR3(0, 12, -10), VECTOR3(0, 0, 0), VECTOR3(0, 1, 0));
    projection.PerspectiveFovLH(0.9f, 16.0f / 9.0f, 1.0f, 60.0f);
    MATRIX4::Multiply(view, projection, world.viewProjection);
    world.hasCamera = true;
    world.hasFloor = true;

    // A point that projects at x = 0.8, reached by the planned velocity this step.
    const float dt = 0.25f;
    const VECTOR3 planned(1.0f, 0.0f, 0.5f);
    MATRIX4 inverse;
    MATRIX4::GetInverse(world.viewProjection, inverse);
    VECTOR3 edge;
    // Working backwards from projected to world space puts the end point of the step exactly at x
    // = 0.8. The start is then one step earlier, edge minus (0.25, 0, 0.125).
    MATRIX4::TransformCoord(edge, VECTOR3(0.8f, 0.1f, 0.5f), inverse);
    const VECTOR3 start = edge - planned * dt;
    // An absolute height level with the start, so following the floor adds no vertical speed.
    world.floorHeight = start.y;

    struct CASE {
        float playTime;
        bool clamped;
    };
    std::ostringstream in;
    // Nine significant digits are enough to write a float and read the same value back.
    in.precision(9);
    std::vector<VECTOR3> got;
    for (const CASE c : {CASE{1.5f, false}, CASE{2.0f, true}}) {
        SHOOTER* s = Make(c.clamped ? "late" : "early", start);
        s->grounded = true;
        s->plannedVelocity = planned;
        world.playTime = c.playTime;
        s->IntegrateMovement(dt, 0.5f, true);
        if (!c.clamped) {
            ExpectNear(s->GetVel(), planned, 1e-4f); // not before WaitTimeOnStartGame
            continue;
        }
        EXPECT_EQ(s->GetVel().y, 0.0f); // the vertical velocity is not changed
        got.push_back(s->GetVel());
        // One line for the script holds 23 numbers: 16 of the matrix, then start, planned velocity
        // and time step. The script has to read them in this order.
        for (int i = 0; i < 16; ++i)
            in << world.viewProjection.m[i] << ' ';
        in << start.x << ' ' << start.y << ' ' << start.z << ' ' << planned.x << ' ' << planned.y << ' '
           << planned.z << ' ' << dt << '\n';
    }
    // Without the flag nothing is held.
    SHOOTER* free = Make("free", start);
    // The play time is still 2.0 from the last case, so here it is the missing flag alone that
    // turns the clamp off.
    free->grounded = true;
    free->plannedVelocity = planned;
    free->IntegrateMovement(dt, 0.5f, false);
    ExpectNear(free->GetVel(), planned, 1e-4f);

    const std::string path = dir + "view.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/shooter_oracle.py view " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    double vx = 0, vz = 0;
    ASSERT_TRUE(out >> vx >> vz);
    ASSERT_EQ(got.size(), 1u);
    // Absolute tolerance up to a magnitude of 1 and relative above it.
    EXPECT_NEAR(got[0].x, vx, 1e-4 * std::fmax(1.0, std::fabs(vx)));
    EXPECT_NEAR(got[0].z, vz, 1e-4 * std::fmax(1.0, std::fabs(vz)));
    EXPECT_LT(got[0].x, planned.x); // held back toward the view
}

// Movement is blocked while the timer is above zero or in camera mode 1 or 3; mode 2 and a timer
// below zero leave it free. SetMoveDirection and PlanVelocity both honour the block.
TEST_F(ShooterMovement, BlockedMovementOrCameraModeZeroesTheDesiredVelocity)
{
    SHOOTER* s = Make("s");
    s->runSpeed = 4.0f;
    s->speedFactor = 0.5f;
    s->SetMoveDirection(VECTOR3(1, 0, 0));
    // Direction times runSpeed times speedFactor: 4 * 0.5 = 2.
    EXPECT_EQ(s->desiredVelocity, VECTOR3(2, 0, 0));
    struct CASE {
        float blockTimer;
        int32_t mode;
        bool blocked;
    };
    for (const CASE c : {CASE{0.5f, 0, true}, CASE{0.0f, 1, true}, CASE{0.0f, 3, true}, CASE{0.0f, 2, false},
                         CASE{-0.1f, 0, false}}) {
        s->movementBlockTimer = c.blockTimer;
        world.mode = c.mode;
        EXPECT_EQ(s->IsMovementBlocked(), c.blocked);
        s->SetMoveDirection(VECTOR3(0, 0, 1));
        EXPECT_EQ(s->desiredVelocity, c.blocked ? VECTOR3() : VECTOR3(0, 0, 2));
        // A marker value no direction here could produce, so a zero afterwards must have been
        // written by PlanVelocity.
        s->plannedVelocity = VECTOR3(5, 5, 5);
        s->SetAIControlled(true);
        s->PlanVelocity(0.1f);
        if (c.blocked) {
            EXPECT_EQ(s->plannedVelocity, VECTOR3());
        }
    }
    // The command sets the timer, which the step counts down.
    SRESULT result;
    SRESULT args[2];
    args[1].SetFloat(0.3f);
    s->CmdBlockMovement(result, CMDARGS(args, 2, 1, SAFEID()));
    // The last case left the timer at -0.1; had the command added to it, this would read 0.2.
    EXPECT_FLOAT_EQ(s->movementBlockTimer, 0.3f);
}

// Time counts toward being stuck when the query answers with no movement although some is desired.
// The total runs 0.4, 0.4 after the free step, 0.45 and then 0.55, which is past the limit.
TEST_F(ShooterMovement, StuckAfterMoreThanHalfASecondAccumulated)
{
    SHOOTER* s = Make("s");
    s->velocityPlanning = VP_AVOID_ALL;
    s->desiredVelocity = VECTOR3(1, 0, 0);
    avoidance.useAnswer = true;
    avoidance.answer = VECTOR3();
    s->PlanVelocity(0.2f);
    s->PlanVelocity(0.2f);
    EXPECT_FALSE(s->stuck);
    avoidance.useAnswer = false; // free for a step: the timer is not reset
    s->PlanVelocity(0.2f);
    // The free step adds nothing either, or the total would be 0.6 by now.
    EXPECT_FALSE(s->stuck);
    avoidance.useAnswer = true;
    s->PlanVelocity(0.05f);
    EXPECT_FALSE(s->stuck); // exactly 0.45
    s->PlanVelocity(0.1f);
    EXPECT_TRUE(s->stuck);
    // While stuck the planning is bypassed and the timer counts down.
    const int samples = avoidance.samples;
    s->PlanVelocity(0.3f);
    EXPECT_EQ(avoidance.samples, samples);
    // The query would still answer zero, so a shooter that is stuck gets moving by ignoring it.
    EXPECT_EQ(s->plannedVelocity, s->desiredVelocity);
    EXPECT_TRUE(s->stuck);
    s->PlanVelocity(0.3f);
    EXPECT_FALSE(s->stuck);
    // 0.55 less two steps of 0.3 would be -0.05; the timer stops at zero and the flag is cleared
    // with it.
    EXPECT_EQ(s->stuckTimer, 0.0f);
}

// Follows what planning hands to the query: circles for shooters and moved obstacles, segments for
// nearby walls. The planning shooter itself and dead ones are left out, and who else counts
// depends on velocityPlanning.
TEST_F(ShooterMovement, PlanningAddsLivingTeamCirclesMovedObstaclesAndFrontWalls)
{
    SHOOTER* s = Make("s", VECTOR3(0.5f, 0, -1));
    SHOOTER* mate = Make("mate", VECTOR3(3, 0, 0));
    SHOOTER* deadMate = Make("deadMate", VECTOR3(4, 0, 0));
    deadMate->alive = false;
    SHOOTER* enemy = Make("enemy", VECTOR3(0, 0, 5));
    enemy->SetTeam(TEAM_PLAYER0);
    mate->steeringRadius = 0.7f;
    mate->SetVel(VECTOR3(1, 0, 0));
    mate->desiredVelocity = VECTOR3(0, 0, 1);

    s->velocityPlanning = VP_AVOID_TEAM;
    s->desiredVelocity = VECTOR3(1, 0, 0);
    s->PlanVelocity(0.1f);
    ASSERT_EQ(avoidance.circles.size(), 1u);
    // Refers into the recorder's vector, which the next plan clears, so it must not be read after
    // that.
    const RECORDAVOIDANCE::CIRCLE& c = avoidance.circles[0];
    EXPECT_EQ(c.pos, mate->GetPos());
    EXPECT_EQ(c.radius, 0.7f);
    EXPECT_EQ(c.vel, VECTOR3(1, 0, 0));
    EXPECT_EQ(c.desired, VECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(c.distSq, 2.5f * 2.5f + 1.0f);

    s->velocityPlanning = VP_AVOID_ALL;
    s->PlanVelocity(0.1f);
    // Avoiding all adds the enemy to the mate; the dead mate stays out.
    EXPECT_EQ(avoidance.circles.size(), 2u);

    // A platform that moved off its registered obstacles: radius 1, its velocity for both.
    DESTRUCTIBLE* crate = MakeActor("crate", "");
    crate->SetCanBePlatform(true);
    // The position has to change before CheckObstacleMoved, which puts the crate in the shared
    // list that planning reads.
    crate->SetPos(VECTOR3(0.5f, 0, 2));
    crate->CheckObstacleMoved();
    ASSERT_EQ(DESTRUCTIBLE::MovedObstacles().size(), 1u);
    crate->SetVel(VECTOR3(0, 0, -2));
    s->PlanVelocity(0.1f);
    ASSERT_EQ(avoidance.circles.size(), 3u);
    // Obstacles come after the two shooters in the list.
    const RECORDAVOIDANCE::CIRCLE& moved = avoidance.circles[2];
    EXPECT_EQ(moved.pos, VECTOR3(0.5f, 0, 2));
    EXPECT_EQ(moved.radius, 1.0f);
    EXPECT_EQ(moved.vel, VECTOR3(0, 0, -2));
    EXPECT_EQ(moved.desired, VECTOR3(0, 0, -2));
    // From z = -1 to z = 2 at the same x is 3, squared 9.
    EXPECT_FLOAT_EQ(moved.distSq, 9.0f);
    // The game's pre-update empties the list once every shooter planned.
    SHOOTER::PreUpdateShooters(0.1f);
    EXPECT_TRUE(DESTRUCTIBLE::MovedObstacles().empty());

    // The wall (0, 0)-(1, 0) in x and z: kept in front of it, dropped behind it.
    struct CASE {
        VECTOR3 position;
        bool kept;
    };
    // Squared distances are 1, 2 (to the end point (1, 0), not to the endless line) and 0.34 =
    // 0.25 + 0.09. The third ignores the height of 0.3, which would make it 0.43. The last two
    // have positive z and are behind the wall, one of them beyond its end.
    const CASE cases[] = {{VECTOR3(0.5f, 0, -1), true},
                          {VECTOR3(2, 0, -1), true},
                          {VECTOR3(-0.5f, 0.3f, -0.3f), true},
                          {VECTOR3(0.5f, 0, 1), false},
                          {VECTOR3(-3, 0, 2), false}};
    std::ostringstream in;
    in.precision(9);
    std::vector<float> distances;
    for (const CASE& k : cases) {
        s->SetPos(k.position);
        NAVAGENT& agent = s->Agent();
        agent.pos = k.position;
        agent.wallCentre = k.position; // fresh: no refresh
        agent.wallCount = 1;
        // Start point, then end point, three coordinates each.
        const float wall[6] = {0, 0, 0, 1, 0, 0};
        std::copy(wall, wall + 6, agent.walls);
        s->PlanVelocity(0.1f);
        ASSERT_EQ(avoidance.segments.size(), k.kept ? 1u : 0u) << k.position.x << " " << k.position.z;
        if (k.kept) {
            // Collected in the same order as the lines written for the script, since its answers
            // are matched by position.
            distances.push_back(avoidance.segments[0].distSq);
            in << "0 0 1 0 " << k.position.x << ' ' << k.position.z << '\n';
        }
    }
    const std::string path = dir + "segments.txt";
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/shooter_oracle.py segment " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    for (float d : distances) {
        double expected = -1;
        ASSERT_TRUE(out >> expected);
        EXPECT_NEAR(d, expected, 1e-5);
    }
}

// Records each movement step and still runs the real one, so its effects on the shooter can be
// checked too.
struct STEPPINGSHOOTER : SHOOTER {
    void StepMovement(float dt) override
    {
        steps.push_back(dt);
        SHOOTER::StepMovement(dt);
    }
    std::vector<float> steps;
};

// The per-frame pass does two separate things: it plans velocities for AI-controlled shooters, and
// it runs StepMovement for those with movementStep set, after which their desired velocity is
// zero.
TEST_F(ShooterMovement, PreUpdatePlansForTheAIThenStepsFlaggedShooters)
{
    SHOOTER* ai = Make("ai");
    ai->SetAIControlled(true);
    ai->desiredVelocity = VECTOR3(1, 0, 0);
    SHOOTER* player = Make("player");
    player->SetTeam(TEAM_PLAYER0);
    player->desiredVelocity = VECTOR3(0, 0, 1);
    player->plannedVelocity = VECTOR3(5, 0, 0);
    // A local object, destroyed when the test body ends and so before the fixture takes its hooks
    // away.
    STEPPINGSHOOTER steppingShooter; // outside the scene: the pass walks the team lists
    STEPPINGSHOOTER* stepping = &steppingShooter;
    stepping->SetActivation(ACTIVATION_MANUALLY);
    stepping->SetActive(true);
    stepping->movementStep = 1;
    stepping->desiredVelocity = VECTOR3(0, 0, 2);

    SHOOTER::PreUpdateShooters(0.0f); // no time: nothing
    EXPECT_EQ(ai->plannedVelocity, VECTOR3());
    SHOOTER::PreUpdateShooters(0.05f);
    EXPECT_EQ(ai->plannedVelocity, VECTOR3(1, 0, 0));     // planned (VelocityPlanning None)
    EXPECT_EQ(player->plannedVelocity, VECTOR3(5, 0, 0)); // a player's own locomotion plans
    // A single entry also shows that the call with zero time made no step.
    EXPECT_EQ(stepping->steps, std::vector<float>{0.05f});
    EXPECT_EQ(stepping->desiredVelocity, VECTOR3());
    EXPECT_EQ(ai->desiredVelocity, VECTOR3(1, 0, 0)); // no movement-step flag
}

// The heading is in degrees from +z toward +x, so (1, 0, 1) gives 45. It follows the planned
// velocity and needs faceMovement.
TEST_F(ShooterMovement, RotateToVelocitySetsTheYaw)
{
    SHOOTER* s = Make("s");
    s->velocityPlanning = VP_AVOID_ALL;
    avoidance.useAnswer = true;
    avoidance.answer = VECTOR3(1, 0, 1);
    s->desiredVelocity = VECTOR3(1, 0, 1);
    s->PlanVelocity(0.1f);
    EXPECT_TRUE(NearlyEquals(s->GetForwardVector(), VECTOR3(0, 0, 1))); // flag off: unchanged
    s->faceMovement = 1;
    s->PlanVelocity(0.1f);
    EXPECT_NEAR(s->heading, 45.0f, 1e-4f);
    EXPECT_TRUE(NearlyEquals(s->GetForwardVector(), VECTOR3(1, 0, 1).GetNormalized()));
    avoidance.answer = VECTOR3();
    s->PlanVelocity(0.1f);
    EXPECT_NEAR(s->heading, 45.0f, 1e-4f); // a zero velocity leaves the facing

    // Without a query resolved, the desired velocity as it is.
    SetShooterAvoidance(nullptr);
    s->desiredVelocity = VECTOR3(0, 0, 3);
    // A stuck shooter also gets its desired velocity back unchanged; clearing the flag makes the
    // absent query the one reason for the result.
    s->stuck = false;
    s->PlanVelocity(0.1f);
    EXPECT_EQ(s->plannedVelocity, VECTOR3(0, 0, 3));
}

} // namespace

namespace {

// Enemy projectiles become circles even when planning avoids just the team: the spirit itself is
// not in the list, but its shot is.
TEST_F(ShooterMovement, PlayerPlanningAvoidsEnemyProjectiles)
{
    // The kind must be registered before the template text is loaded and its manager looked up.
    registry->CreateKind(RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, GameTemplateKindFactory("AMMO"));
    Load("AMMO", Object("AMMOMASTER", "spit", P("TimeLife", "0") + P("StartScale", "2")));
    auto* spit = dynamic_cast<AMMOMASTER*>(registry->FindManager("AMMO")->FindMaster("spit"));
    ASSERT_NE(spit, nullptr);
    // The box is off centre. The 0.5 expected below equals half its length in z, not the 0.75 it
    // reaches from the origin; the start scale of 2 then doubles it to 1.
    spit->SetBoundingBox(VECTOR3(-0.25f, -0.25f, -0.25f), VECTOR3(0.25f, 0.25f, 0.75f));
    SHOOTER* spirit = Make("spirit", VECTOR3(0, 0, 8));
    SHOOTER* player = Make("player", VECTOR3(0, 0, 0));
    player->SetTeam(TEAM_PLAYER0);
    player->velocityPlanning = VP_AVOID_TEAM;
    player->desiredVelocity = VECTOR3(1, 0, 0);
    AMMO* shot = AMMO::SetAmmoMaster(spit, spirit);
    AMMO::Fire(VECTOR3(0, 0, 6), shot, nullptr, spirit, VECTOR3(0, 0, 0), 0.0f, 0.0f, nullptr);
    player->PlanVelocity(0.1f);
    ASSERT_EQ(avoidance.circles.size(), 1u);
    const RECORDAVOIDANCE::CIRCLE& c = avoidance.circles[0];
    EXPECT_EQ(c.pos, VECTOR3(0, 0, 6));
    EXPECT_FLOAT_EQ(c.radius, 0.5f * 2.0f); // bounding radius x scale
    EXPECT_EQ(c.vel, shot->GetVel());
    EXPECT_EQ(c.desired, shot->GetVel());
    EXPECT_FLOAT_EQ(c.distSq, 36.0f);
    // The spirit's own planning does not see its team's projectiles.
    spirit->velocityPlanning = VP_AVOID_TEAM;
    spirit->desiredVelocity = VECTOR3(1, 0, 0);
    spirit->PlanVelocity(0.1f);
    // The player is missing as well, being an enemy under team avoidance, so the list is empty.
    EXPECT_TRUE(avoidance.circles.empty());
    // Deactivating the shot is enough to take it out of the next plan.
    shot->SetActive(false);
    player->PlanVelocity(0.1f);
    EXPECT_TRUE(avoidance.circles.empty());
}

} // namespace
