// Walks between random points of four built levels, the way characters follow their paths: a
// 64-polygon corridor, then each step the walls, the corners with their shortcut, the smooth
// steering direction and a move along the mesh. Every walk must arrive within three times its
// path length (10,000 pairs, each at three step lengths); the walks that once swung for ever
// where tiles meet, or stuck on a seam between tiles, are kept by name.
#include "NavLevel.h"

#include "ai/NavAgent.h"

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace vossik;
using namespace navtest;

namespace {

constexpr int kCharacterPath = 64; // what characters plan
constexpr float kRadius = 0.6f;
constexpr float kOptimizationRange = 30.0f * kRadius;
constexpr float kSteps[] = {0.05f, 0.1f, 0.2f};

// Floors have their tops at y = 0; walls are solid boxes 2 m high.
void Floor(NAVMESH& nav, float x0, float z0, float x1, float z1, float top = 0.0f)
{
    nav.AddStaticBox(Box((x0 + x1) / 2, top - 0.1f, (z0 + z1) / 2, x1 - x0, 0.2f, z1 - z0), NAVGROUP_SOLID, true);
}
void Solid(NAVMESH& nav, float x0, float z0, float x1, float z1, float height = 2.0f)
{
    nav.AddStaticBox(Box((x0 + x1) / 2, height / 2, (z0 + z1) / 2, x1 - x0, height, z1 - z0), NAVGROUP_SOLID, false);
}

struct LEVEL {
    const char* name;
    std::function<void(NAVMESH&)> build;
};

const LEVEL kLevels[] = {
    {"room with a pillar",
     [](NAVMESH& nav) {
         Floor(nav, 0, 0, 20, 20);
         Solid(nav, 9, 9, 11, 11);
     }},
    {"two rooms and a corridor",
     [](NAVMESH& nav) {
         Floor(nav, 0, 0, 16, 16);
         Floor(nav, 16, 6, 24, 10);
         Floor(nav, 24, 0, 40, 16);
         // The corridor's walls, so its polygons stop where the rooms start.
         Solid(nav, 16, 5, 24, 6);
         Solid(nav, 16, 10, 24, 11);
     }},
    {"ramp with stairs",
     [](NAVMESH& nav) {
         Floor(nav, 0, 0, 24, 20);
         // A platform 1.8 m up, reached by a ramp from the west and by six steps from the south.
         nav.AddStaticBox(Box(18, 0.9f, 12, 6, 1.8f, 8), NAVGROUP_SOLID, true);
         const float angle = std::atan2(1.8f, 8.0f) * 180.0f / 3.14159265f;
         const float length = std::hypot(8.0f, 1.8f);
         nav.AddStaticBox(OOBOX3(VECTOR3(11, 0.9f - 0.1f, 14), VECTOR3(length, 0.2f, 4),
                                 QUATERNION::FromAxisAngle(angle, VECTOR3(0, 0, 1))),
                          NAVGROUP_SOLID, true);
         for (int step = 0; step < 6; ++step) {
             const float top = 0.3f * float(step + 1);
             nav.AddStaticBox(Box(18, top / 2, 2.25f + 0.5f * float(step), 3, top, 0.5f), NAVGROUP_SOLID, true);
         }
         nav.AddStaticBox(Box(18, 0.9f, 6, 3, 1.8f, 4), NAVGROUP_SOLID, true);
     }},
    {"60 x 60 hall",
     [](NAVMESH& nav) {
         Floor(nav, 0, 0, 60, 60);
         for (int i = 0; i < 3; ++i)
             for (int j = 0; j < 3; ++j)
                 Solid(nav, 14.0f + 15.0f * float(i), 14.0f + 15.0f * float(j), 16.0f + 15.0f * float(i),
                       16.0f + 15.0f * float(j));
     }},
};

std::mt19937* g_random = nullptr;
float Frand() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(*g_random); }

struct WALK {
    VECTOR3 start, goal;
    NAVPOLYREF startRef = 0, goalRef = 0;
};

struct RESULT {
    bool planned = false; // a whole path within the characters' corridor
    bool arrived = false;
    int steps = 0, budget = 0;
    float length = 0.0f;
    VECTOR3 end;
};

// One built level and the walks on it.
struct WALKER {
    explicit WALKER(int level)
    {
        nav.Config().maxPolysPerTile = 128;
        kLevels[level].build(nav);
        built = BuildAll(nav) > 0;
        filter = *NAVMESH::GetQueryFilter(true, false);
    }

    // Random points anywhere on the mesh.
    WALK RandomWalk(std::mt19937& random)
    {
        g_random = &random;
        WALK w;
        nav.Query()->findRandomPoint(&filter, Frand, &w.startRef, &w.start.x);
        nav.Query()->findRandomPoint(&filter, Frand, &w.goalRef, &w.goal.x);
        g_random = nullptr;
        return w;
    }

    // A walk between two given points on the mesh.
    WALK Between(const VECTOR3& start, const VECTOR3& goal) const
    {
        WALK w;
        w.start = start;
        w.goal = goal;
        VECTOR3 unused;
        w.startRef = nav.FindNearestPoly(start, false, &unused);
        w.goalRef = nav.FindNearestPoly(goal, false, &unused);
        return w;
    }

