// The surround encoder's kernels, the downmix unit and a system mixing 7.1 into stereo.
#include "AllocationCounter.h"
#include "SonoScene.h"
#include "audio/dsp/downmix/DownmixSurround.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

using namespace SONO;
using namespace SONO::surround;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude and phase (degrees) of the cosine at hz in x[from, to), by least squares.
std::pair<double, double> tone(const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    // Correlating a real cosine with one rotating phasor yields half its amplitude, hence the
    // factor 2 below. The exponent uses the absolute index i, so the phase is relative to x[0] and
    // not to from. The result is exact when the window spans whole cycles, such as multiples of 8
    // samples for 6 kHz at 48 kHz.
    std::complex<double> sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * std::polar(1.0, -2 * kPi * hz * double(i) / rate);
    sum *= 2.0 / double(to - from);
    return {std::abs(sum), std::arg(sum) * 180 / kPi};
}

// Takes amplitudes, not powers: half the amplitude gives -6.02 dB.
double db(double a, double b) { return 20 * std::log10(a / b); }

// Brings an angle into (-180, 180], so that a difference of two phases can be compared with zero:
// 359.8 becomes -0.2, and -180 becomes 180.
double wrapDegrees(double d)
{
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

// Runs the encoder over whole blocks of planes (encoder order) and returns its output planes.
std::vector<std::vector<float>> encodePlanes(const std::vector<std::vector<float>>& in, SurroundSettings settings)
{
    // EXPECT is used here because gtest's ASSERT macros need a function returning void. After a
    // failed init the loop still runs and reports its own errors.
    SURROUND_ENCODER encoder;
    auto states = std::make_unique<SurroundStates>();
    EXPECT_EQ(encoder.init(settings, states.get()), CODE_OK);
    size_t frames = in[0].size();
    // Six planes are returned in every mode, zero-filled first. Input left over after the last
    // whole block is not encoded, so that tail stays zero. Each of the eight input planes must be
    // at least as long as the first.
    std::vector<std::vector<float>> out(6, std::vector<float>(frames));
    for (size_t b = 0; b + kBlock <= frames; b += kBlock) {
        const float* planesIn[8];
        float* planesOut[6];
        for (int c = 0; c < 8; ++c)
            planesIn[c] = in[c].data() + b;
        for (int c = 0; c < 6; ++c)
            planesOut[c] = out[c].data() + b;
        // The same states object goes through all the blocks, since the output of one block
        // depends on what the previous one left there.
        EXPECT_EQ(encoder.encode(planesIn, planesOut, settings, states.get()), CODE_OK);
    }
    return out;
}

// Generates a cosine despite the name: the phase is 0 at sample 0, so tone() on this signal gives
// 0 degrees and any other phase at the output is the encoder's shift.
std::vector<float> sine(size_t frames, double hz, double rate, double amplitude = 1.0)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = float(amplitude * std::cos(2 * kPi * hz * double(i) / rate));
    return x;
}

} // namespace

TEST(SurroundKernels, FastLogarithmAndExponential)
{
    std::mt19937 rng(7);
    // Drawing the exponent rather than the value spreads the inputs evenly over 60 octaves, from
    // 2^-30 to 2^30. The fixed seed repeats the same inputs on each run.
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        float x = std::exp2(exponent(rng));
        worst = std::max(worst, std::fabs(double(fastLog2(x)) - std::log2(double(x))));
    }
    // This bound is absolute, in units of log2: 1e-4 corresponds to about 0.0006 dB of amplitude.
    EXPECT_LT(worst, 1e-4);
    EXPECT_NEAR(fastLog10(1000.0f), 3.0, 1e-3);
    // Whole exponents have to come out exact, so these three use EXPECT_EQ. Fractional ones are
    // allowed 0.5 % below, about 0.04 dB.
    EXPECT_EQ(fastExp2(0.0f), 1.0f);
    EXPECT_EQ(fastExp2(-2.0f), 0.25f);
    EXPECT_EQ(fastExp2(3.0f), 8.0f);
    worst = 0;
    // The step does not divide 1, so the sweep visits many different fractional parts. The error
    // is taken as a ratio because the results run from 2^-20 to 2^20.
    for (float v = -20.0f; v < 20.0f; v += 0.0137f)
        worst = std::max(worst, std::fabs(double(fastExp2(v)) / std::exp2(double(v)) - 1));
    EXPECT_LT(worst, 0.005);
}

