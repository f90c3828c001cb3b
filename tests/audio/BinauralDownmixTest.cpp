// The binaural downmix: the cipher's integers, the profile reader, the filters and a system
// mixing 7.1 into two ear channels.
#include "AllocationCounter.h"
#include "SonoScene.h"
#include "audio/dsp/downmix/DownmixBinaural.h"
#include "audio/dsp/downmix/MultiPrecisionInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace SONO;

namespace {

using u128 = unsigned __int128;

// Limbs are 16 bits wide, so the default of four holds any uint64_t. A larger count keeps the
// value and adds zero limbs on top, which is how a caller picks the operand size.
MultiPrecisionInt of(uint64_t v, int limbs = 4)
{
    MultiPrecisionInt m(limbs);
    m.set(v);
    return m;
}

// Joins the limbs from the highest index down, so limb 0 ends up in the low 16 bits. The result
// has 128 bits, enough for the product of two 64-bit operands.
u128 wideOf(const MultiPrecisionInt& m)
{
    u128 v = 0;
    for (int i = m.limbCount() - 1; i >= 0; --i)
        v = (v << 16) | m.limb(i);
    return v;
}

// The reference for modPow: square and multiply from the lowest exponent bit, with 128-bit
// products so that no step overflows. For 3^5 mod 7, r becomes 3, x goes 3, 2, 4, and the last bit
// gives 3 * 4 % 7 = 5.
uint64_t powMod(uint64_t b, uint64_t e, uint64_t m)
{
    // 1 % m rather than 1, so that modulus 1 gives 0 even with exponent 0.
    u128 r = 1 % m, x = b % m;
    for (; e; e >>= 1) {
        if (e & 1)
            r = r * x % m;
        x = x * x % m;
    }
    return uint64_t(r);
}

// Random operands plus the edges 0, 1 and modulus - 1.
std::vector<uint64_t> operands(uint64_t modulus)
{
    // The fixed seed gives the same operands on every run, so a failure can be repeated.
    std::mt19937_64 rng(1234);
    std::vector<uint64_t> v = {0, 1, modulus - 1, modulus - 2, 0xFFFFFFFFFFFFFFFFull, 0x10000ull, 0xFFFFull};
    // The shift cycles through 0, 13, 26, 39 and 52 bits, so the operands range from 64 bits down
    // to 12 and fill one to four limbs.
    for (int i = 0; i < 60; ++i)
        v.push_back(rng() >> (i % 5 * 13));
    return v;
}

} // namespace

TEST(MultiPrecisionInt, ProductsQuotientsAndPowersMatchWideArithmetic)
{
    // The moduli cover a set and a clear top bit in four limbs, then two limbs (65537 is 0x10001)
    // and a single one.
    const uint64_t moduli[] = {0xC3A5C85C97CB3127ull, 0x4000000000000F4Bull, 0xFFFFFFFFFFFFFFC5ull, 65537, 3};
    for (uint64_t modulus : moduli)
        for (uint64_t a : operands(modulus))
            for (uint64_t b : {modulus - 1, uint64_t(1), uint64_t(0), uint64_t(a * 0x9E3779B97F4A7C15ull), uint64_t(a >> 7)}) {
                MultiPrecisionInt::clearError();
                // Two four-limb factors need up to eight limbs, so nine leave one spare.
                MultiPrecisionInt p(9);
                MultiPrecisionInt::multiply(of(a), of(b), p);
                ASSERT_EQ(wideOf(p), u128(a) * b) << a << " * " << b;

                // Dividing by 3 can leave a quotient of 127 bits, so q is as wide as the product.
                // The remainder is below the 64-bit modulus and fits four limbs.
                MultiPrecisionInt q(9), r(4);
                MultiPrecisionInt::divide(p, of(modulus), &q, r);
                ASSERT_EQ(wideOf(q), u128(a) * b / modulus) << a << " * " << b << " / " << modulus;
                ASSERT_EQ(r.low64(), uint64_t(u128(a) * b % modulus));

                // A zero b is replaced by 1, because a zero divisor would set the error word that
                // is checked below. q still holds the previous quotient, so this also shows that
                // its high limbs are overwritten.
                MultiPrecisionInt::divide(of(a), of(b ? b : 1), &q, r);
                ASSERT_EQ(wideOf(q), a / (b ? b : 1));
                ASSERT_EQ(r.low64(), a % (b ? b : 1));

                MultiPrecisionInt m(4);
                // a goes in unreduced and is often larger than the modulus, and b may be 0, where
                // the result must be 1.
                MultiPrecisionInt::modPow(of(a), of(b), of(modulus), m);
                ASSERT_EQ(m.low64(), powMod(a, b, modulus)) << a << " ^ " << b << " mod " << modulus;
                // A modulus of five limbs takes the limb-by-limb form, four the machine words.
                MultiPrecisionInt::modPow(of(a), of(b), of(modulus, 5), m);
                ASSERT_EQ(m.low64(), powMod(a, b, modulus)) << a << " ^ " << b << " mod " << modulus << " in limbs";
                ASSERT_EQ(MultiPrecisionInt::error(), 0);
            }
}

