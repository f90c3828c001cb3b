#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// A pure delay per channel for up to 16 channels, all in one interleaved float ring whose
// length the maximum delay sets. The read rebuilds the ring when the block's channel count or
// the maximum changes (the one effect that allocates in its read) and moves a channel's read
// position when only its delay changes, so its history is kept. Once any present channel is
// selected every channel is delayed; channels from the seventeenth on pass through.
namespace SONO {

struct DSPDelay {
    static constexpr int kChannels = 16;
    SharedFloat pendingDelay[kChannels]; // ms, as set; the read writes back a limited value
    SharedFloat pendingMax;              // ms

    // Mixer side.
    float maxDelay = 0;
    float channelDelay[kChannels] = {};
    int delayFrames[kChannels] = {};
    int readPos[kChannels] = {};
    void* allocation = nullptr; // buffer sits 16-byte aligned inside
    float* buffer = nullptr;    // lineLength frames of lineChannels() floats
    uint32_t bufferBytes = 0;
    int lineLength = 0;
    int writePos = 0;
    int channelCount = 0; // channel count of the block the ring is built for
    uint32_t maskMemo = 0xFFFF;
    bool counted = false;
    bool clean = false; // the ring is all zeros: new, or cleared with no block through it since

    int lineChannels() const { return channelCount < kChannels ? channelCount : kChannels; }
    Result rebuild(int rate);
    void applyDelays(int rate);
    void resetLine();
};

} // namespace SONO
