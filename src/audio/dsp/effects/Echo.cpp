// The echo effects: a feedback echo over a 16-bit line per selected channel, rebuilt on the mixer
// side by the update request a change queues; and the tracker players' echo.
#include "audio/dsp/effects/Echo.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gEchoParams[] = {
    {1.0f, 5000.0f, 500.0f, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0.0f, 1.0f, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as sono's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  Default = 0.  It is suggested to leave at 0!"},
    {0.0f, 1.0f, 1.0f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0.0f, 1.0f, 1.0f, "Wetmix", "%", "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

DSPParameterDesc gITEchoParams[] = {
    {0.0f, 100.0f, 50.0f, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0.0f, 100.0f, 50.0f, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1.0f, 2000.0f, 500.0f, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1.0f, 2000.0f, 500.0f, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0.0f, 1.0f, 0.0f, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is "
     "zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to TRUE)."},
};

enum : int {
    ECHO_DELAY = 0,
    ECHO_DECAY = 1,
    ECHO_MAX_CHANNELS = 2,
    ECHO_DRY = 3,
    ECHO_WET = 4,
};

enum : int {
    ITECHO_WET = 0,
    ITECHO_FEEDBACK = 1,
    ITECHO_LEFT_DELAY = 2,
    ITECHO_RIGHT_DELAY = 3,
    ITECHO_PAN_DELAY = 4,
};

// The line stores 16-bit samples; this turns one back into -1..1.
constexpr float kFromLine = 0.000030518509f; // 1/32767

// A fraction as a percentage with one decimal, cut to the 16 characters a parameter text holds.
void percentText(char* text, float fraction)
{
    if (!text)
        return;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f", double(fraction) * 100.0);
    SONO_strncpy(text, buffer, 16);
    text[15] = 0;
}

// ---- echo ----

// One echo sample: the line gives the echo, then takes the input plus the decayed echo,
// limited to +-1. Written as selects rather than branches: v < -1 exactly when v x 32767 is
// below -32767, and a NaN takes the upper limit instead of reaching the conversion.
inline float echoSample(float x, int16_t& stored, float dry, float wet, float decay)
{
    float d = float(stored) * kFromLine;
    float t = (x + d * decay) * 32767.0f;
    t = t < -32767.0f ? -32768.0f : (t <= 32767.0f ? t : 32767.0f);
    stored = int16_t(int(t));
    return dry * x + wet * d;
}

// A flat stretch of samples, every one selected: eight at a time through the vector unit
// with exactly the scalar arithmetic, the rest one by one.
void echoStretch(const float* in, float* out, int16_t* line, size_t samples, float dry, float wet, float decay)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(kFromLine), vDry = _mm_set1_ps(dry), vWet = _mm_set1_ps(wet);
    const __m128 vDecay = _mm_set1_ps(decay), scale = _mm_set1_ps(32767.0f);
    const __m128 top = _mm_set1_ps(32767.0f), edge = _mm_set1_ps(-32767.0f), bottom = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= samples; i += 8) {
        __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        __m128i halves[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16),
                             _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16)};
        __m128i stored[2];
        for (int h = 0; h < 2; ++h) {
            __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(halves[h]), k);
            __m128 x = _mm_loadu_ps(in + i + 4 * size_t(h));
            _mm_storeu_ps(out + i + 4 * size_t(h), _mm_add_ps(_mm_mul_ps(vDry, x), _mm_mul_ps(vWet, d)));
            __m128 t = _mm_mul_ps(_mm_add_ps(x, _mm_mul_ps(d, vDecay)), scale);
            __m128 low = _mm_cmplt_ps(t, edge);
            __m128 m = _mm_min_ps(t, top); // the second operand when NaN, as the scalar select
            m = _mm_or_ps(_mm_and_ps(low, bottom), _mm_andnot_ps(low, m));
            stored[h] = _mm_cvttps_epi32(m);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packs_epi32(stored[0], stored[1]));
    }
#endif
    for (; i < samples; ++i)
        out[i] = echoSample(in[i], line[i], dry, wet, decay);
}

