#pragma once
#include "audio/core/channels/ChannelReal.h"

namespace SONO {

// A voice that pans itself in 3D: the direction of its channel from the listener becomes
// a speaker-level matrix, blended with the channel's 2D pan by the 3D pan level.
class ChannelRealManual3D : public ChannelReal {
public:
    Result alloc() override;
    // The levels again when the channel's 3D state or a listener changed.
    Result update(uint32_t elapsedMs) override;
    Result update3DLevels() override;
    // Eight levels: FL, FR, C, LFE, BL, BR, SL, SR.
    Result setSpeakerMix(const float levels[8]) override;

    float angle = 0.0f; // degrees between the listener's forward direction and the sound
    float sentMix[8] = {};

protected:
    int inputChannels() const;
};

} // namespace SONO
