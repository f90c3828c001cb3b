// Spectrum and wave-data queries: the shared FFT against numpy, its edge values, the history
// pool that holds the rings, and the queries of a playing software voice.
#include "SonoScene.h"

#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPFFT.h"
#include "audio/dsp/DSPPools.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <cstdlib>
#include <random>

using namespace SONO;
using namespace sonotest;

namespace {

// Checks spectra at three levels: the FFT by itself, the pool that history rings come from, and a
// voice being mixed. Expected spectra come from a Python script: floats go out through one
// temporary file, the answer returns through another, and maxDifference() reduces the comparison
// to one number for a tolerance. SonoFFT fetches the FFT from gGlobal without creating a system,
// while SonoVoiceQueries plays a sine and mixes blocks by hand. A voice keeps history only from
// its first query on, so a test that wants samples must query, mix, then query again.
void writeFloats(const std::string& path, const std::vector<float>& v)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(v.data(), sizeof(float), v.size(), f);
    std::fclose(f);
}

// numpy's answer for the floats `in` (tests/audio/spectrum_oracle.py MODE [ARG] IN OUT).
std::vector<float> oracle(const std::string& modeAndArg, const std::vector<float>& in)
{
    const std::string inPath = tempPath("spectrum_in.f32"), outPath = tempPath("spectrum_out.f32");
    writeFloats(inPath, in);
    // Without this, a script that fails could leave an earlier call's output here to be read as
    // this call's answer.
    std::remove(outPath.c_str());
    const std::string cmd = std::string("/usr/bin/python3 ") + VOSSIK_SOURCE_DIR + "/tests/audio/spectrum_oracle.py " +
                            modeAndArg + " " + inPath + " " + outPath;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a vector.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<uint8_t> bytes = readAll(outPath);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// numpy's N / 2 values of the frames `in` under each window, 0 to 5, from one start of the oracle.
std::vector<std::vector<float>> oracleEveryWindow(const std::vector<float>& in)
{
    const std::vector<float> all = oracle("spectra", in);
    const size_t half = in.size() / 2;
    std::vector<std::vector<float>> out;
    EXPECT_EQ(all.size(), half * 6);
    // The answer holds the six windows back to back: 128 frames give 64 values each, so window 5
    // takes 320 to 383. The size test stops a short answer from being read past its end.
    for (size_t window = 0; window < 6 && (window + 1) * half <= all.size(); ++window)
        out.emplace_back(all.begin() + long(window * half), all.begin() + long((window + 1) * half));
    // Pads with empty vectors after a short answer, so callers may still index windows 0 to 5;
    // maxDifference() then reports the size mismatch.
    out.resize(6);
    return out;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    EXPECT_EQ(a.size(), b.size());
    // Vectors of different sizes start at 1e9, so the caller's tolerance check fails even if the
    // values they share agree.
    float worst = a.size() == b.size() ? 0.0f : 1e9f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

class SonoFFT : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* p = nullptr;
        ASSERT_EQ(gGlobal->getSharedFFT(&p), RESULT_OK);
        fft = static_cast<DSPFFT*>(p);
    }
    void TearDown() override
    {
        // The fixture got the FFT without a system, so it counts one in and out again to reach
        // that last close. The fft pointer must not be used afterwards.
        gGlobal->systemInitialised(); // the last system's close frees the FFT
        EXPECT_EQ(gGlobal->systemClosed(), RESULT_OK);
    }
    // Treats the frames as a mono ring that starts at 0 and is exactly as long as the transform,
    // so it never wraps. The count only sizes the output and isn't passed on: callers give half
    // the number of frames.
    std::vector<float> spectrum(const std::vector<float>& frames, int window, int count)
    {
        std::vector<float> out(size_t(count), -7.0f);
        const int n = int(frames.size());
        EXPECT_EQ(fft->getSpectrum(frames.data(), 0, n, out.data(), n, 0, 1, window), RESULT_OK);
        return out;
    }
    DSPFFT* fft = nullptr;
};

TEST_F(SonoFFT, CosineLookupIsWithinTwoTenThousandthsOfNumpy)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    std::vector<float> x(100000), got(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = any(random);
        got[i] = fft->cosLookup(x[i]);
    }
    EXPECT_LE(maxDifference(got, oracle("cos", x)), 2e-4f);
}

TEST_F(SonoFFT, EverySizeAndWindowMatchesNumpyOnNoise)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 128; n <= DSPFFT::kMaxSize; n *= 2) {
        std::vector<float> x(static_cast<size_t>(n));
        for (float& v : x)
            v = noise(random);
        // One oracle run per size serves all six windows, which saves starting Python for each.
        const std::vector<std::vector<float>> numpy = oracleEveryWindow(x);
        for (int window = 0; window <= 5; ++window)
            EXPECT_LE(maxDifference(spectrum(x, window, n / 2), numpy[size_t(window)]), 2e-4f)
                << "N " << n << " window " << window;
    }
}

