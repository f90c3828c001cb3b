#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// The two effects that read a 16-bit delay line at swept fractional positions, with linear
// interpolation between neighbouring frames. The line keeps one frame beyond its length, a
// copy of frame 0, so that interpolation never wraps. Both buffers are sized at create and
// never reallocated; a block whose channels do not fit passes through unchanged. A clear only
// zeroes what reads wrote since the last one: the buffer starts zero-filled, and most of it lies
// past the line a short delay uses.
namespace SONO {

// One tap swept by a sine: the delay runs between the line's length and length - depth x
// (length - 1) frames. Set-parameter stores; the read applies at the start of a block.
struct DSPFlange {
    SharedFloat pendingDry, pendingWet, pendingDepth, pendingRate;
    SharedFloat dry, wet, depth, rate; // in force; written by the read, shown in the text

    // Mixer side.
    int16_t* buffer = nullptr; // interleaved frames of the block's channel count
    uint32_t bufferBytes = 0;
    uint32_t capacity = 0; // samples
    uint32_t written = 0;  // samples from the start that reads may have written since the last clear
    uint32_t lineLength = 0;
    uint32_t writePos = 0;
    float delay = 0;    // read offset in frames
    float lfoPhase = 0; // cycles, within [0, 1)
    float phaseStep = 0;
    int outputRate = 48000;
    bool counted = false;
    QuarterCosine cosTable;

    void applyPending();
    void resetLine();
};

// Three taps a quarter cycle apart around half the line, mixed with the dry signal, with
// feedback of the whole sum into the line. Every set runs inside the system's DSP lock, as a
// new delay changes the length the read walks and clears the line.
struct DSPChorus {
    enum : int {
        DRY = 0,
        TAP1 = 1,
        TAP2 = 2,
        TAP3 = 3,
        DELAY = 4,
        RATE = 5,
        DEPTH = 6,
        FEEDBACK = 7,
        COUNT = 8,
    };
    SharedFloat value[COUNT]; // as set

    int16_t* line = nullptr; // interleaved frames of the block's channel count
    uint32_t lineBytes = 0;
    uint32_t capacity = 0; // samples
    uint32_t written = 0;  // samples from the start that reads may have written since the last clear
    uint32_t length = 4;   // frames in use
    uint32_t writePos = 0;
    float tapPos[3] = {};
    float phase = 0; // cycles, kept within [0, 1)
    float step = 0;
    int outputRate = 48000;
    uint32_t maskMemo = 0xFFFF;
    bool counted = false;
    QuarterCosine cosTable;

    void resetLine();
};

} // namespace SONO
