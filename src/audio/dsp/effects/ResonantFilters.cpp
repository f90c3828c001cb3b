// The resonant high-pass (12 dB) and low-pass (24 dB) effects, whose cutoff and resonance glide to
// their targets frame by frame.
#include "audio/dsp/effects/ResonantFilters.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gHighPassParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

DSPParameterDesc gLowPassParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// ---- the low-pass kernel: the same step on every path ----

// The low-pass's coefficients for one block: its overall gain and two second-order sections,
// each with two feedback (c[0], c[1]) and two feed-forward (c[2], c[3]) terms.
struct LowPassKernel {
    float gain, c[2][4];
};

// Two sections in series, each in direct form II: w is the section's state, v its output.
inline float lowPassStep(const LowPassKernel& k, LowPassHistory& h, float x)
{
    float v = x * k.gain;
    for (int s = 0; s < 2; ++s) {
        float w = v - h.h[s][0] * k.c[s][0] - h.h[s][1] * k.c[s][1];
        v = w + h.h[s][0] * k.c[s][2] + h.h[s][1] * k.c[s][3];
        h.h[s][1] = h.h[s][0];
        h.h[s][0] = w;
    }
    return v;
}

void lowPassBlock(const LowPassKernel& k, LowPassHistory* history, const float* in, float* out, uint32_t frames,
                  int channels, uint32_t selected, float& offset)
{
    filterBlock(k, history, in, out, frames, channels, selected, offset,
                [](const LowPassKernel& kk, LowPassHistory& h, float x) { return lowPassStep(kk, h, x); });
}

// ---- shared by both: create, parameters, and the glide loop ----

template <class E>
// The cutoff may glide up to 10 Hz below half the output rate; at or above it the filter is open.
Result createFilter(DSPState* s)
{
    E* e = buildEffect<E>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->rate = effectOutputRate(s);
    e->glide.maxCutoff = float(e->rate) * 0.5f - 10.0f;
    return RESULT_OK;
}

template <class E>
// After the defaults the filter starts at its targets, with nothing to glide.
void finishCreate(E* e)
{
    e->glide.cutoff = e->glide.targetCutoff.load();
    e->glide.resonance = e->glide.targetResonance.load();
}

template <class E>
// Targets only: the read glides the filter towards them. The cutoff is capped below Nyquist.
Result setFilterParameter(DSPState* s, int index, float value)
{
    E* e = effectOf<E>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index == 0)
        e->glide.targetCutoff.store(value > e->glide.maxCutoff ? e->glide.maxCutoff : value);
    else if (index == 1)
        e->glide.targetResonance.store(value);
    return RESULT_OK;
}

template <class E>
Result getFilterParameter(DSPState* s, int index, float* value, char* text)
{
    E* e = effectOf<E>(s);
    if (!e || index < 0 || index > 1)
        return RESULT_OK;
    return giveParameter(index == 0 ? e->glide.targetCutoff.load() : e->glide.targetResonance.load(), value, text);
}

// Runs a block through `run(from, count)`: frame by frame with a fresh design while the
// glide moves, then the rest in one piece.
template <class E, class Run>
void glideBlock(E* e, uint32_t frames, Run run)
{
    float tc = e->glide.targetCutoff.load(), tr = e->glide.targetResonance.load();
    uint32_t f = 0;
    while (f < frames && e->glide.moving(tc, tr)) {
        e->glide.step(tc, tr);
        e->design(true);
        run(f, 1u);
        ++f;
    }
    if (f < frames)
        run(f, frames - f);
}

// ---- high-pass ----

// A fresh high-pass starts with empty history at its defaults.
Result highPassCreate(DSPState* s)
{
    Result r = createFilter<DSPHighPass>(s);
    if (r != RESULT_OK || (r = applyDefaults(s)) != RESULT_OK)
        return r;
    DSPHighPass* e = effectOf<DSPHighPass>(s);
    finishCreate(e);
    for (BiquadHistory& h : e->history)
        h = BiquadHistory{};
    e->design(false);
    return RESULT_OK;
}


// Runs on the mixer thread. A high-pass whose cutoff reached the top passes nothing, so the
// selected channels are silent.
Result highPassRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPHighPass* e = effectOf<DSPHighPass>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    e->design(false); // picks up a jump made while nothing glided
    glideBlock(e, frames, [&](uint32_t from, uint32_t count) {
        const float* src = in + size_t(from) * size_t(channels);
        float* dst = out + size_t(from) * size_t(channels);
        if (!selected)
            copyBlock(src, dst, count, channels);
        else if (e->glide.cutoff >= e->glide.maxCutoff)
            silenceSelected(src, dst, count, channels, selected, e->history);
        else
            biquadBlock(e->k, e->history, src, dst, count, channels, selected, e->offset.v);
    });
    return RESULT_OK;
}

// ---- low-pass ----

