// The game's actor quadtree over scene actors: the root it makes, its probes, damageable and
// floor actors, and the navigation mesh taking their obstacles.
#include "../collision/CollisionTestSetup.h"
#include "ai/NavMesh.h"
#include "core/interfaces/IScene.h"
#include "game/destructibles/Destructible.h"
#include "Scene/Scene.h"
#include "game/play/GameQuadTree.h"
#include "game/play/Verure.h"
#include "math/Sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

struct GameQuadTree : ::testing::Test, COLLIDERWORLD {
    // A damageable actor at p whose box covers `half`, carrying colliders of a template at p.
    std::unique_ptr<DESTRUCTIBLE> Actor(const VECTOR3& p, const VECTOR3& half, CPRIMITIVE3MASTER* m, int colliders = 1,
                                        const VECTOR3& size = VECTOR3(2, 2, 2))
    {
        auto a = std::make_unique<DESTRUCTIBLE>();
        // Explicit flags: the actor's own default word carries bits the quadtree reads as floor.
        a->actorFlags = kActorDamageable;
        a->position = p;
        a->boundingBox.SetMinMax(-half, half);
        a->boundingBox.Update();
        for (int i = 0; i < colliders; ++i)
            a->AddResource(Place(m, p, size)->id);
        return a;
    }
    GAMEQUADTREE game;
};

} // namespace

TEST_F(GameQuadTree, RootFromTheLevelOrTheDefault)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere);
    auto a = Actor(VECTOR3(100, 0, 100), VECTOR3(1, 1, 1), sphere);
    game.AddToQuadTree(a->quadEntry);
    ASSERT_NE(game.Root(), nullptr);
    EXPECT_EQ(game.Root()->Centre(), VECTOR3());
    EXPECT_EQ(game.Root()->Size(), VECTOR3(500, 0, 500));
    EXPECT_EQ(game.Root()->Depth(), 5);
    EXPECT_NE(a->quadEntry.node, game.Root()); // deep in the tree
    EXPECT_EQ(a->quadEntry.colliders.size(), 1u);
    game.RemoveFromQuadTree(a->quadEntry);
    EXPECT_EQ(a->quadEntry.node, nullptr);

    GAMEQUADTREE level;
    level.SetLevel(VECTOR3(50, 0, -50), VECTOR3(300, 40, 200), 2);
    level.AddToQuadTree(a->quadEntry);
    EXPECT_EQ(level.Root()->Centre(), VECTOR3(50, 0, -50));
    EXPECT_EQ(level.Root()->Depth(), 2);
    EXPECT_EQ(a->quadEntry.node, level.Root()); // outside the level's children
    // An actor destroyed while in the tree leaves it.
    a.reset();
    EXPECT_EQ(level.Root()->EntryCount(), 0);
    EXPECT_EQ(QuadTreeQueryFirst(kQuadQueryStartNode, level.Root()), nullptr);
}

TEST_F(GameQuadTree, ProbesFindDamageableDoorsAndFloors)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    CPRIMITIVE3MASTER* slab = Master("slab", CPRIMITIVE3::kOOBox, 0x2);
    auto crate = Actor(VECTOR3(20, 0, 20), VECTOR3(1, 1, 1), sphere);
    auto door = Actor(VECTOR3(-20, 0, 20), VECTOR3(1, 1, 1), sphere);
    door->actorTypeName = kDoorActorType;
    door->actorFlags = 0;
    auto low = Actor(VECTOR3(0, 1, -20), VECTOR3(1, 1, 1), slab);
    auto high = Actor(VECTOR3(0, 3, -20), VECTOR3(1, 1, 1), slab);
    low->actorFlags |= kActorFloor;
    high->actorFlags |= kActorFloor;
    for (DESTRUCTIBLE* a : {crate.get(), door.get(), low.get(), high.get()})
        game.AddToQuadTree(a->quadEntry);

    const SEGMENT3 throughCrate(VECTOR3(10, 0, 20), VECTOR3(30, 0, 20));
    EXPECT_TRUE(game.RayHits(throughCrate, 0));
    crate->alive = false;
    EXPECT_FALSE(game.RayHits(throughCrate, 0));
    const SEGMENT3 throughDoor(VECTOR3(-30, 0, 20), VECTOR3(-10, 0, 20));
    EXPECT_FALSE(game.RayHits(throughDoor, 0));
    EXPECT_TRUE(game.RayHits(throughDoor, kQuadHitDoors));

    VECTOR3 point;
    const SEGMENT3 down(VECTOR3(0.2f, 50, -20), VECTOR3(0.2f, -50, -20));
    EXPECT_EQ(game.FindFloor(down, nullptr, point), high.get());
    EXPECT_NEAR(point.y, 4.0f, 1e-5f);
    EXPECT_EQ(game.FindFloor(down, high.get(), point), low.get());
    EXPECT_NEAR(point.y, 2.0f, 1e-5f);
}

