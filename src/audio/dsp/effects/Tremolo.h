#pragma once
#include "audio/dsp/effects/EffectCommon.h"

// Gain modulation by a cycle with a flat bottom, a rise, a flat top and a fall. The gain is
// stepped linearly between breakpoints on a 17-point table rather than computed per sample,
// and every parameter change is reached through a 128-sample ramp so that nothing clicks.
// A fractional period is spread over whole samples by giving each channel one extra sample
// when the fractions add up to one. Set-parameter only stores; the read derives the rest.
// Once any present channel is selected every channel is modulated; per-channel state exists
// for 16, so channels from the seventeenth on pass through.
namespace SONO {

struct DSPTremolo {
    static constexpr int kChannels = 16;
    enum : int {
        FREQUENCY = 0,
        DEPTH = 1,
        SHAPE = 2,
        SKEW = 3,
        DUTY = 4,
        SQUARE = 5,
        PHASE = 6,
        SPREAD = 7,
        COUNT = 8,
    };
    SharedFloat pending[COUNT];
    std::atomic<bool> phasePending{false}; // a phase above 0 was set

    // Mixer side.
    float value[COUNT] = {}; // in force
    int outputRate = 0, channelCount = 0;
    float period = 0, invPeriod = 0, periodFrac = 0, fracAccum = 0;
    int periodInt = 0, extraSamples = 0;
    float riseStart = 0, riseEnd = 0, fallStart = 0, fallEnd = 0;
    int riseStartPos = 0, riseEndPos = 0, fallStartPos = 0, fallEndPos = 0;
    float riseSegLen = 0, fallSegLen = 0, riseSlopeScale = 0, fallSlopeScale = 0;
    float floorGain = 1, rampScale = 1.0f / 128.0f, segmentFraction = 1.0f / 16.0f;
    float shapeTable[17] = {};
    struct Channel {
        int position = 0; // -1 while waiting one extra sample
        float gain = 0, slope = 0;
        int nextBreak = 0;
    };
    Channel channel[kChannels];

    void resetChannels();
    void buildTable();
    void breakpoints();
    void updatePeriod();
    void placeChannels();
    void updateDepth();
    float gainAt(int i) const { return shapeTable[i] * value[DEPTH] + floorGain; }
    float evaluate(int p, float* slope = nullptr) const;
    void step(Channel& c) const;
};

} // namespace SONO
