// The XM player on fixtures written from the file layout: key off with and without a volume
// envelope, sample offsets, instruments and delta-coded samples, linear and Amiga periods,
// retrigger volumes, the music channel and damaged files.
#include "ModuleWriter.h"
#include "MusicSongFixture.h"
#include "OggFixtures.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/Globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using SONO::MusicSong;
using SONO::MusicVirtualChannel;
using modtest::Xm;
using modtest::XmCell;

constexpr int kXm = 21;
constexpr int kTick = 882;
constexpr double kScale = 1.0 / 34359738368.0; // 2^-35

class SonoXm : public modtest::SonoMusicSong {
protected:
    MusicSong* open(const std::vector<uint8_t>& bytes, SONO::Result* result = nullptr)
    {
        return openSong(bytes, kXm, result);
    }
};

// One instrument with a looping sine; row 0 plays C-4 on channel 0.
Xm sineXm()
{
    Xm m;
    modtest::XmInstrument ins;
    ins.samples.push_back(modtest::xmSine(64, 32));
    m.instruments.push_back(ins);
    m.pattern(0)[0][0] = XmCell{49, 1};
    return m;
}

MusicVirtualChannel* voiceOf(MusicSong* song, int channel) { return song->channels[channel].voice(); }

TEST_F(SonoXm, KeyOffSilencesWithoutAVolumeEnvelopeAndReleasesOneWithIt)
{
    Xm plain = sineXm();
    plain.pattern(0)[1][0] = XmCell{97};
    MusicSong* song = open(plain.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 6);
    MusicVirtualChannel* v = voiceOf(song, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->channel.volume, float(64.0 * 64 * 65536 * 64 * kScale));
    ticks(song, 1);
    EXPECT_FLOAT_EQ(v->channel.volume, 0.0f);

    // Sustain on the first point holds the note; key off walks on towards (10, 32) and the
    // fade-out (stored 256, taken doubled) counts down from 65536 once a tick.
    Xm enveloped = sineXm();
    enveloped.instruments[0].volume.points = {{0, 64}, {10, 32}};
    enveloped.instruments[0].volume.type = 1 | 2;
    enveloped.instruments[0].fadeOut = 256;
    enveloped.pattern(0)[1][0] = XmCell{97};
    song = open(enveloped.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 6);
    v = voiceOf(song, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->channel.volume, float(64.0 * 64 * 65536 * 64 * kScale)) << "held at the sustain point";
    const double step = (32 - 64) * 65536 / 10; // the envelope's 16.16 delta
    for (int t = 0; t < 5; ++t) {
        ticks(song, 1);
        const int envelope = int((64 * 65536 + t * int(step)) >> 16);
        const double fade = 65536 - 512 * (t + 1);
        EXPECT_FLOAT_EQ(v->channel.volume, float(64.0 * envelope * fade * 64 * kScale)) << "tick " << t;
    }
}

TEST_F(SonoXm, AnEnvelopeLoopWhosePointsShareOneTickHoldsAtItsStart)
{
    // Points 1 to 3 all sit at tick 4 and loop: from tick 4 the envelope holds at point 1's
    // value (the loop's start) on every tick instead of going round its loop within one tick
    // for ever. A loop of two ticks beside it still goes round.
    struct Case {
        std::vector<std::pair<int, int>> points;
        int loopStart, loopEnd;
        std::vector<int> values; // the envelope's value on ticks 0 to 9
    } cases[] = {
        {{{0, 64}, {4, 48}, {4, 40}, {4, 32}, {20, 0}}, 1, 3, {64, 60, 56, 52, 48, 48, 48, 48, 48, 48}},
        {{{0, 64}, {4, 48}, {4, 40}, {20, 0}}, 1, 2, {64, 60, 56, 52, 48, 48, 48, 48, 48, 48}},
        {{{0, 64}, {4, 48}, {6, 40}, {20, 0}}, 1, 2, {64, 60, 56, 52, 48, 44, 48, 44, 48, 44}},
    };
    for (const Case& c : cases) {
        Xm m = sineXm();
        m.speed = 31; // one row for all ten ticks
        m.instruments[0].volume.points = c.points;
        m.instruments[0].volume.type = 1 | 4;
        m.instruments[0].volume.loopStart = c.loopStart;
        m.instruments[0].volume.loopEnd = c.loopEnd;
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        for (size_t t = 0; t < c.values.size(); ++t) {
            ticks(song, 1);
            MusicVirtualChannel* v = voiceOf(song, 0);
            ASSERT_NE(v, nullptr);
            EXPECT_FLOAT_EQ(v->channel.volume, float(64.0 * c.values[t] * 65536 * 64 * kScale))
                << "loop " << c.loopStart << "-" << c.loopEnd << " tick " << t;
        }
    }
}

