// A sound: one opened file, memory image or user-fed source. Positions and lengths are in PCM
// samples (frames).
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/codec/Codec.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/PlaybackDefaults.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"
#include "platform/Assert.h"

#include <cstring>
#include <new>

namespace SONO {

namespace {

// The sync-point list block: a head and a tail sentinel.
struct SyncList {
    SortedLinkedListNode head;
    SortedLinkedListNode tail;
};

// The sound's sync-point head pointer points at the list block's head sentinel.
SyncList* listOf(SyncPoint* head) { return reinterpret_cast<SyncList*>(head); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// A sound is its own list node's data and its sound-group node's.
SoundI::SoundI()
{
    data = this;
    soundGroupNode.data = this;
}

SoundI::~SoundI() = default;

// Finds the sound behind a caller's handle, or ERR_INVALID_HANDLE when no system knows it.
Result SoundI::validate(const Sound* handle, SoundI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    if (!handle)
        return ERR_INVALID_HANDLE;
    // A handle is good while its sound is in some system's list: a freed sound is never read.
    // The lists change under the sound-group lock, from whichever thread drives each system.
    CriticalSectionLock lock(gGlobal->soundGroupLock);
    const LinkedListNode& systems = gGlobal->systemHead;
    for (LinkedListNode* s = systems.next; s != &systems; s = s->next) {
        LinkedListNode& sounds = static_cast<SystemI*>(s)->soundList();
        for (LinkedListNode* n = sounds.next; n != &sounds; n = n->next)
            if (static_cast<const void*>(static_cast<SoundI*>(n)) == static_cast<const void*>(handle)) {
                *out = static_cast<SoundI*>(n);
                return RESULT_OK;
            }
    }
    return ERR_INVALID_HANDLE;
}

// Only samples can be locked; a stream or a plain sound refuses.
Result SoundI::lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) { return ERR_BADCOMMAND; }
Result SoundI::unlock(void*, void*, uint32_t, uint32_t) { return ERR_BADCOMMAND; }

// The defaults a channel takes when it plays the sound, checked and clamped as playback
// defaults are (a frequency of 0 keeps the old one, and so on).
Result SoundI::setDefaults(float frequency, float volume, float pan, int priority)
{
    PlaybackDefaults d;
    d.set(frequency, volume, pan, priority);
    defaultFrequency = d.frequency;
    defaultVolume = d.volume;
    defaultPan = d.pan;
    defaultPriority = d.priority;
    return RESULT_OK;
}

Result SoundI::getDefaults(float* frequency, float* volume, float* pan, int* priority) const
{
    PlaybackDefaults{defaultFrequency, defaultVolume, defaultPan, defaultPriority}.get(frequency, volume, pan, priority);
    return RESULT_OK;
}

// Random variations around the defaults at each play; a negative value keeps the one set.
Result SoundI::setVariations(float frequency, float volume, float pan)
{
    if (frequency >= 0) frequencyVariation = frequency;
    if (volume >= 0) volumeVariation = volume;
    if (pan >= 0) panVariation = pan;
    return RESULT_OK;
}

// The variations as set; null pointers are skipped.
Result SoundI::getVariations(float* frequency, float* volume, float* pan) const
{
    if (frequency) *frequency = frequencyVariation;
    if (volume) *volume = volumeVariation;
    if (pan) *pan = panVariation;
    return RESULT_OK;
}

// The 3D distances the sound's channels start with; refused when negative or out of order.
Result SoundI::set3DMinMaxDistance(float min, float max)
{
    if (min < 0 || max < 0 || min > max)
        return ERR_INVALID_PARAM;
    minDistance = min;
    maxDistance = max;
    return RESULT_OK;
}

Result SoundI::get3DMinMaxDistance(float* min, float* max) const
{
    if (min) *min = minDistance;
    if (max) *max = maxDistance;
    return RESULT_OK;
}

// The cone angles are in degrees (0..360), the outside volume 0..1; anything outside is clamped.
Result SoundI::set3DConeSettings(float inside, float outside, float outsideVolume)
{
    coneInside = clampf(inside, 0.0f, 360.0f);
    coneOutside = clampf(outside, 0.0f, 360.0f);
    coneOutsideVolume = clampf(outsideVolume, 0.0f, 1.0f);
    return RESULT_OK;
}

// The cone as set: angles in degrees, outside volume 0..1.
Result SoundI::get3DConeSettings(float* inside, float* outside, float* outsideVolume) const
{
    if (inside) *inside = coneInside;
    if (outside) *outside = coneOutside;
    if (outsideVolume) *outsideVolume = coneOutsideVolume;
    return RESULT_OK;
}

// Each group of mode bits is changed only when the caller names one of its members, and then to
// exactly one of them (the first that is set wins). Hardware sounds keep their 2D/3D choice.
Result SoundI::setMode(uint32_t m)
{
    // Loop, relative and rolloff groups each keep one member.
    if (m & MODE_LOOP_BITS) {
        mode &= ~uint32_t(MODE_LOOP_BITS);
        mode |= (m & MODE_LOOP_OFF) ? MODE_LOOP_OFF : ((m & MODE_LOOP_NORMAL) ? MODE_LOOP_NORMAL : MODE_LOOP_BIDI);
    }
    if (m & MODE_RELATIVE_BITS) {
        mode &= ~uint32_t(MODE_RELATIVE_BITS);
        mode |= (m & MODE_HEAD_RELATIVE) ? MODE_HEAD_RELATIVE : MODE_WORLD_RELATIVE;
    }
    if (m & MODE_ROLLOFF_BITS) {
        mode &= ~uint32_t(MODE_ROLLOFF_BITS);
        mode |= (m & MODE_INVERSE_ROLLOFF) ? MODE_INVERSE_ROLLOFF
                                           : ((m & MODE_LINEAR_ROLLOFF) ? MODE_LINEAR_ROLLOFF : MODE_CUSTOM_ROLLOFF);
    }
    const uint32_t kept = MODE_IGNORE_GEOMETRY | MODE_VIRTUAL_KEEPS_POSITION; // taken as given, set or clear
    mode = (mode & ~kept) | (m & kept);
    if (mode & MODE_HARDWARE)
        return RESULT_OK;
    // A 2D or 3D bit given switches the sound to exactly one of the two.
    if (m & (MODE_2D | MODE_3D)) {
        mode &= ~uint32_t(MODE_2D | MODE_3D);
        mode |= (m & MODE_2D) ? MODE_2D : MODE_3D;
    }
    return RESULT_OK;
}

// The mode bits as stored after setMode's choices.
Result SoundI::getMode(uint32_t* m) const
{
    if (!m)
        return ERR_INVALID_PARAM;
    *m = mode;
    return RESULT_OK;
}

// -1 loops for ever; 0 plays once.
Result SoundI::setLoopCount(int count)
{
    if (count < -1)
        return ERR_INVALID_PARAM;
    loopCount = count;
    return RESULT_OK;
}

// The loop count set, -1 for ever.
Result SoundI::getLoopCount(int* count) const
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = loopCount;
    return RESULT_OK;
}

namespace {
// A conversion result that a 32-bit count can hold: 0 below, all ones above.
uint32_t toCount(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}
} // namespace

uint32_t SoundI::msToSamples(uint32_t ms) const { return toCount(double(defaultFrequency) * ms / 1000.0); }

// Frames to ms at the sound's rate; all ones when the sound has no rate.
uint32_t SoundI::samplesToMs(uint32_t samples) const
{
    // No rate (or a file's nonsense rate): no time.
    if (!(defaultFrequency > 0.0f) || samples == 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return toCount(double(samples) * 1000.0 / double(defaultFrequency));
}

namespace {
// Units the loop points take: ms, frames and bytes of the sound's format.
bool toSamples(const SoundI& s, uint32_t value, uint32_t unit, uint32_t* out)
{
    switch (unit) {
    case TIMEUNIT_MS: *out = s.msToSamples(value); return true;
    case TIMEUNIT_PCM: *out = value; return true;
    case TIMEUNIT_PCMBYTES: *out = bytesToSamples(value, s.channels, s.format); return true;
    default: return false;
    }
}

// The reverse of toSamples; frames are returned as they are.
uint32_t fromSamples(const SoundI& s, uint32_t value, uint32_t unit)
{
    switch (unit) {
    case TIMEUNIT_MS: return s.samplesToMs(value);
    case TIMEUNIT_PCMBYTES: return samplesToBytes(value, s.channels, s.format);
    default: return value;
    }
}
} // namespace

// Loop points are inclusive frames. A start past the end is taken as 0, and an end past the end
// (or 0) as the last frame; a loop must hold at least two frames.
Result SoundI::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    uint32_t s, e;
    if (!toSamples(*this, start, startUnit, &s) || !toSamples(*this, end, endUnit, &e))
        return ERR_FORMAT;
    // Out-of-range points are pulled inside the sound before the order is checked.
    if (s >= length)
        s = 0;
    if (e >= length || e == 0)
        e = length ? length - 1 : 0;
    if (s >= e)
        return ERR_INVALID_PARAM;
    loopStart = s;
    loopLength = e - s + 1;
    return RESULT_OK;
}

// Both points are reported in the units asked for; the end is inclusive.
Result SoundI::getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const
{
    auto ok = [](uint32_t u) { return u == 1 || u == 2 || u == 4; };
    if ((start && !ok(startUnit)) || (end && !ok(endUnit)))
        return ERR_FORMAT;
    if (start)
        *start = fromSamples(*this, loopStart, startUnit);
    if (end)
        *end = fromSamples(*this, loopStart + loopLength - 1, endUnit);
    return RESULT_OK;
}

// The name as stored (narrow or wide), cut to len bytes and to 256 at most.
Result SoundI::getName(char* buffer, int len) const
{
    if (!buffer)
        return ERR_INVALID_PARAM;
    if (len > 256)
        len = 256;
    if (len <= 0)
        return RESULT_OK;
    if (mode & MODE_WIDE_NAME) {
        char16_t* out = reinterpret_cast<char16_t*>(buffer);
        const char16_t* src = name ? reinterpret_cast<const char16_t*>(name) : u"";
        SONO_strncpyW(out, src, len / 2);
    } else {
        SONO_strncpy(buffer, name ? name : "(null)", len);
    }
    return RESULT_OK;
}

// A compressed sample's byte length is that of its decoded 16-bit PCM. Units the sound does not
// know itself go to its codec.
Result SoundI::getLength(uint32_t* out, uint32_t unit) const
{
    if (!out)
        return ERR_INVALID_PARAM;
    switch (unit) {
    // Sentences, frames and ms are the sound's own; PCM bytes depend on how it is stored.
    case TIMEUNIT_SENTENCE: *out = uint32_t(sentenceCount); return RESULT_OK;
    case TIMEUNIT_PCM: *out = length; return RESULT_OK;
    case TIMEUNIT_MS: *out = samplesToMs(length); return RESULT_OK;
    case TIMEUNIT_PCMBYTES:
        if (length == 0xFFFFFFFFu)
            *out = length;
        else if (mode & MODE_COMPRESSED)
            *out = length * uint32_t(channels) * 2;
        else
            *out = samplesToBytes(length, channels, format);
        return RESULT_OK;
    default:
        return codec ? codec->getLength(out, unit) : ERR_INVALID_PARAM;
    }
}

// Type, sample format, channel count and bits per sample; null pointers are skipped.
Result SoundI::getFormat(int* t, int* f, int* c, int* bits) const
{
    if (t) *t = type;
    if (f) *f = format;
    if (c) *c = channels;
    if (bits) *bits = formatBits(format);
    return RESULT_OK;
}

// Tags the file gathered since the last look (station headers, stream titles, a CD's
// table of contents) join the codec's own.
static void mergeFileTags(Codec* codec)
{
    if (!codec || !codec->file)
        return;
    Metadata* fresh = nullptr;
    if (codec->file->getMetadata(&fresh) != RESULT_OK || !fresh || fresh->isEmpty())
        return;
    if (!codec->tags && Metadata::create(&codec->tags) != RESULT_OK)
        return;
    codec->tags->add(fresh);
}

// How many tags the sound has, and how many changed since last read; at least one pointer.
Result SoundI::getNumTags(int* total, int* updated) const
{
    if (!total && !updated)
        return ERR_INVALID_PARAM;
    if (total) *total = 0;
    if (updated) *updated = 0;
    mergeFileTags(codec);
    if (codec && codec->tags)
        codec->tags->getNumTags(total, updated);
    return RESULT_OK;
}

// One tag by name (or any name when null) and index, after the file's new tags are merged.
Result SoundI::getTag(const char* tagName, int index, TagRecord* tag)
{
    if (!tag)
        return ERR_INVALID_PARAM;
    mergeFileTags(codec);
    if (!codec || !codec->tags)
        return ERR_TAGNOTFOUND;
    return codec->tags->getTag(tagName, index, tag);
}

// Reports loading, buffering (a stream still filling), playing or ready, with the stream's buffer
// fill in percent and whether it starved.
Result SoundI::getOpenState(int* st, uint32_t* percent, bool* starving) const
{
    int s = openState;
    // The loader owns the rest of the sound meanwhile.
    if (s == OPENSTATE_LOADING || s == OPENSTATE_SEEKING || s == OPENSTATE_SETPOSITION) {
        if (st) *st = s;
        if (percent) *percent = 0;
        if (starving) *starving = false;
        return RESULT_OK;
    }
    if (s == OPENSTATE_READY && (state & STATE_LOADING))
        s = OPENSTATE_BUFFERING;
    if (s == OPENSTATE_READY && (state & STATE_STARTED) && playingChannels > 0)
        s = OPENSTATE_PLAYING;
    if (st) *st = s;
    if (percent) {
        *percent = 0;
        if ((s == OPENSTATE_READY || s == OPENSTATE_BUFFERING) && codec && codec->file)
            codec->file->isBusy(nullptr, percent);
    }
    if (starving) {
        *starving = false;
        if (codec && codec->file)
            codec->file->isStarving(starving);
    }
    return RESULT_OK;
}

// A stream's subsound is opened by selecting it, which seeks the shared codec.
Result SoundI::getSubSound(int index, SoundI** sub)
{
    if (!sub)
        return ERR_INVALID_PARAM;
    *sub = nullptr;
    if (index < 0 || index >= numSubsounds)
        return ERR_INVALID_PARAM;
    SoundI* s = subsounds[index];
    if (s && s->isStream() && (mode & MODE_NONBLOCKING) && s->openState == OPENSTATE_SEEKING)
        return ERR_NOTREADY; // a switch is still on the loader
    *sub = s;
    return s && s->isStream() ? selectSubSound(index) : RESULT_OK;
}

Result SoundI::loadSubSound(int index, uint32_t loadMode)
{
    if (index < 0 || index >= numSubsounds || !subsounds || !codec || !system)
        return ERR_INVALID_PARAM;
    if (subsounds[index])
        return RESULT_OK;
    if (index >= codec->state.numSubsounds)
        return ERR_INVALID_PARAM;
    CodecWaveFormat wf;
    Result r = codec->getWaveFormat(index, &wf);
    if (r != RESULT_OK)
        return r;
    if (wf.mode & MODE_LOOP_BITS)
        loadMode = (loadMode & ~uint32_t(MODE_LOOP_BITS)) | (wf.mode & MODE_LOOP_BITS);
    loadMode = sampleMode(loadMode, wf.format);
    SampleSoftware* sub = nullptr;
    if ((r = system->createSample(loadMode, &wf, &sub)) != RESULT_OK)
        return r;
    sub->parent = this;
    sub->subsoundIndex = index;
    sub->ownsCodec = false;
    sub->codec = codec;
    if ((r = system->loadSubsound(sub, codec, index, loadMode)) != RESULT_OK) {
        sub->parent = nullptr;
        sub->release(true);
        return r;
    }
    // Loop points outside the data are left at the whole sample.
    if ((wf.mode & MODE_LOOP_BITS) && wf.loopEnd >= wf.loopStart && wf.loopStart >= 0 &&
        uint32_t(wf.loopEnd) < sub->length)
        sub->setLoopPoints(uint32_t(wf.loopStart), TIMEUNIT_PCM, uint32_t(wf.loopEnd), TIMEUNIT_PCM);
    subsounds[index] = sub;
    return RESULT_OK;
}

Result SoundI::setNumSubSounds(int count)
{
    if (count < 0 || subsounds)
        return ERR_INVALID_PARAM;
    if (count == 0)
        return RESULT_OK;
    subsounds = static_cast<SoundI**>(SONO_CALLOC(sizeof(SoundI*) * size_t(count)));
    if (!subsounds)
        return ERR_MEMORY;
    numSubsounds = count;
    return RESULT_OK;
}

namespace {
// A subsound that may join this sound's sentence: same kind, same compression, same format.
Result sentenceFit(const SoundI& parent, const SoundI& sub, int* format, int* channels)
{
    if (sub.isStream() != parent.isStream() || (sub.mode & MODE_COMPRESSED) != (parent.mode & MODE_COMPRESSED))
        return ERR_SUBSOUND_MISMATCH;
    if (*format == 0 && *channels == 0) {
        *format = sub.format;
        *channels = sub.channels;
    } else if (sub.format != *format || sub.channels != *channels) {
        return ERR_FORMAT;
    }
    if (!(sub.mode & MODE_SOFTWARE) && !sub.isStream())
        return ERR_NEEDSSOFTWAREENGINE;
    return RESULT_OK;
}
} // namespace

namespace {
// Where a channel stood in a sentence before an entry changed its length.
struct SentencePlace {
    ChannelI* channel;
    uint32_t pcm;
    int entry;
};
} // namespace

// Steps:
//   1. the refusals: an index outside the list, a subsound with a parent, a shared subsound
//      object, a subsound that does not fit the sentence;
//   2. under the mixer lock for a software sample: the channels playing the sentence and their
//      places noted; the old entry loses its parent, the new one gains it;
//   3. the sentence's length and entries follow the new lengths;
//   4. the noted channels take the new loop and keep their place.
Result SoundI::setSubSound(int index, SoundI* sub)
{
    if (index < 0 || index >= numSubsounds)
        return ERR_INVALID_PARAM;
    if (sub && sub->parent)
        return ERR_SUBSOUND_ALLOCATED;
    if (sharedSubsoundObject || (sub && sub->sharedSubsoundObject))
        return ERR_SUBSOUND_SHARED;
    if (sentence && sub) {
        int f = 0, c = 0;
        for (int i = 0; i < numSubsounds; ++i)
            if (subsounds[i] && i != index) {
                f = subsounds[i]->format;
                c = subsounds[i]->channels;
                break;
            }
        Result r = sentenceFit(*this, *sub, &f, &c);
        if (r != RESULT_OK)
            return r;
    }
    // 2. The mixer reads a software sentence's entries in every block.
    CriticalSectionLock lock(system && (mode & MODE_SOFTWARE) && !isStream() ? system->mixerLock() : nullptr);
    SoundI* old = subsounds[index];
    const uint32_t oldLength = old ? old->length : 0, newLength = sub ? sub->length : 0;
    // Only a software sentence whose entry changes length moves the channels playing it: they are
    // noted with their place, so they can be put back at the same point after the change.
    const bool moves = sentence && system && !isStream() && (mode & MODE_SOFTWARE) && format >= FORMAT_PCM8 &&
                       format <= FORMAT_PCMFLOAT && oldLength != newLength;
    SentencePlace* places = nullptr;
    int placed = 0;
    if (moves) {
        places = static_cast<SentencePlace*>(SONO_ALLOC(sizeof(SentencePlace) * size_t(system->numChannels() + 1)));
        if (!places)
            return ERR_MEMORY;
        for (int i = 0; i < system->numChannels(); ++i) {
            ChannelI* c = system->channel(i);
            SentencePlace& at = places[placed];
            if (c && c->currentSound == this && c->getPosition(&at.pcm, TIMEUNIT_PCM) == RESULT_OK) {
                uint32_t inside = 0;
                sentenceEntryOf(at.pcm, &at.entry, &inside);
                at.channel = c;
                ++placed;
            }
        }
    }
    if (old) {
        // It loses this sound's codec too: this sound still owns and releases it.
        old->parent = nullptr;
        if (old->codec == codec) {
            old->codec = nullptr;
            old->ownsCodec = true;
        }
        for (int i = 0; i < old->subsampleCount; ++i)
            if (old->subsamples[i] && old->subsamples[i] != old && old->subsamples[i]->codec == codec)
                old->subsamples[i]->codec = nullptr;
    }
    subsounds[index] = sub;
    if (sub) {
        sub->parent = this;
        sub->subsoundIndex = index;
    }
    if (sentence) {
        for (int i = 0; i < sentenceCount; ++i)
            if (sentence[i] == index)
                length = length - oldLength + newLength;
        loopStart = 0;
        loopLength = length;
    }
    // 4. Channels playing the sentence take the new loop and keep their place: an entry before
    // theirs moves them by the change in length.
    for (int i = 0; i < placed; ++i) {
        ChannelI* c = places[i].channel;
        int64_t at = places[i].pcm;
        for (int k = 0; k < places[i].entry; ++k)
            if (sentence[k] == index)
                at += int64_t(newLength) - int64_t(oldLength);
        if (length > 1)
            c->setLoopPoints(0, TIMEUNIT_PCM, length - 1, TIMEUNIT_PCM);
        if (at != int64_t(places[i].pcm) && at >= 0 && at < int64_t(length))
            c->setPosition(uint32_t(at), TIMEUNIT_PCM);
    }
    if (places)
        SONO_FREE(places);
    return RESULT_OK;
}

// Sets the order the subsounds play in (null indices: all of them in order). The sound is stopped
// first; every entry with a subsound must fit the others. The sound's length becomes the sum of
// the entries' and its loop the whole sentence; a stream starts the sentence over.
Result SoundI::setSubSoundSentence(const int* indices, int count)
{
    if (!numSubsounds || (indices && count == 0) || count < 0)
        return ERR_INVALID_PARAM;
    if (!(mode & MODE_SOFTWARE) && !isStream())
        return ERR_NEEDSSOFTWAREENGINE;
    if (system) {
        Result r = system->stopSound(this);
        if (r != RESULT_OK)
            return r;
    }
    int f = 0, c = 0;
    for (int i = 0; indices && i < count; ++i) {
        if (indices[i] < 0 || indices[i] >= numSubsounds)
            return ERR_INVALID_PARAM;
        if (SoundI* sub = subsounds[indices[i]]) {
            Result r = sentenceFit(*this, *sub, &f, &c);
            if (r != RESULT_OK)
                return r;
        }
    }
    if (sentence)
        SONO_FREE(sentence);
    sentence = nullptr;
    sentenceCount = 0;
    if (count == 0)
        return RESULT_OK;
    sentence = static_cast<int*>(SONO_ALLOC(sizeof(int) * size_t(count)));
    if (!sentence)
        return ERR_MEMORY;
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        sentence[i] = indices ? indices[i] : i;
        SoundI* sub = sentence[i] < numSubsounds ? subsounds[sentence[i]] : nullptr;
        total += sub ? sub->length : 0;
    }
    sentenceCount = count;
    length = total;
    loopStart = 0;
    loopLength = length;
    return isStream() ? restartSentence() : RESULT_OK;
}

