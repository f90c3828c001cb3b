// Movement leaves in one-leaf trees over the fake world and the navigation tests' level: the
// forces of Wander and Circle, Follow's ram and homing runs, Escape's plans, Teleport's
// placements, and the owner-check message of every leaf of the family.
#include "AIFakeWorld.h"

#include "ai/NavRay.h"
#include "ai/TacticalDB.h"
#include "ai/bt/MarkerLeaves.h"
#include "ai/bt/MoveLeaves.h"
#include "ai/bt/TargetLeaves.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

std::string F(float v) { return std::to_string(v); }

// Each axis is compared on its own, so the tolerance is not a limit on the length of the
// difference. A tolerance of 0 asks for exact equality.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Normalising a zero vector or dividing by a zero range can give NaN or infinity. The tests with
// characters on one spot use this to catch both.
bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The owner on team 2 at the origin.
struct MoveLeaves : ::testing::Test {
    BTWORLD world;
    AIFAKEGAME game;
    AIFAKECHARACTER& owner = game.Add(2, VECTOR3(0, 0, 0));
    // The leaves set a velocity of direction times run speed, so dividing by the speed gives the
    // direction back. It needs a frame to have run before, and a run speed other than 0.
    VECTOR3 MoveDirection() const { return owner.desiredVelocity * (1.0f / owner.runSpeed); }
};

// ---- Wander

TEST_F(MoveLeaves, WanderBetweenTheRangesKeepsTheVelocity)
{
    game.Add(0, VECTOR3(4, 0, 0)); // between MinRange 3 and MaxRange 5
    owner.velocity = VECTOR3(0, 0, 2);
    LEAFTREE leaf(world, owner, "BTACTION_WANDERMASTER");
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    ExpectNear(MoveDirection(), VECTOR3(0, 0, 1), 1e-6f, "moving");
    // A standstill must not end the wandering: with no velocity to keep, the leaf has to fall back
    // on the one it saw in the frame before, and it writes that into the velocity itself.
    owner.velocity = VECTOR3();
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    ExpectNear(owner.velocity, VECTOR3(0, 0, 2), 0.0f, "stopped: the remembered velocity");
    ExpectNear(MoveDirection(), VECTOR3(0, 0, 1), 1e-6f, "stopped");
}

// Seeded 1 the start draws 41: favoured index 1 - trunc(-4 x 41 / 32768) = 1. The dead first
// member of team 0 takes that place, so the living one's pull is not doubled.
TEST_F(MoveLeaves, WanderFavouredIndexCountsTheDead)
{
    owner.velocity = VECTOR3(0, 0, 1);
    const struct {
        bool deadFirst;
        float pull; // attraction weight on the living one at 10: 1 x (20 - 10) / 20, doubled when favoured
    } kCases[] = {{true, 0.5f}, {false, 1.0f}};
    for (const auto& c : kCases) {
        // The favoured index counts through the members of the other team, so each case needs a
        // game holding only its own characters.
        AIFAKEGAME local;
        AIFAKECHARACTER& me = local.Add(2, VECTOR3());
        me.velocity = VECTOR3(0, 0, 1);
        if (c.deadFirst)
            local.Add(0, VECTOR3(-3, 0, 0)).alive = false;
        local.Add(0, VECTOR3(10, 0, 0));
        // The draw is made when the leaf starts, inside the first Frame, so seeding here fixes it.
        SeedRandom(1);
        LEAFTREE leaf(world, me, "BTACTION_WANDERMASTER");
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        int32_t favoured = 0;
        EXPECT_TRUE(me.board->GetVariable("WANDER_PRIORITY_TARGET", favoured));
        EXPECT_EQ(favoured, 1);
        // The pull along +X is added to the velocity along +Z: (0.5, 0, 1) when the dead member
        // holds the favoured place, (1, 0, 1) when the living one does. The dead one at -3 adds no
        // force of its own, or the direction would be off.
        ExpectNear(me.desiredVelocity * (1.0f / me.runSpeed), VECTOR3(c.pull, 0, 1).GetNormalized(), 1e-5f);
    }
}

