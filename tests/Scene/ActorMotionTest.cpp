// An actor's step: free motion, attachment to an actor, a bone or the camera, fades and path
// following.
#include "ActorWorld.h"

#include "../ShellCommand.h"
#include "math/Matrix4.h"

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>

using namespace vossik_test;

namespace {

// Counts its steps and its children's calls.
struct COUNTINGACTOR : ACTOR {
    // The position is stored before ACTOR::OnStep runs, so stepPos holds where each step began,
    // not where it ended.
    void OnStep() override
    {
        ++steps;
        stepPos.push_back(position);
        ACTOR::OnStep();
    }
    // Ids are kept instead of pointers, so the record stays usable after a child has been removed.
    void OnAttachedChildStep(ACTOR* child) override { children.push_back(child->id); }
    int steps = 0;
    std::vector<VECTOR3> stepPos;
    std::vector<SAFEID> children;
};

struct ActorMotion : ::testing::Test, ACTORWORLD {
    // Replaces the factory of actor type 0, so actors created with that type count their steps.
    // Counting relies on this for its cast.
    ActorMotion() { g_ActorTypes.factories[0] = [] { return static_cast<ACTOR*>(new COUNTINGACTOR()); }; }
    // The cast is unchecked. It is valid only while factory 0 builds a COUNTINGACTOR, which the
    // constructor arranges.
    COUNTINGACTOR* Counting(const char* name, bool active = true) { return static_cast<COUNTINGACTOR*>(Actor(name, active)); }
};

// For unit quaternions the absolute dot product is the cosine of half the angle between the two
// rotations. The default tolerance of 1e-5 therefore lets through a difference of about half a
// degree.
void ExpectSameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-5f)
{
    // q and -q are one rotation.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

} // namespace

// Free motion ------------------------------------------------------------------------------------------

TEST_F(ActorMotion, LinealSteps)
{
    struct CASE {
        const char* name;
        VECTOR3 vel, acceleration;
        float yaw;
        bool relative;
        float dt;
        VECTOR3 pos, velAfter;
    };
    // Position advances by the velocity from before the step, and only then does the velocity
    // grow. In the half second case 2 * 0.5 moves the actor by 1, then 2 - 4 * 0.5 leaves a
    // velocity of 0. A relative velocity is turned by the actor's rotation for the move, but the
    // stored value stays unturned.
    const CASE cases[] = {
        {"old velocity moves, then it grows", VECTOR3(1, 0, 0), VECTOR3(1, 0, 0), 0, false, 1.0f, VECTOR3(1, 0, 0),
         VECTOR3(2, 0, 0)},
        {"half a second", VECTOR3(0, 2, 0), VECTOR3(0, -4, 0), 0, false, 0.5f, VECTOR3(0, 1, 0), VECTOR3(0, 0, 0)},
        {"turned actor, world velocity", VECTOR3(0, 0, 1), VECTOR3(), 90, false, 1.0f, VECTOR3(0, 0, 1),
         VECTOR3(0, 0, 1)},
        // Yaw 90 about Y carries +Z to +X.
        {"turned actor, relative velocity", VECTOR3(0, 0, 1), VECTOR3(), 90, true, 1.0f, VECTOR3(1, 0, 0),
         VECTOR3(0, 0, 1)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACTOR* a = Actor("a");
        a->SetBehavior(BEHAVIOR_LINEAL);
        a->SetAng(QUATERNION::FromAngles(c.yaw, 0, 0));
        a->SetVel(c.vel);
        a->SetAceleration(c.acceleration);
        a->SetVelRelative(c.relative);
        Frame(c.dt);
        ExpectNear(a->GetPos(), c.pos);
        ExpectNear(a->GetVel(), c.velAfter);
        // Each case starts from a fresh actor, so no velocity or rotation carries over.
        scene.RemoveActor(a);
    }
}

TEST_F(ActorMotion, AngularVelocityTurnsAboutTheVerticalAsSciPyDoes)
{
    // The script prints eight lines, one for each multiple of 22.5 degrees about Y, with the nine
    // matrix elements of a line in row order. The loops below must read them in that same order.
    const testshell::SHELLRESULT oracle = testshell::Run(
        "/usr/bin/python3 -c 'from scipy.spatial.transform import Rotation as R\n"
        "for k in range(1, 9):\n"
        "    print(\" \".join(\"%.9f\" % v for v in R.from_euler(\"y\", 22.5 * k, degrees=True).as_matrix().ravel()))'");
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    ACTOR* a = Actor("a");
    a->SetBehavior(BEHAVIOR_LINEAL);
    // The first component is the yaw speed in degrees per second. 90 * 0.25 gives 22.5 degrees a
    // frame, the step the script uses, and the eighth frame ends at 180.
    a->SetAngVel(VECTOR3(90, 0, 0));
    std::istringstream in(oracle.out);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        Frame(0.25f);
        MATRIX4 m;
        a->GetRotation().GetMatrix(m);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                double expected = 0;
                in >> expected;
                // Row vectors here: the column form is the transpose.
                EXPECT_NEAR(m.At(col, r), expected, 1e-5) << r << "," << col;
            }
    }
    // Acceleration adds to the angular velocity component by component and scaled by time: 10 *
    // 0.5 = 5 in the second component, while the yaw speed stays 90.
    a->SetAngAceleration(VECTOR3(0, 10, 0));
    Frame(0.5f);
    ExpectNear(a->GetAngVel(), VECTOR3(90, 5, 0));
}

