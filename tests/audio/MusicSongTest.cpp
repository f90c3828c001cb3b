// The tracker song core, the MOD and the S3M players on fixtures written from the file
// layouts: timing, tables, shared operations, voices, the render loop and the effects.
#include "ModuleWriter.h"
#include "MusicSongFixture.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/base/Globals.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

namespace {

using SONO::MusicSong;
using SONO::MusicVirtualChannel;
using modtest::Mod;
using modtest::ModCell;
using modtest::S3m;
using modtest::S3mEntry;
using modtest::magnitudeAt;

constexpr int kMod = 12, kS3m = 17;
constexpr uint32_t kMeasure = 0x4000;
constexpr int kTick = 882; // samples per tick at 44100 Hz and tempo 125

class SonoModule : public modtest::SonoMusicSong {
protected:
    // Opens a module from memory with the codec kept open; null when it fails.
    MusicSong* open(const std::vector<uint8_t>& bytes, int type, SONO::Result* result = nullptr,
                    uint32_t mode = kMeasure)
    {
        return openSong(bytes, type, result, mode);
    }

};

// A looping sine sample and a one-pattern MOD whose first row plays it on channel 0.
Mod sineMod(int channels = 4)
{
    Mod m;
    m.channels = channels;
    m.signature = channels == 4 ? "M.K." : std::to_string(channels) + "CHN";
    modtest::ModSample s;
    s.data = modtest::sine8(64, 32);
    s.loopStartWords = 0;
    s.loopLengthWords = 32;
    m.samples.push_back(s);
    m.pattern(0)[0][0] = ModCell{428, 1, 0, 0};
    return m;
}

S3m sineS3m()
{
    S3m m;
    modtest::S3mSample s;
    s.data = modtest::unsigned8(modtest::sine8(64, 32));
    s.length = 64;
    s.flags = 1;
    s.loopStart = 0;
    s.loopEnd = 64;
    m.samples.push_back(s);
    m.pattern(0)[0].push_back(S3mEntry{0, 0x40, 1});
    return m;
}

MusicVirtualChannel* voiceOf(MusicSong* song, int channel) { return song->channels[channel].voice(); }

// ---- timing ----

TEST_F(SonoModule, TempoAndSpeedMultiplierGiveSamplesPerTick)
{
    MusicSong* song = open(sineMod().bytes(), kMod);
    ASSERT_NE(song, nullptr);
    struct Case {
        int tempo;
        float multiplier;
        int samplesPerTick, storedTempo;
    } cases[] = {{125, 1.0f, 882, 125}, {125, 2.0f, 441, 125}, {0, 1.0f, 110250, 1}, {250, 1.0f, 441, 250}};
    for (const Case& c : cases) {
        song->setMusicSpeed(c.multiplier);
        song->setBPM(c.tempo);
        EXPECT_EQ(song->samplesPerTick, c.samplesPerTick) << c.tempo << " x" << c.multiplier;
        EXPECT_EQ(song->tempo, c.storedTempo);
    }
}

TEST_F(SonoModule, SpeedMultiplierZeroRendersNothingAndKeepsThePosition)
{
    MusicSong* song = open(sineMod().bytes(), kMod);
    ASSERT_NE(song, nullptr);
    render(song, 5 * kTick);
    const uint32_t rendered = song->rendered;
    const int tick = song->tick, readCounter = int(song->readCounter);
    ASSERT_EQ(song->setMusicSpeed(0.0f), SONO::RESULT_OK);
    std::vector<float> out(2000, 7.0f);
    uint32_t written = 0;
    ASSERT_EQ(song->read(out.data(), 8000, &written), SONO::RESULT_OK);
    EXPECT_EQ(written, 8000u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 2000); // reported as read: silence
    EXPECT_EQ(song->rendered, rendered);
    EXPECT_EQ(song->tick, tick);
    EXPECT_EQ(int(song->readCounter), readCounter);
}

TEST_F(SonoModule, ARowLastsSpeedPlusPatternDelayTicks)
{
    struct Case {
        int speed, delay, ticks;
    } cases[] = {{3, 0, 3}, {3, 2, 9}, {6, 1, 12}};
    for (const Case& c : cases) {
        Mod m = sineMod();
        m.pattern(0)[0][1] = ModCell{0, 0, 0xF, c.speed};
        m.pattern(0)[0][2] = ModCell{0, 0, 0xE, 0xE0 | c.delay};
        MusicSong* song = open(m.bytes(), kMod);
        ASSERT_NE(song, nullptr);
        uint32_t row = 99;
        ticks(song, c.ticks);
        song->getPosition(&row, 0x200);
        EXPECT_EQ(row, 0u) << "speed " << c.speed << " delay " << c.delay;
        ticks(song, 1);
        song->getPosition(&row, 0x200);
        EXPECT_EQ(row, 1u) << "speed " << c.speed << " delay " << c.delay;
    }
}

// ---- tables ----

TEST(MusicTables, PeriodsSinesAndFinetunes)
{
    EXPECT_EQ(MusicSong::periodAt(0), 54784);
    EXPECT_EQ(MusicSong::periodAt(60), 1712);
    EXPECT_EQ(MusicSong::periodAt(84), 428);
    EXPECT_EQ(MusicSong::periodAt(143), 14);
    EXPECT_EQ(MusicSong::periodAt(200), 14); // clamped to the table
    EXPECT_EQ(MusicSong::periodAt(-5), 54784);
    EXPECT_EQ(MusicSong::kFineSineTable[64], 64);
    EXPECT_EQ(MusicSong::kFineSineTable[192], -64);
    EXPECT_EQ(MusicSong::kFineSineTable[1], 2);
    EXPECT_EQ(MusicSong::kFineSineTable[255], -2);
    EXPECT_EQ(MusicSong::kSineTable[16], 255);
    struct Case {
        int finetune;
        uint32_t frequency;
    } cases[] = {{0, 8363}, {7, 8757}, {8, 7895}, {15, 8280}, {0x108, 7895}, {16, 8363}, {-1, 8363}};
    for (const Case& c : cases)
        EXPECT_EQ(MusicSong::amigaFrequency(c.finetune), c.frequency) << c.finetune;
}

TEST(MusicTables, WaveformsAndTheSharedGeneratorsThirdByte)
{
    SONO::gGlobal->randomSeed = 1;
    const uint32_t next = 1u * 214013u + 2531011u;
    EXPECT_EQ(MusicSong::waveformValue(3, 0), int((next >> 16) & 0xFF));
    EXPECT_EQ(SONO::gGlobal->randomSeed.load(), next);
    EXPECT_EQ(MusicSong::waveformValue(0, 8), 180);
    EXPECT_EQ(MusicSong::waveformValue(1, 4), 32);
    EXPECT_EQ(MusicSong::waveformValue(1, -60), 255 - 4 * 8); // -60 & 31 = 4
    EXPECT_EQ(MusicSong::waveformValue(2, -3), 255);
}

// ---- shared operations ----

TEST_F(SonoModule, LengthAndPositionInModuleUnits)
{
    Mod m = sineMod();
    m.orders = {1, 0, 1};
    m.pattern(1);
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->setPosition(2, 0x100), SONO::RESULT_OK);
    ticks(song, 6 * 3 + 1); // into row 3 of order 2
    struct Case {
        uint32_t unit, length, position;
    } cases[] = {{0x100, 3, 2}, {0x400, 2, 1}, {0x200, 64, 3}};
    for (const Case& c : cases) {
        uint32_t length = 0, position = 0;
        EXPECT_EQ(song->getLength(&length, c.unit), SONO::RESULT_OK);
        EXPECT_EQ(song->getPosition(&position, c.unit), SONO::RESULT_OK);
        EXPECT_EQ(length, c.length) << c.unit;
        EXPECT_EQ(position, c.position) << c.unit;
    }
    for (uint32_t unit : {0x1u, 0x2u, 0x4u, 0x800u}) {
        uint32_t length = 0xDEADBEEF, position = 0xDEADBEEF;
        EXPECT_EQ(song->getLength(&length, unit), SONO::RESULT_OK);
        EXPECT_EQ(song->getPosition(&position, unit), SONO::RESULT_OK);
        EXPECT_EQ(length, 0xDEADBEEF) << unit;
        EXPECT_EQ(position, 0xDEADBEEF) << unit;
    }
}

