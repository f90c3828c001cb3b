// The stereo comb/allpass reverb effect: per side eight damped feedback combs in parallel, then
// four allpasses in series.
#include "audio/dsp/effects/CombReverb.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gReverbParams[] = {
    {0.0f, 1.0f, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0.0f, 1.0f, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0.0f, 1.0f, 1.0f, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0.0f, 1.0f, 0.0f, "Mode", "", "Mode.  0, 1.  Default = 0"},
};

enum : int {
    REVERB_ROOMSIZE = 0,
    REVERB_DAMP = 1,
    REVERB_WET = 2,
    REVERB_DRY = 3,
    REVERB_WIDTH = 4,
    REVERB_MODE = 5,
};

// Line lengths in samples (tuned for 44.1 kHz): mutually prime-ish so the combs' echoes rarely
// line up; the right side's lines are longer by kStereoSpread, which decorrelates the sides.
constexpr int kCombLength[ReverbModel::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassLength[ReverbModel::kAllpasses] = {556, 441, 341, 225};

// Parameters 0..1 are mapped into the model's working ranges by these scales and offsets; the
// input is scaled down by kFixedGain so eight combs in parallel do not overload.
constexpr float kScaleRoom = 0.28f, kOffsetRoom = 0.7f;
constexpr float kScaleDamp = 0.4f, kScaleWet = 3.0f, kScaleDry = 2.0f;
constexpr float kFixedGain = 0.015f;
constexpr float kFreezeMode = 0.5f;

// Zero and denormal values (all exponent bits clear) read as 0. A float compare, not a look at
// the bits, so that it stays in vector registers without a branch.
inline float flushTiny(float v)
{
    return !(std::fabs(v) < FLT_MIN) ? v : 0.0f;
}

} // namespace

// Lays the lines of both sides end to end in the model's one array and sets the defaults, each
// through update so the derived gains follow.
void ReverbModel::build()
{
    int at = 0;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kCombs; ++i) {
            combs[s][i] = ReverbComb{};
            combs[s][i].offset = at;
            combs[s][i].length = kCombLength[i] + s * kStereoSpread;
            at += combs[s][i].length;
        }
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kAllpasses; ++i) {
            allpasses[s][i] = ReverbAllpass{};
            allpasses[s][i].offset = at;
            allpasses[s][i].length = kAllpassLength[i] + s * kStereoSpread;
            at += allpasses[s][i].length;
        }
    wet = (1.0f / 3.0f) * kScaleWet;
    update();
    roomSize = 0.5f * kScaleRoom + kOffsetRoom;
    update();
    dry = 0.0f;
    damp = 0.5f * kScaleDamp;
    update();
    width = 1.0f;
    update();
    mode = 0.0f;
    update();
    mute();
}

// Derived gains: wet1 feeds each side's own reverb, wet2 the other side's (width 1 keeps them
// apart, 0 mixes them to mono). Freeze mode holds the tail for ever: full feedback, no damping,
// no new input.
void ReverbModel::update()
{
    wet1 = wet * (width / 2.0f + 0.5f);
    wet2 = wet * ((1.0f - width) / 2.0f);
    if (frozen()) {
        feedback = 1.0f;
        damping = 0.0f;
        inputGain = 0.0f;
    } else {
        feedback = roomSize;
        damping = damp;
        inputGain = kFixedGain;
    }
    for (auto& side : combs)
        for (ReverbComb& c : side) {
            c.feedback = feedback;
            c.damp1 = damping;
            c.damp2 = 1.0f - damping;
        }
}

// Silences the lines, except in freeze mode, where the held tail is the point.
void ReverbModel::mute()
{
    if (frozen())
        return;
    std::memset(lines, 0, sizeof(lines));
    for (auto& side : combs)
        for (ReverbComb& c : side)
            c.store = 0;
}

// The lines' places and the combs' stores are held in locals for the run, so the frame loop
// keeps them in registers; each frame does the same arithmetic in the same order as one at a
// time would.
void ReverbModel::side(int s, const float* in, float* out, uint32_t frames)
{
    float* combLine[kCombs];
    int combAt[kCombs], combLength[kCombs];
    float combStore[kCombs], combFeedback[kCombs], damp1[kCombs], damp2[kCombs];
    for (int i = 0; i < kCombs; ++i) {
        const ReverbComb& c = combs[s][i];
        combLine[i] = lines + c.offset;
        combAt[i] = c.position;
        combLength[i] = c.length;
        combStore[i] = c.store;
        combFeedback[i] = c.feedback;
        damp1[i] = c.damp1;
        damp2[i] = c.damp2;
    }
    float* passLine[kAllpasses];
    int passAt[kAllpasses], passLength[kAllpasses];
    float passFeedback[kAllpasses];
    for (int i = 0; i < kAllpasses; ++i) {
        const ReverbAllpass& a = allpasses[s][i];
        passLine[i] = lines + a.offset;
        passAt[i] = a.position;
        passLength[i] = a.length;
        passFeedback[i] = a.feedback;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        const float x = in[f];
        float sum = 0;
        // Each comb: read the line, low-pass the read into its store (the damping), write the input plus
        // the store times the feedback back. Their outputs sum.
        for (int i = 0; i < kCombs; ++i) {
            float& cell = combLine[i][combAt[i]];
            const float y = flushTiny(cell);
            combStore[i] = flushTiny(y * damp2[i] + combStore[i] * damp1[i]);
            cell = x + combStore[i] * combFeedback[i];
            if (++combAt[i] >= combLength[i])
                combAt[i] = 0;
            sum += y;
        }
        // Then the allpasses in series diffuse the sum without colouring it.
        for (int i = 0; i < kAllpasses; ++i) {
            float& cell = passLine[i][passAt[i]];
            const float y = flushTiny(cell);
            cell = sum + y * passFeedback[i];
            if (++passAt[i] >= passLength[i])
                passAt[i] = 0;
            sum = y - sum;
        }
        out[f] = sum;
    }
    for (int i = 0; i < kCombs; ++i) {
        combs[s][i].position = combAt[i];
        combs[s][i].store = combStore[i];
    }
    for (int i = 0; i < kAllpasses; ++i)
        allpasses[s][i].position = passAt[i];
}