TEST_F(ActorMotion, LookAtForwardZUpYIsIdentity)
{
    ACTOR* a = Actor("a");
    // Starting from an unrelated rotation shows that LookAt replaces the rotation and does not add
    // to it.
    a->SetAng(QUATERNION::FromAngles(40, 10, 5));
    a->LookAt(VECTOR3(0, 0, 1), VECTOR3(0, 1, 0));
    ExpectSameRotation(a->GetRotation(), QUATERNION());
    a->LookAt(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0));
    ExpectNear(a->GetForwardVector(), VECTOR3(1, 0, 0));
    ExpectNear(a->GetUpVector(), VECTOR3(0, 1, 0));
}

TEST_F(ActorMotion, AnUnknownBehaviorIsReportedAndMovesNothing)
{
    ACTOR* a = Actor("Odd");
    // With a velocity set, an unknown behavior that was treated as free motion would show up as a
    // changed position.
    a->SetVel(VECTOR3(1, 0, 0));
    a->SetBehavior(9);
    Frame(1.0f);
    EXPECT_EQ(a->GetPos(), VECTOR3());
    // One frame gives exactly one message, which names the actor.
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"Switch used with default value in 546 Scene\\Actor: undefined behavior Actor:Odd"});
}

// Attachment ---------------------------------------------------------------------------------------------

TEST_F(ActorMotion, AttachOptionsTakeOnePropertyEach)
{
    // Local names for the option bits. The loop tries each bit alone and then no bit at all.
    enum : int { POS = 1, ROT = 2, SCALE = 4, ZSORT = 8, OPACITY = 16, CHILD = 32 };
    // The int casts give the braced list a single element type. Enumerators mixed with the plain 0
    // would not deduce one.
    for (int option : {int(POS), int(ROT), int(SCALE), int(ZSORT), int(OPACITY), int(CHILD), 0}) {
        SCOPED_TRACE(option);
        // Target, child and offsets get values that differ for every property, so a property taken
        // without its option bit would be noticed as well as one that was not taken.
        COUNTINGACTOR* target = Counting("Target");
        target->SetPos(VECTOR3(1, 2, 3));
        target->SetAng(QUATERNION::FromAngles(90, 0, 0));
        target->SetScale(VECTOR3(2, 2, 2));
        target->SetOpacity(0.5f);
        target->SetZSort(10);
        ACTOR* child = Actor("Child");
        child->SetPos(VECTOR3(-5, -5, -5));
        child->SetAng(QUATERNION::FromAngles(0, 30, 0));
        child->SetScale(VECTOR3(3, 3, 3));
        child->SetOpacity(0.75f);
        child->SetZSort(-1);
        child->SetAttachPos(VECTOR3(1, 0, 0));
        child->SetAttachScale(VECTOR3(1, 1, 2));
        child->SetAttachOpacity(0.5f);
        child->SetAttachZSort(3);
        child->SetAttachOptions(option);
        // Attaching by name looks the target up, so the target has to exist by now. It also
        // switches the behavior to attached, as the next line checks.
        child->SetAttachTo(LITESTRING("Target"));
        ASSERT_EQ(child->GetBehavior(), BEHAVIOR_ATTACHED);
        Frame(0.1f);
        // +X of the target turned by yaw 90 is -Z, times its scale 2.
        ExpectNear(child->GetPos(), option == POS ? VECTOR3(1, 2, 1) : VECTOR3(-5, -5, -5));
        // The attach angle was left at its default, so with ROT the child ends up with exactly the
        // target's rotation.
        ExpectSameRotation(child->GetRotation(), option == ROT ? QUATERNION::FromAngles(90, 0, 0)
                                                               : QUATERNION::FromAngles(0, 30, 0));
        // Scales multiply component by component: (2, 2, 2) with (1, 1, 2) gives (2, 2, 4).
        EXPECT_EQ(child->GetScale(), option == SCALE ? VECTOR3(2, 2, 4) : VECTOR3(3, 3, 3));
        // Sorts add up: 10 + 3 = 13.
        EXPECT_EQ(child->GetZSort(), option == ZSORT ? 13 : -1);
        // Opacities multiply: 0.5 * 0.5 = 0.25. These values are exact in binary, so plain
        // equality works.
        EXPECT_EQ(child->GetOpacity(), option == OPACITY ? 0.25f : 0.75f);
        // Only the CHILD bit makes the child call the target's OnAttachedChildStep.
        EXPECT_EQ(target->children.size(), option == CHILD ? 1u : 0u);
        EXPECT_EQ(target->steps, 1);
        // The child goes first, so it is never left in the scene without its target.
        scene.RemoveActor(child);
        scene.RemoveActor(target);
    }
}

