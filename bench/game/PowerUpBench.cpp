// One frame of orb flocking: 100 orbs of one ORB template spread over a 20 x 20 area, each
// stepping its flock (every other orb within FlockRadius is a neighbour candidate), heading and
// speed; no player is near, so every orb runs the full rules. Target: under 1 ms a frame.
#include "game/characters/PowerUp.h"
#include "game/characters/PowerUpMaster.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vossik;

namespace {

constexpr int kOrbs = 100;

struct FLOCK {
    FLOCK() : templ("orb", nullptr)
    {
        templ.SetPowerupBehavior(PWBEHAVIOR_ORB);
        uint32_t x = 1;
        const auto next = [&x] {
            x = x * 214013u + 2531011u;
            return float((x >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kOrbs; ++i) {
            orbs.push_back(std::make_unique<POWERUP>());
            POWERUP& p = *orbs.back();
            p.master = &templ;
            p.SetPos(VECTOR3(next() * 20.0f, 1.0f + next(), next() * 20.0f));
            p.SetAng(QUATERNION::FromAngles(next() * 360.0f, 0.0f, 0.0f));
            p.origin = p.GetPos();
            p.groundHeight = 0.5f;
            POWERUP::ActivePowerUps().push_front(p);
        }
    }
    ~FLOCK() { POWERUP::ActivePowerUps().clear(); }
    POWERUPMASTER templ;
    std::vector<std::unique_ptr<POWERUP>> orbs;
};

void BM_OrbFlocking100(benchmark::State& state)
{
    FLOCK flock;
    for (auto _ : state) {
        for (auto& p : flock.orbs)
            p->UpdateOrb(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["orbs"] = kOrbs;
}
BENCHMARK(BM_OrbFlocking100)->Unit(benchmark::kMicrosecond);

} // namespace
