// An actor's physics link: created and set up in its step, followed by a dynamic actor, driven by
// the actor (or one bone of its model) for a "user" body; forces and constraints.
#include "../collision/PhysicTestUtil.h"
#include "ActorWorld.h"

#include "Scene/PhysicWorld.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "math/Sphere.h"

using namespace vossik_test;
using vossik::test::PHYSICFIXTURE;
using vossik::test::PositionOf;

namespace {

// Wraps a string as a command argument, for the actor names and constraint types passed to
// Command.
SRESULT Text(const char* text)
{
    SRESULT r;
    r.SetString(text);
    return r;
}

// An actor whose slot 0 holds a sphere collider of radius 0.5 while `solid` is set.
struct BALLACTOR : ACTOR {
    // Group and mask are written even when there is no collider to return. The pointer refers to
    // the actor's own member, so it is valid only while the actor lives. A mask of -1 has every
    // bit set.
    const CPRIMITIVE3* GetSlotCollider(int slot, int32_t& group, int32_t& mask) const override
    {
        group = 1;
        mask = -1;
        return slot == 0 && solid ? &sphere : nullptr;
    }
    SPHERE3 sphere{VECTOR3(), 0.5f};
    bool solid = true;
};

// Records the parameter count of every constraint asked for.
class COUNTINGMANAGER : public PHYSICBULLETMANAGER {
public:
    // Records the call and then passes it on unchanged, so a real constraint is still made. Row 3
    // of the frame holds its translation.
    bool OnCreateConstraint(PHYSICCONSTRAINT* constraint, int32_t type, PHYSICLINK* a, PHYSICLINK* b,
                            const MATRIX4& frameA, const MATRIX4& frameB, const float* params, int count) override
    {
        counts.push_back(count);
        frameATranslation.push_back(VECTOR3(frameA.At(3, 0), frameA.At(3, 1), frameA.At(3, 2)));
        return PHYSICBULLETMANAGER::OnCreateConstraint(constraint, type, a, b, frameA, frameB, params, count);
    }
    std::vector<int> counts;
    std::vector<VECTOR3> frameATranslation;
};

// Joins a physics world with a scene. Step advances the bodies, Frame runs the actors, and a test
// picks their order itself.
struct ActorPhysics : ::testing::Test, PHYSICFIXTURE<COUNTINGMANAGER>, SCENEWORLD {
    ActorPhysics()
    {
        // The scene's world registered the engine's classes afresh: the rigid-body template joins again.
        RegisterPhysicBulletMaster();
        EnableWorld();
        InstallPhysicsActors();
        // Ball and the boned actor below cast what type 0 creates to BALLACTOR, which holds only
        // with this factory in place.
        g_ActorTypes.factories[0] = [] { return static_cast<ACTOR*>(new BALLACTOR()); };
        models = new MODELMANAGER();
        models->hasTemplateFile = true;
        registry->AddManager(models, "ANIMATEDMODEL", 0x10);
        auto* hero = static_cast<ANIMATEDMODELMASTER*>(models->CreateAndAddMaster("hero"));
        MODELTAGPLACE hand;
        hand.position = VECTOR3(0.5f, 1.5f, 0.0f);
        hero->SetTag("Hand", hand);
        Master("ball", 1.0f);
        Master("kinematic", 0.0f, 0, 0.5f, kPhysicUser);
        // Drops whatever the set-up reported, so tests that compare messages see only their own.
        SCENEWORLD::errors.Take();
    }
    // A destructor's body runs before the base classes are destroyed, so the actors release their
    // links while the physics manager still exists.
    ~ActorPhysics() { scene.DeleteAllActors(); }
    // Manual activation and deactivation keep the actor active until a test says otherwise. With a
    // null master, physics is switched on without a template.
    BALLACTOR* Ball(const char* name, const VECTOR3& at, const char* master = "ball")
    {
        auto* a = static_cast<BALLACTOR*>(scene.CreateActor(0));
        a->SetName(name);
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        a->SetPos(at);
        a->SetActive(true);
        if (master)
            a->SetPhysicMaster(LITESTRING(master));
        a->SetPhysic(true);
        return a;
    }
    void Frame()
    {
        stamp += 1.0f;
        scene.Update(kernel.gameStep, stamp);
    }
    // A command's answer for typed arguments.
    template <class F> bool Command(F command, std::vector<SRESULT> args)
    {
        // Element 0 holds the command's name; the arguments count from 1.
        args.insert(args.begin(), SRESULT());
        // CMDARGS is told to start at element 1, past the empty slot that stands for the command's
        // name.
        SRESULT result;
        command(result, CMDARGS(args.data(), uint32_t(args.size()), 1, SAFEID()));
        return result.GetBool();
    }

