// The delay effect: a pure delay per channel for up to 16 channels in one interleaved float ring,
// rebuilt when the channel count or the maximum delay changes.
#include "audio/dsp/effects/Delay.h"
#include "audio/core/base/SonoString.h"

#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

// Sixteen per-channel delays (indices 0-15) and the maximum delay (16); filled once on first use.
DSPParameterDesc gDelayParams[17];

// Fills the parameter table: names "Delay ch0" to "Delay ch15" built from the index, then the
// maximum's entry.
const DSPParameterDesc* delayParams()
{
    static const char* const kTexts[16] = {
        "Channel #0 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #1 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #2 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #3 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #4 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #5 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #6 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #7 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #8 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #9 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #10 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #11 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #12 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #13 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #14 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #15 delay in ms.  0  to 10000.  Default = 0.",
    };
    for (int i = 0; i < 16; ++i) {
        DSPParameterDesc& d = gDelayParams[i];
        d.min = 0.0f;
        d.max = 10000.0f;
        d.defaultValue = 0.0f;
        SONO_strncpy(d.name, "Delay ch", sizeof(d.name));
        char* digits = d.name + 8;
        if (i >= 10)
            *digits++ = '1';
        digits[0] = char('0' + i % 10);
        digits[1] = 0;
        SONO_strncpy(d.label, "ms", sizeof(d.label));
        d.description = kTexts[i];
    }
    DSPParameterDesc& m = gDelayParams[16];
    m.min = 1.0f;
    m.max = 10000.0f;
    m.defaultValue = 10.0f;
    SONO_strncpy(m.name, "Max delay", sizeof(m.name));
    SONO_strncpy(m.label, "ms", sizeof(m.label));
    m.description = "Maximum delay in ms.  1  to 10000.  Default = 10.";
    return gDelayParams;
}

// ms to frames at rate, rounded.
int framesOf(int rate, float ms) { return int(float(rate) * ms / 1000.0f + 0.5f); }

// One block through the ring, in runs that end where the write or a read position wraps.
// N > 0: exactly N channels, all in the ring, positions in locals; 0: any count.
template <int N>
void delayBlock(DSPDelay& e, const float* in, float* out, uint32_t frames, int channels)
{
    // Each channel reads its own position behind the shared write position; a run stops where any of
    // them reaches the ring's end, so the inner loops never wrap.
    const int lc = N ? N : e.lineChannels();
    const int L = e.lineLength;
    float* const line = e.buffer;
    int w = e.writePos;
    int r[DSPDelay::kChannels];
    for (int j = 0; j < lc; ++j)
        r[j] = e.readPos[j];
    // A run ends where the write or any read position reaches the ring's end.
    while (frames) {
        uint32_t run = uint32_t(L - w) < frames ? uint32_t(L - w) : frames;
        for (int j = 0; j < lc; ++j)
            if (uint32_t(L - r[j]) < run)
                run = uint32_t(L - r[j]);
        float* wp = line + size_t(w) * size_t(lc);
        for (int j = 0; j < lc; ++j) {
            const float* src = in + j;
            float* dst = out + j;
            float* wj = wp + j;
            const float* rj = line + size_t(r[j]) * size_t(lc) + j;
            for (uint32_t f = 0; f < run; ++f) {
                *wj = *src; // written first: a delay of 0 passes the sample through
                *dst = *rj;
                wj += lc, rj += lc, src += channels, dst += channels;
            }
            r[j] += int(run);
            if (r[j] == L)
                r[j] = 0;
        }
        // Channels beyond the line's (more than 16) pass through.
        if (!N)
            for (int j = lc; j < channels; ++j)
                for (uint32_t f = 0; f < run; ++f)
                    out[size_t(f) * size_t(channels) + size_t(j)] = in[size_t(f) * size_t(channels) + size_t(j)];
        w += int(run);
        if (w == L)
            w = 0;
        in += size_t(run) * size_t(channels);
        out += size_t(run) * size_t(channels);
        frames -= run;
    }
    e.writePos = w;
    for (int j = 0; j < lc; ++j)
        e.readPos[j] = r[j];
}

