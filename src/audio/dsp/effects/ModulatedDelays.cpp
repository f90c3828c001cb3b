// Flange and chorus: a 16-bit delay line read at swept fractional positions with linear
// interpolation, planned per block in a scalar and a vector form.
#include "audio/dsp/effects/ModulatedDelays.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gFlangeParams[] = {
    {0.0f, 1.0f, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0.0f, 1.0f, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0.0f, 20.0f, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

DSPParameterDesc gChorusParams[] = {
    {0.0f, 1.0f, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 100.0f, 40.0f, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0.0f, 20.0f, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0.0f, 1.0f, 0.0f, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

enum : int {
    FLANGE_DRY = 0,
    FLANGE_WET = 1,
    FLANGE_DEPTH = 2,
    FLANGE_RATE = 3,
};

// The line stores 16-bit samples; the chorus scales its tap sum by 1/32767.
constexpr float kFromShort = 1.0f / 32768.0f;
constexpr float kFromChorusSum = 1.0f / 32767.0f;

// A frame index already near the line, brought into it.
inline uint32_t wrapFrame(uint32_t j, uint32_t length)
{
    while (j >= length)
        j -= length;
    return j;
}

Result flangeRelease(DSPState* s);
Result chorusRelease(DSPState* s);

constexpr uint32_t kStretch = 64; // frames the LFO plans at once

// ---- flanger ----

// The line is made once for the longest delay the flanger sweeps (40 ms at the output rate, for
// every output channel) plus room to spare; a wider block later passes through untouched.
Result flangeCreate(DSPState* s)
{
    DSPFlange* e = buildEffect<DSPFlange>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->cosTable.fill();
    e->outputRate = effectOutputRate(s);
    uint32_t samples = 512u + uint32_t(effectOutputChannels(s)) * uint32_t(e->outputRate * 40 / 1000);
    e->buffer = static_cast<int16_t*>(allocEffectBuffer(samples * 2u));
    if (!e->buffer)
        return ERR_MEMORY;
    e->bufferBytes = samples * 2u;
    e->capacity = samples;
    e->lfoPhase = 0.0f;
    Result r = applyDefaults(s);
    if (r == RESULT_OK)
        e->applyPending();
    else
        flangeRelease(s);
    return r;
}

// Frees the line; the unit can no longer play and passes blocks through.
Result flangeRelease(DSPState* s)
{
    if (DSPFlange* e = effectOf<DSPFlange>(s)) {
        void* raw = e->buffer;
        freeEffectBuffer(raw);
        e->buffer = nullptr;
        e->bufferBytes = 0;
        e->capacity = 0;
        e->written = 0;
    }
    return RESULT_OK;
}

// Rewinds the flanger's line and silences it.
Result flangeReset(DSPState* s)
{
    if (DSPFlange* e = effectOf<DSPFlange>(s))
        e->resetLine();
    return RESULT_OK;
}

// A stretch of the flanger's plan, one entry per frame: the line frame it reads (the older
// neighbour; the newer is a frame on) and writes, and the two interpolation weights with the
// wet level and the 16-bit scale folded in. Padded to whole groups of four.
struct FlangePlan {
    alignas(16) uint32_t read[kStretch];
    alignas(16) uint32_t write[kStretch];
    alignas(16) float older[kStretch];
    alignas(16) float newer[kStretch];
};

// The flanger's sweep as the read walks it: the delay of the next frame, the LFO phase and
// the write frame.
struct FlangeSweep {
    float delay, phase, step, depthHalf, span, wet;
    uint32_t w, length;
};

// Frame by frame: each frame reads at the delay in force, then the LFO gives the next delay.
void planFlangeScalar(FlangeSweep& sw, const QuarterCosine& table, FlangePlan& plan, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t whole = uint32_t(int(sw.delay));
        float frac = sw.delay - intToFloat(int(whole));
        plan.read[i] = wrapFrame(whole + sw.w, sw.length);
        plan.write[i] = sw.w;
        plan.older[i] = sw.wet * (1.0f - frac);
        plan.newer[i] = sw.wet * frac;
        if (++sw.w == sw.length)
            sw.w = 0;
        sw.delay = (table.at(sw.phase - 0.25f) + 1.0f) * sw.depthHalf * sw.span;
        sw.phase += sw.step;
        if (sw.phase >= 1.0f)
            sw.phase -= 1.0f;
    }
}

#if defined(__SSE2__)
constexpr bool kHaveVectorPaths = true;

// QuarterCosine::at in four lanes, with its arithmetic in the same order.
inline __m128 cosineAt4(const float* table, __m128 phase)
{
    __m128i n = _mm_cvttps_epi32(_mm_mul_ps(phase, _mm_set1_ps(32768.0f)));
    __m128i sign = _mm_srai_epi32(n, 31);
    n = _mm_and_si128(_mm_sub_epi32(_mm_xor_si128(n, sign), sign), _mm_set1_epi32(32767));
    __m128i q = _mm_srli_epi32(n, 13), r = _mm_and_si128(n, _mm_set1_epi32(8191));
    // 8191 - r is r with its 13 bits flipped
    __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(q, _mm_set1_epi32(1)));
    __m128i index = _mm_xor_si128(r, _mm_and_si128(odd, _mm_set1_epi32(8191)));
    __m128i negate = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30);
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    __m128 x = _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
    return _mm_xor_ps(x, _mm_castsi128_ps(negate));
}

