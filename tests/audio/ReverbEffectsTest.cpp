// The room reverb (type 18) and the comb/allpass reverb (type 13) as units: ring sizes,
// staging of sets, the dry path, the channel spread of the taps, the mask reset; the comb
// reverb's derived gains, freeze and parameter text. Spectra and decay times are checked
// against numpy in reverb_oracle_test.py.
#include "EffectsFixture.h"

#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/effects/CombReverb.h"
#include "audio/dsp/effects/SfxReverb.h"

#include <cmath>
#include <cstring>

using namespace SONO;

namespace {

constexpr int kSfx = 18;
constexpr int kComb = 13;

double rms(const std::vector<float>& v, size_t from, size_t to, int channels = 1, int channel = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to; ++f, ++n)
        sum += double(v[f * size_t(channels) + size_t(channel)]) * v[f * size_t(channels) + size_t(channel)];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Runs blocks as the mixer does: the queued updates first.
std::vector<float> pull(EffectSystem& s, DSPI* u, const std::vector<float>& in, int channels, uint32_t block,
                        uint32_t mask = 0xFFFF)
{
    std::vector<float> out(in.size());
    uint32_t frames = uint32_t(in.size() / size_t(channels));
    u->state.speakerMask = mask;
    for (uint32_t at = 0; at < frames; at += block) {
        uint32_t n = std::min(block, frames - at);
        s.si->flushDSPConnectionRequests(true);
        EXPECT_EQ(u->description.read(&u->state, const_cast<float*>(in.data()) + size_t(at) * size_t(channels),
                                      out.data() + size_t(at) * size_t(channels), n, channels, channels),
                  RESULT_OK);
    }
    return out;
}

// A late reverb without reflections and next to no dry signal.
void lateOnly(DSPI* u)
{
    ASSERT_EQ(u->setParameter(0, -10000), RESULT_OK);
    ASSERT_EQ(u->setParameter(1, 0), RESULT_OK);
    ASSERT_EQ(u->setParameter(8, 0), RESULT_OK);
    ASSERT_EQ(u->setParameter(6, -10000), RESULT_OK);
}

std::vector<float> impulse(size_t frames, int channels, int channel = 0, size_t at = 0)
{
    std::vector<float> v(frames * size_t(channels));
    v[at * size_t(channels) + size_t(channel)] = 1.0f;
    return v;
}

} // namespace

TEST(SfxReverb, RingsAndDelaysAt48k)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kSfx);
    ASSERT_NE(u, nullptr);
    const SfxReverbEngine& e = effectOf<DSPSfxReverb>(&u->state)->engine;
    const int delays[8] = {2928, 3865, 5102, 6734, 8889, 11734, 15489, 20445};
    const uint32_t rings[8] = {4096, 4096, 8192, 8192, 16384, 16384, 16384, 32768};
    const int taps[8] = {72, 106, 156, 229, 336, 494, 727, 1068};
    EXPECT_EQ(e.earlyLine().mask + 1, 32768u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(e.late(k).tap.delay, delays[k]) << k;
        EXPECT_EQ(e.late(k).ring.mask + 1, rings[k]) << k;
        EXPECT_EQ(e.late(k).outputDelay, taps[k]) << k;
    }
}

TEST(SfxReverb, DefaultsPassTheDrySignal)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kSfx);
    std::vector<float> in = noise(2 * 48000);
    std::vector<float> out = pull(s, u, in, 2, 1024);
    double wet = 0, dry = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        wet += double(out[i] - in[i]) * (out[i] - in[i]);
        dry += double(in[i]) * in[i];
    }
    EXPECT_LT(10 * std::log10(wet / dry), -100.0);
}

TEST(SfxReverb, LateTailStartsAfterBothDelays)
{
    EffectSystem s(48000, 1);
    DSPI* u = s.make(kSfx);
    lateOnly(u);
    std::vector<float> out = pull(s, u, impulse(48000, 1), 1, 512);
    const size_t onset = size_t((0.02 + 0.04) * 48000); // reflections delay + reverb delay
    for (size_t f = 1; f < onset; ++f)
        ASSERT_LT(std::fabs(out[f]), 1e-5f) << "frame " << f;
    EXPECT_GT(rms(out, onset, onset + 4800), 1e-3);
}

