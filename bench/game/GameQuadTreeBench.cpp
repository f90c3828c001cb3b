// The game object's floor and sphere queries over 500 box actors on the 500 x 500, depth-5
// tree, beside the same entry tests run over a flat list of all 500.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "CollisionTestSetup.h"
#include "collision/QuadTree.h"
#include "collision/QuadTreeActor.h"
#include "game/play/Verure.h"
#include "game/destructibles/Destructible.h"
#include "math/Segment.h"
#include "math/Sphere.h"
#include "platform/Random.h"

using namespace vossik;
using namespace vossik::test;

namespace {

// Two kinds of query, floor and sphere, are each timed through the game object's tree and again by
// putting the same test to the actors one by one. All four benchmarks share the one world that
// World() builds on first use, so they see the same boxes in the same tree. The actors' own
// positions serve as the query points, and each benchmark walks them in order. The queries leave
// the boxes where they were placed.
constexpr int kActors = 500;

// Scales one random draw linearly: 0 gives lo, kRandomMax gives hi, and a draw half way between
// them gives 2.5 for the range 1 to 4.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / float(kRandomMax); }

// 500 floor boxes of 1 to 4 units spread over the level, in the game object's tree.
struct WORLD : COLLIDERWORLD {
    WORLD()
    {
        // The fixed seed must come before the first draw, so that repeated runs of the program
        // query the same layout.
        SeedRandom(7);
        CPRIMITIVE3MASTER* box = Master("box", CPRIMITIVE3::kOOBox, 0x2);
        for (int i = 0; i < kActors; ++i) {
            // A centre at 240 with a half size of at most 2 reaches 242, which stays inside the
            // 250 that is half the level's side.
            const VECTOR3 p(Uniform(-240, 240), Uniform(0, 5), Uniform(-240, 240));
            const VECTOR3 size(Uniform(1, 4), 1.0f, Uniform(1, 4));
            auto a = std::make_unique<DESTRUCTIBLE>();
            a->actorFlags = kActorDamageable | kActorFloor;
            a->position = p;
            a->boundingBox.SetMinMax(size * -0.5f, size * 0.5f);
            a->boundingBox.Update();
            a->AddResource(Place(box, p, size)->id);
            game.AddToQuadTree(a->quadEntry);
            probes.push_back(p);
            // Moving the pointer leaves the actor where it is on the heap, so its quadEntry keeps
            // its address while the vector grows.
            actors.push_back(std::move(a));
        }
    }
    // Members are destroyed in reverse order, the actors before game, so the entries have to leave
    // the tree here while both still exist.
    ~WORLD()
    {
        for (auto& a : actors)
            game.RemoveFromQuadTree(a->quadEntry);
    }
    VERURE game;
    std::vector<std::unique_ptr<DESTRUCTIBLE>> actors;
    std::vector<VECTOR3> probes;
};

WORLD& World()
{
    static WORLD world;
    return world;
}

void BM_FindFloorTree(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    VECTOR3 out;
    for (auto _ : state) {
        // The index wraps: iteration 500 asks at probe 0 again.
        const VECTOR3& p = w.probes[i++ % w.probes.size()];
        benchmark::DoNotOptimize(w.game.FindFloor(p, out, 20.0f));
    }
}
BENCHMARK(BM_FindFloorTree);

void BM_FindFloorFlat(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    VECTOR3 out;
    for (auto _ : state) {
        const VECTOR3& p = w.probes[i++ % w.probes.size()];
        // The segment runs 20 up and 20 down from the probe: a probe at height 3 is tested from 23
        // to -17.
        const SEGMENT3 segment(VECTOR3(p.x, p.y + 20.0f, p.z), VECTOR3(p.x, p.y - 20.0f, p.z));
        // The lowest finite float, so that a floor at any ordinary height ranks above it.
        float best = -3.4028235e38f;
        COLLISIONRESULT result;
        bool found = false;
        // The |= does not stop at the first hit, so all 500 entries are tested, as the highest
        // floor may come last.
        for (auto& a : w.actors)
            found |= a->quadEntry.SegmentHighest(segment, best, out, result, nullptr) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindFloorFlat);

void BM_CollideSphereTree(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    std::vector<COLLISIONCONTACT> contacts;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations can reuse its storage.
        contacts.clear();
        const VECTOR3& p = w.probes[i++ % w.probes.size()];
        benchmark::DoNotOptimize(w.game.CollideSphere(p, 2.0f, contacts, false));
    }
}
BENCHMARK(BM_CollideSphereTree);

void BM_CollideSphereFlat(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    for (auto _ : state) {
        const VECTOR3& p = w.probes[i++ % w.probes.size()];
        const SPHERE3 sphere(p, 2.0f);
        int touched = 0;
        for (auto& a : w.actors) {
            // A new list for each actor, so no contact is carried into the next test; making it is
            // part of the timed work.
            COLLISIONCONTACTLIST hits;
            touched += a->quadEntry.CollectSphereContacts(sphere, -1, hits);
        }
        benchmark::DoNotOptimize(touched);
    }
}
BENCHMARK(BM_CollideSphereFlat);

} // namespace