// Every channel selected; N > 0 is the channel count known at compile time.
template <int N>
void echoAll(DSPEcho& e, const float* in, float* out, uint32_t frames, int channels)
{
    // The line holds delayFrames interleaved frames; position is the frame read and rewritten next.
    // A block is handled in runs that end at the line's end, where position wraps to 0.
    const int n = N ? N : channels;
    const float dry = e.dry, wet = e.wet, decay = e.decay;
    while (frames) {
        uint32_t run = uint32_t(e.delayFrames - e.position) < frames ? uint32_t(e.delayFrames - e.position) : frames;
        int16_t* line = e.line + size_t(e.position) * size_t(n);
        // Every channel alike: the run is one flat stretch of samples.
        const size_t samples = size_t(run) * size_t(n);
        echoStretch(in, out, line, samples, dry, wet, decay);
        in += samples;
        out += samples;
        e.position += int(run);
        if (e.position == e.delayFrames)
            e.position = 0;
        frames -= run;
    }
}

// The general path: only the speakers in the mask are echoed, the others are copied through.
void echoMasked(DSPEcho& e, const float* in, float* out, uint32_t frames, int channels, uint32_t mask)
{
    const float dry = e.dry, wet = e.wet, decay = e.decay;
    while (frames) {
        // Run up to the line's end, then wrap the position back to the start.
        uint32_t run = uint32_t(e.delayFrames - e.position) < frames ? uint32_t(e.delayFrames - e.position) : frames;
        int16_t* line = e.line + size_t(e.position) * size_t(channels);
        for (uint32_t f = 0; f < run; ++f, in += channels, out += channels, line += channels)
            for (int j = 0; j < channels; ++j)
                out[j] = (mask & (1u << j)) ? echoSample(in[j], line[j], dry, wet, decay) : in[j];
        e.position += int(run);
        if (e.position == e.delayFrames)
            e.position = 0;
        frames -= run;
    }
}

// The line is not made here: the first update (queued by applyDefaults' sets) allocates it at the
// unit's output rate and channel count.
Result echoCreate(DSPState* s)
{
    DSPEcho* e = buildEffect<DSPEcho>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        return r;
    e->delay = e->pendingDelay.load();
    e->decay = e->pendingDecay.load();
    e->dry = e->pendingDry.load();
    e->wet = e->pendingWet.load();
    e->channelCount = e->wantedChannels.load(std::memory_order_relaxed);
    return RESULT_OK; // the line comes with the first update
}

// Frees the line; a later update would make a new one.
Result echoRelease(DSPState* s)
{
    if (DSPEcho* e = effectOf<DSPEcho>(s)) {
        freeEffectBuffer(e->allocation);
        e->line = nullptr;
        e->bufferBytes = 0;
    }
    return RESULT_OK;
}

// Silences the line without freeing it.
Result echoReset(DSPState* s)
{
    if (DSPEcho* e = effectOf<DSPEcho>(s))
        e->resetLine();
    return RESULT_OK;
}

// Runs on the update thread: applies the pending values and remakes the line when the delay,
// rate or channel count changed.
Result echoUpdate(DSPState* s)
{
    DSPEcho* e = effectOf<DSPEcho>(s);
    return e ? e->update(effectOutputRate(s)) : RESULT_OK;
}

// The read on the mixer thread. A speaker newly selected or deselected has its column of the line
// cleared, so no old echo of it plays when it comes back.
Result echoRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPEcho* e = effectOf<DSPEcho>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    uint32_t mask = effectSpeakerMask(s);
    if (mask != e->maskMemo) {
        // The block's channel count is the stride; never past the line's end. A clean line has
        // nothing to clear; otherwise it is walked once, frame by frame, for all the columns.
        const size_t limit = size_t(channels < e->channelCount ? channels : e->channelCount) * size_t(e->delayFrames);
        int columns[16];
        int n = 0;
        for (int j = 0; j < channels && j < 16; ++j)
            if ((mask ^ e->maskMemo) & (1u << j))
                columns[n++] = j;
        if (e->line && !e->lineClean && n > 0)
            for (size_t frame = 0; frame < limit; frame += size_t(channels))
                for (int k = 0; k < n && frame + size_t(columns[k]) < limit; ++k)
                    e->line[frame + size_t(columns[k])] = 0;
        e->maskMemo = mask;
    }
    uint32_t selected = presentMask(mask, channels);
    // A block wider than the line (the channel count grew before the update ran), no line (out of
    // memory) or no selected speaker passes through untouched.
    if (e->channelCount < channels || !e->line || !selected) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    // All channels selected at a common count takes a path unrolled for that count; any other case
    // takes the general one, sample by sample.
    bool all = selected == presentMask(0xFFFFu, channels) && !gEffectsForceGeneralPath.load(std::memory_order_relaxed);
    e->lineClean = false;
    switch (all ? channels : 0) {
    case 1: echoAll<1>(*e, in, out, frames, channels); break;
    case 2: echoAll<2>(*e, in, out, frames, channels); break;
    case 6: echoAll<6>(*e, in, out, frames, channels); break;
    case 8: echoAll<8>(*e, in, out, frames, channels); break;
    default: echoMasked(*e, in, out, frames, channels, selected); break;
    }
    return RESULT_OK;
}