// A force along the velocity gets the jitter: seeded 1 the start draws 41, then jz from 18467
// and jx from 6334, each 0.1 x (2 r / 32767 - 1).
TEST_F(MoveLeaves, WanderJittersAForceAlongTheVelocityZFirst)
{
    game.Add(0, VECTOR3(10, 0, 0)); // favoured (index 1): pull 2 x 0.5 along +X
    owner.velocity = VECTOR3(3, 0, 0);
    SeedRandom(1);
    LEAFTREE leaf(world, owner, "BTACTION_WANDERMASTER");
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    // The second draw gives about 0.0127 for z and the third about -0.0613 for x. Drawing x first
    // would swap the two, and the direction below would no longer match.
    const float jz = 0.1f * (2.0f * 18467.0f / 32767.0f - 1.0f);
    const float jx = 0.1f * (2.0f * 6334.0f / 32767.0f - 1.0f);
    // The jitter turns the force but does not change its strength: the sum is brought back to the
    // length 1.0 that the pull had before.
    const VECTOR3 force = VECTOR3(1.0f + jx, 0, jz).GetNormalized() * 1.0f;
    ExpectNear(MoveDirection(), (force + owner.velocity).GetNormalized(), 1e-5f);
    // 26500 is the fourth number of the sequence, so a draw more or less inside the leaf would
    // show here.
    EXPECT_EQ(Random15(), 26500); // exactly three draws were taken
}

TEST_F(MoveLeaves, WanderStaysFiniteOnTopOfOthersAndWithoutRange)
{
    // At distance 0 there is no direction to push in, and the second character at 2 is inside
    // MinRange, so both close-range cases meet in one frame.
    game.Add(0, VECTOR3(0, 0, 0)); // standing on the owner
    game.Add(1, VECTOR3(2, 0, 0));
    owner.velocity = VECTOR3(1, 0, 0);
    // The attraction weight divides by MaxAttractRange, as in (20 - 10) / 20, so a range of 0 is
    // the case where that division has no result.
    for (const char* range : {"20", "0"}) {
        LEAFTREE leaf(world, owner, "BTACTION_WANDERMASTER", Prop("MaxAttractRange", range));
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        EXPECT_TRUE(Finite(owner.desiredVelocity)) << range;
        EXPECT_FALSE(owner.desiredVelocity.IsZero()) << range;
    }
}

// ---- Circle

// Owner at the origin, the target ahead on +Z: the radial push TargetForce x |dist - 4| points
// at the target beyond StrafeDistance and away inside it; the tangential push is TargetForce
// along +Z turned 90 degrees about up, that is -X, whatever the distance.
TEST_F(MoveLeaves, CircleRadialGrowsWithTheOffsetTangentialDoesNot)
{
    // With distance 1 and force 4 the radial part is 4 x 3 = 12 away from the target, giving (-4,
    // 0, -12). With distance 10 and force 2 it is 12 towards it, giving (-2, 0, 12). At exactly 4
    // it vanishes and only the sideways push is left.
    const struct {
        float dist, force;
    } kCases[] = {{1, 4}, {4, 4}, {6, 4}, {10, 4}, {10, 2}, {2.5f, 1}};
    for (const auto& c : kCases) {
        AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 0, c.dist));
        owner.SetCombatTarget(&target);
        SeedRandom(1); // draw 41: counter-clockwise
        LEAFTREE leaf(world, owner, "BTACTION_CIRCLEMASTER", Prop("TargetForce", F(c.force)));
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        const float radial = c.force * std::fabs(c.dist - 4.0f) * (c.dist >= 4.0f ? 1.0f : -1.0f);
        ExpectNear(MoveDirection(), VECTOR3(-c.force, 0, radial).GetNormalized(), 1e-5f);
        // This is the speed without any bonus: on its first frame the leaf has no earlier target
        // position to derive a speed from.
        EXPECT_FLOAT_EQ(owner.runSpeed, 3.0f);
        // Each case adds a target of its own, so the team is emptied to leave the next one alone
        // in it.
        game.teams[0].clear();
    }
}

