/*
 * Tests path following in two stages: corridor and corner arithmetic on hand-filled NAVAGENT
 * fields, then steering on a built mesh. The first tests write path, corners, flags and counts
 * directly, call a method and compare with values worked out by hand or with DetourCrowd's
 * functions. The NavAgentOnMesh tests build the small level, snap an agent to its nearest polygon
 * and let mesh queries fill the corners. A steering frame updates walls and corners, reads
 * distance and direction from those corners, and moves last.
 */
#include "NavLevel.h"

#include "ai/NavAgent.h"
#include "platform/Random.h"

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>
#include <DetourPathCorridor.h>

#include <cmath>
#include <vector>

using namespace vossik;
using namespace navtest;

namespace {

// Random corridors against DetourCrowd's own merges: lengths 0-256, polygons drawn from a
// small pool (shared, repeated) or from disjoint pools, the 256 cap reached often.
TEST(NavAgentCorridorTest, MergesEqualDetourCrowd)
{
    SeedRandom(5);
    auto pick = [](int n) { return n > 0 ? Random15() % n : 0; };
    for (int round = 0; round < 10000; ++round) {
        // Mode 0 draws from only 8 polygons, which forces repeats; mode 2 gives path and visited
        // nothing in common; mode 3 allows visited lists of up to 256, enough to fill the corridor
        // alone.
        const int mode = round % 4;
        const int npath = round % 17 == 0 ? 256 : pick(257);
        const int nvisited = mode == 3 ? pick(257) : pick(33);
        // The path buffer has 256 entries whatever npath is, since a merge can lengthen the
        // corridor in place. visited gets at least one element so that data() points at storage
        // when nvisited is 0.
        std::vector<NAVPOLYREF> path(256), visited(size_t(std::max(nvisited, 1)));
        const int pool = mode == 0 ? 8 : 300;
        for (int i = 0; i < npath; ++i)
            path[size_t(i)] = NAVPOLYREF(1 + pick(pool));
        for (int i = 0; i < nvisited; ++i)
            visited[size_t(i)] = NAVPOLYREF(mode == 2 ? 1000 + pick(pool) : 1 + pick(pool)); // mode 2: disjoint

        std::vector<NAVPOLYREF> mine = path, theirs = path;
        int nm = NAVAGENT::MergeStartMoved(mine.data(), npath, 256, visited.data(), nvisited);
        int nt = dtMergeCorridorStartMoved(theirs.data(), npath, 256, visited.data(), nvisited);
        ASSERT_EQ(nm, nt) << "moved, round " << round;
        ASSERT_TRUE(std::equal(mine.begin(), mine.begin() + nm, theirs.begin())) << "moved, round " << round;

        // Both copies start again from the untouched path; otherwise the shortcut merge would be
        // fed the result of the moved merge.
        mine = path;
        theirs = path;
        nm = NAVAGENT::MergeStartShortcut(mine.data(), npath, 256, visited.data(), nvisited);
        nt = dtMergeCorridorStartShortcut(theirs.data(), npath, 256, visited.data(), nvisited);
        ASSERT_EQ(nm, nt) << "shortcut, round " << round;
        ASSERT_TRUE(std::equal(mine.begin(), mine.begin() + nm, theirs.begin())) << "shortcut, round " << round;
    }
}

TEST(NavAgentCorridorTest, FullCorridorGainingVisitedPolygonsKeeps256)
{
    NAVAGENT agent;
    for (int i = 0; i < 256; ++i)
        agent.path[i] = NAVPOLYREF(100 + i);
    agent.pathCount = 256;
    const NAVPOLYREF visited[] = {100, 7, 8, 9}; // moved from the first polygon through three new ones
    // The visited polygons go in front in reverse, the latest first: 9, 8, 7, then 100 from the
    // old corridor. That adds three entries, so old entry i lands at i + 3 and slot 255 holds 100
    // + 252 = 352, while 353 to 355 fall off the end.
    agent.FixupCorridor(visited, 4);
    EXPECT_EQ(agent.pathCount, 256);
    EXPECT_EQ(agent.path[0], 9u);
    EXPECT_EQ(agent.path[2], 7u);
    EXPECT_EQ(agent.path[3], 100u);
    EXPECT_EQ(agent.path[4], 101u);
    EXPECT_EQ(agent.path[255], 352u); // the old tail cut by three
}

TEST(NavAgentCorridorTest, LeftCorridorRejoinsAtTheFurthestNeighbour)
{
    const struct {
        const char* what;
        std::vector<NAVPOLYREF> path, neighbours, expected;
    } kCases[] = {
        {"round a tile corner and back into the tile", {5, 4, 3, 2, 1, 6, 7, 8}, {4, 6, 9}, {5, 6, 7, 8}},
        {"the furthest neighbour wins", {5, 4, 3, 6, 7}, {3, 7}, {5, 7}},
        {"the next entry is no detour", {5, 4, 3}, {4}, {5, 4, 3}},
        {"no neighbour on the corridor", {5, 4, 3}, {9}, {5, 4, 3}},
        {"too short to cut", {5, 4}, {4}, {5, 4}},
    };
    for (const auto& c : kCases) {
        std::vector<NAVPOLYREF> path = c.path;
        // Keeps the first polygon, finds the last corridor entry that is also a neighbour and
        // closes the gap in place, returning the new length. In the first case 4 is at index 1 and
        // 6 at index 5; the further one wins, so 4, 3, 2, 1 go. A match at index 1 leaves nothing
        // to cut.
        const int n = NAVAGENT::CutToNeighbour(path.data(), int(path.size()), c.neighbours.data(), int(c.neighbours.size()));
        EXPECT_EQ(std::vector<NAVPOLYREF>(path.begin(), path.begin() + n), c.expected) << c.what;
    }
}

TEST(NavAgentTest, DistanceToGoalNeedsTheEndFlag)
{
    NAVAGENT agent;
    agent.pos = VECTOR3(1, 0, 1);
    EXPECT_EQ(agent.GetDistanceToGoal(5.0f), 5.0f); // no corners
    agent.cornerCount = 2;
    agent.corners[0] = VECTOR3(2, 0, 1);
    agent.corners[1] = VECTOR3(1, 7, 4); // 3 away in x-z
    const struct {
        uint8_t flags;
        float range, expected;
    } kCases[] = {
        {NAVAGENT::CORNER_END, 5.0f, 3.0f},     {0, 5.0f, 5.0f},
        {NAVAGENT::CORNER_OFFMESH, 5.0f, 3.0f}, {NAVAGENT::CORNER_END, 2.0f, 2.0f},
    };
    // The last corner decides. From (1, 1) to (1, 4) in x-z is 3, whatever the height of 7.
    // Without an end or off-mesh flag on that corner the full range comes back, and a range of 2
    // caps the 3.
    for (const auto& c : kCases) {
        agent.cornerFlags[1] = c.flags;
        EXPECT_FLOAT_EQ(agent.GetDistanceToGoal(c.range), c.expected) << int(c.flags);
    }
}

TEST(NavAgentTest, ShortcutGoalIsPulledInBySquares)
{
    const VECTOR3 pos(1, 0, 1);
    // The offset (20, 4, 0) is scaled by 100 / 400 = 0.25, so x is 1 + 5 and y is 0 + 1. Height is
    // scaled too but does not count towards the distance; if it did, the divisor would be 416.
    const VECTOR3 far = NAVAGENT::ShortcutGoal(pos, VECTOR3(21, 4, 1), 10.0f); // 20 away: 100 / 400
    EXPECT_FLOAT_EQ(far.x, 6.0f);
    EXPECT_FLOAT_EQ(far.y, 1.0f);
    EXPECT_FLOAT_EQ(far.z, 1.0f);
    const VECTOR3 near = NAVAGENT::ShortcutGoal(pos, VECTOR3(4, 0, 5), 10.0f);
    EXPECT_EQ(near, VECTOR3(4, 0, 5));
}

TEST(NavAgentTest, SmoothSteerDirection)
{
    NAVAGENT agent;
    EXPECT_EQ(agent.CalcSmoothSteerDirection(), VECTOR3());
    agent.cornerCount = 1;
    agent.corners[0] = VECTOR3(3, 5, 4); // y is ignored
    VECTOR3 d = agent.CalcSmoothSteerDirection();
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
    // Two corners: (4, 0) - (0, 1) * 4 * 0.5 = (4, -2).
    agent.cornerCount = 2;
    agent.corners[0] = VECTOR3(4, 0, 0);
    // The offset (0, 3) is normalised to (0, 1) before it is scaled by half the first corner's
    // distance, so how far away the second corner is has no effect.
    agent.corners[1] = VECTOR3(0, 0, 3);
    d = agent.CalcSmoothSteerDirection();
    EXPECT_FLOAT_EQ(d.x, 4.0f / std::sqrt(20.0f));
    EXPECT_FLOAT_EQ(d.z, -2.0f / std::sqrt(20.0f));
    // Corners under the agent give a zero vector, which stays zero.
    agent.pos = VECTOR3(2, 0, 2);
    agent.corners[0] = agent.pos;
    agent.corners[1] = agent.pos;
    EXPECT_EQ(agent.CalcSmoothSteerDirection(), VECTOR3());
}

TEST(NavAgentTest, TrimKeepsOffMeshCornersAndEndsAtThem)
{
    const uint8_t kOff = NAVAGENT::CORNER_OFFMESH;
    const struct {
        float firstOffset;
        uint8_t firstFlags, secondFlags;
        int count;
        float firstX; // x of the first corner kept
    } kCases[] = {
        {0.005f, 0, 0, 2, 3.0f},           // dropped: under foot
        {0.02f, 0, 0, 3, 1.02f},           // kept
        {0.005f, kOff, 0, 1, 1.005f},      // off-mesh: kept, and the corners end there
        {0.0f, 0, kOff, 1, 3.0f},          // dropped, then the list ends at the off-mesh one
    };
    for (const auto& c : kCases) {
        NAVAGENT agent;
        agent.pos = VECTOR3(1, 0, 1);
        agent.cornerCount = 3;
        agent.corners[0] = VECTOR3(1 + c.firstOffset, 5, 1);
        agent.corners[1] = VECTOR3(3, 0, 1);
        agent.corners[2] = VECTOR3(5, 0, 1);
        agent.cornerFlags[0] = c.firstFlags;
        agent.cornerFlags[1] = c.secondFlags;
        agent.cornerFlags[2] = NAVAGENT::CORNER_END;
        // Flags have to move along with the positions when the first corner is dropped. In the
        // last case the corner at x 3 slides to the front with its off-mesh flag and ends the list
        // at 1; in the first case the corners at 3 and 5 both stay.
        agent.TrimCorners();
        EXPECT_EQ(agent.cornerCount, c.count) << c.firstOffset << " " << int(c.firstFlags);
        EXPECT_FLOAT_EQ(agent.corners[0].x, c.firstX) << c.firstOffset << " " << int(c.firstFlags);
    }
}

// A corridor of two polygons with three corners and a wall; each count pushed past its array, and
// the corners run on past an off-mesh one, are seen.
TEST(NavAgentTest, ValidateFindsEveryBrokenCount)
{
    NAVAGENT agent;
    agent.Reset(VECTOR3(1, 0, 1), 7);
    agent.path[1] = 8;
    agent.pathCount = 2;
    agent.cornerCount = 3;
    agent.cornerFlags[2] = NAVAGENT::CORNER_END;
    agent.wallCount = 1;
    const char* why = nullptr;
    ASSERT_TRUE(agent.Validate(&why)) << why;
    const struct {
        const char* what;
        int32_t NAVAGENT::*count;
        int32_t value;
    } kCounts[] = {
        {"corridor past its end", &NAVAGENT::pathCount, NAVAGENT::kMaxPath + 1},
        {"negative corridor", &NAVAGENT::pathCount, -1},
        {"corners past their end", &NAVAGENT::cornerCount, NAVAGENT::kMaxCorners + 1},
        {"walls past their end", &NAVAGENT::wallCount, NAVAGENT::kMaxWalls + 1},
    };
    for (const auto& c : kCounts) {
        const int32_t kept = agent.*c.count;
        agent.*c.count = c.value;
        why = nullptr;
        EXPECT_FALSE(agent.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        agent.*c.count = kept;
        // Passing again with the old value shows that this count alone caused the refusal.
        EXPECT_TRUE(agent.Validate(&why)) << c.what << ": " << why;
    }
    // Corner 1 is now off-mesh while corner 2 still follows it, which breaks the rule that an
    // off-mesh corner comes last.
    agent.cornerFlags[1] = NAVAGENT::CORNER_OFFMESH;
    EXPECT_FALSE(agent.Validate(&why));
    agent.TrimCorners(); // ends the corners at the off-mesh one
    EXPECT_EQ(agent.cornerCount, 2);
    EXPECT_TRUE(agent.Validate(&why)) << why;
}

struct NavAgentOnMesh : ::testing::Test {
    void SetUp() override
    {
        SmallRegions(nav);
        SmallLevel(nav);
        ASSERT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
        filter = NAVMESH::GetQueryFilter(true, false);
    }
    void Place(NAVAGENT& agent, const VECTOR3& p)
    {
        VECTOR3 nearest;
        const NAVPOLYREF ref = nav.FindNearestPoly(p, false, &nearest);
        ASSERT_NE(ref, 0u);
        agent.Reset(nearest, ref);
    }
    NAVMESH nav;
    dtQueryFilter* filter = nullptr;
};

TEST_F(NavAgentOnMesh, FindCornersDropsOnlyCornersUnderfoot)
{
    const struct {
        float offset;
        int dropped;
    } kCases[] = {{0.005f, 1}, {0.02f, 0}};
    for (const auto& c : kCases) {
        NAVAGENT agent;
        Place(agent, VECTOR3(8, 0, 8));
        // Target a step away inside the same polygon: the straight path is [target].
        agent.target = VECTOR3(agent.pos.x + c.offset, agent.pos.y, agent.pos.z);
        agent.FindCorners(nav.Query());
        EXPECT_EQ(agent.cornerCount, 1 - c.dropped) << c.offset;
    }
}

TEST_F(NavAgentOnMesh, AgentSteersRoundThePillar)
{
    NAVAGENT agent;
    Place(agent, VECTOR3(2, 0, 5));
    const VECTOR3 goal(8, 0, 5); // the pillar stands between at (5, 5)
    VECTOR3 goalOnMesh;
    const NAVPOLYREF goalRef = nav.FindNearestPoly(goal, false, &goalOnMesh);
    ASSERT_NE(goalRef, 0u);
    const float start[3] = {agent.pos.x, agent.pos.y, agent.pos.z};
    const float end[3] = {goalOnMesh.x, goalOnMesh.y, goalOnMesh.z};
    int n = 0;
    // The start polygon is passed by value, so the result can overwrite the same path array. The
    // limit of 64 bounds that write, and pathCount must then be set to match.
    ASSERT_TRUE(dtStatusSucceed(nav.Query()->findPath(agent.path[0], goalRef, start, end, filter, agent.path, &n, 64)));
    agent.pathCount = n;
    agent.target = goalOnMesh;

    // A frame's step is 3 / 60 = 0.05, so 600 frames allow 30 units of travel for a goal 6 away in
    // a straight line. Only an agent that is stuck or circling runs out.
    const float radius = 0.6f, speed = 3.0f, dt = 1.0f / 60.0f;
    int frame = 0;
    for (; frame < 600; ++frame) {
        agent.UpdateWalls(nav.Query(), filter, 8.0f * radius);
        // Must come before the distance and direction below, which are read from the corners; the
        // move at the end of the frame makes them out of date again.
        agent.UpdateCorners(nav.Query(), filter, 6.0f);
        // This gives the full 1.0 while the last corner is not flagged as the end, so a mere bend
        // in the path cannot stop the loop.
        if (agent.GetDistanceToGoal(1.0f) < 0.05f)
            break;
        const VECTOR3 dir = agent.CalcSmoothSteerDirection();
        ASSERT_NEAR(dir.Length(), 1.0f, 1e-4f) << "frame " << frame;
        const float step = std::min(speed * dt, agent.GetDistanceToGoal(speed * dt));
        agent.MovePosition(nav.Query(), filter, VECTOR3(agent.pos.x + dir.x * step, agent.pos.y, agent.pos.z + dir.z * step));
        // Still on the mesh: over the corridor's first polygon.
        const float p[3] = {agent.pos.x, agent.pos.y, agent.pos.z};
        float closest[3];
        // Over the polygon, the closest point has the agent's own x and z. A sideways gap would
        // mean that path[0] no longer matches the position.
        ASSERT_TRUE(dtStatusSucceed(nav.Query()->closestPointOnPoly(agent.path[0], p, closest, nullptr)));
        ASSERT_LT(dtVdist2D(p, closest), 1e-3f) << "frame " << frame;
        ASSERT_FALSE(std::fabs(agent.pos.x - 5.0f) < 0.5f && std::fabs(agent.pos.z - 5.0f) < 0.5f) << "frame " << frame;
    }
    EXPECT_LT(frame, 600);
    EXPECT_LT(std::hypot(agent.pos.x - goalOnMesh.x, agent.pos.z - goalOnMesh.z), 0.1f);
    EXPECT_GT(agent.wallCount, 0);
}

} // namespace
