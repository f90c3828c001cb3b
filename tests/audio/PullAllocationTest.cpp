/*
 * Checks that mixing allocates no memory once it has warmed up, and that a connection pool that
 * cannot grow leaves the network as it was. Each test installs its own allocation functions with
 * Memory_Initialize before a system exists, and passes nulls again after the system is released.
 * The first three run a warm-up, note the counters gNews and gAllocs, mix more blocks and expect
 * both numbers unchanged. The last one makes allocation fail on demand around a single call.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/ReverbI.h"
#include "audio/output/Output.h"

#include "SonoScene.h"

#include "AllocationCounter.h"
#include "TestPcmCodec.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/output/ChannelSoftware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

using namespace SONO;

namespace {

// The phase starts again with each block, which does no harm here because the test looks at
// allocations and not at the sound.
Result sine(DSPState*, float*, float* out, uint32_t length, int channels, int)
{
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        out[i] = float(std::sin(double(i) * 0.01));
    return RESULT_OK;
}

// After the first pull has set everything up, pulling allocates nothing.
TEST(SonoPullAllocations, NoneAfterWarmUp)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI* si;
    SystemI::validate(sys, &si);
    ASSERT_EQ(sys->setOutput(4), RESULT_OK); // non-real-time: no mixer thread pulls beside the test
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    DSPDescription d;
    d.read = sine;
    d.channels = 1;
    DSPResampler *a = nullptr, *b = nullptr;
    ASSERT_EQ(DSPResampler::create(si, d, &a), RESULT_OK);
    ASSERT_EQ(DSPResampler::create(si, d, &b), RESULT_OK);
    for (DSPResampler* r : {a, b}) {
        r->setFinished(false);
        r->setFlag(DSPI::FLAG_ACTIVE, true);
        r->setFrequency(44100.0f);
        r->resamplerOverride = 3;
    }
    DSPDescription plain;
    DSPI* root = nullptr;
    ASSERT_EQ(si->createDSP(&plain, &root), RESULT_OK);
    root->addInput(a, nullptr);
    root->addInput(b, nullptr);
    // Links the two queued inputs now, so that the warm-up pull already reads both resamplers.
    si->flushDSPConnectionRequests(true);
    float* block;
    int count;
    uint32_t length = 1024;
    ASSERT_EQ(root->readInternal(&block, &count, &length, 2, 2, 1), RESULT_OK);
    // Setting up has allocated already, so the counters are compared with their values here and
    // not with 0.
    long news = gNews.load(), allocs = gAllocs.load();
    // Each pull has a tick of its own, following the warm-up's 1, so ticks 2 to 49 make 48
    // measured pulls.
    for (uint32_t tick = 2; tick < 50; ++tick) {
        // Set again each time, because readInternal receives its address and may change it.
        length = 1024;
        ASSERT_EQ(root->readInternal(&block, &count, &length, 2, 2, tick), RESULT_OK);
    }
    EXPECT_EQ(gNews.load(), news);
    EXPECT_EQ(gAllocs.load(), allocs);
    EXPECT_EQ(count, 2);
    root->release();
    a->release();
    b->release();
    sys->release();
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

// A looping channel feeding a reverb instance through its send: after warm-up, mixing
// allocates nothing.
TEST(SonoPullAllocations, NoneWithReverbSendsAfterWarmUp)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    {
        // The inner block ends the scene's life before the allocation functions are taken away
        // again below.
        sonotest::Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK);
        ReverbProperties p = ReverbProperties::off();
        p.environment = 0;
        p.room = 0;
        p.reverb = 0;
        ASSERT_EQ(scene.si->setReverbProperties(&p), RESULT_OK);
        DSPI* reverb = scene.si->globalReverb().unit(0);
        ASSERT_NE(reverb, nullptr);
        SoundI* tone = scene.sound(sonotest::sineWav(1, 48000, 4800, 440.0), 0x40 | MODE_LOOP_NORMAL);
        ASSERT_NE(scene.play(tone), nullptr);
        scene.si->flushDSPConnectionRequests(true);
        // Without this connection the loop would measure a mix that has no reverb in it.
        ASSERT_EQ(reverb->numInputs(), 1) << "the channel's send";
        std::vector<float> block(1024 * 2);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
        long news = gNews.load(), allocs = gAllocs.load();
        // Sums the squares of the mixed samples. A silent mix would allocate nothing either and
        // prove nothing, so the sum has to exceed 1.
        double level = 0;
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (float x : block)
                level += double(x) * x;
        }
        EXPECT_EQ(gNews.load(), news);
        EXPECT_EQ(gAllocs.load(), allocs);
        EXPECT_GT(level, 1.0) << "the tone and its reverb were mixed";
        scene.release();
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

// Samples kept compressed play, loop and seek through pooled units: once the units exist (the
// first keep-compressed open builds them), nothing is allocated.
TEST(SonoPullAllocations, NoneWhileCompressedSamplesPlay)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI* si;
    SystemI::validate(sys, &si);
    ASSERT_EQ(sys->setOutput(4), RESULT_OK);
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    ASSERT_EQ(sonotest::installTestCodec(si), RESULT_OK);
    // 6000 frames of two channels. The ramp wraps around within 16 bits, so the samples keep
    // changing.
    std::vector<int16_t> pcm(2 * 6000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(i * 37);
    const std::vector<uint8_t> file = sonotest::tpcm(2, 44100, pcm);
    CreateSoundInfo info;
    info.length = uint32_t(file.size());
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound(file.data(), 0x800 | 0x40 | 0x200 | 0x2, &info, &s), RESULT_OK);
    ASSERT_EQ(s->setLoopPoints(1000, 2, 4999, 2), RESULT_OK);
    float out[1024 * 2];
    std::vector<ChannelI*> channels;
    for (int i = 0; i < 3; ++i) { // started once, so that each voice has made what it keeps
        ChannelI* c = nullptr;
        ASSERT_EQ(si->playSound(-1, s, false, &c), RESULT_OK);
        channels.push_back(c);
    }
    // Mixing, stopping and updating finish the warm-up: the voices have played once and are free
    // again before the counters are read.
    ASSERT_EQ(si->mixFloat(out, 1024), RESULT_OK);
    ASSERT_EQ(sys->update(), RESULT_OK);
    for (ChannelI* c : channels)
        ASSERT_EQ(c->stop(), RESULT_OK);
    ASSERT_EQ(sys->update(), RESULT_OK);
    // Clearing keeps the vector's capacity, so the three push_back calls after the counters are
    // read need no new memory.
    channels.clear();

    const long news = gNews.load(), allocs = gAllocs.load();
    for (int i = 0; i < 3; ++i) {
        ChannelI* c = nullptr;
        ASSERT_EQ(si->playSound(-1, s, false, &c), RESULT_OK);
        c->setLoopCount(1 + i);
        channels.push_back(c);
    }
    // Makes sure that the channel really plays through a decoder unit; otherwise the unchanged
    // counters would say nothing about compressed playback.
    auto* voice = dynamic_cast<ChannelSoftware*>(channels[0]->voices[0]);
    ASSERT_TRUE(voice && voice->decoder); // played by a pooled unit
    // 30 blocks of 1024 are 30720 output frames, about five times the sample's 6000. The seek
    // after block 10 falls inside the measured stretch as well.
    for (int b = 0; b < 30; ++b) { // past several loop turns
        ASSERT_EQ(si->mixFloat(out, 1024), RESULT_OK);
        if (b == 10)
            channels[0]->setPosition(300, 2);
    }
    EXPECT_EQ(gAllocs.load(), allocs);
    EXPECT_EQ(gNews.load(), news);
    for (ChannelI* c : channels)
        c->stop();
    s->release(true);
    sys->release();
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

} // namespace

namespace {

// While set, failingAlloc returns null. The realloc and free functions do not look at it.
std::atomic<bool> gFail{false};
void* failingAlloc(uint32_t n, uint32_t)
{
    return gFail.load() ? nullptr : std::malloc(n);
}

// Out of memory while the connection pool grows: 44, and pool and lists stay as they were.
TEST(SonoNetworkMemory, FailedPoolGrowthChangesNothing)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, failingAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI* si;
    SystemI::validate(sys, &si);
    ASSERT_EQ(sys->setOutput(4), RESULT_OK); // non-real-time: no mixer thread pulls beside the test
    ASSERT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
    DSPDescription plain;
    DSPI *root = nullptr, *leaf = nullptr;
    ASSERT_EQ(si->createDSP(&plain, &root), RESULT_OK);
    ASSERT_EQ(si->createDSP(&plain, &leaf), RESULT_OK);
    DSPConnectionPool& pool = si->dspConnectionPool();
    std::vector<DSPConnectionI*> taken;
    DSPConnectionI* c = nullptr;
    // The free count is read once, before the loop, since each alloc lowers it. Afterwards block 0
    // is used up but no second block exists, so the next connection has to make the pool grow.
    for (int n = pool.freeConnections(); n > 0; --n) { // use up block 0
        ASSERT_EQ(pool.alloc(&c), RESULT_OK);
        taken.push_back(c);
    }
    ASSERT_EQ(pool.blocksInUse(), 1);
    gFail = true;
    // EXPECT and not ASSERT, so that the next line runs even on a wrong result and the clean-up
    // does not meet failing allocations.
    EXPECT_EQ(root->addInput(leaf, &c), ERR_MEMORY);
    gFail = false;
    EXPECT_EQ(pool.blocksInUse(), 1);
    // Would link a request left behind by the failed addInput, so the two counts below also show
    // that none was queued.
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(root->numInputs(), 0);
    EXPECT_EQ(leaf->numOutputs(), 0);
    // The connections were taken straight from the pool and belong to no unit, so the test hands
    // them back itself.
    for (DSPConnectionI* t : taken)
        pool.free(t);
    root->release();
    leaf->release();
    sys->release();
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

} // namespace
