/*
 * Drives resampling units directly, without a mixer, and checks their output samples, source
 * positions and finished or active flags. The fixture builds a system, hands out units that pull
 * from synthetic read callbacks, and compares memory use before and after. A callback finds its
 * state through the unit's plugin data, and that state moves forward with the frames delivered, so
 * a source belongs to one unit at a time. Each test sets frequency, loop or clock values first,
 * then reads blocks and compares them with values worked out independently.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace SONO;

namespace {

struct Source {
    double frequency = 5000.0;
    double rate = 44100.0;
    uint32_t frame = 0;
    uint32_t endAt = 0xFFFFFFFFu; // frames delivered before the source ends
    int format = 5;
    bool ramp = false; // 16-bit ramp instead of a sine
    bool endWithLast = false; // report the end with the block holding the last frame
};

// Fills the whole block, writing zeros for frames from endAt on, so the resampler gets defined
// samples even in the block that reports the end.
Result readSource(DSPState* st, float*, float* out, uint32_t length, int channels, int)
{
    Source* s = static_cast<Source*>(st->pluginData);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    for (uint32_t f = 0; f < length; ++f, ++s->frame) {
        bool have = s->frame < s->endAt;
        for (int c = 0; c < channels; ++c) {
            if (s->format == 2) {
                // The ramp stays within -30000 to 29999 and so fits 16 bits. Frame 1 of channel 1
                // gives 37 + 1000 - 30000 = -28963.
                int16_t v = have ? int16_t(int(s->frame * 37 + uint32_t(c) * 1000) % 60000 - 30000) : 0;
                // The buffer is typed as float but holds packed 2-byte samples here, so the offset
                // is counted in bytes and the value is copied in.
                std::memcpy(bytes + (size_t(f) * size_t(channels) + size_t(c)) * 2, &v, 2);
            } else {
                out[size_t(f) * size_t(channels) + size_t(c)] =
                    have ? float(std::sin(2.0 * M_PI * s->frequency * double(s->frame) / s->rate)) : 0.0f;
            }
        }
    }
    // The two modes differ when the end falls on a block edge. With endAt 1024 and a first block
    // of 1024 frames, this one reports the end at once, the other only with the next block, which
    // is all silence.
    if (s->endWithLast)
        return s->frame >= s->endAt ? ERR_FILE_EOF : RESULT_OK;
    return s->frame > s->endAt ? ERR_FILE_EOF : RESULT_OK;
}

class SonoResampler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the system exists, so the comparison in TearDown covers the system as well
        // as the units.
        bytes = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->setOutput(4), RESULT_OK); // non-real-time: no mixer thread pulls beside the test
        ASSERT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
    }
    void TearDown() override
    {
        // The units were created from this system, so they go before it is released.
        for (DSPResampler* r : made)
            DSPI::destroy(r);
        sys->release();
        EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
    }
    // Builds a unit around a source and puts it in a playable state by hand, since no channel
    // starts it. The unit joins the list that TearDown destroys; the source stays with the test
    // and must live as long as the unit is read.
    DSPResampler* make(Source* src, int channels = 1, int format = 5)
    {
        DSPDescription d;
        d.read = readSource;
        d.channels = channels;
        d.format = format;
        // Keeps the callback's sample layout the same as the one declared in the description.
        src->format = format;
        DSPResampler* r = nullptr;
        EXPECT_EQ(DSPResampler::create(si, d, &r), RESULT_OK);
        r->state.pluginData = src;
        r->setFinished(false);
        r->setFlag(DSPI::FLAG_ACTIVE, true);
        made.push_back(r);
        return r;
    }
    float* read(DSPResampler* r, uint32_t length = 1024)
    {
        float* block = nullptr;
        int count = 0;
        // The tick counter is shared by all units of a test and rises with every call, so no two
        // reads carry the same tick.
        EXPECT_EQ(r->readInternal(&block, &count, &length, 2, 2, ++tick), RESULT_OK);
        return block;
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    std::vector<DSPResampler*> made;
    uint32_t tick = 0;
    uint32_t bytes = 0;
};

// The analytic sine: each output frame against sin() at its 32.32 source position.
TEST_F(SonoResampler, KernelsMatchTheAnalyticSine)
{
    struct Case {
        int setting;
        double snr;
    };
    // Expected signal-to-noise ratios in dB. The check allows 0.5 dB either way, so a kernel that
    // gets better fails just like one that gets worse.
    const Case cases[] = {{0, 7.8}, {1, 26.8}, {2, 45.0}, {3, 63.0}};
    for (const Case& c : cases) {
        Source src;
        DSPResampler* r = make(&src);
        r->resamplerOverride = c.setting;
        r->setFrequency(44100.0f);
        double signal = 0, noise = 0;
        uint64_t pos = 0;
        for (int done = 0; done < 20000;) {
            float* b = read(r, 1000);
            ASSERT_NE(b, nullptr);
            for (int i = 0; i < 1000 && done < 20000; ++i, ++done) {
                double expected = std::sin(2.0 * M_PI * 5000.0 * (double(pos) / 4294967296.0) / 44100.0);
                signal += expected * expected;
                noise += (b[i] - expected) * (b[i] - expected);
                // Adding the unit's own step keeps the expected position in line with its
                // fixed-point rounding, leaving only interpolation error as noise. At 44100/48000
                // the step is about 0.91875, so output frame 2 lies near source frame 1.8375.
                pos += r->step;
            }
        }
        double snr = 10.0 * std::log10(signal / noise);
        EXPECT_NEAR(snr, c.snr, 0.5) << "setting " << c.setting;
    }
    Source low;
    low.frequency = 1000.0;
    for (int setting : {1, 2}) {
        DSPResampler* r = make(&low);
        // Both units share this source, and the first has moved it on; without the rewind the
        // second would start in the wrong phase.
        low.frame = 0;
        r->resamplerOverride = setting;
        r->setFrequency(44100.0f);
        double signal = 0, noise = 0;
        uint64_t pos = 0;
        for (int block = 0; block < 10; ++block) {
            float* b = read(r, 1000);
            for (int i = 0; i < 1000; ++i) {
                double expected = std::sin(2.0 * M_PI * 1000.0 * (double(pos) / 4294967296.0) / 44100.0);
                signal += expected * expected;
                noise += (b[i] - expected) * (b[i] - expected);
                pos += r->step;
            }
        }
        // Only a lower limit here, unlike the 5000 Hz cases above.
        EXPECT_GE(10.0 * std::log10(signal / noise), setting == 1 ? 54.0 : 88.0) << setting;
    }
}

TEST_F(SonoResampler, UnitStepCopiesTheSource)
{
    for (int setting : {0, 1, 2, 3, 7}) {
        Source src;
        DSPResampler* r = make(&src, 2, 2);
        r->resamplerOverride = setting;
        r->setFrequency(48000.0f);
        ASSERT_EQ(r->step, uint64_t(1) << 32);
        float* b = read(r, 3000 > 1024 ? 1024 : 3000);
        for (uint32_t f = 0; f < 1024; ++f)
            for (int c = 0; c < 2; ++c) {
                int16_t v = int16_t(int(f * 37 + uint32_t(c) * 1000) % 60000 - 30000);
                // Exact equality is fair: a 16-bit value divided by a power of two has an exact
                // float result.
                ASSERT_EQ(b[f * 2 + uint32_t(c)], float(v) / 32768.0f) << setting << " " << f;
            }
    }
}

TEST_F(SonoResampler, ClocksEndsAndPositions)
{
    Source src;
    DSPResampler* r = make(&src);
    // Set ahead of the frequency so that the step comes out as 22050/44100. The sign goes into the
    // reverse flag and the step itself stays positive.
    r->outputRate = 44100;
    r->setFrequency(-22050.0f);
    EXPECT_TRUE(r->reverse);
    EXPECT_EQ(r->step, uint64_t(1) << 31); // 0.5
    // 1024 output frames at step 0.5 move the position by 512, from 5000 down to 4488.
    r->sourcePosition = uint64_t(5000) << 32;
    r->length = 10000;
    read(r);
    EXPECT_EQ(r->sourcePosition >> 32, 5000u - 512u); // falling

    Source s2;
    DSPResampler* stop = make(&s2);
    stop->setFrequency(48000.0f);
    stop->play.stopClock = 100;
    float* b = read(stop);
    // Frame 99 is the last one before the stop clock. The sine is near its peak there, about 0.99,
    // so a zero could only come from stopping too early.
    EXPECT_NE(b[99], 0.0f);
    for (int i = 100; i < 1024; ++i)
        ASSERT_EQ(b[i], 0.0f);
    EXPECT_TRUE(stop->hasFlag(DSPI::FLAG_FINISHED));

    Source s3;
    DSPResampler* start = make(&s3);
    start->setFrequency(48000.0f);
    // The clock still counts from 0 although other units have been read, so 300 is an offset into
    // this block. The source must not be consumed during the wait: its frame 0 lands on output
    // frame 300.
    start->play.startClock = 300;
    s3.frequency = 1000;
    b = read(start);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(b[i], 0.0f);
    EXPECT_EQ(b[300], 0.0f); // source frame 0 of a sine
    EXPECT_FLOAT_EQ(b[301], float(std::sin(2.0 * M_PI * 1000.0 / 44100.0)));

    Source s4;
    DSPResampler* pause = make(&s4);
    pause->setFrequency(48000.0f);
    pause->play.pauseClock = 512;
    b = read(pause);
    for (int i = 512; i < 1024; ++i)
        ASSERT_EQ(b[i], 0.0f);
    // A pause clears the active flag, whereas the stop clock above sets the finished flag.
    EXPECT_FALSE(pause->hasFlag(DSPI::FLAG_ACTIVE));

    Source s5;
    // The end lies inside the second block of 1024, so the unit must still be running after the
    // first read.
    s5.endAt = 1500;
    s5.frequency = 1000;
    DSPResampler* ending = make(&s5);
    ending->setFrequency(48000.0f);
    read(ending);
    EXPECT_FALSE(ending->hasFlag(DSPI::FLAG_FINISHED));
    read(ending);
    read(ending);
    EXPECT_TRUE(ending->hasFlag(DSPI::FLAG_FINISHED));

    Source s6;
    DSPResampler* loop = make(&s6);
    loop->setFrequency(48000.0f);
    loop->length = 1500;
    read(loop);
    read(loop);
    EXPECT_EQ(loop->sourcePosition >> 32, 1500u); // rests at the length
    Source s7;
    DSPResampler* looping = make(&s7);
    looping->setFrequency(48000.0f);
    looping->length = 1500;
    looping->play.loopMode = 2;
    looping->play.loopStart = 500;
    looping->play.loopLength = 1000;
    read(looping);
    read(looping);
    EXPECT_EQ(looping->sourcePosition >> 32, 1048u); // 2048 wrapped by the loop length
    EXPECT_EQ(looping->connectSource(nullptr), ERR_DSP_CONNECTION);
}

// A source whose end falls on a block edge: every output frame read from at or past
// the end is silence, and the unit finishes in the tick that reaches the end.
TEST_F(SonoResampler, ReadingStopsAtTheSourcesEnd)
{
    struct Case {
        int setting;
        float frequency; // at an output rate of 48000
        uint32_t endAt;
    } cases[] = {
        {0, 48000.0f, 1024}, {1, 48000.0f, 2048}, {3, 48000.0f, 3072}, // step 1.0; the last across the ring's wrap
        {3, 36000.0f, 1024}, {3, 36000.0f, 3072}, {2, 36000.0f, 2048}, // step 0.75
        {1, 60000.0f, 3072}, {3, 100000.0f, 4096},                     // steps above 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "setting " << k.setting << " frequency " << k.frequency << " end " << k.endAt);
        Source src;
        src.endAt = k.endAt;
        src.endWithLast = true;
        DSPResampler* r = make(&src);
        r->resamplerOverride = k.setting;
        r->setFrequency(k.frequency);
        // Output frames whose source position lies before the end.
        const uint64_t endFixed = uint64_t(k.endAt) << 32;
        // Division rounded up. At step 0.75 with the end at 1024 this gives 1366: frame 1365 reads
        // position 1023.75, frame 1366 would read 1024.5. The finish tick is then 2.
        const uint64_t frames = (endFixed + r->step - 1) / r->step;
        const uint32_t finishTick = uint32_t((frames + 1023) / 1024);
        uint64_t made = 0;
        for (uint32_t t = 1; t <= finishTick; ++t) {
            float* b = read(r);
            ASSERT_NE(b, nullptr);
            for (uint32_t i = 0; i < 1024; ++i, ++made)
                if (made >= frames) {
                    ASSERT_EQ(b[i], 0.0f) << "frame " << made << " past the end";
                }
            // Checked in every tick, so finishing too early fails as well as finishing too late.
            EXPECT_EQ(r->hasFlag(DSPI::FLAG_FINISHED), t == finishTick) << "tick " << t;
        }
    }
}

// The logical position after two reads of 1024 frames at step 1.0 forwards or backwards,
// in a 1500-frame sound with the loop from 500 to 1500.
TEST_F(SonoResampler, PositionWrapsByTheLoopWhileTheLoopBitIsSet)
{
    struct Case {
        bool reverse;
        uint32_t loopMode;
        // -1 leaves the loop running, 0 means no loops remain. In the last case below the second
        // read goes from 176 to -848, and adding 1000 gives 152.
        int loopCount;
        uint32_t from, expected;
    } cases[] = {
        {false, 0, -1, 0, 1500},   // no loop: rests at the length
        {false, 2, -1, 0, 1048},   // looping: 2048 back by 1000
        {false, 2, 0, 0, 1048},    // loops used up: plays to the length, still wraps
        {true, 0, -1, 1200, 0},    // no loop: rests at the start
        {true, 2, -1, 1200, 1152}, // looping: 176 is before the loop start, so 176 + 1000; then 152 + 1000
        {true, 2, 0, 1200, 152},   // loops used up: runs to 0, then forward by 1000
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << (k.reverse ? "reverse" : "forward") << " mode " << k.loopMode << " count " << k.loopCount);
        Source src;
        DSPResampler* r = make(&src);
        r->setFrequency(k.reverse ? -48000.0f : 48000.0f);
        r->length = 1500;
        r->loopCount = k.loopCount;
        r->play.loopMode = k.loopMode;
        r->play.loopStart = 500;
        r->play.loopLength = 1000;
        r->sourcePosition = uint64_t(k.from) << 32;
        read(r);
        read(r);
        EXPECT_EQ(r->sourcePosition >> 32, k.expected);
    }
}

} // namespace

namespace {

int gGenRuns = 0;
// Emits a rising count divided by 4096, which floats hold exactly at this size. Setting gGenRuns
// to 0 makes the next call restart the count.
Result counter(DSPState*, float*, float* out, uint32_t length, int channels, int)
{
    static uint32_t next = 0;
    if (gGenRuns++ == 0)
        next = 0;
    for (uint32_t f = 0; f < length; ++f, ++next)
        for (int c = 0; c < channels; ++c)
            out[f * uint32_t(channels) + uint32_t(c)] = float(next) / 4096.0f;
    return RESULT_OK;
}

TEST_F(SonoResampler, MultiInputPlaysAUnitAtItsOwnRate)
{
    DSPResamplerMultiInput* r = nullptr;
    ASSERT_EQ(DSPResamplerMultiInput::create(si, &r), RESULT_OK);
    // Hands the unit to TearDown for destruction; the generator is not in that list and is
    // released at the end of the test.
    made.push_back(r);
    DSPDescription d;
    d.read = counter;
    d.channels = 1;
    DSPI* gen = nullptr;
    ASSERT_EQ(si->createDSP(&d, &gen), RESULT_OK);
    gen->setFlag(DSPI::FLAG_ACTIVE, true);
    gGenRuns = 0;
    ASSERT_EQ(r->connectSource(gen), RESULT_OK);
    // Connecting only queues a request, so it is flushed here to have the input in place before
    // the read.
    si->flushDSPConnectionRequests(true);
    r->setFinished(false);
    r->setFlag(DSPI::FLAG_ACTIVE, true);
    r->resamplerOverride = 1;
    r->setFrequency(24000.0f); // half the output rate
    float* b = read(r);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gGenRuns, 2); // both halves of the ring filled in one tick
    // One channel, taken from the generator, so the block holds one sample per frame.
    EXPECT_EQ(r->channels, 1);
    for (int k = 0; k < 500; ++k) {
        ASSERT_FLOAT_EQ(b[2 * k], float(k) / 4096.0f) << k;
        // At step 0.5 odd outputs fall midway between two source frames: for k = 3, b[6] is 3/4096
        // and b[7] is 3.5/4096.
        ASSERT_FLOAT_EQ(b[2 * k + 1], (float(k) + 0.5f) / 4096.0f) << k;
    }
    gen->release();
}

} // namespace
