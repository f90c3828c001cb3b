// The surround encoder's 7.1-to-stereo block beside five bare windowed 512-point transforms
// (four pair analyses and one synthesis are its transform work).
#include "audio/dsp/downmix/SurroundEncoder.h"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace SONO;
using surround::kBlock;

// Puts the cost of one SURROUND_ENCODER block beside the bare cost of five windowed transforms, so
// the two times can be read against each other. Both benchmarks fill their input once from a fixed
// seed, and buffers and set-up stay outside the timed loops. The encoder must be given its
// settings and states by init before encode, and the same states object serves each block.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

void BM_SurroundStereoBlock(benchmark::State& state)
{
    SURROUND_ENCODER encoder;
    auto states = std::make_unique<SurroundStates>();
    SurroundSettings s;
    s.mode = 2;
    s.sampleRate = 48000;
    encoder.init(s, states.get());
    std::vector<float> in = noise(8 * kBlock, 1), out(6 * kBlock);
    const float* pin[8];
    float* pout[6];
    // The buffers are planar: channel 3 starts at sample 3 * kBlock.
    for (int c = 0; c < 8; ++c)
        pin[c] = &in[c * kBlock];
    for (int c = 0; c < 6; ++c)
        pout[c] = &out[c * kBlock];
    for (auto _ : state) {
        encoder.encode(pin, pout, s, states.get());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SurroundStereoBlock);

void BM_FiveWindowedTransforms(benchmark::State& state)
{
    kiss_fft_cfg cfg = kiss_fft_alloc(512, 0, nullptr, nullptr);
    std::vector<float> window(512), in = noise(1024, 2);
    for (int n = 0; n < 512; ++n)
        window[n] = float(std::sin(3.14159265358979 * (n + 0.5) / 512));
    std::vector<kiss_fft_cpx> frame(512), spectrum(512);
    for (auto _ : state) {
        for (int t = 0; t < 5; ++t) {
            // Two real signals share one complex transform, in[0..511] as the real part and
            // in[512..1023] as the imaginary part.
            for (int n = 0; n < 512; ++n)
                frame[n] = {window[n] * in[n], window[n] * in[n + 512]};
            kiss_fft(cfg, frame.data(), spectrum.data());
        }
        benchmark::DoNotOptimize(spectrum.data());
    }
    kiss_fft_free(cfg);
}
BENCHMARK(BM_FiveWindowedTransforms);

} // namespace