    RESULT Walk(const WALK& w, float step)
    {
        RESULT r;
        dtNavMeshQuery* query = nav.Query();
        NAVAGENT agent;
        agent.Reset(w.start, w.startRef);
        int n = 0;
        const dtStatus status =
            query->findPath(w.startRef, w.goalRef, &w.start.x, &w.goal.x, &filter, agent.path, &n, kCharacterPath);
        if (dtStatusFailed(status) || (status & DT_PARTIAL_RESULT) || n <= 0 || agent.path[n - 1] != w.goalRef)
            return r;
        agent.pathCount = n;
        agent.target = w.goal;
        r.planned = true;

        float straight[NAVAGENT::kMaxPath * 3];
        int corners = 0;
        query->findStraightPath(&w.start.x, &w.goal.x, agent.path, n, straight, nullptr, nullptr, &corners,
                                NAVAGENT::kMaxPath);
        for (int i = 1; i < corners; ++i)
            r.length += std::sqrt(dtVdistSqr(&straight[3 * (i - 1)], &straight[3 * i]));
        r.budget = int(std::ceil(3.0f * r.length / step)) + 3;

        for (; r.steps <= r.budget; ++r.steps) {
            agent.UpdateWalls(query, &filter, 8.0f * kRadius);
            agent.UpdateCorners(query, &filter, kOptimizationRange);
            // At the end the last corner lies under foot and is dropped.
            const float left = agent.GetDistanceToGoal(step);
            if (agent.cornerCount == 0 || left < 0.01f) {
                r.arrived = true;
                break;
            }
            const VECTOR3 dir = agent.CalcSmoothSteerDirection();
            const float move = std::min(step, left);
            agent.MovePosition(query, &filter, VECTOR3(agent.pos.x + dir.x * move, agent.pos.y, agent.pos.z + dir.z * move));
        }
        r.end = agent.pos;
        if (r.arrived)
            r.arrived = std::hypot(agent.pos.x - w.goal.x, agent.pos.z - w.goal.z) < 0.05f;
        return r;
    }

    // Walks the pairs at every step length; returns the failures as text.
    std::vector<std::string> WalkAll(int pairs, uint32_t seed)
    {
        std::vector<std::string> failures;
        std::mt19937 random(seed);
        int planned = 0;
        for (int i = 0; i < pairs; ++i) {
            const WALK w = RandomWalk(random);
            for (float step : kSteps) {
                const RESULT r = Walk(w, step);
                if (!r.planned)
                    continue;
                ++planned;
                if (!r.arrived) {
                    char text[256];
                    std::snprintf(text, sizeof text,
                                  "pair %d step %.2f: (%.9g, %.9g, %.9g) -> (%.9g, %.9g, %.9g), %.2f m, ended at "
                                  "(%.3f, %.3f) after %d steps",
                                  i, double(step), double(w.start.x), double(w.start.y), double(w.start.z),
                                  double(w.goal.x), double(w.goal.y), double(w.goal.z), double(r.length),
                                  double(r.end.x), double(r.end.z), r.steps);
                    failures.push_back(text);
                }
            }
        }
        // Nearly every pair lies within one corridor of 64 polygons.
        EXPECT_GT(planned, pairs * 3 * 9 / 10);
        return failures;
    }

    NAVMESH nav;
    dtQueryFilter filter;
    bool built = false;
};

class NavWalks : public ::testing::TestWithParam<int> {};

TEST_P(NavWalks, EveryWalkArrives)
{
    WALKER walker(GetParam());
    ASSERT_TRUE(walker.built);
    const std::vector<std::string> failures = walker.WalkAll(2500, 77u + uint32_t(GetParam()));
    for (size_t i = 0; i < failures.size() && i < 20; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " walks failed";
}

INSTANTIATE_TEST_SUITE_P(Levels, NavWalks, ::testing::Range(0, int(std::size(kLevels))),
                         [](const auto& info) { return "level" + std::to_string(info.index); });

// Walks from the random runs that once failed, each for one fault.
TEST(NavWalkCases, WalksThatOnceFailedArrive)
{
    const struct {
        const char* what;
        int level;
        VECTOR3 start, goal;
        float step;
    } kCases[] = {
        // A shortcut that changed the corridor, the corners kept from before it: the first lay
        // behind the agent, which had just stepped across the point where four tiles meet.
        {"stale corners after a shortcut", 3, {13.6707029f, 0.100000009f, 2.03324175f},
         {47.5892601f, 0.100000009f, 50.5620918f}, 0.2f},
        {"stale corners after a shortcut", 3, {52.4981194f, 0.100000009f, 36.1899834f},
         {2.76573443f, 0.100000009f, 52.6817474f}, 0.1f},
        // Across the four-tile point the move went round it the other way than the corridor,
        // which then led back round the point from a polygon bordering the way on.
        {"corridor left round a tile corner", 3, {2.53678727f, 0.100000009f, 58.1081772f},
         {40.4512138f, 0.100000009f, 39.2033463f}, 0.1f},
        // Along a tile seam whose edge borders the other tile only in part: the move stayed put,
        {"move along a seam", 2, {19.4638329f, 1.9000001f, 10.7483044f}, {21.1010399f, 0.100000009f, 6.9043932f},
         0.1f},
        // or jumped back to the nearest wall of the other tile.
        {"move past a seam", 2, {19.3652916f, 1.9000001f, 13.401557f}, {9.19969559f, 0.100000009f, 2.31077266f},
         0.05f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WALKER walker(c.level);
        ASSERT_TRUE(walker.built);
        const WALK w = walker.Between(c.start, c.goal);
        ASSERT_NE(w.startRef, 0u);
        ASSERT_NE(w.goalRef, 0u);
        const RESULT r = walker.Walk(w, c.step);
        ASSERT_TRUE(r.planned);
        EXPECT_TRUE(r.arrived) << "ended at (" << r.end.x << ", " << r.end.z << ") after " << r.steps << " of "
                               << r.budget << " steps";
    }
}

} // namespace
