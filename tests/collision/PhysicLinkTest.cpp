// The physics link layer: templates, parts from an actor's slots, deferred deletion, field forces.
#include "PhysicTestUtil.h"

#include "collision/Capsule3.h"
#include "collision/physics/PhysicFieldObject.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"

using namespace vossik;
using namespace vossik::test;

namespace {

// The link layer alone: set-ups record their parts and succeed; links record their forces.
class RECORDINGMANAGER : public PHYSICMANAGER {
public:
    using PHYSICMANAGER::SetUpLink;
    // The parameter list carries the template as well, so this is the hook behind the
    // five-argument SetUpLink that the tests call. An override hides base overloads of the same
    // name, which is why the using-declaration is needed. It returns true whatever it gets, so a
    // false result in these tests comes from checks made before this call.
    bool SetUpLink(PHYSICLINK* link, PHYSICMASTER*, int n, const PHYSICPART* p, const MATRIX4& start,
                   PHYSICACTOR*) override
    {
        // The parts are copied, because the caller's array need not outlive the call. assign
        // replaces the old content, so the member holds the latest set-up and not a running total.
        parts.assign(p, p + n);
        this->start = start;
        return true;
    }
    std::vector<PHYSICPART> parts;
    MATRIX4 start;
};

// Has no body behind it: the transform is built from a position that the test sets by hand, and
// forces are stored in call order without moving anything. The position therefore stays put from
// step to step.
class RECORDINGLINK : public PHYSICLINK {
public:
    bool GetWorldTransform(MATRIX4& out) override
    {
        out.SetIdentity();
        // Row 3 holds the translation, as row vectors need. The rotation stays identity.
        out.At(3, 0) = position.x, out.At(3, 1) = position.y, out.At(3, 2) = position.z;
        return true;
    }
    void ApplyForce(const VECTOR3& f) override { forces.push_back(f); }
    VECTOR3 position;
    std::vector<VECTOR3> forces;
};

struct PhysicLink : ::testing::Test, PHYSICFIXTURE<RECORDINGMANAGER> {
    PhysicLink()
    {
        // PHYSICFIXTURE's constructor has already run and pointed this hook at the Bullet link, so
        // the assignment has to come after it, in this body. The hook is static, and the next
        // fixture to be built sets it again.
        PHYSICMANAGER::s_createLink = []() -> PHYSICLINK* { return new RECORDINGLINK(); };
        manager->SetPhysicsEnabled(true);
    }
};

// Returns (0, mass, 0) at any point, so a mass of 4 gives y = 4. The field object in the same test
// pushes along x, which keeps the two forces apart.
class FIELDACTOR : public PHYSICFIELDSOURCE {
public:
    VECTOR3 GetForceAt(const VECTOR3& p, float mass) const override { return VECTOR3(0.0f, mass, 0.0f); }
};

} // namespace

TEST_F(PhysicLink, TemplateTypeAndCopy)
{
    auto* crate = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("crate"));
    EXPECT_FLOAT_EQ(crate->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(crate->GetFriction(), 0.5f);
    crate->SetMass(5.0f);
    // Going static drops the mass to 0. The copy below starts with the default mass of 1, so
    // reading 0 there shows that the value was copied.
    crate->SetType(kPhysicStatic);
    EXPECT_EQ(crate->GetMass(), 0.0f);
    auto* copy = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("copy"));
    ASSERT_TRUE(copy->CopyFrom(crate));
    EXPECT_EQ(copy->GetMass(), 0.0f);
    EXPECT_EQ(copy->GetType(), kPhysicStatic);
    copy->SetType(kPhysicUser);
    copy->SetMass(3.0f);
    // Setting the type again, although it is unchanged, is the last call before the check: the
    // mass of 3 given in between must not survive it.
    copy->SetType(kPhysicUser);
    EXPECT_EQ(copy->GetMass(), 0.0f);
    CMDBASE other;
    EXPECT_FALSE(copy->CopyFrom(&other));
    // Names match whatever their case: ball is 0, hinge 1 and cone 2. An unknown name such as rope
    // gives 3, the number after the known kinds, so callers have to test for it.
    EXPECT_EQ(PHYSICMANAGER::GetConstraintType("HINGE"), 1);
    EXPECT_EQ(PHYSICMANAGER::GetConstraintType("ball"), 0);
    EXPECT_EQ(PHYSICMANAGER::GetConstraintType("Cone"), 2);
    EXPECT_EQ(PHYSICMANAGER::GetConstraintType("rope"), 3);
}

