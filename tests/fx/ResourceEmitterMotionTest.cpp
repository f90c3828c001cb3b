// Emitted items: what a birth draws and where it places the launched copy, and how the step
// moves, turns, ramps and fades it.
#include "ResourceEmitterWorld.h"

#include "Scene/Actor.h"
#include "render/meshes/DecalManager.h"
#include "platform/Assert.h"
#include "render/meshes/DecalResource.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

using namespace vossik;
using namespace vossik_test;

namespace {

// Fixture for single-item checks. Still builds a template without randomness in direction, speed
// or size, and One launches exactly one item from it, so a test can compare the result of each
// step with a number worked out by hand. The emitter and registry helpers come from
// RESOURCEEMITTERWORLD.
struct ResourceEmitterMotionTest : ::testing::Test, RESOURCEEMITTERWORLD {
    // A template whose items launch straight up at `speed` and stay the same size.
    EMITTERMASTER* Still(float speed = 0.0f)
    {
        // The counter gives each template of a test its own name (m1, m2 and so on), so a test may
        // call this repeatedly without two templates sharing one.
        EMITTERMASTER* t = Template(("m" + std::to_string(++made)).c_str());
        // A zero angle range leaves no spread about the emit direction, and the equal ends below
        // leave nothing to draw for speed and size.
        t->SetAngRange(VECTOR2(0.0f, 0.0f));
        t->SetSpeedRange(VECTOR2(speed, speed));
        t->SetBirthSize(VECTOR2(1.0f, 1.0f));
        t->SetDeathSize(VECTOR2(1.0f, 1.0f));
        return t;
    }
    // One item launched by the instance's first step of dt.
    EMITTEDRESOURCE* One(EMITTERMASTER* t, float dt = 0.1f)
    {
        // Must be set before the first step: the burst of one item happens there, and that same
        // step already moves the item. An item launched at speed 2 with dt 0.1 is therefore 0.2
        // along its way on return, while its life curve has been evaluated at age 0.
        t->SetOneBigEmission(1);
        emitter = Copy(t);
        Step(dt);
        return emitter ? emitter->FirstItem() : nullptr;
    }
    // The instance made by the last call of One, kept so a test can count its items or release it;
    // the next call overwrites it without releasing the old one.
    EMITTERRESOURCE* emitter = nullptr;
    int made = 0;
};

// The item list's check: each link broken by hand is named, and the list is whole again once it
// is mended; giving back an item whose neighbour no longer points at it stops the test build.
TEST_F(ResourceEmitterMotionTest, ValidateFindsABrokenItemList)
{
    EMITTERRESOURCE* e = Copy(Still());
    ASSERT_NE(e, nullptr);
    // Three items are the fewest that give a first, a middle and a last one, so the links can be
    // broken at both ends and in between.
    for (int i = 0; i < 3; ++i)
        e->EmitOne();
    const char* why = nullptr;
    ASSERT_TRUE(e->ValidateItems(&why)) << why;
    ASSERT_EQ(e->LiveItems(), 3);
    EMITTEDRESOURCE* first = e->FirstItem();
    EMITTEDRESOURCE* second = first->next;
    EMITTEDRESOURCE* third = second->next;
    ASSERT_NE(third, nullptr);
    // Each break comes with the message it must produce and the step that undoes it. The mend runs
    // straight after the check, so every case starts from a whole list and only one link is wrong
    // at a time.
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    // The lambdas hold the items by reference, so the three pointers must stay unchanged and the
    // items alive until the loop is over. In the last case the walk ends after two items while the
    // count still says three.
    const CASE cases[] = {
        {"an item's links disagree", [&] { third->previous = first; }, [&] { third->previous = second; }},
        {"the first item has an item before it", [&] { first->previous = third; }, [&] { first->previous = nullptr; }},
        {"an item on the list belongs to another emitter", [&] { second->owner = nullptr; },
         [&] { second->owner = e; }},
        {"the list holds fewer items than its count", [&] { second->next = nullptr; }, [&] { second->next = third; }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        EXPECT_FALSE(e->ValidateItems(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        EXPECT_TRUE(e->ValidateItems(&why)) << why;
    }
    if (VSK_ASSERTS_ON) {
        // In this style the death test runs the binary again for the child process, which repeats
        // the test from its start up to the EXPECT_DEATH. The release happens only there; the
        // parent keeps its three items and has to mend the link itself.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        third->previous = first;
        EXPECT_DEATH(e->ReleaseItem(third), "an item released with a broken back link");
        third->previous = second;
    }
}

TEST_F(ResourceEmitterMotionTest, BoxPointsLieWithinTheBox)
{
    EMITTERMASTER* t = Still();
    // The box is centred on the emitter, so a width of 2 gives x from -1 to 1, and the zero
    // extents must give exactly 0 in y and z.
    t->SetEmitterSize(VECTOR3(2.0f, 0.0f, 0.0f));
    EMITTERRESOURCE* e = Copy(t);
    // Each starts at the opposite end of the range, so the first point already replaces both.
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 300; ++i) {
        e->EmitOne();
        // Relies on a new item going to the head of the list: FirstItem is the one just emitted.
        // Were it the oldest, the loop would read one point 300 times and the spread check below
        // would fail.
        const VECTOR3 p = Launched(e->FirstItem())->GetPosition();
        ASSERT_GE(p.x, -1.0f);
        ASSERT_LE(p.x, 1.0f);
        ASSERT_EQ(p.y, 0.0f);
        ASSERT_EQ(p.z, 0.0f);
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    // Shows that the points reach both ends and don't cluster. The outer 0.1 is a twentieth of the
    // width, so with even draws the chance that 300 points all miss one end is 0.95 to the power
    // 300, about 2 in ten million.
    EXPECT_LT(lo, -0.9f);
    EXPECT_GT(hi, 0.9f);
}

TEST_F(ResourceEmitterMotionTest, BirthColourDrawsEachChannelBetweenTheEnds)
{
    EMITTERMASTER* t = Still();
    // Red and blue have equal ends and so a fixed result, but each still uses up a draw; green is
    // the only channel that can vary.
    t->SetBirthColor1(RGB(10, 20, 30));
    t->SetBirthColor2(RGB(10, 25, 30));
    EMITTERRESOURCE* e = Copy(t);
    SeedRandom(1); // 41, 18467, 6334: the first three draws of the birth are the colour's
    e->EmitOne();
    EXPECT_EQ(e->FirstItem()->birthColor, RGB(10, 23, 30));
    std::set<int> greens;
    for (int i = 0; i < 10000; ++i) {
        e->EmitOne();
        const RGB c = e->FirstItem()->birthColor;
        ASSERT_EQ(c.r, 10);
        ASSERT_EQ(c.b, 30);
        greens.insert(c.g);
        // Keeps the list short over 10000 births. It comes after the colour has been copied, since
        // the item is gone once the list is released.
        if (e->LiveItems() > 100)
            e->ReleaseAllItems();
    }
    // Equality with the whole set proves two things at once: both ends, 20 and 25, can be drawn,
    // and nothing outside them is.
    EXPECT_EQ(greens, (std::set<int>{20, 21, 22, 23, 24, 25}));
}

TEST_F(ResourceEmitterMotionTest, LaunchVelocityFollowsTheDirectionAndTheEmitter)
{
    struct CASE {
        int32_t direction;
        float yaw; // of the emitter
        VECTOR3 unturned;
    };
    const CASE cases[] = {
        {EMITTERMASTER::DIRECTION_UP, 0.0f, VECTOR3(0.0f, 3.0f, 0.0f)},
        {EMITTERMASTER::DIRECTION_FW, 0.0f, VECTOR3(0.0f, 0.0f, 3.0f)},
        {EMITTERMASTER::DIRECTION_FW, 90.0f, VECTOR3(0.0f, 0.0f, 3.0f)},
        {EMITTERMASTER::DIRECTION_UP, 45.0f, VECTOR3(0.0f, 3.0f, 0.0f)},
    };
    for (const CASE& c : cases) {
        EMITTERMASTER* t = Still(3.0f);
        t->SetEmitDirection(c.direction);
        EMITTERRESOURCE* e = Copy(t);
        // The expected velocity is the unturned one rotated by the emitter's own rotation, so the
        // launch direction belongs to the emitter's frame and not to the world.
        const QUATERNION turn = QUATERNION::FromAngles(c.yaw, 0.0f, 0.0f);
        e->SetRotation(turn);
        // Repeated because each birth draws anew; with no angle range and a fixed speed, none of
        // those draws may show in the velocity.
        for (int i = 0; i < 20; ++i) {
            e->EmitOne();
            ExpectNear(e->FirstItem()->velocity, RotatePoint(c.unturned, turn));
        }
    }
    // An unknown direction: the switch message, no velocity, the emitter's origin.
    EMITTERMASTER* t = Still(3.0f);
    // No case of the direction switch handles 7. The box is given a size so that a launch from the
    // exact origin shows that no box point was added to it.
    t->SetEmitDirection(7);
    t->SetEmitterSize(VECTOR3(4.0f, 4.0f, 4.0f));
    EMITTERRESOURCE* e = Copy(t);
    e->SetPosition(VECTOR3(1.0f, 2.0f, 3.0f));
    // Empties the collected errors, so both messages below must come from this one EmitOne.
    errors.Take();
    e->EmitOne();
    EXPECT_TRUE(Reported("Switch used with default value in"));
    EXPECT_TRUE(Reported("Emitter: undefined behavior"));
    EXPECT_EQ(e->FirstItem()->velocity, VECTOR3());
    EXPECT_EQ(Launched(e->FirstItem())->GetPosition(), VECTOR3(1.0f, 2.0f, 3.0f));
}

TEST_F(ResourceEmitterMotionTest, BirthRotationUnlessRotateToMove)
{
    // The path phase is drawn after the birth angles: it shows how many draws came before.
    auto launch = [&](EMITTERMASTER* t) {
        EMITTERRESOURCE* e = Copy(t);
        // The same seed before every birth makes the launches comparable: two of them end with the
        // same path phase only if equally many numbers were drawn before it.
        SeedRandom(5);
        e->EmitOne();
        return std::make_pair(Launched(e->FirstItem())->GetRotation(), e->FirstItem()->pathPhase);
    };
    EMITTERMASTER* plain = Still();
    EMITTERMASTER* turning = Still();
    turning->SetBirthYaw(VECTOR2(90.0f, 90.0f));
    EMITTERMASTER* keeping = Still();
    // Both ranges are wide, so if they were used the rotation would differ from none and the draws
    // would shift the path phase.
    keeping->SetRotateToMove(true);
    keeping->SetBirthYaw(VECTOR2(-90.0f, 90.0f));
    keeping->SetBirthRoll(VECTOR2(0.0f, 30.0f));
    EMITTERMASTER* drawing = Still();
    drawing->SetBirthRoll(VECTOR2(0.0f, 30.0f));

    const auto base = launch(plain);
    const auto turned = launch(turning);
    const auto kept = launch(keeping);
    const auto drawn = launch(drawing);
    const QUATERNION yaw = QUATERNION::FromAngles(90.0f, 0.0f, 0.0f);
    EXPECT_NEAR(turned.first.y, yaw.y, 1e-6f);
    EXPECT_NEAR(turned.first.w, yaw.w, 1e-6f);
    EXPECT_EQ(kept.first.w, 1.0f);
    EXPECT_EQ(kept.first.y, 0.0f);
    // The phase is that of the plain launch, so the yaw and roll ranges were not merely ignored in
    // the result but never drawn from.
    EXPECT_EQ(kept.second, base.second);
    // The counter-check: a roll range that is used does shift the phase. Without it, the equality
    // above could hold for a phase that never changes.
    EXPECT_NE(drawn.second, base.second);
}

TEST_F(ResourceEmitterMotionTest, UnknownAttachActorLaunchesFree)
{
    EMITTERMASTER* t = Still();
    t->SetEmitAttachedResources(true);
    // No actor has this name. The emission still has to succeed, with both the item's flag and the
    // launched copy saying that it is free.
    t->SetEmitAttachedActor(LITESTRING("nobody"));
    EMITTERRESOURCE* e = Copy(t);
    e->EmitOne();
    EXPECT_FALSE(e->FirstItem()->attached);
    EXPECT_FALSE(Launched(e->FirstItem())->AttachedToActor());
}

// World, named-actor and own-actor placements against the float64 model.
TEST_F(ResourceEmitterMotionTest, PlacementsMatchTheOracle)
{
    char command[1024];
    // The arguments repeat the setup below by hand: launch point, emitter position, angles and
    // scale, then the same three for the named actor, then the own-actor offsets. A number changed
    // in one place has to be changed in the other.
    std::snprintf(command, sizeof command,
                  "/usr/bin/python3 '%s/tests/fx/emitter_oracle.py' 1 2 3  4 5 6 30 20 10 2 3 0.5  -1 2 0.5 -40 15 5 "
                  "1.5 0.5 2  0.5 1 -1 10 -20 30 1 2 3",
                  VOSSIK_SOURCE_DIR);
    const auto oracle = testshell::Run(command);
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    std::istringstream in(oracle.out);
    VECTOR3 expected[3];
    for (VECTOR3& v : expected)
        in >> v.x >> v.y >> v.z;
    // One failed read leaves the stream failed, so this single check covers all nine numbers when
    // the output is short or malformed.
    ASSERT_TRUE(in);

    ACTOR* n = Actor("n");
    n->SetPos(VECTOR3(-1.0f, 2.0f, 0.5f));
    n->SetBehaviorRotation(QUATERNION::FromAngles(-40.0f, 15.0f, 5.0f));
    n->SetScale(VECTOR3(1.5f, 0.5f, 2.0f));
    ACTOR* own = Actor("own");
    // This position is not passed to the oracle: the result for the own actor is an offset in that
    // actor's frame, which doesn't depend on where the actor stands.
    own->SetPos(VECTOR3(3.0f, 0.0f, -2.0f));

    // Case 0 launches into the world, case 1 into the frame of the named actor, and case 2 into
    // that of the actor the emitter itself is attached to. The oracle prints its vectors in the
    // same order.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EMITTERMASTER* t = Still();
        t->SetEmitterSize(VECTOR3(-2.0f, -4.0f, -6.0f)); // a reversed box launches from (1, 2, 3)
        t->SetEmitAttachedResources(c > 0);
        if (c == 1)
            t->SetEmitAttachedActor(LITESTRING("n"));
        EMITTERRESOURCE* e = Copy(t);
        // An attached emitter is placed by its offsets; the others are placed in the world. In
        // case 1 that world placement must then be converted into the frame of n.
        if (c == 2) {
            e->AttachToActor(own->id);
            e->SetOffsetPosition(VECTOR3(0.5f, 1.0f, -1.0f));
            e->SetOffsetRotation(QUATERNION::FromAngles(10.0f, -20.0f, 30.0f));
            e->SetOffsetScale(VECTOR3(1.0f, 2.0f, 3.0f));
        } else {
            e->SetPosition(VECTOR3(4.0f, 5.0f, 6.0f));
            e->SetRotation(QUATERNION::FromAngles(30.0f, 20.0f, 10.0f));
            e->SetScale(VECTOR3(2.0f, 3.0f, 0.5f));
        }
        e->EmitOne();
        EMITTEDRESOURCE* item = e->FirstItem();
        PROPCOPY* r = Launched(item);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(item->attached, c > 0);
        EXPECT_EQ(r->AttachedToActor(), c > 0);
        // A free copy is compared by its world position, an attached one by its offset from the
        // actor.
        if (c == 0)
            ExpectNear(r->GetPosition(), expected[0]);
        else
            ExpectNear(r->offsetPosition, expected[c]);
        if (c == 1) {
            EXPECT_EQ(item->actorId, n->id);
        }
        if (c == 2) {
            EXPECT_EQ(r->ownerActor, own->id);
        }
    }
}

// ---- motion and life curve ----------------------------------------------------------------------

TEST_F(ResourceEmitterMotionTest, ForceMovesByTheOldVelocityThenAccelerates)
{
    EMITTERMASTER* t = Still(3.0f);
    t->SetForce(VECTOR3(0.0f, -9.81f, 0.0f));
    EMITTEDRESOURCE* item = One(t);
    PROPCOPY* r = Launched(item);
    for (int i = 0; i < 5; ++i) {
        // Both are copied before the step, because it overwrites them. The order matters: at an
        // upward speed of 2.019 the step must rise 0.2019, whereas accelerating first would give
        // 0.1038.
        const VECTOR3 p = r->GetPosition();
        const VECTOR3 v = item->velocity;
        Step(0.1f);
        ExpectNear(r->GetPosition(), p + v * 0.1f);
        ExpectNear(item->velocity, v + VECTOR3(0.0f, -0.981f, 0.0f));
    }
}

TEST_F(ResourceEmitterMotionTest, SceneBounceMirrorsAndSlows)
{
    EMITTERMASTER* t = Still();
    t->SetSceneBounce(true);
    t->SetSceneBounceFactor(0.5f);
    EMITTEDRESOURCE* item = One(t);
    PROPCOPY* r = Launched(item);
    // Set by hand after the launch so the fall is exact: 0.05 - 0.1 would end at -0.05, which is
    // mirrored at height 0 to 0.05, while x and z move on as usual. The factor 0.5 then halves all
    // three parts of the velocity, and the vertical one changes sign.
    r->SetPosition(VECTOR3(0.0f, 0.05f, 0.0f));
    item->velocity = VECTOR3(1.0f, -1.0f, 2.0f);
    Step(0.1f);
    ExpectNear(r->GetPosition(), VECTOR3(0.1f, 0.05f, 0.2f));
    ExpectNear(item->velocity, VECTOR3(0.5f, 0.5f, 1.0f));
}

TEST_F(ResourceEmitterMotionTest, LifeCurveTable)
{
    struct CASE {
        const char* name;
        std::function<void(EMITTERMASTER&)> setup;
        std::vector<float> sizes; // after each step of 0.25 s, the first being the launch
        // May be left empty, in which case the opacity isn't checked.
        std::vector<float> alphas;
    };
    const CASE cases[] = {
        {"mid life",
         [](EMITTERMASTER& t) {
             // Size goes from 1 to 2 in the first second and from 2 to 4 in the other two, which
             // is 0.25 a step on both sides of the middle.
             t.SetUseMidlife(true);
             t.SetMidLife(VECTOR2(1, 1));
             t.SetMidDuration(VECTOR2(0, 0));
             t.SetLife(VECTOR2(3, 3));
             t.SetMidSize(VECTOR2(2, 2));
             t.SetDeathSize(VECTOR2(4, 4));
         },
         {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 2.75f, 3.0f},
         {}},
        {"held half a second",
         [](EMITTERMASTER& t) {
             // Size reaches 2 at 0.5 s and is still 2 at 0.75 s. From there it grows by 1 over the
             // 2 s left until 2.75, so age 1.0 gives 2 + 0.25 / 2 = 2.125.
             t.SetUseMidlife(true);
             t.SetMidLife(VECTOR2(0.5f, 0.5f));
             t.SetMidDuration(VECTOR2(0.5f, 0.5f));
             t.SetLife(VECTOR2(2.75f, 2.75f));
             t.SetMidSize(VECTOR2(2, 2));
             t.SetDeathSize(VECTOR2(3, 3));
         },
         {1.0f, 1.5f, 2.0f, 2.0f, 2.125f, 2.25f},
         {}},
        {"two stages",
         [](EMITTERMASTER& t) {
             // Without a mid life there is one straight line from birth to death: in a life of 1 s
             // each quarter adds 0.5 to the size and takes 0.25 off the opacity.
             t.SetLife(VECTOR2(1, 1));
             t.SetDeathSize(VECTOR2(3, 3));
             t.SetBirthAlpha(VECTOR2(1, 1));
             t.SetDeathAlpha(VECTOR2(0, 0));
         },
         {1.0f, 1.5f, 2.0f, 2.5f},
         {1.0f, 0.75f, 0.5f, 0.25f}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EMITTERMASTER* t = Still();
        c.setup(*t);
        EMITTEDRESOURCE* item = One(t, 0.25f);
        PROPCOPY* r = Launched(item);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // One has already made the launching step, so entry 0 is checked before any further
            // step.
            if (i)
                Step(0.25f);
            EXPECT_NEAR(r->GetScale().x, c.sizes[i], 1e-5f) << "step " << i;
            if (i < c.alphas.size()) {
                EXPECT_NEAR(r->opacity, c.alphas[i], 1e-5f) << "step " << i;
            }
        }
        // Later cases step the whole world, so this instance is given back before One replaces the
        // pointer to it.
        emitter->Release();
    }
}

TEST_F(ResourceEmitterMotionTest, SpeedRampSlowsThenStops)
{
    EMITTERMASTER* t = Still(2.0f);
    t->SetAccelRange(VECTOR2(-10.0f, -10.0f));
    // Far longer than the test runs, so the ramp ends because the speed reaches zero and not
    // because its time is up.
    t->SetAccelTime(5.0f);
    EMITTEDRESOURCE* item = One(t); // launched at 2 and ramped once: 1
    EXPECT_NEAR(item->velocity.Length(), 1.0f, 1e-6f);
    EXPECT_EQ(item->acceleration, -10.0f);
    // The speed falls from 1 by 10 x 0.1 to 0. The acceleration must be cleared along with it, or
    // the next step would drive the item backwards.
    Step(0.1f);
    EXPECT_EQ(item->velocity.Length(), 0.0f);
    EXPECT_EQ(item->acceleration, 0.0f);
    const VECTOR3 at = Launched(item)->GetPosition();
    Step(0.1f);
    EXPECT_EQ(Launched(item)->GetPosition(), at);
}

TEST_F(ResourceEmitterMotionTest, PathFlowFollowsThePathAtItsWidthAndFades)
{
    // The path is 10 long and the life 1 s, so each step of 0.1 s advances x by 1.
    PATHMASTER* path = Path("line", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)});
    for (PATHPOINT& p : path->Points())
        p.radius = 2.0f;
    EMITTERMASTER* t = Still();
    t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_PATHFLOW);
    t->SetPathName(LITESTRING("line"));
    // A relative radius of 1 puts the item at the full radius of the path points, here 2.
    t->SetPathRelativeRadius(VECTOR2(1.0f, 1.0f));
    t->SetPathOpacity(true);
    t->SetLife(VECTOR2(1.0f, 1.0f));
    EMITTEDRESOURCE* item = One(t);
    PROPCOPY* r = Launched(item);
    // Ages 0, 0.1, ..., 0.9: in over the first 30 %, full to 60 %, out to the end.
    const float alphas[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 10; ++i) {
        if (i)
            Step(0.1f);
        const VECTOR3 p = r->GetPosition();
        EXPECT_NEAR(p.x, 1.0f * float(i), 1e-4f) << i;
        // Only the distance from the path is checked, since the angle around it depends on the
        // phase drawn at birth. The opacity at age 0.7, for example, is 0.3 / 0.4 = 0.75.
        EXPECT_NEAR(std::sqrt(p.y * p.y + p.z * p.z), 2.0f, 1e-4f) << i;
        EXPECT_NEAR(r->opacity, alphas[i], 1e-4f) << i;
    }
}