SoundI* SoundI::sentenceSound(int k) const
{
    if (!sentence || k < 0 || k >= sentenceCount)
        return nullptr;
    const int index = sentence[k];
    return index >= 0 && index < numSubsounds && subsounds ? subsounds[index] : nullptr;
}

// One sentence entry's length in frames, 0 when the entry has no sound.
uint32_t SoundI::sentenceLength(int k) const
{
    const SoundI* sub = sentenceSound(k);
    return sub ? sub->length : 0;
}

void SoundI::sentenceEntryOf(uint32_t pcm, int* entry, uint32_t* inside) const
{
    // Step over entries until the frame falls inside one.
    int k = 0;
    while (k < sentenceCount && sentenceSound(k) && pcm >= sentenceLength(k)) {
        pcm -= sentenceLength(k);
        ++k;
    }
    if (k == sentenceCount && k > 0) { // the end of the last entry
        --k;
        pcm += sentenceLength(k);
    }
    *entry = k;
    *inside = pcm;
}

Result SoundI::set3DCustomRolloff(const Vector3* points, int count)
{
    if (count < 0 || (count > 0 && !points))
        return ERR_INVALID_PARAM;
    for (int i = 1; i < count; ++i)
        if (!(points[i].x > points[i - 1].x) || !(points[i].y >= 0.0f && points[i].y <= 1.0f))
            return ERR_INVALID_PARAM;
    rolloffPoints = count ? points : nullptr;
    rolloffPointCount = count;
    return RESULT_OK;
}