TEST_F(PhysicLink, PartsFromTheActorsSlots)
{
    auto* crate = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("crate"));
    crate->SetMass(2.0f);
    auto mesh = LoadMesh(FlatSquare(1.0f, 0.0f));
    ASSERT_TRUE(mesh);
    mesh->SetCategoryGroup(6);
    mesh->SetCollisionMask(9);

    FAKEACTOR actor;
    // Three different scale factors make swapped axes show. Slot 1 sits at (1, 1, 1), so its part
    // must land at (2, 3, 4) in the actor's frame.
    actor.scale = VECTOR3(2.0f, 3.0f, 4.0f);
    actor.position = VECTOR3(5.0f, 6.0f, 7.0f);
    auto sphere = std::make_shared<SPHERE3>(VECTOR3(), 0.75f);
    actor.slots[1] = {sphere, 1, 2, nullptr, VECTOR3(1.0f, 1.0f, 1.0f), QUATERNION(), {1, 1, 1}, ""};
    // A plane yields no part and is passed over without failing the set-up: five slots are filled
    // and four parts come out.
    actor.slots[2].collider = std::make_shared<PLANE3>();
    auto box = std::make_shared<OOBOX3>(VECTOR3(), VECTOR3(1.0f, 2.0f, 3.0f), QUATERNION());
    actor.slots[4] = {box, 4, 8, nullptr, VECTOR3(), QUATERNION::FromAngles(90.0f, 0.0f, 0.0f), {1, 1, 1}, ""};
    auto capsule = std::make_shared<CAPSULE3>();
    // The capsule's x extent is halved on the way into the part, 1.0 to 0.5, while the 2.5 in y
    // goes through unchanged.
    capsule->Set(VECTOR3(), VECTOR3(1.0f, 2.5f, 0.0f), QUATERNION());
    actor.slots[7].collider = capsule;
    actor.slots[9].mesh = mesh.get();

    PHYSICLINK* link = manager->GetNewLink("crate");
    ASSERT_TRUE(link);
    ASSERT_TRUE(manager->SetUpLinkForActor(&actor, link));
    EXPECT_EQ(link->ownerId, actor.id);
    ASSERT_EQ(manager->parts.size(), 4u);
    const PHYSICPART& s = manager->parts[0];
    EXPECT_EQ(s.kind, kShapeSphere);
    EXPECT_FLOAT_EQ(s.size.x, 0.75f);
    // The part keeps the actor's slot number, not its own index: parts[0] comes from slot 1 and
    // parts[1] from slot 4.
    EXPECT_EQ(s.slot, 1);
    EXPECT_EQ(s.group, 1);
    EXPECT_EQ(s.mask, 2);
    EXPECT_FLOAT_EQ(s.local.At(3, 0), 2.0f);
    EXPECT_FLOAT_EQ(s.local.At(3, 1), 3.0f);
    EXPECT_FLOAT_EQ(s.local.At(3, 2), 4.0f);
    const PHYSICPART& b = manager->parts[1];
    EXPECT_EQ(b.kind, kShapeBox);
    EXPECT_EQ(b.slot, 4);
    EXPECT_FLOAT_EQ(b.size.z, 3.0f);
    MATRIX4 rotation;
    QUATERNION::FromAngles(90.0f, 0.0f, 0.0f).GetMatrix(rotation);
    // Slot 4 has a rotation and no offset, so its matrix must equal the bare rotation in all 16
    // elements. The actor's scale of (2, 3, 4) must not leak into it.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(b.local.m[i], rotation.m[i]);
    EXPECT_EQ(manager->parts[2].kind, kShapeCapsule);
    EXPECT_FLOAT_EQ(manager->parts[2].size.x, 0.5f);
    EXPECT_FLOAT_EQ(manager->parts[2].size.y, 2.5f);
    const PHYSICPART& m = manager->parts[3];
    EXPECT_EQ(m.kind, kShapeMesh);
    // Group and mask come from the mesh here. Slot 9 leaves its own at 0, so 6 and 9 can't have
    // come from there.
    EXPECT_EQ(m.group, 6);
    EXPECT_EQ(m.mask, 9);
    EXPECT_EQ(m.meshFaceCount, 2);
    // The part points at the mesh's own vertex array and doesn't copy it, so the mesh has to
    // outlive whatever is built from the part.
    EXPECT_EQ(m.meshVertices, mesh->Vertices());
    EXPECT_FLOAT_EQ(manager->start.At(3, 1), 6.0f);
    // Every part shares the template's mass over their summed volume.
    EXPECT_FLOAT_EQ(s.density, b.density);
    EXPECT_GT(s.density, 0.0f);
    // With a mass of 2, a density below 2 means a summed volume above 1. The sphere alone has 4/3
    // · π · 0.75³, about 1.77.
    EXPECT_LT(s.density, 2.0f);
}

