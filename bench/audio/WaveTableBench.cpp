// Voices per core of the wavetable, measured as the resampler's are: K looping 16-bit mono
// samples at 44.1 kHz mixed into one stereo unit at 48 kHz, 1024-frame blocks; voices per
// core = K x 21.3 ms / time per block. The sample is read in place, with no ring copy.
#include "audio/api/Sono.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/SonoFlags.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPWaveTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kFrames = 4096;

// Arg: -1 none (step 1.0), 1 linear, 2 cubic, 3 spline; 16: linear over a 16-frame ping-pong loop.
void BM_WaveTableVoices(benchmark::State& state)
{
    const int arg = int(state.range(0));
    const bool pingPong = arg == 16;
    const int setting = pingPong ? 1 : arg;
    SONO::System* sys;
    SONO::System_Create(&sys);
    SONO::SystemI* si;
    SONO::SystemI::validate(sys, &si);
    sys->setOutput(4); // non-real-time: nothing pulls beside the benchmark
    sys->init(4, 0, nullptr);
    SONO::CreateSoundInfo info;
    info.length = kFrames * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 44100;
    SONO::SoundI* sound = nullptr;
    si->createSound(nullptr, 0x400 | 0x40, &info, &sound);
    auto* sample = static_cast<SONO::SampleSoftware*>(sound);
    int16_t* pcm = reinterpret_cast<int16_t*>(sample->pcm);
    for (uint32_t i = 0; i < kFrames; ++i)
        pcm[i] = int16_t((i * 97) & 0x7FFF);
    SONO::DSPDescription plain;
    SONO::DSPI* mix = nullptr;
    si->createDSP(&plain, &mix);
    SONO::ChannelReal voice;
    voice.mode = pingPong ? SONO::MODE_LOOP_BIDI : SONO::MODE_LOOP_NORMAL;
    voice.loopStart = pingPong ? 1000 : 0;
    voice.loopLength = pingPong ? 16 : kFrames;
    voice.loopCount = -1;
    std::vector<std::unique_ptr<SONO::DSPWaveTable>> units;
    for (int i = 0; i < kVoices; ++i) {
        auto w = std::make_unique<SONO::DSPWaveTable>();
        w->allocWaveTable(si, 1);
        w->bind(&voice, sample);
        w->position = uint64_t(pingPong ? 1000 : 0) << 32;
        w->resamplerOverride = setting < 0 ? 0 : setting;
        w->setFrequency(setting < 0 ? 48000.0f : 44100.0f); // "none" runs at step 1.0
        w->setFlag(SONO::DSPI::FLAG_ACTIVE, true);
        SONO::DSPConnectionI* c;
        mix->addInput(w.get(), &c);
        units.push_back(std::move(w));
    }
    si->flushDSPConnectionRequests(true);
    uint32_t tick = 0;
    for (auto _ : state) {
        float* block;
        int count;
        uint32_t length = 1024;
        mix->readInternal(&block, &count, &length, 2, 2, ++tick);
        benchmark::DoNotOptimize(block);
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(double(kVoices) * 0.0213 * double(state.iterations()), benchmark::Counter::kIsRate);
    mix->release();
    for (auto& w : units)
        w->detach();
    units.clear();
    sound->release();
    sys->release();
}

} // namespace

BENCHMARK(BM_WaveTableVoices)->Arg(-1)->Arg(1)->Arg(2)->Arg(3)->Arg(16)->Unit(benchmark::kMicrosecond);
