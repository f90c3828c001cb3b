// The activation pass over 6,000 occluding-box actors, beside a brute-force loop that classifies
// every actor's box against the camera and applies the same flag updates and rules: once with
// the tree's single root (every member tested) and once after Calibrate with about a tenth of the
// actors in view (whole nodes skipped); and the tree's visit alone. The counter inView is the
// share of actors the camera sees.
#include "core/interfaces/IScene.h"
#include "Scene/ActivationSet.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/RootNamespace.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vossik;

namespace {

struct PLAYINGGAME : IGAME {
    bool IsPlaying() const override { return true; }
};

struct CAMERARENDERER : IRENDERER {
    CMDBASE* GetActiveCamera() override { return camera; }
    CMDBASE* camera = nullptr;
};

CAMERA* g_BenchCamera = nullptr;

float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

// A full table of occluding-box actors scattered over 600 x 600 units, a camera outside the table
// (reached by a root-namespace handle, as the renderer's own camera is) and settled rules.
struct FIELDWORLD {
    explicit FIELDWORLD(bool narrow)
    {
        g_Renderer = &renderer;
        g_Game = &game;
        g_Scene = &scene;
        scene.Init();
        if (!IsRootNamespaceObjectRegistered("benchcam"))
            RegisterRootNamespaceObject("benchcam", [] { return static_cast<CMDBASE*>(g_BenchCamera); });
        g_BenchCamera = &camera;
        InitRootNamespaceObject(&camera, "benchcam");
        camera.SetPos(VECTOR3(0, 30, -320));
        camera.SetAng(QUATERNION::FromDirection(VECTOR3(0, -0.05f, 1), VECTOR3(0, 1, 0)));
        camera.SetFov(narrow ? 17.0f : 70.0f);
        camera.SetFarClipping(narrow ? 560.0f : 1000.0f);
        renderer.camera = &camera;
        SeedRandom(6000);
        for (int i = 0; i < kSceneActorCapacity; ++i) {
            auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
            a->SetPos(VECTOR3(Uniform(-300, 300), Uniform(0, 5), Uniform(-300, 300)));
            a->SetScale(VECTOR3(Uniform(1, 4), Uniform(1, 4), Uniform(1, 4)));
            a->occlusionDeactivationTimer = 0.0f;
            a->OnCreate();
            actors.push_back(a);
        }
        if (narrow)
            scene.Activation().Tree().Calibrate();
        // Settle: the actors in view are active, the others asleep; no pass below changes that.
        for (int k = 0; k < 3; ++k)
            scene.RunActivationPass();
        int32_t seen = 0;
        for (ACTOR* a : actors)
            seen += a->IsActive();
        inView = double(seen) / double(actors.size());
    }
    ~FIELDWORLD()
    {
        for (ACTOR* a : actors)
            a->SetActive(false);
        scene.DeleteAllActors();
        g_BenchCamera = nullptr;
        g_Scene = nullptr;
        g_Game = nullptr;
        g_Renderer = nullptr;
    }

    // Every actor's own box against the camera, marked and ruled in one walk of the table.
    void BruteForce()
    {
        camera.UpdateMatrices(false);
        ACTORTABLE& table = scene.Actors();
        for (int16_t pos = table.FirstPosition(), next = -1; pos >= 0; pos = next) {
            next = table.NextPosition(pos);
            ACTOR* actor = table.ObjectAt(pos);
            uint8_t& flags = scene.ActorFlags(pos);
            BOUNDSBOX& box = const_cast<BOUNDSBOX&>(actor->GetWorldBoundingBox());
            if (BOUNDSBOX::Classify(box, camera.volume) != kOutside)
                flags |= SCENEFLAG_INVOLUME;
            const uint8_t f = flags;
            if (f & (SCENEFLAG_TEMPLATE | SCENEFLAG_REMOVEPENDING))
                continue;
            flags = uint8_t(f & ~SCENEFLAG_INVOLUME);
            if (f & SCENEFLAG_ALWAYSACTIVE) {
                if (!(f & SCENEFLAG_ACTIVE))
                    actor->SetActive(true);
            } else if (f & SCENEFLAG_ACTIVE) {
                if ((f & (SCENEFLAG_INVOLUME | SCENEFLAG_DEACTIVATEBYBOX)) == SCENEFLAG_DEACTIVATEBYBOX &&
                    actor->timeSinceActivation >= actor->occlusionDeactivationTimer)
                    actor->SetActive(false);
            } else if (f & SCENEFLAG_ONSTART) {
                if (actor->activationCount <= 0)
                    actor->SetActive(true);
            } else if ((f & SCENEFLAG_OCCLUDINGBOX) && (f & SCENEFLAG_INVOLUME) && scene.CanAutoActivate(actor)) {
                actor->SetActive(true);
            }
        }
    }

    CAMERARENDERER renderer;
    PLAYINGGAME game;
    SCENE scene;
    CAMERA camera;
    std::vector<ACTOR*> actors;
    double inView = 0.0;
};

void Run(benchmark::State& state, bool narrow, bool brute)
{
    FIELDWORLD world(narrow);
    for (auto _ : state) {
        if (brute)
            world.BruteForce();
        else
            world.scene.RunActivationPass();
        benchmark::ClobberMemory();
    }
    state.counters["inView"] = world.inView;
    state.SetItemsProcessed(state.iterations() * kSceneActorCapacity);
}

void PassSingleNode(benchmark::State& state) { Run(state, false, false); }
void BruteForceWide(benchmark::State& state) { Run(state, false, true); }
void PassCalibratedTenth(benchmark::State& state) { Run(state, true, false); }
void BruteForceTenth(benchmark::State& state) { Run(state, true, true); }

// The tree's visit alone, without the rules' walk of the table.
void Visit(benchmark::State& state, bool narrow)
{
    FIELDWORLD world(narrow);
    for (auto _ : state) {
        CAMACTIVATIONPRIMITIVE view(world.camera.id);
        view.Prepare();
        world.scene.Activation().Tree().Visit(view);
        benchmark::ClobberMemory();
    }
    state.counters["inView"] = world.inView;
}

void VisitSingleNode(benchmark::State& state) { Visit(state, false); }
void VisitCalibratedTenth(benchmark::State& state) { Visit(state, true); }

BENCHMARK(PassSingleNode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForceWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(PassCalibratedTenth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForceTenth)->Unit(benchmark::kMicrosecond);
BENCHMARK(VisitSingleNode)->Unit(benchmark::kMicrosecond);
BENCHMARK(VisitCalibratedTenth)->Unit(benchmark::kMicrosecond);

} // namespace
