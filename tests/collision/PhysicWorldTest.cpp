// The rigid-body world: stepping oracles, a plain-library reference world in lockstep, contacts,
// materials, joints and the bodies built from parts.
#include "PhysicTestUtil.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "MeshTestUtil.h"
#include "collision/physics/BulletConvert.h"
#include "math/OOBox3.h"
#include "math/Sphere.h"

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <LinearMath/btPoolAllocator.h>

using namespace vossik;
using namespace vossik::test;

namespace {

struct PhysicWorld : ::testing::Test, PHYSICFIXTURE<> {
    // The fixture base is built first, so the manager exists by now. Each test starts with a fresh
    // world already enabled.
    PhysicWorld() { EnableWorld(); }

    // A link set up from one part, or null.
    PHYSICLINKBULLET* Body(const char* master, int32_t kind, const VECTOR3& size, const VECTOR3& position,
                           PHYSICACTOR* actor = nullptr)
    {
        // The downcast relies on the fixture's link hook, which creates Bullet links.
        auto* link = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink(master));
        PHYSICPART part;
        part.kind = kind;
        part.size = size;
        MATRIX4 start;
        start.At(3, 0) = position.x, start.At(3, 1) = position.y, start.At(3, 2) = position.z;
        // On a refused set-up the helper returns null, but the link it asked for stays on the
        // manager's list.
        if (!link || !manager->SetUpLink(link, 1, &part, start, actor))
            return nullptr;
        // SetUpLinkForActor records the owner itself. This helper goes round it, so the id is
        // filled in by hand.
        if (actor)
            link->ownerId = actor->GetPhysicId();
        return link;
    }

    // An actor whose only slot holds a box collider, linked and set up.
    PHYSICLINKBULLET* BoxActor(FAKEACTOR& actor, const char* master, const VECTOR3& position, float size = 0.2f)
    {
        // Position and collider have to be in place before the set-up, which reads the start
        // transform and the parts from the actor. The size is the full edge: the default 0.2
        // reaches 0.1 from the centre.
        actor.position = position;
        actor.slots[0].collider = std::make_shared<OOBOX3>(VECTOR3(), VECTOR3(size, size, size), QUATERNION());
        auto* link = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink(master));
        return link && manager->SetUpLinkForActor(&actor, link) ? link : nullptr;
    }

    // The actor's position and scale must be set before the call, and the mesh must outlive the
    // link, which may use the mesh's arrays directly.
    PHYSICLINKBULLET* MeshActor(FAKEACTOR& actor, const char* master, const COLLISIONMESHMASTER* mesh, int slot = 0)
    {
        actor.slots[slot].mesh = mesh;
        auto* link = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink(master));
        return link && manager->SetUpLinkForActor(&actor, link) ? link : nullptr;
    }

    // The list is a snapshot of pointers owned by the dispatcher. A later step or detection can
    // release them, so take it afresh after each one.
    std::vector<btPersistentManifold*> Manifolds()
    {
        std::vector<btPersistentManifold*> out;
        for (int i = 0; i < manager->Dispatcher()->getNumManifolds(); ++i)
            out.push_back(manager->Dispatcher()->getManifoldByIndexInternal(i));
        return out;
    }
};

// An unchecked cast, for links made by the Bullet manager. A deleted link has no body any more.
btRigidBody* RigidOf(PHYSICLINK* link) { return static_cast<PHYSICLINKBULLET*>(link)->body; }

} // namespace

// Semi-implicit Euler updates the velocity first and moves with the new value, so after n steps v
// = n·g·h and y = 10 + g·h²·n(n+1)/2. At n = 60 that is v = -9.81 and y of about 5.013; moving
// with the old velocity would give n(n-1)/2 and about 5.177.
TEST_F(PhysicWorld, FallingSphereFollowsSemiImplicitEuler)
{
    Master("ball", 1.0f);
    PHYSICLINK* ball = Body("ball", kShapeSphere, VECTOR3(0.5f, 0.0f, 0.0f), VECTOR3(0.0f, 10.0f, 0.0f));
    ASSERT_TRUE(ball);
    const double g = -9.81, h = 1.0 / 60.0;
    for (int n = 1; n <= 60; ++n) {
        Step();
        VECTOR3 v;
        ASSERT_TRUE(ball->GetLinearVelocity(v));
        EXPECT_NEAR(v.y, n * g * h, 1e-4) << n;
        EXPECT_NEAR(PositionOf(ball).y, 10.0 + g * h * h * n * (n + 1) / 2.0, 1e-4) << n;
    }
    // A long frame advances one sub-step only.
    kernel.gameStep = 1.0f / 30.0f;
    const float before = PositionOf(ball).y;
    VECTOR3 v;
    ball->GetLinearVelocity(v);
    Step();
    VECTOR3 after;
    ball->GetLinearVelocity(after);
    // The frame lasted 1/30 s, yet the speed changes by g/60, about -0.1635: one fixed step is
    // taken and the rest of the time is not made up.
    EXPECT_NEAR(after.y - v.y, g * h, 1e-4);
    EXPECT_NEAR(PositionOf(ball).y - before, after.y * h, 1e-4);
}

