// A user channel is a handle over voices it does not own. The handle packs the system's index,
// the channel's slot (bits 16-27) and a 16-bit use count that each play renews; validate turns
// a handle whose count is one behind into "invalid" (the channel stopped) and an older one into
// "stolen" (someone else plays on it now), before any work. Every setter stores its value here
// first and only then pushes it to the voices: either one or more real voices of the software
// mixer, or one virtual voice of the emulated output that only keeps time. So the system's
// voice manager can move a channel between real and virtual at any update by saving its state,
// stopping it with STOP_KEEP_SPEAKER_LEVELS and replaying the state on other voices, and the
// caller sees no change. The system keeps every channel in one of its free and used lists, and
// a playing one also in the audibility list, sorted by priority and then by audibility, from
// which the manager hands out the real voices. Stopping is built from STOP_ options, each one
// part of it, so a steal, a virtual move and a user's stop share one path. Main thread only,
// except the status of a stream's voices, which the stream thread and the loader use under the
// system's real-channel lock: the channel reads and writes it under that lock too.
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/geometry/GeometryMgr.h"
#include "audio/geometry/OcclusionThread.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/ReverbI.h"
#include "platform/Assert.h"

#include <cmath>

namespace SONO {

namespace {
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A stream's voice is read by the stream thread: its status changes under its lock.
void setStatus(ChannelReal* v, uint32_t clear, uint32_t set)
{
    CriticalSectionLock lock(v->isStream() && v->system ? v->system->streamRealChanLock() : nullptr);
    v->status = (v->status & ~clear) | set;
}

// The engine's random draw: 15 bits from the globals' seed.
uint32_t draw() { return gGlobal->draw15(); }
} // namespace

// The handle starts with a use count of 0; the first play stamps it.
ChannelI::ChannelI(int idx, SystemI* s) : index(idx), system(s)
{
    data = this;
    groupNode.data = this;
    priorityNode.data = this;
    soundGroupNode.data = this;
    // Each field must fit its bits, or a handle would name another system's channel.
    VSK_ASSERT(idx >= 0 && uint32_t(idx) <= kHandleIndexMask, "a channel index beyond the handle's bits");
    VSK_ASSERT(!s || (s->index() >= 0 && s->index() <= SystemI::kMaxSystems),
               "a system index beyond the handle's bits");
    handle = issuedHandle = handleOf(s ? s->index() : 0, idx, 0);
}

// A channel leaves every list it may be in: its group's, the priority list, its sound group's and
// the system's free or used list.
ChannelI::~ChannelI()
{
    if (channelGroup)
        channelGroup->removeChannel(this);
    priorityNode.removeNode();
    soundGroupNode.removeNode();
    removeNode();
}

// Finds the system by the handle's top bits, then the channel by its slot. A handle with a use
// count of 0 names the channel itself (internal use); any other must match the channel's current
// handle, or it is reported as stopped (one behind) or stolen (older).
Result ChannelI::validate(uint32_t h, ChannelI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    int sysIndex = int(h >> kHandleSystemShift);
    SystemI* sys = nullptr;
    const LinkedListNode& head = gGlobal->systemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next)
        if (static_cast<SystemI*>(n)->index() == sysIndex)
            sys = static_cast<SystemI*>(n);
    if (!sys)
        return ERR_INVALID_HANDLE;
    if (sys->numChannels() == 0)
        return ERR_UNINITIALIZED;
    int idx = int((h >> kHandleIndexShift) & kHandleIndexMask);
    if (idx >= sys->numChannels())
        return ERR_INVALID_HANDLE;
    ChannelI* c = sys->channel(idx);
    VSK_ASSERT(c && c->index == idx, "a channel stored at another slot than its index");
    if ((h & kHandleCountMask) && h != c->handle) {
        int diff = int(c->handle & kHandleCountMask) - int(h & kHandleCountMask);
        return (diff == 0 || diff == 1) ? ERR_INVALID_HANDLE : ERR_CHANNEL_STOLEN;
    }
    *out = c;
    return RESULT_OK;
}

// Moves the use count on (wrapping past the mask to 1, as 0 is reserved). With renewIssued the
// handle given out to the caller follows; otherwise only the live handle moves, so the caller's
// copy turns invalid.
void ChannelI::referenceStamp(bool renewIssued)
{
    uint32_t count = ((renewIssued ? handle : issuedHandle) & kHandleCountMask) + 1;
    if (count > kHandleCountMask)
        count = 1;
    handle = (handle & ~kHandleCountMask) | count;
    VSK_ASSERT(handle >> kHandleIndexShift == issuedHandle >> kHandleIndexShift,
               "a stamp changed the handle's channel");
    if (renewIssued)
        issuedHandle = handle;
}

// The voices the manager gave the channel; a channel holds up to kMaxVoices (one per sample
// channel of a multichannel sound played in software).
void ChannelI::setVoices(ChannelReal** v, int n)
{
    for (ChannelReal*& p : voices)
        p = nullptr;
    voiceCount = n;
    for (int i = 0; i < n && i < kMaxVoices; ++i)
        voices[i] = v[i];
}

// Mute and pause are inherited: any group up the chain muted or paused counts.
bool ChannelI::groupMuted() const
{
    for (const ChannelGroupI* g = channelGroup; g; g = g->parent)
        if (g->mute)
            return true;
    return false;
}

bool ChannelI::groupPaused() const
{
    for (const ChannelGroupI* g = channelGroup; g; g = g->parent)
        if (g->paused)
            return true;
    return false;
}

// The properties a fresh play starts from: the master group, the system's speaker mode, no
// pause, mute or delays, the start at the mixer's clock, no 3D attenuation or occlusion, and the
// distances, cone and rolloff the played sound (or unit) gives.
void ChannelI::resetForPlay(float minD, float maxD, float coneIn, float coneOut, float coneOutVolume,
                            const Vector3* rolloffPoints, int rolloffPointCount)
{
    nextSync = nullptr;
    if (system && channelGroup != system->masterChannelGroup())
        setChannelGroup(nullptr);
    speakerMode = SPEAKERMODE_STEREO;
    if (system)
        system->getSpeakerMode(&speakerMode);
    flags &= ~(FLAG_PAUSED | FLAG_MUTED | FLAG_EFFECTIVELY_MUTED | FLAG_FORCE_VIRTUAL | FLAG_PAUSE_CLOCK | FLAG_3D_CHANGED);
    endDelay = 0;
    endClock = pauseClock = 0;
    startClock = system ? system->mixerClock() : 0;
    distanceVolume = coneVolume = dopplerFactor = directLevel = 1.0f;
    directOcclusion = 0.0f;
    minDistance = minD;
    maxDistance = maxD;
    attributes3D.coneInside = coneIn;
    attributes3D.coneOutside = coneOut;
    attributes3D.coneOutsideVolume = coneOutVolume;
    attributes3D.coneOrientation[0] = attributes3D.coneOrientation[1] = 0.0f;
    attributes3D.coneOrientation[2] = 1.0f;
    attributes3D.rolloffPoints = rolloffPointCount > 0 ? rolloffPoints : nullptr;
    attributes3D.rolloffPointCount = rolloffPointCount > 0 ? rolloffPointCount : 0;
    attributes3D.distance = 0.0f;
    attributes3D.panLevel = 1.0f;
    attributes3D.dopplerLevel = 1.0f;
    haveSpeakerLevels = false;
    for (float& level : inputMix)
        level = 1.0f;
    lowPassGain = 1.0f;
}

