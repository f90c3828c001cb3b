#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// Test-tone generator: one channel of sine, square, rising or falling saw, triangle or
// noise. Type and frequency changes are staged by the caller's thread and applied by the
// mixer at the start of its next block; phase and direction are the mixer's alone.
namespace SONO {

struct DSPOscillator {
    enum : uint32_t {
        PENDING_TYPE = 0x1,      // a type was set: the phase restarts
        PENDING_FREQUENCY = 0x2, // only the frequency changed
    };
    std::atomic<int> stagedType{0};
    SharedFloat stagedFrequency;
    std::atomic<uint32_t> pending{0};

    // Mixer side.
    int type = 0;
    float frequency = 0;
    float step = 0; // cycles per sample
    int direction = 1;
    float phase = 0;
    int rate = 48000;
    bool counted = false; // memory use already reported this pass

    void applyStaged();
};

} // namespace SONO
