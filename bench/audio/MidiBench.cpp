// The MIDI synthesizer rendered through the codec's read at 48 kHz: 32 notes held for the
// whole file (every voice busy, each with both envelopes and the LFO running), as times real
// time on one core, and the cost of one update per voice (the sequencer and the voices'
// envelope, pitch and pan work, without the mix).
#include "BenchSystem.h"
#include "DlsWriter.h"
#include "SmfWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/CodecMIDI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRate = 48000;
constexpr int kVoices = 32;

// Init flag 1: no stream thread, only the benchmark reads.
SONO::SystemI* midiSystem() { return benchSystem(kRate, 1); }

const std::string& collection()
{
    static const std::string path = [] {
        dlstest::Collection c;
        dlstest::Wave w;
        w.rate = kRate;
        for (int i = 0; i < 4800; ++i)
            dlstest::put16(w.data, uint32_t(uint16_t(int16_t(std::lround(8000.0 * std::sin(i * 2.0 * 3.14159265 / 100.0))))));
        w.withSample = true;
        w.sample.loop = true;
        w.sample.loopLength = 4800;
        dlstest::Instrument in;
        in.regions = {dlstest::Region{}};
        in.art = {{1, 0, 3, 0, 20 * 65536},   {1, 0, 1, 0, 2 * 655360}, {0, 0, 0x104, 0, 0},
                  {0, 0, 0x206, 0, -2000 * 65536}, {5, 0, 3, 0, 50 * 65536}, {0, 0, 0x30A, 0, -1000 * 65536},
                  {0, 0, 0x30E, 0, 500 * 65536}};
        c.instruments = {in};
        c.waves = {w};
        const dlstest::Bytes b = dlstest::write(c);
        const std::string p = std::string(VOSSIK_BINARY_DIR) + "/bench/sono_midi_bench.dls";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f)
            std::abort();
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// 32 notes on from the start, held for about 10 minutes at 480 ticks per beat.
smftest::Bytes sustained()
{
    smftest::Track t;
    for (int k = 0; k < kVoices; ++k)
        t.noteOn(0, k % 16 == 9 ? 0 : k % 16, 36 + k, 100);
    t.end(480 * 1200);
    return smftest::write({t}, 480);
}

SONO::SoundI* openSustained()
{
    const smftest::Bytes file = sustained();
    SONO::CreateSoundInfo info;
    info.length = uint32_t(file.size());
    info.suggestedSoundType = 11;
    info.dlsName = collection().c_str();
    info.maxPolyphony = kVoices;
    SONO::SoundI* sound = nullptr;
    if (midiSystem()->createSound(file.data(), 0x800 | 0x40 | 0x80, &info, &sound) != SONO::RESULT_OK)
        std::abort();
    return sound;
}

void BM_Midi32SustainedVoices(benchmark::State& state)
{
    SONO::SoundI* sound = openSustained();
    auto* midi = static_cast<SONO::CodecMIDI*>(sound->codec->state.pluginData);
    static float buffer[4096 * 2];
    uint64_t frames = 0;
    for (auto _ : state) {
        uint32_t got = 0;
        if (midi->rendered > 400u * kRate) { // stay inside the file
            state.PauseTiming();
            sound->codec->setPosition(0, 0, SONO::TIMEUNIT_PCM);
            state.ResumeTiming();
        }
        sound->codec->read(buffer, 4096 * 8, &got);
        frames += 4096;
        benchmark::DoNotOptimize(buffer[0]);
    }
    int busy = 0;
    for (int i = 0; i < midi->numVoices; ++i)
        busy += midi->voices[i].inUse;
    if (busy != kVoices)
        state.SkipWithError("not every voice sounds");
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    sound->release();
}

// One sequencer update without the mix, per voice.
void BM_MidiUpdatePerVoice(benchmark::State& state)
{
    SONO::SoundI* sound = openSustained();
    auto* midi = static_cast<SONO::CodecMIDI*>(sound->codec->state.pluginData);
    uint64_t updates = 0;
    for (auto _ : state) {
        if (midi->rendered > 400u * kRate) {
            state.PauseTiming();
            sound->codec->setPosition(0, 0, SONO::TIMEUNIT_PCM);
            state.ResumeTiming();
        }
        midi->update(true);
        ++updates;
    }
    state.counters["per_voice_update"] =
        benchmark::Counter(double(updates) * kVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sound->release();
}

} // namespace

BENCHMARK(BM_Midi32SustainedVoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MidiUpdatePerVoice)->Unit(benchmark::kMicrosecond);