// Steps:
//   1. a sound that can play (a parent of subsounds only through its sentence);
//   2. with reset, the channel's properties back to the sound's defaults;
//   3. each voice given the sound (or its per-channel sub-sample), its loop and length, and
//      allocated.
Result ChannelI::alloc(SoundI* sound, bool reset)
{
    // A parent of subsounds has no data of its own: it plays only through a sentence.
    if (!sound->isStream() && sound->numSubsounds > 0 && !(sound->sentence && sound->sentenceCount > 0))
        return ERR_SUBSOUND_CANTPLAY;
    if (reset)
        resetForPlay(sound->minDistance, sound->maxDistance, sound->coneInside, sound->coneOutside,
                     sound->coneOutsideVolume, sound->rolloffPoints, sound->rolloffPointCount);
    for (int i = 0; i < voiceCount; ++i) {
        ChannelReal* v = voices[i];
        if (!v)
            return ERR_INVALID_HANDLE;
        v->sound = (sound->isStream() || voiceCount == 1 || i >= sound->subsampleCount) ? sound : sound->subsamples[i];
        v->subchannel = i;
        v->dsp = nullptr;
        v->mode = sound->mode;
        v->loopStart = sound->loopStart;
        v->loopLength = sound->loopLength;
        v->loopCount = sound->loopCount;
        v->length = sound->length;
        v->parent = this;
        if (!sound->isStream()) // a stream's channel keeps the entry its buffer was filled from
            v->sentenceIndex = 0;
        setStatus(v, 0, ChannelReal::STATUS_IN_USE);
        Result r = v->alloc();
        if (r != RESULT_OK)
            return r;
    }
    currentSound = sound;
    currentDSP = nullptr;
    sound->state |= SoundI::STATE_STARTED;
    if (sound->parent)
        sound->parent->state |= SoundI::STATE_STARTED;
    return RESULT_OK;
}

// A unit has no loop, no length and no 3D settings of its own: the voices play it 2D in software
// and a reset takes the fixed 3D defaults.
Result ChannelI::allocDSP(DSPI* unit, bool reset)
{
    if (reset)
        resetForPlay(1.0f, 10000.0f, 360.0f, 360.0f, 1.0f, nullptr, 0);
    for (int i = 0; i < voiceCount; ++i) {
        ChannelReal* v = voices[i];
        if (!v)
            return ERR_INVALID_HANDLE;
        v->sound = nullptr;
        v->subchannel = i;
        v->dsp = unit;
        v->mode = MODE_2D | MODE_SOFTWARE;
        v->loopStart = v->loopLength = v->length = 0;
        v->loopCount = -1;
        v->parent = this;
        v->sentenceIndex = 0;
        setStatus(v, 0, ChannelReal::STATUS_IN_USE);
        Result r = v->allocForDSP(unit);
        if (r != RESULT_OK)
            return r;
    }
    currentSound = nullptr;
    currentDSP = unit;
    return RESULT_OK;
}

// Every voice started and marked playing; the first failure is returned once all have been asked.
Result ChannelI::start()
{
    Result first = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i) {
        Result r = voices[i]->start();
        if (first == RESULT_OK)
            first = r;
        setStatus(voices[i], ChannelReal::STATUS_STOPPED | ChannelReal::STATUS_STARTED, ChannelReal::STATUS_PLAYING);
    }
    flags &= ~FLAG_STOP_DEFERRED;
    return first;
}

// Steps:
//   1. the voices allocated for the sound (alloc);
//   2. the channel marked starting, the voices paused, and with reset the sound's defaults and
//      the start of the sound;
//   3. the voices started, the sound's counts and group updated;
//   4. with reset, a 3D sound placed at the listener until it is given a position;
//   5. the sync points armed, and the channel unpaused unless asked otherwise.
Result ChannelI::play(SoundI* sound, bool paused, bool reset, bool startMuted)
{
    if (!sound)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (Result r = alloc(sound, reset); r != RESULT_OK)
        return r;
    flags |= FLAG_STARTING;
    for (int i = 0; i < voiceCount; ++i)
        voices[i]->setPaused(true);
    if (reset) {
        fadeLevel = fadeTarget = startMuted ? 0.0f : 1.0f;
        setDefaults();
        setPosition(0, TIMEUNIT_PCM);
    }
    start();
    ++sound->playingChannels;
    if (sound->soundGroup && system) {
        CriticalSectionLock lock(gGlobal->soundGroupLock);
        system->moveSoundGroupToFront(sound->soundGroup);
    }
    if (reset && system && (sound->mode & MODE_3D)) {
        const Listener& l = system->listener(0);
        const float at[3] = {l.position.x, l.position.y, l.position.z}, still[3] = {};
        set3DAttributes(at, still);
    }
    if (reset && groupMuted())
        setMute(flags & FLAG_MUTED);
    nextSync = nullptr;
    lastSyncPosition = 0;
    if (sound->numSyncPoints > 0)
        updateSyncPoints(true);
    if (!paused)
        setPaused(false);
    return RESULT_OK;
}

// As play, for a unit: no playing count, sound group or sync points; the fade follows startMuted
// even without reset, and a failed start is returned.
Result ChannelI::playDSP(DSPI* unit, bool paused, bool reset, bool startMuted)
{
    if (!unit)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (Result r = allocDSP(unit, reset); r != RESULT_OK)
        return r;
    flags |= FLAG_STARTING;
    for (int i = 0; i < voiceCount; ++i)
        voices[i]->setPaused(true);
    fadeLevel = fadeTarget = startMuted ? 0.0f : 1.0f;
    if (reset) {
        setDefaults();
        setPosition(0, TIMEUNIT_PCM);
    }
    if (Result r = start(); r != RESULT_OK)
        return r;
    if (reset && system && (voices[0]->mode & MODE_3D)) {
        const Listener& l = system->listener(0);
        const float at[3] = {l.position.x, l.position.y, l.position.z}, still[3] = {};
        set3DAttributes(at, still);
    }
    if (reset && groupMuted())
        setMute(flags & FLAG_MUTED);
    if (!paused)
        setPaused(false);
    return RESULT_OK;
}

// The sound's defaults with its random variations: frequency and volume vary by up to the
// variation either way, the pan by up to twice it. A played unit gives its own defaults and no
// variation.
Result ChannelI::setDefaults()
{
    directOcclusion = reverbOcclusion = 0.0f;
    directOcclusionTarget = reverbOcclusionTarget = directOcclusionRate = reverbOcclusionRate = 0.0f;
    newOcclusionTargets = false;
    if (!currentSound) {
        if (!currentDSP)
            return ERR_INVALID_PARAM;
        priority = currentDSP->defaultPriority;
        setFrequency(currentDSP->defaultFrequency);
        setVolume(currentDSP->defaultVolume, false);
        return setPan(currentDSP->defaultPan, true);
    }
    SoundI* s = currentSound;
    float f = s->defaultFrequency, v = s->defaultVolume, p = s->defaultPan;
    priority = s->defaultPriority;
    if (s->frequencyVariation > 0)
        f += s->frequencyVariation * (float(draw()) * (1.0f / 16384.0f) - 1.0f);
    if (s->volumeVariation > 0)
        v += s->volumeVariation * (float(draw()) * (1.0f / 16384.0f) - 1.0f);
    if (s->panVariation > 0)
        p += s->panVariation * (float(draw()) * (1.0f / 8192.0f) - 2.0f);
    setFrequency(f);
    setVolume(v, false);
    return placeBySpeakerMask(p);
}

