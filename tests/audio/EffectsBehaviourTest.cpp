// What each effect computes: unrolled against general paths, glides, limits, the
// normaliser's envelope, the distortion curve on both paths, the compressor's envelope and
// the oscillator's waveforms.
#include "EffectsFixture.h"

#include "audio/dsp/effects/Dynamics.h"
#include "audio/dsp/effects/Oscillator.h"
#include "audio/dsp/effects/ParamEq.h"
#include "audio/dsp/effects/ResonantFilters.h"
#include "audio/dsp/effects/SimpleFilters.h"

#include <cmath>
#include <cstring>

using namespace SONO;

namespace {

// Sets gEffectsForceGeneralPath for one scope.
struct GeneralPath {
    // The flag is global and the destructor sets it to false instead of restoring the earlier
    // value, so these scopes must not be nested.
    explicit GeneralPath(bool on) { gEffectsForceGeneralPath = on; }
    ~GeneralPath() { gEffectsForceGeneralPath = false; }
};

// ---- unrolled paths ----

TEST(EffectPaths, UnrolledEqualsGeneralOnNoise)
{
    struct Setting {
        int type, index;
        float value;
    };
    // Each setting moves its effect away from passing the input through, which the second
    // comparison below relies on.
    const Setting settings[] = {{10, 2, 2.5f}, {5, 0, 700}, {3, 0, 1200}, {19, 0, 900}, {4, 1, 60}, {17, 0, -20}};
    for (const Setting& st : settings)
        for (int channels : {1, 2, 6, 8})
            for (uint32_t block : {1u, 7u, 333u}) {
                // 2001 is a multiple of neither 7 nor 333, so cutting by those block sizes leaves
                // a last block of 6 or 3 frames.
                std::vector<float> in = noise(size_t(channels) * 2001);
                std::vector<float> out[2];
                for (int general = 0; general < 2; ++general) {
                    // A fresh system for each pass gives both paths the same starting state; a
                    // reused unit would carry history from the first pass into the second.
                    EffectSystem s;
                    DSPI* u = s.make(st.type);
                    ASSERT_EQ(u->setParameter(st.index, st.value), RESULT_OK);
                    GeneralPath g(general == 1);
                    out[general] = runEffect(u, in, channels, block);
                }
                // Compares bits, not values, so even 0.0 against -0.0 counts as a difference
                // between the paths.
                EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0)
                    << "type " << st.type << " channels " << channels << " block " << block;
                // Without this, two paths that both merely copied the input would pass the
                // comparison above.
                EXPECT_NE(std::memcmp(out[0].data(), in.data(), in.size() * 4), 0) << "the filter ran";
            }
}

// ---- equaliser ----

TEST(ParamEq, CentreLimitedByRate)
{
    struct Case {
        int rate;
        float set, stored;
    };
    // The stored centre is the smaller of the set value and half the rate less 100: 44100 / 2 -
    // 100 = 21950 and 32000 / 2 - 100 = 15900, while at 48000 the limit of 23900 leaves 22000
    // alone.
    const Case cases[] = {{44100, 22000, 21950}, {48000, 22000, 22000}, {32000, 20000, 15900}, {44100, 1000, 1000}};
    for (const Case& c : cases) {
        EffectSystem s(c.rate);
        DSPI* u = s.make(10);
        ASSERT_EQ(u->setParameter(0, c.set), RESULT_OK);
        float v = 0;
        u->getParameter(0, &v, nullptr, 0);
        EXPECT_EQ(v, c.stored) << c.rate;
    }
}

