// Collider templates, copies and the manager's array and queries, on a registry of their own.
#include "../core/ErrorCapture.h"
#include "CollisionTestSetup.h"

#include "Resources/system/Resources.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/Capsule3.h"
#include "collision/CollisionKinds.h"
#include "collision/CustomCollider.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Substring search, so a test can quote just the telling part of a message. An empty list gives
// false.
bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// Compares each axis on its own with an absolute tolerance, not the distance between the points.
// The checks are non-fatal, so one failing call can report up to three axes.
void Near(const VECTOR3& a, const VECTOR3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// gtest builds a new fixture object for each test, so masters and copies made through its members
// don't carry over from one test to the next.
struct Colliders : ::testing::Test, test::COLLIDERWORLD {};

} // namespace

TEST_F(Colliders, KindAndAttributeTable)
{
    EXPECT_STREQ(manager->GetTypeCode(), "CLP3");
    EXPECT_EQ(registry->FindManager("CPRIMITIVE3"), manager);
    EXPECT_EQ(CPRIMITIVE3MANAGER::Instance(), manager);
    auto* m = manager->CreateAndAddMaster("box");
    EXPECT_EQ(m->GetTypeId(), runner::CPRIMITIVE3MASTER.id);
    EXPECT_STREQ(m->FullName(), "CLP3:box");
    EXPECT_TRUE(IsKindOf(m->GetTypeId(), runner::ATTACHABLEMASTER.id));
    // A sample of the attribute rows, looked up by type id. The streamed name tells which row is
    // missing when a lookup returns null.
    const char* const rows[] = {"PrimitiveType", "CollisionGroup", "CollisionMask", "RegisterInManager",
                                "Static", "BoxColor", "CollisionTest", "BoundingBoxMax"};
    for (const char* row : rows)
        EXPECT_NE(FindAttributeRow(m->GetTypeId(), row), nullptr) << row;
    const ATTINFO* type = FindAttributeRow(m->GetTypeId(), "PrimitiveType");
    EXPECT_EQ(GetEnumIndex(type->enumNames, "Capsule"), 5);
    EXPECT_EQ(GetEnumIndex(FindAttributeRow(m->GetTypeId(), "CollisionTest")->enumNames, "WorldAndScreen"), 2);

    // Defaults: an OOBox registered in the manager, not static.
    auto* c = static_cast<CPRIMITIVE3MASTER*>(m);
    EXPECT_EQ(c->GetPrimitiveType(), CPRIMITIVE3::kOOBox);
    EXPECT_TRUE(c->GetRegisterInManager());
    EXPECT_FALSE(c->GetStatic());
    EXPECT_EQ(c->GetBoxColor(), RGB(255, 100, 255));
}

