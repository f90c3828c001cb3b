/*
 * Tests the way from static geometry to navigation tiles: config conversion, capsule and prism
 * shapes, the chunked triangle index, the finished mesh and area erosion. The shape, index and
 * erosion tests feed small inputs to single functions and compare with separately worked geometry
 * or with Recast. Where the mesh steps are written out, the order is: add geometry, ApplyConfig,
 * GatherStaticGeometry, InitNavMesh, then BuildTile per tile. The NavBuild fixture captures
 * errors; Take hands over the messages since the last call, so tests call it right after the step
 * they judge.
 */
#include "NavLevel.h"

#include "../core/ErrorCapture.h"
#include "ai/ChunkyMesh.h"
#include "ai/NavConfig.h"
#include "ai/NavErode.h"
#include "ai/NavShapes.h"
#include "collision/Capsule3.h"
#include "platform/Random.h"

#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

using namespace vossik;
using namespace navtest;

namespace {

struct NavBuild : ::testing::Test {
    ERRORCAPTURE errors;
};

TEST(NavConfigTest, DefaultsMapToRecastCells)
{
    const NAVBUILDCONFIG b = MakeBuildConfig(NAVCONFIG{});
    EXPECT_EQ(b.walkableHeight, 14);
    EXPECT_EQ(b.walkableClimb, 6); // ceil(0.9f / 0.15f), not its floor
    EXPECT_EQ(b.walkableRadius, 2);
    EXPECT_EQ(b.maxEdgeLen, 40);
    EXPECT_EQ(b.minRegionArea, 2500);
    EXPECT_EQ(b.mergeRegionArea, 400);
    EXPECT_FLOAT_EQ(b.detailSampleDist, 1.8f);
    EXPECT_FLOAT_EQ(b.detailSampleMaxError, 0.15f);
    EXPECT_EQ(b.borderSize, 6);
    // 44 is the tile's 32 cells plus the border of 6 on both sides; 32 cells of 0.3 make the 9.6
    // checked below.
    EXPECT_EQ(b.width, 44);
    EXPECT_EQ(b.height, 44);
    EXPECT_FLOAT_EQ(float(NAVCONFIG{}.tileSize) * NAVCONFIG{}.cellSize, 9.6f);
}

TEST(NavConfigTest, DetailSampleDistanceBelowPointNineIsOff)
{
    const struct {
        float value;
        float expected;
    } kCases[] = {{0.5f, 0.0f}, {0.8999f, 0.0f}, {0.9f, 0.27f}, {6.0f, 1.8f}};
    for (const auto& c : kCases) {
        NAVCONFIG config;
        // The limit applies to the configured value, before it is multiplied by the cell size: 0.9
        // passes and becomes 0.9 * 0.3 = 0.27, while 0.8999 gives 0.
        config.detailSampleDist = c.value;
        EXPECT_FLOAT_EQ(MakeBuildConfig(config).detailSampleDist, c.expected) << c.value;
    }
}

TEST(NavShapesTest, CapsuleMeshIsClosed)
{
    const int32_t* tris = CapsuleTemplateTriangles();
    // Counts the uses of each directed edge. In a closed mesh with one winding, two triangles that
    // meet run along their common edge in opposite directions, so (a, b) and (b, a) turn up once
    // apiece. A hole or a flipped triangle breaks this.
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < kCapsuleTriangleCount; ++t)
        for (int k = 0; k < 3; ++k) {
            const int a = tris[t * 3 + k], b = tris[t * 3 + (k + 1) % 3];
            ASSERT_GE(a, 0);
            ASSERT_LT(a, kCapsuleVertexCount);
            ASSERT_NE(a, b);
            ++directed[{a, b}];
        }
    // Closed and consistently wound: every edge once in each direction.
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    EXPECT_EQ(directed.size(), size_t(kCapsuleTriangleCount) * 3);
    // Upper vertices first, all on the radius-0.5 sphere.
    const float* v = CapsuleTemplateVertices();
    for (int i = 0; i < kCapsuleVertexCount; ++i) {
        EXPECT_NEAR(std::sqrt(v[i * 3] * v[i * 3] + v[i * 3 + 1] * v[i * 3 + 1] + v[i * 3 + 2] * v[i * 3 + 2]), 0.5f,
                    1e-5f);
        if (i < 65)
            EXPECT_GE(v[i * 3 + 1], 0.0f) << i;
        else
            EXPECT_LE(v[i * 3 + 1], 0.0f) << i;
    }
}

