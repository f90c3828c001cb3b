// The ragdoll motion controller on a five-bone stand-in model.
#include "RagdollTestUtil.h"

#include "Resources/files/EntityFile.h"
#include "core/interfaces/IScene.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterActionState.h"

#include <filesystem>
#include <fstream>

using namespace vossik;
using namespace vossik::test;

namespace {

// The game's fighter whose model carries the grab tag at a place; the physics manager finds it
// by handle while it lives, as the scene would.
struct GRABBER {
    // Gives the fighter its own hands model and grab tag, then a fresh id (1000001 for the first),
    // so a handle kept from an earlier grabber cannot match it. Current() has room for one
    // fighter: a second GRABBER replaces the first, and whichever is destroyed first clears it for
    // both.
    explicit GRABBER(const VECTOR3& tag)
    {
        static int32_t s_serial = 1000000;
        hands.tags["GrabTag"] = tag;
        fighter.model = &hands;
        fighter.ragdollGrabBone = "GrabTag";
        fighter.id = SAFEID(++s_serial, 0, SAFEID_ACTOR);
        Current() = &fighter;
    }
    ~GRABBER() { Current() = nullptr; }
    static FIGHTER*& Current()
    {
        static FIGHTER* s_current = nullptr;
        return s_current;
    }
    static PHYSICACTOR* Resolve(const SAFEID& id)
    {
        FIGHTER* f = Current();
        return f && f->id == id ? f : FAKEACTOR::Resolve(id);
    }
    // Declared before fighter, which holds a raw pointer to it, so it is destroyed after the
    // fighter.
    FAKEMODEL hands;
    FIGHTER fighter;
};

struct Ragdoll : ::testing::Test, RAGDOLLFIXTURE {
    // The base fixture is complete when this runs, so the templates already exist. The world has
    // to be enabled before a test calls Make, because Init refuses without physics.
    Ragdoll()
    {
        EnableWorld();
        FIGHTER::SetRegisteredTypeIndex(kFighterType);
        PHYSICMANAGER::s_resolveActor = &GRABBER::Resolve;
    }
    ~Ragdoll() override { FIGHTER::SetRegisteredTypeIndex(-1); }
    static constexpr int32_t kFighterType = 31;
};

} // namespace

TEST_F(Ragdoll, InitRefusals)
{
    FAKEMODEL model;
    MCRAGDOLL ragdoll(&model);
    // The first call sees both strings and fails on the count; the later Init(1, args) calls see
    // just "doll".
    const char* args[] = {"doll", "extra"};
    EXPECT_FALSE(ragdoll.Init(2, args));
    EXPECT_TRUE(HasMessage(errors.Take(), "MCRAGDOLL::Init> Invalid count of arguments:2"));
    const char* unknown[] = {"nobody"};
    EXPECT_FALSE(ragdoll.Init(1, unknown));
    EXPECT_TRUE(HasMessage(errors.Take(), "MCRAGDOLL::Init> Ragdoll master not found:nobody"));
    doll->SetPhysic(LITESTRING("missing"));
    EXPECT_FALSE(ragdoll.Init(1, args));
    EXPECT_TRUE(HasMessage(errors.Take(), "MCRAGDOLL::Init> Physic master not found:missing"));
    // The doll still names the missing physic here, so disabled physics has to be reported even
    // though that lookup would fail as well.
    manager->DestroyPhysics();
    EXPECT_FALSE(ragdoll.Init(1, args));
    EXPECT_TRUE(HasMessage(errors.Take(), "MCRAGDOLL::Init> Physics are not enabled!"));
    EXPECT_TRUE(ragdoll.Bodies().empty());
}

