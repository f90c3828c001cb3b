#include "audio/dsp/DSPCodec.h"
#include "audio/codec/Codec.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/PluginFactory.h"
#include "audio/core/Sample.h"
#include "audio/core/SoundI.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SONO {

namespace {

constexpr Result kNoSoftwareEngine = 51;
constexpr int kDecodeFormat = 2; // units decode to interleaved PCM16

DSPCodec* unitOf(DSPState* s) { return s && s->instance ? static_cast<DSPCodec*>(s->instance) : nullptr; }

Result codecUnitRead(DSPState* s, float*, float* out, uint32_t frames, int, int)
{
    DSPCodec* u = unitOf(s);
    return u ? u->decode(reinterpret_cast<uint8_t*>(out), frames) : ERR_INVALID_PARAM;
}

// The read applies it once, by the seek number.
Result codecUnitSetPosition(DSPState* s, uint32_t frame)
{
    if (DSPCodec* u = unitOf(s)) {
        u->play.seekPosition = int(frame);
        ++u->play.seekNumber;
    }
    return RESULT_OK;
}

Result codecUnitReset(DSPState* s)
{
    if (DSPCodec* u = unitOf(s))
        u->dropPendingSeek();
    return RESULT_OK;
}

Result codecUnitParameter(DSPState*, int, float) { return RESULT_OK; }
Result codecUnitGetParameter(DSPState*, int, float*, char*) { return RESULT_OK; }

DSPDescription unitDescription(int kind, int blockLength)
{
    DSPDescription d;
    SONO_strncpy(d.name, "SONO DSP Codec", 31);
    d.version = 0x10100;
    d.type = 1000;
    d.channels = 2;
    d.format = kDecodeFormat;
    d.kind = kind;
    d.blockLength = kind == DSPCodecPool::KIND_RAW ? 256 : blockLength;
    d.read = codecUnitRead;
    d.setPosition = codecUnitSetPosition;
    d.reset = codecUnitReset;
    d.setParameter = codecUnitParameter;
    d.getParameter = codecUnitGetParameter;
    return d;
}

} // namespace

DSPCodec::~DSPCodec()
{
    if (codec) {
        codec->release(); // and its memory file
        codec = nullptr;
        memoryFile = nullptr;
    }
}

void DSPCodec::dropPendingSeek()
{
    pendingPosition = -1;
    play.seekPosition = -1;
    lastSeek = 0;
    lastLoopChange = 0;
    play.seekNumber = 0;
    play.loopCountChange = 0;
}

Result DSPCodec::setupSubsound(SoundI* s, int sub)
{
    if (!s || !codec || !codec->state.waveFormat)
        return ERR_INTERNAL;
    SoundI* target = (s->subsounds && sub >= 0 && sub < s->numSubsounds) ? s->subsounds[sub] : s;
    SampleSoftware* sample = target ? dynamic_cast<SampleSoftware*>(target) : nullptr;
    if (!sample || !(sample->mode & MODE_COMPRESSED))
        return ERR_FORMAT;
    Codec* from = target->codec ? target->codec : (s->codec ? s->codec : nullptr);
    // The unit's codec takes over the sound's decoding set-up. Codecs that keep none of
    // their own (private state) share it through the wave format; one with private state
    // would need its own copy, which none offers yet, so it is refused like a missing one.
    if (!from || from->description.read != codec->description.read || from->state.pluginData || !sample->pcm)
        return ERR_INTERNAL;
    CodecWaveFormat wf;
    if (from->getWaveFormat(target->codec ? target->subsoundIndex : sub, &wf) != RESULT_OK)
        return ERR_INTERNAL;
    if (wf.channels < 1 || wf.channels > 2)
        return ERR_FORMAT; // the ring holds two channels
    std::memcpy(codec->state.waveFormat, &wf, sizeof wf);
    codec->state.numSubsounds = 0;
    codec->mode = sample->mode;
    codec->subsound = 0;
    codec->dataOffset = 0;
    Result r = memoryFile->init(system, wf.lengthBytes, 0);
    if (r == RESULT_OK)
        r = memoryFile->open(sample->pcm, wf.lengthBytes, false, nullptr);
    if (r != RESULT_OK)
        return r;
    codec->setFile(memoryFile);
    codec->reset();
    sound = target;
    channels = wf.channels;
    frameBytes = 2 * channels;
    length = wf.lengthPcm;
    compressedFormat = wf.format;
    decodePosition = 0;
    return RESULT_OK;
}

void DSPCodec::seekTo(int frame)
{
    codec->reset();
    codec->setPosition(0, uint32_t(frame < 0 ? 0 : frame), TIMEUNIT_PCM);
    decodePosition = frame;
}

