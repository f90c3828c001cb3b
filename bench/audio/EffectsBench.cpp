// Built-in effects on a 1024-frame stereo block at 48 kHz, each beside a plain loop doing the
// same arithmetic (for the delay lines: a float ring, a comb, interpolated taps, a gain ramp). The "voices" counter is how many such blocks one core runs in real time
// (21.3 ms of sound per block).
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/effects/Dynamics.h"
#include "audio/dsp/effects/EffectCommon.h"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using namespace SONO;

// Each benchmark repeats one block of fixed noise, either through a library effect or through a
// hand-written loop, and reports the result as the voices counter. Bench owns the system, the
// input and the output. runEffect and runSettings create a unit on that system, set it up outside
// the timing and call its read callback directly, so no mixer work is measured. The plain loops
// use only the two buffers and keep their state outside the timed loop, so delay lines and filter
// memory carry on from block to block. The switches for the general path and for the vector paths
// outlive a benchmark, so whoever changes one sets it back.
constexpr uint32_t kFrames = 1024;
constexpr int kChannels = 2;
constexpr double kBlockSeconds = double(kFrames) / 48000.0;

// Both buffers hold interleaved stereo, so frame f of channel c sits at f * 2 + c, 2048 floats in
// all. The loops below rely on that layout.
struct Bench {
    System* sys = nullptr;
    SystemI* si = nullptr;
    std::vector<float> in, out;
    Bench() : in(kFrames * kChannels), out(kFrames * kChannels)
    {
        System_Create(&sys);
        SystemI::validate(sys, &si);
        sys->setOutput(OUTPUT_NOSOUND_NRT);
        sys->init(8, 0, nullptr);
        // The fixed seed gives every benchmark the same noise, so an effect and its plain loop
        // work on identical samples.
        uint32_t seed = 1;
        for (float& x : in) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps them to
            // -1 up to just under 1, and the factor leaves about -0.1 to 0.1. The first seed,
            // 1015568748, shifts to 3967065 and becomes about -0.0527.
            x = 0.1f * (float(seed >> 8) / 8388608.0f - 1.0f);
        }
    }
    ~Bench() { sys->release(); }
};

