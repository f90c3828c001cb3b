// MPEG audio frame headers, the layer II decoder and the synthesis filterbank
// (ISO/IEC 11172-3 and 13818-3); layer III is in MpegLayer3.cpp.
// Everything reads within the state's fixed buffers: the bit reader returns zeros past
// its buffer, and every index taken from the stream is bounded by its table.
#include "audio/codec/MpegDecoder.h"
#include "audio/codec/MpegInternal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace SONO {

const int kMpegFrequencies[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

namespace {

// kbit/s by [low rate][layer - 1][index]; layer I is never accepted.
const uint16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// The synthesis window's first 257 coefficients in units of 2^-16; the rest follow by
// symmetry (negated except at multiples of 64).
const int32_t kWindowHalf[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
    146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
    -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540,
    -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
    75038,};

// Layer II allocation rows: quantisation steps by allocation value (0 = not sent).
const uint16_t kRowHigh[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
const uint16_t kRowMid[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
const uint16_t kRowLow[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
const uint16_t kRowTop[4] = {0, 3, 5, 65535};
const uint16_t kRowNarrowHigh[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
const uint16_t kRowNarrowLow[8] = {0, 3, 5, 9, 15, 31, 63, 127};
const uint16_t kRowLsfHigh[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
const uint16_t kRowLsfTop[4] = {0, 3, 5, 9};

struct Layer2Table {
    int limit;
    int bits[30];                 // allocation bits per subband
    const uint16_t* rows[30];     // steps per allocation value
};

Layer2Table gLayer2[5]; // wide 27, wide 30, narrow 8, narrow 12, low rate 30
// Grouped codes of 3, 5 and 9 steps split into their three values, by code.
uint8_t gGrouped3[32][3], gGrouped5[128][3], gGrouped9[1024][3];
// The fraction (2 code - (steps - 1)) / steps of every code of the step counts below 256 (by
// steps, null for the others), each the float the division gives.
constexpr int kFractionSteps[9] = {3, 5, 7, 9, 15, 31, 63, 127, 255};
float gFractionStore[9][256];
const float* gFractions[256];
float gScale[64];       // 2^(1 - i/3); index 63 is not used by valid streams
alignas(16) float gWindow[512];
alignas(16) float gCosByLine[2][16][16]; // [j & 1][k][j / 2]: cos((2k + 1) j pi / 64)
std::once_flag gTablesOnce;

// The five layer II allocation tables.
void buildLayer2()
{
    // Per table: how many subbands carry data, and the bits and step row of each.
    for (int t = 0; t < 5; ++t) {
        Layer2Table& l = gLayer2[t];
        l.limit = t == 0 ? 27 : t == 2 ? 8 : t == 3 ? 12 : 30;
        for (int sb = 0; sb < 30; ++sb) {
            // The wide tables: 27 or 30 subbands.
            if (t <= 1) {
                l.bits[sb] = sb < 3 ? 4 : sb < 11 ? 4 : sb < 23 ? 3 : 2;
                l.rows[sb] = sb < 3 ? kRowHigh : sb < 11 ? kRowMid : sb < 23 ? kRowLow : kRowTop;
            } else if (t <= 3) {
                // The narrow tables (low bitrates), then the low-rate table.
                l.bits[sb] = sb < 2 ? 4 : 3;
                l.rows[sb] = sb < 2 ? kRowNarrowHigh : kRowNarrowLow;
            } else {
                l.bits[sb] = sb < 4 ? 4 : sb < 11 ? 3 : 2;
                l.rows[sb] = sb < 4 ? kRowLsfHigh : sb < 11 ? kRowNarrowLow : kRowLsfTop;
            }
        }
    }
}

// Builds every table the decoder uses, once for the process.
void buildTables()
{
    buildLayer2();
    auto split = [](uint8_t (*to)[3], int codes, int steps) {
        for (int code = 0; code < codes; ++code) {
            uint32_t c = uint32_t(code);
            for (int i = 0; i < 3; ++i) {
                to[code][i] = uint8_t(c % uint32_t(steps));
                c /= uint32_t(steps);
            }
        }
    };
    split(gGrouped3, 32, 3);
    split(gGrouped5, 128, 5);
    split(gGrouped9, 1024, 9);
    for (int n = 0; n < 9; ++n) {
        const int steps = kFractionSteps[n];
        for (int code = 0; code < 256; ++code)
            gFractionStore[n][code] = float(2 * code - (steps - 1)) / float(steps);
        gFractions[steps] = gFractionStore[n];
    }
    // Scale factors: 2 to the power 1 - i/3.
    for (int i = 0; i < 64; ++i)
        gScale[i] = float(std::pow(2.0, 1.0 - i / 3.0));
    // The window is stored as its first half; the second half mirrors it with signs turned.
    for (int i = 0; i < 257; ++i) {
        int32_t v = kWindowHalf[i];
        gWindow[i] = float(v) / 65536.0f;
        if (i % 64)
            v = -v;
        if (i)
            gWindow[512 - i] = float(v) / 65536.0f;
    }
    // The synthesis filter's cosines, split by even and odd line for the vector sums.
    for (int j = 0; j < 32; ++j)
        for (int k = 0; k < 16; ++k)
            gCosByLine[j & 1][k][j / 2] = float(std::cos((2 * k + 1) * j * M_PI / 64.0));
    mpegInitLayer3Tables();
}

// The layer II allocation table a frame uses.
int selectLayer2Table(const MpegDecoderState* st, int frequency)
{
    // Low sample rates use their own table; otherwise the bitrate per channel and the rate choose.
    if (st->lowRate)
        return 4;
    int perChannel = kBitrates[0][1][st->bitrateIndex] / (st->mode == MPEG_MODE_MONO ? 1 : 2);
    if (perChannel <= 48)
        return frequency == 32000 ? 3 : 2;
    if (perChannel <= 80)
        return 0;
    return frequency == 48000 ? 0 : 1;
}

struct Layer2Frame {
    int allocation[2][32];
    int scale[2][32][3];
};

// A layer II frame's side data: allocations, scale factor selectors and scale factors.
void readLayer2Side(MpegDecoderState* st, MpegBitReader& in, const Layer2Table& t, Layer2Frame& f)
{
    int channels = st->channels, limit = t.limit, bound = std::min(st->jointBound, limit);
    // Allocation bits per subband; above the joint bound the channels share one.
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (sb >= bound && ch == 1) {
                f.allocation[1][sb] = f.allocation[0][sb];
                continue;
            }
            f.allocation[ch][sb] = int(in.get(t.bits[sb]));
        }
    // Each allocated subband sends a two-bit scale factor selector.
    int select[2][32] = {};
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (f.allocation[ch][sb])
                select[ch][sb] = int(in.get(2));
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (!f.allocation[ch][sb])
                continue;
            int* s = f.scale[ch][sb];
            // The selector says how many of the three scale factors are sent and which are shared.
            switch (select[ch][sb]) {
            case 0:
                s[0] = int(in.get(6)), s[1] = int(in.get(6)), s[2] = int(in.get(6));
                break;
            case 1:
                s[0] = s[1] = int(in.get(6)), s[2] = int(in.get(6));
                break;
            case 2:
                s[0] = s[1] = s[2] = int(in.get(6));
                break;
            default:
                s[0] = int(in.get(6)), s[1] = s[2] = int(in.get(6));
                break;
            }
        }
}

// Three samples of one subband: grouped steps share one code word.
void readTriple(MpegBitReader& in, int steps, int codes[3])
{
    // 3, 5 and 9 steps pack three samples into one code of 5, 7 or 10 bits.
    if (steps == 3 || steps == 5 || steps == 9) {
        const uint32_t c = in.get(steps == 3 ? 5 : steps == 5 ? 7 : 10);
        const uint8_t* v = steps == 3 ? gGrouped3[c] : steps == 5 ? gGrouped5[c] : gGrouped9[c];
        for (int i = 0; i < 3; ++i)
            codes[i] = v[i];
        return;
    }
    // Other step counts take their own bits, one code a sample: the fewest that hold the count.
    const int bits = std::bit_width(unsigned(steps));
    for (int i = 0; i < 3; ++i)
        codes[i] = int(in.get(bits));
}

// Decodes a layer II frame: the side data, then the samples, synthesized into 16-bit PCM.
Result decodeLayer2(MpegDecoderState* st, MpegBitReader& in, int16_t* out, int stride, uint32_t* bytes)
{
    const Layer2Table& t = gLayer2[st->layer2Table];
    Layer2Frame f;
    std::memset(&f, 0, sizeof f);
    readLayer2Side(st, in, t, f);
    int channels = st->channels, limit = t.limit, bound = std::min(st->jointBound, limit);
    // Twelve granules of three rows of 32 subbands: 1152 samples a channel.
    for (int gr = 0; gr < 12; ++gr) {
        float rows[3][2][32] = {};
        int part = gr >> 2;
        for (int sb = 0; sb < limit; ++sb) {
            float fraction[3] = {};
            for (int ch = 0; ch < channels; ++ch) {
                int alloc = f.allocation[ch][sb];
                if (!alloc)
                    continue;
                // Above the joint-stereo bound both channels share the first one's codes.
                if (sb < bound || ch == 0) {
                    // A fraction in (-1, 1) from the code, centred on the quantizer's middle step.
                    int steps = t.rows[sb][alloc];
                    int codes[3];
                    readTriple(in, steps, codes);
                    if (const float* fractions = steps < 256 ? gFractions[steps] : nullptr)
                        for (int r = 0; r < 3; ++r)
                            fraction[r] = fractions[codes[r]];
                    else
                        for (int r = 0; r < 3; ++r)
                            fraction[r] = float(2 * codes[r] - (steps - 1)) / float(steps);
                }
                // The scale factor of the frame's third that this granule falls in.
                float scale = gScale[f.scale[ch][sb][part] & 63];
                for (int r = 0; r < 3; ++r)
                    rows[r][ch][sb] = fraction[r] * scale;
            }
        }
        // Each triple of rows goes through the synthesis filter: 32 output samples a row.
        for (int r = 0; r < 3; ++r) {
            mpegSynthesize(st, rows[r], channels, out, stride);
            out += 32 * stride;
        }
    }
    *bytes = uint32_t(1152 * channels * 2);
    return RESULT_OK;
}

} // namespace

namespace {

#if !defined(__SSE2__)
// Rounded to the nearest (ties to even) and clipped to 16 bits.
int16_t toPcm16(float v) { return int16_t(std::nearbyint(std::clamp(v * 32767.0f, -32768.0f, 32767.0f))); }
#endif

#if defined(__SSE2__)
// Eight lanes where the processor has AVX: the same products and sums in the same order, so the
// same results to the bit (separate multiply and add, never fused).
std::atomic<bool> gFourLanesOnly{false};

// Asked of the processor once, unless a test has turned the wide path off.
bool haveAvx()
{
    static const bool yes = __builtin_cpu_supports("avx") != 0;
    return yes && !gFourLanesOnly.load(std::memory_order_relaxed);
}

SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx")))
void cosineSumsAvx(const float (*in)[16], float (*sums)[16])
{
    __m256 a[4];
    for (__m256& v : a)
        v = _mm256_setzero_ps();
    for (int k = 0; k < 16; ++k) {
        const __m256 even = _mm256_broadcast_ss(&in[0][k]), odd = _mm256_broadcast_ss(&in[1][k]);
        const float* ce = gCosByLine[0][k];
        const float* co = gCosByLine[1][k];
        for (int q = 0; q < 2; ++q) {
            a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(_mm256_loadu_ps(ce + 8 * q), even));
            a[2 + q] = _mm256_add_ps(a[2 + q], _mm256_mul_ps(_mm256_loadu_ps(co + 8 * q), odd));
        }
    }
    for (int q = 0; q < 2; ++q) {
        _mm256_storeu_ps(sums[0] + 8 * q, a[q]);
        _mm256_storeu_ps(sums[1] + 8 * q, a[2 + q]);
    }
}

SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx")))
void windowSumsAvx(const float* h, int at, float* sums)
{
    __m256 s[4];
    for (__m256& v : s)
        v = _mm256_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        const float* first = h + ((at + i * 128) & 1023);
        const float* second = h + ((at + i * 128 + 96) & 1023);
        const float* w = gWindow + i * 64;
        for (int q = 0; q < 4; ++q) {
            s[q] = _mm256_add_ps(s[q], _mm256_mul_ps(_mm256_loadu_ps(first + 8 * q), _mm256_loadu_ps(w + 8 * q)));
            s[q] = _mm256_add_ps(s[q], _mm256_mul_ps(_mm256_loadu_ps(second + 8 * q), _mm256_loadu_ps(w + 32 + 8 * q)));
        }
    }
    for (int q = 0; q < 4; ++q)
        _mm256_storeu_ps(sums + 8 * q, s[q]);
}

// Both channels' cosine sums at once, each lane as cosineSumsAvx adds it: twice the independent
// additions in flight.
SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx")))
void cosineSumsStereoAvx(const float (*in)[2][16], float (*sums)[2][16])
{
    __m256 a[2][4];
    for (auto& channel : a)
        for (__m256& v : channel)
            v = _mm256_setzero_ps();
    for (int k = 0; k < 16; ++k) {
        const float* ce = gCosByLine[0][k];
        const float* co = gCosByLine[1][k];
        const __m256 c[4] = {_mm256_loadu_ps(ce), _mm256_loadu_ps(ce + 8), _mm256_loadu_ps(co), _mm256_loadu_ps(co + 8)};
        for (int ch = 0; ch < 2; ++ch) {
            const __m256 even = _mm256_broadcast_ss(&in[ch][0][k]), odd = _mm256_broadcast_ss(&in[ch][1][k]);
            for (int q = 0; q < 2; ++q) {
                a[ch][q] = _mm256_add_ps(a[ch][q], _mm256_mul_ps(c[q], even));
                a[ch][2 + q] = _mm256_add_ps(a[ch][2 + q], _mm256_mul_ps(c[2 + q], odd));
            }
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int q = 0; q < 2; ++q) {
            _mm256_storeu_ps(sums[ch][0] + 8 * q, a[ch][q]);
            _mm256_storeu_ps(sums[ch][1] + 8 * q, a[ch][2 + q]);
        }
}

// Both channels' window sums at once, each lane as windowSumsAvx adds it.
SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx")))
void windowSumsStereoAvx(const float (*h)[1024], int at, float (*sums)[32])
{
    __m256 s[2][4];
    for (auto& channel : s)
        for (__m256& v : channel)
            v = _mm256_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        const int first = (at + i * 128) & 1023, second = (at + i * 128 + 96) & 1023;
        const float* w = gWindow + i * 64;
        for (int q = 0; q < 4; ++q) {
            const __m256 w1 = _mm256_loadu_ps(w + 8 * q), w2 = _mm256_loadu_ps(w + 32 + 8 * q);
            for (int ch = 0; ch < 2; ++ch) {
                s[ch][q] = _mm256_add_ps(s[ch][q], _mm256_mul_ps(_mm256_loadu_ps(h[ch] + first + 8 * q), w1));
                s[ch][q] = _mm256_add_ps(s[ch][q], _mm256_mul_ps(_mm256_loadu_ps(h[ch] + second + 8 * q), w2));
            }
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int q = 0; q < 4; ++q)
            _mm256_storeu_ps(sums[ch] + 8 * q, s[ch][q]);
}
#endif

// The 16 sums of each parity: sums[p][m] = 0 + c[p][0][m] x in[p][0] + c[p][1][m] x in[p][1]
// + ..., added in that order in every lane (both parities at once, so that the chains of
// additions overlap).
SONO_MPEG_NUMERIC_KERNEL
void cosineSums(const float (*in)[16], float (*sums)[16])
{
#if defined(__SSE2__)
    if (haveAvx())
        return cosineSumsAvx(in, sums);
    __m128 a[8];
    for (__m128& v : a)
        v = _mm_setzero_ps();
    for (int k = 0; k < 16; ++k) {
        const __m128 even = _mm_set1_ps(in[0][k]), odd = _mm_set1_ps(in[1][k]);
        const float* ce = gCosByLine[0][k];
        const float* co = gCosByLine[1][k];
        for (int q = 0; q < 4; ++q) {
            a[q] = _mm_add_ps(a[q], _mm_mul_ps(_mm_load_ps(ce + 4 * q), even));
            a[4 + q] = _mm_add_ps(a[4 + q], _mm_mul_ps(_mm_load_ps(co + 4 * q), odd));
        }
    }
    for (int q = 0; q < 4; ++q) {
        _mm_storeu_ps(sums[0] + 4 * q, a[q]);
        _mm_storeu_ps(sums[1] + 4 * q, a[4 + q]);
    }
#else
    for (int p = 0; p < 2; ++p) {
        for (int m = 0; m < 16; ++m)
            sums[p][m] = 0.0f;
        for (int k = 0; k < 16; ++k)
            for (int m = 0; m < 16; ++m)
                sums[p][m] += gCosByLine[p][k][m] * in[p][k];
    }
#endif
}

// The 32 windowed sums of one time slot, each added in the plain order: for i = 0..7 the first
// run's term, then the second run's.
SONO_MPEG_NUMERIC_KERNEL
void windowSums(const float* h, int at, float* sums)
{
#if defined(__SSE2__)
    if (haveAvx())
        return windowSumsAvx(h, at, sums);
    __m128 s[8];
    for (__m128& v : s)
        v = _mm_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        const float* first = h + ((at + i * 128) & 1023);
        const float* second = h + ((at + i * 128 + 96) & 1023);
        const float* w = gWindow + i * 64;
        for (int q = 0; q < 8; ++q) {
            s[q] = _mm_add_ps(s[q], _mm_mul_ps(_mm_loadu_ps(first + 4 * q), _mm_load_ps(w + 4 * q)));
            s[q] = _mm_add_ps(s[q], _mm_mul_ps(_mm_loadu_ps(second + 4 * q), _mm_load_ps(w + 32 + 4 * q)));
        }
    }
    for (int q = 0; q < 8; ++q)
        _mm_storeu_ps(sums + 4 * q, s[q]);
#else
    for (int j = 0; j < 32; ++j)
        sums[j] = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float* first = h + ((at + i * 128) & 1023);
        const float* second = h + ((at + i * 128 + 96) & 1023);
        const float* w = gWindow + i * 64;
        for (int j = 0; j < 32; ++j) {
            sums[j] += first[j] * w[j];
            sums[j] += second[j] * w[32 + j];
        }
    }
#endif
}

#if defined(__SSE2__)
// 32 samples as toPcm16 gives them, as 16-bit values in four registers (NaN takes the same way:
// the clamp keeps it, the conversion gives the integer indefinite, its low 16 bits are 0).
SONO_MPEG_NUMERIC_KERNEL
void toPcm16x32(const float* sums, __m128i* pcm)
{
    const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    __m128i values[8];
    for (int q = 0; q < 8; ++q) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(sums + 4 * q), scale);
        // max and min pass their second operand on when either is NaN: v stays NaN.
        const __m128 clamped = _mm_min_ps(high, _mm_max_ps(low, v));
        // The low 16 bits, sign-extended, so that the saturating pack keeps them as they are.
        values[q] = _mm_srai_epi32(_mm_slli_epi32(_mm_cvtps_epi32(clamped), 16), 16);
    }
    for (int q = 0; q < 4; ++q)
        pcm[q] = _mm_packs_epi32(values[2 * q], values[2 * q + 1]);
}
#endif