TEST_F(MoveLeaves, CircleBonusSmoothsTheTargetsSpeedAlongThePush)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 0, 6));
    owner.SetCombatTarget(&target);
    LEAFTREE leaf(world, owner, "BTACTION_CIRCLEMASTER", Prop("RunSpeed", "2"));
    EXPECT_EQ(leaf.Frame(0.5f), BT_RUNNING);
    EXPECT_FLOAT_EQ(owner.runSpeed, 2.0f); // the target has not moved
    float bonus = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Over a frame of 0.5 s this step is the velocity (2, 0, 1) used in the expected bonus.
        target.position += VECTOR3(1, 0, 0.5f); // 2 units/s in x, 1 in z
        EXPECT_EQ(leaf.Frame(0.5f), BT_RUNNING);
        // The push is read back from the leaf because it changes as the target moves. The run
        // speed already includes the bonus, and dividing by it still leaves a direction of length
        // 1.
        const VECTOR3 push = MoveDirection();
        // Each frame keeps 0.98 of the old bonus and adds about 0.02 of the target's speed along
        // the push. The first time, a speed of 2 along it would add 0.04. The absolute value makes
        // both directions count alike. 0.01999998 is what 1 - 0.98 gives in float.
        bonus = 0.98f * bonus + 0.01999998f * std::fabs(VECTOR3::Dot(VECTOR3(2, 0, 1), push));
        EXPECT_NEAR(owner.runSpeed, 2.0f + bonus, 1e-5f) << i;
    }
    // Without this the loop would also pass if the target always moved at right angles to the push
    // and the bonus stayed 0.
    EXPECT_GT(bonus, 0.0f);
}

TEST_F(MoveLeaves, CircleDirectionComesFromTheBlackboardOnOtherPeers)
{
    // The target stands exactly at StrafeDistance, so there is no radial push and the direction is
    // purely sideways.
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 0, 4));
    const struct {
        bool clockwise;
        float sideX;
    } kCases[] = {{true, 1.0f}, {false, -1.0f}};
    for (const auto& c : kCases) {
        AIFAKECHARACTER& remote = game.Add(2, VECTOR3());
        remote.ownerPeer = 1;
        remote.board = std::make_unique<BLACKBOARD>(&remote);
        // For a character of another peer the turn is not drawn but read from this variable, so
        // both values can be tested without seeding: true must give +X, false -X.
        remote.board->RegisterVariable("CIRCLE_CLOCKWISE_MOVE", c.clockwise);
        remote.SetCombatTarget(&target);
        LEAFTREE leaf(world, remote, "BTACTION_CIRCLEMASTER");
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        ExpectNear(remote.desiredVelocity * (1.0f / remote.runSpeed), VECTOR3(c.sideX, 0, 0), 1e-5f);
        EXPECT_EQ(remote.aiStateEntries, 1);
    }
}

