#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// The stereo comb/allpass reverb: per side eight damped feedback combs in parallel, then four
// allpasses in series; the right side's lines are 23 samples longer than the left's, which
// decorrelates the two. Every line has a fixed length and lives inside the unit. Freeze sets
// the comb feedback to 1, the damping and the input gain to 0, so the tail circulates as it
// is. Every set runs inside the system's DSP lock, so a read never sees a half-done update.
namespace SONO {

struct ReverbComb {
    int offset = 0; // into the model's line storage
    int length = 0, position = 0;
    float feedback = 0, damp1 = 0, damp2 = 0, store = 0;
};

struct ReverbAllpass {
    int offset = 0, length = 0, position = 0;
    float feedback = 0.5f;
};

struct ReverbModel {
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr int kStereoSpread = 23;
    static constexpr int kLineFloats = 25450; // every comb and allpass of both sides

    float inputGain = 0;
    float roomSize = 0, damp = 0, wet = 0, dry = 0, width = 0, mode = 0; // stored scaled
    float feedback = 0, damping = 0, wet1 = 0, wet2 = 0;                 // in use
    ReverbComb combs[2][kCombs];
    ReverbAllpass allpasses[2][kAllpasses];
    float lines[kLineFloats];

    void build();
    void update();
    void mute();
    bool frozen() const { return mode >= 0.5f; }
    // One side of a run of frames: per frame the combs in parallel, then the allpasses in
    // series.
    void side(int s, const float* in, float* out, uint32_t frames);
};

struct DSPReverb {
    ReverbModel model;
    float asSet[5] = {}; // room size, damping, wet, dry, width: read back without the scaling's rounding
};

const DSPDescription* reverbDescription();

} // namespace SONO
