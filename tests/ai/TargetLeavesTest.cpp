// Targeting and facing leaves in one-leaf trees over the fake world: who Pick Target chooses
// and how the choice reaches another peer, Release Target, the turns of Face Target and Face
// Yaw, the three conditions, and the owner-check message of every leaf.
#include "AIFakeWorld.h"

#include "ai/bt/TargetLeaves.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

// Runs targeting and facing leaves one at a time against a fake world, and checks both the status
// returned and what is left on the characters and the blackboard. A test places characters, builds
// a LEAFTREE from a leaf name and property texts, then steps it with Frame or counts frames with
// RunUntilDone. The trees share the fixture's world, while some case tables build a local game so
// that candidates of one case can't be picked in the next. Threat counts come from extra
// characters that target a candidate, not from writing a number.
std::string F(float v) { return std::to_string(v); }

// A world with the owner on the AI team at the origin, facing +Z.
struct TargetLeaves : ::testing::Test {
    BTWORLD world;
    AIFAKEGAME game;
    // Bound to a character that game creates, so game must be declared first. Tests keep such
    // references while adding more characters, so Add must not move the earlier ones.
    AIFAKECHARACTER& owner = game.Add(2, VECTOR3(0, 0, 0));

    // Makes n extra characters (in no team list) that all target c.
    void Threaten(IAICHARACTER& c, int n)
    {
        for (int i = 0; i < n; ++i)
            game.Add(-1, VECTOR3()).SetCombatTarget(&c);
    }
    SAFEID BoardTarget()
    {
        SAFEID id;
        // The variable must exist even when nothing has been chosen; the id is then simply not
        // set.
        EXPECT_TRUE(owner.board->GetVariable("target", id));
        return id;
    }
};

TEST_F(TargetLeaves, PickTargetEligibleUpToMaxDistanceInclusive)
{
    const struct {
        float distance;
        BTSTATUS expected;
    } kCases[] = {{5.0f, BT_COMPLETED}, {5.01f, BT_FAILED}, {3.0f, BT_COMPLETED}};
    for (const auto& c : kCases) {
        AIFAKEGAME local;
        AIFAKECHARACTER& me = local.Add(2, VECTOR3(1, 0, 1));
        // Both stand off the origin: at distance 5 the candidate is about 6.1 from the origin, so
        // measuring from there would fail the first case.
        AIFAKECHARACTER& other = local.Add(0, VECTOR3(1, 0, 1 + c.distance));
        LEAFTREE leaf(world, me, "BTACTION_PICK_TARGETMASTER", Prop("MaxDistance", "5"));
        EXPECT_EQ(leaf.Frame(), c.expected) << c.distance;
        EXPECT_EQ(me.GetCombatTarget(), c.expected == BT_COMPLETED ? &other : nullptr) << c.distance;
        EXPECT_EQ(other.GetThreatCount(), c.expected == BT_COMPLETED ? 1 : 0);
    }
}

// Owner on team 2; the first candidate in team 0, the second in team 1 (walk order), each at
// its distance along +X with its threat count and AI flag.
TEST_F(TargetLeaves, PickTargetWeighsThreatsOfHumansAgainstAiInWalkOrder)
{
    struct SIDE {
        bool ai;
        int threats;
        float distance;
    };
    // With the limit at 3, a human with 2 threats beats the AI in both orders, even when the AI is
    // nearer. At 3 threats the walk order matters: a human met second must be strictly nearer (3
    // against 4 wins, 4 against 4 doesn't), while a human met first keeps its place even against
    // an AI at 1. Between two of a kind fewer threats win, 1 at distance 9 over 2 at distance 1,
    // and distance only breaks ties.
    const struct {
        const char* what;
        SIDE first, second;
        int winner; // 0 first, 1 second
    } kCases[] = {
        {"human with 2 threats met after an untargeted AI", {true, 0, 4}, {false, 2, 4}, 1},
        {"human with 2 threats met before a nearer untargeted AI", {false, 2, 4}, {true, 0, 2}, 0},
        {"3 threats: a human after an AI best, strictly nearer", {true, 0, 4}, {false, 3, 3}, 1},
        {"3 threats: a human after an AI best, as near", {true, 0, 4}, {false, 3, 4}, 0},
        {"3 threats: an AI after a human best, nearer", {false, 3, 4}, {true, 0, 1}, 0},
        {"equal candidates: the first met", {false, 1, 4}, {false, 1, 4}, 0},
        {"same kind: the lower score wins however far", {false, 2, 1}, {false, 1, 9}, 1},
        {"same kind and score: the strictly nearer", {true, 0, 4}, {true, 0, 3.5f}, 1},
    };
    for (const auto& c : kCases) {
        AIFAKEGAME local;
        AIFAKECHARACTER& me = local.Add(2, VECTOR3());
        // The two stand on opposite sides of the owner, so equal distances tie without the
        // candidates sharing a place.
        AIFAKECHARACTER* sides[2] = {&local.Add(0, VECTOR3(c.first.distance, 0, 0)),
                                     &local.Add(1, VECTOR3(-c.second.distance, 0, 0))};
        const SIDE* wanted[2] = {&c.first, &c.second};
        for (int i = 0; i < 2; ++i) {
            sides[i]->aiControlled = wanted[i]->ai;
            // Each threat is a character aiming at the candidate; team -1 keeps it from being a
            // candidate itself.
            for (int k = 0; k < wanted[i]->threats; ++k)
                local.Add(-1, VECTOR3()).SetCombatTarget(sides[i]);
        }
        LEAFTREE leaf(world, me, "BTACTION_PICK_TARGETMASTER", Prop("MinPlayerThreatsBeforeAi", "3"));
        EXPECT_EQ(leaf.Frame(), BT_COMPLETED) << c.what;
        EXPECT_EQ(me.GetCombatTarget(), sides[c.winner]) << c.what;
    }
}

