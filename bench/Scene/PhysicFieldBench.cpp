// One physics step's asking of the force fields: 20 active fields (half of them scaled and
// turned into ellipsoids) over 1,000 dynamic bodies, summing each body's force as the physics
// manager does before a step. Compare with the 16.7 ms frame.
#include "Scene/PhysicField.h"
#include "core/objects/EngineRunners.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vossik;

namespace {

float Spread(float range)
{
    return (float(Random15()) / float(kRandomMax) * 2.0f - 1.0f) * range;
}

void BM_FieldForcesOneStep(benchmark::State& state)
{
    LoadRunnersInformation();
    SeedRandom(1);
    std::vector<std::unique_ptr<PHYSICFIELD>> fields;
    for (int i = 0; i < 20; ++i) {
        auto f = std::make_unique<PHYSICFIELD>();
        f->position = VECTOR3(Spread(30.0f), Spread(5.0f), Spread(30.0f));
        f->SetFieldType(i % 3);
        f->SetInsideRadius(4.0f);
        f->SetOutsideRadius(12.0f);
        if (i % 2) {
            f->SetScale(VECTOR3(2.0f, 1.0f, 3.0f));
            f->SetAng(QUATERNION::FromAngles(Spread(180.0f), Spread(45.0f), 0.0f));
        }
        fields.push_back(std::move(f));
    }
    std::vector<VECTOR3> bodies;
    std::vector<float> masses;
    for (int i = 0; i < 1000; ++i) {
        bodies.emplace_back(Spread(40.0f), Spread(10.0f), Spread(40.0f));
        masses.push_back(1.0f + float(i % 5));
    }
    std::vector<VECTOR3> forces(bodies.size());
    for (auto _ : state) {
        for (size_t b = 0; b < bodies.size(); ++b) {
            VECTOR3 sum;
            for (const auto& f : fields)
                sum += f->GetForceAt(bodies[b], masses[b]);
            forces[b] = sum;
        }
        benchmark::DoNotOptimize(forces.data());
        benchmark::ClobberMemory();
    }
    state.counters["queries"] = double(bodies.size() * fields.size());
}
BENCHMARK(BM_FieldForcesOneStep)->Unit(benchmark::kMicrosecond);

} // namespace
