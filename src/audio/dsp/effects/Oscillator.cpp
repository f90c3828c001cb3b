// The test-tone oscillator effect: sine, square, saws, triangle or noise; changes staged by the
// caller, applied by the mixer at its next block.
#include "audio/dsp/effects/Oscillator.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoString.h"

#include <cmath>
#include <numbers>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gOscillatorParams[] = {
    {0.0f, 5.0f, 0.0f, "Oscillator type", "", "Select a waveform type"},
    {1.0f, 22000.0f, 220.0f, "Frequency", "hz",
     "Playback frequency of tone, for example music note A above middle C is 440.0."},
};

// The names getParameter shows for the six waveform types.
const char* const kWaveNames[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

enum : int {
    WAVE_SINE = 0,
    WAVE_SQUARE = 1,
    WAVE_SAW_UP = 2,
    WAVE_SAW_DOWN = 3,
    WAVE_TRIANGLE = 4,
    WAVE_NOISE = 5,
};

// The staged defaults are applied at once, before the first block.
Result create(DSPState* s)
{
    DSPOscillator* e = buildEffect<DSPOscillator>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->rate = effectOutputRate(s);
    Result r = applyDefaults(s);
    if (r == RESULT_OK)
        e->applyStaged();
    return r;
}

// Runs on the mixer thread and writes a mono block (the unit has one channel); its input is
// ignored. phase runs 0..1 per cycle, except for the sine (radians) and the triangle (-1..1).
Result read(DSPState* s, float* in, float* out, uint32_t frames, int, int)
{
    DSPOscillator* e = effectOf<DSPOscillator>(s);
    if (!in || !out || !e)
        return RESULT_OK;
    e->applyStaged();
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    float phase = e->phase, step = e->step;
    int direction = e->direction;
    switch (e->type) {
    case WAVE_SINE:
        for (uint32_t f = 0; f < frames; ++f) {
            out[f] = std::sin(phase);
            phase += step * twoPi;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        break;
    case WAVE_SQUARE:
        for (uint32_t f = 0; f < frames; ++f) {
            out[f] = float(direction);
            phase += step;
            if (phase >= 1.0f) {
                direction = -direction;
                phase -= 1.0f;
            }
        }
        break;
    case WAVE_SAW_UP:
    case WAVE_SAW_DOWN:
        for (uint32_t f = 0; f < frames; ++f) {
            out[f] = e->type == WAVE_SAW_UP ? 2.0f * phase - 1.0f : -2.0f * phase + 1.0f;
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        break;
    case WAVE_TRIANGLE:
        for (uint32_t f = 0; f < frames; ++f) {
            out[f] = phase;
            float before = phase;
            phase += float(direction) * step * 2.0f;
            if (phase > 1.0f || phase < -1.0f) { // turn: the next sample repeats this one
                direction = -direction;
                phase = before;
            }
        }
        break;
    default: {
        // The block's draws are taken at once; the game thread may draw between two blocks.
        uint32_t seed = gGlobal->takeRandomSeeds(frames);
        for (uint32_t f = 0; f < frames; ++f) {
            seed = Globals::nextRandomSeed(seed);
            out[f] = float((seed >> 16) & 0x7FFFu) / 16384.0f - 1.0f;
        }
        break;
    }
    }
    e->phase = phase;
    e->direction = direction;
    return RESULT_OK;
}

// Stored for the next block; a type change also restarts the phase. Any other index only marks
// the frequency as changed.
Result setParameter(DSPState* s, int index, float value)
{
    DSPOscillator* e = effectOf<DSPOscillator>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index == 0) {
        e->stagedType.store(int(value), std::memory_order_relaxed);
        e->pending.fetch_or(DSPOscillator::PENDING_TYPE, std::memory_order_release);
    } else {
        if (index == 1)
            e->stagedFrequency.store(value);
        e->pending.fetch_or(DSPOscillator::PENDING_FREQUENCY, std::memory_order_release);
    }
    return RESULT_OK;
}

Result getParameter(DSPState* s, int index, float* value, char* text)
{
    DSPOscillator* e = effectOf<DSPOscillator>(s);
    if (!e)
        return RESULT_OK;
    if (index == 0) {
        int t = e->stagedType.load(std::memory_order_relaxed);
        if (value)
            *value = float(t);
        if (text)
            SONO_strncpy(text, kWaveNames[t >= 0 && t <= 5 ? t : 0], 16);
    } else if (index == 1) {
        return giveParameter(e->stagedFrequency.load(), value, text);
    }
    return RESULT_OK;
}

// The unit's own instance, once per pass.
Result memoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPOscillator* e = effectOf<DSPOscillator>(s);
    if (!e)
        return RESULT_OK;
    if (!tracker) {
        e->counted = false;
        return RESULT_OK;
    }
    if (!e->counted) {
        e->counted = true;
        tracker->add(false, kMemoryDSPBuffer, s->instance->description.objectSize);
    }
    return RESULT_OK;
}

} // namespace

// Takes what the caller staged since the last block, in one atomic exchange, so a type and a
// frequency set together arrive together.
void DSPOscillator::applyStaged()
{
    uint32_t p = pending.exchange(0, std::memory_order_acquire);
    if (!p)
        return;
    if (p & PENDING_TYPE) {
        phase = 0.0f;
        type = stagedType.load(std::memory_order_relaxed);
    }
    frequency = stagedFrequency.load();
    direction = 1;
    step = frequency / float(rate);
}

// Type 2: two parameters, mono output.
const DSPDescription* oscillatorDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Oscillator", 2, gOscillatorParams, 2, effectObjectSize<DSPOscillator>());
        x.channels = 1;
        x.create = create;
        x.release = nullStateCallback;
        x.read = read;
        x.setParameter = setParameter;
        x.getParameter = getParameter;
        x.getMemoryUsed = memoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
