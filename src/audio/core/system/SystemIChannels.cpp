// The system's channels: finding a channel and its voices for a play (priorities, stealing, sound-
// group limits), stopping a sound, the per-update sort of channels into real and virtual voices by
// audibility, and the sound groups' mute fades.
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/output/Output.h"
#include "audio/output/OutputSoftware.h"
#include "platform/Assert.h"

#include <cmath>

namespace SONO {

namespace {
ChannelI* fromPriorityNode(LinkedListNode* n) { return static_cast<ChannelI*>(n->data); }

// Channels of the group that are playing (a stopped channel's key is the largest value).
int countPlaying(SoundGroupI* g)
{
    int n = 0;
    for (LinkedListNode* p = g->channels.next; p != &g->channels; p = p->next)
        if (fromPriorityNode(p)->audibilityKey != 0xFFFFFFFFu)
            ++n;
    return n;
}

// Index -2 plays on the channel passed in through out, keeping its handle (-1 when none is
// passed); out is cleared for the answer.
ChannelI* takeGivenChannel(int* index, ChannelI** out)
{
    ChannelI* given = (*index == -2 && out) ? *out : nullptr;
    if (*index == -2 && !given)
        *index = -1;
    if (out)
        *out = nullptr;
    return given;
}
} // namespace

// A virtual voice from the emulated output; every channel can have one, as there are as many.
Result SystemI::getFreeVirtualVoice(ChannelReal** voice)
{
    if (!emulated_)
        return ERR_CHANNEL_ALLOC;
    int found = 0;
    return emulated_->getFreeChannel(voice, 1, &found);
}

int SystemI::decoderKind(const SoundI* sound)
{
    if (!sound || !(sound->mode & MODE_COMPRESSED))
        return 0;
    switch (sound->format) {
    case DSPCodec::FORMAT_DECODE_MPEG: return DSPCodecPool::KIND_MPEG;
    case DSPCodec::FORMAT_DECODE_IMA: return DSPCodecPool::KIND_ADPCM;
    case DSPCodec::FORMAT_DECODE_CELT: return DSPCodecPool::KIND_CELT;
    default: return -1;
    }
}

Result SystemI::decoderFreeFor(const SoundI* sound) const
{
    const int kind = decoderKind(sound);
    if (kind == 0)
        return RESULT_OK;
    if (kind < 0)
        return ERR_FORMAT;
    DSPCodecPool* pool = existingCodecPool(kind);
    return pool ? pool->areAnyFree() : ERR_CHANNEL_ALLOC;
}

// One voice per sub-sample of the sound (a stream counts its buffer's), at least 1 and at most
// kMaxVoices.
int SystemI::voicesNeeded(const SoundI* sound)
{
    if (!sound)
        return 1;
    const SoundI* s = sound->isStream() ? static_cast<const SoundI*>(static_cast<const Stream*>(sound)->buffer) : sound;
    int n = s ? s->numSubsamples() : 1;
    return n < 1 ? 1 : (n > ChannelI::kMaxVoices ? ChannelI::kMaxVoices : n);
}

void SystemI::assignVoices(ChannelI* c, SoundI* sound, ChannelReal** voices, int count, bool real)
{
    VSK_ASSERT(count >= 1 && count <= ChannelI::kMaxVoices && voices[0], "a channel given no voice or more than it holds");
    if (sound && sound->isStream() && real && static_cast<Stream*>(sound)->channel) {
        ChannelStream* cs = static_cast<Stream*>(sound)->channel;
        // One stream channel per stream: a channel still playing it lets it go.
        if (cs->parent && cs->parent != c && (cs->readStatus() & ChannelReal::STATUS_IN_USE))
            cs->parent->stopEx(STOP_FREE);
        cs->setRealChannels(voices, count);
        ChannelReal* v = cs;
        c->setVoices(&v, 1);
        return;
    }
    c->setVoices(voices, count);
}

// Called before a sync point is deleted: no channel may still point at it.
void SystemI::forgetSyncPoint(const LinkedListNode* point)
{
    for (int i = 0; i < numChannels_; ++i)
        channels_[i]->forgetSyncPoint(point);
}

// Moves a channel to other voices without the caller noticing: its state is saved, it is stopped
// (keeping its handle and levels), replayed paused on the new voices and its state put back. A
// channel moved while starting stays held until its real start.
Result SystemI::moveChannelToVoices(ChannelI* c, ChannelReal** voices, int count, uint32_t stopOptions)
{
    ChannelI::Info info;
    c->getChannelInfo(&info);
    bool wasStarting = c->flags & ChannelI::FLAG_STARTING;
    c->stopEx(stopOptions);
    bool virt = false;
    voices[0]->isVirtual(&virt);
    assignVoices(c, info.sound, voices, count, !virt);
    if (info.sound)
        c->play(info.sound, true, false, false);
    else if (info.dsp)
        c->playDSP(info.dsp, true, false, false);
    c->setChannelGroup(info.group);
    c->setChannelInfo(info);
    c->setPaused(info.paused);
    c->flags &= ~ChannelI::FLAG_STARTING;
    if (wasStarting)
        c->flags |= ChannelI::FLAG_HELD;
    return RESULT_OK;
}

Result SystemI::findChannel(int index, SoundI* sound, ChannelI** out)
{
    ChannelI* c = nullptr;
    // Index -2: the named channel, in place while it still holds a voice, else by its index.
    ChannelI* given = index == -2 ? *out : nullptr;
    if (index == -2)
        index = given ? given->index : -1;
    if (given && given->voices[0]) {
        given->stopEx(STOP_CALL_END | STOP_TO_MASTER_GROUP); // its handle stays
        c = given;
    } else if (index == -1) {
        if (!channelFreeHead_.isEmpty()) {
            c = static_cast<ChannelI*>(channelFreeHead_.next);
        } else {
            LinkedListNode* tail = audibilityHead_.prev;
            if (tail == &audibilityHead_)
                return ERR_CHANNEL_ALLOC;
            c = fromPriorityNode(tail);
            VSK_ASSERT(c && c->index >= 0 && c->index < numChannels_ && channels_[c->index] == c,
                       "the least audible node is not one of the system's channels");
            c->stopEx(STOP_RENEW_HANDLE | STOP_DROP_CALLBACK | STOP_CALL_END | STOP_TO_MASTER_GROUP);
        }
    } else {
        if (index < 0 || index >= numChannels_)
            return ERR_INVALID_PARAM;
        c = channels_[index];
        c->stopEx(STOP_RENEW_HANDLE | STOP_DROP_CALLBACK | STOP_CALL_END | STOP_TO_MASTER_GROUP);
    }
    c->removeNode();
    c->data = c;
    c->addToTail(channelUsedHead_);

    // Software voices for the sound (one per sub-sample) when they are free, else one virtual voice.
    ChannelReal* voices[ChannelI::kMaxVoices] = {};
    int need = voicesNeeded(sound);
    int found = 0;
    // A played DSP unit (no sound) always wants the software mixer.
    bool real = softwareOutput_ && (!sound || (sound->mode & MODE_SOFTWARE)) && decoderFreeFor(sound) == RESULT_OK &&
                softwareOutput_->getFreeChannel(voices, need, &found) == RESULT_OK;
    if (!real) {
        Result r = getFreeVirtualVoice(&voices[0]);
        if (r != RESULT_OK)
            return r;
        need = 1;
        c->flags |= ChannelI::FLAG_HELD;
    } else {
        c->flags &= ~ChannelI::FLAG_HELD;
    }
    assignVoices(c, sound, voices, need, real);
    *out = c;
    return RESULT_OK;
}

Result SystemI::playSound(int index, SoundI* sound, bool paused, ChannelI** out)
{
    ChannelI* given = takeGivenChannel(&index, out);
    if (!initialised_)
        return ERR_UNINITIALIZED;
    if (!sound)
        return ERR_INVALID_PARAM;
    if (sound->openState != OPENSTATE_READY)
        return ERR_NOTREADY;
    if (sound->type == SOUND_TYPE_PLAYLIST)
        return ERR_FORMAT;
    bool startMuted = false;
    SoundGroupI* g = sound->soundGroup;
    if (g && g->maxAudible >= 0 && countPlaying(g) >= g->maxAudible) {
        if (g->behaviour == SoundGroupI::BEHAVIOUR_FAIL)
            return ERR_MAX_AUDIBLE;
        if (g->behaviour == SoundGroupI::BEHAVIOUR_MUTE) {
            startMuted = true;
        } else {
            ChannelI* quietest = nullptr;
            float least = 0.0f;
            for (LinkedListNode* n = channelUsedHead_.next; n != &channelUsedHead_; n = n->next) {
                ChannelI* c = static_cast<ChannelI*>(n);
                if (!c->currentSound || c->currentSound->soundGroup != g)
                    continue;
                float a = c->audibility(true);
                if (!quietest || a < least) {
                    quietest = c;
                    least = a;
                }
            }
            if (quietest)
                index = quietest->index;
        }
    }
    return startOnChannel(index, given, sound, out, [&](ChannelI* c) { return c->play(sound, paused, true, startMuted); });
}

// The channel for a play (findChannel, for the sound or, null, a unit), started by play; a failed
// start gives the channel back. A channel given by index -2 keeps its handle, any other gets a
// new one.
template <class Play>
Result SystemI::startOnChannel(int index, ChannelI* given, SoundI* sound, ChannelI** out, Play play)
{
    ChannelI* c = index == -2 ? given : nullptr;
    Result r = findChannel(index, sound, &c);
    if (r != RESULT_OK)
        return r;
    if ((r = play(c)) != RESULT_OK) {
        c->stopEx(STOP_FREE & ~uint32_t(STOP_RENEW_HANDLE));
        return r;
    }
    c->updatePosition();
    if (index != -2)
        c->referenceStamp(true);
    if (out)
        *out = c;
    return RESULT_OK;
}

// As playSound, for a DSP unit: its output is the channel's sound, read at the channel's
// frequency through a resampler of the voice's (Channel::playDSP).
Result SystemI::playDSP(int index, DSPI* unit, bool paused, ChannelI** out)
{
    ChannelI* given = takeGivenChannel(&index, out);
    if (!initialised_)
        return ERR_UNINITIALIZED;
    if (!unit)
        return ERR_INVALID_PARAM;
    if (!softwareOutput_)
        return ERR_NEEDSSOFTWAREENGINE;
    return startOnChannel(index, given, nullptr, out, [&](ChannelI* c) { return c->playDSP(unit, paused, true, false); });
}

// A unit about to be released: every channel playing it stops, and none keeps it as its added
// unit.
Result SystemI::stopDSP(DSPI* unit)
{
    if (!unit)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < numChannels_; ++i) {
        ChannelI* c = channels_[i];
        if (c->addedDSP == unit)
            c->addedDSP = nullptr;
        if (c->voices[0] && c->voices[0]->dsp == unit)
            c->stopEx(STOP_FREE);
    }
    return RESULT_OK;
}