// The scalar planner's results, four frames at a time. Only the phase and the write frame
// are a chain from frame to frame, and they are cheap: a first pass walks them, then the
// lookups, delays and weights run side by side.
void planFlangeVector(FlangeSweep& sw, const QuarterCosine& table, FlangePlan& plan, uint32_t n)
{
    alignas(16) float phase[kStretch];
    alignas(16) float delay[kStretch + 4]; // delay[i] is frame i's; delay[n] the next block's
    const uint32_t groups = (n + 3) / 4;
    delay[0] = sw.delay;
    for (uint32_t i = 0; i < n; ++i) {
        plan.write[i] = sw.w;
        if (++sw.w == sw.length)
            sw.w = 0;
        phase[i] = sw.phase;
        sw.phase += sw.step;
        if (sw.phase >= 1.0f)
            sw.phase -= 1.0f;
    }
    for (uint32_t i = n; i < groups * 4; ++i) {
        phase[i] = 0.0f;
        plan.write[i] = 0;
    }
    const __m128 quarter = _mm_set1_ps(0.25f), one = _mm_set1_ps(1.0f);
    const __m128 depthHalf = _mm_set1_ps(sw.depthHalf), span = _mm_set1_ps(sw.span);
    for (uint32_t g = 0; g < groups; ++g) {
        __m128 c = cosineAt4(table.v, _mm_sub_ps(_mm_load_ps(phase + 4 * g), quarter));
        _mm_storeu_ps(delay + 4 * g + 1, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(c, one), depthHalf), span));
    }
    sw.delay = delay[n];
    const __m128i len = _mm_set1_epi32(int(sw.length));
    const __m128 wet = _mm_set1_ps(sw.wet);
    bool inside = true;
    for (uint32_t g = 0; g < groups; ++g) {
        __m128 d = _mm_loadu_ps(delay + 4 * g);
        __m128i whole = _mm_cvttps_epi32(d);
        __m128 frac = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
        __m128i j = _mm_add_epi32(whole, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.write + 4 * g)));
        j = _mm_sub_epi32(j, _mm_andnot_si128(_mm_cmplt_epi32(j, len), len));
        inside &= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(j, len))) == 15;
        _mm_store_si128(reinterpret_cast<__m128i*>(plan.read + 4 * g), j);
        _mm_store_ps(plan.older + 4 * g, _mm_mul_ps(wet, _mm_sub_ps(one, frac)));
        _mm_store_ps(plan.newer + 4 * g, _mm_mul_ps(wet, frac));
    }
    if (!inside) // a delay left from a longer line: bring each read into this one
        for (uint32_t i = 0; i < n; ++i)
            plan.read[i] = wrapFrame(uint32_t(int(delay[i])) + plan.write[i], sw.length);
}

// Four 16-bit samples from `p` as floats.
inline __m128 fourShorts(const int16_t* p)
{
    __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
}