// Stores the value and queues an update; nothing the read uses changes here.
Result echoSetParameter(DSPState* s, int index, float value)
{
    DSPEcho* e = effectOf<DSPEcho>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    switch (index) {
    case ECHO_DELAY: e->pendingDelay.store(value); break;
    case ECHO_DECAY: e->pendingDecay.store(value); break;
    case ECHO_MAX_CHANNELS: e->maxChannels.store(int(value), std::memory_order_relaxed); break;
    case ECHO_DRY: e->pendingDry.store(value); break;
    case ECHO_WET: e->pendingWet.store(value); break;
    default: return ERR_INVALID_PARAM;
    }
    // A maximum set earlier still counts when another value is set.
    int most = e->maxChannels.load(std::memory_order_relaxed);
    e->wantedChannels.store(most ? most : effectOutputChannels(s), std::memory_order_relaxed);
    return s->instance->requestUpdate();
}

// Reports the pending values, which are the values the next update applies.
Result echoGetParameter(DSPState* s, int index, float* value, char* text)
{
    DSPEcho* e = effectOf<DSPEcho>(s);
    if (!e)
        return RESULT_OK;
    float v = 0;
    switch (index) {
    case ECHO_DELAY:
        v = e->pendingDelay.load();
        effectValueText(text, v);
        break;
    case ECHO_MAX_CHANNELS:
        v = float(e->maxChannels.load(std::memory_order_relaxed));
        if (text)
            std::snprintf(text, 16, "%d", int(v));
        break;
    case ECHO_DECAY:
    case ECHO_DRY:
    case ECHO_WET:
        v = (index == ECHO_DECAY ? e->pendingDecay : index == ECHO_DRY ? e->pendingDry : e->pendingWet).load();
        percentText(text, v);
        break;
    default: return RESULT_OK;
    }
    if (value)
        *value = v;
    return RESULT_OK;
}

// Counts the line once for the tracker; the 16 extra bytes are the alignment slack.
Result echoMemoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPEcho* e = effectOf<DSPEcho>(s);
    if (!e)
        return RESULT_OK;
    return countBufferOnce(e->counted, tracker, e->allocation ? e->bufferBytes + 16 : 0);
}

// ---- IT echo ----

// The tracker echo: two lines, left and right, each of its own delay; set while holding the DSP
// lock, so no update request is needed.
Result itEchoCreate(DSPState* s)
{
    DSPITEcho* e = buildEffect<DSPITEcho>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        e->freeLines(); // the factory frees the unit without a release
    return r;
}

// Frees both lines; the unit itself is freed by the factory.
Result itEchoRelease(DSPState* s)
{
    if (DSPITEcho* e = effectOf<DSPITEcho>(s))
        e->freeLines();
    return RESULT_OK;
}

// Clears both lines and puts each position back at its start.
Result itEchoReset(DSPState* s)
{
    if (DSPITEcho* e = effectOf<DSPITEcho>(s))
        e->resetLines();
    return RESULT_OK;
}

// One channel through its line: out = (1 - w) x + w d, line = x + d f.
void itEchoChannel(DSPITEcho& e, int c, const float* in, float* out, uint32_t frames, int channels)
{
    const float w = e.wet.load(), f = e.feedback.load(), dryPart = 1.0f - w;
    float* line = e.lines[c];
    int pos = e.position[c];
    const int length = e.lineLength[c];
    in += c;
    out += c;
    while (frames) {
        // Run to the line's end, then wrap the position.
        uint32_t run = uint32_t(length - pos) < frames ? uint32_t(length - pos) : frames;
        float* l = line + pos;
        for (uint32_t k = 0; k < run; ++k, in += channels, out += channels) {
            float x = *in, d = l[k];
            *out = dryPart * x + w * d;
            l[k] = x + d * f;
        }
        pos += int(run);
        if (pos == length)
            pos = 0;
        frames -= run;
    }
    e.position[c] = pos;
}