Result SystemI::stopSound(SoundI* sound)
{
    for (int i = 0; i < numChannels_; ++i) {
        ChannelI* c = channels_[i];
        if (c->currentSound == sound || (c->currentSound && c->currentSound->parent == sound))
            c->stopEx(STOP_FREE);
    }
    // Nor may a device write into it.
    while (output_) {
        RecordInfo* found = nullptr;
        {
            std::lock_guard<std::mutex> lock(output_->recordLock);
            for (LinkedListNode* n = output_->recordings.next; n != &output_->recordings && !found; n = n->next)
                if (static_cast<RecordInfo*>(n)->sound == sound)
                    found = static_cast<RecordInfo*>(n);
        }
        if (!found)
            break;
        output_->recordStop(found);
    }
    return RESULT_OK;
}

bool SystemI::checkChannels(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    auto ours = [this](const ChannelI* c) { return c->index >= 0 && c->index < numChannels_ && channels_[c->index] == c; };
    int listed = 0;
    for (const LinkedListNode* head : {&channelFreeHead_, &channelUsedHead_}) {
        int n = 0;
        if (!head->checkList(numChannels_, &n))
            return fail("a channel list's links disagree or run past the channel count");
        for (const LinkedListNode* p = head->next; p != head; p = p->next)
            if (!ours(static_cast<const ChannelI*>(p)))
                return fail("a channel list holds a node that is not one of the system's channels");
        listed += n;
    }
    if (listed != numChannels_)
        return fail("a channel is on neither the free nor the used list");
    // The audibility list, then each sound group's list of its channels: sorted lists of the
    // channels' own nodes, priorityNode and soundGroupNode.
    auto sorted = [&](const SortedLinkedListNode& head, SortedLinkedListNode ChannelI::*node) {
        uint32_t key = 0;
        for (const LinkedListNode* p = head.next; p != &head; p = p->next) {
            const auto* c = static_cast<const ChannelI*>(p->data);
            if (!c || !ours(c) || &(c->*node) != p)
                return fail("a sorted channel list holds a node that is not its channel's own");
            const uint32_t k = static_cast<const SortedLinkedListNode*>(p)->priority;
            if (k < key)
                return fail("a sorted channel list is out of key order");
            key = k;
        }
        return true;
    };
    if (!audibilityHead_.checkList(numChannels_))
        return fail("the audibility list's links disagree or run past the channel count");
    if (!sorted(audibilityHead_, &ChannelI::priorityNode))
        return false;
    for (const LinkedListNode* g = soundGroups_.next; g != &soundGroups_; g = g->next) {
        const SortedLinkedListNode& channels = static_cast<const SoundGroupI*>(g)->channels;
        if (!channels.checkList(numChannels_))
            return fail("a sound group's channel list's links disagree or run past the channel count");
        if (!sorted(channels, &ChannelI::soundGroupNode))
            return false;
    }
    return true;
}

