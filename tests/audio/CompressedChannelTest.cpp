// Samples kept compressed (0x200) played on software channels through pooled decoder units,
// with the PCM test codec in the MPEG codec's slot, so every frame a channel plays can be
// checked against the plain sample of the same data.
#include "Mp2Fixtures.h"
#include "Mp3Fixtures.h"
#include "SonoScene.h"
#include "TestPcmCodec.h"

#include "audio/core/sounds/Sample.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/dsp/ReverbI.h"
#include "audio/output/Output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace SONO;
using namespace sonotest;

namespace {

std::vector<int16_t> ramp(int frames)
{
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = int16_t(i);
    return v;
}

class SonoCompressed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, 0, 2, 32), RESULT_OK); // more channels than units
        ASSERT_EQ(installTestCodec(scene.si), RESULT_OK);
    }
    SoundI* open(const std::vector<uint8_t>& bytes, uint32_t mode)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s), RESULT_OK);
        return s;
    }
    ChannelI* play(SoundI* s)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        return c;
    }
    // Left channel of the next frames, in sample units of a centre-panned mono source.
    std::vector<int> mixFrames(uint32_t frames)
    {
        std::vector<float> block(1024 * 2);
        std::vector<int> got;
        while (got.size() < frames) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                got.push_back(int(std::lround(block[2 * size_t(i)] / std::sqrt(0.5f) * 32768.0f)));
        }
        got.resize(frames);
        return got;
    }
    static std::vector<int> run(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    }
    static void append(std::vector<int>& v, const std::vector<int>& more) { v.insert(v.end(), more.begin(), more.end()); }
    Scene scene;
};

TEST_F(SonoCompressed, PlaysThroughAPooledUnitLikeThePlainSample)
{
    std::vector<int16_t> pcm(2 * 20000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(12000.0 * std::sin(0.0123 * double(i)) + 7000.0 * std::sin(0.31 * double(i / 2))));
    const std::vector<uint8_t> file = tpcm(2, 44100, pcm);
    SoundI* kept = open(file, 0x200);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->mode & MODE_COMPRESSED);
    DSPCodecPool* pool = scene.si->existingCodecPool(DSPCodecPool::KIND_MPEG);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->count, 16);
    SoundI* plain = open(file, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->mode & MODE_COMPRESSED);

    auto render = [&](SoundI* s, ChannelI** out) {
        ChannelI* c = play(s);
        *out = c;
        EXPECT_EQ(c->setPaused(false), RESULT_OK);
        std::vector<float> all, block(1024 * 2);
        for (int b = 0; b < 12; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    };
    ChannelI* c = nullptr;
    const std::vector<float> fromUnit = render(kept, &c);
    auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(voice->decoder, nullptr);
    EXPECT_EQ(voice->decoder->pool, pool);
    EXPECT_EQ(voice->waveTable, nullptr);
    ASSERT_EQ(c->stop(), RESULT_OK);
    const std::vector<float> fromSample = render(plain, &c);
    ASSERT_EQ(c->stop(), RESULT_OK);
    ASSERT_EQ(fromUnit.size(), fromSample.size());
    EXPECT_EQ(std::memcmp(fromUnit.data() + 64 * 2, fromSample.data() + 64 * 2, (fromUnit.size() - 128) * sizeof(float)), 0);
}

