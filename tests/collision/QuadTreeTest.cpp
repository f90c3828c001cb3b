// The actor quadtree: node layout and insertion, node queries against brute force, and the
// per-entry tests the game's probes run.
#include "../math/MathTestUtil.h"
#include "CollisionTestSetup.h"
#include "QcoWriter.h"
#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/NavObstacleSink.h"
#include "collision/QuadTree.h"
#include "collision/QuadTreeActor.h"
#include "collision/QuadTreeEntry.h"
#include "math/OOBox3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// Answers every actor query from public fields, so a test changes pose, flags or life by
// assignment. The world box is worked out in SetBox from pos at that moment; moving pos later
// leaves it behind until SetBox runs again.
struct FAKEACTOR : QUADTREEACTOR {
    explicit FAKEACTOR(const VECTOR3& p = VECTOR3(), const VECTOR3& half = VECTOR3(1, 1, 1)) : pos(p)
    {
        SetBox(-half, half);
    }
    // mn and mx are relative to the actor. The world box is the same box shifted by pos; rot and
    // scale do not enter into it.
    void SetBox(const VECTOR3& mn, const VECTOR3& mx)
    {
        box.SetFromMinMax(mn, mx);
        box.Update();
        world.SetFromMinMax(pos + mn, pos + mx);
        world.Update();
    }
    const VECTOR3& GetPos() const override { return pos; }
    const QUATERNION& GetRotation() const override { return rot; }
    const VECTOR3& GetScale() const override { return scale; }
    const BOUNDSBOX& GetQuadBoundingBox() override { return box; }
    const BOUNDSBOX& GetQuadWorldBoundingBox() override { return world; }
    uint32_t GetActorFlags() const override { return flags; }
    const char* GetActorTypeName() const override { return type.c_str(); }
    int GetResourceSlotCount() const override { return int(slots.size()); }
    SAFEID GetResourceSlot(int i) const override { return slots[size_t(i)]; }
    bool IsAlive() const override { return alive; }

    VECTOR3 pos, scale{1, 1, 1};
    QUATERNION rot;
    BOUNDSBOX box, world;
    uint32_t flags = 0;
    std::string type = "ACTOR";
    std::vector<SAFEID> slots;
    bool alive = true;
};

// An actor with its entry, kept together.
struct PLACED {
    // The entry points at the actor beside it, so a PLACED has to stay where it was built: a
    // copy's entry would still name the first actor. Growing vectors therefore hold them through
    // unique_ptr.
    explicit PLACED(const VECTOR3& p, const VECTOR3& half = VECTOR3(1, 1, 1)) : actor(p, half) { entry.actor = &actor; }
    FAKEACTOR actor;
    QUADTREEENTRY entry;
};

// The footprint rectangle (x, z) as insertion computes it.
void Footprint(const QUADTREEENTRY& e, float& minX, float& minZ, float& maxX, float& maxZ)
{
    OOBOX3 box = e.ActorBox();
    const VECTOR3* c = box.GetCorners();
    // Corner 0 seeds both ranges, so the loop starts at 1. With half sizes of 9 and a yaw of 45
    // the corners reach 9 * 1.414 = 12.73 from the centre along x and z.
    minX = maxX = c[0].x;
    minZ = maxZ = c[0].z;
    for (int i = 1; i < 8; ++i) {
        minX = std::min(minX, c[i].x), maxX = std::max(maxX, c[i].x);
        minZ = std::min(minZ, c[i].z), maxZ = std::max(maxZ, c[i].z);
    }
}