// Both nearer characters are barred, so the first frame fails. The same leaf then finds the live
// one at 50, so a failure isn't remembered and the default distance reaches at least that far.
TEST_F(TargetLeaves, PickTargetNeverSearchesTheOwnTeamAndSkipsTheDead)
{
    game.Add(2, VECTOR3(1, 0, 0));                      // own team, nearest
    AIFAKECHARACTER& dead = game.Add(0, VECTOR3(2, 0, 0));
    dead.alive = false;
    LEAFTREE leaf(world, owner, "BTACTION_PICK_TARGETMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    EXPECT_EQ(owner.GetCombatTarget(), nullptr);
    AIFAKECHARACTER& live = game.Add(1, VECTOR3(50, 0, 0));
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    EXPECT_EQ(owner.GetCombatTarget(), &live);
}

TEST_F(TargetLeaves, PickTargetSetsBlackboardAndCombatTargetOrChangesNothing)
{
    // Far past MaxDistance, yet a failed search keeps it: the limit applies to choosing a target,
    // not to holding one.
    AIFAKECHARACTER& previous = game.Add(0, VECTOR3(500, 0, 0));
    owner.SetCombatTarget(&previous);
    LEAFTREE leaf(world, owner, "BTACTION_PICK_TARGETMASTER", Prop("MaxDistance", "10"));
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    EXPECT_EQ(owner.GetCombatTarget(), &previous);
    EXPECT_FALSE(BoardTarget().IsSet());
    EXPECT_EQ(owner.board->ChangedCount(), 0u);

    AIFAKECHARACTER& near = game.Add(0, VECTOR3(0, 0, 6));
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    EXPECT_EQ(owner.GetCombatTarget(), &near);
    EXPECT_EQ(BoardTarget(), near.netId);
    EXPECT_EQ(owner.board->ChangedCount(), 1u);
    // A switch must take the threat off the old target as well as add it to the new one, or the
    // counts that weigh candidates would drift.
    EXPECT_EQ(previous.GetThreatCount(), 0);
    EXPECT_EQ(near.GetThreatCount(), 1);
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED); // already the target: counted once
    EXPECT_EQ(near.GetThreatCount(), 1);
}

// A character owned by another peer doesn't search. The one at distance 1 would win a search, yet
// the id on the blackboard decides, even for a target at 900 with a limit of 10. An id that
// resolves to nobody fails like an unset one, and the combat target stays null.
TEST_F(TargetLeaves, PickTargetOnAnotherPeerTakesTheBlackboardsChoice)
{
    AIFAKECHARACTER& chosen = game.Add(0, VECTOR3(900, 0, 0)); // beyond MaxDistance: not searched
    game.Add(0, VECTOR3(1, 0, 0));
    const struct {
        const char* what;
        bool set;
        SAFEID id;
        BTSTATUS expected;
    } kCases[] = {
        {"resolving id", true, chosen.netId, BT_COMPLETED},
        {"stale id", true, SAFEID(7, 7, 1), BT_FAILED},
        {"unset", false, SAFEID(), BT_FAILED},
    };
    for (const auto& c : kCases) {
        AIFAKECHARACTER& remote = game.Add(2, VECTOR3());
        remote.ownerPeer = 1;
        // Built again once ownerPeer is set; the assertion makes sure that the new board counts as
        // not owned here.
        remote.board = std::make_unique<BLACKBOARD>(&remote);
        ASSERT_FALSE(remote.board->IsOwner());
        // Registered before the tree is made, so creating the leaf must not wipe a value that is
        // already there.
        if (c.set)
            remote.board->RegisterVariable("target", c.id);
        LEAFTREE leaf(world, remote, "BTACTION_PICK_TARGETMASTER", Prop("MaxDistance", "10"));
        EXPECT_EQ(leaf.Frame(), c.expected) << c.what;
        EXPECT_EQ(remote.GetCombatTarget(), c.expected == BT_COMPLETED ? &chosen : nullptr) << c.what;
    }
}

