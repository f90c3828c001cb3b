// Connections of the mixing network: the gain matrix from input to output channels with its ramp,
// pan and speaker levels, and the mix kernels (SSE and plain) that carry a block across.
#include "audio/dsp/DSPConnection.h"
#include "audio/api/SonoFlags.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPI.h"
#include "platform/Assert.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#include <immintrin.h>
#define SONO_HAVE_SSE 1
#endif

namespace SONO {

// CPUID leaf 1, EDX bit 25: the processor has SSE.
bool cpuHasSSE()
{
#ifdef SONO_HAVE_SSE
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 25));
#else
    return false;
#endif
}

namespace {

// Tests switch the vector kernels off to compare them with the plain loops.
std::atomic<bool> gSimd{cpuHasSSE()};

#ifdef SONO_HAVE_SSE
bool mixAvx2Present()
{
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}

// mixFromMono's stereo case four frames a vector: each input frame's value twice, one for each
// gain. Returns the frames done.
__attribute__((target("avx2"))) uint32_t mixFromMonoStereoAvx2(float* out, const float* in, const float* gain, uint32_t frames)
{
    const __m256 g = _mm256_setr_ps(gain[0], gain[1], gain[0], gain[1], gain[0], gain[1], gain[0], gain[1]);
    const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m256 x = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + f)), twice);
        float* o = out + size_t(f) * 2;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(x, g)));
    }
    return f;
}

// mixPerChannel eight samples a vector, for two or eight channels (whole frames in a vector).
__attribute__((target("avx2"))) size_t mixPerChannelAvx2(float* out, const float* in, const float* gain, int n, size_t total)
{
    const __m256 g = n == 2 ? _mm256_setr_ps(gain[0], gain[1], gain[0], gain[1], gain[0], gain[1], gain[0], gain[1])
                            : _mm256_loadu_ps(gain);
    size_t i = 0;
    for (; i + 8 <= total; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(out + i), _mm256_mul_ps(_mm256_loadu_ps(in + i), g)));
    return i;
}
#endif

#ifdef SONO_HAVE_SSE
// mixRamped's frames for one or two inputs into two outputs, with the levels in lanes: each level
// steps by its own step once a frame, and each output's sum starts from zero and adds its inputs
// in order, as the plain loop's do. Returns the frames done; `current` holds the levels after
// them.
uint32_t mixRampedToStereo(float* const* current, float* const* step, float* out, const float* in, int inputs,
                           uint32_t frames)
{
    const __m128 zero = _mm_setzero_ps();
    uint32_t f = 0;
    if (inputs == 1) {
        // Two frames a vector: the levels of frame f in the low lanes, of frame f + 1 in the high.
        __m128 level = _mm_setr_ps(current[0][0], current[1][0], 0.0f, 0.0f);
        const __m128 by = _mm_setr_ps(step[0][0], step[1][0], 0.0f, 0.0f);
        for (; f + 2 <= frames; f += 2) {
            const __m128 next = _mm_add_ps(level, by);
            const __m128 levels = _mm_movelh_ps(level, next);
            level = _mm_add_ps(next, by);
            const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + f)));
            float* o = out + size_t(f) * 2;
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_add_ps(zero, _mm_mul_ps(levels, _mm_unpacklo_ps(x, x)))));
        }
        alignas(16) float kept[4];
        _mm_store_ps(kept, level);
        current[0][0] = kept[0];
        current[1][0] = kept[1];
        return f;
    }
    // One frame a vector: levels (0, 0), (0, 1), (1, 0), (1, 1); the two sums of a row added
    // within the vector.
    __m128 level = _mm_setr_ps(current[0][0], current[0][1], current[1][0], current[1][1]);
    const __m128 by = _mm_setr_ps(step[0][0], step[0][1], step[1][0], step[1][1]);
    for (; f < frames; ++f) {
        const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + size_t(f) * 2)));
        const __m128 terms = _mm_add_ps(zero, _mm_mul_ps(level, _mm_movelh_ps(x, x)));
        const __m128 sums = _mm_add_ps(terms, _mm_shuffle_ps(terms, terms, _MM_SHUFFLE(2, 3, 0, 1)));
        level = _mm_add_ps(level, by);
        double* o = reinterpret_cast<double*>(out + size_t(f) * 2);
        const __m128 before = _mm_castpd_ps(_mm_load_sd(o));
        _mm_store_sd(o, _mm_castps_pd(_mm_add_ps(before, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(3, 1, 2, 0)))));
    }
    alignas(16) float kept[4];
    _mm_store_ps(kept, level);
    current[0][0] = kept[0];
    current[0][1] = kept[1];
    current[1][0] = kept[2];
    current[1][1] = kept[3];
    return f;
}
#endif

