// The binaural downmix: the cipher's integers, the profile reader, the filters and a system
// mixing 7.1 into two ear channels.
#include "audio/dsp/downmix/MultiPrecisionInt.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace SONO;

namespace {

using u128 = unsigned __int128;

MultiPrecisionInt of(uint64_t v, int limbs = 4)
{
    MultiPrecisionInt m(limbs);
    m.set(v);
    return m;
}

u128 wideOf(const MultiPrecisionInt& m)
{
    u128 v = 0;
    for (int i = m.limbCount() - 1; i >= 0; --i)
        v = (v << 16) | m.limb(i);
    return v;
}

uint64_t powMod(uint64_t b, uint64_t e, uint64_t m)
{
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
    std::mt19937_64 rng(1234);
    std::vector<uint64_t> v = {0, 1, modulus - 1, modulus - 2, 0xFFFFFFFFFFFFFFFFull, 0x10000ull, 0xFFFFull};
    for (int i = 0; i < 60; ++i)
        v.push_back(rng() >> (i % 5 * 13));
    return v;
}

} // namespace

TEST(MultiPrecisionInt, ProductsQuotientsAndPowersMatchWideArithmetic)
{
    const uint64_t moduli[] = {0xC3A5C85C97CB3127ull, 0x4000000000000F4Bull, 0xFFFFFFFFFFFFFFC5ull, 65537, 3};
    for (uint64_t modulus : moduli)
        for (uint64_t a : operands(modulus))
            for (uint64_t b : {modulus - 1, uint64_t(1), uint64_t(0), uint64_t(a * 0x9E3779B97F4A7C15ull), uint64_t(a >> 7)}) {
                MultiPrecisionInt::clearError();
                MultiPrecisionInt p(9);
                MultiPrecisionInt::multiply(of(a), of(b), p);
                ASSERT_EQ(wideOf(p), u128(a) * b) << a << " * " << b;

                MultiPrecisionInt q(9), r(4);
                MultiPrecisionInt::divide(p, of(modulus), &q, r);
                ASSERT_EQ(wideOf(q), u128(a) * b / modulus) << a << " * " << b << " / " << modulus;
                ASSERT_EQ(r.low64(), uint64_t(u128(a) * b % modulus));

                MultiPrecisionInt::divide(of(a), of(b ? b : 1), &q, r);
                ASSERT_EQ(wideOf(q), a / (b ? b : 1));
                ASSERT_EQ(r.low64(), a % (b ? b : 1));

                MultiPrecisionInt m(4);
                MultiPrecisionInt::modPow(of(a), of(b), of(modulus), m);
                ASSERT_EQ(m.low64(), powMod(a, b, modulus)) << a << " ^ " << b << " mod " << modulus;
                ASSERT_EQ(MultiPrecisionInt::error(), 0);
            }
}

TEST(MultiPrecisionInt, InPlaceProductAndDifference)
{
    for (uint64_t a : operands(0xC3A5C85C97CB3127ull)) {
        MultiPrecisionInt x(9);
        x.set(a);
        x.multiplyInPlace(of(0xFFFF0001FFFFull));
        EXPECT_EQ(wideOf(x), u128(a) * 0xFFFF0001FFFFull);
        MultiPrecisionInt d(4);
        MultiPrecisionInt::clearError();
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
        void (*run)();
    };
    const Case cases[] = {
        {"product too wide", [] {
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
        MultiPrecisionInt::clearError();
        c.run();
        EXPECT_EQ(MultiPrecisionInt::error(), 33) << c.what;
    }
    MultiPrecisionInt::clearError();
    MultiPrecisionInt r(4);
    MultiPrecisionInt::subtract(of(6), of(6), r);
    EXPECT_EQ(MultiPrecisionInt::error(), 0);
    EXPECT_TRUE(r.isZero());
}