// Whatever reads the blackboard after a release still finds the old id, so the combat target is
// what tells whether one is held.
TEST_F(TargetLeaves, ReleaseTargetClearsTheCombatTargetOnly)
{
    LEAFTREE leaf(world, owner, "BTACTION_RELEASE_TARGETMASTER");
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED); // nothing to release
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(1, 0, 0));
    LEAFTREE pick(world, owner, "BTACTION_PICK_TARGETMASTER");
    ASSERT_EQ(pick.Frame(), BT_COMPLETED);
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    EXPECT_EQ(owner.GetCombatTarget(), nullptr);
    EXPECT_EQ(target.GetThreatCount(), 0);
    EXPECT_EQ(BoardTarget(), target.netId); // the blackboard keeps the last choice
}

TEST_F(TargetLeaves, FaceTargetTurnsAtItsSpeedUntilFacing)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(10, 0, 0)); // heading 90
    owner.SetCombatTarget(&target);
    // 90 degrees a second at 0.1 s a frame is 9 degrees a frame; a MaxTurnTime of 0 means no
    // limit.
    LEAFTREE leaf(world, owner, "BTACTION_FACETARGETMASTER", Prop("TurnSpeed", "90") + Prop("MaxTurnTime", "0"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    EXPECT_NEAR(owner.GetForward().GetHeading(), 9.0f, 1e-3f);
    BTSTATUS status;
    // The first frame did 9 of the 90 degrees and the other 81 take 9 more; the frame that arrives
    // also completes.
    EXPECT_EQ(leaf.RunUntilDone(0.1f, 50, &status), 9);
    EXPECT_EQ(status, BT_COMPLETED);
    EXPECT_TRUE(NearlyEquals(owner.GetForward(), VECTOR3(1, 0, 0)));
}

TEST_F(TargetLeaves, FaceTargetAboveEndsOnlyByItsTimeLimit)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(0, 100, 3)); // straight ahead, far above
    owner.SetCombatTarget(&target);
    LEAFTREE unlimited(world, owner, "BTACTION_FACETARGETMASTER", Prop("MaxTurnTime", "0"));
    // A level turn can't point at something overhead, so the leaf keeps running. 41, one past the
    // 40 frames allowed, is how RunUntilDone reports that it did not end.
    EXPECT_EQ(unlimited.RunUntilDone(0.1f, 40), 41);
    LEAFTREE limited(world, owner, "BTACTION_FACETARGETMASTER", Prop("MaxTurnTime", "0.5"));
    BTSTATUS status;
    // 0.125 and 0.5 are exact in binary, so four steps meet the limit without rounding. Running
    // out of time counts as completed, not failed.
    EXPECT_EQ(limited.RunUntilDone(0.125f, 40, &status), 4);
    EXPECT_EQ(status, BT_COMPLETED);
    // Comes last because it tilts the owner. Four steps give 72 degrees, short of the target; the
    // fifth arrives.
    LEAFTREE pitching(world, owner,
                      "BTACTION_FACETARGETMASTER",
                      Prop("MaxTurnTime", "0") + Prop("PitchTowardsTarget", "1") + Prop("TurnSpeed", "180"));
    EXPECT_EQ(pitching.RunUntilDone(0.1f, 40, &status), 5); // 88.3 degrees up at 18 a step
    EXPECT_EQ(status, BT_COMPLETED);
}

TEST_F(TargetLeaves, FaceTargetWithoutTargetFails)
{
    LEAFTREE leaf(world, owner, "BTACTION_FACETARGETMASTER");
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
}

TEST_F(TargetLeaves, FaceYawTurnsOverTurnTime)
{
    // The speed follows from the angle to cover: 90 degrees over 1 s in steps of 0.25 s is 22.5 a
    // frame, so 4 frames, and 180 over 2 s in half seconds is 45 a frame, again 4. A time of zero
    // or below gives no rate to turn by, so the turn is done in one frame.
    const struct {
        const char* what;
        float start, yaw, turnTime, dt;
        int frames;
    } kCases[] = {
        {"toward the current heading", 30, 30, 1, 0.1f, 1},
        {"a quarter turn over 1 s in quarter seconds", 0, 90, 1, 0.25f, 4},
        {"a half turn over 2 s", 0, 180, 2, 0.5f, 4},
        {"turn time 0: all at once", 0, -120, 0, 0.1f, 1},
        {"negative turn time: all at once", 10, 100, -3, 0.1f, 1},
    };
    for (const auto& c : kCases) {
        // The cases share the owner, so the heading left by the one before has to be replaced.
        owner.Face(c.start);
        LEAFTREE leaf(world, owner, "BTACTION_FACEYAWMASTER", Prop("YawToFace", F(c.yaw)) + Prop("TurnTime", F(c.turnTime)));
        BTSTATUS status;
        EXPECT_EQ(leaf.RunUntilDone(c.dt, 20, &status), c.frames) << c.what;
        EXPECT_EQ(status, BT_COMPLETED) << c.what;
        const VECTOR3 want = QUATERNION::FromAngles(c.yaw, 0, 0).GetForward();
        EXPECT_TRUE(NearlyEquals(owner.GetForward(), want)) << c.what;
        // Turns of zero or 180 degrees give no axis from a cross product, where normalising could
        // bring in NaN.
        EXPECT_TRUE(std::isfinite(owner.GetRotation().w)) << c.what;
    }
}