// out[f][j] += in[f][j] x gain[j] for n channels (2, 6 or 8).
void mixPerChannel(float* out, const float* in, const float* gain, int n, uint32_t frames)
{
    size_t total = size_t(frames) * size_t(n), i = 0;
#ifdef SONO_HAVE_SSE
    if (gSimd.load(std::memory_order_relaxed) && n != 6 && mixAvx2Present())
        i = mixPerChannelAvx2(out, in, gain, n, total);
    if (gSimd.load(std::memory_order_relaxed)) {
        // The gains repeated to a whole number of vectors of whole frames (24 = lcm of 4, 6 and 8), so
        // each vector multiplies by the right channel's gains.
        float pattern[24];
        for (int k = 0; k < 24; ++k)
            pattern[k] = gain[k % n];
        size_t period = n == 6 ? 12 : (n == 8 ? 8 : 4); // a whole number of frames in whole vectors
        for (; i + period <= total; i += period)
            for (size_t v = 0; v < period; v += 4) {
                __m128 o = _mm_loadu_ps(out + i + v);
                __m128 x = _mm_loadu_ps(in + i + v);
                _mm_storeu_ps(out + i + v, _mm_add_ps(o, _mm_mul_ps(x, _mm_loadu_ps(pattern + v))));
            }
    }
#endif
    for (; i < total; ++i)
        out[i] += in[i] * gain[i % size_t(n)];
}

// out[f][j] += in[f] x gain[j]: one input channel spread over n outputs (2, 6 or 8).
void mixFromMono(float* out, const float* in, const float* gain, int n, uint32_t frames)
{
    uint32_t f = 0;
#ifdef SONO_HAVE_SSE
    if (gSimd.load(std::memory_order_relaxed)) {
        // Each input frame's value is spread across the frame's output lanes: two stereo frames per
        // vector, one 8-channel frame per two vectors, two 6-channel frames per three.
        if (n == 2) {
            if (mixAvx2Present())
                f = mixFromMonoStereoAvx2(out, in, gain, frames);
            __m128 g = _mm_setr_ps(gain[0], gain[1], gain[0], gain[1]);
            for (; f + 2 <= frames; f += 2) {
                __m128 x = _mm_setr_ps(in[f], in[f], in[f + 1], in[f + 1]);
                __m128 o = _mm_loadu_ps(out + size_t(f) * 2);
                _mm_storeu_ps(out + size_t(f) * 2, _mm_add_ps(o, _mm_mul_ps(x, g)));
            }
        } else if (n == 8) {
            __m128 g0 = _mm_loadu_ps(gain), g1 = _mm_loadu_ps(gain + 4);
            for (; f < frames; ++f) {
                __m128 x = _mm_set1_ps(in[f]);
                float* o = out + size_t(f) * 8;
                _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(x, g0)));
                _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(x, g1)));
            }
        } else if (n == 6) {
            __m128 g0 = _mm_loadu_ps(gain), g1 = _mm_setr_ps(gain[4], gain[5], gain[0], gain[1]),
                   g2 = _mm_setr_ps(gain[2], gain[3], gain[4], gain[5]);
            for (; f + 2 <= frames; f += 2) {
                __m128 a = _mm_set1_ps(in[f]), b = _mm_setr_ps(in[f], in[f], in[f + 1], in[f + 1]), c = _mm_set1_ps(in[f + 1]);
                float* o = out + size_t(f) * 6;
                _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(a, g0)));
                _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(b, g1)));
                _mm_storeu_ps(o + 8, _mm_add_ps(_mm_loadu_ps(o + 8), _mm_mul_ps(c, g2)));
            }
        }
    }