TEST(SfxReverb, SetsApplyWithTheNextBlock)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kSfx);
    float v = 0;
    char text[17];
    ASSERT_EQ(u->setParameter(4, 2.5f), RESULT_OK);
    u->getParameter(4, &v, text, 17);
    EXPECT_EQ(v, 1.0f) << "not applied before the mixer's pass";
    pull(s, u, std::vector<float>(2 * 64), 2, 64);
    u->getParameter(4, &v, text, 17);
    EXPECT_EQ(v, 2.5f);
    EXPECT_STREQ(text, "2.500000");

    ASSERT_EQ(u->setParameter(0, -600), RESULT_OK); // the dry level applies at once
    u->getParameter(0, &v, text, 17);
    EXPECT_EQ(v, -600.0f);
    EXPECT_EQ(u->setParameter(15, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(u->getParameter(15, &v, text, 17), ERR_INVALID_PARAM);
}

TEST(SfxReverb, IntegerParametersRoundHalvesAwayFromZero)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kSfx);
    struct Case {
        int index;
        float set;
        float stored;
        const char* text;
    };
    const Case cases[] = {{1, -100.5f, -101, "-101"}, {1, -100.4f, -100, "-100"}, {8, 100.5f, 101, "101"},
                          {6, 0.5f, 1, "1"},          {13, -2.5f, -3, "-3"},       {2, -0.49f, 0, "0"}};
    for (const Case& c : cases) {
        ASSERT_EQ(u->setParameter(c.index, c.set), RESULT_OK);
        s.si->flushDSPConnectionRequests(true);
        float v = 0;
        char text[17];
        u->getParameter(c.index, &v, text, 17);
        EXPECT_EQ(v, c.stored) << c.index << " " << c.set;
        EXPECT_STREQ(text, c.text);
    }
}

// After a burst shorter than the rings and one longer than the largest, so that the reset
// clears part of each ring and then all of it.
TEST(SfxReverb, MaskOffResetsTheTail)
{
    for (size_t burstFrames : {size_t(4800), size_t(40000)}) {
        EffectSystem s(48000, 2);
        DSPI* u = s.make(kSfx);
        lateOnly(u);
        std::vector<float> burst = noise(2 * burstFrames);
        burst.resize(2 * (burstFrames + 4800));
        std::vector<float> tail = pull(s, u, burst, 2, 960);
        ASSERT_GT(rms(tail, burstFrames, burstFrames + 4800, 2), 1e-3) << "a tail to lose";
        std::vector<float> in = noise(2 * 300, 0.3f, 9);
        std::vector<float> off = pull(s, u, in, 2, 300, 0xFFFC); // no present channel
        EXPECT_EQ(off, in);
        std::vector<float> after = pull(s, u, std::vector<float>(2 * 48000), 2, 960, 0xFFFF);
        EXPECT_LT(rms(after, 0, 48000, 2), 1e-9) << "the tail does not resume, burst " << burstFrames;
    }
}

// Each output channel takes the taps and lines c, c + C, ...: two channels hold what four
// hold in pairs, one what two hold together; above eight channels only the dry part is left.
TEST(SfxReverb, TapsSpreadOverTheChannels)
{
    auto render = [](int channels) {
        EffectSystem s(48000, channels);
        DSPI* u = s.make(kSfx);
        lateOnly(u);
        u->setParameter(6, 0); // reflections too
        return pull(s, u, impulse(12000, channels), channels, 1000);
    };
    std::vector<float> mono = render(1), stereo = render(2), quad = render(4), oct = render(8);
    double worst = 0, level = 0;
    for (size_t f = 0; f < 12000; ++f) {
        worst = std::max(worst, double(std::fabs(stereo[2 * f] - (quad[4 * f] + quad[4 * f + 2]))));
        worst = std::max(worst, double(std::fabs(stereo[2 * f + 1] - (quad[4 * f + 1] + quad[4 * f + 3]))));
        worst = std::max(worst, double(std::fabs(mono[f] - (stereo[2 * f] + stereo[2 * f + 1]))));
        worst = std::max(worst, double(std::fabs(quad[4 * f] - (oct[8 * f] + oct[8 * f + 4]))));
        level = std::max(level, double(std::fabs(oct[8 * f + 7])));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(level, 1e-3) << "channel 7 has its own tap and line";

    EffectSystem s(48000, 9);
    DSPI* u = s.make(kSfx);
    lateOnly(u);
    u->setParameter(0, 0);
    std::vector<float> in = noise(9 * 4000);
    std::vector<float> out = pull(s, u, in, 9, 1000);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-6f) << "nine channels: dry only";
}

// The mono input sums every channel of every frame, the last frame of an odd block included.
TEST(SfxReverb, WideOddBlocksSumEveryFrame)
{
    for (int channels : {6, 8}) {
        std::vector<float> reference;
        for (int c = 0; c < channels; ++c) {
            EffectSystem s(48000, channels);
            DSPI* u = s.make(kSfx);
            lateOnly(u);
            std::vector<float> out = pull(s, u, impulse(1023 * 8, channels, c, 1022), channels, 1023);
            ASSERT_GT(rms(out, 1023, 1023 * 8, channels), 1e-4) << channels << " " << c;
            out.erase(out.begin(), out.begin() + 1023 * channels); // the tail, without the dry impulse
            if (c == 0)
                reference = out;
            else
                EXPECT_EQ(out, reference) << channels << " channels, impulse in channel " << c;
        }
    }
}