    MODELMANAGER* models = nullptr;
    float stamp = 0.0f;
};

} // namespace

TEST_F(ActorPhysics, PhysicAloneMakesNoLinkAndATemplateMakesOneInTheNextStep)
{
    BALLACTOR* a = Ball("a", VECTOR3(0, 10, 0), nullptr);
    Frame();
    // Switching physics on is not enough. A link needs a template as well.
    EXPECT_EQ(a->physicLink, nullptr);
    a->SetPhysicMaster(LITESTRING("ball"));
    EXPECT_EQ(a->physicLink, nullptr) << "made in the step";
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    EXPECT_TRUE(a->physicLink->HasBody());
    EXPECT_TRUE(a->HasDynamicPhysics());
    EXPECT_EQ(PositionOf(a->physicLink), VECTOR3(0, 10, 0)) << "the body starts where the actor is";
    a->SetPhysic(false);
    EXPECT_EQ(a->physicLink, nullptr);
    // Switching physics off clears the actor's pointer at once, but the link itself waits in the
    // manager's queue for its deletion.
    EXPECT_EQ(manager->DeletionQueue().size(), 1u);
}

TEST_F(ActorPhysics, ADynamicActorFollowsItsFallingBody)
{
    BALLACTOR* a = Ball("a", VECTOR3(0, 10, 0));
    // This frame creates the body at the actor's place. No physics step has run yet, so the fall
    // starts from exactly 10.
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    // Each step updates the velocity first and moves with the new one, so the drop after n steps
    // is g * h * h * n * (n + 1) / 2. That is about 0.0027 after one step and 4.987 after sixty,
    // where the continuous formula gives 4.905.
    const double g = -9.81, h = 1.0 / 60.0;
    for (int n = 1; n <= 60; ++n) {
        // The body moves first and the actor copies it afterwards. In the opposite order the actor
        // would be one step behind the formula.
        Step();
        Frame();
        EXPECT_NEAR(a->GetVel().y, n * g * h, 1e-4) << n;
        EXPECT_NEAR(a->GetPos().y, 10.0 + g * h * h * n * (n + 1) / 2.0, 1e-4) << n;
        EXPECT_EQ(a->GetPos().x, 0.0f);
    }
}

TEST_F(ActorPhysics, AUserBodyFollowsTheActorOrTheTagOfItsBone)
{
    BALLACTOR* a = Ball("a", VECTOR3(1, 2, 3), "kinematic");
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    EXPECT_FALSE(a->HasDynamicPhysics());
    a->SetPos(VECTOR3(4, 5, 6));
    a->SetAng(QUATERNION::FromAngles(30, 0, 0));
    // No physics step runs here. The actor's own step pushes its place and rotation into the body.
    Frame();
    ExpectNear(PositionOf(a->physicLink), VECTOR3(4, 5, 6));
    MATRIX4 m;
    a->physicLink->GetWorldTransform(m);
    // Only w is compared, which fixes the angle but not the axis. fabs is needed because q and -q
    // are the same rotation.
    EXPECT_NEAR(std::fabs(QUATERNION::FromMatrix(m).w), std::fabs(QUATERNION::FromAngles(30, 0, 0).w), 1e-5f);
    {
        SCOPED_TRACE("the actor is not moved back");
        ExpectNear(a->GetPos(), VECTOR3(4, 5, 6));
    }

    // Built by hand because the bone and the model have to be set before the actor becomes active,
    // which Ball does not allow for.
    auto* boned = static_cast<BALLACTOR*>(scene.CreateActor(0));
    boned->SetName("boned");
    boned->SetActivation(ACTIVATION_MANUALLY);
    boned->SetDeactivation(DEACTIVATION_MANUALLY);
    boned->SetPos(VECTOR3(10, 0, 0));
    // The text is split into a slot number and a tag name: slot 0, which holds the collider,
    // follows the tag Hand of the model in slot 1.
    boned->SetResourcesBoneAttach(0, LITESTRING("1,Hand"));
    boned->SetResources(1, LITESTRING("AMDL:hero"));
    boned->SetActive(true);
    boned->SetPhysicMaster(LITESTRING("kinematic"));
    boned->SetPhysic(true);
    Frame();
    ASSERT_NE(boned->physicLink, nullptr);
    EXPECT_EQ(boned->physicLink->boneIndex, 1);
    EXPECT_EQ(boned->physicLink->boneName, "Hand");
    // Saved after the frame that made the link, so the difference below counts the tags of a
    // single following step.
    const int64_t deleted = ANIMATEDMODELTAG::s_deleted;
    Frame();
    ExpectNear(PositionOf(boned->physicLink), VECTOR3(10.5f, 1.5f, 0.0f));
    EXPECT_EQ(ANIMATEDMODELTAG::s_deleted, deleted + 1) << "the tag object is deleted after use";
}