TEST_F(SonoCompressed, LoopCountSeeksAndTheEnd)
{
    SoundI* s = open(tpcm(1, 48000, ramp(8000)), 0x200 | 0x2);
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->setLoopPoints(2000, 2, 6000, 2), RESULT_OK);
    ASSERT_EQ(c->setLoopCount(2), RESULT_OK);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    std::vector<int> expected = run(0, 6000);
    append(expected, run(2000, 6000));
    append(expected, run(2000, 6000));
    append(expected, run(6001, 7999));
    append(expected, std::vector<int>(1000, 0));
    // The head's level ramps in over the first 64 frames.
    std::vector<int> got = mixFrames(uint32_t(expected.size()));
    got.erase(got.begin(), got.begin() + 64);
    expected.erase(expected.begin(), expected.begin() + 64);
    EXPECT_EQ(got, expected);
    auto* first = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(first, nullptr);
    bool playing = true;
    ASSERT_EQ(first->isPlaying(&playing), RESULT_OK);
    EXPECT_FALSE(playing); // the unit ended its source (22)
    ASSERT_NE(first->decoder, nullptr);
    const int unit = first->decoder->index;
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    EXPECT_EQ(c->isPlaying(&playing), ERR_INVALID_HANDLE); // the ended channel is gone
    EXPECT_EQ(scene.si->existingCodecPool(DSPCodecPool::KIND_MPEG)->inUse[unit], 0); // and its unit back

    // Two position calls between blocks: one seek, to the later frame.
    ChannelI* d = play(s);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->setPaused(false), RESULT_OK);
    mixFrames(1024);
    auto* voice = dynamic_cast<ChannelSoftware*>(d->voices[0]);
    ASSERT_NE(voice->decoder, nullptr);
    const uint32_t seeks = voice->decoder->play.seekNumber;
    ASSERT_EQ(d->setPosition(500, 2), RESULT_OK);
    ASSERT_EQ(d->setPosition(3000, 2), RESULT_OK);
    EXPECT_EQ(mixFrames(1024), run(3000, 4023));
    EXPECT_EQ(voice->decoder->lastSeek, seeks + 2);
    EXPECT_EQ(mixFrames(1024), run(4024, 5047));
    ASSERT_EQ(d->stop(), RESULT_OK);
}

TEST_F(SonoCompressed, StopGivesTheUnitBack)
{
    SoundI* s = open(tpcm(1, 48000, ramp(30000)), 0x200);
    ASSERT_NE(s, nullptr);
    DSPCodecPool* pool = scene.si->existingCodecPool(DSPCodecPool::KIND_MPEG);
    ASSERT_NE(pool, nullptr);
    std::vector<ChannelI*> channels;
    for (int i = 0; i < pool->count; ++i) {
        channels.push_back(play(s));
        ASSERT_NE(channels.back(), nullptr);
        ASSERT_EQ(channels.back()->setPaused(false), RESULT_OK);
    }
    mixFrames(1024);
    EXPECT_EQ(pool->areAnyFree(), ERR_CHANNEL_ALLOC);
    auto* voice = dynamic_cast<ChannelSoftware*>(channels[5]->voices[0]);
    ASSERT_NE(voice->decoder, nullptr);
    const int index = voice->decoder->index;
    ASSERT_EQ(channels[5]->stop(), RESULT_OK);
    EXPECT_EQ(voice->decoder, nullptr);
    EXPECT_EQ(pool->inUse[index], 0);
    EXPECT_EQ(pool->areAnyFree(), RESULT_OK);
    DSPCodec* again = nullptr;
    ASSERT_EQ(pool->alloc(&again), RESULT_OK);
    EXPECT_EQ(again->index, index);
    pool->giveBack(again);
    for (ChannelI* c : channels)
        c->stop();
}