// Builds one scene twice, through the manager and through direct Bullet calls, and demands
// bit-equal transforms for 300 steps. Settings, the order in which bodies are added and the step
// arguments all feed the solver, so a change to one side needs the same change on the other.
TEST_F(PhysicWorld, LockstepWithAPlainReferenceWorld)
{
    const QCOMESH grid = MakeMesh(40, 25, 0, 20.0f, 7);
    // 40 by 25 cells with two triangles each.
    ASSERT_EQ(grid.faces.size(), 2000u);
    auto mesh = LoadMesh(grid);
    ASSERT_TRUE(mesh);
    Master("ground", 0.0f, 0, 0.8f, kPhysicStatic);
    Master("crate", 1.0f, 4, 0.6f);
    FAKEACTOR ground("ground");
    PHYSICLINKBULLET* groundLink = MeshActor(ground, "ground", mesh.get());
    ASSERT_TRUE(groundLink);
    constexpr int kBoxes = 12;
    std::vector<std::unique_ptr<FAKEACTOR>> actors;
    std::vector<PHYSICLINKBULLET*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        actors.push_back(std::make_unique<FAKEACTOR>("crate"));
        // The rotation has to be set before BoxActor, which sets up the body from it. Steps of 17
        // and 5 degrees give the boxes different poses, so they land on edges and corners and
        // tumble.
        actors.back()->rotation = QUATERNION::FromAngles(float(17 * i), float(5 * i), 0.0f);
        boxes.push_back(BoxActor(*actors.back(), "crate",
                                 VECTOR3(3.0f + 1.1f * float(i % 4), 2.0f + 0.7f * float(i), 4.0f + 1.3f * float(i / 4)),
                                 0.8f));
        ASSERT_TRUE(boxes.back());
    }

    // The same world from plain library calls.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btAxisSweep3 broadphase(btVector3(-100, -100, -100), btVector3(100, 100, 100), 8192);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    // This setting changes the transforms written to the motion states, and those are what the
    // test compares.
    world.setLatencyMotionStateInterpolation(false);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    // The strides are in bytes: 6 for three 16-bit indices, 12 for three floats. The constructor
    // takes int pointers, hence the cast, and assumes 32-bit indices until told otherwise.
    btTriangleIndexVertexArray triangles(mesh->GetFaceCount(), reinterpret_cast<int*>(const_cast<uint16_t*>(mesh->FaceIndices())),
                                         6, mesh->VertexFloatCount() / 3, const_cast<float*>(mesh->Vertices()), 12);
    // Must come before the shape below, whose constructor walks the triangles to build its tree
    // and would otherwise read pairs of 16-bit indices as single numbers.
    triangles.getIndexedMeshArray()[0].m_indexType = PHY_SHORT;
    btBvhTriangleMeshShape groundShape(&triangles, true, true);
    btDefaultMotionState groundState(btTransform::getIdentity());
    btRigidBody groundBody(btRigidBody::btRigidBodyConstructionInfo(0.0f, &groundState, &groundShape));
    groundBody.setFriction(0.8f);
    world.addRigidBody(&groundBody);
    // Bullet takes half extents: 0.4 for the boxes of edge 0.8.
    btBoxShape boxShape(btVector3(0.4f, 0.4f, 0.4f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    // Declared before the bodies, so destroyed after them; the bodies keep raw pointers to these
    // states.
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kBoxes; ++i) {
        MATRIX4 start;
        actors[size_t(i)]->rotation.GetMatrix(start);
        const VECTOR3 p = actors[size_t(i)]->position;
        start.At(3, 0) = p.x, start.At(3, 1) = p.y, start.At(3, 2) = p.z;
        states.push_back(std::make_unique<btDefaultMotionState>(ToBullet(start)));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1.0f, states.back().get(), &boxShape, inertia)));
        bodies.back()->setFriction(0.6f);
        world.addRigidBody(bodies.back().get());
    }

    for (int step = 0; step < 300; ++step) {
        Step();
        // At most one sub-step of 1/60 s, so no time is left over to blend into the motion states.
        world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            // Refreshing updates the cached points and drops those that have drifted apart. The
            // next step starts from this cache, so leaving the refresh out would change the
            // reference world's path.
            manifold->refreshContactPoints(manifold->getBody0()->getWorldTransform(),
                                           manifold->getBody1()->getWorldTransform());
        }
        for (int i = 0; i < kBoxes; ++i) {
            MATRIX4 ours;
            ASSERT_TRUE(boxes[size_t(i)]->GetWorldTransform(ours));
            btTransform reference;
            states[size_t(i)]->getWorldTransform(reference);
            const MATRIX4 theirs = FromBullet(reference);
            // Compared without tolerance: a small difference in contact order or rounding grows
            // quickly in a pile of boxes, and this names the first step at which it appears.
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(ours.m[k], theirs.m[k]) << "box " << i << " step " << step << " element " << k;
        }
        // Contact records pile up until their owner clears them, and the crate template asks for
        // up to 4 per pair.
        for (auto& a : actors)
            a->physicContacts.clear();
    }
    // Agreement alone would also hold if both worlds went wrong alike, so the boxes must also have
    // come to rest on the terrain after the 5 simulated seconds.
    for (PHYSICLINKBULLET* box : boxes) {
        VECTOR3 v;
        box->GetLinearVelocity(v);
        EXPECT_LT(v.Length(), 0.05f);
        EXPECT_GT(PositionOf(box).y, 0.0f);
        EXPECT_LT(PositionOf(box).y, 3.0f);
    }
    // The world keeps raw pointers to the bodies and is destroyed after them, so they have to be
    // taken out first.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&groundBody);
}

