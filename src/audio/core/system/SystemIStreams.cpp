// The system's streams: their locks, one refill pass over the stream channels (the stream thread's,
// or update's without one), and a stream's subsounds and first seek.
// Design. A pass walks streamChannels_ with a cursor kept in the system rather than in the walk: a
// channel that stops meanwhile leaves through unlinkStreamChannel, which moves the cursor past it
// first, so the pass holds the list lock only to take the next channel, never while one decodes.
// What keeps the taken channel from being freed under the pass is the update lock, held from the
// take to the end of its service. Threads: passes run on the stream thread, or in update when
// there is none or the output mixes in update; streamPassMutex_ lets one run at a time, since they
// share the cursor.
#include "audio/codec/Codec.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/sounds/StreamSizing.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "platform/Assert.h"

#include <mutex>
#include <new>

namespace SONO {

// The three stream locks, made once with the first init and kept while streams may run.
Result SystemI::makeStreamLocks()
{
    OsCriticalSection** locks[] = {&streamRealChanLock_, &streamUpdateLock_, &streamListLock_};
    for (OsCriticalSection** l : locks)
        if (!*l) {
            Result r = osCriticalSectionCreate(l);
            if (r != RESULT_OK)
                return r;
        }
    return RESULT_OK;
}

// Frees the stream locks made for the stream thread.
void SystemI::freeStreamLocks()
{
    OsCriticalSection** locks[] = {&streamRealChanLock_, &streamUpdateLock_, &streamListLock_};
    // Frees each lock that exists and clears its pointer, so a second call does nothing.
    for (OsCriticalSection** l : locks)
        if (*l) {
            osCriticalSectionFree(*l);
            *l = nullptr;
        }
}

// A stopped stream channel leaves the thread's list; the walk's cursor moves past it first.
void SystemI::unlinkStreamChannel(ChannelStream* channel)
{
    CriticalSectionLock lock(streamListLock_);
    if (streamCursor_ == &channel->listNode)
        streamCursor_ = channel->listNode.next;
    channel->listNode.removeNode();
}

// One pass of the stream thread (or of update without one, or of update beside it for a
// non-real-time output). Passes run one at a time. The update lock is held while the next
// channel is taken from the list, so a channel cannot be stopped and freed between being found
// and being serviced.
void SystemI::streamPass()
{
    std::lock_guard<std::mutex> onePass(streamPassMutex_);
    streamTimer_.start();
    {
        CriticalSectionLock lock(streamListLock_);
        streamCursor_ = streamChannels_.next;
    }
    for (;;) {
        CriticalSectionLock update(streamUpdateLock_);
        ChannelStream* c = nullptr;
        {
            CriticalSectionLock lock(streamListLock_);
            if (streamCursor_ != &streamChannels_) {
                VSK_ASSERT(streamCursor_->data, "a node on the stream channels' list without its channel");
                c = static_cast<ChannelStream*>(streamCursor_->data);
                streamCursor_ = streamCursor_->next;
            }
        }
        if (!c)
            break;
        if (!c->finished)
            c->updateStream();
    }
    {
        CriticalSectionLock lock(streamListLock_);
        // Streams whose channel finished are marked finished (and the subsound they played), under the
        // locks the stream's readers take.
        for (LinkedListNode* n = streamList_.next; n != &streamList_; n = n->next) {
            Stream* s = static_cast<Stream*>(n->data);
            if (s->channel && s->channel->finished) {
                CriticalSectionLock real(streamRealChanLock_);
                s->state |= Stream::STATE_FINISHED;
                if (s->subsounds && s->subsoundIndex < s->numSubsounds && s->subsounds[s->subsoundIndex])
                    s->subsounds[s->subsoundIndex]->state |= Stream::STATE_FINISHED;
            }
        }
    }
    streamTimer_.stop(95.0f);
}

// A file of several subsounds: one stream per subsound (all, or those the inclusion list
// names, in its order), each reading the parent's codec into the parent's buffer through the
// parent's channel. The parent takes the fields of the initial subsound and plays it.
Result SystemI::createStreamSubsounds(Stream* s, Codec* codec, const CreateSoundInfo& ci)
{
    const int total = codec->state.numSubsounds;
    if (total <= 0)
        return RESULT_OK;
    const bool listed = ci.inclusionList && ci.inclusionListCount > 0;
    const int count = listed ? ci.inclusionListCount : total;
    Result r = s->setNumSubSounds(count);
    for (int k = 0; r == RESULT_OK && k < count; ++k) {
        const int index = listed ? ci.inclusionList[k] : k;
        CodecWaveFormat wf;
        if (index < 0 || index >= total)
            return ERR_INVALID_PARAM;
        if ((r = codec->getWaveFormat(index, &wf)) != RESULT_OK)
            return r;
        if (wf.channels != s->channels || wf.format != s->format)
            return ERR_FORMAT; // one buffer plays them all
        void* p = SONO_CALLOC(sizeof(Stream));
        if (!p)
            return ERR_MEMORY;
        auto* sub = new (p) Stream;
        sub->system = this;
        sub->codec = codec;
        sub->ownsCodec = false;
        sub->type = codec->soundType;
        sub->format = wf.format;
        sub->channels = wf.channels;
        sub->channelLayout = wf.channelMask;
        sub->defaultFrequency = float(wf.frequency);
        sub->length = sub->loopLength = wf.lengthPcm;
        sub->mode = s->mode;
        sub->setMode(s->mode & MODE_LOOP_BITS);
        sub->minDistance = s->minDistance;
        sub->maxDistance = s->maxDistance;
        sub->parent = s;
        sub->subsoundIndex = k;
        sub->codecIndex = index;
        sub->shared = true;
        sub->channel = s->channel;
        sub->buffer = s->buffer;
        sub->chunk = s->chunk;
        sub->pcmReadCallback = s->pcmReadCallback;
        sub->pcmSetPosCallback = s->pcmSetPosCallback;
        s->subsounds[k] = sub;
        {
            CriticalSectionLock lock(gGlobal->soundGroupLock); // handle checks walk the list
            sub->addToTail(soundList_);
        }
        sub->setSoundGroup(masterSoundGroup_);
    }
    if (r != RESULT_OK)
        return r;
    const int first = ci.initialSubsound > 0 && ci.initialSubsound < count ? ci.initialSubsound : 0;
    const Stream* sub = static_cast<const Stream*>(s->subsounds[first]);
    s->subsoundIndex = first;
    s->codecIndex = sub->codecIndex;
    s->defaultFrequency = sub->defaultFrequency;
    s->channelLayout = sub->channelLayout;
    s->length = s->loopLength = sub->length;
    s->loopStart = 0;
    return RESULT_OK;
}

// The record's initial seek position, in milliseconds, PCM samples or bytes.
Result SystemI::initialSeek(Stream* s, const CreateSoundInfo& ci)
{
    uint32_t at = ci.initialSeekPosition;
    if (ci.initialSeekPosType == TIMEUNIT_MS)
        at = s->msToSamples(at);
    else if (ci.initialSeekPosType == TIMEUNIT_PCMBYTES)
        at = bytesToSamples(at, s->channels, s->format);
    Result r = s->setPosition(at, TIMEUNIT_PCM);
    if (r == RESULT_OK)
        s->startPosition = at;
    return r;
}

// Steps:
//   1. the stream's fields from the wave format (loop normal only when the codec or the mode
//      asks);
//   2. its double-buffer sample, sized by the codec's block and the decode buffer;
//   3. its stream channel; the sound and stream lists;
//   4. its subsounds, the initial seek, and the first fill unless the sound was opened only.
Result SystemI::createStreamSound(Codec* codec, const CodecWaveFormat& wf, uint32_t mode, const CreateSoundInfo& ci,
                                  Stream* shell, Stream** out)
{
    Stream* s = shell;
    if (!s) {
        void* p = SONO_CALLOC(sizeof(Stream));
        if (!p)
            return ERR_MEMORY;
        s = new (p) Stream;
    }
    s->system = this;
    s->codec = codec;
    s->type = codec->soundType;
    s->format = wf.format;
    s->channels = wf.channels;
    s->channelLayout = wf.channelMask;
    s->defaultFrequency = float(wf.frequency);
    s->length = wf.lengthPcm;
    s->loopStart = 0;
    s->loopLength = wf.lengthPcm;
    s->mode = (mode & ~uint32_t(MODE_LOOP_BITS)) | MODE_STREAM;
    s->setMode(((wf.mode | mode) & MODE_LOOP_NORMAL) ? MODE_LOOP_NORMAL : MODE_LOOP_OFF);
    s->minDistance = distanceFactor_;
    s->maxDistance = 10000.0f * distanceFactor_;
    s->pcmReadCallback = ci.pcmReadCallback;
    s->pcmSetPosCallback = ci.pcmSetPosCallback;
    s->userData = ci.userData;
    auto fail = [&](Result r) {
        s->codec = nullptr; // the caller still holds the codec
        if (!shell)
            s->release(true);
        return r;
    };

    uint32_t codecBlock = codec->decodeBlock ? bytesToSamples(codec->decodeBlock, wf.channels, wf.format) : 0;
    StreamBufferSize size = streamBufferSize(codecBlock, ci.decodeBufferSize, uint32_t(decodeBufferMs_), float(wf.frequency),
                                             wf.lengthPcm, (mode & MODE_SOFTWARE) != 0, codec->state.numSubsounds > 0);
    s->chunk = size.block;
    CodecWaveFormat bw = wf;
    bw.lengthPcm = size.buffer;
    bw.lengthBytes = samplesToBytes(size.buffer, wf.channels, wf.format);
    Result r = createSample((s->mode & ~uint32_t(MODE_LOOP_BITS)) | MODE_LOOP_NORMAL, &bw, &s->buffer);
    if (r != RESULT_OK)
        return fail(r);
    s->buffer->codec = codec;
    s->buffer->ownsCodec = false;
    s->buffer->type = codec->soundType;
    s->buffer->loopStart = 0;
    s->buffer->loopLength = size.buffer;

    void* p = SONO_CALLOC(sizeof(ChannelStream));
    if (!p)
        return fail(ERR_MEMORY);
    s->channel = new (p) ChannelStream;
    s->channel->init(0, this, nullptr);
    if (!shell) {
        {
            CriticalSectionLock lock(gGlobal->soundGroupLock); // handle checks walk the list
            s->addToTail(soundList_);
        }
        s->setSoundGroup(masterSoundGroup_);
    }
    {
        CriticalSectionLock lock(streamListLock_);
        s->streamNode.addToTail(streamList_);
    }

    if ((r = createStreamSubsounds(s, codec, ci)) != RESULT_OK)
        return fail(r);
    codec->reset();
    if (codec->description.setPosition)
        codec->setPosition(s->codecIndex, 0, TIMEUNIT_PCM);
    if (ci.initialSeekPosition && (r = initialSeek(s, ci)) != RESULT_OK)
        return fail(r);
    if (mode & MODE_OPEN_ONLY) {
        s->state |= Stream::STATE_REFILL; // the first play fills the buffer
    } else if ((r = s->refill()) != RESULT_OK) {
        return fail(r);
    }
    *out = s;
    return RESULT_OK;
}

} // namespace SONO
