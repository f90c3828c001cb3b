// MPEG audio frame headers, the layer II decoder and the synthesis filterbank
// (ISO/IEC 11172-3 and 13818-3); layer III is in MpegLayer3.cpp.
// Everything reads within the state's fixed buffers: the bit reader returns zeros past
// its buffer, and every index taken from the stream is bounded by its table.
#include "audio/codec/MpegDecoder.h"
#include "audio/codec/MpegInternal.h"
#include "platform/Assert.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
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

// How one subband's codes are read and what fractions in (-1, 1) they stand for: the fraction
// of code c is (2 c - (steps - 1)) / steps, the float that division gives.
enum Layer2Kind : int {
    LAYER2_GROUPED, // one code of `bits` for three samples, its three fractions from the table
    LAYER2_TABLE,   // one code of `bits` a sample, its fraction from the table
    LAYER2_DIVIDE,  // the same, the fraction divided out (steps above 255: tables too large)
};

struct Layer2Quantizer {
    int kind;               // Layer2Kind
    int bits;               // the grouped code's, or one sample's: the fewest that hold the steps
    int need;               // bits of a granule's three samples
    const float* fractions; // by code; three a code when grouped
    int middle;             // steps - 1
    float steps;
};

struct Layer2Table {
    int limit;
    int bits[30];                              // allocation bits per subband
    const Layer2Quantizer* quantizers[30][16]; // by allocation value (0 = not sent: null)
};

Layer2Table gLayer2[5]; // wide 27, wide 30, narrow 8, narrow 12, low rate 30
// The step counts of every allocation row, each with its quantizer.
constexpr int kQuantizerSteps[17] = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
Layer2Quantizer gQuantizers[17];
// Fractions by code: grouped codes of 3, 5 and 9 steps split into their three samples' (every
// code the bits can hold, so a damaged code stays in the table), then every code of 8 bits or
// fewer of the other step counts below 256.
float gGrouped3[32][3], gGrouped5[128][3], gGrouped9[1024][3];
float gFractionStore[6][256];
float gScale[64];       // 2^(1 - i/3); index 63 is not used by valid streams
alignas(64) float gWindow[512];
alignas(64) float gCosByLine[2][16][16]; // [j & 1][k][j / 2]: cos((2k + 1) j pi / 64)
std::once_flag gTablesOnce;

// A code's fraction, as the decoder gives it.
float layer2Fraction(int code, int steps) { return float(2 * code - (steps - 1)) / float(steps); }

// The quantizers of every step count.
void buildQuantizers()
{
    int tables = 0;
    for (int n = 0; n < 17; ++n) {
        const int steps = kQuantizerSteps[n];
        Layer2Quantizer& q = gQuantizers[n];
        q.middle = steps - 1;
        q.steps = float(steps);
        if (steps == 3 || steps == 5 || steps == 9) {
            // 3, 5 and 9 steps pack three samples into one code of 5, 7 or 10 bits.
            float(*to)[3] = steps == 3 ? gGrouped3 : steps == 5 ? gGrouped5 : gGrouped9;
            q.kind = LAYER2_GROUPED;
            q.bits = steps == 3 ? 5 : steps == 5 ? 7 : 10;
            for (int code = 0; code < 1 << q.bits; ++code) {
                uint32_t c = uint32_t(code);
                for (int i = 0; i < 3; ++i) {
                    to[code][i] = layer2Fraction(int(c % uint32_t(steps)), steps);
                    c /= uint32_t(steps);
                }
            }
            q.fractions = to[0];
            q.need = q.bits;
            continue;
        }
        q.bits = std::bit_width(unsigned(steps));
        q.need = 3 * q.bits;
        if (steps > 255) {
            q.kind = LAYER2_DIVIDE;
            q.fractions = nullptr;
            continue;
        }
        q.kind = LAYER2_TABLE;
        float* to = gFractionStore[tables++];
        for (int code = 0; code < 256; ++code)
            to[code] = layer2Fraction(code, steps);
        q.fractions = to;
    }
}

const Layer2Quantizer* quantizerOf(int steps)
{
    for (const Layer2Quantizer& q : gQuantizers)
        if (q.middle + 1 == steps)
            return &q;
    return nullptr;
}

