// The pitch shifter effect: a phase vocoder that changes pitch without changing duration.
#include "audio/dsp/effects/PitchShift.h"
#include "audio/core/system/SystemI.h"

#include <kiss_fft.h>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

// min, max, default, name, unit, description of each parameter, in index order.
DSPParameterDesc gPitchShiftParams[] = {
    {0.5f, 2.0f, 1.0f, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change the "
     "pitch."},
    {256.0f, 4096.0f, 1024.0f, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This effect "
     "is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1.0f, 32.0f, 4.0f, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a factor of "
     "2 doubles the CPU usage."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as sono's default output polyphony, 1 = mono, 2 = stereo etc.  "
     "See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "frames are interleaved float pairs");

// The first half of a 1024-point Hann window, which every size's window is read from.
const float* hannHalf()
{
    static const struct Table {
        float v[513];
        Table()
        {
            for (int i = 0; i <= 512; ++i)
                v[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 1024.0));
        }
    } table;
    return table.v;
}

// The transform size a value asks for: the smallest power of two from 256 to 4096 at or above it.
int storedFFTSize(float value)
{
    if (value > 4096.0f)
        return 4096;
    for (int n = 256; n < 4096; n *= 2)
        if (float(n) >= value)
            return n;
    return 4096;
}

// Phase of a bin, with exact answers on the axes (0 on the real axis whatever its sign).
float binPhase(float re, float im)
{
    if (im == 0.0f)
        return 0.0f;
    if (re == 0.0f)
        return im > 0.0f ? kPi / 2.0f : -kPi / 2.0f;
    return std::atan2(im, re);
}

Result pitchRelease(DSPState* s);

Result pitchSetParameter(DSPState* s, int index, float value);

// The channel array is made before the defaults go in, so that the default FFT size builds
// its window and transforms: in the other order the size would find no array and leave the
// window empty.
Result pitchCreate(DSPState* s)
{
    DSPPitchShift* e = buildEffect<DSPPitchShift>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    e->cosTable.fill();
    e->pitch.store(1.0f);
    e->overlap = DSPPitchShift::kOverlap;
    e->outputRate = effectOutputRate(s);
    e->channelCount = effectOutputChannels(s);
    e->channelBytes = uint32_t(sizeof(PitchShiftChannel)) * uint32_t(e->channelCount);
    e->channels = static_cast<PitchShiftChannel*>(allocEffectBuffer(e->channelBytes));
    if (!e->channels)
        return ERR_MEMORY;
    e->resetChannels();
    Result r = applyDefaults(s);
    if (r != RESULT_OK)
        pitchRelease(s);
    return r;
}

Result pitchRelease(DSPState* s)
{
    if (DSPPitchShift* e = effectOf<DSPPitchShift>(s)) {
        void* raw = e->channels;
        freeEffectBuffer(raw);
        e->channels = nullptr;
        e->channelBytes = 0;
    }
    return RESULT_OK;
}

Result pitchReset(DSPState* s)
{
    if (DSPPitchShift* e = effectOf<DSPPitchShift>(s))
        e->resetChannels();
    return RESULT_OK;
}

// Runs on the mixer thread: each selected channel through its own vocoder state; a block wider
// than the channel array, or with no transform (out of memory), passes through.
Result pitchRead(DSPState* s, float* in, float* out, uint32_t frames, int channels, int)
{
    DSPPitchShift* e = effectOf<DSPPitchShift>(s);
    if (!in || !out || !e || channels <= 0)
        return RESULT_OK;
    const uint32_t mask = presentMask(effectSpeakerMask(s), channels);
    if (!e->channels || channels > e->channelCount || !mask || e->fftSize == 0) {
        copyBlock(in, out, frames, channels);
        return RESULT_OK;
    }
    for (int c = 0; c < channels; ++c) {
        if (mask & (1u << c))
            e->processBlock(e->channels[c], in + c, out + c, frames, channels);
        else
            for (uint32_t f = 0; f < frames; ++f)
                out[size_t(f) * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)];
    }
    return RESULT_OK;
}

