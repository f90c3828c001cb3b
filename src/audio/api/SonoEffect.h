#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// Runs one built-in effect over a sound file block by block, as the mixer would, and hands
// each processed block to a sink. For the command-line tool and the effect oracles.
namespace SONO {

struct EffectParameter {
    int index;
    float value;
};

struct EffectRenderSettings {
    int type = 0;                               // DSP type: the first registered effect of it runs
    const EffectParameter* parameters = nullptr; // set in this order after create
    int parameterCount = 0;
    uint32_t speakerMask = 0xFFFF;
    uint32_t blockLength = 1024;                // frames per read, 1 or more
    double tailSeconds = 0;                     // zeros appended to the input
};

class EffectRenderSink {
public:
    virtual ~EffectRenderSink() = default;
    // Before the first block: the input's rate and the effect's output channel count.
    virtual Result begin(int rate, int channels) = 0;
    virtual Result write(const float* interleaved, uint32_t frames) = 0;
};

// On failure `stage` (when given) names what failed: "IN", "type", "param", "block",
// "output" or "system".
Result renderEffect(const char* inPath, const EffectRenderSettings& settings, EffectRenderSink& sink,
                    const char** stage);

} // namespace SONO
