// The scene's physics-world and force-field actors.
#include "PhysicTestUtil.h"

#include "Resources/system/ResourceSlots.h"
#include "Scene/Actor.h"
#include "Scene/PhysicField.h"
#include "Scene/PhysicWorld.h"
#include "core/interfaces/IScene.h"

using namespace vossik;
using namespace vossik::test;

namespace {

// Unlike the world tests, this fixture builds no world and leaves physics disabled; the scene
// actors have to bring both about.
struct PhysicScene : ::testing::Test, PHYSICFIXTURE<> {};

} // namespace

TEST_F(PhysicScene, WorldActorCreatesTheWorldOnce)
{
    // The current-world pointer is static and outlives a test, so it is cleared before this one
    // counts on being first.
    PHYSICWORLD::s_current = nullptr;
    auto world = std::make_unique<PHYSICWORLD>();
    world->SetGravity(VECTOR3(0.0f, -20.0f, 0.0f));
    EXPECT_FLOAT_EQ(manager->Gravity().y, -20.0f);
    world->SetSpaceExtents(VECTOR3(50.0f, 50.0f, 50.0f));
    // New extents raise a restart request, which stays up until the world is built on activation.
    EXPECT_TRUE(manager->RestartRequested());
    world->SetWorldERP(0.5f);
    EXPECT_FLOAT_EQ(world->GetWorldERP(), 0.5f);
    EXPECT_FALSE(manager->PhysicsEnabled());
    world->SetActive(true);
    EXPECT_TRUE(manager->PhysicsEnabled());
    EXPECT_FALSE(manager->RestartRequested());
    ASSERT_TRUE(manager->World());
    // Gravity was set before any world existed, so the manager must have kept it and handed it
    // over when building.
    EXPECT_FLOAT_EQ(manager->World()->getGravity().y(), -20.0f);
    const btDiscreteDynamicsWorld* built = manager->World();

    auto second = std::make_unique<PHYSICWORLD>();
    second->SetName("extra");
    second->SetActive(true);
    EXPECT_TRUE(HasMessage(errors.Take(), "There is more than one physic world in the scene (extra) will be discarded"));
    EXPECT_EQ(manager->World(), built) << "the world is built once";
    // The extra actor goes first. The opposite order would end physics with the current one and
    // leave nothing to tell the two apart.
    second.reset();
    EXPECT_TRUE(manager->PhysicsEnabled()) << "only the current one ends physics";
    world.reset();
    EXPECT_FALSE(manager->PhysicsEnabled());
    EXPECT_EQ(PHYSICWORLD::s_current, nullptr);
}

TEST_F(PhysicScene, FieldActorForces)
{
    PHYSICFIELD field;
    field.position = VECTOR3(0.0f, 0.0f, 0.0f);
    field.SetValue(6.0f);
    field.SetInsideRadius(2.0f);
    field.SetOutsideRadius(4.0f);
    field.fieldDirection = VECTOR3(0.0f, 1.0f, 0.0f);
    struct CASE {
        float distance, factor;
    };
    // Between the radii the factor falls in a line: (4 - 3) / (4 - 2) = 0.5 at distance 3. It is 1
    // up to and including the inside radius and 0 from the outside radius on. The acceleration
    // kind also multiplies by the mass of 2, giving -12, while the direction kind ignores the mass
    // and uses distance for the factor alone.
    for (const CASE& c : {CASE{1.0f, 1.0f}, CASE{2.0f, 1.0f}, CASE{3.0f, 0.5f}, CASE{4.0f, 0.0f}, CASE{9.0f, 0.0f}}) {
        field.SetFieldType(PHYSICFIELD::kCenterForce);
        EXPECT_NEAR(field.GetForceAt(VECTOR3(c.distance, 0.0f, 0.0f), 2.0f).x, -6.0f * c.factor, 1e-5) << c.distance;
        field.SetFieldType(PHYSICFIELD::kCenterAcceleration);
        EXPECT_NEAR(field.GetForceAt(VECTOR3(c.distance, 0.0f, 0.0f), 2.0f).x, -12.0f * c.factor, 1e-5);
        field.SetFieldType(PHYSICFIELD::kDirection);
        EXPECT_NEAR(field.GetForceAt(VECTOR3(c.distance, 0.0f, 0.0f), 2.0f).y, 6.0f * c.factor, 1e-5);
    }
    field.SetActive(true);
    ASSERT_EQ(manager->Fields().size(), 1u);
    field.SetActive(false);
    EXPECT_TRUE(manager->Fields().empty());
    // The field goes out of scope while active, so its destructor runs with the manager still
    // alive and the field still listed.
    field.SetActive(true);
}