TEST_F(SonoXm, SampleOffsetPastTheLoopStopsTheVoiceAndF00ChangesNothing)
{
    Xm m = sineXm();
    m.pattern(0)[0][0] = XmCell{49, 1, 0, 9, 1};   // offset 256 in a 64-frame sample
    m.pattern(0)[0][1] = XmCell{49, 1, 0, 0xF, 0}; // F00
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 1);
    MusicVirtualChannel* stopped = voiceOf(song, 0);
    EXPECT_TRUE(stopped == nullptr || stopped->channel.voices[0] == nullptr);
    EXPECT_EQ(song->speed, 6);
    EXPECT_EQ(song->tempo, 125);
    ASSERT_NE(voiceOf(song, 1), nullptr);
    EXPECT_NE(voiceOf(song, 1)->channel.voices[0], nullptr);
}

TEST_F(SonoXm, InstrumentsAndDeltaCodedSamples)
{
    Xm m = sineXm();
    m.instruments.push_back(modtest::XmInstrument{}); // no samples
    modtest::XmInstrument wide;
    modtest::XmSample s16;
    s16.sixteen = true;
    for (int i = 0; i < 100; ++i)
        s16.values.push_back(int16_t(std::lround(30000 * std::sin(i * 0.37) + (i % 7) * 100)));
    wide.samples.push_back(s16);
    modtest::XmSample s8;
    for (int i = 0; i < 100; ++i)
        s8.values.push_back(int16_t((i * 37) % 256 - 128));
    wide.samples.push_back(s8);
    m.instruments.push_back(wide);
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->numSamples, 3 * 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(song->samples[16 + k].sound, nullptr) << k;
    const std::vector<int> sine = sampleValues(song, 0, 64, false);
    const std::vector<int> wideValues = sampleValues(song, 32, 200, true);
    const std::vector<int> narrow = sampleValues(song, 33, 100, false);
    ASSERT_EQ(sine.size(), 64u);
    ASSERT_EQ(wideValues.size(), 100u);
    ASSERT_EQ(narrow.size(), 100u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(sine[size_t(i)], m.instruments[0].samples[0].values[size_t(i)]) << i;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(wideValues[size_t(i)], s16.values[size_t(i)]) << i;
        EXPECT_EQ(narrow[size_t(i)], s8.values[size_t(i)]) << i;
    }
}

