// Dynamic obstacles: dirty tiles, pending and active records, prisms and their grid, the
// update's states without a worker, and sight lines through obstacles.
#include "NavFakeGame.h"
#include "NavReference.h"
#include "ai/TacticalDB.h"

#include "../core/ErrorCapture.h"
#include "collision/Capsule3.h"
#include "platform/Random.h"

#include <DetourNavMeshQuery.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace vossik;
using namespace navtest;

namespace {

// Made-up addresses used as keys only: Key(1) is 0x40, Key(2) is 0x80. Numbers start at 1, since 0
// would give a null pointer.
QUADTREEACTOR* Key(uintptr_t n) { return reinterpret_cast<QUADTREEACTOR*>(n * 0x40); }

NAVOBSTACLEBOX ObBox(float cx, float cy, float cz, float s, uint32_t group)
{
    // s is the full edge and not half of it: a box at x 5 with s 2 spans 4 .. 6.
    return NAVOBSTACLEBOX{Box(cx, cy, cz, s, s, s), int32_t(group)};
}

NAVOBSTACLECAPSULE ObCapsule(const VECTOR3& a, const VECTOR3& b, float r, uint32_t group)
{
    NAVOBSTACLECAPSULE c;
    c.capsule.SetFromPoints(a, b, r);
    c.group = int32_t(group);
    return c;
}

std::set<std::pair<int, int>> Tiles(const std::set<int32_t>& keys)
{
    std::set<std::pair<int, int>> out;
    // A tile key holds x in the upper 16 bits and z in the lower 16, so 0x00010002 is tile (1, 2).
    // The casts to int16_t bring back the sign, so a tile wrongly marked at -1 would show as -1
    // and not as 65535.
    for (int32_t k : keys)
        out.insert({int(int16_t(uint32_t(k) >> 16)), int(int16_t(k & 0xFFFF))});
    return out;
}

// A 20 x 20 m floor: 3 x 3 tiles of 9.6 m, every tile built.
struct NavObstacles : ::testing::Test {
    void SetUp() override
    {
        // Must come before the build, which reads these settings; they keep the small marked areas
        // from being dropped.
        SmallRegions(nav);
        nav.AddStaticBox(Box(10, -0.1f, 10, 20, 0.2f, 20), NAVGROUP_SOLID, true);
        ASSERT_GT(BuildAll(nav), 0);
        ASSERT_EQ(nav.MaxTileX(), 2);
        ASSERT_EQ(nav.MaxTileZ(), 2);
    }
    // Two updates without a worker: built, then applied.
    void Settle()
    {
        nav.Update();
        nav.Update();
    }
    ERRORCAPTURE errors;
    NAVMESH nav;
};

TEST_F(NavObstacles, RegistrationMarksTheTilesItsGrownBoundsTouch)
{
    struct CASE {
        const char* what;
        float cx, cz;
        std::set<std::pair<int, int>> tiles;
    };
    // Bounds grow by max(AgentRadius 0.6, 1) = 1: a 2 m box at x 9.6 spans 7.6 .. 11.6.
    const CASE cases[] = {
        {"across the x border", 9.6f, 5.0f, {{0, 0}, {1, 0}}},
        {"across both borders", 9.6f, 9.6f, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"inside one tile", 5.0f, 5.0f, {{0, 0}}},
        {"partly outside", -0.5f, 5.0f, {{0, 0}}},
        {"partly past the far side", 21.5f, 25.0f, {{2, 2}}},
        {"wholly outside", 100.0f, 100.0f, {}},
        {"wholly before the origin", -5.0f, 5.0f, {}},
    };
    // Borders lie at 9.6 and 19.2. The box at x 21.5 grows to 19.5 .. 23.5 and so falls in tile 2,
    // although the floor ends at 20. Bounds that cross the edge of the grid are cut to it, while
    // bounds wholly outside, such as -7 .. -3, mark nothing and are not pulled to the nearest
    // tile.
    uintptr_t n = 1;
    for (const CASE& c : cases) {
        // A new mesh for each case, because dirty tiles gather until an update and would carry
        // over. The grid is enough; no tile has to be built.
        NAVMESH fresh;
        fresh.AddStaticBox(Box(10, -0.1f, 10, 20, 0.2f, 20), NAVGROUP_SOLID, true);
        fresh.ApplyConfig();
        fresh.GatherStaticGeometry();
        ASSERT_TRUE(fresh.InitNavMesh());
        fresh.RegisterActorColliders(Key(n++), {ObBox(c.cx, 1, c.cz, 2, NAVGROUP_BLOCKING)}, {}, false);
        EXPECT_EQ(Tiles(fresh.DirtyTiles()), c.tiles) << c.what;
    }
}

TEST_F(NavObstacles, PrismsFollowTheSolidBit)
{
    struct CASE {
        uint32_t group;
        int prisms;
        uint8_t area;
    };
    // The solid bit decides first: with it there is no prism, even beside the blocking bit.
    // Without it the blocking bit gives a blocked area, and any other group here, 0 included, a
    // restricted one.
    const CASE cases[] = {
        {NAVGROUP_SOLID, 0, 0},
        {NAVGROUP_SOLID | NAVGROUP_BLOCKING, 0, 0},
        {NAVGROUP_BLOCKING, 1, NAVAREA_BLOCKED},
        {0, 1, NAVAREA_RESTRICTED},
        {NAVGROUP_NOSIGHT, 1, NAVAREA_RESTRICTED},
    };
    uintptr_t n = 10;
    for (const CASE& c : cases) {
        const size_t before = nav.Prisms().size();
        QUADTREEACTOR* key = Key(n++);
        // A box turned about y, lying from y 0.5 to 2.5.
        NAVOBSTACLEBOX b{OOBOX3(VECTOR3(5, 1.5f, 5), VECTOR3(2, 2, 2), QUATERNION::FromAxisAngle(0.5f, VECTOR3(0, 1, 0))),
                         int32_t(c.group)};
        nav.RegisterActorColliders(key, {b}, {}, false);
        Settle();
        ASSERT_NE(nav.FindActive(key), nullptr);
        // A solid box still has an active record; only its list of prisms is empty.
        EXPECT_EQ(nav.FindActive(key)->prisms.size(), size_t(c.prisms)) << c.group;
        const std::vector<NAVPRISM> prisms = nav.Prisms();
        ASSERT_EQ(prisms.size(), before + size_t(c.prisms));
        if (c.prisms) {
            // The previous case was unregistered at the end of its pass, so the last prism in the
            // list is the one just made.
            const NAVPRISM& p = prisms.back();
            EXPECT_EQ(p.area, c.area);
            EXPECT_GE(p.count, 3);
            EXPECT_LE(p.count, NAVPRISM::kMaxPoints);
            // The range reaches one agent height below the box's underside at 0.5, because an
            // agent standing on ground that close beneath would touch it with its head. The upper
            // end is the top of the box, 1.5 + 1 = 2.5.
            EXPECT_NEAR(p.lowerHeight, 0.5f - nav.Config().agentHeight, 1e-4f);
            EXPECT_NEAR(p.upperHeight, 2.5f, 1e-4f);
        }
        nav.UnregisterActorColliders(key);
        Settle();
        EXPECT_EQ(nav.Prisms().size(), before);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(NavObstacles, RegisteringTwiceKeepsTheSecondListsAndRemovesTheOldPrismOnce)
{
    QUADTREEACTOR* key = Key(1);
    nav.RegisterActorColliders(key, {ObBox(5, 1, 5, 2, NAVGROUP_BLOCKING)}, {}, false);
    Settle();
    ASSERT_EQ(nav.Prisms().size(), 1u);
    // A copy of the handle, taken while the record is active, to recognise the same prism later in
    // the pending record.
    const SAFEID first = nav.FindActive(key)->prisms[0];

    // Two registrations with no update between them. The first moves the old prism's handle into
    // the pending record, and the second must replace the shapes but keep that handle once. Each
    // box touches one tile: (5, 5) lies in (0, 0), (15, 5) in (1, 0), (5, 15) in (0, 1) and (15,
    // 15) in (1, 1), so all four end up dirty, including the one of the list that was replaced.
    nav.RegisterActorColliders(key, {ObBox(15, 1, 5, 2, NAVGROUP_BLOCKING)}, {}, false);
    nav.RegisterActorColliders(key, {ObBox(5, 1, 15, 2, 0), ObBox(15, 1, 15, 2, 0)}, {}, true);
    EXPECT_EQ(nav.PendingCount(), 1u);
    const NAVMESH::OBSTACLES* pending = nav.Find(key);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->boxes.size(), 2u);
    EXPECT_TRUE(pending->floor);
    ASSERT_EQ(pending->prisms.size(), 1u); // the old handle, moved once
    EXPECT_EQ(pending->prisms[0], first);
    // The old shape's tiles and both new shapes' tiles.
    EXPECT_EQ(Tiles(nav.DirtyTiles()), (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    Settle();
    EXPECT_EQ(nav.PendingCount(), 0u);
    const std::vector<NAVPRISM> prisms = nav.Prisms();
    ASSERT_EQ(prisms.size(), 2u);
    for (const NAVPRISM& p : prisms) {
        // Points are stored as x, y, z in turn, so index 2 is the z of the first point. The new
        // boxes span z 14 .. 16, the old one 4 .. 6.
        EXPECT_GT(p.points[2], 10.0f); // both new boxes stand at z 15
        EXPECT_EQ(p.area, NAVAREA_RESTRICTED);
    }
    // A handle held twice would have been released twice and left a message here.
    EXPECT_TRUE(errors.Take().empty()); // no slot freed twice
}

TEST_F(NavObstacles, UnregisteringMarksTheOldTilesAndErasesTheRecordAtTheNextUpdate)
{
    QUADTREEACTOR* key = Key(2);
    nav.RegisterActorColliders(key, {ObBox(15, 1, 15, 2, NAVGROUP_BLOCKING)}, {}, false);
    Settle();
    ASSERT_NE(nav.FindActive(key), nullptr);
    ASSERT_TRUE(nav.DirtyTiles().empty());

    nav.UnregisterActorColliders(key);
    // The box at (15, 15) grows to 13 .. 17 on both axes and stays inside tile (1, 1). That tile
    // is marked at once, so the next update rebuilds it without the box.
    EXPECT_EQ(Tiles(nav.DirtyTiles()), (std::set<std::pair<int, int>>{{1, 1}}));
    EXPECT_NE(nav.FindActive(key), nullptr); // still in force until the update
    // One update and not Settle: the record and its prism must go when the build begins, or the
    // rebuilt tile would still contain them.
    nav.Update();
    EXPECT_EQ(nav.FindActive(key), nullptr);
    EXPECT_TRUE(nav.Prisms().empty());
    EXPECT_TRUE(nav.DirtyTiles().empty());
}

TEST_F(NavObstacles, UpdateBuildsThenAppliesOnTheNextFrameAndTellsEveryCharacterOnce)
{
    FAKEAIGAME game;
    FAKECHARACTER a, b, c;
    // The middle team stays empty, so the walk has to pass an empty list and still reach the third
    // team.
    game.teams[0] = {&a};
    game.teams[2] = {&b, &c};
    const VECTOR3 at(5, 0, 5);
    // Detour changes the salt in a tile's reference when the tile is removed, so a different
    // reference at the same place proves that the tile was replaced.
    const dtTileRef before = nav.DetourMesh()->getTileRefAt(0, 0, 0);
    ASSERT_NE(before, 0u);
    ASSERT_EQ(FlagsAt(nav, 5, 5), NAVFLAG_WALK);

    // The 3 m box grows to 2.5 .. 7.5 on both axes, so tile (0, 0) is the only one rebuilt.
    nav.RegisterActorColliders(Key(3), {ObBox(5, 0.5f, 5, 3, NAVGROUP_BLOCKING)}, {}, false);
    nav.Update(); // no worker: built here, not applied
    EXPECT_FALSE(nav.Busy());
    EXPECT_TRUE(nav.HasBuiltTiles());
    // Until the second update, queries go on using the old tile, and the characters are not told
    // of a change they could not see yet.
    EXPECT_EQ(nav.DetourMesh()->getTileRefAt(0, 0, 0), before);
    EXPECT_EQ(a.navigationChanges, 0);

    nav.Update();
    EXPECT_FALSE(nav.HasBuiltTiles());
    EXPECT_NE(nav.DetourMesh()->getTileRefAt(0, 0, 0), before);
    EXPECT_EQ(FlagsAt(nav, at.x, at.z), NAVFLAG_BLOCKED);
    // One call per character for the whole change, made when the tiles are applied.
    for (FAKECHARACTER* ch : {&a, &b, &c})
        EXPECT_EQ(ch->navigationChanges, 1);
    EXPECT_TRUE(g_TacticalDB.RefreshRequested());

    // Counters that stay at 1 show that an update with nothing to apply sends no notification.
    nav.Update(); // idle: nothing to apply
    for (FAKECHARACTER* ch : {&a, &b, &c})
        EXPECT_EQ(ch->navigationChanges, 1);
}

TEST_F(NavObstacles, SegmentsMeetActiveBoxesAndCapsulesUnlessUnseen)
{
    nav.RegisterActorColliders(Key(4), {ObBox(5, 1, 5, 2, NAVGROUP_SOLID), ObBox(15, 1, 5, 2, NAVGROUP_NOSIGHT)},
                               {ObCapsule(VECTOR3(5, 0, 15), VECTOR3(5, 2, 15), 0.5f, NAVGROUP_SOLID),
                                ObCapsule(VECTOR3(15, 0, 15), VECTOR3(15, 2, 15), 0.5f, NAVGROUP_NOSIGHT)},
                               false);
    // The two flags are the expected answers while the shapes are only registered, and after they
    // have come into force. All pending answers are false: a shape waiting for an update does not
    // block sight.
    struct CASE {
        const char* what;
        VECTOR3 a, b;
        bool pending, active;
    };
    // The capsules stand at z 15 with radius 0.5, so a line at z 15.45 passes 0.05 m inside the
    // surface and one at 15.55 as much outside. The no-sight shapes are crossed through the middle
    // and must still let the line pass.
    const CASE cases[] = {
        {"through the box", VECTOR3(2, 1, 5), VECTOR3(8, 1, 5), false, true},
        {"through the unseen box", VECTOR3(12, 1, 5), VECTOR3(18, 1, 5), false, false},
        {"within the capsule's radius", VECTOR3(2, 1, 15.45f), VECTOR3(8, 1, 15.45f), false, true},
        {"beyond the capsule's radius", VECTOR3(2, 1, 15.55f), VECTOR3(8, 1, 15.55f), false, false},
        {"through the unseen capsule", VECTOR3(12, 1, 15), VECTOR3(18, 1, 15), false, false},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(nav.IsSegmentBlocked(c.a, c.b), c.pending) << "pending: " << c.what;
    Settle();
    for (const CASE& c : cases)
        EXPECT_EQ(nav.IsSegmentBlocked(c.a, c.b), c.active) << "active: " << c.what;
}

TEST(NavTwoRooms, BlockedDoorwayCutsTheAvoidingPathUntilItGoes)
{
    ERRORCAPTURE errors;
    FAKEAIGAME game;
    NAVMESH nav;
    nav.Config().maxPolysPerTile = 128;
    LargerLevel(nav);
    ASSERT_GT(BuildAll(nav), 0);
    const VECTOR3 from(10, 0, 15), to(30, 0, 15);
    auto reaches = [&] {
        const NAVPOLYREF start = nav.FindNearestPoly(from, false), end = nav.FindNearestPoly(to, false);
        if (!start || !end)
            return false;
        const float s[3] = {from.x, from.y, from.z}, e[3] = {to.x, to.y, to.z};
        dtPolyRef path[256];
        int n = 0;
        const dtStatus st = nav.Query()->findPath(start, end, s, e, NAVMESH::GetQueryFilter(true, false), path, &n, 256);
        // Success alone is not enough: when the goal cannot be reached, findPath still succeeds
        // with a path to the nearest polygon it found and sets the partial flag. The path counts
        // only if that flag is clear and its last polygon is the goal's.
        return dtStatusSucceed(st) && !(st & DT_PARTIAL_RESULT) && n > 0 && path[n - 1] == end;
    };
    // The rooms must be connected to begin with, or the blocked result below would prove nothing
    // about the door.
    ASSERT_TRUE(reaches());
    QUADTREEACTOR* door = Key(5);
    // The box stands at x 20, halfway between the two points and on their line z 15, and spans
    // 18.75 .. 21.25 on x.
    nav.RegisterActorColliders(door, {NAVOBSTACLEBOX{Box(20, 1, 15, 2.5f, 2, 2.5f), int32_t(NAVGROUP_BLOCKING)}}, {},
                               false);
    nav.Update();
    EXPECT_TRUE(reaches()); // built, not yet applied
    nav.Update();
    EXPECT_FALSE(reaches());
    nav.UnregisterActorColliders(door);
    // The first update builds the tiles without the door, the second puts them in place; the way
    // is open only after both.
    nav.Update();
    nav.Update();
    EXPECT_TRUE(reaches());
}

// ---- Prism hull and grid

namespace bg = boost::geometry;
using BGPOINT = bg::model::d2::point_xy<double>;
using BGPOLYGON = bg::model::polygon<BGPOINT>;

// The hull's corners: points where the boundary turns (collinear points dropped).
std::set<std::pair<float, float>> Corners(const std::vector<std::pair<float, float>>& ring)
{
    std::set<std::pair<float, float>> out;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i 0, where the
        // previous point is the last one of the ring.
        const auto& a = ring[(i + n - 1) % n];
        const auto& b = ring[i];
        const auto& c = ring[(i + 1) % n];
        const double cross = double(b.first - a.first) * double(c.second - b.second) -
                             double(b.second - a.second) * double(c.first - b.first);
        // The product of both edge lengths. The cross product divided by it is the sine of the
        // turn, so the limit of 1e-6 means the same angle for long and short edges.
        const double scale = std::hypot(b.first - a.first, b.second - a.second) *
                             std::hypot(c.first - b.first, c.second - b.second);
        if (std::fabs(cross) > 1e-6 * scale)
            out.insert(b);
    }
    return out;
}

std::set<std::pair<float, float>> OracleCorners(const std::vector<float>& pts)
{
    // The hull is taken in the ground plane: x and z of each triple go in and the height at i + 1
    // is skipped.
    bg::model::multi_point<BGPOINT> mp;
    for (size_t i = 0; i < pts.size(); i += 3)
        mp.push_back(BGPOINT(pts[i], pts[i + 2]));
    BGPOLYGON hull;
    bg::convex_hull(mp, hull);
    std::vector<std::pair<float, float>> ring;
    for (const BGPOINT& p : hull.outer())
        ring.push_back({float(p.x()), float(p.y())});
    // Boost closes the ring by repeating its first point at the end. Left in, that point would
    // have a neighbour equal to itself and would not count as a corner.
    if (ring.size() > 1 && ring.front() == ring.back())
        ring.pop_back();
    return Corners(ring);
}

std::set<std::pair<float, float>> OurCorners(const std::vector<float>& pts)
{
    std::vector<std::pair<float, float>> ring;
    // PrismHull wants the number of points and not of floats, hence the division by 3. As sets,
    // the two results compare without regard to the starting point or the direction of the ring.
    for (const NAVHULLPOINT& p : PrismHull(pts.data(), int(pts.size() / 3)))
        ring.push_back({p.x, p.z});
    return Corners(ring);
}

TEST(NavPrismHull, CornersEqualBoostGeometrysHull)
{
    // A fixed seed gives the same point clouds on each run, so a failure can be repeated.
    SeedRandom(7);
    auto rnd = [] { return float(Random15()) / 32767.0f * 20.0f - 10.0f; };
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<float> pts;
        // The counts run from 3, the fewest that can form a triangle, to 42.
        const int n = 3 + trial % 40;
        for (int i = 0; i < n; ++i) {
            pts.push_back(rnd());
            pts.push_back(rnd());
            pts.push_back(rnd());
        }
        EXPECT_EQ(OurCorners(pts), OracleCorners(pts)) << "points: " << n;
    }
    // Capsule meshes, upright and tilted.
    const std::pair<VECTOR3, VECTOR3> axes[] = {
        {VECTOR3(0, 0, 0), VECTOR3(0, 2, 0)}, {VECTOR3(1, 0, 1), VECTOR3(3, 1, 2)},
        {VECTOR3(0, 1, 0), VECTOR3(4, 1, 0)}, {VECTOR3(2, 2, 2), VECTOR3(2, 2, 2)}};
    // The last axis has equal ends, so that capsule is a sphere. Mesh points that share x and z at
    // different heights fall together in the ground plane, which random points hardly ever test.
    for (const auto& [a, b] : axes) {
        CAPSULE3 c;
        c.SetFromPoints(a, b, 0.7f);
        std::vector<float> pts(kCapsuleVertexCount * 3);
        PlaceCapsuleMesh(c, pts.data());
        EXPECT_EQ(OurCorners(pts), OracleCorners(pts));
    }
}

TEST(NavPrismHull, TwentyFourHullPointsKeepEverySecond)
{
    std::vector<float> pts;
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) * 6.2831853f / 24.0f;
        // Points 15 degrees apart on a circle of radius 5, so each is a corner of the hull. The
        // heights repeat 0, 1, 2, which makes the lowest 0 and the highest 2.
        pts.insert(pts.end(), {5.0f * std::cos(a), float(i % 3), 5.0f * std::sin(a)});
    }
    const std::vector<NAVHULLPOINT> hull = PrismHull(pts.data(), 24);
    ASSERT_EQ(hull.size(), 24u);
    const NAVPRISM prism = MakePrism(pts.data(), 24, 2.0f, NAVAREA_BLOCKED);
    // A prism holds at most 12 points, so 24 are thinned with a step of 24 / 12 = 2. The second
    // point of each pair is kept: hull points 1, 3 and so on up to 23.
    ASSERT_EQ(prism.count, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(prism.points[i * 3], hull[size_t(2 * i + 1)].x) << i;
        EXPECT_EQ(prism.points[i * 3 + 2], hull[size_t(2 * i + 1)].z) << i;
        EXPECT_EQ(prism.points[i * 3 + 1], 2.0f); // the highest y
    }
    // The lowest y less the agent height passed to MakePrism.
    EXPECT_EQ(prism.lowerHeight, 0.0f - 2.0f);
}

NAVPRISM Square(float x0, float z0, float x1, float z1)
{
    // The corners go round the rectangle at height 0; only x and z matter to the grid cells.
    const float pts[] = {x0, 0, z0, x1, 0, z0, x1, 0, z1, x0, 0, z1};
    return MakePrism(pts, 4, 1.0f, NAVAREA_BLOCKED);
}

TEST(NavPrismGrid, EntriesAreUniqueRemovableAndQueriedOnce)
{
    NAVPRISMGRID grid(10.0f);
    const NAVPRISM a = Square(1, 1, 25, 5);   // cells x 0..2, z 0
    const NAVPRISM b = Square(-5, -5, 5, 15); // cells x -1..0, z -1..1
    // The number is the prism's id, and the cells follow from its bounds: a touches 3 x 1 cells
    // and b 2 x 3, so the grid holds 3 and then 9 entries. Negative coordinates round down, which
    // puts -5 in cell -1 and not in cell 0.
    grid.Add(a, 3);
    EXPECT_EQ(grid.EntryCount(), 3u);
    grid.Add(a, 3);
    EXPECT_EQ(grid.EntryCount(), 3u); // no duplicate entry
    grid.Add(b, 7);
    EXPECT_EQ(grid.EntryCount(), 9u);

    struct CASE {
        float x0, z0, x1, z1;
        std::vector<int16_t> expected;
    };
    const CASE cases[] = {
        {0, 0, 30, 30, {7, 3}},     // both, each once although they share a cell (sorted here)
        {21, 0, 29, 9, {3}},        // a's last cell only
        {-9, 11, -1, 19, {7}},      // b's corner cell
        {40, 40, 50, 50, {}},       // nothing there
        {-20, -20, 40, 40, {7, 3}}, // b's lower row is visited first
    };
    // One vector serves all queries and is compared whole, so Query must clear it first; the case
    // that expects nothing follows one that found prism 7.
    std::vector<int16_t> got;
    for (const CASE& c : cases) {
        grid.Query(c.x0, c.z0, c.x1, c.z1, got);
        // Entries of one cell come in the set's order; the first case sorts its shared cell.
        if (c.x0 == 0)
            std::sort(got.begin(), got.end(), std::greater<int16_t>());
        EXPECT_EQ(got, c.expected) << c.x0 << "," << c.z0;
    }
    // The second Add of prism a left no extra entry, so a single Remove takes out its 3 and leaves
    // the 6 of b, also in the cell they share.
    grid.Remove(a, 3);
    EXPECT_EQ(grid.EntryCount(), 6u);
    grid.Query(0, 0, 30, 30, got);
    EXPECT_EQ(got, std::vector<int16_t>{7});
    grid.Remove(b, 7);
    EXPECT_EQ(grid.EntryCount(), 0u);
}

} // namespace

