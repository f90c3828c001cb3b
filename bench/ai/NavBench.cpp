// The navigation mesh beside the same Recast and Detour work done directly: tile builds, path
// queries, agents' frames, and the tactical best-point query.
#include "NavReference.h"

#include "ai/NavAgent.h"
#include "ai/TacticalDB.h"
#include "platform/Random.h"

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace vossik;
using namespace navtest;

namespace {

// The mesh that the tile, path, agent and file benchmarks share. The polygon limit is set before
// the level is filled in and built, so the tiles are made under it. The later benchmarks empty and
// refill this same mesh, so anything kept from it, such as a polygon reference, must not outlive
// the benchmark that took it.
struct LEVEL {
    LEVEL()
    {
        nav.Config().maxPolysPerTile = 128;
        LargerLevel(nav);
        BuildAll(nav);
    }
    NAVMESH nav;
};

// Built at the first call, which the benchmarks make ahead of their timed loop.
LEVEL& Level()
{
    static LEVEL s_level;
    return s_level;
}

// Both ends can occur: Rnd(1, 39) gives 1 for a random 0 and 39 for 32767.
float Rnd(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

void BM_BuildTile(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    for (auto _ : state)
        for (int x = 0; x <= nav.MaxTileX(); ++x)
            for (int z = 0; z <= nav.MaxTileZ(); ++z) {
                NAVTILEDATA t = nav.BuildTile(x, z);
                // The tile is not added to the mesh, so its data still belongs to the caller and
                // would leak on each pass.
                dtFree(t.data);
            }
    // The largest indices are inclusive, hence the + 1: maxima of 3 and 2 mean 4 x 3 = 12 tiles
    // per iteration.
    state.SetItemsProcessed(state.iterations() * (nav.MaxTileX() + 1) * (nav.MaxTileZ() + 1));
}
BENCHMARK(BM_BuildTile)->Unit(benchmark::kMillisecond);

// The same walk over the same tiles as BM_BuildTile, with the reference builder in place of the
// mesh's own.
void BM_ReferenceTile(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    for (auto _ : state)
        for (int x = 0; x <= nav.MaxTileX(); ++x)
            for (int z = 0; z <= nav.MaxTileZ(); ++z) {
                NAVTILEDATA t = ReferenceTile(nav, x, z);
                dtFree(t.data);
            }
    state.SetItemsProcessed(state.iterations() * (nav.MaxTileX() + 1) * (nav.MaxTileZ() + 1));
}
BENCHMARK(BM_ReferenceTile)->Unit(benchmark::kMillisecond);

// Start and goal alternate, so query i uses points 2i and 2i + 1. Seeding here gives both path
// benchmarks the same 1000 pairs.
std::vector<VECTOR3> PathEnds()
{
    SeedRandom(9);
    std::vector<VECTOR3> ends;
    for (int i = 0; i < 2000; ++i)
        ends.emplace_back(Rnd(1, 39), 0.0f, Rnd(1, 29));
    return ends;
}

void BM_Paths(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    const std::vector<VECTOR3> ends = PathEnds();
    dtQueryFilter* filter = NAVMESH::GetQueryFilter(true, false);
    NAVAGENT agent;
    for (auto _ : state)
        for (size_t i = 0; i < 1000; ++i) {
            VECTOR3 a, b;
            const NAVPOLYREF ra = nav.FindNearestPoly(ends[i * 2], false, &a);
            const NAVPOLYREF rb = nav.FindNearestPoly(ends[i * 2 + 1], false, &b);
            // A zero reference means that no polygon was found near the point. Such a pair is
            // dropped, here and in the direct version.
            if (!ra || !rb)
                continue;
            // Resets the agent at its start before the path, its count and the target are written
            // over what Reset leaves.
            agent.Reset(a, ra);
            const float s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
            int n = 0;
            // At most 64 polygons are stored; a longer route is cut there.
            nav.Query()->findPath(ra, rb, s, e, filter, agent.path, &n, 64);
            agent.pathCount = n;
            agent.target = b;
            agent.FindCorners(nav.Query());
            benchmark::DoNotOptimize(agent.cornerCount);
        }
}
BENCHMARK(BM_Paths)->Unit(benchmark::kMillisecond);

void BM_PathsDirect(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    const std::vector<VECTOR3> ends = PathEnds();
    dtQueryFilter filter;
    filter.setExcludeFlags(NAVFLAG_BLOCKED);
    // Half sizes of the search box: 1 unit to each side, 10 up and down.
    const float ext[3] = {1, 10, 1};
    dtPolyRef path[64];
    // Room for four corners of three floats, matching the limit of 4 passed to findStraightPath.
    float corners[12];
    unsigned char flags[4];
    dtPolyRef polys[4];
    for (auto _ : state)
        for (size_t i = 0; i < 1000; ++i) {
            const float pa[3] = {ends[i * 2].x, ends[i * 2].y, ends[i * 2].z};
            const float pb[3] = {ends[i * 2 + 1].x, ends[i * 2 + 1].y, ends[i * 2 + 1].z};
            dtPolyRef ra = 0, rb = 0;
            float a[3], b[3];
            nav.Query()->findNearestPoly(pa, ext, &filter, &ra, a);
            nav.Query()->findNearestPoly(pb, ext, &filter, &rb, b);
            if (!ra || !rb)
                continue;
            int n = 0, nc = 0;
            nav.Query()->findPath(ra, rb, a, b, &filter, path, &n, 64);
            nav.Query()->findStraightPath(a, b, path, n, corners, flags, polys, &nc, 4);
            benchmark::DoNotOptimize(nc);
        }
}
BENCHMARK(BM_PathsDirect)->Unit(benchmark::kMillisecond);

// 100 agents walking to random goals; one frame each iteration.
struct AGENTS {
    explicit AGENTS(NAVMESH& nav)
    {
        // The three benchmarks that create this set start from the same seed, and so from the same
        // agents and goals.
        SeedRandom(21);
        dtQueryFilter* filter = NAVMESH::GetQueryFilter(true, false);
        // Draws again whenever either end misses the mesh, so exactly 100 agents result. It needs
        // a mesh with walkable polygons, or it would not end.
        while (agents.size() < 100) {
            VECTOR3 a, b;
            const NAVPOLYREF ra = nav.FindNearestPoly(VECTOR3(Rnd(1, 39), 0, Rnd(1, 29)), false, &a);
            const NAVPOLYREF rb = nav.FindNearestPoly(VECTOR3(Rnd(1, 39), 0, Rnd(1, 29)), false, &b);
            if (!ra || !rb)
                continue;
            NAVAGENT agent;
            agent.Reset(a, ra);
            const float s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
            int n = 0;
            nav.Query()->findPath(ra, rb, s, e, filter, agent.path, &n, 64);
            agent.pathCount = n;
            agent.target = b;
            agents.push_back(agent);
        }
    }
    std::vector<NAVAGENT> agents;
};

// One frame per agent: gather the walls, refresh the corners, steer, move. The agents are not put
// back between iterations, so each frame starts from the positions and paths the last one left.
void BM_AgentsFrame(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    AGENTS set(nav);
    dtQueryFilter* filter = NAVMESH::GetQueryFilter(true, false);
    for (auto _ : state)
        for (NAVAGENT& a : set.agents) {
            a.wallCentre = VECTOR3(1e6f, 0, 1e6f); // walls every frame
            a.UpdateWalls(nav.Query(), filter, 4.8f);
            a.UpdateCorners(nav.Query(), filter, 6.0f);
            const VECTOR3 d = a.CalcSmoothSteerDirection();
            // A direction of length 1 gives 0.05 units per frame, 3 units a second at 60 frames,
            // the same as maxSpeed in the crowd benchmark.
            a.MovePosition(nav.Query(), filter, VECTOR3(a.pos.x + d.x * 0.05f, a.pos.y, a.pos.z + d.z * 0.05f));
        }
}
BENCHMARK(BM_AgentsFrame)->Unit(benchmark::kMicrosecond);

// Detour queries of the same kinds, called directly. The agents are only read here, so each
// iteration repeats the same queries from the starting positions.
void BM_AgentsFrameDirect(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    AGENTS set(nav);
    dtQueryFilter filter;
    filter.setExcludeFlags(NAVFLAG_BLOCKED);
    dtNavMeshQuery* q = nav.Query();
    for (auto _ : state)
        for (NAVAGENT& a : set.agents) {
            const float p[3] = {a.pos.x, a.pos.y, a.pos.z};
            dtPolyRef polys[32], parents[32];
            int n = 0;
            q->findLocalNeighbourhood(a.path[0], p, 4.8f, &filter, polys, parents, &n, 32);
            // Twelve segments of two points, six floats each. The buffer is reused for each
            // polygon, as the segments themselves are not needed.
            float segs[72];
            for (int i = 0; i < n; ++i) {
                int ns = 0;
                q->getPolyWallSegments(polys[i], &filter, segs, nullptr, &ns, 12);
            }
            float corners[12];
            unsigned char flags[4];
            dtPolyRef cpolys[4];
            int nc = 0;
            const float t[3] = {a.target.x, a.target.y, a.target.z};
            q->findStraightPath(p, t, a.path, a.pathCount, corners, flags, cpolys, &nc, 4);
            // The first corner is the start itself, so the ray goes to the second one, whose
            // coordinates begin at index 3. With a single corner there is nothing ahead to aim at.
            if (nc > 1) {
                float hit = 0.0f, normal[3];
                dtPolyRef rpolys[32];
                int nr = 0;
                q->raycast(a.path[0], p, &corners[3], &filter, &hit, normal, rpolys, &nr, 32);
            }
            float result[3];
            dtPolyRef visited[16];
            int nv = 0;
            const float to[3] = {p[0] + 0.01f, p[1], p[2]};
            q->moveAlongSurface(a.path[0], p, to, &filter, result, visited, &nv, 16);
            benchmark::DoNotOptimize(result[0]);
        }
}
BENCHMARK(BM_AgentsFrameDirect)->Unit(benchmark::kMicrosecond);

void BM_CrowdUpdate(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    AGENTS set(nav);
    // Memory from dtAllocCrowd has to go back through dtFreeCrowd, hence the custom deleter.
    std::unique_ptr<dtCrowd, void (*)(dtCrowd*)> crowd(dtAllocCrowd(), dtFreeCrowd);
    crowd->init(100, 0.6f, nav.DetourMesh());
    dtCrowdAgentParams params{};
    params.radius = 0.6f;
    params.height = 2.0f;
    params.maxAcceleration = 8.0f;
    params.maxSpeed = 3.0f;
    params.collisionQueryRange = 4.8f;
    params.pathOptimizationRange = 6.0f;
    // Neither separation nor obstacle avoidance is switched on, so their cost is not part of the
    // comparison.
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    for (NAVAGENT& a : set.agents) {
        const float p[3] = {a.pos.x, a.pos.y, a.pos.z}, t[3] = {a.target.x, a.target.y, a.target.z};
        const int id = crowd->addAgent(p, &params);
        // The last polygon of the agent's path serves as the goal's polygon. A negative id means
        // that the crowd had no room for the agent.
        if (id >= 0)
            crowd->requestMoveTarget(id, a.path[a.pathCount - 1], t);
    }
    for (auto _ : state)
        crowd->update(1.0f / 60.0f, nullptr);
}
BENCHMARK(BM_CrowdUpdate)->Unit(benchmark::kMicrosecond);

// Nine cells of 50 points, lists of 20, 4 threats, 4 friends.
void BM_FindBestPoint(benchmark::State& state)
{
    SeedRandom(33);
    TACTICALDB db;
    db.Init(3, 3, 0, 0, 30, 30);
    std::vector<TACTICALPOINT*> points;
    // Three by three cells over 30 x 30 units are 10 units wide. Cell 5 is column 2, row 1, so its
    // points fall in x 20 to 30 and z 10 to 20.
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < 50; ++i)
            points.push_back(db.AddPoint(VECTOR3(float(c % 3) * 10 + Rnd(0, 10), 0, float(c / 3) * 10 + Rnd(0, 10))));
    for (TACTICALPOINT* p : points)
        for (int i = 0; i < 20; ++i) {
            p->attackPoints.push_back(points[size_t(Random15()) % points.size()]);
            p->coverPoints.push_back(points[size_t(Random15()) % points.size()]);
        }
    TACTICALQUERY q;
    // Point 200 is the first of cell 4, the middle of the grid, which has neighbours on all sides.
    q.center = points[200];
    q.desiredRange = 8;
    q.inDesiredRangeScore = 1;
    q.desiredSquadRange = 10;
    q.inDesiredSquadRangeScore = 1;
    q.friendProximityPenalty = 2;
    for (int i = 0; i < 4; ++i) {
        // Friends are points 0, 37, 74 and 111, threats 100, 153, 206 and 259. Both sets are thus
        // spread over several cells and stay within the 450 points.
        q.friends.push_back(points[size_t(i * 37)]);
        q.threats.push_back(points[size_t(100 + i * 53)]);
    }
    q.fightingRangeMin = 2;
    q.fightingRangeMax = 12;
    q.primaryThreatAttackScore = q.primaryThreatCoverScore = q.primaryThreatInRangeScore = 1;
    q.secondaryThreatCoverScore = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.FindBestPoint(q));
}
BENCHMARK(BM_FindBestPoint)->Unit(benchmark::kMicrosecond);