// Every routine refuses a block of any length but 256; silence in gives silence out.
TEST(SurroundKernels, BlockLengthIsCheckedAndSilenceStaysSilent)
{
    SURROUND_ENCODER encoder;
    auto states = std::make_unique<SurroundStates>();
    // The calls below borrow members of both states->stereo and states->fiveOne, so the one object
    // is initialised for mode 2 and then for mode 4.
    for (int mode : {2, 4}) {
        SurroundSettings s;
        s.mode = mode;
        ASSERT_EQ(encoder.init(s, states.get()), CODE_OK);
    }
    Spectrum a{}, b{};
    float x[kBlock] = {}, y[kBlock] = {};
    Rotation rotation;
    LowPassState lowPass;
    DelayLine line;
    Envelope env;
    Limiter limiter;
    // Each lambda binds everything except the length, so that one loop can put the same three
    // lengths to every routine. The name is printed when a check fails.
    const std::vector<std::pair<const char*, std::function<int(int)>>> routines = {
        {"analysePair", [&](int n) { return analysePair(states->fiveOne.side, x, x, n, a, b); }},
        {"analyseSingle", [&](int n) { return analyseSingle(states->stereo.centre, x, n, a); }},
        {"synthesisePair", [&](int n) { return synthesisePair(states->fiveOne.synthesis, a, b, x, y, n); }},
        {"rotate", [&](int n) { return rotate(rotation, 90, a, n, 44100); }},
        {"lowPassLfe", [&](int n) { return lowPassLfe(lowPass, x, n, 120, 44100); }},
        {"delay", [&](int n) { return delay(line, x, y, n); }},
        {"envelope", [&](int n) { return envelope(env, x, y, n, 0, 500, -60, 0, 44100); }},
        {"limit", [&](int n) { return limit(limiter, x, n, 1, -6, -0.1f, 0, 500, 44100); }},
        {"addSpectra", [&](int n) { return addSpectra(a, b, a, n); }},
        {"clip", [&](int n) { return clip(x, n, 1); }},
    };
    for (auto& [name, call] : routines) {
        // One sample short and a much shorter block are both refused with the same code, and the
        // refusals must not stop the valid call that follows from succeeding.
        EXPECT_EQ(call(255), CODE_FRAME) << name;
        EXPECT_EQ(call(4), CODE_FRAME) << name;
        EXPECT_EQ(call(kBlock), CODE_OK) << name;
    }
    EXPECT_EQ(initDelay(line, 100), CODE_DELAY);

    // Eight blocks let state carried between blocks show itself. The comparison with 0.0f is
    // exact, so a tiny residue or a NaN fails as well.
    for (int mode : {1, 2, 4}) {
        SurroundSettings s;
        s.mode = mode;
        s.lfeCutoff = 120;
        std::vector<std::vector<float>> silence(8, std::vector<float>(kBlock * 8, 0.0f));
        for (const auto& plane : encodePlanes(silence, s))
            for (float v : plane)
                ASSERT_EQ(v, 0.0f) << "mode " << mode;
    }
}

