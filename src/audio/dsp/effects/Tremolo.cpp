// The tremolo effect: gain modulated by a shaped cycle stepped on a 17-point table, with phase
// spread and skew across channels.
#include "audio/dsp/effects/Tremolo.h"

#include <cmath>
#include <numbers>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gTremoloParams[] = {
    {0.01f, 20.0f, 5.0f, "Frequency", "Hz", "LFO frequency in Hz.  0.01 to 20.  Default = 5."},
    {0.0f, 1.0f, 1.0f, "Depth", "", "Tremolo depth.  0 to 1.  Default = 1."},
    {0.0f, 1.0f, 0.0f, "Shape", "", "LFO shape morph between triangle and sine.  0 to 1.  Default = 0."},
    {-1.0f, 1.0f, 0.0f, "Skew", "", "Time-skewing of LFO cycle.  -1 to 1.  Default = 0."},
    {0.0f, 1.0f, 0.5f, "Duty", "", "LFO on-time.  0 to 1.  Default = 0.5."},
    {0.0f, 1.0f, 0.0f, "Square", "", "Flatness of the LFO shape.  0 to 1.  Default = 0."},
    {0.0f, 1.0f, 0.0f, "Phase", "", "Instantaneous LFO phase.  0 to 1.  Default = 0."},
    {-1.0f, 1.0f, 0.0f, "Spread", "", "Rotation / auto-pan effect.  -1 to 1.  Default = 0."},
};

// Offsets in the cycle of each channel for the layouts that have a row; other counts spread
// their channels evenly (channel / count).
struct Placement {
    int channels;
    float offsets[8];
};
constexpr Placement kPlacements[] = {
    {2, {-0.25f, 0.25f}},
    {4, {-0.125f, 0.125f, -0.375f, 0.375f}},
    {6, {-0.2f, 0.2f, 0.0f, 0.0f, -0.4f, 0.4f}},
    {8, {-0.143f, 0.143f, 0.0f, 0.0f, -0.429f, 0.429f, -0.286f, 0.286f}},
};

// Rounds a non-negative value to the nearest integer.
int nearest(float x) { return int(x + 0.5f); }

// Takes the defaults at once (no block has played yet) and works out the whole curve: the shape
// table, the breakpoints, the period in samples and each channel's place in the cycle.
Result create(DSPState* s)
{
    DSPTremolo* e = buildEffect<DSPTremolo>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        return r;
    e->outputRate = effectOutputRate(s);
    e->channelCount = effectOutputChannels(s);
    e->rampScale = 1.0f / 128.0f;
    e->segmentFraction = 1.0f / 16.0f;
    for (int i = 0; i < DSPTremolo::COUNT; ++i)
        e->value[i] = e->pending[i].load();
    e->floorGain = 1.0f - e->value[DSPTremolo::DEPTH];
    e->resetChannels();
    e->buildTable();
    e->breakpoints();
    e->updatePeriod();
    e->placeChannels();
    return RESULT_OK;
}

// Puts every channel back at its cycle's start.
Result reset(DSPState* s)
{
    if (DSPTremolo* e = effectOf<DSPTremolo>(s))
        e->resetChannels();
    return RESULT_OK;
}

// Takes the values set since the last block; true when anything changed (the ramp).
bool applyPending(DSPTremolo& e, int channels, int rate)
{
    bool place = false, period = false, depth = false, table = false, shape = false;
    // A change of channel count or output rate places the channels and the period again.
    if (channels != e.channelCount) {
        e.channelCount = channels;
        place = true;
    }
    if (rate != e.outputRate) {
        e.outputRate = rate;
        period = true;
    }
    auto take = [&e](int i) {
        float v = e.pending[i].load();
        if (v == e.value[i])
            return false;
        e.value[i] = v;
        return true;
    };
    // Any changed value is taken; frequency changes the period, shape values the breakpoints.
    period |= take(DSPTremolo::FREQUENCY);
    depth = take(DSPTremolo::DEPTH);
    table = take(DSPTremolo::SHAPE);
    shape |= take(DSPTremolo::SKEW);
    shape |= take(DSPTremolo::DUTY);
    shape |= take(DSPTremolo::SQUARE);
    if (e.phasePending.exchange(false, std::memory_order_acquire)) {
        e.value[DSPTremolo::PHASE] = e.pending[DSPTremolo::PHASE].load();
        place = true;
    }
    place |= take(DSPTremolo::SPREAD);
    // Rebuild only what the changed values feed, in dependency order.
    if (depth)
        e.updateDepth();
    if (table)
        e.buildTable();
    if (shape)
        e.breakpoints();
    if (shape || period)
        e.updatePeriod();
    if (place)
        e.placeChannels();
    return place || period || depth || table || shape;
}