namespace vossik {
// Hands out references into the mesh's own prism index and not copies, so that a test can damage a
// link in place and put it back.
struct NAVMESHTESTLINKS {
    static SAFEID& SlotHandle(NAVMESH& n, int slot) { return n.m_prismIds[size_t(slot)]; }
    static std::vector<SAFEID>& Held(NAVMESH& n, QUADTREEACTOR* key)
    {
        // Records are found by the actor's address taken as a number. The test asks after Settle,
        // when the record is in force and holds its prism.
        return n.m_obstacles[reinterpret_cast<uintptr_t>(key)].prisms;
    }
};
} // namespace vossik

namespace {

// Two actors' prisms in force; each rule of the prism index broken by hand and put back.
TEST_F(NavObstacles, ValidatePrismsFindsEveryBrokenLink)
{
    QUADTREEACTOR* one = Key(1);
    QUADTREEACTOR* two = Key(2);
    nav.RegisterActorColliders(one, {ObBox(5, 1, 5, 2, NAVGROUP_BLOCKING)}, {}, false);
    nav.RegisterActorColliders(two, {ObBox(15, 1, 15, 2, 0)}, {}, false);
    Settle();
    const char* why = nullptr;
    ASSERT_TRUE(nav.ValidatePrisms(&why)) << why;
    std::vector<SAFEID>& held = NAVMESHTESTLINKS::Held(nav, one);
    ASSERT_EQ(held.size(), 1u);
    // A copy and not a reference, because the cases overwrite the slot and need the original value
    // to restore it.
    const SAFEID first = held[0];
    // The two directions of the link: the record holds the handle, and the handle's index names
    // the slot that must remember the same handle.
    SAFEID& slot = NAVMESHTESTLINKS::SlotHandle(nav, first.index);
    std::vector<SAFEID>& other = NAVMESHTESTLINKS::Held(nav, two);
    struct CASE {
        const char* what;
        // Each mend must undo its break exactly, since the next case starts from the same mesh and
        // has to find one fault only.
        std::function<void()> breakIt, mendIt;
    };
    // Both directions are broken in turn: first the slot no longer matches the record, then a
    // record holds what it may not. The last case makes up a handle in the highest slot, far from
    // the two in use, with a serial that no prism there has.
    const CASE cases[] = {
        {"a slot forgets its handle", [&] { slot = SAFEID(); }, [&] { slot = first; }},
        {"a slot remembers another serial", [&] { ++slot.serial; }, [&] { slot = first; }},
        {"two records hold one prism", [&] { other.push_back(first); }, [&] { other.pop_back(); }},
        {"a record holds a prism that is gone",
         [&] { other.push_back(SAFEID(first.serial + 100, int16_t(NAVMESH::kMaxPrisms - 1), -1)); },
         [&] { other.pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Cleared first, so that a reason found afterwards was set by this call and not by an
        // earlier case.
        why = nullptr;
        EXPECT_FALSE(nav.ValidatePrisms(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(nav.ValidatePrisms(&why)) << c.what << ": " << why;
    }
    // The broken cases reported errors on purpose. Dropping those alone lets the final check still
    // catch a message from the ordinary removal that follows.
    errors.Forget("NAVMESH::ValidatePrisms>");
    nav.UnregisterActorColliders(one);
    Settle();
    // The index must also hold after a real removal, with one prism gone and the other still in
    // force.
    EXPECT_TRUE(nav.ValidatePrisms(&why)) << why;
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