// Ground track of the segment against a rectangle: an end inside, or a crossing of an edge
// (orientation tests).
bool TrackCrossesRectangle(const SEGMENT3& s, float minX, float minZ, float maxX, float maxZ)
{
    // The edges belong to the rectangle. This test also catches a track lying wholly inside, which
    // crosses no edge.
    auto inside = [&](const VECTOR3& p) { return p.x >= minX && p.x <= maxX && p.z >= minZ && p.z <= maxZ; };
    if (inside(s.start) || inside(s.end))
        return true;
    auto cross = [](float ax, float az, float bx, float bz, float cx, float cz) {
        // The sign tells on which side of the line a-b the point c lies, and zero means on it. The
        // products are taken in double so that they do not round away a small difference.
        return double(bx - ax) * (cz - az) - double(bz - az) * (cx - ax);
    };
    // The first corner is repeated at the end, so that corners[i + 1] closes the outline when i is
    // 3.
    const float corners[5][2] = {{minX, minZ}, {maxX, minZ}, {maxX, maxZ}, {minX, maxZ}, {minX, minZ}};
    for (int i = 0; i < 4; ++i) {
        const float* a = corners[i];
        const float* b = corners[i + 1];
        const double d1 = cross(a[0], a[1], b[0], b[1], s.start.x, s.start.z);
        const double d2 = cross(a[0], a[1], b[0], b[1], s.end.x, s.end.z);
        const double d3 = cross(s.start.x, s.start.z, s.end.x, s.end.z, a[0], a[1]);
        const double d4 = cross(s.start.x, s.start.z, s.end.x, s.end.z, b[0], b[1]);
        // Each pair of ends has to lie on opposite sides of the other line. A product of zero
        // counts as touching, in keeping with the inclusive edges above.
        if (d1 * d2 <= 0 && d3 * d4 <= 0)
            return true;
    }
    return false;
}

// Keeps the order of the walk and any duplicates, since tests check both. The sphere or segment is
// not an argument: it has to be in QuadTreeQueryState() before the call.
std::vector<QUADTREEENTRY*> Walk(int32_t mode, QUADTREE* start)
{
    std::vector<QUADTREEENTRY*> out;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(mode, start); e; e = QuadTreeQueryNext(e))
        out.push_back(e);
    return out;
}

} // namespace

TEST(QuadTree, ChildCentresAndSizes)
{
    std::vector<std::unique_ptr<PLACED>> actors;
    QUADTREE root;
    // Halving 80 by 40 gives children of 40 by 20, whose centres lie a quarter of the root's size,
    // 20 and 10, from its centre.
    root.SetUp(VECTOR3(10, 0, 20), VECTOR3(80, 0, 40), 1);
    // Bit 0 of the child index picks the +x side and bit 1 the +z side. Child 1 is thus centred at
    // (30, 0, 10) and child 2 at (-10, 0, 30).
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const VECTOR3 centre(10 + 20 * offsets[i][0], 0, 20 + 10 * offsets[i][1]);
        actors.push_back(std::make_unique<PLACED>(centre, VECTOR3(1, 1, 1)));
        QUADTREE* node = root.Insert(&actors.back()->entry);
        ASSERT_EQ(node, root.Child(i));
        EXPECT_EQ(node->Centre(), centre);
        EXPECT_EQ(node->Size(), VECTOR3(40, 0, 20));
        // Depth counts the levels still allowed below a node: the root was given 1, so its
        // children report 0.
        EXPECT_EQ(node->Depth(), 0);
        EXPECT_EQ(actors.back()->entry.node, node);
    }
    EXPECT_EQ(root.EntryCount(), 0);
    // SetUp again drops the children and unlinks what they held.
    root.SetUp(VECTOR3(), VECTOR3(10, 0, 10), 0);
    EXPECT_EQ(root.Child(0), nullptr);
    EXPECT_EQ(actors[0]->entry.node, nullptr);
}