// Steps, under the DSP lock when the size, the overlap or a fixed channel count changes:
//   1. store the value;
//   2. a new size rebuilds transforms and window and clears every channel;
//   3. a new channel count makes a new, cleared channel array;
//   4. a new pitch makes every channel clear its phases at its next block.
Result pitchSetParameter(DSPState* s, int index, float value)
{
    DSPPitchShift* e = effectOf<DSPPitchShift>(s);
    if (!e)
        return ERR_INVALID_PARAM;
    const int size = index == DSPPitchShift::FFT_SIZE ? storedFFTSize(value) : e->fftSize;
    const int max = index == DSPPitchShift::MAX_CHANNELS ? int(value) : e->maxChannels;
    const bool sizeChanged = size != e->fftSize;
    const int count = max != 0 ? max : effectOutputChannels(s);
    // Any change of the channel count replaces the array the mixer reads, a count that
    // follows the output's (setting 0) too: the lock covers every such change.
    SystemI* system = s->instance->system;
    const bool lock = system && (sizeChanged || count != e->channelCount || !e->channels);
    if (lock)
        system->lockDSP();
    const float oldPitch = e->pitch.load();
    if (index == DSPPitchShift::PITCH)
        e->pitch.store(value == 0.0f ? 1.0f : value);
    e->maxChannels = max;
    if (lock || !system)
        e->outputRate = effectOutputRate(s);
    Result r = RESULT_OK;
    if (sizeChanged) {
        if (!e->channels) {
            r = ERR_INVALID_HANDLE;
        } else {
            e->fftSize = size;
            e->log2Size = 0;
            for (int n = size; n > 1; n >>= 1)
                ++e->log2Size;
            if (!e->buildTransforms()) {
                e->fftSize = 0; // the read passes blocks through
                r = ERR_MEMORY;
            } else {
                e->buildWindow();
                e->resetChannels();
            }
        }
    }
    if (r == RESULT_OK && (count != e->channelCount || !e->channels)) {
        void* raw = e->channels;
        freeEffectBuffer(raw);
        e->channelCount = 0;
        e->channelBytes = uint32_t(sizeof(PitchShiftChannel)) * uint32_t(count);
        e->channels = static_cast<PitchShiftChannel*>(allocEffectBuffer(e->channelBytes));
        if (!e->channels) {
            e->channelBytes = 0;
            r = ERR_MEMORY;
        } else {
            e->channelCount = count;
            e->resetChannels();
        }
    }
    if (e->pitch.load() != oldPitch)
        e->pitchSerial.fetch_add(1, std::memory_order_release);
    if (lock)
        system->unlockDSP();
    return r;
}

Result pitchGetParameter(DSPState* s, int index, float* value, char* text)
{
    DSPPitchShift* e = effectOf<DSPPitchShift>(s);
    if (!e)
        return RESULT_OK;
    float v = 0.0f;
    switch (index) {
    case DSPPitchShift::PITCH:
        v = e->pitch.load();
        effectValueText(text, v);
        break;
    case DSPPitchShift::FFT_SIZE: v = float(e->fftSize); break;
    case DSPPitchShift::OVERLAP: v = float(e->overlap); break;
    case DSPPitchShift::MAX_CHANNELS: v = float(e->maxChannels); break;
    default: return RESULT_OK;
    }
    if (index != DSPPitchShift::PITCH && text)
        std::snprintf(text, 16, "%d", int(v));
    if (value)
        *value = v;
    return RESULT_OK;
}

Result pitchMemoryUsed(DSPState* s, MemoryTracker* tracker)
{
    DSPPitchShift* e = effectOf<DSPPitchShift>(s);
    return e ? countBufferOnce(e->counted, tracker, e->channels ? e->channelBytes : 0) : RESULT_OK;
}

} // namespace