// A change between blocks takes effect at the next block's first frame, history carried:
// against a double-precision direct form I whose coefficients switch at that frame.
TEST(ParamEq, ChangeBetweenBlocksKeepsHistory)
{
    EffectSystem s;
    DSPI* u = s.make(10);
    u->setParameter(0, 1000);
    u->setParameter(2, 2.0f);
    std::vector<float> in = noise(4000);
    // A multiple of the block size of 500, so the first run ends on a whole block and the
    // reference switches on the same frame as the unit.
    const uint32_t at = 1500;
    std::vector<float> a(in.begin(), in.begin() + at), b(in.begin() + at, in.end());
    std::vector<float> out = runEffect(u, a, 1, 500);
    u->setParameter(0, 3000);
    u->setParameter(1, 2.0f);
    std::vector<float> rest = runEffect(u, b, 1, 500);
    out.insert(out.end(), rest.begin(), rest.end());

    // Peaking-filter coefficients divided by a0. Dividing the sine by 2 / B makes alpha sin(w0) *
    // B / 2, so a larger B widens the peak. c[0] to c[2] weigh the input and its history; c[3] and
    // c[4] weigh past outputs and are subtracted below.
    auto coefficients = [](double f0, double B, double A, double c[5]) {
        double w0 = 2 * 3.1415927 * f0 / 48000, alpha = std::sin(w0) / (2 / B), a0 = 1 + alpha / A;
        c[0] = (1 + alpha * A) / a0;
        c[1] = -2 * std::cos(w0) / a0;
        c[2] = (1 - alpha * A) / a0;
        c[3] = -2 * std::cos(w0) / a0;
        c[4] = (1 - alpha / A) / a0;
    };
    double k[2][5];
    // Parameter 1 has not been set during the first 1500 frames, so the 1 passed here is also a
    // check of the unit's default bandwidth.
    coefficients(1000, 1, 2, k[0]);
    coefficients(3000, 2, 2, k[1]);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, err = 0, ref = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // The comparison gives index 0 before frame 1500 and 1 from it on. Both sets work on the
        // same x and y history, which is what makes the reference carry it across the change.
        const double* c = k[i >= at];
        double y = c[0] * in[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        // The older value must be moved first; assigning x1 before x2 would lose a sample of
        // history.
        x2 = x1, x1 = in[i], y2 = y1, y1 = y;
        err += (out[i] - y) * (out[i] - y);
        ref += y * y;
    }
    // Error energy relative to the signal's: the difference must stay 100 dB below the reference
    // output.
    EXPECT_LT(std::sqrt(err / ref), 1e-5);
}

// ---- resonant filters ----

TEST(ResonantFilters, CutoffGlidesByOnePercentPlusTen)
{
    for (int type : {5, 3}) {
        EffectSystem s;
        DSPI* u = s.make(type);
        ASSERT_EQ(u->setParameter(0, 20000), RESULT_OK);
        // A reference into the unit's live state, so the loop sees the cutoff move after every
        // run.
        Glide& g = type == 5 ? effectOf<DSPHighPass>(&u->state)->glide : effectOf<DSPLowPass>(&u->state)->glide;
        float expected = 5000;
        // One frame per run makes each step of the glide visible; a longer block would show only
        // its last value.
        std::vector<float> one = noise(1);
        int frames = 0;
        // The frame limit ends the loop if the cutoff never arrives, and the count check after it
        // then fails.
        while (g.cutoff != 20000.0f && frames < 1000) {
            runEffect(u, one, 1, 1);
            ++frames;
            // From 5000 the steps go to 5060, then 5120.6. The comparison is exact, so the float
            // operations and their order matter here.
            float next = expected + (expected / 100.0f + 10.0f);
            expected = next > 20000 ? 20000 : next;
            ASSERT_EQ(g.cutoff, expected) << "type " << type << " frame " << frames;
        }
        // Each step multiplies cutoff + 1000 by 1.01, so going from 6000 to 21000 takes ln 3.5 /
        // ln 1.01 = 125.9, rounded up to 126 frames.
        EXPECT_EQ(frames, 126) << "type " << type;
    }
}