TEST(NavShapesTest, PlacedCapsuleSpansItsSegment)
{
    CAPSULE3 c;
    c.SetFromPoints(VECTOR3(1, 2, 3), VECTOR3(1, 6, 3), 0.5f);
    float v[kCapsuleVertexCount * 3];
    PlaceCapsuleMesh(c, v);
    float lo = 1e9f, hi = -1e9f, far = 0.0f;
    for (int i = 0; i < kCapsuleVertexCount; ++i) {
        lo = std::min(lo, v[i * 3 + 1]);
        hi = std::max(hi, v[i * 3 + 1]);
        far = std::max(far, std::hypot(v[i * 3] - 1.0f, v[i * 3 + 2] - 3.0f));
    }
    EXPECT_NEAR(lo, 1.5f, 1e-5f);
    EXPECT_NEAR(hi, 6.5f, 1e-5f);
    EXPECT_NEAR(far, 0.5f, 1e-5f);
}

TEST(NavShapesTest, PrismIsTheHullOfTheBox)
{
    OOBOX3 box = Box(2, 1, 3, 2, 2, 4);
    const VECTOR3* c = box.GetCorners();
    float pts[24];
    for (int i = 0; i < 8; ++i) {
        pts[i * 3] = c[i].x;
        pts[i * 3 + 1] = c[i].y;
        pts[i * 3 + 2] = c[i].z;
    }
    // The box spans x 1 to 3, y 0 to 2 and z 1 to 5. The third argument lowers the bottom only: 0
    // - 2 = -2, while the top stays at 2.
    const NAVPRISM p = MakePrism(pts, 8, 2.0f, NAVAREA_BLOCKED);
    ASSERT_EQ(p.count, 4); // the four vertical edges fall on one x-z point each
    EXPECT_FLOAT_EQ(p.lowerHeight, -2.0f);
    EXPECT_FLOAT_EQ(p.upperHeight, 2.0f);
    std::set<std::pair<float, float>> got;
    for (int i = 0; i < p.count; ++i)
        got.insert({p.points[i * 3], p.points[i * 3 + 2]});
    EXPECT_EQ(got, (std::set<std::pair<float, float>>{{1, 1}, {1, 5}, {3, 1}, {3, 5}}));
    // A round shape keeps at most twelve points.
    float circle[40 * 3];
    // 40 points at steps of 0.157 radians stay just short of a full turn, so they are distinct and
    // their hull has far more than twelve corners before it is reduced.
    for (int i = 0; i < 40; ++i) {
        circle[i * 3] = std::cos(float(i) * 0.157f);
        circle[i * 3 + 1] = 0.0f;
        circle[i * 3 + 2] = std::sin(float(i) * 0.157f);
    }
    EXPECT_EQ(MakePrism(circle, 40, 2.0f, NAVAREA_RESTRICTED).count, 12);
}

TEST(NavChunkyMeshTest, OverlapFindsEveryTriangleOfTheRectangle)
{
    SeedRandom(7);
    auto rnd = [] { return float(Random15()) / 32767.0f; };
    const struct {
        int tris;
    } kCases[] = {{1}, {255}, {256}, {257}, {1000}, {3000}};
    for (const auto& c : kCases) {
        std::vector<float> verts;
        std::vector<int32_t> tris;
        std::vector<uint8_t> areas;
        for (int t = 0; t < c.tris; ++t) {
            const float x = rnd() * 100.0f, z = rnd() * 100.0f;
            for (int k = 0; k < 3; ++k) {
                // The index is taken before its vertex is appended. Triangles share no vertices,
                // so the three indices still identify a triangle if Build stores the triangles in
                // another order.
                tris.push_back(int32_t(verts.size() / 3));
                verts.insert(verts.end(), {x + rnd() * 3.0f, rnd(), z + rnd() * 3.0f});
            }
            areas.push_back(uint8_t(t & 63));
        }
        NAVCHUNKYMESH mesh;
        mesh.Build(verts.data(), tris.data(), areas.data(), c.tris);
        // Four nodes for every 256 triangles begun: 1 gives 4, 257 gives 8 and 3000 gives 48. This
        // also keeps the 256 ids below from running short.
        const int leafLimit = 4 * ((c.tris + 255) / 256);
        EXPECT_LE(int(mesh.Nodes().size()), leafLimit) << c.tris;
        EXPECT_LE(mesh.MaxTrisPerChunk(), 256);
        int total = 0;
        for (const auto& n : mesh.Nodes())
            total += n.index >= 0 ? n.count : 0;
        EXPECT_EQ(total, c.tris);

        for (int q = 0; q < 50; ++q) {
            const float a[2] = {rnd() * 100.0f, rnd() * 100.0f};
            const float bmin[2] = {a[0], a[1]}, bmax[2] = {a[0] + rnd() * 30.0f, a[1] + rnd() * 30.0f};
            int32_t ids[256];
            const int n = mesh.OverlappingChunks(bmin, bmax, ids, 256);
            std::multiset<std::vector<int32_t>> found;
            for (int i = 0; i < n; ++i) {
                const auto& node = mesh.Nodes()[size_t(ids[i])];
                for (int t = node.index; t < node.index + node.count; ++t)
                    found.insert({mesh.Triangles()[t * 3], mesh.Triangles()[t * 3 + 1], mesh.Triangles()[t * 3 + 2],
                                  mesh.Areas()[t]});
            }
            for (int t = 0; t < c.tris; ++t) {
                float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
                for (int k = 0; k < 3; ++k) {
                    const float* v = &verts[size_t(tris[size_t(t * 3 + k)]) * 3];
                    lo[0] = std::min(lo[0], v[0]);
                    hi[0] = std::max(hi[0], v[0]);
                    lo[1] = std::min(lo[1], v[2]);
                    hi[1] = std::max(hi[1], v[2]);
                }
                // Chunks come back whole, so found may hold triangles outside the rectangle; the
                // test only demands those whose x-z bounds overlap it. Bounds that just touch
                // count as overlapping.
                if (lo[0] > bmax[0] || hi[0] < bmin[0] || lo[1] > bmax[1] || hi[1] < bmin[1])
                    continue;
                EXPECT_EQ(found.count({tris[size_t(t * 3)], tris[size_t(t * 3 + 1)], tris[size_t(t * 3 + 2)], areas[size_t(t)]}),
                          1u)
                    << "triangle " << t << " of " << c.tris;
            }
        }
    }
}