namespace {

Result reverbCreate(DSPState* s)
{
    DSPReverb* e = buildEffect<DSPReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->model.build();
    return applyDefaults(s);
}

// A mono block runs as L = R with only the left output written.
// Runs on the mixer thread in runs of up to 256 frames. Both sides are fed the mono sum of the
// input; channels past the first two, and an unselected side, keep their dry input.
Result reverbRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPReverb* e = effectOf<DSPReverb>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    uint32_t mask = effectSpeakerMask(s);
    const bool left = mask & 1u, right = (mask & 2u) && channels >= 2;
    if (!left && !right) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    if (channels > 2 || !left || !right)
        copyBlock(in, out, frames, channels);
    ReverbModel& m = e->model;
    const size_t stride = size_t(channels);
    const int rightOf = channels >= 2 ? 1 : 0;
    constexpr uint32_t kRun = 256;
    float input[kRun], wetL[kRun], wetR[kRun];
    for (uint32_t first = 0; first < frames; first += kRun) {
        const uint32_t n = frames - first < kRun ? frames - first : kRun;
        const float* x = in + size_t(first) * stride;
        float* y = out + size_t(first) * stride;
        for (uint32_t f = 0; f < n; ++f)
            input[f] = (x[f * stride] + x[f * stride + size_t(rightOf)]) * m.inputGain;
        if (left)
            m.side(0, input, wetL, n);
        else
            std::fill_n(wetL, n, 0.0f);
        if (right)
            m.side(1, input, wetR, n);
        else
            std::fill_n(wetR, n, 0.0f);
        for (uint32_t f = 0; f < n; ++f) {
            const float L = x[f * stride], R = x[f * stride + size_t(rightOf)];
            if (left)
                y[f * stride] = wetL[f] * m.wet1 + wetR[f] * m.wet2 + L * m.dry;
            if (right)
                y[f * stride + 1] = wetR[f] * m.wet1 + wetL[f] * m.wet2 + R * m.dry;
        }
    }
    return RESULT_OK;
}

// Values are clamped to 0..1 and applied under the DSP lock, so a block never sees half a change.
// The values as set are kept for getParameter, as the model holds them scaled.
Result reverbSet(DSPState* s, int index, float value)
{
    DSPReverb* e = effectOf<DSPReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    SystemI* system = s->instance->system;
    if (system)
        system->lockDSP();
    ReverbModel& m = e->model;
    float v = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    if (index >= REVERB_ROOMSIZE && index <= REVERB_WIDTH)
        e->asSet[index] = v;
    switch (index) {
    case REVERB_ROOMSIZE: m.roomSize = v * kScaleRoom + kOffsetRoom; m.update(); break;
    case REVERB_DAMP: m.damp = v * kScaleDamp; m.update(); break;
    case REVERB_WET: m.wet = v * kScaleWet; m.update(); break;
    case REVERB_DRY: m.dry = v * kScaleDry; break;
    case REVERB_WIDTH: m.width = v; m.update(); break;
    case REVERB_MODE: m.mode = value >= kFreezeMode ? 1.0f : 0.0f; m.update(); break;
    default: break;
    }
    if (system)
        system->unlockDSP();
    return RESULT_OK;
}

Result reverbGet(DSPState* s, int index, float* value, char* text)
{
    DSPReverb* e = effectOf<DSPReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    const ReverbModel& m = e->model;
    float v = 0;
    switch (index) {
    case REVERB_ROOMSIZE:
    case REVERB_DAMP:
    case REVERB_WET:
    case REVERB_DRY:
    case REVERB_WIDTH: v = e->asSet[index]; break;
    case REVERB_MODE:
        v = m.frozen() ? 1.0f : 0.0f;
        if (value)
            *value = v;
        if (text)
            SONO_strncpy(text, m.frozen() ? "FREEZE" : "NORMAL", 16);
        return RESULT_OK;
    default: return RESULT_OK;
    }
    if (value)
        *value = v;
    if (text) {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%0.2f", double(v));
        SONO_strncpy(text, buffer, 16);
        text[15] = 0;
    }
    return RESULT_OK;
}

} // namespace

// Type 13: six parameters, applied under the DSP lock.
const DSPDescription* reverbDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Reverb", 13, gReverbParams, 6, effectObjectSize<DSPReverb>());
        x.create = reverbCreate;
        x.release = nullStateCallback;
        x.reset = nullStateCallback;
        x.read = reverbRead;
        x.setParameter = reverbSet;
        x.getParameter = reverbGet;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
