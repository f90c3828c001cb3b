// Boxed values against the standard library's equivalents.
#include "core/objects/SResult.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace vossik;

// Compares copying, creating and overwriting a boxed VECTOR3 with a shared_ptr copy and a bare
// malloc and free. Sources are built before the timed loops, and DoNotOptimize keeps each result
// alive so that the compiler can't drop the work. The creating and overwriting benches cycle
// through a shared table of 64 vectors.
static void BM_CopyBoxedV3(benchmark::State& state)
{
    const SRESULT source(VECTOR3(1, 2, 3));
    for (auto _ : state) {
        SRESULT copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyBoxedV3);

static void BM_CopySharedPtrV3(benchmark::State& state)
{
    const std::shared_ptr<VECTOR3> source = std::make_shared<VECTOR3>(1, 2, 3);
    for (auto _ : state) {
        std::shared_ptr<VECTOR3> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySharedPtrV3);

// Inputs read from memory, so no bench measures a vector it has just written piecewise.
static const VECTOR3* Inputs()
{
    static VECTOR3 inputs[64];
    for (int i = 0; i < 64; ++i)
        inputs[i] = VECTOR3(float(i), 2, 3);
    return inputs;
}

static void BM_CreateReleaseV3(benchmark::State& state)
{
    const VECTOR3* inputs = Inputs();
    unsigned i = 0;
    for (auto _ : state) {
        // The mask wraps the index to 0..63, so after inputs[63] comes inputs[0]; 64 divides the
        // range of unsigned, so overflow of i keeps the cycle intact.
        SRESULT v(inputs[i++ & 63]);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CreateReleaseV3);

static void BM_MallocFree16(benchmark::State& state)
{
    const VECTOR3* inputs = Inputs();
    unsigned i = 0;
    for (auto _ : state) {
        // The same work as a box: a count and the vector.
        auto* p = static_cast<uint32_t*>(std::malloc(16));
        benchmark::DoNotOptimize(p);
        // The count takes the first 4 of the 16 bytes and the vector starts right behind it at p +
        // 1. ClobberMemory then forces both stores to happen before the free.
        p[0] = 1;
        *reinterpret_cast<VECTOR3*>(p + 1) = inputs[i++ & 63];
        benchmark::ClobberMemory();
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree16);

static void BM_SetV3OverUniqueBox(benchmark::State& state)
{
    const VECTOR3* inputs = Inputs();
    // Made once and never copied, so no other SRESULT shares its value while it is overwritten.
    SRESULT v(VECTOR3(0, 0, 0));
    unsigned i = 0;
    for (auto _ : state) {
        v.SetV3(inputs[i++ & 63]);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_SetV3OverUniqueBox);
