// Decoder units for samples kept compressed: a resampler whose source is the unit's own codec
// reading the sample through a memory file; their pools per codec kind, lent to voices and given
// back.
// Design. A compressed sample is decoded as it plays, into the resampler's ring, so it costs
// memory only for its compressed bytes; the decoders are few and costly to make (MPEG and CELT
// states), so each kind has a fixed pool built once and lent, never one made per voice. The
// seek and loop changes a voice asks for are numbered (seekNumber, loopCountChange) and taken by
// the next read, so the caller never waits for the mixer.
// Invariants: a unit is lent only when it is not in use and finished, that is when the mixer has
// let go of it, and given back once, by the voice that holds it.
// Threads: units are lent and given back on the caller's thread (a play, update's voice manager),
// under the mixer lock since the mixer reads the finished state; decode runs inside the pull.
#include "audio/dsp/DSPCodec.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/codec/Codec.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"
#include "audio/core/sounds/SoundFormat.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// The result a pool reports when the system has no software mixer to lend units to.
constexpr Result kNoSoftwareEngine = 51;

DSPCodec* unitOf(DSPState* s) { return s && s->instance ? static_cast<DSPCodec*>(s->instance) : nullptr; }

// The resampler's source read: decoded PCM16 frames straight into the ring block.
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

// A reset forgets any seek or loop change still waiting for the next read.
Result codecUnitReset(DSPState* s)
{
    if (DSPCodec* u = unitOf(s))
        u->dropPendingSeek();
    return RESULT_OK;
}

// A decoder unit has no parameters; the calls succeed and do nothing.
Result codecUnitParameter(DSPState*, int, float) { return RESULT_OK; }
Result codecUnitGetParameter(DSPState*, int, float*, char*) { return RESULT_OK; }

// The description every unit of a pool shares: stereo PCM16 blocks of the codec's frame size
// (raw PCM decodes 256 frames at a time).
DSPDescription unitDescription(int kind, int blockLength)
{
    DSPDescription d;
    SONO_strncpy(d.name, "SONO DSP Codec", 31);
    d.version = 0x10100;
    d.type = DSP_TYPE_CODEC;
    d.channels = 2;
    d.format = FORMAT_PCM16; // units decode to interleaved PCM16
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

// The wave format is copied, and the compressed bytes in the sample's memory are read through
// the unit's memory file.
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
    // their own (private state) share it through the wave format; the others copy it into
    // the private state their init made for the unit.
    const auto copySetup = codec->description.copyDecodeSetup;
    if (!from || from->description.read != codec->description.read || (from->state.pluginData && !copySetup) ||
        !sample->pcm)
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
    if (copySetup && from->state.pluginData && (r = copySetup(&codec->state, &from->state)) != RESULT_OK)
        return r;
    codec->reset();
    sound = target;
    channels = wf.channels;
    frameBytes = 2 * channels;
    length = wf.lengthPcm;
    compressedFormat = wf.format;
    decodePosition = 0;
    return RESULT_OK;
}

Result DSPCodec::startSound(SoundI* s)
{
    played = s;
    sound = nullptr;
    sentenceEntry = 0;
    sentenceEntries = 0;
    entryStart = 0;
    entryLength = 0;
    if (!s || !s->sentence || s->sentenceCount <= 0 || !s->subsounds)
        return setupSubsound(s, 0);
    sentenceEntries = s->sentenceCount;
    const int first = nextEntryWithData(-1);
    if (first < 0) {
        sentenceEntries = 0;
        return ERR_FILE_EOF;
    }
    return enterEntry(first);
}

// The next sentence entry after the given one that has a sound and frames; -1 when none.
int DSPCodec::nextEntryWithData(int after) const
{
    for (int k = after + 1; k < sentenceEntries; ++k)
        if (played->sentenceSound(k) && played->sentenceLength(k) > 0)
            return k;
    return -1;
}

// The entry's subsound set up; positions stay sentence-wide.
Result DSPCodec::enterEntry(int entry)
{
    VSK_ASSERT(played && entry >= 0 && entry < sentenceEntries, "a sentence entry entered that the sentence does not have");
    // A sentence's entries share one format; the ring keeps the layout of the first one set up.
    const int channelsBefore = sound && sound != played ? channels : 0;
    Result r = setupSubsound(played, played->sentence[entry]);
    if (r != RESULT_OK)
        return r;
    if (channelsBefore && channels != channelsBefore)
        return ERR_FORMAT;
    int64_t before = 0;
    for (int k = 0; k < entry; ++k)
        before += played->sentenceLength(k);
    sentenceEntry = entry;
    entryStart = before;
    entryLength = length;
    length = int64_t(played->length);
    decodePosition = int(before);
    return RESULT_OK;
}

