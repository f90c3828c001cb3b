#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/core/system/Plugin.h"
#include "audio/dsp/DSPI.h"

// What the built-in effects share: where an effect keeps its state inside the unit's
// allocation, the speaker-mask rule, parameter text and the denormal offset.
//
// The factory builds a plain DSPI at the start of an allocation of the description's object
// size, zero-filled. An effect's own state sits behind it at kEffectOffset; create builds it
// there and nothing destroys it, so effect state types must be trivially destructible.
// Values a caller sets are relaxed atomics the read loads once per block: set-parameter runs
// on the caller's thread while the mixer reads.
namespace SONO {

constexpr size_t kEffectOffset = (sizeof(DSPI) + 63) & ~size_t(63);
constexpr uint32_t kMemoryDSPBuffer = 0x4000; // memory-tracker type of effect buffers

// Tests and benchmarks: take the general channel-by-channel paths instead of the unrolled
// and vector ones. Read at the start of each block.
extern std::atomic<bool> gEffectsForceGeneralPath;

template <class T>
constexpr uint32_t effectObjectSize()
{
    static_assert(std::is_trivially_destructible_v<T>, "effect state is never destroyed");
    static_assert(alignof(T) <= 8, "the memory manager promises 8-byte alignment");
    return uint32_t(kEffectOffset + sizeof(T));
}

template <class T>
T* effectOf(DSPState* s)
{
    if (!s || !s->instance)
        return nullptr;
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(s->instance) + kEffectOffset));
}

template <class T>
T* buildEffect(DSPState* s)
{
    if (!s || !s->instance)
        return nullptr;
    return new (reinterpret_cast<char*>(s->instance) + kEffectOffset) T();
}

// The reset callback of an effect whose only running state is its per-channel filter history.
template <class T>
Result resetHistory(DSPState* s)
{
    if (T* e = effectOf<T>(s))
        for (auto& h : e->history)
            h = {};
    return RESULT_OK;
}

// A float shared between the caller's thread and the mixer.
struct SharedFloat {
    std::atomic<float> v{0.0f};
    float load() const { return v.load(std::memory_order_relaxed); }
    void store(float x) { v.store(x, std::memory_order_relaxed); }
};

// Clears the description, then fills what every built-in effect has.
void describeEffect(DSPDescription& d, const char* name, int type, DSPParameterDesc* params, int count,
                    uint32_t objectSize);

// The system's software output rate (48000 without a system).
int effectOutputRate(DSPState* s);
// The system's output channel count and its maximum input channel count (2 and 6 without a
// system).
int effectOutputChannels(DSPState* s);
int effectMaxInputChannels(DSPState* s);
uint32_t effectSpeakerMask(DSPState* s);

// Bits of the mask that select channels present in a block of `channels`.
inline uint32_t presentMask(uint32_t mask, int channels)
{
    uint32_t present = channels >= 16 ? 0xFFFFu : ((1u << (channels > 0 ? channels : 0)) - 1u);
    return mask & present;
}

void copyBlock(const float* in, float* out, uint32_t frames, int channels);
// Copies the channels whose bit is clear (all channels from the seventeenth on).
void copyUnselected(const float* in, float* out, uint32_t frames, int channels, uint32_t mask);

// "%.02f", at most 16 characters with the terminator.
void effectValueText(char* text, float value);

// A get-parameter's answer: the value and its text, where each is asked for (either may be null).
inline Result giveParameter(float v, float* value, char* text)
{
    if (value)
        *value = v;
    effectValueText(text, v);
    return RESULT_OK;
}

// Applies every row's default through the unit's set-parameter path, in index order.
Result applyDefaults(DSPState* s);

// The start of a filter's create: its state built at the output rate (member `rate`), then
// every parameter at its default. Null, with the reason in r, when either failed.
template <class T>
T* buildAtDefaults(DSPState* s, Result& r)
{
    T* e = buildEffect<T>(s);
    if (!e) {
        r = ERR_INVALID_PARAM;
        return nullptr;
    }
    e->rate = effectOutputRate(s);
    r = applyDefaults(s);
    return r == RESULT_OK ? e : nullptr;
}

// Added to each input sample of a recursive filter and negated after use, so that
// decaying history never reaches denormal range.
struct DenormalOffset {
    float v = 1e-20f;
};

// Shared callbacks.
Result nullStateCallback(DSPState*);
Result noMemoryUsed(DSPState*, MemoryTracker*);

// Delay lines and other buffers an effect sizes at run time: zero-filled, under the DSP-buffer
// memory type; null when memory runs out. freeEffectBuffer clears the pointer.
void* allocEffectBuffer(uint32_t bytes);
void freeEffectBuffer(void*& raw);

// The first 16-byte boundary inside an allocation made 16 bytes larger than needed.
template <class T>
T* alignedIn(void* raw)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

// The memory-use rule: with a tracker, adds `bytes` (when not 0) once per pass; without one,
// ends the pass.
Result countBufferOnce(bool& counted, MemoryTracker* tracker, uint32_t bytes);

// A quarter cosine of 8192 steps, entry i = cos(i * (pi/2) / 8192), read as a whole cycle of
// 32768 steps: at(p) is cos(2 pi p) for a phase p in cycles, any sign or size.
struct QuarterCosine {
    static constexpr int kSteps = 8192;
    float v[kSteps];
    void fill();
    // Quarters 0 to 3 read v[r], -v[8191 - r], -v[r], v[8191 - r] for r the step within the
    // quarter; done without branches, as the caller runs it once per frame.
    float at(float phase) const
    {
        int n = int(phase * 32768.0f);
        n = (n < 0 ? -n : n) & 32767;
        int q = n >> 13, r = n & 8191;
        float x = v[(q & 1) ? 8191 - r : r];
        return ((q + 1) & 2) ? -x : x;
    }
};

// An integer as float through the vector unit. The scalar conversion only writes the low lane
// and so waits for whatever last wrote the register, which chains the samples of a delay
// line's loop into one long dependency.
inline float intToFloat(int v)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_cvtepi32_ps(_mm_cvtsi32_si128(v)));
#else
    return float(v);
#endif
}

// Truncates a scaled sample into the 16-bit range; written as selects (a NaN takes the upper
// limit) so that it costs no branch in a delay line's loop.
inline int16_t saturate16(float x)
{
#if defined(__SSE2__)
    __m128 v = _mm_min_ss(_mm_set_ss(x), _mm_set_ss(32767.0f)); // the second operand when NaN
    v = _mm_max_ss(v, _mm_set_ss(-32768.0f));
    return int16_t(_mm_cvttss_si32(v));
#else
    x = x < 32767.0f ? x : 32767.0f;
    x = x > -32768.0f ? x : -32768.0f;
    return int16_t(int(x));
#endif
}

// Description functions of the effects built on this shape.
const DSPDescription* oscillatorDescription();
const DSPDescription* lowPassDescription();
const DSPDescription* itLowPassDescription();
const DSPDescription* lowPassSimpleDescription();
const DSPDescription* highPassDescription();
const DSPDescription* distortionDescription();
const DSPDescription* normalizeDescription();
const DSPDescription* paramEqDescription();
const DSPDescription* compressorDescription();
const DSPDescription* echoDescription();
const DSPDescription* delayDescription();
const DSPDescription* flangeDescription();
const DSPDescription* tremoloDescription();
const DSPDescription* chorusDescription();
const DSPDescription* itEchoDescription();
const DSPDescription* pitchShiftDescription();

} // namespace SONO
