#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// A downmixer the system puts between the mix and the output: the mixer produces
// inputChannels(), the outputs receive outputChannels().
class Downmix {
public:
    virtual ~Downmix() = default;
    // bufferLength: the mixer's block length times its block count, in frames.
    virtual Result init(int bufferLength, int rate, int speakerMode) = 0;
    virtual Result shutdown() = 0;
    // Interleaved frames of inputChannels() in, of outputChannels() out.
    virtual Result encode(const float* in, float* out, uint32_t frames) = 0;

    int inputChannels() const { return inputChannels_; }
    int outputChannels() const { return outputChannels_; }

protected:
    int inputChannels_ = 0;
    int outputChannels_ = 0;
};

} // namespace SONO