// The stereo eight-frame path against the frame-at-a-time paths, bit for bit: between blocks
// every property that moves a tap, a gain, a decay, a damping or the rotations changes (the
// delays down to one sample, where the eight-frame path stands aside), the blocks are now whole
// eights and now not (the paths take turns on one state), and the run is long enough for every
// ring to wrap.
TEST(SfxReverb, EightFramePathEqualsTheFramePaths)
{
    struct SET {
        int block, index;
        float value;
    };
    const SET sets[] = {{2, 4, 2.5f},     {3, 7, 0.05f},   {5, 9, 0.02f},   {6, 11, 40.0f},   {8, 10, 60.0f},
                        {9, 2, -800.0f},  {11, 5, 1.3f},   {12, 6, -200.0f}, {14, 8, 500.0f},  {15, 13, -400.0f},
                        {17, 0, -300.0f}, {20, 4, 0.6f},   {21, 7, 0.3f},   {21, 9, 0.1f},    {23, 11, 100.0f},
                        {26, 10, 0.0f},   {27, 12, 2000.0f}, {30, 11, 0.0f}, {33, 7, 0.0f},    {33, 9, 0.0f},
                        {36, 7, 0.02f},   {36, 9, 0.04f},  {38, 1, -1000.0f}, {40, 4, 20.0f},  {42, 0, 0.0f}};
    const uint32_t lengths[] = {1024, 1024, 1000, 512, 1024, 8, 1024, 1016, 1024, 1023};
    constexpr int kBlocks = 46;
    const auto run = [&](bool simd) {
        setSimdEnabled(simd);
        EffectSystem s(48000, 2);
        DSPI* u = s.make(kSfx);
        EXPECT_EQ(u->setParameter(1, 0), RESULT_OK);
        EXPECT_EQ(u->setParameter(6, 0), RESULT_OK);
        u->state.speakerMask = 3;
        std::vector<float> in = noise(size_t(kBlocks) * 1024 * 2), out(in.size());
        // Silence now and then, so the tails ring on their own.
        for (size_t i = 20000 * 2; i < 26000 * 2; ++i)
            in[i] = 0.0f;
        size_t at = 0;
        for (int b = 0; b < kBlocks; ++b) {
            for (const SET& set : sets)
                if (set.block == b) {
                    EXPECT_EQ(u->setParameter(set.index, set.value), RESULT_OK);
                }
            s.si->flushDSPConnectionRequests(true);
            const uint32_t n = lengths[b % 10];
            EXPECT_EQ(u->description.read(&u->state, in.data() + at * 2, out.data() + at * 2, n, 2, 2), RESULT_OK);
            at += n;
        }
        out.resize(at * 2);
        return out;
    };
    const std::vector<float> lanes = run(true), plain = run(false);
    setSimdEnabled(true);
    ASSERT_EQ(lanes.size(), plain.size());
    size_t first = 0;
    while (first < lanes.size() && std::memcmp(&lanes[first], &plain[first], sizeof(float)) == 0)
        ++first;
    EXPECT_EQ(first, lanes.size()) << "frame " << first / 2 << ": " << lanes[first] << " against " << plain[first];
    EXPECT_GT(rms(lanes, 20500, 25500, 2, 1), 1e-3) << "the tail rings through the silence";
}

