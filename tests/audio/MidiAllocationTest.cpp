// Once a MIDI sound is open its playback allocates nothing: more notes than voices on every
// channel, drums with a key group, bends, controllers, tempo changes, a seek back to the start
// and one forward, counted through the engine's memory callbacks and operator new.
#include "AllocationCounter.h"
#include "DlsWriter.h"
#include "SmfWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/CodecMIDI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Four tracks of four channels each cover all 16. Every 60 ticks a channel starts a note that
// lasts 200, so up to four overlap (those begun at 0, 60, 120 and 180), 64 in all against the 24
// voices the test allows.
smftest::Bytes busyMidi()
{
    std::vector<smftest::Track> tracks(4);
    for (int t = 0; t < 4; ++t) {
        smftest::Track& k = tracks[size_t(t)];
        for (int step = 0; step < 64; ++step) {
            const uint32_t tick = uint32_t(step * 60);
            for (int ch = t * 4; ch < t * 4 + 4; ++ch) {
                // Keys run from 40 to 79. A channel comes back to a key only after 40 steps, so
                // its overlapping notes differ in key.
                const int key = 40 + (step * 7 + ch * 5) % 40;
                k.noteOn(tick, ch, key, 40 + (step + ch) % 80);
                k.noteOff(tick + 200, ch, key);
                if (step % 8 == 0) {
                    k.controller(tick, ch, 7, 60 + step % 60).controller(tick, ch, 10, (step * 9) % 128);
                    k.bend(tick, ch, (step * 997) % 16000 - 8000);
                }
            }
        }
        if (t == 0)
            k.tempo(1000, 300000).tempo(2500, 700000);
        // The last note-off is at 63 * 60 + 200 = 3980, so the track's end at 4240 cuts nothing.
        k.end(64 * 60 + 400);
    }
    return smftest::write(tracks, 240);
}

TEST(SonoMidiAllocations, PlaybackAfterOpenAllocatesNothing)
{
    const std::string path = std::string(VOSSIK_BINARY_DIR) + "/sono_midi_alloc.dls";
    {
        dlstest::Collection c;
        dlstest::Wave w;
        w.rate = 44100;
        // 441 frames at 44100 Hz are 10 ms, close to ten periods of the sine (441 * 0.142 is about
        // 62.6). The loop covers them all, so a held note does not run out of wave.
        for (int i = 0; i < 441; ++i)
            dlstest::put16(w.data, uint32_t(uint16_t(int16_t(std::lround(12000.0 * std::sin(i * 0.142))))));
        w.withSample = true;
        w.sample.loop = true;
        w.sample.loopLength = 441;
        dlstest::Instrument melodic, drums;
        melodic.regions = {dlstest::Region{}};
        melodic.art = {{1, 0, 3, 0, 30 * 65536}, {1, 0, 1, 0, 3 * 655360}, {0, 0, 0x206, 0, -3000 * 65536},
                       {5, 0, 3, 0, 200 * 65536}, {0, 0, 0x30A, 0, -4000 * 65536}};
        drums.bank = 0x80000000u;
        dlstest::Region r;
        r.keyGroup = 2;
        drums.regions = {r};
        c.instruments = {melodic, drums};
        c.waves = {w};
        const dlstest::Bytes b = dlstest::write(c);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Set before the system exists, so that its memory comes from the counting callbacks from the
    // start.
    ASSERT_EQ(SONO::Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), SONO::RESULT_OK);
    SONO::System* sys = nullptr;
    ASSERT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
    ASSERT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK);
    ASSERT_EQ(sys->init(16, 0, nullptr), SONO::RESULT_OK);
    SONO::SystemI* si = nullptr;
    ASSERT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
    const smftest::Bytes file = busyMidi();
    for (int format : {5, 2}) {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(file.size());
        info.suggestedSoundType = 11;
        info.dlsName = path.c_str();
        info.maxPolyphony = 24; // fewer than the notes: voices are stolen
        info.format = format;
        SONO::SoundI* sound = nullptr;
        ASSERT_EQ(si->createSound(file.data(), 0x800 | 0x40 | 0x2000, &info, &sound), SONO::RESULT_OK);
        SONO::Codec* codec = sound->codec;
        // 8192 floats are the 4096 * 8 bytes each read asks for. Being static, the buffer is
        // neither on the stack nor counted as an allocation.
        static float buffer[4096 * 2];
        uint32_t got = 0;
        codec->read(buffer, 4096 * 8, &got); // first triggers: the voices' units take their buffers
        // The baseline is taken after the first read, so buffers made on first use do not count;
        // from here neither counter may move.
        const long allocs = gAllocs.load(), news = gNews.load();
        for (int i = 0; i < 100; ++i)
            codec->read(buffer, 4096 * 8, &got);
        // Back to the start, then forward to 20000: both the rewind and the skip ahead must do
        // without allocating.
        codec->setPosition(0, 0, SONO::TIMEUNIT_PCM);
        codec->setPosition(0, 20000, SONO::TIMEUNIT_PCM);
        for (int i = 0; i < 20; ++i)
            codec->read(buffer, 4096 * 8, &got);
        EXPECT_EQ(gAllocs.load(), allocs) << format;
        EXPECT_EQ(gNews.load(), news) << format;
        auto* midi = static_cast<SONO::CodecMIDI*>(codec->state.pluginData);
        // Guards against an empty pass: a codec that rendered nothing would allocate nothing
        // either.
        EXPECT_GT(midi->rendered, 20000u);
        sound->release();
    }
    sys->release();
    // Only after the system is released: its blocks came from countAlloc and must go back through
    // countFree.
    EXPECT_EQ(SONO::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), SONO::RESULT_OK);
    std::remove(path.c_str());
}

} // namespace