Result SoundI::get3DCustomRolloff(const Vector3** points, int* count) const
{
    if (points)
        *points = rolloffPoints;
    if (count)
        *count = rolloffPointCount;
    return RESULT_OK;
}

Result SoundI::getSoundGroup(SoundGroupI** group) const
{
    if (!group)
        return ERR_INVALID_PARAM;
    *group = soundGroup;
    return RESULT_OK;
}

Result SoundI::getSystemObject(SystemI** out) const
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = system;
    return RESULT_OK;
}

Result SoundI::getMusicNumChannels(int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    return codec ? codec->getMusicNumChannels(count) : ERR_FORMAT;
}

Result SoundI::setMusicChannelVolume(int channel, float volume)
{
    return codec ? codec->setMusicChannelVolume(channel, volume) : ERR_FORMAT;
}

Result SoundI::getMusicChannelVolume(int channel, float* volume)
{
    if (!volume)
        return ERR_INVALID_PARAM;
    *volume = 0.0f;
    return codec ? codec->getMusicChannelVolume(channel, volume) : ERR_FORMAT;
}

Result SoundI::setMusicSpeed(float speed)
{
    if (!(speed == speed)) // NaN: no speed at all
        return ERR_INVALID_PARAM;
    speed = speed < 0.01f ? 0.01f : (speed > 100.0f ? 100.0f : speed);
    return codec ? codec->setMusicSpeed(speed) : ERR_FORMAT;
}

