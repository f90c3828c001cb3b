#pragma once
#include <cstdint>

#include "audio/dsp/effects/EffectCommon.h"

// Runs a per-sample filter step over the selected channels of a block: unrolled for 1, 2, 6
// and 8 channels when all are selected (histories in locals, offset negated once per
// frame), else channel by channel (offset negated per sample). Step(k, h, x) returns y.
namespace SONO {

template <int N, class K, class H, class Step>
void filterUnrolled(const K& k, H* history, const float* in, float* out, uint32_t frames, float& offset, Step step)
{
    H h[N];
    for (int c = 0; c < N; ++c)
        h[c] = history[c];
    float off = offset;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < N; ++c)
            out[c] = step(k, h[c], in[c] + off);
        off = -off;
        in += N;
        out += N;
    }
    offset = off;
    for (int c = 0; c < N; ++c)
        history[c] = h[c];
}

template <class K, class H, class Step>
void filterBlock(const K& k, H* history, const float* in, float* out, uint32_t frames, int channels,
                 uint32_t selected, float& offset, Step step)
{
    bool all = selected == presentMask(0xFFFFu, channels) && channels <= 16;
    if (all && !gEffectsForceGeneralPath.load(std::memory_order_relaxed)) {
        switch (channels) {
        case 1: filterUnrolled<1>(k, history, in, out, frames, offset, step); return;
        case 2: filterUnrolled<2>(k, history, in, out, frames, offset, step); return;
        case 6: filterUnrolled<6>(k, history, in, out, frames, offset, step); return;
        case 8: filterUnrolled<8>(k, history, in, out, frames, offset, step); return;
        default: break;
        }
    }
    for (int c = 0; c < channels && c < 16; ++c) {
        if (!(selected & (1u << c)))
            continue;
        H h = history[c];
        float off = offset;
        const float* src = in + c;
        float* dst = out + c;
        for (uint32_t f = 0; f < frames; ++f, src += channels, dst += channels) {
            float x = *src + off;
            off = -off;
            *dst = step(k, h, x);
        }
        offset = off;
        history[c] = h;
    }
    copyUnselected(in, out, frames, channels, selected);
}

// Selected channels silent, their history cleared; the others copied.
template <class H>
void silenceSelected(const float* in, float* out, uint32_t frames, int channels, uint32_t selected, H* history)
{
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels && c < 16; ++c)
            if (selected & (1u << c))
                out[size_t(f) * size_t(channels) + size_t(c)] = 0.0f;
    for (int c = 0; c < channels && c < 16; ++c)
        if (selected & (1u << c))
            history[c] = H{};
    copyUnselected(in, out, frames, channels, selected);
}

} // namespace SONO
