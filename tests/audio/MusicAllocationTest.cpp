// Once a song is open its playback allocates nothing: notes on every row of every channel,
// effects, retriggers, a seek by order and one by sample, counted through the engine's memory
// callbacks and operator new.
#include "AllocationCounter.h"
#include "ModuleWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

namespace {

using namespace modtest;

// Every row starts a note on all four channels in both patterns, so retriggers, delayed starts and
// slides keep overlapping on the voices.
std::vector<uint8_t> busyMod()
{
    Mod m;
    // The last field is the loop length in words: 32 words are 64 bytes, so the whole sample
    // loops.
    m.samples.push_back(ModSample{sine8(64, 32), 0, 64, 0, 32});
    m.samples.push_back(ModSample{square8(512, 16), 0, 40, 0, 1}); // plays once
    m.orders = {0, 1};
    const int effects[][2] = {{0, 0x37}, {4, 0x44}, {0xA, 0x21}, {0xE, 0x92}, {3, 0x08}, {7, 0x34}, {9, 1}, {0xE, 0xD2}};
    for (int p = 0; p < 2; ++p)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                // Adding row, channel and pattern gives neighbouring channels different effects
                // and shifts the second pattern by one: row 0 of channel 3 takes entry 3 (E92) in
                // pattern 0 and entry 4 in pattern 1.
                const int* e = effects[(row + ch + p) % 8];
                // Periods run from 428 down to 428 - 8 * 11 = 340, and the sample number, counted
                // from 1, alternates between the looping and the one-shot sample.
                m.pattern(p)[size_t(row)][size_t(ch)] = ModCell{428 - 8 * ((row + ch) % 12), 1 + (row + ch) % 2, e[0], e[1]};
            }
    return m.bytes();
}

std::vector<uint8_t> busyS3m()
{
    S3m m;
    // Settings 0 to 15 keep all sixteen channels; a setting of 16 would drop the channel and its
    // entries.
    for (int i = 0; i < 16; ++i)
        m.channelSettings[i] = uint8_t(i % 16);
    S3mSample a;
    a.data = unsigned8(sine8(64, 32));
    a.length = 64;
    a.flags = 1;
    a.loopEnd = 64;
    m.samples.push_back(a);
    const int effects[][2] = {{10, 0x37}, {8, 0x44}, {4, 0x0F}, {17, 0x32}, {7, 0x08}, {18, 0x34}, {9, 0x21}, {19, 0xD2}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 16; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // The note byte holds the octave in its high four bits and the semitone in its low
            // four, so the remainder by 12 keeps it valid: 0x40 to 0x4B. The -1 leaves the volume
            // unset.
            m.pattern(0)[size_t(row)].push_back(S3mEntry{ch, 0x40 + (row + ch) % 12, 1, -1, e[0], e[1]});
        }
    return m.bytes();
}

std::vector<uint8_t> busyXm()
{
    Xm m;
    m.channels = 8;
    XmInstrument ins;
    ins.samples.push_back(xmSine(64, 32));
    ins.volume.points = {{0, 64}, {6, 20}, {12, 50}, {20, 0}};
    // Envelope on, with sustain and loop, so a held note and a released one take different paths
    // through the points.
    ins.volume.type = 1 | 2 | 4;
    ins.volume.sustain = 1;
    ins.volume.loopStart = 1;
    ins.volume.loopEnd = 2;
    ins.pan.points = {{0, 32}, {10, 60}};
    ins.pan.type = 1;
    ins.fadeOut = 400;
    ins.vibratoDepth = 8;
    ins.vibratoSweep = 4;
    ins.vibratoRate = 30;
    m.instruments.push_back(ins);
    const int effects[][2] = {{0, 0x37}, {4, 0x44}, {0xA, 0x21}, {0xE, 0x92}, {3, 0x08}, {27, 0x62}, {9, 1}, {0x15, 4}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 8; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // One cell in five is 97, a key-off that releases the sustain: channel 0 has one on
            // row 4 and plays note 45 on row 5.
            m.pattern(0)[size_t(row)][size_t(ch)] = XmCell{(row + ch) % 5 == 4 ? 97 : 40 + (row + ch) % 24, 1,
                                                           0x60 + (row % 16), e[0], e[1]};
        }
    return m.bytes();
}