TEST_F(MoveLeaves, CircleWithoutALivingTargetFailsAndOnTopOfItStaysFinite)
{
    LEAFTREE leaf(world, owner, "BTACTION_CIRCLEMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 0, 0));
    // The failed leaf starts again on the next frame and now finds a target, though at distance 0,
    // where the line to it has no direction.
    owner.SetCombatTarget(&target);
    game.Add(0, VECTOR3(0, 0, 0)); // another on the same spot
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    EXPECT_TRUE(Finite(owner.desiredVelocity));
    // The target dies while the leaf is running, so the failure has to come from a check made on
    // each step. The end of the leaf must then switch velocity planning off again.
    target.alive = false;
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    EXPECT_EQ(owner.velocityPlanning, VP_NONE);
}

// ---- Follow (on the level)

struct MoveLeavesOnMesh : MoveLeaves {
    NAVLEVEL level;
    // The refresh comes last because it has to find the new position. A test that writes the
    // position without it leaves the agent at the old place.
    void Place(const VECTOR3& p, float yaw)
    {
        owner.position = p;
        owner.Face(yaw);
        owner.RefreshNavigation();
    }
    // Where a ray from p along +X meets the pillar's eroded face.
    float PillarFaceX(const VECTOR3& p)
    {
        // Placing the owner at p makes the first entry of the agent's path the polygon under p,
        // which the ray needs as its start. The owner stays there with yaw 90, so a caller has to
        // place it again afterwards.
        Place(p, 90);
        NAVRAYHIT hit;
        EXPECT_TRUE(NavRaycast(owner.Agent().path[0], p, p + VECTOR3(8, 0, 0), owner.QueryFilter(), 64, hit));
        // The hit is a fraction of the 8 unit ray, and below 1 means that a wall was met. A
        // fraction of 0.4 would put the face 3.2 units beyond p.
        EXPECT_LT(hit.t, 1.0f);
        return p.x + 8.0f * hit.t;
    }
};

TEST_F(MoveLeavesOnMesh, FollowRamRunsTwiceTheDistanceAlongItsFacingClippedAtWalls)
{
    const struct {
        const char* what;
        VECTOR3 start;
        bool clipped;
    } kCases[] = {{"open floor", VECTOR3(1, 0, 10), false}, {"the pillar ahead", VECTOR3(1, 0, 5), true}};
    for (const auto& c : kCases) {
        Place(c.start, 90);
        // The target is 5 away along +Z while the owner faces +X. Only the length of the run comes
        // from the target, 2 x 5 = 10, and the direction comes from the facing: on open floor the
        // goal is (11, 0, 10).
        AIFAKECHARACTER& target = game.Add(0, c.start + VECTOR3(0, 0, 5));
        owner.SetCombatTarget(&target);
        LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER", Prop("DistanceFactor", "2"));
        EXPECT_EQ(leaf.Frame(0.05f), BT_RUNNING) << c.what;
        // The goal is kept in a local because the arrival is checked after the leaf has ended.
        const VECTOR3 goal = owner.Agent().target;
        if (c.clipped) {
            EXPECT_GT(goal.x, c.start.x + 1.0f) << c.what;
            EXPECT_LT(goal.x, 4.5f) << c.what; // short of the pillar
        } else {
            ExpectNear(goal, c.start + VECTOR3(10, 0, 0), 1e-3f, c.what);
        }
        // The leaf puts its own navigation handler in place while it runs and must give the
        // default one back when it ends, as checked after the loop.
        EXPECT_EQ(owner.navigationHandler, &FollowRamNavigationHandler);
        BTSTATUS status = BT_RUNNING;
        // The cap of 200 frames, 10 seconds, only stops a run that never arrives.
        for (int i = 0; i < 200 && status == BT_RUNNING; ++i) {
            owner.Move(0.05f);
            status = leaf.Frame(0.05f);
        }
        EXPECT_EQ(status, BT_COMPLETED) << c.what;
        // The limit is on the squared distance, so the owner may stop up to about 0.71 units from
        // the goal.
        EXPECT_LT(VECTOR3::DistanceSquared(owner.position, goal), 0.5f) << c.what;
        EXPECT_EQ(owner.navigationHandler, &DefaultNavigationHandler);
        EXPECT_EQ(owner.faceMovement, 0);
        EXPECT_EQ(owner.velocityPlanning, VP_NONE);
        owner.SetCombatTarget(nullptr);
    }
}

TEST_F(MoveLeavesOnMesh, FollowHomingPlansAgainWhenTheTargetMovesHalfAUnit)
{
    Place(VECTOR3(1, 0, 10), 0);
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(12, 0, 10));
    owner.SetCombatTarget(&target);
    LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER", Prop("Mode", "Homing"));
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    ExpectNear(owner.Agent().target, VECTOR3(12, 0, 10), 0.0f);
    EXPECT_EQ(owner.navigationHandler, &FollowHomingNavigationHandler);
    target.position = VECTOR3(12, 0, 10.4f);
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    ExpectNear(owner.Agent().target, VECTOR3(12, 0, 10), 0.0f, "0.4: kept");
    // The shift is measured from the position last planned to, not from the last frame. From 10.4
    // to 10.6 is only 0.2, but from the planned 10 it is 0.6, which passes the half unit.
    target.position = VECTOR3(12, 0, 10.6f);
    EXPECT_EQ(leaf.Frame(), BT_RUNNING);
    ExpectNear(owner.Agent().target, target.position, 0.0f, "0.6: planned again");
    EXPECT_EQ(owner.faceMovement, 1);
}

