// The pitch shifter's stored parameters and the state it keeps or clears: the silence gate,
// channel counts it cannot process, a new FFT size and a new pitch.
#include "EffectsFixture.h"

#include "audio/dsp/effects/PitchShift.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace SONO;

namespace {

DSPPitchShift* pitchOf(DSPI* u) { return effectOf<DSPPitchShift>(&u->state); }

std::vector<uint8_t> bytesOf(const PitchShiftChannel& c)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
    return std::vector<uint8_t>(p, p + sizeof c);
}

bool allZero(const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}

TEST(PitchShift, StoredSizesAndOverlap)
{
    EffectSystem s;
    DSPI* u = s.make(11);
    ASSERT_NE(u, nullptr);
    struct Case {
        int index;
        float set, stored;
        const char* text;
    } const cases[] = {
        {1, 300, 512, "512"},   {1, 5000, 4096, "4096"}, {1, 256, 256, "256"}, {1, 1025, 2048, "2048"},
        {1, 1024, 1024, "1024"}, {2, 8, 4, "4"},          {2, 1, 4, "4"},       {3, 2.7f, 2, "2"},
        {0, 1.5f, 1.5f, "1.50"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(u->setParameter(c.index, c.set), RESULT_OK) << c.set;
        float v = 0;
        char text[16] = {};
        ASSERT_EQ(u->getParameter(c.index, &v, text, 16), RESULT_OK);
        EXPECT_EQ(v, c.stored) << c.index << " " << c.set;
        EXPECT_STREQ(text, c.text) << c.index << " " << c.set;
    }
    EXPECT_EQ(pitchOf(u)->channelCount, 2); // the fixed count set last
}

TEST(PitchShift, QuietChannelGivesZerosAndKeepsItsState)
{
    EffectSystem s;
    DSPI* u = s.make(11);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->setParameter(3, 2), RESULT_OK);
    runEffect(u, noise(2 * 4096), 2, 512);
    DSPPitchShift* e = pitchOf(u);
    const std::vector<uint8_t> before = bytesOf(e->channels[0]);
    // Left sums to 512 x 1.5e-6 < 0.001 in magnitude; right is loud.
    std::vector<float> in = noise(2 * 512);
    for (size_t f = 0; f < 512; ++f)
        in[2 * f] = (f & 1) ? 1.5e-6f : -1.5e-6f;
    std::vector<float> out = runEffect(u, in, 2, 512);
    bool rightMoved = false;
    for (size_t f = 0; f < 512; ++f) {
        ASSERT_EQ(out[2 * f], 0.0f) << f;
        rightMoved |= out[2 * f + 1] != 0.0f;
    }
    EXPECT_TRUE(rightMoved);
    EXPECT_EQ(bytesOf(e->channels[0]), before);
}

TEST(PitchShift, MoreChannelsThanTheArrayPassUnchanged)
{
    EffectSystem s;
    DSPI* u = s.make(11);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->setParameter(3, 1), RESULT_OK);
    ASSERT_EQ(u->setParameter(0, 2.0f), RESULT_OK);
    const std::vector<float> in = noise(2 * 8192);
    EXPECT_EQ(runEffect(u, in, 2, 1024), in);
    // The same unit shifts a mono signal: the array was not the problem.
    const std::vector<float> mono = noise(8192);
    EXPECT_NE(runEffect(u, mono, 1, 1024), mono);
}

TEST(PitchShift, NewSizeClearsEveryChannelNewPitchOnlyThePhases)
{
    EffectSystem s;
    DSPI* u = s.make(11);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->setParameter(3, 2), RESULT_OK);
    DSPPitchShift* e = pitchOf(u);
    runEffect(u, noise(2 * 5000), 2, 500);

    // A new pitch: queues and accumulator stay; each channel clears its phases at its next block.
    std::vector<std::vector<uint8_t>> kept;
    for (int c = 0; c < 2; ++c) {
        ASSERT_FALSE(allZero(e->channels[c].sumPhase, 513)) << c;
        kept.push_back(bytesOf(e->channels[c]));
    }
    ASSERT_EQ(u->setParameter(0, 1.25f), RESULT_OK);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(bytesOf(e->channels[c]), kept[size_t(c)]) << "set-parameter leaves the channel to the read";
    runEffect(u, {0.5f, -0.5f}, 2, 1); // one frame: no hop runs
    for (int c = 0; c < 2; ++c) {
        const PitchShiftChannel& ch = e->channels[c];
        EXPECT_TRUE(allZero(ch.lastPhase, 2052)) << c;
        EXPECT_TRUE(allZero(ch.sumPhase, 2052)) << c;
        EXPECT_FALSE(allZero(ch.accum, 1024)) << c;
        const PitchShiftChannel& old = *reinterpret_cast<const PitchShiftChannel*>(kept[size_t(c)].data());
        EXPECT_EQ(std::memcmp(ch.input, old.input, sizeof(float) * size_t(old.position)), 0) << c;
        EXPECT_EQ(std::memcmp(ch.accum, old.accum, sizeof ch.accum), 0) << c;
        EXPECT_EQ(ch.position, old.position + 1) << c;
    }

    // A new size: every channel back to its start.
    ASSERT_EQ(u->setParameter(1, 2048), RESULT_OK);
    const PitchShiftChannel clean{};
    for (int c = 0; c < 2; ++c) {
        PitchShiftChannel now = e->channels[c];
        now.pitchSeen = 0;
        EXPECT_EQ(std::memcmp(&now, &clean, sizeof now), 0) << c;
    }
}

// A reset clears the channels that ran and leaves the ones that never did as clean as they
// were made: after it every channel matches a new one.
TEST(PitchShift, ResetLeavesEveryChannelAsNew)
{
    EffectSystem s;
    DSPI* u = s.make(11);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->setParameter(3, 4), RESULT_OK);
    DSPPitchShift* e = pitchOf(u);
    ASSERT_EQ(e->channelCount, 4);
    runEffect(u, noise(2 * 5000), 2, 500); // channels 2 and 3 never run
    ASSERT_NE(e->channels[0].position, 0);
    ASSERT_FALSE(allZero(e->channels[1].accum, 1024));
    ASSERT_EQ(u->setParameter(0, 1.5f), RESULT_OK); // a new pitch serial the reset must take
    ASSERT_EQ(u->reset(), RESULT_OK);
    PitchShiftChannel clean{};
    clean.pitchSeen = e->pitchSerial.load();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(std::memcmp(&e->channels[c], &clean, sizeof clean), 0) << c;
    // Run again from the reset state: the output matches a new unit's.
    DSPI* fresh = s.make(11);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->setParameter(3, 4), RESULT_OK);
    ASSERT_EQ(fresh->setParameter(0, 1.5f), RESULT_OK);
    const std::vector<float> in = noise(2 * 3000);
    EXPECT_EQ(runEffect(u, in, 2, 500), runEffect(fresh, in, 2, 500));
}

} // namespace