// Sixteen units and seventeen compressed samples of the kind: the last one waits on a
// virtual voice; made the most important, it takes the unit of a compressed victim, never
// that of a plain sample's channel and never one that is still in use.
TEST_F(SonoCompressed, SeventeenthSampleFollowsTheDecoderRule)
{
    SoundI* kept = open(tpcm(1, 48000, ramp(30000)), 0x200 | 0x2);
    SoundI* plain = open(tpcm(1, 48000, ramp(30000)), 0x2);
    ASSERT_TRUE(kept && plain);
    DSPCodecPool* pool = scene.si->existingCodecPool(DSPCodecPool::KIND_MPEG);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->count, 16);
    ChannelI* low = play(plain); // the least important of all
    ASSERT_EQ(low->setPriority(255), RESULT_OK);
    ASSERT_EQ(low->setPaused(false), RESULT_OK);
    std::vector<ChannelI*> channels;
    for (int i = 0; i < 17; ++i) {
        ChannelI* c = play(kept);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->setPriority(i == 16 ? 100 : 200 + i), RESULT_OK);
        ASSERT_EQ(c->setPaused(false), RESULT_OK);
        channels.push_back(c);
    }
    auto unitsInUse = [&] {
        std::vector<int> held;
        for (ChannelI* c : channels) {
            bool v = false;
            c->isVirtual(&v);
            auto* voice = v ? nullptr : dynamic_cast<ChannelSoftware*>(c->voices[0]);
            if (voice && voice->decoder)
                held.push_back(voice->decoder->index);
        }
        std::sort(held.begin(), held.end());
        EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end()) << "a unit shared";
        return held.size();
    };
    bool isVirtual = false;
    channels[16]->isVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(unitsInUse(), 16u);

    mixFrames(1024);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    channels[16]->isVirtual(&isVirtual);
    EXPECT_FALSE(isVirtual);
    channels[15]->isVirtual(&isVirtual); // the least important compressed one gave its unit
    EXPECT_TRUE(isVirtual);
    low->isVirtual(&isVirtual); // a plain sample's voice frees no unit: it kept playing
    EXPECT_FALSE(isVirtual);
    EXPECT_EQ(unitsInUse(), 16u);
    for (ChannelI* c : channels)
        c->stop();
    low->stop();
}

std::vector<int16_t> rampFrom(int first, int frames)
{
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = int16_t(first + i);
    return v;
}

// A sentence of three subsounds whose middle one is empty: the unit plays the other two in
// order, seeks across entries, and wraps to the first entry when the sentence loops.
TEST_F(SonoCompressed, SentencePlaysItsEntriesInOrder)
{
    const std::vector<uint8_t> file = tpcs(1, 48000, {rampFrom(1000, 3000), rampFrom(-7000, 1), rampFrom(10000, 2000)});
    struct Case {
        const char* name;
        bool loop;
        uint32_t position;
        std::vector<int> expected;
    };
    std::vector<int> once = run(1000, 3999);
    append(once, run(10000, 11999));
    std::vector<int> looped = once;
    append(looped, once);
    std::vector<int> fromInside = run(10500, 11999);
    std::vector<int> withEnd = once;
    append(withEnd, std::vector<int>(1000, 0));
    append(fromInside, std::vector<int>(1000, 0));
    const Case cases[] = {
        {"played once, then silence", false, 0, withEnd},
        {"looping wraps to the first entry", true, 0, looped},
        {"a position in the last entry", false, 3500, fromInside},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SoundI* s = open(file, 0x200 | (k.loop ? 0x2 : 0x1));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->numSubsounds, 3);
        ASSERT_EQ(s->setSubSound(1, nullptr), RESULT_OK); // the empty entry
        const int entries[] = {0, 1, 2};
        ASSERT_EQ(s->setSubSoundSentence(entries, 3), RESULT_OK);
        ASSERT_EQ(s->length, 5000u);
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->setPaused(false), RESULT_OK);
        if (k.position) { // applied by the unit's first read
            ASSERT_EQ(c->setPosition(k.position, TIMEUNIT_PCM), RESULT_OK);
        }
        auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(voice, nullptr);
        ASSERT_NE(voice->decoder, nullptr);
        std::vector<int> got = mixFrames(uint32_t(k.expected.size()));
        std::vector<int> expected = k.expected;
        got.erase(got.begin(), got.begin() + 64); // the head's level ramps in
        expected.erase(expected.begin(), expected.begin() + 64);
        EXPECT_EQ(got, expected);
        c->stop();
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