TEST_F(NavBuild, SmallLevelAreasAndFlags)
{
    NAVMESH nav;
    SmallRegions(nav);
    SmallLevel(nav);
    EXPECT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
    EXPECT_EQ(nav.MaxTileX(), 2);
    EXPECT_EQ(nav.MaxTileZ(), 2);
    // Where the boxes overlap, restricted wins over blocked. Restricted ground keeps the walk
    // flag, whereas blocked ground loses it.
    const struct {
        float x, z;
        unsigned short flags;
        const char* what;
    } kProbes[] = {
        {10, 2, NAVFLAG_WALK, "open floor"},
        {2, 10, NAVFLAG_WALK, "open floor"},
        {5, 15, NAVFLAG_WALK | NAVFLAG_RESTRICTED, "restricted box"},
        {15, 5, NAVFLAG_BLOCKED, "blocked box"},
        {16.2f, 5, NAVFLAG_BLOCKED, "blocked box grown by the radius"},
        {15, 6.2f, NAVFLAG_BLOCKED, "blocked box grown by the radius"},
        {12.5f, 15, NAVFLAG_BLOCKED, "blocked only"},
        {15.5f, 15, NAVFLAG_WALK | NAVFLAG_RESTRICTED, "blocked and restricted overlap"},
        {17.5f, 15, NAVFLAG_WALK | NAVFLAG_RESTRICTED, "restricted only"},
    };
    for (const auto& p : kProbes)
        EXPECT_EQ(FlagsAt(nav, p.x, p.z), p.flags) << p.what << " at " << p.x << ", " << p.z;
    // The pillar is solid: no polygon on its top, the floor kept a radius away from it.
    VECTOR3 nearest;
    ASSERT_NE(nav.FindNearestPoly(VECTOR3(5, 2, 5), true, &nearest), 0u);
    EXPECT_LT(nearest.y, 0.5f);
    EXPECT_GT(std::max(std::fabs(nearest.x - 5.0f), std::fabs(nearest.z - 5.0f)), 0.5f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(NavBuild, NoStaticGeometryLeavesEveryTileEmpty)
{
    NAVMESH nav;
    nav.AddStaticBox(Box(5, 0.5f, 5, 2, 1, 2), NAVGROUP_BLOCKING, false); // a prism, no geometry
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    EXPECT_TRUE(nav.Chunks().Nodes().empty());
    ASSERT_TRUE(nav.InitNavMesh());
    // The tile limits are inclusive, hence the <=. A tile without geometry gives null data, and a
    // search on the empty mesh gives polygon 0.
    for (int x = 0; x <= nav.MaxTileX(); ++x)
        for (int z = 0; z <= nav.MaxTileZ(); ++z)
            EXPECT_EQ(nav.BuildTile(x, z).data, nullptr);
    EXPECT_EQ(nav.FindNearestPoly(VECTOR3(5, 0, 5), true), 0u);
}

TEST_F(NavBuild, TileOverThePolygonLimitIsReportedAndLeftEmpty)
{
    // Count each tile's polygons with room to spare, then lower the limit under the largest.
    std::map<std::pair<int, int>, int> polys;
    {
        // This mesh lives in its own block so that it is gone before the next one is made; two
        // alive at once would be reported as an error.
        NAVMESH nav;
        SmallRegions(nav);
        SmallLevel(nav);
        ASSERT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
        for (int i = 0; i < nav.DetourMesh()->getMaxTiles(); ++i) {
            // The cast to const picks Detour's public getTile; the non-const overload is private
            // and would otherwise be chosen. Slots that hold no tile have a null header and are
            // skipped.
            const dtMeshTile* t = static_cast<const dtNavMesh*>(nav.DetourMesh())->getTile(i);
            if (t && t->header)
                polys[{t->header->x, t->header->y}] = t->header->polyCount;
        }
    }
    ASSERT_EQ(polys.size(), size_t(kSmallLevelTilesBuilt));
    int most = 0;
    for (const auto& [tile, n] : polys)
        most = std::max(most, n);
    ASSERT_GT(most, 1);

    NAVMESH nav;
    SmallRegions(nav);
    // One below the largest count refuses just the tiles that have that count; a tile with exactly
    // most - 1 polygons still fits. It is set before ApplyConfig and InitNavMesh so that they work
    // with the lowered limit.
    nav.Config().maxPolysPerTile = most - 1;
    SmallLevel(nav);
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    ASSERT_TRUE(nav.InitNavMesh());
    errors.Take();
    for (const auto& [tile, n] : polys) {
        const NAVTILEDATA data = nav.BuildTile(tile.first, tile.second);
        const std::vector<std::string> messages = errors.Take();
        // Several tiles may share the largest count, and each of them must be refused with a
        // single message.
        if (n == most) {
            EXPECT_EQ(data.data, nullptr);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("because it has " + std::to_string(most) + " polys"), std::string::npos)
                << messages[0];
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(nav.AddTile(data)) << tile.first << "," << tile.second;
        }
    }
}

TEST_F(NavBuild, SecondNavigationMeshIsReportedAndBecomesCurrent)
{
    EXPECT_EQ(NAVMESH::Current(), nullptr);
    {
        NAVMESH first;
        EXPECT_EQ(NAVMESH::Current(), &first);
        EXPECT_TRUE(errors.Take().empty());
        {
            NAVMESH second;
            EXPECT_EQ(NAVMESH::Current(), &second);
            const auto messages = errors.Take();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("There should only be one navmesh per level!"), std::string::npos);
        }
        // The pointer does not go back to first, although first is still alive at this point.
        EXPECT_EQ(NAVMESH::Current(), nullptr); // destruction clears the pointer
    }
    EXPECT_EQ(NAVMESH::Current(), nullptr);
}