TEST_F(GameQuadTree, SharedContactListHoldsTwenty)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    std::vector<std::unique_ptr<DESTRUCTIBLE>> crowd;
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(Actor(VECTOR3(float(i), 0, 0), VECTOR3(2, 2, 2), sphere, 9));
        game.AddToQuadTree(crowd.back()->quadEntry);
    }
    EXPECT_EQ(game.SphereContacts(SPHERE3(VECTOR3(1, 0, 0), 3.0f), 0x2), 20);
    EXPECT_EQ(game.Contacts().count, 20);
    EXPECT_EQ(game.SphereContacts(SPHERE3(VECTOR3(1, 0, 0), 3.0f), 0x4), 0); // filled afresh
}

TEST_F(GameQuadTree, NavigationMeshTakesObstacles)
{
    auto a = Actor(VECTOR3(5, 0, 5), VECTOR3(1, 1, 1), Master("s", CPRIMITIVE3::kSphere, 0x80));
    a->actorFlags |= kActorFloor;
    game.AddToQuadTree(a->quadEntry);
    a->quadEntry.UpdateNavmeshObstacles(); // no navigation mesh yet
    {
        NAVMESH navmesh;
        EXPECT_EQ(NAVOBSTACLESINK::s_instance, &navmesh);
        EXPECT_EQ(navmesh.Find(a.get()), nullptr);
        a->quadEntry.UpdateNavmeshObstacles();
        const NAVMESH::OBSTACLES* o = navmesh.Find(a.get());
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->floor);
        ASSERT_EQ(o->capsules.size(), 1u);
        EXPECT_EQ(o->capsules[0].capsule.axis.start, VECTOR3(5, 0, 5));
        EXPECT_EQ(o->capsules[0].capsule.axis.end, VECTOR3(5, 0, 5));
        EXPECT_FLOAT_EQ(o->capsules[0].capsule.radius, 1.0f);
    }
    EXPECT_EQ(NAVOBSTACLESINK::s_instance, nullptr);
}

// A collider attached to a scene actor follows it, carries it as owner in the collider array,
// and goes when the actor does.
TEST_F(GameQuadTree, CollidersFollowTheirActor)
{
    SCENE scene;
    ISCENE* previousScene = g_Scene;
    g_Scene = &scene;
    scene.Init();
    auto* actor = static_cast<ACTOR*>(scene.CreateActor(0));
    ASSERT_TRUE(actor->id.IsSet());
    actor->SetActive(true); // colliders of inactive actors stay out of the array
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    auto* collider = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
    collider->AttachToActor(actor->id);
    actor->SetPos(VECTOR3(7, 0, -3));
    collider->SetActive(true);
    manager->RebuildColliderArray();
    ASSERT_EQ(manager->Colliders().size(), 1u);
    EXPECT_EQ(manager->Colliders()[0].owner, actor->id);
    EXPECT_EQ(static_cast<SPHERE3*>(collider->GetPrimitive())->centre, VECTOR3(7, 0, -3));

    actor->SetPos(VECTOR3(-4, 1, 2));
    manager->Update();
    EXPECT_EQ(static_cast<SPHERE3*>(collider->GetPrimitive())->centre, VECTOR3(-4, 1, 2));
    std::vector<COLLISIONRESULT> found;
    EXPECT_TRUE(manager->QuerySphere(VECTOR3(-4, 1, 2.5f), 0.5f, 0x2, found));

    // The actor gone, the collider is detached and given back on its next step.
    scene.RemoveActor(actor);
    manager->Update();
    EXPECT_FALSE(collider->InUse());
    found.clear();
    EXPECT_FALSE(manager->QuerySphere(VECTOR3(-4, 1, 2.5f), 0.5f, 0x2, found));
    g_Scene = previousScene;
}