TEST_F(SonoXm, AnOggSampleIsDecodedFromMemoryAsTheLibraryDecodesIt)
{
    oggtest::Encode e;
    e.channels = 1;
    e.frames = 6000;
    e.tone = 500;
    const std::vector<uint8_t> ogg = oggtest::encode(e);
    const std::vector<uint8_t> reference = oggtest::reference(ogg); // 16-bit little-endian
    Xm m = sineXm();
    modtest::XmSample& smp = m.instruments[0].samples[0];
    smp.sixteen = true;
    smp.type = 0;
    smp.rawData = {0x70, 0x17, 0, 0}; // four bytes before the stream
    smp.rawData.insert(smp.rawData.end(), ogg.begin(), ogg.end());
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    SONO::SoundI* sound = song->samples[0].sound;
    ASSERT_NE(sound, nullptr);
    uint32_t frames = 0;
    ASSERT_EQ(sound->getLength(&frames, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(frames, uint32_t(reference.size() / 2));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(sound->lock(0, uint32_t(reference.size()), &p1, &p2, &l1, &l2), SONO::RESULT_OK);
    ASSERT_EQ(l1, reference.size());
    EXPECT_EQ(std::memcmp(p1, reference.data(), reference.size()), 0);
    sound->unlock(p1, p2, l1, l2);
    // And it plays: the note starts a voice on it.
    ticks(song, 1);
    ASSERT_NE(voiceOf(song, 0), nullptr);
    EXPECT_NE(voiceOf(song, 0)->channel.voices[0], nullptr);
}

TEST_F(SonoXm, LinearAndAmigaPeriodsAndFrequencies)
{
    struct Case {
        int flags, note, finetune, relative, period;
    } cases[] = {
        {1, 49, 0, 0, 4608},               // C-4: 8363 Hz
        {1, 49, -128, 0, 4672},            // finetune / 2
        {1, 61, 0, -12, 4608},             // relative note down an octave
        {1, 50, 33, 0, 7680 - 49 * 64 - 16},
        {0, 49, 0, 0, 1712},
        {0, 49, 64, 0, 1712 + 64 * (MusicSong::periodAt(61) - 1712) / 128},
        {0, 49, -64, 0, 1712 - 64 * (1712 - MusicSong::periodAt(59)) / 128},
        {0, 1, 0, -30, MusicSong::periodAt(0)}, // below the table: its first entry
    };
    for (const Case& c : cases) {
        Xm m = sineXm();
        m.flags = c.flags;
        m.instruments[0].samples[0].finetune = c.finetune;
        m.instruments[0].samples[0].relativeNote = c.relative;
        m.pattern(0)[0][0] = XmCell{c.note, 1};
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->period, c.period) << c.flags << " " << c.note << " " << c.finetune;
        const double expected = c.flags ? std::trunc(8363.0 * std::exp2((4608.0 - c.period) / 768.0))
                                        : 14317056.0 / c.period;
        EXPECT_FLOAT_EQ(v->channel.frequency, float(expected)) << c.flags << " " << c.note;
    }
}

TEST_F(SonoXm, RetriggerTypesSixAndFourteenScaleTheVolume)
{
    struct Case {
        int parameter;
        int volumes[3];
    } cases[] = {
        {0x61, {21, 14, 9}},  // x 2/3
        {0xE1, {48, 64, 64}}, // x 3/2, kept at 64
        {0x71, {16, 8, 4}},   // / 2
        {0x92, {32, 33, 33}}, // +1 every second tick
    };
    for (const Case& c : cases) {
        Xm m = sineXm();
        m.pattern(0)[0][0] = XmCell{49, 1, 0x10 + 32, 27, c.parameter};
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        for (int t = 0; t < 3; ++t) {
            ticks(song, 1);
            EXPECT_EQ(v->volume, c.volumes[t]) << std::hex << c.parameter << " tick " << t + 1;
        }
    }
}

TEST_F(SonoXm, TheMusicChannelTicksTheSongOncePerSystemUpdate)
{
    MusicSong* song = open(sineXm().bytes());
    ASSERT_NE(song, nullptr);
    SONO::Codec* codec = song->codec;
    ASSERT_NE(codec->description.getHardwareMusicChannel, nullptr);
    SONO::ChannelReal* real = nullptr;
    ASSERT_EQ(codec->description.getHardwareMusicChannel(&codec->state, &real), SONO::RESULT_OK);
    ASSERT_EQ(real, &song->musicChannel);
    EXPECT_EQ(sys->update(), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, 0u) << "not started: the update leaves it alone";
    ASSERT_EQ(real->start(), SONO::RESULT_OK);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(sys->update(), SONO::RESULT_OK);
        EXPECT_EQ(song->rendered, uint32_t(i * kTick));
    }
    ASSERT_NE(voiceOf(song, 0), nullptr);
    EXPECT_EQ(real->setPaused(true), SONO::RESULT_OK);
    EXPECT_EQ(sys->update(), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, uint32_t(3 * kTick)) << "paused: no tick";
    bool paused = false;
    voiceOf(song, 0)->channel.getPaused(&paused);
    EXPECT_TRUE(paused);
    EXPECT_EQ(real->setPaused(false), SONO::RESULT_OK);
    EXPECT_EQ(sys->update(), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, uint32_t(4 * kTick));
    EXPECT_EQ(real->setVolume(0.5f), SONO::RESULT_OK);
    EXPECT_FLOAT_EQ(song->group.volume, 0.5f);
    EXPECT_EQ(real->stop(), SONO::RESULT_OK);
    EXPECT_EQ(sys->update(), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, uint32_t(4 * kTick)) << "stopped";
    // A song released while its channel is started leaves the system's update.
    ASSERT_EQ(real->start(), SONO::RESULT_OK);
    sounds.back()->release();
    sounds.pop_back();
    EXPECT_EQ(sys->update(), SONO::RESULT_OK);
}

