// Resource emitters: one step of 16,383 live items that move under a constant force (the copy
// table holds 16,384 copies and the emitter is one of them), beside the bare position, rotation,
// scale and opacity calls on the same copies; and a pool take plus return beside an uncontended
// std::mutex lock and unlock around a pointer pop.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/emitters/EmittedResource.h"
#include "fx/emitters/EmitterMaster.h"
#include "fx/emitters/EmitterResource.h"
#include "fx/FxKinds.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

constexpr int32_t kItems = 16383;
constexpr float kStep = 1.0f / 60.0f;

class BENCHMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    RESOURCE* CreateNewCopy() override { return new ATTACHABLERESOURCE(this); }
};

class BENCHMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new BENCHMASTER(name, this); }
    const char* GetTypeCode() const override { return "PLCD"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

struct WORLD {
    explicit WORLD(bool spin)
    {
        static const bool installed = (InstallFxKinds(), LoadRunnersInformation(), true);
        (void)installed;
        g_Kernel = &kernel;
        kernel.gameStep = kStep;
        registry = std::make_unique<RESOURCES>();
        items = new BENCHMANAGER();
        registry->AddManager(items, "PLACED", 0x10);
        emitters = new EMITTERMANAGER();
        registry->AddManager(emitters, "EMITTER", 0x02);
        items->CreateAndAddMaster("item");
        auto* t = static_cast<EMITTERMASTER*>(emitters->CreateAndAddMaster("bench"));
        t->SetResource(LITESTRING("PLCD:item"));
        t->SetForce(VECTOR3(0.0f, -9.81f, 0.0f));
        t->SetLife(VECTOR2(1e9f, 1e9f));
        if (spin)
            t->SetAngSpd(VECTOR3(10.0f, 20.0f, 30.0f));
        emitter = static_cast<EMITTERRESOURCE*>(registry->GetResourceById(t->id));
        emitter->SetActive(true);
        for (int32_t i = 0; i < kItems; ++i)
            emitter->EmitOne();
        emitter->emitting = false; // steps from here on only move the items
        for (EMITTEDRESOURCE* i = emitter->FirstItem(); i; i = i->next)
            copies.push_back(static_cast<ATTACHABLERESOURCE*>(registry->GetCopyById(i->resourceId)));
    }
    ~WORLD()
    {
        registry.reset();
        g_Kernel = nullptr;
    }
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    BENCHMANAGER* items = nullptr;
    EMITTERMANAGER* emitters = nullptr;
    EMITTERRESOURCE* emitter = nullptr;
    std::vector<ATTACHABLERESOURCE*> copies;
};

// Items with the template's defaults (no spin), and items that also spin every step.
void BM_StepForceItems(benchmark::State& state)
{
    WORLD w(state.range(0) != 0);
    if (w.emitter->LiveItems() != kItems)
        state.SkipWithError("not every item was launched");
    for (auto _ : state) {
        w.emitter->Step();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// The floor: the four transform calls an item's step makes on its copy, nothing else.
void BM_BareSetters(benchmark::State& state)
{
    WORLD w(false);
    float t = 0.0f;
    for (auto _ : state) {
        t += kStep;
        for (ATTACHABLERESOURCE* r : w.copies) {
            r->SetPosition(r->GetPosition() + VECTOR3(0.0f, t, 0.0f));
            r->SetRotation(r->GetRotation());
            r->SetScale(VECTOR3(t, t, t));
            r->SetOpacity(t);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.copies.size()));
}

// What an item's step must do before it can touch its copy, walking the items as the step
// does: resolve the copy's handle through the registry (a copy may be gone since the last step)
// and give it the item's light mask. Shown beside the step, as the setters alone leave it out.
void BM_ResolveCopies(benchmark::State& state)
{
    WORLD w(false);
    for (auto _ : state) {
        for (const EMITTEDRESOURCE* i = w.emitter->FirstItem(); i; i = i->next)
            if (auto* r = static_cast<ATTACHABLERESOURCE*>(w.registry->GetCopyById(i->resourceId)))
                r->lightMask = i->lightMask;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void BM_PoolTakeReturn(benchmark::State& state)
{
    EMITTERMANAGER pool;
    EMITTEDRESOURCE* warm = pool.TakeItem();
    for (auto _ : state) {
        EMITTEDRESOURCE* item = pool.TakeItem();
        benchmark::DoNotOptimize(item);
        pool.ReturnItem(item);
    }
    pool.ReturnItem(warm);
}

void BM_MutexPointerPop(benchmark::State& state)
{
    std::mutex mutex;
    std::vector<void*> stack(256, &mutex);
    for (auto _ : state) {
        void* p;
        {
            std::lock_guard<std::mutex> lock(mutex);
            p = stack.back();
            stack.pop_back();
        }
        benchmark::DoNotOptimize(p);
        stack.push_back(p);
    }
}

// The same two once the process has had a second thread, as the game has: from then on the C
// library's mutex and the pool's lock each take their locks with atomic instructions (a process
// that never had a second thread takes both with plain stores). Registered last, since the
// process stays marked as threaded.
void BM_MutexPointerPopThreaded(benchmark::State& state)
{
    static const bool threaded = (std::thread([] {}).join(), true);
    (void)threaded;
    BM_MutexPointerPop(state);
}

void BM_PoolTakeReturnThreaded(benchmark::State& state)
{
    static const bool threaded = (std::thread([] {}).join(), true);
    (void)threaded;
    BM_PoolTakeReturn(state);
}

BENCHMARK(BM_BareSetters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepForceItems)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveCopies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MutexPointerPop);
BENCHMARK(BM_PoolTakeReturn);
BENCHMARK(BM_MutexPointerPopThreaded);
BENCHMARK(BM_PoolTakeReturnThreaded);

} // namespace