// Played backward from its first frame a compressed sample has nothing left: its unit ends the
// source at once; with the loop bit the unit goes to the loop start instead.
TEST_F(SonoCompressed, ReversePlayFromTheFirstFrameEnds)
{
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        SoundI* s = open(tpcm(1, 48000, ramp(8000)), 0x200 | (loop ? 0x2 : 0x1));
        ASSERT_NE(s, nullptr);
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        if (loop) {
            ASSERT_EQ(c->setLoopPoints(2000, TIMEUNIT_PCM, 5999, TIMEUNIT_PCM), RESULT_OK);
        }
        ASSERT_EQ(c->setFrequency(-48000.0f), RESULT_OK);
        auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(voice, nullptr);
        DSPCodec* unit = voice->decoder;
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->reverse);
        std::vector<uint8_t> block(512 * 2, 0xAB);
        const Result r = unit->decode(block.data(), 512);
        if (loop) {
            EXPECT_EQ(r, RESULT_OK);
            EXPECT_EQ(unit->decodePosition, 2512);
            int16_t first = 0;
            std::memcpy(&first, block.data(), 2);
            EXPECT_EQ(first, 2000);
        } else {
            EXPECT_EQ(r, ERR_FILE_EOF);
            EXPECT_EQ(unit->decodePosition, 0);
            EXPECT_EQ(std::count(block.begin(), block.end(), 0), ptrdiff_t(block.size()));
        }
        c->stop();
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

// While a disconnect of the unit is pending its reads are silent and decode nothing.
TEST_F(SonoCompressed, PendingDisconnectReadsSilence)
{
    SoundI* s = open(tpcm(1, 48000, ramp(8000)), 0x200);
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(voice, nullptr);
    DSPCodec* unit = voice->decoder;
    ASSERT_NE(unit, nullptr);
    std::vector<int16_t> block(256, 77);
    ASSERT_EQ(unit->decode(reinterpret_cast<uint8_t*>(block.data()), 256), RESULT_OK);
    EXPECT_EQ(block[255], 255);
    unit->setFlag(DSPI::FLAG_DISCONNECT_PENDING, true);
    std::fill(block.begin(), block.end(), int16_t(77));
    EXPECT_EQ(unit->decode(reinterpret_cast<uint8_t*>(block.data()), 256), RESULT_OK);
    EXPECT_EQ(std::count(block.begin(), block.end(), int16_t(0)), 256);
    EXPECT_EQ(unit->decodePosition, 256);
    unit->setFlag(DSPI::FLAG_DISCONNECT_PENDING, false);
    ASSERT_EQ(unit->decode(reinterpret_cast<uint8_t*>(block.data()), 256), RESULT_OK);
    EXPECT_EQ(block[0], 256);
    c->stop();
    EXPECT_EQ(s->release(), RESULT_OK);
}

// A compressed voice's decoder is its reverb source: each instance with a unit takes it as an
// input when the voice starts, and stopping takes it out again.
TEST_F(SonoCompressed, DecoderFeedsTheReverbSends)
{
    ReverbProperties hall = ReverbProperties::off();
    hall.instance = 0;
    hall.environment = 0;
    ASSERT_EQ(scene.si->setReverbProperties(&hall), RESULT_OK);
    DSPI* reverb = scene.si->globalReverb().unit(0);
    ASSERT_NE(reverb, nullptr);
    scene.si->flushDSPConnectionRequests(true);
    const int before = reverb->numInputs();
    SoundI* s = open(tpcm(1, 48000, ramp(8000)), 0x200);
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(voice->decoder, nullptr);
    scene.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(voice->reverbSource, voice->decoder);
    EXPECT_TRUE(reverb->hasInput(voice->decoder));
    EXPECT_EQ(reverb->numInputs(), before + 1);
    ReverbChannelRecord record = ReverbChannelRecord::defaults(0);
    EXPECT_EQ(c->setReverbProperties(&record), RESULT_OK);
    scene.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(reverb->numInputs(), before + 1) << "a second record adds no second send";
    ASSERT_EQ(c->stop(), RESULT_OK);
    scene.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(reverb->numInputs(), before);
    EXPECT_EQ(s->release(), RESULT_OK);
}

