// The parametric equaliser effect: one peaking biquad band, redesigned at the next block after a
// change.
#include "audio/dsp/effects/ParamEq.h"

#include <cmath>
#include <numbers>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gParamEqParams[] = {
    {20.0f, 22000.0f, 8000.0f, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5.0f, 1.0f, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3.0f, 1.0f, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

Result create(DSPState* s)
{
    Result r = RESULT_OK;
    DSPParamEq* e = buildAtDefaults<DSPParamEq>(s, r);
    if (!e)
        return r;
    e->usedCentre = e->centre.load();
    e->usedOctaveRange = e->octaveRange.load();
    e->usedGain = e->gain.load();
    e->design();
    return RESULT_OK;
}


// Runs on the mixer thread; values changed since the last block are designed at its start.
Result read(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPParamEq* e = effectOf<DSPParamEq>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    uint32_t selected = presentMask(effectSpeakerMask(s), channels);
    if (!selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    float centre = e->centre.load(), range = e->octaveRange.load(), gain = e->gain.load();
    if (centre != e->usedCentre || range != e->usedOctaveRange || gain != e->usedGain) {
        e->usedCentre = centre;
        e->usedOctaveRange = range;
        e->usedGain = gain;
        e->design();
    }
    biquadBlock(e->k, e->history, in, out, frames, channels, selected, e->offset.v);
    return RESULT_OK;
}

// Stored for the next read; the centre stays 100 Hz below Nyquist.
Result setParameter(DSPState* s, int index, float value)
{
    DSPParamEq* e = effectOf<DSPParamEq>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    switch (index) {
    case 0: {
        float most = float(effectOutputRate(s)) * 0.5f - 100.0f;
        e->centre.store(value > most ? most : value);
        break;
    }
    case 1: e->octaveRange.store(value); break;
    case 2: e->gain.store(value); break;
    default: break;
    }
    return RESULT_OK;
}

Result getParameter(DSPState* s, int index, float* value, char* text)
{
    DSPParamEq* e = effectOf<DSPParamEq>(s);
    if (!e || index < 0 || index > 2)
        return RESULT_OK;
    return giveParameter(index == 0 ? e->centre.load() : index == 1 ? e->octaveRange.load() : e->gain.load(), value,
                         text);
}

} // namespace

// A peaking biquad (bilinear transform) at the centre, its bandwidth as Q = 1 / octave range, and
// the gain as the linear boost or cut at the centre.
void DSPParamEq::design()
{
    const float pi = std::numbers::pi_v<float>;
    float w0 = 2.0f * pi * usedCentre / float(rate);
    float alpha = std::sin(w0) / (2.0f * (1.0f / usedOctaveRange));
    float c = -2.0f * std::cos(w0);
    float A = usedGain;
    k.b0 = 1.0f + alpha * A;
    k.b1 = c;
    k.b2 = 1.0f - alpha * A;
    float a0 = 1.0f + alpha / A;
    k.a1 = c;
    k.a2 = 1.0f - alpha / A;
    k.inverseA0 = 1.0f / a0;
}

// Type 10: three parameters.
const DSPDescription* paramEqDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO ParamEQ", 10, gParamEqParams, 3, effectObjectSize<DSPParamEq>());
        x.create = create;
        x.reset = resetHistory<DSPParamEq>;
        x.read = read;
        x.setParameter = setParameter;
        x.getParameter = getParameter;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