TEST_F(SonoFFT, ConstantSineAndEveryValueWritten)
{
    // Amplitude 1, rectangle: all of it in bin 0.
    std::vector<float> out = spectrum(std::vector<float>(1024, 1.0f), DSPFFT::WINDOW_RECT, 512);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    for (size_t k = 1; k < out.size(); ++k)
        EXPECT_LT(out[k], 1e-3f) << k;

    // A full-scale sine on bin 8 under Hanning: 2.5 x 0.25.
    std::vector<float> sine(1024);
    // Eight whole cycles in 1024 frames put the sine exactly on bin 8. Half its amplitude belongs
    // to the mirrored bin and the Hanning window averages 0.5, hence the 0.25 below.
    for (int i = 0; i < 1024; ++i)
        sine[size_t(i)] = float(std::sin(2.0 * M_PI * 8.0 * i / 1024.0));
    out = spectrum(sine, DSPFFT::WINDOW_HANNING, 512);
    EXPECT_NEAR(out[8], 0.625f, 0.002f);
    // All 512 values asked are written, the last one too (the fill was -7).
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_GE(out[k], 0.0f) << k;
}

TEST_F(SonoFFT, RingIsReadFromItsStartAndWraps)
{
    // Frames 0..1023 of a sine, stored in a stereo ring of 1500 frames from frame 1000 on.
    std::vector<float> straight(1024), ring(1500 * 2, 5.0f);
    for (int i = 0; i < 1024; ++i) {
        straight[size_t(i)] = float(std::sin(2.0 * M_PI * 37.0 * i / 1024.0));
        // Frame 500 wraps to slot 0 and frame 1023 lands in slot 523. Only channel 1 is written;
        // channel 0 and the unused slots keep 5.0, so reading the wrong channel or start changes
        // the spectrum.
        ring[size_t((1000 + i) % 1500) * 2 + 1] = straight[size_t(i)];
    }
    std::vector<float> fromRing(512);
    ASSERT_EQ(fft->getSpectrum(ring.data(), 1000, 1500, fromRing.data(), 1024, 1, 2, DSPFFT::WINDOW_HAMMING),
              RESULT_OK);
    // Exact equality holds because the same floats go through the same arithmetic, wherever they
    // were stored.
    EXPECT_EQ(fromRing, spectrum(straight, DSPFFT::WINDOW_HAMMING, 512));
}

TEST(SonoHistoryPool, FirstFitHeapFallbackAndRuns)
{
    HistoryBufferPool pool;
    ASSERT_EQ(pool.init(2, 2), RESULT_OK); // four units
    // Turns a pool pointer into its unit index; a unit is 65536 bytes, or 16384 floats. It means
    // nothing for a heap pointer.
    const auto unit = [&](float* p) { return int((reinterpret_cast<uint8_t*>(p) - pool.memory) / 65536); };
    float *a = nullptr, *b = nullptr, *c = nullptr, *heap = nullptr;
    EXPECT_EQ(pool.alloc(nullptr, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(pool.alloc(&a, 0), ERR_INVALID_PARAM);
    ASSERT_EQ(pool.alloc(&a, 1), RESULT_OK);
    ASSERT_EQ(pool.alloc(&b, 2), RESULT_OK);
    EXPECT_EQ(unit(a), 0);
    EXPECT_EQ(unit(b), 1);
    // Each entry of a run stores the run's length, so units 1 and 2 both say 2; 0 marks a free
    // unit.
    EXPECT_EQ(pool.table[1].run, 2);
    EXPECT_EQ(pool.table[2].run, 2);
    // Only unit 3 is free: two channels come from the heap.
    ASSERT_EQ(pool.alloc(&heap, 2), RESULT_OK);
    EXPECT_TRUE(reinterpret_cast<uint8_t*>(heap) < pool.memory ||
                reinterpret_cast<uint8_t*>(heap) >= pool.memory + 4 * 65536);
    heap[2 * 16384 - 1] = 1.0f; // the heap ring is two channels long
    EXPECT_EQ(pool.free(heap), RESULT_OK);
    // Freeing b frees its run: a run of three now fits at unit 1, cleared.
    b[100] = 3.0f;
    ASSERT_EQ(pool.free(b), RESULT_OK);
    ASSERT_EQ(pool.alloc(&c, 3), RESULT_OK);
    EXPECT_EQ(unit(c), 1);
    // Unit 1 is where b began, so this is the very float set to 3 above.
    EXPECT_EQ(c[100], 0.0f);
    // A run whose entries disagree is refused and left as it is.
    pool.table[2].run = 1;
    EXPECT_EQ(pool.free(c), ERR_INTERNAL);
    EXPECT_EQ(pool.table[1].run, 3);
    // Repairs the entry so that the run can be freed and the table ends up empty.
    pool.table[2].run = 3;
    EXPECT_EQ(pool.free(c), RESULT_OK);
    EXPECT_EQ(pool.free(a), RESULT_OK);
    for (int i = 0; i < pool.units; ++i)
        EXPECT_EQ(pool.table[i].run, 0) << i;
    EXPECT_EQ(pool.close(), RESULT_OK);
}

class SonoVoiceQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK);
        ChannelI* c = scene.play(scene.sound(sineWav(1, 48000, 48000, 1000.0), 0x40 | 0x2));
        ASSERT_NE(c, nullptr);
        // Plays the WAV at its own rate, since the tests compare mixed frames with WAV frames one
        // for one.
        c->setFrequency(48000.0f);
        voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(voice, nullptr);
    }
    void mix(int blocks)
    {
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < blocks; ++b)
            ASSERT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
    }
    static float sample(int frame) // the sine WAV's frame as the voice reads it
    {
        // Follows the 16-bit round trip: scaled by 32767 when written, divided by 32768 when read.
        // Frame 12 is the sine's crest: 0.5 becomes 16383.5, rounds to 16384 and reads back as
        // 0.5.
        const double v = 0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0);
        return float(int16_t(std::lround(v * 32767.0))) / 32768.0f;
    }
    Scene scene;
    ChannelSoftware* voice = nullptr;
};