// Samples as 16 bits, saturated as saturate16 does.
inline __m128i saturatedShorts(__m128 scaled)
{
    __m128 v = _mm_max_ps(_mm_min_ps(scaled, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
    return _mm_cvttps_epi32(v);
}

// Two samples as 16 bits, saturated as saturate16 does, written to `p`.
inline void storeTwoShorts(int16_t* p, __m128 scaled)
{
    __m128i packed = _mm_packs_epi32(saturatedShorts(scaled), _mm_setzero_si128());
    int32_t both = _mm_cvtsi128_si32(packed);
    std::memcpy(p, &both, 4);
}

// Lanes 0 and 1 plus lanes 2 and 3: the older and the newer neighbour of each channel.
inline __m128 pairSum(__m128 v) { return _mm_add_ps(v, _mm_movehl_ps(v, v)); }

// One stereo frame: both channels' two neighbours are four adjacent samples, weighted (older
// in lanes 0 and 1, newer in 2 and 3) and summed in the general path's order; the frame's
// new samples go in after the read, which may be of the frame just before.
inline __m128 flangeFrame(int16_t* line, int16_t* guard, uint32_t read, uint32_t write, __m128 weights, int32_t stored,
                          __m128 dryX)
{
    __m128 y = _mm_add_ps(pairSum(_mm_mul_ps(fourShorts(line + 2 * read), weights)), dryX);
    std::memcpy(line + 2 * write, &stored, 4);
    if (write == 0)
        std::memcpy(guard, line, 4);
    return y;
}

// Both channels of a stereo block selected: four frames a time, their 16-bit samples and dry
// parts made at once (neither depends on the line), the reads and writes still frame by frame.
void flangeStereo(const FlangePlan& plan, uint32_t n, int16_t* line, int16_t* guard, const float* in, float* out,
                  float dry)
{
    const __m128 vDry = _mm_set1_ps(dry), toShort = _mm_set1_ps(32768.0f);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, in += 8, out += 8) {
        const __m128 x01 = _mm_loadu_ps(in), x23 = _mm_loadu_ps(in + 4);
        alignas(16) int32_t stored[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(stored),
                        _mm_packs_epi32(saturatedShorts(_mm_mul_ps(x01, toShort)),
                                        saturatedShorts(_mm_mul_ps(x23, toShort))));
        const __m128 d01 = _mm_mul_ps(vDry, x01), d23 = _mm_mul_ps(vDry, x23);
        const __m128 o = _mm_load_ps(plan.older + i), nw = _mm_load_ps(plan.newer + i);
        const __m128 oLow = _mm_unpacklo_ps(o, o), nLow = _mm_unpacklo_ps(nw, nw);
        const __m128 oHigh = _mm_unpackhi_ps(o, o), nHigh = _mm_unpackhi_ps(nw, nw);
        __m128 y0 = flangeFrame(line, guard, plan.read[i], plan.write[i], _mm_movelh_ps(oLow, nLow), stored[0], d01);
        __m128 y1 = flangeFrame(line, guard, plan.read[i + 1], plan.write[i + 1], _mm_movehl_ps(nLow, oLow), stored[1],
                                _mm_movehl_ps(d01, d01));
        __m128 y2 = flangeFrame(line, guard, plan.read[i + 2], plan.write[i + 2], _mm_movelh_ps(oHigh, nHigh), stored[2],
                                d23);
        __m128 y3 = flangeFrame(line, guard, plan.read[i + 3], plan.write[i + 3], _mm_movehl_ps(nHigh, oHigh), stored[3],
                                _mm_movehl_ps(d23, d23));
        _mm_storeu_ps(out, _mm_movelh_ps(y0, y1));
        _mm_storeu_ps(out + 4, _mm_movelh_ps(y2, y3));
    }
    for (; i < n; ++i, in += 2, out += 2) {
        __m128 x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
        int32_t stored = _mm_cvtsi128_si32(_mm_packs_epi32(saturatedShorts(_mm_mul_ps(x, toShort)), _mm_setzero_si128()));
        __m128 weights = _mm_setr_ps(plan.older[i], plan.older[i], plan.newer[i], plan.newer[i]);
        __m128 y = flangeFrame(line, guard, plan.read[i], plan.write[i], weights, stored, _mm_mul_ps(vDry, x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(y));
    }
}
#else
constexpr bool kHaveVectorPaths = false;
void planFlangeVector(FlangeSweep&, const QuarterCosine&, FlangePlan&, uint32_t) {}
void flangeStereo(const FlangePlan&, uint32_t, int16_t*, int16_t*, const float*, float*, float) {}
#endif

// In stretches: first the LFO plans each frame, then each channel reads the two neighbours,
// writes its new sample (saturated to 16 bits) and mixes. The channels' columns are
// independent, so a channel at a time does what a frame at a time would.
void flangeBlock(DSPFlange& e, const float* in, float* out, uint32_t frames, int channels, uint32_t mask,
                 float depthHalf)
{
    const float dry = e.dry.load();
    const uint32_t L = e.lineLength, stride = uint32_t(channels);
    int16_t* const line = e.buffer;
    int16_t* const guard = line + size_t(L) * stride; // frame L, a copy of frame 0
    FlangeSweep sw{e.delay, e.lfoPhase, e.phaseStep, depthHalf, float(L - 1), e.wet.load() * kFromShort, e.writePos, L};
    FlangePlan plan;
    const bool vector = kHaveVectorPaths && !gEffectsForceGeneralPath.load(std::memory_order_relaxed);
    const bool stereo = vector && stride == 2 && (mask & 3u) == 3u;
    for (uint32_t f0 = 0; f0 < frames; f0 += kStretch) {
        const uint32_t n = frames - f0 < kStretch ? frames - f0 : kStretch;
        if (vector)
            planFlangeVector(sw, e.cosTable, plan, n);
        else
            planFlangeScalar(sw, e.cosTable, plan, n);
        if (stereo) {
            flangeStereo(plan, n, line, guard, in + size_t(f0) * 2, out + size_t(f0) * 2, dry);
            continue;
        }
        for (uint32_t j = 0; j < stride; ++j) {
            const float* src = in + size_t(f0) * stride + j;
            float* dst = out + size_t(f0) * stride + j;
            int16_t* column = line + j;
            const bool selected = j < 16 && (mask & (1u << j));
            for (uint32_t i = 0; i < n; ++i, src += stride, dst += stride) {
                const float x = *src;
                const uint32_t read = plan.read[i] * stride, write = plan.write[i] * stride;
                if (selected) {
                    const float s0 = intToFloat(column[read]), s1 = intToFloat(column[read + stride]);
                    column[write] = saturate16(x * 32768.0f);
                    *dst = (s0 * plan.older[i] + s1 * plan.newer[i]) + dry * x;
                } else {
                    *dst = x;
                }
                if (write == 0)
                    guard[j] = column[0];
            }
        }
    }
    e.writePos = sw.w;
    e.delay = sw.delay;
    e.lfoPhase = sw.phase;
}

// Runs on the mixer thread. Values set since the last block are taken at its start; the depth of
// the block before the change still shapes this block's sweep, so the sweep does not jump.
Result flangeRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPFlange* e = effectOf<DSPFlange>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    uint32_t mask = presentMask(effectSpeakerMask(s), channels);
    if (!mask) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    float depthHalf = e->depth.load() * 0.5f; // the depth of the block before any change
    e->applyPending();
    if (!e->buffer || uint64_t(e->lineLength + 1) * uint64_t(channels) > e->capacity) {
        copyBlock(in, out, frames, channels); // wider than the buffer made at create
        return RESULT_OK;
    }
    e->written = std::max(e->written, (e->lineLength + 1) * uint32_t(channels));
    flangeBlock(*e, in, out, frames, channels, mask, depthHalf);
    return RESULT_OK;
}

// Stores the value for the next read; the read applies it.
Result flangeSetParameter(DSPState* s, int index, float value)
{
    DSPFlange* e = effectOf<DSPFlange>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    switch (index) {
    case FLANGE_DRY: e->pendingDry.store(value); break;
    case FLANGE_WET: e->pendingWet.store(value); break;
    case FLANGE_DEPTH: e->pendingDepth.store(value); break;
    case FLANGE_RATE: e->pendingRate.store(value); break;
    default: break;
    }
    return RESULT_OK;
}

// The value is the pending one, the text shows the one in force.
Result flangeGetParameter(DSPState* s, int index, float* value, char* text)
{
    DSPFlange* e = effectOf<DSPFlange>(s);
    if (!e || index < FLANGE_DRY || index > FLANGE_RATE)
        return RESULT_OK;
    SharedFloat DSPFlange::*const pending[] = {&DSPFlange::pendingDry, &DSPFlange::pendingWet,
                                               &DSPFlange::pendingDepth, &DSPFlange::pendingRate};
    SharedFloat DSPFlange::*const inForce[] = {&DSPFlange::dry, &DSPFlange::wet, &DSPFlange::depth,
                                               &DSPFlange::rate};
    if (value)
        *value = (e->*pending[index]).load();
    float shown = (e->*inForce[index]).load();
    if (index <= FLANGE_WET) {
        if (text) {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%.1f", double(shown) * 100.0);
            SONO_strncpy(text, buffer, 16);
            text[15] = 0;
        }
    } else {
        effectValueText(text, shown);
    }
    return RESULT_OK;
}

// Counts the flanger's line once for the tracker.
Result flangeMemoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPFlange* e = effectOf<DSPFlange>(s);
    return e ? countBufferOnce(e->counted, tracker, e->buffer ? e->bufferBytes : 0) : RESULT_OK;
}