TEST_F(ActorMotion, AnAttachedActorsAngularVelocityTurnsItsOffset)
{
    ACTOR* target = Actor("Target");
    ACTOR* child = Actor("Child");
    // Only the rotation bit is set, so position and scale play no part here.
    child->SetAttachOptions(2);
    child->SetAngVel(VECTOR3(90, 0, 0));
    child->SetAngAceleration(VECTOR3(0, 0, 4));
    child->AttachTo(target);
    Frame(1.0f);
    {
        SCOPED_TRACE("the offset turned after it was applied");
        // In the first frame the child takes the target's rotation with an offset that is still
        // zero. The 90 degrees are added to the offset afterwards.
        ExpectSameRotation(child->GetRotation(), QUATERNION());
    }
    // The offset turned by the velocity from before the acceleration: exactly 90 degrees of yaw,
    // with nothing yet from the 4 that the third component gains in this same frame.
    ExpectSameRotation(child->GetAttachAng(), QUATERNION::FromAngles(90, 0, 0));
    ExpectNear(child->GetAngVel(), VECTOR3(90, 0, 4));
    Frame(1.0f);
    // The second frame applies the offset left by the first one, and a yaw of 90 carries the
    // forward vector from +Z to +X.
    ExpectNear(child->GetForwardVector(), VECTOR3(1, 0, 0));
}

TEST_F(ActorMotion, ExtremeZSortsWrapInsteadOfOverflowing)
{
    ACTOR* target = Actor("Target");
    target->SetZSort(INT32_MAX);
    ACTOR* child = Actor("Child");
    child->SetAttachZSort(INT32_MAX);
    child->SetAttachOptions(8);
    child->AttachTo(target);
    Frame(0.1f);
    // INT32_MAX + INT32_MAX is 2^32 - 2, which wraps to -2 in 32 bits. Signed overflow is
    // undefined in C++, so the sum must not be computed as a plain int32_t addition.
    EXPECT_EQ(child->GetZSort(), -2);
}

TEST_F(ActorMotion, AChildWithoutOptionsGoesWhenItsTargetGoes)
{
    ACTOR* target = Actor("Target");
    ACTOR* child = Actor("Child");
    child->SetPos(VECTOR3(4, 4, 4));
    // Without options nothing is copied from the target, but the link itself still counts: the
    // child lives only as long as the target does.
    child->SetAttachOptions(0);
    child->AttachTo(target);
    target->SetPos(VECTOR3(9, 9, 9));
    Frame(0.1f);
    EXPECT_EQ(child->GetPos(), VECTOR3(4, 4, 4));
    // The id is copied now because the next frame removes the child, after which its pointer may
    // no longer be read.
    const SAFEID id = child->id;
    scene.RemoveActor(target);
    Frame(0.1f);
    EXPECT_EQ(scene.GetActor(id), nullptr);

    // No target at all is the same.
    ACTOR* orphan = Actor("Orphan");
    // The behavior is set by hand and AttachTo is never called, so the actor is attached to
    // nothing.
    orphan->SetBehavior(BEHAVIOR_ATTACHED);
    const SAFEID orphanId = orphan->id;
    Frame(0.1f);
    EXPECT_EQ(scene.GetActor(orphanId), nullptr);
}

TEST_F(ActorMotion, TargetAndChildStepOnceAFrameInEitherOrder)
{
    // The two rounds differ only in which actor is created first. The results must not depend on
    // it.
    for (bool childFirst : {true, false}) {
        SCOPED_TRACE(childFirst);
        COUNTINGACTOR* first = Counting(childFirst ? "Child" : "Target");
        COUNTINGACTOR* second = Counting(childFirst ? "Target" : "Child");
        COUNTINGACTOR* target = childFirst ? second : first;
        COUNTINGACTOR* child = childFirst ? first : second;
        target->SetBehavior(BEHAVIOR_LINEAL);
        target->SetVel(VECTOR3(1, 0, 0));
        child->SetAttachPos(VECTOR3(0, 1, 0));
        child->AttachTo(target);
        for (int frame = 1; frame <= 3; ++frame) {
            Frame(0.5f);
            // An exact count catches a target stepped twice, once for its child and once for the
            // scene, as well as one that was skipped.
            EXPECT_EQ(target->steps, frame);
            EXPECT_EQ(child->steps, frame);
            {
                SCOPED_TRACE("the child saw this frame's target");
                // The target moves 0.5 along X each frame. A child placed from last frame's target
                // would be 0.5 behind, so the target has to step before the child reads it.
                ExpectNear(child->GetPos(), target->GetPos() + VECTOR3(0, 1, 0));
            }
        }
        scene.RemoveActor(child);
        scene.RemoveActor(target);
    }
}