TEST_F(Ragdoll, SkinningStartsAtTheRestPose)
{
    FAKEMODEL model;
    // Unequal factors make the order of the products matter. With a scale of 1 the bone space
    // would cancel the rest pose and the expected matrices would all be the identity.
    model.scale = VECTOR3(1.0f, 2.0f, 0.5f);
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    ASSERT_EQ(ragdoll->boneMatrices.size(), 5u);
    MATRIX4 scale;
    scale.At(0, 0) = 1.0f, scale.At(1, 1) = 2.0f, scale.At(2, 2) = 0.5f;
    for (int b = 0; b < 5; ++b) {
        MATRIX4 rest, boneSpace, expected;
        model.bones[size_t(b)].rotation.GetMatrix(rest);
        // Translations sit in row 3, so products apply from left to right: into bone space, then
        // the scale, then the rest pose.
        rest.At(3, 0) = model.bones[size_t(b)].translation.x;
        rest.At(3, 1) = model.bones[size_t(b)].translation.y;
        rest.At(3, 2) = model.bones[size_t(b)].translation.z;
        model.GetBoneSpaceMatrix(b, boneSpace);
        MATRIX4::Multiply(boneSpace, scale, expected);
        MATRIX4::Multiply(expected, rest, expected);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(ragdoll->boneMatrices[size_t(b)].m[k], expected.m[k], 1e-5) << "bone " << b << " " << k;
    }
    // Spine follows its bodied parent; ArmL, whose parent has no body, follows Spine.
    ASSERT_EQ(ragdoll->Followers().size(), 2u);
    // Pelvis, Head and Hand have bodies, which leaves bones 1 and 3 as followers. An anchor is a
    // bone index, and Spine is listed before ArmL, which hangs on it.
    EXPECT_EQ(ragdoll->Followers()[0].bone, 1);
    EXPECT_EQ(ragdoll->Followers()[0].anchor, 0);
    EXPECT_EQ(ragdoll->Followers()[1].bone, 3);
    EXPECT_EQ(ragdoll->Followers()[1].anchor, 1);
}

TEST_F(Ragdoll, BodiesAndJoints)
{
    FAKEMODEL model;
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    const auto messages = errors.Take();
    ASSERT_EQ(ragdoll->Bodies().size(), 3u) << "the body on a missing bone gets no record";
    // Template bodies 0, 1 and 3 become records 0, 1 and 2, because body 2 names the absent bone
    // Tail. A record's index is therefore not its template index: record 2 belongs to Hand.
    EXPECT_EQ(ragdoll->Bodies()[1].templateBody, 1);
    EXPECT_EQ(ragdoll->Bodies()[1].bone, 2);
    // Joint 3 uses the skipped body 2 and joint 4 names a body 40 that the template lacks. Both
    // are reported by joint number and neither reaches OnCreateConstraint, which leaves three
    // calls.
    EXPECT_TRUE(HasMessage(messages, "MCRAGDOLL::CreateRagdoll> 3 Null links"));
    EXPECT_TRUE(HasMessage(messages, "MCRAGDOLL::CreateRagdoll> 4 invalid body parts (40 0)"));
    ASSERT_EQ(manager->calls.size(), 3u);
    EXPECT_EQ(manager->calls[0].type, 0);
    EXPECT_TRUE(manager->calls[0].params.empty());
    EXPECT_EQ(manager->calls[1].type, 1);
    // The template's first two limits pass through, its 7 and 8 do not, and the last three values
    // are added on the way.
    EXPECT_EQ(manager->calls[1].params, (std::vector<float>{-30.0f, 45.0f, 0.9f, 0.3f, 1.0f}));
    EXPECT_EQ(manager->calls[2].type, 2);
    // The cone takes three of its four limits; the 35 is dropped.
    EXPECT_EQ(manager->calls[2].params, (std::vector<float>{20.0f, 25.0f, 30.0f}));
    EXPECT_EQ(ragdoll->Constraints().size(), 3u);
    auto* body = static_cast<PHYSICLINKBULLET*>(ragdoll->Bodies()[0].link)->body;
    // GrabNearestInRange expects these same three values back after a release.
    EXPECT_FLOAT_EQ(body->getDeactivationTime(), 0.8f);
    EXPECT_FLOAT_EQ(body->getLinearSleepingThreshold(), 4.6f);
    EXPECT_FLOAT_EQ(body->getAngularSleepingThreshold(), 8.5f);

    // Destruction takes joints and bodies out of the world.
    ragdoll.reset();
    EXPECT_EQ(manager->World()->getNumConstraints(), 0);
    EXPECT_TRUE(manager->Constraints().empty());
    EXPECT_EQ(manager->LinkCount(), 0);
}

TEST_F(Ragdoll, FallsAndCarriesItsOwner)
{
    FAKEMODEL model;
    FIGHTER owner;
    // Away from the pelvis, so the equalities at the end hold only if the ragdoll writes the
    // owner's position.
    owner.position = VECTOR3(5.0f, 5.0f, 5.0f);
    model.ownerActor = &owner;
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    EXPECT_EQ(owner.physicsReleases, 1);
    // The address stays good because Make moves the unique_ptr and not the ragdoll itself.
    EXPECT_EQ(owner.ragdoll, ragdoll.get());
    const float start = ragdoll->Centre().y;
    // Pelvis height 1.0 plus the template offset of 0.1. The offset lies in the pelvis's frame, so
    // this needs the pelvis's 10 degree turn to leave y alone; a tilt of 10 degrees would add only
    // about 0.0985.
    EXPECT_NEAR(start, 1.0f + 0.1f, 1e-5) << "the centre body sits on the pelvis";
    for (int i = 0; i < 60; ++i) {
        // The world moves first and the ragdoll reads its bodies afterwards, so the centre and the
        // owner show the same step.
        Step();
        ragdoll->Step(1.0f / 60.0f);
    }
    EXPECT_LT(ragdoll->Centre().y, start - 3.0f);
    EXPECT_EQ(owner.position.y, ragdoll->Centre().y);
    EXPECT_EQ(owner.position.x, ragdoll->Centre().x);
}