Result SoundI::getMusicSpeed(float* speed)
{
    if (!speed)
        return ERR_INVALID_PARAM;
    *speed = 0.0f;
    const Result r = codec ? codec->getMusicSpeed(speed) : ERR_FORMAT;
    if (r != RESULT_OK)
        *speed = 0.0f;
    return r;
}

// The sound's own part; a sample's data and a stream's buffers are counted by their classes.
Result SoundI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(SoundI)));
    if (name) // a title tag names even a wide-named sound narrowly: read as narrow text, safely
        tracker->add(false, MEMBITS_STRING, uint32_t(SONO_strlen(name) + 1));
    if (syncHead) {
        tracker->add(false, MEMBITS_SYNCPOINT, uint32_t(sizeof(SyncList)));
        SyncList* l = listOf(syncHead);
        for (LinkedListNode* n = l->head.next; n != &l->tail && n != &l->head; n = n->next)
            if (!static_cast<SyncPoint*>(n)->callerOwned)
                tracker->add(false, MEMBITS_SYNCPOINT, uint32_t(sizeof(SyncPoint)));
    }
    if (codec && ownsCodec)
        codec->getMemoryUsed(tracker);
    if (subsounds) {
        tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(SoundI*)) * uint32_t(numSubsounds));
        for (int i = 0; i < numSubsounds; ++i)
            if (subsounds[i])
                subsounds[i]->getMemoryUsed(tracker); // the same subsound at two indices counts once
    }
    if (subsamples) {
        tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(SoundI*)) * uint32_t(subsampleCount));
        for (int i = 0; i < subsampleCount; ++i)
            if (subsamples[i])
                subsamples[i]->getMemoryUsed(tracker);
    }
    if (asyncRequest && !(parent && parent->asyncRequest == asyncRequest))
        tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(AsyncRequest)));
    if (sentence)
        tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(int)) * uint32_t(sentenceCount));
    return RESULT_OK;
}

