#pragma once
#include "audio/dsp/downmix/SurroundKernels.h"

namespace SONO {

struct SurroundSettings {
    int frameSize = 256;    // only 256 is accepted
    int mode = 4;           // 1: 5.1 to stereo, 2: 7.1 to stereo, 3: not supported, 4: 7.1 to 5.1
    int sampleRate = 44100; // 32000, 44100 or 48000
    bool limiter = true;
    float lfeCutoff = 0; // LFE low-pass in Hz, used only strictly between 40 and 200
};

// Kernel state of modes 1 and 2 (5.1 or 7.1 to stereo); mode 1 leaves the back pair alone.
struct SurroundStereoState {
    surround::PairState front, side, back, synthesis;
    surround::SingleState centre;
    surround::Rotation minus22, plus22, minus90, plus90;
    surround::LowPassState lfe;
    surround::Limiter limiters[2];
    surround::Spectrum l, r, ls, rs, lb, rb, c, left, right;
    float centrePlane[surround::kBlock];
    float lfePlane[surround::kBlock];
};

// Kernel state of mode 4 (7.1 to 5.1).
struct SurroundFiveOneState {
    surround::PairState side, back, synthesis;
    surround::Rotation plus90, minus90;
    surround::DelayLine delays[4]; // front left, front right, centre, LFE
    surround::Limiter limiters[2];
    surround::Spectrum ls, rs, lb, rb, turned, left, right;
};

// Both states the downmix unit uses; the 7.1-to-5.1 state comes first.
struct SurroundStates {
    SurroundFiveOneState fiveOne;
    SurroundStereoState stereo;
};

// One block of 256 frames of channel planes in, the encoded planes out. Planes in order: front
// left, front right, centre, LFE, side left, side right, back left, back right (mode 1 reads the
// first six); mode 1 and 2 write left and right, mode 4 the six 5.1 planes.
class SURROUND_ENCODER {
public:
    SURROUND_ENCODER();
    virtual ~SURROUND_ENCODER() = default;
    SURROUND_ENCODER(const SURROUND_ENCODER&) = delete;
    SURROUND_ENCODER& operator=(const SURROUND_ENCODER&) = delete;

    int init(const SurroundSettings& settings, SurroundStates* states);
    int encode(const float* const* in, float* const* out, const SurroundSettings& settings, SurroundStates* states);

    static constexpr float kFullScale = 2147483648.0f;

private:
    int check(const SurroundSettings& settings, const SurroundStates* states) const;
    int encodeStereo(const float* const* in, float* const* out, const SurroundSettings& s, SurroundStereoState& k);
    int encodeFiveOne(const float* const* in, float* const* out, const SurroundSettings& s, SurroundFiveOneState& k);

    // The one 512-point forward configuration every transform state shares.
    alignas(16) unsigned char fftMemory_[8192];
    kiss_fft_state* fft_ = nullptr;
};

} // namespace SONO
