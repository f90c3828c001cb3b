// The tremolo on a DC input of 1.0, so that the output is its gain: the cycle's shape, the
// 128-sample ramp after a change, square edges, spread across channels and a period that
// is not a whole number of samples.
#include "EffectsFixture.h"

#include "audio/dsp/effects/Tremolo.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace SONO;

namespace {

std::vector<float> dc(size_t frames, int channels) { return std::vector<float>(frames * size_t(channels), 1.0f); }

// The default cycle: 0 at the start, 1 half way, back to 0, over `period` samples.
double triangle(double p, double period)
{
    p = std::fmod(p, period);
    double half = period / 2;
    return p < half ? p / half : (period - p) / half;
}

TEST(Tremolo, DefaultsFollowTheTriangle)
{
    EffectSystem s;
    DSPI* u = s.make(21);
    std::vector<float> out = runEffect(u, dc(3 * 9600, 1), 1, 512);
    EXPECT_EQ(effectOf<DSPTremolo>(&u->state)->periodInt, 9600);
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(out[n], triangle(double(n), 9600), 1e-4) << n;
}

TEST(Tremolo, DepthZeroIsTheInput)
{
    EffectSystem s;
    DSPI* u = s.make(21);
    u->setParameter(1, 0.0f);
    for (int channels : {1, 2, 6, 20}) {
        // A channel first used starts at the created gain of 0 and ramps up to 1.
        runEffect(u, noise(size_t(channels) * 128), channels, 128);
        std::vector<float> in = noise(size_t(channels) * 10000, 0.9f);
        std::vector<float> out = runEffect(u, in, channels, 700);
        EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << channels;
    }
}

// After any change every channel moves in a straight line over 128 samples to where the new
// curve is at the end of them; for the depth that point is known: 0.5 + 0.5 x 1128/4800.
TEST(Tremolo, ChangesRampOver128Samples)
{
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {{1, 0.5f}, {0, 7.0f}, {2, 1.0f}, {3, 0.3f}, {4, 0.3f}, {5, 0.5f}, {6, 0.3f}, {7, 1.0f}};
    for (const Case& k : cases) {
        EffectSystem s;
        DSPI* u = s.make(21);
        std::vector<float> before = runEffect(u, dc(1000, 2), 2, 1000);
        ASSERT_EQ(u->setParameter(k.index, k.value), RESULT_OK);
        std::vector<float> out = runEffect(u, dc(1000, 2), 2, 1000);
        for (int c = 0; c < 2; ++c) {
            float g0 = before[999 * 2 + size_t(c)] + 1.0f / 4800; // where the old curve goes on
            float g128 = out[128 * 2 + size_t(c)];
            for (int n = 0; n <= 128; ++n)
                ASSERT_NEAR(out[size_t(n) * 2 + size_t(c)], g0 + (g128 - g0) * float(n) / 128.0f, 2e-6)
                    << "index " << k.index << " channel " << c << " sample " << n;
        }
        if (k.index == 1) {
            EXPECT_NEAR(out[128 * 2], 0.5f + 0.5f * 1128.0f / 4800.0f, 1e-5);
        }
    }
}

// Square 1.0: the gain is 1 - depth or 1, with edges at the duty cycle's quarter points.
TEST(Tremolo, SquareJumpsAtTheEdges)
{
    EffectSystem s;
    DSPI* u = s.make(21);
    u->setParameter(5, 1.0f);
    u->setParameter(1, 0.6f);
    std::vector<float> out = runEffect(u, dc(3 * 9600, 1), 1, 1000);
    for (size_t n = 128; n < out.size(); ++n) {
        size_t p = n % 9600;
        float expected = p >= 2400 && p < 7200 ? 1.0f : 1.0f - 0.6f;
        ASSERT_EQ(out[n], expected) << n;
    }
}

// Stereo with spread 1: the channels sit a quarter cycle either side of the phase, so half a
// cycle apart.
TEST(Tremolo, SpreadPutsStereoHalfACycleApart)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(21);
    u->setParameter(7, 1.0f);
    std::vector<float> out = runEffect(u, dc(3 * 9600, 2), 2, 1000);
    DSPTremolo* e = effectOf<DSPTremolo>(&u->state);
    EXPECT_EQ(e->periodInt, 9600);
    for (size_t n = 128; n < 3 * 9600; ++n) {
        ASSERT_NEAR(out[n * 2], triangle(double(n + 2400), 9600), 1e-4) << n;
        ASSERT_NEAR(out[n * 2 + 1], triangle(double(n + 7200), 9600), 1e-4) << n;
    }
}