// 32 samples per channel at the stride.
SONO_MPEG_NUMERIC_KERNEL
void storePcm16(const float (*sums)[32], int channels, int16_t* out, int stride)
{
#if defined(__SSE2__)
    __m128i pcm[2][4];
    for (int ch = 0; ch < channels; ++ch)
        toPcm16x32(sums[ch], pcm[ch]);
    if (channels == 2 && stride == 2) {
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), _mm_unpacklo_epi16(pcm[0][q], pcm[1][q]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q + 8), _mm_unpackhi_epi16(pcm[0][q], pcm[1][q]));
        }
        return;
    }
    for (int ch = 0; ch < channels; ++ch) {
        if (stride == 1) {
            for (int q = 0; q < 4; ++q)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * q), pcm[ch][q]);
            continue;
        }
        alignas(16) int16_t values[32];
        for (int q = 0; q < 4; ++q)
            _mm_store_si128(reinterpret_cast<__m128i*>(values + 8 * q), pcm[ch][q]);
        for (int j = 0; j < 32; ++j)
            out[ch + j * stride] = values[j];
    }
#else
    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < 32; ++j)
            out[ch + j * stride] = toPcm16(sums[ch][j]);
#endif
}

} // namespace

// The cosine sums of a slot into the channel's history at v: x[m] for m = 0..31 (x[2m] the
// even sums, x[2m + 1] the odd ones), and x[32] = 0: v[i] = x[16 + i] up to i = 16, -x[48 - i]
// up to i = 47, -x[i - 48] after.
SONO_MPEG_NUMERIC_KERNEL
void intoHistory(const float (*halves)[16], float* v)
{
#if defined(__SSE2__)
    __m128 x[8];
    for (int q = 0; q < 4; ++q) {
        const __m128 even = _mm_loadu_ps(halves[0] + 4 * q), odd = _mm_loadu_ps(halves[1] + 4 * q);
        x[2 * q] = _mm_unpacklo_ps(even, odd);
        x[2 * q + 1] = _mm_unpackhi_ps(even, odd);
    }
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int q = 0; q < 4; ++q) {
        _mm_storeu_ps(v + 4 * q, x[4 + q]);
        _mm_storeu_ps(v + 48 + 4 * q, _mm_xor_ps(x[q], sign));
    }
    // v[17 + j] = -x[31 - j] for j = 0..31: the last of these, v[48] = -x[0], is the same
    // value as the run above gives it.
    for (int q = 0; q < 8; ++q)
        _mm_storeu_ps(v + 17 + 4 * q, _mm_xor_ps(_mm_shuffle_ps(x[7 - q], x[7 - q], _MM_SHUFFLE(0, 1, 2, 3)), sign));
    v[16] = 0.0f;