TEST_F(ResourceEmitterMotionTest, MissingPathIsReportedEachStepAndHoldsTheItem)
{
    EMITTERMASTER* t = Still(1.0f);
    t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_PATHFLOW);
    t->SetPathName(LITESTRING("nowhere"));
    // Life is as short as a single step, so an item that aged at all would be dead before the loop
    // ends; the speed of 1 would likewise show any movement.
    t->SetLife(VECTOR2(0.1f, 0.1f));
    EMITTEDRESOURCE* item = One(t);
    ASSERT_NE(item, nullptr);
    const VECTOR3 at = Launched(item)->GetPosition();
    for (int i = 0; i < 3; ++i) {
        // Cleared in each round, so one early report can't satisfy the later checks.
        errors.Take();
        Step(0.1f);
        EXPECT_TRUE(Reported(std::string(t->ShortName()) + " error loading path nowhere!"));
    }
    EXPECT_EQ(item->age, 0.0f);
    EXPECT_EQ(emitter->LiveItems(), 1);
    EXPECT_EQ(Launched(item)->GetPosition(), at);
}

TEST_F(ResourceEmitterMotionTest, ExternalForces)
{
    ACTOR* pull = Actor("pull");
    // Beyond the reach of a drag: the item stops.
    {
        EMITTERMASTER* t = Still(2.0f);
        t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_DRAGFORCE);
        t->SetExtForceActorName(LITESTRING("pull"));
        pull->SetPos(VECTOR3(100.0f, 0.0f, 0.0f));
        // One unit behind the current position, which gives the actor a movement of (1, 0, 0) for
        // the drag to work with.
        pull->previousPos = VECTOR3(99.0f, 0.0f, 0.0f);
        EMITTEDRESOURCE* item = One(t);
        EXPECT_EQ(item->velocity, VECTOR3());
        const VECTOR3 at = Launched(item)->GetPosition();
        Step(0.1f);
        EXPECT_EQ(Launched(item)->GetPosition(), at);
        emitter->Release();
    }
    // Both distances equal, the item right at them: no force, no NaN.
    {
        EMITTERMASTER* t = Still(2.0f);
        t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_DRAGFORCE);
        t->SetExtForceActorName(LITESTRING("pull"));
        // With equal limits a fade between them would divide by a width of zero, so this pair
        // needs its own answer.
        t->SetExtDistanceMax(5.0f);
        t->SetExtDistanceMin(5.0f);
        pull->SetPos(VECTOR3(5.0f, 0.0f, 0.0f));
        pull->previousPos = VECTOR3(4.0f, 0.0f, 0.0f);
        // A step of zero launches the item without moving it, leaving it exactly 5 from the actor.
        // The velocity is then set by hand, so the zero found afterwards comes from the next step.
        EMITTEDRESOURCE* item = One(t, 0.0f);
        item->velocity = VECTOR3(0.0f, 1.0f, 0.0f);
        Step(0.1f);
        EXPECT_EQ(item->velocity, VECTOR3());
        EXPECT_TRUE(std::isfinite(Launched(item)->GetPosition().x));
        emitter->Release();
    }
    // A magnet inside its full-strength distance pulls by ExtForce toward it.
    {
        EMITTERMASTER* t = Still();
        t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_MAGNETICFIELD);
        t->SetExtForceActorName(LITESTRING("pull"));
        t->SetExtForce(4.0f);
        // The actor is 3 away, inside this distance, so the force isn't weakened: 4 x 0.1 gives
        // 0.4 along z to an item launched at rest.
        t->SetExtDistanceMin(10.0f);
        pull->SetPos(VECTOR3(0.0f, 0.0f, 3.0f));
        EMITTEDRESOURCE* item = One(t);
        ExpectNear(item->velocity, VECTOR3(0.0f, 0.0f, 0.4f));
        emitter->Release();
    }
    // A wave adds sin(game time + x) upward.
    {
        EMITTERMASTER* t = Still();
        t->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_WAVE);
        t->SetExtForce(2.0f);
        EMITTEDRESOURCE* item = One(t);
        PROPCOPY* r = Launched(item);
        r->SetPosition(VECTOR3(0.7f, 0.0f, 0.0f));
        // Holds what the launching step added at x = 0, so it is subtracted from the check. The
        // game time is read after the step, which makes it the time that step used.
        const VECTOR3 v = item->velocity;
        Step(0.1f);
        ExpectNear(item->velocity, v + VECTOR3(0.0f, std::sin(kernel.gameTime + 0.7f) * 2.0f * 0.1f, 0.0f));
    }
}