TEST_F(NavBuild, BadCollisionMeshesAreRefused)
{
    NAVMESH nav;
    // Both array sizes must be multiples of 3 and the indices must stay below verts.size() / 3.
    // Nine floats make three vertices, so index 3 is out; eight floats leave the third vertex one
    // short. An empty mesh is accepted and adds nothing.
    const struct {
        std::vector<float> verts;
        std::vector<uint16_t> indices;
        bool accepted;
    } kCases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}, true},
        {{0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 3}, false}, // index past the vertices
        {{0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1}, false},    // part triangle
        {{0, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 2}, false},    // part vertex
        {{}, {}, true},
    };
    for (const auto& c : kCases) {
        NAVSTATICMESH mesh;
        mesh.verts = c.verts;
        mesh.indices = c.indices;
        EXPECT_EQ(nav.AddStaticCollisionMesh(mesh), c.accepted);
        EXPECT_EQ(errors.Take().size(), c.accepted ? 0u : 1u);
    }
    nav.ApplyConfig();
    nav.GatherStaticGeometry(); // only the good ones: no read past a mesh
    EXPECT_EQ(nav.InputVerts().size(), 9u);
}

TEST_F(NavBuild, ObstacleKeysAreWholePointers)
{
    NAVMESH nav;
    // Two addresses that agree in their low 32 bits.
    auto* a = reinterpret_cast<QUADTREEACTOR*>(uintptr_t(0x100001000));
    auto* b = reinterpret_cast<QUADTREEACTOR*>(uintptr_t(0x200001000));
    nav.RegisterActorColliders(a, {}, {}, true);
    nav.RegisterActorColliders(b, {}, {}, false);
    ASSERT_NE(nav.Find(a), nullptr);
    ASSERT_NE(nav.Find(b), nullptr);
    EXPECT_TRUE(nav.Find(a)->floor);
    EXPECT_FALSE(nav.Find(b)->floor);
}