TEST_F(SonoModule, MusicChannelCountAndVolumeRefuseBadArguments)
{
    MusicSong* song = open(sineMod(6).bytes(), kMod);
    ASSERT_NE(song, nullptr);
    SONO::Codec* codec = song->codec;
    int count = 0;
    EXPECT_EQ(codec->getMusicNumChannels(&count), SONO::RESULT_OK);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(codec->getMusicNumChannels(nullptr), SONO::ERR_INVALID_PARAM);
    struct Case {
        int index;
        float volume;
        SONO::Result result;
    } cases[] = {{0, 0.5f, SONO::RESULT_OK}, {5, 1.0f, SONO::RESULT_OK}, {6, 0.5f, SONO::ERR_INVALID_PARAM},
                 {-1, 0.5f, SONO::ERR_INVALID_PARAM}, {0, 1.5f, SONO::ERR_INVALID_PARAM},
                 {0, -0.1f, SONO::ERR_INVALID_PARAM}, {0, NAN, SONO::ERR_INVALID_PARAM}};
    for (const Case& c : cases)
        EXPECT_EQ(codec->setMusicChannelVolume(c.index, c.volume), c.result) << c.index << " " << c.volume;
    float v = 0;
    EXPECT_EQ(codec->getMusicChannelVolume(0, &v), SONO::RESULT_OK);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(codec->getMusicChannelVolume(6, &v), SONO::ERR_INVALID_PARAM);
    EXPECT_EQ(codec->getMusicChannelVolume(0, nullptr), SONO::ERR_INVALID_PARAM);
    float speed = 0;
    EXPECT_EQ(codec->setMusicSpeed(1.5f), SONO::RESULT_OK);
    EXPECT_EQ(codec->getMusicSpeed(&speed), SONO::RESULT_OK);
    EXPECT_EQ(speed, 1.5f);
    SONO::ChannelReal* hardware = nullptr;
    EXPECT_EQ(codec->getHardwareMusicChannel(&hardware), SONO::ERR_INVALID_HANDLE); // only XM offers it
}