#endif
    for (; f < frames; ++f)
        for (int j = 0; j < n; ++j)
            out[size_t(f) * size_t(n) + size_t(j)] += in[f] * gain[j];
}

} // namespace

// Off is always allowed; on only where the processor has the vectors.
void setSimdEnabled(bool on) { gSimd = on && cpuHasSSE(); }
bool simdEnabled() { return gSimd.load(); }

// Back to silence: volume 1, no levels set, nothing ramping. The caller holds no guard; this takes
// the connection's own.
Result DSPConnectionI::reset()
{
    Guard guard(*this);
    volume = 1.0f;
    rampLeft = 0;
    levelsSet = 0;
    defaultInputs = 0;
    for (int r = 0; r < rows; ++r) {
        std::memset(target[r], 0, sizeof(float) * size_t(width));
        std::memset(current[r], 0, sizeof(float) * size_t(width));
        std::memset(step[r], 0, sizeof(float) * size_t(width));
    }
    return RESULT_OK;
}

// Straight through: output channel r takes input channel r at full level, at once (no ramp).
Result DSPConnectionI::setUnity()
{
    Guard guard(*this);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c)
            target[r][c] = current[r][c] = r == c ? 1.0f : 0.0f;
    volume = 1.0f;
    rampLeft = 0;
    return RESULT_OK;
}

// Every level moves from where it is to volume x target in kRampFrames (64) frames, 1/64 of the
// way a frame, so a change never clicks. A change too small to hear is not ramped.
void DSPConnectionI::computeRamp()
{
    float total = 0.0f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c) {
            step[r][c] = (volume * target[r][c] - current[r][c]) * 0.015625f;
            total += std::fabs(step[r][c]);
        }
    if (total >= 0.000001f)
        rampLeft = kRampFrames;
}

// The connection's volume, -1..1 (negative inverts); the levels ramp to the new value.
Result DSPConnectionI::setMix(float v)
{
    Guard guard(*this);
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    if (v == volume)
        return RESULT_OK;
    volume = v;
    computeRamp();
    return RESULT_OK;
}

Result DSPConnectionI::setLevels(int outputChannel, const float* values, int count)
{
    if (!values)
        return ERR_INVALID_PARAM;
    if (count == 0)
        return RESULT_OK;
    // Nothing is written outside the matrix: a negative row or a count above its width is refused.
    if (outputChannel < 0 || outputChannel >= rows)
        return ERR_INVALID_SPEAKER;
    if (count < 0 || count > width)
        return ERR_TOOMANYCHANNELS;
    Guard guard(*this);
    for (int c = 0; c < width; ++c)
        target[outputChannel][c] = c < count ? values[c] : 0.0f;
    levelsSet = 1;
    defaultInputs = 0;
    computeRamp();
    return RESULT_OK;
}

// A whole matrix: n input columns for every output row, row by row. A mono or stereo source into
// a 6 or 8 row connection keeps the columns beyond n as they were.
Result DSPConnectionI::setLevelsMatrix(const float* values, int n)
{
    if (!values)
        return ERR_INVALID_PARAM;
    if (n == 0)
        return RESULT_OK;
    if (n < 0 || n > width)
        return ERR_TOOMANYCHANNELS;
    Guard guard(*this);
    bool keepRest = (rows == 6 || rows == 8) && (n == 1 || n == 2);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c) {
            if (c < n)
                target[r][c] = values[r * n + c];
            else if (!keepRest)
                target[r][c] = 0.0f;
        }
    levelsSet = 1;
    defaultInputs = 0;
    computeRamp();
    return RESULT_OK;
}

