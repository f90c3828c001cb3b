// What a software voice reads from its sample: loops, ping-pong loops, the end of a one-shot
// sound, and the gain its groups give it.
#include "SonoScene.h"

#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

using namespace SONO;
using namespace sonotest;

namespace {

// 16-bit mono WAV whose frame i holds i x 20.
std::vector<uint8_t> rampWav(uint32_t frames)
{
    std::vector<uint8_t> d = sineWav(1, 48000, frames, 0.0);
    for (uint32_t i = 0; i < frames; ++i)
        vossik::StoreLE16(&d[44 + 2 * i], uint16_t(i * 20));
    return d;
}

class SonoWavetable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK); }
    // Mixes blocks of float stereo and gives the left side as the sample frame it carries.
    std::vector<int> mixFrames(int blocks)
    {
        std::vector<float> block(1024 * 2);
        std::vector<int> frames;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                frames.push_back(int(std::lround(block[2 * i] / std::sqrt(0.5) * 32768.0 / 20.0)));
        }
        return frames;
    }
    Scene scene;
};

TEST_F(SonoWavetable, PingPongLoopTurnsAtBothEndsAndCountsDown)
{
    SoundI* s = scene.sound(rampWav(300), 0x40 | 0x4);
    ASSERT_EQ(s->setLoopPoints(100, 2, 199, 2), RESULT_OK);
    ASSERT_EQ(s->setLoopCount(2), RESULT_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
    c->setFrequency(48000.0f); // step 1.0: the frames come out as they are
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    std::vector<int> got = mixFrames(1);

    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) // forward into the loop
        expected.push_back(i);
    expected.push_back(199); // position 200: the frame behind the loop mirrors its last one
    for (int i = 199; i > 100; --i) // back down to 101, turning at the loop's start
        expected.push_back(i);
    for (int i = 100; i < 300; ++i) // forward again; the count is spent, so on to the end
        expected.push_back(i >= 200 && i < 204 ? 399 - i : i); // through the four mirrored frames
    ASSERT_EQ(expected.size(), 500u); // two turns of a count of 2
    expected.resize(1024, 0);
    // Frames 0-63 ramp up from silence.
    for (size_t i = 64; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->loopCount, 0);
    EXPECT_TRUE(v->waveTable->getFinished());
}

TEST_F(SonoWavetable, EndlessPingPongKeepsTurning)
{
    SoundI* s = scene.sound(rampWav(300), 0x40 | 0x4);
    ASSERT_EQ(s->setLoopPoints(100, 2, 199, 2), RESULT_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
    c->setFrequency(48000.0f);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    std::vector<int> got = mixFrames(3);
    // After the lead-in the read runs at positions 200..101, 100..199 with a period of 200
    // frames; position 200 mirrors frame 199.
    for (size_t i = 200; i < got.size(); ++i) {
        int phase = int((i - 200) % 200); // 0 is position 200 going down
        int at = phase < 100 ? 200 - phase : 100 + (phase - 100);
        ASSERT_EQ(got[i], at == 200 ? 199 : at) << i;
    }
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    EXPECT_FALSE(v->waveTable->getFinished());
}

TEST_F(SonoWavetable, OneShotEndingMidBlockFinishesInThatTick)
{
    SoundI* s = scene.sound(rampWav(1500), 0x40 | 0x1);
    ChannelI* c = nullptr;
    ASSERT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
    c->setFrequency(48000.0f);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(v, nullptr);
    std::vector<int> first = mixFrames(1);
    EXPECT_FALSE(v->waveTable->getFinished());
    std::vector<int> second = mixFrames(1);
    EXPECT_TRUE(v->waveTable->getFinished());
    EXPECT_EQ(second[1499 - 1024], 1499);
    for (size_t i = 1500 - 1024; i < second.size(); ++i)
        ASSERT_EQ(second[i], 0) << i;
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    bool playing = true;
    Result r = c->isPlaying(&playing); // the finished channel may already be free again
    EXPECT_TRUE(r == ERR_INVALID_HANDLE || (r == RESULT_OK && !playing)) << r;
}

TEST_F(SonoWavetable, GroupsAndSoundGroupsScaleTheVoice)
{
    SoundI* s = scene.sound(rampWav(3000), 0x40);
    ChannelGroupI *master, *outer, *inner;
    scene.si->getMasterChannelGroup(&master);
    ASSERT_EQ(ChannelGroupI::create(scene.si, "outer", &outer), RESULT_OK);
    ASSERT_EQ(ChannelGroupI::create(scene.si, "inner", &inner), RESULT_OK);
    ASSERT_EQ(master->addGroup(outer), RESULT_OK);
    ASSERT_EQ(outer->addGroup(inner), RESULT_OK);
    ChannelI* c = scene.play(s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->setChannelGroup(inner), RESULT_OK);
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(v, nullptr);
    c->setVolume(0.8f);
    outer->setVolume(0.5f);
    inner->setVolume(0.5f);
    EXPECT_FLOAT_EQ(v->connection->volume, 0.8f * 0.25f);

    SoundGroupI* sg = nullptr;
    ASSERT_EQ(scene.si->createSoundGroup("half", &sg), RESULT_OK);
    sg->volume = 0.5f;
    ASSERT_EQ(s->setSoundGroup(sg), RESULT_OK);
    c->setVolume(0.8f, true);
    EXPECT_FLOAT_EQ(v->connection->volume, 0.8f * 0.25f * 0.5f);
    ASSERT_EQ(c->setMute(true), RESULT_OK);
    EXPECT_EQ(v->connection->volume, 0.0f);
    ASSERT_EQ(inner->release(), RESULT_OK);
    ASSERT_EQ(outer->release(), RESULT_OK);
}

} // namespace

namespace {

TEST(SonoSoftwareSamples, DataIsAlignedBetweenGuardsAndBlockFormatsAreRefused)
{
    Scene scene;
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    for (uint32_t frames : {1u, 7u, 1000u}) {
        CreateSoundInfo info;
        info.length = frames * 4u;
        info.numChannels = 2;
        info.format = 2;
        info.defaultFrequency = 48000;
        SoundI* s = nullptr;
        ASSERT_EQ(scene.si->createSound(nullptr, 0x400 | 0x40, &info, &s), RESULT_OK);
        auto* sample = dynamic_cast<SampleSoftware*>(s);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->pcm) % 16u, 0u) << frames;
        EXPECT_EQ(sample->loopEndBytes(), 16u); // four stereo 16-bit frames
        ASSERT_GE(sample->pcm - sample->dataBlock, 16);
        for (int i = 1; i <= 16; ++i) // the guard in front is zero
            ASSERT_EQ(sample->pcm[-i], 0) << frames;
        EXPECT_EQ(s->release(), RESULT_OK);
    }
    for (int format : {6, 8}) {
        CreateSoundInfo info;
        info.length = 4096;
        info.numChannels = 1;
        info.format = format;
        info.defaultFrequency = 48000;
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(nullptr, 0x400 | 0x40, &info, &s), ERR_FORMAT) << format;
    }
}

} // namespace
