#pragma once
#include <cstdint>

#include "audio/dsp/effects/FilterPaths.h"

// One second-order section in direct form I, shared by the equaliser and the high-pass.
// y = (b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2) · (1/a0); the offset is added to each input.
// The unrolled form keeps the histories of 1, 2, 6 or 8 channels in locals and negates the
// offset once per frame; the general form runs channel by channel and negates it per sample.
// On any signal louder than the offset both give the same bits.
namespace SONO {

struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, inverseA0 = 1;
};

struct BiquadHistory {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

inline float biquadStep(const BiquadCoefficients& k, BiquadHistory& h, float x)
{
    float y = (k.b0 * x + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2) * k.inverseA0;
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

// Filters the selected channels of a block (mask already limited to the present channels).
inline void biquadBlock(const BiquadCoefficients& k, BiquadHistory* history, const float* in, float* out,
                        uint32_t frames, int channels, uint32_t selected, float& offset)
{
    filterBlock(k, history, in, out, frames, channels, selected, offset,
                [](const BiquadCoefficients& kk, BiquadHistory& h, float x) { return biquadStep(kk, h, x); });
}

} // namespace SONO