// Steps, under the connection's guard:
//   1. the sizes checked and the levels cleared;
//   2. the balance gains of a multichannel source (matrix stereo puts the centre in the second
//      branch);
//   3. the matrix by speaker mode: identity for raw, the sum for mono; for stereo a mono source
//      panned (constant power, or linear) and a multichannel one down-mixed with the balance;
//      for the surround modes a mono source panned over the front pair, a stereo one balanced;
//   4. the new levels ramped in.
Result DSPConnectionI::setPan(float pan, int outputs, int inputs, int speakerMode)
{
    if (!inputUnit || !inputUnit->system)
        return ERR_INTERNAL;
    Guard guard(*this);
    if (outputs > rows)
        outputs = rows;
    if (inputs > width)
        inputs = width;
    for (int r = 0; r < outputs; ++r)
        for (int c = 0; c < inputs; ++c)
            target[r][c] = 0.0f;
    // p runs 0 (left) to 1 (right); left and right are the balance gains of a source with channels of
    // its own: the side panned away from fades, the other stays at 1.
    float p = (pan + 1.0f) * 0.5f;
    auto identity = [&] {
        for (int r = 0; r < outputs; ++r)
            for (int c = 0; c < inputs; ++c)
                target[r][c] = r == c ? 1.0f : 0.0f;
    };
    float left, right;
    // Matrix-encoded mode puts the centre into the second branch; both give 1, 1 there.
    const bool leftFull = speakerMode == SPEAKERMODE_MATRIX_STEREO ? p < 0.5f : p <= 0.5f;
    if (leftFull) {
        left = 1.0f;
        right = 2.0f * p;
    } else {
        left = 2.0f * (1.0f - p);
        right = 1.0f;
    }
    bool twoRows = outputs >= 2;
    switch (speakerMode) {
    case SPEAKERMODE_RAW:
        identity();
        break;
    case SPEAKERMODE_MONO:
        if (outputs >= 1)
            for (int c = 0; c < inputs; ++c)
                target[0][c] = 1.0f;
        break;
    case SPEAKERMODE_STEREO:
    case SPEAKERMODE_STEREO_LINEAR:
        if (inputs == 1 && twoRows) {
            target[0][0] = speakerMode == SPEAKERMODE_STEREO ? std::sqrt(1.0f - p) : 1.0f - p;
            target[1][0] = speakerMode == SPEAKERMODE_STEREO ? std::sqrt(p) : p;
        } else if (twoRows && (inputs == 2 || inputs == 4 || inputs == 6 || inputs == 8)) {
            // Down-mix rows for the left and right speaker, columns in input order.
            static const float kL2[] = {1, 0}, kR2[] = {0, 1};
            // Columns: front left, front right, centre, LFE, then the surround and back pairs as the input
            // has them; the surrounds reach both sides with a phase difference (signs) so a matrix decoder
            // can find them again.
            static const float kL4[] = {1, 0, 0.707f, -0.707f}, kR4[] = {0, 1, 0.707f, -0.707f};
            static const float kL6[] = {1, 0, 0.707f, 0, -0.872f, -0.49f}, kR6[] = {0, 1, 0.707f, 0, 0.49f, 0.872f};
            static const float kL8[] = {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0}, kR8[] = {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1};
            const float* l = inputs == 2 ? kL2 : inputs == 4 ? kL4 : inputs == 6 ? kL6 : kL8;
            const float* rr = inputs == 2 ? kR2 : inputs == 4 ? kR4 : inputs == 6 ? kR6 : kR8;
            for (int c = 0; c < inputs; ++c) {
                target[0][c] = left * l[c];
                target[1][c] = right * rr[c];
            }
        } else {
            identity();
        }
        break;
    case SPEAKERMODE_QUAD: case SPEAKERMODE_SURROUND: case SPEAKERMODE_5POINT1: case SPEAKERMODE_7POINT1:
    case SPEAKERMODE_MATRIX_STEREO:
        if (inputs == 1 && twoRows) {
            target[0][0] = std::sqrt(1.0f - p);
            target[1][0] = std::sqrt(p);
        } else if (inputs == 2 && twoRows) {
            target[0][0] = left;
            target[1][1] = right;
        } else {
            identity();
        }
        break;
    default:
        break;
    }
    levelsSet = 1;
    defaultInputs = 0;
    computeRamp();
    return RESULT_OK;
}