// The five layer II allocation tables.
void buildLayer2()
{
    buildQuantizers();
    // Per table: how many subbands carry data, and the bits and step row of each.
    for (int t = 0; t < 5; ++t) {
        Layer2Table& l = gLayer2[t];
        l.limit = t == 0 ? 27 : t == 2 ? 8 : t == 3 ? 12 : 30;
        for (int sb = 0; sb < 30; ++sb) {
            const uint16_t* row;
            // The wide tables: 27 or 30 subbands.
            if (t <= 1) {
                l.bits[sb] = sb < 3 ? 4 : sb < 11 ? 4 : sb < 23 ? 3 : 2;
                row = sb < 3 ? kRowHigh : sb < 11 ? kRowMid : sb < 23 ? kRowLow : kRowTop;
            } else if (t <= 3) {
                // The narrow tables (low bitrates), then the low-rate table.
                l.bits[sb] = sb < 2 ? 4 : 3;
                row = sb < 2 ? kRowNarrowHigh : kRowNarrowLow;
            } else {
                l.bits[sb] = sb < 4 ? 4 : sb < 11 ? 3 : 2;
                row = sb < 4 ? kRowLsfHigh : sb < 11 ? kRowNarrowLow : kRowLsfTop;
            }
            for (int a = 0; a < 16; ++a)
                l.quantizers[sb][a] = a > 0 && a < 1 << l.bits[sb] ? quantizerOf(row[a]) : nullptr;
        }
    }
}

