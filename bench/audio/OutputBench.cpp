// The output end of the mixer: float to 16-bit conversion against a memcpy of the same
// floats, and the 3D work of an update (256 moving channels, 32 voices panned).
#include "audio/core/channels/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/ChannelSoftware.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times the last steps of mixing in isolation: float samples turned into 16-bit ones by several
// routes, a plain copy of the same floats, and the 3D work on a live system. The sample benchmarks
// share the input made by floats() and count samples as items, so their rates compare directly.
// The 3D benchmark builds its system, sound and channels before its loop and releases the system
// after it.
constexpr uint32_t kSamples = 1024 * 2;

// A sine of amplitude 1.2, so its peaks leave the range -1 to 1 (i = 157 gives about 1.2) and the
// conversions also meet values that do not fit.
std::vector<float> floats()
{
    std::vector<float> in(kSamples);
    for (uint32_t i = 0; i < kSamples; ++i)
        in[i] = float(std::sin(i * 0.01)) * 1.2f;
    return in;
}

void BM_FloatToPcm16(benchmark::State& state)
{
    std::vector<float> in = floats();
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        SONO::convertFormat(out.data(), 2, in.data(), 5, kSamples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

void BM_FloatToPcm16Plain(benchmark::State& state)
{
    std::vector<float> in = floats();
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        SONO::floatToPcm16Plain(out.data(), in.data(), kSamples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

// The SSE2 form alone, as on a processor without AVX2.
void BM_FloatToPcm16Sse2(benchmark::State& state)
{
    std::vector<float> in = floats();
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        SONO::floatToPcm16Using(SONO::Pcm16Path::Sse2, out.data(), in.data(), kSamples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

// Each pass copies 8,192 bytes, as much as a conversion reads; a conversion writes half of that.
void BM_MemcpyFloats(benchmark::State& state)
{
    std::vector<float> in = floats(), out(kSamples);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kSamples * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

// calculate3D for 256 moving channels and update3DLevels for the 32 that hold voices.
void BM_Update3D(benchmark::State& state)
{
    SONO::System* sys;
    SONO::System_Create(&sys);
    SONO::SystemI* si;
    SONO::SystemI::validate(sys, &si);
    sys->setOutput(4);
    si->setSoftwareChannels(32);
    sys->init(256, 0, nullptr);
    SONO::CreateSoundInfo info;
    // One second of sound: 48,000 mono samples of 2 bytes each.
    info.length = 48000 * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 48000;
    SONO::SoundI* sound = nullptr;
    si->createSound(nullptr, 0x400 | 0x40 | 0x10 | 0x2, &info, &sound);
    std::vector<SONO::ChannelI*> channels;
    std::vector<SONO::ChannelSoftware*> voices;
    for (int i = 0; i < 256; ++i) {
        SONO::ChannelI* c = nullptr;
        // Stops at the first channel that cannot be had, so the lists can end up shorter than 256;
        // the counters at the end tell how many took part.
        if (si->playSound(-1, sound, false, &c) != 0 || !c)
            break;
        channels.push_back(c);
        // A channel whose first voice is of another type still has its position calculated but is
        // left out of the panning loop.
        if (auto* v = dynamic_cast<SONO::ChannelSoftware*>(c->voices[0]))
            voices.push_back(v);
    }
    float t = 0;
    for (auto _ : state) {
        t += 0.01f;
        for (size_t i = 0; i < channels.size(); ++i) {
            // Each channel circles the origin at radius 10, one radian ahead of the one before it,
            // and moves on by 0.01 radian per pass.
            const float p[3] = {10 * std::sin(t + float(i)), 0, 10 * std::cos(t + float(i))};
            const float v[3] = {std::cos(t), 0, -std::sin(t)};
            channels[i]->set3DAttributes(p, v);
            channels[i]->calculate3D();
        }
        for (SONO::ChannelSoftware* v : voices)
            v->update3DLevels();
    }
    state.counters["channels"] = double(channels.size());
    state.counters["voices"] = double(voices.size());
    sys->release();
}

} // namespace

BENCHMARK(BM_FloatToPcm16);
BENCHMARK(BM_FloatToPcm16Plain);
BENCHMARK(BM_FloatToPcm16Sse2);
BENCHMARK(BM_MemcpyFloats);
BENCHMARK(BM_Update3D)->Unit(benchmark::kMicrosecond);
