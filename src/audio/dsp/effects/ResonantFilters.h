#pragma once
#include "audio/dsp/effects/Biquad.h"

// Resonant 12 dB high-pass and 24 dB low-pass. Cutoff and resonance glide towards their
// targets frame by frame: while they move, each frame gets fresh coefficients.
namespace SONO {

struct Glide {
    SharedFloat targetCutoff, targetResonance; // as set
    float cutoff = 0, resonance = 0;           // in force, mixer side
    float maxCutoff = 0;

    bool moving(float tc, float tr) const { return cutoff != tc || resonance != tr; }
    void step(float tc, float tr); // one frame's move
};

struct DSPHighPass {
    Glide glide;
    BiquadCoefficients k;
    BiquadHistory history[16];
    DenormalOffset offset;
    int rate = 48000;

    void design(bool = false); // from the values in force
};

// Two direct-form II sections designed from an analogue Butterworth prototype by pre-warping
// and the bilinear transform; the product of the sections' gain factors scales the input.
struct LowPassSection {
    float p[3], d[3];      // prototype numerator and denominator
    float gainFactor = 1;  // of the last design
    float c[4] = {};       // c0, c1 feedback; c2, c3 feed-forward
};

struct LowPassHistory {
    float h[2][2] = {}; // [section][h1, h2]
};

struct DSPLowPass {
    Glide glide;
    LowPassSection section[2];
    float gain = 1;
    LowPassHistory history[16];
    DenormalOffset offset;
    int rate = 48000;

    void design(bool rescaleHistory);
};

} // namespace SONO