Result SoundI::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker) {
        if (!memoryCounted)
            return RESULT_OK;
        memoryCounted = false;
        for (int i = 0; subsounds && i < numSubsounds; ++i)
            if (subsounds[i])
                subsounds[i]->getMemoryUsed(nullptr);
        for (int i = 0; subsamples && i < subsampleCount; ++i)
            if (subsamples[i])
                subsamples[i]->getMemoryUsed(nullptr);
        if (isStream() && static_cast<Stream*>(this)->buffer)
            static_cast<Stream*>(this)->buffer->getMemoryUsed(nullptr);
        return RESULT_OK;
    }
    if (memoryCounted)
        return RESULT_OK;
    memoryCounted = true;
    return getMemoryUsedImpl(tracker);
}

Result SoundI::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total, MemoryTracker* details)
{
    MemoryTracker tracker;
    getMemoryUsed(nullptr);
    Result r = getMemoryUsed(&tracker);
    getMemoryUsed(nullptr); // the next count starts afresh
    if (r != RESULT_OK)
        return r;
    if (details)
        *details = tracker;
    if (total)
        *total = tracker.sum(memoryBits, eventBits);
    return RESULT_OK;
}

// How many subsounds the sound has; 0 for a plain sound.
Result SoundI::getNumSubSounds(int* n) const
{
    if (!n)
        return ERR_INVALID_PARAM;
    *n = numSubsounds;
    return RESULT_OK;
}