TEST_F(ResourceEmitterMotionTest, BlinkFlickersBetweenHalfAndFull)
{
    EMITTERMASTER* t = Still();
    t->SetBirthBlink(VECTOR2(0.5f, 0.5f));
    t->SetDeathBlink(VECTOR2(0.5f, 0.5f));
    EMITTEDRESOURCE* item = One(t);
    PROPCOPY* r = Launched(item);
    std::set<float> seen;
    for (int i = 0; i < 200; ++i) {
        Step(0.1f);
        ASSERT_GE(r->opacity, 0.5f);
        ASSERT_LE(r->opacity, 1.0f);
        seen.insert(r->opacity);
    }
    // Many different values in 200 steps mean that the flicker is drawn anew each step, not once
    // at birth.
    EXPECT_GT(seen.size(), 50u);
}

TEST_F(ResourceEmitterMotionTest, DecalsTakeThePictureTheLifeOrTheEmitterColour)
{
    auto* decals = new DECALMANAGER();
    registry->AddManager(decals, "DECAL", 0x22);
    decals->CreateAndAddMaster("spot");
    // A single pixel leaves only one colour that can be taken from the picture.
    MakePicture("-size 1x1 xc:'rgb(9,8,7)'", "dot.png");
    struct CASE {
        const char* name;
        bool picture, usePicture, change;
        RGB expected;
    };
    // Every source has a colour of its own, so the result tells which one was used. The picture
    // wins when it exists and is asked for, then the birth colour if the colour changes in time,
    // and otherwise the emitter's multiply colour.
    const CASE cases[] = {
        {"picture", true, true, true, RGB(9, 8, 7)},
        {"birth colour", false, true, true, RGB(10, 20, 30)},
        {"emitter colour", false, true, false, RGB(40, 50, 60)},
        {"picture not asked for", true, false, false, RGB(40, 50, 60)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EMITTERMASTER* t = Still();
        t->SetResource(LITESTRING("DECL:spot"));
        t->SetBirthColor1(RGB(10, 20, 30));
        t->SetBirthColor2(RGB(10, 20, 30));
        t->SetMultiplyColor(RGB(40, 50, 60));
        if (c.picture)
            t->SetPictureFileName(LITESTRING("dot.png"));
        t->SetUsePictureColor(c.usePicture);
        t->SetChangeColorInTime(c.change);
        EMITTERRESOURCE* e = Copy(t);
        e->EmitOne();
        // Looked up by id and cast, because the launched copy is a decal here; the cast gives null
        // for any other kind of copy.
        auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetCopyById(e->FirstItem()->resourceId));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->colour, c.expected);
        e->Release();
    }
    // Over its life a decal blends from the birth to the death colour, each half truncated.
    EMITTERMASTER* t = Still();
    t->SetResource(LITESTRING("DECL:spot"));
    t->SetChangeColorInTime(true);
    t->SetLife(VECTOR2(1.0f, 1.0f));
    t->SetBirthColor1(RGB(255, 0, 0));
    t->SetBirthColor2(RGB(255, 0, 0));
    t->SetDeathColor1(RGB(0, 0, 255));
    t->SetDeathColor2(RGB(0, 0, 255));
    EMITTEDRESOURCE* item = One(t, 0.25f);
    auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetCopyById(item->resourceId));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->colour, RGB(255, 0, 0));
    // The launching step showed age 0, so after two more the decal shows age 0.5: 255 x 0.5 =
    // 127.5, cut to 127 in both red and blue.
    Step(0.25f);
    Step(0.25f);
    EXPECT_EQ(decal->colour, RGB(127, 0, 127));
}