TEST_F(PhysicLink, SetUpRefusals)
{
    PHYSICLINK* link = manager->GetNewLink("nothing");
    EXPECT_EQ(link, nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), "PHYSICMANAGER::GetNewLink> Could not find physic master:nothing for new link"));
    EXPECT_EQ(manager->GetNewLink(SAFEID(5, 3, SAFEID_RESOURCEMASTER)), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), "Could not find physic master for new link"));

    auto* crate = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("crate"));
    link = manager->GetNewLink(crate->id);
    ASSERT_TRUE(link);
    FAKEACTOR planeOnly("planer");
    planeOnly.slots[0].collider = std::make_shared<PLANE3>();
    EXPECT_FALSE(manager->SetUpLinkForActor(&planeOnly, link));
    EXPECT_TRUE(HasMessage(errors.Take(),
                           "PHYSICMANAGER::SetUpLink> cannot set up a link if it has 0 physic parts (no colliders "
                           "on actor!?), actor=planer"));
    EXPECT_FALSE(manager->SetUpLinkForActor(nullptr, link));
    EXPECT_TRUE(HasMessage(errors.Take(), "PHYSICMANAGER::SetUpLinkForActor> null actor"));
    // The failed link stays listed until its owner deletes it.
    EXPECT_EQ(manager->LinkCount(), 1);

    // Bad numbers never reach the world.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One negative, one NaN and one infinite size, the last on y, so that testing a single axis or
    // a plain comparison with zero would not be enough.
    for (VECTOR3 size : {VECTOR3(-1.0f, 1.0f, 1.0f), VECTOR3(nan, 1.0f, 1.0f), VECTOR3(1.0f, inf, 1.0f)}) {
        PHYSICPART part;
        part.kind = kShapeBox;
        part.size = size;
        EXPECT_FALSE(manager->SetUpLink(link, 1, &part, MATRIX4(), nullptr));
        EXPECT_TRUE(HasMessage(errors.Take(), "non-finite or negative size"));
    }
    PHYSICPART part;
    part.kind = kShapeBox;
    part.size = VECTOR3(1.0f, 1.0f, 1.0f);
    MATRIX4 bad;
    bad.At(3, 0) = nan;
    EXPECT_FALSE(manager->SetUpLink(link, 1, &part, bad, nullptr));
    // A negative mass is refused at set-up. It goes back to 1 afterwards, so the last refusal can
    // come from the disabled physics alone.
    crate->SetMass(-1.0f);
    EXPECT_FALSE(manager->SetUpLink(link, 1, &part, MATRIX4(), nullptr));
    crate->SetMass(1.0f);
    errors.Take();
    manager->SetPhysicsEnabled(false);
    EXPECT_FALSE(manager->SetUpLink(link, 1, &part, MATRIX4(), nullptr));
    EXPECT_TRUE(HasMessage(errors.Take(), "physics are not ready, we got a null link or the link was ready"));
}

TEST_F(PhysicLink, DeletedLinkLivesThreeSteps)
{
    manager->CreateAndAddMaster("crate");
    PHYSICLINK* link = manager->GetNewLink("crate");
    PHYSICLINK* other = manager->GetNewLink("crate");
    manager->DeleteLink(link);
    // The pointer is still good here because the queue holds the link. A second entry in the queue
    // would make the size check below read 2.
    manager->DeleteLink(link); // no longer listed: nothing
    EXPECT_EQ(manager->LinkCount(), 1);
    ASSERT_EQ(manager->DeletionQueue().size(), 1u);
    kernel.gameStep = 0.0f;
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(manager->DeletionQueue().size(), 1u) << "no ageing while paused";
    kernel.gameStep = 1.0f / 60.0f;
    // The link is still queued after steps 1, 2 and 3 and goes in the fourth, which gives users of
    // the pointer three full steps to let go.
    for (int i = 0; i < 3; ++i) {
        Step();
        ASSERT_EQ(manager->DeletionQueue().size(), 1u) << "step " << i + 1;
    }
    Step();
    EXPECT_TRUE(manager->DeletionQueue().empty());
    manager->DestroyPhysics();
    EXPECT_EQ(manager->LinkCount(), 0);
    // Tearing physics down moves the remaining live link to the queue and does not free it at
    // once. The queue was empty just before, so this entry is the second link.
    EXPECT_EQ(manager->DeletionQueue().size(), 1u);
    (void)other;
}

