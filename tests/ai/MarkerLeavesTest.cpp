// Marker leaves in one-leaf trees: which marker Pick Marker takes under each policy, group and
// distance, what reaches another peer, Release Marker with Marker Valid, Move to Marker walking
// the navigation tests' level, and Has direct path to against its pillar.
#include "AIFakeWorld.h"

#include "ai/bt/MarkerLeaves.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Leaf properties are passed as text, so a float has to become a string first. std::to_string
// writes six decimals, which is enough to keep 4.99 below a limit of 5 ("4.990000").
std::string F(float v) { return std::to_string(v); }

// The owner is a reference into the fake game, so the game must be declared before it: members are
// built in declaration order.
struct MarkerLeaves : ::testing::Test {
    BTWORLD world;
    AIFAKEGAME game;
    AIFAKECHARACTER& owner = game.Add(2, VECTOR3(0, 0, 0));
    // The lookup itself must succeed, so a missing variable is reported here. That keeps two
    // states apart for the callers: no variable at all, and a variable that holds an unset id.
    SAFEID BoardMarker()
    {
        SAFEID id;
        EXPECT_TRUE(owner.board->GetVariable("marker", id));
        return id;
    }
};

TEST_F(MarkerLeaves, PickByPolicyDistanceAndGroup)
{
    struct MARK {
        float x;
        int32_t group;
    };
    // The table pins down the edges of the search. Distance counts strictly: 5 fails against
    // MaxDistance 5, while 4.99 passes. Equal distances go to the earlier marker, as with -2 and
    // 2. Farthest needs a distance above 0, so it finds nothing when the only marker is underfoot.
    const struct {
        const char* what;
        std::vector<MARK> marks;
        const char* policy;
        int32_t leafGroup;
        float maxDistance;
        int expected; // index into marks; -1: FAILED
    } kCases[] = {
        {"closest takes the marker underfoot", {{0, 1}, {3, 1}}, "Closest", 1, 100, 0},
        {"farthest never does", {{0, 1}, {3, 1}, {2, 1}}, "Farthest", 1, 100, 1},
        {"farthest with only that one fails", {{0, 1}}, "Farthest", 1, 100, -1},
        {"closest: the first of equals", {{-2, 1}, {2, 1}}, "Closest", 1, 100, 0},
        {"farthest: the first of equals", {{-2, 1}, {2, 1}, {1, 1}}, "Farthest", 1, 100, 0},
        {"exactly MaxDistance is not eligible", {{5, 1}}, "Closest", 1, 5, -1},
        {"just inside MaxDistance is", {{4.99f, 1}}, "Closest", 1, 5, 0},
        {"group 0 accepts none", {{1, 1}, {2, 2}, {3, 3}}, "Closest", 0, 100, -1},
        {"group 3 accepts group 2", {{1, 4}, {2, 2}}, "Closest", 3, 100, 1},
        {"group 3 accepts group 3", {{1, 4}, {3, 3}}, "Closest", 3, 100, 1},
        {"group 3 refuses group 4", {{1, 4}}, "Closest", 3, 100, -1},
    };
    for (const auto& c : kCases) {
        // Each case gets its own game, so that markers of earlier cases cannot become candidates
        // in later ones.
        AIFAKEGAME local;
        AIFAKECHARACTER& me = local.Add(2, VECTOR3());
        std::vector<FAKEMARKER*> made;
        for (const MARK& m : c.marks)
            made.push_back(&local.AddMarker(VECTOR3(m.x, 0, 0), m.group));
        // At distance 0 this marker would win every Closest case if its group were let in, so it
        // also acts as a decoy for the group test.
        FAKEMARKER& before = local.AddMarker(VECTOR3(0, 0, 0), 0); // group 0: never eligible
        // Starting with a pick already made tells a failure that leaves the old marker in place
        // from one that clears it. A null start could not show the difference.
        me.pickedMarker = &before;
        LEAFTREE leaf(world, me, "BTACTION_PICK_MARKERMASTER",
                      Prop("PickMarkerPolicy", c.policy) + Prop("MarkerGroup", std::to_string(c.leafGroup)) +
                          Prop("MaxDistance", F(c.maxDistance)));
        EXPECT_EQ(leaf.Frame(), c.expected < 0 ? BT_FAILED : BT_COMPLETED) << c.what;
        IAIMARKER* want = c.expected < 0 ? &before : made[size_t(c.expected)];
        EXPECT_EQ(me.pickedMarker, want) << c.what;
        // The blackboard was not given the preset marker, so after a failure the id must still
        // read as unset, although pickedMarker is not null. After a success both must name the
        // same marker.
        SAFEID id;
        me.board->GetVariable("marker", id);
        EXPECT_EQ(id, c.expected < 0 ? SAFEID() : want->GetNetId()) << c.what;
    }
}