// A sound whose speaker word has speaker bits plays on those speakers: the first of them,
// as many as it has channels, at level 1. Any other sound takes the pan.
Result ChannelI::placeBySpeakerMask(float p)
{
    const uint32_t mask = currentSound ? (currentSound->channelLayout & kSpeakerBits) : 0;
    if (!mask)
        return setPan(p, true);
    float mix[8] = {};
    for (int bit = 0, placed = 0; bit < 8 && placed < currentSound->channels; ++bit)
        if (mask & (1u << bit)) {
            mix[bit] = 1.0f;
            ++placed;
        }
    return setSpeakerMix(mix, true);
}

// Sends the volume to every voice (0 while effectively muted); the first error is returned.
Result ChannelI::sendVolume()
{
    float sent = (flags & FLAG_EFFECTIVELY_MUTED) ? 0.0f : volume;
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->setVolume(sent);
            if (r == RESULT_OK)
                r = rr;
        }
    return r;
}

// Volume is clamped to 0..1. A change moves the channel in the audibility order, which may give
// it a real voice or take one away at the next update.
Result ChannelI::setVolume(float v, bool force)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    v = clampf(v, 0.0f, 1.0f);
    bool changed = v != volume;
    volume = v;
    sendVolume();
    if (changed || force)
        return updatePosition();
    return RESULT_OK;
}

Result ChannelI::getVolume(float* v) const
{
    if (!v)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    *v = volume;
    return RESULT_OK;
}

// Clamped to the voice's range; a change of sign (playing backwards) re-arms the sync points in
// the other direction. The group's pitch multiplies what the voices get.
Result ChannelI::setFrequency(float hz)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    hz = clampf(hz, voices[0]->minFrequency, voices[0]->maxFrequency);
    bool turned = (hz < 0) != (frequency < 0);
    frequency = hz;
    float pitch = channelGroup ? channelGroup->effectivePitch : 1.0f;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setFrequency(hz * pitch);
    if (turned && nextSync)
        updateSyncPoints(true); // the next point lies the other way now
    return RESULT_OK;
}

Result ChannelI::getFrequency(float* hz) const
{
    if (!hz)
        return ERR_INVALID_PARAM;
    *hz = frequency;
    return RESULT_OK;
}

// A 3D channel keeps the pan for when it turns 2D. A stereo pair of voices (or an all-stereo
// layout) is spread hard left and right instead of panned.
Result ChannelI::setPan(float p, bool apply)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    pan = clampf(p, -1.0f, 1.0f);
    panMode = PAN_BY_PAN;
    if ((voices[0]->mode & MODE_3D) || !apply)
        return RESULT_OK;
    bool pairs = voiceCount >= 2 && (voiceCount == 2 || (currentSound && currentSound->channelLayout == SPEAKERWORD_ALL_STEREO));
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setPan(pairs ? ((i & 1) ? 1.0f : -1.0f) : pan, 1.0f);
    return RESULT_OK;
}

Result ChannelI::setSpeakerMix(const float levels[8], bool apply)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (!levels)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < 8; ++i)
        attributes3D.speakerMix[i] = clampf(levels[i], 0.0f, 5.0f);
    panMode = PAN_BY_SPEAKER_MIX;
    if ((voices[0]->mode & MODE_3D) || !apply)
        return RESULT_OK;
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->setSpeakerMix(attributes3D.speakerMix);
            if (r == RESULT_OK)
                r = rr;
        }
    return r;
}

// One speaker's levels by input channel. The speaker is mapped to its row of the current speaker
// mode (speakers the mode lacks are refused); levels are clamped to 0..1.
Result ChannelI::setSpeakerLevels(int speaker, const float* levels, int count, bool apply)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (!levels)
        return ERR_INVALID_PARAM;
    if (system && count > system->maxInputChannels())
        return ERR_TOOMANYCHANNELS;
    if (speaker < 0 || speaker > 7 || count < 0 || count > 16)
        return ERR_INVALID_PARAM;
    const int row = speakerRow(speaker);
    if (row < 0)
        return ERR_INVALID_SPEAKER;
    for (int i = 0; i < count; ++i)
        speakerLevels[row][i] = clampf(levels[i], 0.0f, 1.0f);
    haveSpeakerLevels = true;
    panMode = PAN_BY_SPEAKER_LEVELS;
    if (!(voices[0]->mode & MODE_3D) && apply)
        for (int i = 0; i < voiceCount; ++i)
            if (voices[i])
                voices[i]->setSpeakerLevels(row, speakerLevels[row], count);
    return RESULT_OK;
}

// Quad keeps its back pair in rows 2 and 3, five speakers theirs in rows 3 and 4; a mode without
// panning takes the output's channels as they are.
int ChannelI::speakerRow(int speaker) const
{
    if (speaker < 0 || speaker > 7)
        return -1;
    switch (speakerMode) {
    case SPEAKERMODE_MONO: return speaker == 0 ? 0 : -1;
    case SPEAKERMODE_STEREO: return speaker <= 1 ? speaker : -1;
    case SPEAKERMODE_QUAD: return speaker <= 1 ? speaker : (speaker == 4 ? 2 : (speaker == 5 ? 3 : -1));
    case SPEAKERMODE_SURROUND: return speaker <= 2 ? speaker : (speaker == 4 ? 3 : (speaker == 5 ? 4 : -1));
    case SPEAKERMODE_5POINT1: case SPEAKERMODE_MATRIX_STEREO: return speaker <= 5 ? speaker : -1;
    case SPEAKERMODE_7POINT1: return speaker;
    default: return (system && speaker < system->outputChannels()) ? speaker : -1;
    }
}

Result ChannelI::getSpeakerLevels(int speaker, float* levels, int count) const
{
    if (!levels || count <= 0 || count > 16)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    const int row = speakerRow(speaker);
    if (row < 0)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i)
        levels[i] = haveSpeakerLevels ? speakerLevels[row][i] : 0.0f;
    return RESULT_OK;
}

Result ChannelI::getMode(uint32_t* mode) const
{
    if (!mode)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    *mode = voices[0]->mode;
    return RESULT_OK;
}

// The loop's frames turned back into the asked units by the sound's rate and format.
Result ChannelI::getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const
{
    auto ok = [](uint32_t u) { return u == TIMEUNIT_MS || u == TIMEUNIT_PCM || u == TIMEUNIT_PCMBYTES; };
    if ((start && !ok(startUnit)) || (end && !ok(endUnit)))
        return ERR_FORMAT;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    const SoundI* s = voices[0]->sound;
    if (!s)
        return ERR_INVALID_PARAM;
    auto conv = [s](uint32_t frames, uint32_t unit) -> uint32_t {
        if (unit == TIMEUNIT_MS)
            return s->samplesToMs(frames);
        if (unit == TIMEUNIT_PCMBYTES)
            return samplesToBytes(frames, s->channels, s->format);
        return frames;
    };
    const uint32_t first = voices[0]->loopStart;
    const uint32_t last = first + (voices[0]->loopLength ? voices[0]->loopLength - 1 : 0);
    if (start)
        *start = conv(first, startUnit);
    if (end)
        *end = conv(last, endUnit);
    return RESULT_OK;
}

Result ChannelI::getLoopCount(int* count) const
{
    if (!count)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    return voices[0]->getLoopCount(count);
}

Result ChannelI::getAudibility(float* out) const
{
    if (!out)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    *out = audibility(true);
    return RESULT_OK;
}

Result ChannelI::getCurrentSound(SoundI** sound) const
{
    if (!sound)
        return ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    *sound = currentSound;
    return RESULT_OK;
}

Result ChannelI::getDSPHead(DSPI** unit) const
{
    if (!unit)
        return ERR_INVALID_PARAM;
    *unit = nullptr;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    return voices[0]->getDSPHead(unit);
}

