// The voice's wavetable against a frame-by-frame model of its read in 32.32 arithmetic:
// loop counts, ping-pong turns, changes between blocks, clocks, and a start and pull that
// allocate nothing.
#include "AllocationCounter.h"
#include "SonoScene.h"

#include "audio/core/sounds/Sample.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

using namespace SONO;
using namespace sonotest;

namespace {

constexpr int kBlock = 1024;
constexpr int64_t kOne = int64_t(1) << 32;

// 16-bit mono WAV whose frame i holds i x 20.
std::vector<uint8_t> rampWav(uint32_t frames)
{
    std::vector<uint8_t> d = sineWav(1, 48000, frames, 0.0);
    for (uint32_t i = 0; i < frames; ++i)
        vossik::StoreLE16(&d[44 + 2 * i], uint16_t(i * 20));
    return d;
}

// One frame at a time: before each frame the boundary of the current direction is tested,
// then the frame is read (no interpolation at step 1.0, linear otherwise) and the position
// steps. The loop settings are the voice's, read as the frame is made.
struct Model {
    const SampleSoftware* sample;
    const ChannelReal* voice;
    int64_t pos = 0;
    int64_t step = kOne;
    int dir = 0;
    int count = -1;
    bool ended = false;
    int64_t made = 0; // frames read before the end
    // The boundary the read runs to: chosen after each boundary and at each block's start,
    // as the unit cuts its chunks.
    int64_t target = 0;
    bool haveTarget = false;

    float value(int64_t p) const
    {
        const int16_t* d = reinterpret_cast<const int16_t*>(sample->pcm);
        const int64_t i = p >> 32;
        const float x0 = float(d[i]) / 32768.0f;
        if (step == kOne)
            return x0;
        const float t = float(double(uint32_t(p)) / 4294967296.0);
        return x0 * (1.0f - t) + float(d[i + 1]) / 32768.0f * t;
    }
    // False when the play has ended at this boundary.
    bool boundary()
    {
        const int64_t start = int64_t(voice->loopStart) << 32, L = int64_t(voice->loopLength) << 32;
        const bool loops = count != 0 && L > 0;
        if (loops && (voice->mode & MODE_LOOP_BIDI)) {
            dir ^= 1;
        } else if (loops && (voice->mode & MODE_LOOP_NORMAL)) {
            while (dir == 0 && pos >= start + L)
                pos -= L;
            while (dir == 1 && pos < start)
                pos += L;
        } else {
            pos = dir == 0 ? int64_t(sample->length) << 32 : 0;
            return false;
        }
        if (count > 0)
            --count;
        return true;
    }
    float next()
    {
        for (int guard = 0; !ended && guard < 8; ++guard) {
            if (!haveTarget) {
                const int64_t start = int64_t(voice->loopStart) << 32, end = start + (int64_t(voice->loopLength) << 32);
                const bool looping = (voice->mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && count != 0 && voice->loopLength > 0;
                target = dir == 0 ? (looping && pos < end ? end : int64_t(sample->length) << 32)
                                  : (looping && pos >= start ? start : 0);
                haveTarget = true;
            }
            if (dir == 0 ? pos < target : pos > target)
                break;
            ended = !boundary();
            haveTarget = false;
        }
        if (ended)
            return 0.0f;
        const float v = value(pos);
        pos += dir ? -step : step;
        ++made;
        return v;
    }
};

class SonoWaveTableModel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK); }
    // Starts a paused ramp with its loop, returns its voice.
    ChannelSoftware* play(uint32_t frames, uint32_t mode, uint32_t loopStart, uint32_t loopEnd, int count, float rate)
    {
        SoundI* s = scene.sound(rampWav(frames), 0x40 | mode);
        EXPECT_EQ(s->setLoopPoints(loopStart, 2, loopEnd, 2), RESULT_OK);
        EXPECT_EQ(s->setLoopCount(count), RESULT_OK);
        EXPECT_EQ(scene.si->playSound(-1, s, true, &channel), RESULT_OK);
        channel->setFrequency(rate);
        auto* v = dynamic_cast<ChannelSoftware*>(channel->voices[0]);
        EXPECT_NE(v, nullptr);
        return v;
    }
    Model model(ChannelSoftware* v)
    {
        Model m{static_cast<SampleSoftware*>(v->sound), v};
        m.step = int64_t(v->waveTable->step);
        m.count = v->loopCount;
        return m;
    }
    // One block of the left side, undone of the centre pan.
    std::vector<float> mixBlock()
    {
        std::vector<float> block(kBlock * 2), left(kBlock);
        EXPECT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
        for (int i = 0; i < kBlock; ++i)
            left[size_t(i)] = block[2 * size_t(i)] / std::sqrt(0.5f);
        return left;
    }
    // Mixes blocks beside the model: equal from frame 64 on (before it the connection ramps
    // up), the same position after every block, finished exactly in the block where the model
    // ends. Returns the frames the model read.
    int64_t compare(ChannelSoftware* v, Model& m, int blocks, const char* what)
    {
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> got = mixBlock();
            m.haveTarget = false;
            for (int i = 0; i < kBlock; ++i) {
                const float want = m.next();
                if (b * kBlock + i >= 64 && std::fabs(got[size_t(i)] - want) > 2e-5f) {
                    ADD_FAILURE() << what << ": block " << b << " frame " << i << " got " << got[size_t(i)] * 1638.4f
                                  << " want " << want * 1638.4f;
                    return -1;
                }
            }
            EXPECT_EQ(v->waveTable->getFinished(), m.ended) << what << ": block " << b;
            uint32_t at = 0;
            if (v->waveTable && !m.ended && channel->getPosition(&at, TIMEUNIT_PCM) == RESULT_OK) {
                EXPECT_EQ(int64_t(at), m.pos >> 32) << what << ": block " << b;
            }
        }
        return m.made;
    }
    Scene scene;
    ChannelI* channel = nullptr;
};