TEST(Tremolo, PhaseBackToZeroMovesNothing)
{
    std::vector<float> out[2];
    for (int again = 0; again < 2; ++again) {
        EffectSystem s;
        DSPI* u = s.make(21);
        u->setParameter(6, 0.3f);
        out[again] = runEffect(u, dc(5000, 2), 2, 5000);
        if (again)
            u->setParameter(6, 0.0f);
        std::vector<float> more = runEffect(u, dc(5000, 2), 2, 1000);
        out[again].insert(out[again].end(), more.begin(), more.end());
    }
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0);
}

// 7 Hz: 6857.14 samples a cycle. Each cycle starts at a gain of exactly 0; the extra samples
// keep those starts within one sample of k x period over 70 cycles.
TEST(Tremolo, FractionalPeriodStaysInStep)
{
    EffectSystem s;
    DSPI* u = s.make(21);
    u->setParameter(0, 7.0f);
    const double period = 48000.0 / 7.0;
    std::vector<float> out = runEffect(u, dc(size_t(71 * period), 1), 1, 1024);
    std::vector<size_t> starts;
    for (size_t n = 0; n < out.size(); ++n)
        if (out[n] == 0.0f && (n == 0 || out[n - 1] != 0.0f))
            starts.push_back(n);
    ASSERT_GE(starts.size(), 70u);
    for (size_t k = 0; k < 70; ++k)
        EXPECT_LE(std::fabs(double(starts[k]) - double(k) * period), 1.0) << "cycle " << k;
}

// Channels from the seventeenth on have no state of their own and pass through.
TEST(Tremolo, ChannelsBeyondSixteenPassThrough)
{
    EffectSystem s;
    DSPI* u = s.make(21);
    const int channels = 18;
    std::vector<float> in = noise(size_t(channels) * 4000, 0.9f);
    std::vector<float> out = runEffect(u, in, channels, 512);
    bool modulated = false;
    for (size_t f = 0; f < 4000; ++f) {
        for (int c = 16; c < channels; ++c)
            ASSERT_EQ(out[f * channels + size_t(c)], in[f * channels + size_t(c)]);
        modulated |= out[f * channels] != in[f * channels];
    }
    EXPECT_TRUE(modulated);
}

} // namespace

// The stereo run that ramps both channels side by side against the channel-at-a-time loop,
// with spread channels, a fractional period and changes between blocks (ramps).
TEST(Tremolo, StereoRunEqualsGeneral)
{
    const std::vector<std::pair<int, float>> settings[] = {
        {},
        {{7, 1.0f}, {0, 7.0f}},
        {{7, -0.6f}, {3, 0.4f}, {4, 0.3f}, {5, 0.5f}, {2, 0.7f}, {0, 13.0f}},
    };
    for (const auto& values : settings)
        for (uint32_t block : {1u, 100u, 1024u}) {
            std::vector<float> in = noise(2 * 30000, 0.9f);
            std::vector<float> out[2];
            for (int general = 0; general < 2; ++general) {
                gEffectsForceGeneralPath = general == 1;
                EffectSystem s;
                DSPI* u = s.make(21);
                for (const auto& [index, value] : values)
                    ASSERT_EQ(u->setParameter(index, value), RESULT_OK);
                out[general] = runEffect(u, std::vector<float>(in.begin(), in.begin() + 20000), 2, block);
                u->setParameter(1, 0.4f); // a change between reads ramps both channels
                std::vector<float> rest = runEffect(u, std::vector<float>(in.begin() + 20000, in.end()), 2, block);
                out[general].insert(out[general].end(), rest.begin(), rest.end());
                gEffectsForceGeneralPath = false;
            }
            EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0) << "block " << block;
            EXPECT_NE(std::memcmp(out[0].data(), in.data(), in.size() * 4), 0);
        }
}