TEST_F(Ragdoll, GrabNearestInRange)
{
    // Head at x = 30 (900 from the grab point), Hand at sqrt(1100).
    FAKEMODEL model;
    // Squared distances from the tag at (0, 1, 0): Head has 30² + 0.8² = 900.64 and Hand about
    // 1100, so Head wins. The pelvis body is only 0.1 away, but its canBeGrabbed flag is false and
    // it must be passed over.
    model.bones[2].translation = VECTOR3(30.0f, 1.8f, 0.0f);
    model.bones[4].translation = VECTOR3(std::sqrt(1100.0f) - 0.05f, 1.5f, 0.0f);
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    GRABBER grab(VECTOR3(0.0f, 1.0f, 0.0f));
    FAKEMODEL& hands = grab.hands;
    FIGHTER& grabber = grab.fighter;
    ASSERT_TRUE(ragdoll->CheckForGrab(&grabber));
    EXPECT_EQ(ragdoll->GrabbedLink(), ragdoll->Bodies()[1].link);
    EXPECT_TRUE(ragdoll->CheckForGrab(&grabber)) << "already grabbed";
    auto* body = static_cast<PHYSICLINKBULLET*>(ragdoll->GrabbedLink())->body;
    // Bullet does not put a body in this state to sleep; a sleeping body would stop following the
    // hand.
    EXPECT_EQ(body->getActivationState(), DISABLE_DEACTIVATION);
    // Read only while the grab lasts. The body belongs to the link and is still used after
    // ReleaseGrab.
    auto* pin = static_cast<btPoint2PointConstraint*>(
        static_cast<PHYSICCONSTRAINTBULLET*>(ragdoll->GrabConstraint())->constraint);
    EXPECT_FLOAT_EQ(pin->m_setting.m_tau, 0.2f);

    hands.tags["GrabTag"] = VECTOR3(2.0f, 3.0f, 4.0f);
    // Zero time is enough to move the pivot. The world is not stepped in this test, so Head's body
    // is still at x = 30 for the range check at the end.
    ragdoll->Step(0.0f);
    EXPECT_FLOAT_EQ(pin->getPivotInB().x(), 2.0f) << "the pivot follows the tag";
    EXPECT_FLOAT_EQ(pin->getPivotInB().z(), 4.0f);

    // Creation already set 0.8, 4.6 and 8.5, so without these other values the checks below would
    // pass even if ReleaseGrab restored nothing.
    body->setDeactivationTime(0.0f);
    body->setSleepingThresholds(1.0f, 1.0f);
    ragdoll->ReleaseGrab();
    EXPECT_FALSE(ragdoll->Grabbing());
    EXPECT_FLOAT_EQ(body->getDeactivationTime(), 0.8f);
    EXPECT_FLOAT_EQ(body->getLinearSleepingThreshold(), 4.6f);
    EXPECT_FLOAT_EQ(body->getAngularSleepingThreshold(), 8.5f);

    // Both beyond the range: nothing.
    hands.tags["GrabTag"] = VECTOR3(-5.0f, 0.0f, 0.0f);
    // From x = -5 Head is 35 away along x, 1225 squared, and Hand about 38. Head was accepted at
    // 900.64, so the limit lies between the two.
    EXPECT_FALSE(ragdoll->CheckForGrab(&grabber));
}

TEST_F(Ragdoll, DestroyedWhileGrabbed)
{
    FAKEMODEL model;
    FIGHTER owner;
    model.ownerActor = &owner;
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    GRABBER grab(VECTOR3{});
    FIGHTER& grabber = grab.fighter;
    ASSERT_TRUE(ragdoll->CheckForGrab(&grabber));
    // The grabber is still alive, so the dying ragdoll can reach it through its handle and change
    // its state.
    ragdoll.reset();
    // The grabber lets go: it is in ENDINGGRAB, entered once.
    EXPECT_EQ(grabber.GetFighterActionState(), FS_ENDINGGRAB);
    EXPECT_EQ(grabber.previousState, kNoState);
    EXPECT_EQ(owner.ragdoll, nullptr);
    // Covers the grab's pin as well as the joints.
    EXPECT_EQ(manager->World()->getNumConstraints(), 0);
}

