// The particle walk over 16,384 live particles: plain, with ten key frames 1000 s apart (ages
// spread over the keys, so that the interpolation, not the rare change of segment, is timed),
// and with 100 force fields; beside a plain loop over the same arrays that copies each record
// and integrates its position and velocity. "allocs" counts heap allocations made inside the timed
// steps; "state_hash" hashes what a fixed number of steps leaves (see StateHash). Then the
// records of an emitter taken from pools that keep many released emitters' runs.
#include "../HeapCounter.h"

#include "collision/physics/PhysicFieldObject.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace vossik;

namespace {

constexpr int32_t kParticles = 16384;
constexpr float kStep = 1.0f / 60.0f;

class REPELLER : public PHYSICFIELDSOURCE {
public:
    explicit REPELLER(const VECTOR3& c) : centre(c) {}
    VECTOR3 GetForceAt(const VECTOR3& point, float) const override
    {
        return (point - centre).GetNormalized() * 0.01f;
    }
    VECTOR3 centre;
};

struct SETUP {
    enum Kind { kPlain, kKeyed, kFields };
    explicit SETUP(Kind kind) : master("bench", nullptr), copy(&master)
    {
        if (kind == kKeyed) {
            for (int32_t i = 0; i < 10; ++i) {
                master.SetKeyTime(i, float(i) * 1000.0f);
                master.SetKeyColor(i, LITESTRING(i % 2 ? "%(0.5,0.5,0.5)" : "0.2,0.4,0.6"));
                master.SetKeyOpacity(i, LITESTRING(i % 2 ? "0.5" : "r%0.9"));
                master.SetKeyScale(i, LITESTRING("%(1.1,1.1)"));
            }
            master.SetKeyFrames(10);
            master.PrepareKeyFrames();
        }
        if (kind == kFields) {
            master.SetForceFields(true);
            for (int i = 0; i < 100; ++i)
                fields.push_back(std::make_unique<REPELLER>(VECTOR3(float(i % 10), 0.0f, float(i / 10))));
            for (auto& f : fields)
                list.push_back(f.get());
        }
        copy.BuildRecords(kParticles);
        for (int32_t i = 0; i < kParticles; ++i) {
            const int32_t slot = copy.TakeSlot();
            PARTICLE& p = copy.current()[slot];
            p.life = 1e9f; // none dies during the run
            p.birthForceEnd = 1e9f;
            p.position = VECTOR3(float(i % 128) * 0.1f, 5.0f, float(i / 128) * 0.1f);
            p.velocity = VECTOR3(0.1f, 1.0f, 0.2f);
            copy.births()[slot] = p;
        }
        if (kind == kKeyed) {
            // Particles of every age between the keys, as a running emitter has them (past the
            // last key a particle sets up its final segment again on every step).
            master.UpdateParticles(copy, nullptr, 0, 0.0f);
            for (int32_t i = 0; i < kParticles; ++i)
                copy.keyStates()[i].age = float(i % 700) * 12.0f;
        }
    }
    PARTICLEEMITTERMASTER master;
    PARTICLEEMITTERRESOURCE copy;
    std::vector<std::unique_ptr<REPELLER>> fields;
    std::vector<PHYSICFIELDSOURCE*> list;
};

// FNV-1a over the bytes of every record (the particles' without their tail padding) that
// kStateSteps steps leave in a fresh set-up: a change meant to keep every result can be checked
// against the code before it (read it with --benchmark_format=json).
constexpr int32_t kStateSteps = 200;

uint32_t StateHash(SETUP::Kind kind)
{
    SETUP s(kind);
    for (int32_t i = 0; i < kStateSteps; ++i)
        s.master.UpdateParticles(s.copy, s.list.data(), int32_t(s.list.size()), kStep);
    uint32_t hash = 2166136261u;
    const auto add = [&hash](const void* data, size_t n) {
        for (size_t b = 0; b < n; ++b)
            hash = (hash ^ static_cast<const unsigned char*>(data)[b]) * 16777619u;
    };
    constexpr size_t kParticleBytes = offsetof(PARTICLE, rotating) + sizeof(PARTICLE::rotating);
    for (int32_t i = 0; i < kParticles; ++i) {
        add(&s.copy.current()[i], kParticleBytes);
        add(&s.copy.previous()[i], kParticleBytes);
        add(&s.copy.keyStates()[i], sizeof(PARTICLEKEYSTATE));
    }
    return hash;
}

void Run(benchmark::State& state, SETUP::Kind kind)
{
    state.counters["state_hash"] = double(StateHash(kind));
    SETUP s(kind);
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        s.master.UpdateParticles(s.copy, s.list.data(), int32_t(s.list.size()), kStep);
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

void BM_UpdatePlain(benchmark::State& state) { Run(state, SETUP::kPlain); }
void BM_UpdateKeyed(benchmark::State& state) { Run(state, SETUP::kKeyed); }
void BM_UpdateFields(benchmark::State& state) { Run(state, SETUP::kFields); }

// The floor: copy each record and integrate under gravity, nothing else.
void BM_PlainLoop(benchmark::State& state)
{
    SETUP s(SETUP::kPlain);
    PARTICLE* current = s.copy.current();
    PARTICLE* previous = s.copy.previous();
    const VECTOR3 g(0.0f, -9.81f, 0.0f);
    for (auto _ : state) {
        for (int32_t i = 0; i < kParticles; ++i) {
            PARTICLE& p = current[i];
            previous[i] = p;
            p.life -= kStep;
            p.position += p.velocity * kStep + g * (0.5f * kStep * kStep);
            p.velocity += g * kStep;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

// One emitter's records (capacity 100) built and given back amid the runs a fight leaves in the
// pools: 1,000 emitters released (capacities 1 to 99), each between two that stay (capacity 1),
// beside the same five arrays from the C heap, each record value-initialised as the pools' are.
constexpr int32_t kRecordCapacity = 100;

void ReleaseManyEmitters(const benchmark::State&)
{
    static PARTICLEEMITTERMASTER master("crowd", nullptr);
    static std::vector<std::unique_ptr<PARTICLEEMITTERRESOURCE>> staying;
    if (!staying.empty())
        return;
    std::vector<std::unique_ptr<PARTICLEEMITTERRESOURCE>> released;
    for (int32_t i = 0; i < 1000; ++i) {
        staying.push_back(std::make_unique<PARTICLEEMITTERRESOURCE>(&master));
        staying.back()->BuildRecords(1);
        released.push_back(std::make_unique<PARTICLEEMITTERRESOURCE>(&master));
        released.back()->BuildRecords(1 + i % 99);
    }
}

void BM_RecordsAmidKeptRuns(benchmark::State& state)
{
    PARTICLEEMITTERMASTER master("bench", nullptr);
    PARTICLEEMITTERRESOURCE copy(&master);
    for (auto _ : state) {
        copy.BuildRecords(kRecordCapacity);
        benchmark::DoNotOptimize(copy.current());
        copy.BuildRecords(0);
    }
}

void BM_RecordsFromTheHeap(benchmark::State& state)
{
    for (auto _ : state) {
        auto current = std::make_unique<PARTICLE[]>(kRecordCapacity);
        auto keyStates = std::make_unique<PARTICLEKEYSTATE[]>(kRecordCapacity);
        auto births = std::make_unique<PARTICLE[]>(kRecordCapacity);
        auto previous = std::make_unique<PARTICLE[]>(kRecordCapacity);
        auto queue = std::make_unique<int32_t[]>(kRecordCapacity);
        benchmark::DoNotOptimize(current.get());
        benchmark::DoNotOptimize(keyStates.get());
        benchmark::DoNotOptimize(births.get());
        benchmark::DoNotOptimize(previous.get());
        benchmark::DoNotOptimize(queue.get());
    }
}

BENCHMARK(BM_PlainLoop);
BENCHMARK(BM_UpdatePlain);
BENCHMARK(BM_UpdateKeyed);
BENCHMARK(BM_UpdateFields);
BENCHMARK(BM_RecordsAmidKeptRuns)->Setup(ReleaseManyEmitters);
BENCHMARK(BM_RecordsFromTheHeap);

} // namespace
