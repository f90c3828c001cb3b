// The room reverb driven by millibel properties: input filters, early reflections, a feedback delay
// network for the late tail, and the ramps between property sets.
#include "audio/dsp/effects/SfxReverb.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <numbers>

namespace SONO {

namespace {

// min, max, default, name, unit, description; the millibel levels run from -10000 (silent) up.
DSPParameterDesc gSfxReverbParams[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Dry Level"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Room"},
    {-10000.0f, 0.0f, 0.0f, "Room HF", "mB", "Room HF"},
    {0.0f, 10.0f, 0.0f, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20.0f, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2.0f, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000.0f, 1000.0f, -10000.0f, "Reflections", "mB", "Reflections"},
    {0.0f, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000.0f, 2000.0f, 0.0f, "Reverb", "mB", "Reverb"},
    {0.0f, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Diffusion"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Density"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "HF Reference"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Room LF"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "LF Reference"},
};
constexpr int kParams = 15;

enum : int {
    SFX_DRY = 0,
    SFX_ROOM = 1,
    SFX_ROOM_HF = 2,
    SFX_ROOM_ROLLOFF = 3,
    SFX_DECAY_TIME = 4,
    SFX_DECAY_HF_RATIO = 5,
    SFX_REFLECTIONS = 6,
    SFX_REFLECTIONS_DELAY = 7,
    SFX_REVERB = 8,
    SFX_REVERB_DELAY = 9,
    SFX_DIFFUSION = 10,
    SFX_DENSITY = 11,
    SFX_HF_REFERENCE = 12,
    SFX_ROOM_LF = 13,
    SFX_LF_REFERENCE = 14,
};

// Parameters that hold whole millibels: their set values are rounded.
bool isIntegerParam(int index)
{
    return index == SFX_ROOM || index == SFX_ROOM_HF || index == SFX_REFLECTIONS || index == SFX_REVERB ||
           index == SFX_ROOM_LF;
}

constexpr double kPi = std::numbers::pi;
// 1/sqrt(8): the gain that keeps eight summed lines at the level of one.
const float kSqrtEighth = float(std::sqrt(0.125));
constexpr float kAllpassCoefficient = 0.63f;
constexpr float kOffset = 1e-15f; // keeps the recursive filters out of denormal range

// The power of two above n (a power of two itself is doubled).
uint32_t ringSizeFor(uint32_t n)
{
    uint32_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

// A ring of at least delay + 1 samples, a power of two so an index wraps with a mask. Its memory
// is the engine's effect memory, zeroed.
Result allocRing(SfxRing& r, uint32_t delay)
{
    uint32_t size = ringSizeFor(delay + 1);
    r.bytes = size * uint32_t(sizeof(float));
    r.raw = allocEffectBuffer(r.bytes);
    r.v = static_cast<float*>(r.raw);
    r.mask = size - 1;
    r.write = 0;
    return r.raw ? RESULT_OK : ERR_MEMORY;
}

void freeRing(SfxRing& r)
{
    freeEffectBuffer(r.raw);
    r.v = nullptr;
    r.bytes = 0;
}

// Clears the `written` samples behind the write index (every ring takes one a frame), so that
// a reset after a short burst leaves the rest of a large ring's pages untouched.
void clearRing(SfxRing& r, uint32_t written)
{
    if (!r.v)
        return;
    const uint32_t size = r.mask + 1;
    if (written >= size) {
        std::memset(r.v, 0, r.bytes);
        return;
    }
    const uint32_t first = std::min(written, size - r.write);
    std::memset(r.v + r.write, 0, first * sizeof(float));
    std::memset(r.v, 0, (written - first) * sizeof(float));
}

// The pole of a one-pole low-pass whose gain at f is g (0 when g is 1 or more).
// Solves the one-pole low-pass y = c * y + (1 - c) * x for the pole c whose gain at f Hz is g
// (from the magnitude of its response at that frequency); c is kept to 0..0.99 so the filter
// stays stable and passes something.
float lowPassPole(float g, float f, int rate)
{
    if (g >= 1.0f)
        return 0.0f;
    double w = std::cos(2.0 * kPi * double(f) / double(rate));
    double G = double(g) * double(g);
    double B = 2.0 * (1.0 - w * G), D = G - 1.0;
    double c = (std::sqrt(std::max(B * B - 4.0 * D * D, 0.0)) - B) / (2.0 * D);
    return float(std::min(std::max(c, 0.0), 0.99));
}

// A tap delay in samples, at least 1 and never beyond its ring.
void setTapDelay(SfxTap& t, float seconds, int delay, int mask)
{
    t.time = seconds;
    t.delay = std::min(std::max(delay, 1), mask);
}

// Millibels to a linear gain: 10^(mB / 2000), as 100 mB are 1 dB.
float mBGain(float mB) { return std::pow(10.0f, mB / 2000.0f); }

} // namespace

// A ramped value: a new target is taken at the start of a block, and the block runs from the
// previous value to it; changed tells the block to crossfade.
void SfxRamp::beginBlock()
{
    changed = target != last;
    if (changed) {
        previous = current;
        current = last = target;
    }
}

// ---- engine: set-up ----

// Makes the rings for the longest settings the parameters allow at this rate, so no property
// change allocates: the early line holds the reflection and reverb delays plus the longest tap,
// the reflections line its longest spread, each late line its longest density-scaled delay.
Result SfxReverbEngine::init(int rate)
{
    rate_ = rate > 0 ? rate : 48000;
    const float R = float(rate_);
    Result r = RESULT_OK;
    auto ring = [&](SfxRing& ring, double seconds) {
        if (r == RESULT_OK)
            r = allocRing(ring, uint32_t(double(R) * seconds));
    };
    ring(early_, 0.4 + 0.0187 * std::pow(1.29, 6.0));
    ring(reflections_, 0.005 * std::pow(1.59, 6.0));
    const double allpassTime[2] = {0.0059, 0.0077};
    for (int j = 0; j < 2; ++j) {
        allpassDelay_[j] = int(double(R) * allpassTime[j]);
        ring(allpass_[j], allpassTime[j]);
    }
    for (int i = 0; i < 7; ++i)
        reflectionDelay_[i] = std::max(int(double(R) * 0.005 * std::pow(1.59, double(i))), 1);
    // Eight late lines with delays growing by 1.32 from 61 ms, so their echoes rarely coincide.
    for (int k = 0; k < kLines; ++k) {
        SfxLateLine& l = late_[k];
        double time = 0.061 * std::pow(1.32, double(k));
        if (r == RESULT_OK)
            r = allocRing(l.ring, uint32_t(double(R) * time + 0.5));
        l.decay.start(0.32f);
        l.damping.start(0.4f);
    }
    if (r != RESULT_OK)
        return r;
    setReflectionsDelay(0.04f);
    setReverbDelay(0.04f, 0.02f); // late feeds from 0.06 s
    setDensity(100.0f);
    for (SfxLateLine& l : late_) { // nothing to crossfade from at the start
        l.tap.previousDelay = l.tap.delay;
        l.decay.start(0.32f);
        l.damping.start(0.4f);
    }
    for (SfxTap& t : taps_)
        t.previousDelay = t.delay;
    hf_.start(0.98f);
    rotation_.start(1.0f);
    normalisation_.start(1.0f);
    normalisation_.target = 0.25f;
    reflectionsGain_.start(0.0f);
    reverbGain_.start(0.0f);
    return RESULT_OK; // the rings come zero-filled: clearing them again would touch every page
}

// Frees every ring and the mono buffer; the engine can be made again with init.
void SfxReverbEngine::release()
{
    freeEffectBuffer(monoRaw_);
    mono_ = nullptr;
    monoLength_ = 0;
    for (SfxLateLine& l : late_)
        freeRing(l.ring);
    freeRing(early_);
    freeRing(allpass_[0]);
    freeRing(allpass_[1]);
    freeRing(reflections_);
}

// Silences the engine (a reset): only the part of each ring written since the last clear is
// zeroed, plus the filter states.
void SfxReverbEngine::clear()
{
    if (mono_)
        std::memset(mono_, 0, size_t(monoLength_) * sizeof(float));
    clearRing(early_, written_);
    clearRing(allpass_[0], written_);
    clearRing(allpass_[1], written_);
    clearRing(reflections_, written_);
    for (SfxLateLine& l : late_) {
        clearRing(l.ring, written_);
        l.state = 0;
    }
    written_ = 0;
    s1_ = s2_ = z1_ = z2_ = 0;
}

Result SfxReverbEngine::sizeMono(uint32_t frames)
{
    if (mono_ && frames == monoLength_)
        return RESULT_OK;
    freeEffectBuffer(monoRaw_);
    mono_ = nullptr;
    monoLength_ = 0;
    monoRaw_ = allocEffectBuffer(frames * uint32_t(sizeof(float)) + 16u);
    if (!monoRaw_)
        return ERR_MEMORY;
    mono_ = alignedIn<float>(monoRaw_);
    monoLength_ = frames;
    return RESULT_OK;
}

// Bytes of effect memory the engine holds, for the memory tracker.
uint32_t SfxReverbEngine::memoryUsed() const
{
    uint32_t total = early_.bytes + reflections_.bytes + allpass_[0].bytes + allpass_[1].bytes;
    for (const SfxLateLine& l : late_)
        total += l.ring.bytes;
    return total + (monoRaw_ ? monoLength_ * 4u + 16u : 0u);
}

// ---- engine: derived values ----

// The input's high-frequency loss: Room HF at the HF reference frequency, as a one-pole low-pass.
void SfxReverbEngine::setRoomHF(int roomHF, float hfReference)
{
    hf_.target = 1.0f - lowPassPole(std::pow(10.0f, float(roomHF) / 4000.0f), hfReference, rate_);
}

// Each late line's feedback gain makes a loop decay by 60 dB in the decay time; its damping takes
// the extra high-frequency loss the HF ratio asks for, per pass through the line.
void SfxReverbEngine::setDecay(float decayTime, float decayHFRatio, float hfReference)
{
    for (SfxLateLine& l : late_) {
        float gainDb = -60.0f * l.tap.time / decayTime;
        l.decay.target = std::pow(10.0f, gainDb / 20.0f);
        float hfDb = -60.0f * l.tap.time / (decayHFRatio * decayTime) - gainDb;
        l.damping.target = 1.0f - lowPassPole(std::pow(10.0f, hfDb / 20.0f), hfReference, rate_);
    }
}

void SfxReverbEngine::setReflectionsGain(int room, int reflections)
{
    reflectionsGain_.target = kSqrtEighth * mBGain(float(room + reflections));
}

// The late gain is divided by the energy the feedback adds (a geometric series of the lines'
// mean squared gain), so the tail's level follows the Reverb property whatever the decay time.
void SfxReverbEngine::setReverbGain(int room, int reverb)
{
    float m = 0;
    for (const SfxLateLine& l : late_)
        m += l.decay.target * l.decay.target;
    m /= float(kLines);
    float energy = m == 1.0f ? 1.0f : 1.0f + m / (1.0f - m);
    float gain = mBGain(float(room + reverb));
    if (energy > 0)
        gain /= std::sqrt(energy);
    reverbGain_.target = kSqrtEighth * gain;
}

// Tap 0 of the early line feeds the reflections.
void SfxReverbEngine::setReflectionsDelay(float seconds)
{
    setTapDelay(taps_[0], seconds, int(float(rate_) * seconds), int(early_.mask));
}

// Tap 1 starts the late tail after both delays; taps 2-8 feed the eight late lines, spread by 1.29.
void SfxReverbEngine::setReverbDelay(float reflectionsDelay, float reverbDelay)
{
    float s = reflectionsDelay + reverbDelay;
    setTapDelay(taps_[1], s, int(float(rate_) * s), int(early_.mask));
    for (int i = 0; i < 7; ++i) {
        float t = s + 0.0187f * std::pow(1.29f, float(i));
        setTapDelay(taps_[2 + i], t, int(float(rate_) * t), int(early_.mask));
    }
}

// Diffusion is the angle of the rotations that mix the late lines: 0 % leaves them apart, 100 %
// is 45 degrees; normalisation undoes the gain of the kLinesLog2 rotation stages.
void SfxReverbEngine::setDiffusion(float percent)
{
    double theta = double(percent) / 100.0 * kPi / 4.0;
    rotation_.target = float(std::tan(theta));
    normalisation_.target = float(std::pow(std::cos(theta), double(kLinesLog2)));
}

// Density shortens the late lines' delays (to 10 % at 0 % density), making the echoes denser;
// each line's output tap is spread by 1.47 from 1.5 ms.
void SfxReverbEngine::setDensity(float percent)
{
    float d = percent / 100.0f;
    float b = std::min(std::max(0.9f * d * d * d + 0.1f, 0.1f), 1.0f);
    for (int k = 0; k < kLines; ++k) {
        SfxLateLine& l = late_[k];
        float t = 0.061f * b * std::pow(1.32f, float(k));
        setTapDelay(l.tap, t, int(float(rate_) * t + 0.5f), int(l.ring.mask));
        l.outputDelay = std::min(int(float(rate_) * 0.0015f * std::pow(1.47f, float(k)) + 0.5f), int(l.ring.mask));
    }
}

// Room LF as a low shelf at the LF reference (a second-order shelf by the bilinear transform);
// 0 mB leaves the shelf out of the filter.
void SfxReverbEngine::setShelf(int roomLF, float lfReference)
{
    shelfDb_ = float(roomLF) / 100.0f;
    double A = std::pow(10.0, double(shelfDb_) / 40.0);
    double k = std::tan(kPi * double(lfReference) / double(rate_));
    double e = k / A, r2 = std::sqrt(2.0);
    double n = 1.0 / (e * (e + r2) + 1.0);
    b0_ = float(n * (k * (k + r2) + 1.0));
    b1_ = float(2.0 * n * (k * k - 1.0));
    b2_ = float(n * (k * (k - r2) + 1.0));
    a1_ = float(-2.0 * n * (e * e - 1.0));
    a2_ = float(-n * (e * (e - r2) + 1.0));
}

// ---- engine: the read ----

// At each block start: which taps, gains and dampings move in this block. Any move sends the block
// through runFrames (crossfading); otherwise runSteady does it.
void SfxReverbEngine::beginBlock()
{
    auto flagTap = [](SfxTap& t) {
        t.changed = t.delay != t.previousDelay;
    };
    for (SfxTap& t : taps_)
        flagTap(t);
    for (SfxLateLine& l : late_) {
        flagTap(l.tap);
        l.decay.beginBlock();
        l.damping.beginBlock();
        l.tap.changed = l.tap.changed || l.decay.changed;
    }
    hf_.beginBlock();
    reflectionsGain_.beginBlock();
    reverbGain_.beginBlock();
    rotation_.beginBlock();
    normalisation_.beginBlock();
    ramping_ = reflectionsGain_.changed || reverbGain_.changed || rotation_.changed || normalisation_.changed;
    for (const SfxTap& t : taps_)
        ramping_ = ramping_ || t.changed;
    for (const SfxLateLine& l : late_)
        ramping_ = ramping_ || l.tap.changed || l.damping.changed; // a decay change marks its tap
}

namespace {

// The lines' mixing after their damping: rotations of pairs (k, k + stage) by t for stages 1, 2
// and 4, p + t q and q - t p (the latter as q + (-t) p), over the eight lines held as lo (0-3)
// and hi (4-7); the results go to d.
inline void rotatePairs(__m128 lo, __m128 hi, float t, float* d)
{
    const __m128 rotation = _mm_set1_ps(t), rotateOdd = _mm_setr_ps(t, -t, t, -t), rotateHigh = _mm_setr_ps(t, t, -t, -t);
    lo = _mm_add_ps(lo, _mm_mul_ps(rotateOdd, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1))));
    hi = _mm_add_ps(hi, _mm_mul_ps(rotateOdd, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1))));
    lo = _mm_add_ps(lo, _mm_mul_ps(rotateHigh, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2))));
    hi = _mm_add_ps(hi, _mm_mul_ps(rotateHigh, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2))));
    _mm_store_ps(d, _mm_add_ps(lo, _mm_mul_ps(rotation, hi)));
    _mm_store_ps(d + 4, _mm_sub_ps(hi, _mm_mul_ps(rotation, lo)));
}

