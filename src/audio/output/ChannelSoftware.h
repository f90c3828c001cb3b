#pragma once
#include <cstdint>
#include "audio/core/ChannelReal.h"

namespace SONO {

class DSPConnectionI;
class DSPResampler;
struct DSPState;

// Voice of the software mixer: a wavetable unit (a resampler reading the sample's PCM)
// connected to the channel group's target, its levels set from the channel's volume and pan.
class ChannelSoftware : public ChannelReal {
public:
    Result start() override;
    Result stop() override;
    Result update(uint32_t elapsedMs) override;
    Result setPaused(bool paused) override;
    Result setVolume(float v) override;
    Result setFrequency(float f) override;
    Result setPan(float lr, float fb) override;
    Result setPosition(uint32_t position, uint32_t unit) override;
    Result getPosition(uint32_t* position, uint32_t unit) const override;
    Result isPlaying(bool* playing) const override;
    Result isVirtual(bool* v) const override;

    DSPResampler* unit = nullptr;
    DSPConnectionI* connection = nullptr;
    uint32_t readFrame = 0; // next sample frame the unit's ring takes

private:
    static Result readSample(DSPState* state, float* in, float* out, uint32_t length, int inChannels, int outChannels);
    void applyLevels();
    void releaseUnit();
};

} // namespace SONO