// Real codecs through the units: a sample kept compressed renders exactly as the same file
// decoded at load, played from the same position. Each row runs on a system of its own.
struct KeptScene {
    KeptScene() { EXPECT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, 0, 2, 32), RESULT_OK); }
    SoundI* open(const std::vector<uint8_t>& bytes, uint32_t mode, uint32_t accurate = 0x4000)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(bytes.data(), 0x800 | 0x40 | accurate | mode, &info, &s), RESULT_OK);
        return s;
    }
    // Blocks of the mix while the sound plays from `position`; the channel is stopped after.
    std::vector<float> render(SoundI* s, uint32_t position, int blocks, DSPCodec** unit)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        if (!c)
            return {};
        if (position) {
            EXPECT_EQ(c->setPosition(position, TIMEUNIT_PCM), RESULT_OK);
        }
        EXPECT_EQ(c->setPaused(false), RESULT_OK);
        auto* voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        *unit = voice ? voice->decoder : nullptr;
        std::vector<float> all, block(1024 * 2);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            all.insert(all.end(), block.begin(), block.end());
        }
        EXPECT_EQ(c->stop(), RESULT_OK);
        return all;
    }
    Scene scene;
};

std::vector<uint8_t> imaWav(int rate, int channels, const std::string& name)
{
    const std::string path = tempPath(name);
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                            " -e ima-adpcm \"" + path + "\" synth 0.6 sine 330 sine 1250 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::vector<uint8_t> d = readAll(path);
    std::remove(path.c_str());
    return d;
}

// A layer III file of the tests' signal.
std::vector<uint8_t> layer3(int rate, int channels, bool variable, double seconds, const std::string& name)
{
    mp3test::Encode e;
    e.rate = rate;
    e.channels = channels;
    e.variable = variable;
    e.seconds = seconds;
    return mp3test::encode(e, tempPath(name + "_" + std::to_string(rate) + (variable ? "v" : "c") + ".mp3"));
}

// The unit's render carries sound and equals the decoded sample's past the level ramp.
void expectSameRender(const std::vector<float>& fromUnit, const std::vector<float>& fromSample)
{
    ASSERT_EQ(fromUnit.size(), fromSample.size());
    double energy = 0;
    for (float v : fromSample)
        energy += double(v) * v;
    EXPECT_GT(energy, 1.0); // the renders carry the sound, not silence
    size_t first = fromUnit.size();
    for (size_t i = 128; i < fromUnit.size(); ++i)
        if (fromUnit[i] != fromSample[i]) {
            first = i;
            break;
        }
    EXPECT_EQ(first, fromUnit.size()) << "first differing sample " << first;
}