// The caller's pointer, as set.
Result SoundI::getUserData(void** p) const
{
    if (!p)
        return ERR_INVALID_PARAM;
    *p = userData;
    return RESULT_OK;
}

// Reads bytes of the sound's data through its codec (a compressed sample reads the file's bytes
// as they are), in pieces of whole codec blocks up to 16 KiB. A mono sound from a multichannel
// codec reads that many samples per frame and counts one. The user's PCM callback sees each
// piece; the sound's position moves on by the frames read.
Result SoundI::readData(void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!codec)
        return ERR_PLUGIN_MISSING;
    if (!buffer)
        return ERR_INVALID_PARAM;
    if (format > 11)
        return ERR_FORMAT;
    if (!codec->file)
        return ERR_UNSUPPORTED;
    CodecWaveFormat wf;
    Result r = codec->getWaveFormat(codec->subsound, &wf);
    if (r != RESULT_OK)
        return r;
    uint32_t c = (channels == 1 && wf.channels != 1 && wf.channels > 0) ? uint32_t(wf.channels) : 1u;
    uint32_t align = (mode & MODE_STREAM) && codec->decodeBlock ? codec->decodeBlock : uint32_t(wf.blockAlign);
    if (align == 0)
        align = 1;
    if (align > 16384) {
        state &= ~STATE_LOADING;
        return ERR_FORMAT; // no whole block fits a piece: a file's header no reader here can follow
    }
    uint32_t piece = 16384 / align * align / c;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    Result last = RESULT_OK;
    while (total < bytes) {
        uint32_t want = bytes - total < piece ? bytes - total : piece;
        uint32_t got = 0;
        Result rr = (mode & MODE_COMPRESSED) ? codec->file->read(out + total, 1, want, &got) : codec->read(out + total, want, &got);
        if (rr != RESULT_OK && rr != ERR_FILE_EOF) {
            state &= ~STATE_LOADING;
            return rr;
        }
        if (pcmReadCallback)
            pcmReadCallback(handle(), out + total, got);
        uint32_t counted = got / c;
        total += counted;
        uint32_t advance = bytesToSamples(counted, channels, format);
        position = (length != 0xFFFFFFFFu && position + advance > length) ? length : position + advance;
        if (rr == ERR_FILE_EOF) {
            last = ERR_FILE_EOF;
            break;
        }
        if (counted == 0)
            break;
    }
    if (bytesRead)
        *bytesRead = total;
    state &= ~STATE_LOADING;
    return last;
}

// Seeks the codec to a frame of the sound's own subsound, from a reset state.
Result SoundI::seekData(uint32_t pcm)
{
    if (!codec)
        return ERR_PLUGIN_MISSING;
    codec->reset();
    return seekDataInternal(subsoundIndex, pcm);
}

// The position kept is where the codec says it landed, which may be before the frame asked for.
Result SoundI::seekDataInternal(int subsound, uint32_t pcm)
{
    if (!codec || !codec->file)
        return ERR_FILE_COULDNOTSEEK;
    Result r = codec->setPosition(subsound, pcm, TIMEUNIT_PCM);
    uint32_t p = pcm;
    if (codec->getPosition(&p, TIMEUNIT_PCM) == RESULT_OK)
        position = p;
    else if (r == RESULT_OK)
        position = pcm;
    if (pcmSetPosCallback)
        pcmSetPosCallback(handle(), subsound, pcm, TIMEUNIT_PCM);
    return r;
}