// A long song of one sparse pattern: the measure passes over the rows where no effect steers the
// song, and must still count each lone effect on an otherwise empty row, on every order, and take
// the effects that share a row in channel order.
TEST_F(SonoXm, TheMeasureOfALongSparseSongCountsEachLoneEffect)
{
    struct Placed {
        int row, channel;
        XmCell cell;
    };
    struct Case {
        const char* name;
        std::vector<Placed> cells;
        uint64_t ticks;
    };
    constexpr uint64_t kOrders = 256;
    const Case cases[] = {
        {"nothing more", {}, kOrders * 64 * 6},
        {"speed 3 from row 40", {{40, 5, XmCell{0, 0, 0, 0xF, 3}}}, 40 * 6 + (kOrders * 64 - 40) * 3},
        {"a delay of two rows on row 10", {{10, 7, XmCell{0, 0, 0, 0xE, 0xE2}}}, kOrders * (64 * 6 + 2 * 6)},
        {"a break on row 31", {{31, 6, XmCell{0, 0, 0, 0xD, 0}}}, kOrders * 32 * 6},
        {"rows 8 to 12 three times", {{8, 3, XmCell{0, 0, 0, 0xE, 0x60}}, {12, 3, XmCell{0, 0, 0, 0xE, 0x62}}},
         kOrders * (64 + 2 * 5) * 6},
        // The delay counts rows of the speed the channel before it just set.
        {"speed 3 and then a delay of two rows on row 10",
         {{10, 2, XmCell{0, 0, 0, 0xF, 3}}, {10, 5, XmCell{0, 0, 0, 0xE, 0xE2}}},
         10 * 6 + (3 + 2 * 3) + 53 * 3 + (kOrders - 1) * (64 * 3 + 2 * 3)},
        // A jump beside a break keeps its order: back to row 10 of the first order, already played.
        {"a jump and a break on row 20", {{20, 1, XmCell{0, 0, 0, 0xB, 0}}, {20, 4, XmCell{0, 0, 0, 0xD, 0x10}}},
         21 * 6},
    };
    for (const Case& c : cases) {
        Xm m = sineXm();
        m.channels = 8;
        m.patterns.clear();
        m.pattern(0)[0][0] = XmCell{49, 1}; // a voice that then rests for the rest of the song
        m.pattern(0)[1][0] = XmCell{97};
        for (const Placed& p : c.cells)
            m.pattern(0)[size_t(p.row)][size_t(p.channel)] = p.cell;
        m.orders.assign(kOrders, 0);
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr) << c.name;
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(c.ticks * kTick)) << c.name;
    }
}

