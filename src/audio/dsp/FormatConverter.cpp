// Conversions between the mixer's float blocks and the output formats; float to PCM16 in a plain,
// an SSE2 and an AVX2 form that give the same bits.
#include "audio/dsp/FormatConverter.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 form is built on any x86-64 and taken only where the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VOSSIK_PCM16_AVX2 1
#include <immintrin.h>
#else
#define VOSSIK_PCM16_AVX2 0
#endif

namespace SONO {

namespace {
// NaN counts as full scale, so no integer conversion below ever sees it.
inline float clampUnit(float v) { return v < 1.0f ? (v < -1.0f ? -1.0f : v) : 1.0f; }

// Scale and round toward zero, then keep within the integer range; a clamped 1.0 becomes
// the largest positive value.
inline int32_t toInt(float v, float scale, int32_t lo, int32_t hi)
{
    float s = clampUnit(v) * scale;
    if (s >= float(hi))
        return hi;
    if (s <= float(lo))
        return lo;
    return int32_t(s);
}

// One little-endian integer sample as float in -1..1 (24-bit is sign-extended through the top
// byte of a 32-bit word).
float fromInt(const uint8_t* p, int format)
{
    switch (format) {
    case FORMAT_PCM8: return float(int8_t(p[0])) * (1.0f / 128.0f);
    case FORMAT_PCM16: return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0f / 32768.0f);
    case FORMAT_PCM24: return float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) >> 8) * (1.0f / 8388608.0f);
    case FORMAT_PCM32: return float(double(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24))) / 2147483648.0);
    default: return 0.0f;
    }
}
} // namespace

int formatBytes(int format)
{
    static const int kBytes[] = {0, 1, 2, 3, 4, 4};
    return (format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT) ? kBytes[format] : 0;
}

namespace {
// Scaling by a power of two is exact, so capping after the scale gives what clamping to
// [-1, 1] before it would, with one compare less on the common path. NaN takes the top
// value, as the vector minimum below does.
inline int16_t toPcm16(float v)
{
    float s = v * 32768.0f;
    if (s > -32768.0f)
        return s < 32767.0f ? int16_t(int32_t(s)) : int16_t(32767);
    return s == s ? int16_t(-32768) : int16_t(32767);
}
} // namespace

void floatToPcm16Plain(int16_t* out, const float* in, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = toPcm16(in[i]);
}

namespace {
#if defined(__SSE2__)
// Four samples as the plain loop does them: scale (exact), cap the top (minps gives its
// second operand for NaN). The truncating convert turns everything below the int32 range
// into INT32_MIN, which the saturating pack takes to -32768 with the rest of the low side.
inline __m128i pcm16x4(const float* in, __m128 scale, __m128 top)
{
    return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in), scale), top));
}

inline void pcm16x8(int16_t* out, const float* in, __m128 scale, __m128 top)
{
    __m128i v = _mm_packs_epi32(pcm16x4(in, scale, top), pcm16x4(in + 4, scale, top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Converts whole groups of 8 and answers how many samples it did.
uint32_t pcm16Sse2(int16_t* out, const float* in, uint32_t n)
{
    const __m128 scale = _mm_set1_ps(32768.0f), top = _mm_set1_ps(32767.0f);
    uint32_t i = 0;
    // Four independent chains per pass keep the convert and pack units busy.
    for (; i + 32 <= n; i += 32) {
        pcm16x8(out + i, in + i, scale, top);
        pcm16x8(out + i + 8, in + i + 8, scale, top);
        pcm16x8(out + i + 16, in + i + 16, scale, top);
        pcm16x8(out + i + 24, in + i + 24, scale, top);
    }
    for (; i + 8 <= n; i += 8)
        pcm16x8(out + i, in + i, scale, top);
    return i;
}
#endif

#if VOSSIK_PCM16_AVX2
// The same steps on eight lanes. The 256-bit pack works per 128-bit half, so the quarters
// come out as a0-3 b0-3 a4-7 b4-7 and the permute puts them back in order.
__attribute__((target("avx2"))) uint32_t pcm16Avx2(int16_t* out, const float* in, uint32_t n)
{
    const __m256 scale = _mm256_set1_ps(32768.0f), top = _mm256_set1_ps(32767.0f);
    auto four = [&](uint32_t k) __attribute__((target("avx2"))) {
        return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_mul_ps(_mm256_loadu_ps(in + k), scale), top));
    };
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a = _mm256_permute4x64_epi64(_mm256_packs_epi32(four(i), four(i + 8)), 0xD8);
        __m256i b = _mm256_permute4x64_epi64(_mm256_packs_epi32(four(i + 16), four(i + 24)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), b);
    }
    return i;
}