// The runs of one block are as long as every channel can go on a straight line of gain.
// Samples every channel can take before one of them reaches a breakpoint or its cycle end.
uint32_t runLength(const DSPTremolo& e, int n, uint32_t left)
{
    uint32_t run = left;
    for (int c = 0; c < n; ++c) {
        const DSPTremolo::Channel& ch = e.channel[c];
        uint32_t toEnd = uint32_t(e.periodInt - ch.position);
        uint32_t toBreak = ch.nextBreak > ch.position ? uint32_t(ch.nextBreak - ch.position) : 1u;
        run = toEnd < run ? toEnd : run;
        run = toBreak < run ? toBreak : run;
    }
    return run ? run : 1u;
}

// A channel at its cycle's end restarts at 0, or at -1 when it owes the extra sample that the
// fractional period has added up to.
void endCycle(DSPTremolo& e, int c, int n)
{
    if (c == 0) {
        e.fracAccum += e.periodFrac;
        if (e.fracAccum >= 1.0f) {
            e.fracAccum -= 1.0f;
            e.extraSamples = n;
        }
    }
    if (e.extraSamples > 0) {
        e.channel[c].position = -1;
        --e.extraSamples;
    } else {
        e.channel[c].position = 0;
    }
}

// Both channels of a stereo run side by side: two independent gain chains, each added to in
// the same order as a channel at a time would.
void rampStereo(DSPTremolo& e, const float* in, float* out, uint32_t run)
{
    DSPTremolo::Channel &left = e.channel[0], &right = e.channel[1];
    float g0 = left.gain, s0 = left.slope, g1 = right.gain, s1 = right.slope;
    for (uint32_t k = 0; k < run; ++k) {
        out[2 * k] = in[2 * k] * g0;
        out[2 * k + 1] = in[2 * k + 1] * g1;
        g0 += s0;
        g1 += s1;
    }
    left.gain = g0;
    right.gain = g1;
    left.position += int(run);
    right.position += int(run);
}

// Runs on the mixer thread. Each channel's gain is a piecewise straight line: held at the floor,
// rising through 16 segments, held at 1, falling through 16 segments. A change of parameters
// ramps each channel from its gain to the new curve's value 128 samples on, so nothing clicks.
void modulate(DSPTremolo& e, const float* in, float* out, uint32_t frames, int channels, bool ramp)
{
    const int n = channels < DSPTremolo::kChannels ? channels : DSPTremolo::kChannels;
    // Set each channel's segment: a ramp after a change, else the segment it is in.
    for (int c = 0; c < n; ++c) {
        DSPTremolo::Channel& ch = e.channel[c];
        if (ramp) { // a straight line to where the new curve will be 128 samples on
            ch.nextBreak = ch.position + 128 < e.periodInt ? ch.position + 128 : 0;
            ch.slope = (e.evaluate(ch.nextBreak) - ch.gain) * e.rampScale;
        } else {
            e.step(ch);
        }
    }
    // A stereo block takes the paired loop; any other count goes a channel at a time.
    const size_t stride = size_t(channels);
    const bool stereo = channels == 2 && !gEffectsForceGeneralPath.load(std::memory_order_relaxed);
    for (uint32_t f = 0; f < frames;) {
        // After the first run, channels at a breakpoint move to their next segment.
        if (f)
            for (int c = 0; c < n; ++c)
                if (e.channel[c].position >= e.channel[c].nextBreak)
                    e.step(e.channel[c]);
        // The run ends where the first channel reaches a breakpoint.
        uint32_t run = runLength(e, n, frames - f);
        if (stereo)
            rampStereo(e, in + size_t(f) * 2, out + size_t(f) * 2, run);
        for (int c = 0; !stereo && c < channels; ++c) {
            const float* src = in + size_t(f) * stride + size_t(c);
            float* dst = out + size_t(f) * stride + size_t(c);
            if (c >= n) { // no state of its own: passes through
                for (uint32_t k = 0; k < run; ++k)
                    dst[k * stride] = src[k * stride];
                continue;
            }
            DSPTremolo::Channel& ch = e.channel[c];
            float g = ch.gain, slope = ch.slope;
            for (uint32_t k = 0; k < run; ++k) {
                dst[k * stride] = src[k * stride] * g;
                g += slope;
            }
            ch.gain = g;
            ch.position += int(run);
        }
        // Channels at their cycle's end start the next cycle.
        for (int c = 0; c < n; ++c)
            if (e.channel[c].position >= e.periodInt)
                endCycle(e, c, n);
        f += run;
    }
}