TEST_F(PhysicWorld, ContactRecordsPerPair)
{
    auto mesh = LoadMesh(FlatSquare(5.0f, 0.0f));
    ASSERT_TRUE(mesh);
    struct CASE {
        int32_t boxContacts, groundContacts;
        size_t minRecords, maxRecords;
    };
    // The box template's setting caps the records for a pair: 0 asks for none, 2 stops at two, and
    // -1 passes on every point, three or four for a box lying flat.
    for (const CASE& c : {CASE{0, 0, 0, 0}, CASE{2, 0, 2, 2}, CASE{-1, 0, 3, 4}}) {
        SCOPED_TRACE(c.boxContacts);
        manager->DestroyPhysics();
        EnableWorld();
        // Templates outlive DestroyPhysics, so each case makes its own under a new name, such as
        // crate2 or crate-1.
        const std::string suffix = std::to_string(c.boxContacts);
        Master(("ground" + suffix).c_str(), 0.0f, c.groundContacts, 0.5f, kPhysicStatic);
        Master(("crate" + suffix).c_str(), 1.0f, c.boxContacts);
        FAKEACTOR ground("ground"), crate("crate");
        ASSERT_TRUE(MeshActor(ground, ("ground" + suffix).c_str(), mesh.get()));
        ASSERT_TRUE(BoxActor(crate, ("crate" + suffix).c_str(), VECTOR3(0.0f, 0.1f, 0.0f)));
        for (int i = 0; i < 60; ++i) {
            // Cleared before each step, so what remains after the loop belongs to the last step
            // alone.
            crate.physicContacts.clear();
            Step();
        }
        EXPECT_GE(crate.physicContacts.size(), c.minRecords);
        EXPECT_LE(crate.physicContacts.size(), c.maxRecords);
        // The ground's template asks for 0 contacts, so its side gets nothing even when the box's
        // side does. Each side goes by its own template.
        EXPECT_TRUE(ground.physicContacts.empty());
        for (const PHYSICCONTACT& r : crate.physicContacts) {
            EXPECT_EQ(r.other, ground.id);
            EXPECT_NEAR(r.normal.y, 1.0f, 1e-3) << "from the ground toward the box";
            EXPECT_NEAR(r.ownPoint.y, 0.0f, 1e-2);
            // An upper bound only, since the distance turns negative when the bodies overlap
            // slightly.
            EXPECT_LE(r.distance, 0.01f);
            EXPECT_EQ(r.otherMaster, manager->GetMaster(("ground" + suffix).c_str()));
        }
    }
}

TEST_F(PhysicWorld, PointlessManifoldGivesOneRecordPerSide)
{
    manager->SetGravity(VECTOR3());
    Master("orb", 1.0f, 3);
    FAKEACTOR a("a"), b("b");
    a.slots[0].collider = std::make_shared<SPHERE3>(VECTOR3(), 1.0f);
    b.slots[0].collider = std::make_shared<SPHERE3>(VECTOR3(), 1.0f);
    a.position = VECTOR3(0.0f, 0.0f, 0.0f);
    // The centres are 1.6·√2, about 2.26, apart, more than the two radii of 1 together, yet the
    // bounding boxes overlap because 1.6 is less than 2 on each axis. The broadphase therefore
    // reports a pair whose manifold has no points.
    b.position = VECTOR3(1.6f, 1.6f, 0.0f);
    for (FAKEACTOR* actor : {&a, &b})
        ASSERT_TRUE(manager->SetUpLinkForActor(actor, manager->GetNewLink("orb")));
    Step();
    ASSERT_EQ(Manifolds().size(), 1u);
    ASSERT_EQ(Manifolds()[0]->getNumContacts(), 0);
    ASSERT_EQ(a.physicContacts.size(), 1u);
    ASSERT_EQ(b.physicContacts.size(), 1u);
    const float s = std::sqrt(0.5f);
    const PHYSICCONTACT& ra = a.physicContacts[0];
    const PHYSICCONTACT& rb = b.physicContacts[0];
    const bool aFirst = ra.ownPoint.x == 0.0f;
    ASSERT_TRUE(aFirst || rb.ownPoint.x == 0.0f);
    EXPECT_EQ(ra.other, b.id);
    EXPECT_NEAR(ra.normal.x, -s, 1e-5);
    EXPECT_NEAR(ra.normal.y, -s, 1e-5);
    EXPECT_NEAR(rb.normal.x, s, 1e-5);
    // With no contact point to use, the record falls back on the body origins: the distance is
    // from centre to centre, 2.26 and not the gap of 0.26, and the normal points from the other
    // body's origin to one's own.
    EXPECT_NEAR(ra.distance, 1.6f * std::sqrt(2.0f), 1e-5);
    EXPECT_FLOAT_EQ(rb.ownPoint.x, 1.6f);

    // Coincident origins whose children do not touch: no direction to give.
    manager->DestroyPhysics();
    EnableWorld();
    manager->SetGravity(VECTOR3());
    FAKEACTOR c("c"), d("d");
    c.slots[0].collider = std::make_shared<SPHERE3>(VECTOR3(), 1.0f);
    c.slots[0].pos = VECTOR3(1.5f, 0.0f, 0.0f);
    d.slots[0].collider = std::make_shared<SPHERE3>(VECTOR3(), 1.0f);
    // The offsets put the spheres about 2.12 apart, out of touch, while both bodies have their
    // origin at zero. Normalising a zero vector would give NaN, so the expected normal and
    // distance are plain zeros.
    d.slots[0].pos = VECTOR3(0.0f, 1.5f, 0.0f);
    for (FAKEACTOR* actor : {&c, &d})
        ASSERT_TRUE(manager->SetUpLinkForActor(actor, manager->GetNewLink("orb")));
    Step();
    ASSERT_EQ(c.physicContacts.size(), 1u);
    ASSERT_EQ(d.physicContacts.size(), 1u);
    EXPECT_EQ(c.physicContacts[0].normal.LengthSquared(), 0.0f);
    EXPECT_EQ(c.physicContacts[0].distance, 0.0f);
}