#else
    float x[32];
    for (int m = 0; m < 16; ++m) {
        x[2 * m] = halves[0][m];
        x[2 * m + 1] = halves[1][m];
    }
    for (int i = 0; i < 16; ++i)
        v[i] = x[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
#endif
}

// Lines k and 31 - k meet the same cosine, with the sign of (-1)^j: even values take the pairs'
// sums, odd ones their differences.
SONO_MPEG_NUMERIC_KERNEL
void linePairs(const float* in, float (*pairs)[16])
{
    for (int k = 0; k < 16; ++k) {
        pairs[0][k] = in[k] + in[31 - k];
        pairs[1][k] = in[k] - in[31 - k];
    }
}

// One time slot of 32 subband values per channel into 32 PCM samples per channel: the
// matrixing into the channel's history, then the window. The sums run in the same order as the
// plain formulas, four or eight outputs at a time; with AVX two channels run side by side.
SONO_MPEG_NUMERIC_KERNEL
void mpegSynthesize(MpegDecoderState* st, const float (*subbands)[32], int channels, int16_t* out, int stride)
{
    st->synthOffset = (st->synthOffset - 64) & 1023;
    const int at = st->synthOffset;
    float sums[2][32];
#if defined(__SSE2__)
    if (channels == 2 && haveAvx()) {
        float pairs[2][2][16], halves[2][2][16];
        for (int ch = 0; ch < 2; ++ch)
            linePairs(subbands[ch], pairs[ch]);
        cosineSumsStereoAvx(pairs, halves);
        for (int ch = 0; ch < 2; ++ch)
            intoHistory(halves[ch], &st->history[ch][at]);
        // at is a multiple of 64, so neither 32-value run of the window wraps round the ring.
        windowSumsStereoAvx(st->history, at, sums);
        storePcm16(sums, channels, out, stride);
        return;
    }
#endif
    for (int ch = 0; ch < channels; ++ch) {
        float pairs[2][16], halves[2][16];
        linePairs(subbands[ch], pairs);
        cosineSums(pairs, halves);
        intoHistory(halves, &st->history[ch][at]);
        windowSums(st->history[ch], at, sums[ch]);
    }
    storePcm16(sums, channels, out, stride);
}