TEST(SonoKeptCodecs, KeptSamplesRenderLikeTheFileDecodedAtLoad)
{
    auto mp3 = [](int rate, int channels, bool variable) { return layer3(rate, channels, variable, 0.5, "kept"); };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int kind;
        uint32_t position;
    };
    const Case cases[] = {
        {"IMA ADPCM 48 kHz mono", imaWav(48000, 1, "kept_ima4.wav"), DSPCodecPool::KIND_ADPCM, 0},
        {"layer III 44.1 kHz stereo", mp3(44100, 2, false), DSPCodecPool::KIND_MPEG, 0},
        {"layer III 22.05 kHz mono (MPEG-2)", mp3(22050, 1, false), DSPCodecPool::KIND_MPEG, 0},
        {"layer III 48 kHz stereo, VBR", mp3(48000, 2, true), DSPCodecPool::KIND_MPEG, 0},
        {"IMA ADPCM 22.05 kHz stereo", imaWav(22050, 2, "kept_ima2.wav"), DSPCodecPool::KIND_ADPCM, 0},
        {"IMA ADPCM 8 kHz mono", imaWav(8000, 1, "kept_ima1.wav"), DSPCodecPool::KIND_ADPCM, 0},

        {"IMA ADPCM stereo from frame 3001", imaWav(44100, 2, "kept_ima3.wav"), DSPCodecPool::KIND_ADPCM, 3001},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.file.empty());
        KeptScene keptScene, plainScene;
        SoundI* kept = keptScene.open(k.file, 0x200);
        SoundI* plain = plainScene.open(k.file, 0);
        ASSERT_TRUE(kept && plain);
        EXPECT_TRUE(kept->mode & MODE_COMPRESSED);
        EXPECT_EQ(kept->length, plain->length);
        DSPCodec* unit = nullptr;
        const std::vector<float> fromUnit = keptScene.render(kept, k.position, 30, &unit);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->pool, keptScene.scene.si->existingCodecPool(k.kind));
        const std::vector<float> fromSample = plainScene.render(plain, k.position, 30, &unit);
        EXPECT_EQ(unit, nullptr);
        expectSameRender(fromUnit, fromSample);
        EXPECT_EQ(kept->release(), RESULT_OK);
        EXPECT_EQ(plain->release(), RESULT_OK);
    }
}

// A kept MPEG sample played paused and positioned before its unit decoded anything: the unit
// lands where the decoded sample plays from, whether or not the sample was opened for accurate
// time, for layer III (constant and variable rate, MPEG-1 and 2) and layer II.
TEST(SonoKeptCodecs, PositionedBeforeTheFirstDecodeLandsOnTheTarget)
{
    auto mp3 = [](int rate, int channels, bool variable) { return layer3(rate, channels, variable, 1.5, "seek"); };
    mp2test::Stream layer2;
    layer2.frequencyIndex = 1; // 48 kHz
    layer2.bitrateIndex = 11;  // 224 kbit/s
    layer2.mode = 1;
    layer2.modeExtension = 1;
    layer2.frames = 60;
    for (int sb = 0; sb < 20; ++sb)
        layer2.bands.push_back({sb, sb < 11 ? 3 : 2, 12 + sb});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int rate;
    } files[] = {
        {"layer III 44.1 kHz stereo", mp3(44100, 2, false), 44100},
        {"layer III 22.05 kHz mono, VBR", mp3(22050, 1, true), 22050},
        {"layer II 48 kHz joint stereo", mp2test::stream(layer2), 48000},
    };
    for (const auto& f : files)
        for (uint32_t accurate : {0u, 0x4000u})
            for (double at : {0.03, 0.3, 0.61, 1.02}) {
                SCOPED_TRACE(std::string(f.name) + (accurate ? ", accurate time" : "") + " from " + std::to_string(at) + " s");
                ASSERT_GT(f.file.size(), 1000u);
                const uint32_t position = uint32_t(at * f.rate) + 5;
                KeptScene keptScene, plainScene;
                SoundI* kept = keptScene.open(f.file, 0x200, accurate);
                SoundI* plain = plainScene.open(f.file, 0, accurate);
                ASSERT_TRUE(kept && plain);
                DSPCodec* unit = nullptr;
                const std::vector<float> fromUnit = keptScene.render(kept, position, 8, &unit);
                ASSERT_NE(unit, nullptr);
                const std::vector<float> fromSample = plainScene.render(plain, position, 8, &unit);
                expectSameRender(fromUnit, fromSample);
                EXPECT_EQ(kept->release(), RESULT_OK);
                EXPECT_EQ(plain->release(), RESULT_OK);
            }
}

// A render carrying sound that matches the expected one to within 1e-9 of its energy.
void ExpectRendersAlike(const std::vector<float>& after, const std::vector<float>& expected)
{
    ASSERT_EQ(after.size(), expected.size());
    double energy = 0, error = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        energy += double(expected[i]) * expected[i];
        error += (double(after[i]) - expected[i]) * (double(after[i]) - expected[i]);
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_LT(error, energy * 1e-9) << "energy after " << energy << ", error " << error;
}