Result ChannelI::getCurrentDSP(DSPI** unit) const
{
    if (!unit)
        return ERR_INVALID_PARAM;
    *unit = nullptr;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    *unit = voices[0]->dsp;
    return RESULT_OK;
}

// The unit goes between the head and what feeds it; the channel remembers it, so a move to other
// voices puts it in front of the new head (setChannelInfo).
Result ChannelI::addDSP(DSPI* unit, DSPConnectionI** connection)
{
    if (connection)
        *connection = nullptr;
    if (!unit)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    bool virtualVoice = false;
    voices[0]->isVirtual(&virtualVoice);
    if (!virtualVoice) {
        DSPI* head = nullptr;
        Result r = voices[0]->getDSPHead(&head);
        if (r != RESULT_OK)
            return r;
        if ((r = head->insertInputBetweenQueued(unit, 0, false, connection)) != RESULT_OK)
            return r;
    }
    addedDSP = unit;
    return RESULT_OK;
}

Result ChannelI::getRealChannel(ChannelReal*** out, int* count)
{
    if (!out || !count)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    *count = 0;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (voices[0]->isStream()) {
        ChannelStream* stream = static_cast<ChannelStream*>(voices[0]);
        *out = stream->real;
        *count = stream->realCount;
        return RESULT_OK;
    }
    *out = voices;
    *count = voiceCount;
    return RESULT_OK;
}

Result ChannelI::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker) {
        memoryCounted = false;
        return RESULT_OK;
    }
    if (memoryCounted)
        return RESULT_OK;
    memoryCounted = true;
    return getMemoryUsedImpl(tracker);
}

Result ChannelI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_CHANNEL, uint32_t(sizeof(ChannelI)));
    return RESULT_OK;
}

// A channel is effectively muted when it or any group above it is muted; its volume is kept and
// comes back on unmute.
Result ChannelI::setMute(bool mute)
{
    flags = mute ? (flags | FLAG_MUTED) : (flags & ~FLAG_MUTED);
    if (!mute && !groupMuted()) {
        flags &= ~FLAG_EFFECTIVELY_MUTED;
        return voices[0] ? setVolume(volume, true) : RESULT_OK;
    }
    flags |= FLAG_EFFECTIVELY_MUTED;
    sendVolume();
    return updatePosition();
}

Result ChannelI::getMute(bool* mute) const
{
    if (!mute)
        return ERR_INVALID_PARAM;
    *mute = flags & FLAG_MUTED;
    return RESULT_OK;
}

// Unpausing a channel that was started paused finishes its start: it joins the audibility order.
Result ChannelI::setPaused(bool paused)
{
    flags = paused ? (flags | FLAG_PAUSED) : (flags & ~FLAG_PAUSED);
    if (!paused && (flags & FLAG_STARTING)) {
        flags &= ~(FLAG_STARTING | FLAG_PAUSED);
        updatePosition();
    }
    bool effective = paused || groupPaused();
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setPaused(effective);
    return RESULT_OK;
}

Result ChannelI::getPaused(bool* paused) const
{
    if (!paused)
        return ERR_INVALID_PARAM;
    *paused = flags & FLAG_PAUSED;
    return RESULT_OK;
}

// Delay types: 0 a delay at the end in ms (high word), 1 the start clock, 2 the end clock, 3 the
// pause clock, in mixer samples as a 64-bit value.
Result ChannelI::setDelay(int type, uint32_t high, uint32_t low)
{
    uint64_t clock = (uint64_t(high) << 32) | low;
    switch (type) {
    case 0: endDelay = high; return RESULT_OK;
    case 1: startClock = clock; break;
    case 2: endClock = clock; break;
    case 3: pauseClock = clock; flags |= FLAG_PAUSE_CLOCK; break;
    default: return ERR_INVALID_PARAM;
    }
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setDelay(type, clock);
    return RESULT_OK;
}

// 0 is the highest priority, 256 the lowest.
Result ChannelI::setPriority(int p)
{
    if (p < 0 || p > 256)
        return ERR_INVALID_PARAM;
    priority = p;
    return updatePosition();
}

// A position in a sentence unit as a PCM position of the whole sentence: entry n at its start
// (0x80000, 0x100000), or a position inside the current entry (0x10000 ms, 0x20000 PCM,
// 0x40000 bytes). 38 at or past the entry's end.
Result ChannelI::sentenceToPcm(SoundI* s, uint32_t pos, uint32_t unit, uint32_t* pcm, int* entry) const
{
    if (!s->sentence || s->sentenceCount <= 0)
        return ERR_INVALID_PARAM;
    uint32_t inside = 0;
    if (unit == TIMEUNIT_SENTENCE || unit == TIMEUNIT_SENTENCE_SUBSOUND) {
        if (pos >= uint32_t(s->sentenceCount))
            return ERR_INVALID_POSITION;
        *entry = int(pos);
    } else {
        uint32_t current = 0;
        Result r = getPosition(&current, TIMEUNIT_SENTENCE);
        if (r != RESULT_OK)
            return r;
        *entry = int(current);
        if (unit == TIMEUNIT_SENTENCE_MS)
            inside = s->msToSamples(pos);
        else if (unit == TIMEUNIT_SENTENCE_PCMBYTES)
            inside = bytesToSamples(pos, s->channels, s->format);
        else
            inside = pos;
        if (inside >= s->sentenceLength(*entry))
            return ERR_INVALID_POSITION;
    }
    uint64_t at = inside;
    for (int k = 0; k < *entry; ++k)
        at += s->sentenceLength(k);
    *pcm = uint32_t(at);
    return RESULT_OK;
}

// Moves every voice to a position in any unit the sound takes; a sentence unit is first turned
// into a sentence-wide frame, and a position past the sound's end is refused. A software
// sentence's voices are told which entry the position falls in, then the sync points are
// re-armed from the new place.
Result ChannelI::setPosition(uint32_t pos, uint32_t unit)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    SoundI* s = voices[0]->sound;
    if (s && isSentenceUnit(unit)) {
        int entry = 0;
        Result r = sentenceToPcm(s, pos, unit, &pos, &entry);
        if (r != RESULT_OK)
            return r;
        unit = TIMEUNIT_PCM;
    } else if (s && unit != TIMEUNIT_RAWBYTES) {
        uint32_t len = 0;
        Result r = s->getLength(&len, unit);
        if (r != RESULT_OK)
            return r;
        if (pos >= len)
            return ERR_INVALID_POSITION;
    }
    if (s && s->sentence && s->sentenceCount > 0 && !s->isStream()) {
        // The voices start the entry holding the position.
        uint32_t pcm = 0, inside = 0;
        int entry = 0;
        if (unit == TIMEUNIT_PCM)
            pcm = pos;
        else if (unit == TIMEUNIT_MS)
            pcm = s->msToSamples(pos);
        else if (unit == TIMEUNIT_PCMBYTES)
            pcm = bytesToSamples(pos, s->channels, s->format);
        s->sentenceEntryOf(pcm, &entry, &inside);
        for (int i = 0; i < voiceCount; ++i)
            if (voices[i])
                voices[i]->sentenceIndex = entry;
    }
    // A voice past its loop end answers 38; only when every voice does has nothing moved.
    bool moved = false, refused = false;
    for (int i = 0; i < voiceCount; ++i) {
        if (!voices[i])
            continue;
        Result r = voices[i]->setPosition(pos, unit);
        if (r != RESULT_OK && r != ERR_INVALID_POSITION)
            return r;
        (r == RESULT_OK ? moved : refused) = true;
    }
    if (refused && !moved)
        return ERR_INVALID_POSITION;
    updateSyncPoints(true);
    return RESULT_OK;
}