TEST_F(ActorPhysics, AFailedSetUpSwitchesPhysicOff)
{
    BALLACTOR* a = Ball("a", VECTOR3(), nullptr);
    // Without a collider the body cannot be set up. The step then clears the physic flag and
    // leaves no link behind.
    a->solid = false;
    a->SetPhysicMaster(LITESTRING("ball"));
    Frame();
    EXPECT_FALSE(a->GetPhysic());
    EXPECT_EQ(a->physicLink, nullptr);
}

TEST_F(ActorPhysics, SetPhysicMasterDeletesTheLink)
{
    BALLACTOR* a = Ball("a", VECTOR3());
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    a->SetPhysicMaster(LITESTRING("kinematic"));
    EXPECT_EQ(a->physicLink, nullptr);
    EXPECT_EQ(manager->DeletionQueue().size(), 1u);
    Frame();
    ASSERT_NE(a->physicLink, nullptr) << "a new one from the new template";
    EXPECT_FALSE(a->HasDynamicPhysics());
    a->SetPhysicMaster(LITESTRING("missing"));
    EXPECT_EQ(a->physicLink, nullptr);
    Frame();
    EXPECT_EQ(a->physicLink, nullptr) << "a name that finds no template leaves none";
    // Going inactive and active again must not bring a link back while the template name finds
    // nothing.
    a->SetActive(false);
    a->SetActive(true);
    EXPECT_EQ(a->physicLink, nullptr);
}

TEST_F(ActorPhysics, ForcesAnswerWhetherTheirArgumentsAreVectors)
{
    BALLACTOR* a = Ball("a", VECTOR3());
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    auto force = [&](SRESULT& r, const CMDARGS& args) { a->ApplyForce(r, args); };
    auto forceAt = [&](SRESULT& r, const CMDARGS& args) { a->ApplyForceAt(r, args); };
    // The answer tells whether the argument has the type of a vector. A zero vector passes, while
    // a quaternion or a missing argument does not.
    EXPECT_TRUE(Command(force, {SRESULT(VECTOR3(0, 60, 0))}));
    EXPECT_TRUE(Command(force, {SRESULT(VECTOR3(0, 0, 0))}));
    EXPECT_FALSE(Command(force, {SRESULT(QUATERNION::FromAngles(10, 0, 0))}));
    EXPECT_FALSE(Command(force, {}));
    EXPECT_TRUE(Command(forceAt, {SRESULT(VECTOR3(1, 0, 0)), SRESULT(VECTOR3(0, 1, 0))}));
    // ApplyForceAt needs both vectors.
    EXPECT_FALSE(Command(forceAt, {SRESULT(VECTOR3(1, 0, 0))}));
    // The forces take effect only in the physics step. The sideways one acts along X, so the
    // upward speed comes from the 60 alone.
    Step();
    VECTOR3 v;
    ASSERT_TRUE(a->physicLink->GetLinearVelocity(v));
    EXPECT_GT(v.y, 0.0f) << "the force beat gravity";
}