TEST_F(SonoXm, ASongMeasuredAtOpenPlaysAsOneNeverMeasured)
{
    // Each song ends in a state its first row does not set again: a channel's instrument, a key
    // off part way down its envelope and fade, a resting stand-in voice, a random vibrato. Opened
    // with the length measure (which runs the song through first) it must render the same bytes
    // and leave the engine's random seed where the unmeasured song leaves it.
    struct Case {
        const char* name;
        int voices;
        void (*build)(Xm&);
    };
    const Case cases[] = {
        {"a note before any instrument, the instrument given later", 0,
         [](Xm& m) {
             m.pattern(0)[0][0] = XmCell{49};
             m.pattern(0)[4][0] = XmCell{49, 1};
             m.pattern(0)[9][0] = XmCell{61, 2};
         }},
        {"key off through an envelope and a fade, then notes without an instrument", 0,
         [](Xm& m) {
             m.instruments[0].volume.points = {{0, 64}, {8, 16}, {20, 48}};
             m.instruments[0].volume.type = 1 | 2;
             m.instruments[0].pan.points = {{0, 0}, {12, 64}};
             m.instruments[0].pan.type = 1;
             m.instruments[0].fadeOut = 900;
             m.pattern(0)[0][0] = XmCell{49};
             m.pattern(0)[0][1] = XmCell{56};
             m.pattern(0)[2][1] = XmCell{56, 1};
             m.pattern(0)[11][1] = XmCell{97};
             m.pattern(0)[13][0] = XmCell{53, 1};
             m.pattern(0)[14][0] = XmCell{97};
         }},
        {"slide memories read on the first row, given values later", 0,
         [](Xm& m) {
             m.pattern(0)[0][0] = XmCell{49, 1, 0, 0x1, 0};
             m.pattern(0)[0][1] = XmCell{49, 2, 0, 0xA, 0};
             m.pattern(0)[1][0] = XmCell{0, 0, 0, 0xE, 0x10};
             m.pattern(0)[1][1] = XmCell{0, 0, 0, 0x19, 0};
             m.pattern(0)[2][0] = XmCell{0, 0, 0, 0x11, 0};
             m.pattern(0)[2][1] = XmCell{0, 0, 0, 0x21, 0x10};
             m.pattern(0)[12][0] = XmCell{0, 0, 0, 0x1, 0x08};
             m.pattern(0)[12][1] = XmCell{0, 0, 0, 0xA, 0x03};
             m.pattern(0)[13][0] = XmCell{0, 0, 0, 0xE, 0x13};
             m.pattern(0)[13][1] = XmCell{0, 0, 0, 0x19, 0x30};
             m.pattern(0)[14][0] = XmCell{0, 0, 0, 0x11, 0x01};
             m.pattern(0)[14][1] = XmCell{0, 0, 0, 0x21, 0x12};
         }},
        {"a channel on the stand-in voice when the voices run out", 1,
         [](Xm& m) {
             m.pattern(0)[0][0] = XmCell{49, 1};
             m.pattern(0)[0][1] = XmCell{52};
             m.pattern(0)[6][1] = XmCell{52, 2, 0x30};
             m.pattern(0)[10][0] = XmCell{97};
             m.pattern(0)[12][1] = XmCell{57, 1};
         }},
        {"a finetune set late on the sample the first row plays", 0,
         [](Xm& m) {
             m.pattern(0)[0][0] = XmCell{49, 1};
             m.pattern(0)[0][1] = XmCell{61, 2};
             m.pattern(0)[12][0] = XmCell{0, 0, 0, 0xE, 0x57};
             m.pattern(0)[13][1] = XmCell{0, 0, 0, 0xE, 0x5C};
         }},
        {"an instrument's own vibrato and a random vibrato", 0,
         [](Xm& m) {
             m.instruments[1].vibratoType = 1;
             m.instruments[1].vibratoSweep = 4;
             m.instruments[1].vibratoDepth = 9;
             m.instruments[1].vibratoRate = 20;
             m.pattern(0)[0][0] = XmCell{49, 0, 0, 0xE, 0x43};
             m.pattern(0)[0][1] = XmCell{49};
             m.pattern(0)[1][0] = XmCell{0, 0, 0, 4, 0x8C};
             m.pattern(0)[5][0] = XmCell{0, 0, 0, 4, 0x6A};
             m.pattern(0)[8][1] = XmCell{51, 2};
             m.pattern(0)[10][0] = XmCell{49, 1, 0, 4, 0x8C};
             m.pattern(0)[15][0] = XmCell{0, 0, 0, 4, 0};
         }},
    };
    constexpr int kRows = 16;
    for (const Case& c : cases) {
        Xm m;
        m.channels = 2;
        for (int i = 0; i < 2; ++i) {
            modtest::XmInstrument ins;
            ins.samples.push_back(modtest::xmSine(64, 32 - 16 * i));
            m.instruments.push_back(ins);
        }
        m.pattern(0, kRows);
        c.build(m);
        std::vector<float> out[2];
        uint32_t seedAfter[2] = {};
        for (int measured = 0; measured < 2; ++measured) {
            SONO::gGlobal->randomSeed.store(0x1234567u);
            MusicSong* song = openSong(m.bytes(), kXm, nullptr, measured ? kMeasure : 0, 0, c.voices);
            ASSERT_NE(song, nullptr) << c.name;
            out[measured] = render(song, uint32_t(kRows * 6 - 1) * kTick);
            seedAfter[measured] = SONO::gGlobal->randomSeed.load();
        }
        EXPECT_EQ(out[0], out[1]) << c.name;
        EXPECT_EQ(seedAfter[0], seedAfter[1]) << c.name;
        // The song is heard: a bug that silenced both would otherwise pass.
        float peak = 0.0f;
        for (float f : out[0])
            peak = std::max(peak, std::fabs(f));
        EXPECT_GT(peak, 0.01f) << c.name;
    }
}

