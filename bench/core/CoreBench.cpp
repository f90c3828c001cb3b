// Pooled allocation, the fixed-block manager and working strings beside glibc and std::string;
// the error log under a flood of different lines beside their formatting.
// Note: glibc takes an uncontended mutex without atomic instructions until the process starts
// its first thread, so the locked pairs measured after a 4-thread run (as the engine, which
// always has threads, sees them) cost about three times what a --benchmark_filter=threads:1
// run shows; glibc's malloc keeps its per-thread cache and is not affected.
#include "core/base/ErrorLog.h"
#include "core/base/LogLimiter.h"
#include "core/text/GenString.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/PooledAlloc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The error log with its output on, under a flood of lines that all differ (a member's junk, each
// line naming another message type): past the lines it follows, a report costs its formatting,
// its hash and a look through the table, and nothing is written. Beside the formatting alone.
static void BM_LogFloodOfDistinctLines(benchmark::State& state)
{
    char folder[] = "/tmp/vossik-bench-log-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("TEMP", folder, 1);
    ERRORLOG::SetLogSwitch(true);
    // The table filled, as a flood's first lines fill it.
    for (int i = 0; i < int(LOGLIMITER::kLines); ++i)
        ERRORLOG::LogError("UDP transport: message type %d from peer %d dropped", -1 - i, 1);
    int i = 0;
    for (auto _ : state)
        ERRORLOG::LogError("UDP transport: message type %d from peer %d dropped", i++, 1);
    ERRORLOG::SetLogSwitch(false);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogFloodOfDistinctLines);

static void BM_FormatLogLine(benchmark::State& state)
{
    char message[ERRORLOG::kMaxMessage + 1];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(message, sizeof message, "UDP transport: message type %d from peer %d dropped", i++, 1);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_FormatLogLine);