TEST(ResonantFilters, OpenAtTheHighestCutoff)
{
    // The highest cutoff here is half the rate less 10, so 22000 is stored as 15990. Gliding there
    // from 5000 takes about 105 frames, well within the 600 of one run.
    EffectSystem s(32000);
    std::vector<float> in = noise(2 * 600);
    DSPI* high = s.make(5);
    DSPI* low = s.make(3);
    for (DSPI* u : {high, low}) {
        runEffect(u, in, 2, 256); // some history first
        ASSERT_EQ(u->setParameter(0, 22000), RESULT_OK);
        float v = 0;
        u->getParameter(0, &v, nullptr, 0);
        EXPECT_EQ(v, 15990.0f);
        runEffect(u, in, 2, 256); // the glide reaches it
    }
    // Only this third run starts with the glide finished. The fully open high-pass must then give
    // exact zeros and drop its history, and the low-pass must copy its input bit for bit.
    std::vector<float> h = runEffect(high, in, 2, 256);
    for (float x : h)
        ASSERT_EQ(x, 0.0f);
    for (const BiquadHistory& bh : effectOf<DSPHighPass>(&high->state)->history)
        EXPECT_TRUE(bh.x1 == 0 && bh.x2 == 0 && bh.y1 == 0 && bh.y2 == 0);
    std::vector<float> l = runEffect(low, in, 2, 256);
    EXPECT_EQ(std::memcmp(l.data(), in.data(), in.size() * 4), 0);
}

// ---- simple and tracker-style low-pass ----

TEST(LowPassSimple, Coefficient)
{
    // Where the two formulas for A meet. Up to e, A is dt / (dt + 1 / (2 * pi * cutoff)), which at
    // e is 2 / (2 + 1) = 2/3. Above e it rises in a straight line towards 1 at 22000, so 18000
    // gives about 0.80.
    const double e = 48000 / 3.14159265358979323846;
    struct Case {
        double cutoff, A;
    };
    const Case cases[] = {
        {e, 2.0 / 3.0},
        {1000, (1 / 48000.0) / (1 / 48000.0 + 1 / (2 * 3.14159265358979323846 * 1000))},
        {18000, (18000 - e) / ((22000 - e) * 3) + 0.6666667},
        {21999, (21999 - e) / ((22000 - e) * 3) + 0.6666667},
    };
    EffectSystem s;
    for (const Case& c : cases) {
        DSPI* u = s.make(19);
        u->setParameter(0, float(c.cutoff));
        // A is read only after a block has run, so the test does not depend on the set itself
        // computing the coefficients.
        runEffect(u, noise(8), 1, 8);
        DSPLowPassSimple* f = effectOf<DSPLowPassSimple>(&u->state);
        EXPECT_NEAR(f->A, c.A, 1e-6) << c.cutoff;
        EXPECT_EQ(f->C, 1.0f - f->A);
    }
    // At 22000 the filter is fully open and the samples must come through with unchanged bits,
    // here with three channels.
    DSPI* open = s.make(19);
    open->setParameter(0, 22000);
    std::vector<float> in = noise(3 * 100);
    std::vector<float> out = runEffect(open, in, 3, 32);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
}

