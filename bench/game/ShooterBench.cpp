// Velocity planning of N AI shooters (ten neighbours and 32 walls each) beside the same number
// of bare Detour avoidance samplings on identical inputs. Both fill and sample one
// dtObstacleAvoidanceQuery; the difference is what PlanVelocity adds (walking the team list,
// the wall side test and distances, stuck detection). "ms_per_frame" is one frame of N.
#include "ai/NavAgent.h"
#include "game/characters/Shooter.h"

#include <DetourObstacleAvoidance.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vossik;

namespace {

// Both benchmarks build the same CROWD and sample through a DETOURQUERY, so a change to the crowd
// or the parameters reaches both sides of the comparison. PlanVelocityFrame installs its query
// with SetShooterAvoidance and lets each shooter fill it; BareSamplingFrame fills it by hand from
// the same neighbours and walls. The installed query and the team list are shared beyond the
// benchmark that sets them, so both have to be undone before it ends.
constexpr int kNeighbours = 10;
// Sizes the query and sets each agent's wall count, so the two stay equal.
constexpr int kWalls = 32;

dtObstacleAvoidanceParams Params()
{
    dtObstacleAvoidanceParams p{};
    p.velBias = 0.4f;
    p.weightDesVel = 2.0f;
    p.weightCurVel = 0.75f;
    p.weightSide = 0.75f;
    p.weightToi = 2.5f;
    p.horizTime = 2.5f;
    // Detour reads this for grid sampling; the adaptive sampling used here goes by the three
    // adaptive values below.
    p.gridSize = 33;
    p.adaptiveDivs = 7;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 5;
    return p;
}

// Adapts Detour's query to the interface that shooters plan through. It owns the query from
// construction to destruction.
class DETOURQUERY : public SHOOTERAVOIDANCE {
public:
    // These are fixed capacities: Detour ignores a circle or segment added once its array is full,
    // so they must cover the whole crowd and wall list.
    DETOURQUERY() : query(dtAllocObstacleAvoidanceQuery()) { query->init(kNeighbours, kWalls); }
    ~DETOURQUERY() override { dtFreeObstacleAvoidanceQuery(query); }
    // Empties the circles and segments, so one query can serve the shooters in turn.
    void Reset() override { query->reset(); }
    // Detour takes float arrays, so the address of x stands for the vector and y and z must follow
    // it directly in memory. The last argument is not used.
    void AddCircle(const VECTOR3& pos, float r, const VECTOR3& vel, const VECTOR3& dvel, float) override
    {
        query->addCircle(&pos.x, r, &vel.x, &dvel.x);
    }
    void AddSegment(const VECTOR3& a, const VECTOR3& b, float) override { query->addSegment(&a.x, &b.x); }
    VECTOR3 Sample(const VECTOR3& pos, float r, float vmax, const VECTOR3& vel, const VECTOR3& dvel) override
    {
        VECTOR3 out;
        // Detour writes the chosen velocity to out; the closing null means that no debug samples
        // are recorded.
        query->sampleVelocityAdaptive(&pos.x, r, vmax, &vel.x, &dvel.x, &out.x, &params, nullptr);
        return out;
    }
    dtObstacleAvoidanceQuery* query;
    dtObstacleAvoidanceParams params = Params();
};

// Neighbours join the TEAM_AI0 list and planners are not put on one, so the team stays at ten
// however many planners there are.
struct CROWD {
    explicit CROWD(int n)
    {
        for (int i = 0; i < kNeighbours; ++i) {
            auto s = std::make_unique<SHOOTER>();
            // Two rows of five, 1.5 apart and starting at z = 2: neighbour 7 stands at (3, 0,
            // 3.5).
            s->SetPos(VECTOR3(float(i % 5) * 1.5f, 0.0f, float(i / 5) * 1.5f + 2.0f));
            s->SetVel(VECTOR3(0.5f, 0.0f, 0.0f));
            s->desiredVelocity = VECTOR3(1.0f, 0.0f, 0.0f);
            s->steeringRadius = 0.6f;
            s->JoinTeamList(TEAM_AI0);
            neighbours.push_back(std::move(s));
        }
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<SHOOTER>();
            // The pattern repeats after 35 planners, so number 35 stands where number 0 does. The
            // planners are not on the team list, so they need no room between them.
            const VECTOR3 p(float(i % 7) * 0.3f, 0.0f, float(i % 5) * 0.3f);
            s->SetPos(p);
            s->SetAIControlled(true);
            s->velocityPlanning = VP_AVOID_TEAM;
            s->runSpeed = 3.0f;
            s->steeringRadius = 0.6f;
            s->desiredVelocity = VECTOR3(0.0f, 0.0f, 3.0f);
            NAVAGENT& a = s->Agent();
            a.pos = a.wallCentre = p;
            a.wallCount = kWalls;
            // Walls in front of the shooter, running in -x at growing z.
            for (int w = 0; w < kWalls; ++w) {
                // A wall is six floats, its start and then its end. Each is 4 long; wall 0 lies 1
                // ahead of the shooter and wall 31 lies 8.75 ahead.
                float* seg = a.walls + 6 * w;
                const float z = p.z + 1.0f + 0.25f * float(w);
                seg[0] = p.x + 2.0f; seg[1] = 0.0f; seg[2] = z;
                seg[3] = p.x - 2.0f; seg[4] = 0.0f; seg[5] = z;
            }
            planners.push_back(std::move(s));
        }
    }
    // The list must let go of the neighbours before they are destroyed, and the next crowd must
    // not find them still on it.
    ~CROWD()
    {
        for (auto& s : neighbours)
            s->LeaveTeamList();
    }
    std::vector<std::unique_ptr<SHOOTER>> neighbours;
    std::vector<std::unique_ptr<SHOOTER>> planners;
};