// The first voice speaks for the channel: all voices play in step.
Result ChannelI::getPosition(uint32_t* pos, uint32_t unit) const
{
    if (!pos)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    return voices[0]->getPosition(pos, unit);
}

// Loop points in ms, frames or bytes, inclusive; the loop must hold at least two frames.
Result ChannelI::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    auto ok = [](uint32_t u) { return u == 1 || u == 2 || u == 4; };
    if (!ok(startUnit) || !ok(endUnit))
        return ERR_FORMAT;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    SoundI* s = voices[0]->sound;
    if (!s)
        return ERR_INVALID_PARAM;
    auto conv = [&](uint32_t v, uint32_t u) -> uint32_t {
        if (u == TIMEUNIT_MS)
            return uint32_t(uint64_t(v) * uint64_t(s->defaultFrequency > 0 ? s->defaultFrequency : 0) / 1000u);
        if (u == TIMEUNIT_PCMBYTES)
            return bytesToSamples(v, s->channels, s->format);
        return v;
    };
    if (s->channels == 0 && endUnit == TIMEUNIT_PCMBYTES)
        return ERR_INVALID_PARAM;
    uint32_t a = conv(start, startUnit), b = conv(end, endUnit);
    if (a >= b)
        return ERR_INVALID_PARAM;
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->setLoopPoints(a, b - a + 1);
            if (r == RESULT_OK)
                r = rr;
        }
    return r;
}

// -1 loops for ever; the voices take it at once.
Result ChannelI::setLoopCount(int count)
{
    if (count < -1)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setLoopCount(count);
    return RESULT_OK;
}

// Distances of full volume and of silence for the rolloff. The voices keep no copy; the next 3D
// pass uses them, at once when a rolloff other than the default (or the system's rolloff
// callback) shapes the volume.
Result ChannelI::set3DMinMaxDistance(float minD, float maxD)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (!(voices[0]->mode & MODE_3D))
        return ERR_NEEDS3D;
    if (!(minD >= 0.0f) || !(maxD >= 0.0f) || minD > maxD)
        return ERR_INVALID_PARAM;
    if (minD == minDistance && maxD == maxDistance)
        return RESULT_OK;
    minDistance = minD;
    maxDistance = maxD;
    flags |= FLAG_3D_CHANGED;
    const uint32_t rolloffBits = MODE_INVERSE_ROLLOFF | MODE_LINEAR_ROLLOFF | MODE_CUSTOM_ROLLOFF;
    if ((voices[0]->mode & rolloffBits) || (system && system->rolloffCallback3D())) {
        update(0);
        return setVolume(volume, false);
    }
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->set3DMinMaxDistance();
            if (r == RESULT_OK)
                r = rr;
        }
    return r;
}

// Voices take the new mode. A software channel turned 2D gets its 2D volume and placement back;
// switching geometry off leaves only the user's occlusion, switching it on asks the geometry again.
Result ChannelI::setMode(uint32_t m)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    uint32_t before = voices[0]->mode;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result r = voices[i]->setMode(m);
            if (r != RESULT_OK)
                return r;
        }
    if ((voices[0]->mode & MODE_SOFTWARE) && (m & MODE_2D) && !(before & MODE_2D)) {
        setVolume(volume, false);
        reapply2DLayout();
    }
    if ((before ^ voices[0]->mode) & MODE_IGNORE_GEOMETRY) {
        if (voices[0]->mode & MODE_IGNORE_GEOMETRY) // geometry ignored: only the user's occlusion stays
            set3DOcclusionInternal(userDirectOcclusion, userReverbOcclusion, true);
        else
            flags |= FLAG_3D_CHANGED;
        updateReverbZonePresence(true); // walls between the channel and a zone count, or no longer
    }
    return RESULT_OK;
}

// A voice back in 2D takes its speaker placement again: the sound's speaker bits, each set
// speaker (lowest first) taking the next input at level 1; else the stored pan, speaker mix
// or speaker levels. Speakers the speaker mode lacks are skipped.
void ChannelI::reapply2DLayout()
{
    const uint32_t mask = currentSound ? (currentSound->channelLayout & kSpeakerBits) : 0;
    if (mask) {
        const int n = currentSound->channels < 16 ? currentSound->channels : 16;
        for (int speaker = 0, input = 0; speaker < 8 && input < n; ++speaker)
            if (mask & (1u << speaker)) {
                float row[16] = {};
                row[input++] = 1.0f;
                setSpeakerLevels(speaker, row, n, true);
            }
        return;
    }
    switch (panMode) {
    case PAN_BY_SPEAKER_MIX: setSpeakerMix(attributes3D.speakerMix, true); break;
    case PAN_BY_SPEAKER_LEVELS:
        for (int row = 0; row < 8; ++row)
            for (int i = 0; i < voiceCount; ++i)
                if (voices[i])
                    voices[i]->setSpeakerLevels(row, speakerLevels[row], system ? system->maxInputChannels() : 16);
        break;
    default: setPan(pan, true); break;
    }
}

// Occlusion 0..1 on every voice: the user's own, or the geometry's when not user. Only 3D
// channels are occluded; the change also moves the channel in the audibility order.
Result ChannelI::set3DOcclusionInternal(float direct, float reverb, bool user)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (!(voices[0]->mode & MODE_3D))
        return ERR_NEEDS3D;
    direct = clampf(direct, 0.0f, 1.0f);
    reverb = clampf(reverb, 0.0f, 1.0f);
    if (user) {
        userDirectOcclusion = direct;
        userReverbOcclusion = reverb;
    } else {
        directOcclusion = direct;
        reverbOcclusion = reverb;
    }
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->set3DOcclusion(user ? direct : directOcclusion, user ? reverb : reverbOcclusion);
            if (r == RESULT_OK)
                r = rr;
        }
    Result u = updatePosition();
    return r != RESULT_OK ? r : u;
}

// Reports the user's occlusion; the geometry's is internal.
Result ChannelI::get3DOcclusion(float* direct, float* reverb) const
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (direct)
        *direct = userDirectOcclusion;
    if (reverb)
        *reverb = userReverbOcclusion;
    return RESULT_OK;
}

Result ChannelI::setReverbProperties(const ReverbChannelRecord* record)
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result r = voices[i]->setReverbProperties(record);
            if (r != RESULT_OK)
                return r;
        }
    return RESULT_OK;
}

Result ChannelI::getReverbProperties(ReverbChannelRecord* record) const
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    return voices[0]->getReverbProperties(record);
}

void ChannelI::setOcclusionTargets(float direct, float reverb)
{
    directOcclusionTarget = clampf(direct, 0.0f, 1.0f);
    reverbOcclusionTarget = clampf(reverb, 0.0f, 1.0f);
    newOcclusionTargets = true;
}

