// Sixteen voices playing 44.1 kHz stereo PCM at 48 kHz with the linear resampler: from pooled
// decoder units over the sample kept compressed (the PCM test codec, whose decoding is a copy
// as the raw codec's is), beside the wavetable reading the same PCM as a plain sample.
#include "TestPcmCodec.h"

#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace SONO;

void voices(benchmark::State& state, bool compressed)
{
    System* sys = nullptr;
    SystemI* si = nullptr;
    System_Create(&sys);
    SystemI::validate(sys, &si);
    sys->setOutput(OUTPUT_NOSOUND_NRT);
    sys->init(32, 0, nullptr);
    sonotest::installTestCodec(si);
    std::vector<int16_t> pcm(2 * 44100);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(9000.0 * std::sin(0.02 * double(i))));
    const std::vector<uint8_t> file = sonotest::tpcm(2, 44100, pcm);
    CreateSoundInfo info;
    info.length = uint32_t(file.size());
    SoundI* s = nullptr;
    si->createSound(file.data(), 0x800 | 0x40 | 0x2 | (compressed ? 0x200u : 0u), &info, &s);
    for (int i = 0; i < 16; ++i) {
        ChannelI* c = nullptr;
        si->playSound(-1, s, false, &c);
    }
    std::vector<float> out(1024 * 2);
    for (auto _ : state) {
        si->mixFloat(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = benchmark::Counter(16.0 * 1024.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    sys->release();
}

void BM_CompressedVoices(benchmark::State& s) { voices(s, true); }
void BM_PlainSampleVoices(benchmark::State& s) { voices(s, false); }

BENCHMARK(BM_CompressedVoices);
BENCHMARK(BM_PlainSampleVoices);

} // namespace