TEST(CombReverb, DerivedGains)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kComb);
    ASSERT_NE(u, nullptr);
    const ReverbModel& m = effectOf<DSPReverb>(&u->state)->model;
    EXPECT_FLOAT_EQ(m.feedback, 0.84f);
    EXPECT_FLOAT_EQ(m.damping, 0.2f);
    EXPECT_FLOAT_EQ(m.wet1, 0.99f);
    EXPECT_FLOAT_EQ(m.wet2, 0.0f);
    EXPECT_FLOAT_EQ(m.dry, 1.32f);
    EXPECT_FLOAT_EQ(m.inputGain, 0.015f);
    ASSERT_EQ(u->setParameter(4, 0.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(m.wet1, 0.99f / 2);
    EXPECT_FLOAT_EQ(m.wet2, 0.99f / 2);

    float v = 0;
    char text[17];
    ASSERT_EQ(u->setParameter(0, 0.3f), RESULT_OK);
    u->getParameter(0, &v, text, 17);
    EXPECT_FLOAT_EQ(v, 0.3f);
    EXPECT_STREQ(text, "0.30");
    for (float mode : {0.7f, 0.2f, 0.5f}) {
        ASSERT_EQ(u->setParameter(5, mode), RESULT_OK);
        u->getParameter(5, &v, text, 17);
        EXPECT_EQ(v, mode >= 0.5f ? 1.0f : 0.0f);
        EXPECT_STREQ(text, mode >= 0.5f ? "FREEZE" : "NORMAL");
    }
}

// The unit against a plain frame-at-a-time loop of the same combs and allpasses, in blocks of
// every kind of size (a single frame, runs cut inside a block, several runs), stereo and with
// one side masked off.
TEST(CombReverb, EqualsThePlainLoopWhateverTheBlocks)
{
    const std::vector<float> in = noise(2 * 6000);
    for (uint32_t block : {1u, 300u, 1024u, 6000u})
        for (uint32_t mask : {0x3u, 0x1u, 0x2u}) {
            SCOPED_TRACE(testing::Message() << "block " << block << " mask " << mask);
            EffectSystem s(48000, 2);
            DSPI* u = s.make(kComb);
            ASSERT_NE(u, nullptr);
            ASSERT_EQ(u->setParameter(4, 0.6f), RESULT_OK); // both wet gains in use
            const ReverbModel& m = effectOf<DSPReverb>(&u->state)->model;
            const std::vector<float> out = pull(s, u, in, 2, block, mask);

            const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
            const int allpasses[4] = {556, 441, 341, 225};
            std::vector<float> combLine[2][8], passLine[2][4];
            int combAt[2][8] = {}, passAt[2][4] = {};
            float store[2][8] = {};
            for (int side = 0; side < 2; ++side) {
                for (int i = 0; i < 8; ++i)
                    combLine[side][i].assign(size_t(combs[i] + 23 * side), 0.0f);
                for (int i = 0; i < 4; ++i)
                    passLine[side][i].assign(size_t(allpasses[i] + 23 * side), 0.0f);
            }
            const auto flush = [](float v) { return std::fabs(v) < 1.17549435e-38f ? 0.0f : v; };
            const bool on[2] = {(mask & 1u) != 0, (mask & 2u) != 0};
            for (size_t f = 0; f < in.size() / 2; ++f) {
                const float x = (in[2 * f] + in[2 * f + 1]) * m.inputGain;
                float wet[2] = {};
                for (int side = 0; side < 2; ++side) {
                    if (!on[side])
                        continue;
                    float sum = 0;
                    for (int i = 0; i < 8; ++i) {
                        float& cell = combLine[side][i][size_t(combAt[side][i])];
                        const float y = flush(cell);
                        store[side][i] = flush(y * m.combs[side][i].damp2 + store[side][i] * m.combs[side][i].damp1);
                        cell = x + store[side][i] * m.combs[side][i].feedback;
                        combAt[side][i] = (combAt[side][i] + 1) % int(combLine[side][i].size());
                        sum += y;
                    }
                    for (int i = 0; i < 4; ++i) {
                        float& cell = passLine[side][i][size_t(passAt[side][i])];
                        const float y = flush(cell);
                        cell = sum + y * 0.5f;
                        passAt[side][i] = (passAt[side][i] + 1) % int(passLine[side][i].size());
                        sum = y - sum;
                    }
                    wet[side] = sum;
                }
                for (int side = 0; side < 2; ++side) {
                    const float expected = on[side] ? wet[side] * m.wet1 + wet[1 - side] * m.wet2 + in[2 * f + size_t(side)] * m.dry
                                                    : in[2 * f + size_t(side)];
                    ASSERT_EQ(out[2 * f + size_t(side)], expected) << "frame " << f << " side " << side;
                }
            }
        }
}

// Freeze holds the tail at its level through silence; back to normal, the tail goes on from
// where it was rather than starting from nothing.
TEST(CombReverb, FreezeHoldsTheTail)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(kComb);
    u->setParameter(3, 0.0f); // wet only
    std::vector<float> burst = noise(2 * 4800);
    burst.resize(2 * 9600);
    pull(s, u, burst, 2, 1024);
    ASSERT_EQ(u->setParameter(5, 1.0f), RESULT_OK);
    std::vector<float> held = pull(s, u, std::vector<float>(2 * 96000), 2, 1024);
    const size_t window = 4800;
    double first = rms(held, 0, window, 2);
    ASSERT_GT(first, 1e-3);
    for (size_t at = window; at + window <= 96000; at += window) {
        double level = 20 * std::log10(rms(held, at, at + window, 2) / first);
        EXPECT_LT(std::fabs(level), 1.0) << "window at " << at;
    }
    ASSERT_EQ(u->setParameter(5, 0.0f), RESULT_OK);
    std::vector<float> after = pull(s, u, std::vector<float>(2 * 1024), 2, 1024);
    EXPECT_GT(rms(after, 0, 256, 2), 0.5 * first) << "the tail is kept";
}