// Copies another connection's volume, levels and ramp state, as far as both matrices reach.
Result DSPConnectionI::copyLevels(const DSPConnectionI& o)
{
    Guard guard(*this);
    volume = o.volume;
    int r = rows < o.rows ? rows : o.rows;
    int w = width < o.width ? width : o.width;
    for (int i = 0; i < r; ++i) {
        std::memcpy(target[i], o.target[i], sizeof(float) * size_t(w));
        std::memcpy(current[i], o.current[i], sizeof(float) * size_t(w));
        std::memcpy(step[i], o.step[i], sizeof(float) * size_t(w));
    }
    rampLeft = o.rampLeft;
    levelsSet = o.levelsSet;
    defaultInputs = o.defaultInputs;
    return RESULT_OK;
}

// OK when the connection passes its input through unchanged: as many inputs as outputs, the
// identity matrix, full volume, nothing ramping.
Result DSPConnectionI::checkUnity(int inputs, int outputs) const
{
    if (inputs != outputs)
        return ERR_INVALID_PARAM;
    if (rampLeft || volume != 1.0f)
        return ERR_PAN;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c)
            if (target[r][c] != (r == c ? 1.0f : 0.0f))
                return ERR_PAN;
    return RESULT_OK;
}

// OK when only the first column has levels in the first r rows (a mono source spread out).
Result DSPConnectionI::checkFirstColumnOnly(int r, int columns) const
{
    if (columns == 1)
        return RESULT_OK;
    for (int i = 0; i < r && i < rows; ++i)
        for (int c = 1; c < columns && c < width; ++c)
            if (target[i][c] != 0.0f)
                return ERR_TOOMANYCHANNELS;
    return RESULT_OK;
}

// The ramped mix, frame by frame: every level moves by its step after each frame; when the ramp
// ends the levels are set exactly to their targets, so rounding never builds up.
void DSPConnectionI::mixRamped(float* out, const float* in, int outputs, int inputs, uint32_t frames)
{
    uint32_t f = 0;
#ifdef SONO_HAVE_SSE
    if (outputs == 2 && (inputs == 1 || inputs == 2) && gSimd.load(std::memory_order_relaxed)) {
        f = mixRampedToStereo(current, step, out, in, inputs, frames);
        out += size_t(f) * 2;
        in += size_t(f) * size_t(inputs);
    }
#endif
    for (; f < frames; ++f) {
        for (int j = 0; j < outputs; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < inputs; ++k) {
                sum += current[j][k] * in[k];
                current[j][k] += step[j][k];
            }
            out[j] += sum;
        }
        out += outputs;
        in += inputs;
    }
    rampLeft = int16_t(rampLeft - int16_t(frames));
    if (rampLeft == 0)
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < width; ++k)
                current[j][k] = volume * target[j][k]; // no drift remains
}