// The input filter's state and coefficients, copied into locals for a block.
struct InputFilter {
    float s1, s2, z1, z2;
    float b0, b1, b2, a1, a2;
};

// Two one-pole low-passes and, when set, the low shelf over the mono buffer, in place. The ramp
// and the shelf are decided once a block, not once a frame. The states are kept in locals for
// the block, as the stores into the buffer could alias them as far as the compiler knows.
template <bool kRamp, bool kShelf>
void runInputFilter(float* mono, uint32_t frames, float n, const SfxRamp& hf, InputFilter& state)
{
    float s1 = state.s1, s2 = state.s2, z1 = state.z1, z2 = state.z2;
    const float b0 = state.b0, b1 = state.b1, b2 = state.b2, a1 = state.a1, a2 = state.a2;
    const float current = hf.current, previous = hf.previous;
    for (uint32_t f = 0; f < frames; ++f) {
        const float i = float(f);
        const float a = kRamp ? (i * current + (n - i) * previous) / n : current;
        s1 = a * mono[f] + (1.0f - a) * s1;
        s2 = a * s1 + (1.0f - a) * s2;
        float x = s2;
        if (kShelf) {
            const float y = b0 * x + z1;
            z1 = b1 * x + a1 * y + z2;
            z2 = b2 * x + a2 * y;
            x = y;
        }
        mono[f] = x;
    }
    state.s1 = s1;
    state.s2 = s2;
    state.z1 = z1;
    state.z2 = z2;
}

} // namespace