// Asks the geometry again when the channel or the listener moved or the geometry changed:
// at once when immediate, else through the geometry thread, whose answer for this channel
// (checked by handle, as the index may have been handed on) sets the targets later.
void ChannelI::queryGeometry(bool immediate)
{
    GeometryMgr* geometry = system ? system->geometryManager() : nullptr;
    if (!geometry)
        return;
    const Listener& listener = system->listener(0);
    const uint32_t changes = geometry->changeCount();
    if ((flags & FLAG_3D_CHANGED) || listener.moved || changes != geometryChangesSeen || immediate) {
        geometryChangesSeen = changes;
        const float from[3] = {listener.position.x, listener.position.y, listener.position.z};
        float at[3] = {position3D[0], position3D[1], position3D[2]};
        if (voices[0]->mode & MODE_HEAD_RELATIVE)
            for (int i = 0; i < 3; ++i)
                at[i] += from[i];
        if (immediate) {
            float direct = 0, reverb = 0;
            if (geometry->getOcclusion(from, at, &direct, &reverb) == RESULT_OK)
                setOcclusionTargets(direct, reverb);
        } else if (OcclusionThread* t = geometry->occlusionThread()) {
            t->queueRequest(index, handle, at);
        }
    }
    if (!immediate) {
        OcclusionThread::Request done;
        OcclusionThread* t = geometry->occlusionThread();
        if (t && t->takeResult(index, &done) && done.identity == handle)
            setOcclusionTargets(done.directOcclusion, done.reverbOcclusion);
    }
}

// Geometry occlusion fades towards its targets over 500 ms so a wall passing does not click;
// the step is kept above a floor so a tiny difference still ends. A paused channel takes the
// target at once.
void ChannelI::updateOcclusion(uint32_t elapsedMs, bool immediate)
{
    if (!(voices[0]->mode & MODE_3D) || (voices[0]->mode & MODE_IGNORE_GEOMETRY))
        return;
    queryGeometry(immediate);
    bool fresh = newOcclusionTargets;
    newOcclusionTargets = false;
    if (fresh && callback)
        callback(handle, CALLBACK_OCCLUSION, reinterpret_cast<intptr_t>(&directOcclusionTarget), reinterpret_cast<intptr_t>(&reverbOcclusionTarget));
    if (directOcclusionTarget == directOcclusion && reverbOcclusionTarget == reverbOcclusion)
        return;
    if (elapsedMs == 0 && !immediate)
        return;
    if (fresh) {
        const float T = 500.0f; // ms over which geometry changes fade in
        auto rate = [&](float target, float current) {
            float r = (target - current) / T;
            if (r > -0.0001f && r < 0.0001f)
                r = r < 0 ? -0.0001f : 0.0001f;
            return r;
        };
        directOcclusionRate = rate(directOcclusionTarget, directOcclusion);
        reverbOcclusionRate = rate(reverbOcclusionTarget, reverbOcclusion);
    }
    auto step = [&](float current, float target, float r) {
        if (immediate)
            return target;
        float next = current + r * float(elapsedMs);
        return (r > 0) ? (next > target ? target : next) : (next < target ? target : next);
    };
    float d = step(directOcclusion, directOcclusionTarget, directOcclusionRate);
    float rv = step(reverbOcclusion, reverbOcclusionTarget, reverbOcclusionRate);
    set3DOcclusionInternal(d, rv, false);
}

// Where the channel is in the world (its position is the listener's offset when head-relative).
float ChannelI::reverbZonePresence(const ReverbI& zone) const
{
    if (!zone.is3D())
        return 1.0f;
    bool active = false;
    zone.getActive(&active);
    if (!active || !system)
        return 0.0f;
    const Listener& listener = system->listener(0);
    float at[3] = {position3D[0], position3D[1], position3D[2]};
    if (voices[0] && (voices[0]->mode & MODE_HEAD_RELATIVE)) {
        at[0] += listener.position.x;
        at[1] += listener.position.y;
        at[2] += listener.position.z;
    }
    float gain = 0.0f, weight = 0.0f;
    zone.getPresence(at, &gain, &weight);
    if (!(gain > 0.0f))
        return 0.0f;
    GeometryMgr* geometry = system->geometryManager();
    if (geometry && voices[0] && !(voices[0]->mode & MODE_IGNORE_GEOMETRY)) {
        float centre[3] = {};
        zone.get3DAttributes(centre, nullptr, nullptr);
        float direct = 0.0f, reverb = 0.0f;
        if (geometry->getOcclusion(at, centre, &direct, &reverb) == RESULT_OK)
            gain *= 1.0f - reverb;
    }
    return gain;
}

void ChannelI::updateReverbZonePresence(bool changed)
{
    if (!system || !voices[0] || !(voices[0]->mode & MODE_3D))
        return;
    GeometryMgr* geometry = system->geometryManager();
    const uint32_t zones = system->reverbZoneChanges() + (geometry ? geometry->changeCount() : 0);
    if (!changed && zones == zoneChangesSeen)
        return;
    const bool zonesChanged = zones != zoneChangesSeen; // a zone's own level may have moved
    zoneChangesSeen = zones;
    bool moved = false;
    system->forEachReverb([&](ReverbI& reverb, int role) {
        if (role != SystemI::REVERB_ZONE)
            return;
        float presence = -1.0f; // worked out for a zone that has a unit: zones that only blend have none
        for (int i = 0; i < ReverbI::kInstances; ++i) {
            float before = 0.0f;
            if (!reverb.unit(i) || reverb.getChanLevel(i, index, &before) != RESULT_OK)
                continue;
            if (presence < 0.0f)
                presence = reverbZonePresence(reverb);
            moved = moved || zonesChanged || before != presence;
            reverb.setChanLevel(i, index, presence);
        }
    });
    if (moved)
        for (int i = 0; i < voiceCount; ++i)
            if (voices[i])
                voices[i]->reapplyVolume();
}

void ChannelI::forgetSyncPoint(const LinkedListNode* point)
{
    if (nextSync == point)
        nextSync = nullptr;
}

// Fires the callback for every sync point passed since the last look, in the direction of play,
// wrapping once through a loop. With seek, only finds the next point from the new position, so a
// jump fires nothing. The callback may stop the channel: the walk then ends at once.
void ChannelI::updateSyncPoints(bool seek)
{
    ChannelReal* v = voices[0];
    SoundI* s = v && v->sound ? v->sound : nullptr;
    if (s && s->parent && !s->syncHead)
        s = s->parent; // a sub-sample's points live in the sound the user holds
    if (!s || !s->syncHead || s->numSyncPoints == 0)
        return;
    // The list block: a head sentinel, the points by offset, a tail sentinel.
    LinkedListNode* head = reinterpret_cast<LinkedListNode*>(s->syncHead);
    LinkedListNode* tail = head->prev;
    auto isEnd = [&](LinkedListNode* n) { return n == head || n == tail; };
    if (head->next == tail)
        return;
    if (!nextSync)
        nextSync = head->next;
    uint32_t pos = 0;
    if (v->getPosition(&pos, TIMEUNIT_PCM) != RESULT_OK)
        return;
    bool forward = frequency > 0;
    LinkedListNode* n = nextSync;
    if (!seek) {
        bool wrapped = forward ? pos < lastSyncPosition : lastSyncPosition < pos;
        for (;;) {
            if (isEnd(n)) {
                if (!wrapped)
                    break;
                n = forward ? head->next : tail->prev;
                wrapped = false;
                if (isEnd(n))
                    break;
                continue;
            }
            SyncPoint* p = static_cast<SyncPoint*>(n);
            bool behind = forward ? p->offset < pos : pos < p->offset;
            if (!behind && !wrapped)
                break;
            if (callback)
                callback(handle, CALLBACK_SYNC_POINT, p->index, 0);
            if (!voices[0] || !currentSound)
                return; // the callback stopped the channel
            n = forward ? n->next : n->prev;
        }
    } else {
        n = forward ? head->next : tail->prev;
        while (!isEnd(n)) {
            SyncPoint* p = static_cast<SyncPoint*>(n);
            if (forward ? p->offset >= pos : p->offset <= pos)
                break;
            n = forward ? n->next : n->prev;
        }
    }
    nextSync = n;
    lastSyncPosition = pos;
}