// ---- chorus ----

// The chorus line is made once for 200 ms at the output rate over the widest channel count of
// the output and the inputs.
Result chorusCreate(DSPState* s)
{
    DSPChorus* e = buildEffect<DSPChorus>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->cosTable.fill();
    e->outputRate = effectOutputRate(s);
    int out = effectOutputChannels(s), in = effectMaxInputChannels(s);
    uint32_t widest = uint32_t(out > in ? out : in);
    uint32_t samples = 512u + uint32_t(200 * e->outputRate / 1000) * widest;
    e->line = static_cast<int16_t*>(allocEffectBuffer(samples * 2u));
    if (!e->line)
        return ERR_MEMORY;
    e->lineBytes = samples * 2u;
    e->capacity = samples;
    e->phase = 0.0f;
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        chorusRelease(s);
    return r;
}

// Frees the chorus line; the unit then passes blocks through.
Result chorusRelease(DSPState* s)
{
    if (DSPChorus* e = effectOf<DSPChorus>(s)) {
        void* raw = e->line;
        freeEffectBuffer(raw);
        e->line = nullptr;
        e->lineBytes = 0;
        e->capacity = 0;
        e->written = 0;
    }
    return RESULT_OK;
}

// Rewinds the chorus line and silences it.
Result chorusReset(DSPState* s)
{
    if (DSPChorus* e = effectOf<DSPChorus>(s))
        e->resetLine();
    return RESULT_OK;
}