// ---- Navigation file and run-time rebuilds

// The larger level's file, written once.
const std::vector<uint8_t>& LevelFile()
{
    static const std::vector<uint8_t> s_file = Level().nav.WriteNavFile();
    return s_file;
}

// Reading the file: checks, swaps and adds, into a fresh grid each time.
void BM_LoadNavFile(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    // Fetched ahead of the loop, so that writing the file is not timed and happens before the grid
    // is emptied.
    const std::vector<uint8_t>& file = LevelFile();
    for (auto _ : state) {
        state.PauseTiming();
        nav.InitNavMesh();
        state.ResumeTiming();
        if (!nav.ReadNavFile(file.data(), file.size()))
            state.SkipWithError("file refused");
    }
}
BENCHMARK(BM_LoadNavFile)->Unit(benchmark::kMicrosecond);

// The same tiles handed to Detour as they are in memory: a copy and addTile each.
void BM_AddTilesPlain(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    nav.InitNavMesh();
    nav.ReadNavFile(LevelFile().data(), LevelFile().size());
    // Copies of the tiles' bytes, taken before the loop renews the grid that holds the originals.
    // Grid places without a tile are passed over.
    std::vector<std::vector<unsigned char>> tiles;
    for (int x = 0; x <= nav.MaxTileX(); ++x)
        for (int z = 0; z <= nav.MaxTileZ(); ++z)
            if (const dtMeshTile* t = nav.DetourMesh()->getTileAt(x, z, 0))
                tiles.emplace_back(t->data, t->data + t->dataSize);
    for (auto _ : state) {
        state.PauseTiming();
        nav.InitNavMesh();
        state.ResumeTiming();
        for (const auto& t : tiles) {
            // DT_TILE_FREE_DATA hands the block to the mesh, which frees it with Detour's
            // allocator. Each tile therefore needs a fresh block from dtAlloc, and the vectors'
            // own memory could not be passed.
            auto* data = static_cast<unsigned char*>(dtAlloc(int(t.size()), DT_ALLOC_PERM));
            std::memcpy(data, t.data(), t.size());
            nav.DetourMesh()->addTile(data, int(t.size()), DT_TILE_FREE_DATA, 0, nullptr);
        }
    }
}
BENCHMARK(BM_AddTilesPlain)->Unit(benchmark::kMicrosecond);