// Facing +Z with the target 2 away on +X on its last leg: TurnSpeed 90, MaxTurnSpeed 450.
TEST_F(MoveLeavesOnMesh, FollowHomingSpiralChangesTheTurnRateOnTheLastLeg)
{
    // Within SpiralRange the rate is 450 - 360 x distance / range degrees per second, where 360 is
    // MaxTurnSpeed less TurnSpeed. At distance 2, range 4 gives 270, so 27 degrees in 0.1 s, and
    // range 2.5 gives 162, so 16.2. At range 2 the formula gives 90, the plain TurnSpeed, so the
    // rate does not jump at the edge.
    const struct {
        const char* spiral;
        float degrees; // turned in one 0.1 s step
    } kCases[] = {{"0", 9.0f}, {"1", 9.0f}, {"2", 9.0f}, {"4", 27.0f}, {"2.5", 0.1f * (450.0f - 360.0f * 2.0f / 2.5f)}};
    for (const auto& c : kCases) {
        Place(VECTOR3(10, 0, 10), 0);
        AIFAKECHARACTER& target = game.Add(0, VECTOR3(12, 0, 10));
        owner.SetCombatTarget(&target);
        LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER",
                      Prop("Mode", "Homing") + Prop("TurnSpeed", "90") + Prop("MaxTurnSpeed", "450") +
                          Prop("SpiralRange", c.spiral));
        EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
        // The spiral applies on the last leg only. With more corners ahead every case would turn
        // at the plain rate and the table would prove nothing.
        ASSERT_EQ(owner.Agent().cornerCount, 1);
        EXPECT_NEAR(owner.GetForward().GetHeading(), c.degrees, 1e-3f) << c.spiral;
        // The character runs where it faces, not straight at the target, which is why a limited
        // turn rate bends its path.
        ExpectNear(MoveDirection(), owner.GetForward(), 1e-6f, c.spiral);
        owner.SetCombatTarget(nullptr);
    }
}

TEST_F(MoveLeavesOnMesh, FollowBumpReactionAtAWallWithinTheProbe)
{
    // Measuring moves the owner, which does no harm here because every case places it anew.
    // Measured this way, the gaps do not depend on exact numbers of the level.
    const float wall = PillarFaceX(VECTOR3(1, 0, 5));
    const struct {
        const char* reaction;
        float gap; // from the wall
        BTSTATUS expected;
    } kCases[] = {{"Complete", 0.05f, BT_COMPLETED},
                  {"Fail", 0.05f, BT_FAILED},
                  {"Ignore", 0.05f, BT_RUNNING},
                  {"Complete", 1.0f, BT_RUNNING},
                  {"Fail", 0.5f, BT_RUNNING}};
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(1, 0, 15));
    for (const auto& c : kCases) {
        // A TurnSpeed of 0 keeps the owner facing the wall although the target is elsewhere;
        // otherwise homing would turn it away. At a gap of 0.05 the reaction decides the result,
        // while at 0.5 and 1.0 the wall is out of the probe's reach and the run goes on.
        Place(VECTOR3(wall - c.gap, 0, 5), 90);
        owner.SetCombatTarget(&target);
        LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER",
                      Prop("Mode", "Homing") + Prop("TurnSpeed", "0") + Prop("BumpReaction", c.reaction));
        EXPECT_EQ(leaf.Frame(), c.expected) << c.reaction << " " << c.gap;
    }
}

TEST_F(MoveLeavesOnMesh, FollowNavigationHandlersKeepTheAgentsTarget)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(12, 0, 10));
    for (const char* mode : {"Homing", "Ram"}) {
        Place(VECTOR3(1, 0, 10), 90);
        owner.SetCombatTarget(&target);
        LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER", Prop("Mode", mode));
        EXPECT_EQ(leaf.Frame(), BT_RUNNING);
        const VECTOR3 goal = owner.Agent().target;
        // The owner is shifted and the handler then called through the notification, as after a
        // change of the mesh. The handler has to plan again from the new place to the old goal, so
        // the path must again reach beyond its first polygon.
        owner.position += VECTOR3(0.5f, 0, 0);
        owner.OnNavigationChanged();
        ExpectNear(owner.Agent().target, goal, 1e-4f, mode);
        EXPECT_GT(owner.Agent().pathCount, 1) << mode;
    }
}