TEST_F(ActorMotion, AttachToKeepsPathAndBoneBehaviors)
{
    ACTOR* target = Actor("Target");
    struct CASE {
        int32_t before, after;
    };
    // Path following and bone attachment make use of a target in their own way and must survive
    // AttachTo. The other three behaviors are replaced by plain attachment.
    for (const CASE& c : {CASE{BEHAVIOR_LINEAL, BEHAVIOR_ATTACHED}, CASE{BEHAVIOR_STATIC, BEHAVIOR_ATTACHED},
                          CASE{BEHAVIOR_PATH, BEHAVIOR_PATH}, CASE{BEHAVIOR_BONEATTACHED, BEHAVIOR_BONEATTACHED},
                          CASE{BEHAVIOR_CAMERAATTACHED, BEHAVIOR_ATTACHED}}) {
        SCOPED_TRACE(c.before);
        ACTOR* a = Actor("a");
        a->SetBehavior(c.before);
        a->AttachTo(target);
        EXPECT_EQ(a->GetBehavior(), c.after);
        // The target is stored in every case, including those that keep their behavior.
        EXPECT_EQ(a->attachTarget, target->id);
        scene.RemoveActor(a);
    }
    ACTOR* a = Actor("a");
    // A name that finds no actor is reported, yet it is kept and can still be read back.
    a->SetAttachTo(LITESTRING("Nobody"));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"ACTOR::SetAttachTo> can't attach to Nobody, my name: a"});
    EXPECT_STREQ(a->GetAttachTo().CStr(), "Nobody");
}

TEST_F(ActorMotion, ABoneAttachedActorFollowsTheTagWithItsOffset)
{
    ANIMATEDMODELMASTER* hero = Model("hero");
    MODELTAGPLACE hand;
    hand.position = VECTOR3(0.5f, 1.5f, 0.0f);
    hero->SetTag("Hand", hand);
    ACTOR* target = Actor("Target");
    target->SetPos(VECTOR3(10, 0, 0));
    // The tag is looked up on the model in the target's resource slot 0.
    target->SetResources(0, LITESTRING("AMDL:hero"));
    target->SetBehavior(BEHAVIOR_LINEAL);
    target->SetVel(VECTOR3(0, 0, 2));
    ACTOR* child = Actor("Child");
    child->SetAttachTo(LITESTRING("Target"));
    // The bone name turns the plain attachment made by the previous line into a bone attachment.
    child->SetAttachBone(LITESTRING("Hand"));
    ASSERT_EQ(child->GetBehavior(), BEHAVIOR_BONEATTACHED);
    // The offset is added to the tag's place: 10 + 0.5 in x, and 1.5 + 1 in y.
    child->SetAttachPos(VECTOR3(0, 1, 0));
    child->SetAttachScale(VECTOR3(2, 2, 2));
    Frame(0.5f);
    // The model follows its actor in the registry's update, after the scene's.
    ExpectNear(child->GetPos(), VECTOR3(10.5f, 2.5f, 0.0f));
    EXPECT_EQ(child->GetScale(), VECTOR3(2, 2, 2));
    // Moves the model to where its actor went in the first frame, z = 1. The next frame therefore
    // puts the child at z = 1 although the target itself has already reached 2.
    registry->Update();
    Frame(0.5f);
    {
        SCOPED_TRACE("the tag moved with the model");
        ExpectNear(child->GetPos(), VECTOR3(10.5f, 2.5f, 1.0f));
    }

    // An inactive target drops the tag; it is looked up again once the target is back.
    const int64_t deleted = ANIMATEDMODELTAG::s_deleted;
    // The deletion counter is static and runs on across tests, so it is compared with the value
    // saved just before. Exactly one tag object must go when the target turns inactive.
    target->SetActive(false);
    Frame(0.5f);
    EXPECT_EQ(child->boneTag, nullptr);
    EXPECT_EQ(ANIMATEDMODELTAG::s_deleted, deleted + 1);
    target->SetActive(true);
    // The model is updated before the frame in which the child looks the tag up again.
    registry->Update();
    Frame(0.5f);
    EXPECT_NE(child->boneTag, nullptr);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ActorMotion, GetAttachedBoneReportsWhatItCannotFind)
{
    Model("hero");
    Prop("box");
    struct CASE {
        const char* resource;
        const char* bone;
        std::string message;
    };
    // Two different failures: a resource type that has no tags at all, and a model that has tags
    // but not the one asked for.
    const CASE cases[] = {
        {"PLCD:box", "Hand", "ACTOR::GetAttachedBone> Actor:Target Resource[0]:PLCD:box does not support tags"},
        {"AMDL:hero", "Foot", "ACTOR::GetAttachedBone> Actor:Target Resource[0]:AMDL:hero could not find bone:Foot"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.resource);
        ACTOR* target = Actor("Target");
        target->SetResources(0, LITESTRING(c.resource));
        ACTOR* child = Actor("Child");
        child->SetPos(VECTOR3(3, 3, 3));
        child->AttachTo(target);
        child->SetAttachBone(LITESTRING(c.bone));
        EXPECT_FALSE(child->GetAttachedBone());
        // Take also empties the list, so each case compares only its own message.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{c.message});
        Frame(0.1f);
        EXPECT_EQ(child->GetPos(), VECTOR3(3, 3, 3)) << "no tag: it keeps its place";
        // Discards whatever the frame reported while it looked for the bone, so the next case
        // starts with an empty list.
        errors.Take();
        scene.RemoveActor(child);
        scene.RemoveActor(target);
    }
}

