// One send round of the game actors' variables: 4 fighters (yaw, heading and run, position,
// life) and 100 destructibles (life), every variable changed since the last round, each actor's
// update written as the manager writes it (the fighter's octant and run state copied in, kind,
// net id, presence bits and values); beside it the same bits written by plain bit-stream calls
// from values packed beforehand. The state flips between two values each round in both, so both
// pay the same changes.
#include "Scene/net/NetMan.h"
#include "game/characters/Fighter.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/GameNetVar.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vossik;

namespace {

constexpr int kFighters = 4;
constexpr int kDestructibles = 100;
// Rounds a second at the manager's send interval.
constexpr double kRoundsPerSecond = 1.0 / 0.03333;

struct ROUND {
    ROUND()
    {
        for (int i = 0; i < kFighters; ++i) {
            fighters.push_back(std::make_unique<FIGHTER>());
            fighters.back()->maxLife = 100.0f;
            fighters.back()->netId = SAFEID{i + 1, int16_t(i), 1};
            fighters.back()->CreateYawNetVariable(); // made at creation in the scene
        }
        for (int i = 0; i < kDestructibles; ++i) {
            destructibles.push_back(std::make_unique<DESTRUCTIBLE>());
            destructibles.back()->maxLife = 100.0f;
            destructibles.back()->netId = SAFEID{i + 10, int16_t(i + 10), 1};
        }
        angles[0] = QUATERNION::FromAngles(10.0f, 0.0f, 0.0f);
        angles[1] = QUATERNION::FromAngles(50.0f, 0.0f, 0.0f);
    }
    // Every variable of every actor changes.
    void Flip()
    {
        flip ^= 1;
        for (auto& c : fighters) {
            c->SetPos(VECTOR3(flip ? 1.0f : 1.5f, 0.0f, 2.0f));
            c->SetAng(angles[flip]);
            c->moveOctant = flip ? 1 : 2;
            c->runState = 0;
            c->life = flip ? 50.0f : 60.0f;
        }
        for (auto& d : destructibles)
            d->life = flip ? 50.0f : 60.0f;
    }

    std::vector<std::unique_ptr<FIGHTER>> fighters;
    std::vector<std::unique_ptr<DESTRUCTIBLE>> destructibles;
    QUATERNION angles[2];
    int flip = 0;
};

void BM_VariablesSendRound(benchmark::State& state)
{
    ROUND round;
    size_t bytes = 0;
    for (auto _ : state) {
        round.Flip();
        bytes = 0;
        auto send = [&](DESTRUCTIBLE& a) {
            NETMSG m(NMT_ACTOR_NOTIFY);
            m.WriteSafeIdRef(a.netId);
            a.PackNetVars(m);
            bytes += m.ByteCount();
            benchmark::DoNotOptimize(m.Data());
        };
        for (auto& c : round.fighters) {
            c->ShouldSendNetVars();
            send(*c);
        }
        for (auto& d : round.destructibles)
            send(*d);
    }
    state.counters["bytes_per_round"] = double(bytes);
    state.counters["bytes_per_s"] = double(bytes) * kRoundsPerSecond;
}
BENCHMARK(BM_VariablesSendRound)->Unit(benchmark::kMicrosecond);

void BM_PlainBitsSameRound(benchmark::State& state)
{
    ROUND round;
    // The packed values of both states, made beforehand.
    uint8_t yaw[2], heading[2], life[2];
    PACKEDPOSITION pos[2];
    for (int f = 0; f < 2; ++f) {
        yaw[f] = PackYaw(round.angles[f].GetYaw());
        heading[f] = PackHeadingRun(f ? 1 : 2, 0);
        life[f] = PackLifeSpeed(f ? 50.0f : 60.0f, 100.0f, 1.0f).life;
        pos[f] = PackPosition(VECTOR3(f ? 1.0f : 1.5f, 0.0f, 2.0f));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        round.Flip();
        const int f = round.flip;
        bytes = 0;
        for (auto& c : round.fighters) {
            NETMSG m(NMT_ACTOR_NOTIFY);
            m.WriteSafeIdRef(c->netId);
            m.WriteBool(true);
            m.WriteUInt8(yaw[f]);
            m.WriteBool(true);
            m.WriteUInt8(heading[f]);
            m.WriteBool(true);
            for (int16_t s : pos[f].s) {
                m.WriteUInt8(uint8_t(uint16_t(s) & 0xFF));
                m.WriteUInt8(uint8_t(uint16_t(s) >> 8));
            }
            m.WriteBool(true);
            m.WriteUInt8(life[f]);
            m.WriteUInt8(255);
            bytes += m.ByteCount();
            benchmark::DoNotOptimize(m.Data());
        }
        for (auto& d : round.destructibles) {
            NETMSG m(NMT_ACTOR_NOTIFY);
            m.WriteSafeIdRef(d->netId);
            m.WriteBool(true);
            m.WriteUInt8(life[f]);
            m.WriteUInt8(255);
            bytes += m.ByteCount();
            benchmark::DoNotOptimize(m.Data());
        }
    }
    state.counters["bytes_per_round"] = double(bytes);
}
BENCHMARK(BM_PlainBitsSameRound)->Unit(benchmark::kMicrosecond);

} // namespace