TEST_F(PhysicWorld, FrictionCombinedAndMaterialsAsked)
{
    QCOMESH square = FlatSquare(2.0f, 0.0f, {"stone", "grass"});
    struct CASE {
        float friction;
        uint16_t material;
        const char* name;
        bool answer;
    };
    // Friction is the product of both sides held to ±10: 20 * 1 gives 10 and -20 * 1 gives -10.
    // Material numbers beyond the two names, 5 and 0xFFFF, fall back to the first, stone. In the
    // last row the actor answers the callback, and its own 0.125 replaces the combined value.
    for (const CASE& c : {CASE{20.0f, 1, "grass", false}, CASE{-20.0f, 5, "stone", false},
                          CASE{20.0f, 0xFFFF, "stone", false}, CASE{20.0f, 1, "grass", true}}) {
        SCOPED_TRACE(c.material);
        manager->DestroyPhysics();
        EnableWorld();
        square.faces[1].material = c.material;
        auto mesh = LoadMesh(square);
        ASSERT_TRUE(mesh);
        const std::string suffix = std::to_string(c.material) + (c.answer ? "a" : "") + std::to_string(int(c.friction));
        Master(("ground" + suffix).c_str(), 0.0f, 0, c.friction, kPhysicStatic);
        Master(("crate" + suffix).c_str(), 1.0f, 0, 1.0f);
        FAKEACTOR ground("ground"), crate("crate");
        crate.answerMaterial = c.answer;
        ground.position = VECTOR3(10.0f, 0.0f, 0.0f);
        ASSERT_TRUE(MeshActor(ground, ("ground" + suffix).c_str(), mesh.get()));
        // Relative to the ground the box is at (0.8, 0.8), wholly over the second triangle, the
        // one whose material the case changes. At height 0.09 with a half edge of 0.1 it overlaps
        // by 0.01, so contact exists without a step.
        ASSERT_TRUE(BoxActor(crate, ("crate" + suffix).c_str(), VECTOR3(10.8f, 0.09f, 0.8f)));
        // Contacts as the narrow phase adds them, before the solver moves anything.
        manager->World()->performDiscreteCollisionDetection();
        ASSERT_FALSE(crate.materialCalls.empty());
        EXPECT_EQ(crate.materialCalls.back().meshActor, &ground);
        EXPECT_EQ(crate.materialCalls.back().material, c.name);
        // The second triangle's x values are 2, -2 and 2, which sum to 2. The ground stands at x =
        // 10, so world space adds 30; untransformed vertices would give 2.
        EXPECT_NEAR(manager->materialTriangle[0].x + manager->materialTriangle[1].x + manager->materialTriangle[2].x,
                    3.0f * 10.0f + 2.0f, 1e-4)
            << "the triangle in world space";
        bool sawPoint = false;
        for (btPersistentManifold* m : Manifolds())
            for (int k = 0; k < m->getNumContacts(); ++k) {
                sawPoint = true;
                const float expected = c.answer ? 0.125f : (c.friction > 0.0f ? 10.0f : -10.0f);
                EXPECT_FLOAT_EQ(m->getContactPoint(k).m_combinedFriction, expected);
            }
        // Without this the checks in the loop would pass unnoticed when no manifold had a point.
        EXPECT_TRUE(sawPoint);
    }
}

TEST_F(PhysicWorld, Joints)
{
    Master("bone", 1.0f);
    PHYSICLINK* a = Body("bone", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(0.0f, 5.0f, 0.0f));
    PHYSICLINK* b = Body("bone", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(0.0f, 5.5f, 0.0f));
    ASSERT_TRUE(a && b);
    const float one[] = {30.0f};
    const float two[] = {-45.0f, 60.0f};
    // Parameter counts are checked for each joint type before anything is built: a hinge needs two
    // and a cone twist three. A refusal returns null and leaves the joint list empty, as checked
    // further down.
    EXPECT_EQ(manager->CreateConstraint(1, a, b, MATRIX4(), MATRIX4(), one, 1), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(),
                           "PHYSICBULLETMANAGER::OnCreateConstraint - Hinge constraint requires at least two float parameters"));
    EXPECT_EQ(manager->CreateConstraint(2, a, b, MATRIX4(), MATRIX4(), two, 2), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(),
                           "PHYSICBULLETMANAGER::OnCreateConstraint - Cone twist constraint requires at least three float parameters"));
    EXPECT_EQ(manager->CreateConstraint(7, a, b, MATRIX4(), MATRIX4(), two, 2), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), "Invalid constraint type"));
    const float nan[] = {std::numeric_limits<float>::quiet_NaN(), 1.0f};
    EXPECT_EQ(manager->CreateConstraint(1, a, b, MATRIX4(), MATRIX4(), nan, 2), nullptr);
    MATRIX4 far;
    far.At(3, 0) = std::numeric_limits<float>::infinity();
    // A ball joint needs no parameters, so a null array with count 0 is allowed and the infinite
    // frame is what gets refused.
    EXPECT_EQ(manager->CreateConstraint(0, a, b, far, MATRIX4(), nullptr, 0), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), "non-finite joint frame or parameter"));
    EXPECT_TRUE(manager->Constraints().empty());

    auto* hinge = static_cast<PHYSICCONSTRAINTBULLET*>(manager->CreateConstraint(1, a, b, MATRIX4(), MATRIX4(), two, 2));
    ASSERT_TRUE(hinge);
    auto* h = static_cast<btHingeConstraint*>(hinge->constraint);
    // Limits are given in degrees and stored in radians: -45 becomes about -0.785 and 60 about
    // 1.047.
    EXPECT_NEAR(h->getLowerLimit(), -45.0f * 0.017453292f, 1e-6);
    EXPECT_NEAR(h->getUpperLimit(), 60.0f * 0.017453292f, 1e-6);
    // These three are Bullet's default arguments for a hinge limit.
    EXPECT_FLOAT_EQ(h->getLimitSoftness(), 0.9f);
    EXPECT_FLOAT_EQ(h->getLimitBiasFactor(), 0.3f);
    EXPECT_FLOAT_EQ(h->getLimitRelaxationFactor(), 1.0f);
    EXPECT_FALSE(RigidOf(a)->checkCollideWith(RigidOf(b))) << "linked bodies never collide";

    MATRIX4 pivot;
    pivot.At(3, 1) = 0.5f;
    // A null second link ties the body to a fixed point in the world. The optional first parameter
    // goes to the joint's tau unchanged, with no conversion from degrees, and the pivot comes from
    // the frame's translation row.
    auto* pin = static_cast<PHYSICCONSTRAINTBULLET*>(manager->CreateConstraint(0, a, nullptr, pivot, MATRIX4(), one, 1));
    ASSERT_TRUE(pin);
    auto* p2p = static_cast<btPoint2PointConstraint*>(pin->constraint);
    EXPECT_FLOAT_EQ(p2p->m_setting.m_tau, 30.0f);
    EXPECT_EQ(&p2p->getRigidBodyA(), RigidOf(a));
    EXPECT_EQ(p2p->getPivotInA().y(), 0.5f);
    EXPECT_TRUE(p2p->getRigidBodyB().isStaticObject()) << "pinned to the world";

    const float three[] = {20.0f, 30.0f, 40.0f};
    auto* cone = static_cast<PHYSICCONSTRAINTBULLET*>(manager->CreateConstraint(2, a, b, MATRIX4(), MATRIX4(), three, 3));
    ASSERT_TRUE(cone);
    auto* ct = static_cast<btConeTwistConstraint*>(cone->constraint);
    // The order of the parameters matters: the first is a swing span, 20 degrees or about 0.349,
    // and the third is the twist span, 40 degrees or about 0.698.
    EXPECT_NEAR(ct->getSwingSpan1(), 20.0f * 0.017453292f, 1e-6);
    EXPECT_NEAR(ct->getTwistSpan(), 40.0f * 0.017453292f, 1e-6);
    EXPECT_EQ(manager->World()->getNumConstraints(), 3);

    // Deleting a link takes its joints out of the world.
    manager->DeleteLink(b);
    // The hinge and the cone both use the deleted link and go with it. The pin holds the first
    // link alone and stays.
    EXPECT_EQ(manager->Constraints().size(), 1u);
    EXPECT_EQ(manager->World()->getNumConstraints(), 1);
}

