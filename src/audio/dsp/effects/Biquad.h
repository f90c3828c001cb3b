#pragma once
#include <cstdint>

#include "audio/dsp/effects/EffectCommon.h"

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

template <int N>
void biquadUnrolled(const BiquadCoefficients& k, BiquadHistory* history, const float* in, float* out,
                    uint32_t frames, float& offset)
{
    BiquadHistory h[N];
    for (int c = 0; c < N; ++c)
        h[c] = history[c];
    float off = offset;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < N; ++c)
            out[c] = biquadStep(k, h[c], in[c] + off);
        off = -off;
        in += N;
        out += N;
    }
    offset = off;
    for (int c = 0; c < N; ++c)
        history[c] = h[c];
}

inline void biquadChannel(const BiquadCoefficients& k, BiquadHistory& history, const float* in, float* out,
                          uint32_t frames, int channels, float& offset)
{
    BiquadHistory h = history;
    float off = offset;
    for (uint32_t f = 0; f < frames; ++f, in += channels, out += channels) {
        float x = *in + off;
        off = -off;
        *out = biquadStep(k, h, x);
    }
    offset = off;
    history = h;
}

// Filters the selected channels of a block (mask already limited to the present channels).
inline void biquadBlock(const BiquadCoefficients& k, BiquadHistory* history, const float* in, float* out,
                        uint32_t frames, int channels, uint32_t selected, float& offset)
{
    bool all = selected == presentMask(0xFFFFu, channels) && channels <= 16;
    if (all && !gEffectsForceGeneralPath.load(std::memory_order_relaxed)) {
        switch (channels) {
        case 1: biquadUnrolled<1>(k, history, in, out, frames, offset); return;
        case 2: biquadUnrolled<2>(k, history, in, out, frames, offset); return;
        case 6: biquadUnrolled<6>(k, history, in, out, frames, offset); return;
        case 8: biquadUnrolled<8>(k, history, in, out, frames, offset); return;
        default: break;
        }
    }
    for (int c = 0; c < channels && c < 16; ++c)
        if (selected & (1u << c))
            biquadChannel(k, history[c], in + c, out + c, frames, channels, offset);
    copyUnselected(in, out, frames, channels, selected);
}

} // namespace SONO