// Pending values are taken first, so a change applies from this block's first sample.
Result read(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPTremolo* e = effectOf<DSPTremolo>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    bool ramp = applyPending(*e, channels, effectOutputRate(s));
    if (!presentMask(effectSpeakerMask(s), channels)) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    modulate(*e, in, out, frames, channels, ramp);
    return RESULT_OK;
}

// Values are taken by the next read; a phase above 0 also moves every channel to that phase.
Result setParameter(DSPState* s, int index, float value)
{
    DSPTremolo* e = effectOf<DSPTremolo>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index < 0 || index >= DSPTremolo::COUNT)
        return RESULT_OK;
    e->pending[index].store(value);
    if (index == DSPTremolo::PHASE && value > 0.0f) // 0 leaves the channels where they are
        e->phasePending.store(true, std::memory_order_release);
    return RESULT_OK;
}

// Reports the pending value, the one the next read takes.
Result getParameter(DSPState* s, int index, float* value, char* text)
{
    DSPTremolo* e = effectOf<DSPTremolo>(s);
    if (!e || index < 0 || index >= DSPTremolo::COUNT)
        return RESULT_OK;
    return giveParameter(e->pending[index].load(), value, text);
}

} // namespace

// Every channel back to the cycle's start with no gain or slope.
void DSPTremolo::resetChannels()
{
    for (Channel& c : channel)
        c = Channel{};
    phasePending.store(false, std::memory_order_relaxed);
}

// 17 points of the rise from 0 to 1: a half sine and a straight line, mixed by Shape.
void DSPTremolo::buildTable()
{
    const float shape = value[SHAPE];
    float angle = -0.5f * std::numbers::pi_v<float>;
    for (int i = 0; i <= 16; ++i) {
        shapeTable[i] = shape * (0.5f * std::sin(angle) + 0.5f) + (1.0f - shape) * float(i) / 16.0f;
        angle += std::numbers::pi_v<float> / 16.0f;
    }
}

// Where the rise and fall begin and end, as fractions of the cycle: Skew moves the peak, Duty
// sets how long the gain is high, and Square shortens the rise and fall towards a step.
void DSPTremolo::breakpoints()
{
    const float S = value[SKEW], D = value[DUTY], Q = value[SQUARE];
    float b = (S + 1.0f) * 0.5f;
    float c = (1.0f - D) * b;
    float e = std::fmin(c, b - c) * (1.0f - Q);
    riseStart = c - e;
    riseEnd = c + e;
    float f = b + D * (1.0f - b);
    float g = (1.0f - Q) * std::fmin(f - b, 1.0f - f);
    fallStart = f - g;
    fallEnd = f + g;
}

// The low gain is 1 - depth; the slopes scale with the depth over a segment's length.
void DSPTremolo::updateDepth()
{
    floorGain = 1.0f - value[DEPTH];
    riseSlopeScale = riseSegLen > 0.0f ? value[DEPTH] / riseSegLen : 0.0f;
    fallSlopeScale = fallSegLen > 0.0f ? value[DEPTH] / fallSegLen : 0.0f;
}

