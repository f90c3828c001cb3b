// The level-driven effects: normaliser, distortion and compressor.
#include "audio/dsp/effects/Dynamics.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <immintrin.h>
#define SONO_HAVE_SSE 1
#endif

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gNormalizeParams[] = {
    {0.0f, 20000.0f, 5000.0f, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0.0f, 1.0f, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification of "
     "very quiet signals."},
    {0.0f, 100000.0f, 20.0f, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values allow "
     "more boost."},
};

DSPParameterDesc gDistortionParams[] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

DSPParameterDesc gCompressorParams[] = {
    {-60.0f, 0.0f, 0.0f, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10.0f, 200.0f, 50.0f, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20.0f, 1000.0f, 50.0f, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0.0f, 30.0f, 0.0f, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};

// Hands out a stored parameter and its text; out-of-range indices answer nothing.
template <class E>
Result getStored(E* e, SharedFloat E::*const* fields, int count, int index, float* value, char* text)
{
    if (!e || index < 0 || index >= count)
        return RESULT_OK;
    return giveParameter((e->*fields[index]).load(), value, text);
}

// ---- normaliser ----

// The normaliser's parameters by index; values are taken by the next read.
SharedFloat DSPNormalize::*const kNormalizeFields[] = {&DSPNormalize::fadeTime, &DSPNormalize::threshold,
                                                       &DSPNormalize::maxAmp};

// The peak starts at full scale, so the normaliser starts at unity gain and rises from there.
Result normalizeCreate(DSPState* s)
{
    DSPNormalize* e = buildEffect<DSPNormalize>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->outputRate = effectOutputRate(s);
    e->peak = 1.0f;
    return applyDefaults(s);
}

// Forgets the tracked peak, so the gain starts again from unity.
Result normalizeReset(DSPState* s)
{
    if (DSPNormalize* e = effectOf<DSPNormalize>(s))
        e->peak = 1.0f;
    return RESULT_OK;
}

// Runs on the mixer thread. The tracked peak falls by a fixed step each frame (reaching 0 from 1
// in the fade time), never below the threshold, and jumps up to any louder sample of a selected
// channel. The gain is 1 / peak, capped at the maximum amplification.
Result normalizeRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPNormalize* e = effectOf<DSPNormalize>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (!selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    float step = e->decayStep(e->fadeTime.load()), threshold = e->threshold.load(), maxAmp = e->maxAmp.load();
    float peak = e->peak;
    // Per frame: the peak falls a step, then rises to the loudest selected sample.
    for (uint32_t f = 0; f < frames; ++f) {
        const float* x = in + size_t(f) * size_t(channels);
        float* y = out + size_t(f) * size_t(channels);
        peak -= step;
        if (threshold > peak)
            peak = threshold;
        for (int c = 0; c < channels && c < 16; ++c)
            if ((selected & (1u << c)) && std::fabs(x[c]) > peak)
                peak = std::fabs(x[c]);
        float gain = 1.0f / peak;
        if (maxAmp < gain)
            gain = maxAmp;
        for (int c = 0; c < channels; ++c)
            y[c] = (c < 16 && (selected & (1u << c))) ? x[c] * gain : x[c];
    }
    e->peak = peak;
    return RESULT_OK;
}

// Stores the value for the next read; an index out of range is ignored.
Result normalizeSet(DSPState* s, int index, float value)
{
    DSPNormalize* e = effectOf<DSPNormalize>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index >= 0 && index < 3)
        (e->*kNormalizeFields[index]).store(value);
    return RESULT_OK;
}

// Reports the stored fade time, threshold or maximum amplification.
Result normalizeGet(DSPState* s, int index, float* value, char* text)
{
    return getStored(effectOf<DSPNormalize>(s), kNormalizeFields, 3, index, value, text);
}

// ---- distortion ----

// The vector path is taken only where the processor has SSE.
Result distortionCreate(DSPState* s)
{
    DSPDistortion* e = buildEffect<DSPDistortion>(s);
    if (!e)
        return ERR_INVALID_PARAM;
#ifdef SONO_HAVE_SSE
    e->vector = __builtin_cpu_supports("sse");
#endif
    return applyDefaults(s);
}

// The curve x (1 + k) / (1 + k |x|): unity near 0, bending towards +-1 as the level grows.
Result distortionRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPDistortion* e = effectOf<DSPDistortion>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (!selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    float k = distortionFactor(e->level.load());
    bool all = selected == presentMask(0xFFFFu, channels) && channels <= 16;
    if (e->vector && !gEffectsForceGeneralPath.load(std::memory_order_relaxed)) {
        // The whole block through the curve, then the unselected channels copied back.
        distortVector(in, out, frames * uint32_t(channels), k);
        if (!all)
            copyUnselected(in, out, frames, channels, selected);
        return RESULT_OK;
    }
    // The plain path: each selected channel through the curve; the rest copied after.
    for (int c = 0; c < channels && c < 16; ++c) {
        if (!(selected & (1u << c)))
            continue;
        const float* x = in + c;
        float* y = out + c;
        for (uint32_t f = 0; f < frames; ++f, x += channels, y += channels)
            *y = *x * (1.0f + k) / (1.0f + k * std::fabs(*x));
    }
    copyUnselected(in, out, frames, channels, selected);
    return RESULT_OK;
}

