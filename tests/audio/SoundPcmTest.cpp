/*
 * Checks SOUNDPCMSONO, a sound that asks a producer function for 16-bit samples in one buffer per
 * channel and hands them to the audio engine interleaved. The fixture starts the sound system
 * before a test and shuts it down after, and an ERRORCAPTURE collects the reports so that their
 * number and text can be compared. One test calls ReadCallback directly with chosen byte counts;
 * another plays the sound and waits for the engine's stream thread to reach the producer. The last
 * test does without the fixture and works on the global plugin table, so it saves the SOUNDPCM
 * slot first and puts it back at the end.
 */
#include "../core/ErrorCapture.h"
#include "Resources/files/FileLoader.h"
#include "audio/api/Sono.h"
#include "audio/sound/SoundPcm.h"
#include "audio/sound/SoundSonoManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

// Left: a ramp that tells sample positions apart; right: silence.
struct PRODUCER {
    // Written on the audio engine's stream thread while a test waits for them.
    std::atomic<int> calls{0};
    // Minus one means not asked; a real request stores its count of samples per channel.
    std::atomic<int> lastSamples{-1};
    static void Read(void* user, int16_t** buffers, int samples)
    {
        auto* p = static_cast<PRODUCER*>(user);
        ++p->calls;
        p->lastSamples = samples;
        for (int i = 0; i < samples; ++i) {
            // Values run from 1 to 30000 and then start again, so they are never 0 like the right
            // channel, nor -7 like the test's filler.
            buffers[0][i] = int16_t(i % 30000 + 1);
            buffers[1][i] = 0;
        }
    }
};

class SoundPcmStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem()); }
    void TearDown() override { SOUNDSONOMANAGER::ShutdownSONOSystem(); }
    ERRORCAPTURE errors;
};

TEST_F(SoundPcmStream, ReadsShareTheBytesPerChannelAndInterleave)
{
    // Declared before the sound that keeps its address as user pointer, so it is destroyed after
    // that sound.
    PRODUCER producer;
    SOUNDPCMSONO pcm;
    ASSERT_TRUE(pcm.Create(2, 22050, 1, &PRODUCER::Read, &producer));
    ASSERT_NE(pcm.Sound(), nullptr);
    struct Case {
        uint32_t bytes;
        SONO::Result result;
        int samples; // asked of the producer; -1 when it is not asked
        size_t reports;
    };
    // A stereo sample takes four bytes, and up to 8192 samples per channel are served. 32768 / 4
    // is exactly 8192; 32770 bytes still round down to 8192; 32772 bytes make 8193 and are refused
    // before the producer is called. The small request at the end shows that a refusal doesn't
    // spoil later reads.
    const Case cases[] = {
        {32768, SONO::RESULT_OK, 8192, 0},
        {2 * 16385, SONO::RESULT_OK, 8192, 0},
        {2 * 16386, SONO::ERR_NOTREADY, -1, 1},
        {40000, SONO::ERR_NOTREADY, -1, 1},
        {4, SONO::RESULT_OK, 1, 0},
    };
    for (const Case& c : cases) {
        producer.lastSamples = -1;
        // Two spare entries filled with -7 stand behind the request. For 4 bytes the buffer has
        // four entries: 0 and 1 take the sample, and entry 2 must still be -7.
        std::vector<int16_t> out(c.bytes / 2 + 2, int16_t(-7));
        EXPECT_EQ(SOUNDPCMSONO::ReadCallback(pcm.Sound(), out.data(), c.bytes), c.result) << c.bytes;
        EXPECT_EQ(producer.lastSamples.load(), c.samples) << c.bytes;
        const std::vector<std::string> reports = errors.Take();
        // Must stop the test on a mismatch, because the next check indexes the first report.
        ASSERT_EQ(reports.size(), c.reports) << c.bytes;
        if (c.reports) {
            EXPECT_EQ(reports[0], "SOUNDPCMSONO::CallReadFunc> asking for more info that the available buffer!");
        }
        if (c.result != SONO::RESULT_OK)
            continue;
        double rightEnergy = 0;
        for (int i = 0; i < c.samples; ++i) {
            ASSERT_EQ(out[size_t(2 * i)], int16_t(i % 30000 + 1)) << i;
            // Squares are summed so that positive and negative samples can't cancel out to a false
            // silence.
            rightEnergy += double(out[size_t(2 * i + 1)]) * out[size_t(2 * i + 1)];
        }
        EXPECT_EQ(rightEnergy, 0.0);
        EXPECT_EQ(out[size_t(2 * c.samples)], int16_t(-7)); // nothing written past the request
    }
}

TEST_F(SoundPcmStream, CreationRefusesBadChannelCountsAndASecondCreate)
{
    PRODUCER producer;
    for (int channels : {0, -1, 17}) {
        SOUNDPCMSONO pcm;
        EXPECT_FALSE(pcm.Create(channels, 44100, 0, &PRODUCER::Read, &producer)) << channels;
        EXPECT_EQ(pcm.Sound(), nullptr);
        EXPECT_EQ(errors.Take().size(), 1u) << channels;
    }
    SOUNDPCMSONO pcm;
    ASSERT_TRUE(pcm.Create(1, 44100, 0, &PRODUCER::Read, &producer));
    // The refusal concerns the second call on the same object, not the arguments, which are the
    // ones that just succeeded.
    EXPECT_FALSE(pcm.Create(1, 44100, 0, &PRODUCER::Read, &producer));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"SOUNDPCMSONO::Create> sound already created!"});
}

TEST_F(SoundPcmStream, StartsOnItsGroupAndStops)
{
    PRODUCER producer;
    SOUNDPCMSONO pcm;
    ASSERT_TRUE(pcm.Create(2, 44100, 2, &PRODUCER::Read, &producer));
    EXPECT_TRUE(pcm.SetVolume(0.5f));
    ASSERT_TRUE(pcm.Start());
    EXPECT_NE(pcm.Channel().handle, 0u);
    // Playing asks the producer for its samples.
    for (int i = 0; i < 500 && producer.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(producer.calls.load(), 0);
    EXPECT_GT(producer.lastSamples.load(), 0);
    EXPECT_TRUE(pcm.SetFrequency(22050));
    EXPECT_EQ(pcm.GetFrequency(), 22050);
    EXPECT_TRUE(pcm.SetPaused(true));
    EXPECT_TRUE(pcm.Stop());
    EXPECT_EQ(pcm.Channel().handle, 0u);
    // Stopping a sound that has no channel any more still succeeds and reports nothing, as the
    // empty error list below confirms.
    EXPECT_TRUE(pcm.Stop());
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

namespace {

TEST(SoundPcmFactory, TheBindingFillsTheEmptySlot)
{
    ERRORCAPTURE errors;
    auto previous = RESOURCEPLUGINS.SOUNDPCM;
    // Resets the whole table, not just one slot. The default SOUNDPCM entry can still be called:
    // it returns null and reports the absent plugin.
    RESOURCEPLUGINS = RESOURCEPLUGINSLOTS();
    EXPECT_EQ(RESOURCEPLUGINS.SOUNDPCM(), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"No default plugin for SOUNDPCM"});
    SOUNDSONOMANAGER::InstallFactories();
    SOUNDPCM* pcm = RESOURCEPLUGINS.SOUNDPCM();
    EXPECT_NE(dynamic_cast<SOUNDPCMSONO*>(pcm), nullptr);
    delete pcm;
    RESOURCEPLUGINS.SOUNDPCM = previous;
}

} // namespace