TEST_F(MoveLeaves, FollowWithoutALivingTargetFailsAtOnce)
{
    LEAFTREE leaf(world, owner, "BTACTION_FOLLOWMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    // The check for a target comes before the AI state is entered, so a start that fails leaves no
    // entry behind.
    EXPECT_EQ(owner.aiStateEntries, 0);
}

TEST(FollowTemplate, ParametersBelongToTheirMode)
{
    BTWORLD world;
    // A new template starts under Ram. Setting a parameter of the other mode is ignored, and
    // reading one gives a fixed value: 360 for TurnSpeed under Ram, -1 for DistanceFactor under
    // Homing.
    BTACTION_FOLLOWMASTER f;
    f.SetDistanceFactor(5);
    EXPECT_FLOAT_EQ(f.GetDistanceFactor(), 5);
    f.SetTurnSpeed(90); // Homing's: ignored under Ram
    EXPECT_FLOAT_EQ(f.GetTurnSpeed(), 360);
    f.SetMode(BTACTION_FOLLOWMASTER::MODE_HOMING);
    EXPECT_FLOAT_EQ(f.GetDistanceFactor(), -1);
    f.SetTurnSpeed(90);
    f.SetSpiralRange(2);
    f.SetMode(BTACTION_FOLLOWMASTER::MODE_HOMING); // the same mode keeps its values
    EXPECT_FLOAT_EQ(f.GetTurnSpeed(), 90);
    EXPECT_FLOAT_EQ(f.GetSpiralRange(), 2);
    f.SetDistanceFactor(7);
    EXPECT_FLOAT_EQ(f.GetDistanceFactor(), -1);

    BTACTION_FOLLOWMASTER ram;
    ram.SetDistanceFactor(3);
    ram.SetRunSpeed(6);
    // The same object copies Homing, Ram and Homing again. Mode and parameters must change
    // together each time, so that nothing of the mode before stays readable.
    BTACTION_FOLLOWMASTER copy;
    ASSERT_TRUE(copy.CopyFrom(&f));
    EXPECT_EQ(copy.GetMode(), BTACTION_FOLLOWMASTER::MODE_HOMING);
    EXPECT_FLOAT_EQ(copy.GetTurnSpeed(), 90);
    EXPECT_FLOAT_EQ(copy.GetSpiralRange(), 2);
    EXPECT_FLOAT_EQ(copy.GetMaxTurnSpeed(), 360);
    ASSERT_TRUE(copy.CopyFrom(&ram));
    EXPECT_EQ(copy.GetMode(), BTACTION_FOLLOWMASTER::MODE_RAM);
    EXPECT_FLOAT_EQ(copy.GetDistanceFactor(), 3);
    EXPECT_FLOAT_EQ(copy.GetRunSpeed(), 6);
    EXPECT_FLOAT_EQ(copy.GetTurnSpeed(), 360);
    ASSERT_TRUE(copy.CopyFrom(&f));
    EXPECT_FLOAT_EQ(copy.GetDistanceFactor(), -1); // Homing again: Ram's value is gone
}

// ---- Escape

struct EscapeOnMesh : MoveLeavesOnMesh {
    // The tactical points live in a global that outlasts the test. The destructor clears it so
    // that the next test does not find these points.
    EscapeOnMesh()
    {
        g_TacticalDB.Init(2, 2, 0, 0, 20, 20);
        for (const VECTOR3& p : {VECTOR3(2, 0, 2), VECTOR3(8, 0, 8), VECTOR3(12, 0, 3), VECTOR3(3, 0, 12),
                                 VECTOR3(10, 0, 17)})
            g_TacticalDB.AddPoint(p);
    }
    ~EscapeOnMesh() override { g_TacticalDB.Clear(); }
    // The query the leaf is to make, with the given threats.
    const TACTICALPOINT* Expected(const std::vector<const TACTICALPOINT*>& threats)
    {
        TACTICALQUERY q;
        // The centre depends on where the owner is at the time of the call, so this must be called
        // after the owner is placed and before it moves.
        q.center = g_TacticalDB.FindNearestPoint(owner.position);
        q.desiredRange = 10.0f;
        q.inDesiredRangeScore = 0.5f;
        // The owner's own point is entered as a friend, because the result depends on the friends
        // as well as on the threats.
        q.friends = {q.center};
        q.threats = threats;
        q.fightingRangeMin = 10.0f;
        q.fightingRangeMax = 1000.0f;
        q.primaryThreatInRangeScore = q.primaryThreatAttackScore = q.primaryThreatCoverScore =
            q.secondaryThreatCoverScore = 1.0f;
        return g_TacticalDB.FindBestPoint(q);
    }
};

TEST_F(EscapeOnMesh, PlansToTheBestPointOnceASecond)
{
    Place(VECTOR3(2, 0, 2.5f), 0);
    AIFAKECHARACTER& threat = game.Add(0, VECTOR3(11, 0, 4));
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(3, 0, 11));
    owner.SetCombatTarget(&target); // not counted as a threat
    // The nearest point to the threat at (11, 0, 4) is (12, 0, 3). The combat target at (3, 0, 11)
    // would bring in (3, 0, 12), which is left out of the expected query.
    const TACTICALPOINT* best = Expected({g_TacticalDB.FindNearestPoint(threat.position)});
    ASSERT_NE(best, nullptr);
    LEAFTREE leaf(world, owner, "BTACTION_ESCAPEMASTER");
    EXPECT_EQ(leaf.Frame(0.25f), BT_RUNNING);
    ExpectNear(owner.Agent().target, best->position, 0.0f, "first step");
    EXPECT_EQ(owner.faceMovement, 1);
    // A made-up goal that matches none of the points shows whether the leaf plans: any new plan
    // would overwrite it.
    const VECTOR3 marked(9, 9, 9);
    owner.Agent().target = marked;
    // Three frames of 0.25 make 0.75 s since the plan, so the goal must stay. The fourth completes
    // the second, and the best point has to be back.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(leaf.Frame(0.25f), BT_RUNNING);
        ExpectNear(owner.Agent().target, marked, 0.0f, "within the second");
    }
    EXPECT_EQ(leaf.Frame(0.25f), BT_RUNNING);
    ExpectNear(owner.Agent().target, best->position, 0.0f, "a second later");
}