// Stores the level; the next read turns it into the curve's factor.
Result distortionSet(DSPState* s, int, float value)
{
    DSPDistortion* e = effectOf<DSPDistortion>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->level.store(value); // whatever the index: there is one parameter
    return RESULT_OK;
}

// Reports the single level, whatever the index.
Result distortionGet(DSPState* s, int, float* value, char* text)
{
    DSPDistortion* e = effectOf<DSPDistortion>(s);
    if (!e)
        return RESULT_OK;
    return giveParameter(e->level.load(), value, text);
}

// ---- compressor ----

SharedFloat DSPCompressor::*const kCompressorFields[] = {&DSPCompressor::threshold, &DSPCompressor::attack,
                                                         &DSPCompressor::release, &DSPCompressor::makeUpGain};

// The compressor's state: no peaks held, the envelope at unity; the derived values follow the
// parameters.
Result compressorCreate(DSPState* s)
{
    Result r = RESULT_OK;
    DSPCompressor* e = buildAtDefaults<DSPCompressor>(s, r);
    if (!e)
        return r;
    for (float& p : e->peaks)
        p = 0.0f;
    e->envelope = 1.0f;
    e->derive(e->threshold.load(), e->attack.load(), e->release.load(), e->makeUpGain.load());
    return RESULT_OK;
}

// The frame loop, with everything it reads in locals so the output cannot alias the state.
// N = 1 or 2: that many channels, all selected, known at compile time; N = 0: any block.
template <int N>
void compressFrames(DSPCompressor& e, const float* in, float* out, uint32_t frames, int channels, uint32_t selected)
{
    const int width = N ? N : channels;
    const int n = width < 16 ? width : 16;
    const bool all = N || (selected == presentMask(0xFFFFu, channels) && channels <= 16);
    const float fall = e.peakFall, threshold = e.linearThreshold, attack = e.attackCoefficient,
                release = e.releaseCoefficient, makeUp = e.linearMakeUp;
    float peaks[16];
    std::memcpy(peaks, e.peaks, sizeof(peaks));
    float envelope = e.envelope;
    // Per frame: each selected channel's peak (falling 10 per second, as set by derive) and the
    // loudest of them over the threshold drive the envelope, with the attack coefficient while the
    // level is above the threshold and the release one below. Above unity the envelope divides the
    // make-up gain.
    for (uint32_t f = 0; f < frames; ++f) {
        const float* x = in + size_t(f) * size_t(width);
        float* y = out + size_t(f) * size_t(width);
        float level = 0.0f;
        for (int c = 0; c < n; ++c) {
            if (!all && !(selected & (1u << c)))
                continue;
            float p = peaks[c] - fall;
            float m = std::fabs(x[c]);
            if (p < m)
                p = m;
            peaks[c] = p;
            if (p > level)
                level = p;
        }
        // The level over the threshold moves the envelope towards it, fast up and slow down.
        float r = level / threshold;
        float k = r > 1.0f ? attack : release;
        envelope = (envelope - r) * k + r;
        float gain = envelope <= 1.0f ? makeUp : makeUp / envelope;
        for (int c = 0; c < width; ++c)
            y[c] = (all || (c < 16 && (selected & (1u << c)))) ? x[c] * gain : x[c];
    }
    std::memcpy(e.peaks, peaks, sizeof(peaks));
    e.envelope = envelope;
}

// The derived coefficients are brought up to date each block from the stored parameters; the
// common mono and stereo blocks take the unrolled loops.
Result compressorRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPCompressor* e = effectOf<DSPCompressor>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (!selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    e->derive(e->threshold.load(), e->attack.load(), e->release.load(), e->makeUpGain.load());
    const bool all = selected == presentMask(0xFFFFu, channels) && channels <= 16;
    if (all && channels == 1 && !gEffectsForceGeneralPath.load(std::memory_order_relaxed))
        compressFrames<1>(*e, in, out, frames, 1, selected);
    else if (all && channels == 2 && !gEffectsForceGeneralPath.load(std::memory_order_relaxed))
        compressFrames<2>(*e, in, out, frames, 2, selected);
    else
        compressFrames<0>(*e, in, out, frames, channels, selected);
    return RESULT_OK;
}

// Stores the value; the next read derives the loop's coefficients from it.
Result compressorSet(DSPState* s, int index, float value)
{
    DSPCompressor* e = effectOf<DSPCompressor>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index >= 0 && index < 4)
        (e->*kCompressorFields[index]).store(value);
    return RESULT_OK;
}

// Reports the stored value of threshold, attack, release or make-up gain.
Result compressorGet(DSPState* s, int index, float* value, char* text)
{
    return getStored(effectOf<DSPCompressor>(s), kCompressorFields, 4, index, value, text);
}

} // namespace