// The three sizes differ so that a shape reading the wrong axis fails: half of x is 2, while half
// of y would give 3 and half of z 4.
TEST_F(Colliders, EachShapeIsPlacedFromTheCopyTransform)
{
    const QUATERNION tilt = QUATERNION::FromAngles(30.0f, 45.0f, 10.0f);
    const VECTOR3 at(1, 2, 3), size(4, 6, 8);

    // The dynamic_cast yields null if activation built another class, and the fatal assert then
    // ends the test before the pointer is used. The other shapes below follow the same pattern.
    auto* sphere = dynamic_cast<SPHERE3*>(Place(Master("s", CPRIMITIVE3::kSphere), at, size, tilt)->GetPrimitive());
    ASSERT_NE(sphere, nullptr);
    Near(sphere->centre, at);
    EXPECT_FLOAT_EQ(sphere->radius, 2.0f);
    // The squared radius is stored beside the radius and has to agree with it: 2 * 2 = 4.
    EXPECT_FLOAT_EQ(sphere->sqRadius, 4.0f);

    auto* plane = dynamic_cast<PLANE3*>(Place(Master("p", CPRIMITIVE3::kPlane), at, size, tilt)->GetPrimitive());
    ASSERT_NE(plane, nullptr);
    Near(plane->n, tilt.GetUp().GetNormalized());
    // A point p lies on the plane when n.p + d is 0, so this proves that d was derived from the
    // copy's position as well as from its tilt.
    EXPECT_NEAR(VECTOR3::Dot(plane->n, at) + plane->d, 0.0f, 1e-5f);

    auto* capsule = dynamic_cast<CAPSULE3*>(Place(Master("c", CPRIMITIVE3::kCapsule), at, size, tilt)->GetPrimitive());
    ASSERT_NE(capsule, nullptr);
    EXPECT_FLOAT_EQ(capsule->radius, 2.0f);
    // The expected axis is centred on the position, turned by the same tilt and as long as the y
    // size, 6. The radius comes from x instead, 4 / 2 = 2.
    SEGMENT3 axis;
    axis.SetFromCentre(at, tilt, 6.0f);
    Near(capsule->axis.start, axis.start);
    Near(capsule->axis.end, axis.end);
    EXPECT_NEAR(capsule->axis.length, 6.0f, 1e-5f);

    auto* box = dynamic_cast<OOBOX3*>(Place(Master("b", CPRIMITIVE3::kOOBox), at, size, tilt)->GetPrimitive());
    ASSERT_NE(box, nullptr);
    Near(box->Centre(), at);

    auto* custom = dynamic_cast<CUSTOMCOLLIDER*>(
        Place(Master("x", CPRIMITIVE3::kCustomCollider), at, size, tilt)->GetPrimitive());
    ASSERT_NE(custom, nullptr);
    // Placing fills in only the position and size checked below; the callback is still null
    // afterwards.
    EXPECT_EQ(custom->callback, nullptr);
    Near(custom->position, at);
    Near(custom->size, size);
}

TEST_F(Colliders, UnsupportedShapeAndMissingMaster)
{
    // Has to exist before the copy is placed, because the unsupported shape is reported during
    // activation.
    ERRORCAPTURE errors;
    CPRIMITIVE3MASTER* segment = Master("seg", CPRIMITIVE3::kSegment);
    CPRIMITIVE3RESOURCE* c = Place(segment, VECTOR3(0, 0, 0));
    EXPECT_EQ(c->GetPrimitive(), nullptr);
    EXPECT_TRUE(Contains(errors.Take(), "Error - CPRIMITIVE3RESOURCE::OnActivate> Primitive Segment not supported "
                                        "for attaching to actor"));
    EXPECT_TRUE(manager->Colliders().empty() || (manager->RebuildColliderArray(), manager->Colliders().empty()));

    // Built directly on the stack with no master. Activation then reports the problem and leaves
    // the primitive null, and the copy is deactivated again before it goes out of scope.
    CPRIMITIVE3RESOURCE orphan(nullptr);
    orphan.SetActive(true);
    EXPECT_EQ(orphan.GetPrimitive(), nullptr);
    EXPECT_TRUE(Contains(errors.Take(), "CPRIMITIVE3RESOURCE::OnActivate - Collider with no master"));
    orphan.SetActive(false);
}

TEST_F(Colliders, StaticCollidersWaitForTheirFirstRegularStep)
{
    CPRIMITIVE3MASTER* moving = Master("moving", CPRIMITIVE3::kSphere);
    CPRIMITIVE3MASTER* fixed = Master("fixed", CPRIMITIVE3::kSphere);
    fixed->SetStatic(true);
    const VECTOR3 at(5, 0, 0);
    auto* m = Place(moving, at);
    auto* f = Place(fixed, at);
    // The non-static collider is placed during activation itself, with no manager step needed.
    Near(static_cast<SPHERE3*>(m->GetPrimitive())->centre, at);
    EXPECT_EQ(static_cast<SPHERE3*>(f->GetPrimitive())->radius, 0.0f); // not placed yet
    manager->Update();
    Near(static_cast<SPHERE3*>(f->GetPrimitive())->centre, at);
    // The radius is again half the x size, so 0.5 corresponds to a copy of size 1.
    EXPECT_FLOAT_EQ(static_cast<SPHERE3*>(f->GetPrimitive())->radius, 0.5f);

    // Afterwards both follow changes alike, and an unchanged transform is not placed again.
    for (CPRIMITIVE3RESOURCE* c : {m, f}) {
        auto* s = static_cast<SPHERE3*>(c->GetPrimitive());
        // Moves the sphere behind the collider's back. If the next step placed it again the centre
        // would return to (5, 0, 0), so finding -9 still there proves that the step left it alone.
        s->centre = VECTOR3(-9, -9, -9);
        c->SetPosition(at); // same value: no dirty bit
        manager->Update();
        Near(s->centre, VECTOR3(-9, -9, -9));
        c->SetPosition(VECTOR3(7, 0, 0));
        manager->Update();
        Near(s->centre, VECTOR3(7, 0, 0));
        c->SetZSort(3); // any changed value re-places
        s->centre = VECTOR3(-9, -9, -9);
        manager->Update();
        Near(s->centre, VECTOR3(7, 0, 0));
    }
}