// One frame of the chorus: each tap's older neighbour as a sample offset and its two
// interpolation weights with the tap's volume folded in.
struct ChorusStep {
    uint32_t read[4]; // the fourth of each is the vector planner's idle lane
    float older[4], newer[4];
    uint32_t write;
};

#if defined(__SSE2__)
// Both channels of a stereo block selected: each tap's neighbours of both channels are four
// adjacent samples; the taps add in the general path's order.
void chorusStereo(const ChorusStep* plan, uint32_t n, int16_t* line, int16_t* guard, const float* in, float* out,
                  float dry, float feedback)
{
    const __m128 vDry = _mm_set1_ps(dry), vFeedback = _mm_set1_ps(feedback);
    const __m128 toShort = _mm_set1_ps(32767.0f), fromSum = _mm_set1_ps(kFromChorusSum);
    for (uint32_t i = 0; i < n; ++i, in += 2, out += 2) {
        const ChorusStep& st = plan[i];
        __m128 x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
        __m128 sum = _mm_mul_ps(vDry, x);
        const __m128 older = _mm_loadu_ps(st.older), newer = _mm_loadu_ps(st.newer);
        sum = _mm_add_ps(sum, pairSum(_mm_mul_ps(fourShorts(line + st.read[0]), _mm_shuffle_ps(older, newer, 0x00))));
        sum = _mm_add_ps(sum, pairSum(_mm_mul_ps(fourShorts(line + st.read[1]), _mm_shuffle_ps(older, newer, 0x55))));
        sum = _mm_add_ps(sum, pairSum(_mm_mul_ps(fourShorts(line + st.read[2]), _mm_shuffle_ps(older, newer, 0xAA))));
        storeTwoShorts(line + st.write, _mm_add_ps(_mm_mul_ps(x, toShort), _mm_mul_ps(vFeedback, sum)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_mul_ps(sum, fromSum)));
        if (st.write == 0)
            std::memcpy(guard, line, 4);
    }
}