TEST_F(PhysicLink, FieldObjectForce)
{
    PHYSICFIELDOBJECT field;
    field.centre = VECTOR3(0.0f, 0.0f, 0.0f);
    field.strength = 10.0f;
    field.outerRadius = 5.0f;
    struct CASE {
        float distance, inner, falloff, factor;
    };
    // The rows fit a factor of 1 - (distance - inner) * falloff, held between 0 and 1. With inner
    // 2 and falloff 0.5, distance 3 gives 0.5, 4 gives 0 and 4.5 stays at 0, while 1.5 lies within
    // the inner radius and gives 1. The outer radius is exclusive, so 5.0 gives 0, and at the
    // centre itself there is no direction to push in.
    for (const CASE& c : {CASE{4.9f, 0.0f, 0.0f, 1.0f}, CASE{0.5f, 0.0f, 0.0f, 1.0f}, CASE{3.0f, 2.0f, 0.5f, 0.5f},
                          CASE{4.0f, 2.0f, 0.5f, 0.0f}, CASE{4.5f, 2.0f, 0.5f, 0.0f}, CASE{1.5f, 2.0f, 0.5f, 1.0f},
                          CASE{5.0f, 0.0f, 0.0f, 0.0f}, CASE{0.0f, 0.0f, 0.0f, 0.0f}}) {
        field.innerRadius = c.inner;
        field.falloff = c.falloff;
        field.kind = PHYSICFIELDOBJECT::kCenterForce;
        const VECTOR3 f = field.ForceAt(VECTOR3(c.distance, 0.0f, 0.0f), 3.0f);
        EXPECT_NEAR(f.x, -10.0f * c.factor, 1e-5) << c.distance << " " << c.falloff;
        field.kind = PHYSICFIELDOBJECT::kCenterAcceleration;
        EXPECT_NEAR(field.ForceAt(VECTOR3(c.distance, 0.0f, 0.0f), 3.0f).x, -30.0f * c.factor, 1e-4);
    }
    field.kind = PHYSICFIELDOBJECT::kDirection;
    field.falloff = 0.0f;
    field.direction1 = VECTOR3(0.0f, 1.0f, 0.0f);
    field.direction2 = VECTOR3(0.0f, 0.0f, 2.0f);
    // Both directions are summed at their own length, not normalised: strength 10 turns lengths 1
    // and 2 into 10 and 20. The mass of 3 plays no part in this kind.
    const VECTOR3 d = field.ForceAt(VECTOR3(1.0f, 0.0f, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ(d.y, 10.0f);
    EXPECT_FLOAT_EQ(d.z, 20.0f);
    field.kind = 7;
    EXPECT_EQ(field.ForceAt(VECTOR3(1.0f, 0.0f, 0.0f), 3.0f).LengthSquared(), 0.0f);
}

TEST_F(PhysicLink, FieldForcesReachDynamicLinksOnly)
{
    auto* heavy = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("heavy"));
    heavy->SetMass(4.0f);
    auto* wall = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("wall"));
    wall->SetType(kPhysicStatic);
    auto* hand = static_cast<PHYSICMASTER*>(manager->CreateAndAddMaster("hand"));
    hand->SetType(kPhysicUser);
    auto* dynamic = static_cast<RECORDINGLINK*>(manager->GetNewLink("heavy"));
    auto* fixed = static_cast<RECORDINGLINK*>(manager->GetNewLink("wall"));
    auto* user = static_cast<RECORDINGLINK*>(manager->GetNewLink("hand"));
    // All three links share one spot within range of the field, so the type of their template is
    // the one thing that decides who gets a force.
    dynamic->position = fixed->position = user->position = VECTOR3(1.0f, 0.0f, 0.0f);

    auto object = std::make_unique<PHYSICFIELDOBJECT>();
    object->kind = PHYSICFIELDOBJECT::kCenterAcceleration;
    object->strength = 2.0f;
    object->outerRadius = 10.0f;
    object->registered = true;
    manager->AddFieldObject(object.get());
    FIELDACTOR fieldActor;
    manager->AddPhysicField(&fieldActor);

    Step();
    ASSERT_EQ(dynamic->forces.size(), 2u);
    EXPECT_FLOAT_EQ(dynamic->forces[0].y, 4.0f) << "the field actor's force comes first";
    EXPECT_FLOAT_EQ(dynamic->forces[1].x, -8.0f) << "kind 0 scales by the mass";
    EXPECT_TRUE(fixed->forces.empty());
    EXPECT_TRUE(user->forces.empty());

    kernel.gameStep = 0.0f;
    Step();
    EXPECT_EQ(dynamic->forces.size(), 2u) << "no forces while paused";
    object.reset();
    EXPECT_TRUE(manager->FieldObjects().empty()) << "a registered field object leaves the list";
    // The manager keeps the address of this local object, so it has to leave the list before the
    // test body ends.
    manager->RemovePhysicField(&fieldActor);
    EXPECT_TRUE(manager->Fields().empty());
}