TEST_F(EscapeOnMesh, OutsideTheGridFails)
{
    owner.position = VECTOR3(50, 0, 50);
    LEAFTREE leaf(world, owner, "BTACTION_ESCAPEMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    EXPECT_EQ(owner.faceMovement, 0);
}

// ---- Teleport

struct COUNTINGROOM : FAKEROOM {
    bool ContainsPoint(const VECTOR3& p) const override
    {
        ++tests;
        return FAKEROOM::ContainsPoint(p);
    }
    mutable int tests = 0;
};

TEST_F(MoveLeavesOnMesh, TeleportTriesThePointInFrontOfTheTarget)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(10, 0, 10));
    owner.SetCombatTarget(&target);
    // With distance 5 and heading 0 the place is 5 ahead of the target at (10, 0, 10), so (10, 0,
    // 15), and turning the target by 90 moves it to (15, 0, 10). A room of 12 leaves z 15 outside.
    // The reversed range "90 10" uses its first number, 90.
    const struct {
        const char* what;
        float targetYaw, roomSize;
        const char* heading;
        BTSTATUS expected;
        VECTOR3 place;
    } kCases[] = {
        {"ahead, inside", 0, 20, "0 0", BT_COMPLETED, VECTOR3(10, 0, 15)},
        {"turned with the target", 90, 20, "0 0", BT_COMPLETED, VECTOR3(15, 0, 10)},
        {"ahead, outside", 0, 12, "0 0", BT_FAILED, VECTOR3()},
        {"reversed range: its low end", 0, 20, "90 10", BT_COMPLETED, VECTOR3(15, 0, 10)},
    };
    for (const auto& c : kCases) {
        COUNTINGROOM room;
        room.polygon = {{0, 0}, {c.roomSize, 0}, {c.roomSize, c.roomSize}, {0, c.roomSize}};
        // The room lives only for this pass of the loop, so the game's pointer to it is reset at
        // the end.
        game.room = &room;
        target.Face(c.targetYaw);
        Place(VECTOR3(2, 0, 2), 0);
        SeedRandom(1);
        LEAFTREE leaf(world, owner, "BTACTION_TELEPORTMASTER",
                      Prop("HeadingRange", c.heading) + Prop("DistanceRange", "5 5"));
        EXPECT_EQ(leaf.Frame(), c.expected) << c.what;
        // Both ranges have no width, so there is nothing to draw and the seeded sequence still
        // starts with 41.
        EXPECT_EQ(Random15(), 41) << c.what; // empty ranges draw nothing
        if (c.expected == BT_COMPLETED) {
            EXPECT_EQ(room.tests, 1) << c.what;
            EXPECT_NEAR(owner.position.x, c.place.x, 0.05f) << c.what;
            EXPECT_NEAR(owner.position.z, c.place.z, 0.05f) << c.what;
        } else {
            // With empty ranges every try yields the same place outside the room, so the count
            // shows the limit of ten tries before the leaf gives up.
            EXPECT_EQ(room.tests, 10) << c.what;
            ExpectNear(owner.position, VECTOR3(2, 0, 2), 0.0f, c.what);
        }
        game.room = nullptr;
    }
}

