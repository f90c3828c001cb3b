// Two cheap low-pass effects without glide: two one-pole RC stages in series, and the tracker
// players' resonant two-pole filter.
#include "audio/dsp/effects/SimpleFilters.h"
#include "audio/dsp/effects/FilterPaths.h"

#include <cmath>
#include <numbers>

namespace SONO {

namespace {

const double kPi = std::numbers::pi;

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gSimpleParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};

DSPParameterDesc gITParams[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1.0f, 127.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};

// ---- RC low-pass ----

// One RC stage's coefficients: y += A (x - y), written as A x + C y with C = 1 - A.
struct RCKernel {
    float A, C;
};

// The two RC stages in series, each a one-pole low-pass: 12 dB an octave.
inline float rcStep(const RCKernel& k, DSPLowPassSimple::History& h, float x)
{
    h.s1 = x * k.A + k.C * h.s1;
    h.s2 = k.A * h.s1 + k.C * h.s2;
    return h.s2;
}

Result simpleCreate(DSPState* s)
{
    Result r = RESULT_OK;
    DSPLowPassSimple* e = buildAtDefaults<DSPLowPassSimple>(s, r);
    if (!e)
        return r;
    e->usedCutoff = e->cutoff.load();
    e->design();
    return RESULT_OK;
}


// Runs on the mixer thread; a changed cutoff is designed at the block's start. A cutoff that
// leaves the filter open (A = 1) passes the block through.
Result simpleRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPLowPassSimple* e = effectOf<DSPLowPassSimple>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    float cutoff = e->cutoff.load();
    if (cutoff != e->usedCutoff) {
        e->usedCutoff = cutoff;
        e->design();
    }
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (e->A == 1.0f || !selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    filterBlock(RCKernel{e->A, e->C}, e->history, in, out, frames, channels, selected, e->offset.v, rcStep);
    return RESULT_OK;
}

// Stored for the next read, which designs the filter again.
Result simpleSet(DSPState* s, int index, float value)
{
    DSPLowPassSimple* e = effectOf<DSPLowPassSimple>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index == 0)
        e->cutoff.store(value);
    return RESULT_OK;
}

Result simpleGet(DSPState* s, int index, float* value, char* text)
{
    DSPLowPassSimple* e = effectOf<DSPLowPassSimple>(s);
    if (!e || index != 0)
        return RESULT_OK;
    return giveParameter(e->cutoff.load(), value, text);
}

// ---- tracker-style low-pass ----

// The tracker filter: a gain on the input and two feedback terms.
struct ITKernel {
    float fg, fb0, fb1;
};

inline float itStep(const ITKernel& k, DSPITLowPass::History& h, float x)
{
    float y = x * k.fg + k.fb0 * h.y1 + k.fb1 * h.y2;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

Result itCreate(DSPState* s)
{
    Result r = RESULT_OK;
    DSPITLowPass* e = buildAtDefaults<DSPITLowPass>(s, r);
    if (!e)
        return r;
    e->usedCutoff = e->cutoff.load();
    e->usedResonance = e->resonance.load();
    e->design();
    return RESULT_OK;
}


// A closed filter (its input gain 0) silences the selected channels rather than feed the
// feedback noise alone.
Result itRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPITLowPass* e = effectOf<DSPITLowPass>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    float cutoff = e->cutoff.load(), resonance = e->resonance.load();
    if (cutoff != e->usedCutoff || resonance != e->usedResonance) {
        e->usedCutoff = cutoff;
        e->usedResonance = resonance;
        e->design();
    }
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (!selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    if (e->closed()) {
        silenceSelected(in, out, frames, channels, selected, e->history);
        return RESULT_OK;
    }
    filterBlock(ITKernel{e->fg, e->fb0, e->fb1}, e->history, in, out, frames, channels, selected, e->offset.v,
                itStep);
    return RESULT_OK;
}

Result itSet(DSPState* s, int index, float value)
{
    DSPITLowPass* e = effectOf<DSPITLowPass>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index == 0)
        e->cutoff.store(value);
    else if (index == 1)
        e->resonance.store(value);
    return RESULT_OK;
}

Result itGet(DSPState* s, int index, float* value, char* text)
{
    DSPITLowPass* e = effectOf<DSPITLowPass>(s);
    if (!e || index < 0 || index > 1)
        return RESULT_OK;
    return giveParameter(index == 0 ? e->cutoff.load() : e->resonance.load(), value, text);
}

} // namespace

// The RC constant at the cutoff; above fs / pi that formula stops rising fast enough, so A goes
// on in a straight line to 1 (open) at 22 kHz.
void DSPLowPassSimple::design()
{
    double f = usedCutoff, fs = rate;
    if (f >= 22000.0) {
        A = 1.0f;
        C = 0.0f;
        return;
    }
    double e = fs / kPi;
    double a;
    if (f <= e) {
        double dt = 1.0 / fs, rc = 1.0 / (2.0 * kPi * f);
        a = dt / (dt + rc);
    } else {
        a = (f - e) / ((22000.0 - e) * 3.0) + 0.6666667; // a straight line from 2/3 at e to 1 at 22000
    }
    A = float(a);
    C = 1.0f - A;
}

// The tracker players' resonant filter: the cutoff as radians per sample and a resonance from 0
// to 127 as a damping of 0.1875 dB a step. A filter at the edge of stability is held just on it
// (feedback 2, -1).
void DSPITLowPass::design()
{
    double fc = (2.0 * kPi / double(rate)) * double(usedCutoff);
    double damping = std::pow(10.0, -double(usedResonance) * 0.1875 / 20.0);
    double g = (1.0 - 2.0 * damping) * fc;
    if (g > 2.0)
        g = 2.0;
    double d = (2.0 * damping - g) / fc;
    double e = (1.0 / fc) * (1.0 / fc);
    double sum = 1.0 + d + e;
    double gain = 1.0 / sum;
    fg = gain < 0.00001 ? 0.0f : float(gain);
    fb0 = float((e + e + d) / sum);
    fb1 = float(-e / sum);
    if (fb0 > 1.999f && fb1 < -0.999f) {
        fb0 = 2.0f;
        fb1 = -1.0f;
    }
}

// Type 19: one parameter.
const DSPDescription* lowPassSimpleDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Lowpass Simple", 19, gSimpleParams, 1, effectObjectSize<DSPLowPassSimple>());
        x.create = simpleCreate;
        x.reset = resetHistory<DSPLowPassSimple>;
        x.read = simpleRead;
        x.setParameter = simpleSet;
        x.getParameter = simpleGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

// Type 4: two parameters.
const DSPDescription* itLowPassDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO IT Lowpass", 4, gITParams, 2, effectObjectSize<DSPITLowPass>());
        x.create = itCreate;
        x.reset = resetHistory<DSPITLowPass>;
        x.read = itRead;
        x.setParameter = itSet;
        x.getParameter = itGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