// Both transforms live in the unit's own memory (kConfigBytes each): nothing is allocated per block.
bool DSPPitchShift::buildTransforms()
{
    size_t a = kConfigBytes, b = kConfigBytes;
    return kiss_fft_alloc(fftSize, 0, forward, &a) && kiss_fft_alloc(fftSize, 1, inverse, &b);
}

// Hann from the 1024-point half table: read between entries for other sizes, mirrored above
// its middle; scaled so that analysis and synthesis windows together divide by N and by what
// squared Hann windows overlap-add to at hop N / O (3 O / 8): pitch 1 then gives the input
// back at its own level, not 1.5 times it.
void DSPPitchShift::buildWindow()
{
    const float* t = hannHalf();
    const float scale = 1.0f / std::sqrt(float(fftSize) * 0.375f * float(overlap));
    for (int i = 0; i < fftSize; ++i) {
        float v = float(i) * 1024.0f / float(fftSize);
        float w;
        if (v <= 512.0f) {
            const int k = int(v);
            const float f = v - float(k);
            w = f == 0.0f ? t[k] : t[k] + (t[k + 1] - t[k]) * f;
        } else {
            v = 1024.0f - v;
            const int k = int(v);
            const float f = v - float(k);
            w = (f == 0.0f || k == 0) ? t[k] : t[k] + (t[k - 1] - t[k]) * f;
        }
        window[i] = w * scale;
    }
}

void DSPPitchShift::resetChannels()
{
    // A channel that never ran (position 0) still holds the zeros it was allocated or cleared
    // with: skipping it leaves a new array's 90 KB per channel untouched at create.
    if (channels)
        for (int c = 0; c < channelCount; ++c) {
            if (channels[c].position != 0)
                std::memset(static_cast<void*>(&channels[c]), 0, sizeof(PitchShiftChannel));
            channels[c].pitchSeen = pitchSerial.load(std::memory_order_acquire);
        }
    std::memset(frame, 0, sizeof frame);
    std::memset(spectrum, 0, sizeof spectrum);
}

void DSPPitchShift::processBlock(PitchShiftChannel& c, const float* in, float* out, uint32_t frames, int stride)
{
    // Silence gate: a quiet block passes as zeros and leaves the channel as it was.
    float level = 0.0f;
    for (uint32_t f = 0; f < frames; ++f)
        level += std::fabs(in[size_t(f) * size_t(stride)]);
    if (level < 0.001f) {
        for (uint32_t f = 0; f < frames; ++f)
            out[size_t(f) * size_t(stride)] = 0.0f;
        return;
    }
    // The output runs latency frames behind the input: one transform less one hop, so a hop's worth
    // of output is ready each time the input window fills.
    const int latency = fftSize - fftSize / overlap;
    if (c.position == 0)
        c.position = latency;
    const uint32_t serial = pitchSerial.load(std::memory_order_acquire);
    // A new pitch forgets the phase history, which belongs to the old ratio.
    if (c.pitchSeen != serial) {
        std::memset(c.lastPhase, 0, sizeof c.lastPhase);
        std::memset(c.sumPhase, 0, sizeof c.sumPhase);
        c.pitchSeen = serial;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        c.input[c.position] = in[size_t(f) * size_t(stride)];
        out[size_t(f) * size_t(stride)] = c.output[c.position - latency];
        if (++c.position >= fftSize) {
            runFrame(c);
            c.position = latency;
        }
    }
}

