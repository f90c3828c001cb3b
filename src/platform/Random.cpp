// The program's one 15-bit pseudo-random generator, per thread, and its time seed.
#include "platform/Random.h"

#include <emmintrin.h>

namespace vossik {

namespace {
// The linear congruential step (modulo 2^32) whose bits 16..30 are each result; the sequence for a
// seed is fixed, since replays and tests depend on it.
constexpr uint32_t kMul = 214013u;
constexpr uint32_t kAdd = 2531011u;

// The step taken n times at once: s -> mul * s + add.
struct Jump {
    uint32_t mul, add;
};
constexpr Jump JumpOf(int n)
{
    Jump j{1u, 0u};
    for (int i = 0; i < n; ++i)
        j = Jump{j.mul * kMul, j.add * kMul + kAdd};
    return j;
}
// Per thread, so each thread's sequence depends only on its own seeds and calls.
thread_local uint32_t t_state = 1;

// Four 32-bit products at once, modulo 2^32.
__m128i MulLow(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
} // namespace

void SeedRandom(uint32_t seed) { t_state = seed; }

int Random15()
{
    t_state = t_state * kMul + kAdd;
    return static_cast<int>((t_state >> 16) & 0x7FFFu);
}

void Random15Many(int* out, int count)
{
    // Eight states a step apart, each moved eight steps at a time: the same sequence, but the
    // steps of a round do not wait on each other.
    uint32_t state = t_state;
    int i = 0;
    // Lanes hold the states 1..8 steps ahead; each round moves all eight lanes eight steps on.
    if (count >= 8) {
        constexpr Jump j[8] = {JumpOf(1), JumpOf(2), JumpOf(3), JumpOf(4), JumpOf(5), JumpOf(6), JumpOf(7), JumpOf(8)};
        const __m128i s = _mm_set1_epi32(int(state));
        __m128i low = _mm_add_epi32(MulLow(s, _mm_setr_epi32(int(j[0].mul), int(j[1].mul), int(j[2].mul), int(j[3].mul))),
                                    _mm_setr_epi32(int(j[0].add), int(j[1].add), int(j[2].add), int(j[3].add)));
        __m128i high = _mm_add_epi32(MulLow(s, _mm_setr_epi32(int(j[4].mul), int(j[5].mul), int(j[6].mul), int(j[7].mul))),
                                     _mm_setr_epi32(int(j[4].add), int(j[5].add), int(j[6].add), int(j[7].add)));
        const __m128i mul = _mm_set1_epi32(int(j[7].mul)), add = _mm_set1_epi32(int(j[7].add));
        const __m128i mask = _mm_set1_epi32(0x7FFF);
        for (;; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_srli_epi32(low, 16), mask));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_and_si128(_mm_srli_epi32(high, 16), mask));
            // The loop stops before a round it could not store whole; the tail is stepped one at a time.
            if (i + 16 > count)
                break;
            low = _mm_add_epi32(MulLow(low, mul), add);
            high = _mm_add_epi32(MulLow(high, mul), add);
        }
        // The last lane is the state after the last stored value.
        state = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 3))));
        i += 8;
    }
    for (; i < count; ++i) {
        state = state * kMul + kAdd;
        out[i] = static_cast<int>((state >> 16) & 0x7FFFu);
    }
    t_state = state;
}

uint32_t TimeSeed(int64_t calendarTime)
{
    uint64_t v = static_cast<uint64_t>(calendarTime);
    uint32_t h = 0;
    for (int i = 0; i < 8; ++i)
        h = h * 257u + static_cast<uint8_t>(v >> (8 * i));
    return h;
}

} // namespace vossik