TEST(SurroundKernels, RotationTurnsTheLowestBinsOnlyPartly)
{
    // Share of the turn applied to bins 0 to 4 at 44.1 kHz; the remainder of each bin passes
    // unturned. Bin 2 turned by 60 degrees gives 0.65 * (0.5 + 0.866i) + 0.35 = 0.675 + 0.563i,
    // while bin 0 is left as it was.
    const double v44[5] = {0, 0.3, 0.65, 0.9, 0.98};
    Rotation r;
    // The rotation starts at 0 degrees and is asked for 60 in the very next call. The full 60 is
    // expected at once, so a change of angle is not spread over several blocks.
    initRotation(r, 0);
    Spectrum x;
    // With 1 + 0i in every bin, the output of a bin is the factor that was applied to it.
    for (int k = 0; k < kBlock; ++k) {
        x.re[k] = 1;
        x.im[k] = 0;
    }
    ASSERT_EQ(rotate(r, 60, x, kBlock, 44100), CODE_OK);
    const std::complex<double> turn = std::polar(1.0, 60 * kPi / 180);
    for (int k = 0; k < kBlock; ++k) {
        std::complex<double> want = k < 5 ? v44[k] * turn + (1 - v44[k]) : turn;
        EXPECT_NEAR(x.re[k], want.real(), 1e-6) << k;
        EXPECT_NEAR(x.im[k], want.imag(), 1e-6) << k;
    }
    // Angles beyond a quarter turn are held at it.
    ASSERT_EQ(rotate(r, 135, x, kBlock, 48000), CODE_OK);
    EXPECT_FLOAT_EQ(r.degrees, 90.0f);
    // An unsupported rate is reported here as CODE_STATE, whereas the encoder's init answers
    // CODE_RATE for the same 22050.
    EXPECT_EQ(rotate(r, 90, x, kBlock, 22050), CODE_STATE);
    EXPECT_EQ(rotate(r, 90, x, 4, 44100), CODE_FRAME);
}

TEST(SurroundKernels, EncoderRefusesSettingsInOrder)
{
    SURROUND_ENCODER encoder;
    auto states = std::make_unique<SurroundStates>();
    // The first row is wrong in all four respects and the later ones repair them one at a time, so
    // the codes reveal the order of the checks: mode, rate, frame size, state. Reordering the
    // checks in init would break these rows.
    struct Case {
        int mode, rate, frame;
        bool state;
        int code;
    } cases[] = {
        {0, 22050, 128, false, CODE_MODE}, {3, 44100, 256, true, CODE_MODE},   {5, 44100, 256, true, CODE_MODE},
        {2, 22050, 128, false, CODE_RATE}, {2, 44100, 128, false, CODE_FRAME}, {2, 44100, 256, false, CODE_STATE},
        {1, 32000, 256, true, CODE_OK},    {2, 48000, 256, true, CODE_OK},     {4, 44100, 256, true, CODE_OK},
    };
    for (const Case& c : cases) {
        SurroundSettings s;
        s.mode = c.mode;
        s.sampleRate = c.rate;
        s.frameSize = c.frame;
        EXPECT_EQ(encoder.init(s, c.state ? states.get() : nullptr), c.code) << c.mode << " " << c.rate;
    }
}