// Moves the channel (and its voices' network links) to a group, the master group for null, then
// sends the state the group changes: mute, pause, volume and the group's pitch.
Result ChannelI::setChannelGroup(ChannelGroupI* group)
{
    ChannelGroupI* old = channelGroup;
    if (channelGroup)
        channelGroup->removeChannel(this);
    if (!group && system)
        group = system->masterChannelGroup();
    if (group)
        group->addChannel(this);
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->moveChannelGroup(old, group, false);
    setMute(flags & FLAG_MUTED);
    setPaused(flags & FLAG_PAUSED);
    setVolume(volume, false);
    return setFrequency(frequency);
}

// A channel is playing while any voice plays, or while an end delay holds it. One that has just
// stopped drops to the end of the audibility order (the key of a silent channel).
Result ChannelI::isPlaying(bool* playing)
{
    if (!playing)
        return ERR_INVALID_PARAM;
    *playing = false;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (voices[0]->readStatus() & ChannelReal::STATUS_STOPPED)
        return RESULT_OK;
    for (int i = 0; i < voiceCount; ++i) {
        bool p = false;
        if (voices[i] && voices[i]->isPlaying(&p) == RESULT_OK && p) {
            *playing = true;
            return RESULT_OK;
        }
    }
    if (endDelay > 0) {
        flags |= FLAG_STOP_DEFERRED;
        *playing = true;
        return RESULT_OK;
    }
    audibilityKey = 0xFFFFFFFFu;
    // A song's voice is run by whichever thread reads the song (the stream thread for a stream):
    // in the system's lists the update would sort it, steal it or walk a list it is changing.
    if (flags & FLAG_MUSIC_OWNED)
        return RESULT_OK;
    if (system) {
        priorityNode.removeNode();
        priorityNode.data = this;
        priorityNode.addSorted(system->audibilityList(), 0xFFFFFFFFu);
    }
    if (currentSound && currentSound->soundGroup) {
        soundGroupNode.removeNode();
        soundGroupNode.data = this;
        soundGroupNode.addSorted(currentSound->soundGroup->channels, 0xFFFFFFFFu);
    }
    return RESULT_OK;
}

Result ChannelI::isVirtual(bool* v) const
{
    if (!v)
        return ERR_INVALID_PARAM;
    *v = false;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    return voices[0]->isVirtual(v);
}

// One update of the channel on the main thread: occlusion, the end delay, the 3D attributes, the
// sync points and the fades, then the voices' own updates.
Result ChannelI::update(uint32_t elapsedMs)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (flags & FLAG_STARTING)
        return RESULT_OK;
    bool paused = false;
    voices[0]->getPaused(&paused);
    bool immediate = paused && (voices[0]->readStatus() & ChannelReal::STATUS_PLAYING);
    updateOcclusion(elapsedMs, immediate);
    if (endDelay && (flags & FLAG_STOP_DEFERRED))
        endDelay -= elapsedMs < endDelay ? elapsedMs : endDelay;
    // Distance, cone and doppler on every kind of voice: a virtual channel's audibility uses them.
    const bool moved3D = flags & FLAG_3D_CHANGED;
    if (Result r = calculate3D(); r != RESULT_OK)
        return r;
    if (voices[0]->mode & MODE_3D) // zones take 3D voices only; most channels are 2D
        updateReverbZonePresence(moved3D);
    updateSyncPoints(false);
    if (voices[0]->readStatus() & ChannelReal::STATUS_STOPPED)
        return RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result r = voices[i]->update(elapsedMs);
            if (r != RESULT_OK)
                return r;
        }
    if (flags & FLAG_3D_CHANGED) {
        updatePosition();
        flags &= ~FLAG_3D_CHANGED;
    }
    return RESULT_OK;
}

// How loud the channel is for ranking: its volume and group volume, and for 3D its distance,
// cone, occlusion, direct level and group direct gain too. A muted channel counts as silent.
float ChannelI::audibility(bool includeFade) const
{
    if (flags & FLAG_MUTED)
        return 0.0f;
    float groupVolume = channelGroup ? channelGroup->effectiveVolume : 1.0f;
    float groupDirect = channelGroup ? channelGroup->directGain : 1.0f;
    float fade = includeFade ? fadeLevel : 1.0f;
    if (!voices[0] || !(voices[0]->mode & MODE_3D))
        return groupVolume * volume * fade;
    return volume * distanceVolume * coneVolume * (1.0f - directOcclusion) * (1.0f - userDirectOcclusion) * fade * groupDirect *
           directLevel * groupVolume;
}

// Re-ranks the channel after anything that changes its audibility: it may be forced virtual (too
// quiet, when the system says so), and its key in the audibility list (and its sound group's
// list) is set, lower keys first: priority first, then loudness.
Result ChannelI::updatePosition()
{
    if (flags & (FLAG_STARTING | FLAG_MUSIC_OWNED)) // a song's voices play on its private pool
        return RESULT_OK;
    if (!system || !voices[0])
        return ERR_INVALID_HANDLE;
    float a = audibility(false) * fadeLevel;
    bool goVirtual = (system->initFlags() & INIT_VOL0_BECOMES_VIRTUAL) && a <= system->virtualVolume();
    float direct = (1 - userDirectOcclusion) * (1 - directOcclusion) * (channelGroup ? channelGroup->directGain : 1.0f);
    float reverb = (1 - userReverbOcclusion) * (1 - reverbOcclusion) * (channelGroup ? channelGroup->reverbGain : 1.0f);
    // A channel heard only through the reverb stays real; so does a top-priority stream, which a
    // virtual voice cannot keep fed.
    if (direct == 0.0f && reverb > 0.0f)
        goVirtual = false;
    if (priority == 0 && currentSound && currentSound->isStream())
        goVirtual = false;
    forceVirtual(goVirtual);

    uint32_t key = uint32_t(priority * 1001 - int(std::trunc(a * 1000.0f)) + 1000);
    uint32_t groupKey = uint32_t(priority * 1001 - int(std::trunc(audibility(false) * 1000.0f)) + 1000);
    if (key != audibilityKey || priorityNode.isEmpty()) {
        audibilityKey = key;
        priorityNode.removeNode();
        priorityNode.data = this;
        priorityNode.addSorted(system->audibilityList(), key);
    }
    if (currentSound && currentSound->soundGroup && (groupKey != soundGroupKey || soundGroupNode.isEmpty())) {
        soundGroupKey = groupKey;
        soundGroupNode.removeNode();
        soundGroupNode.data = this;
        soundGroupNode.addSorted(currentSound->soundGroup->channels, groupKey);
    }
    return RESULT_OK;
}

// The state a move between voices must carry over, read from the current voices.
void ChannelI::getChannelInfo(Info* info) const
{
    ChannelReal* v = voices[0];
    info->position = 0;
    if (v)
        v->getPosition(&info->position, TIMEUNIT_PCM);
    info->loopStart = v ? v->loopStart : 0;
    info->loopEnd = v ? v->loopStart + v->loopLength - 1 : 0;
    info->sound = currentSound;
    info->dsp = currentSound ? nullptr : (v ? v->dsp : nullptr);
    info->mode = v ? v->mode : 0;
    info->loopCount = v ? v->loopCount : -1;
    info->mute = flags & FLAG_MUTED;
    info->paused = flags & FLAG_PAUSED;
    info->group = channelGroup;
    for (int i = 0; i < ReverbI::kInstances; ++i)
        info->haveReverb[i] = system && system->globalReverb().getChanProperties(i, index, &info->reverb[i]) == RESULT_OK;
}