void mpegInitTables() { std::call_once(gTablesOnce, buildTables); }

bool mpegEightLanes()
{
#if defined(__SSE2__)
    return haveAvx();
#else
    return false;
#endif
}

void mpegAllowEightLanes(bool allow)
{
#if defined(__SSE2__)
    gFourLanesOnly.store(!allow, std::memory_order_relaxed);
#else
    (void)allow;
#endif
}

const float* mpegSynthesisWindow()
{
    mpegInitTables();
    return gWindow;
}

void mpegResetDecoder(MpegDecoderState* st)
{
    st->previousBody = -1;
    st->reservoirBytes = 0;
    st->synthOffset = 64;
    std::memset(st->history, 0, sizeof st->history);
    std::memset(st->overlap, 0, sizeof st->overlap);
}

// Steps:
//   1. the sync word and the version (MPEG-1, or a low rate);
//   2. the layer (II or III, and the one the stream locked), rate and bitrate indices;
//   3. layer II's bitrate and mode bans (MPEG-1 only);
//   4. the frame's size with padding (a sample bank's own padding for layer III);
//   5. the layer II table, and the frame's facts handed out.
Result mpegDecodeHeader(MpegDecoderState* st, const uint8_t* b, uint32_t codecFlags, MpegHeaderInfo* out)
{
    mpegInitTables();
    if (b[0] != 0xFF || b[1] < 0xE0)
        return ERR_FORMAT;
    int lowRate, mpeg25 = 0;
    if (b[1] & 0x10) {
        lowRate = (b[1] & 0x08) ? 0 : 1;
    } else {
        if (b[1] & 0x08)
            return ERR_FORMAT;
        lowRate = mpeg25 = 1;
    }
    int layer = 4 - ((b[1] >> 1) & 3);
    if (layer != 2 && layer != 3)
        return ERR_FORMAT;
    if (st->lockedLayer && st->lockedLayer != layer)
        return ERR_FORMAT;
    int frequencyIndex = (b[2] >> 2) & 3;
    if (frequencyIndex == 3)
        return ERR_FORMAT;
    frequencyIndex += mpeg25 ? 6 : lowRate ? 3 : 0;
    int bitrateIndex = b[2] >> 4;
    if (bitrateIndex == 0 || bitrateIndex == 15)
        return ERR_FORMAT;
    int mode = b[3] >> 6, modeExtension = (b[3] >> 4) & 3;
    uint32_t bitrate = kBitrates[lowRate][layer - 1][bitrateIndex];
    // The bitrate and mode bans of layer II belong to MPEG-1; the low rates have none.
    if (layer == 2 && !lowRate && !(codecFlags & MPEG_FLAG_SAMPLE_BANK)) {
        if (mode != 3 && (bitrate == 32 || bitrate == 48 || bitrate == 56 || bitrate == 80))
            return ERR_FORMAT;
        if (mode == MPEG_MODE_MONO && bitrate > 224)
            return ERR_FORMAT;
        if (mode != MPEG_MODE_JOINT_STEREO && modeExtension != 0)
            return ERR_FORMAT;
    }
    int frequency = kMpegFrequencies[frequencyIndex];
    int padding = (b[2] >> 1) & 1;
    int body = layer == 2 ? int(bitrate * 144000 / uint32_t(frequency)) : int(bitrate * 144000 / (uint32_t(frequency) << lowRate));
    body += padding - 4;
    if (body <= 15)
        return ERR_FORMAT;
    if (layer == 3 && (codecFlags & (MPEG_FLAG_PAD2 | MPEG_FLAG_PAD4))) {
        int unit = (codecFlags & MPEG_FLAG_PAD4) ? 4 : 2;
        body = (body + 4 + unit - 1) / unit * unit - 4;
    }
    st->header = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    st->lowRate = lowRate;
    st->mpeg25 = mpeg25;
    st->layer = layer;
    st->crc = (b[1] & 1) ? 0 : 1;
    st->bitrateIndex = bitrateIndex;
    st->frequencyIndex = frequencyIndex;
    st->padding = padding;
    st->mode = mode;
    st->modeExtension = modeExtension;
    st->channels = mode == MPEG_MODE_MONO ? 1 : 2;
    st->bodySize = body;
    if (layer == 2) {
        st->layer2Table = selectLayer2Table(st, frequency);
        st->subbandLimit = gLayer2[st->layer2Table].limit;
        st->jointBound = mode == MPEG_MODE_JOINT_STEREO ? 4 + 4 * modeExtension : st->subbandLimit;
    }
    if (out) {
        out->frequency = frequency;
        out->channels = st->channels;
        out->bodySize = body;
        out->layer = layer;
        out->lowRate = lowRate;
        out->samples = layer == 3 && lowRate ? 576 : 1152;
        out->bitrate = bitrate;
    }
    return RESULT_OK;
}

