// What the built-in effects share: the system's rate and channel counts, block copies for
// unselected channels, parameter text, defaults and effect buffers.
#include "audio/dsp/effects/EffectCommon.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace SONO {

// Tests set this to run every effect's general (per-channel) path instead of its unrolled or
// vector one, to compare their output.
std::atomic<bool> gEffectsForceGeneralPath{false};

// The fields every built-in effect's description shares; kind 0 is an effect unit.
void describeEffect(DSPDescription& d, const char* name, int type, DSPParameterDesc* params, int count,
                    uint32_t objectSize)
{
    d = DSPDescription{};
    SONO_strncpy(d.name, name, 31);
    d.version = 0x10100;
    d.numParameters = count;
    d.paramDesc = params;
    d.type = type;
    d.objectSize = objectSize;
    d.kind = 0;
}

// Fixed defaults for a unit made without a system (tests).
int effectOutputRate(DSPState* s)
{
    if (s && s->instance && s->instance->system)
        return s->instance->system->sampleRate();
    return 48000;
}

int effectOutputChannels(DSPState* s)
{
    if (s && s->instance && s->instance->system)
        return s->instance->system->outputChannels();
    return 2;
}

int effectMaxInputChannels(DSPState* s)
{
    if (s && s->instance && s->instance->system)
        return s->instance->system->maxInputChannels();
    return 6;
}

// Which of the first 16 speakers the unit applies to; the rest always pass through.
uint32_t effectSpeakerMask(DSPState* s) { return s ? (s->speakerMask & 0xFFFFu) : 0xFFFFu; }

// Passes a block through; in and out may be the same buffer.
void copyBlock(const float* in, float* out, uint32_t frames, int channels)
{
    if (in != out)
        std::memmove(out, in, sizeof(float) * size_t(frames) * size_t(channels));
}

void copyUnselected(const float* in, float* out, uint32_t frames, int channels, uint32_t mask)
{
    for (int c = 0; c < channels; ++c) {
        if (c < 16 && (mask & (1u << c)))
            continue;
        const float* src = in + c;
        float* dst = out + c;
        size_t step = size_t(channels);
        uint32_t f = 0;
        for (; f + 4 <= frames; f += 4) { // four frames a step, as the general path copies
            dst[0] = src[0];
            dst[step] = src[step];
            dst[2 * step] = src[2 * step];
            dst[3 * step] = src[3 * step];
            src += 4 * step;
            dst += 4 * step;
        }
        for (; f < frames; ++f, src += step, dst += step)
            *dst = *src;
    }
}

void effectValueText(char* text, float value)
{
    if (!text)
        return;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.02f", double(value));
    SONO_strncpy(text, buffer, 16);
    text[15] = 0;
}

// Sets each parameter to its default through the unit, so every effect's set path (and its
// checks) runs as for a caller's set.
Result applyDefaults(DSPState* s)
{
    DSPI* unit = s ? s->instance : nullptr;
    if (!unit)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < unit->description.numParameters; ++i) {
        Result r = unit->setParameter(i, unit->description.paramDesc[i].defaultValue);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

void* allocEffectBuffer(uint32_t bytes)
{
    return gGlobal->memory->calloc(bytes, __FILE__, __LINE__, kMemoryDSPBuffer);
}

void freeEffectBuffer(void*& raw)
{
    if (raw)
        SONO_FREE(raw);
    raw = nullptr;
}

Result countBufferOnce(bool& counted, MemoryTracker* tracker, uint32_t bytes)
{
    if (!tracker) {
        counted = false;
        return RESULT_OK;
    }
    if (!counted) {
        counted = true;
        if (bytes)
            tracker->add(false, kMemoryDSPBuffer, bytes);
    }
    return RESULT_OK;
}

// A quarter cycle of cosine in kSteps steps; QuarterCosine::at folds the rest of the cycle onto it.
// Each unit holds its own copy; the 8192 cosines are worked out once for the process, not for
// every unit made.
void QuarterCosine::fill()
{
    static const QuarterCosine worked = [] {
        QuarterCosine q;
        for (int i = 0; i < kSteps; ++i)
            q.v[i] = float(std::cos(double(i) * (std::numbers::pi / 2.0) / double(kSteps)));
        return q;
    }();
    std::memcpy(v, worked.v, sizeof v);
}

Result nullStateCallback(DSPState*) { return RESULT_OK; }
Result noMemoryUsed(DSPState*, MemoryTracker*) { return RESULT_OK; }

} // namespace SONO