// Whole-sample loops and an inner loop an intro enters, at step 1.0 and 44.1 -> 48 kHz.
TEST_F(SonoWaveTableModel, LoopCountsPlayTheirFramesThenEnd)
{
    struct Case {
        uint32_t loopStart, loopEnd;
        int count;
        int64_t frames; // at step 1.0; -1 never ends
    };
    const Case cases[] = {
        {0, 999, 0, 1000},   {0, 999, 1, 2000},   {0, 999, 3, 4000},   {0, 999, -1, -1},
        {200, 799, 0, 1000}, {200, 799, 1, 1600}, {200, 799, 3, 2800}, {200, 799, -1, -1},
    };
    for (float rate : {48000.0f, 44100.0f}) {
        for (const Case& c : cases) {
            ChannelSoftware* v = play(1000, MODE_LOOP_NORMAL, c.loopStart, c.loopEnd, c.count, rate);
            ASSERT_NE(v, nullptr);
            Model m = model(v);
            ASSERT_EQ(channel->setPaused(false), RESULT_OK);
            std::string what = std::to_string(rate) + " loop " + std::to_string(c.loopStart) + " count " + std::to_string(c.count);
            const int64_t made = compare(v, m, 5, what.c_str());
            if (rate == 48000.0f)
                EXPECT_EQ(c.frames < 0 ? -1 : made, c.frames) << what;
            else
                EXPECT_EQ(m.ended, c.frames >= 0) << what;
            channel->stop();
        }
    }
}