// A policy value outside the three (from a script) fails with nothing changed.
TEST_F(MarkerLeaves, PolicyOutsideTheThreeFails)
{
    // The marker is in reach, so the failures in the loop cannot come from a lack of candidates.
    FAKEMARKER& m = game.AddMarker(VECTOR3(1, 0, 0));
    // The number is put in through the setter, since the text property in the other tests takes a
    // policy by name. Starting still gives RUNNING; the bad value only shows up as FAILED in the
    // first step.
    for (int32_t policy : {3, 5, -1}) {
        BTACTION_PICK_MARKERMASTER master;
        master.SetPickMarkerPolicy(policy);
        BTBUILD build;
        std::unique_ptr<BTNODE> node(master.CreateNode(&owner, build));
        ASSERT_NE(node, nullptr);
        BTRUNNER runner(&owner, nullptr);
        EXPECT_EQ(node->OnStart(), BT_RUNNING);
        EXPECT_EQ(node->OnStep(runner, 0.1f), BT_FAILED) << policy;
        EXPECT_EQ(owner.pickedMarker, nullptr);
        EXPECT_FALSE(BoardMarker().IsSet());
    }
    // Counter-check with a policy that exists: the same marker at distance 1 is now taken, so the
    // failures above were due to the policy value alone.
    BTACTION_PICK_MARKERMASTER master;
    master.SetPickMarkerPolicy(BTACTION_PICK_MARKERMASTER::PICK_FARTHEST);
    BTBUILD build;
    std::unique_ptr<BTNODE> node(master.CreateNode(&owner, build));
    BTRUNNER runner(&owner, nullptr);
    EXPECT_EQ(node->OnStep(runner, 0.1f), BT_COMPLETED);
    EXPECT_EQ(owner.pickedMarker, &m);
}

TEST_F(MarkerLeaves, RandomDrawsOnlyAmongSeveral)
{
    FAKEMARKER& only = game.AddMarker(VECTOR3(1, 0, 0));
    LEAFTREE leaf(world, owner, "BTACTION_PICK_MARKERMASTER", Prop("PickMarkerPolicy", "Random"));
    // With seed 1 the generator yields 41 first. Reading 41 after the frame therefore proves that
    // the leaf left the sequence untouched.
    SeedRandom(1);
    EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
    EXPECT_EQ(owner.pickedMarker, &only);
    EXPECT_EQ(Random15(), 41); // nothing was drawn

    // Together with the marker at 1 this makes five, stored in the order added, which is the order
    // the drawn index refers to.
    for (int i = 0; i < 4; ++i)
        game.AddMarker(VECTOR3(float(i + 2), 0, 0));
    // Draws 41, 18467, 6334 over five markers: floor(r / 32768 x 5) = 0, 2, 0.
    SeedRandom(1);
    // The same leaf picks afresh on every frame because it completed on the one before. The draws
    // also tell cutting off from rounding: 18467 gives 2.82 and 6334 gives 0.97, which must become
    // 2 and 0, not 3 and 1.
    for (size_t want : {0u, 2u, 0u}) {
        EXPECT_EQ(leaf.Frame(), BT_COMPLETED);
        EXPECT_EQ(owner.pickedMarker, game.markers[want]);
    }
}

