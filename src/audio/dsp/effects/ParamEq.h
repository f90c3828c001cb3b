#pragma once
#include "audio/dsp/effects/Biquad.h"

// One peaking band of a biquad equaliser. The gain is the linear amplitude itself and the
// octave range is used as 1/Q. Changes take effect at the next block, history kept.
namespace SONO {

struct DSPParamEq {
    SharedFloat centre, octaveRange, gain; // as set (centre limited to rate/2 - 100)
    float usedCentre = 0, usedOctaveRange = 0, usedGain = 0; // mixer side
    BiquadCoefficients k;
    BiquadHistory history[16];
    DenormalOffset offset;
    int rate = 48000;

    void design(); // from the used values
};

} // namespace SONO