TEST_F(ActorMotion, ACameraAttachedActorFollowsTheActiveCamera)
{
    ACTOR* child = Actor("Child");
    // No target is attached. This behavior reads the active camera of the renderer instead.
    child->SetBehavior(BEHAVIOR_CAMERAATTACHED);
    child->SetPos(VECTOR3(7, 7, 7));
    child->SetScale(VECTOR3(3, 3, 3));
    child->SetAttachPos(VECTOR3(0, 0, 2));
    child->SetAttachAng(QUATERNION::FromAngles(0, 10, 0));
    Frame(0.1f);
    EXPECT_EQ(child->GetPos(), VECTOR3(7, 7, 7)) << "no camera: it waits";
    // The camera is created after the child, so the child cannot count on it having moved already.
    COUNTINGACTOR* camera = Counting("Camera");
    camera->SetPos(VECTOR3(1, 2, 3));
    camera->SetAng(QUATERNION::FromAngles(90, 0, 0));
    camera->SetBehavior(BEHAVIOR_LINEAL);
    camera->SetVel(VECTOR3(0, 1, 0));
    cameraRenderer.camera = camera;
    // In one second the camera rises from (1, 2, 3) to (1, 3, 3). The offset of 2 along +Z, turned
    // by yaw 90, adds 2 along X, which gives (3, 3, 3).
    Frame(1.0f);
    EXPECT_EQ(camera->steps, 1) << "ticked by the child and the scene, stepped once";
    {
        SCOPED_TRACE("the camera moved first; +Z turned is +X");
        ExpectNear(child->GetPos(), VECTOR3(3, 3, 3));
    }
    // Camera rotation first, offset second. The order matters because a yaw and a pitch do not
    // commute.
    ExpectSameRotation(child->GetRotation(),
                       QUATERNION::Multiply(QUATERNION::FromAngles(90, 0, 0), QUATERNION::FromAngles(0, 10, 0)));
    // Camera attachment leaves the child's own scale alone.
    EXPECT_EQ(child->GetScale(), VECTOR3(3, 3, 3));
}

// Fades ------------------------------------------------------------------------------------------------