// The three taps' cosine lookups and positions side by side, lane k for tap k (lane 3 idle),
// each lane doing QuarterCosine::at and the scalar planner's arithmetic in the same order.
struct TapPlanner {
    __m128 tap, vol, scale, half, one;
    __m128i len;
    const float* table;

    TapPlanner(const float* taps, const float* volume, float sweep, float middle, uint32_t length, const float* cosine)
        : tap(_mm_setr_ps(taps[0], taps[1], taps[2], 0.0f)), vol(_mm_setr_ps(volume[0], volume[1], volume[2], 0.0f)),
          scale(_mm_set1_ps(sweep)), half(_mm_set1_ps(middle)), one(_mm_set1_ps(1.0f)),
          len(_mm_set1_epi32(int(length))), table(cosine)
    {
    }

    __m128 lookup(float p) const
    {
        __m128 phase = _mm_add_ps(_mm_set1_ps(p), _mm_setr_ps(-0.25f, 0.0f, 0.25f, 0.0f));
        return _mm_and_ps(cosineAt4(table, phase), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    }

    // This frame's reads (as stereo sample offsets) and weights from the taps in force, then
    // the taps for the next one.
    void plan(ChorusStep& st, uint32_t w, uint32_t length, float p)
    {
        __m128i whole = _mm_cvttps_epi32(tap);
        __m128 u = _mm_sub_ps(tap, _mm_cvtepi32_ps(whole));
        __m128i j = _mm_add_epi32(whole, _mm_set1_epi32(int(w)));
        j = _mm_sub_epi32(j, _mm_andnot_si128(_mm_cmplt_epi32(j, len), len));
        j = _mm_sub_epi32(j, _mm_andnot_si128(_mm_cmplt_epi32(j, len), len));
        const bool inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(j, len))) == 15;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(st.read), _mm_slli_epi32(j, 1));
        if (!inside) // two wraps cover every depth in range
            for (int k = 0; k < 3; ++k)
                st.read[k] = wrapFrame(st.read[k] / 2u, length) * 2u;
        _mm_storeu_ps(st.older, _mm_mul_ps(vol, _mm_sub_ps(one, u)));
        _mm_storeu_ps(st.newer, _mm_mul_ps(vol, u));
        st.write = w * 2u;
        tap = _mm_add_ps(_mm_mul_ps(scale, _mm_add_ps(lookup(p), one)), half);
    }

    void store(float* taps) const
    {
        alignas(16) float all[4];
        _mm_store_ps(all, tap);
        for (int k = 0; k < 3; ++k)
            taps[k] = all[k];
    }
};
#else
void chorusStereo(const ChorusStep*, uint32_t, int16_t*, int16_t*, const float*, float*, float, float) {}
struct TapPlanner {
    TapPlanner(const float*, const float*, float, float, uint32_t, const float*) {}
    void plan(ChorusStep&, uint32_t, uint32_t, float) {}
    void store(float*) const {}
};
#endif

