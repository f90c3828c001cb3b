// Mesh decals per frame: 100 decals of 32 x 32 cells with both sine waves, 32 rings that cover
// the whole grid, the twist and the breathing edges, stepped. Beside it, "Plain" makes the same
// number of sinf/cosf calls over the 1,089 grid points as those formulas do (two per point for
// the twist, two for the edges, one per point and ring, three per column or row of each sine
// wave) and copies the 4096 vertices of each decal. "allocs" counts heap allocations made inside
// the timed steps.
#include "../HeapCounter.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/Kernel.h"
#include "fx/meshes/MeshDecal.h"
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

constexpr int kDecals = 100;
constexpr int kSide = 32;
constexpr int kPoints = (kSide + 1) * (kSide + 1);
constexpr int kVertices = 4 * kSide * kSide;
constexpr float kStep = 1.0f / 60.0f;

struct WORLD {
    WORLD()
    {
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new MESHDECALMANAGER();
        registry->AddManager(decals, "MESHDECAL", 0x02);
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

    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    MESHDECALMANAGER* decals = nullptr;
};

void Decals(benchmark::State& state)
{
    WORLD world;
    auto* t = static_cast<MESHDECALMASTER*>(world.decals->CreateAndAddMaster("ripple"));
    t->SetShader(LITESTRING("glow"));
    t->SetMeshDecalSize(MESHDECALMASTER::SIZE_32x32);
    t->SetAlwaysLookCamera(false);
    t->SetWave1Active(true);
    t->SetWave1Amplitude(VECTOR3(0.05f, 0.05f, 0.05f));
    t->SetWave1Speed(VECTOR3(30, 40, 50));
    t->SetWave2Active(true);
    t->SetWave2Amplitude(VECTOR3(0.02f, 0.03f, 0.01f));
    t->SetWave2Speed(VECTOR3(10, 20, 30));
    t->SetWavePointActive(true);
    t->SetWaveSpiralActive(true);
    t->SetOuterRimAngle(20);
    t->SetSpiralAngleSpeed(30);
    t->SetWaveDistortActive(true);
    t->SetLeftAmplitudeRange(VECTOR2(0.0f, 0.1f));
    t->SetTopAmplitudeRange(VECTOR2(0.0f, 0.1f));
    std::vector<MESHDECALRESOURCE*> decals;
    for (int i = 0; i < kDecals; ++i) {
        auto* d = dynamic_cast<MESHDECALRESOURCE*>(world.registry->GetResourceById(t->id));
        if (!d) {
            state.SkipWithError("no decal");
            return;
        }
        d->SetActive(true);
        // Wide rings around the centre: every grid point but the centre lies inside each.
        for (int r = 0; r < MESHDECALRESOURCE::kMaxRings; ++r)
            d->AddWavePoint(10.0f + float(r), 1000.0f, 0.0f, 0.01f, 0.5f, 1.0f, VECTOR2());
        d->nextRing = 1e30f;
        decals.push_back(d);
    }
    for (int i = 0; i < 10; ++i)
        for (MESHDECALRESOURCE* d : decals)
            d->Step();
    const size_t before = g_heapAllocations;
    for (auto _ : state)
        for (MESHDECALRESOURCE* d : decals)
            d->Step();
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.counters["rings"] = double(decals[0]->ringCount);
    state.counters["per_decal_us"] =
        benchmark::Counter(double(kDecals), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Plain(benchmark::State& state)
{
    std::vector<float> points(size_t(kPoints) * 3);
    for (int i = 0; i < kPoints; ++i) {
        points[3 * i] = 0.5f - float(i % (kSide + 1)) / kSide;
        points[3 * i + 1] = 0.5f - float(i / (kSide + 1)) / kSide;
    }
    std::vector<MESHVERTEX> rest(kVertices), out(size_t(kDecals) * kVertices);
    float phase = 0.0f;
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        phase += kStep;
        for (int d = 0; d < kDecals; ++d) {
            MESHVERTEX* v = out.data() + size_t(d) * kVertices;
            std::memcpy(v, rest.data(), sizeof(MESHVERTEX) * kVertices);
            float sum = 0.0f;
            for (int w = 0; w < 2 * 3 * (kSide + 1); ++w)
                sum += std::sin(phase + float(w));
            for (int i = 0; i < kPoints; ++i) {
                const float x = points[3 * i], y = points[3 * i + 1];
                float s = std::sin(x + phase) + std::cos(y + phase) + std::sin(y) + std::sin(x);
                for (int r = 0; r < MESHDECALRESOURCE::kMaxRings; ++r)
                    s += std::sin(x * float(r) + y + phase);
                v[i].z = s + sum;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.counters["per_decal_us"] =
        benchmark::Counter(double(kDecals), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(Decals)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plain)->Unit(benchmark::kMicrosecond);