// The update's voice manager: channels that ended are stopped (honouring an end delay), the
// others updated; then real voices are handed to the most audible virtual channels.
Result SystemI::sortChannels(uint32_t elapsedMs)
{
    for (LinkedListNode* n = channelUsedHead_.next; n != &channelUsedHead_;) {
        ChannelI* c = static_cast<ChannelI*>(n);
        n = n->next; // the channel may go back to the free list
        bool playing = false;
        c->isPlaying(&playing);
        if (playing) {
            c->update(elapsedMs);
            c->isPlaying(&playing);
        }
        if (!playing)
            c->stopEx(STOP_USER | STOP_HONOUR_END_DELAY);
    }
    if (!emulated_ || emulated_->pool.used() == 0 || !softwareOutput_)
        return RESULT_OK;

    // Real voices go to the most important channels. Candidates are the virtual channels
    // from the head; when too few voices are free, real channels are counted from the tail
    // up to the candidate, and they give up their voices only when together with the free
    // ones that is enough: otherwise nobody is moved and the next candidate gets its turn,
    // as a narrower sound may still fit. The victim scan keeps its place between
    // candidates, and the candidate search ends there: the channels behind it just lost
    // their voices or had none to give.
    LinkedListNode* head = &audibilityHead_;
    LinkedListNode* scanEnd = head;
    LinkedListNode* cand = head->next;
    while (cand != head && cand != scanEnd) {
        ChannelI* c = fromPriorityNode(cand);
        bool isVirt = false;
        c->isVirtual(&isVirt);
        const bool software = c->currentSound ? (c->currentSound->mode & MODE_SOFTWARE) != 0 : c->currentDSP != nullptr;
        if (!isVirt || (c->flags & ChannelI::FLAG_FORCE_VIRTUAL) || !c->voices[0] || !software) {
            cand = cand->next;
            continue;
        }
        ChannelReal* voices[ChannelI::kMaxVoices] = {};
        const int need = voicesNeeded(c->currentSound);
        int found = 0;
        // A sample kept compressed also needs a free decoder unit of its kind; without one,
        // only a victim playing the same kind can make room.
        const int kind = decoderKind(c->currentSound);
        const Result decoder = decoderFreeFor(c->currentSound);
        if (decoder == ERR_FORMAT) {
            cand = cand->next;
            continue;
        }
        if (decoder == RESULT_OK && softwareOutput_->getFreeChannel(voices, need, &found) == RESULT_OK) {
            moveChannelToVoices(c, voices, need, 0x80);
            continue; // the candidate stays where it is
        }
        bool decoderFound = decoder == RESULT_OK;
        ChannelI* victims[ChannelI::kMaxVoices] = {};
        int numVictims = 0;
        LinkedListNode* scan = scanEnd;
        // Victims restarted on virtual voices take new places in the list, so the scan position
        // can end up ahead of a later candidate: the scan then stops at the first channel more
        // important than the candidate, as it must never pass it (a top-priority stream would
        // lose its voice to a lesser sound and, given it back, seek: a blocking wait on its file),
        // and at the list's head.
        while (found < need && scan->prev != cand && scan->prev != head) {
            ChannelI* v = fromPriorityNode(scan->prev);
            if (v->audibilityKey < c->audibilityKey)
                break;
            scan = scan->prev;
            bool vv = false;
            v->isVirtual(&vv);
            if (vv) {
                v->flags &= ~ChannelI::FLAG_HELD;
            } else if (v->voices[0] && (!kind || decoderFound || decoderKind(v->currentSound) == kind)) {
                victims[numVictims++] = v;
                found += v->currentSound ? voicesNeeded(v->currentSound) : v->voiceCount;
                decoderFound = decoderFound || decoderKind(v->currentSound) == kind;
            }
        }
        if (found < need || numVictims == 0 || (kind && !decoderFound)) {
            c->flags &= ~ChannelI::FLAG_HELD;
            cand = cand->next;
            continue;
        }
        scanEnd = scan;
        for (int i = 0; i < numVictims; ++i) {
            ChannelReal* virt = nullptr;
            if (getFreeVirtualVoice(&virt) != RESULT_OK)
                return RESULT_OK; // no virtual voice to park a victim on: the rest stay real
            moveChannelToVoices(victims[i], &virt, 1, 0x80);
        }
    }
    return RESULT_OK;
}