// Picks the input filter's variant for this block: ramping only when the HF value moves.
void SfxReverbEngine::filterInput(uint32_t frames, float n)
{
    InputFilter state{s1_, s2_, z1_, z2_, b0_, b1_, b2_, a1_, a2_};
    const bool shelf = shelfDb_ != 0.0f;
    if (hf_.changed)
        (shelf ? runInputFilter<true, true> : runInputFilter<true, false>)(mono_, frames, n, hf_, state);
    else
        (shelf ? runInputFilter<false, true> : runInputFilter<false, false>)(mono_, frames, n, hf_, state);
    s1_ = state.s1;
    s2_ = state.s2;
    z1_ = state.z1;
    z2_ = state.z2;
}

// The reflections, the late network and the outputs, frame by frame, in a block in which a
// gain, delay or damping moves: each is crossfaded from its old value to its new one. The
// rings' write indices, the taps, the ramps and the lines' states sit in locals for the block
// (the stores into the rings could alias the members as far as the compiler knows); the
// crossfades run from the old delay's sample (and the old decay) to the new one's, i of n frames
// into the block, as SfxRamp::at does for the values.
void SfxReverbEngine::runFrames(float* out, uint32_t frames, int channels, uint32_t mask, float dryGain)
{
    const float n = float(frames);
    struct RAMP {
        float current, previous;
        bool changed;
        float at(float i, float n) const { return changed ? (i * current + (n - i) * previous) / n : current; }
    };
    const auto local = [](const SfxRamp& r) { return RAMP{r.current, r.previous, r.changed}; };
    const RAMP reflectionsGain = local(reflectionsGain_), normalisation = local(normalisation_),
               reverbGain = local(reverbGain_), rotation = local(rotation_);
    // A tap of the early line (0: the reflections, 1 to 8: the lines' inputs), crossfaded.
    float* const earlyV = early_.v;
    const uint32_t earlyMask = early_.mask;
    uint32_t earlyW = early_.write;
    uint32_t tapNow[9], tapOld[9];
    bool tapMoves[9];
    for (int j = 0; j < 9; ++j) {
        tapNow[j] = uint32_t(taps_[j].delay);
        tapOld[j] = uint32_t(taps_[j].previousDelay);
        tapMoves[j] = taps_[j].changed;
    }
    const auto early = [&](int j, float i) {
        const float now = earlyV[(earlyW + tapNow[j]) & earlyMask];
        if (!tapMoves[j])
            return now;
        const float old = earlyV[(earlyW + tapOld[j]) & earlyMask];
        return (i * now + (n - i) * old) / n;
    };
    float* const apV[2] = {allpass_[0].v, allpass_[1].v};
    const uint32_t apMask[2] = {allpass_[0].mask, allpass_[1].mask};
    uint32_t apW[2] = {allpass_[0].write, allpass_[1].write};
    float* const refV = reflections_.v;
    const uint32_t refMask = reflections_.mask;
    uint32_t refW = reflections_.write;
    float* lineV[kLines];
    uint32_t lineMask[kLines], lineW[kLines], lineNow[kLines], lineOld[kLines], lineOut[kLines];
    bool lineMoves[kLines];
    float decayNow[kLines], decayOld[kLines], state[kLines];
    RAMP damping[kLines];
    for (int k = 0; k < kLines; ++k) {
        const SfxLateLine& l = late_[k];
        lineV[k] = l.ring.v;
        lineMask[k] = l.ring.mask;
        lineW[k] = l.ring.write;
        lineNow[k] = uint32_t(l.tap.delay);
        lineOld[k] = uint32_t(l.tap.previousDelay);
        lineOut[k] = uint32_t(l.outputDelay);
        lineMoves[k] = l.tap.changed;
        decayNow[k] = l.decay.current;
        decayOld[k] = l.decay.previous;
        damping[k] = local(l.damping);
        state[k] = l.state;
    }
    // The lines' values in lanes, four lines to a vector; a lane moves where its mask is all ones.
    const auto lanes = [](const float* v) { return _mm_setr_ps(v[0], v[1], v[2], v[3]); };
    const auto moves = [](const bool* m) {
        return _mm_castsi128_ps(_mm_setr_epi32(m[0] ? -1 : 0, m[1] ? -1 : 0, m[2] ? -1 : 0, m[3] ? -1 : 0));
    };
    float dampingNow[kLines], dampingOld[kLines];
    bool dampingMoves[kLines];
    for (int k = 0; k < kLines; ++k) {
        dampingNow[k] = damping[k].current;
        dampingOld[k] = damping[k].previous;
        dampingMoves[k] = damping[k].changed;
    }
    __m128 decayNowV[2], decayOldV[2], lineMovesV[2], tapMovesV[2], dampingNowV[2], dampingOldV[2], dampingMovesV[2],
        stateV[2];
    bool lineFades[2], tapFades[2], dampingFades[2];
    for (int half = 0; half < 2; ++half) {
        const int k = 4 * half;
        decayNowV[half] = lanes(decayNow + k);
        decayOldV[half] = lanes(decayOld + k);
        lineMovesV[half] = moves(lineMoves + k);
        tapMovesV[half] = moves(tapMoves + 1 + k);
        dampingNowV[half] = lanes(dampingNow + k);
        dampingOldV[half] = lanes(dampingOld + k);
        dampingMovesV[half] = moves(dampingMoves + k);
        stateV[half] = lanes(state + k);
        lineFades[half] = lineMoves[k] || lineMoves[k + 1] || lineMoves[k + 2] || lineMoves[k + 3];
        tapFades[half] = tapMoves[k + 1] || tapMoves[k + 2] || tapMoves[k + 3] || tapMoves[k + 4];
        dampingFades[half] = dampingMoves[k] || dampingMoves[k + 1] || dampingMoves[k + 2] || dampingMoves[k + 3];
    }
    const __m128 nV = _mm_set1_ps(n), oneV = _mm_set1_ps(1.0f);
    const float* const mono = mono_;
    const int spread = channels <= kLines ? kLines / channels : 0;
    for (uint32_t f = 0; f < frames; ++f) {
        const float i = float(f);
        // 1. The input. Rings are written downwards: the write index steps back one a frame and a
        // tap of delay d reads d samples above it.
        earlyW = (earlyW - 1) & earlyMask;
        earlyV[earlyW] = mono[f];

        // 2. The reflections: tap 0, through two allpasses (diffusion), into the reflections line,
        // read at its seven spreads plus the line's input.
        float e = early(0, i) * reflectionsGain.at(i, n);
        for (int j = 0; j < 2; ++j) {
            apW[j] = (apW[j] - 1) & apMask[j];
            float v = apV[j][(apW[j] + uint32_t(allpassDelay_[j])) & apMask[j]] - kAllpassCoefficient * e;
            apV[j][apW[j]] = e + kAllpassCoefficient * v;
            e = v;
        }
        refW = (refW - 1) & refMask;
        refV[refW] = e;
        float taps[8];
        taps[0] = e;
        for (int j = 0; j < 7; ++j)
            taps[1 + j] = refV[(refW + uint32_t(reflectionDelay_[j])) & refMask];

        // 3. The late lines, four to a vector: each gets its feedback tap plus its share of the early
        // line, the damping low-pass, then the rotation stages mix every line with every other. A
        // lane whose tap, decay or damping does not move keeps its value as it stands (a select);
        // one that moves takes its crossfade, the operations in the order one line at a time would
        // run them (SSE's division rounds as the scalar one does), so the samples are the same.
        const float norm = normalisation.at(i, n), inputGain = reverbGain.at(i, n), t = rotation.at(i, n);
        const __m128 iV = _mm_set1_ps(i), restV = _mm_set1_ps(n - i);
        const auto fade = [&](__m128 now, __m128 old) {
            return _mm_div_ps(_mm_add_ps(_mm_mul_ps(iV, now), _mm_mul_ps(restV, old)), nV);
        };
        const auto pick = [](__m128 moves, __m128 moved, __m128 still) {
            return _mm_or_ps(_mm_and_ps(moves, moved), _mm_andnot_ps(moves, still));
        };
        for (int k = 0; k < kLines; ++k)
            lineW[k] = (lineW[k] - 1) & lineMask[k];
        const auto line = [&](const uint32_t* delay, int k) { return lineV[k][(lineW[k] + delay[k]) & lineMask[k]]; };
        const auto tapAt = [&](const uint32_t* delay, int k) { return earlyV[(earlyW + delay[k + 1]) & earlyMask]; };
        const __m128 normV = _mm_set1_ps(norm), inputGainV = _mm_set1_ps(inputGain);
        __m128 y[2];
        for (int half = 0; half < 2; ++half) {
            const int k = 4 * half;
            __m128 in = _mm_mul_ps(_mm_setr_ps(line(lineNow, k), line(lineNow, k + 1), line(lineNow, k + 2), line(lineNow, k + 3)),
                                   decayNowV[half]);
            if (lineFades[half]) {
                const __m128 old = _mm_mul_ps(
                    _mm_setr_ps(line(lineOld, k), line(lineOld, k + 1), line(lineOld, k + 2), line(lineOld, k + 3)), decayOldV[half]);
                in = pick(lineMovesV[half], fade(in, old), in);
            }
            __m128 e = _mm_setr_ps(tapAt(tapNow, k), tapAt(tapNow, k + 1), tapAt(tapNow, k + 2), tapAt(tapNow, k + 3));
            if (tapFades[half]) {
                const __m128 old = _mm_setr_ps(tapAt(tapOld, k), tapAt(tapOld, k + 1), tapAt(tapOld, k + 2), tapAt(tapOld, k + 3));
                e = pick(tapMovesV[half], fade(e, old), e);
            }
            y[half] = _mm_mul_ps(normV, _mm_add_ps(in, _mm_mul_ps(inputGainV, e)));
        }
        for (int half = 0; half < 2; ++half) {
            __m128 c = dampingNowV[half];
            if (dampingFades[half])
                c = pick(dampingMovesV[half], fade(c, dampingOldV[half]), c);
            stateV[half] = _mm_add_ps(_mm_mul_ps(c, y[half]), _mm_mul_ps(_mm_sub_ps(oneV, c), stateV[half]));
        }
        alignas(16) float d[kLines];
        rotatePairs(stateV[0], stateV[1], t, d);
        for (int k = 0; k < kLines; ++k)
            lineV[k][lineW[k]] = d[(k + 1) & (kLines - 1)];

        // 4. The outputs: the selected channels take the dry signal (when kept) plus the taps and line
        // outputs spread over them; eight lines over two channels give four to each.
        float* dst = out + size_t(f) * size_t(channels);
        for (int c = 0; c < channels && c < 16; ++c) {
            if (!(mask & (1u << c)))
                continue;
            float v = dryGain != 0.0f ? dryGain * dst[c] : 0.0f;
            for (int j = 0; j < spread; ++j) {
                const int k = c + j * channels;
                v += taps[k] + lineV[k][(lineW[k] + lineOut[k]) & lineMask[k]];
            }
            dst[c] = v;
        }
    }
    // The write indices and the lines' states back into the members.
    early_.write = earlyW;
    for (int j = 0; j < 2; ++j)
        allpass_[j].write = apW[j];
    reflections_.write = refW;
    _mm_storeu_ps(state, stateV[0]);
    _mm_storeu_ps(state + 4, stateV[1]);
    for (int k = 0; k < kLines; ++k) {
        late_[k].ring.write = lineW[k];
        late_[k].state = state[k];
    }
}