// A ping-pong loop over 100..199 reads 100..199, then 200..101: a round trip of 200 frames.
TEST_F(SonoWaveTableModel, PingPongTurnsAndCountsEveryTurn)
{
    const struct {
        uint32_t frames;
        int count;
        int64_t total; // -1 never ends
        float rate;
    } cases[] = {{300, 2, 500, 48000.0f}, {300, -1, -1, 48000.0f}, {300, 1, 400, 48000.0f}, {300, 3, -1, 44100.0f}};
    for (const auto& c : cases) {
        ChannelSoftware* v = play(c.frames, MODE_LOOP_BIDI, 100, 199, c.count, c.rate);
        ASSERT_NE(v, nullptr);
        Model m = model(v);
        ASSERT_EQ(channel->setPaused(false), RESULT_OK);
        std::string what = "count " + std::to_string(c.count) + " at " + std::to_string(c.rate);
        const int64_t made = compare(v, m, 4, what.c_str());
        if (c.total >= 0) {
            EXPECT_EQ(made, c.total) << what;
        }
        if (c.count < 0) {
            EXPECT_FALSE(m.ended) << what;
        }
        channel->stop();
    }
    // The positions of one round trip at step 1.0.
    ChannelSoftware* v = play(300, MODE_LOOP_BIDI, 100, 199, -1, 48000.0f);
    Model m = model(v);
    std::vector<int64_t> seen;
    for (int i = 0; i < 500; ++i) {
        m.next();
        seen.push_back((m.pos >> 32) - (m.dir ? -1 : 1));
    }
    for (int i = 100; i < 200; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    for (int i = 200; i < 300; ++i)
        EXPECT_EQ(seen[size_t(i)], 400 - i); // 200 down to 101
    EXPECT_EQ(seen[300], 100);
}

// Loop points, loop count and position set between two blocks govern the next block from
// its first frame; getPosition answers the pending position until then.
TEST_F(SonoWaveTableModel, ChangesBetweenBlocksLandOnTheNextBlock)
{
    enum Change { kLoopPoints, kLoopCount, kPosition };
    for (Change change : {kLoopPoints, kLoopCount, kPosition}) {
        for (float rate : {48000.0f, 44100.0f}) {
            ChannelSoftware* v = play(4000, MODE_LOOP_NORMAL, 0, 3999, -1, rate);
            ASSERT_NE(v, nullptr);
            Model m = model(v);
            ASSERT_EQ(channel->setPaused(false), RESULT_OK);
            const std::string what = std::to_string(int(change)) + " at " + std::to_string(rate);
            ASSERT_GE(compare(v, m, 1, what.c_str()), 0);
            switch (change) {
            case kLoopPoints: // the read is at about 1000: a loop behind it holds from the next frame
                ASSERT_EQ(channel->setLoopPoints(1500, 2, 1699, 2), RESULT_OK);
                break;
            case kLoopCount:
                ASSERT_EQ(channel->setLoopPoints(0, 2, 1099, 2), RESULT_OK);
                ASSERT_EQ(channel->setLoopCount(1), RESULT_OK);
                m.count = 1;
                break;
            case kPosition: {
                ASSERT_EQ(channel->setPosition(3000, TIMEUNIT_PCM), RESULT_OK);
                uint32_t at = 0;
                ASSERT_EQ(channel->getPosition(&at, TIMEUNIT_PCM), RESULT_OK);
                EXPECT_EQ(at, 3000u) << what;
                m.pos = int64_t(3000) << 32;
                break;
            }
            }
            ASSERT_GE(compare(v, m, 5, what.c_str()), 0);
            channel->stop();
        }
    }
}

// A position past the loop end moves nothing and says so; one inside it lands on the next block.
TEST_F(SonoWaveTableModel, PositionPastTheLoopIsRefused)
{
    ChannelSoftware* v = play(1000, MODE_LOOP_NORMAL, 0, 99, -1, 48000.0f);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(channel->setPaused(false), RESULT_OK);
    mixBlock();
    uint32_t before = 0, after = 0;
    ASSERT_EQ(channel->getPosition(&before, TIMEUNIT_PCM), RESULT_OK);
    EXPECT_EQ(channel->setPosition(500, TIMEUNIT_PCM), ERR_INVALID_POSITION);
    ASSERT_EQ(channel->getPosition(&after, TIMEUNIT_PCM), RESULT_OK);
    EXPECT_EQ(after, before);
    EXPECT_EQ(channel->setPosition(50, TIMEUNIT_PCM), RESULT_OK);
    std::vector<float> got = mixBlock();
    EXPECT_NEAR(got[0], 50 * 20 / 32768.0f, 1e-6f);
}

// A start clock 300 frames in: 300 silent frames, then frame 0. An end clock inside a block
// ends the voice in that tick.
TEST_F(SonoWaveTableModel, DelaysReachTheWaveTable)
{
    ChannelSoftware* v = play(4000, MODE_LOOP_OFF, 0, 3999, 0, 48000.0f);
    ASSERT_NE(v, nullptr);
    const uint64_t now = scene.si->mixerClock();
    ASSERT_EQ(channel->setDelay(1, uint32_t((now + 300) >> 32), uint32_t(now + 300)), RESULT_OK);
    ASSERT_EQ(channel->setPaused(false), RESULT_OK);
    std::vector<float> got = mixBlock();
    for (int i = 64; i < 300; ++i)
        ASSERT_EQ(got[size_t(i)], 0.0f) << i;
    for (int i = 300; i < kBlock; ++i)
        ASSERT_NEAR(got[size_t(i)], float((i - 300) * 20) / 32768.0f, 1e-6f) << i;

    const uint64_t end = scene.si->mixerClock() + 500;
    ASSERT_EQ(channel->setDelay(2, uint32_t(end >> 32), uint32_t(end)), RESULT_OK);
    got = mixBlock();
    EXPECT_TRUE(v->waveTable->getFinished());
    EXPECT_NEAR(got[499], float((499 + kBlock - 300) * 20) / 32768.0f, 1e-6f);
    for (int i = 500; i < kBlock; ++i)
        ASSERT_EQ(got[size_t(i)], 0.0f) << i;
}

// With and without the occlusion and head-angle filters, whose low-pass units the voices
// make at init.
TEST(SonoWaveTableAllocation, StartAndPullAllocateNothing)
{
    for (uint32_t flags : {0u, uint32_t(INIT_OCCLUSION_LOWPASS), uint32_t(INIT_HEAD_LOWPASS)}) {
        ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
        {
            Scene scene;
            ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, flags), RESULT_OK);
            SoundI* s = scene.sound(rampWav(3000), 0x40 | MODE_LOOP_NORMAL);
            std::vector<float> block(kBlock * 2);
            ChannelI* warm = scene.play(s);
            ASSERT_NE(warm, nullptr);
            for (int i = 0; i < 2; ++i)
                ASSERT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
            ASSERT_EQ(warm->stop(), RESULT_OK);
            long allocs = gAllocs.load(), news = gNews.load();
            ChannelI* c = nullptr;
            ASSERT_EQ(scene.si->playSound(-1, s, false, &c), RESULT_OK);
            EXPECT_EQ(gAllocs.load(), allocs) << "start " << flags;
            EXPECT_EQ(gNews.load(), news) << "start " << flags;
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
            EXPECT_EQ(gAllocs.load(), allocs) << "pull " << flags;
            EXPECT_EQ(gNews.load(), news) << "pull " << flags;
            bool playing = false;
            ASSERT_EQ(c->isPlaying(&playing), RESULT_OK);
            EXPECT_TRUE(playing);
        }
        EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    }
}