// One hop: analysis, the bins moved by the pitch, synthesis and overlap-add.
void DSPPitchShift::runFrame(PitchShiftChannel& c)
{
    const int n = fftSize, half = n / 2, step = n / overlap;
    const float binWidth = float(outputRate) / float(n);
    const float expected = kTwoPi * float(step) / float(n);
    const float ratio = pitch.load();

    // Analysis: the windowed input hop through the forward transform.
    for (int k = 0; k < n; ++k) {
        frame[2 * k] = c.input[k] * window[k];
        frame[2 * k + 1] = 0.0f;
    }
    kiss_fft(reinterpret_cast<kiss_fft_cfg>(forward), reinterpret_cast<const kiss_fft_cpx*>(frame),
             reinterpret_cast<kiss_fft_cpx*>(spectrum));

    // Each bin's true frequency from its phase advance since the last hop, less the advance its own
    // centre frequency would give, wrapped into -pi..pi.
    for (int k = 0; k <= half; ++k) {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float phase = binPhase(re, im);
        float d = phase - c.lastPhase[k];
        c.lastPhase[k] = phase;
        d -= float(k) * expected;
        int q = int(d / kPi);
        q += q >= 0 ? (q & 1) : -(q & 1);
        d -= kPi * float(q);
        analysisFrequency[k] = float(k) * binWidth + d * float(overlap) * binWidth / kTwoPi;
        analysisMagnitude[k] = 2.0f * std::sqrt(re * re + im * im);
    }

    std::fill_n(synthesisMagnitude, n, 0.0f);
    std::fill_n(synthesisFrequency, n, 0.0f);
    // Shift: each bin's magnitude moves to bin k x ratio (bins past Nyquist are dropped), carrying its
    // frequency scaled by the ratio.
    for (int k = 0; k <= half; ++k) {
        const int j = int(float(k) * ratio);
        if (j <= half) {
            synthesisMagnitude[j] += analysisMagnitude[k];
            synthesisFrequency[j] = analysisFrequency[k] * ratio;
        }
    }

    // Synthesis: each bin's phase advances by its new frequency, the spectrum is rebuilt from
    // magnitude and phase (the upper half left at zero) and transformed back.
    for (int k = 0; k <= half; ++k) {
        const float d = (synthesisFrequency[k] - float(k) * binWidth) / binWidth * kTwoPi / float(overlap) +
                        float(k) * expected;
        float& phase = c.sumPhase[k];
        phase += d;
        if (phase > kPi || phase < -kPi)
            phase -= kTwoPi * float(int(phase / kTwoPi));
        const float cycles = phase / kTwoPi;
        frame[2 * k] = synthesisMagnitude[k] * cosTable.at(cycles);
        frame[2 * k + 1] = synthesisMagnitude[k] * cosTable.at(cycles - 0.25f);
    }
    std::memset(frame + 2 * (half + 1), 0, sizeof(float) * size_t(2 * (n - half - 1)));
    kiss_fft(reinterpret_cast<kiss_fft_cfg>(inverse), reinterpret_cast<const kiss_fft_cpx*>(frame),
             reinterpret_cast<kiss_fft_cpx*>(spectrum));

    // Overlap-add: the windowed result joins the accumulator; one hop of finished output is handed
    // out and both the accumulator and the input slide on by a hop.
    for (int k = 0; k < n; ++k)
        c.accum[k] += window[k] * spectrum[2 * k];
    std::memcpy(c.output, c.accum, sizeof(float) * size_t(step));
    std::memmove(c.accum, c.accum + step, sizeof(float) * size_t(n));
    std::memset(c.accum + n, 0, sizeof(float) * size_t(step));
    std::memmove(c.input, c.input + step, sizeof(float) * size_t(n - step));
}

// Type 11: four parameters.
const DSPDescription* pitchShiftDescription()
{
    static const DSPDescription d = [] {
        DSPDescription x;
        describeEffect(x, "SONO Pitch Shifter", 11, gPitchShiftParams, 4, effectObjectSize<DSPPitchShift>());
        x.create = pitchCreate;
        x.release = pitchRelease;
        x.reset = pitchReset;
        x.read = pitchRead;
        x.setParameter = pitchSetParameter;
        x.getParameter = pitchGetParameter;
        x.getMemoryUsed = pitchMemoryUsed;
        return x;
    }();
    return &d;
}

} // namespace SONO
