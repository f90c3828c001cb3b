#pragma once
#include <atomic>
#include "audio/dsp/effects/EffectCommon.h"

// Pitch without duration: a phase vocoder. Each processed channel queues its input, and every
// hop of N / 4 samples one frame of N is windowed, transformed, its bins' true frequencies
// estimated from the phase advance since the last frame, the bins moved by the pitch ratio,
// their phases run on and the frame transformed back and overlap-added. The output lags the
// input by N - N / 4 samples. The transforms and work arrays are the unit's own, so the
// mixer threads of several systems never share them. Changes of FFT size and channel count
// happen inside the DSP lock, which the mix also holds; a new pitch reaches the read through
// a serial that makes each channel clear its phases once.
namespace SONO {

struct PitchShiftChannel {
    float input[4096];
    float output[4096];
    float lastPhase[2052];  // analysis phase per bin of the last frame
    float sumPhase[2052];   // running synthesis phase per bin
    float accum[8192];      // overlap-add accumulator; only the first N are written
    int position = 0;       // in the queues; 0 = not started
    uint32_t pitchSeen = 0; // the unit's pitch serial the phases belong to
    int spare[2] = {};
};

struct DSPPitchShift {
    enum : int {
        PITCH = 0,
        FFT_SIZE = 1,
        OVERLAP = 2,
        MAX_CHANNELS = 3,
        COUNT = 4,
    };
    static constexpr int kMaxSize = 4096;
    static constexpr int kOverlap = 4;
    static constexpr uint32_t kConfigBytes = kMaxSize * 8 + 1024; // one transform's set-up

    SharedFloat pitch;                      // 0.5 to 2
    std::atomic<uint32_t> pitchSerial{0};   // bumped by each new pitch
    int fftSize = 0, overlap = kOverlap, maxChannels = 0, outputRate = 48000, channelCount = 0, log2Size = 0;
    PitchShiftChannel* channels = nullptr;  // channelCount of them, an effect buffer
    uint32_t channelBytes = 0;
    bool counted = false;

    QuarterCosine cosTable;
    float window[kMaxSize];
    // Transform set-ups (forward, inverse) for fftSize and the unit's work arrays.
    alignas(8) unsigned char forward[kConfigBytes];
    alignas(8) unsigned char inverse[kConfigBytes];
    float frame[2 * kMaxSize];    // complex, interleaved
    float spectrum[2 * kMaxSize]; // complex, interleaved
    float analysisMagnitude[kMaxSize], analysisFrequency[kMaxSize];
    float synthesisMagnitude[kMaxSize], synthesisFrequency[kMaxSize];

    bool buildTransforms();
    void buildWindow();
    void resetChannels();
    void processBlock(PitchShiftChannel& c, const float* in, float* out, uint32_t frames, int stride);
    void runFrame(PitchShiftChannel& c);
};

} // namespace SONO