uint32_t mpegFrameYield(MpegDecoderState* st, const uint8_t* body)
{
    // The same clamp and CRC step as the decode below; a layer II frame always decodes whole.
    int size = std::clamp(st->bodySize, 0, kMpegBufferBytes - kMpegReservoirRoom);
    if (st->layer == 3) {
        int skip = st->crc ? 2 : 0;
        return mpegLayer3Yield(st, body + skip, size - skip);
    }
    return uint32_t(1152 * st->channels * 2);
}

Result mpegDecodeFrame(MpegDecoderState* st, const uint8_t* body, int16_t* out, int stride, uint32_t* bytes)
{
    *bytes = 0;
    if (!out)
        return ERR_INVALID_PARAM;
    int size = std::clamp(st->bodySize, 0, kMpegBufferBytes - kMpegReservoirRoom);
    if (st->layer == 3) {
        int skip = st->crc ? 2 : 0;
        return mpegDecodeLayer3(st, body + skip, size - skip, out, stride, bytes);
    }
    st->currentBuffer ^= 1;
    uint8_t* buffer = st->buffers[st->currentBuffer];
    std::memcpy(buffer + kMpegReservoirRoom, body, size_t(size));
    const uint8_t* start = buffer + kMpegReservoirRoom + (st->crc ? 2 : 0);
    MpegBitReader in(start, buffer + kMpegReservoirRoom + size);
    Result r = decodeLayer2(st, in, out, stride, bytes);
    st->previousBody = st->bodySize;
    return r;
}

} // namespace SONO
