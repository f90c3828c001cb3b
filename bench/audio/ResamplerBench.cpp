// Voices per core: K looping 16-bit mono resamplers at 44.1 kHz mixed 2-from-1 into one
// stereo unit at 48 kHz, 1024-frame blocks; voices per core = K x 21.3 ms / time per block.
// Beside it the least any mixer does per voice: linear interpolation and a stereo gain-add.
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/DSPResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kVoices = 64;

SONO::Result loopSource(SONO::DSPState*, float*, float* out, uint32_t length, int channels, int)
{
    int16_t* s = reinterpret_cast<int16_t*>(out);
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        s[i] = int16_t((i * 97) & 0x7FFF);
    return 0;
}

void BM_ResamplerVoices(benchmark::State& state)
{
    int setting = int(state.range(0));
    bool plainPaths = setting == 11; // linear with the plain loops forced
    if (plainPaths)
        setting = 1;
    SONO::setSimdEnabled(!plainPaths);
    SONO::System* sys;
    SONO::System_Create(&sys);
    SONO::SystemI* si;
    SONO::SystemI::validate(sys, &si);
    sys->setOutput(4); // non-real-time: nothing pulls beside the benchmark
    sys->init(4, 0, nullptr);
    SONO::DSPDescription plain;
    SONO::DSPI* mix = nullptr;
    si->createDSP(&plain, &mix);
    SONO::DSPDescription d;
    d.read = loopSource;
    d.channels = 1;
    d.format = 2;
    std::vector<SONO::DSPResampler*> voices;
    for (int i = 0; i < kVoices; ++i) {
        SONO::DSPResampler* r;
        SONO::DSPResampler::create(si, d, &r);
        r->setFinished(false);
        r->setFlag(SONO::DSPI::FLAG_ACTIVE, true);
        r->resamplerOverride = setting < 0 ? 0 : setting;
        r->setFrequency(setting < 0 ? 48000.0f : 44100.0f); // "none" runs at step 1.0
        SONO::DSPConnectionI* c;
        mix->addInput(r, &c);
        voices.push_back(r);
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
    for (auto* r : voices)
        r->release();
    sys->release();
    SONO::setSimdEnabled(true);
}

// The peer: linear interpolation of the same source and a stereo gain-add per voice.
void BM_PeerLoop(benchmark::State& state)
{
    std::vector<int16_t> source(4096);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = int16_t((i * 97) & 0x7FFF);
    std::vector<float> out(2048);
    double step = 44100.0 / 48000.0;
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (int v = 0; v < kVoices; ++v) {
            double pos = 0;
            for (int f = 0; f < 1024; ++f, pos += step) {
                int i = int(pos);
                float t = float(pos - i);
                float x = (source[size_t(i)] * (1 - t) + source[size_t(i) + 1] * t) * (1.0f / 32768.0f);
                out[size_t(f) * 2] += x * 0.7f;
                out[size_t(f) * 2 + 1] += x * 0.7f;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(double(kVoices) * 0.0213 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// none, linear, cubic, spline; 11: linear with the plain loops
BENCHMARK(BM_ResamplerVoices)->Arg(-1)->Arg(1)->Arg(11)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerLoop)->Unit(benchmark::kMicrosecond);