TEST_F(SonoModule, SetPositionByPcmReplaysBackwardsAndIgnoresTheCurrentPosition)
{
    Mod m = sineMod();
    m.pattern(0)[4][0] = ModCell{428, 1, 0, 0};
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    render(song, 40 * kTick);
    const uint32_t counter = song->readCounter;
    // Forward, then back: the song replays from the start without mixing.
    ASSERT_EQ(song->setPosition(60 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, uint32_t(60 * kTick));
    EXPECT_EQ(song->row, 9);
    ASSERT_EQ(song->setPosition(13 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, uint32_t(13 * kTick));
    EXPECT_EQ(song->row, 2);
    EXPECT_TRUE(song->playing);
    EXPECT_EQ(song->readCounter, counter);
    const int tick = song->tick;
    ASSERT_EQ(song->setPosition(13 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(song->tick, tick);
    EXPECT_EQ(song->codec->description.setPosition(&song->codec->state, 0, 5, SONO::TIMEUNIT_MS), SONO::ERR_FORMAT);
    ASSERT_EQ(song->setPosition(0, 0x100), SONO::RESULT_OK);
    EXPECT_EQ(song->rendered, 0u);
}

// The song's state once ticks have run one by one up to a PCM target, as a seek once did.
struct SongState {
    int order, row, tick, speed, tempo, globalVolume;
    uint32_t rendered;
    bool playing;
    bool operator==(const SongState&) const = default;
};

SongState stateOf(const MusicSong* s)
{
    return {s->order, s->row, s->tick, s->speed, s->tempo, s->globalVolume, s->rendered, s->playing};
}

std::ostream& operator<<(std::ostream& o, const SongState& s)
{
    return o << "order " << s.order << " row " << s.row << " tick " << s.tick << " speed " << s.speed << " tempo "
             << s.tempo << " global " << s.globalVolume << " rendered " << s.rendered;
}

TEST_F(SonoModule, ASeekLandsWhereTickByTickPlayWouldAndSkipsWholeRepeats)
{
    // Two orders: notes on several rows, a pattern loop, a speed set late that the next pass
    // starts with, and a break back to the start.
    Mod m = sineMod();
    m.orders = {0, 1};
    for (int r = 0; r < 64; r += 7)
        m.pattern(0)[r][0] = ModCell{r % 2 ? 428 : 214, 1, 0, 0};
    m.pattern(0)[2][1] = ModCell{0, 0, 0xF, 6};     // speed 6 again each pass
    m.pattern(0)[5][1] = ModCell{0, 0, 0xE, 0x60};  // loop start
    m.pattern(0)[6][1] = ModCell{0, 0, 0xE, 0x62};  // rows 5-6 three times
    m.pattern(1)[1][0] = ModCell{320, 1, 0, 0};
    m.pattern(1)[4][1] = ModCell{0, 0, 0xF, 3};     // speed 3 until row 2 of the next pass
    m.pattern(1)[9][1] = ModCell{0, 0, 0xD, 0x00};  // back to order 0
    const std::vector<uint8_t> bytes = m.bytes();
    const uint32_t targets[] = {20 * kTick + 300, 75 * 6 * kTick, 200 * 6 * kTick + 5, 3000 * 6 * kTick + 17,
                                9001 * 6 * kTick};
    for (uint32_t target : targets) {
        MusicSong* seeking = open(bytes, kMod, nullptr, 0);
        MusicSong* stepping = open(bytes, kMod, nullptr, 0);
        ASSERT_TRUE(seeking && stepping);
        ASSERT_EQ(seeking->setPosition(target, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        while (stepping->playing && stepping->rendered < target)
            stepping->update(true);
        EXPECT_EQ(stateOf(seeking), stateOf(stepping)) << target;
        EXPECT_GE(seeking->rendered, target);
        const std::vector<float> a = render(seeking, 8 * kTick), b = render(stepping, 8 * kTick);
        float worst = 0, loudest = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            loudest = std::max(loudest, std::fabs(b[i]));
        }
        EXPECT_GT(loudest, 0.01f) << target;
        EXPECT_LT(worst, 1e-5f) << target;
        EXPECT_EQ(stateOf(seeking), stateOf(stepping)) << target;
    }
    // Near the top of the PCM range: where stepping lands on the same span of a later pass.
    MusicSong* stepping = open(bytes, kMod, nullptr, 0);
    ASSERT_NE(stepping, nullptr);
    uint32_t passStarts[3] = {};
    for (int pass = 0; pass < 3;) {
        const bool rowStart = stepping->tick == 0;
        const uint32_t began = stepping->rendered;
        stepping->update(true);
        if (rowStart && stepping->order == 0 && stepping->row == 0)
            passStarts[pass++] = began;
    }
    const uint32_t period = passStarts[2] - passStarts[1], target = 0xF0000000u;
    const uint32_t same = passStarts[1] + (target - passStarts[1]) % period + 2 * period;
    while (stepping->rendered < same)
        stepping->update(true);
    MusicSong* seeking = open(bytes, kMod, nullptr, 0);
    ASSERT_NE(seeking, nullptr);
    ASSERT_EQ(seeking->setPosition(target, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    SongState want = stateOf(stepping);
    want.rendered += target - same;
    EXPECT_EQ(stateOf(seeking), want);
    // Whole passes were skipped, not played: the pattern loop jumped back in a few passes only
    // (twice a pass; playing them all would take thousands).
    EXPECT_LE(seeking->loopClears, 8u);
    // The total never wraps past the top of the range to start a second pass of it.
    ASSERT_EQ(seeking->setPosition(0xFFFFFFFFu, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_GT(seeking->rendered, 0xFFFFFFFFu - uint32_t(kTick));
}

// ---- voices ----

TEST_F(SonoModule, TriggersAlternatePoolHalves)
{
    Mod m = sineMod(2);
    for (int row = 1; row < 4; ++row)
        m.pattern(0)[row][0] = ModCell{428, 1, 0, 0};
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->pool.count(), 4);
    for (int row = 0; row < 4; ++row) {
        ticks(song, 6);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->channel.voices[0], song->pool.voice(v->index + (row % 2 ? 2 : 0))) << row;
    }
}

TEST_F(SonoModule, ExtraNotesGoToTheDummyVoice)
{
    MusicSong* song = open(sineMod(2).bytes(), kMod);
    ASSERT_NE(song, nullptr);
    song->stop();
    MusicVirtualChannel* v = nullptr;
    for (int i = 0; i < song->numVoices; ++i) {
        ASSERT_EQ(song->spawnNewVirtualChannel(&song->channels[0], &song->samples[0], &v), SONO::RESULT_OK);
        EXPECT_NE(v, &song->dummy);
    }
    EXPECT_EQ(song->spawnNewVirtualChannel(&song->channels[1], &song->samples[0], &v), SONO::ERR_INTERNAL);
    EXPECT_EQ(v, &song->dummy);
    EXPECT_EQ(song->playSound(&song->samples[0], v), SONO::ERR_INVALID_PARAM); // the dummy plays nothing
    EXPECT_EQ(song->channels[0].voices.count(), song->numVoices);
}

// The voice lists' check: voices spread over two channels pass; each break made by hand is named,
// and the lists mended pass again.
TEST_F(SonoModule, CheckVoicesNamesABrokenVoiceList)
{
    MusicSong* song = open(sineMod().bytes(), kMod);
    ASSERT_NE(song, nullptr);
    ASSERT_GE(song->numVoices, 3);
    song->stop();
    MusicVirtualChannel *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(song->spawnNewVirtualChannel(&song->channels[0], &song->samples[0], &a), SONO::RESULT_OK);
    ASSERT_EQ(song->spawnNewVirtualChannel(&song->channels[0], &song->samples[0], &b), SONO::RESULT_OK);
    ASSERT_EQ(song->spawnNewVirtualChannel(&song->channels[1], &song->samples[0], &c), SONO::RESULT_OK);
    const char* why = nullptr;
    ASSERT_TRUE(song->checkVoices(&why)) << why;

    SONO::LinkedListNode* before = a->prev;
    a->prev = a;
    EXPECT_FALSE(song->checkVoices(&why));
    EXPECT_STREQ(why, "a channel's voice list's links disagree or run past the song's voices");
    a->prev = before;
    ASSERT_TRUE(song->checkVoices(&why)) << why;

    b->owner = &song->channels[1]; // listed on channel 0
    EXPECT_FALSE(song->checkVoices(&why));
    EXPECT_STREQ(why, "a channel's voice list holds a voice that is not one of its own in use");
    b->owner = &song->channels[0];

    c->inUse = false;
    EXPECT_FALSE(song->checkVoices(&why));
    EXPECT_STREQ(why, "a channel's voice list holds a voice that is not one of its own in use");
    c->inUse = true;

    song->dummy.owner = &song->channels[1];
    song->dummy.addAfter(&song->channels[1].voices); // the dummy is never listed
    EXPECT_FALSE(song->checkVoices(&why));
    EXPECT_STREQ(why, "a channel's voice list holds a voice that is not one of its own in use");
    song->dummy.removeNode();
    EXPECT_TRUE(song->checkVoices(&why)) << why;
}

TEST_F(SonoModule, OutOfRangeInstrumentsPlaySilence)
{
    Mod m = sineMod();
    m.pattern(0)[0][0] = ModCell{428, 30, 0, 0}; // an empty sample
    m.pattern(0)[1][1] = ModCell{428, 0, 0, 0};  // no instrument yet
    MusicSong* mod = open(m.bytes(), kMod);
    ASSERT_NE(mod, nullptr);
    std::vector<float> out = render(mod, 12 * kTick);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);

    S3m s = sineS3m();
    s.pattern(0)[0][0].instrument = 99;
    MusicSong* s3m = open(s.bytes(), kS3m);
    ASSERT_NE(s3m, nullptr);
    out = render(s3m, 12 * kTick);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

TEST_F(SonoModule, AVoiceIsFreedOnceItsChannelStops)
{
    Mod m = sineMod();
    m.samples[0].loopLengthWords = 1; // plays once: 64 samples
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    render(song, kTick);
    MusicVirtualChannel* v = voiceOf(song, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->inUse);
    render(song, 2 * kTick);
    EXPECT_EQ(voiceOf(song, 0), nullptr);
    EXPECT_FALSE(v->inUse);
    EXPECT_EQ(song->pool.used(), 0);
}

// ---- render loop ----

TEST_F(SonoModule, EachTickMixesOnlyItsOwnSpan)
{
    MusicSong* song = open(sineMod().bytes(), kMod);
    ASSERT_NE(song, nullptr);
    const uint32_t start = song->readCounter;
    render(song, 100); // tick 1 begins: one read of 100
    EXPECT_EQ(song->readCounter, start + 1);
    EXPECT_EQ(song->samplesLeft, kTick - 100);
    render(song, kTick); // the rest of tick 1, then 100 of tick 2
    EXPECT_EQ(song->readCounter, start + 3);
    EXPECT_EQ(song->samplesLeft, kTick - 100);
    std::vector<float> out = render(song, 3 * kTick);
    EXPECT_EQ(song->readCounter, start + 7);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f);
    // A null output moves the song on without reading the network.
    const int row = song->row;
    uint32_t written = 0;
    ASSERT_EQ(song->read(nullptr, 12 * kTick * 8, &written), SONO::RESULT_OK);
    EXPECT_EQ(written, uint32_t(12 * kTick * 8));
    EXPECT_EQ(song->readCounter, start + 7);
    EXPECT_EQ(song->row, row + 2);
    // A stopped song reports the whole request, and what it reports is silence (a stream copies
    // the reported bytes as they stand).
    song->stop();
    std::vector<float> stale(200, 3.0f);
    ASSERT_EQ(song->read(stale.data(), 800, &written), SONO::RESULT_OK);
    EXPECT_EQ(written, 800u);
    EXPECT_EQ(std::count(stale.begin(), stale.end(), 0.0f), 200);
}

// ---- rendered sound ----

// Notes apart in time (each cut 4 rows after it starts), at known periods: a 32-sample sine
// cycle plays at 14317056 / period / 32 Hz, on the left at the linear pan law's 0.9 : 0.1.
TEST_F(SonoModule, RenderedNotesHaveTheirOnsetsPitchesAndLevels)
{
    struct Note {
        int row, period;
    } notes[] = {{0, 428}, {8, 214}, {16, 320}, {24, 170}};
    Mod m = sineMod();
    m.pattern(0)[0][0] = ModCell{};
    for (const Note& n : notes) {
        m.pattern(0)[n.row][0] = ModCell{n.period, 1, 0, 0};
        m.pattern(0)[n.row + 4][0] = ModCell{0, 0, 0xE, 0xC1};
    }
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    const size_t rowFrames = 6 * kTick;
    std::vector<float> out = render(song, uint32_t(32 * rowFrames));
    std::vector<double> rms(32), expected(32);
    for (size_t r = 0; r < 32; ++r) {
        double sum = 0;
        for (size_t i = r * rowFrames; i < (r + 1) * rowFrames; ++i)
            sum += double(out[2 * i]) * out[2 * i];
        rms[r] = std::sqrt(sum / double(rowFrames));
        expected[r] = (r % 8) < 4 ? 1.0 : 0.0; // cut on tick 1 of row 4
    }
    const double mr = std::accumulate(rms.begin(), rms.end(), 0.0) / 32, me = 0.5;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t r = 0; r < 32; ++r) {
        sxy += (rms[r] - mr) * (expected[r] - me);
        sxx += (rms[r] - mr) * (rms[r] - mr);
        syy += (expected[r] - me) * (expected[r] - me);
    }
    EXPECT_GE(sxy / std::sqrt(sxx * syy), 0.95);
    // A full-scale sine of 100/128 at volume 64 (x 0.5) panned 0.9 to the left.
    EXPECT_NEAR(rms[1], 100.0 / 128 * 0.5 * 0.9 / std::sqrt(2.0), 0.01);
    for (const Note& n : notes) {
        const size_t start = size_t(n.row) * rowFrames;
        size_t onset = start;
        while (onset < out.size() / 2 && out[2 * onset] == 0.0f)
            ++onset;
        EXPECT_LT(onset - start, size_t(kTick)) << n.row;
        const double f0 = 14317056.0 / (4 * n.period) / 32; // table periods are 4 x the file's
        double best = 0, bestHz = 0;
        for (double hz = f0 * 0.97; hz <= f0 * 1.03; hz += f0 * 0.0005) {
            const double mag = magnitudeAt(out, 0, start + kTick, 3 * rowFrames, hz);
            if (mag > best) {
                best = mag;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz, f0, f0 * 0.005) << n.row;
        const double right = magnitudeAt(out, 1, start + kTick, 3 * rowFrames, f0);
        EXPECT_NEAR(right / magnitudeAt(out, 0, start + kTick, 3 * rowFrames, f0), 0.1 / 0.9, 0.01) << n.row;
    }
}

// ---- voice update formulas ----

TEST_F(SonoModule, ModVoiceVolumePanAndFrequency)
{
    Mod m = sineMod();
    m.samples[0].volume = 48;
    m.pattern(0)[0][1] = ModCell{428, 1, 0xC, 32};
    m.pattern(0)[0][2] = ModCell{214, 1, 0x8, 0x20};
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    song->setMusicChannelVolume(1, 0.5f);
    ticks(song, 1);
    struct Case {
        int channel;
        float volume, pan, frequency;
    } cases[] = {
        {0, 48 / 64.0f * 0.5f, (0 - 128) * 0.8f / 128, 14317056.0f / 1712},
        {1, 32 / 64.0f * 0.5f * 0.5f, (255 - 128) * 0.8f / 128, 14317056.0f / 1712},
        {2, 48 / 64.0f * 0.5f, (64 - 128) * 0.8f / 128, 14317056.0f / 856},
    };
    for (const Case& c : cases) {
        MusicVirtualChannel* v = voiceOf(song, c.channel);
        ASSERT_NE(v, nullptr) << c.channel;
        EXPECT_FLOAT_EQ(v->channel.volume, c.volume) << c.channel;
        EXPECT_FLOAT_EQ(v->channel.pan, c.pan) << c.channel;
        EXPECT_FLOAT_EQ(v->channel.frequency, c.frequency) << c.channel;
    }
}

TEST_F(SonoModule, S3mVoiceVolumeUsesGlobalVolumeAndPeriodsBelowOneCountAsOne)
{
    S3m m = sineS3m();
    m.globalVolume = 32;
    m.samples[0].volume = 40;
    m.samples[0].middleC = 65535;
    m.pattern(0)[0].push_back(S3mEntry{1, 0xAB, 1, -1, 8 /*H*/, 0xFF}); // period 1, deep vibrato
    MusicSong* song = open(m.bytes(), kS3m);
    ASSERT_NE(song, nullptr);
    ticks(song, 1);
    MusicVirtualChannel* v = voiceOf(song, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->channel.volume, 40 * 32 / 4096.0f * 0.5f);
    EXPECT_FLOAT_EQ(v->channel.frequency, 14317056.0f / float(MusicSong::periodFor(0x40 / 16 * 12 + 1, 65535)));
    MusicVirtualChannel* deep = voiceOf(song, 1);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->period, 1);
    // Voices clamp at 1 MHz: a sum below 1 counted as 1 gives the top, a negative one would
    // have played backwards at the bottom.
    bool below = false;
    for (int t = 1; t < 6; ++t) {
        ticks(song, 1);
        const int sum = deep->period + deep->periodDelta;
        below |= sum < 1;
        EXPECT_FLOAT_EQ(deep->channel.frequency, std::min(14317056.0f / float(std::max(sum, 1)), 1e6f)) << t;
    }
    EXPECT_TRUE(below);
}

// ---- MOD loader ----

TEST_F(SonoModule, ModSignaturesGiveChannelCounts)
{
    struct Case {
        const char* signature;
        int channels;
    } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"16CH", 16},
                 {"2CHN", 2}, {"32CH", 32}, {"40CH", 0}, {"33CH", 0}, {"XXXX", 0}, {"0CHN", 0}};
    for (const Case& c : cases) {
        Mod m = sineMod();
        m.signature = c.signature;
        m.channels = std::max(c.channels, 1);
        m.patterns.clear();
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(m.bytes(), kMod, &r, kMeasure | SONO::MODE_STREAM);
        if (!c.channels) {
            EXPECT_EQ(r, SONO::ERR_FORMAT) << c.signature;
            continue;
        }
        ASSERT_NE(song, nullptr) << c.signature;
        EXPECT_EQ(song->numChannels, c.channels) << c.signature;
        EXPECT_FALSE(song->codec->file && (song->codec->file->flags & SONO::File::FLAG_BIG_ENDIAN));
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ(song->defaultPans[i], (i % 4 == 0 || i % 4 == 3) ? 0 : 255) << i;
    }
}

TEST_F(SonoModule, ModCellsAndSampleLoops)
{
    Mod m = sineMod();
    m.pattern(0)[1][0] = ModCell{0, 1, 0, 0};    // period 0: no note
    m.pattern(0)[2][0] = ModCell{856, 1, 0, 0};  // C-1
    m.pattern(0)[3][0] = ModCell{113, 1, 0, 0};  // B-3
    struct Loop {
        int lengthWords, loopStart, loopLength;
        uint32_t start, length;
    } loops[] = {
        {32, 8, 16, 16, 32},  // doubled
        {32, 40, 8, 40, 16},  // 2 x 40 is past the length: taken undoubled, cut to the end
        {32, 4, 1, 0, 64},    // a loop of 2 bytes: none
        {32, 0, 100, 0, 64},  // cut to the length
    };
    m.samples.clear();
    for (const Loop& l : loops) {
        modtest::ModSample s;
        s.data = modtest::sine8(2 * l.lengthWords, 16);
        s.loopStartWords = l.loopStart;
        s.loopLengthWords = l.loopLength;
        m.samples.push_back(s);
        // Each sample is named by a cell, so it can play and has a sound.
        m.pattern(0)[8 + m.samples.size()][1] = ModCell{428, int(m.samples.size()), 0, 0};
    }
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    const SONO::MusicNote* cells = song->patterns[0].cells;
    EXPECT_EQ(cells[0].note, 49);
    EXPECT_EQ(cells[4].note, 0);
    EXPECT_EQ(cells[4].instrument, 1);
    EXPECT_EQ(cells[8].note, 37);
    EXPECT_EQ(cells[12].note, 72);
    for (size_t i = 0; i < std::size(loops); ++i) {
        EXPECT_EQ(song->samples[i].loopStart, loops[i].start) << i;
        EXPECT_EQ(song->samples[i].loopLength, loops[i].length) << i;
        const bool looping = song->samples[i].sound->mode & SONO::MODE_LOOP_NORMAL;
        EXPECT_EQ(looping, i != 2) << i;
    }
}

TEST_F(SonoModule, ShortModTakesItsSampleDataFromTheEnd)
{
    Mod m = sineMod();
    m.samples[0].data = modtest::square8(64, 8, 90);
    m.samples[0].lengthWordsOverride = 64; // the header claims 128 bytes; the file holds 64
    m.samples[0].loopLengthWords = 64;
    const std::vector<uint8_t> file = m.bytes();
    MusicSong* song = open(file, kMod);
    ASSERT_NE(song, nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(song->samples[0].sound->lock(0, 128, &p1, &p2, &l1, &l2), SONO::RESULT_OK);
    ASSERT_EQ(l1, 128u);
    // Read from 128 bytes before the file's end: the pattern's last 64, then the sample's.
    const int8_t* data = static_cast<const int8_t*>(p1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(data[i], int8_t(file[file.size() - 128 + size_t(i)])) << i;
        EXPECT_EQ(data[64 + i], m.samples[0].data[size_t(i)]) << i;
    }
    song->samples[0].sound->unlock(p1, p2, l1, l2);
}

// Effects on one channel, state per tick: (effect, parameter, set-up) and what tick t shows.
TEST_F(SonoModule, ModEffectTicks)
{
    struct Case {
        const char* name;
        int effect, parameter;
        int tick;
        int volume, period, periodDelta; // -1: not checked
    } cases[] = {
        {"arpeggio x", 0x0, 0x47, 1, -1, 1712, MusicSong::periodFor(53, 8363) - 1712},
        {"arpeggio y", 0x0, 0x47, 2, -1, 1712, MusicSong::periodFor(56, 8363) - 1712},
        {"arpeggio base", 0x0, 0x47, 3, -1, 1712, 0},
        {"porta up", 0x1, 0x10, 2, -1, 1712 - 2 * 64, 0},
        {"porta up floor", 0x1, 0xFF, 5, -1, 56, 0},
        {"porta down", 0x2, 0x03, 4, -1, 1712 + 4 * 12, 0},
        {"slide up", 0xA, 0x20, 5, 50, -1, -1},
        {"slide down", 0xA, 0x03, 3, 40 - 9, -1, -1},
        {"set volume", 0xC, 70, 1, 70, -1, -1},
        {"fine up", 0xE, 0xA5, 1, 45, -1, -1},
        {"fine down", 0xE, 0xB5, 1, 35, -1, -1},
        {"note cut", 0xE, 0xC2, 2, 0, -1, -1},
        {"fine porta", 0xE, 0x13, 1, -1, 1712 - 12, -1},
    };
    for (const Case& c : cases) {
        Mod m = sineMod();
        m.samples[0].volume = 40;
        m.pattern(0)[0][0] = ModCell{428, 1, c.effect, c.parameter};
        MusicSong* song = open(m.bytes(), kMod);
        ASSERT_NE(song, nullptr) << c.name;
        ticks(song, c.tick + 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr) << c.name;
        if (c.volume >= 0) {
            EXPECT_EQ(v->volume, c.volume) << c.name;
        }
        if (c.period >= 0) {
            EXPECT_EQ(v->period, c.period) << c.name;
        }
        if (c.periodDelta != -1) {
            EXPECT_EQ(v->periodDelta, c.periodDelta) << c.name;
        }
    }
}

TEST_F(SonoModule, ModNoteDelayAndRetrigger)
{
    Mod m = sineMod();
    m.pattern(0)[0][0] = ModCell{428, 1, 0xE, 0xD3}; // starts on tick 3
    m.pattern(0)[0][1] = ModCell{428, 1, 0xE, 0x92}; // again every second tick
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    ticks(song, 1);
    EXPECT_EQ(voiceOf(song, 0)->channel.voices[0], nullptr);
    SONO::ChannelReal* first = voiceOf(song, 1)->channel.voices[0];
    ASSERT_NE(first, nullptr);
    ticks(song, 2);
    EXPECT_EQ(voiceOf(song, 0)->channel.voices[0], nullptr);
    EXPECT_NE(voiceOf(song, 1)->channel.voices[0], first); // retriggered on the other half
    ticks(song, 1);
    EXPECT_NE(voiceOf(song, 0)->channel.voices[0], nullptr);
}

// A voice moves to its other pool channel at every trigger; the channel it moves to still holds
// the note it played two triggers ago. A retrigger (E9y) keeps the note's own pitch on every tick,
// and a note on a tremolo row starts at its own level.
TEST_F(SonoModule, ARetriggeredNoteKeepsItsPitchAndATremoloRowItsLevel)
{
    Mod m = sineMod();
    m.samples[0].data = modtest::sine8(64, 16);
    const double high = 14317056.0 / (4 * 214) / 16, low = 14317056.0 / (4 * 339) / 16; // C-3, E-2
    m.pattern(0)[0][0] = ModCell{214, 1, 0, 0};
    m.pattern(0)[1][0] = ModCell{339, 1, 0xE, 0x93}; // E-2, again on tick 3
    m.pattern(0)[2][0] = ModCell{214, 1, 0xE, 0x92}; // C-3, again on ticks 2 and 4
    MusicSong* song = open(m.bytes(), kMod);
    ASSERT_NE(song, nullptr);
    const std::vector<float> out = render(song, 18 * kTick);
    const int expected[18] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int tick = 0; tick < 18; ++tick)
        EXPECT_EQ(modtest::pitchOfTick(out, tick, kTick, high, low), expected[tick]) << "tick " << tick;

    // Row 0 at volume 40, then the same note again at 40 with a tremolo that first moves on tick 1:
    // tick 0 of the tremolo row sounds as loud as the row before.
    for (int sampleVolume : {40, 64}) {
        SCOPED_TRACE(sampleVolume);
        Mod t = sineMod();
        t.samples[0].volume = sampleVolume;
        t.pattern(0)[0][0] = ModCell{214, 1, 0, 0};
        t.pattern(0)[1][0] = ModCell{214, 1, 0x7, 0x8F};
        MusicSong* tremolo = open(t.bytes(), kMod);
        ASSERT_NE(tremolo, nullptr);
        const std::vector<float> level = render(tremolo, 8 * kTick);
        const double steady = modtest::levelOfTick(level, 4, kTick);
        ASSERT_GT(steady, 0.01);
        EXPECT_NEAR(modtest::levelOfTick(level, 6, kTick) / steady, 1.0, 0.05);
    }
}

// ---- S3M loader and player ----

TEST_F(SonoModule, S3mChannelsPansAndFastSlides)
{
    struct Case {
        int flags, version, master, panFlag;
        bool fast;
        int pan0, pan1;
    } cases[] = {
        {0x40, 0x1320, 0xB0, 0, true, 0, 255},
        {0, 0x1300, 0xB0, 0, true, 0, 255},
        {0, 0x1320, 0xB0, 0, false, 0, 255},
        {0, 0x1320, 0x30, 0, false, 128, 128},     // mono master
        {0, 0x1320, 0xB0, 252, false, 3 * 16, 255}, // file pans where bit 4 is set
    };
    for (const Case& c : cases) {
        S3m m = sineS3m();
        m.flags = c.flags;
        m.version = c.version;
        m.master = c.master;
        m.panFlag = c.panFlag;
        m.pans[0] = 0x13;
        m.pans[1] = 0x07; // bit 4 clear: kept
        m.channelSettings[2] = 16; // dropped, and its entries with it
        m.pattern(0)[1].push_back(S3mEntry{2, 0x40, 1});
        m.pattern(0)[1].push_back(S3mEntry{3, 0x41, 1});
        m.pattern(0)[2].push_back(S3mEntry{0, -1, 0, 40, 4 /*D*/, 0x20});
        MusicSong* song = open(m.bytes(), kS3m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->numChannels, 3);
        EXPECT_EQ(song->defaultPans[0], c.pan0);
        EXPECT_EQ(song->defaultPans[1], c.pan1);
        EXPECT_EQ(song->patterns[0].cells[1 * 3 + 2].note, 0x41 / 16 * 12 + 2);
        ticks(song, 13);
        EXPECT_EQ(voiceOf(song, 0)->volume, c.fast ? 42 : 40) << c.flags << " " << c.version;
    }
}

TEST_F(SonoModule, S3mNoteCutRetriggerOffsetAndFinetune)
{
    S3m m = sineS3m();
    m.samples[0].volume = 50;
    m.pattern(0)[0].push_back(S3mEntry{1, 0x40, 1, -1, 17 /*Q*/, 0x61});
    m.pattern(0)[0].push_back(S3mEntry{2, 0x40, 1, -1, 17 /*Q*/, 0xE1});
    m.pattern(0)[0].push_back(S3mEntry{3, 0x40, 1, -1, 19 /*S*/, 0x28});
    m.pattern(0)[1].push_back(S3mEntry{0, 254, 0});
    m.pattern(0)[1].push_back(S3mEntry{1, -1, 0, -1, 15 /*O*/, 1}); // 256 is past the 64-sample loop
    MusicSong* song = open(m.bytes(), kS3m);
    ASSERT_NE(song, nullptr);
    ticks(song, 2);
    EXPECT_EQ(voiceOf(song, 1)->volume, 0);  // Q6y
    EXPECT_EQ(voiceOf(song, 2)->volume, 50); // QEy
    EXPECT_EQ(song->samples[0].middleC, 7895u); // S28
    ticks(song, 5);
    MusicVirtualChannel* cut = voiceOf(song, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->volume, 0);
    EXPECT_EQ(cut->channel.volume, 0.0f);
    bool playing = false;
    cut->channel.isPlaying(&playing);
    EXPECT_TRUE(playing);
    bool stopped = true;
    ASSERT_NE(voiceOf(song, 1), nullptr);
    voiceOf(song, 1)->channel.isPlaying(&stopped);
    EXPECT_FALSE(stopped);
}

TEST_F(SonoModule, S3mStereoAndSixteenBitSamplesBecomeSigned)
{
    S3m m = sineS3m();
    modtest::S3mSample s;
    s.length = 600; // more than one de-interleaving piece
    s.flags = 2 | 4;
    for (int side = 0; side < 2; ++side)
        for (uint32_t i = 0; i < s.length; ++i) {
            const int v = int(i) * (side ? -50 : 50);
            const uint16_t u = uint16_t(int16_t(v) + 32768);
            s.data.push_back(uint8_t(u));
            s.data.push_back(uint8_t(u >> 8));
        }
    m.samples.push_back(s);
    MusicSong* song = open(m.bytes(), kS3m);
    ASSERT_NE(song, nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(song->samples[1].sound->lock(0, 600 * 4, &p1, &p2, &l1, &l2), SONO::RESULT_OK);
    const int16_t* pcm = static_cast<const int16_t*>(p1);
    for (int i : {0, 1, 511, 512, 599}) {
        EXPECT_EQ(pcm[2 * i], int16_t(i * 50)) << i;
        EXPECT_EQ(pcm[2 * i + 1], int16_t(-i * 50)) << i;
    }
    song->samples[1].sound->unlock(p1, p2, l1, l2);
    ASSERT_EQ(song->samples[0].sound->lock(0, 64, &p1, &p2, &l1, &l2), SONO::RESULT_OK);
    const int8_t* mono = static_cast<const int8_t*>(p1);
    const std::vector<int8_t> expected = modtest::sine8(64, 32);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(mono[i], expected[size_t(i)]) << i;
    song->samples[0].sound->unlock(p1, p2, l1, l2);
}

// ---- song length ----

TEST_F(SonoModule, MeasuredLengthsFollowSpeedTempoJumpsLoopsAndDelays)
{
    // Expected lengths in ticks of 882 samples unless a tempo change says otherwise.
    {
        Mod m = sineMod();
        m.orders = {0, 1};
        m.pattern(1)[9][0] = ModCell{0, 0, 0xD, 0x00};   // break after 10 rows
        m.pattern(0)[3][1] = ModCell{0, 0, 0xF, 3};      // speed 3 from row 3
        m.pattern(0)[5][1] = ModCell{0, 0, 0xE, 0x60};   // loop start
        m.pattern(0)[6][1] = ModCell{0, 0, 0xE, 0x62};   // rows 5-6 three times
        m.pattern(0)[8][1] = ModCell{0, 0, 0xE, 0xE2};   // row 8 lasts 3 x speed
        MusicSong* song = open(m.bytes(), kMod);
        ASSERT_NE(song, nullptr);
        const int rows0 = 3 * 6 + (64 - 3 + 4) * 3 + 2 * 3; // loop adds 4 rows, delay adds 2 rows
        const int rows1 = 10 * 3;
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t((rows0 + rows1) * kTick));
    }
    {
        S3m m = sineS3m();
        m.orders = {0, 1, 255};
        m.pattern(1)[0].push_back(S3mEntry{0, -1, 0, -1, 20 /*T*/, 250});
        m.pattern(1)[1].push_back(S3mEntry{0, -1, 0, -1, 2 /*B*/, 0}); // back to order 0: done
        m.pattern(0)[0].push_back(S3mEntry{1, -1, 0, -1, 19 /*S*/, 0xD2});
        m.pattern(0)[4].push_back(S3mEntry{1, -1, 0, -1, 19 /*S*/, 0xE1}); // one more row's ticks
        MusicSong* song = open(m.bytes(), kS3m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(65 * 6 * kTick + 12 * 441));
        // Looping back: an S3M stops at its next row once finished, a MOD plays on.
        ASSERT_EQ(song->setPosition(song->waveFormat.lengthPcm - 1, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        std::vector<float> out = render(song, 4 * kTick);
        EXPECT_FALSE(song->playing);
    }
    {
        // Two loop ends on one channel share its counter: after the second sends the song back,
        // the first lets it through, and the second sends it back again, for ever. The song ends
        // where a jump back repeats: rows 0-4, 5-6 three times, 7, 8, 5; then row 6 jumps back
        // with one round left, as it did the first time.
        Mod m = sineMod();
        m.pattern(0)[5][1] = ModCell{0, 0, 0xE, 0x60};
        m.pattern(0)[6][1] = ModCell{0, 0, 0xE, 0x62};
        m.pattern(0)[8][1] = ModCell{0, 0, 0xE, 0x62};
        MusicSong* song = open(m.bytes(), kMod);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(14 * 6 * kTick));
    }
    {
        Mod m = sineMod();
        MusicSong* song = open(m.bytes(), kMod);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(64 * 6 * kTick));
        ASSERT_EQ(song->setPosition(song->waveFormat.lengthPcm + 3 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        render(song, 8 * kTick);
        EXPECT_TRUE(song->playing);
        EXPECT_EQ(song->order, 0);
        EXPECT_TRUE(song->finished);
    }
}

// Loops nested in six channels never come back to a state they jumped from, so only the measure's
// bounds end the song: at speed 1 the rows' (2^16), at speed 31 the ticks' (2^20), which falls in
// the middle of a row. The silent ticks after a row's first are counted a row at a time, and must
// stop at the tick bound all the same. (Opened as a stream: as a sample, 2^20 ticks would be gigabytes.)
TEST_F(SonoModule, TheLengthMeasureStopsAtItsRowOrTickBound)
{
    for (auto [speed, ticks] : {std::pair{1, 1 << 16}, std::pair{31, 1 << 20}}) {
        Mod m = sineMod(8);
        for (int c = 0; c < 6; ++c) {
            m.pattern(0)[0][size_t(c)] = ModCell{0, 0, 0xE, 0x60};
            m.pattern(0)[size_t(c + 1)][size_t(c)] = ModCell{0, 0, 0xE, 0x6F};
        }
        m.pattern(0)[0][6] = ModCell{0, 0, 0xF, speed};
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(m.bytes(), kMod, &r, kMeasure | SONO::MODE_STREAM);
        ASSERT_NE(song, nullptr) << "speed " << speed << " result " << r;
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(ticks) * uint32_t(kTick)) << "speed " << speed;
    }
}

TEST_F(SonoModule, TheSongsRealChannelDrivesTheSong)
{
    MusicSong* song = open(sineMod().bytes(), kMod);
    ASSERT_NE(song, nullptr);
    SONO::ChannelReal* real = nullptr;
    ASSERT_EQ(SONO::music::getHardwareMusicChannel(&song->codec->state, &real), SONO::RESULT_OK);
    ASSERT_EQ(real, &song->musicChannel);
    render(song, 2 * kTick);
    ASSERT_NE(voiceOf(song, 0), nullptr);
    EXPECT_EQ(real->setPaused(true), SONO::RESULT_OK);
    EXPECT_TRUE(song->group.paused);
    bool paused = false;
    voiceOf(song, 0)->channel.getPaused(&paused);
    EXPECT_TRUE(paused);
    real->setPaused(false);
    EXPECT_EQ(real->setVolume(0.25f), SONO::RESULT_OK);
    EXPECT_FLOAT_EQ(song->group.volume, 0.25f);
    EXPECT_EQ(real->stop(), SONO::RESULT_OK);
    EXPECT_FALSE(song->playing);
    EXPECT_EQ(voiceOf(song, 0), nullptr);
    EXPECT_EQ(real->start(), SONO::RESULT_OK);
    EXPECT_TRUE(song->playing);
    EXPECT_EQ(song->rendered, 0u);
}

TEST_F(SonoModule, ASystemReleasedWithSongsOpenFreesEachSampleOnce)
{
    ASSERT_NE(open(sineMod().bytes(), kMod), nullptr);
    ASSERT_NE(open(sineS3m().bytes(), kS3m), nullptr);
    render(static_cast<MusicSong*>(sounds[0]->codec->state.pluginData), 3 * kTick);
    sounds.clear(); // the system's release takes them (ASan sees a second free)
    EXPECT_EQ(sys->release(), SONO::RESULT_OK);
    sys = nullptr;
}

// ---- corrupt files ----

// The tracker codecs play as streams by default: a module opened without the stream bit and
// without asking for a sample or a measured length is a stream of unmeasured length that plays;
// asked for a sample it is one, of the measured length.
TEST_F(SonoModule, ModulesOpenAsStreamsUnlessASampleIsAskedFor)
{
    const std::vector<uint8_t> bytes = sineMod().bytes();
    SONO::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = kMod;
    SONO::SoundI* stream = nullptr;
    ASSERT_EQ(si->createSound(bytes.data(), 0x800 | 0x40, &info, &stream), SONO::RESULT_OK);
    sounds.push_back(stream);
    EXPECT_TRUE(stream->isStream());
    uint32_t length = 0;
    ASSERT_EQ(stream->getLength(&length, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    SONO::ChannelI* c = nullptr;
    ASSERT_EQ(si->playSound(-1, stream, false, &c), SONO::RESULT_OK);
    std::vector<float> block(1024 * 2);
    double energy = 0;
    for (int b = 0; b < 8; ++b) {
        ASSERT_EQ(si->mixFloat(block.data(), 1024), SONO::RESULT_OK);
        for (float v : block)
            energy += double(v) * v;
        ASSERT_EQ(sys->update(), SONO::RESULT_OK);
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(c->stop(), SONO::RESULT_OK);

    for (uint32_t asSample : {0x100u, 0x4000u}) {
        SONO::SoundI* sample = nullptr;
        ASSERT_EQ(si->createSound(bytes.data(), 0x800 | 0x40 | asSample, &info, &sample), SONO::RESULT_OK);
        sounds.push_back(sample);
        EXPECT_FALSE(sample->isStream()) << asSample;
        ASSERT_EQ(sample->getLength(&length, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        EXPECT_EQ(length, 64u * 6u * uint32_t(kTick)) << asSample; // 64 rows of 6 ticks
    }
}

TEST_F(SonoModule, CorruptModulesOpenSafelyOrAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int type;
        SONO::Result result;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = sineMod().bytes();
        b.resize(1084 + 300); // patterns cut short, no sample data: no song of empty rows
        cases.push_back({"mod cut in its patterns", b, kMod, SONO::ERR_FORMAT});
        b.resize(1000);
        cases.push_back({"mod without a signature", b, kMod, SONO::ERR_FORMAT});
        Mod m = sineMod();
        m.songLengthOverride = 0;
        cases.push_back({"mod with no orders", m.bytes(), kMod, SONO::RESULT_OK});
        m = sineMod();
        m.samples[0].lengthWordsOverride = 0xFFFF;
        cases.push_back({"mod sample longer than the file", m.bytes(), kMod, SONO::RESULT_OK});
    }
    {
        S3m m = sineS3m();
        m.samples[0].pointerOverride = 0xFFFFF;
        cases.push_back({"s3m sample pointer past the end", m.bytes(), kS3m, SONO::ERR_FORMAT});
        m = sineS3m();
        m.patternPointerOverride = {0};
        cases.push_back({"s3m pattern pointer 0", m.bytes(), kS3m, SONO::RESULT_OK});
        m = sineS3m();
        m.orderCountOverride = 0; // the pointers are then read from the order list: past the end
        cases.push_back({"s3m with no orders", m.bytes(), kS3m, SONO::ERR_FORMAT});
        m = sineS3m();
        m.instrumentCountOverride = -1;
        cases.push_back({"s3m negative instrument count", m.bytes(), kS3m, SONO::ERR_FORMAT});
        m.instrumentCountOverride = 257;
        cases.push_back({"s3m too many instruments", m.bytes(), kS3m, SONO::ERR_FORMAT});
        std::vector<uint8_t> b = sineS3m().bytes();
        b.resize(b.size() - 40); // pattern and sample data cut short
        cases.push_back({"s3m cut short", b, kS3m, SONO::ERR_FORMAT});
        m = sineS3m();
        m.pattern(0)[0][0].note = 0xF9; // octave 15: past the period table
        cases.push_back({"s3m octave 15", m.bytes(), kS3m, SONO::RESULT_OK});
        b = sineS3m().bytes();
        b[44] = 'X';
        cases.push_back({"s3m without its magic", b, kS3m, SONO::ERR_FORMAT});
    }
    for (const Case& c : cases) {
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(c.bytes, c.type, &r);
        EXPECT_EQ(r, c.result) << c.name;
        if (!song)
            continue;
        render(song, 50 * kTick);
        EXPECT_EQ(song->setPosition(1, 0x100), SONO::RESULT_OK) << c.name;
        EXPECT_EQ(song->setPosition(3 * kTick, SONO::TIMEUNIT_PCM), SONO::RESULT_OK) << c.name;
    }
}

} // namespace

// S3M patterns the song names but that hold no entry (stored without one, a zero pointer, or
// past the header's count) keep no cells, and play as 64 empty rows exactly as a stored pattern
// whose only entry is empty does.
TEST_F(SonoModule, S3mPatternsWithoutEntriesKeepNoCellsAndPlayAsEmptyRows)
{
    auto song = [&](int middle) {
        S3m m = sineS3m();
        m.pattern(1);                                 // stored, no entry
        m.pattern(2)[5].push_back(S3mEntry{0, 255}); // stored, one entry that sets nothing
        m.pattern(3)[0].push_back(S3mEntry{1, 0x40, 1});
        m.patternPointerOverride = {-1, -1, -1, 0};   // pattern 3 not stored
        m.orders = {0, middle, 0, 7, 255};             // 7 is past the header's 4
        return open(m.bytes(), kS3m);
    };
    MusicSong* reference = song(2);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->numPatterns, 8);
    for (int p = 0; p < reference->allocatedPatterns; ++p) {
        EXPECT_EQ(reference->patterns[p].rows, 64) << p;
        EXPECT_EQ(reference->patterns[p].cells != nullptr, p == 0 || p == 2) << p;
    }
    const uint32_t length = reference->waveFormat.lengthPcm;
    EXPECT_EQ(length, 4u * 64 * 6 * kTick);
    const std::vector<float> expected = render(reference, length);
    for (int middle : {1, 3, 5}) {
        MusicSong* other = song(middle);
        ASSERT_NE(other, nullptr) << middle;
        EXPECT_EQ(other->waveFormat.lengthPcm, length) << middle;
        EXPECT_TRUE(render(other, length) == expected) << middle;
    }
}

// A MOD sample that no cell names never plays: it keeps its stated length but gets no sound, and
// the samples after it still read their own bytes, from the file's end too when the file is
// shorter than it claims; bytes past the file's end play as silence.
TEST_F(SonoModule, ModSamplesNoCellNamesGetNoSound)
{
    struct Case {
        uint32_t stated2; // sample 2's stated length (it holds 96 bytes)
        size_t cut;       // bytes cut from the file's end
        bool fromEnd;     // the samples' data is read from the file's end
    } cases[] = {
        {96, 0, false},   // whole
        {96, 30, true},   // ends inside sample 3
        {96, 110, true},  // ends inside sample 2
        {2000, 0, false}, // sample 2 claims more than the file holds: sample 3 past the end
    };
    for (const Case& c : cases) {
        Mod m = sineMod(); // sample 1, named on row 0
        modtest::ModSample unnamed{modtest::square8(96, 8, 70)};
        unnamed.lengthWordsOverride = int(c.stated2 / 2);
        m.samples.push_back(unnamed);                                     // sample 2, named by no cell
        m.samples.push_back(modtest::ModSample{modtest::sine8(48, 12)}); // sample 3, named on row 1
        m.samples.push_back(modtest::ModSample{});                        // sample 4, empty
        m.pattern(0)[1][1] = ModCell{428, 3, 0, 0};
        m.pattern(0)[2][2] = ModCell{0, 40, 0, 0}; // past the 31 samples: names none
        std::vector<uint8_t> file = m.bytes();
        const size_t stored = file.size() - (64 + 96 + 48); // headers and the pattern
        file.resize(file.size() - c.cut);
        const size_t total = 64 + c.stated2 + 48;
        const size_t dataAt = c.fromEnd ? file.size() - total : stored;
        MusicSong* song = open(file, kMod);
        ASSERT_NE(song, nullptr) << c.cut;
        EXPECT_EQ(song->samples[1].sound, nullptr) << c.cut;
        EXPECT_EQ(song->samples[1].length, c.stated2) << c.cut;
        EXPECT_EQ(song->samples[3].sound, nullptr) << c.cut;
        const size_t offsets[] = {0, 0, 64 + c.stated2}, lengths[] = {64, 0, 48};
        for (int i : {0, 2}) {
            ASSERT_NE(song->samples[i].sound, nullptr) << c.cut << " " << i;
            EXPECT_EQ(song->samples[i].length, lengths[i]) << c.cut << " " << i;
            std::vector<int> expected;
            for (size_t k = 0; k < lengths[i]; ++k) {
                const size_t at = dataAt + offsets[i] + k;
                expected.push_back(at < file.size() ? int(int8_t(file[at])) : 0);
            }
            EXPECT_EQ(sampleValues(song, i, uint32_t(lengths[i]), false), expected) << c.cut << " " << i;
        }
    }
}