// The voice's chain: group target <- head <- (low-pass <-) wavetable, the low-pass made at
// init under either filter flag and kept from one sound to the next.
TEST(SonoVoiceChain, HeadAndLowPassFromInit)
{
    for (uint32_t flags : {0u, uint32_t(INIT_OCCLUSION_LOWPASS), uint32_t(INIT_HEAD_LOWPASS)}) {
        Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, flags), RESULT_OK);
        SoundI* s = scene.sound(rampWav(3000), 0x40 | MODE_LOOP_NORMAL);
        ChannelI* c = scene.play(s);
        ASSERT_NE(c, nullptr);
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->lowPass != nullptr, flags != 0) << flags;
        EXPECT_STREQ(v->embeddedHead.description.name, "SONO Channel DSPHead Unit");
        ASSERT_NE(v->connection, nullptr);
        EXPECT_EQ(v->connection->inputUnit, &v->embeddedHead) << flags;
        ASSERT_EQ(v->embeddedHead.numInputs(), 1);
        if (v->lowPass) {
            EXPECT_EQ(v->embeddedHead.input(0), v->lowPass);
            ASSERT_EQ(v->lowPass->numInputs(), 1);
            EXPECT_EQ(v->lowPass->input(0), static_cast<DSPI*>(v->waveTable));
        } else {
            EXPECT_EQ(v->embeddedHead.input(0), static_cast<DSPI*>(v->waveTable));
        }
        DSPI* made = v->lowPass;
        ASSERT_EQ(c->stop(), RESULT_OK);
        EXPECT_EQ(v->embeddedHead.numInputs(), 0);
        EXPECT_EQ(v->embeddedHead.numOutputs(), 0);
        EXPECT_EQ(v->lowPass, made) << "kept while the voice is free";
    }
}

} // namespace