// Takes the defaults at once and makes the ring for the maximum delay at the output's channel
// count; every delay starts from silence.
Result create(DSPState* s)
{
    DSPDelay* e = buildEffect<DSPDelay>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        return r;
    int rate = effectOutputRate(s);
    e->maxDelay = e->pendingMax.load();
    e->channelCount = effectOutputChannels(s);
    // Each channel's delay is clamped to the maximum and turned into frames.
    for (int i = 0; i < DSPDelay::kChannels; ++i) {
        float d = e->pendingDelay[i].load();
        e->channelDelay[i] = d < e->maxDelay ? d : e->maxDelay;
        e->delayFrames[i] = framesOf(rate, e->channelDelay[i]);
    }
    if ((r = e->rebuild(rate)) != RESULT_OK)
        return r;
    e->resetLine();
    return RESULT_OK;
}

// Frees the ring; a read after this makes a new one.
Result release(DSPState* s)
{
    if (DSPDelay* e = effectOf<DSPDelay>(s)) {
        freeEffectBuffer(e->allocation);
        e->buffer = nullptr;
        e->bufferBytes = 0;
    }
    return RESULT_OK;
}

// Silences the ring and puts the read positions back behind the write.
Result reset(DSPState* s)
{
    DSPDelay* e = effectOf<DSPDelay>(s);
    if (e && e->buffer)
        e->resetLine();
    return RESULT_OK;
}

// A changed mask bit empties that channel's column; the channel is still delayed. A clean ring
// has nothing to empty; otherwise the ring is walked once, frame by frame, for all the columns.
void clearChangedColumns(DSPDelay& e, uint32_t mask, int channels)
{
    uint32_t changed = (mask ^ e.maskMemo) & 0xFFFFu;
    e.maskMemo = mask;
    const int lc = e.lineChannels();
    int columns[DSPDelay::kChannels];
    int n = 0;
    for (int j = 0; j < lc && j < channels; ++j)
        if (changed & (1u << j))
            columns[n++] = j;
    if (e.clean || n == 0)
        return;
    for (int f = 0; f < e.lineLength; ++f) {
        float* frame = e.buffer + size_t(f) * size_t(lc);
        for (int k = 0; k < n; ++k)
            frame[columns[k]] = 0.0f;
    }
}

// Runs on the mixer thread. A change of channel count or maximum delay makes the ring again
// (the delayed sound is lost), then the per-channel delays are taken.
Result read(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPDelay* e = effectOf<DSPDelay>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    int rate = effectOutputRate(s);
    bool rebuild = false;
    if (channels != e->channelCount) {
        e->channelCount = channels;
        rebuild = true;
    }
    // A new maximum delay needs a ring of another length.
    float max = e->pendingMax.load();
    if (max != e->maxDelay) {
        e->maxDelay = max;
        rebuild = true;
    }
    if (rebuild || !e->buffer) {
        Result r = e->rebuild(rate);
        if (r != RESULT_OK)
            return r; // the output is left as it was; the next read tries again
        rebuild = true;
    }
    // The per-channel delays, clamped to the maximum, become read positions.
    e->applyDelays(rate);
    if (rebuild)
        e->resetLine();
    // Speakers newly selected or deselected lose what their columns held.
    uint32_t mask = effectSpeakerMask(s);
    if (mask != e->maskMemo)
        clearChangedColumns(*e, mask, channels);
    if (!presentMask(mask, channels)) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    // A common channel count takes a loop unrolled for it; any other takes the general one.
    bool general = gEffectsForceGeneralPath.load(std::memory_order_relaxed);
    e->clean = false;
    switch (general ? 0 : channels) {
    case 1: delayBlock<1>(*e, in, out, frames, channels); break;
    case 2: delayBlock<2>(*e, in, out, frames, channels); break;
    case 6: delayBlock<6>(*e, in, out, frames, channels); break;
    case 8: delayBlock<8>(*e, in, out, frames, channels); break;
    default: delayBlock<0>(*e, in, out, frames, channels); break;
    }
    return RESULT_OK;
}

