// Occlusion queries through the geometry trees against a loop over every polygon in world
// space, on the same 10,000 polygons and segments. Compare items_per_second of the two.
#include "audio/geometry/GeometryMgr.h"
#include "audio/geometry/GeometryObject.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace SONO;

// Times occlusion queries one by one, either through the trees of a GeometryMgr or through a loop
// over a flat list of world-space triangles. One Scene, built on first use and shared by both
// benchmarks, adds each random triangle to a geometry object and keeps the same triangle, moved to
// world space, in its own list. Both timed loops walk the same 1,024 segments in the same order.
// The flat loop works out the direct value alone, while the tree query fills a second result as
// well.
struct WorldPolygon {
    std::vector<std::array<float, 3>> v;
    float n[3], d;
    float direct;
};

struct Scene {
    std::unique_ptr<GeometryMgr> manager = std::make_unique<GeometryMgr>(nullptr, false);
    std::vector<WorldPolygon> world;
    std::vector<std::array<float, 6>> segments;

    Scene()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int g = 0; g < 100; ++g) {
            GeometryObject* geometry = nullptr;
            manager->createGeometry(100, 300, &geometry);
            const float pos[3] = {u(rng) * 400, u(rng) * 400, u(rng) * 400};
            // Set before the triangles are made, because localToWorld is called on each of them at
            // once and its results are kept.
            geometry->setPosition(pos);
            for (int p = 0; p < 100; ++p) {
                float c[3] = {u(rng) * 20, u(rng) * 20, u(rng) * 20};
                float v[9];
                for (int k = 0; k < 3; ++k) {
                    v[k] = c[k];
                    v[3 + k] = c[k] + u(rng) * 4;
                    v[6 + k] = c[k] + u(rng) * 4;
                }
                geometry->addPolygon(0.1f, 0.1f, true, 3, v, nullptr);
                WorldPolygon w{};
                for (int k = 0; k < 3; ++k) {
                    float out[3];
                    geometry->localToWorld(v + 3 * k, out);
                    w.v.push_back({out[0], out[1], out[2]});
                }
                float e1[3], e2[3];
                for (int k = 0; k < 3; ++k) {
                    e1[k] = w.v[1][k] - w.v[0][k];
                    e2[k] = w.v[2][k] - w.v[0][k];
                }
                // The normal is left unnormalised: bruteForce uses only signs and a ratio of
                // distances, from which its length cancels out.
                w.n[0] = e1[1] * e2[2] - e1[2] * e2[1];
                w.n[1] = e1[2] * e2[0] - e1[0] * e2[2];
                w.n[2] = e1[0] * e2[1] - e1[1] * e2[0];
                w.d = w.n[0] * w.v[0][0] + w.n[1] * w.v[0][1] + w.n[2] * w.v[0][2];
                w.direct = 0.1f;
                world.push_back(w);
            }
        }
        for (int i = 0; i < 1024; ++i)
            segments.push_back({u(rng) * 500, u(rng) * 500, u(rng) * 500, u(rng) * 500, u(rng) * 500, u(rng) * 500});
        float d, r;
        manager->getOcclusion(segments[0].data(), segments[0].data() + 3, &d, &r); // trees built here
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Returns the share blocked. Each crossed triangle multiplies what still passes by 0.9, so two
// crossings leave 0.81 and give 0.19, and none gives 0.
float bruteForce(const Scene& s, const float* from, const float* to)
{
    float t = 1.0f;
    for (const WorldPolygon& p : s.world) {
        const float ds = p.n[0] * from[0] + p.n[1] * from[1] + p.n[2] * from[2] - p.d;
        const float de = p.n[0] * to[0] + p.n[1] * to[1] + p.n[2] * to[2] - p.d;
        // Both ends on one side, or an end exactly on the plane, is no crossing. What remains has
        // ds and de of opposite signs, so the divisor below is never zero: ds = 3 and de = -1 give
        // k = 0.75.
        if ((ds >= 0 && de >= 0) || (ds <= 0 && de <= 0))
            continue;
        const float k = ds / (ds - de);
        float at[3];
        for (int a = 0; a < 3; ++a)
            at[a] = from[a] + (to[a] - from[a]) * k;
        bool inside = true;
        for (size_t i = 0; i < 3 && inside; ++i) {
            const auto& v = p.v[i];
            const auto& w = p.v[(i + 1) % 3];
            const float e[3] = {w[0] - v[0], w[1] - v[1], w[2] - v[2]};
            // The cross product of n and the edge points into the triangle, so the hit is inside
            // when it lies on the inner side of all three edges. A hit on an edge counts as
            // inside.
            const float in[3] = {p.n[1] * e[2] - p.n[2] * e[1], p.n[2] * e[0] - p.n[0] * e[2], p.n[0] * e[1] - p.n[1] * e[0]};
            inside = (at[0] - v[0]) * in[0] + (at[1] - v[1]) * in[1] + (at[2] - v[2]) * in[2] >= 0;
        }
        if (inside)
            t *= 1.0f - p.direct;
    }
    return 1.0f - t;
}

void BM_OcclusionTree(benchmark::State& state)
{
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        // The mask works as a wrap because 1,024 is a power of two: query 1,024 reads segment 0
        // again.
        const auto& seg = s.segments[i++ & 1023];
        float d = 0, r = 0;
        s.manager->getOcclusion(seg.data(), seg.data() + 3, &d, &r);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OcclusionTree);

void BM_OcclusionBruteForce(benchmark::State& state)
{
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        const auto& seg = s.segments[i++ & 1023];
        benchmark::DoNotOptimize(bruteForce(s, seg.data(), seg.data() + 3));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OcclusionBruteForce);

} // namespace