// Facing the very heading asked for, rounding can put the dot of the two unit vectors above 1:
// the turn rate stays finite (about 0) at every whole-degree heading.
TEST_F(TargetLeaves, FaceYawRateStaysFiniteAtEveryHeading)
{
    // Counts the headings where rounding really passes 1; an unclamped arc cosine would be NaN
    // there.
    int aboveOne = 0;
    for (int yaw = -180; yaw < 360; ++yaw) {
        BTACTION_FACEYAWMASTER master;
        master.SetYawToFace(float(yaw));
        owner.Face(float(yaw));
        aboveOne += VECTOR3::Dot(master.Direction(), owner.GetForward()) > 1.0f ? 1 : 0;
        BTBUILD build;
        // The pointer takes over the new node. Declared after master, it is destroyed before it on
        // each pass.
        std::unique_ptr<BTNODE> node(master.CreateNode(&owner, build));
        ASSERT_NE(node, nullptr);
        node->OnStart();
        const float rate = static_cast<BTACTION_FACEYAW*>(node.get())->rate;
        EXPECT_TRUE(rate >= 0.0f && rate < 0.1f) << yaw << " " << rate; // false for NaN
    }
    EXPECT_GT(aboveOne, 0); // the case the clamp is for does occur
}

TEST_F(TargetLeaves, DistanceConditionsHorizontalAndThreeD)
{
    // 3 away on the ground but about 100 in space. With a limit of 10 the target condition passes,
    // so it ignores height, while the players condition fails, so it counts height.
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(3, 100, 0));
    game.players[1] = &target;
    owner.SetCombatTarget(&target);
    LEAFTREE horizontal(world, owner, "BTCONDITION_DISTANCE_NEAR_THANMASTER", Prop("NearestThan", "10"));
    EXPECT_EQ(horizontal.Frame(), BT_COMPLETED);
    LEAFTREE players(world, owner, "BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER", Prop("NearestThan", "10"));
    EXPECT_EQ(players.Frame(), BT_FAILED);
    target.position = VECTOR3(3, 0, 4); // 5 away, both ways
    LEAFTREE atLimit(world, owner, "BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER", Prop("NearestThan", "5"));
    // 5 against a limit of 5 passes: the limit is inclusive.
    EXPECT_EQ(atLimit.Frame(), BT_COMPLETED);
    // A dead player is passed over although its slot is still filled.
    target.alive = false;
    EXPECT_EQ(atLimit.Frame(), BT_FAILED);
    game.players[3] = &owner; // the owner's own slot counts
    EXPECT_EQ(atLimit.Frame(), BT_COMPLETED);
}

TEST_F(TargetLeaves, TargetDistanceWithoutTargetIsReportedAndFalse)
{
    // Without a target the check is false, and Negate turns that into completed: the negated leaf
    // succeeds here, still with its one message.
    const struct {
        const char* negate;
        BTSTATUS expected;
    } kCases[] = {{"0", BT_FAILED}, {"1", BT_COMPLETED}};
    for (const auto& c : kCases) {
        world.errors.Take();
        LEAFTREE leaf(world, owner, "BTCONDITION_DISTANCE_NEAR_THANMASTER", Prop("Negate", c.negate));
        EXPECT_EQ(leaf.Frame(), c.expected);
        const auto messages = world.errors.Take();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("BTCONDITION_DISTANCE_NEAR_THAN::Check> YOU CAN'T USE DISTANCE_NEAR_THAN WITHOUT A "
                                   "TARGET!!!"),
                  std::string::npos)
            << messages[0];
    }
}

TEST_F(TargetLeaves, NoTargetWhenNoneOrDead)
{
    AIFAKECHARACTER& target = game.Add(0, VECTOR3(1, 0, 0));
    LEAFTREE leaf(world, owner, "BTCONDITION_NO_TARGETMASTER");
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    owner.SetCombatTarget(&target);
    EXPECT_EQ(leaf.Frame(), BT_FAILED);
    // The owner still holds this target; being dead is enough to count as none.
    target.alive = false;
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
}

} // namespace