// An entry sinks as long as one child holds its footprint without touching an edge; otherwise it
// stays in the node reached so far.
TEST(QuadTree, EntriesGoToTheDeepestNodeHoldingThemStrictly)
{
    struct CASE {
        const char* name;
        VECTOR3 pos, half;
        float yaw;
        int depth;            // of the tree
        VECTOR3 nodeCentre;   // of the node expected to take the entry
    };
    // The root spans -50 to 50, child 0 spans -50 to 0 and its first child -50 to -25. A half size
    // of 9 about -37.5 gives -46.5 to -28.5, which fits there but straddles the next split at
    // -37.5. Turned by 45 it reaches -50.23, past child 0's edge, so the root keeps it. The last
    // case spans 0.1 to 49.9, and its height of 100 plays no part.
    const CASE cases[] = {
        {"inside a child's child", {-37.5f, 0, -37.5f}, {9, 1, 9}, 0, 3, {-37.5f, 0, -37.5f}},
        {"rotated out of it into the root", {-37.5f, 0, -37.5f}, {9, 1, 9}, 45, 3, {0, 0, 0}},
        {"touching the root's edge", {-45, 0, -25}, {5, 1, 1}, 0, 3, {0, 0, 0}},
        {"touching the inner edge", {-5, 0, -25}, {5, 1, 1}, 0, 3, {0, 0, 0}},
        {"straddling the centre", {0.5f, 0, 0.5f}, {1, 1, 1}, 0, 3, {0, 0, 0}},
        {"depth 0", {-37.5f, 0, -37.5f}, {1, 1, 1}, 0, 0, {0, 0, 0}},
        {"just inside child 3", {25, 0, 25}, {24.9f, 100, 24.9f}, 0, 3, {25, 0, 25}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PLACED p(c.pos, c.half);
        QUADTREE root;
        root.SetUp(VECTOR3(), VECTOR3(100, 0, 100), c.depth);
        // The rotation has to be in place before Insert, which chooses the node from the pose the
        // actor has then.
        p.actor.rot = QUATERNION::FromAngles(c.yaw, 0, 0);
        QUADTREE* node = root.Insert(&p.entry);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(Near3(node->Centre(), c.nodeCentre));
        EXPECT_EQ(node->EntryCount(), 1);
    }
}

TEST(QuadTree, ListsAreNewestFirstAndQueriesPreOrder)
{
    // a and b meet the root's centre lines and stay there. c spans x from -40 to -20, across child
    // 0's split at -25, so it stops in child 0. d fits one level deeper, and e straddles the
    // centre of child 1.
    PLACED a({0, 0, 0}), b({1, 0, -1}), c({-30, 0, -20}, {10, 1, 1}), d({-37.5f, 0, -37.5f}), e({25, 0, -25});
    PLACED f({0, 0, 0});
    QUADTREE root;
    root.SetUp(VECTOR3(), VECTOR3(100, 0, 100), 2);
    for (PLACED* p : {&a, &b, &c, &d, &e})
        root.Insert(&p->entry);
    ASSERT_EQ(root.EntryCount(), 2);
    ASSERT_EQ(c.entry.node, root.Child(0));
    ASSERT_EQ(d.entry.node, root.Child(0)->Child(0));
    ASSERT_EQ(e.entry.node, root.Child(1));

    // A radius of 1000 covers the whole tree, so no node is ruled out and the result shows the
    // bare order of the walk.
    QuadTreeQueryState().sphere = SPHERE3(VECTOR3(), 1000.0f);
    const std::vector<QUADTREEENTRY*> all = {&b.entry, &a.entry, &c.entry, &d.entry, &e.entry};
    EXPECT_EQ(Walk(kQuadQuerySphere, &root), all);
    // The start-node mode lists just the entries of the given node and does not go down into its
    // children.
    EXPECT_EQ(Walk(kQuadQueryStartNode, &root), (std::vector<QUADTREEENTRY*>{&b.entry, &a.entry}));
    EXPECT_EQ(Walk(kQuadQueryStartNode, root.Child(0)), (std::vector<QUADTREEENTRY*>{&c.entry}));
    // A segment inside child 0's first child reaches the root, child 0 and that child only.
    QuadTreeQueryState().segment = SEGMENT3(VECTOR3(-40, 5, -40), VECTOR3(-30, -5, -30));
    // c is returned although the segment, with z from -40 to -30, never meets its footprint at z
    // -21 to -19. The walk rules out nodes, not single entries, so callers still have to test each
    // entry.
    EXPECT_EQ(Walk(kQuadQuerySegment, &root), (std::vector<QUADTREEENTRY*>{&b.entry, &a.entry, &c.entry, &d.entry}));

    // Removal from the head, the middle and the end of a list.
    root.Insert(&f.entry); // f, b, a
    // The list shrinks from f, b, a to f, a, then to a alone, and is empty after the last removal.
    QUADTREE::RemoveEntry(&b.entry, &root);
    QUADTREE::RemoveEntry(&f.entry, &root);
    EXPECT_EQ(root.FirstEntry(), &a.entry);
    // Taking out the head has to clear the back link of the entry that becomes the new head.
    EXPECT_EQ(a.entry.prev, nullptr);
    EXPECT_EQ(root.EntryCount(), 1);
    EXPECT_EQ(b.entry.node, nullptr);
    EXPECT_EQ(b.entry.next, nullptr);
    QUADTREE::RemoveEntry(&a.entry, &root);
    EXPECT_EQ(root.FirstEntry(), nullptr);
    EXPECT_EQ(Walk(kQuadQueryStartNode, &root), std::vector<QUADTREEENTRY*>{});
}

TEST(QuadTree, ValidateSeesABrokenLink)
{
    // The first three overlap the root's centre lines and share its list. d and e both fit child
    // 0's first child, which gives a second list, e then d, to break below the root.
    PLACED a({0, 0, 0}), b({1, 0, -1}), c({0, 0, 2}), d({-37.5f, 0, -37.5f}), e({-36, 0, -36});
    QUADTREE root;
    root.SetUp(VECTOR3(), VECTOR3(100, 0, 100), 2);
    for (PLACED* p : {&a, &b, &c, &d, &e})
        root.Insert(&p->entry);
    ASSERT_EQ(root.EntryCount(), 3); // c, b, a
    QUADTREE* deep = d.entry.node;
    ASSERT_NE(deep, &root);
    ASSERT_EQ(deep->FirstEntry(), &e.entry);
    EXPECT_TRUE(root.Validate());

    // Each fault is made, seen, and undone, so the tree is whole when it goes.
    struct BREAK {
        const char* name;
        // The address of the link itself, so that one loop can overwrite and restore either a prev
        // or a next.
        QUADTREEENTRY** field;
        QUADTREEENTRY* wrong;
    };
    // With the lists c, b, a and e, d, the right values are b for a.prev, null for c.prev, e for
    // d.prev and b for c.next. Each row changes one link and leaves its counterpart intact, so
    // Validate has to compare both directions.
    const BREAK links[] = {
        {"a back link skips one", &a.entry.prev, &c.entry},
        {"the head has a back link", &c.entry.prev, &a.entry},
        {"a deep back link points at a root entry", &d.entry.prev, &b.entry},
        {"a forward link skips one", &c.entry.next, &a.entry},
    };
    for (const BREAK& l : links) {
        SCOPED_TRACE(l.name);
        QUADTREEENTRY* kept = *l.field;
        *l.field = l.wrong;
        EXPECT_FALSE(root.Validate());
        *l.field = kept;
        EXPECT_TRUE(root.Validate());
    }
    // b still hangs in the root's list while naming the deeper node, so the links alone would look
    // whole.
    b.entry.node = deep;
    EXPECT_FALSE(root.Validate()) << "an entry names another node";
    b.entry.node = &root;
    // a is the tail, so this makes c, b, a, c and so on. Validate has to end by itself and report
    // the fault instead of following the circle.
    a.entry.next = &c.entry;
    EXPECT_FALSE(root.Validate()) << "a list that runs in a circle";
    a.entry.next = nullptr;
    EXPECT_TRUE(root.Validate());
}

TEST(QuadTree, QueriesReachEveryFootprintTheProbeReaches)
{
    SeedRandom(77);
    std::vector<std::unique_ptr<PLACED>> actors; // outlive the tree that links them
    QUADTREE root;
    // The root spans -250 to 250. An actor at 240 with half sizes of 8 can reach 251.3 when
    // turned, so some footprints may cross the root's own edge.
    root.SetUp(VECTOR3(), VECTOR3(500, 0, 500), 5);
    for (int i = 0; i < 1000; ++i) {
        const VECTOR3 p(Uniform(-240, 240), Uniform(-5, 5), Uniform(-240, 240));
        actors.push_back(std::make_unique<PLACED>(p, VECTOR3(Uniform(0.2f, 8), Uniform(0.5f, 3), Uniform(0.2f, 8))));
        actors.back()->actor.rot = QUATERNION::FromAngles(Uniform(-180, 180), 0, 0);
        root.Insert(&actors.back()->entry);
    }
    // Guards the test itself: if nearly everything stayed in the root, the choice of nodes would
    // hardly be exercised.
    int deep = 0;
    for (auto& a : actors)
        deep += a->entry.node != &root;
    EXPECT_GT(deep, 500); // most actors sit below the root

    for (int probe = 0; probe < 400; ++probe) {
        SCOPED_TRACE(probe);
        const bool sphere = probe % 2 == 0;
        QUADTREEQUERY& q = QuadTreeQueryState();
        if (sphere)
            q.sphere = SPHERE3(VECTOR3(Uniform(-260, 260), 0, Uniform(-260, 260)), Uniform(0.5f, 40));
        else
            q.segment = SEGMENT3(VECTOR3(Uniform(-260, 260), 3, Uniform(-260, 260)),
                                 VECTOR3(Uniform(-260, 260), -3, Uniform(-260, 260)));
        // The check below works from copies taken before the walk, so it uses the shape that was
        // asked for whatever happens to the shared query state.
        const SPHERE3 s = q.sphere;
        const SEGMENT3 seg = q.segment;
        const std::vector<QUADTREEENTRY*> found = Walk(sphere ? kQuadQuerySphere : kQuadQuerySegment, &root);
        const std::set<QUADTREEENTRY*> got(found.begin(), found.end());
        // Equal sizes mean that no entry came back twice.
        EXPECT_EQ(got.size(), found.size());
        for (auto& a : actors) {
            float minX, minZ, maxX, maxZ;
            Footprint(a->entry, minX, minZ, maxX, maxZ);
            bool reaches;
            if (sphere) {
                // The distance from the centre to the rectangle along x, or 0 when the centre lies
                // within its range. For a range of 2 to 6 and a centre at 9 the terms are -7, 0
                // and 3, giving 3.
                const float dx = std::max({minX - s.centre.x, 0.0f, s.centre.x - maxX});
                const float dz = std::max({minZ - s.centre.z, 0.0f, s.centre.z - maxZ});
                reaches = dx * dx + dz * dz <= s.sqRadius;
            } else {
                reaches = TrackCrossesRectangle(seg, minX, minZ, maxX, maxZ);
            }
            // The check goes one way: a reached actor must be found, while extra ones are allowed
            // because a visited node yields its whole list.
            if (reaches) {
                EXPECT_TRUE(got.count(&a->entry)) << "missed an actor at " << a->actor.pos.x << ", " << a->actor.pos.z;
            }
        }
    }
}

namespace {

// Joins the test fixture to COLLIDERWORLD, which supplies Master and Place for making colliders.
struct QuadTreeEntries : ::testing::Test, COLLIDERWORLD {
    // An actor at the origin whose slots hold colliders placed at the given points.
    void Give(PLACED& p, CPRIMITIVE3MASTER* m, const std::vector<VECTOR3>& at, const VECTOR3& size = VECTOR3(2, 2, 2))
    {
        // Slots are added to those already there, so several calls on one actor pile up.
        for (const VECTOR3& v : at)
            p.actor.slots.push_back(Place(m, v, size)->id);
        // Rebuilds the list from all slots and does not append: a second Give of one collider
        // leaves two listed, not three.
        p.entry.CollectColliders();
    }
};

// Copies both lists, so a test can read them after the call has returned, and counts the calls to
// tell one from none or several.
struct RECORDINGSINK : NAVOBSTACLESINK {
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& b,
                                const std::vector<NAVOBSTACLECAPSULE>& c, bool f) override
    {
        who = actor;
        boxes = b;
        capsules = c;
        floor = f;
        ++calls;
    }
    QUADTREEACTOR* who = nullptr;
    std::vector<NAVOBSTACLEBOX> boxes;
    std::vector<NAVOBSTACLECAPSULE> capsules;
    bool floor = false;
    int calls = 0;
};

} // namespace

