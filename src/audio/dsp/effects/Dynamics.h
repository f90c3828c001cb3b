#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// The level-driven effects: normaliser, distortion and compressor.
namespace SONO {

// Automatic gain: follows the peak with a linearly falling envelope and divides by it,
// within a floor (threshold) and a maximum amplification.
struct DSPNormalize {
    SharedFloat fadeTime, threshold, maxAmp; // as set; fade time in ms
    float peak = 1.0f;                      // mixer side
    int outputRate = 48000;

    float decayStep(float fade) const;
};

// Memoryless soft clip y = x(1+k)/(1+k|x|), k from the level.
struct DSPDistortion {
    SharedFloat level;
    bool vector = false; // the processor offers SSE
};

// Peak-driven gain reducer: one envelope follows the loudest processed channel.
struct DSPCompressor {
    SharedFloat threshold, attack, release, makeUpGain; // as set, dB or ms
    // Mixer side: derived from the values above when they change.
    float usedThreshold = -1000, usedAttack = -1, usedRelease = -1, usedMakeUp = -1000;
    float linearThreshold = 1, attackCoefficient = 0, releaseCoefficient = 0, linearMakeUp = 1;
    float peakFall = 0;
    float envelope = 1.0f;
    float peaks[16] = {};
    int rate = 48000;

    void derive(float th, float at, float re, float mu);
};

// The curve's factor k for a level.
float distortionFactor(float level);
// Both paths of the distortion over a whole block, all channels (tests compare them).
void distortPlain(const float* in, float* out, uint32_t samples, float k);
void distortVector(const float* in, float* out, uint32_t samples, float k);

} // namespace SONO