// Replays the carried state on the channel's new voices: mode, volume, frequency, placement,
// start clock, position, loop and mute, then tells the callback whether the channel is virtual.
Result ChannelI::setChannelInfo(const Info& info)
{
    setMode(info.mode);
    setVolume(volume, true);
    setFrequency(frequency);
    if (panMode == PAN_BY_SPEAKER_LEVELS) {
        for (int row = 0; row < 8; ++row)
            for (int i = 0; i < voiceCount; ++i)
                if (voices[i])
                    voices[i]->setSpeakerLevels(row, speakerLevels[row], system ? system->maxInputChannels() : 16);
    } else if (panMode == PAN_BY_SPEAKER_MIX) {
        setSpeakerMix(attributes3D.speakerMix, true);
    } else {
        setPan(pan, true);
    }
    setDelay(1, uint32_t(startClock >> 32), uint32_t(startClock));
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            uint32_t at = 0;
            voices[i]->getPosition(&at, TIMEUNIT_PCM);
            if (at != info.position)
                voices[i]->setPosition(info.position, TIMEUNIT_PCM);
            if (info.loopEnd >= info.loopStart)
                voices[i]->setLoopPoints(info.loopStart, info.loopEnd - info.loopStart + 1);
            voices[i]->setLoopCount(info.loopCount);
        }
    setMute(info.mute);
    // Each reverb instance's send properties, as the old voice had them.
    for (int i = 0; i < ReverbI::kInstances; ++i)
        if (info.haveReverb[i]) {
            ReverbChannelRecord record = info.reverb[i];
            record.flags = (record.flags & ~uint32_t(ReverbChannelRecord::FLAG_INSTANCES)) |
                           (uint32_t(ReverbChannelRecord::FLAG_INSTANCE0) << i);
            setReverbProperties(&record);
        }
    // The unit the user put in front of the channel goes in front of the new head; a virtual
    // voice has none and keeps it for the next.
    bool virtualVoice = false;
    isVirtual(&virtualVoice);
    DSPI* head = nullptr;
    if (addedDSP && !virtualVoice && voices[0] && voices[0]->getDSPHead(&head) == RESULT_OK && head)
        head->insertInputBetweenQueued(addedDSP, 0, false, nullptr);
    if (callback)
        callback(handle, CALLBACK_VIRTUAL_VOICE, virtualVoice ? 1 : 0, 0);
    return update(0);
}

// Moves the channel onto a virtual voice (which only keeps time) when forced; lifting the force
// only clears the flag, and the manager gives a real voice back at its next update.
Result ChannelI::forceVirtual(bool v)
{
    if (!v) {
        flags &= ~FLAG_FORCE_VIRTUAL;
        return RESULT_OK;
    }
    if (flags & FLAG_FORCE_VIRTUAL)
        return RESULT_OK;
    bool already = false;
    isVirtual(&already);
    flags |= FLAG_FORCE_VIRTUAL;
    if (already || !system)
        return RESULT_OK;
    ChannelReal* voice = nullptr;
    Result r = system->getFreeVirtualVoice(&voice);
    if (r != RESULT_OK)
        return r;
    return system->moveChannelToVoices(this, &voice, 1, STOP_KEEP_SPEAKER_LEVELS | STOP_TO_MASTER_GROUP);
}

// Back on the system's free list, out of the audibility and sound-group lists.
Result ChannelI::returnToFreeList()
{
    if (!system)
        return ERR_INVALID_PARAM;
    priorityNode.removeNode();
    soundGroupNode.removeNode();
    removeNode();
    data = this;
    addToHead(system->freeChannels());
    return RESULT_OK;
}

// Steps (options are the STOP_* bits):
//   1. an end delay still running, or a voice already stopped, stops nothing now;
//   2. each voice stopped, the sound's playing count lowered;
//   3. back to the master group, and back to the free list, as the options say;
//   4. the end callback, which may start the channel again;
//   5. the voices the callback did not restart given back to their pools;
//   6. unless restarted: the voices forgotten, the callback dropped and the handle renewed as
//      the options say.
Result ChannelI::stopEx(uint32_t options)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (voices[0]->readStatus() & ChannelReal::STATUS_STOPPED)
        return RESULT_OK;
    if ((options & STOP_HONOUR_END_DELAY) && endDelay) {
        flags |= FLAG_STOP_DEFERRED;
        return RESULT_OK;
    }
    // 2. The voices.
    if (options & STOP_CHECK_SYNC_POINTS)
        updateSyncPoints(false);
    for (int i = 0; i < voiceCount; ++i) {
        ChannelReal* v = voices[i];
        if (!v)
            continue;
        setStatus(v, 0x100u | ChannelReal::STATUS_STARTED | ChannelReal::STATUS_PLAYING | ChannelReal::STATUS_PAUSED,
                  ChannelReal::STATUS_STOPPED);
        Result r = v->stop();
        if (r != RESULT_OK)
            return r;
        if (i == 0 && v->sound && v->sound->playingChannels > 0)
            --v->sound->playingChannels;
    }
    if ((options & STOP_TO_MASTER_GROUP) && system && channelGroup != system->masterChannelGroup()) {
        if (channelGroup)
            channelGroup->removeChannel(this);
        if (system->masterChannelGroup())
            system->masterChannelGroup()->addChannel(this);
    }
    if (options & STOP_RESET) {
        endDelay = 0;
        startClock = 0;
        returnToFreeList();
        audibilityKey = 0xFFFFFFFFu;
        flags &= ~FLAG_HELD;
        addedDSP = nullptr;
    }
    flags &= ~uint32_t(FLAG_INPUT_MIX | FLAG_STARTING);
    ChannelReal* saved[kMaxVoices];
    int savedCount = voiceCount;
    for (int i = 0; i < kMaxVoices; ++i)
        saved[i] = voices[i];
    // 4. The end callback.
    if ((options & STOP_CALL_END) && callback)
        callback(handle, CALLBACK_END, 0, 0);
    for (int i = 0; i < savedCount; ++i) {
        ChannelReal* v = saved[i];
        if (!v)
            continue;
        // A stream's voice is cleared under the real-channel lock: the loader, ending a seek,
        // rewrites its status word under that lock.
        CriticalSectionLock lock(v->isStream() && v->system ? v->system->streamRealChanLock() : nullptr);
        bool again = false;
        if (voices[i] == v)
            v->isPlaying(&again);
        if (again)
            continue;
        v->sound = nullptr;
        v->dsp = nullptr;
        v->parent = nullptr;
        v->status &= ~ChannelReal::STATUS_IN_USE;
        if (v->pool)
            v->pool->freeChannel(v);
    }
    // 6. Unless the callback played again.
    if (audibilityKey == 0xFFFFFFFFu && !(flags & FLAG_STARTING)) {
        bool replayed = false;
        if (voices[0] != saved[0] || (voices[0] && voices[0]->parent == this))
            replayed = voices[0] && voices[0]->parent == this && (voices[0]->readStatus() & ChannelReal::STATUS_PLAYING);
        if (!replayed) {
            for (ChannelReal*& v : voices)
                v = nullptr;
            currentSound = nullptr;
            currentDSP = nullptr;
        }
        if (options & STOP_DROP_CALLBACK) {
            callback = nullptr;
            nextSync = nullptr;
            lastSyncPosition = 0;
        }
        if (options & STOP_RENEW_HANDLE)
            referenceStamp(false);
    }
    return RESULT_OK;
}

} // namespace SONO