// Builds every table the decoder uses, once for the process.
void buildTables()
{
    buildLayer2();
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
            gCosByLine[j & 1][k][j / 2] = float(std::cos((2 * k + 1) * j * std::numbers::pi / 64.0));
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

// One coded subband of a frame: its quantizer and where its samples go. Above the joint-stereo
// bound one entry serves both channels: the first channel's codes, each channel's scale factors.
struct Layer2Band {
    const Layer2Quantizer* quantizer;
    int at;            // 32 channel + subband: the first row's value
    int both;
    float scale[2][3]; // by channel written, then third of the frame
};

// A layer II frame's side data: allocations, scale factor selectors and scale factors, into the
// frame's coded subbands in the order their samples come. Returns how many.
int readLayer2Side(MpegDecoderState* st, CachedBits& in, const Layer2Table& t, Layer2Band* bands)
{
    int channels = st->channels, limit = t.limit, bound = std::min(st->jointBound, limit);
    // Allocation bits per subband; above the joint bound the channels share one.
    int allocation[32][2] = {};
    for (int sb = 0; sb < limit; ++sb) {
        allocation[sb][0] = int(in.get(t.bits[sb]));
        if (channels == 2)
            allocation[sb][1] = sb < bound ? int(in.get(t.bits[sb])) : allocation[sb][0];
    }
    // Each allocated subband sends a two-bit scale factor selector.
    int select[32][2] = {};
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (allocation[sb][ch])
                select[sb][ch] = int(in.get(2));
    int n = 0;
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (!allocation[sb][ch])
                continue;
            int s[3];
            // The selector says how many of the three scale factors are sent and which are shared.
            switch (select[sb][ch]) {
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
            // Above the bound the second channel takes the first one's samples (both allocated).
            Layer2Band& b = sb >= bound && ch == 1 ? bands[n - 1] : bands[n++];
            if (ch == 0 || sb < bound) {
                b.quantizer = t.quantizers[sb][allocation[sb][ch]];
                b.at = 32 * ch + sb;
                b.both = 0;
            } else {
                b.both = 1;
            }
            for (int part = 0; part < 3; ++part)
                b.scale[b.both][part] = gScale[s[part]];
        }
    return n;
}

// Decodes a layer II frame: the side data, then the samples, synthesized into 16-bit PCM.
Result decodeLayer2(MpegDecoderState* st, const uint8_t* begin, const uint8_t* end, int16_t* out, int stride, uint32_t* bytes)
{
    // The reader lives here so that its cache stays in registers through the loops.
    CachedBits in(begin, end, 0);
    const Layer2Table& t = gLayer2[st->layer2Table];
    Layer2Band bands[64];
    const int n = readLayer2Side(st, in, t, bands);
    const int channels = st->channels;
    // Subbands not coded stay zero through the frame.
    float rows[3][2][32];
    std::memset(rows, 0, sizeof rows);
    float* const first = rows[0][0];
    // Twelve granules of three rows of 32 subbands: 1152 samples a channel.
    for (int gr = 0; gr < 12; ++gr) {
        const int part = gr >> 2;
        for (int i = 0; i < n; ++i) {
            const Layer2Band& b = bands[i];
            const Layer2Quantizer& q = *b.quantizer;
            float f0, f1, f2;
            if (in.count() < q.need)
                in.refill();
            if (q.kind == LAYER2_GROUPED) {
                const float* v = q.fractions + 3 * in.next(q.bits);
                f0 = v[0], f1 = v[1], f2 = v[2];
            } else if (q.kind == LAYER2_TABLE) {
                f0 = q.fractions[in.next(q.bits)];
                f1 = q.fractions[in.next(q.bits)];
                f2 = q.fractions[in.next(q.bits)];
            } else {
                f0 = float(2 * int(in.next(q.bits)) - q.middle) / q.steps;
                f1 = float(2 * int(in.next(q.bits)) - q.middle) / q.steps;
                f2 = float(2 * int(in.next(q.bits)) - q.middle) / q.steps;
            }
            // The scale factor of the frame's third that this granule falls in; rows are 64 apart.
            float* to = first + b.at;
            const float s = b.scale[0][part];
            to[0] = f0 * s, to[64] = f1 * s, to[128] = f2 * s;
            if (b.both) {
                const float s1 = b.scale[1][part];
                to[32] = f0 * s1, to[96] = f1 * s1, to[160] = f2 * s1;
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
std::atomic<int> gLaneLimit{16};

// Asked of the processor once, unless a test has limited the lanes.
bool haveAvx()
{
    static const bool yes = __builtin_cpu_supports("avx") != 0;
    return yes && gLaneLimit.load(std::memory_order_relaxed) >= 8;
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

// Sixteen lanes where the processor has AVX-512: one register holds a parity's 16 cosine sums
// or half a channel's window sums. The same products and sums in the same order as above.
bool haveAvx512()
{
    static const bool yes = __builtin_cpu_supports("avx512f") != 0;
    return yes && gLaneLimit.load(std::memory_order_relaxed) >= 16;
}

// GCC 12 takes the deliberately undefined lanes of its own AVX-512 intrinsics (a self-assigned
// __Y in _mm512_undefined_ps, passed under a full mask) for uninitialised data, in every
// intrinsic below.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A product and a sum, each rounded: written as the plain intrinsics, the compiler fuses them
// into one multiply-add where AVX-512 is enabled, and the sums lose their narrower paths' bits.
__attribute__((target("avx512f"), always_inline)) inline __m512 times(__m512 a, __m512 b)
{
    return _mm512_mul_round_ps(a, b, _MM_FROUND_CUR_DIRECTION);
}
__attribute__((target("avx512f"), always_inline)) inline __m512 plus(__m512 a, __m512 b)
{
    return _mm512_add_round_ps(a, b, _MM_FROUND_CUR_DIRECTION);
}

// The value with its sign turned (zeros too, as intoHistory turns them).
__attribute__((target("avx512f"), always_inline)) inline __m512 negated(__m512 v)
{
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), _mm512_set1_epi32(int(0x80000000u))));
}

// A whole slot of one or two channels: the line pairs, the cosine sums into the history, the
// window sums; then the samples, as storePcm16 gives them, where the channels fill the stride
// (false otherwise, with the sums left for storePcm16).
template <int kChannels>
SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx512f")))
bool synthesizeAvx512(const float (*subbands)[32], float (*history)[1024], int at, float (*sums)[32], int16_t* out, int stride)
{
    // Lines k and 31 - k: their sums for the even outputs, their differences for the odd ones.
    const __m512i reverse = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    alignas(64) float pairs[kChannels][2][16];
    for (int ch = 0; ch < kChannels; ++ch) {
        const __m512 low = _mm512_loadu_ps(subbands[ch]);
        const __m512 high = _mm512_permutexvar_ps(reverse, _mm512_loadu_ps(subbands[ch] + 16));
        _mm512_store_ps(pairs[ch][0], _mm512_add_ps(low, high));
        _mm512_store_ps(pairs[ch][1], _mm512_sub_ps(low, high));
    }
    __m512 a[kChannels][2];
    for (auto& channel : a)
        for (__m512& v : channel)
            v = _mm512_setzero_ps();
    for (int k = 0; k < 16; ++k) {
        const __m512 ce = _mm512_load_ps(gCosByLine[0][k]), co = _mm512_load_ps(gCosByLine[1][k]);
        for (int ch = 0; ch < kChannels; ++ch) {
            a[ch][0] = plus(a[ch][0], times(ce, _mm512_set1_ps(pairs[ch][0][k])));
            a[ch][1] = plus(a[ch][1], times(co, _mm512_set1_ps(pairs[ch][1][k])));
        }
    }
    // Into the history as intoHistory lays it out: x interleaves the even and odd sums;
    // v[0..15] = x[16..31], v[16] = 0, v[17..47] = -x[31..1], v[48..63] = -x[0..15].
    const __m512i lowHalf = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i highHalf = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    // v[16 + j] = -x[32 - j] (x[16..31] from the top, j = 1..15); v[32 + j] = -x[16 - j] (j = 0
    // takes x[16], the others x[15..1]).
    const __m512i down = _mm512_set_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0);
    const __m512i across = _mm512_set_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (int ch = 0; ch < kChannels; ++ch) {
        float* v = history[ch] + at;
        const __m512 xLow = _mm512_permutex2var_ps(a[ch][0], lowHalf, a[ch][1]);
        const __m512 xHigh = _mm512_permutex2var_ps(a[ch][0], highHalf, a[ch][1]);
        _mm512_storeu_ps(v, xHigh);
        _mm512_storeu_ps(v + 16, _mm512_maskz_permutexvar_ps(0xFFFE, down, negated(xHigh)));
        _mm512_storeu_ps(v + 32, negated(_mm512_permutex2var_ps(xLow, across, xHigh)));
        _mm512_storeu_ps(v + 48, negated(xLow));
    }
    // The window: for i = 0..7 the first run's term, then the second run's (at is a multiple of
    // 64, so no run wraps round the ring).
    __m512 s[kChannels][2];
    for (auto& channel : s)
        for (__m512& v : channel)
            v = _mm512_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        const int first = (at + i * 128) & 1023, second = (at + i * 128 + 96) & 1023;
        const float* w = gWindow + i * 64;
        const __m512 w1[2] = {_mm512_load_ps(w), _mm512_load_ps(w + 16)};
        const __m512 w2[2] = {_mm512_load_ps(w + 32), _mm512_load_ps(w + 48)};
        for (int ch = 0; ch < kChannels; ++ch)
            for (int q = 0; q < 2; ++q) {
                s[ch][q] = plus(s[ch][q], times(_mm512_loadu_ps(history[ch] + first + 16 * q), w1[q]));
                s[ch][q] = plus(s[ch][q], times(_mm512_loadu_ps(history[ch] + second + 16 * q), w2[q]));
            }
    }
    if (stride != kChannels) {
        for (int ch = 0; ch < kChannels; ++ch)
            for (int q = 0; q < 2; ++q)
                _mm512_storeu_ps(sums[ch] + 16 * q, s[ch][q]);
        return false;
    }
    // Scaled, clamped (NaN kept: max and min pass their second operand on), rounded to the nearest
    // and cut to their low 16 bits, as toPcm16x32 does.
    const __m512 scale = _mm512_set1_ps(32767.0f), low = _mm512_set1_ps(-32768.0f), high = _mm512_set1_ps(32767.0f);
    __m512i pcm[kChannels][2];
    for (int ch = 0; ch < kChannels; ++ch)
        for (int q = 0; q < 2; ++q)
            pcm[ch][q] = _mm512_cvtps_epi32(_mm512_min_ps(high, _mm512_max_ps(low, times(s[ch][q], scale))));
    if (kChannels == 1) {
        for (int q = 0; q < 2; ++q)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * q), _mm512_cvtepi32_epi16(pcm[0][q]));
        return true;
    }
    // Left and right interleaved: samples 0-7 and 8-15 of each half.
    const __m512i first = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i second = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    for (int q = 0; q < 2; ++q) {
        const __m512i a = _mm512_permutex2var_epi32(pcm[0][q], first, pcm[kChannels - 1][q]);
        const __m512i b = _mm512_permutex2var_epi32(pcm[0][q], second, pcm[kChannels - 1][q]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * q), _mm512_cvtepi32_epi16(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * q + 16), _mm512_cvtepi32_epi16(b));
    }
    return true;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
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
    if (channels == 2 && stride == 2) {
        // Both channels by name rather than by a loop of the channel count: kept in registers.
        __m128i left[4], right[4];
        toPcm16x32(sums[0], left);
        toPcm16x32(sums[1], right);
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), _mm_unpacklo_epi16(left[q], right[q]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q + 8), _mm_unpackhi_epi16(left[q], right[q]));
        }
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
        toPcm16x32(sums[ch], pcm[ch]);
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
// plain formulas, four, eight or sixteen outputs at a time; with AVX two channels run side by side,
// and with AVX-512 the whole slot is one kernel.
SONO_MPEG_NUMERIC_KERNEL
void mpegSynthesize(MpegDecoderState* st, const float (*subbands)[32], int channels, int16_t* out, int stride)
{
    VSK_ASSERT(st->synthOffset % 64 == 0 && (channels == 1 || channels == 2),
               "the synthesis ring's offset is off its 64-value slots, so a window run would wrap");
    st->synthOffset = (st->synthOffset - 64) & 1023;
    const int at = st->synthOffset;
    float sums[2][32];
#if defined(__SSE2__)
    if (haveAvx512()) {
        const bool stored = channels == 2 ? synthesizeAvx512<2>(subbands, st->history, at, sums, out, stride)
                                          : synthesizeAvx512<1>(subbands, st->history, at, sums, out, stride);
        if (!stored)
            storePcm16(sums, channels, out, stride);
        return;
    }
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

void mpegLimitLanes(int lanes)
{
#if defined(__SSE2__)
    gLaneLimit.store(lanes, std::memory_order_relaxed);
#else
    (void)lanes;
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
    Result r = decodeLayer2(st, start, buffer + kMpegReservoirRoom + size, out, stride, bytes);
    st->previousBody = st->bodySize;
    return r;
}

} // namespace SONO