// Mixes length frames of in (inputs channels) into out (outputs channels), adding to what is
// there. The ramp's frames go first; the rest takes the fastest kernel the levels allow. A
// connection at (near) zero volume adds nothing once its ramp is done. Caller: the mixer thread.
Result DSPConnectionI::mix(float* out, const float* in, int outputs, int inputs, uint32_t length)
{
    if (!in || !out)
        return RESULT_OK;
    Guard guard(*this);
    if (outputs > rows)
        outputs = rows;
    if (inputs > width)
        inputs = width;
    if (rampLeft > 0) {
        uint32_t n = length < uint32_t(rampLeft) ? length : uint32_t(rampLeft);
        mixRamped(out, in, outputs, inputs, n);
        out += size_t(n) * size_t(outputs);
        in += size_t(n) * size_t(inputs);
        length -= n;
    }
    if (length == 0 || std::fabs(volume) < 0.00002f)
        return RESULT_OK;
    // The levels are steady from here: copied once, then the narrowest kernel they allow.
    float gain[kMaxChannels][kMaxChannels] = {};
    for (int j = 0; j < outputs; ++j)
        for (int k = 0; k < inputs; ++k)
            gain[j][k] = current[j][k];
    // 5.1 or 7.1 with one gain per speaker, each output from its own input: the diagonal, or a
    // matrix whose first column alone is set, which carries those gains by convention.
    bool perChannel = (outputs == inputs) && (outputs == 6 || outputs == 8);
    bool unity = perChannel && checkUnity(inputs, outputs) == RESULT_OK;
    bool firstColumn = perChannel && !unity && checkFirstColumnOnly(outputs, inputs) == RESULT_OK;
    float g[kMaxChannels];
    if (unity || firstColumn) {
        for (int j = 0; j < outputs; ++j)
            g[j] = unity ? gain[j][j] : gain[j][0];
        mixPerChannel(out, in, g, outputs, length);
        return RESULT_OK;
    }
    // Mono spread over the speakers.
    if (inputs == 1 && (outputs == 2 || outputs == 6 || outputs == 8)) {
        for (int j = 0; j < outputs; ++j)
            g[j] = gain[j][0];
        mixFromMono(out, in, g, outputs, length);
        return RESULT_OK;
    }
    // Stereo without cross-feed.
    if (inputs == 2 && outputs == 2 && std::fabs(gain[0][1]) < 0.00002f && std::fabs(gain[1][0]) < 0.00002f) {
        g[0] = gain[0][0];
        g[1] = gain[1][1];
        mixPerChannel(out, in, g, 2, length);
        return RESULT_OK;
    }
    // Anything else: the whole matrix, every output from every input.
    for (uint32_t f = 0; f < length; ++f) {
        for (int j = 0; j < outputs; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < inputs; ++k)
                sum += gain[j][k] * in[k];
            out[j] += sum;
        }
        out += outputs;
        in += inputs;
    }
    return RESULT_OK;
}

// Connections come in blocks of a multiple of 128 (above count), with their level matrices in one
// allocation per block. The first block is made here; more as they are needed, up to kMaxBlocks.
Result DSPConnectionPool::init(SystemI* s, int count, int outs, int ins)
{
    if (count < 0)
        return ERR_INVALID_PARAM;
    close();
    system = s;
    connections = count;
    maxOutputs = outs;
    maxInputs = ins;
    perBlock = 128 * (count / 128 + 1);
    return addBlock(0);
}

// Each connection's matrix has at least two rows and is as wide as the wider of the output and
// input counts, so any speaker mix fits. Three matrices a connection: target, current, step.
Result DSPConnectionPool::addBlock(int slot)
{
    int rows = maxOutputs > 2 ? maxOutputs : 2;
    int width = maxOutputs > maxInputs ? maxOutputs : maxInputs;
    if (rows > DSPConnectionI::kMaxChannels)
        rows = DSPConnectionI::kMaxChannels;
    if (width > DSPConnectionI::kMaxChannels)
        width = DSPConnectionI::kMaxChannels;
    if (width < rows)
        width = rows;
    Block& b = blocks_[slot];
    b.connections = static_cast<DSPConnectionI*>(SONO_CALLOC(sizeof(DSPConnectionI) * size_t(perBlock)));
    b.levels = static_cast<float*>(SONO_CALLOC(sizeof(float) * size_t(perBlock) * 3u * size_t(rows) * size_t(width)));
    if (!b.connections || !b.levels) {
        SONO_FREE(b.connections);
        SONO_FREE(b.levels);
        b = Block{};
        return ERR_MEMORY;
    }
    float* level = b.levels;
    for (int i = 0; i < perBlock; ++i) {
        DSPConnectionI* c = new (&b.connections[i]) DSPConnectionI;
        c->rows = int16_t(rows);
        c->width = int16_t(width);
        for (int r = 0; r < rows; ++r) {
            c->target[r] = level;
            c->current[r] = level + width;
            c->step[r] = level + 2 * width;
            level += 3 * width;
        }
        c->poolNode.data = c;
        c->inputNode.data = c;
        c->outputNode.data = c;
        c->poolNode.addToHead(free_);
    }
    VSK_ASSERT(checkLists(), "the connection pool's lists are broken after it grew");
    return RESULT_OK;
}