TEST_F(SonoVoiceQueries, SizesAndChannelsOutsideTheRulesAre37)
{
    std::vector<float> values(16384);
    struct Case {
        int count, channel;
    } const bad[] = {{100, 0}, {16384, 0}, {32, 0}, {0, 0}, {-64, 0}, {1024, 1}, {1024, -1}};
    for (const Case& c : bad)
        EXPECT_EQ(voice->getSpectrum(values.data(), c.count, c.channel, 0), ERR_INVALID_PARAM) << c.count;
    EXPECT_EQ(voice->getSpectrum(nullptr, 1024, 0, 0), ERR_INVALID_PARAM);
    // One frame more than the 16384 a ring holds per channel.
    EXPECT_EQ(voice->getWaveData(values.data(), 16385, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(voice->getWaveData(values.data(), 0, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(voice->getWaveData(values.data(), 16, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(voice->embeddedHead.history, nullptr); // refused queries start nothing
}

TEST_F(SonoVoiceQueries, FirstQueryStartsTheHistoryAndAnswersZeros)
{
    // These blocks are mixed before any query, so they are not in the history and the answers
    // below are silence.
    mix(3);
    std::vector<float> values(1024, -1.0f);
    ASSERT_EQ(voice->getSpectrum(values.data(), 1024, 0, DSPFFT::WINDOW_HANNING), RESULT_OK);
    ASSERT_NE(voice->embeddedHead.history, nullptr);
    for (float v : values) // the FFT's 1e-8 imaginary seed is all there is
        ASSERT_LT(v, 1e-4f);
    std::fill(values.begin(), values.end(), -1.0f);
    ASSERT_EQ(voice->getWaveData(values.data(), 1024, 0), RESULT_OK);
    for (float v : values)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(SonoVoiceQueries, OneKilohertzSinePeaksAtBin43AndMatchesNumpy)
{
    std::vector<float> values(1024);
    ASSERT_EQ(voice->getWaveData(values.data(), 16, 0), RESULT_OK); // starts the history
    mix(20);                                                          // 20480 frames: the ring has wrapped
    std::vector<float> wave(2048);
    ASSERT_EQ(voice->getWaveData(wave.data(), 2048, 0), RESULT_OK);
    // The newest 2048 of 20480 frames are 18432 to 20479, oldest first.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(wave[size_t(i)], sample(20480 - 2048 + i)) << i;
    const std::vector<std::vector<float>> numpy = oracleEveryWindow(wave);
    for (int window = 0; window <= 5; ++window) {
        // Nothing is mixed between the queries, so 1024 values cover the same 2048 frames as the
        // wave given to numpy. Bins are 48000 / 2048 = 23.44 Hz apart, so 1000 Hz falls at 42.67,
        // nearest to bin 43.
        ASSERT_EQ(voice->getSpectrum(values.data(), 1024, 0, window), RESULT_OK);
        EXPECT_EQ(std::max_element(values.begin(), values.end()) - values.begin(), 43) << window;
        EXPECT_LE(maxDifference(values, numpy[size_t(window)]), 2e-4f) << window;
    }
}

} // namespace