TEST_F(Ragdoll, OutlivesThePhysicsWorld)
{
    FAKEMODEL model;
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    GRABBER grab(VECTOR3{});
    FIGHTER& grabber = grab.fighter;
    ASSERT_TRUE(ragdoll->CheckForGrab(&grabber));
    // No Step has run since Make, so this is still the rest pose.
    const std::vector<MATRIX4> before = ragdoll->boneMatrices;
    manager->DestroyPhysics();
    // Losing the world ends the grab without a call to ReleaseGrab.
    EXPECT_FALSE(ragdoll->Grabbing());
    EnableWorld();
    for (int i = 0; i < 6; ++i)
        Step(); // the old links are deleted meanwhile
    // The ragdoll has no bodies in the new world: Step must keep the matrices as they were and
    // must not reach for the deleted links.
    ragdoll->Step(1.0f / 60.0f);
    for (size_t b = 0; b < before.size(); ++b)
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(ragdoll->boneMatrices[b].m[k], before[b].m[k], 1e-5) << "rest pose, bone " << b;
    ragdoll.reset();
    EXPECT_EQ(manager->LinkCount(), 0);
}

// A template of two bodies and one joint read from an entity file builds the same ragdoll as
// one filled in code with those values.
TEST_F(Ragdoll, TemplateFromAnEntityFileBuildsAsOneFilledInCode)
{
    // The values set here must stay equal to those in the file text below. Joint() takes no pivot,
    // so that is set on its own, and the flags absent from the file are the ones passed as false
    // here.
    auto* coded = static_cast<RAGDOLLMASTER*>(ragdolls->CreateAndAddMaster("coded"));
    coded->SetPhysic(LITESTRING("limb"));
    Body(coded, 0, RAGDOLLBODY::kBox, "Pelvis", VECTOR3(0.0f, 0.1f, 0.0f), VECTOR3(0.4f, 0.3f, 0.2f),
         QUATERNION::FromAngles(0.0f, 20.0f, 0.0f), false, true);
    Body(coded, 1, RAGDOLLBODY::kCapsule, "Spine", VECTOR3(0.05f, 0.0f, 0.0f), VECTOR3(0.05f, 0.1f, 0.0f),
         QUATERNION(), true, false);
    Joint(coded, 0, RAGDOLLJOINT::kHinge, 0, 1, VECTOR4(-30.0f, 45.0f, 0.0f, 0.0f));
    coded->SetJointPivot1(0, VECTOR3(0.0f, 0.2f, 0.0f));

    const std::string dir = ::testing::TempDir() + "ragdoll_file/";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before LoadMasters reads it. The path given there leaves out the extension.
    std::ofstream(dir + "ragdoll.qxr") << R"(<?xml version="1.0" encoding="UTF-8"?>
<Vossik>
 <object type="RAGDOLLMASTER" name="filed" version="0"><properties>
  <p n="Physic">limb</p>
  <p n="BodyType" i="0">BOX</p><p n="BodyBone" i="0">Pelvis</p><p n="BodyPos" i="0">0 0.1 0</p>
  <p n="BodySize" i="0">0.4 0.3 0.2</p><p n="BodyAng" i="0">0 20 0</p><p n="IsCenterBone" i="0">1</p>
  <p n="BodyType" i="1">CAPSULE</p><p n="BodyBone" i="1">Spine</p><p n="BodyPos" i="1">0.05 0 0</p>
  <p n="BodySize" i="1">0.05 0.1 0</p><p n="CanBeGrabbed" i="1">1</p>
  <p n="JointType" i="0">HINGE</p><p n="JointBody1" i="0">0</p><p n="JointBody2" i="0">1</p>
  <p n="JointPivot1" i="0">0 0.2 0</p><p n="JointLimits" i="0">-30 45 0 0</p>
 </properties></object>
</Vossik>
)";
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    ASSERT_TRUE(ragdolls->LoadMasters((dir + "ragdoll").c_str()));
    auto* filed = dynamic_cast<RAGDOLLMASTER*>(ragdolls->FindMaster("filed"));
    ASSERT_NE(filed, nullptr);
    // The counts are slots, not filled entries: the file sets two bodies and one joint. The empty
    // slots must be skipped without a message, as the later checks on errors and Bodies() show.
    EXPECT_EQ(filed->BodyCount(), 4u);
    EXPECT_EQ(filed->JointCount(), 4u);
    errors.Take();

    FAKEMODEL codedModel;
    auto fromCode = Make(codedModel, "coded");
    ASSERT_TRUE(fromCode);
    // Copied and then cleared, so that each build's joint calls can be compared on their own. Both
    // ragdolls share one world, but this test does not step it, so they cannot push each other.
    const auto codedCalls = manager->calls;
    manager->calls.clear();
    FAKEMODEL filedModel;
    auto fromFile = Make(filedModel, "filed");
    ASSERT_TRUE(fromFile);
    EXPECT_TRUE(errors.Take().empty());

    ASSERT_EQ(fromCode->Bodies().size(), 2u);
    ASSERT_EQ(fromFile->Bodies().size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(fromFile->Bodies()[b].templateBody, fromCode->Bodies()[b].templateBody);
        EXPECT_EQ(fromFile->Bodies()[b].bone, fromCode->Bodies()[b].bone);
        MATRIX4 a, f;
        ASSERT_TRUE(fromCode->Bodies()[b].link->GetWorldTransform(a));
        ASSERT_TRUE(fromFile->Bodies()[b].link->GetWorldTransform(f));
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(f.m[k], a.m[k], 1e-6) << "body " << b << " " << k;
    }
    ASSERT_EQ(codedCalls.size(), 1u);
    ASSERT_EQ(manager->calls.size(), 1u);
    EXPECT_EQ(manager->calls[0].type, codedCalls[0].type);
    EXPECT_EQ(manager->calls[0].params, codedCalls[0].params);
    EXPECT_EQ(fromFile->Followers().size(), fromCode->Followers().size());
    for (size_t m = 0; m < fromCode->boneMatrices.size(); ++m)
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(fromFile->boneMatrices[m].m[k], fromCode->boneMatrices[m].m[k], 1e-6) << m << " " << k;
}