Result SoundI::loadData(uint32_t pos, uint32_t len, uint32_t* samplesRead, uint32_t* bytesRead)
{
    // Read in pieces of whole codec blocks, each possibly split in two where the memory wraps;
    // compressed samples count in bytes.
    if (samplesRead)
        *samplesRead = 0;
    if (bytesRead)
        *bytesRead = 0;
    if (!codec)
        return ERR_PLUGIN_MISSING;
    bool compressed = mode & MODE_COMPRESSED;
    uint32_t offset = compressed ? pos : samplesToBytes(pos, channels, format);
    uint32_t remaining = compressed ? len : samplesToBytes(len, channels, format);
    CodecWaveFormat wf;
    Result r = codec->getWaveFormat(codec->subsound, &wf);
    if (r != RESULT_OK)
        return r;
    uint32_t align = (mode & MODE_STREAM) && codec->decodeBlock ? codec->decodeBlock : uint32_t(wf.blockAlign);
    if (align == 0)
        align = 1;
    if (align > 16384)
        return ERR_FORMAT; // as readData
    uint32_t piece = 16384 / align * align;
    uint32_t done = 0;
    r = RESULT_OK;
    while (remaining > 0) {
        uint32_t want = remaining < piece ? remaining : piece;
        void *p1, *p2;
        uint32_t l1, l2;
        Result lr = lock(offset, want, &p1, &p2, &l1, &l2);
        if (lr != RESULT_OK) {
            if (bytesRead)
                *bytesRead = done;
            return lr;
        }
        if (!l1 && !l2)
            break;
        uint32_t got1 = 0, got2 = 0;
        r = readData(p1, l1, &got1);
        if (r == RESULT_OK && p2 && l2)
            r = readData(p2, l2, &got2);
        unlock(p1, p2, got1, got2);
        done += got1 + got2;
        if (bytesRead)
            *bytesRead = done;
        if (r == ERR_FILE_EOF)
            break;
        if (r != RESULT_OK)
            return r;
        offset += got1 + got2;
        remaining -= got1 + got2 < remaining ? got1 + got2 : remaining;
        if (got1 + got2 == 0)
            break;
    }
    if (samplesRead)
        *samplesRead = compressed ? done : bytesToSamples(done, channels, format);
    return r;
}

// A sound always belongs to a group: null means the system's master group. The group moves to the
// front of the system's list so its limits are checked first.
Result SoundI::setSoundGroup(SoundGroupI* group)
{
    if (!group && system)
        group = system->masterSoundGroup();
    CriticalSectionLock lock(gGlobal->soundGroupLock);
    soundGroupNode.removeNode();
    soundGroupNode.data = this;
    soundGroup = group;
    if (group) {
        soundGroupNode.addToTail(group->sounds);
        if (system)
            system->moveSoundGroupToFront(group);
    }
    return RESULT_OK;
}

// How many sync points the sound has.
Result SoundI::getNumSyncPoints(int* n) const
{
    if (!n)
        return ERR_INVALID_PARAM;
    *n = numSyncPoints;
    return RESULT_OK;
}

// Walks the sorted list to the index-th point; the list is short, so no index is kept.
Result SoundI::getSyncPoint(int index, SyncPoint** point) const
{
    if (!point || index < 0 || index >= numSyncPoints || !syncHead)
        return ERR_INVALID_PARAM;
    SyncList* l = listOf(syncHead);
    int i = 0;
    for (LinkedListNode* n = l->head.next; n != &l->tail && n != &l->head; n = n->next, ++i)
        if (i == index) {
            *point = static_cast<SyncPoint*>(n);
            return RESULT_OK;
        }
    return ERR_INVALID_PARAM;
}

// A point's name and its offset in the unit asked for.
Result SoundI::getSyncPointInfo(SyncPoint* point, char* nameOut, int nameLength, uint32_t* offset, uint32_t unit) const
{
    if (!point || (!nameOut && !offset))
        return ERR_INVALID_PARAM;
    if (nameOut && nameLength > 0)
        SONO_strncpy(nameOut, point->name ? point->name : "", nameLength);
    // Any other unit leaves the offset as it was.
    if (offset && (unit == TIMEUNIT_MS || unit == TIMEUNIT_PCM || unit == TIMEUNIT_PCMBYTES))
        *offset = fromSamples(*this, point->offset, unit);
    return RESULT_OK;
}

// Adds a point for the caller, renumbering the list.
Result SoundI::addSyncPoint(uint32_t offset, uint32_t unit, const char* pointName, SyncPoint** point)
{
    if (point)
        *point = nullptr;
    return addSyncPointInternal(offset, unit, pointName, point, -1, true);
}

// Sync points are kept sorted by offset between two sentinels; the list block is made on first
// use. A caller's record (from a codec's own memory) is used in place and not freed with the point.
Result SoundI::addSyncPointInternal(uint32_t offset, uint32_t unit, const char* pointName, SyncPoint** point, int subsound,
                                    bool renumber, SyncPoint* record)
{
    uint32_t samples;
    if (!toSamples(*this, offset, unit, &samples))
        return ERR_INVALID_PARAM;
    // The list with its two sentinels is made on first use.
    if (!syncHead) {
        void* p = SONO_ALLOC(sizeof(SyncList));
        if (!p)
            return ERR_MEMORY;
        SyncList* l = new (p) SyncList;
        l->tail.addSorted(l->head, 0xFFFFFFFFu);
        syncHead = reinterpret_cast<SyncPoint*>(l);
    }
    // A caller's record is built in place; otherwise the point is allocated.
    SyncPoint* sp = record;
    if (sp) {
        new (sp) SyncPoint;
        sp->callerOwned = true;
    } else {
        void* p = SONO_ALLOC(sizeof(SyncPoint));
        if (!p)
            return ERR_MEMORY;
        sp = new (p) SyncPoint;
    }
    sp->data = sp;
    // A name is copied into the point's own buffer.
    if (pointName) {
        SONO_strncpy(sp->nameBuffer, pointName, 255); // a name keeps its terminator
        sp->nameBuffer[255] = 0;
        sp->name = sp->nameBuffer;
    }
    // The offset in frames, the owner, and the subsound index the point belongs to.
    sp->offset = samples;
    sp->sound = this;
    sp->index = int16_t(subsound < 0 ? subsoundIndex : subsound);
    SyncList* l = listOf(syncHead);
    sp->addSorted(l->head, samples);
    if (sp->next == &l->head) { // only the tail sentinel is larger
        sp->removeNode();
        sp->addBefore(&l->tail);
    }
    ++numSyncPoints;
    if (renumber)
        renumberSyncPoints();
    VSK_ASSERT(checkSyncPoints(nullptr), "the sync points are broken after an add");
    if (point)
        *point = sp;
    return RESULT_OK;
}