TEST_F(MarkerLeaves, AnotherPeerTakesTheBlackboardsMarker)
{
    // A marker 50000 units away is still taken below: on another peer the id on the blackboard
    // decides, not a new search by distance.
    FAKEMARKER& far = game.AddMarker(VECTOR3(50000, 0, 0));
    // Three states of the variable: an id that leads to a marker, an id that leads to none, and no
    // value registered by the test. The last two must both fail and leave the pick null.
    const struct {
        bool set;
        SAFEID id;
        BTSTATUS expected;
    } kCases[] = {{true, far.netId, BT_COMPLETED}, {true, SAFEID(3, 3, 1), BT_FAILED}, {false, SAFEID(), BT_FAILED}};
    for (const auto& c : kCases) {
        AIFAKECHARACTER& remote = game.Add(2, VECTOR3());
        // A foreign ownerPeer puts the leaf on its other path, and the new blackboard holds just
        // what the case registers.
        remote.ownerPeer = 1;
        remote.board = std::make_unique<BLACKBOARD>(&remote);
        if (c.set)
            remote.board->RegisterVariable("marker", c.id);
        LEAFTREE leaf(world, remote, "BTACTION_PICK_MARKERMASTER");
        EXPECT_EQ(leaf.Frame(), c.expected);
        EXPECT_EQ(remote.pickedMarker, c.expected == BT_COMPLETED ? &far : nullptr);
    }
}

TEST_F(MarkerLeaves, ReleaseThenMarkerValid)
{
    FAKEMARKER& m = game.AddMarker(VECTOR3(1, 0, 0));
    // All four trees act on the same owner, so what one leaf does reaches the next through the
    // owner's pick and blackboard, and the order of the frames below matters.
    LEAFTREE pick(world, owner, "BTACTION_PICK_MARKERMASTER");
    LEAFTREE valid(world, owner, "BTCONDITION_IS_MARKER_VALIDMASTER");
    LEAFTREE invalid(world, owner, "BTCONDITION_IS_MARKER_VALIDMASTER", Prop("Negate", "1"));
    LEAFTREE release(world, owner, "BTACTION_RELEASE_MARKERMASTER");
    ASSERT_EQ(pick.Frame(), BT_COMPLETED);
    EXPECT_EQ(valid.Frame(), BT_COMPLETED);
    // Only the marker's life is switched, the pick stays. It is switched back before the release,
    // so that the later failure of Marker Valid can come from nothing but the cleared pick.
    m.alive = false;
    EXPECT_EQ(valid.Frame(), BT_FAILED);
    m.alive = true;
    EXPECT_EQ(release.Frame(), BT_COMPLETED);
    EXPECT_EQ(owner.pickedMarker, nullptr);
    EXPECT_EQ(BoardMarker(), m.netId); // the blackboard is not touched
    // The marker is alive and its id is still on the blackboard, yet the condition fails: for the
    // owner's own peer the pick is what counts.
    EXPECT_EQ(valid.Frame(), BT_FAILED);
    EXPECT_EQ(invalid.Frame(), BT_COMPLETED);
}

TEST_F(MarkerLeaves, MoveWithoutMarkerOrToADeadOneFails)
{
    LEAFTREE move(world, owner, "BTACTION_MOVE_TO_MARKERMASTER");
    EXPECT_EQ(move.Frame(), BT_FAILED);
    // Taking the messages also empties the list, so the check further down sees only what the dead
    // marker caused. No pick is reported as an error, a dead pick fails silently.
    const auto messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("YOU CAN'T MOVE TO A MARKER IF YOU HAVEN'T PICKED ONE!!!"), std::string::npos);
    FAKEMARKER& dead = game.AddMarker(VECTOR3(1, 0, 0));
    dead.alive = false;
    owner.pickedMarker = &dead;
    EXPECT_EQ(move.Frame(), BT_FAILED);
    EXPECT_TRUE(world.errors.Take().empty());
    // Ended after its start: face flag and velocity planning are back off.
    EXPECT_EQ(owner.faceMovement, 0);
    EXPECT_EQ(owner.velocityPlanning, VP_NONE);
}

// The base part with world, game and owner is built before the level. The owner therefore exists
// before there is a mesh, and a test must refresh its navigation once it has been positioned.
struct MarkerLeavesOnMesh : MarkerLeaves {
    NAVLEVEL level;
};