// Erosion on a flat 20 x 20 cell floor, with and without a blocked cell in the middle.
struct ErodeFixture {
    rcContext ctx{false};
    rcHeightfield* hf = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    ErodeFixture()
    {
        // 20 cells of 0.3 cover the 6 x 6 floor and the two triangles fill it, which gives one
        // span per cell, 400 in total.
        const float bmin[3] = {0, -1, 0}, bmax[3] = {6, 1, 6};
        rcCreateHeightfield(&ctx, *hf, 20, 20, bmin, bmax, 0.3f, 0.15f);
        const float v[] = {0, 0, 0, 6, 0, 0, 0, 0, 6, 6, 0, 6};
        const int t[] = {0, 2, 1, 1, 2, 3};
        const unsigned char areas[] = {RC_WALKABLE_AREA, RC_WALKABLE_AREA};
        rcRasterizeTriangles(&ctx, v, 4, t, areas, 2, *hf, 1);
        rcBuildCompactHeightfield(&ctx, 14, 6, *hf, *chf);
    }
    ~ErodeFixture()
    {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
    }
    // index is the cell's first span, which on this single-layer floor is its only one. The
    // reference points into the heightfield, so a test can also write an area through it before
    // eroding.
    unsigned char& Area(int x, int z) { return chf->areas[chf->cells[x + z * chf->width].index]; }
};

TEST(NavErodeTest, FirstPassEqualsRecast)
{
    for (int radius : {1, 2, 3}) {
        ErodeFixture mine, theirs;
        ASSERT_EQ(mine.chf->spanCount, 400);
        // No blocked cell is set here, so only the shrinking from the floor's edges is at work,
        // and the result has to match Recast span by span.
        ASSERT_TRUE(ErodeWalkableArea(radius, *mine.chf));
        ASSERT_TRUE(rcErodeWalkableArea(&theirs.ctx, radius, *theirs.chf));
        for (int i = 0; i < mine.chf->spanCount; ++i)
            EXPECT_EQ(mine.chf->areas[i], theirs.chf->areas[i]) << "radius " << radius << " span " << i;
    }
}

TEST(NavErodeTest, BlockedAreaGrowsByTheRadius)
{
    ErodeFixture f;
    f.Area(10, 10) = NAVAREA_BLOCKED;
    // Distances add 2 for an orthogonal step and 3 for a diagonal one, starting from 0 at the
    // spans directly beside the blocked cell. A span turns blocked below 2 * radius = 4. Cell (10,
    // 10) lies far enough inside that the eroded rim plays no part.
    ASSERT_TRUE(ErodeWalkableArea(2, *f.chf));
    const struct {
        int dx, dz;
        unsigned char area;
    } kCases[] = {
        {0, 0, NAVAREA_BLOCKED}, {1, 0, NAVAREA_BLOCKED},     // next to it
        {2, 0, NAVAREA_BLOCKED}, {0, -2, NAVAREA_BLOCKED},    // one orthogonal step beyond: 2
        {2, 1, NAVAREA_BLOCKED}, {-1, 2, NAVAREA_BLOCKED},    // one diagonal step beyond: 3
        {3, 0, RC_WALKABLE_AREA}, {0, 3, RC_WALKABLE_AREA},   // two orthogonal steps beyond: 4
        {2, 2, RC_WALKABLE_AREA},                             // a diagonal and an orthogonal step: 5
    };
    for (const auto& c : kCases)
        EXPECT_EQ(f.Area(10 + c.dx, 10 + c.dz), c.area) << c.dx << "," << c.dz;
    // The rim the first pass eroded (x 0 and 1) turns blocked where the blocked area reaches it
    // through a span that kept its area.
    ErodeFixture edge;
    edge.Area(3, 10) = NAVAREA_BLOCKED;
    ASSERT_TRUE(ErodeWalkableArea(2, *edge.chf));
    // (2, 10) is beside the blocked cell, at distance 0. (1, 10) is one step further, at 2, and
    // turns blocked although the first pass had cleared it. (0, 10) is at 4 and stays null, and
    // (1, 5) is too far along the rim.
    EXPECT_EQ(edge.Area(2, 10), NAVAREA_BLOCKED);
    EXPECT_EQ(edge.Area(1, 10), NAVAREA_BLOCKED);
    EXPECT_EQ(edge.Area(0, 10), RC_NULL_AREA);
    EXPECT_EQ(edge.Area(1, 5), RC_NULL_AREA);
}

} // namespace
