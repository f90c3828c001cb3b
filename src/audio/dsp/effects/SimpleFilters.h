#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// Two cheap low-pass filters without glide; a new setting takes effect at the next block.
namespace SONO {

// Two identical one-pole RC stages in series, 12 dB per octave.
struct DSPLowPassSimple {
    struct History {
        float s1 = 0, s2 = 0;
    };
    SharedFloat cutoff; // as set
    float usedCutoff = -1;
    float A = 1, C = 0;
    History history[16];
    DenormalOffset offset;
    int rate = 48000;

    void design();
};

// The resonant two-pole low-pass of tracker players; resonance 0-127 is worth up to 24 dB.
struct DSPITLowPass {
    struct History {
        float y1 = 0, y2 = 0;
    };
    SharedFloat cutoff, resonance; // as set
    float usedCutoff = -1, usedResonance = -1;
    float fg = 0, fb0 = 0, fb1 = 0;
    History history[16];
    DenormalOffset offset;
    int rate = 48000;

    void design();
    bool closed() const { return fg == 0.0f && fb0 == 2.0f && fb1 == -1.0f; }
};

} // namespace SONO