TEST_F(MoveLeavesOnMesh, TeleportWithoutTargetLandsInTheRoomWithoutRoomFails)
{
    LEAFTREE leaf(world, owner, "BTACTION_TELEPORTMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    FAKEROOM room;
    room.polygon = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    game.room = &room;
    // The landing place is random here, so several runs are made. Each starts at (12, 0, 12), well
    // outside the small room, so being inside it afterwards proves that the leaf moved the owner.
    for (int i = 0; i < 5; ++i) {
        Place(VECTOR3(12, 0, 12), 0);
        EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
        EXPECT_TRUE(room.ContainsPoint(owner.position)) << owner.position.x << " " << owner.position.z;
        // The navigation agent must be moved along with the character, or it would go on planning
        // from the old place.
        EXPECT_EQ(owner.Agent().pos, owner.position);
    }
}

// ---- Every leaf of the three families refuses an owner that is not a character.

TEST(LeafOwnerCheck, MessageNamesTheLeafByItsShortName)
{
    BTWORLD world;
    const struct {
        const char* name;
        std::unique_ptr<BTNODEMASTER> master;
    } kCases[] = {
        {"Pick Target", std::make_unique<BTACTION_PICK_TARGETMASTER>()},
        {"Release Target", std::make_unique<BTACTION_RELEASE_TARGETMASTER>()},
        {"Face Target", std::make_unique<BTACTION_FACETARGETMASTER>()},
        {"Face Yaw", std::make_unique<BTACTION_FACEYAWMASTER>()},
        {"No Target", std::make_unique<BTCONDITION_NO_TARGETMASTER>()},
        {"Target distance < x", std::make_unique<BTCONDITION_DISTANCE_NEAR_THANMASTER>()},
        {"Player distance < x", std::make_unique<BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER>()},
        {"Wander", std::make_unique<BTACTION_WANDERMASTER>()},
        {"Circle", std::make_unique<BTACTION_CIRCLEMASTER>()},
        {"Follow", std::make_unique<BTACTION_FOLLOWMASTER>()},
        {"Escape", std::make_unique<BTACTION_ESCAPEMASTER>()},
        {"Teleport", std::make_unique<BTACTION_TELEPORTMASTER>()},
        {"Pick Marker", std::make_unique<BTACTION_PICK_MARKERMASTER>()},
        {"Release Marker", std::make_unique<BTACTION_RELEASE_MARKERMASTER>()},
        {"Move to Marker", std::make_unique<BTACTION_MOVE_TO_MARKERMASTER>()},
        {"Marker Valid", std::make_unique<BTCONDITION_IS_MARKER_VALIDMASTER>()},
        {"Has direct path to", std::make_unique<BTCONDITION_HASDIRECTPATHMASTER>()},
    };
    // Any object that is not a character will do as owner, and a node template is one at hand.
    BTSEQUENCENODEMASTER notACharacter;
    for (const auto& c : kCases) {
        BTBUILD build;
        // The refusal happens when the node is created: the result is null, so the leaf never gets
        // to run on a wrong owner.
        EXPECT_EQ(c.master->CreateNode(&notACharacter, build), nullptr) << c.name;
        // The list is emptied in each pass, so the count of one holds for this leaf alone.
        const auto messages = world.errors.Take();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_NE(messages[0].find(std::string("Leaves of type ") + c.name +
                                   " can only be applied to actors of type SHOOTER"),
                  std::string::npos)
            << messages[0];
    }
}

} // namespace