// In stretches, as the flanger:
//   1. the LFO plans each frame's three taps for the stretch;
//   2. each channel (stereo in one vector path) sums the dry signal and the taps, feeds the sum
//      back into the line (limited to 16 bits) and outputs it;
//   3. the write position, phase and tap positions kept for the next block.
void chorusBlock(DSPChorus& e, const float* in, float* out, uint32_t frames, int channels, uint32_t mask)
{
    // The dry part is scaled to the line's 16-bit range, as the taps are, and the sum scaled back.
    const float dry = e.value[DSPChorus::DRY].load() * 32768.0f, feedback = e.value[DSPChorus::FEEDBACK].load();
    const float vol[3] = {e.value[DSPChorus::TAP1].load(), e.value[DSPChorus::TAP2].load(),
                          e.value[DSPChorus::TAP3].load()};
    const float h = e.value[DSPChorus::DEPTH].load() * 0.5f;
    const uint32_t len = e.length, stride = uint32_t(channels);
    // Taps sweep around the middle of the line: half its length plus or minus the depth's share.
    const float half = float(len / 2), scale = float(len) * h;
    const QuarterCosine& table = e.cosTable;
    int16_t* const line = e.line;
    int16_t* const guard = line + size_t(len) * stride; // frame len, a copy of frame 0
    float tapPos[3] = {e.tapPos[0], e.tapPos[1], e.tapPos[2]};
    uint32_t w = e.writePos;
    float p = e.phase;
    const float step = e.step;
    ChorusStep plan[kStretch];
    TapPlanner planner(tapPos, vol, scale, half, len, table.v);
    const bool stereo = kHaveVectorPaths && stride == 2 && (mask & 3u) == 3u &&
                        !gEffectsForceGeneralPath.load(std::memory_order_relaxed);
    for (uint32_t f0 = 0; f0 < frames; f0 += kStretch) {
        const uint32_t n = frames - f0 < kStretch ? frames - f0 : kStretch;
        // The vector planner fills the same plan, four lanes at a time.
        for (uint32_t i = 0; stereo && i < n; ++i) {
            planner.plan(plan[i], w, len, p);
            if (++w == len)
                w = 0;
            p += step;
            if (p >= 1.0f)
                p -= 1.0f;
        }
        // The general planner: per frame, each tap's neighbour and weights, then the LFO moves the taps.
        for (uint32_t i = 0; !stereo && i < n; ++i) {
            ChorusStep& st = plan[i];
            for (int k = 0; k < 3; ++k) {
                uint32_t whole = uint32_t(int(tapPos[k]));
                float u = tapPos[k] - intToFloat(int(whole));
                st.read[k] = wrapFrame(whole + w, len) * stride;
                st.older[k] = vol[k] * (1.0f - u);
                st.newer[k] = vol[k] * u;
            }
            st.write = w * stride;
            if (++w == len)
                w = 0;
            tapPos[0] = scale * (table.at(p - 0.25f) + 1.0f) + half;
            tapPos[1] = scale * (table.at(p) + 1.0f) + half;
            tapPos[2] = scale * (table.at(p + 0.25f) + 1.0f) + half;
            p += step;
            if (p >= 1.0f) // one cycle is all the lookup uses; a growing phase would lose precision
                p -= 1.0f;
        }
        // A stereo block mixes both channels in one vector pass.
        if (stereo) {
            chorusStereo(plan, n, line, guard, in + size_t(f0) * 2, out + size_t(f0) * 2, dry, feedback);
            continue;
        }
        // Each channel in turn walks the plan against its column of the line.
        for (uint32_t c = 0; c < stride; ++c) {
            const float* src = in + size_t(f0) * stride + c;
            float* dst = out + size_t(f0) * stride + c;
            int16_t* column = line + c;
            if (c >= 16 || !(mask & (1u << c))) { // copied; the column is left alone
                for (uint32_t i = 0; i < n; ++i, src += stride, dst += stride)
                    *dst = *src;
                continue;
            }
            // Sum the dry part and the three taps, feed the sum back into the line, output it.
            for (uint32_t i = 0; i < n; ++i, src += stride, dst += stride) {
                const ChorusStep& st = plan[i];
                const float x = *src;
                float sum = dry * x;
                for (int k = 0; k < 3; ++k)
                    sum += intToFloat(column[st.read[k]]) * st.older[k] + intToFloat(column[st.read[k] + stride]) * st.newer[k];
                column[st.write] = saturate16(x * 32767.0f + feedback * sum);
                *dst = sum * kFromChorusSum;
                if (st.write == 0)
                    guard[c] = column[0];
            }
        }
    }
    // Keep the sweep where this block left it, for the next block.
    if (stereo)
        planner.store(tapPos);
    e.writePos = w;
    e.phase = p;
    for (int k = 0; k < 3; ++k)
        e.tapPos[k] = tapPos[k];
}

// Runs on the mixer thread. A newly (de)selected speaker's column of the line is cleared, so a
// speaker that comes back has no stale chorus.
Result chorusRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPChorus* e = effectOf<DSPChorus>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    // The line must hold length + 1 frames (the guard frame) at this block's channel count.
    const bool fits = e->line && uint64_t(e->length + 1) * uint64_t(channels) <= e->capacity;
    uint32_t mask = effectSpeakerMask(s);
    if (mask != e->maskMemo) {
        uint32_t changed = mask ^ e->maskMemo;
        for (int c = 0; fits && c < channels && c < 16; ++c)
            if (changed & (1u << c))
                for (uint32_t f = 0; f < e->length; ++f)
                    e->line[size_t(f) * size_t(channels) + size_t(c)] = 0;
        e->maskMemo = mask;
    }
    // No selected speaker, or a line too small for this channel count: pass through.
    mask = presentMask(mask, channels);
    if (!mask || !fits) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    // The part of the line the read will touch must be zeroed by a later reset.
    e->written = std::max(e->written, (e->length + 1) * uint32_t(channels));
    chorusBlock(*e, in, out, frames, channels, mask);
    return RESULT_OK;
}

