// Samples kept compressed (0x200) played on software channels through pooled decoder units,
// with the PCM test codec in the MPEG codec's slot, so every frame a channel plays can be
// checked against the plain sample of the same data.
#include "SonoScene.h"
#include "TestPcmCodec.h"

#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <algorithm>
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

} // namespace