TEST(ITLowPass, ClosingCutoffs)
{
    EffectSystem s;
    std::vector<float> in = noise(2 * 2000);
    // 20 Hz: the input no longer reaches the output; what is left decays from the history.
    DSPI* a = s.make(4);
    DSPI* b = s.make(4);
    // Both units get the same sound first, so their histories are equal when the cutoff drops.
    for (DSPI* u : {a, b}) {
        u->setParameter(0, 2000);
        runEffect(u, in, 2, 512);
        u->setParameter(0, 20);
    }
    std::vector<float> longer = noise(2 * 20000);
    std::vector<float> outA = runEffect(a, longer, 2, 512);
    // The other unit now gets different noise at a different level. Identical outputs are possible
    // only if the new input has no part in them.
    std::vector<float> outB = runEffect(b, noise(2 * 20000, 0.3f, 999), 2, 512);
    EXPECT_EQ(effectOf<DSPITLowPass>(&a->state)->fg, 0.0f);
    EXPECT_EQ(std::memcmp(outA.data(), outB.data(), outA.size() * 4), 0) << "the input must not count";
    auto peakOf = [&](size_t from) { // over one 20 Hz period
        float p = 0;
        // 48000 / 20 = 2400 frames make one period, times two channels. Searching a whole period
        // keeps the result independent of where in the swing the window starts.
        for (size_t i = from; i < from + 2 * 2400; ++i)
            p = std::max(p, std::fabs(outA[i]));
        return p;
    };
    EXPECT_GT(peakOf(0), 0.0f);
    EXPECT_LT(peakOf(outA.size() - 2 * 2400), 0.1f * peakOf(0));
    // 3 Hz: the coefficients snap closed, the output is silence and the history cleared.
    a->setParameter(0, 3);
    std::vector<float> closed = runEffect(a, in, 2, 512);
    for (float x : closed)
        ASSERT_EQ(x, 0.0f);
    DSPITLowPass* f = effectOf<DSPITLowPass>(&a->state);
    // Applied to y1 and y2, feedback of 2 and -1 would extend the last two outputs as a straight
    // line instead of fading them, so silence depends on the cleared history checked next.
    EXPECT_TRUE(f->fb0 == 2.0f && f->fb1 == -1.0f);
    for (const auto& h : f->history)
        EXPECT_TRUE(h.y1 == 0.0f && h.y2 == 0.0f);
}

// ---- normaliser ----

TEST(Normalize, FadeTimeZeroScalesEachFrame)
{
    struct Case {
        float threshold, maxAmp;
    };
    // In the quiet frames these cases give gains of 1 / 0.1 = 10, 1 / 0.5 = 2, 1000 limited to 3,
    // and 10 limited to 0.5. In the last case the limit holds for louder frames too.
    const Case cases[] = {{0.1f, 20}, {0.5f, 20}, {0.0f, 3}, {0.1f, 0.5f}};
    std::vector<float> in = noise(2 * 400, 0.8f);
    for (int f = 100; f < 110; ++f)
        in[size_t(f) * 2] = in[size_t(f) * 2 + 1] = 0.001f; // quiet frames meet the floor
    for (const Case& c : cases) {
        EffectSystem s;
        DSPI* u = s.make(9);
        u->setParameter(0, 0);
        u->setParameter(1, c.threshold);
        u->setParameter(2, c.maxAmp);
        std::vector<float> out = runEffect(u, in, 2, 128);
        for (size_t f = 0; f < 400; ++f) {
            // The louder channel sets one gain for the whole frame, so the balance between the
            // channels is kept.
            float peak = std::max(std::fabs(in[f * 2]), std::fabs(in[f * 2 + 1]));
            float gain = std::min(c.maxAmp, 1.0f / std::max(c.threshold, peak));
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_FLOAT_EQ(out[f * 2 + ch], in[f * 2 + ch] * gain) << c.threshold << " " << c.maxAmp;
        }
    }
}