// Takes a free connection, adding a block when none is left. Caller holds the connection lock.
Result DSPConnectionPool::alloc(DSPConnectionI** out)
{
    if (!system)
        return ERR_UNINITIALIZED;
    if (!out)
        return ERR_INVALID_PARAM;
    if (free_.isEmpty()) {
        int slot = 0;
        while (slot < kMaxBlocks && blocks_[slot].connections)
            ++slot;
        if (slot == kMaxBlocks)
            return ERR_INTERNAL;
        Result r = addBlock(slot);
        if (r != RESULT_OK)
            return r;
    }
    LinkedListNode* n = free_.next;
    DSPConnectionI* conn = static_cast<DSPConnectionI*>(n->data);
    n->removeNode();
    n->data = conn;
    n->addToHead(used_);
    conn->inputUnit = conn->outputUnit = nullptr;
    *out = conn;
    return RESULT_OK;
}

// Unlinks the connection from any units and returns it to the free list. Caller holds the
// connection lock.
Result DSPConnectionPool::free(DSPConnectionI* c)
{
    if (!c)
        return ERR_INVALID_PARAM;
    VSK_ASSERT(c->poolNode.data == c && c->poolNode.next != &c->poolNode, "a connection freed that is not on a pool list");
    c->inputNode.removeNode();
    c->inputNode.data = c;
    c->outputNode.removeNode();
    c->outputNode.data = c;
    c->inputUnit = c->outputUnit = nullptr;
    c->poolNode.removeNode();
    c->poolNode.data = c;
    c->poolNode.addToHead(free_);
    return RESULT_OK;
}

bool DSPConnectionPool::checkLists(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    auto ours = [this](const DSPConnectionI* c) {
        for (const Block& b : blocks_)
            if (b.connections && c >= b.connections && c < b.connections + perBlock)
                return true;
        return false;
    };
    const int total = blocksInUse() * perBlock;
    int listed = 0;
    for (const LinkedListNode* head : {&free_, &used_}) {
        int n = 0;
        if (!head->checkList(total, &n))
            return fail("a connection pool list's links disagree or run past the pool's size");
        for (const LinkedListNode* p = head->next; p != head; p = p->next) {
            const auto* c = static_cast<const DSPConnectionI*>(p->data);
            if (!c || &c->poolNode != p || !ours(c))
                return fail("a connection pool list holds a node that is not one of its connections'");
        }
        listed += n;
    }
    if (listed != total)
        return fail("a connection is on neither the free nor the used list");
    return true;
}

int DSPConnectionPool::blocksInUse() const
{
    int n = 0;
    for (const Block& b : blocks_)
        if (b.connections)
            ++n;
    return n;
}

// Frees every block; connections still in use are gone with them.
Result DSPConnectionPool::close()
{
    for (Block& b : blocks_) {
        if (!b.connections)
            continue;
        for (int i = 0; i < perBlock; ++i)
            b.connections[i].~DSPConnectionI();
        SONO_FREE(b.connections);
        SONO_FREE(b.levels);
        b = Block{};
    }
    used_.initNode();
    free_.initNode();
    connections = maxOutputs = maxInputs = 0;
    return RESULT_OK;
}

} // namespace SONO