// Patterns the song names that hold no data (stored with none, or past the header's count) keep
// no cells, and play as 64 empty rows exactly as a stored pattern of empty cells does.
TEST_F(SonoXm, PatternsWithoutDataKeepNoCellsAndPlayAsEmptyRows)
{
    auto song = [&](int middle) {
        Xm m = sineXm();
        m.patterns.clear();
        m.pattern(0);      // stored with no data: its packed size is cut to 0
        m.packedSizeCut = 0;
        m.pattern(1)[0][0] = XmCell{49, 1};
        m.pattern(1)[40][1] = XmCell{56, 1, 0, 0xA, 0x02};
        m.pattern(2);      // stored, every cell empty
        m.orders = {1, middle, 1};
        return open(m.bytes());
    };
    MusicSong* reference = song(2);
    ASSERT_NE(reference, nullptr);
    const uint32_t length = reference->waveFormat.lengthPcm;
    EXPECT_EQ(length, 3u * 64 * 6 * kTick);
    const std::vector<float> expected = render(reference, length);
    for (int middle : {0, 9}) {
        MusicSong* other = song(middle);
        ASSERT_NE(other, nullptr) << middle;
        ASSERT_EQ(other->allocatedPatterns, std::max(middle + 1, 3)) << middle;
        for (int p = 0; p < other->allocatedPatterns; ++p) {
            EXPECT_EQ(other->patterns[p].rows, 64) << middle << " " << p;
            EXPECT_EQ(other->patterns[p].cells != nullptr, p == 1 || p == 2) << middle << " " << p;
        }
        EXPECT_EQ(other->waveFormat.lengthPcm, length) << middle;
        EXPECT_TRUE(render(other, length) == expected) << middle;
    }
}

// Songs that end before their first tick measure 0 samples. Measured, each opens as an empty
// sample, and as a stream it is refused with the format error (a stream of nothing has nothing to
// fill its buffer with); unmeasured, each opens as a stream. A song that ends after one row is the
// contrast: a measured stream of that row.
TEST_F(SonoXm, ASongThatMeasuresNothingIsAnEmptySampleAndNoStream)
{
    struct Case {
        const char* name;
        void (*build)(Xm&);
        uint32_t length; // measured samples
    };
    const Case cases[] = {
        {"speed 0", [](Xm& m) { m.speed = 0; }, 0},
        {"a jump past the order list on the first row", [](Xm& m) { m.pattern(0)[0][2] = XmCell{0, 0, 0, 0xB, 7}; }, 0},
        {"no orders", [](Xm& m) { m.orders.clear(); }, 0},
        {"that jump on the second row", [](Xm& m) { m.pattern(0)[1][2] = XmCell{0, 0, 0, 0xB, 7}; }, 6 * kTick},
    };
    for (const Case& c : cases) {
        Xm m = sineXm();
        c.build(m);
        const std::vector<uint8_t> bytes = m.bytes();
        MusicSong* song = openSong(bytes, kXm, nullptr, kMeasure);
        ASSERT_NE(song, nullptr) << c.name;
        EXPECT_EQ(song->waveFormat.lengthPcm, c.length) << c.name;
        for (const uint32_t measure : {kMeasure, 0u}) {
            SONO::CreateSoundInfo info;
            info.length = uint32_t(bytes.size());
            info.suggestedSoundType = kXm;
            SONO::SoundI* stream = nullptr;
            const SONO::Result r = si->createSound(bytes.data(), 0x800 | 0x40 | 0x80 | measure, &info, &stream);
            if (stream)
                sounds.push_back(stream);
            const bool refused = measure && c.length == 0;
            EXPECT_EQ(r, refused ? SONO::ERR_FORMAT : SONO::RESULT_OK) << c.name << (measure ? ", measured" : "");
            EXPECT_EQ(stream == nullptr, refused) << c.name;
            if (stream && measure) {
                EXPECT_EQ(stream->length, c.length) << c.name;
            }
        }
    }
}