// Mode 2 at 48 kHz, a cosine on bin 64 (6 kHz) in one channel at a time; measured after the
// limiter's first 50 ms. Expected level (dB) and phase (degrees) of each output.
TEST(SurroundKernels, StereoModePlacesEachChannelWithItsShiftAndGain)
{
    const double rate = 48000, hz = 6000;
    const size_t frames = kBlock * 80;
    // In each two-sided row the powers of left and right add up to about 1: for side left,
    // 10^-0.064 + 10^-0.864 = 0.863 + 0.137. The sides differ by 8 dB between outputs, the back
    // pair by 4.8 dB, and the centre is equal in both.
    struct Case {
        int plane;
        double leftDb, leftPhase, rightDb, rightPhase; // NAN: silent
    } cases[] = {
        {0, 0.0, -22.5, NAN, 0},      // front left
        {1, NAN, 0, 0.0, 22.5},       // front right
        {4, -0.64, -90, -8.64, 90},   // side left
        {5, -8.64, -90, -0.64, 90},   // side right
        {6, -1.24, -90, -6.04, 90},   // back left, cross-fed at -4.8 dB
        {2, -3.0, 0, -3.0, 0},        // centre
    };
    for (const Case& c : cases) {
        // Only one plane carries signal and encodePlanes builds a fresh encoder for each case, so
        // whatever reaches an output comes from that plane alone.
        std::vector<std::vector<float>> in(8, std::vector<float>(frames, 0.0f));
        in[c.plane] = sine(frames, hz, rate);
        SurroundSettings s;
        s.mode = 2;
        s.sampleRate = int(rate);
        auto out = encodePlanes(in, s);
        // The output is the input 256 samples late: compare against the input's own phase.
        std::vector<float> late[2];
        for (int ch = 0; ch < 2; ++ch)
            late[ch].assign(out[ch].begin() + kBlock, out[ch].end());
        // Skips 2880 samples, past the limiter's first 2400. The window up to 20224 is 17344
        // samples, or 2168 whole cycles of 8, so tone() sees no partial cycle.
        const size_t from = size_t(0.06 * rate), to = frames - kBlock;
        const double expect[2][2] = {{c.leftDb, c.leftPhase}, {c.rightDb, c.rightPhase}};
        for (int ch = 0; ch < 2; ++ch) {
            auto [amplitude, phase] = tone(late[ch], from, to, hz, rate);
            // A silent output has no meaningful phase, so only its level is checked: below 1e-4,
            // which is -80 dB.
            if (std::isnan(expect[ch][0])) {
                EXPECT_LT(amplitude, 1e-4) << "plane " << c.plane << " channel " << ch;
                continue;
            }
            EXPECT_NEAR(db(amplitude, 1.0), expect[ch][0], 0.05) << "plane " << c.plane << " channel " << ch;
            EXPECT_NEAR(wrapDegrees(phase - expect[ch][1]), 0.0, 0.5) << "plane " << c.plane << " channel " << ch;
        }
    }
}

