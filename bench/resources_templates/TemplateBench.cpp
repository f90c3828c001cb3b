// Template lookup by full name as the table fills, and a pooled copy against a fresh one.
#include "Resources/system/Resources.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace vossik;

namespace {

// A copy with per-copy state built when it is made, as a skinned model's bone palette is.
class BENCHCOPY : public RESOURCE {
public:
    explicit BENCHCOPY(RESOURCEMASTER* master) : RESOURCE(master) {}
    void OnCreated() override { palette.assign(64 * 16, 0.0f); }
    std::vector<float> palette;
};

class BENCHMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    RESOURCE* CreateNewCopy() override { return new BENCHCOPY(this); }
};

class BENCHMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new BENCHMASTER(name, this); }
    const char* GetTypeCode() const override { return "ANIM"; }
};

// Looks up templates by full names read from as many query texts, each naming template
// (query % templates).
void FindMasters(benchmark::State& state, int templates, int queryCount)
{
    RESOURCES registry;
    auto* manager = new BENCHMANAGER;
    registry.AddManager(manager, "ANIMATION", 0x10);
    // Queries side by side, so that reading them costs alike at both sizes.
    constexpr size_t kStride = 48;
    std::vector<char> queries(size_t(queryCount) * kStride);
    for (int i = 0; i < templates; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "levels/area%02d/moves_%05d", i % 37, i);
        manager->CreateAndAddMaster(name);
    }
    for (int i = 0; i < queryCount; ++i)
        std::snprintf(&queries[size_t(i) * kStride], kStride, "ANIM:levels/area%02d/moves_%05d",
                      (i % templates) % 37, i % templates);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->FindMaster(&queries[i * kStride]));
        i = (i + 7919) % size_t(queryCount);
    }
}

void FindMasterByFullName(benchmark::State& state)
{
    FindMasters(state, int(state.range(0)), int(state.range(0)));
}
BENCHMARK(FindMasterByFullName)->Arg(100)->Arg(16000);

// 100 templates named by 16,000 query texts: what the large case costs for reading its own
// query texts, apart from the table. The peer of the 16,000-template row: with 100 query texts
// (FindMasterByFullName/100) the queries stay in the first-level cache, so a ratio against that
// would count the bench's own reads of 16,000 texts as the table's.
void FindMasterFromManyQueryTexts(benchmark::State& state)
{
    FindMasters(state, 100, int(state.range(0)));
}
BENCHMARK(FindMasterFromManyQueryTexts)->Arg(16000);

void AcquireReleasePooled(benchmark::State& state)
{
    RESOURCES registry;
    auto* manager = new BENCHMANAGER;
    registry.AddManager(manager, "ANIMATION", 0x10);
    RESOURCEMASTER* master = manager->CreateAndAddMaster("pooled");
    master->CreateCopy();
    for (auto _ : state) {
        RESOURCE* copy = master->AcquireCopy();
        benchmark::DoNotOptimize(copy);
        copy->Release();
    }
}
BENCHMARK(AcquireReleasePooled);

void CreateAndDeleteCopy(benchmark::State& state)
{
    RESOURCES registry;
    auto* manager = new BENCHMANAGER;
    registry.AddManager(manager, "ANIMATION", 0x10);
    RESOURCEMASTER* master = manager->CreateAndAddMaster("fresh");
    for (auto _ : state) {
        master->CreateCopy();
        benchmark::DoNotOptimize(master->firstFree);
        master->DestroyCopies(false);
    }
}
BENCHMARK(CreateAndDeleteCopy);

} // namespace