TEST_F(SonoXm, DamagedFilesAreRefusedOrPlaySafely)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SONO::Result result;
    };
    std::vector<Case> cases;
    Xm m = sineXm();
    m.channelOverride = 65;
    cases.push_back({"65 channels", m.bytes(), SONO::ERR_FORMAT});
    m.channelOverride = 0;
    cases.push_back({"no channels", m.bytes(), SONO::ERR_FORMAT});
    m = sineXm();
    m.instrumentCountOverride = -1;
    cases.push_back({"negative instrument count", m.bytes(), SONO::ERR_FORMAT});
    m.instrumentCountOverride = 257;
    cases.push_back({"257 instruments", m.bytes(), SONO::ERR_FORMAT});
    m = sineXm();
    m.instruments[0].sampleCountOverride = 17;
    cases.push_back({"17 samples in an instrument", m.bytes(), SONO::ERR_FORMAT});
    m = sineXm();
    m.instruments[0].volume.points = {{0, 64}, {4, 0}};
    m.instruments[0].volume.type = 1;
    m.instruments[0].volume.countOverride = 13;
    cases.push_back({"13 envelope points", m.bytes(), SONO::ERR_FORMAT});
    std::vector<uint8_t> b = sineXm().bytes();
    b[37] = 0;
    cases.push_back({"no 0x1A", b, SONO::ERR_FORMAT});
    b = sineXm().bytes();
    b.resize(60 + 276 + 5); // inside the first pattern's header: refused, not a song of empty rows
    cases.push_back({"cut inside its patterns", b, SONO::ERR_FORMAT});
    m = sineXm();
    m.pattern(0)[1][0] = XmCell{120, 200, 0, 0, 0}; // a note past the key map, instrument past 128
    cases.push_back({"notes and instruments out of range", m.bytes(), SONO::RESULT_OK});
    m = sineXm();
    m.orders = {0, 5};
    cases.push_back({"order of a missing pattern", m.bytes(), SONO::RESULT_OK});
    for (const Case& c : cases) {
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(c.bytes, &r);
        EXPECT_EQ(r, c.result) << c.name;
        if (!song)
            continue;
        ticks(song, 50);
        EXPECT_EQ(song->setPosition(1, 0x100), SONO::RESULT_OK) << c.name;
        EXPECT_EQ(song->setPosition(3 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK) << c.name;
    }

    // A packed pattern cut after row 0's first cell: the rest is empty.
    m = sineXm();
    m.pattern(0)[1][0] = XmCell{50, 1};
    m.packedSizeCut = 3;
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].cells[0].note, 49);
    EXPECT_EQ(song->patterns[0].cells[4].note, 0);

    // A sample cut by the end of the file: what is there is read, the rest is silent.
    m = sineXm();
    b = m.bytes();
    b.resize(b.size() - 24);
    song = open(b);
    ASSERT_NE(song, nullptr);
    const std::vector<int> values = sampleValues(song, 0, 64, false);
    ASSERT_EQ(values.size(), 64u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(values[size_t(i)], m.instruments[0].samples[0].values[size_t(i)]) << i;
    for (int i = 40; i < 64; ++i)
        EXPECT_EQ(values[size_t(i)], 0) << i;
}

} // namespace