TEST(Normalize, FullScaleSilenceAndDecay)
{
    EffectSystem s;
    DSPI* half = s.make(9);
    half->setParameter(2, 0.5f);
    std::vector<float> full(2 * 300, 1.0f);
    // Turns the right channel of every second frame negative, so the peak has to be taken from
    // magnitudes.
    for (size_t i = 1; i < full.size(); i += 4)
        full[i] = -1.0f;
    std::vector<float> out = runEffect(half, full, 2, 100);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], full[i] * 0.5f);

    DSPI* u = s.make(9);
    // Silence has a peak of zero, and the default threshold keeps the division finite; otherwise
    // the output could be NaN instead of 0.
    std::vector<float> silence(2 * 48000, 0.0f);
    for (float x : runEffect(u, silence, 2, 1024))
        ASSERT_EQ(x, 0.0f);
    // After a full-scale frame the default envelope falls by 0.9 in 4.5 s, in a straight line.
    DSPI* d = s.make(9);
    // A single loud frame charges the envelope, so everything after it is pure decay.
    runEffect(d, std::vector<float>{1.0f, 1.0f}, 2, 1);
    DSPNormalize* n = effectOf<DSPNormalize>(&d->state);
    std::vector<float> second(2 * 48000, 0.0f);
    float previous = n->peak;
    for (int t = 1; t <= 5; ++t) {
        runEffect(d, second, 2, 1024);
        // 0.9 over 4.5 s is 0.2 per second: 0.8, 0.6, 0.4, 0.2, and at 5 s the floor of 0.1.
        float expected = std::max(0.1f, 1.0f - 0.2f * float(t));
        EXPECT_NEAR(n->peak, expected, 2e-3) << t << " s";
        EXPECT_LE(n->peak, previous);
        previous = n->peak;
    }
    std::vector<float> half_s(2 * 24000, 0.0f);
    DSPI* d2 = s.make(9);
    runEffect(d2, std::vector<float>{1.0f, 1.0f}, 2, 1);
    for (int i = 0; i < 4; ++i)
        runEffect(d2, second, 2, 4096);
    // Together with the four seconds above, this makes 1 + 192000 + 23000 = 215001 frames, just
    // short of the 216000 in 4.5 s. The next 1100 frames cross that point, after which the peak
    // must equal the floor exactly.
    runEffect(d2, std::vector<float>(2 * 23000, 0.0f), 2, 4096);
    EXPECT_GT(effectOf<DSPNormalize>(&d2->state)->peak, 0.1f) << "not yet at the floor before 4.5 s";
    runEffect(d2, std::vector<float>(2 * 1100, 0.0f), 2, 4096);
    EXPECT_EQ(effectOf<DSPNormalize>(&d2->state)->peak, 0.1f);
}

// ---- distortion ----

TEST(Distortion, CurveOnBothPaths)
{
    EffectSystem s;
    for (int general = 0; general < 2; ++general) {
        GeneralPath g(general == 1);
        // The cases include a mask that selects no present channel, such as 0x2 with mono, where
        // the whole block must be copied. Running 1 to 17 frames covers blocks too short for a
        // vector step as well as uneven remainders.
        for (float level : {0.0f, 0.3f, 0.5f, 0.95f, 1.0f})
            for (int channels : {1, 2, 3})
                for (uint32_t mask : {0xFFFFu, 0x1u, 0x2u, 0x5u})
                    for (uint32_t frames = 1; frames <= 17; ++frames) {
                        DSPI* u = s.make(8);
                        u->setParameter(0, level);
                        std::vector<float> in = noise(size_t(channels) * frames, 1.5f, frames * 7 + channels);
                        std::vector<float> out = runEffect(u, in, channels, frames, mask);
                        float k = distortionFactor(level);
                        for (size_t i = 0; i < in.size(); ++i) {
                            int c = int(i % size_t(channels));
                            if (mask & (1u << c)) {
                                // With k = 0 the curve is the identity, and for any k an input of
                                // 1 stays 1. Beyond full scale it bends but does not clip: x = 1.5
                                // with k = 1 gives 3 / 2.5 = 1.2.
                                double x = in[i], y = x * (1 + k) / (1 + k * std::fabs(x));
                                ASSERT_NEAR(out[i], y, 1e-6 * std::max(1.0, std::fabs(y)))
                                    << "general " << general << " level " << level << " frames " << frames;
                            } else {
                                ASSERT_EQ(std::memcmp(&out[i], &in[i], 4), 0) << "unselected channel " << c;
                            }
                        }
                        u->release();
                        // The unit was just released by hand, so its entry, the last one made,
                        // must leave the system's list too.
                        s.units.pop_back();
                    }
    }
    EXPECT_EQ(distortionFactor(1.0f), 19994.682f);
    float y = 0;
    distortPlain(std::vector<float>{0.001f}.data(), &y, 1, distortionFactor(1.0f));
    // At the highest level even 0.001 is driven near full scale: 0.001 * 19995.682 / (1 +
    // 19.994682) = 0.952.
    EXPECT_NEAR(y, 0.952, 0.001);
}