TEST_F(QuadTreeEntries, SegmentFilters)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x1);
    // The 0x4000 bit is what kQuadSkipGroup4000 filters on; the low bit is shared with the plain
    // sphere.
    CPRIMITIVE3MASTER* skippable = Master("skippable", CPRIMITIVE3::kSphere, 0x4001);
    CPRIMITIVE3MASTER* unlisted = Master("unlisted", CPRIMITIVE3::kSphere, 0x10001);
    const SEGMENT3 across(VECTOR3(-5, 0, 0), VECTOR3(5, 0, 0));

    PLACED door({0, 0, 0});
    door.actor.type = "DOOR";
    Give(door, sphere, {{0, 0, 0}});
    // The segment runs through the collider, so the miss comes from the actor's type name alone
    // until the flag admits doors.
    EXPECT_FALSE(door.entry.HitsSegment(across, 0));
    EXPECT_TRUE(door.entry.HitsSegment(across, kQuadHitDoors));

    PLACED mortal({0, 0, 0});
    mortal.actor.flags = kActorDamageable;
    Give(mortal, sphere, {{0, 0, 0}});
    EXPECT_TRUE(mortal.entry.HitsSegment(across, 0));
    mortal.actor.alive = false;
    EXPECT_FALSE(mortal.entry.HitsSegment(across, 0));

    PLACED ghost({0, 0, 0});
    Give(ghost, skippable, {{0, 0, 0}});
    Give(ghost, unlisted, {{0, 0, 0}});
    ASSERT_EQ(ghost.entry.colliders.size(), 1u); // group 0x10000 is not listed
    // A slot holding a template gives the copy it has in use, acquiring none.
    const int inUse = sphere->copiesInUse;
    // The slot takes the template's own id, where Give would store the id of a placed copy.
    ghost.actor.slots.push_back(sphere->id);
    ghost.entry.CollectColliders();
    EXPECT_EQ(sphere->copiesInUse, inUse);
    ASSERT_EQ(ghost.entry.colliders.size(), 2u);
    EXPECT_EQ(ghost.entry.colliders[1], static_cast<CPRIMITIVE3RESOURCE*>(sphere->firstInUse));
    // The sphere copies placed so far sit at the origin without the 0x4000 bit. One left in the
    // list would be hit even under the skip flag checked below.
    ghost.actor.slots.pop_back();
    ghost.entry.CollectColliders();
    EXPECT_TRUE(ghost.entry.HitsSegment(across, 0));
    EXPECT_FALSE(ghost.entry.HitsSegment(across, kQuadSkipGroup4000));

    // Colliders outside the actor's box: one is tested alone, two need the box hit first.
    PLACED spread({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    // Runs through the collider at z = 10, far outside the actor's box, which ends at z = 0.5.
    const SEGMENT3 far(VECTOR3(-5, 0, 10), VECTOR3(5, 0, 10));
    Give(spread, sphere, {{0, 0, 10}});
    EXPECT_TRUE(spread.entry.HitsSegment(far, 0));
    Give(spread, sphere, {{0, 0, 10}});
    ASSERT_EQ(spread.entry.colliders.size(), 2u);
    EXPECT_FALSE(spread.entry.HitsSegment(far, 0));
    EXPECT_FALSE(spread.entry.HitsSegment(SEGMENT3(VECTOR3(-5, 0, 0), VECTOR3(5, 0, 0)), 0)); // the box alone

    // A mesh in category 0x4000 is skipped under flag 8.
    COLLISIONMESHMASTER meshMaster("ground");
    // A flat square of 20 by 20 at y = 0, made of two triangles that share the edge between
    // vertices 1 and 2.
    QCOMESH quad;
    quad.vertices = {{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}, {10, 0, 10}};
    quad.faces = {{{0, 1, 2}, 0}, {{1, 3, 2}, 0}};
    const std::vector<uint8_t> bytes = QCOWRITER::Write(quad);
    ASSERT_TRUE(meshMaster.ReadCollisionMesh(bytes.data(), bytes.size(), "ground"));
    COLLISIONMESHRESOURCE ground(&meshMaster);
    PLACED floor({0, 0, 0});
    // Mesh and category are set directly on the entry. The actor has no slots, so a hit can come
    // from the mesh alone.
    floor.entry.mesh = &ground;
    floor.entry.meshCategory = 0x4000;
    const SEGMENT3 down(VECTOR3(3, 5, 3), VECTOR3(3, -5, 3));
    EXPECT_TRUE(floor.entry.HitsSegment(down, 0));
    EXPECT_FALSE(floor.entry.HitsSegment(down, kQuadSkipGroup4000));

    // The mesh answers the nearest and highest probes too.
    QUADTREESEGMENTQUERY nearest;
    nearest.segment = &down;
    EXPECT_TRUE(floor.entry.SegmentNearest(nearest));
    EXPECT_TRUE(Near3(nearest.point, VECTOR3(3, 0, 3), 1e-5f));
    EXPECT_TRUE(Near3(nearest.normal, VECTOR3(0, 1, 0), 1e-5f));
    floor.actor.flags = kActorFloor;
    // Holds the greatest height found so far and carries it from call to call. Starting far below
    // lets the first floor win; asking again at the same height of 0 returns null.
    float best = -1e30f;
    VECTOR3 point;
    COLLISIONRESULT result;
    EXPECT_EQ(floor.entry.SegmentHighest(down, best, point, result, nullptr), &floor.actor);
    EXPECT_FLOAT_EQ(best, 0.0f);
    EXPECT_EQ(floor.entry.SegmentHighest(down, best, point, result, nullptr), nullptr); // not higher
}

TEST_F(QuadTreeEntries, NearestAndHighestHits)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere);
    CPRIMITIVE3MASTER* box = Master("box", CPRIMITIVE3::kOOBox);
    PLACED near({2, 0, 0}), far({6, 0, 0}, {3, 1, 2});
    Give(near, sphere, {{2, 0, 0}});
    Give(far, box, {{6, 0, 0}});
    const SEGMENT3 ray(VECTOR3(0, 0, 0), VECTOR3(10, 0, 0));
    // One query is passed to every entry in turn and keeps the nearest hit. The far box begins at
    // x = 5 and the near sphere at x = 1, so near replaces far, and far is then refused.
    QUADTREESEGMENTQUERY q;
    q.segment = &ray;
    EXPECT_TRUE(far.entry.SegmentNearest(q));
    EXPECT_EQ(q.actor, &far.actor);
    // The extent is the length of the actor's half sizes, here sqrt(9 + 1 + 4) = 3.74, and not
    // that of the smaller collider.
    EXPECT_NEAR(q.extent, VECTOR3(3, 1, 2).Length(), 1e-5f);
    EXPECT_TRUE(near.entry.SegmentNearest(q));
    EXPECT_EQ(q.actor, &near.actor);
    EXPECT_FALSE(far.entry.SegmentNearest(q)); // farther: the kept hit stays
    EXPECT_EQ(q.actor, &near.actor);
    EXPECT_LT(q.point.x, 3.0f);

    // Floors only, never the excluded actor; the higher hit wins.
    PLACED low({0, 0, 0}, {2, 2, 2}), high({0, 0, 0}, {2, 4, 2}), plain({0, 0, 0}, {2, 8, 2});
    // Each collider is 2 high, so the tops lie at 2 for low, 4 for high and 8 for plain.
    Give(low, box, {{0, 1, 0}});
    Give(high, box, {{0, 3, 0}});
    Give(plain, box, {{0, 7, 0}});
    low.actor.flags = high.actor.flags = kActorFloor;
    const SEGMENT3 down(VECTOR3(0.5f, 20, 0.5f), VECTOR3(0.5f, -20, 0.5f));
    float best = -1e30f;
    VECTOR3 point;
    COLLISIONRESULT result;
    // plain has the highest top and nothing has been found yet, so only its missing floor flag can
    // turn it down.
    EXPECT_EQ(plain.entry.SegmentHighest(down, best, point, result, nullptr), nullptr);
    EXPECT_EQ(low.entry.SegmentHighest(down, best, point, result, nullptr), &low.actor);
    EXPECT_NEAR(best, 2.0f, 1e-5f);
    // Excluding the actor must leave best at 2, or the next call could not accept the same hit.
    EXPECT_EQ(high.entry.SegmentHighest(down, best, point, result, &high.actor), nullptr);
    EXPECT_EQ(high.entry.SegmentHighest(down, best, point, result, nullptr), &high.actor);
    EXPECT_NEAR(best, 4.0f, 1e-5f);
    EXPECT_NEAR(point.y, 4.0f, 1e-5f);
    EXPECT_EQ(low.entry.SegmentHighest(down, best, point, result, nullptr), nullptr); // not higher now
}

