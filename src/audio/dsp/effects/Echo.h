#pragma once
#include "audio/dsp/effects/EffectCommon.h"

namespace SONO {

// A feedback echo over a 16-bit line for every selected channel. A set only stores the value
// and queues an update request with the system; the mixer side rebuilds the line in the
// update callback when the delay or channel count changed, so the read never sees a line
// being replaced. Decay, dry and wet also take effect there.
struct DSPEcho {
    // Caller's side.
    SharedFloat pendingDelay, pendingDecay, pendingDry, pendingWet; // delay in ms
    std::atomic<int> maxChannels{0};    // 0: the system's output channel count
    std::atomic<int> wantedChannels{0}; // channel count the next update builds for

    // Mixer side: the update callback and the read.
    float delay = 0, decay = 0, dry = 0, wet = 0;
    int channelCount = 0;
    void* allocation = nullptr; // line sits 16-byte aligned inside
    int16_t* line = nullptr;    // delayFrames frames; the block's channel count is the stride
    uint32_t bufferBytes = 0;
    int delayFrames = 0;
    int position = 0;
    uint32_t maskMemo = 0xFFFF;
    bool counted = false;
    bool lineClean = false; // all zeros: new, or cleared with no block through it since

    Result update(int rate);
    void resetLine();
};

// The two-channel tracker echo: channels 0 and 1 each run a float feedback line of their own
// delay; other channels pass through. Every set runs inside the system's DSP lock, as it may
// replace a line the read walks.
struct DSPITEcho {
    SharedFloat wet, feedback;           // fractions
    SharedFloat leftDelay, rightDelay;   // ms
    std::atomic<bool> panDelay{false};   // stored and reported only
    float* lines[2] = {};
    uint32_t lineBytes[2] = {};
    int lineLength[2] = {};
    int position[2] = {};
    int rate = 48000; // captured at the last set
    uint32_t maskMemo = 0xFFFF;
    bool counted = false;

    Result rebuildLine(int channel, float ms);
    void resetLines();
    void freeLines();
};

} // namespace SONO