bool haveAvx2()
{
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif
} // namespace

// Each vector path does whole groups and the plain loop finishes the rest.
bool floatToPcm16Using(Pcm16Path path, int16_t* out, const float* in, uint32_t n)
{
    uint32_t done = 0;
    switch (path) {
    case Pcm16Path::Plain:
        break;
    case Pcm16Path::Sse2:
#if defined(__SSE2__)
        done = pcm16Sse2(out, in, n);
        break;
#else
        return false;
#endif
    case Pcm16Path::Avx2:
#if VOSSIK_PCM16_AVX2
        if (!haveAvx2())
            return false;
        done = pcm16Avx2(out, in, n);
        done += pcm16Sse2(out + done, in + done, n - done);
        break;
#else
        return false;
#endif
    default:
        return false;
    }
    floatToPcm16Plain(out + done, in + done, n - done);
    return true;
}

Pcm16Path fastestPcm16Path()
{
#if VOSSIK_PCM16_AVX2
    if (haveAvx2())
        return Pcm16Path::Avx2;
#endif
#if defined(__SSE2__)
    return Pcm16Path::Sse2;
#else
    return Pcm16Path::Plain;
#endif
}

// Converts n samples between two formats, one side float: integer formats only convert to and
// from the mixer's float. Same formats are moved as they are (the buffers may overlap).
Result convertFormat(void* outp, int outFormat, const void* inp, int inFormat, uint32_t n)
{
    int ob = formatBytes(outFormat), ib = formatBytes(inFormat);
    if (!ob || !ib || (!outp && n) || (!inp && n))
        return ERR_FORMAT;
    if (outFormat == inFormat) {
        std::memmove(outp, inp, size_t(n) * size_t(ob));
        return RESULT_OK;
    }
    if (outFormat != FORMAT_PCMFLOAT && inFormat != FORMAT_PCMFLOAT)
        return ERR_DSP_FORMAT;
    uint8_t* out = static_cast<uint8_t*>(outp);
    if (outFormat == FORMAT_PCMFLOAT) {
        const uint8_t* in = static_cast<const uint8_t*>(inp);
        for (uint32_t i = 0; i < n; ++i) {
            float v = fromInt(in + size_t(i) * size_t(ib), inFormat);
            std::memcpy(out + size_t(i) * 4u, &v, 4);
        }
        return RESULT_OK;
    }
    const float* in = static_cast<const float*>(inp);
    switch (outFormat) {
    case FORMAT_PCM8:
        for (uint32_t i = 0; i < n; ++i)
            out[i] = uint8_t(int8_t(toInt(in[i], 128.0f, -128, 127)));
        break;
    case FORMAT_PCM16: {
        // The fast paths store 16-bit words: an odd address goes byte by byte.
        if ((reinterpret_cast<uintptr_t>(out) & 1) == 0) {
            static const Pcm16Path fastest = fastestPcm16Path();
            floatToPcm16Using(fastest, reinterpret_cast<int16_t*>(out), in, n);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t v = uint16_t(toPcm16(in[i]));
                out[2 * i] = uint8_t(v);
                out[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        break;
    }
    case FORMAT_PCM24:
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = uint32_t(toInt(in[i], 8388608.0f, -8388608, 8388607));
            out[3 * i] = uint8_t(v);
            out[3 * i + 1] = uint8_t(v >> 8);
            out[3 * i + 2] = uint8_t(v >> 16);
        }
        break;
    default:
        for (uint32_t i = 0; i < n; ++i) {
            // The range is taken symmetric: -1.0 and below give -2147483647.
            double s = double(clampUnit(in[i])) * 2147483647.0;
            uint32_t v = uint32_t(int32_t(s));
            out[4 * i] = uint8_t(v);
            out[4 * i + 1] = uint8_t(v >> 8);
            out[4 * i + 2] = uint8_t(v >> 16);
            out[4 * i + 3] = uint8_t(v >> 24);
        }
        break;
    }
    return RESULT_OK;
}

} // namespace SONO