TEST_F(QuadTreeEntries, SphereContactsStopAtTwenty)
{
    CPRIMITIVE3MASTER* sphere = Master("sphere", CPRIMITIVE3::kSphere, 0x2);
    CPRIMITIVE3MASTER* other = Master("other", CPRIMITIVE3::kSphere, 0x4);
    PLACED crowd({0, 0, 0}, {3, 3, 3});
    Give(crowd, other, {{0, 0, 0}});
    // All 25 overlap the probe and pass the mask 0x2, while the single collider of group 0x4 is
    // filtered out. The list is full at 20, and a further call adds nothing.
    Give(crowd, sphere, std::vector<VECTOR3>(25, VECTOR3(0.5f, 0, 0)));
    COLLISIONCONTACTLIST contacts;
    const SPHERE3 probe(VECTOR3(), 1.0f);
    EXPECT_EQ(crowd.entry.CollectSphereContacts(probe, 0x2, contacts), 20);
    EXPECT_EQ(contacts.count, 20);
    EXPECT_EQ(contacts.results[19].collider->collisionGroup, 0x2);
    EXPECT_EQ(crowd.entry.CollectSphereContacts(probe, 0x2, contacts), 0);
    // Without clearing, the full list would explain the 0 below and the box test would go
    // unproved. That probe reaches down to y = 9, while the box ends at 3.
    contacts.Clear();
    // With two or more colliders the probe must touch the actor's box first.
    EXPECT_EQ(crowd.entry.CollectSphereContacts(SPHERE3(VECTOR3(0, 10, 0), 1.0f), -1, contacts), 0);
}