// The same in a block in which nothing moves (the usual case): every value is read straight.
// Every ring's write index moves down one a frame, so one frame counter `w` serves them all:
// a ring's write index is (w + its offset) & mask, and each delay is folded into its ring's
// offset. Gains, delays and line states sit in locals for the block, since the stores into the
// rings could alias the members as far as the compiler knows. Steps:
//   1. the rings' offsets, taps, masks, gains and line states into locals and lanes;
//   2. per frame: the mono input into the early line, through the two allpasses into the
//      reflections line, the eight reflection taps read;
//   3. the eight feedback lines four lanes at a time: decay, input, damping, rotations, written
//      back one line over;
//   4. the taps and line outputs summed into the selected channels (stereo written straight);
// then the write indices and line states back into the members.
void SfxReverbEngine::runSteady(float* out, uint32_t frames, int channels, uint32_t mask, float dryGain)
{
    uint32_t w = early_.write;
    const auto offset = [&w](const SfxRing& r) { return (r.write - w) & r.mask; };
    float* const earlyV = early_.v;
    const uint32_t earlyMask = early_.mask;
    uint32_t tap[9];
    for (int j = 0; j < 9; ++j)
        tap[j] = uint32_t(taps_[j].delay);
    float* const apV[2] = {allpass_[0].v, allpass_[1].v};
    const uint32_t apMask[2] = {allpass_[0].mask, allpass_[1].mask};
    const uint32_t apAt[2] = {offset(allpass_[0]), offset(allpass_[1])};
    const uint32_t apTap[2] = {apAt[0] + uint32_t(allpassDelay_[0]), apAt[1] + uint32_t(allpassDelay_[1])};
    float* const refV = reflections_.v;
    const uint32_t refMask = reflections_.mask, refAt = offset(reflections_);
    uint32_t refTap[7];
    for (int j = 0; j < 7; ++j)
        refTap[j] = refAt + uint32_t(reflectionDelay_[j]);
    float* lineV[kLines];
    uint32_t lineMask[kLines], lineAt[kLines], lineTap[kLines], lineOut[kLines];
    alignas(16) float decay[kLines], damping[kLines], keep[kLines], state[kLines];
    for (int k = 0; k < kLines; ++k) {
        const SfxLateLine& l = late_[k];
        lineV[k] = l.ring.v;
        lineMask[k] = l.ring.mask;
        lineAt[k] = offset(l.ring);
        lineTap[k] = lineAt[k] + uint32_t(l.tap.delay);
        lineOut[k] = lineAt[k] + uint32_t(l.outputDelay);
        decay[k] = l.decay.current;
        damping[k] = l.damping.current;
        keep[k] = 1.0f - l.damping.current;
        state[k] = l.state;
    }
    __m128i offsets[4][2], masks[4][2];
    const auto lanes = [](const uint32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    for (int half = 0; half < 2; ++half) {
        const int k = 4 * half;
        offsets[0][half] = lanes(lineTap + k);
        offsets[1][half] = lanes(tap + 1 + k);
        offsets[2][half] = lanes(lineAt + k);
        offsets[3][half] = lanes(lineOut + k);
        masks[0][half] = masks[2][half] = masks[3][half] = lanes(lineMask + k);
        masks[1][half] = _mm_set1_epi32(int(earlyMask));
    }
    const float reflectionsGain = reflectionsGain_.current, t = rotation_.current;
    const __m128 normV = _mm_set1_ps(normalisation_.current), inputGainV = _mm_set1_ps(reverbGain_.current);
    const __m128 decayLo = _mm_load_ps(decay), decayHi = _mm_load_ps(decay + 4);
    const __m128 dampingLo = _mm_load_ps(damping), dampingHi = _mm_load_ps(damping + 4);
    const __m128 keepLo = _mm_load_ps(keep), keepHi = _mm_load_ps(keep + 4);
    __m128 stateLo = _mm_load_ps(state), stateHi = _mm_load_ps(state + 4);
    const float* const mono = mono_;
    const int spread = channels <= kLines ? kLines / channels : 0;
    // Stereo with both channels selected, the usual case, writes its two sums straight.
    const bool stereo = channels == 2 && (mask & 3u) == 3u;
    const bool dry = dryGain != 0.0f;
    for (uint32_t f = 0; f < frames; ++f) {
        // 2. Early line, allpasses, reflections.
        --w;
        const uint32_t earlyAt = w & earlyMask;
        earlyV[earlyAt] = mono[f];

        float e = earlyV[(w + tap[0]) & earlyMask] * reflectionsGain;
        for (int j = 0; j < 2; ++j) {
            float* const ap = apV[j];
            float v = ap[(w + apTap[j]) & apMask[j]] - kAllpassCoefficient * e;
            ap[(w + apAt[j]) & apMask[j]] = e + kAllpassCoefficient * v;
            e = v;
        }
        refV[(w + refAt) & refMask] = e;
        float taps[8];
        taps[0] = e;
        for (int j = 0; j < 7; ++j)
            taps[1 + j] = refV[(w + refTap[j]) & refMask];

        // 3. The lines' ring indices, eight at a time: the line's tap, its input from the early
        // line, its write and its output tap.
        alignas(16) uint32_t at[4][kLines];
        const __m128i frame = _mm_set1_epi32(int(w));
        for (int row = 0; row < 4; ++row)
            for (int half = 0; half < 2; ++half)
                _mm_store_si128(reinterpret_cast<__m128i*>(at[row] + 4 * half),
                                _mm_and_si128(_mm_add_epi32(frame, offsets[row][half]), masks[row][half]));
        const auto read = [&](int k) { return lineV[k][at[0][k]]; };
        const auto early = [&](int k) { return earlyV[at[1][k]]; };
        // The eight lines' arithmetic runs four lanes at a time; each lane does what the frame
        // loop of runFrames does for its line, in the same order.
        __m128 lo = _mm_setr_ps(read(0), read(1), read(2), read(3));
        __m128 hi = _mm_setr_ps(read(4), read(5), read(6), read(7));
        const __m128 earlyLo = _mm_setr_ps(early(0), early(1), early(2), early(3));
        const __m128 earlyHi = _mm_setr_ps(early(4), early(5), early(6), early(7));
        lo = _mm_mul_ps(normV, _mm_add_ps(_mm_mul_ps(lo, decayLo), _mm_mul_ps(inputGainV, earlyLo)));
        hi = _mm_mul_ps(normV, _mm_add_ps(_mm_mul_ps(hi, decayHi), _mm_mul_ps(inputGainV, earlyHi)));
        stateLo = _mm_add_ps(_mm_mul_ps(dampingLo, lo), _mm_mul_ps(keepLo, stateLo));
        stateHi = _mm_add_ps(_mm_mul_ps(dampingHi, hi), _mm_mul_ps(keepHi, stateHi));
        alignas(16) float d[kLines];
        rotatePairs(stateLo, stateHi, t, d);
        for (int k = 0; k < kLines; ++k)
            lineV[k][at[2][k]] = d[(k + 1) & (kLines - 1)];

        // 4. Into the channels.
        float* dst = out + size_t(f) * size_t(channels);
        if (stereo) {
            float left = dry ? dryGain * dst[0] : 0.0f, right = dry ? dryGain * dst[1] : 0.0f;
            for (int j = 0; j < kLines; j += 2) {
                left += taps[j] + lineV[j][at[3][j]];
                right += taps[j + 1] + lineV[j + 1][at[3][j + 1]];
            }
            dst[0] = left;
            dst[1] = right;
            continue;
        }
        for (int c = 0; c < channels && c < 16; ++c) {
            if (!(mask & (1u << c)))
                continue;
            float v = dry ? dryGain * dst[c] : 0.0f;
            for (int j = 0; j < spread; ++j) {
                const int k = c + j * channels;
                v += taps[k] + lineV[k][at[3][k]];
            }
            dst[c] = v;
        }
    }
    // The rings' write indices and the lines' states go back into the members.
    early_.write = w & earlyMask;
    reflections_.write = (w + refAt) & refMask;
    for (int j = 0; j < 2; ++j)
        allpass_[j].write = (w + apAt[j]) & apMask[j];
    _mm_store_ps(state, stateLo);
    _mm_store_ps(state + 4, stateHi);
    for (int k = 0; k < kLines; ++k) {
        late_[k].ring.write = (w + lineAt[k]) & lineMask[k];
        late_[k].state = state[k];
    }
}

namespace {

// The eight-frame path needs AVX2 and the vector paths switched on (tests switch them off).
bool reverbLanesEnabled()
{
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes && simdEnabled();
}

// A ramp's values for a block, as the block's locals hold them.
struct RampNow {
    float current, previous;
    bool changed;
};

// What one block of the eight-frame path reads and moves: the rings, their write indices, the
// taps (now and before the block), the lines' coefficients and states, the ramps.
struct EightFrameBlock {
    const float* mono;
    float* early;
    uint32_t earlyMask, earlyW;
    uint32_t tapNow[9], tapOld[9];
    bool tapMoves[9];
    float* ap[2];
    uint32_t apMask[2], apW[2], apDelay[2];
    float* ref;
    uint32_t refMask, refW, refDelay[7];
    float* line[SfxReverbEngine::kLines];
    uint32_t lineMask[SfxReverbEngine::kLines], lineW[SfxReverbEngine::kLines], lineNow[SfxReverbEngine::kLines],
        lineOld[SfxReverbEngine::kLines], lineOut[SfxReverbEngine::kLines];
    bool lineMoves[SfxReverbEngine::kLines], dampingMoves[SfxReverbEngine::kLines];
    alignas(32) float decayNow[SfxReverbEngine::kLines];
    alignas(32) float decayOld[SfxReverbEngine::kLines];
    alignas(32) float dampingNow[SfxReverbEngine::kLines];
    alignas(32) float dampingOld[SfxReverbEngine::kLines];
    alignas(32) float state[SfxReverbEngine::kLines];
    RampNow reflectionsGain, normalisation, reverbGain, rotation;
};

#define SONO_REVERB_AVX2 __attribute__((target("avx2")))

// Eight samples of a ring from index `at` up, wrapping at its end.
SONO_REVERB_AVX2 inline __m256 ringLoad(const float* v, uint32_t mask, uint32_t at)
{
    at &= mask;
    if (at + 7u <= mask)
        return _mm256_loadu_ps(v + at);
    alignas(32) float t[8];
    #pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j)
        t[j] = v[(at + j) & mask];
    return _mm256_load_ps(t);
}

SONO_REVERB_AVX2 inline void ringStore(float* v, uint32_t mask, uint32_t at, __m256 x)
{
    at &= mask;
    if (at + 7u <= mask) {
        _mm256_storeu_ps(v + at, x);
        return;
    }
    alignas(32) float t[8];
    _mm256_store_ps(t, x);
    #pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j)
        v[(at + j) & mask] = t[j];
}

// Rows become columns: r[j][k] goes to r[k][j].
SONO_REVERB_AVX2 inline void transpose8(__m256* r)
{
    __m256 t[8], u[8];
    #pragma GCC unroll 8
    for (int q = 0; q < 4; ++q) {
        t[2 * q] = _mm256_unpacklo_ps(r[2 * q], r[2 * q + 1]);
        t[2 * q + 1] = _mm256_unpackhi_ps(r[2 * q], r[2 * q + 1]);
    }
    #pragma GCC unroll 8
    for (int h = 0; h < 2; ++h) {
        const int a = 4 * h;
        u[a] = _mm256_shuffle_ps(t[a], t[a + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[a + 1] = _mm256_shuffle_ps(t[a], t[a + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[a + 2] = _mm256_shuffle_ps(t[a + 1], t[a + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[a + 3] = _mm256_shuffle_ps(t[a + 1], t[a + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    #pragma GCC unroll 8
    for (int q = 0; q < 4; ++q) {
        r[q] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x20);
        r[q + 4] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x31);
    }
}

// The rotations' factors for an angle's tangent t: t in every lane, and t with the signs the
// first two stages give each lane.
struct LineRotation {
    __m256 rotation, odd, high;
};

SONO_REVERB_AVX2 inline LineRotation lineRotation(float t)
{
    return {_mm256_set1_ps(t), _mm256_setr_ps(t, -t, t, -t, t, -t, t, -t), _mm256_setr_ps(t, t, -t, -t, t, t, -t, -t)};
}

// rotatePairs over the eight lines in one register: the stages 1 and 2 within each half, then
// lo + t hi and hi - t lo across the halves.
SONO_REVERB_AVX2 inline __m256 rotateLines(__m256 s, const LineRotation& r)
{
    s = _mm256_add_ps(s, _mm256_mul_ps(r.odd, _mm256_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1))));
    s = _mm256_add_ps(s, _mm256_mul_ps(r.high, _mm256_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2))));
    const __m256 across = _mm256_mul_ps(r.rotation, _mm256_permute2f128_ps(s, s, 0x01));
    return _mm256_blend_ps(_mm256_add_ps(s, across), _mm256_sub_ps(s, across), 0xF0);
}

// The offset input of a stereo block, four frames a vector: up on even frames, down on odd ones.
SONO_REVERB_AVX2 uint32_t offsetStereoAvx2(const float* in, float* out, uint32_t frames, float offset)
{
    const __m256 pattern = _mm256_setr_ps(offset, offset, -offset, -offset, offset, offset, -offset, -offset);
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4)
        _mm256_storeu_ps(out + 2 * f, _mm256_add_ps(_mm256_loadu_ps(in + 2 * f), pattern));
    return f;
}

// The mono sum of a stereo block eight frames at a time, each (0 + left) + right.
SONO_REVERB_AVX2 uint32_t monoOfStereoAvx2(const float* in, float* mono, uint32_t frames)
{
    const __m256i inOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    uint32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256 a = _mm256_loadu_ps(in + 2 * f), c = _mm256_loadu_ps(in + 2 * f + 8);
        const __m256 left = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0)), inOrder);
        const __m256 right = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1)), inOrder);
        _mm256_storeu_ps(mono + f, _mm256_add_ps(_mm256_add_ps(_mm256_setzero_ps(), left), right));
    }
    return f;
}