TEST(MultiPrecisionInt, InPlaceProductAndDifference)
{
    for (uint64_t a : operands(0xC3A5C85C97CB3127ull)) {
        MultiPrecisionInt x(9);
        x.set(a);
        // The 48-bit factor has the limbs FFFF, 0001, FFFF, so full limbs meet a small one and
        // carries have to travel. The product stays within 112 bits and fits x.
        x.multiplyInPlace(of(0xFFFF0001FFFFull));
        EXPECT_EQ(wideOf(x), u128(a) * 0xFFFF0001FFFFull);
        MultiPrecisionInt d(4);
        MultiPrecisionInt::clearError();
        // a / 3 is never above a, so the difference cannot go negative and the error word must
        // stay 0.
        MultiPrecisionInt::subtract(of(a), of(a / 3), d);
        EXPECT_EQ(d.low64(), a - a / 3);
        EXPECT_EQ(MultiPrecisionInt::error(), 0);
    }
}

// Overflow of the fixed size, a negative difference and a zero divisor all leave 33.
TEST(MultiPrecisionInt, ErrorsAreKeptInTheErrorWord)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*run)();
    };
    const Case cases[] = {
        {"product too wide", [] {
             // 2^40 * 2^30 is 2^70, beyond the 64 bits of a four-limb result.
             MultiPrecisionInt r(4);
             MultiPrecisionInt::multiply(of(1ull << 40), of(1ull << 30), r);
         }},
        {"in-place product too wide", [] {
             MultiPrecisionInt x = of(1ull << 40);
             x.multiplyInPlace(of(1ull << 30));
         }},
        {"negative difference", [] {
             MultiPrecisionInt r(4);
             MultiPrecisionInt::subtract(of(5), of(6), r);
         }},
        {"zero divisor", [] {
             MultiPrecisionInt q(4), r(4);
             MultiPrecisionInt::divide(of(5), of(0), &q, r);
         }},
        {"zero modulus", [] {
             MultiPrecisionInt r(4);
             MultiPrecisionInt::modPow(of(5), of(3), of(0), r);
         }},
    };
    for (const Case& c : cases) {
        // The error word keeps its value between calls, so without this a case could pass on the
        // error of the one before.
        MultiPrecisionInt::clearError();
        c.run();
        EXPECT_EQ(MultiPrecisionInt::error(), MultiPrecisionInt::kOverflow) << c.what;
    }
    MultiPrecisionInt::clearError();
    MultiPrecisionInt r(4);
    // Equal operands are the boundary of the negative case: the result is zero and no error is
    // set.
    MultiPrecisionInt::subtract(of(6), of(6), r);
    EXPECT_EQ(MultiPrecisionInt::error(), 0);
    EXPECT_TRUE(r.isZero());
}