// The low-pass is a 4-pole Butterworth made of two second-order sections; the prototype's damping
// terms 0.765367 and 1.847759 are 2 cos(3 pi / 8) and 2 cos(pi / 8).
Result lowPassCreate(DSPState* s)
{
    Result r = createFilter<DSPLowPass>(s);
    if (r != RESULT_OK)
        return r;
    DSPLowPass* e = effectOf<DSPLowPass>(s);
    const float prototype[2][3] = {{1.0f, 0.765367f, 1.0f}, {1.0f, 1.847759f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
        LowPassSection& sec = e->section[i];
        sec.p[0] = 1.0f;
        sec.p[1] = sec.p[2] = 0.0f;
        for (int j = 0; j < 3; ++j)
            sec.d[j] = prototype[i][j];
        sec.gainFactor = 1.0f;
    }
    if ((r = applyDefaults(s)) != RESULT_OK)
        return r;
    finishCreate(e);
    e->design(false);
    return RESULT_OK;
}

Result lowPassRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPLowPass* e = effectOf<DSPLowPass>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    e->design(false);
    glideBlock(e, frames, [&](uint32_t from, uint32_t count) {
        const float* src = in + size_t(from) * size_t(channels);
        float* dst = out + size_t(from) * size_t(channels);
        if (!selected || e->glide.cutoff >= e->glide.maxCutoff) {
            copyBlock(src, dst, count, channels); // the filter is open
            return;
        }
        LowPassKernel k;
        k.gain = e->gain;
        for (int i = 0; i < 2; ++i)
            std::memcpy(k.c[i], e->section[i].c, sizeof(k.c[i]));
        lowPassBlock(k, e->history, src, dst, count, channels, selected, e->offset.v);
    });
    return RESULT_OK;
}

} // namespace

// One glide step a frame: the resonance moves by at most 1, the cutoff by 1 % of itself plus
// 10 Hz, so a sweep across the whole range takes a few hundred frames.
void Glide::step(float tc, float tr)
{
    if (resonance != tr) {
        if (resonance < tr)
            resonance = resonance + 1.0f > tr ? tr : resonance + 1.0f;
        else
            resonance = resonance - 1.0f < tr ? tr : resonance - 1.0f;
    }
    if (cutoff != tc) {
        float move = cutoff / 100.0f + 10.0f;
        if (cutoff < tc)
            cutoff = cutoff + move > tc ? tc : cutoff + move;
        else
            cutoff = cutoff - move < tc ? tc : cutoff - move;
    }
}

// The standard biquad high-pass at the glide's cutoff and Q (bilinear transform), with 1 / a0
// kept to normalise.
void DSPHighPass::design(bool)
{
    const double pi = std::numbers::pi;
    double w0 = 2.0 * pi * double(glide.cutoff) / double(rate);
    double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * double(glide.resonance));
    k.b0 = float((1.0 + cw) / 2.0);
    k.b1 = float(-(1.0 + cw));
    k.b2 = k.b0;
    k.a1 = float(-2.0 * cw);
    k.a2 = float(1.0 - alpha);
    k.inverseA0 = float(1.0 / (1.0 + alpha));
}

// Each section of the analogue prototype through the bilinear transform with prewarping (w is
// the prewarped cutoff); the sections' gains multiply into one input gain.
void DSPLowPass::design(bool rescaleHistory)
{
    if (glide.resonance < 1.0f)
        return;
    double fs = double(rate), fc = double(glide.cutoff);
    if (fc > fs / 2.0)
        fc = fs / 2.0 - 10.0;
    const double pi = std::numbers::pi;
    double w = 2.0 * fs * std::tan(pi * fc / fs);
    double overall = 1.0;
    float ratio[2];
    for (int i = 0; i < 2; ++i) {
        LowPassSection& s = section[i];
        double p0 = s.p[0], p1 = s.p[1] / w, p2 = s.p[2] / (w * w);
        double d0 = s.d[0], d1 = s.d[1] / double(glide.resonance) / w, d2 = s.d[2] / (w * w);
        double ad = 4.0 * p2 * fs * fs + 2.0 * p1 * fs + p0;
        double bd = 4.0 * d2 * fs * fs + 2.0 * d1 * fs + d0;
        s.c[0] = float((2.0 * d0 - 8.0 * d2 * fs * fs) / bd);
        s.c[1] = float((4.0 * d2 * fs * fs - 2.0 * d1 * fs + d0) / bd);
        s.c[2] = float((2.0 * p0 - 8.0 * p2 * fs * fs) / ad);
        s.c[3] = float((4.0 * p2 * fs * fs - 2.0 * p1 * fs + p0) / ad);
        float factor = float(ad / bd);
        ratio[i] = s.gainFactor != 0.0f ? factor / s.gainFactor : 1.0f;
        s.gainFactor = factor;
        overall *= ad / bd;
    }
    gain = float(overall);
    // The first section's state carries the second section's gain: keep it in step so a
    // glide does not click.
    if (rescaleHistory && ratio[1] != 1.0f)
        for (LowPassHistory& h : history) {
            h.h[0][0] *= ratio[1];
            h.h[0][1] *= ratio[1];
        }
}

// Type 5: two parameters, glided by the read.
const DSPDescription* highPassDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Highpass", 5, gHighPassParams, 2, effectObjectSize<DSPHighPass>());
        x.create = highPassCreate;
        x.reset = resetHistory<DSPHighPass>;
        x.read = highPassRead;
        x.setParameter = setFilterParameter<DSPHighPass>;
        x.getParameter = getFilterParameter<DSPHighPass>;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

// Type 3: two parameters, glided by the read.
const DSPDescription* lowPassDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Lowpass", 3, gLowPassParams, 2, effectObjectSize<DSPLowPass>());
        x.create = lowPassCreate;
        x.read = lowPassRead;
        x.setParameter = setFilterParameter<DSPLowPass>;
        x.getParameter = getFilterParameter<DSPLowPass>;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