TEST(Distortion, VectorPathAgreesWithPlain)
{
    // An odd length leaves samples over after whole vector steps, so the tail is compared as well.
    std::vector<float> in = noise(4099, 2.0f);
    for (float level : {0.1f, 0.5f, 0.99f, 1.0f}) {
        float k = distortionFactor(level);
        std::vector<float> a(in.size()), b(in.size());
        distortPlain(in.data(), a.data(), uint32_t(in.size()), k);
        distortVector(in.data(), b.data(), uint32_t(in.size()), k);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6) << i;
    }
}

// ---- compressor ----

TEST(Compressor, AttackFromDC)
{
    for (float attack : {10.0f, 50.0f, 200.0f})
        for (float makeUp : {0.0f, 6.0f}) {
            EffectSystem s;
            DSPI* u = s.make(17);
            u->setParameter(0, -20);
            u->setParameter(1, attack);
            u->setParameter(3, makeUp);
            std::vector<float> out = runEffect(u, std::vector<float>(3000, 1.0f), 1, 1000);
            // k as the unit stores it (a float), the envelope's recurrence solved exactly.
            double k = std::exp(-1000.0f / (48000.0f * attack)), gain = std::pow(10.0f, makeUp / 20.0f);
            // With a threshold of -20 dB, or 0.1, the envelope starts at 0.1 and nears the input
            // as 1 - 0.9 * k^n. The gain 0.1 / envelope is then 1 / (10 - 9 * k^n), falling from
            // almost 1 towards 0.1. The exponent is i + 1 because the envelope moves before the
            // frame is scaled.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], gain / (10 - 9 * std::pow(k, double(i + 1))), 1e-5) << attack << " frame " << i;
        }
}

TEST(Compressor, ThresholdZeroAndMask)
{
    EffectSystem s;
    DSPI* u = s.make(17);
    // The threshold stays at its default of 0 dB, which a sine of peak 1 does not exceed, so only
    // the make-up gain of 10^0.3, about 1.995, may act.
    u->setParameter(3, 6);
    const float gain = std::pow(10.0f, 0.3f);
    std::vector<float> sine(2 * 4800);
    for (size_t f = 0; f < 4800; ++f)
        sine[f * 2] = sine[f * 2 + 1] = std::sin(2 * 3.14159265f * 1000 * float(f) / 48000);
    std::vector<float> out = runEffect(u, sine, 2, 1024);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], sine[i] * gain) << i;

    // Only channel 1 selected: a loud channel 0 passes untouched and lowers nothing.
    DSPI* m = s.make(17);
    m->setParameter(0, -20);
    std::vector<float> in(2 * 2000);
    for (size_t f = 0; f < 2000; ++f) {
        in[f * 2] = (f & 1) ? 1.0f : -1.0f;
        // 0.05 lies below the threshold of 0.1, so this channel must come out exactly as it went
        // in. If channel 0 were heard by the envelope, its full-scale samples would pull this one
        // down.
        in[f * 2 + 1] = 0.05f;
    }
    out = runEffect(m, in, 2, 500, 0x2);
    for (size_t f = 0; f < 2000; ++f) {
        ASSERT_EQ(std::memcmp(&out[f * 2], &in[f * 2], 4), 0);
        ASSERT_EQ(out[f * 2 + 1], 0.05f);
    }
}

// ---- oscillator ----

std::vector<float> oscillate(DSPI* u, uint32_t frames, uint32_t block = 256)
{
    // The silent input only sets the length. The unit keeps its phase from one call to the next,
    // so a second call continues the wave unless a parameter restarts it.
    return runEffect(u, std::vector<float>(frames, 0.0f), 1, block, 0xFFFF, 1);
}