// Frames at 60 Hz from an obstacle's registration to its tiles swapped in, with the worker.
// Argument: 1 for a box inside one tile, 4 for one across a tile corner.
void BM_FramesToApply(benchmark::State& state)
{
    NAVMESH& nav = Level().nav;
    nav.InitNavMesh();
    nav.ReadNavFile(LevelFile().data(), LevelFile().size());
    NAVMESH::StartUpdateThread();
    // The corner case sits at 9.6, 9.6, where four tiles meet; the other sits at 14.4, 14.4, the
    // middle of tile (1, 1).
    const bool corner = state.range(0) == 4;
    // Tile (1, 1) spans 9.6 .. 19.2 from the level's corner.
    const VECTOR3 at = nav.BoundsMin() + (corner ? VECTOR3(9.6f, 0.5f, 9.6f) : VECTOR3(14.4f, 0.5f, 14.4f));
    // No actor stands behind this pointer. It serves as the key under which the obstacle is
    // registered and later found again, so both calls must pass the same value.
    auto* key = reinterpret_cast<QUADTREEACTOR*>(uintptr_t(0x1000));
    const auto frame = std::chrono::microseconds(16667);
    int64_t frames = 0, rounds = 0;
    bool present = false;
    for (auto _ : state) {
        // A replaced tile gets a new reference, which is how the loop below notices the swap. Both
        // box positions touch tile (1, 1), so watching it serves either case. The reference must
        // be read before the obstacle changes.
        const dtTileRef before = nav.DetourMesh()->getTileRefAt(1, 1, 0);
        if (present)
            nav.UnregisterActorColliders(key);
        else
            nav.RegisterActorColliders(key, {NAVOBSTACLEBOX{Box(at.x, at.y, at.z, 1, 1, 1), int32_t(NAVGROUP_BLOCKING)}},
                                       {}, false);
        // Rounds alternate between adding and removing the box, so the average covers both
        // directions.
        present = !present;
        auto next = std::chrono::steady_clock::now();
        do {
            // Wakes at absolute times, so that the time spent in Update does not lengthen the
            // frame.
            next += frame;
            std::this_thread::sleep_until(next);
            nav.Update();
            ++frames;
        } while (nav.DetourMesh()->getTileRefAt(1, 1, 0) == before);
        ++rounds;
    }
    // Lets outstanding rebuilds finish before the worker is stopped, as the mesh lives on after
    // this benchmark.
    while (nav.Busy())
        std::this_thread::yield();
    NAVMESH::StopUpdateThread();
    state.counters["frames"] = double(frames) / double(rounds);
    state.counters["tiles"] = double(state.range(0));
}
// The count is fixed because each round sleeps through real frames. An even number also ends with
// the obstacle removed.
BENCHMARK(BM_FramesToApply)->Arg(1)->Arg(4)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