TEST_F(PhysicScene, ActorsResolveThroughTheScene)
{
    // Two bases, each at its own address: the scene hands out the CMDBASE side and the resolver
    // must return the PHYSICACTOR side of the same object.
    struct SCENEACTOR : CMDBASE, FAKEACTOR {};
    struct ONEACTORSCENE : ISCENE {
        CMDBASE* GetActorBySafeId(const SAFEID& id) override { return actor && id == actor->FAKEACTOR::id ? actor : nullptr; }
        SCENEACTOR* actor = nullptr;
    } scene;
    SCENEACTOR actor;
    scene.actor = &actor;
    ISCENE* previous = g_Scene;
    g_Scene = &scene;
    InstallPhysicsActors();
    EXPECT_EQ(PHYSICMANAGER::ResolveActor(actor.FAKEACTOR::id), &actor);
    EXPECT_EQ(PHYSICMANAGER::ResolveActor(SAFEID(1, 2, SAFEID_ACTOR)), nullptr);
    EXPECT_EQ(PHYSICMANAGER::ResolveActor(SAFEID()), nullptr);
    // The scene is a local object, so the global has to be put back before it goes.
    g_Scene = previous;
}

TEST_F(PhysicScene, SceneActorsAnswerPhysics)
{
    ACTOR actor;
    actor.position = VECTOR3(1.0f, 2.0f, 3.0f);
    actor.scale = VECTOR3(2.0f, 2.0f, 2.0f);
    RESOURCESLOTS slots;
    ASSERT_TRUE(slots.Grow(1));
    slots.Slot(1)->position = VECTOR3(0.0f, 0.5f, 0.0f);
    slots.Slot(1)->scale = VECTOR3(3.0f, 1.0f, 1.0f);
    slots.Slot(1)->boneName.Assign("3,Head");
    actor.resourceSlots = &slots;
    PHYSICACTOR& physical = actor;
    EXPECT_FLOAT_EQ(physical.GetResourcesPos(1).y, 0.5f);
    EXPECT_FLOAT_EQ(physical.GetResourcesScale(1).x, 3.0f);
    EXPECT_STREQ(physical.GetResourcesBoneAttach(1), "3,Head");
    // Slot 5 was never grown. An absent slot answers with an empty bone name and a scale of 1, not
    // with null or zero.
    EXPECT_STREQ(physical.GetResourcesBoneAttach(5), "");
    EXPECT_FLOAT_EQ(physical.GetResourcesScale(5).y, 1.0f);
    // Scale comes before position: 1 * 2 + 1 = 3.
    EXPECT_FLOAT_EQ(physical.LocalToWorld(VECTOR3(1.0f, 0.0f, 0.0f)).x, 3.0f);
    EXPECT_EQ(physical.GetSlotResource(0), nullptr);

    COLLISIONPAIR pair;
    actor.OnCollision(&pair);
    EXPECT_TRUE(actor.collisions.empty()) << "only when it collects them";
    actor.collectsCollisions = true;
    for (int i = 0; i < 105; ++i)
        actor.OnCollision(&pair);
    // The list stops growing at 101 entries; the remaining calls of the 105 are dropped with an
    // error message. Emptying it is the owner's job.
    EXPECT_EQ(actor.collisions.size(), 101u);
    EXPECT_TRUE(HasMessage(errors.Take(), "ERROR!!! MAX COLLISIONS DETECTED!!! ARE YOU CLEANING THE LIST!!??"));
    slots.Free();
}
