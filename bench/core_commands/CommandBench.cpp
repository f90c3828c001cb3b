// The one-line language against a direct command call, the tokenizer's heap use, and the
// delayed-script queue against a std::multimap doing the same work.
#include "ScriptFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/text/GenString.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RunnerRegistry.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
// Times three paths of the script layer: running a command as text or from ready arguments,
// splitting a 511-character line, and filling and draining a script queue. The replaced global
// operator new bumps this counter for the whole program, and the tokenizer bench takes differences
// of it. The command and queue benches share one SCRIPTWORLD, and both queue benches draw the same
// due times, so that their figures can be compared.
std::atomic<long> g_heapAllocations{0};
}

// Counting replacements of the global allocation functions (malloc-backed on both sides).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    ++g_heapAllocations;
    // malloc may answer a zero size with null, which would be taken for exhaustion here, so one
    // byte is requested instead.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace vossik;
using namespace vossik_test;

namespace {

SCRIPTWORLD& World()
{
    // Held through a pointer that is never deleted, so no destructor runs at exit while other
    // statics are going away.
    static SCRIPTWORLD* world = new SCRIPTWORLD();
    return *world;
}

void BM_EvaluateCommand(benchmark::State& state)
{
    // Builds the world ahead of the loop, so its construction is not timed.
    World();
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateCommand("Add 1 2", SAFEID()));
}
BENCHMARK(BM_EvaluateCommand);

void BM_RunCommandPrebuilt(benchmark::State& state)
{
    World();
    // The row is looked up once, outside the loop, which leaves the call itself and its result to
    // be timed.
    const CMDINFO* row = FindCommand(g_KernelCommands->GetTypeId(), "Add");
    SRESULT args[3];
    args[0].SetString("Add");
    args[1].SetString("1");
    args[2].SetString("2");
    // The count of 3 includes the command name in args[0]; the two operands follow it.
    const CMDARGS list(args, 3, 0, SAFEID());
    for (auto _ : state) {
        SRESULT result;
        g_KernelCommands->RunCommand(result, *row, list);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RunCommandPrebuilt);

void BM_Tokenize511(benchmark::State& state)
{
    std::string line = "Log 'a#:b' (Add 1 2) {A;B}";
    // The opening text has 26 characters and each pass adds 5, so 97 passes end at exactly 511;
    // the resize would trim any overshoot if the opening text changed.
    while (line.size() < 511)
        line += " word";
    line.resize(511);
    long before = 0, allocations = 0;
    for (auto _ : state) {
        // Read before the GENSTRING exists, so whatever its constructor allocates counts as well.
        before = g_heapAllocations.load();
        GENSTRING s;
        benchmark::DoNotOptimize(s.Tokenize(line.c_str()));
        allocations += g_heapAllocations.load() - before;
    }
    state.counters["heap_allocs_per_call"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_Tokenize511);

constexpr int kDelayed = 10000;

std::vector<float> Dues()
{
    // Reseeding on each call gives both queue benches the same sequence.
    SeedRandom(1);
    std::vector<float> dues(kDelayed);
    for (float& d : dues)
        d = float(Random15()) / 100.0f;
    return dues;
}

void BM_DelayedScripts(benchmark::State& state)
{
    CMDMGR& manager = *World().manager;
    const std::vector<float> dues = Dues();
    const SCRIPTVALUE script = MakeScriptValue("# nothing", 0);
    SCRIPTCLOCKS clocks;
    // Far beyond the due times, so that a single update finds the whole batch due.
    clocks.gameTime = 1e9f;
    for (auto _ : state) {
        for (float due : dues)
            manager.AddDelayedScript(SAFEID(), script, due, false);
        manager.UpdateDelayedScripts(clocks);
    }
}
BENCHMARK(BM_DelayedScripts)->Unit(benchmark::kMillisecond);

void BM_DelayedScriptsMultimap(benchmark::State& state)
{
    CMDMGR& manager = *World().manager;
    const std::vector<float> dues = Dues();
    const SCRIPTVALUE script = MakeScriptValue("# nothing", 0);
    for (auto _ : state) {
        std::multimap<float, std::unique_ptr<SCRIPTVALUE>> queue;
        for (float due : dues)
            queue.emplace(due, std::make_unique<SCRIPTVALUE>(script));
        // Walks in ascending due order, with equal dues in insertion order; no clock is compared.
        for (auto& [due, s] : queue)
            manager.RunScript(*s, SAFEID());
        queue.clear();
    }
}
BENCHMARK(BM_DelayedScriptsMultimap)->Unit(benchmark::kMillisecond);

} // namespace
