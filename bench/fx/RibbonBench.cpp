// Ribbons per frame: 1,000 camera-facing lightning bolts of depth 7 (129 points) rebuilt and
// re-faced, and 1,000 moving trails (life 1, rate 20, two spline points per segment: 55 points)
// stepped. Beside each, two plain loops over flat arrays of the same sizes: "Mesh" does only the
// cross product, normalisation and two vertex writes per point, the peer each ribbon kind's target
// is set against (the bolts and trails at most 2x of it, with their own building and stepping on
// top); "Full" adds the rest of the same arithmetic (the bolt's midpoint draws; the trail's sample
// shift, drift and spline points). "allocs" counts heap allocations made inside the timed steps.
#include "../HeapCounter.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/Kernel.h"
#include "platform/Random.h"
#include "fx/meshes/PolyTrail.h"
#include "fx/meshes/Tesla.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace vossik;

namespace {

constexpr int kRibbons = 1000;
constexpr float kStep = 1.0f / 60.0f;

// A registry with materials, meshes, bolts and trails; everything loads on this thread.
struct WORLD {
    WORLD()
    {
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        bolts = new TESLAMANAGER();
        registry->AddManager(bolts, "TESLA", 0x02);
        trails = new POLYTRAILMANAGER();
        registry->AddManager(trails, "POLYTRAIL", 0x02);
        g_Resources = registry.get();
        g_Kernel = &kernel;
        shaders->CreateAndAddMaster("glow");
        kernel.gameStep = kStep;
    }
    ~WORLD()
    {
        registry.reset();
        g_Kernel = nullptr;
    }
    template <class T> T* Copy(RESOURCEMASTER* master)
    {
        auto* c = dynamic_cast<T*>(registry->GetResourceById(master->id));
        if (c)
            c->SetActive(true);
        return c;
    }

    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    TESLAMANAGER* bolts = nullptr;
    POLYTRAILMANAGER* trails = nullptr;
};

TEXTUREVALUE Glow()
{
    TEXTUREVALUE t;
    t.name.Assign("glow");
    return t;
}

// The per-point work of a camera-facing strip, with nothing around it.
void PlainStrip(const VECTOR3* points, int32_t n, const VECTOR3& camera, float half, MESHVERTEX* out)
{
    for (int32_t i = 0; i < n; ++i) {
        const VECTOR3& p = points[i];
        const VECTOR3& prev = points[i > 0 ? i - 1 : 0];
        const VECTOR3& next = points[i < n - 1 ? i + 1 : n - 1];
        VECTOR3 side = VECTOR3::Cross(p - camera, next - prev);
        side.Normalize();
        side = side * half;
        out[2 * i] = MESHVERTEX{p.x - side.x, p.y - side.y, p.z - side.z, out[2 * i].color, 0.5f, 0.0f};
        out[2 * i + 1] = MESHVERTEX{p.x + side.x, p.y + side.y, p.z + side.z, out[2 * i + 1].color, 0.5f, 1.0f};
    }
}

void Bolts(benchmark::State& state)
{
    WORLD world;
    auto* master = static_cast<TESLAMASTER*>(world.bolts->CreateAndAddMaster("bolt"));
    master->SetTexture(Glow());
    master->SetDepth(7);
    master->SetRate(-1.0f); // a new bolt every frame
    master->SetPoint(1, VECTOR3(10, 0, 0));
    std::vector<TESLARESOURCE*> bolts;
    for (int i = 0; i < kRibbons; ++i)
        bolts.push_back(world.Copy<TESLARESOURCE>(master));
    const size_t before = g_heapAllocations;
    for (auto _ : state)
        for (TESLARESOURCE* b : bolts) {
            b->Regenerate();
            b->UpdateMesh();
        }
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.counters["points"] = double(bolts[0]->PointCount());
}

// The bolt's midpoint displacement on a flat array: the same draws and halving offsets.
void PlainBolt(VECTOR3* points)
{
    points[0] = VECTOR3();
    points[128] = VECTOR3(10, 0, 0);
    float scale = 1.0f;
    for (int32_t length = 128; length >= 2; length /= 2, scale *= 0.5f)
        for (int32_t start = 0; start < 128; start += length) {
            const float x = -1.0f + float(Random15()) / 32767.0f * 2.0f;
            const float y = -1.0f + float(Random15()) / 32767.0f * 2.0f;
            const float z = -1.0f + float(Random15()) / 32767.0f * 2.0f;
            points[start + length / 2] = (points[start] + points[start + length]) * 0.5f + VECTOR3(x, y, z) * scale;
        }
}

void BoltsPlain(benchmark::State& state, bool full)
{
    std::vector<VECTOR3> points(size_t(kRibbons) * 129);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = VECTOR3(float(i % 129) * 0.1f, std::sin(float(i)), std::cos(float(i)));
    std::vector<MESHVERTEX> vertices(2 * points.size());
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        for (int r = 0; r < kRibbons; ++r) {
            if (full)
                PlainBolt(points.data() + 129 * r);
            PlainStrip(points.data() + 129 * r, 129, VECTOR3(), 0.5f, vertices.data() + 258 * r);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
}

void Trails(benchmark::State& state)
{
    WORLD world;
    auto* master = static_cast<POLYTRAILMASTER*>(world.trails->CreateAndAddMaster("trail"));
    master->SetTexture(Glow());
    master->SetNumExtraPoints(2);
    std::vector<POLYTRAILRESOURCE*> trails;
    for (int i = 0; i < kRibbons; ++i)
        trails.push_back(world.Copy<POLYTRAILRESOURCE>(master));
    // A second of flight first, so that every trail is full.
    float time = 0.0f;
    const auto frame = [&] {
        time += kStep;
        for (int i = 0; i < kRibbons; ++i) {
            const float a = time * 3.0f + float(i);
            trails[size_t(i)]->SetPosition(VECTOR3(std::cos(a) * 5.0f, 0.5f * std::sin(2.0f * a), std::sin(a) * 5.0f));
            trails[size_t(i)]->Step();
        }
    };
    for (int i = 0; i < 60; ++i)
        frame();
    const size_t before = g_heapAllocations;
    for (auto _ : state)
        frame();
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.counters["points"] = double(trails[0]->PointCount());
}

// A trail's step on flat arrays: shift in one sample, move and age the rest, insert two spline
// points per inner segment.
void PlainTrail(VECTOR3* samples, float* lives, VECTOR3* smooth, float* smoothLives, const VECTOR3& delta)
{
    std::memmove(samples + 1, samples, sizeof(VECTOR3) * 20);
    std::memmove(lives + 1, lives, sizeof(float) * 20);
    samples[0] = VECTOR3();
    lives[0] = 1.0f;
    for (int j = 1; j < 21; ++j) {
        samples[j] = samples[j] - delta;
        lives[j] = lives[j] - kStep > 0.0f ? lives[j] - kStep : 0.0f;
    }
    int out = 0;
    smooth[out] = samples[0], smoothLives[out++] = lives[0];
    smooth[out] = samples[1], smoothLives[out++] = lives[1];
    for (int j = 2; j <= 18; ++j) {
        const VECTOR3 t0 = (samples[j + 1] - samples[j - 1]) * 0.25f, t1 = (samples[j + 2] - samples[j]) * 0.25f;
        const float l0 = (lives[j + 1] - lives[j - 1]) * 0.25f, l1 = (lives[j + 2] - lives[j]) * 0.25f;
        smooth[out] = samples[j], smoothLives[out++] = lives[j];
        for (int m = 1; m <= 2; ++m) {
            const float t = float(m) / 3.0f, t2 = t * t, t3 = t2 * t;
            const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
            smooth[out] = samples[j] * h00 + t0 * h10 + samples[j + 1] * h01 + t1 * h11;
            smoothLives[out++] = lives[j] * h00 + l0 * h10 + lives[j + 1] * h01 + l1 * h11;
        }
    }
    smooth[out] = samples[19], smoothLives[out++] = lives[19];
    smooth[out] = samples[20], smoothLives[out++] = lives[20];
}

void TrailsPlain(benchmark::State& state, bool full)
{
    constexpr int32_t n = 55;
    std::vector<VECTOR3> samples(size_t(kRibbons) * 21);
    std::vector<float> lives(samples.size(), 1.0f);
    std::vector<VECTOR3> points(size_t(kRibbons) * n);
    std::vector<float> smoothLives(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = VECTOR3(float(i % n) * 0.1f, std::sin(float(i)), std::cos(float(i)));
    std::vector<MESHVERTEX> vertices(2 * points.size());
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        for (int r = 0; r < kRibbons; ++r) {
            if (full)
                PlainTrail(samples.data() + 21 * r, lives.data() + 21 * r, points.data() + n * r,
                           smoothLives.data() + n * r, VECTOR3(0.1f, 0.0f, 0.05f));
            PlainStrip(points.data() + n * r, n, VECTOR3(), 0.5f, vertices.data() + 2 * n * r);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
}

} // namespace

BENCHMARK(Bolts)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoltsPlain, Mesh, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoltsPlain, Full, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(Trails)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrailsPlain, Mesh, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrailsPlain, Full, true)->Unit(benchmark::kMicrosecond);
