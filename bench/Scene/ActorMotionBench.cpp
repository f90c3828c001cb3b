// One scene update over 6,000 moving actors: 2,000 in free motion, 2,000 attached each to one of
// them, 2,000 following one 100-point Hermite path. Compare with scene_bench's empty-step update.
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/interfaces/IRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vossik;

namespace {

// Actors per kind of motion. The index alone decides the kind: 0 to 1999 move freely, 2000 to 3999
// are attached, 4000 to 5999 follow the path.
constexpr int kGroup = 2000;

// Builds the path resource first, then the scene, then the actors that refer to both. The globals
// point at members of this object, so one instance may exist at a time.
struct MOVINGSCENE {
    MOVINGSCENE()
    {
        InstallPathKinds();
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* paths = new PATHMANAGER();
        paths->hasTemplateFile = true;
        registry->AddManager(paths, "PATH", 0x02);
        auto* path = static_cast<PATHMASTER*>(paths->CreateAndAddMaster("loop"));
        path->MarkLoaded();
        for (int i = 0; i < 100; ++i) {
            // A hundred steps of 0.0628 make 6.28, one turn. The last point sits at 6.217 radians,
            // just short of the first, so no point is doubled; the height runs through 0 to 6.
            const float a = float(i) * 0.0628f;
            path->Points().emplace_back();
            path->Points().back().position = VECTOR3(50.0f * std::cos(a), float(i % 7), 50.0f * std::sin(a));
        }
        path->SetCurvature(kPathHermite);
        path->SetCalculateTangents(true);
        // Comes after the points, the curvature and the tangent setting, since the lengths are to
        // describe the finished curve.
        path->CalculateLengths();

        g_Renderer = &renderer;
        g_Scene = &scene;
        scene.Init();
        std::vector<ACTOR*> free;
        for (int i = 0; i < 3 * kGroup; ++i) {
            auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
            a->SetActivation(ACTIVATION_MANUALLY);
            a->SetDeactivation(DEACTIVATION_MANUALLY);
            a->SetActive(true);
            if (i < kGroup) {
                a->SetBehavior(BEHAVIOR_LINEAL);
                a->SetVel(VECTOR3(1.0f, 0.0f, 0.5f));
                a->SetAngVel(VECTOR3(30.0f, 0.0f, 0.0f));
                free.push_back(a);
            } else if (i < 2 * kGroup) {
                a->SetAttachPos(VECTOR3(0.0f, 1.0f, 0.0f));
                // Actor 2000 goes to free[0] and actor 3999 to free[1999], which works because the
                // first group is complete by then.
                a->AttachTo(free[size_t(i - kGroup)]);
            } else {
                a->SetPathName(LITESTRING("loop"));
                a->SetBehavior(BEHAVIOR_PATH);
                a->SetLoop(true);
                // Spreads the followers evenly over the path: actor 4000 starts at 0, actor 5000
                // at 0.5, actor 5999 at 0.9995.
                a->SetPathPos(float(i - 2 * kGroup) / float(kGroup));
                a->SetVel(VECTOR3(0.0f, 0.0f, 5.0f));
            }
        }
    }
    ~MOVINGSCENE()
    {
        // The actors go first, while the scene, the renderer and the path they follow still exist;
        // the registry is released after them.
        scene.DeleteAllActors();
        g_Scene = nullptr;
        g_Renderer = nullptr;
        registry.reset();
        g_Resources = nullptr;
    }
    std::unique_ptr<RESOURCES> registry;
    IRENDERER renderer;
    SCENE scene;
};

void SceneUpdateMoving(benchmark::State& state)
{
    MOVINGSCENE world;
    float stamp = 0.0f;
    for (auto _ : state) {
        // Gives each update a stamp of its own. It is separate from the time step, which stays at
        // 0.016.
        stamp += 1.0f;
        world.scene.Update(0.016f, stamp);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kGroup);
}
BENCHMARK(SceneUpdateMoving)->Unit(benchmark::kMicrosecond);

} // namespace