// Moves the decoder to a frame of the sound (in a sentence, of the whole sentence): the codec is
// reset and seeks within its (sub)sound. A frame past a sentence's end leaves the decoder as it is.
void DSPCodec::seekTo(int frame)
{
    if (frame < 0)
        frame = 0;
    int64_t inside = frame;
    if (sentenceEntries) {
        // The entry holding the frame, by the entries' lengths; empty entries hold none.
        int entry = -1;
        int64_t offset = frame;
        for (int k = 0; k < sentenceEntries && entry < 0; ++k) {
            const int64_t n = played->sentenceSound(k) ? int64_t(played->sentenceLength(k)) : 0;
            if (offset < n)
                entry = k;
            else
                offset -= n;
        }
        if (entry < 0) // past the end: the end of the sentence
            return;
        if (entry != sentenceEntry && enterEntry(entry) != RESULT_OK)
            return;
        inside = offset;
    }
    codec->reset();
    codec->setPosition(0, uint32_t(inside), TIMEUNIT_PCM);
    decodePosition = frame;
}

// Steps of one block:
//   0. while a disconnect of the unit is pending, the block is silent;
//   1. a seek newer than the last one seen, or a pending position, moves the decoder;
//   2. a new loop count is taken;
//   3. frames are decoded up to the loop's, the sentence entry's or the sound's last frame;
//      at an entry's end the next entry with data follows, at the loop's end the loop start
//      while the count allows, until the block is full or the sound has ended. Played in
//      reverse, a read from frame 0 is the end.
Result DSPCodec::decode(uint8_t* dest, uint32_t frames)
{
    const uint32_t fb = uint32_t(frameBytes);
    if (hasFlag(FLAG_DISCONNECT_PENDING)) {
        std::memset(dest, 0, size_t(frames) * fb);
        return RESULT_OK;
    }
    if (!codec || !sound)
        return ERR_FILE_EOF;
    VSK_ASSERT(channels >= 1 && channels <= 2 && frameBytes == 2 * channels,
               "a decoder unit's frame layout does not match the two-channel ring it was set up for");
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
    // Frames are decoded in runs up to the next stop (the loop's end, the entry's end or the sound's);
    // each run's end decides what follows.
    uint32_t written = 0;
    bool emptyWrap = false; // a loop pass that gave nothing: a second one ends the sound
    while (written < frames) {
        const bool looping = (play.loopMode & MODE_LOOP_NORMAL) && loopCount != 0 && play.loopLength > 0;
        const int64_t last = looping ? int64_t(play.loopStart) + play.loopLength - 1 : (length >= 0 ? length - 1 : INT64_MAX);
        const int64_t stop = sentenceEntries ? std::min(last, entryStart + entryLength - 1) : last;
        const int64_t room = stop - decodePosition + 1;
        const bool atFirstFrame = reverse && decodePosition == 0;
        const uint32_t want = room <= 0 || atFirstFrame ? 0 : uint32_t(std::min<int64_t>(frames - written, room));
        uint32_t bytes = 0;
        Result r = want ? codec->read(dest + size_t(written) * fb, want * fb, &bytes) : RESULT_OK;
        const uint32_t got = bytes / fb;
        decodePosition += int(got);
        written += got;
        if (got)
            emptyWrap = false;
        const bool ended = r != RESULT_OK || decodePosition > stop || got == 0;
        if (!ended)
            continue;
        if (!reverse && sentenceEntries && decodePosition <= last) {
            const int next = nextEntryWithData(sentenceEntry);
            if (next >= 0 && enterEntry(next) == RESULT_OK)
                continue;
        }
        if (looping && !emptyWrap) {
            emptyWrap = got == 0;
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

// Builds one unit of the pool: a resampler with the codec description of the pool's kind, its own
// wave format record and memory file, and the codec's init. The unit starts finished, so it is free.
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
    // Per-kind set-up of the unit's decoder (the ADPCM tag, a reset MPEG state, CELT's decoders).
    if (described.init && (r = described.init(&u->codec->state, 2)) != RESULT_OK)
        return r;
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

// Under the mixer lock, which guards the finished state.
Result DSPCodecPool::alloc(DSPCodec** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    for (int i = 0; i < count; ++i)
        if (!inUse[i] && units[i]->getFinished()) {
            VSK_ASSERT(units[i]->pool == this && units[i]->index == i, "a pooled decoder unit does not know its own slot");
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
        VSK_ASSERT(inUse[unit->index], "a decoder unit given back that was not lent");
        inUse[unit->index] = 0;
    }
}

// Releases every unit (each leaves the network first) and forgets the pool; it can be built again.
Result DSPCodecPool::getMemoryUsed(MemoryTracker* tracker)
{
    for (int i = 0; units && i < count; ++i)
        if (units[i])
            static_cast<DSPI*>(units[i])->getMemoryUsed(tracker);
    if (tracker && units)
        tracker->add(false, MEMBITS_DSPUNIT, uint32_t(count) * uint32_t(sizeof(DSPCodec*) + sizeof(uint8_t)));
    return RESULT_OK;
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