TEST_F(QuadTreeEntries, NavigationObstacles)
{
    RECORDINGSINK sink;
    PLACED p({0, 0, 0});
    p.actor.flags = kActorFloor;
    Give(p, Master("s", CPRIMITIVE3::kSphere, 0x40), {{1, 2, 3}}, VECTOR3(3, 3, 3));
    Give(p, Master("b", CPRIMITIVE3::kOOBox, 0x80), {{0, 0, 0}});
    Give(p, Master("c", CPRIMITIVE3::kCapsule, 0x10000), {{0, 0, 0}});
    // A plane gives no obstacle even in group 0x40, which the sphere above shares; the last sphere
    // gives none because of its group 0x1.
    Give(p, Master("plane", CPRIMITIVE3::kPlane, 0x40), {{0, 0, 0}});
    Give(p, Master("plain", CPRIMITIVE3::kSphere, 0x1), {{0, 0, 0}});
    p.entry.UpdateNavmeshObstacles(); // no navigation mesh: nothing
    EXPECT_EQ(sink.calls, 0);
    NAVOBSTACLESINK::s_instance = &sink;
    p.entry.UpdateNavmeshObstacles();
    // Reset before the first ASSERT, which could leave the test early and keep the global pointing
    // at a local sink.
    NAVOBSTACLESINK::s_instance = nullptr;
    ASSERT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.who, &p.actor);
    EXPECT_TRUE(sink.floor);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].group, 0x80);
    ASSERT_EQ(sink.capsules.size(), 2u);
    EXPECT_EQ(sink.capsules[0].group, 0x40);
    EXPECT_EQ(sink.capsules[0].capsule.axis.start, VECTOR3(1, 2, 3));
    // A sphere is handed over as a capsule whose ends coincide. Its size of 3 is a diameter, hence
    // the radius of 1.5.
    EXPECT_EQ(sink.capsules[0].capsule.axis.end, VECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(sink.capsules[0].capsule.radius, 1.5f);
    EXPECT_EQ(sink.capsules[0].capsule.axis.length, 0.0f);
    EXPECT_EQ(sink.capsules[1].group, 0x10000);
    EXPECT_EQ(p.entry.colliders.size(), 4u); // the 0x10000 capsule is an obstacle but not listed
}