TEST_F(Colliders, ChangingTheShapeRebuildsEveryCopy)
{
    CPRIMITIVE3MASTER* m = Master("shape", CPRIMITIVE3::kSphere);
    auto* active = Place(m, VECTOR3(1, 0, 0));
    // An acquired copy starts inactive, which gives the shape change below one active and one idle
    // copy to work on.
    auto* idle = static_cast<CPRIMITIVE3RESOURCE*>(m->AcquireCopy());
    EXPECT_FALSE(idle->Active());
    const int revision = m->BoxRevision();
    // Changing the type gives both copies a new primitive and leaves the idle one active too,
    // hence the active count of 2. The box revision rises once per change, not once per copy.
    m->SetPrimitiveType(CPRIMITIVE3::kOOBox);
    // The primitive is fetched again from each copy because the one obtained before the type
    // change no longer describes its shape.
    for (CPRIMITIVE3RESOURCE* c : {active, idle}) {
        EXPECT_TRUE(c->Active());
        ASSERT_NE(c->GetPrimitive(), nullptr);
        EXPECT_EQ(c->GetPrimitive()->GetType(), CPRIMITIVE3::kOOBox);
    }
    EXPECT_EQ(m->BoxRevision(), revision + 1);
    EXPECT_EQ(manager->activeCount, 2);

    struct BOXCASE {
        int type;
        VECTOR3 min, max;
    };
    // Default local boxes: the plane is flat in y and 100 wide, the capsule is twice as tall as it
    // is wide, and the sphere fits a unit cube.
    const BOXCASE cases[] = {
        {CPRIMITIVE3::kPlane, {-50, 0, -50}, {50, 0, 50}},
        {CPRIMITIVE3::kCapsule, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        {CPRIMITIVE3::kSphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (const BOXCASE& c : cases) {
        m->SetPrimitiveType(c.type);
        Near(m->GetBoundingBoxMin(), c.min);
        Near(m->GetBoundingBoxMax(), c.max);
        Near(m->LocalBox().corners[5], c.max); // corner 5 is the maximum
    }

    ERRORCAPTURE errors;
    // Starts from the plane because its box, with a maximum of (50, 0, 50), is easy to recognise
    // if it is kept.
    m->SetPrimitiveType(CPRIMITIVE3::kPlane);
    const int before = m->BoxRevision();
    m->SetPrimitiveType(CPRIMITIVE3::kCustomCollider);
    EXPECT_TRUE(Contains(errors.Take(), "Switch used with default value in 572 .\\Resources\\Collision3: undefined "
                                        "behavior"));
    // A custom collider has no default box, so the revision and the plane's box both stay as they
    // were. The copies still switch to the new primitive type.
    EXPECT_EQ(m->BoxRevision(), before);
    Near(m->GetBoundingBoxMax(), VECTOR3(50, 0, 50));
    EXPECT_EQ(active->GetPrimitive()->GetType(), CPRIMITIVE3::kCustomCollider);
}

TEST_F(Colliders, CopyFromAppliesTheSevenValues)
{
    // The source's values are picked to differ from those the target starts with, so that a value
    // left uncopied shows up.
    CPRIMITIVE3MASTER* source = Master("source", CPRIMITIVE3::kCapsule, 0x30, 0x0C);
    source->SetRegisterInManager(false);
    source->SetStatic(true);
    source->SetBoxColor(RGB(1, 2, 3));
    source->SetCollisionTest(2);
    source->SetBoundingBoxMode(kBoxManually);
    CPRIMITIVE3MASTER* target = Master("target", CPRIMITIVE3::kSphere, 0, 0);
    EXPECT_TRUE(target->CopyFrom(source));
    EXPECT_EQ(target->GetPrimitiveType(), CPRIMITIVE3::kCapsule);
    EXPECT_EQ(target->GetCollisionGroup(), 0x30);
    EXPECT_EQ(target->GetCollisionMask(), 0x0C);
    EXPECT_FALSE(target->GetRegisterInManager());
    EXPECT_TRUE(target->GetStatic());
    EXPECT_EQ(target->GetBoxColor(), RGB(1, 2, 3));
    EXPECT_EQ(target->GetCollisionTest(), 2);
    EXPECT_EQ(target->GetBoundingBoxMode(), kBoxManually);
    // This is the capsule's default box, so the target's box follows the copied shape and is no
    // longer the sphere's 0.5 cube.
    Near(target->GetBoundingBoxMax(), VECTOR3(0.5f, 1, 0.5f));

    // A plain resource master is not a collider master, so CopyFrom refuses it and returns false.
    RESOURCEMASTER plain("plain", nullptr);
    EXPECT_FALSE(target->CopyFrom(&plain));
}

TEST_F(Colliders, ArrayHoldsRegisteredActiveCollidersInActivationOrder)
{
    CPRIMITIVE3MASTER* a = Master("a", CPRIMITIVE3::kSphere, 0x1, 0x2);
    CPRIMITIVE3MASTER* quiet = Master("quiet", CPRIMITIVE3::kSphere);
    quiet->SetRegisterInManager(false);
    CPRIMITIVE3MASTER* seg = Master("seg", CPRIMITIVE3::kSegment);
    ERRORCAPTURE errors;
    // The names give the final order, not this one: "second" is activated first here and moves
    // behind "first" when it is reactivated near the end.
    auto* second = Place(a, VECTOR3(0, 0, 0));
    Place(quiet, VECTOR3(0, 0, 0));
    Place(seg, VECTOR3(0, 0, 0));
    auto* first = Place(a, VECTOR3(3, 0, 0));
    const SAFEID owner(7, 12, SAFEID_ACTOR);
    first->ownerActor = owner;
    second->ownerActor = owner; // two colliders of one actor are both listed

    EXPECT_TRUE(manager->ColliderArrayDirty());
    manager->RebuildColliderArray();
    // Four copies were placed but two are listed: "quiet" opted out of registration and "seg" has
    // no primitive.
    ASSERT_EQ(manager->Colliders().size(), 2u);
    EXPECT_EQ(manager->Colliders()[0].resource, second);
    EXPECT_EQ(manager->Colliders()[1].resource, first);
    EXPECT_EQ(manager->Colliders()[1].group, 0x1);
    EXPECT_EQ(manager->Colliders()[1].mask, 0x2);
    EXPECT_EQ(manager->Colliders()[1].owner, owner);
    EXPECT_FALSE(manager->ColliderArrayDirty());
    // No scene here: an owner that does not resolve would detach them on their next step.
    first->ownerActor.Reset();
    second->ownerActor.Reset();

    // Deactivating only marks the array dirty; the list itself is refreshed at the next rebuild.
    second->SetActive(false);
    EXPECT_TRUE(manager->ColliderArrayDirty());
    second->SetActive(true); // now last in activation order
    std::vector<COLLISIONRESULT> out;
    // The colliders sit at x = 0 and x = 3, far out of reach, so the query is made only for the
    // rebuild it triggers.
    manager->QuerySphere(VECTOR3(100, 0, 0), 1.0f, 1, out); // rebuilds first
    ASSERT_EQ(manager->Colliders().size(), 2u);
    EXPECT_EQ(manager->Colliders()[0].resource, first);
    EXPECT_EQ(manager->Colliders()[1].resource, second);
}

TEST_F(Colliders, Queries)
{
    CPRIMITIVE3MASTER* spheres = Master("spheres", CPRIMITIVE3::kSphere, 0x4, 0);
    CPRIMITIVE3MASTER* hidden = Master("hidden", CPRIMITIVE3::kSphere, 0, 0xFF);
    // Placed before "near" on purpose, so that array order is the reverse of the distance from the
    // origin.
    auto* far = Place(spheres, VECTOR3(10, 0, 0), VECTOR3(2, 2, 2));
    auto* near = Place(spheres, VECTOR3(2, 0, 0), VECTOR3(2, 2, 2));
    Place(hidden, VECTOR3(5, 0, 0), VECTOR3(2, 2, 2));

    // The sphere query stops at its first hit in array order.
    std::vector<COLLISIONRESULT> out;
    // Both spheres have radius 1 and overlap the query, which spans x from 1 to 11: "far" covers 9
    // to 11 and "near" 1 to 3. Only the first in the array is returned.
    EXPECT_TRUE(manager->QuerySphere(VECTOR3(6, 0, 0), 5.0f, 0x4, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].collider, far);
    EXPECT_EQ(out[0].word, 0);
    out.clear();
    // The same sphere with a mask that shares no bit with the group: 0x3 & 0x4 is 0.
    EXPECT_FALSE(manager->QuerySphere(VECTOR3(6, 0, 0), 5.0f, 0x3, out));
    EXPECT_FALSE(manager->QuerySphere(VECTOR3(50, 0, 0), 1.0f, 0x4, out));
    EXPECT_TRUE(out.empty());

    // Segment along +x from the origin: the nearer sphere is second in the array.
    EXPECT_EQ(manager->CollideSegment(VECTOR3(0, 0, 0), VECTOR3(20, 0, 0), 0x4, out, 1, nullptr), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].collider, far);
    out.clear();
    EXPECT_EQ(manager->CollideSegment(VECTOR3(0, 0, 0), VECTOR3(20, 0, 0), 0x4, out, 10, nullptr), 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].collider, near);

    // Group 0 is never found whatever its mask; a filter can refuse hits.
    out.clear();
    // Runs straight through the centre of "hidden" at x = 5 and misses the other two. Even a mask
    // with all bits set gives 0 against group 0.
    EXPECT_EQ(manager->CollideSegment(VECTOR3(5, -5, 0), VECTOR3(5, 5, 0), -1, out, 10, nullptr), 0);
    struct REFUSEFAR : COLLIDERFILTER {
        CPRIMITIVE3RESOURCE* refuse;
        int asked = 0;
        // The comma operator counts the call first and then returns the verdict, so refused hits
        // are counted too.
        bool Accept(const COLLISIONRESULT& r) override { return ++asked, r.collider != refuse; }
    } filter;
    filter.refuse = far;
    EXPECT_EQ(manager->CollideSegment(VECTOR3(0, 0, 0), VECTOR3(20, 0, 0), 0x4, out, 1, &filter), 1);
    // A refused hit doesn't use up the limit of 1: "far" is asked about and refused, then the
    // search goes on to "near" and accepts it.
    EXPECT_EQ(filter.asked, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].collider, near);
}