void PlanVelocityFrame(benchmark::State& state)
{
    CROWD crowd(int(state.range(0)));
    DETOURQUERY query;
    SetShooterAvoidance(&query);
    for (auto _ : state) {
        for (auto& s : crowd.planners) {
            // Cleared so that what an earlier iteration found does not change the work of this
            // one.
            s->stuck = false;
            s->PlanVelocity(1.0f / 60.0f);
        }
        benchmark::DoNotOptimize(crowd.planners.back()->plannedVelocity);
    }
    // The query is a local object, so the shooters must be parted from it before it goes.
    SetShooterAvoidance(nullptr);
    // The rate divides by the run's seconds and the inversion turns that over, which leaves
    // milliseconds per iteration: 200 iterations in 0.4 s give 0.2 / 0.4 = 0.5, inverted to 2.
    state.counters["ms_per_frame"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BareSamplingFrame(benchmark::State& state)
{
    CROWD crowd(int(state.range(0)));
    DETOURQUERY query;
    for (auto _ : state) {
        for (auto& s : crowd.planners) {
            query.Reset();
            for (auto& o : crowd.neighbours)
                query.AddCircle(o->GetPos(), o->steeringRadius, o->GetVel(), o->desiredVelocity, 0.0f);
            const NAVAGENT& a = s->Agent();
            // The walls are already stored as flat floats, so they go straight to Detour, the end
            // 3 floats after the start.
            for (int w = 0; w < a.wallCount; ++w)
                query.query->addSegment(a.walls + 6 * w, a.walls + 6 * w + 3);
            s->plannedVelocity = query.Sample(s->GetPos(), s->steeringRadius, s->runSpeed, s->GetVel(), s->desiredVelocity);
        }
        benchmark::DoNotOptimize(crowd.planners.back()->plannedVelocity);
    }
    state.counters["ms_per_frame"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The argument is the number of planners, read back as state.range(0).
BENCHMARK(PlanVelocityFrame)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSamplingFrame)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