TEST_F(ActorPhysics, SetConstraintChecksAndCountsItsParameters)
{
    BALLACTOR* a = Ball("a", VECTOR3());
    BALLACTOR* b = Ball("b", VECTOR3(0, 2, 0));
    BALLACTOR* loose = Ball("loose", VECTOR3(0, 4, 0), nullptr);
    auto constraint = [&](SRESULT& r, const CMDARGS& args) { a->SetConstraint(r, args); };
    auto fromLoose = [&](SRESULT& r, const CMDARGS& args) { loose->SetConstraint(r, args); };
    // One frame gives a and b their links. The actor loose has no template and stays without one.
    Frame();
    ASSERT_NE(b->physicLink, nullptr);
    SCENEWORLD::errors.Take();

    EXPECT_FALSE(Command(fromLoose, {Text("b"), Text("ball")}));
    EXPECT_EQ(SCENEWORLD::errors.Take(),
              std::vector<std::string>{"ACTOR::SetConstraint - Actor must be physic to set a constraint"});
    EXPECT_FALSE(Command(constraint, {Text("nobody"), Text("ball")}));
    EXPECT_FALSE(Command(constraint, {Text("loose"), Text("ball")})) << "the other has no link";
    EXPECT_FALSE(Command(constraint, {Text("b"), Text("rope")}));
    // Three calls failed but only the unknown type was reported. A missing actor or one without a
    // link just answers false.
    EXPECT_EQ(SCENEWORLD::errors.Take(), std::vector<std::string>{"Invalid constraint type:rope"});
    EXPECT_TRUE(manager->counts.empty());

    const SRESULT turn(QUATERNION::FromAngles(0, 0, 0));
    const SRESULT at(VECTOR3(0, 1, 0));
    // The type name is matched whatever its case. Nothing follows the two frames, so the parameter
    // count is 0. The hinge below passes two more values and counts 2.
    EXPECT_TRUE(Command(constraint, {Text("b"), Text("BALL"), turn, at, turn, SRESULT(VECTOR3(0, -1, 0))}));
    SRESULT p1, p2;
    p1.SetFloat(0.5f);
    p2.SetFloat(2.0f);
    EXPECT_TRUE(Command(constraint, {Text("b"), Text("hinge"), turn, at, turn, at, p1, p2}));
    EXPECT_EQ(manager->counts, (std::vector<int>{0, 2}));
    ASSERT_EQ(manager->frameATranslation.size(), 2u);
    EXPECT_EQ(manager->frameATranslation[0], VECTOR3(0, 1, 0));
}

// Contact reporting on: the physics step hands each body this frame's records and the actor's step
// spends them, so two bodies touching frame after frame never pile records up. Read through the
// face the physics step writes to.
TEST_F(ActorPhysics, ContactRecordsLastOneFrameWhileBodiesTouch)
{
    // Without gravity the two balls stay where they are and keep touching.
    manager->SetGravity(VECTOR3());
    Master("touching", 1.0f, 2);
    BALLACTOR* a = Ball("a", VECTOR3(0, 0, 0), "touching");
    // Two radii of 0.5 and centers 1 apart: the spheres just touch.
    BALLACTOR* b = Ball("b", VECTOR3(1, 0, 0), "touching");
    Frame();
    ASSERT_NE(a->physicLink, nullptr);
    ASSERT_NE(b->physicLink, nullptr);
    // Returns a reference to the live list, so the same call sees it filled after Step and empty
    // after Frame.
    const auto records = [](BALLACTOR* actor) -> const std::vector<PHYSICCONTACT>& {
        return static_cast<PHYSICACTOR*>(actor)->physicContacts;
    };
    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        // Step fills the lists and Frame must empty them. If it did not, the upper bound of 2
        // would soon break as the frames go by.
        Step();
        for (BALLACTOR* self : {a, b}) {
            const BALLACTOR* other = self == a ? b : a;
            ASSERT_GE(records(self).size(), 1u);
            ASSERT_LE(records(self).size(), 2u) << "at most the template's count a frame";
            for (const PHYSICCONTACT& c : records(self))
                ASSERT_EQ(c.other, other->id);
        }
        Frame();
        ASSERT_TRUE(records(a).empty());
        ASSERT_TRUE(records(b).empty());
    }
}
