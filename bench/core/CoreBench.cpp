// Pooled allocation, the fixed-block manager and working strings beside glibc and std::string.
// Note: glibc takes an uncontended mutex without atomic instructions until the process starts
// its first thread, so the locked pairs measured after a 4-thread run (as the engine, which
// always has threads, sees them) cost about three times what a --benchmark_filter=threads:1
// run shows; glibc's malloc keeps its per-thread cache and is not affected.
#include "core/text/GenString.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/PooledAlloc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace vossik;

static void BM_PooledAllocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = PooledAlloc(size);
        benchmark::DoNotOptimize(p);
        PooledFree(size, p);
    }
}
BENCHMARK(BM_PooledAllocFree)->Arg(16)->Arg(32)->Arg(64)->Threads(1)->Threads(4);

static void BM_MallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(32)->Arg(64)->Threads(1)->Threads(4);

static void BM_MemoryManagerAllocDealloc(benchmark::State& state)
{
    static MEMORYMANAGER pool(512, 32, 32);
    for (auto _ : state) {
        void* p = pool.Alloc();
        benchmark::DoNotOptimize(p);
        pool.Dealloc(p);
    }
}
BENCHMARK(BM_MemoryManagerAllocDealloc)->Threads(1)->Threads(4);

static void BM_Malloc512Free(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = std::malloc(512);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_Malloc512Free)->Threads(1)->Threads(4);

namespace {
const std::string kHundred(100, 'g');
}

static void BM_GenStringAssign100(benchmark::State& state)
{
    for (auto _ : state) {
        GENSTRING s;
        s.Assign(kHundred.c_str());
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_GenStringAssign100);

static void BM_StdStringAssign100(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        s.assign(kHundred.c_str());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StdStringAssign100);

// A string kept across assignments keeps its block: the steady state of the command language.
static void BM_GenStringReassign100(benchmark::State& state)
{
    GENSTRING s;
    for (auto _ : state) {
        s.Assign(kHundred.c_str());
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_GenStringReassign100);

static void BM_StdStringReassign100(benchmark::State& state)
{
    std::string s;
    for (auto _ : state) {
        s.assign(kHundred.c_str());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StdStringReassign100);