TEST_F(ActorMotion, AFadeLandsOnTimeWhateverTheFrames)
{
    // Every list adds up to at least the fade's 2 seconds, in equal steps, in very uneven ones, or
    // past the end: 3 * 0.7 = 2.1.
    const std::vector<std::vector<float>> cuts = {
        {2.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, std::vector<float>(20, 0.1f), {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.2f},
        {0.7f, 0.7f, 0.7f}, {1.9f, 0.05f, 0.05f}, {0.01f, 1.0f, 0.99f},
    };
    for (const std::vector<float>& frames : cuts) {
        SCOPED_TRACE(frames.size());
        ACTOR* a = Actor("a");
        a->Fade(1.0f, 0.0f, 2.0f);
        EXPECT_EQ(a->GetOpacity(), 1.0f);
        float elapsed = 0.0f, previous = 1.0f;
        for (float dt : frames) {
            Frame(dt);
            elapsed += dt;
            EXPECT_GE(a->GetOpacity(), 0.0f);
            EXPECT_LE(a->GetOpacity(), previous) << "it only falls";
            previous = a->GetOpacity();
        }
        // Checks the table itself. The tolerance is there because sums such as twenty times 0.1
        // are not exact in float.
        EXPECT_GE(elapsed, 2.0f - 1e-5f);
        EXPECT_NEAR(a->GetOpacity(), 0.0f, 1e-5f);
        scene.RemoveActor(a);
    }
    ACTOR* a = Actor("a");
    a->Fade(0.0f, 1.0f, 1.0f);
    // The steps total 1.2 for a fade of 1 second, so the last one reaches past the end and has to
    // be cut off there.
    for (float dt : {0.4f, 0.4f, 0.4f}) {
        Frame(dt);
        EXPECT_LE(a->GetOpacity(), 1.0f) << "a last long step stops at the top";
    }
    EXPECT_EQ(a->GetOpacity(), 1.0f);
    // With a duration of zero the call leaves the opacity as it was and does not jump to the end
    // value. FadeAnimSpeed below behaves differently.
    a->Fade(1.0f, 0.0f, 0.0f);
    Frame(0.5f);
    EXPECT_EQ(a->GetOpacity(), 1.0f) << "no time: no fade";
}

// Queued tweens step with the actor: they move a free actor, move an attached one's offset, and a
// delayed death marks the actor removed without taking it out of the scene.
TEST_F(ActorMotion, QueuedTweensDriveTheActorOrItsOffsetWhileAttached)
{
    ACTOR* free = Actor("Free");
    // The parameter string holds the start, the end and the duration in seconds.
    BEHAVIOR2OBJECT::QueueBehavior("B2Move3", free, "(0,0,0),(10,20,30),2");
    BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", free, "1,0,2");
    ACTOR* target = Actor("Target");
    target->SetPos(VECTOR3(100, 0, 0));
    ACTOR* child = Actor("Child");
    // Only the position bit is set, so the child's place is the target's plus the attach offset
    // that the tween changes.
    child->SetAttachOptions(1);
    child->SetAttachTo(LITESTRING("Target"));
    BEHAVIOR2OBJECT::QueueBehavior("B2Move3", child, "(0,0,0),(0,4,0),2");
    BEHAVIOR2OBJECT::QueueBehavior("B2Die", child, "1.5");

    // Half of the 2 seconds: each tween stands at its midpoint, and the 1.5 second death is still
    // pending.
    Frame(1.0f);
    ExpectNear(free->GetPos(), VECTOR3(5, 10, 15));
    EXPECT_FLOAT_EQ(free->GetOpacity(), 0.5f);
    ExpectNear(child->GetAttachPos(), VECTOR3(0, 2, 0));
    // The attachment placed it before the tweens ran.
    ExpectNear(child->GetPos(), VECTOR3(100, 0, 0));
    EXPECT_FALSE(child->IsRemoved());

    Frame(1.0f);
    ExpectNear(free->GetPos(), VECTOR3(10, 20, 30));
    // Finished tweens leave the actor's queue.
    EXPECT_EQ(free->BehaviorCount(), 0);
    ExpectNear(child->GetAttachPos(), VECTOR3(0, 4, 0));
    // The attachment used the offset left by the first frame, 2, and only then did the tween raise
    // it to 4. An attached actor shows its tweened offset one frame late.
    ExpectNear(child->GetPos(), VECTOR3(100, 2, 0));
    EXPECT_TRUE(child->IsRemoved());
    EXPECT_EQ(scene.GetActor(child->id), child) << "dying by tween only marks the actor";
}

TEST_F(ActorMotion, AnimationSpeedFades)
{
    ACTOR* a = Actor("a");
    // From 1 to 3 in 2 seconds is 1 per second, so each half second frame adds 0.5.
    a->FadeAnimSpeed(1.0f, 3.0f, 2.0f);
    for (float expected : {1.5f, 2.0f, 2.5f, 3.0f}) {
        Frame(0.5f);
        EXPECT_FLOAT_EQ(a->GetAnimSpeed(), expected);
    }
    // Set after the fade has ended. A fade that was still running would overwrite the 7 in the
    // next frame.
    a->SetAnimSpeed(7.0f);
    Frame(0.5f);
    EXPECT_EQ(a->GetAnimSpeed(), 7.0f) << "it stopped at its end";
    a->FadeAnimSpeed(1.0f, 4.0f, 0.0f);
    Frame(0.5f);
    EXPECT_EQ(a->GetAnimSpeed(), 4.0f) << "without a duration the end value at once";
    // The instant fade must not stay active either, or this value would be set back to 4.
    a->SetAnimSpeed(2.0f);
    Frame(0.5f);
    EXPECT_EQ(a->GetAnimSpeed(), 2.0f);
}

// Paths --------------------------------------------------------------------------------------------------

TEST_F(ActorMotion, FollowStopsAtTheEndWithoutLoop)
{
    Path("line", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)});
    ACTOR* a = Actor("a");
    a->SetPathName(LITESTRING("line"));
    a->SetBehavior(BEHAVIOR_PATH);
    a->SetLoop(false);
    // Only the length of the velocity counts on a path. It points along +Z here while the path
    // runs along +X.
    a->SetVel(VECTOR3(0, 0, 4));
    // 4 units a second on a path of length 10 advance the path position by 0.4. The third frame
    // would reach 1.2 and is held at 1.
    for (float expected : {0.4f, 0.8f, 1.0f, 1.0f}) {
        Frame(1.0f);
        EXPECT_FLOAT_EQ(a->GetPathPos(), expected);
        ExpectNear(a->GetPos(), VECTOR3(10 * expected, 0, 0), 1e-4f);
        EXPECT_NEAR(a->GetVel().Length(), 4.0f, 1e-5f) << "the speed is kept";
    }
    {
        SCOPED_TRACE("turned along the path");
        ExpectNear(a->GetForwardVector(), VECTOR3(1, 0, 0));
    }
    a->SetLoop(true);
    Frame(1.0f);
    // With looping on, the position goes on past 1 and is not folded back to 0.4.
    EXPECT_FLOAT_EQ(a->GetPathPos(), 1.4f);
}