// From one side of the pillar to the other: RUNNING while two or more corners remain, even with
// the character within a hair of the first; velocity planning off below 0.3 from the last
// corner, placed on the marker and COMPLETED below 0.05.
TEST_F(MarkerLeavesOnMesh, MoveToMarkerWalksTheCornersThenSnaps)
{
    owner.position = VECTOR3(5, 0, 2.5f);
    owner.RefreshNavigation();
    owner.moveTemplate.runSpeed = 2.0f;
    // The template value is what the owner should have while walking. It differs from VP_NONE, so
    // switching off near the end can be seen.
    owner.moveTemplate.velocityPlanning = VP_AVOID_ALL;
    FAKEMARKER& marker = game.AddMarker(VECTOR3(5, 0, 7.5f));
    owner.pickedMarker = &marker;
    LEAFTREE move(world, owner, "BTACTION_MOVE_TO_MARKERMASTER");
    ASSERT_EQ(move.Frame(0.05f), BT_RUNNING);
    // The straight line from z 2.5 to 7.5 at x 5 runs into the pillar, so the path must bend. The
    // next step needs a first corner that is not the goal.
    ASSERT_GE(owner.Agent().cornerCount, 2);
    EXPECT_EQ(owner.faceMovement, 1);
    EXPECT_FLOAT_EQ(owner.runSpeed, 2.0f);

    // Within 0.02 of the first corner: still walking on.
    const VECTOR3 corner = owner.Agent().corners[0];
    // The corner's own height is dropped, so that the 0.02 below is a purely horizontal distance
    // at the owner's height.
    const VECTOR3 flatCorner(corner.x, 0, corner.z);
    owner.position = flatCorner + (owner.position - flatCorner).GetNormalized() * 0.02f;
    // The agent has to follow the position written by hand, or the next frame would work from the
    // old place. 0.02 is below the completion distance of 0.05, so a leaf that measured to the
    // first corner would end here.
    owner.Agent().MovePosition(NAVMESH::Current()->Query(), owner.QueryFilter(), owner.position);
    ASSERT_EQ(move.Frame(0.05f), BT_RUNNING);
    ASSERT_GE(owner.Agent().cornerCount, 2);
    EXPECT_EQ(owner.velocityPlanning, VP_AVOID_ALL);

    BTSTATUS status = BT_RUNNING;
    bool sawPlanningOff = false;
    // The cap of 400 frames is 20 seconds, or 40 units at speed 2, far more than the way round the
    // pillar. It only keeps a walk that never arrives from hanging the test.
    for (int frame = 0; frame < 400 && status == BT_RUNNING; ++frame) {
        // The character moves first, with the velocity from the last frame, and the leaf then
        // judges the new position. The checks below therefore see the same position that the leaf
        // saw.
        owner.Move(0.05f);
        status = move.Frame(0.05f);
        if (status != BT_RUNNING)
            break;
        const NAVAGENT& a = owner.Agent();
        if (a.cornerCount >= 2) {
            EXPECT_EQ(owner.velocityPlanning, VP_AVOID_ALL);
        } else {
            // When the corner list is empty, the distance is taken to the agent's target instead.
            const float d = VECTOR3::Distance(owner.position, a.cornerCount ? a.corners[0] : a.target);
            EXPECT_GE(d, 0.05f);
            EXPECT_EQ(owner.velocityPlanning, d < 0.3f ? VP_NONE : VP_AVOID_ALL) << d;
            // At speed 2 a frame covers 0.1 units, while the stretch from 0.3 down to 0.05 is 0.25
            // long, so at least one frame must fall into it.
            sawPlanningOff |= d < 0.3f;
        }
    }
    EXPECT_EQ(status, BT_COMPLETED);
    EXPECT_TRUE(sawPlanningOff);
    // The tolerance is tighter than the 0.05 at which the leaf completes, so merely stopping
    // within that distance could show up here; being placed on the marker cannot.
    EXPECT_NEAR(owner.position.x, 5.0f, 0.01f);
    EXPECT_NEAR(owner.position.z, 7.5f, 0.01f);
    EXPECT_EQ(owner.faceMovement, 0);
    EXPECT_EQ(owner.velocityPlanning, VP_NONE);
}

