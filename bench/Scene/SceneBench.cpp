// The scene update over 6,000 active actors with an empty step, beside the same ticks looped
// over a plain vector: what the update adds to walking its actors (lock, activation pass, layer).
#include "core/interfaces/IScene.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vossik;

namespace {

struct FULLSCENE {
    FULLSCENE()
    {
        g_Renderer = &renderer;
        g_Scene = &scene;
        scene.Init();
        for (int i = 0; i < kSceneActorCapacity; ++i) {
            auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
            a->SetActivation(ACTIVATION_MANUALLY);
            a->SetDeactivation(DEACTIVATION_MANUALLY);
            a->SetActive(true);
            actors.push_back(a);
        }
    }
    ~FULLSCENE()
    {
        scene.DeleteAllActors();
        g_Scene = nullptr;
        g_Renderer = nullptr;
    }
    IRENDERER renderer;
    SCENE scene;
    std::vector<ACTOR*> actors;
};

void SceneUpdate(benchmark::State& state)
{
    FULLSCENE world;
    float stamp = 0.0f;
    for (auto _ : state) {
        stamp += 1.0f;
        world.scene.Update(0.016f, stamp);
    }
    state.SetItemsProcessed(state.iterations() * kSceneActorCapacity);
}
BENCHMARK(SceneUpdate)->Unit(benchmark::kMicrosecond);

void TickVector(benchmark::State& state)
{
    FULLSCENE world;
    float stamp = 0.0f;
    for (auto _ : state) {
        stamp += 1.0f;
        for (ACTOR* a : world.actors)
            a->Tick(0.016f, stamp);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSceneActorCapacity);
}
BENCHMARK(TickVector)->Unit(benchmark::kMicrosecond);

} // namespace