// Only the first two channels echo; the rest pass through.
Result itEchoRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPITEcho* e = effectOf<DSPITEcho>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    const int n = channels < 2 ? channels : 2;
    uint32_t mask = effectSpeakerMask(s);
    // A channel whose selection changed has its line cleared, so no old echo returns.
    if (mask != e->maskMemo) {
        for (int c = 0; c < n; ++c)
            if (((mask ^ e->maskMemo) & (1u << c)) && e->lines[c])
                std::memset(e->lines[c], 0, e->lineBytes[c]);
        e->maskMemo = mask;
    }
    if (!presentMask(mask, n)) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    if (channels >= 3)
        copyBlock(in, out, frames, channels); // channels from the third on pass through
    // Selected channels echo in their own line; a deselected one is copied.
    for (int c = 0; c < n; ++c) {
        if ((mask & (1u << c)) && e->lines[c])
            itEchoChannel(*e, c, in, out, frames, channels);
        else
            for (uint32_t f = 0; f < frames; ++f)
                out[size_t(f) * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)];
    }
    return RESULT_OK;
}

// Inside the DSP lock: a changed delay replaces its line while no read runs.
// PanDelay is stored and reported, but the lines do not swap: each channel echoes in its own line.
Result itEchoSetParameter(DSPState* s, int index, float value)
{
    DSPITEcho* e = effectOf<DSPITEcho>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    SystemI* system = s->instance->system;
    // The delays before the set, to tell which line needs remaking.
    const float before[2] = {e->leftDelay.load(), e->rightDelay.load()};
    int rate = effectOutputRate(s);
    if (system)
        system->lockDSP();
    e->rate = rate;
    switch (index) {
    case ITECHO_WET: e->wet.store(value / 100.0f); break;
    case ITECHO_FEEDBACK: e->feedback.store(value / 100.0f); break;
    case ITECHO_LEFT_DELAY: e->leftDelay.store(value); break;
    case ITECHO_RIGHT_DELAY: e->rightDelay.store(value); break;
    case ITECHO_PAN_DELAY: e->panDelay.store(value >= 0.5f, std::memory_order_relaxed); break;
    default: break;
    }
    Result r = RESULT_OK;
    bool rebuilt = false;
    // Remake each line whose delay changed, and any line not made yet.
    for (int c = 0; c < 2 && r == RESULT_OK; ++c) {
        float now = (c ? e->rightDelay : e->leftDelay).load();
        if (now != before[c] || !e->lines[c]) {
            r = e->rebuildLine(c, now);
            rebuilt = true;
        }
    }
    if (r == RESULT_OK && rebuilt)
        e->resetLines();
    if (system)
        system->unlockDSP();
    return r;
}

// Wet and feedback are reported in percent, the delays in ms, PanDelay as on or off.
Result itEchoGetParameter(DSPState* s, int index, float* value, char* text)
{
    DSPITEcho* e = effectOf<DSPITEcho>(s);
    if (!e)
        return RESULT_OK;
    float v = 0;
    switch (index) {
    case ITECHO_WET:
    case ITECHO_FEEDBACK:
        v = (index == ITECHO_WET ? e->wet : e->feedback).load() * 100.0f;
        if (text)
            std::snprintf(text, 16, "%.1f", double(v));
        break;
    case ITECHO_LEFT_DELAY:
    case ITECHO_RIGHT_DELAY:
        v = (index == ITECHO_LEFT_DELAY ? e->leftDelay : e->rightDelay).load();
        effectValueText(text, v);
        break;
    case ITECHO_PAN_DELAY:
        v = e->panDelay.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
        if (text)
            SONO_strncpy(text, v != 0.0f ? "on" : "off", 16);
        break;
    default: return RESULT_OK;
    }
    if (value)
        *value = v;
    return RESULT_OK;
}

