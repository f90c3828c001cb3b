// A spectrum query of 2048 points (1024 values) on a playing voice, beside KISS FFT doing the
// same transform of the same frames under a Hann window in the same run.
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <cmath>
#include <vector>

namespace {

using namespace SONO;

// Times two ways to get 1,024 magnitudes from 2,048 points: a query on a voice playing in a real
// system, and a direct KISS FFT of a windowed sine. The first fills the voice's history by hand
// before its loop; the second makes its plan and its sine once. Both loops then repeat the work on
// unchanged input.
constexpr int kPoints = 2048;

void BM_VoiceSpectrum(benchmark::State& state)
{
    System* sys = nullptr;
    SystemI* si = nullptr;
    System_Create(&sys);
    SystemI::validate(sys, &si);
    sys->setOutput(OUTPUT_NOSOUND_NRT);
    sys->init(8, 0, nullptr);
    CreateSoundInfo info;
    info.length = 48000 * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 48000;
    SoundI* sound = nullptr;
    si->createSound(nullptr, 0x400 | 0x40 | 0x2, &info, &sound);
    ChannelI* c = nullptr;
    si->playSound(-1, sound, false, &c);
    auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    std::vector<float> values(kPoints / 2), block(2 * 1024);
    voice->getSpectrum(values.data(), kPoints / 2, 0, 3); // starts the history
    // Four blocks of 1,024 frames make 4,096, twice the points of one query. They are mixed after
    // the call that starts the history, since earlier blocks would not be in it.
    for (int b = 0; b < 4; ++b)
        si->output()->mix(block.data(), 1024);
    for (auto _ : state) {
        voice->getSpectrum(values.data(), kPoints / 2, 0, 3);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    sys->release();
}

void BM_PlainKissSpectrum(benchmark::State& state)
{
    // With no memory passed in, KISS FFT allocates the plan itself, which is why it is freed at
    // the end.
    kiss_fft_cfg cfg = kiss_fft_alloc(kPoints, 0, nullptr, nullptr);
    std::vector<float> frames(kPoints);
    for (int i = 0; i < kPoints; ++i)
        frames[size_t(i)] = 0.3f * std::sin(0.05f * float(i));
    std::vector<kiss_fft_cpx> in(kPoints), out(kPoints);
    std::vector<float> values(kPoints / 2);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // The window is 0 at i = 0 and 1 at i = 1,024. The division by kPoints below is needed
            // because the transform itself does not scale floats.
            const float w = 0.5f - 0.5f * std::cos(6.2831853f * float(i) / float(kPoints));
            in[size_t(i)] = {w * frames[size_t(i)] / float(kPoints), 0.0f};
        }
        kiss_fft(cfg, in.data(), out.data());
        // The input is real, so the upper half mirrors the lower and is left out. A constant input
        // of 1 would give 0.5 x 2.5 = 1.25 in bin 0, which fmin holds to 1.
        for (int k = 0; k < kPoints / 2; ++k)
            values[size_t(k)] = std::fmin(1.0f, 2.5f * std::sqrt(out[size_t(k)].r * out[size_t(k)].r +
                                                                  out[size_t(k)].i * out[size_t(k)].i));
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}

BENCHMARK(BM_VoiceSpectrum);
BENCHMARK(BM_PlainKissSpectrum);

} // namespace