TEST_F(PhysicWorld, ShapesFromParts)
{
    Master("crate", 2.0f);
    PHYSICLINKBULLET* box = Body("crate", kShapeBox, VECTOR3(1.0f, 2.0f, 4.0f), VECTOR3());
    ASSERT_TRUE(box);
    ASSERT_EQ(box->shape->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // Part sizes are full edges and Bullet wants halves, so 1 and 4 become 0.5 and 2. The margin
    // is included because a box shape stores its extents reduced by it.
    const btVector3 half = static_cast<btBoxShape*>(box->shape)->getHalfExtentsWithMargin();
    EXPECT_FLOAT_EQ(half.x(), 0.5f);
    EXPECT_FLOAT_EQ(half.z(), 2.0f);
    EXPECT_FALSE(box->body->isStaticObject());

    // One part off the body's origin becomes a compound of one child.
    auto* moved = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("crate"));
    PHYSICPART part;
    part.kind = kShapeSphere;
    part.size = VECTOR3(0.5f, 0.0f, 0.0f);
    part.local.At(3, 0) = 1.0f;
    ASSERT_TRUE(manager->SetUpLink(moved, 1, &part, MATRIX4(), nullptr));
    ASSERT_TRUE(moved->shape->isCompound());
    auto* compound = static_cast<btCompoundShape*>(moved->shape);
    // A Bullet shape is centred on its body, so an offset needs a compound to carry it, even for a
    // single part. The box above had no offset and kept its plain shape.
    ASSERT_EQ(compound->getNumChildShapes(), 1);
    EXPECT_FLOAT_EQ(compound->getChildTransform(0).getOrigin().x(), 1.0f);
    EXPECT_FALSE(manager->SetUpLink(moved, 1, &part, MATRIX4(), nullptr)) << "a link with a body refuses";

    // Cylinders: refused alone, skipped in a compound; unset kinds named by number.
    EXPECT_EQ(Body("crate", kShapeCylinder, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3()), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), ">unsupported physic shape"));
    PHYSICPART mixed[3];
    mixed[0].kind = kShapeCylinder;
    mixed[0].size = VECTOR3(1.0f, 1.0f, 1.0f);
    mixed[1].kind = kShapeCapsule;
    mixed[1].size = VECTOR3(0.5f, 2.0f, 0.0f);
    // The kind is left at its default here, which the message reports as the number 5.
    mixed[2].size = VECTOR3(1.0f, 1.0f, 1.0f);
    auto* several = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("crate"));
    ASSERT_TRUE(manager->SetUpLink(several, 3, mixed, MATRIX4(), nullptr));
    // Unsupported parts are skipped with a message as long as something usable remains: of three
    // parts the capsule is built.
    EXPECT_EQ(static_cast<btCompoundShape*>(several->shape)->getNumChildShapes(), 1);
    const auto messages = errors.Take();
    EXPECT_TRUE(HasMessage(messages, "PHYSICMANAGER::SetUpLink - No support for primitive type:cylinder"));
    EXPECT_TRUE(HasMessage(messages, "PHYSICMANAGER::SetUpLink - No support for primitive type:5"));
    auto* none = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("crate"));
    // The count of 1 hands over the cylinder alone, so nothing can be built. The link must be left
    // without a shape, not with an empty compound.
    EXPECT_FALSE(manager->SetUpLink(none, 1, mixed, MATRIX4(), nullptr));
    EXPECT_EQ(none->shape, nullptr);

    // Mass 0: static, no inertia. User type: kinematic, never deactivated, bone from the slot.
    Master("floor", 0.0f, 0, 0.5f, kPhysicStatic);
    PHYSICLINKBULLET* floor = Body("floor", kShapeBox, VECTOR3(10.0f, 1.0f, 10.0f), VECTOR3());
    ASSERT_TRUE(floor);
    EXPECT_TRUE(floor->body->isStaticObject());
    EXPECT_EQ(floor->body->getLocalInertia().length2(), 0.0f);
    Master("hand", 1.0f, 0, 0.5f, kPhysicUser);
    FAKEACTOR holder("holder");
    holder.slots[3].collider = std::make_shared<SPHERE3>(VECTOR3(), 0.25f);
    holder.slots[3].bone = "3,Head";
    auto* hand = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("hand"));
    ASSERT_TRUE(manager->SetUpLinkForActor(&holder, hand));
    EXPECT_TRUE(hand->body->isKinematicObject());
    EXPECT_EQ(hand->body->getActivationState(), DISABLE_DEACTIVATION);
    EXPECT_TRUE(hand->shape->isCompound()) << "user bodies are always compounds";
    // The slot's text "3,Head" is split at the comma into a bone index and a bone name.
    EXPECT_EQ(hand->boneIndex, 3);
    EXPECT_EQ(hand->boneName, "Head");
}