TEST_F(ResourceEmitterMotionTest, AttachedItemsMoveInTheirActorsFrame)
{
    ACTOR* a = Actor("carrier");
    a->SetPos(VECTOR3(10.0f, 0.0f, 0.0f));
    EMITTERMASTER* t = Still(2.0f);
    t->SetEmitAttachedResources(true);
    t->SetOneBigEmission(1);
    // Made inactive, then attached and given its offsets before it is switched on, so that its
    // only emission already happens in the actor's frame.
    EMITTERRESOURCE* e = Copy(t, false);
    e->AttachToActor(a->id);
    e->SetOffsetPosition(VECTOR3(0.0f, 1.0f, 0.0f));
    e->SetOffsetScale(VECTOR3(1.0f, 3.0f, 1.0f));
    e->SetActive(true);
    Step(0.1f);
    ASSERT_EQ(e->LiveItems(), 1);
    EMITTEDRESOURCE* item = e->FirstItem();
    PROPCOPY* r = Launched(item);
    EXPECT_TRUE(item->attached);
    EXPECT_EQ(r->ownerActor, a->id);
    ExpectNear(r->offsetPosition, VECTOR3(0.0f, 1.6f, 0.0f)); // 2 x 0.1 x 3 above the emitter
    ExpectNear(r->offsetScale, VECTOR3(1.0f, 3.0f, 1.0f));
    // Adds the same 0.6 again. The carrier's own x of 10 never appears, since the motion is kept
    // as an offset.
    Step(0.1f);
    ExpectNear(r->offsetPosition, VECTOR3(0.0f, 2.2f, 0.0f));
}