// Inside the DSP lock: a new delay changes the length the read walks and clears the line.
Result chorusSetParameter(DSPState* s, int index, float value)
{
    DSPChorus* e = effectOf<DSPChorus>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index < 0 || index >= DSPChorus::COUNT)
        return RESULT_OK;
    SystemI* system = s->instance->system;
    if (system)
        system->lockDSP();
    float before = e->value[DSPChorus::DELAY].load();
    e->value[index].store(value);
    if (index == DSPChorus::DELAY && value != before) {
        // The line holds twice the delay, so the taps can swing either side of it.
        uint32_t frames = 2u * uint32_t(int(value * float(e->outputRate) / 1000.0f));
        e->length = frames < 4 ? 4 : frames;
        e->resetLine();
    }
    // The LFO's step per frame follows the rate at the current output rate.
    e->step = e->value[DSPChorus::RATE].load() / float(e->outputRate);
    if (system)
        system->unlockDSP();
    return RESULT_OK;
}

// Reports the stored value; the chorus keeps no pending copies.
Result chorusGetParameter(DSPState* s, int index, float* value, char* text)
{
    DSPChorus* e = effectOf<DSPChorus>(s);
    if (!e || index < 0 || index >= DSPChorus::COUNT)
        return RESULT_OK;
    return giveParameter(e->value[index].load(), value, text);
}

// Counts the chorus line once for the tracker.
Result chorusMemoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPChorus* e = effectOf<DSPChorus>(s);
    return e ? countBufferOnce(e->counted, tracker, e->line ? e->lineBytes : 0) : RESULT_OK;
}

} // namespace

// Applies the four values set since the last block; a new depth resizes the line inside
// the buffer and clears it.
void DSPFlange::applyPending()
{
    float d = pendingDry.load(), w = pendingWet.load(), dep = pendingDepth.load(), r = pendingRate.load();
    if (d == dry.load() && w == wet.load() && dep == depth.load() && r == rate.load())
        return;
    bool newDepth = dep != depth.load();
    dry.store(d);
    wet.store(w);
    depth.store(dep);
    rate.store(r);
    if (newDepth) {
        // The flanger's line: depth x 10 ms at the output rate, at least four frames.
        int frames = int(dep * 10.0f * float(outputRate) / 1000.0f);
        lineLength = uint32_t(frames < 4 ? 4 : frames);
        resetLine();
    }
    phaseStep = r / float(outputRate);
}

// Only the samples written since the last clear are zeroed.
void DSPFlange::resetLine()
{
    writePos = 0;
    if (buffer)
        std::memset(buffer, 0, size_t(written) * 2u);
    written = 0;
}

// Rewinds the chorus line and zeroes only what reads have written.
void DSPChorus::resetLine()
{
    writePos = 0;
    if (line)
        std::memset(line, 0, size_t(written) * 2u);
    written = 0;
}

// Type 7: four parameters taken by the read.
const DSPDescription* flangeDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Flange", 7, gFlangeParams, 4, effectObjectSize<DSPFlange>());
        x.create = flangeCreate;
        x.release = flangeRelease;
        x.reset = flangeReset;
        x.read = flangeRead;
        x.setParameter = flangeSetParameter;
        x.getParameter = flangeGetParameter;
        x.getMemoryUsed = flangeMemoryUsed;
        return x;
    }();
    return &d;
}

// Type 12: eight parameters, set under the DSP lock.
const DSPDescription* chorusDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Chorus", 12, gChorusParams, 8, effectObjectSize<DSPChorus>());
        x.create = chorusCreate;
        x.release = chorusRelease;
        x.reset = chorusReset;
        x.read = chorusRead;
        x.setParameter = chorusSetParameter;
        x.getParameter = chorusGetParameter;
        x.getMemoryUsed = chorusMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