// Sound groups that mute past their limit fade the channels beyond it down and the rest up, in
// the group's fade time; each channel's volume is then sent again.
Result SystemI::updateSoundGroups(uint32_t elapsedMs)
{
    CriticalSectionLock lock(gGlobal->soundGroupLock);
    auto pass = [&](SoundGroupI* g) {
        int count = g->behaviour == SoundGroupI::BEHAVIOUR_MUTE ? countPlaying(g) : 0;
        if (count == 0)
            return;
        int counter = 0;
        for (LinkedListNode* n = g->channels.next; n != &g->channels; n = n->next) {
            ChannelI* c = fromPriorityNode(n);
            if (g->behaviour == SoundGroupI::BEHAVIOUR_MUTE && g->maxAudible >= 0) {
                ++counter;
                c->fadeTarget = counter > g->maxAudible ? 0.0f : 1.0f;
            }
            if (g->muteFadeSpeed < 0.001f) {
                c->fadeLevel = c->fadeTarget;
            } else {
                float stepBy = float(elapsedMs) / (g->muteFadeSpeed * 1000.0f);
                if (c->fadeLevel < c->fadeTarget)
                    c->fadeLevel = c->fadeLevel + stepBy > c->fadeTarget ? c->fadeTarget : c->fadeLevel + stepBy;
                else
                    c->fadeLevel = c->fadeLevel - stepBy < c->fadeTarget ? c->fadeTarget : c->fadeLevel - stepBy;
            }
        }
        // Reapplying the volume may re-sort the group's list: do it after the walk.
        for (LinkedListNode* n = g->channels.next; n != &g->channels;) {
            ChannelI* c = fromPriorityNode(n);
            n = n->next;
            c->setVolume(c->volume, true);
        }
    };
    if (masterSoundGroup_)
        pass(masterSoundGroup_);
    for (LinkedListNode* n = soundGroups_.next; n != &soundGroups_; n = n->next)
        pass(static_cast<SoundGroupI*>(n));
    return RESULT_OK;
}

