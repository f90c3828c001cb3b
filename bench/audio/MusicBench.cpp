// Tracker songs rendered through the codec's read: a 4-channel MOD, a 16-channel S3M, a 32-channel XM and a
// 32-channel IT whose voices each run through a resonant low-pass, with
// a note on every row of every channel, as times real time at 44.1 kHz; beside libopenmpt
// rendering the same files (nearest-sample interpolation, no ramping) when it is installed.
#include "BenchSystem.h"
#include "ModuleWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#ifdef VOSSIK_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif
#include <vector>

using namespace modtest;

namespace {

// Builds four tracker modules in memory, each from one 64-row pattern that is filled in every
// channel, and times their rendering in blocks of 4096 stereo frames. The builders share one
// scheme: row plus channel picks the note and the effect, so neighbouring channels do different
// work on the same row. renderSong opens the bytes as a sound on the system from musicSystem and
// reads its song object directly, and renderOpenmpt gives the same bytes to libopenmpt. Both turn
// the frames rendered into the x_realtime counter, so their results can be compared directly.
SONO::SystemI* musicSystem() { return benchSystem(44100); }

std::vector<uint8_t> mod4()
{
    Mod m;
    m.samples.push_back(ModSample{sine8(256, 32), 0, 64, 0, 128});
    m.samples.push_back(ModSample{square8(512, 64), 0, 48, 0, 256});
    const int effects[][2] = {{0, 0x37}, {4, 0x44}, {0xA, 0x01}, {0, 0}, {3, 0x08}, {7, 0x34}, {0xC, 40}, {0, 0}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 4; ++ch) {
            // Each channel steps through the table as the rows go by, one entry ahead of the
            // channel before it, so the four channels run four consecutive entries on any row.
            const int* e = effects[(row + ch) % 8];
            // The first value goes from 428 down to 252 in steps of 16, and the sample number
            // alternates between 1 and 2. Row 3 of channel 2 adds up to 5, which gives 348, sample
            // 2 and the pair {7, 0x34}.
            m.pattern(0)[size_t(row)][size_t(ch)] = ModCell{428 - 16 * ((row + ch) % 12), 1 + (row + ch) % 2, e[0], e[1]};
        }
    return m.bytes();
}

std::vector<uint8_t> s3m16()
{
    S3m m;
    for (int i = 0; i < 16; ++i)
        m.channelSettings[i] = uint8_t(i);
    S3mSample a;
    a.data = unsigned8(sine8(256, 32));
    a.length = 256;
    a.flags = 1;
    // The loop ends exactly where the 256-sample wave does.
    a.loopEnd = 256;
    m.samples.push_back(a);
    const int effects[][2] = {{10, 0x37}, {8, 0x44}, {4, 0x01}, {0, 0}, {7, 0x08}, {18, 0x34}, {0, 0}, {0, 0}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 16; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // S3M notes keep the octave in the high four bits and the semitone in the low four.
            // The remainder by 12 gives 0x40 to 0x4B, so the semitone stays valid.
            m.pattern(0)[size_t(row)].push_back(S3mEntry{ch, 0x40 + (row + ch) % 12, 1, -1, e[0], e[1]});
        }
    return m.bytes();
}

// 32 channels, a note on every row with volume-column and effect work, an enveloped instrument.
std::vector<uint8_t> xm32()
{
    Xm m;
    m.channels = 32;
    XmInstrument ins;
    ins.samples.push_back(xmSine(256, 32));
    // The envelope falls from 64 to 40 and rises to 50, never reaching zero, so it does not
    // silence a voice by itself.
    ins.volume.points = {{0, 64}, {8, 40}, {30, 50}};
    ins.volume.type = 1;
    ins.fadeOut = 200;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 16;
    m.instruments.push_back(ins);
    const int effects[][2] = {{0, 0x37}, {4, 0x44}, {0xA, 0x01}, {0, 0}, {3, 0x08}, {7, 0x34}, {0x19, 0x21}, {0, 0}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 32; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // Notes run from 40 to 63. In the XM volume column, 0x10 stands for volume 0, so 0x20
            // to 0x3F set volumes 16 to 47 as the rows advance.
            m.pattern(0)[size_t(row)][size_t(ch)] = XmCell{40 + (row + ch) % 24, 1, 0x20 + (row % 32), e[0], e[1]};
        }
    return m.bytes();
}

// 32 channels in instrument mode, a note on every row, each voice filtered (cutoff and a filter
// envelope), new-note action fade so old voices sound on beside the new ones.
std::vector<uint8_t> it32()
{
    It m;
    m.flags = 0x04 | 0x08;
    m.samples.push_back(itSine(256, 32));
    ItInstrument ins;
    ins.newNoteAction = 3;
    ins.fadeOut = 256;
    // In IT instruments the top bit marks the cutoff or resonance as in use and the low seven bits
    // carry its value, here 100 and 30.
    ins.cutoff = 0x80 | 100;
    ins.resonance = 0x80 | 30;
    ins.envelopes[0].points = {{0, 64}, {8, 40}, {30, 50}};
    ins.envelopes[0].flags = 1;
    ins.envelopes[2].points = {{0, 0}, {20, 24}, {40, -24}};
    // Bit 0 switches the envelope on, and 0x80 makes this third envelope move the filter instead
    // of the pitch.
    ins.envelopes[2].flags = 0x81;
    m.instruments.push_back(ins);
    const int effects[][2] = {{8, 0x44}, {0, 0}, {4, 0x01}, {18, 0x34}, {7, 0x08}, {0, 0}, {25, 0x21}, {10, 0x37}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 32; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // An entry names its own channel, so it is appended to the row rather than stored by
            // index. The volume runs from 32 to 63.
            m.pattern(0)[size_t(row)].push_back(ItEntry{ch, 48 + (row + ch) % 24, 1, 32 + row % 32, e[0], e[1]});
        }
    return m.bytes();
}

void renderSong(benchmark::State& state, const std::vector<uint8_t>& bytes, int type)
{
    SONO::CreateSoundInfo info;
    // The source is a block of memory, so the length has to be given along with it.
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = type;
    SONO::SoundI* sound = nullptr;
    if (musicSystem()->createSound(bytes.data(), 0x800 | 0x40 | 0x2000 | 0x4000, &info, &sound) != SONO::RESULT_OK)
        std::abort();
    // The cast holds only for formats whose codec is a MusicSong, so type must be one of those.
    // The pointer belongs to the sound and must not be used after its release.
    auto* song = static_cast<SONO::MusicSong*>(sound->codec->state.pluginData);
    static float buffer[4096 * 2];
    uint64_t frames = 0;
    for (auto _ : state) {
        uint32_t got = 0;
        if (!song->playing || song->finished) // one pass, again and again (an IT plays on silently)
            song->play(false);
        // The size is in bytes: 4096 frames of two 4-byte floats, 32768 in all, which is exactly
        // the buffer.
        song->read(buffer, 4096 * 8, &got);
        frames += 4096;
        benchmark::DoNotOptimize(buffer[0]);
    }
    // Seconds of sound divided by seconds spent. A block holds about 92.9 ms, so rendering it in
    // 100 microseconds would show roughly 929.
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
    sound->release();
}

// The number tells createSound which format to expect, so it has to change together with the
// builder.
void BM_RenderMod4Channels(benchmark::State& state) { renderSong(state, mod4(), 12); }
void BM_RenderS3m16Channels(benchmark::State& state) { renderSong(state, s3m16(), 17); }
void BM_RenderXm32Channels(benchmark::State& state) { renderSong(state, xm32(), 21); }
void BM_RenderIt32ChannelsFiltered(benchmark::State& state) { renderSong(state, it32(), 10); }

#ifdef VOSSIK_HAVE_LIBOPENMPT
void renderOpenmpt(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    if (!module)
        std::abort();
    // A count of -1 repeats the module forever, so this loop needs no restart like the one in
    // renderSong.
    openmpt_module_set_repeat_count(module, -1);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    static float buffer[4096 * 2];
    uint64_t frames = 0;
    for (auto _ : state) {
        // Adds the number of frames the library says it rendered.
        frames += openmpt_module_read_interleaved_float_stereo(module, 44100, 4096, buffer);
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
    openmpt_module_destroy(module);
}

void BM_OpenmptMod4Channels(benchmark::State& state) { renderOpenmpt(state, mod4()); }
void BM_OpenmptS3m16Channels(benchmark::State& state) { renderOpenmpt(state, s3m16()); }
void BM_OpenmptXm32Channels(benchmark::State& state) { renderOpenmpt(state, xm32()); }
void BM_OpenmptIt32ChannelsFiltered(benchmark::State& state) { renderOpenmpt(state, it32()); }
// Registered inside the conditional block, so these benchmarks exist only when the library is
// available.
BENCHMARK(BM_OpenmptIt32ChannelsFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenmptXm32Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenmptMod4Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenmptS3m16Channels)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

// The unit affects only the printed time per 4096-frame block; x_realtime is the same in any unit.
BENCHMARK(BM_RenderMod4Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderS3m16Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderXm32Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderIt32ChannelsFiltered)->Unit(benchmark::kMicrosecond);