TEST_F(PhysicWorld, MeshBodies)
{
    QCOMESH first = FlatSquare(1.0f, 0.0f, {"stone", "grass"});
    QCOMESH second = FlatSquare(2.0f, 1.0f, {"sand"});
    auto a = LoadMesh(first);
    auto b = LoadMesh(second);
    ASSERT_TRUE(a && b);
    Master("ground", 0.0f, 0, 0.5f, kPhysicStatic);

    FAKEACTOR plain("plain");
    PHYSICLINKBULLET* unbaked = MeshActor(plain, "ground", a.get());
    ASSERT_TRUE(unbaked);
    // With unit scale and no slot offset the link borrows the mesh's vertices, so the mesh must
    // outlive it. privateVertices tells whether the link has an array of its own.
    EXPECT_EQ(unbaked->vertices, a->Vertices()) << "nothing to bake: the mesh's own array";
    EXPECT_FALSE(unbaked->privateVertices);
    EXPECT_EQ(unbaked->shape->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    // Bullet calls the contact-added callback only for objects with this flag, and the material
    // lookup hangs on that callback.
    EXPECT_TRUE(unbaked->body->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);

    FAKEACTOR merged("merged");
    merged.slots[0].mesh = a.get();
    merged.slots[2].mesh = b.get();
    merged.slots[2].pos = VECTOR3(0.0f, 0.0f, 5.0f);
    auto* both = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("ground"));
    ASSERT_TRUE(manager->SetUpLinkForActor(&merged, both));
    EXPECT_EQ(both->vertexCount, 8);
    EXPECT_EQ(both->triangleCount, 4);
    EXPECT_EQ(both->materialCount, 3);
    // Index 6 opens the third triangle, the first one of the second mesh. Its vertex numbers move
    // up by the 4 vertices already merged, so 0 becomes 4.
    EXPECT_EQ(both->indices[6], a->FaceIndices()[0] + 4) << "second mesh's indices follow the first's vertices";
    // Materials shift in the same way: sand is 0 in its own mesh and 2 after stone and grass.
    EXPECT_EQ(both->materialIndices[2], 2) << "and its materials follow the first's";
    EXPECT_STREQ(both->TriangleMaterial(3), "sand");
    // Vertex 4 is the second mesh's first, and float 3 * 4 + 2 is its z: -2 plus the slot's offset
    // of 5 gives 3.
    EXPECT_FLOAT_EQ(both->vertices[3 * 4 + 2], b->Vertices()[2] + 5.0f);

    FAKEACTOR mixedActor("mixed");
    mixedActor.slots[0].collider = std::make_shared<SPHERE3>(VECTOR3(), 1.0f);
    mixedActor.slots[1].mesh = a.get();
    EXPECT_EQ(MeshActor(mixedActor, "ground", a.get(), 1), nullptr);
    EXPECT_TRUE(HasMessage(errors.Take(), "unsupported use of trimesh, multiples trimesh cannot be used with other "
                                          "primitives at the same time for now!"));
}