// Listener n (0-3): a changed position or velocity marks it moved, a changed orientation turned,
// so 3D is worked out again. The right vector is up x forward (z negated for right-handed
// coordinates).
Result SystemI::set3DListenerAttributes(int n, const Vector3* pos, const Vector3* vel, const Vector3* forward, const Vector3* up)
{
    if (n < 0 || n > 3)
        return ERR_INVALID_PARAM;
    // A NaN or infinite listener would put every sound at no distance at all: refused, nothing kept.
    auto finite = [](const Vector3* v) { return !v || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z)); };
    if (!finite(pos) || !finite(vel) || !finite(forward) || !finite(up))
        return ERR_INVALID_PARAM;
    Listener& l = listeners_[n];
    auto differs = [](const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; };
    if (forward) {
        if (differs(*forward, l.lastForward))
            l.turned = true;
        l.lastForward = l.forward;
        l.forward = *forward;
    }
    if (up) {
        if (differs(*up, l.lastUp))
            l.turned = true;
        l.lastUp = l.up;
        l.up = *up;
    }
    if (vel) {
        if (differs(*vel, l.lastVelocity))
            l.moved = true;
        l.lastVelocity = l.velocity;
        l.velocity = *vel;
    }
    if (pos) {
        if (differs(*pos, l.lastPosition))
            l.moved = true;
        l.position = l.lastPosition = *pos;
    }
    Vector3 u = l.up, f = l.forward;
    if (initFlags_ & INIT_RIGHT_HANDED) {
        u.z = -u.z;
        f.z = -f.z;
    }
    l.right.x = u.y * f.z - f.y * u.z;
    l.right.y = f.x * u.z - u.x * f.z;
    l.right.z = f.y * u.x - u.y * f.x;
    return RESULT_OK;
}

Result SystemI::getListener(int n, Listener** out)
{
    if (!out || n < 0 || n >= numListeners_)
        return ERR_INVALID_PARAM;
    *out = &listeners_[n];
    return RESULT_OK;
}

} // namespace SONO
