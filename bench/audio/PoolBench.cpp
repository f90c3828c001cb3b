// Allocation cost of the fixed pool, of the memory manager over it and of glibc malloc on
// one trace: 80 % of the requests 16-244 bytes, the rest up to 64 KB, 1,000 blocks live.
#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Step {
    uint32_t slot;
    uint32_t size;
};

std::vector<Step> makeTrace(uint32_t live, uint32_t seed, uint32_t smallShare)
{
    std::mt19937 rng(seed);
    std::vector<Step> t(1 << 16);
    for (Step& s : t) {
        s.slot = rng() % live;
        s.size = (rng() % 100 < smallShare) ? 16 + rng() % 229 : 245 + rng() % (65536 - 245);
    }
    return t;
}

std::vector<uint64_t>& region()
{
    static std::vector<uint64_t> r(24u << 17); // 24 MB
    return r;
}

template <class Alloc, class Free>
void run(benchmark::State& state, uint32_t live, Alloc alloc, Free release, uint32_t smallShare = 80)
{
    std::vector<Step> trace = makeTrace(live, 7 + uint32_t(state.thread_index()), smallShare);
    std::vector<void*> slots(live, nullptr);
    for (uint32_t i = 0; i < live; ++i)
        slots[i] = alloc(trace[i].size);
    size_t i = 0;
    for (auto _ : state) {
        const Step& s = trace[i++ & (trace.size() - 1)];
        release(slots[s.slot]);
        slots[s.slot] = alloc(s.size);
        benchmark::DoNotOptimize(slots[s.slot]);
    }
    for (void* p : slots)
        release(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2); // one free and one alloc
}

void BM_Glibc(benchmark::State& state)
{
    uint32_t live = 1000 / uint32_t(state.threads());
    run(state, live, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_RawPool(benchmark::State& state)
{
    SONO::PoolState* pool = SONO::poolCreate(region().data(), region().size() * 8);
    run(state, 1000, [pool](uint32_t n) { return SONO::poolAlloc(pool, n); }, [pool](void* p) { SONO::poolFree(pool, p); });
}

// The manager serves every allocation of the program from its own 24 MB buffer.
const bool gManagerReady = [] {
    static std::vector<uint64_t> buffer(24u << 17);
    return SONO::Memory_Initialize(buffer.data(), int(buffer.size() * 8), nullptr, nullptr, nullptr, 0xFFFFFFFFu) == 0;
}();

void BM_ManagerOverPool(benchmark::State& state)
{
    if (!gManagerReady)
        state.SkipWithError("no pool");
    uint32_t live = 1000 / uint32_t(state.threads());
    run(state, live, [](uint32_t n) { return SONO_Memory_Alloc(n, __FILE__, __LINE__); },
        [](void* p) { SONO_Memory_Free(p, __FILE__, __LINE__); });
}

// The same trace with only the small requests: what the manager costs when almost no request
// meets the pool's one lock (a larger one of the real trace does when its thread kept no block
// that fits), while every one still passes the one serial count of the statistics.
void BM_GlibcSmallOnly(benchmark::State& state)
{
    uint32_t live = 1000 / uint32_t(state.threads());
    run(state, live, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, 100);
}

void BM_ManagerSmallOnly(benchmark::State& state)
{
    if (!gManagerReady)
        state.SkipWithError("no pool");
    uint32_t live = 1000 / uint32_t(state.threads());
    run(state, live, [](uint32_t n) { return SONO_Memory_Alloc(n, __FILE__, __LINE__); },
        [](void* p) { SONO_Memory_Free(p, __FILE__, __LINE__); }, 100);
}

} // namespace

BENCHMARK(BM_Glibc)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RawPool);
BENCHMARK(BM_ManagerOverPool)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_GlibcSmallOnly)->Threads(4)->UseRealTime();
BENCHMARK(BM_ManagerSmallOnly)->Threads(4)->UseRealTime();
