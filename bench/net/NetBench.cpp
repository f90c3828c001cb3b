// One round of actor updates over 6,000 replicated actors (three float variables each, one of
// them changed) packed into the peer's batches and flushed; and the bit stream's WriteBits and
// ReadBits at bit offsets 0 and 3 beside memcpy of the same bytes.
#include "Loopback.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

void BM_UpdateRound6000(benchmark::State& state)
{
    LOOPSESSION s;
    s.Connect();
    s.side[0].link->target = nullptr; // nobody reads the packets
    s.side[0].link->record = false;
    std::vector<REPACTOR*> actors;
    for (int i = 0; i < kSceneActorCapacity; ++i)
        actors.push_back(s.MakeRep(0));
    s.Frame(); // every actor announced
    s.Use(0);
    // A game step longer than the interval: every receive step is an update round.
    s.kernel.gameStep = 0.04f;
    float value = 0.0f;
    for (auto _ : state) {
        value += 1.0f;
        for (REPACTOR* a : actors)
            a->b = value;
        s.Net(0).ReceiveStep();
        s.Net(0).SendStep();
    }
    state.counters["parts"] = double(s.Net(0).netActors->Count());
}
BENCHMARK(BM_UpdateRound6000)->Unit(benchmark::kMillisecond);

constexpr uint32_t kBytes = 64 * 1024;

void BM_WriteBits(benchmark::State& state)
{
    const uint32_t offset = uint32_t(state.range(0));
    std::vector<uint8_t> source(kBytes, 0x5A);
    BITSTREAM s;
    for (auto _ : state) {
        s.bitsUsed = 0;
        for (uint32_t i = 0; i < offset; ++i)
            s.WriteBool(true);
        s.WriteBits(source.data(), kBytes * 8);
        benchmark::DoNotOptimize(s.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_WriteBits)->Arg(0)->Arg(3);

void BM_ReadBits(benchmark::State& state)
{
    const uint32_t offset = uint32_t(state.range(0));
    std::vector<uint8_t> source(kBytes + 1, 0xA5);
    BITSTREAM s;
    s.WriteBits(source.data(), (kBytes + 1) * 8);
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        s.readOffset = offset;
        benchmark::DoNotOptimize(s.ReadBits(out.data(), kBytes * 8));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_ReadBits)->Arg(0)->Arg(3);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(kBytes, 0x5A), out(kBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

} // namespace