TEST_F(ActorMotion, RelaxedAdvancesWithoutMoving)
{
    Path("line", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)});
    ACTOR* a = Actor("a");
    a->SetPos(VECTOR3(3, 3, 3));
    a->SetPathName(LITESTRING("line"));
    a->SetBehavior(BEHAVIOR_PATH);
    // Path behavior 1 advances the path position, 5 / 10 = 0.5, but writes neither the actor's
    // position nor its rotation.
    a->SetPathBehavior(1);
    a->SetVel(VECTOR3(5, 0, 0));
    Frame(1.0f);
    EXPECT_FLOAT_EQ(a->GetPathPos(), 0.5f);
    EXPECT_EQ(a->GetPos(), VECTOR3(3, 3, 3));
    EXPECT_EQ(a->GetRotation(), QUATERNION());
}

TEST_F(ActorMotion, FlowSitsAtItsRadiusTurnedByItsAngle)
{
    struct CASE {
        float flowAngle, flowRadius, pointRadius, pointValue;
    };
    // The distance from the path is flowRadius * pointRadius and the angle is flowAngle +
    // pointValue. The third case gives 1 * 1.5 = 1.5 at 45 + 30 = 75 degrees, the last 3 * 0.5 =
    // 1.5 at 135.
    for (const CASE& c : {CASE{0, 2, 1, 0}, CASE{90, 2, 1, 0}, CASE{45, 1, 1.5f, 30}, CASE{180, 3, 0.5f, -45}}) {
        SCOPED_TRACE(c.flowAngle);
        PATHMASTER* path = Path("line", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)});
        // Both ends get the same radius and value, so whatever is interpolated between them stays
        // constant along the line.
        for (PATHPOINT& p : path->Points()) {
            p.radius = c.pointRadius;
            p.value = c.pointValue;
        }
        ACTOR* a = Actor("a");
        a->SetPathName(LITESTRING("line"));
        a->SetBehavior(BEHAVIOR_PATH);
        a->SetPathBehavior(2);
        a->SetFlowAngle(c.flowAngle);
        a->SetFlowRadius(c.flowRadius);
        a->SetVel(VECTOR3(2.5f, 0, 0));
        Frame(1.0f);
        const VECTOR3 onPath(2.5f, 0, 0);
        // What is left after taking away the point on the path. The angle below clamps its cosine
        // because rounding could push it just past 1, where acos returns NaN.
        const VECTOR3 d = a->GetPos() - onPath;
        EXPECT_NEAR(d.Length(), c.flowRadius * c.pointRadius, 1e-4f);
        EXPECT_NEAR(d.x, 0.0f, 1e-4f) << "across the path";
        // The angle from the path's up (+Y) about its direction (+X).
        const float angle = std::acos(std::clamp(d.y / d.Length(), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
        // remainder brings the sum into -180 to 180, and fabs drops the sign because acos cannot
        // tell the two sides apart. The side on which the actor sits is therefore not checked.
        const float wanted = std::fabs(std::remainder(c.flowAngle + c.pointValue, 360.0f));
        EXPECT_NEAR(angle, wanted, 1e-2f);
        EXPECT_EQ(a->GetRotation(), QUATERNION()) << "flow does not turn";
        scene.RemoveActor(a);
        // The next case builds a path with the same name, so this one has to be unloaded first.
        paths->UnloadMaster(path);
    }
}

TEST_F(ActorMotion, AlsoLinealChangesTheSpeed)
{
    struct CASE {
        VECTOR3 acceleration;
        float speed;
    };
    Path("long", {VECTOR3(0, 0, 0), VECTOR3(0, 0, 100)});
    // The speed changes by the whole length of the acceleration, whatever its direction: (2, 0, 0)
    // adds 2. The three with a negative z slow the actor down. (0, 3, -4) has length 5 and stops
    // it, and 5 - 9 is held at 0, so the actor never runs backwards.
    for (const CASE& c : {CASE{VECTOR3(0, 0, 2), 7.0f}, CASE{VECTOR3(0, 0, -2), 3.0f}, CASE{VECTOR3(2, 0, 0), 7.0f},
                          CASE{VECTOR3(0, 3, -4), 0.0f}, CASE{VECTOR3(0, 0, -9), 0.0f}}) {
        SCOPED_TRACE(c.acceleration.z);
        ACTOR* a = Actor("a");
        a->SetPathName(LITESTRING("long"));
        a->SetBehavior(BEHAVIOR_PATH);
        a->SetAlsoLineal(true);
        a->SetVel(VECTOR3(0, 0, 5));
        a->SetAceleration(c.acceleration);
        Frame(1.0f);
        EXPECT_NEAR(a->GetVel().Length(), c.speed, 1e-5f);
        // 5 units on a path of length 100 make 0.05. The new speed counts from the next step on.
        EXPECT_FLOAT_EQ(a->GetPathPos(), 0.05f) << "this step went at the old speed";
        scene.RemoveActor(a);
    }
}