TEST_F(ResourceEmitterMotionTest, RemovalStopsOrKillsByTheTemplate)
{
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill);
        ACTOR* a = Actor(kill ? "a1" : "a0");
        EMITTERMASTER* t = Still();
        t->SetKillResourceOnDetach(kill);
        // Outlasts the launching step of 0.1 s but not the second one, so the item that is left to
        // live dies at a known step.
        t->SetLife(VECTOR2(0.15f, 0.15f));
        EMITTERRESOURCE* e = Copy(t, false);
        e->AttachToActor(a->id);
        e->SetActive(true);
        Step(0.1f);
        ASSERT_EQ(e->LiveItems(), 1);
        // Emission ends in both cases. With kill set, the items and the instance go at once;
        // without it, the instance has to stay until its last item has died, and it gives itself
        // back one step after that.
        e->Remove();
        EXPECT_FALSE(e->emitting);
        EXPECT_EQ(e->InUse(), !kill);
        EXPECT_EQ(e->LiveItems(), kill ? 0 : 1);
        if (!kill) {
            Step(0.1f); // the item dies
            EXPECT_EQ(e->LiveItems(), 0);
            EXPECT_TRUE(e->InUse());
            Step(0.1f); // the empty instance gives itself back
            EXPECT_FALSE(e->InUse());
        }
        // Both ways must end with the template's count of live instances back at zero.
        EXPECT_EQ(t->liveCount, 0);
    }
}

} // namespace