// Bakes a mesh with both scales, a rotation and an offset, then has Python recompute each vertex.
// Unequal scales and a rotation on three axes do not commute, so a wrong order of the matrices
// shows in the numbers.
TEST_F(PhysicWorld, BakedMeshMatchesNumpy)
{
    QCOMESH grid = MakeMesh(3, 2, 0, 4.0f, 11);
    auto mesh = LoadMesh(grid);
    ASSERT_TRUE(mesh);
    Master("ground", 0.0f, 0, 0.5f, kPhysicStatic);
    FAKEACTOR actor("scaled");
    actor.scale = VECTOR3(2.0f, 0.5f, 3.0f);
    actor.slots[0].scale = VECTOR3(1.5f, 1.0f, 0.25f);
    actor.slots[0].ang = QUATERNION::FromAngles(30.0f, 10.0f, -20.0f);
    actor.slots[0].pos = VECTOR3(1.0f, -2.0f, 0.5f);
    PHYSICLINKBULLET* link = MeshActor(actor, "ground", mesh.get());
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->privateVertices);
    ASSERT_NE(link->vertices, mesh->Vertices());

    // numpy: v' = v . S_slot . R . T . S_actor with row vectors.
    MATRIX4 r;
    // The script gets the rotation from the engine's own matrix, so it checks how the transforms
    // are combined and not how the angles are turned into a rotation.
    actor.slots[0].ang.GetMatrix(r);
    const std::string path = std::string(VOSSIK_BINARY_DIR) + "/physic_bake_input.txt";
    {
        std::ofstream in(path);
        // Nine significant digits are enough to bring a float back unchanged from text.
        in.precision(9);
        // Picks the upper-left 3 by 3 of the 16 elements, row by row: i = 5 reads m[4 * 1 + 2] =
        // m[6]. The stream closes at the end of this block, so the file is complete before the
        // script opens it.
        for (int i = 0; i < 9; ++i)
            in << r.m[4 * (i / 3) + i % 3] << (i == 8 ? "\n" : " ");
        for (int i = 0; i < mesh->VertexFloatCount(); ++i)
            in << mesh->Vertices()[i] << ((i % 3) == 2 ? "\n" : " ");
    }
    const std::string script =
        "import numpy as np,sys\n"
        "rows=[list(map(float,l.split())) for l in open(sys.argv[1]) if l.strip()]\n"
        "R=np.eye(4);R[:3,:3]=np.array(rows[0]).reshape(3,3)\n"
        "S1=np.diag([1.5,1.0,0.25,1.0]);T=np.eye(4);T[3,:3]=[1.0,-2.0,0.5];S2=np.diag([2.0,0.5,3.0,1.0])\n"
        "M=S1@R@T@S2\n"
        "for v in rows[1:]:\n"
        "  p=np.array(v+[1.0])@M\n"
        "  print('%.9g %.9g %.9g'%(p[0],p[1],p[2]))\n";
    const std::string scriptPath = std::string(VOSSIK_BINARY_DIR) + "/physic_bake.py";
    // The temporary stream closes at the end of the statement, so the script is on disk before
    // Python starts.
    std::ofstream(scriptPath) << script;
    FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " " + path).c_str(), "r");
    ASSERT_TRUE(pipe);
    int index = 0;
    float x, y, z;
    while (std::fscanf(pipe, "%f %f %f", &x, &y, &z) == 3) {
        ASSERT_LT(index, link->vertexCount);
        EXPECT_NEAR(link->vertices[3 * index], x, 1e-4);
        EXPECT_NEAR(link->vertices[3 * index + 1], y, 1e-4);
        EXPECT_NEAR(link->vertices[3 * index + 2], z, 1e-4);
        ++index;
    }
    // A script that failed would print nothing and leave the loop without a check. The exit code
    // and the vertex count below catch that.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(index, link->vertexCount);
}

TEST_F(PhysicWorld, BroadphaseFullRefusesFurtherBodies)
{
    Master("floor", 0.0f, 0, 0.5f, kPhysicStatic);
    PHYSICPART part;
    part.kind = kShapeSphere;
    part.size = VECTOR3(0.1f, 0.0f, 0.0f);
    int made = 0;
    for (int i = 0; i < 8200; ++i) {
        PHYSICLINK* link = manager->GetNewLink("floor");
        MATRIX4 start;
        // Spreads the bodies on a grid 90 wide with a spacing of 1. The last row reaches z = 46.
        start.At(3, 0) = float(i % 90) - 45.0f;
        start.At(3, 2) = float(i / 90) - 45.0f;
        if (!manager->SetUpLink(link, 1, &part, start, nullptr))
            break;
        ++made;
    }
    // Bullet's sweep broadphase keeps one of its 8192 handles as a sentinel, which leaves 8191 for
    // bodies. The next body must be refused with a message, and the world must still step
    // afterwards.
    EXPECT_EQ(made, 8191);
    EXPECT_TRUE(HasMessage(errors.Take(), "the broadphase is full"));
    Step();
}