TEST(Oscillator, SineStartsAtZeroAndTypeRestartsPhase)
{
    EffectSystem s;
    DSPI* u = s.make(2);
    std::vector<float> out = oscillate(u, 100);
    EXPECT_EQ(out[0], 0.0f);
    // Nothing has been set yet, so this also checks the defaults: a sine at 220 Hz whose second
    // sample is about 0.0288.
    EXPECT_NEAR(out[1], std::sin(2 * 3.14159265 * 220 / 48000), 1e-6);
    u->setParameter(0, 4); // triangle: starts at 0 going up
    out = oscillate(u, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[1], 0.0f);
    EXPECT_GT(out[2], out[1]);
}

TEST(Oscillator, TriangleTurnRepeatsTheSample)
{
    EffectSystem s;
    DSPI* u = s.make(2);
    u->setParameter(0, 4);
    u->setParameter(1, 1000);
    std::vector<float> out = oscillate(u, 2000);
    int turns = 0;
    // Starts at 2 because the slope before a turn needs two earlier samples.
    for (size_t i = 2; i < out.size(); ++i) {
        float before = out[i - 1] - out[i - 2];
        // Two equal neighbours mark a turn. The slope before them must not be zero, which rules
        // out a plateau of three, and the slope after them must have the opposite sign.
        if (out[i] == out[i - 1]) {
            ++turns;
            ASSERT_NE(before, 0.0f);
            ASSERT_TRUE(i + 1 < out.size());
            EXPECT_EQ(std::signbit(out[i + 1] - out[i]), !std::signbit(before)) << "turns at " << i;
        }
        ASSERT_LE(std::fabs(out[i]), 1.0f);
    }
    // 1 + 1976 / 48 gives 42 turns in integer arithmetic, with one either way allowed for rounding
    // of the step.
    EXPECT_NEAR(turns, 1 + (2000 - 24) / 48, 1); // the first at the top after 24, then one per 1/step samples
}

TEST(Oscillator, FrequencyChangeTurnsSquareUpAndKeepsPhase)
{
    EffectSystem s;
    DSPI* u = s.make(2);
    u->setParameter(0, 1);
    u->setParameter(1, 440);
    // At 440 Hz the square flips about every 109 samples, so 150 lies after the first flip and
    // before the second, and the output is at -1.
    std::vector<float> out = oscillate(u, 150); // past the first flip
    ASSERT_EQ(out.back(), -1.0f);
    DSPOscillator* o = effectOf<DSPOscillator>(&u->state);
    // Copied before the change because running the next frame advances the phase in the unit.
    float phase = o->phase;
    u->setParameter(1, 880);
    EXPECT_EQ(o->direction, -1) << "staged until the next block";
    out = oscillate(u, 1);
    EXPECT_EQ(out[0], 1.0f);
    // The direction was turned up but the phase was not reset: it has moved on by one step at the
    // new frequency, 880 / 48000 = 0.0183.
    EXPECT_NEAR(o->phase, phase + 880.0f / 48000.0f, 1e-6);
}

TEST(Oscillator, NoiseDrawsTheSharedGenerator)
{
    EffectSystem s;
    DSPI* u = s.make(2);
    u->setParameter(0, 5);
    // The generator is shared state, so its seed is fixed first to make the sequence predictable.
    // The first draw leaves 2531011 in the seed, whose upper half is 38.
    gGlobal->randomSeed = 0;
    std::vector<float> out = oscillate(u, 1000);
    EXPECT_EQ(out[0], 38.0f / 16384.0f - 1.0f);
    uint32_t seed = 0;
    for (float x : out) {
        // Unsigned arithmetic wraps at 32 bits, which the recurrence needs. Fifteen bits of the
        // upper half are then scaled to the range from -1 to just under 1.
        seed = seed * 214013u + 2531011u;
        ASSERT_EQ(x, float((seed >> 16) & 0x7FFF) / 16384.0f - 1.0f);
    }
    // Equal seeds at the end show that 1000 frames took exactly 1000 draws, with none skipped or
    // made in addition.
    EXPECT_EQ(gGlobal->randomSeed.load(), seed);
}

} // namespace