void voices(benchmark::State& state)
{
    // The library multiplies the value by the iteration count and divides by the elapsed time. A
    // block that takes 10 microseconds gives 0.021333 / 0.00001, about 2133 voices.
    state.counters["voices"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Sets a single parameter and goes straight to the read without flushing queued requests;
// runSettings is the variant that flushes.
void runEffect(benchmark::State& state, int type, int index, float value, bool general = false)
{
    Bench b;
    DSPI* u = nullptr;
    b.si->createDSPByType(type, &u);
    u->setParameter(index, value);
    // This is a global, so it is put back to false after the loop; otherwise the benchmarks that
    // run later would take the general path too.
    gEffectsForceGeneralPath = general;
    for (auto _ : state) {
        // The input stays the same while the unit's state moves on, so each call continues from
        // where the last block left its filters or delay lines.
        u->description.read(&u->state, b.in.data(), b.out.data(), kFrames, kChannels, kChannels);
        // These two calls make the compiler treat the output as used and memory as changed, so it
        // cannot drop or hoist the work.
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    gEffectsForceGeneralPath = false;
    voices(state);
    // The unit goes first, while its system still exists; b releases the system when the function
    // returns.
    u->release();
}

// Several settings, then the queued updates applied as the mixer would before its read.
void runSettings(benchmark::State& state, int type, std::initializer_list<std::pair<int, float>> settings)
{
    Bench b;
    DSPI* u = nullptr;
    b.si->createDSPByType(type, &u);
    // An empty list leaves the unit with the settings it was created with, as for the echoes, the
    // chorus and the tremolo.
    for (const auto& [index, value] : settings)
        u->setParameter(index, value);
    // Done once before timing starts, so the cost of applying the settings is not part of the
    // result.
    b.si->flushDSPConnectionRequests(true);
    for (auto _ : state) {
        u->description.read(&u->state, b.in.data(), b.out.data(), kFrames, kChannels, kChannels);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
    u->release();
}

// ---- the effects ----

void BM_ParamEq(benchmark::State& s) { runEffect(s, 10, 2, 2.0f); }
void BM_Highpass(benchmark::State& s) { runEffect(s, 5, 0, 1000.0f); }
void BM_Lowpass(benchmark::State& s) { runEffect(s, 3, 0, 1000.0f); }
void BM_LowpassSimple(benchmark::State& s) { runEffect(s, 19, 0, 1000.0f); }
void BM_ITLowpass(benchmark::State& s) { runEffect(s, 4, 0, 1000.0f); }
void BM_Compressor(benchmark::State& s) { runEffect(s, 17, 0, -20.0f); }
void BM_DistortionVector(benchmark::State& s) { runEffect(s, 8, 0, 0.5f); }
// The same unit and setting as BM_DistortionVector; only the global switch differs, so the two
// results compare the two paths.
void BM_DistortionPlain(benchmark::State& s) { runEffect(s, 8, 0, 0.5f, true); }

// The values 10 and 7.5 agree with BM_PlainRing, whose taps lag by 480 and 360 frames, or 10 and
// 7.5 ms at 48 kHz.
void BM_Delay(benchmark::State& s) { runSettings(s, 20, {{0, 10.0f}, {1, 7.5f}}); }
void BM_ITEcho(benchmark::State& s) { runSettings(s, 16, {}); }
void BM_Echo(benchmark::State& s) { runSettings(s, 6, {}); }
void BM_Flange(benchmark::State& s) { runSettings(s, 7, {}); }
// The same unit as BM_Flange with parameter 3 at zero, so the gap between the two shows what that
// setting costs.
void BM_FlangeFixed(benchmark::State& s) { runSettings(s, 7, {{3, 0.0f}}); }
void BM_Chorus(benchmark::State& s) { runSettings(s, 12, {}); }
void BM_Tremolo(benchmark::State& s) { runSettings(s, 21, {}); }

// ---- plain loops doing the same arithmetic ----

// A float ring per channel, written then read each sample, wrapping with a test.
void BM_PlainRing(benchmark::State& state)
{
    Bench b;
    constexpr int kLength = 481;
    std::vector<float> ring(kLength * kChannels);
    // Write and read positions advance together, so their distance fixes the delay. Channel 0
    // reads at 1 while 0 is written, which is 481 - 1 = 480 frames behind; channel 1 lags by 481 -
    // 121 = 360. The ring must stay at least one frame longer than the longest delay.
    int w = 0, r[2] = {1, 121};
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                ring[size_t(w) * 2 + size_t(c)] = b.in[f * 2 + c];
                b.out[f * 2 + c] = ring[size_t(r[c]) * 2 + size_t(c)];
                if (++r[c] == kLength)
                    r[c] = 0;
            }
            if (++w == kLength)
                w = 0;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

// A feedback comb per channel over a line of 500 ms: floats, or (`quantise`) 16-bit samples.
void combs(benchmark::State& state, bool quantise)
{
    Bench b;
    constexpr int kLength = 24000;
    std::vector<float> line(kLength * kChannels);
    std::vector<int16_t> shortLine(kLength * kChannels);
    int pos = 0;
    const float wet = 0.5f, feedback = 0.5f;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                // One index serves both the read and the write. The old sample is taken before the
                // new one replaces it, so the delay equals the full line length.
                size_t i = size_t(pos) * 2 + size_t(c);
                float x = b.in[f * 2 + c];
                float d = quantise ? float(shortLine[i]) * (1.0f / 32767.0f) : line[i];
                b.out[f * 2 + c] = (1.0f - wet) * x + wet * d;
                float v = x + d * feedback;
                // Values beyond full scale are clamped before the narrowing cast, and the rest are
                // truncated toward zero: 0.5 becomes 16383 and reads back as about 0.49998. With
                // input within 0.1 and a feedback of 0.5, the line settles within 0.1 / (1 - 0.5)
                // = 0.2, so the clamp is part of the cost but is not reached.
                if (quantise)
                    shortLine[i] = int16_t(v > 1.0f ? 32767 : (v < -1.0f ? -32768 : int(v * 32767.0f)));
                else
                    line[i] = v;
            }
            if (++pos == kLength)
                pos = 0;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

void BM_PlainComb(benchmark::State& s) { combs(s, false); }
void BM_PlainComb16(benchmark::State& s) { combs(s, true); }

// A float ring read by `taps` positions that sweep linearly, each interpolated between two
// neighbouring frames.
void interpolatedTaps(benchmark::State& state, int taps)
{
    Bench b;
    constexpr int kLength = 3840;
    // One frame more than the wrap length, because the interpolation reads j + 1 and j can be
    // 3839.
    std::vector<float> ring((kLength + 1) * kChannels);
    // Positions count frames ahead of the write index, so a larger one means a shorter delay: 1000
    // ahead is the frame written 2840 frames ago. The array has three entries, which is the limit
    // for taps.
    float position[3] = {1000.5f, 1500.25f, 1900.75f};
    int w = 0;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                float sum = 0.5f * b.in[f * 2 + c];
                for (int k = 0; k < taps; ++k) {
                    // The whole part picks the frame and the fraction weights its neighbour:
                    // 1000.5 gives n = 1000 and u = 0.5, an even mix of frames 1000 and 1001.
                    int n = int(position[k]);
                    float u = position[k] - float(n);
                    int j = n + w;
                    // One subtraction is enough, since n stays below 2000 and w below 3840, so
                    // their sum is less than twice the length.
                    if (j >= kLength)
                        j -= kLength;
                    sum += 0.5f * (ring[size_t(j) * 2 + size_t(c)] * (1.0f - u) + ring[size_t(j + 1) * 2 + size_t(c)] * u);
                }
                ring[size_t(w) * 2 + size_t(c)] = b.in[f * 2 + c];
                b.out[f * 2 + c] = sum;
            }
            if (++w == kLength)
                w = 0;
            // The positions are shared by both channels, so they move once per frame, after both
            // have been read. The wrap keeps them between 1000 and 2000.
            for (int k = 0; k < taps; ++k) {
                position[k] += 0.001f;
                if (position[k] >= 2000.0f)
                    position[k] -= 1000.0f;
            }
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

void BM_PlainInterpolatedTap(benchmark::State& s) { interpolatedTaps(s, 1); }
void BM_PlainInterpolatedThreeTaps(benchmark::State& s) { interpolatedTaps(s, 3); }

// A gain that steps by a slope every sample.
void BM_PlainGainRamp(benchmark::State& state)
{
    Bench b;
    // A slope of 1/4800 takes a gain from 0 to 1 in 4800 frames, or 100 ms, so a ramp spans
    // several blocks. The channels start half a ramp apart.
    float gain[2] = {0.0f, 0.5f}, slope = 1.0f / 4800.0f;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c) {
                b.out[f * 2 + c] = b.in[f * 2 + c] * gain[c];
                gain[c] += slope;
                if (gain[c] > 1.0f)
                    gain[c] = 0.0f;
            }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

struct Section {
    float b0 = 0.9f, b1 = -1.8f, b2 = 0.9f, a1 = -1.79f, a2 = 0.81f, inv = 1.0f;
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
};

// Runs count sections in series on each sample; count must not exceed 2, the size of the array.
void biquads(benchmark::State& state, int count)
{
    Bench b;
    Section s[2];
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c) {
                float x = b.in[f * 2 + c];
                for (int k = 0; k < count; ++k) {
                    Section& q = s[k];
                    float y = (q.b0 * x + q.b1 * q.x1[c] + q.b2 * q.x2[c] - q.a1 * q.y1[c] - q.a2 * q.y2[c]) * q.inv;
                    // The older history is moved before the newer is overwritten; the other way
                    // round, both slots would hold the same sample.
                    q.x2[c] = q.x1[c], q.x1[c] = x, q.y2[c] = q.y1[c], q.y1[c] = y;
                    x = y;
                }
                b.out[f * 2 + c] = x;
            }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

void BM_PlainBiquad(benchmark::State& s) { biquads(s, 1); }
void BM_PlainTwoBiquads(benchmark::State& s) { biquads(s, 2); }

void BM_PlainOnePoleTwice(benchmark::State& state)
{
    Bench b;
    float A = 0.12f, C = 0.88f, s1[2] = {}, s2[2] = {};
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c) {
                // The second pole reads the value just computed by the first, so both act within
                // one sample: an input of 0.1 from rest gives 0.012 and then 0.00144. A + C = 1
                // keeps a steady input at its own level.
                s1[c] = b.in[f * 2 + c] * A + C * s1[c];
                s2[c] = A * s1[c] + C * s2[c];
                b.out[f * 2 + c] = s2[c];
            }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

void BM_PlainTwoPole(benchmark::State& state)
{
    Bench b;
    // The three coefficients add up to 1, so a steady input passes at unchanged level: 0.01 / (1 -
    // 1.9 + 0.91) = 1.
    float fg = 0.01f, fb0 = 1.9f, fb1 = -0.91f, y1[2] = {}, y2[2] = {};
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c) {
                float y = b.in[f * 2 + c] * fg + fb0 * y1[c] + fb1 * y2[c];
                y2[c] = y1[c], y1[c] = y;
                b.out[f * 2 + c] = y;
            }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

void BM_PlainPeakFollower(benchmark::State& state)
{
    Bench b;
    float peaks[2] = {}, envelope = 1, fall = 10.0f / 48000, threshold = 0.1f, attack = 0.9996f, release = 0.9996f;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            float level = 0;
            for (int c = 0; c < kChannels; ++c) {
                // A peak falls by a fixed step each frame, from 0.1 to nothing in 480 frames,
                // unless the present sample is larger. That also keeps it from going below zero.
                float p = peaks[c] - fall, m = std::fabs(b.in[f * 2 + c]);
                peaks[c] = p < m ? m : p;
                // The louder channel sets the level, so both channels get one gain and the stereo
                // balance holds.
                level = peaks[c] > level ? peaks[c] : level;
            }
            float r = level / threshold, k = r > 1 ? attack : release;
            // Moves the envelope 0.04% of the way to r each frame. A lasting level of 0.2 gives r
            // = 2, and once the envelope gets there the gain is 0.5, which brings 0.2 down to the
            // threshold of 0.1. Below 1 the gain stays at 1, so nothing is boosted.
            envelope = (envelope - r) * k + r;
            float g = envelope <= 1 ? 1.0f : 1.0f / envelope;
            for (int c = 0; c < kChannels; ++c)
                b.out[f * 2 + c] = b.in[f * 2 + c] * g;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

// Benchmarks are reported in the order they are registered, so each plain loop is listed right
// after the effects it is compared with.
BENCHMARK(BM_ParamEq);
BENCHMARK(BM_Highpass);
BENCHMARK(BM_PlainBiquad);
BENCHMARK(BM_Lowpass);
BENCHMARK(BM_PlainTwoBiquads);
BENCHMARK(BM_LowpassSimple);
BENCHMARK(BM_PlainOnePoleTwice);
BENCHMARK(BM_ITLowpass);
BENCHMARK(BM_PlainTwoPole);
BENCHMARK(BM_Compressor);
BENCHMARK(BM_PlainPeakFollower);
BENCHMARK(BM_DistortionVector);
BENCHMARK(BM_DistortionPlain);
BENCHMARK(BM_Delay);
BENCHMARK(BM_PlainRing);
BENCHMARK(BM_ITEcho);
BENCHMARK(BM_PlainComb);
BENCHMARK(BM_Echo);
BENCHMARK(BM_PlainComb16);
BENCHMARK(BM_Flange);
BENCHMARK(BM_FlangeFixed);
BENCHMARK(BM_PlainInterpolatedTap);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_PlainInterpolatedThreeTaps);
BENCHMARK(BM_Tremolo);
BENCHMARK(BM_PlainGainRamp);

// The pitch shifter at FFT 1024 (a hop every 256 frames) beside what its two transforms
// alone cost: KISS FFT forward and inverse, per hop and channel.
void BM_PitchShift(benchmark::State& s) { runSettings(s, 11, {{0, 1.5f}}); }

void BM_PlainKissHops(benchmark::State& state)
{
    Bench b;
    // A quarter-size hop makes four hops per block, so one iteration runs eight forward and eight
    // inverse transforms over the two channels.
    constexpr int kSize = 1024, kHop = kSize / 4;
    // The second argument selects the direction. With null for the memory, KISS FFT allocates the
    // plan itself, so both are freed at the end.
    kiss_fft_cfg forward = kiss_fft_alloc(kSize, 0, nullptr, nullptr);
    kiss_fft_cfg inverse = kiss_fft_alloc(kSize, 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> frame(kSize), spectrum(kSize);
    for (auto _ : state) {
        for (uint32_t hop = 0; hop < kFrames / kHop; ++hop)
            for (int c = 0; c < kChannels; ++c) {
                // Refilled for every transform pair because the inverse overwrites frame. The
                // samples are real, so the imaginary part is zero.
                for (int k = 0; k < kSize; ++k)
                    frame[size_t(k)] = {b.in[(size_t(k) * 2 + size_t(c)) % b.in.size()], 0.0f};
                kiss_fft(forward, frame.data(), spectrum.data());
                kiss_fft(inverse, spectrum.data(), frame.data());
                // KISS FFT does not scale, so the round trip returns the input times 1024. One
                // value per hop is stored just to give the transforms a visible result.
                b.out[hop * kHop * 2 + size_t(c)] = frame[0].r;
            }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
    kiss_fft_free(forward);
    kiss_fft_free(inverse);
}

BENCHMARK(BM_PitchShift);
BENCHMARK(BM_PlainKissHops);

} // namespace

namespace {

// The room reverb with its late tail audible (room 0, reverb 0), beside a plain network of
// eight lines with its delays, one-pole damping and three rotation stages.
void BM_SfxReverb(benchmark::State& s) { runSettings(s, 18, {{1, 0.0f}, {8, 0.0f}, {6, -1000.0f}}); }

// The same with the vector paths off: the frame-at-a-time path the eight-frame one replaces.
void BM_SfxReverbFrameAtATime(benchmark::State& s)
{
    // Switched off before runSettings creates the unit and back on afterwards, so later benchmarks
    // get the vector paths.
    setSimdEnabled(false);
    runSettings(s, 18, {{1, 0.0f}, {8, 0.0f}, {6, -1000.0f}});
    setSimdEnabled(true);
}

// Blocks whose decay moves every block, as a moving listener's zone blend moves it in a fight:
// every block crossfades. `lanes` picks the eight-frame path or the frame-at-a-time one.
void runMovingReverb(benchmark::State& state, bool lanes)
{
    setSimdEnabled(lanes);
    Bench b;
    DSPI* u = nullptr;
    b.si->createDSPByType(18, &u);
    // The first element spells out its type, which fixes the type of the list; the bare pairs
    // after it convert to it.
    for (const auto& [index, value] : {std::pair<int, float>{1, 0.0f}, {8, 0.0f}, {6, -1000.0f}})
        u->setParameter(index, value);
    b.si->flushDSPConnectionRequests(true);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        // Alternates 2.5 and 1.4 so that consecutive blocks never share a value. This call and the
        // flush sit inside the timed loop, so their cost counts.
        u->setParameter(4, longer ? 2.5f : 1.4f);
        b.si->flushDSPConnectionRequests(true);
        u->description.read(&u->state, b.in.data(), b.out.data(), kFrames, kChannels, kChannels);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
    u->release();
    setSimdEnabled(true);
}

void BM_SfxReverbMoving(benchmark::State& s) { runMovingReverb(s, true); }
void BM_SfxReverbMovingFrameAtATime(benchmark::State& s) { runMovingReverb(s, false); }

void BM_PlainFeedbackDelayNetwork(benchmark::State& state)
{
    Bench b;
    const int delays[8] = {2928, 3865, 5102, 6734, 8889, 11734, 15489, 20445};
    // Each ring is a power of two larger than its delay, so a mask can replace the wrap test.
    const uint32_t sizes[8] = {4096, 4096, 8192, 8192, 16384, 16384, 16384, 32768};
    std::vector<float> rings[8];
    uint32_t write[8] = {};
    float damp[8] = {}, gain[8];
    for (int k = 0; k < 8; ++k) {
        rings[k].assign(sizes[k], 0.0f);
        gain[k] = 0.7f;
    }
    // With t = 1 each rotation stage lengthens the vector by the square root of 2, about 2.83 over
    // three stages. norm cancels that (0.35 * 2.83 is about 0.99), and the gain of 0.7 then makes
    // the loop decay.
    const float t = 1.0f, norm = 0.35f, c = 0.6f;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            float x = b.in[f * 2] + b.in[f * 2 + 1], d[8];
            for (int k = 0; k < 8; ++k) {
                // Writing runs downward, so older samples lie at higher indices and write + delay
                // finds the one from delay frames ago. From 0 the unsigned subtraction wraps and
                // the mask gives the last slot, 4095 for the first ring.
                write[k] = (write[k] - 1) & (sizes[k] - 1);
                float o = rings[k][(write[k] + uint32_t(delays[k])) & (sizes[k] - 1)] * gain[k];
                damp[k] = c * norm * (o + 0.1f * x) + (1 - c) * damp[k];
                d[k] = damp[k];
            }
            // Stages 1, 2 and 4 pair lines whose numbers differ in one bit, such as 0 with 1, then
            // 2, then 4. After the third, every output holds a share of all eight lines.
            for (int stage = 1; stage < 8; stage <<= 1)
                for (int k = 0; k < 8; ++k)
                    if (!(k & stage)) {
                        float p = d[k], q = d[k + stage];
                        d[k] = p + t * q;
                        d[k + stage] = q - t * p;
                    }
            float left = 0, right = 0;
            for (int k = 0; k < 8; ++k) {
                rings[k][write[k]] = d[(k + 1) & 7];
                (k & 1 ? right : left) += rings[k][(write[k] + 72u) & (sizes[k] - 1)];
            }
            b.out[f * 2] = left;
            b.out[f * 2 + 1] = right;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

// The comb/allpass reverb at its defaults, beside a plain loop of its 16 combs and 8 allpasses.
void BM_CombReverb(benchmark::State& s) { runEffect(s, 13, 0, 0.5f); }

void BM_PlainCombsAndAllpasses(benchmark::State& state)
{
    Bench b;
    const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpasses[4] = {556, 441, 341, 225};
    std::vector<float> combLine[2][8], allpassLine[2][4];
    int combAt[2][8] = {}, allpassAt[2][4] = {};
    float store[2][8] = {};
    // The right side's lines are 23 samples longer, 1139 against 1116 for the first comb, so the
    // two sides differ although they get the same mono input.
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 8; ++i)
            combLine[side][i].assign(size_t(combs[i] + 23 * side), 0.0f);
        for (int i = 0; i < 4; ++i)
            allpassLine[side][i].assign(size_t(allpasses[i] + 23 * side), 0.0f);
    }
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            const float x = (b.in[f * 2] + b.in[f * 2 + 1]) * 0.015f;
            float out[2];
            for (int side = 0; side < 2; ++side) {
                float sum = 0;
                for (int i = 0; i < 8; ++i) {
                    std::vector<float>& line = combLine[side][i];
                    float y = line[size_t(combAt[side][i])];
                    // The low-pass weights add up to 1, so the comb's loop gain is at most 0.84
                    // and it dies away. The output sum takes the undamped y.
                    store[side][i] = y * 0.8f + store[side][i] * 0.2f;
                    line[size_t(combAt[side][i])] = x + store[side][i] * 0.84f;
                    if (++combAt[side][i] >= int(line.size()))
                        combAt[side][i] = 0;
                    sum += y;
                }
                // The allpasses run in series, each feeding the next through sum. The line must be
                // written before sum is replaced, since both steps need the incoming value.
                for (int i = 0; i < 4; ++i) {
                    std::vector<float>& line = allpassLine[side][i];
                    float y = line[size_t(allpassAt[side][i])];
                    line[size_t(allpassAt[side][i])] = sum + y * 0.5f;
                    if (++allpassAt[side][i] >= int(line.size()))
                        allpassAt[side][i] = 0;
                    sum = y - sum;
                }
                out[side] = sum;
            }
            b.out[f * 2] = out[0] * 0.99f + b.in[f * 2] * 1.32f;
            b.out[f * 2 + 1] = out[1] * 0.99f + b.in[f * 2 + 1] * 1.32f;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    voices(state);
}

} // namespace

BENCHMARK(BM_SfxReverb);
BENCHMARK(BM_SfxReverbFrameAtATime);
BENCHMARK(BM_SfxReverbMoving);
BENCHMARK(BM_SfxReverbMovingFrameAtATime);
BENCHMARK(BM_PlainFeedbackDelayNetwork);
BENCHMARK(BM_CombReverb);
BENCHMARK(BM_PlainCombsAndAllpasses);