TEST_F(ActorMotion, PointScriptsRunAsTheActorPassesThem)
{
    PATHMASTER* path = Path("marked", {VECTOR3(0, 0, 0), VECTOR3(5, 0, 0), VECTOR3(10, 0, 0)});
    // Each point gets its own source text, so the recorded runs tell which point fired and in what
    // order.
    for (int i = 0; i < 3; ++i) {
        path->Points()[size_t(i)].command.scriptType = kScriptTypeLua;
        path->Points()[size_t(i)].command.SetSource(("p" + std::to_string(i)).c_str());
    }
    ACTOR* a = Actor("a");
    a->SetPathName(LITESTRING("marked"));
    a->SetBehavior(BEHAVIOR_PATH);
    a->SetVel(VECTOR3(5, 0, 0));
    // The first frame covers the stretch from 0 to 5 and the second the one from 5 to 10. The
    // start point's script runs too, although the actor begins on it.
    Frame(1.0f);
    Frame(1.0f);
    // The end of an open path is followed by its start, whose script runs there too.
    const std::vector<std::string> expected = {"p0", "p1", "p2", "p0"};
    // An assertion, because the loop below indexes the expected list by the number of runs.
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, expected[i]);
        EXPECT_EQ(runs[i].second, a->id) << "the actor is the script's context";
    }
}

TEST_F(ActorMotion, ARelativePathIsCarriedByTheTarget)
{
    Path("line", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)});
    ACTOR* target = Actor("Target");
    target->SetPos(VECTOR3(0, 0, 5));
    target->SetAng(QUATERNION::FromAngles(90, 0, 0));
    ACTOR* a = Actor("a");
    a->SetPathName(LITESTRING("line"));
    a->SetBehavior(BEHAVIOR_PATH);
    // AttachTo comes after the path behavior is set. It keeps that behavior and only stores the
    // target that carries the path.
    a->AttachTo(target);
    a->SetPathRelativePos(true);
    EXPECT_TRUE(a->GetPathRelativePos());
    EXPECT_EQ(a->actorFlags & ACTORFLAG_PATHRELATIVEPOS, ACTORFLAG_PATHRELATIVEPOS);
    a->SetVel(VECTOR3(2, 0, 0));
    Frame(1.0f);
    // 2 units along the path's +X, which the target's yaw 90 turns to -Z.
    ExpectNear(a->GetPos(), VECTOR3(0, 0, 3), 1e-4f);
    // After two frames the actor is 4 units along the path, which lies along -Z from the target:
    // (4, 0, 5) becomes (4, 0, 1).
    target->SetPos(VECTOR3(4, 0, 5));
    Frame(1.0f);
    {
        SCOPED_TRACE("the path moved with the target");
        ExpectNear(a->GetPos(), VECTOR3(4, 0, 1), 1e-4f);
    }
    // Progress along the path is kept when the carrier is switched off. The third frame reaches 6
    // units, now measured from the path's own points.
    a->SetPathRelativePos(false);
    Frame(1.0f);
    {
        SCOPED_TRACE("back at the origin");
        ExpectNear(a->GetPos(), VECTOR3(6, 0, 0), 1e-4f);
    }
}

TEST_F(ActorMotion, PathRelativePosWithoutAPathHasNoLastingEffect)
{
    ACTOR* a = Actor("a");
    // The setting holds only if the actor's path name finds a path at the time of the call. Set
    // the path name first, as the previous test does.
    a->SetPathRelativePos(true);
    EXPECT_FALSE(a->GetPathRelativePos());
    a->SetPathName(LITESTRING("nowhere"));
    a->SetPathRelativePos(true);
    EXPECT_FALSE(a->GetPathRelativePos()) << "a name that finds no path";
}

TEST_F(ActorMotion, ADegeneratePathLeavesTheActorInPlace)
{
    // The points are 0.0005 apart. Speed divided by such a length would carry the actor 2000 path
    // lengths in one second, and the empty path has no length at all.
    Path("dot", {VECTOR3(1, 1, 1), VECTOR3(1, 1, 1.0005f)});
    Path("empty", {});
    for (const char* name : {"dot", "empty"}) {
        SCOPED_TRACE(name);
        ACTOR* a = Actor("a");
        a->SetPos(VECTOR3(7, 8, 9));
        a->SetPathName(LITESTRING(name));
        a->SetBehavior(BEHAVIOR_PATH);
        a->SetVel(VECTOR3(1, 0, 0));
        Frame(1.0f);
        // Neither path may place the actor, not even on the first point at (1, 1, 1), and the path
        // position stays at 0.
        EXPECT_EQ(a->GetPos(), VECTOR3(7, 8, 9));
        EXPECT_EQ(a->GetPathPos(), 0.0f);
        scene.RemoveActor(a);
    }
}
