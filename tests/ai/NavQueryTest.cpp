/*
 * Checks navigation queries against Detour's own answers or geometry worked out by hand. The
 * fixture builds one mesh from a small level plus a ramp; its tests compare nearest polygons with
 * a direct Detour call, heights with the ramp's plane and random points with the polygons they
 * must lie on. Two tests do without the fixture: one queries a NAVMESH that has no mesh, the other
 * casts segments at static shapes.
 */
#include "NavLevel.h"

#include "../core/ErrorCapture.h"
#include "platform/Random.h"

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>

#include <cfloat>
#include <cmath>

using namespace vossik;
using namespace navtest;

namespace {

constexpr float kRampSlope = 0.26794919f; // tan 15 degrees

// The small level plus a walkable 15-degree ramp over x 2..8, z 8..12 (a static mesh).
void RampLevel(NAVMESH& nav)
{
    SmallLevel(nav);
    NAVSTATICMESH ramp;
    // Height grows by kRampSlope per metre from x = 2, so the far edge at x = 8 stands at 6 *
    // 0.268 = 1.61 m. The index order makes both normals point up.
    ramp.verts = {2, 0, 8, 8, 6 * kRampSlope, 8, 2, 0, 12, 8, 6 * kRampSlope, 12};
    ramp.indices = {0, 2, 1, 1, 2, 3};
    ramp.walkable = true;
    nav.AddStaticCollisionMesh(ramp);
}

struct NavQuery : ::testing::Test {
    void SetUp() override
    {
        SmallRegions(nav);
        RampLevel(nav);
        ASSERT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
    }
    ERRORCAPTURE errors;
    NAVMESH nav;
};

TEST_F(NavQuery, FilterSwitchesExcludeFlags)
{
    const struct {
        // Both switches exclude: true rejects polygons with that flag. The allowBlocked argument
        // of FindNearestPoly has the opposite sense.
        bool blocked, restricted;
        bool passGround, passBlocked, passRestricted;
    } kCases[] = {
        {false, false, true, true, true},
        {true, false, true, false, true},
        {false, true, true, true, false},
        {true, true, true, false, false},
    };
    // Detour's own rule: a polygon passes when it has an include flag and no exclude flag.
    auto passes = [](const dtQueryFilter* f, unsigned short flags) {
        return (flags & f->getIncludeFlags()) != 0 && (flags & f->getExcludeFlags()) == 0;
    };
    for (const auto& c : kCases) {
        const dtQueryFilter* f = NAVMESH::GetQueryFilter(c.blocked, c.restricted);
        EXPECT_EQ(f, NAVMESH::GetQueryFilter(c.blocked, c.restricted)); // one shared filter
        EXPECT_EQ(f->getIncludeFlags(), 0xFFFF);
        EXPECT_EQ(passes(f, NAVFLAG_WALK), c.passGround);
        EXPECT_EQ(passes(f, NAVFLAG_BLOCKED), c.passBlocked);
        // Two flags at once: WALK satisfies the include mask, yet a single excluded flag is enough
        // to reject the polygon.
        EXPECT_EQ(passes(f, NAVFLAG_WALK | NAVFLAG_RESTRICTED), c.passRestricted);
        for (int area = 0; area < DT_MAX_AREAS; ++area)
            EXPECT_EQ(f->getAreaCost(area), 1.0f);
    }
}

TEST_F(NavQuery, NearestPolyEqualsDetour)
{
    SeedRandom(3);
    dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    const float ext[3] = {1, 10, 1};
    int found = 0;
    for (int i = 0; i < 1000; ++i) {
        const float p[3] = {float(Random15()) / 32767.0f * 24.0f - 2.0f, float(Random15()) / 32767.0f * 4.0f - 1.0f,
                            float(Random15()) / 32767.0f * 24.0f - 2.0f};
        for (bool allowBlocked : {false, true}) {
            filter.setExcludeFlags(allowBlocked ? 0 : NAVFLAG_BLOCKED);
            dtPolyRef ref = 0;
            float nearest[3];
            // Detour reports success with ref 0 when no polygon lies in the search box, so misses
            // are compared as well as hits.
            ASSERT_TRUE(dtStatusSucceed(nav.Query()->findNearestPoly(p, ext, &filter, &ref, nearest)));
            EXPECT_EQ(nav.FindNearestPoly(VECTOR3(p[0], p[1], p[2]), allowBlocked), ref) << p[0] << "," << p[2];
            found += ref ? 1 : 0;
        }
    }
    EXPECT_GT(found, 1000); // most points are over the level
}

TEST_F(NavQuery, HeightOnTheRampFollowsItsPlane)
{
    // Voxel heights come in steps of cellHeight and the detail mesh may stray by its own sample
    // error, so the sum of both is allowed. At x = 5 the plane gives 3 * 0.268 = 0.80 m.
    const float tolerance = nav.Config().cellHeight + nav.BuildConfig().detailSampleMaxError;
    for (float x = 3.0f; x <= 7.0f; x += 0.5f)
        for (float z = 9.0f; z <= 11.0f; z += 0.5f) {
            float h = 0.0f;
            ASSERT_TRUE(nav.GetHeightAt(VECTOR3(x, 1, z), VECTOR3(1, 10, 1), &h)) << x << "," << z;
            EXPECT_NEAR(h, (x - 2.0f) * kRampSlope, tolerance) << x << "," << z;
        }
    // A miss must overwrite this 0 with -FLT_MAX, so that a failed query can't pass for ground at
    // height 0.
    float h = 0.0f;
    EXPECT_FALSE(nav.GetHeightAt(VECTOR3(40, 0, 40), VECTOR3(1, 10, 1), &h));
    EXPECT_EQ(h, -FLT_MAX);
    EXPECT_EQ(h, -3.4028235e38f);
}

TEST_F(NavQuery, RandomPointWithOnlyTheStartPolygonLandsInIt)
{
    SeedRandom(11);
    const VECTOR3 centre(10, 0, 2);
    const dtPolyRef start = nav.FindNearestPoly(centre, false);
    ASSERT_NE(start, 0u);
    for (int i = 0; i < 50; ++i) {
        VECTOR3 p;
        // Radius 0 keeps the search from reaching a neighbour, so the start polygon is the only
        // candidate. The point may lie anywhere in it, not just at the centre.
        ASSERT_TRUE(nav.FindRandomPointAround(centre, 0.0f, VECTOR3(1, 10, 1), &p));
        const float pos[3] = {p.x, p.y, p.z};
        float closest[3];
        bool over = false;
        ASSERT_TRUE(dtStatusSucceed(nav.Query()->closestPointOnPoly(start, pos, closest, &over)));
        // For a point inside the polygon closestPointOnPoly returns the same x and z, so the plan
        // distance is 0 apart from rounding. Height is left out of the comparison.
        EXPECT_LT(dtVdist2D(pos, closest), 1e-3f) << p.x << "," << p.z;
    }
    // Points spread over a wider circle stay on the mesh.
    for (int i = 0; i < 50; ++i) {
        VECTOR3 p;
        ASSERT_TRUE(nav.FindRandomPointAround(centre, 5.0f, VECTOR3(1, 10, 1), &p));
        EXPECT_NE(nav.FindNearestPoly(p, true), 0u);
    }
}

TEST(NavQueryNoMesh, QueriesAnswerNone)
{
    NAVMESH nav;
    VECTOR3 p;
    float h = 0.0f;
    EXPECT_EQ(nav.FindNearestPoly(VECTOR3(), true), 0u);
    EXPECT_FALSE(nav.FindRandomPointAround(VECTOR3(), 5.0f, VECTOR3(1, 10, 1), &p));
    EXPECT_FALSE(nav.GetHeightAt(VECTOR3(), VECTOR3(1, 10, 1), &h));
    EXPECT_EQ(h, -FLT_MAX);
}

TEST(NavSightTest, SegmentsMeetStaticShapesButNotUnseenOnes)
{
    // No tiles are built here: the sight calls answer from the added shapes alone.
    NAVMESH nav;
    NAVSTATICMESH wall; // vertical quad across x = 10, z 0..4, y 0..3
    wall.verts = {10, 0, 0, 10, 3, 0, 10, 0, 4, 10, 3, 4};
    wall.indices = {0, 1, 2, 1, 3, 2};
    nav.AddStaticCollisionMesh(wall);
    NAVSTATICMESH unseen = wall;
    for (size_t i = 0; i < unseen.verts.size(); i += 3)
        unseen.verts[i] = 20;
    unseen.group = NAVGROUP_NOSIGHT;
    nav.AddStaticCollisionMesh(unseen);
    // Box takes a centre and full sizes. This one spans x 29.75..30.25 and y 0..1.2, so a segment
    // at 0.5 hits it and one at 1.8 passes over.
    nav.AddStaticBox(Box(30, 0.6f, 2, 0.5f, 1.2f, 4), NAVGROUP_SOLID, false);                    // 1.2 m wall
    nav.AddStaticBox(Box(40, 1, 2, 0.5f, 2, 4), NAVGROUP_SOLID | NAVGROUP_NOSIGHT, false);       // unseen
    const struct {
        float x0, x1;
        bool blocked;
        const char* what;
    } kCases[] = {
        {8, 12, true, "static mesh"},       {18, 22, false, "mesh with 0x4000"}, {28, 32, true, "box"},
        {38, 42, false, "box with 0x4000"}, {11, 19, false, "open ground"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(nav.IsSegmentBlocked(VECTOR3(c.x0, 0.5f, 2), VECTOR3(c.x1, 0.5f, 2)), c.blocked) << c.what;
    // Over the 1.2 m wall: clear at attack height (1.8), blocked at cover height (1.0).
    EXPECT_TRUE(nav.IsClearAtAttackHeight(VECTOR3(28, 0, 2), VECTOR3(32, 0, 2)));
    EXPECT_TRUE(nav.IsBlockedAtCoverHeight(VECTOR3(28, 0, 2), VECTOR3(32, 0, 2)));
    // At 2 m this box is tall enough to block the line; only its NOSIGHT group lets it through.
    EXPECT_FALSE(nav.IsBlockedAtCoverHeight(VECTOR3(38, 0, 2), VECTOR3(42, 0, 2)));
}

} // namespace