TEST_F(Colliders, ArrayGrowsPastItsCapacityAndReportsOnce)
{
    CPRIMITIVE3MASTER* m = Master("many", CPRIMITIVE3::kSphere);
    const int n = CPRIMITIVE3MANAGER::kColliderCapacity + 3;
    for (int i = 0; i < n; ++i)
        Place(m, VECTOR3(float(i), 0, 0));
    ERRORCAPTURE errors;
    manager->RebuildColliderArray();
    EXPECT_EQ(int(manager->Colliders().size()), n);
    // Forces a second full rebuild over the same oversized list, which must not repeat the report.
    manager->MarkColliderArrayDirty();
    manager->RebuildColliderArray();
    int reports = 0;
    // Each match adds 1, since the comparison converts from bool to int.
    for (const std::string& s : errors.Take())
        reports += s.find("registered colliders") != std::string::npos;
    EXPECT_EQ(reports, 1);
    std::vector<COLLISIONRESULT> out;
    // Aims at the last collider, beyond the nominal capacity. Its neighbour is 1 away, more than
    // the two radii together (0.5 + 0.1), so only the last one can be hit.
    EXPECT_TRUE(manager->QuerySphere(VECTOR3(float(n - 1), 0, 0), 0.1f, 1, out));
    EXPECT_EQ(out[0].collider, manager->Colliders().back().resource);
}
