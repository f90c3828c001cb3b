// 500 projectiles stepped (flight, the path sweep through the game's quadtree against a
// 2,000-face level mesh, the contact step) beside 500 bare quadtree segment probes of the same
// paths against the same mesh. Each frame puts the projectiles back at their starts so that both
// run the same paths every iteration. "ms_per_frame" is one frame of 500.
#include "GameBenchWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/QuadTree.h"
#include "core/base/CallbackList.h"
#include "core/kernel/Kernel.h"
#include "game/play/Game.h"
#include "game/play/GameClasses.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/play/Verure.h"
#include "game/weapons/Ammo.h"
#include "game/level/Platform.h"
#include "math/Segment.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

constexpr int kProjectiles = 500;
constexpr float kDt = 1.0f / 60.0f;

// Scales the draw linearly: a Random15 of 0 gives lo and one of kRandomMax gives hi.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / float(kRandomMax); }

struct WORLD {
    WORLD() : meshMaster("ground")
    {
        // Must come before the ground is built, because both the bump heights and the shots below
        // draw from the same Random15 sequence. An extra draw anywhere in between changes every
        // path.
        SeedRandom(11);
        vossik_bench::StartGameWorld(scene, registry, kernel);
        // Needs the registry that StartGameWorld has just made, and must precede the
        // FindManager("AMMO") lookup below.
        registry->CreateKind(RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, GameTemplateKindFactory("AMMO"));
        platform = vossik_bench::AddGroundPlatform(scene, game, meshMaster, mesh, 1.0f);
        auto* t = dynamic_cast<AMMOMASTER*>(registry->FindManager("AMMO")->CreateAndAddMaster("shot"));
        t->SetTimeLife(0.0f);
        t->SetHitLife(0.0f);
        t->SetPlatformCollision(AMMOCOLLISION_NOTHING);
        t->SetStartSpeed(30.0f);
        scene.Lock();
        for (int i = 0; i < kProjectiles; ++i) {
            // The ground spans x from -50 to 50 and z from -20 to 20, so starts keep 5 units from
            // its edges. Bumps reach up to 1.0, so heights of 0.2 to 1.2 put starts among and just
            // above them.
            const VECTOR3 start(Uniform(-45, 45), Uniform(0.2f, 1.2f), Uniform(-15, 15));
            const float a = Uniform(0, 6.2831853f);
            // The horizontal offset has length 1, so the height offset of up to 0.2 either way
            // limits the slope to about 11 degrees.
            const VECTOR3 target = start + VECTOR3(std::cos(a), Uniform(-0.2f, 0.2f), std::sin(a));
            AMMO* shot = AMMO::SetAmmoMaster(t, nullptr);
            AMMO::Fire(start, shot, nullptr, nullptr, target, 0.0f, 0.0f, nullptr);
            shots.push_back(shot);
            starts.push_back(start);
            // Taken after Fire, from the velocity the shot then has. A speed of 30 over 1/60 s
            // makes a path 0.5 units long.
            ends.push_back(start + shot->GetVel() * kDt);
        }
    }
    ~WORLD()
    {
        // The entry holds a raw pointer to a mesh that the unique_ptr owns, so it is cleared
        // before teardown goes on.
        platform->quadEntry.mesh = nullptr;
        scene.Unlock();
        scene.DeleteAllActors();
        game.quadTree.Free();
        g_Scene = nullptr;
        g_Resources = nullptr;
        g_Kernel = nullptr;
    }
    SCENE scene;
    std::unique_ptr<RESOURCES> registry;
    KERNEL kernel;
    VERURE game;
    // Declared before mesh, which is built on its address, so that mesh is destroyed first.
    COLLISIONMESHMASTER meshMaster;
    std::unique_ptr<COLLISIONMESHRESOURCE> mesh;
    PLATFORM* platform = nullptr;
    std::vector<AMMO*> shots;
    std::vector<VECTOR3> starts, ends;
    float stamp = 0.0f;
};

WORLD& World()
{
    // Built on the first call and shared by both benchmarks and all their repeated runs, so the
    // starts and ends are the same for each.
    static WORLD world;
    return world;
}

void BM_ProjectilesStepped(benchmark::State& state)
{
    WORLD& w = World();
    int hits = 0;
    for (auto _ : state) {
        w.stamp += 1.0f;
        w.kernel.gameTime += kDt;
        for (int i = 0; i < kProjectiles; ++i) {
            AMMO* a = w.shots[size_t(i)];
            // Only the position is restored. The path matches the probe's as long as the velocity
            // is still the one ends was computed from.
            a->SetPos(w.starts[size_t(i)]);
            a->Tick(kDt, w.stamp);
            hits += a->contactsSeen ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    // The inverted rate is seconds * 1000 / iterations: 2,000 iterations in 4 s give 2 / 4 = 0.5,
    // inverted to 2 ms.
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareSegmentProbes(benchmark::State& state)
{
    WORLD& w = World();
    QUADTREE* root = w.game.quadTree.Root();
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kProjectiles; ++i) {
            const VECTOR3& p = w.starts[size_t(i)];
            const VECTOR3& q = w.ends[size_t(i)];
            // The query takes its segment from this shared state, so it is set before
            // QuadTreeQueryFirst starts the walk.
            QuadTreeQueryState().segment = SEGMENT3(p, q);
            for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, root); e; e = QuadTreeQueryNext(e)) {
                if (!e->mesh)
                    continue;
                VECTOR3 point, normal;
                float distance = 0.0f;
                int face = 0;
                // The tree only proposes entries; this tests the path against the mesh itself.
                hits += e->mesh->CollideSegment(p, q, point, normal, &distance, face, 0) ? 1 : 0;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProjectilesStepped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSegmentProbes)->Unit(benchmark::kMicrosecond);

} // namespace