// Values are stored for the next read, which applies them.
Result setParameter(DSPState* s, int index, float value)
{
    DSPDelay* e = effectOf<DSPDelay>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index >= 0 && index < DSPDelay::kChannels)
        e->pendingDelay[index].store(value);
    else if (index == DSPDelay::kChannels)
        e->pendingMax.store(value);
    return RESULT_OK;
}

// Reports the pending value: the delays 0 to 15 by index, then the maximum.
Result getParameter(DSPState* s, int index, float* value, char* text)
{
    DSPDelay* e = effectOf<DSPDelay>(s);
    if (!e || index < 0 || index > DSPDelay::kChannels)
        return RESULT_OK;
    return giveParameter(index < DSPDelay::kChannels ? e->pendingDelay[index].load() : e->pendingMax.load(), value,
                         text);
}

// Counts the ring once for the tracker, with its 16 bytes of alignment slack.
Result memoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPDelay* e = effectOf<DSPDelay>(s);
    if (!e)
        return RESULT_OK;
    return countBufferOnce(e->counted, tracker, e->allocation ? e->bufferBytes + 16 : 0);
}

} // namespace

// One frame more than the maximum delay, so a delay of the maximum still reads behind the write.
// Out of memory leaves no ring, and the next read tries again.
Result DSPDelay::rebuild(int rate)
{
    lineLength = framesOf(rate, maxDelay) + 1;
    freeEffectBuffer(allocation);
    buffer = nullptr;
    bufferBytes = 0;
    uint64_t bytes = uint64_t(lineChannels()) * uint64_t(lineLength) * 4u;
    if (bytes > 0xFFFFFF00u)
        return ERR_MEMORY;
    allocation = allocEffectBuffer(uint32_t(bytes) + 16);
    if (!allocation)
        return ERR_MEMORY;
    buffer = alignedIn<float>(allocation);
    bufferBytes = uint32_t(bytes);
    clean = true; // zero-filled
    return RESULT_OK;
}

// A delay above the maximum is limited, and the value as set takes the limit. A delay in
// force above a lowered maximum is limited too, so that no read position leaves the ring.
void DSPDelay::applyDelays(int rate)
{
    for (int i = 0; i < kChannels; ++i) {
        float set = pendingDelay[i].load();
        if (set == channelDelay[i] && channelDelay[i] <= maxDelay)
            continue;
        float d = set;
        if (d > maxDelay) {
            d = maxDelay;
            pendingDelay[i].v.compare_exchange_strong(set, d, std::memory_order_relaxed);
        }
        channelDelay[i] = d;
        int frames = framesOf(rate, d);
        delayFrames[i] = frames < lineLength ? frames : lineLength - 1;
        readPos[i] = writePos - delayFrames[i];
        if (readPos[i] < 0)
            readPos[i] += lineLength;
    }
}

// Each read position is its delay behind the write position at 0, wrapped to the ring's end.
void DSPDelay::resetLine()
{
    writePos = 0;
    for (int i = 0; i < kChannels; ++i)
        readPos[i] = delayFrames[i] ? lineLength - delayFrames[i] : 0;
    if (buffer && !clean)
        std::memset(buffer, 0, bufferBytes);
    clean = buffer != nullptr;
}

// Type 20: seventeen parameters, taken by the read.
const DSPDescription* delayDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Delay", 20, const_cast<DSPParameterDesc*>(delayParams()), 17,
                       effectObjectSize<DSPDelay>());
        x.create = create;
        x.release = release;
        x.reset = reset;
        x.read = read;
        x.setParameter = setParameter;
        x.getParameter = getParameter;
        x.getMemoryUsed = memoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