TEST_F(PhysicWorld, LinkOperations)
{
    Master("crate", 1.0f);
    PHYSICLINK* link = Body("crate", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(0.0f, 3.0f, 0.0f));
    ASSERT_TRUE(link);
    MATRIX4 placed;
    QUATERNION::FromAngles(45.0f, 0.0f, 0.0f).GetMatrix(placed);
    // The translation is written after GetMatrix has filled the rotation. Height is left at 0, so
    // the box also moves down from 3.
    placed.At(3, 0) = 7.0f;
    link->SetWorldTransform(placed);
    MATRIX4 back;
    ASSERT_TRUE(link->GetWorldTransform(back));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], placed.m[i], 1e-6);
    link->SetLinearVelocity(VECTOR3(1.0f, 2.0f, 3.0f));
    VECTOR3 v;
    ASSERT_TRUE(link->GetLinearVelocity(v));
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    link->extraGravity = VECTOR3(0.0f, 9.81f, 0.0f);
    // A link's extra gravity adds to the world's, -9.81 + 9.81 = 0, and takes effect when
    // UpdateGravity is called.
    link->UpdateGravity();
    EXPECT_NEAR(RigidOf(link)->getGravity().y(), 0.0f, 1e-6);
    manager->SetGravity(VECTOR3(0.0f, -20.0f, 0.0f));
    // Changing the world's gravity reaches existing bodies without another UpdateGravity and keeps
    // their extra part: -20 + 9.81 = -10.19.
    EXPECT_NEAR(RigidOf(link)->getGravity().y(), -20.0f + 9.81f, 1e-5);
    link->ApplyForceAt(VECTOR3(0.0f, 0.0f, 10.0f), VECTOR3(8.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(RigidOf(link)->getTotalForce().z(), 10.0f);
    // The force acts at x = 8 and the body is centred at 7, so it must turn the body as well as
    // push it.
    EXPECT_NE(RigidOf(link)->getTotalTorque().length2(), 0.0f);
    link->DisableContactResponse();
    EXPECT_FALSE(RigidOf(link)->hasContactResponse());
    link->EnableContactResponse();
    EXPECT_TRUE(RigidOf(link)->hasContactResponse());
    link->ApplyImpulse(VECTOR3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(HasMessage(errors.Take(), "PHYSICLINKBULLET::ApplyImpulse> not implemented"));
    manager->DeleteLink(link);
    // The link object itself is still valid, since it waits in the deletion queue, but its body is
    // gone at once. Callers must go by the false result and not use the matrix.
    EXPECT_FALSE(link->HasBody());
    EXPECT_FALSE(link->GetWorldTransform(back));
}

TEST_F(PhysicWorld, SharedPoolsHoldTheLibrarysBlocks)
{
    btPoolAllocator* manifolds = PHYSICBULLETMANAGER::s_manifoldPool;
    btPoolAllocator* algorithms = PHYSICBULLETMANAGER::s_algorithmPool;
    ASSERT_TRUE(manifolds && algorithms);
    EXPECT_EQ(manifolds->getMaxCount(), 8191);
    EXPECT_EQ(algorithms->getMaxCount(), 8191);
    // A pool hands out blocks of one fixed size, so each block has to hold the largest object
    // placed in it. The algorithm pool serves several classes, two of which are checked here.
    EXPECT_GE(size_t(manifolds->getElementSize()), sizeof(btPersistentManifold));
    EXPECT_GE(size_t(algorithms->getElementSize()), sizeof(btConvexConvexAlgorithm));
    EXPECT_GE(size_t(algorithms->getElementSize()), sizeof(btConvexConcaveCollisionAlgorithm));
    // A later world shares them.
    manager->DestroyPhysics();
    EnableWorld();
    // The pools are static and survive DestroyPhysics: the same pointers must come back, and the
    // new configuration must use them in place of pools of its own.
    EXPECT_EQ(PHYSICBULLETMANAGER::s_manifoldPool, manifolds);
    auto* configuration = static_cast<btDefaultCollisionConfiguration*>(
        manager->Dispatcher()->getCollisionConfiguration());
    EXPECT_EQ(configuration->getPersistentManifoldPool(), manifolds);
    EXPECT_EQ(configuration->getCollisionAlgorithmPool(), algorithms);
}

namespace vossik {
// Gives the tests references to the manager's own lists, not copies, so pushing or popping through
// them really changes its state and has to be undone before the manager runs on.
struct PHYSICMANAGERTESTLINKS {
    static std::vector<PHYSICLINK*>& Live(PHYSICMANAGER& m) { return m.m_links; }
    static std::vector<PHYSICLINK*>& Queued(PHYSICMANAGER& m) { return m.m_deletionQueue; }
    static std::vector<PHYSICCONSTRAINT*>& Joints(PHYSICMANAGER& m) { return m.m_constraints; }
};
} // namespace vossik

namespace {

using PHYSICLINKS = vossik::PHYSICMANAGERTESTLINKS;

// Each case breaks one rule of the manager's lists (two live bodies with a hinge, one link queued
// for deletion) and puts it back.
TEST_F(PhysicWorld, ValidateFindsEveryBrokenList)
{
    Master("bone", 1.0f);
    PHYSICLINK* a = Body("bone", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(0.0f, 5.0f, 0.0f));
    PHYSICLINK* b = Body("bone", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(0.0f, 5.5f, 0.0f));
    // Has no joint, so deleting it leaves the hinge between the other two alone and puts one link
    // in the queue.
    PHYSICLINK* gone = Body("bone", kShapeBox, VECTOR3(1.0f, 1.0f, 1.0f), VECTOR3(4.0f, 5.0f, 0.0f));
    ASSERT_TRUE(a && b && gone);
    const float limits[] = {-45.0f, 60.0f};
    PHYSICCONSTRAINT* hinge = manager->CreateConstraint(1, a, b, MATRIX4(), MATRIX4(), limits, 2);
    ASSERT_TRUE(hinge);
    manager->DeleteLink(gone);
    ASSERT_EQ(manager->DeletionQueue().size(), 1u);
    PHYSICMANAGER& m = *manager;
    const char* why = nullptr;
    ASSERT_TRUE(m.Validate(&why)) << why;
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    // Each mend undoes its break exactly, and the next case relies on that. The lambdas capture by
    // reference and act on the manager and links above.
    const CASE cases[] = {
        {"a null live link", [&] { PHYSICLINKS::Live(m).push_back(nullptr); }, [&] { PHYSICLINKS::Live(m).pop_back(); }},
        {"a live link also queued", [&] { PHYSICLINKS::Queued(m).push_back(a); },
         [&] { PHYSICLINKS::Queued(m).pop_back(); }},
        {"a queued link back on the live list", [&] { PHYSICLINKS::Live(m).push_back(gone); },
         [&] { PHYSICLINKS::Live(m).pop_back(); }},
        {"a queued link past its steps", [&] { gone->deletionAge = PHYSICMANAGER::kDeletionSteps + 1; },
         [&] { gone->deletionAge = 0; }},
        {"a joint on a queued link", [&] { hinge->linkB = gone; }, [&] { hinge->linkB = b; }},
        {"a joint with a second link only", [&] { hinge->linkA = nullptr; }, [&] { hinge->linkA = a; }},
        {"a joint listed twice", [&] { PHYSICLINKS::Joints(m).push_back(hinge); },
         [&] { PHYSICLINKS::Joints(m).pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Cleared for each case, so the pointer checked below was set by this call and is not left
        // over from an earlier one.
        why = nullptr;
        EXPECT_FALSE(m.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(m.Validate(&why)) << c.what << ": " << why;
    }
    // Released from the world, a joint's record keeps no link until it is deleted.
    hinge->linkA = hinge->linkB = nullptr;
    EXPECT_TRUE(m.Validate(&why)) << why;
    hinge->linkA = a;
    hinge->linkB = b;
    // The messages were provoked on purpose by the cases above, so they are dropped from the
    // capture.
    errors.Forget("PHYSICMANAGER::Validate>");
    // Whole again, the queued link is freed by the steps and the lists still agree.
    for (int i = 0; i <= PHYSICMANAGER::kDeletionSteps; ++i)
        Step();
    // The loop runs one step more than kDeletionSteps, because a queued link lives through that
    // many and is freed in the next.
    EXPECT_TRUE(manager->DeletionQueue().empty());
    EXPECT_TRUE(m.Validate(&why)) << why;
}

} // namespace