// The pillar's eroded face lies about 2.9 ahead of (1, 0, 5) facing +X.
TEST_F(MarkerLeavesOnMesh, HasDirectPathNeedsItsPortionFree)
{
    owner.position = VECTOR3(1, 0, 5);
    owner.Face(90);
    owner.RefreshNavigation();
    // Distance times Portion is the length that must be free, compared with the wall at about 2.9:
    // 4 x 0.5 = 2 passes, 8 x 0.5 = 4 fails, and 4 without a Portion asks for all 4 and fails. A
    // missing target fails even when Portion 0 asks for no free way.
    const struct {
        const char* what;
        std::string props;
        BTSTATUS expected;
    } kCases[] = {
        {"wall beyond the middle", Prop("Distance", "4") + Prop("Portion", "0.5"), BT_COMPLETED},
        {"wall before the middle", Prop("Distance", "8") + Prop("Portion", "0.5"), BT_FAILED},
        {"the whole way is asked", Prop("Distance", "4"), BT_FAILED},
        {"free ahead", Prop("Distance", "2"), BT_COMPLETED},
        {"negated", Prop("Distance", "2") + Prop("Negate", "1"), BT_FAILED},
        {"target without a target", Prop("PathTarget", "Target") + Prop("Portion", "0"), BT_FAILED},
    };
    for (const auto& c : kCases) {
        LEAFTREE leaf(world, owner, "BTCONDITION_HASDIRECTPATHMASTER", c.props);
        EXPECT_EQ(leaf.Frame(), c.expected) << c.what;
    }
    // The target stands on the far side of the pillar, on the same z as the owner, so the line
    // between them is blocked.
    AIFAKECHARACTER& behind = game.Add(0, VECTOR3(8, 0, 5));
    owner.SetCombatTarget(&behind);
    LEAFTREE toTarget(world, owner, "BTCONDITION_HASDIRECTPATHMASTER", Prop("PathTarget", "Target"));
    EXPECT_EQ(toTarget.Frame(), BT_FAILED);
    // The same leaf now finds the way free, so it reads the target's position on each run. The
    // target lies along +Z while the owner still faces +X, which shows that facing plays no part
    // in this mode.
    behind.position = VECTOR3(1, 0, 9);
    EXPECT_EQ(toTarget.Frame(), BT_COMPLETED);
}

TEST(MarkerTemplates, DistanceBelongsToForwardOnly)
{
    BTWORLD world;
    BTCONDITION_HASDIRECTPATHMASTER a;
    a.SetDistance(4);
    EXPECT_FLOAT_EQ(a.GetDistance(), 4);
    // Switching the mode drops the 4 set above. From here the getter reports 10, and the 4 does
    // not come back on returning to Forward.
    a.SetPathTarget(BTCONDITION_HASDIRECTPATHMASTER::PATH_TARGET);
    a.SetDistance(7); // ignored
    EXPECT_FLOAT_EQ(a.GetDistance(), 10);
    a.SetPathTarget(BTCONDITION_HASDIRECTPATHMASTER::PATH_FORWARD);
    EXPECT_FLOAT_EQ(a.GetDistance(), 10); // a fresh record

    BTCONDITION_HASDIRECTPATHMASTER forward, target;
    forward.SetDistance(3);
    forward.SetPortion(0.25f);
    forward.SetNegate(true);
    target.SetPathTarget(BTCONDITION_HASDIRECTPATHMASTER::PATH_TARGET);
    target.SetPortion(0.75f);
    // One object takes over sources of different modes in turn, so a value left from the copy
    // before would show. Each copy must switch the mode first, since Distance is accepted under
    // Forward only.
    BTCONDITION_HASDIRECTPATHMASTER copy;
    ASSERT_TRUE(copy.CopyFrom(&forward));
    EXPECT_FLOAT_EQ(copy.GetDistance(), 3);
    EXPECT_FLOAT_EQ(copy.GetPortion(), 0.25f);
    EXPECT_TRUE(copy.GetNegate());
    ASSERT_TRUE(copy.CopyFrom(&target));
    EXPECT_EQ(copy.GetPathTarget(), BTCONDITION_HASDIRECTPATHMASTER::PATH_TARGET);
    EXPECT_FLOAT_EQ(copy.GetPortion(), 0.75f);
    ASSERT_TRUE(copy.CopyFrom(&forward)); // back to Forward: takes the source's Distance
    EXPECT_FLOAT_EQ(copy.GetDistance(), 3);
}

} // namespace