// The mixer's own default levels for a connection are made for the channel count they met: a
// mono block passed through the group once must not leave its centring on later blocks.
TEST(SonoKeptCodecs, SamplesAfterAKeptMonoSampleRenderAsOnAFreshSystem)
{
    const std::vector<uint8_t> keptMono = imaWav(22050, 1, "after_kept.wav");
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } rows[] = {
        {"mono", imaWav(22050, 1, "after_mono.wav")},
        {"stereo", imaWav(22050, 2, "after_stereo.wav")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(keptMono.empty() || row.file.empty());
        KeptScene used, fresh;
        SoundI* first = used.open(keptMono, 0x200);
        SoundI* next = used.open(row.file, 0);
        SoundI* alone = fresh.open(row.file, 0);
        ASSERT_TRUE(first && next && alone);
        DSPCodec* unit = nullptr;
        used.render(first, 0, 5, &unit);
        ASSERT_NE(unit, nullptr);
        const std::vector<float> after = used.render(next, 0, 10, &unit);
        const std::vector<float> expected = fresh.render(alone, 0, 10, &unit);
        ExpectRendersAlike(after, expected);
        EXPECT_EQ(first->release(), RESULT_OK);
        EXPECT_EQ(next->release(), RESULT_OK);
        EXPECT_EQ(alone->release(), RESULT_OK);
    }
}

// The case first seen: a voice that played a kept sample to its end, left to finish by itself,
// is the one the next sound takes, and that sound (mono or stereo) renders as on a fresh system.
TEST(SonoKeptCodecs, AVoiceReusedAfterAKeptSampleEndedRendersAsAFreshOne)
{
    const std::vector<uint8_t> keptMono = imaWav(22050, 1, "ended_kept.wav");
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } rows[] = {
        {"mono", imaWav(22050, 1, "ended_mono.wav")},
        {"stereo", imaWav(22050, 2, "ended_stereo.wav")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(keptMono.empty() || row.file.empty());
        KeptScene used, fresh;
        SoundI* first = used.open(keptMono, 0x200);
        SoundI* next = used.open(row.file, 0);
        SoundI* alone = fresh.open(row.file, 0);
        ASSERT_TRUE(first && next && alone);
        ChannelI* c = nullptr;
        ASSERT_EQ(used.scene.si->playSound(-1, first, false, &c), RESULT_OK);
        ChannelReal* voice = c->voices[0];
        ASSERT_NE(dynamic_cast<ChannelSoftware*>(voice), nullptr);
        ASSERT_NE(dynamic_cast<ChannelSoftware*>(voice)->decoder, nullptr) << "played through a decoder unit";
        std::vector<float> block(1024 * 2);
        bool playing = true;
        for (int b = 0; b < 60 && playing; ++b) { // 0.6 s of sound: about 28 blocks
            ASSERT_EQ(used.scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            ASSERT_EQ(used.scene.si->update(), RESULT_OK);
            c->isPlaying(&playing);
        }
        ASSERT_FALSE(playing) << "the kept sample ended by itself";
        DSPCodec* unit = nullptr;
        ChannelI* again = nullptr;
        ASSERT_EQ(used.scene.si->playSound(-1, next, true, &again), RESULT_OK);
        EXPECT_EQ(again->voices[0], voice) << "the same voice";
        ASSERT_EQ(again->stop(), RESULT_OK);
        const std::vector<float> after = used.render(next, 0, 10, &unit);
        const std::vector<float> expected = fresh.render(alone, 0, 10, &unit);
        ExpectRendersAlike(after, expected);
        EXPECT_EQ(first->release(), RESULT_OK);
        EXPECT_EQ(next->release(), RESULT_OK);
        EXPECT_EQ(alone->release(), RESULT_OK);
    }
}

} // namespace