// The limiter's envelope starts at 0 dB and falls 60 dB per 500 ms towards the mixer's levels,
// which lie far below its 2^31 full scale: while it is above -6 dB the gain is half the excess,
// so the first output (one block late) is cut by about 2.7 dB and nothing after 50 ms.
TEST(SurroundKernels, LimiterTouchesOnlyTheFirstFiftyMilliseconds)
{
    const double rate = 48000, hz = 6000;
    const size_t frames = kBlock * 40;
    std::vector<std::vector<float>> in(8, std::vector<float>(frames, 0.0f));
    in[0] = sine(frames, hz, rate);
    SurroundSettings s;
    s.mode = 2;
    s.sampleRate = int(rate);
    // The two runs differ only in the limiter flag, so dividing their outputs cancels the
    // encoder's own gain and phase and leaves the limiter's gain.
    auto limited = encodePlanes(in, s);
    s.limiter = false;
    auto plain = encodePlanes(in, s);
    int checked = 0;
    for (size_t i = kBlock; i < frames; ++i) {
        // Near a zero crossing the ratio of two small numbers is unreliable. Once steady, the tone
        // takes magnitudes of about 0.92 and 0.38 in turn, so roughly half the samples remain; the
        // count after the loop guards against skipping nearly all of them.
        if (std::fabs(plain[0][i]) < 0.5f)
            continue;
        // At i = 256 the envelope is -60 * 257 / 24000 = -0.64 dB, so the gain is (-6 + 0.64) / 2
        // = -2.68 dB. It reaches -6 dB at 2400 samples, which is 50 ms, and the expected gain is 0
        // from there on.
        double envelope = -60.0 * double(i + 1) / (0.5 * rate);
        double want = envelope > -6 ? (-6 - envelope) / 2 : 0;
        ASSERT_NEAR(db(limited[0][i] / plain[0][i], 1), want, 0.06) << i;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    EXPECT_NEAR(db(limited[0][kBlock] / plain[0][kBlock], 1), -2.68, 0.06);
}

// Mode 4: the front four pass through exactly one block late; with only the side pair and no
// limiter the surround pair is the pair transform's round trip.
TEST(SurroundKernels, FiveOneModeDelaysTheFrontAndKeepsTheSidesWhole)
{
    const size_t frames = kBlock * 16;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<std::vector<float>> in(8, std::vector<float>(frames, 0.0f));
    for (int c : {0, 1, 2, 3})
        for (float& v : in[c])
            v = noise(rng);
    // Band-limited sides: the transform drops the Nyquist bin.
    for (int c : {4, 5})
        for (int tone = 1; tone <= 40; ++tone) {
            // The modulo keeps each partial between 20 and 15020 Hz, well under the 22050 Hz
            // Nyquist limit. The 21st, for example, is 16449.3 - 15000 + 20 = 1469.3 Hz.
            auto s = sine(frames, std::fmod(37.3 * tone * tone, 15000.0) + 20, 44100, noise(rng) * 0.1);
            for (size_t i = 0; i < frames; ++i)
                in[c][i] += s[i];
        }
    SurroundSettings s;
    s.mode = 4;
    s.limiter = false;
    auto out = encodePlanes(in, s);
    for (int c = 0; c < 4; ++c) {
        for (size_t i = 0; i < kBlock; ++i)
            ASSERT_EQ(out[c][i], 0.0f);
        for (size_t i = kBlock; i < frames; ++i)
            ASSERT_EQ(out[c][i], in[c][i - kBlock]) << c << " " << i;
    }
    for (int c : {4, 5}) {
        double signal = 0, error = 0;
        // The surround pair is compared with the input one block earlier, so it must stay in step
        // with the front four. Gain errors, swapped sides and wrong polarity all count as error,
        // and 90 dB allows it a billionth of the signal's energy.
        for (size_t i = 2 * kBlock; i < frames; ++i) {
            signal += double(in[c][i - kBlock]) * in[c][i - kBlock];
            double e = double(out[c][i]) - in[c][i - kBlock];
            error += e * e;
        }
        EXPECT_GT(10 * std::log10(signal / error), 90.0) << c;
    }
}

TEST(DownmixSurround, InitChecksLengthRateAndSpeakerMode)
{
    // The channel count tells how far init got. A length of 1000 (3 * 256 + 232) or speaker mode 6
    // is refused with the count still 0; the rate of 22050 fails later, when the count is already
    // 2.
    struct Case {
        int length, rate, speakerMode;
        Result result;
        int outputs;
    } cases[] = {
        {1000, 44100, 2, ERR_INVALID_PARAM, 0}, {4096, 44100, 2, RESULT_OK, 2}, {4096, 48000, 5, RESULT_OK, 6},
        {4096, 22050, 2, ERR_OUTPUT_INIT, 2},   {4096, 44100, 6, ERR_INVALID_PARAM, 0},
    };
    for (const Case& c : cases) {
        auto d = std::make_unique<DownmixSurround>();
        EXPECT_EQ(d->init(c.length, c.rate, c.speakerMode), c.result) << c.length << " " << c.rate;
        EXPECT_EQ(d->outputChannels(), c.outputs);
        if (c.result == RESULT_OK) {
            EXPECT_EQ(d->inputChannels(), 8);
            EXPECT_EQ(d->settings().mode, c.speakerMode == 2 ? 2 : 4);
        }
        // Shutdown must succeed after a failed init too.
        EXPECT_EQ(d->shutdown(), RESULT_OK);
    }
}

// 7.1 frames carry the back pair before the side pair: each goes to its own plane. 512 frames
// are two blocks, the same as two calls of 256; a part block is silenced.
TEST(DownmixSurround, EncodeMapsChannelsAndRunsWholeBlocks)
{
    const size_t frames = kBlock * 4;
    std::vector<float> in(frames * 8, 0.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : in)
        v = noise(rng);

    auto five = std::make_unique<DownmixSurround>();
    ASSERT_EQ(five->init(4096, 48000, 5), RESULT_OK);
    // Filled with 7 rather than 0, so that a slot the encoder failed to write would not pass for
    // silence.
    std::vector<float> out(frames * 6, 7.0f);
    ASSERT_EQ(five->encode(in.data(), out.data(), uint32_t(frames)), RESULT_OK);
    // Front four pass one block late, in their interleaved slots.
    for (size_t i = kBlock; i < frames; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(out[i * 6 + c], in[(i - kBlock) * 8 + c]);

    auto whole = std::make_unique<DownmixSurround>();
    auto split = std::make_unique<DownmixSurround>();
    ASSERT_EQ(whole->init(4096, 44100, 2), RESULT_OK);
    ASSERT_EQ(split->init(4096, 44100, 2), RESULT_OK);
    std::vector<float> a(512 * 2), b(512 * 2);
    ASSERT_EQ(whole->encode(in.data(), a.data(), 512), RESULT_OK);
    ASSERT_EQ(split->encode(in.data(), b.data(), 256), RESULT_OK);
    ASSERT_EQ(split->encode(in.data() + 256 * 8, b.data() + 256 * 2, 256), RESULT_OK);
    // Exact equality: how the blocks are grouped into calls must not alter a single sample, which
    // requires the state to carry over between calls just as it does within one.
    EXPECT_EQ(a, b);

    // 300 frames are one block and 44 frames over. Those 44 are written as zeros and the call
    // still succeeds; with 100 frames there is no whole block, so everything is zero.
    std::vector<float> part(300 * 2, 7.0f);
    ASSERT_EQ(whole->encode(in.data(), part.data(), 300), RESULT_OK);
    for (size_t i = 256 * 2; i < part.size(); ++i)
        ASSERT_EQ(part[i], 0.0f) << i;
    std::vector<float> small(100 * 2, 7.0f);
    ASSERT_EQ(whole->encode(in.data(), small.data(), 100), RESULT_OK);
    EXPECT_EQ(small, std::vector<float>(200, 0.0f));

    // Interleaved side left (6) folds into the left at +8 dB over the right; back left (4) at +4.8 dB.
    const struct {
        // Interleaved channel 6 ends up in encoder plane 4 and channel 4 in plane 6. Mixing up the
        // two pairs would swap the expected 8.0 and 4.8 dB.
        int channel;
        double leftOverRight;
    } sides[] = {{6, 8.0}, {4, 4.8}};
    for (const auto& side : sides) {
        auto d = std::make_unique<DownmixSurround>();
        ASSERT_EQ(d->init(4096, 48000, 2), RESULT_OK);
        const size_t n = kBlock * 40;
        std::vector<float> mix(n * 8, 0.0f), stereo(n * 2);
        auto s = sine(n, 6000, 48000, 0.25);
        for (size_t i = 0; i < n; ++i)
            mix[i * 8 + side.channel] = s[i];
        ASSERT_EQ(d->encode(mix.data(), stereo.data(), uint32_t(n)), RESULT_OK);
        std::vector<float> left(n), right(n);
        for (size_t i = 0; i < n; ++i) {
            left[i] = stereo[i * 2];
            right[i] = stereo[i * 2 + 1];
        }
        // Starts after 100 ms, beyond the limiter's 50 ms and the one block of delay. The input
        // level of 0.25 cancels in the ratio.
        double l = tone(left, 4800, n, 6000, 48000).first, r = tone(right, 4800, n, 6000, 48000).first;
        EXPECT_NEAR(db(l, r), side.leftOverRight, 0.05) << side.channel;
    }
}

TEST(DownmixSurround, EncodeAllocatesNothing)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    for (int speakerMode : {SPEAKERMODE_STEREO, SPEAKERMODE_5POINT1}) {
        auto d = std::make_unique<DownmixSurround>();
        ASSERT_EQ(d->init(4096, 44100, speakerMode), RESULT_OK);
        std::vector<float> in(1024 * 8, 0.25f), out(1024 * 6);
        // The counters are read after init and after both vectors exist, so only allocations made
        // by encode itself can change them. The output has room for six channels and so serves
        // both speaker modes.
        long news = gNews.load(), allocs = gAllocs.load();
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(d->encode(in.data(), out.data(), 1024), RESULT_OK);
        EXPECT_EQ(gNews.load(), news);
        EXPECT_EQ(gAllocs.load(), allocs);
    }
    // Takes the counting callbacks out again, as they would otherwise stay in force for tests run
    // later in this process.
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

namespace {

struct DownmixSystem : ::testing::Test {
    void TearDown() override
    {
        // The pointer is still null when System_Create failed or start was never called.
        if (sys)
            sys->release();
    }
    Result start(int block, const std::string& path)
    {
        // The output type, format, buffer size and speaker mode are set before init, which
        // receives the path of the WAV file as its driver data.
        EXPECT_EQ(System_Create(&sys), RESULT_OK);
        SystemI::validate(sys, &si);
        EXPECT_EQ(sys->setOutput(OUTPUT_WAVWRITER_NRT), RESULT_OK);
        EXPECT_EQ(sys->setSoftwareFormat(48000, 5, 2, 0, 1), RESULT_OK);
        EXPECT_EQ(sys->setDSPBufferSize(block, 4), RESULT_OK);
        EXPECT_EQ(sys->setSpeakerMode(SPEAKERMODE_STEREO), RESULT_OK);
        return sys->init(8, INIT_SURROUND_DOWNMIX, const_cast<char*>(path.c_str()));
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
};

} // namespace

// A mono sound on side left only: the mix runs in 7.1, the file holds two channels with the
// left 8 dB above the right.
TEST_F(DownmixSystem, StereoOutputMixesSevenOneThroughTheEncoder)
{
    std::string path = sonotest::tempPath("downmix.wav");
    ASSERT_EQ(start(1024, path), RESULT_OK);
    int mode = 0;
    // start() asked for stereo, yet the mixer reports 7.1: the flag passed to init widens the mix
    // to 8 channels while 2 are delivered.
    ASSERT_EQ(si->getSpeakerMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, SPEAKERMODE_7POINT1);
    EXPECT_EQ(si->outputChannels(), 8);
    EXPECT_EQ(si->deliveredChannels(), 2);

    ASSERT_NO_FATAL_FAILURE(sonotest::sideLeftSineThenRelease(sys, si, 20));

    std::vector<uint8_t> d = sonotest::readAll(path);
    // The exact size matters, since the sample data is read from offset 68 on. 20 * 1024 frames of
    // 8 bytes and 68 bytes before them make 163908.
    ASSERT_EQ(d.size(), 68u + 20u * 1024u * 8u); // 20 blocks of two float channels
    EXPECT_EQ(vossik::LoadLE16(&d[22]), 2); // channels in the format chunk
    size_t frames = (d.size() - 68) / 8;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Copied bytewise because the buffer is plain bytes and must not be read through a float
        // pointer.
        std::memcpy(&left[i], &d[68 + i * 8], 4);
        std::memcpy(&right[i], &d[68 + i * 8 + 4], 4);
    }
    size_t from = 4800, to = std::min<size_t>(frames, 40000);
    double l = tone(left, from, to, 1000, 48000).first, r = tone(right, from, to, 1000, 48000).first;
    // Makes sure there is a real signal before the ratio is judged, as a ratio between two
    // near-silent channels would prove nothing.
    EXPECT_GT(l, 0.1);
    EXPECT_NEAR(db(l, r), 8.0, 0.3);
    std::remove(path.c_str());
}

TEST_F(DownmixSystem, MixBlocksThatAreNotWholeEncoderBlocksAreRefused)
{
    // 1000 leaves 232 frames after three encoder blocks, while the 1024 of the test above is
    // exactly four. After the refusal the system must still report stereo, not a half-applied 7.1.
    EXPECT_EQ(start(1000, sonotest::tempPath("downmix_refused.wav")), ERR_INVALID_PARAM);
    int mode = 0;
    ASSERT_EQ(si->getSpeakerMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, SPEAKERMODE_STEREO);
    EXPECT_EQ(si->deliveredChannels(), 2);
}