// Indices follow the sorted order, so they change as points are added and removed.
void SoundI::renumberSyncPoints()
{
    for (int i = 0; i < numSyncPoints; ++i) {
        SyncPoint* p;
        if (getSyncPoint(i, &p) == RESULT_OK)
            p->index = int16_t(i);
    }
}

// A caller's delete always renumbers what is left.
Result SoundI::deleteSyncPoint(SyncPoint* point) { return deleteSyncPointInternal(point, false); }

// The system forgets the point before it goes, so no channel's sync check reads it.
Result SoundI::deleteSyncPointInternal(SyncPoint* point, bool noRenumber)
{
    if (!point)
        return ERR_INVALID_PARAM;
    if (point->sound != this)
        return ERR_INVALID_SYNCPOINT;
    point->removeNode();
    if (system)
        system->forgetSyncPoint(point); // no channel keeps a pointer to it
    if (!point->callerOwned) {
        point->~SyncPoint();
        SONO_FREE(point);
    }
    --numSyncPoints;
    if (!noRenumber)
        renumberSyncPoints();
    VSK_ASSERT(checkSyncPoints(nullptr), "the sync points are broken after a delete");
    return RESULT_OK;
}

bool SoundI::checkSyncPoints(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (!syncHead)
        return numSyncPoints == 0 ? true : fail("sync points counted without their list");
    const SyncList* l = listOf(syncHead);
    int walked = 0;
    // The tail sentinel counts as one more node; a break or a circle missing the head ends the walk.
    if (!l->head.checkSorted(numSyncPoints + 1, &walked))
        return fail("the sync points' links disagree or their offsets are out of order");
    if (walked != numSyncPoints + 1 || l->head.prev != &l->tail || l->tail.priority != 0xFFFFFFFFu)
        return fail("the sync points' count or tail sentinel is wrong");
    for (const LinkedListNode* n = l->head.next; n != &l->tail; n = n->next) {
        const auto* p = static_cast<const SyncPoint*>(n);
        if (p->sound != this || p->offset != p->priority || p->data != p)
            return fail("a sync point of another sound, or whose offset is not its sort key");
    }
    return true;
}

// Frees every sync point and the list block, and the codec-supplied memory they came from.
void SoundI::releaseSyncPoints()
{
    if (!syncHead) {
        if (syncPointMemory)
            SONO_FREE(syncPointMemory);
        syncPointMemory = nullptr;
        return;
    }
    // Every point goes without renumbering; the list is emptied anyway.
    SyncList* l = listOf(syncHead);
    while (l->head.next != &l->tail && l->head.next != &l->head)
        deleteSyncPointInternal(static_cast<SyncPoint*>(l->head.next), true);
    // Then the list block and the sentinels themselves.
    l->~SyncList();
    SONO_FREE(l);
    syncHead = nullptr;
    numSyncPoints = 0;
    if (syncPointMemory) {
        SONO_FREE(syncPointMemory);
        syncPointMemory = nullptr;
    }
}

void SoundI::waitForLoader()
{
    if (asyncRequest)
        asyncRequest->waitIdle(); // the loader finishes what it does with this sound first
}

// Releases a sound: the loader is let finish with it, the file is cancelled (a blocked read
// returns), its channels are stopped, then its sync points, subsounds (each once, even when
// listed twice), codec, sentence and name go, and it leaves its system's and group's lists.
// Releasing a sound twice is refused.
Result SoundI::release(bool freeThis)
{
    if (state & STATE_RELEASING)
        return ERR_INVALID_HANDLE;
    if (asyncRequest) {
        waitForLoader();
        asyncRequest->release();
        asyncRequest = nullptr;
    }
    state |= STATE_RELEASING;
    if (codec && codec->file)
        codec->file->cancel();
    if (system)
        system->stopSound(this);
    releaseSyncPoints();
    if (subsounds) {
        for (int i = 0; i < numSubsounds; ++i) {
            SoundI* sub = subsounds[i];
            if (!sub)
                continue;
            for (int j = i + 1; j < numSubsounds; ++j)
                if (subsounds[j] == sub)
                    subsounds[j] = nullptr;
            if (sub->codec == codec)
                sub->ownsCodec = false;
            sub->parent = nullptr;
            sub->release(true);
        }
        SONO_FREE(subsounds);
        subsounds = nullptr;
    }
    if (parent && parent->subsounds)
        for (int i = 0; i < parent->numSubsounds; ++i)
            if (parent->subsounds[i] == this)
                parent->subsounds[i] = nullptr;
    if (codec && ownsCodec)
        codec->release();
    codec = nullptr;
    if (sentence)
        SONO_FREE(sentence);
    sentence = nullptr;
    if (name)
        SONO_FREE(name);
    name = nullptr;
    {
        CriticalSectionLock lock(gGlobal->soundGroupLock);
        removeNode();
        soundGroupNode.removeNode();
    }
    if (freeThis) {
        this->~SoundI();
        SONO_FREE(this);
    }
    return RESULT_OK;
}

} // namespace SONO