// The game object's queries over its tree: nothing without a tree, the higher of two floors,
// sphere contacts without doors (and, floor only, without non-floor actors), the rebuild.
TEST_F(GameQuadTree, GameObjectQueries)
{
    VERURE verure;
    VECTOR3 point, normal;
    std::vector<COLLISIONCONTACT> contacts;
    EXPECT_FALSE(verure.FindFloor(VECTOR3(), point, 10.0f));
    EXPECT_EQ(verure.CollideSphere(VECTOR3(), 5.0f, contacts, false), 0);
    EXPECT_FALSE(verure.SphereTouchesQuadTree(VECTOR3(), 5.0f, 0xFFFFFFFFu));
    EXPECT_FALSE(verure.SegmentHitsQuadTree(VECTOR3(-9, 0, 0), VECTOR3(9, 0, 0), point, normal));
    EXPECT_FALSE(verure.RebuildQuadTree());

    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    CPRIMITIVE3MASTER* slab = Master("slab", CPRIMITIVE3::kOOBox, 0x2);
    auto crate = Actor(VECTOR3(3, 0, 0), VECTOR3(1, 1, 1), sphere);
    auto door = Actor(VECTOR3(-3, 0, 0), VECTOR3(1, 1, 1), sphere);
    door->actorTypeName = kDoorActorType;
    door->actorFlags |= kActorFloor;
    auto low = Actor(VECTOR3(0, 1, 3), VECTOR3(1, 1, 1), slab);
    auto high = Actor(VECTOR3(0, 3, 3), VECTOR3(1, 1, 1), slab);
    low->actorFlags |= kActorFloor;
    high->actorFlags |= kActorFloor;
    for (DESTRUCTIBLE* a : {crate.get(), door.get(), low.get(), high.get()})
        verure.AddToQuadTree(a->quadEntry);
    ASSERT_NE(verure.quadTree.Root(), nullptr);
    EXPECT_EQ(verure.quadTree.Root()->Size(), VECTOR3(500, 0, 500)); // no level actor

    ASSERT_TRUE(verure.FindFloor(VECTOR3(0.2f, 0, 3), point, 50.0f));
    EXPECT_NEAR(point.y, 4.0f, 1e-5f);
    EXPECT_FALSE(verure.FindFloor(VECTOR3(0.2f, -10, 3), point, 0.5f)); // out of range
    EXPECT_FALSE(verure.FindFloor(VECTOR3(40, 0, 40), point, 50.0f));

    // All four within reach: the crate and both slabs answer, the door never.
    EXPECT_EQ(verure.CollideSphere(VECTOR3(0, 0, 0), 6.0f, contacts, false), 3);
    ASSERT_EQ(contacts.size(), 3u);
    COLLISIONCONTACTLIST direct;
    crate->quadEntry.CollectSphereContacts(SPHERE3(VECTOR3(0, 0, 0), 6.0f), -1, direct);
    ASSERT_EQ(direct.count, 1);
    const auto fromCrate = std::find_if(contacts.begin(), contacts.end(),
                                        [&](const COLLISIONCONTACT& c) { return c.point == direct.results[0].point; });
    ASSERT_NE(fromCrate, contacts.end());
    EXPECT_EQ(fromCrate->normal, direct.results[0].normal * -1.0f); // reversed
    contacts.clear();
    EXPECT_EQ(verure.CollideSphere(VECTOR3(0, 0, 0), 6.0f, contacts, true), 2);

    EXPECT_TRUE(verure.SphereTouchesQuadTree(VECTOR3(3, 0, 0), 1.5f, 0x2));
    EXPECT_FALSE(verure.SphereTouchesQuadTree(VECTOR3(3, 0, 0), 1.5f, 0x4));
    EXPECT_TRUE(verure.SegmentHitsQuadTree(VECTOR3(3, 0, -9), VECTOR3(3, 0, 9), point, normal));

    // The rebuild puts every entry into a fresh tree.
    EXPECT_TRUE(verure.RebuildQuadTree());
    EXPECT_NE(verure.quadTree.Root(), nullptr);
    ASSERT_TRUE(verure.FindFloor(VECTOR3(0.2f, 0, 3), point, 50.0f));
    EXPECT_NEAR(point.y, 4.0f, 1e-5f);
    int entries = 0;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQueryStartNode, verure.quadTree.Root()); e; e = QuadTreeQueryNext(e))
        ++entries;
    EXPECT_EQ(entries, 4);
    for (DESTRUCTIBLE* a : {crate.get(), door.get(), low.get(), high.get()})
        verure.RemoveFromQuadTree(a->quadEntry);
}

