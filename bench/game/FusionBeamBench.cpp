// The beam's frame on the main thread: one snaring beam's step (main curve and 20 wrap segments,
// 129 samples, two noise layers) and four beams with four snare ribbons, beside the bare 129
// cubic and 258 noise evaluations of one ribbon frame. Also the nearest-target search over 100
// enemies, each of which costs a line-of-sight test, beside the same 100 bare segment tests
// through a bumpy 2,000-face ground in the game's quadtree (the sight lines run among its bumps).
#include "BeamWorld.h"
#include "GameBenchWorld.h"
#include "game/play/Verure.h"
#include "game/level/Platform.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Beams on characters, stepped until each holds its own character.
struct SNAREDBEAMS : BEAMWORLD {
    explicit SNAREDBEAMS(int count)
    {
        SeedRandom(5);
        FUSIONBEAMMASTER* templ = BeamTemplate("beam");
        FUSIONSNAREMASTER* snareTempl = SnareTemplate("snare");
        for (int32_t i = 0; i < 2; ++i) {
            templ->SetNoiseLateralBoundsMin(i, VECTOR3(-0.2f, -0.2f, 0));
            templ->SetNoiseLateralBoundsMax(i, VECTOR3(0.2f, 0.2f, 0));
        }
        for (int i = 0; i < count; ++i) {
            const float x = float(i) * 30.0f;
            const std::string n = std::to_string(i);
            Beam(templ, Player(("p" + n).c_str(), VECTOR3(x, 0, 0)));
            enemies.push_back(Enemy(("e" + n).c_str(), VECTOR3(x, 0, 6)));
            auto* snare = Copy<FUSIONSNARERESOURCE>(snareTempl);
            snare->AttachToActor(enemies.back()->id);
            snare->SetActive(true);
            snares.push_back(snare);
        }
        for (int frame = 0; frame < 40; ++frame)
            Frame();
        kernel.gameStep = kDt;
    }
    bool AllHeld() const
    {
        for (const SNARABLE* e : enemies)
            if (e->holds != 1)
                return false;
        return true;
    }
    std::vector<SNARABLE*> enemies;
    std::vector<FUSIONSNARERESOURCE*> snares;
};

void SnaringBeamStep(benchmark::State& state)
{
    SNAREDBEAMS w(1);
    if (!w.AllHeld() || w.beams[0]->path.count != 21) {
        state.SkipWithError("the beam did not snare its character");
        return;
    }
    for (auto _ : state) {
        w.beams[0]->Step();
        benchmark::DoNotOptimize(w.beams[0]->points);
    }
    state.counters["segments"] = float(w.beams[0]->path.count);
}
BENCHMARK(SnaringBeamStep)->Unit(benchmark::kMicrosecond);

void FourBeamsFourSnares(benchmark::State& state)
{
    SNAREDBEAMS w(4);
    if (!w.AllHeld()) {
        state.SkipWithError("the beams did not snare their characters");
        return;
    }
    for (auto _ : state) {
        for (FUSIONBEAMRESOURCE* beam : w.beams)
            beam->Step();
        for (FUSIONSNARERESOURCE* snare : w.snares)
            snare->Step();
        benchmark::DoNotOptimize(w.beams[0]->points);
    }
}
BENCHMARK(FourBeamsFourSnares)->Unit(benchmark::kMicrosecond);

// The evaluations one ribbon frame contains, nothing else.
void BareRibbonEvaluations(benchmark::State& state)
{
    SNAREDBEAMS w(1);
    const FUSIONBEAMRESOURCE& beam = *w.beams[0];
    const CUBICSEGMENT s = beam.path.segments[0];
    VECTOR3 out[129];
    for (auto _ : state) {
        for (int m = 0; m < 129; ++m) {
            const float t = float(m) / 129.0f;
            out[m] = CubicEvaluate(s, t) + NoiseEvaluate(beam.noise[0], t * 9.0f) + NoiseEvaluate(beam.noise[1], t * 9.0f);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BareRibbonEvaluations)->Unit(benchmark::kMicrosecond);

// ---- nearest target ------------------------------------------------------------------------

constexpr int kEnemies = 100;

float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / float(kRandomMax); }

// A shooter among 100 enemies on a ground, ordered so that each one seen beats the one before
// (the walk goes head, newest, older): every enemy costs one line-of-sight test.
struct TARGETWORLD : BEAMWORLD {
    TARGETWORLD() : ground("ground")
    {
        SeedRandom(9);
        const std::vector<uint8_t> bytes = vossik::test::QCOWRITER::Write(vossik_bench::BumpyGround(2.2f));
        ground.ReadCollisionMesh(bytes.data(), bytes.size(), "ground");
        mesh = std::make_unique<COLLISIONMESHRESOURCE>(&ground);
        platform = dynamic_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
        platform->OnCreate();
        platform->SetBoundingBoxMode(BOXMODE_MANUALLY);
        platform->SetBoundingBoxMin(VECTOR3(-50, 0, -20));
        platform->SetBoundingBoxMax(VECTOR3(50, 2.2f, 20));
        game.quadTree.SetLevel(VECTOR3(), VECTOR3(128, 0, 128), 5);
        game.quadTree.AddToQuadTree(platform->quadEntry);
        platform->quadEntry.mesh = mesh.get();
        self = Player("self");
        std::vector<SNARABLE*> made;
        for (int i = 0; i < kEnemies; ++i)
            made.push_back(Character(("t" + std::to_string(i)).c_str(), VECTOR3(), TEAM_AI0));
        // Walk position w: made[0], then made[99] down to made[1]; angles fall along the walk.
        for (int w = 0; w < kEnemies; ++w) {
            SNARABLE* s = made[size_t(w == 0 ? 0 : kEnemies - w)];
            const float angle = float((170.0 - 1.5 * w) * M_PI / 180.0);
            const float d = Uniform(4.0f, 9.0f);
            s->SetPos(VECTOR3(d * std::sin(angle), 0.0f, d * std::cos(angle)));
            points.push_back(s->position + VECTOR3(0.0f, s->weakPointHeight, 0.0f));
        }
        eye = self->LocalToWorld(self->eyeOffset);
    }
    ~TARGETWORLD()
    {
        platform->quadEntry.mesh = nullptr;
        scene.DeleteAllActors();
        game.quadTree.Free();
    }
    COLLISIONMESHMASTER ground;
    std::unique_ptr<COLLISIONMESHRESOURCE> mesh;
    PLATFORM* platform = nullptr;
    SNARABLE* self = nullptr;
    std::vector<VECTOR3> points;
    VECTOR3 eye;
};

void NearestTargetOf100(benchmark::State& state)
{
    TARGETWORLD w;
    int found = 0;
    for (auto _ : state) {
        w.self->targetNearDistance = -1.0f;
        found += w.self->AcquireNearestTarget(10.0f, 30.0f, 180.0f) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(NearestTargetOf100)->Unit(benchmark::kMicrosecond);

void Bare100SegmentTests(benchmark::State& state)
{
    TARGETWORLD w;
    int blocked = 0;
    for (auto _ : state)
        for (const VECTOR3& p : w.points)
            blocked += SHOOTER::s_segmentTest(p, w.eye, 0) ? 1 : 0;
    benchmark::DoNotOptimize(blocked);
    state.counters["blocked"] = float(blocked) / float(state.iterations());
}
BENCHMARK(Bare100SegmentTests)->Unit(benchmark::kMicrosecond);

} // namespace