// A stereo block eight frames at a time. The rings are written downwards, so eight frames
// occupy eight neighbouring samples of each ring, the last frame lowest: every vector here but
// the lines' holds eight frames in that order ("ring order", lane j is frame 7 - j of the eight).
// Every tap is at least eight samples back and eight short of its ring's length (fitsEight),
// so each read of the eight frames finds what the frame-at-a-time loop would, whether it
// comes before or after the eight frames' writes. The feedback lines still run frame by frame
// (each frame's state needs the one before), the eight lines in one register: their taps are
// read eight frames at once and turned into one vector of the lines per frame, and their
// writes turned back. Each lane's operations are runFrames' in its order, so the samples are
// the same.
// GCC notes that the vector-returning lambdas below change the ABI without AVX enabled: of their
// conversions to plain function pointers, which nothing takes (the lambdas are called here, with AVX2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
template <bool kFade>
SONO_REVERB_AVX2 void runEightFrames(EightFrameBlock& b, float* out, uint32_t frames, float dryGain)
{
    constexpr int kLines = SfxReverbEngine::kLines;
    const float n = float(frames);
    const __m256 nV = _mm256_set1_ps(n), oneV = _mm256_set1_ps(1.0f), allpass = _mm256_set1_ps(kAllpassCoefficient);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0), nextLine = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    const auto fade = [&](__m256 iV, __m256 restV, __m256 now, __m256 old) SONO_REVERB_AVX2 {
        return _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(iV, now), _mm256_mul_ps(restV, old)), nV);
    };
    const auto pick = [](__m256 moves, __m256 moved, __m256 still) SONO_REVERB_AVX2 { return _mm256_blendv_ps(still, moved, moves); };
    const auto ramp = [&](const RampNow& r, __m256 iV, __m256 restV) SONO_REVERB_AVX2 {
        const __m256 now = _mm256_set1_ps(r.current);
        return kFade && r.changed ? fade(iV, restV, now, _mm256_set1_ps(r.previous)) : now;
    };
    const auto moves = [](const bool* m) SONO_REVERB_AVX2 {
        return _mm256_castsi256_ps(_mm256_setr_epi32(m[0] ? -1 : 0, m[1] ? -1 : 0, m[2] ? -1 : 0, m[3] ? -1 : 0, m[4] ? -1 : 0,
                                                     m[5] ? -1 : 0, m[6] ? -1 : 0, m[7] ? -1 : 0));
    };
    const auto any = [](const bool* m) { return m[0] || m[1] || m[2] || m[3] || m[4] || m[5] || m[6] || m[7]; };
    const __m256 decayNow = _mm256_load_ps(b.decayNow), decayOld = _mm256_load_ps(b.decayOld);
    const __m256 dampingNow = _mm256_load_ps(b.dampingNow), dampingOld = _mm256_load_ps(b.dampingOld);
    const __m256 keepNow = _mm256_sub_ps(oneV, dampingNow);
    const __m256 lineMoves = moves(b.lineMoves), tapMoves = moves(b.tapMoves + 1), dampingMoves = moves(b.dampingMoves);
    const bool lineFades = kFade && any(b.lineMoves), tapFades = kFade && any(b.tapMoves + 1),
               dampingFades = kFade && any(b.dampingMoves), reflectionFades = kFade && b.tapMoves[0];
    __m256 state = _mm256_load_ps(b.state);
    uint32_t earlyW = b.earlyW, refW = b.refW, apW[2] = {b.apW[0], b.apW[1]}, lineW[kLines];
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
        lineW[k] = b.lineW[k];
    const bool dry = dryGain != 0.0f;
    const __m256 dryV = _mm256_set1_ps(dryGain);
    const __m256 normSteady = _mm256_set1_ps(b.normalisation.current), gainSteady = _mm256_set1_ps(b.reverbGain.current);
    const LineRotation rotationSteady = lineRotation(b.rotation.current);
    for (uint32_t f0 = 0; f0 < frames; f0 += 8) {
        const __m256 iV = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(int(f0)), reverse));
        const __m256 restV = _mm256_sub_ps(nV, iV);
        // 1. The input into the early line.
        earlyW -= 8;
        ringStore(b.early, b.earlyMask, earlyW, _mm256_permutevar8x32_ps(_mm256_loadu_ps(b.mono + f0), reverse));
        // 2. The reflections: tap 0, the two allpasses, the reflections line and its seven taps.
        __m256 e = ringLoad(b.early, b.earlyMask, earlyW + b.tapNow[0]);
        if (reflectionFades)
            e = fade(iV, restV, e, ringLoad(b.early, b.earlyMask, earlyW + b.tapOld[0]));
        e = _mm256_mul_ps(e, ramp(b.reflectionsGain, iV, restV));
        #pragma GCC unroll 8
        for (int j = 0; j < 2; ++j) {
            apW[j] -= 8;
            const __m256 v = _mm256_sub_ps(ringLoad(b.ap[j], b.apMask[j], apW[j] + b.apDelay[j]), _mm256_mul_ps(allpass, e));
            ringStore(b.ap[j], b.apMask[j], apW[j], _mm256_add_ps(e, _mm256_mul_ps(allpass, v)));
            e = v;
        }
        refW -= 8;
        ringStore(b.ref, b.refMask, refW, e);
        __m256 taps[8];
        taps[0] = e;
        #pragma GCC unroll 8
        for (int j = 0; j < 7; ++j)
            taps[1 + j] = ringLoad(b.ref, b.refMask, refW + b.refDelay[j]);
        // 3. The lines' taps and inputs for the eight frames, turned into one vector of the lines
        // a frame (row j is frame 7 - j), and the ramps' values a frame.
        __m256 in[kLines], input[kLines], inOld[kLines], inputOld[kLines];
        #pragma GCC unroll 8
        for (int k = 0; k < kLines; ++k) {
            lineW[k] -= 8;
            in[k] = ringLoad(b.line[k], b.lineMask[k], lineW[k] + b.lineNow[k]);
            input[k] = ringLoad(b.early, b.earlyMask, earlyW + b.tapNow[k + 1]);
        }
        transpose8(in);
        transpose8(input);
        if (lineFades) {
            #pragma GCC unroll 8
            for (int k = 0; k < kLines; ++k)
                inOld[k] = ringLoad(b.line[k], b.lineMask[k], lineW[k] + b.lineOld[k]);
            transpose8(inOld);
        }
        if (tapFades) {
            #pragma GCC unroll 8
            for (int k = 0; k < kLines; ++k)
                inputOld[k] = ringLoad(b.early, b.earlyMask, earlyW + b.tapOld[k + 1]);
            transpose8(inputOld);
        }
        alignas(32) float norm[8], gain[8], t[8];
        if (kFade) {
            _mm256_store_ps(norm, ramp(b.normalisation, iV, restV));
            _mm256_store_ps(gain, ramp(b.reverbGain, iV, restV));
            _mm256_store_ps(t, ramp(b.rotation, iV, restV));
        }
        // 4. Frame by frame: decay and input, damping, rotations; each line's result goes to the
        // next line's ring.
        __m256 written[kLines];
        #pragma GCC unroll 8
        for (int f = 0; f < 8; ++f) {
            const int j = 7 - f;
            const __m256 iF = _mm256_set1_ps(float(f0 + uint32_t(f))), restF = _mm256_sub_ps(nV, iF);
            __m256 x = _mm256_mul_ps(in[j], decayNow);
            if (lineFades)
                x = pick(lineMoves, fade(iF, restF, x, _mm256_mul_ps(inOld[j], decayOld)), x);
            __m256 early = input[j];
            if (tapFades)
                early = pick(tapMoves, fade(iF, restF, early, inputOld[j]), early);
            // A block whose values stand still has one of each for all its frames.
            const __m256 normF = kFade ? _mm256_set1_ps(norm[j]) : normSteady, gainF = kFade ? _mm256_set1_ps(gain[j]) : gainSteady;
            const __m256 y = _mm256_mul_ps(normF, _mm256_add_ps(x, _mm256_mul_ps(gainF, early)));
            __m256 c = dampingNow, keep = keepNow;
            if (dampingFades) {
                c = pick(dampingMoves, fade(iF, restF, c, dampingOld), c);
                keep = _mm256_sub_ps(oneV, c);
            }
            state = _mm256_add_ps(_mm256_mul_ps(c, y), _mm256_mul_ps(keep, state));
            written[j] = _mm256_permutevar8x32_ps(rotateLines(state, kFade ? lineRotation(t[j]) : rotationSteady), nextLine);
        }
        transpose8(written);
        #pragma GCC unroll 8
        for (int k = 0; k < kLines; ++k)
            ringStore(b.line[k], b.lineMask[k], lineW[k], written[k]);
        // 5. Into the two channels: the dry part, then each tap with its line's output.
        float* dst = out + size_t(f0) * 2;
        const __m256 a = _mm256_loadu_ps(dst), c = _mm256_loadu_ps(dst + 8);
        const __m256i fromPairs = _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0);
        __m256 left = _mm256_setzero_ps(), right = _mm256_setzero_ps();
        if (dry) {
            left = _mm256_mul_ps(dryV, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0)), fromPairs));
            right = _mm256_mul_ps(dryV, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1)), fromPairs));
        }
        #pragma GCC unroll 8
        for (int k = 0; k < kLines; k += 2) {
            left = _mm256_add_ps(left, _mm256_add_ps(taps[k], ringLoad(b.line[k], b.lineMask[k], lineW[k] + b.lineOut[k])));
            right = _mm256_add_ps(right,
                                  _mm256_add_ps(taps[k + 1], ringLoad(b.line[k + 1], b.lineMask[k + 1], lineW[k + 1] + b.lineOut[k + 1])));
        }
        left = _mm256_permutevar8x32_ps(left, reverse);
        right = _mm256_permutevar8x32_ps(right, reverse);
        const __m256 low = _mm256_unpacklo_ps(left, right), high = _mm256_unpackhi_ps(left, right);
        _mm256_storeu_ps(dst, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(dst + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    b.earlyW = earlyW & b.earlyMask;
    b.refW = refW & b.refMask;
    #pragma GCC unroll 8
    for (int j = 0; j < 2; ++j)
        b.apW[j] = apW[j] & b.apMask[j];
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
        b.lineW[k] = lineW[k] & b.lineMask[k];
    _mm256_store_ps(b.state, state);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

// Whether the eight-frame path can run this block: a stereo block of whole eights on a processor
// with AVX2 (and the vector paths on), each tap at least eight samples back and eight short of
// its ring's length.
bool SfxReverbEngine::fitsEight(uint32_t frames, int channels, uint32_t mask) const
{
    if (channels != 2 || (mask & 3u) != 3u || frames % 8 != 0 || !reverbLanesEnabled())
        return false;
    const auto fits = [](int delay, const SfxRing& r) { return delay >= 8 && uint32_t(delay) + 8u <= r.mask + 1u; };
    for (const SfxTap& t : taps_)
        if (!fits(t.delay, early_) || !fits(t.previousDelay, early_))
            return false;
    for (int j = 0; j < 2; ++j)
        if (!fits(allpassDelay_[j], allpass_[j]))
            return false;
    for (int d : reflectionDelay_)
        if (!fits(d, reflections_))
            return false;
    for (const SfxLateLine& l : late_)
        if (!fits(l.tap.delay, l.ring) || !fits(l.tap.previousDelay, l.ring) || !fits(l.outputDelay, l.ring))
            return false;
    return true;
}

// The block's state into the eight-frame path's record, the block, and the indices and states
// back.
void SfxReverbEngine::runEight(float* out, uint32_t frames, float dryGain)
{
    EightFrameBlock b;
    const auto ramp = [](const SfxRamp& r) { return RampNow{r.current, r.previous, r.changed}; };
    b.mono = mono_;
    b.early = early_.v;
    b.earlyMask = early_.mask;
    b.earlyW = early_.write;
    for (int j = 0; j < 9; ++j) {
        b.tapNow[j] = uint32_t(taps_[j].delay);
        b.tapOld[j] = uint32_t(taps_[j].previousDelay);
        b.tapMoves[j] = taps_[j].changed;
    }
    for (int j = 0; j < 2; ++j) {
        b.ap[j] = allpass_[j].v;
        b.apMask[j] = allpass_[j].mask;
        b.apW[j] = allpass_[j].write;
        b.apDelay[j] = uint32_t(allpassDelay_[j]);
    }
    b.ref = reflections_.v;
    b.refMask = reflections_.mask;
    b.refW = reflections_.write;
    for (int j = 0; j < 7; ++j)
        b.refDelay[j] = uint32_t(reflectionDelay_[j]);
    for (int k = 0; k < kLines; ++k) {
        const SfxLateLine& l = late_[k];
        b.line[k] = l.ring.v;
        b.lineMask[k] = l.ring.mask;
        b.lineW[k] = l.ring.write;
        b.lineNow[k] = uint32_t(l.tap.delay);
        b.lineOld[k] = uint32_t(l.tap.previousDelay);
        b.lineOut[k] = uint32_t(l.outputDelay);
        b.lineMoves[k] = l.tap.changed;
        b.decayNow[k] = l.decay.current;
        b.decayOld[k] = l.decay.previous;
        b.dampingNow[k] = l.damping.current;
        b.dampingOld[k] = l.damping.previous;
        b.dampingMoves[k] = l.damping.changed;
        b.state[k] = l.state;
    }
    b.reflectionsGain = ramp(reflectionsGain_);
    b.normalisation = ramp(normalisation_);
    b.reverbGain = ramp(reverbGain_);
    b.rotation = ramp(rotation_);
    (ramping_ ? runEightFrames<true> : runEightFrames<false>)(b, out, frames, dryGain);
    early_.write = b.earlyW;
    reflections_.write = b.refW;
    for (int j = 0; j < 2; ++j)
        allpass_[j].write = b.apW[j];
    for (int k = 0; k < kLines; ++k) {
        late_[k].ring.write = b.lineW[k];
        late_[k].state = b.state[k];
    }
}

void SfxReverbEngine::process(float* out, uint32_t frames, int channels, uint32_t mask,
                              float dryGain)
{
    // 1. mono sum of the offset input; 2. block set-up; 3. the input filters; 4. per frame the
    // reflections, the late network and the outputs.
    float* const mono = mono_;
    if (channels == 2) {
        for (uint32_t f = reverbLanesEnabled() ? monoOfStereoAvx2(out, mono, frames) : 0; f < frames; ++f)
            mono[f] = (0.0f + out[2 * f]) + out[2 * f + 1];
    } else {
        for (uint32_t f = 0; f < frames; ++f) {
            const float* frame = out + size_t(f) * size_t(channels);
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            mono[f] = sum;
        }
    }
    // Then the block's moves are found and the counter of samples written since the last clear kept
    // (saturating), so a reset zeroes no more than was written.
    beginBlock();
    written_ = written_ + frames < written_ ? ~0u : written_ + frames;
    const float n = float(frames);
    filterInput(frames, n);
    if (fitsEight(frames, channels, mask))
        runEight(out, frames, dryGain);
    else if (ramping_)
        runFrames(out, frames, channels, mask, dryGain);
    else
        runSteady(out, frames, channels, mask, dryGain);
    // After the block every tap's old delay is its new one: the next block starts settled.
    for (SfxTap& tap : taps_)
        tap.previousDelay = tap.delay;
    for (SfxLateLine& l : late_)
        l.tap.previousDelay = l.tap.delay;
}

// ---- unit ----

// Sets every derived value from the current properties; used once at creation. The decay is set
// twice: after the density changes the lines' lengths it depends on.
void DSPSfxReverb::applyAll()
{
    SfxReverbEngine& e = engine;
    e.setReflectionsGain(current.room, current.reflections);
    e.setRoomHF(current.roomHF, current.hfReference);
    e.setDecay(current.decayTime, current.decayHFRatio, current.hfReference);
    e.setReflectionsDelay(current.reflectionsDelay);
    e.setReverbDelay(current.reflectionsDelay, current.reverbDelay);
    e.setDiffusion(current.diffusion);
    e.setDensity(current.density);
    e.setDecay(current.decayTime, current.decayHFRatio, current.hfReference);
    e.setReverbGain(current.room, current.reverb);
    e.setShelf(currentLF.roomLF, currentLF.lfReference);
}

// Copies each pending field that differs and reruns what derives from it, in record order.
// Runs on the mixer's side at the next update after a set (requested by sfxSet). Parameters are
// stored as atomics by any thread; here they are copied into the current record, and what depends
// on them is worked out again: gains after decay and density, as the late gain depends on both.
Result DSPSfxReverb::update()
{
    // 1. Each pending value that differs is taken, noting which derived values it touches.
    float p[kParams];
    for (int i = 1; i < kParams; ++i)
        p[i] = pending[i].load(std::memory_order_relaxed);
    bool gains = false, decay = false, roomHF = false, delays = false, shelf = false;
    auto takeInt = [&](int& field, float v, bool& flag) {
        if (field != int(v)) {
            field = int(v);
            flag = true;
        }
    };
    auto takeFloat = [&](float& field, float v, bool& flag) {
        if (field != v) {
            field = v;
            flag = true;
        }
    };
    takeInt(current.room, p[SFX_ROOM], gains);
    takeInt(current.roomHF, p[SFX_ROOM_HF], roomHF);
    bool unused = false;
    takeFloat(current.roomRolloffFactor, p[SFX_ROOM_ROLLOFF], unused);
    takeFloat(current.decayTime, std::min(std::max(p[SFX_DECAY_TIME], 0.1f), 10000.0f), decay);
    takeFloat(current.decayHFRatio, p[SFX_DECAY_HF_RATIO], decay);
    takeInt(current.reflections, p[SFX_REFLECTIONS], gains);
    takeFloat(current.reflectionsDelay, p[SFX_REFLECTIONS_DELAY], delays);
    takeInt(current.reverb, p[SFX_REVERB], gains);
    takeFloat(current.reverbDelay, p[SFX_REVERB_DELAY], delays);
    bool diffusion = false, density = false;
    takeFloat(current.diffusion, p[SFX_DIFFUSION], diffusion);
    takeFloat(current.density, p[SFX_DENSITY], density);
    bool reference = false;
    takeFloat(current.hfReference, p[SFX_HF_REFERENCE], reference);
    // The HF reference is the frequency of both the input's HF loss and the decay's HF ratio.
    roomHF = roomHF || reference;
    decay = decay || reference;
    takeInt(currentLF.roomLF, p[SFX_ROOM_LF], shelf);
    takeFloat(currentLF.lfReference, p[SFX_LF_REFERENCE], shelf);

    // 2. The derived values worked out again, each once: the lines' lengths (density) before the
    // decay that depends on them, the decay before the gains.
    if (roomHF)
        engine.setRoomHF(current.roomHF, current.hfReference);
    if (delays) {
        engine.setReflectionsDelay(current.reflectionsDelay);
        engine.setReverbDelay(current.reflectionsDelay, current.reverbDelay);
    }
    if (diffusion)
        engine.setDiffusion(current.diffusion);
    if (density)
        engine.setDensity(current.density);
    if (decay || density)
        engine.setDecay(current.decayTime, current.decayHFRatio, current.hfReference);
    if (gains || decay || density) {
        engine.setReflectionsGain(current.room, current.reflections);
        engine.setReverbGain(current.room, current.reverb);
    }
    if (shelf)
        engine.setShelf(currentLF.roomLF, currentLF.lfReference);
    publish();
    return RESULT_OK;
}

// What getParameter reports: the values the update has taken, not the pending ones.
void DSPSfxReverb::publish()
{
    const SfxReverbProperties& c = current;
    const float v[kParams] = {0,
                              float(c.room),
                              float(c.roomHF),
                              c.roomRolloffFactor,
                              c.decayTime,
                              c.decayHFRatio,
                              float(c.reflections),
                              c.reflectionsDelay,
                              float(c.reverb),
                              c.reverbDelay,
                              c.diffusion,
                              c.density,
                              c.hfReference,
                              float(currentLF.roomLF),
                              currentLF.lfReference};
    for (int i = 1; i < kParams; ++i)
        applied[i].store(v[i], std::memory_order_relaxed);
}

namespace {

// The DSP block length of the unit's system (1024 without one), the mono buffer's first size.
uint32_t systemBlockLength(DSPState* s)
{
    uint32_t length = 0;
    if (s && s->instance && s->instance->system)
        s->instance->system->getDSPBufferSize(&length, nullptr);
    return length ? length : 1024u;
}

// Creates the engine at the unit's rate with its rings and mono buffer, then the defaults.
Result sfxCreate(DSPState* s)
{
    DSPSfxReverb* e = buildEffect<DSPSfxReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->rate = effectOutputRate(s);
    Result r = e->engine.init(e->rate);
    if (r == RESULT_OK)
        r = e->engine.sizeMono(systemBlockLength(s));
    if (r != RESULT_OK)
        return r;
    if ((r = applyDefaults(s)) != RESULT_OK)
        return r;
    e->current = {};
    e->currentLF = {};
    e->update();
    e->applyAll();
    return RESULT_OK;
}

Result sfxRelease(DSPState* s)
{
    if (DSPSfxReverb* e = effectOf<DSPSfxReverb>(s))
        e->engine.release();
    return RESULT_OK;
}

// The mono buffer follows the length of the blocks read last (the system's block length
// before the first read).
Result sfxReset(DSPState* s)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    if (!e)
        return RESULT_OK;
    Result r = e->engine.sizeMono(e->lastBlock ? e->lastBlock : systemBlockLength(s));
    e->engine.clear();
    return r;
}

Result sfxUpdate(DSPState* s)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    return e ? e->update() : RESULT_OK;
}

// The selected speakers get the reverb; a mask that selects none passes the block through dry
// and resets the engine once when it was selected before, so no stale tail plays on later.
Result sfxRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    uint32_t mask = effectSpeakerMask(s);
    if (!presentMask(mask, channels)) {
        e->lastBlock = frames;
        copyBlock(in, out, frames, channels);
        Result r = RESULT_OK;
        if (presentMask(e->maskMemo, channels)) {
            e->maskMemo = mask;
            r = sfxReset(s);
        }
        return r;
    }
    e->maskMemo = mask;
    e->lastBlock = frames;
    const size_t width = size_t(channels);
    // A tiny offset, up and down on alternate frames, keeps the filters' states out of denormals
    // without a DC shift.
    uint32_t f = width == 2 && reverbLanesEnabled() ? offsetStereoAvx2(in, out, frames, kOffset) : 0;
    if (width == 2) // two stereo frames, one offset up and one down, as four lanes
        for (; f + 2 <= frames; f += 2)
            for (size_t i = 0; i < 4; ++i)
                out[2 * f + i] = in[2 * f + i] + (i < 2 ? kOffset : -kOffset);
    for (; f < frames; ++f) {
        float offset = (f & 1) ? -kOffset : kOffset;
        for (size_t c = 0; c < width; ++c)
            out[f * width + c] = in[f * width + c] + offset;
    }
    if (!e->engine.monoReady())
        return RESULT_OK; // a failed reset left no mono buffer: the block passes dry
    // A block longer than the mono buffer runs as several blocks of its length.
    const float dry = e->dryGain.load();
    for (uint32_t at = 0; at < frames;) {
        uint32_t n = std::min(frames - at, e->engine.monoFrames());
        e->engine.process(out + at * width, n, channels, mask, dry);
        at += n;
    }
    copyUnselected(in, out, frames, channels, mask);
    return RESULT_OK;
}