// The fighter's grab states on a downed mate's ragdoll: STARTINGGRAB takes hold once its check
// time passed, ENDINGGRAB lets go and forgets the mate.
TEST_F(Ragdoll, GrabStatesTakeHoldAndLetGo)
{
    FAKEMODEL model;
    model.bones[2].translation = VECTOR3(30.0f, 1.8f, 0.0f);
    model.bones[4].translation = VECTOR3(std::sqrt(1100.0f) - 0.05f, 1.5f, 0.0f);
    FIGHTER owner;
    owner.id = SAFEID(2000000, 1, SAFEID_ACTOR);
    model.ownerActor = &owner;
    auto ragdoll = Make(model);
    ASSERT_TRUE(ragdoll);
    ASSERT_EQ(owner.ragdoll, ragdoll.get());
    GRABBER grab(VECTOR3(0.0f, 1.0f, 0.0f));
    FIGHTER& grabber = grab.fighter;
    // The scene finds the downed mate by its handle.
    struct ONEACTOR : ISCENE {
        // Reads actor without a null check, so scene.actor has to be set before the scene is
        // installed.
        CMDBASE* GetActorBySafeId(const SAFEID& id) override { return id == actor->id ? actor : nullptr; }
        ACTOR* actor = nullptr;
    } scene;
    scene.actor = &owner;
    ISCENE* saved = g_Scene;
    // The scene is a local, so the old pointer must be back before it goes away. Only EXPECT
    // checks stand between here and the restore: a failing ASSERT would return early and leave
    // g_Scene dangling.
    g_Scene = &scene;
    grabber.grabStartTarget = owner.id;
    grabber.SetFighterActionState(FS_STARTINGGRAB, false);
    // Entering the state does not take hold yet; the Step of 0.05 does.
    EXPECT_FALSE(ragdoll->Grabbing());
    FighterActionState(FS_STARTINGGRAB)->Step(grabber, 0.05f);
    EXPECT_TRUE(grabber.grabHolds);
    EXPECT_TRUE(ragdoll->Grabbing());
    EXPECT_EQ(grabber.GetFighterActionState(), FS_GRAB);
    // Entry alone lets go and clears the target; the Step that follows brings the fighter to
    // FS_IDLE.
    grabber.SetFighterActionState(FS_ENDINGGRAB, false);
    EXPECT_FALSE(ragdoll->Grabbing());
    EXPECT_FALSE(grabber.grabStartTarget.IsSet());
    FighterActionState(FS_ENDINGGRAB)->Step(grabber, 0.05f);
    EXPECT_EQ(grabber.GetFighterActionState(), FS_IDLE);
    EXPECT_FALSE(grabber.grabHolds);
    g_Scene = saved;
}
