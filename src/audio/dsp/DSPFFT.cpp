#include "audio/dsp/DSPFFT.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "platform/Assert.h"

#include <cmath>
#include <new>
#include <numbers>

namespace SONO {

namespace {
// The low `bits` bits of v in reverse order. Swapped in halves, not bit by bit: the transform asks
// for one per group and one per value.
uint32_t reverseBits(uint32_t v, int bits)
{
    if (bits <= 0)
        return 0;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = __builtin_bswap32(v);
    return v >> (32 - bits);
}
} // namespace

DSPFFT::DSPFFT()
{
    for (int i = 0; i < kTableSize; ++i)
        table_[i] = float(std::cos(float(i) * (0.5f * std::numbers::pi_v<float>) * 0.0001220703125f));
}

DSPFFT* DSPFFT::create()
{
    void* p = gGlobal->memory->alloc(sizeof(DSPFFT), __FILE__, __LINE__, MEMORY_PERSISTENT, false);
    return p ? new (p) DSPFFT : nullptr;
}

void DSPFFT::release(DSPFFT* fft)
{
    if (!fft)
        return;
    fft->~DSPFFT();
    SONO_FREE(fft);
}

float DSPFFT::cosLookup(float x) const
{
    const uint32_t p = uint32_t(int64_t(std::fabs(x * 32768.0f))) & 0x7FFFu;
    const uint32_t q = p / 8192u;
    const uint32_t r = p - 8192u * q;
    switch (q) {
    case 0: return table_[r];
    case 1: return -table_[8191 - r];
    case 2: return -table_[r];
    default: return table_[8191 - r];
    }
}

float DSPFFT::window(int type, int i, int n) const
{
    const float x = float(i) / float(n);
    switch (type) {
    case WINDOW_TRIANGLE: return 1.0f - std::fabs(2.0f * x - 1.0f);
    case WINDOW_HAMMING: return 0.54f - 0.46f * cosLookup(x);
    case WINDOW_HANNING: return (1.0f - cosLookup(x)) * 0.5f;
    case WINDOW_BLACKMAN: return 0.42f - 0.5f * cosLookup(x) + 0.08f * cosLookup(2.0f * x);
    case WINDOW_BLACKMAN_HARRIS:
        return 0.35875f - 0.48829f * cosLookup(x) + 0.14128f * cosLookup(2.0f * x) - 0.01168f * cosLookup(3.0f * x);
    default: return 1.0f;
    }
}

Result DSPFFT::getSpectrum(const float* ring, int start, int ringFrames, float* out, int n, int channel, int channels,
                           int type)
{
    VSK_ASSERT(n >= 2 && n <= kMaxSize && (n & (n - 1)) == 0, "a spectrum size the caller should have refused");
    VSK_ASSERT(start >= 0 && start < ringFrames && channel >= 0 && channel < channels, "a spectrum read off its ring");
    int bits = 0;
    for (int m = n; m > 1; m >>= 1)
        ++bits;
    int a = start;
    const float scale = 1.0f / float(n);
    for (int i = 0; i < n; ++i) {
        work_[i].re = window(type, i, n) * ring[size_t(a) * size_t(channels) + size_t(channel)] * scale;
        work_[i].im = 1e-8f;
        if (++a >= ringFrames)
            a = 0;
    }
    process(bits);
    // Every one of the n / 2 values is written, the last one too.
    for (int k = 0; k < n / 2; ++k) {
        const Complex& b = work_[reverseBits(uint32_t(k), bits)];
        const float m = 2.5f * std::sqrt(b.re * b.re + b.im * b.im);
        out[k] = m < 1.0f ? m : 1.0f;
    }
    return RESULT_OK;
}

// Stage s has 2^s groups of half-size h. Group g turns its partners by the angle of
// (n - 1)-bit-reversed g over n periods: with the full n bits every angle would be doubled
// and the result would be no DFT.
void DSPFFT::process(int log2n)
{
    VSK_ASSERT(log2n >= 0 && (1 << log2n) <= kMaxSize, "a transform larger than the work buffer");
    const int n = 1 << log2n;
    for (int s = 0; s < log2n; ++s) {
        const int groups = 1 << s;
        const int h = n >> (s + 1);
        for (int g = 0; g < groups; ++g) {
            const float f = float(reverseBits(uint32_t(g), log2n - 1)) / float(n);
            const float c = cosLookup(f);
            const float sn = cosLookup(f - 0.25f);
            Complex* first = work_ + 2 * g * h;
            Complex* second = first + h;
            for (int j = 0; j < h; ++j) {
                const Complex p = second[j];
                const Complex t = {p.re * c + p.im * sn, p.im * c - p.re * sn};
                const Complex e = first[j];
                first[j] = {e.re + t.re, e.im + t.im};
                second[j] = {e.re - t.re, e.im - t.im};
            }
        }
    }
}

} // namespace SONO