// Counts both lines once for the tracker.
Result itEchoMemoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPITEcho* e = effectOf<DSPITEcho>(s);
    if (!e)
        return RESULT_OK;
    return countBufferOnce(e->counted, tracker, e->lineBytes[0] + e->lineBytes[1]);
}

} // namespace

// Runs on the mixer's side at the update a set queued. Gains are taken at once; the line is made
// again (zeroed) only when the delay or the channel count changed, as that loses the echo held.
Result DSPEcho::update(int rate)
{
    bool rebuild = false;
    int want = wantedChannels.load(std::memory_order_relaxed);
    if (want != channelCount) {
        channelCount = want;
        rebuild = true;
    }
    float d = pendingDelay.load();
    if (d != delay) {
        delay = d;
        rebuild = true;
    }
    // Gains take effect at once, with no change to the line.
    decay = pendingDecay.load();
    dry = pendingDry.load();
    wet = pendingWet.load();
    if (!rebuild && line)
        return RESULT_OK;
    // The delay in frames at the output rate, at least one.
    delayFrames = int(float(rate) * delay) / 1000;
    if (delayFrames < 1)
        delayFrames = 1;
    freeEffectBuffer(allocation);
    line = nullptr;
    bufferBytes = 0;
    // A new zeroed line of delay frames by channels, 16-bit samples.
    uint32_t bytes = uint32_t(delayFrames) * uint32_t(channelCount > 0 ? channelCount : 1) * 2u;
    allocation = allocEffectBuffer(bytes + 16);
    if (!allocation)
        return ERR_MEMORY; // reads pass through until the next set tries again
    line = alignedIn<int16_t>(allocation);
    bufferBytes = bytes;
    position = 0;
    lineClean = true; // zero-filled
    return RESULT_OK;
}

// Rewinds the line and clears it if a read has written to it.
void DSPEcho::resetLine()
{
    position = 0;
    // A line known to be all zero is not cleared again.
    if (line && !lineClean)
        std::memset(line, 0, bufferBytes);
    lineClean = line != nullptr;
}

// A line of ms at the unit's rate, at least one frame; the old line's memory goes first, so a
// failed allocation leaves no line (the channel then passes through).
Result DSPITEcho::rebuildLine(int c, float ms)
{
    int length = int(ms * float(rate)) / 1000;
    if (length < 1)
        length = 1;
    void* raw = lines[c];
    freeEffectBuffer(raw);
    lines[c] = nullptr;
    lineBytes[c] = 0;
    lineLength[c] = 0;
    lines[c] = static_cast<float*>(allocEffectBuffer(uint32_t(length) * 4u));
    if (!lines[c])
        return ERR_MEMORY;
    lineBytes[c] = uint32_t(length) * 4u;
    lineLength[c] = length;
    return RESULT_OK;
}

// Zeroes both lines and rewinds them; their sizes stay.
void DSPITEcho::resetLines()
{
    for (int c = 0; c < 2; ++c) {
        position[c] = 0;
        if (lines[c])
            std::memset(lines[c], 0, lineBytes[c]);
    }
}

// Frees both lines and clears their sizes; safe to call twice.
void DSPITEcho::freeLines()
{
    for (int c = 0; c < 2; ++c) {
        void* raw = lines[c];
        freeEffectBuffer(raw);
        lines[c] = nullptr;
        lineBytes[c] = 0;
        lineLength[c] = 0;
    }
}

// Type 6: five parameters, updated through the queued update.
const DSPDescription* echoDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Echo", 6, gEchoParams, 5, effectObjectSize<DSPEcho>());
        x.create = echoCreate;
        x.release = echoRelease;
        x.reset = echoReset;
        x.read = echoRead;
        x.setParameter = echoSetParameter;
        x.getParameter = echoGetParameter;
        x.getMemoryUsed = echoMemoryUsed;
        x.update = echoUpdate;
        return x;
    }();
    return &d;
}

// Type 16: the tracker players' echo, five parameters set directly.
const DSPDescription* itEchoDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO IT Echo", 16, gITEchoParams, 5, effectObjectSize<DSPITEcho>());
        x.create = itEchoCreate;
        x.release = itEchoRelease;
        x.reset = itEchoReset;
        x.read = itEchoRead;
        x.setParameter = itEchoSetParameter;
        x.getParameter = itEchoGetParameter;
        x.getMemoryUsed = itEchoMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