// Keeps every channel at the same fraction of the cycle across the change.
void DSPTremolo::updatePeriod()
{
    float where[kChannels], next[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        where[c] = float(channel[c].position) * invPeriod;
        next[c] = float(channel[c].nextBreak) * invPeriod;
    }
    period = float(outputRate) / value[FREQUENCY];
    invPeriod = 1.0f / period;
    periodInt = int(std::floor(period));
    periodFrac = period - float(periodInt);
    fracAccum = 0.0f;
    extraSamples = 0;
    riseSegLen = period * (riseEnd - riseStart) * segmentFraction;
    fallSegLen = period * (fallEnd - fallStart) * segmentFraction;
    if (!(riseSegLen > 0.0f))
        riseSegLen = 0.0f;
    if (!(fallSegLen > 0.0f))
        fallSegLen = 0.0f;
    updateDepth();
    riseStartPos = int(period * riseStart);
    riseEndPos = int(period * riseEnd);
    fallStartPos = int(period * fallStart);
    fallEndPos = int(period * fallEnd);
    for (int c = 0; c < kChannels; ++c) {
        int p = int(where[c] * period);
        channel[c].position = float(p) < period ? p : 0;
        int b = int(next[c] * period);
        channel[c].nextBreak = b < periodInt ? b : 0;
    }
}

// Places each channel in the cycle: the phase, less its offset (by layout, or channel / count)
// times the spread, so with spread the gain moves round the speakers.
void DSPTremolo::placeChannels()
{
    const float* offsets = nullptr;
    for (const Placement& p : kPlacements)
        if (p.channels == channelCount)
            offsets = p.offsets;
    const float phase = value[PHASE], spread = value[SPREAD];
    for (int c = 0; c < kChannels; ++c) {
        float offset = offsets ? (c < 8 ? offsets[c] : 0.0f) : float(c) / float(channelCount > 0 ? channelCount : 1);
        int p = int((phase - offset * spread) * period);
        while (p >= periodInt)
            p -= periodInt;
        while (p < 0)
            p += periodInt;
        channel[c].position = p;
    }
}

// The gain at position p of the curve; `slope` (when given) takes the gain's change per sample.
float DSPTremolo::evaluate(int p, float* slope) const
{
    float sl = 0.0f, g;
    if (p >= fallEndPos || p < riseStartPos) {
        g = floorGain;
    } else if (p >= riseEndPos && p < fallStartPos) {
        g = 1.0f;
    } else if (p < riseEndPos) {
        int s = ((p - riseStartPos) * 16) / (riseEndPos - riseStartPos);
        sl = (shapeTable[s + 1] - shapeTable[s]) * riseSlopeScale;
        g = gainAt(s) + (float(p) - (riseSegLen * float(s) + float(riseStartPos))) * sl;
    } else {
        int s = ((p - fallStartPos) * 16) / (fallEndPos - fallStartPos);
        int i = 16 - s;
        sl = (shapeTable[i - 1] - shapeTable[i]) * fallSlopeScale;
        g = gainAt(i) + (float(p) - (fallSegLen * float(s) + float(fallStartPos))) * sl;
    }
    if (slope)
        *slope = sl;
    return g;
}

// Gain, slope and next breakpoint for a channel at its position. At a segment's start only the
// slope changes (the running gain carries on), except at the start of the rise and the fall.
void DSPTremolo::step(Channel& c) const
{
    const int p = c.position;
    int next;
    if (p >= fallEndPos || p < riseStartPos) {
        c.gain = floorGain;
        c.slope = 0.0f;
        next = riseStartPos;
    } else if (p >= riseEndPos && p < fallStartPos) {
        c.gain = 1.0f;
        c.slope = 0.0f;
        next = fallStartPos;
    } else {
        const bool rise = p < riseEndPos;
        const int start = rise ? riseStartPos : fallStartPos, end = rise ? riseEndPos : fallEndPos;
        const float segLen = rise ? riseSegLen : fallSegLen;
        const int s = ((p - start) * 16) / (end - start);
        next = s == 15 ? end : nearest(segLen * float(s + 1)) + start;
        if (p == nearest(segLen * float(s)) + start) {
            int i = rise ? s : 16 - s;
            c.slope = rise ? (shapeTable[i + 1] - shapeTable[i]) * riseSlopeScale
                           : (shapeTable[i - 1] - shapeTable[i]) * fallSlopeScale;
            if (s == 0)
                c.gain = gainAt(i);
        } else {
            c.gain = evaluate(p, &c.slope);
        }
    }
    c.nextBreak = next < periodInt ? next : 0;
}

const DSPDescription* tremoloDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Tremolo", 21, gTremoloParams, 8, effectObjectSize<DSPTremolo>());
        x.create = create;
        x.release = nullStateCallback;
        x.reset = reset;
        x.read = read;
        x.setParameter = setParameter;
        x.getParameter = getParameter;
        x.getMemoryUsed = noMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
