// One effect over a file: the input is opened by a first system exactly as a played sound
// would be and decoded to float; a second, non-real-time system with no output runs at the
// input's rate and channel count and owns the effect unit, whose read is called directly.
#include "audio/api/SonoEffect.h"
#include "audio/api/Sono.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/FormatConverter.h"

#include <cmath>
#include <cstring>

namespace SONO {

namespace {

// Locks of a split sample are limited, so the input is read in pieces of 16 KiB; a block of the
// effect is at most 2^20 frames.
constexpr uint32_t kModeCreateSample = 0x40; // as the render command opens its input
constexpr uint32_t kUnitPCM = 2;
constexpr uint32_t kLockPiece = 16384; // what a sample split per channel locks at once
constexpr uint32_t kMostBlock = 1u << 20;

// Frees what it holds on every return path.
struct Held {
    System* probe = nullptr;
    System* effectSystem = nullptr;
    DSPI* unit = nullptr;
    float* input = nullptr;
    float* block = nullptr;
    ~Held()
    {
        if (unit)
            unit->release();
        if (input)
            SONO_FREE(input);
        if (block)
            SONO_FREE(block);
        if (effectSystem)
            effectSystem->release();
        if (probe)
            probe->release();
    }
};

// Names the stage that failed for the caller's error message and returns the result.
Result fail(Result r, const char* what, const char** stage)
{
    if (stage)
        *stage = what;
    return r;
}

// The whole sample as interleaved float.
Result decode(SoundI* sound, uint32_t frames, int channels, int format, float* out)
{
    // Bytes of the whole sample; each piece is converted from whole samples only.
    uint32_t total = samplesToBytes(frames, channels, format);
    uint32_t sampleBytes = uint32_t(formatBits(format) / 8);
    if (!sampleBytes)
        return ERR_FORMAT;
    uint32_t done = 0;
    while (done < total) {
        uint32_t want = total - done < kLockPiece ? total - done : kLockPiece;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        Result r = sound->lock(done, want, &p1, &p2, &l1, &l2);
        if (r != RESULT_OK)
            return r;
        uint32_t got = l1 / sampleBytes * sampleBytes;
        if (got)
            r = convertFormat(out + done / sampleBytes, FORMAT_PCMFLOAT, p1, format, got / sampleBytes);
        sound->unlock(p1, p2, l1, l2);
        if (r != RESULT_OK)
            return r;
        if (!got)
            return ERR_FORMAT;
        done += got;
    }
    return RESULT_OK;
}

// A system that mixes nothing and plays nowhere (non-real-time silent output). rate 0 makes the
// probe, which keeps the default rate and takes up to 16 input channels.
Result newSystem(System** out, int rate, int channels)
{
    Result r = System_Create(out);
    if (r != RESULT_OK)
        return r;
    if ((r = (*out)->setOutput(OUTPUT_NOSOUND_NRT)) != RESULT_OK)
        return r;
    int defaultRate = 0, defaultFormat = 0, resampler = 0;
    (*out)->getSoftwareFormat(&defaultRate, &defaultFormat, nullptr, nullptr, &resampler, nullptr);
    // The probe takes inputs of up to 16 channels; the effect's system is as wide as the input.
    r = rate ? (*out)->setSoftwareFormat(rate, defaultFormat, channels, channels, resampler)
             : (*out)->setSoftwareFormat(defaultRate, defaultFormat, 0, 16, resampler);
    if (r != RESULT_OK)
        return r;
    return (*out)->init(8, 0, nullptr);
}

} // namespace

// Steps:
//   1. the settings checked;
//   2. the input opened as a sound and decoded whole to float;
//   3. the effect made on a second, non-real-time system at the input's rate and width, its
//      parameters and channel mask set;
//   4. the input, then the tail of silence, read through the effect block by block into the sink.
Result renderEffect(const char* inPath, const EffectRenderSettings& settings, EffectRenderSink& sink,
                    const char** stage)
{
    if (!inPath || settings.blockLength == 0 || settings.blockLength > kMostBlock || !(settings.tailSeconds >= 0) ||
        settings.tailSeconds > 86400 || (settings.parameterCount && !settings.parameters))
        return fail(ERR_INVALID_PARAM, "settings", stage);
    Held held;

    // The input, opened as a sound and decoded whole.
    Result r = newSystem(&held.probe, 0, 0);
    if (r != RESULT_OK)
        return fail(r, "system", stage);
    Sound* handle = nullptr;
    if ((r = held.probe->createSound(inPath, kModeCreateSample, nullptr, &handle)) != RESULT_OK)
        return fail(r, "IN", stage);
    SoundI* sound = nullptr;
    if ((r = SoundI::validate(handle, &sound)) != RESULT_OK)
        return fail(r, "IN", stage);
    int type = 0, format = 0, channels = 0, bits = 0;
    uint32_t frames = 0;
    float frequency = 0;
    sound->getFormat(&type, &format, &channels, &bits);
    sound->getLength(&frames, kUnitPCM);
    sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    int rate = int(std::lround(frequency));
    if (channels < 1 || channels > 16 || rate < 8000 || rate > 192000 || frames == 0xFFFFFFFFu)
        return fail(ERR_FORMAT, "IN", stage);
    held.input = static_cast<float*>(SONO_CALLOC(uint32_t(sizeof(float)) * (frames ? frames : 1) * uint32_t(channels)));
    if (!held.input)
        return fail(ERR_MEMORY, "IN", stage);
    if (frames && (r = decode(sound, frames, channels, format, held.input)) != RESULT_OK)
        return fail(r, "IN", stage);

    // The effect, on a system at the input's rate and width.
    if ((r = newSystem(&held.effectSystem, rate, channels)) != RESULT_OK)
        return fail(r, "system", stage);
    SystemI* system = nullptr;
    SystemI::validate(held.effectSystem, &system);
    if ((r = system->createDSPByType(settings.type, &held.unit)) != RESULT_OK)
        return fail(r, "type", stage);
    if (held.unit->description.type != settings.type || !held.unit->description.read)
        return fail(ERR_PLUGIN_MISSING, "type", stage); // the mixer unit is no effect
    // Parameters go through the unit's own set, so they are clamped as a played effect's would be.
    for (int i = 0; i < settings.parameterCount; ++i)
        if ((r = held.unit->setParameter(settings.parameters[i].index, settings.parameters[i].value)) != RESULT_OK)
            return fail(r, "param", stage);
    held.unit->speakerMask = settings.speakerMask & 0xFFFFu;
    held.unit->state.speakerMask = settings.speakerMask & 0xFFFFu;

    int outChannels = held.unit->description.channels ? held.unit->description.channels : channels;
    uint32_t block = settings.blockLength;
    int widest = outChannels > channels ? outChannels : channels;
    held.block = static_cast<float*>(SONO_CALLOC(uint32_t(sizeof(float)) * block * uint32_t(widest) * 2u));
    if (!held.block)
        return fail(ERR_MEMORY, "block", stage);
    // The effect reads in and writes out, two blocks side by side in one allocation.
    float* in = held.block;
    float* out = held.block + size_t(block) * size_t(widest);
    if ((r = sink.begin(rate, outChannels)) != RESULT_OK)
        return fail(r, "output", stage);

    // The tail lets a reverb or echo ring out after the input ends: silence read through the effect.
    uint64_t tail = uint64_t(std::llround(settings.tailSeconds * rate));
    uint64_t total = uint64_t(frames) + tail;
    for (uint64_t at = 0; at < total; at += block) {
        uint32_t n = uint32_t(total - at < block ? total - at : block);
        std::memset(in, 0, sizeof(float) * size_t(n) * size_t(channels));
        if (at < frames) {
            uint64_t have = frames - at < n ? frames - at : n;
            std::memcpy(in, held.input + at * uint64_t(channels), sizeof(float) * size_t(have) * size_t(channels));
        }
        system->flushDSPConnectionRequests(true); // as the mixer does before each read
        if ((r = held.unit->description.read(&held.unit->state, in, out, n, channels, channels)) != RESULT_OK)
            return fail(r, "block", stage);
        if ((r = sink.write(out, n)) != RESULT_OK)
            return fail(r, "output", stage);
    }
    return RESULT_OK;
}

} // namespace SONO