// Steps of one block:
//   1. a seek newer than the last one seen, or a pending position, moves the decoder;
//   2. a new loop count is taken;
//   3. frames are decoded up to the loop's or the sound's last frame, looping back while the
//      count allows, until the block is full or the sound has ended (22, rest silent).
Result DSPCodec::decode(uint8_t* dest, uint32_t frames)
{
    if (!codec || !sound)
        return ERR_FILE_EOF;
    if ((play.seekNumber != lastSeek && play.seekPosition != -1) || pendingPosition != -1) {
        seekTo(pendingPosition != -1 ? pendingPosition : play.seekPosition);
        pendingPosition = -1;
        lastSeek = play.seekNumber;
    }
    if (play.loopCountValue != -2 && play.loopCountChange != lastLoopChange) {
        loopCount = play.loopCountValue;
        play.loopCountValue = -2;
        lastLoopChange = play.loopCountChange;
    }
    const uint32_t fb = uint32_t(frameBytes);
    uint32_t written = 0;
    while (written < frames) {
        const bool looping = (play.loopMode & MODE_LOOP_NORMAL) && loopCount != 0 && play.loopLength > 0;
        const int64_t last = looping ? int64_t(play.loopStart) + play.loopLength - 1 : (length >= 0 ? length - 1 : INT64_MAX);
        const int64_t room = last - decodePosition + 1;
        const uint32_t want = room <= 0 ? 0 : uint32_t(std::min<int64_t>(frames - written, room));
        uint32_t bytes = 0;
        Result r = want ? codec->read(dest + size_t(written) * fb, want * fb, &bytes) : RESULT_OK;
        const uint32_t got = bytes / fb;
        decodePosition += int(got);
        written += got;
        const bool ended = r != RESULT_OK || decodePosition > last || got == 0;
        if (!ended)
            continue;
        if (looping) {
            seekTo(play.loopStart);
            if (loopCount > 0)
                --loopCount;
            continue;
        }
        std::memset(dest + size_t(written) * fb, 0, size_t(frames - written) * fb);
        sourceFramesInBlock = int(written);
        return ERR_FILE_EOF;
    }
    return RESULT_OK;
}

// ---- the pool ----

Result DSPCodecPool::buildUnit(int i)
{
    const CodecDescription* cd = system->poolCodecDescription(kind);
    if (!cd)
        return ERR_PLUGIN_MISSING;
    void* p = SONO_CALLOC(sizeof(DSPCodec));
    if (!p)
        return ERR_MEMORY;
    DSPCodec* u = new (p) DSPCodec;
    units[i] = u;
    u->system = system;
    const DSPDescription d = unitDescription(kind, frameSamples);
    Result r = u->allocResampler(&d);
    if (r != RESULT_OK)
        return r;
    u->state.instance = u;
    u->setFlag(DSPI::FLAG_ACTIVE, false);
    CodecDescription described = *cd;
    described.getWaveFormat = Codec::defaultGetWaveFormat;
    if ((r = system->pluginFactory()->createCodec(&described, &u->codec)) != RESULT_OK)
        return r;
    u->codec->ownedWaveFormat = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!u->codec->ownedWaveFormat)
        return ERR_MEMORY;
    u->codec->state.waveFormat = u->codec->ownedWaveFormat;
    if ((r = createMemoryFile(&u->memoryFile)) != RESULT_OK)
        return r;
    u->codec->setFile(u->memoryFile);
    u->pool = this;
    u->index = i;
    u->setFinished(true, true);
    u->setFlag(DSPI::FLAG_FINISHED, true); // free before the first mix
    return RESULT_OK;
}

Result DSPCodecPool::init(int k, int frame, int n)
{
    if (!system || !system->softwareOutput())
        return kNoSoftwareEngine;
    if (n < 0 || n >= 256)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->codecPoolLock());
    if (built)
        return n == count ? RESULT_OK : ERR_INTERNAL;
    if (k != KIND_MPEG && k != KIND_ADPCM && k != KIND_CELT && k != KIND_RAW)
        return ERR_FORMAT;
    kind = k;
    frameSamples = frame;
    count = 0;
    if (n == 0) {
        built = true;
        return RESULT_OK;
    }
    units = static_cast<DSPCodec**>(SONO_CALLOC(sizeof(DSPCodec*) * size_t(n)));
    inUse = static_cast<uint8_t*>(SONO_CALLOC(size_t(n)));
    Result r = units && inUse ? RESULT_OK : ERR_MEMORY;
    count = n;
    for (int i = 0; i < n && r == RESULT_OK; ++i)
        r = buildUnit(i);
    if (r != RESULT_OK) {
        release();
        return r;
    }
    built = true;
    return RESULT_OK;
}

Result DSPCodecPool::alloc(DSPCodec** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    for (int i = 0; i < count; ++i)
        if (!inUse[i] && units[i]->getFinished()) {
            inUse[i] = 1;
            *out = units[i];
            return RESULT_OK;
        }
    return ERR_CHANNEL_ALLOC;
}

Result DSPCodecPool::areAnyFree()
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    for (int i = 0; i < count; ++i)
        if (!inUse[i] && units[i]->getFinished())
            return RESULT_OK;
    return ERR_CHANNEL_ALLOC;
}

void DSPCodecPool::giveBack(DSPCodec* unit)
{
    if (unit && unit->pool == this && unit->index >= 0 && unit->index < count) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        inUse[unit->index] = 0;
    }
}

Result DSPCodecPool::release()
{
    if (units) {
        for (int i = 0; i < count; ++i)
            if (units[i])
                units[i]->release(); // cut out of the network, its codec and memory file with it
        SONO_FREE(units);
    }
    if (inUse)
        SONO_FREE(inUse);
    units = nullptr;
    inUse = nullptr;
    count = 0;
    built = false;
    return RESULT_OK;
}

} // namespace SONO