// A crowd of 27 touches (the count stops past 19) answers true; nothing near answers false.
TEST_F(GameQuadTree, SphereTouchesOverACrowd)
{
    VERURE verure;
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    std::vector<std::unique_ptr<DESTRUCTIBLE>> crowd;
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(Actor(VECTOR3(float(i), 0, 0), VECTOR3(2, 2, 2), sphere, 9));
        verure.AddToQuadTree(crowd.back()->quadEntry);
    }
    EXPECT_TRUE(verure.SphereTouchesQuadTree(VECTOR3(1, 0, 0), 3.0f, 0x2));
    EXPECT_FALSE(verure.SphereTouchesQuadTree(VECTOR3(100, 0, 100), 1.0f, 0x2));
    for (auto& a : crowd)
        verure.RemoveFromQuadTree(a->quadEntry);
}

// The floor point and the ground actor under a spot: a wide floor in the root node (its footprint
// crosses the root's middle), a small floor deep in a child under the same spot, and a crate
// (no floor bit) above the small floor.
TEST_F(GameQuadTree, FloorPointIsTheLastNodeHitAndGroundActorTheFirstFloor)
{
    VERURE verure;
    float height = 0.0f, distance = -1.0f;
    VECTOR3 point;
    ACTOR* ground = nullptr;
    // No tree: nothing found, the floor height set all the same.
    EXPECT_EQ(verure.FindFloorPoint(VECTOR3(0, 5, 0), 10, 10, height, point, 1.5f), nullptr);
    EXPECT_FLOAT_EQ(height, 3.5f);
    EXPECT_FALSE(verure.FindGroundActor(VECTOR3(0, 5, 0), 10, 10, height, point, 0.5f, ground, distance));
    EXPECT_FLOAT_EQ(height, 4.5f);

    CPRIMITIVE3MASTER* slab = Master("slab", CPRIMITIVE3::kOOBox, 0x2);
    auto wide = Actor(VECTOR3(0, 0, 0), VECTOR3(100, 1, 100), slab, 1, VECTOR3(200, 2, 200));
    auto small = Actor(VECTOR3(60, 2, 60), VECTOR3(1, 1, 1), slab);
    auto crate = Actor(VECTOR3(60, 6, 60), VECTOR3(1, 1, 1), slab);
    wide->actorFlags |= kActorFloor;
    small->actorFlags |= kActorFloor;
    int16_t serial = 1;
    for (DESTRUCTIBLE* a : {wide.get(), small.get(), crate.get()}) {
        a->id = SAFEID(serial, serial, SAFEID_ACTOR);
        ++serial;
        verure.AddToQuadTree(a->quadEntry);
    }
    ASSERT_EQ(wide->quadEntry.node, verure.quadTree.Root());
    ASSERT_NE(small->quadEntry.node, verure.quadTree.Root());
    ASSERT_EQ(crate->quadEntry.node, small->quadEntry.node);

    // The root's test hits the wide floor, the child's the crate first: the child answers.
    EXPECT_EQ(verure.FindFloorPoint(VECTOR3(60, 4, 60), 10, 10, height, point, 1.0f), small->quadEntry.node);
    EXPECT_FLOAT_EQ(height, 3.0f);
    EXPECT_NEAR(point.y, 7.0f, 1e-4f);
    // Beside the small floor only the root's wide floor is under the spot.
    EXPECT_EQ(verure.FindFloorPoint(VECTOR3(-60, 4, -60), 10, 10, height, point, 0.0f), verure.quadTree.Root());
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);
    EXPECT_EQ(verure.FindFloorPoint(VECTOR3(-60, 40, -60), 10, 10, height, point, 0.0f), nullptr);

    // The walk meets the root's wide floor first, though the small one is higher.
    ASSERT_TRUE(verure.FindGroundActor(VECTOR3(60, 4, 60), 10, 10, height, point, 2.0f, ground, distance));
    EXPECT_EQ(ground, wide.get());
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);
    EXPECT_NEAR(distance, 13.0f, 1e-4f);
    EXPECT_FLOAT_EQ(height, 2.0f);
    // A segment that ends above the wide floor finds the small one; the crate is no floor.
    ASSERT_TRUE(verure.FindGroundActor(VECTOR3(60, 4, 60), 4, 1.5f, height, point, 0.0f, ground, distance));
    EXPECT_EQ(ground, small.get());
    EXPECT_NEAR(point.y, 3.0f, 1e-4f);
    EXPECT_NEAR(distance, 5.0f, 1e-4f);
    // A floor without a handle is passed over.
    small->id = SAFEID();
    EXPECT_FALSE(verure.FindGroundActor(VECTOR3(60, 4, 60), 4, 1.5f, height, point, 0.0f, ground, distance));
    EXPECT_EQ(ground, nullptr);

    for (DESTRUCTIBLE* a : {wide.get(), small.get(), crate.get()})
        verure.RemoveFromQuadTree(a->quadEntry);
}