// The peak's fall per frame: 1 over the fade time in frames (1 at once without a fade).
float DSPNormalize::decayStep(float fade) const
{
    return fade == 0.0f ? 1.0f : 1.0f / (fade * float(outputRate) / 1000.0f);
}

// dB and ms parameters turned into the linear and per-frame values the loop uses, each only when
// its parameter changed: the exponentials are not cheap.
void DSPCompressor::derive(float th, float at, float re, float mu)
{
    peakFall = 10.0f / float(rate);
    if (th != usedThreshold) {
        usedThreshold = th;
        linearThreshold = std::pow(10.0f, th / 20.0f);
    }
    if (at != usedAttack) {
        usedAttack = at;
        attackCoefficient = std::exp(-1000.0f / (float(rate) * at));
    }
    if (re != usedRelease) {
        usedRelease = re;
        releaseCoefficient = std::exp(-1000.0f / (float(rate) * re));
    }
    if (mu != usedMakeUp) {
        usedMakeUp = mu;
        linearMakeUp = std::pow(10.0f, mu / 20.0f);
    }
}

// k from the level: 2 l / (1 - l), so 0 leaves the signal alone and levels near 1 clip hard; a
// level of 1 takes a large finite k rather than infinity.
float distortionFactor(float level) { return level < 1.0f ? 2.0f * level / (1.0f - level) : 19994.682f; }

void distortPlain(const float* in, float* out, uint32_t samples, float k)
{
    for (uint32_t i = 0; i < samples; ++i)
        out[i] = in[i] * (1.0f + k) / (1.0f + k * std::fabs(in[i]));
}

#ifdef SONO_HAVE_SSE
namespace {

// The same steps eight wide, where the processor has AVX; returns the samples done.
__attribute__((target("avx"))) uint32_t distortAvx(const float* in, float* out, uint32_t samples, float k)
{
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), kk = _mm256_set1_ps(k),
                 scale = _mm256_set1_ps(1.0f + k), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        __m256 v = _mm256_loadu_ps(in + i);
        __m256 d = _mm256_add_ps(one, _mm256_mul_ps(kk, _mm256_and_ps(v, absMask)));
        __m256 r = _mm256_rcp_ps(d);
        r = _mm256_mul_ps(r, _mm256_sub_ps(two, _mm256_mul_ps(d, r)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_mul_ps(v, scale), r));
    }
    return i;
}

// Asked of the processor once; the answer holds for the process.
bool haveAvx()
{
    static const bool yes = __builtin_cpu_supports("avx") != 0;
    return yes;
}

} // namespace
#endif

// The curve over a whole block with SSE, eight then four at a time, the tail in plain code.
void distortVector(const float* in, float* out, uint32_t samples, float k)
{
    uint32_t i = 0;
#ifdef SONO_HAVE_SSE
    if (haveAvx())
        i = distortAvx(in, out, samples, k);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), kk = _mm_set1_ps(k),
                 scale = _mm_set1_ps(1.0f + k), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    auto four = [&](const float* x, float* y) {
        __m128 v = _mm_loadu_ps(x);
        __m128 d = _mm_add_ps(one, _mm_mul_ps(kk, _mm_and_ps(v, absMask)));
        // The approximate reciprocal has about 12 bits: one Newton step brings it to float.
        __m128 r = _mm_rcp_ps(d);
        r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(d, r)));
        _mm_storeu_ps(y, _mm_mul_ps(_mm_mul_ps(v, scale), r));
    };
    for (; i + 8 <= samples; i += 8) {
        four(in + i, out + i);
        four(in + i + 4, out + i + 4);
    }
    for (; i + 4 <= samples; i += 4)
        four(in + i, out + i);
#endif
    for (; i < samples; ++i)
        out[i] = in[i] * (1.0f + k) / (1.0f + k * std::fabs(in[i]));
}

// Type 9: three parameters, read directly by each block.
const DSPDescription* normalizeDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Normalize", 9, gNormalizeParams, 3, effectObjectSize<DSPNormalize>());
        x.create = normalizeCreate;
        x.release = nullStateCallback;
        x.reset = normalizeReset;
        x.read = normalizeRead;
        x.setParameter = normalizeSet;
        x.getParameter = normalizeGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

// Type 8: one parameter.
const DSPDescription* distortionDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Distortion", 8, gDistortionParams, 1, effectObjectSize<DSPDistortion>());
        x.create = distortionCreate;
        x.release = nullStateCallback;
        x.reset = nullStateCallback;
        x.read = distortionRead;
        x.setParameter = distortionSet;
        x.getParameter = distortionGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

// Type 17: four parameters, derived at each block.
const DSPDescription* compressorDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Compressor", 17, gCompressorParams, 4, effectObjectSize<DSPCompressor>());
        x.create = compressorCreate;
        x.read = compressorRead;
        x.setParameter = compressorSet;
        x.getParameter = compressorGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