namespace {

// The test's key: two primes, the program's exponent d and the first chaining value.
constexpr uint64_t kP = 3100000027ull, kQ = 3500000011ull, kD = 65537, kChain = 0x0123456789ABCDEFull;

// A profile of identity filters on every speaker, written by the Python fixture writer.
std::string writeProfile(const std::string& name, const char* variant)
{
    std::string path = sonotest::tempPath(name);
    std::string command = std::string("/usr/bin/python3 ") + VOSSIK_SOURCE_DIR + "/tests/audio/binaural_profile.py " + path +
                          " " + std::to_string(kP) + " " + std::to_string(kQ) + " " + std::to_string(kD) + " " +
                          std::to_string(kChain) + " " + variant;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failed writer
    // marks the test as failed and the path is still returned.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// start() builds a system with the profile set and TearDown releases whatever sys still points to.
// A test that releases the system itself must set sys to null.
struct BinauralSystem : ::testing::Test {
    void TearDown() override
    {
        if (sys)
            sys->release();
    }
    Result start(const std::string& profile, const std::string& wav, uint32_t flags = INIT_HEAD_LOWPASS)
    {
        EXPECT_EQ(System_Create(&sys), RESULT_OK);
        SystemI::validate(sys, &si);
        EXPECT_EQ(sys->setOutput(OUTPUT_WAVWRITER_NRT), RESULT_OK);
        // 44100 Hz and stereo are asked for on purpose of contrast: 48000 Hz and 7.1 after init
        // can then come only from the profile.
        EXPECT_EQ(sys->setSoftwareFormat(44100, 5, 2, 0, 1), RESULT_OK);
        EXPECT_EQ(sys->setDSPBufferSize(1024, 4), RESULT_OK);
        EXPECT_EQ(sys->setSpeakerMode(SPEAKERMODE_STEREO), RESULT_OK);
        // This has to come before init, which loads the profile. It succeeds even for a missing
        // file, so a bad profile shows only in the state after init. kP * kQ is about 1.085e19,
        // below 2^64, so the modulus does not wrap.
        EXPECT_EQ(si->setBinauralProfile(profile.c_str(), kD, kP * kQ, kChain), RESULT_OK);
        return sys->init(8, flags, const_cast<char*>(wav.c_str()));
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
};

} // namespace

// With a profile the system mixes 7.1 at 48 kHz and the file holds the two ear channels: a tone
// on side left alone reaches both ears at half its level through identity filters.
TEST_F(BinauralSystem, ProfileMixesSevenOneIntoTwoEarChannels)
{
    std::string wav = sonotest::tempPath("binaural.wav");
    ASSERT_EQ(start(writeProfile("binaural_ok.bin", "complete"), wav), RESULT_OK);
    int mode = 0;
    ASSERT_EQ(si->getSpeakerMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, SPEAKERMODE_7POINT1);
    EXPECT_EQ(si->sampleRate(), 48000);
    EXPECT_EQ(si->outputChannels(), 8);
    EXPECT_EQ(si->deliveredChannels(), 2);
    // The loaded profile clears the flag that start() passed in; the failing profiles below leave
    // it set.
    EXPECT_EQ(si->initFlags() & INIT_HEAD_LOWPASS, 0u);

    ASSERT_NO_FATAL_FAILURE(sonotest::sideLeftSineThenRelease(sys, si, 10));

    std::vector<uint8_t> d = sonotest::readAll(wav);
    // A 68-byte header, then ten blocks of 1024 frames with two 4-byte floats each: 68 + 81920 =
    // 81988 bytes.
    ASSERT_EQ(d.size(), 68u + 10u * 1024u * 8u);
    // In the WAV header the channel count is at byte 22 and the sample rate at byte 24, both
    // little-endian.
    EXPECT_EQ(vossik::LoadLE16(&d[22]), 2);
    EXPECT_EQ(vossik::LoadLE32(&d[24]), 48000u);
    double peakLeft = 0, worstDifference = 0;
    // The first two blocks are left out of the measurement, so start-up does not count.
    for (size_t i = 2048; i < (d.size() - 68) / 8; ++i) {
        float l, r;
        std::memcpy(&l, &d[68 + i * 8], 4);
        std::memcpy(&r, &d[68 + i * 8 + 4], 4);
        peakLeft = std::max(peakLeft, double(std::fabs(l)));
        worstDifference = std::max(worstDifference, double(std::fabs(l - r)));
    }
    // Silence would also pass the comparison of the two ears, so the tone has to be present as
    // well.
    EXPECT_GT(peakLeft, 0.05);
    EXPECT_LT(worstDifference, 1e-6);
    std::remove(wav.c_str());
}

// A profile that does not load leaves the system running as it was asked, without a downmixer.
TEST_F(BinauralSystem, ProfileThatFailsLeavesNoDownmixer)
{
    const struct {
        const char* name;
        std::string profile;
    } cases[] = {
        {"missing file", sonotest::tempPath("binaural_missing.bin")},
        {"no filter for index 2", writeProfile("binaural_bad.bin", "no-index-2")},
    };
    for (const auto& c : cases) {
        // init succeeds although the profile cannot be used; the checks below tell the two
        // outcomes apart.
        ASSERT_EQ(start(c.profile, sonotest::tempPath("binaural_bad.wav")), RESULT_OK) << c.name;
        int mode = 0;
        ASSERT_EQ(si->getSpeakerMode(&mode), RESULT_OK);
        EXPECT_EQ(mode, SPEAKERMODE_STEREO) << c.name;
        EXPECT_EQ(si->outputChannels(), 2) << c.name;
        EXPECT_EQ(si->deliveredChannels(), 2) << c.name;
        EXPECT_EQ(si->initFlags() & INIT_HEAD_LOWPASS, uint32_t(INIT_HEAD_LOWPASS)) << c.name;
        EXPECT_EQ(sys->update(), RESULT_OK) << c.name;
        EXPECT_EQ(sys->release(), RESULT_OK);
        // The next pass creates a new system, and after the last one TearDown must not release
        // this one again.
        sys = nullptr;
    }
}

TEST_F(BinauralSystem, ProfileIsSetBeforeInitOnly)
{
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI::validate(sys, &si);
    EXPECT_EQ(si->setBinauralProfile(std::string(256, 'x').c_str(), 1, 2, 3), ERR_INVALID_PARAM);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
    // The same kind of call is refused once init has run, whatever the file holds.
    EXPECT_EQ(si->setBinauralProfile("profile.bin", 1, 2, 3), ERR_INITIALIZED);
    EXPECT_EQ(si->deliveredChannels(), si->outputChannels());
}

// Loading allocates the filters; encoding allocates nothing, for both mix layouts.
TEST(DownmixBinaural, EncodeAllocatesNothing)
{
    // Routes the library's allocations through the counting functions. The default functions come
    // back at the end, after each downmixer has been destroyed by its own loop pass.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    const std::string profile = writeProfile("binaural_alloc.bin", "complete");
    for (int channels : {8, 6}) {
        auto d = std::make_unique<DownmixBinaural>();
        ASSERT_EQ(d->setProfile(profile.c_str(), BinauralKey{kD, kP * kQ, kChain}), RESULT_OK);
        long before = gAllocs.load();
        ASSERT_EQ(d->init(4096, 48000, SPEAKERMODE_STEREO), RESULT_OK);
        EXPECT_GT(gAllocs.load(), before); // the counter sees the loader's allocations
        d->setInputChannels(channels);
        // Sized for eight channels, which also covers six. Both vectors exist before the counters
        // are read, so their own memory is not counted.
        std::vector<float> in(1024 * 8, 0.25f), out(1024 * 2);
        long news = gNews.load(), allocs = gAllocs.load();
        // Several calls, so that an allocation made later than the first block would show too.
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(d->encode(in.data(), out.data(), 1024), RESULT_OK);
        EXPECT_EQ(gNews.load(), news);
        EXPECT_EQ(gAllocs.load(), allocs);
        EXPECT_EQ(d->shutdown(), RESULT_OK);
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}
