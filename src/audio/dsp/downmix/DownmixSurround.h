#pragma once
#include "audio/dsp/downmix/Downmix.h"
#include "audio/dsp/downmix/SurroundEncoder.h"

namespace SONO {

// Mixes in 7.1 and delivers stereo (speaker mode 2) or 5.1 (mode 5) through the surround
// encoder, in whole blocks of 256 frames.
class DownmixSurround : public Downmix {
public:
    Result init(int bufferLength, int rate, int speakerMode) override;
    Result shutdown() override;
    Result encode(const float* in, float* out, uint32_t frames) override;

    int speakerMode() const { return speakerMode_; }
    const SurroundSettings& settings() const { return settings_; }

private:
    int speakerMode_ = 0;
    int mode_ = 0;
    SURROUND_ENCODER encoder_;
    SurroundSettings settings_;
    SurroundStates states_;
    float inPlanes_[8][surround::kBlock];
    float outPlanes_[6][surround::kBlock];
};

} // namespace SONO
