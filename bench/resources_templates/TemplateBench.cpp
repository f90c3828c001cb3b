// Template lookup by full name as the table fills, and a pooled copy against a fresh one.
#include "Resources/Resources.h"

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

void FindMasterByFullName(benchmark::State& state)
{
    RESOURCES registry;
    auto* manager = new BENCHMANAGER;
    registry.AddManager(manager, "ANIMATION", 0x10);
    const int count = int(state.range(0));
    // Queries side by side, so that reading them costs alike at both sizes.
    constexpr size_t kStride = 48;
    std::vector<char> queries(size_t(count) * kStride);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "levels/area%02d/moves_%05d", i % 37, i);
        manager->CreateAndAddMaster(name);
        std::snprintf(&queries[size_t(i) * kStride], kStride, "ANIM:%s", name);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->FindMaster(&queries[i * kStride]));
        i = (i + 7919) % size_t(count);
    }
}
BENCHMARK(FindMasterByFullName)->Arg(100)->Arg(16000);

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
