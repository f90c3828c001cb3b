#include "audio/dsp/FormatConverter.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SONO {

namespace {
inline float clampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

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

float fromInt(const uint8_t* p, int format)
{
    switch (format) {
    case 1: return float(int8_t(p[0])) * (1.0f / 128.0f);
    case 2: return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0f / 32768.0f);
    case 3: return float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) >> 8) * (1.0f / 8388608.0f);
    case 4: return float(double(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24))) / 2147483648.0);
    default: return 0.0f;
    }
}
} // namespace

int formatBytes(int format)
{
    static const int kBytes[] = {0, 1, 2, 3, 4, 4};
    return (format >= 1 && format <= 5) ? kBytes[format] : 0;
}

void floatToPcm16Plain(int16_t* out, const float* in, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = int16_t(toInt(in[i], 32768.0f, -32768, 32767));
}

namespace {
void floatToPcm16(int16_t* out, const float* in, uint32_t n)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    // Same arithmetic as the plain loop: clamp, scale, truncate, saturate on the pack.
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), scale = _mm_set1_ps(32768.0f);
    for (; i + 8 <= n; i += 8) {
        __m128 a = _mm_mul_ps(_mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i), one), minusOne), scale);
        __m128 b = _mm_mul_ps(_mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i + 4), one), minusOne), scale);
        __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    floatToPcm16Plain(out + i, in + i, n - i);
}
} // namespace

Result convertFormat(void* outp, int outFormat, const void* inp, int inFormat, uint32_t n)
{
    int ob = formatBytes(outFormat), ib = formatBytes(inFormat);
    if (!ob || !ib || (!outp && n) || (!inp && n))
        return ERR_FORMAT;
    if (outFormat == inFormat) {
        std::memmove(outp, inp, size_t(n) * size_t(ob));
        return RESULT_OK;
    }
    if (outFormat != 5 && inFormat != 5)
        return Result(15);
    uint8_t* out = static_cast<uint8_t*>(outp);
    if (outFormat == 5) {
        const uint8_t* in = static_cast<const uint8_t*>(inp);
        for (uint32_t i = 0; i < n; ++i) {
            float v = fromInt(in + size_t(i) * size_t(ib), inFormat);
            std::memcpy(out + size_t(i) * 4u, &v, 4);
        }
        return RESULT_OK;
    }
    const float* in = static_cast<const float*>(inp);
    switch (outFormat) {
    case 1:
        for (uint32_t i = 0; i < n; ++i)
            out[i] = uint8_t(int8_t(toInt(in[i], 128.0f, -128, 127)));
        break;
    case 2: {
        if ((reinterpret_cast<uintptr_t>(out) & 1) == 0) {
            floatToPcm16(reinterpret_cast<int16_t*>(out), in, n);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t v = uint16_t(int16_t(toInt(in[i], 32768.0f, -32768, 32767)));
                out[2 * i] = uint8_t(v);
                out[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        break;
    }
    case 3:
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