// Filtered instruments routed into an echo, new-note actions keeping old voices, envelopes.
std::vector<uint8_t> busyIt()
{
    It m;
    // 0x04 selects instrument mode; without it the filter, envelopes and new-note action below
    // would go unused.
    m.flags = 0x04 | 0x08;
    m.samples.push_back(itSine(64, 32));
    m.samples[0].vibratoDepth = 6;
    m.samples[0].vibratoSpeed = 8;
    m.samples[0].vibratoRate = 40;
    ItInstrument ins;
    // Action 3 fades the old note instead of cutting it, so the voices in use can outnumber the
    // eight channels.
    ins.newNoteAction = 3;
    ins.fadeOut = 300;
    ins.cutoff = 0x80 | 90;
    ins.resonance = 0x80 | 10;
    ins.midiChannel = 0x80;
    ins.envelopes[0].points = {{0, 64}, {6, 20}, {12, 50}, {20, 0}};
    ins.envelopes[0].flags = 1 | 2 | 4;
    ins.envelopes[0].loopStart = ins.envelopes[0].sustainStart = 1;
    ins.envelopes[0].loopEnd = ins.envelopes[0].sustainEnd = 2;
    ins.envelopes[2].points = {{0, 0}, {10, 30}, {20, -30}};
    // 0x80 turns the pitch envelope into a filter envelope, so the cutoff moves while a note
    // sounds.
    ins.envelopes[2].flags = 0x81;
    m.instruments.push_back(ins);
    m.extension = It::pluginChunk(0, "Echo", 0, {0, 0.3f, 0.4f, 0.1f, 0.15f, 0});
    const int effects[][2] = {{8, 0x44}, {17, 0x32}, {4, 0x0F}, {18, 0x34}, {7, 0x08}, {19, 0x73}, {25, 0x21}, {19, 0xD2}};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 8; ++ch) {
            const int* e = effects[(row + ch) % 8];
            m.pattern(0)[size_t(row)].push_back(
                ItEntry{ch, (row + ch) % 5 == 4 ? 255 : 48 + (row + ch) % 24, 1, 20 + row % 40, e[0], e[1]});
        }
    return m.bytes();
}

TEST(SonoMusicAllocations, PlaybackAfterOpenAllocatesNothing)
{
    // Set before the system exists, so that whatever the engine allocates through these callbacks
    // is also freed through them.
    ASSERT_EQ(SONO::Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), SONO::RESULT_OK);
    SONO::System* sys = nullptr;
    ASSERT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
    ASSERT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK);
    ASSERT_EQ(sys->init(16, 0, nullptr), SONO::RESULT_OK);
    SONO::SystemI* si = nullptr;
    ASSERT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
    struct Song {
        std::vector<uint8_t> bytes;
        int type;
    } songs[] = {{busyMod(), 12}, {busyS3m(), 17}, {busyXm(), 21}, {busyIt(), 10}};
    static float buffer[4096 * 2];
    for (const Song& s : songs) {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(s.bytes.size());
        info.suggestedSoundType = s.type;
        SONO::SoundI* sound = nullptr;
        // 0x2000 keeps the codec open, which the next line needs to reach the song; 0x4000 asks
        // for a measured length.
        ASSERT_EQ(si->createSound(s.bytes.data(), 0x800 | 0x40 | 0x2000 | 0x4000, &info, &sound), SONO::RESULT_OK);
        auto* song = static_cast<SONO::MusicSong*>(sound->codec->state.pluginData);
        uint32_t got = 0;
        song->read(buffer, 4096 * 8, &got); // first triggers: the voices' units take their buffers
        // Taken per song after the warm-up read, because opening a song and its first triggers may
        // allocate.
        const long allocs = gAllocs.load(), news = gNews.load();
        // 200 reads make 819200 frames; at 44100 Hz the MOD's 128 rows of 6 ticks of 882 samples
        // are 677376, so its wrap to the start is covered too.
        for (int i = 0; i < 200; ++i)
            song->read(buffer, 4096 * 8, &got);
        // The order seek sets the rendered count back to 0, so the sample seek after it runs
        // forward to 5000.
        song->setPosition(0, 0x100);
        song->setPosition(5000, SONO::TIMEUNIT_PCM);
        for (int i = 0; i < 20; ++i)
            song->read(buffer, 4096 * 8, &got);
        EXPECT_EQ(gAllocs.load(), allocs) << s.type;
        EXPECT_EQ(gNews.load(), news) << s.type;
        // Shows that the song really played after the seeks, since a stopped one would allocate
        // nothing either: 5000 + 20 * 4096 is 86920, above the 81920 asked for.
        EXPECT_GT(song->rendered, 20u * 4096);
        sound->release();
    }
    sys->release();
    // The default allocator returns only after the system's release, whose memory must go back
    // through the counting callbacks.
    EXPECT_EQ(SONO::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), SONO::RESULT_OK);
}

} // namespace
