#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// The room reverb driven by millibel properties. The unit keeps the properties; the engine
// mixes every input channel to mono, filters it (two one-pole low-passes and an optional low
// shelf), feeds an early line whose taps give the reflections (through two allpasses and a
// tapped line) and the inputs of eight late lines. The late lines are a feedback delay
// network: each line's output is scaled by its decay gain, damped by a one-pole filter and
// mixed with the others by three stages of pairwise rotations before it is written back.
//
// Rings are powers of two written at an index that moves down one a frame, so a tap of d
// samples is the ring at (write + d) & mask. A coefficient or delay that changed since the
// last block is crossfaded from its old to its new value across the next block. A stereo block
// of whole eights runs eight frames to a vector where the processor has AVX2 (runEight), with
// the same samples as the frame-at-a-time paths (runFrames, runSteady).
//
// Staging: a set writes the pending value (relaxed atomics, the caller's thread) and queues
// an update request; the update runs on the mixer side between blocks and is the only place
// that derives coefficients. The dry level applies at once.
namespace SONO {

struct SfxReverbProperties {
    int room = 0, roomHF = 0;
    float roomRolloffFactor = 0, decayTime = 0, decayHFRatio = 0;
    int reflections = 0;
    float reflectionsDelay = 0;
    int reverb = 0;
    float reverbDelay = 0, diffusion = 0, density = 0, hfReference = 0;
};

struct SfxReverbLFProperties {
    int roomLF = 0;
    float lfReference = 0;
};

// A coefficient the setters aim at and the read ramps towards across one block.
struct SfxRamp {
    float target = 0, current = 0, previous = 0, last = 0;
    bool changed = false;
    void start(float v) { target = current = previous = last = v; }
    void beginBlock();
    float at(float i, float n) const { return changed ? (i * current + (n - i) * previous) / n : current; }
};

struct SfxRing {
    void* raw = nullptr;
    float* v = nullptr;
    uint32_t mask = 0;
    uint32_t write = 0;
    uint32_t bytes = 0;
};

// A tap whose delay may move; the old delay is read for the crossfade of the block after.
struct SfxTap {
    float time = 0;
    int delay = 1, previousDelay = 1;
    bool changed = false;
};

struct SfxLateLine {
    SfxRing ring;
    SfxTap tap;
    int outputDelay = 0;
    SfxRamp decay, damping;
    float state = 0;
};

class SfxReverbEngine {
public:
    static constexpr int kLines = 8;
    static constexpr int kLinesLog2 = 3;

    Result init(int rate);
    void release();
    void clear();
    Result sizeMono(uint32_t frames); // the mono mixdown buffer: made at first use, remade when the length changed
    // One block of at most monoLength frames; `out` already holds the input (plus offset).
    void process(float* out, uint32_t frames, int channels, uint32_t mask, float dryGain);
    uint32_t memoryUsed() const;
    bool monoReady() const { return mono_ != nullptr; }
    uint32_t monoFrames() const { return monoLength_; }

    // Setters of the derived values (mixer side).
    void setRoomHF(int roomHF, float hfReference);
    void setDecay(float decayTime, float decayHFRatio, float hfReference);
    void setReflectionsGain(int room, int reflections);
    void setReverbGain(int room, int reverb);
    void setReflectionsDelay(float seconds);
    void setReverbDelay(float reflectionsDelay, float reverbDelay);
    void setDiffusion(float percent);
    void setDensity(float percent);
    void setShelf(int roomLF, float lfReference);

    // Ring sizes and delays, for tests.
    const SfxRing& earlyLine() const { return early_; }
    const SfxLateLine& late(int k) const { return late_[k]; }

private:
    void beginBlock();
    void filterInput(uint32_t frames, float n);
    void runFrames(float* out, uint32_t frames, int channels, uint32_t mask, float dryGain);
    void runSteady(float* out, uint32_t frames, int channels, uint32_t mask, float dryGain);
    bool fitsEight(uint32_t frames, int channels, uint32_t mask) const;
    void runEight(float* out, uint32_t frames, float dryGain);

    int rate_ = 48000;
    void* monoRaw_ = nullptr;
    float* mono_ = nullptr;
    uint32_t monoLength_ = 0;

    SfxRamp hf_;
    float s1_ = 0, s2_ = 0;
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, shelfDb_ = 0, z1_ = 0, z2_ = 0;

    SfxRing early_;
    SfxTap taps_[9]; // 0: reflections; 1 to 8: the late lines' inputs
    SfxRing allpass_[2];
    int allpassDelay_[2] = {};
    SfxRing reflections_;
    int reflectionDelay_[7] = {};
    SfxLateLine late_[kLines];
    SfxRamp reflectionsGain_, reverbGain_, rotation_, normalisation_;
    uint32_t written_ = 0; // frames written to the rings since they were last cleared
    bool ramping_ = false; // a gain, delay or damping moves during this block
};

struct DSPSfxReverb {
    std::atomic<float> pending[15] = {}; // parameter index order; integers already rounded
    std::atomic<float> applied[15] = {}; // what the last update applied, for a get on any thread
    SharedFloat dryLevel, dryGain;
    SfxReverbProperties current;
    SfxReverbLFProperties currentLF;
    SfxReverbEngine engine;
    int rate = 48000;
    uint32_t maskMemo = 0xFFFF;
    uint32_t lastBlock = 0; // frames of the last read; 0 before the first
    bool counted = false;

    void applyAll();
    Result update();
    void publish();
};

const DSPDescription* sfxReverbDescription();

} // namespace SONO