// The dry level is applied at once; the rest waits for the mixer's update so a property set is
// taken whole at a block boundary. Millibel parameters are rounded to whole values.
Result sfxSet(DSPState* s, int index, float value)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index < 0 || index >= kParams)
        return ERR_INVALID_PARAM;
    if (index == SFX_DRY) {
        e->dryLevel.store(value);
        e->dryGain.store(mBGain(value));
        return RESULT_OK;
    }
    e->pending[index].store(isIntegerParam(index) ? std::round(value) : value, std::memory_order_relaxed);
    if (!s->instance->system)
        return RESULT_OK; // no mixer to run the update: applied by create
    return s->instance->requestUpdate();
}

// The value and its text (an integer for millibel parameters), cut to 16 characters.
Result sfxGet(DSPState* s, int index, float* value, char* text)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    if (index < 0 || index >= kParams)
        return ERR_INVALID_PARAM;
    const float v = index == SFX_DRY ? e->dryLevel.load() : e->applied[index].load(std::memory_order_relaxed);
    if (value)
        *value = v;
    if (text) {
        char buffer[64];
        if (isIntegerParam(index))
            std::snprintf(buffer, sizeof(buffer), "%d", int(v));
        else
            std::snprintf(buffer, sizeof(buffer), "%f", double(v));
        SONO_strncpy(text, buffer, 16);
        text[15] = 0;
    }
    return RESULT_OK;
}

Result sfxMemory(DSPState* s, MemoryTracker* tracker)
{
    DSPSfxReverb* e = effectOf<DSPSfxReverb>(s);
    return e ? countBufferOnce(e->counted, tracker, e->engine.memoryUsed()) : RESULT_OK;
}

} // namespace

// The unit's description: type 18, fifteen parameters.
const DSPDescription* sfxReverbDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SFX Reverb", 18, gSfxReverbParams, kParams, effectObjectSize<DSPSfxReverb>());
        x.create = sfxCreate;
        x.release = sfxRelease;
        x.reset = sfxReset;
        x.read = sfxRead;
        x.setParameter = sfxSet;
        x.getParameter = sfxGet;
        x.getMemoryUsed = sfxMemory;
        x.update = sfxUpdate;
        return x;
    }();
    return &d;
}

} // namespace SONO
