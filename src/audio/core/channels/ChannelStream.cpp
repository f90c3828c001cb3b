// The voice a channel plays a stream on: it holds the output's voices that loop over the stream's
// double buffer, and on the stream thread refills what they have played and keeps the stream's own
// position, loop count and end.
#include "audio/core/channels/ChannelStream.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "platform/Assert.h"

namespace SONO {

namespace {
// The stream locks: real-channel (the voices' state), update (a stream's service) and list (the
// stream thread's list of channels). Null without a system, for tests.
OsCriticalSection* realLock(SystemI* s) { return s ? s->streamRealChanLock() : nullptr; }
OsCriticalSection* updateLock(SystemI* s) { return s ? s->streamUpdateLock() : nullptr; }
OsCriticalSection* listLock(SystemI* s) { return s ? s->streamListLock() : nullptr; }
} // namespace

ChannelStream::ChannelStream() { listNode.data = this; }

template <class F>
Result ChannelStream::forEachReal(F call)
{
    Result r = RESULT_OK;
    for (int i = 0; i < realCount; ++i)
        if (real[i])
            r = call(real[i], i);
    return r;
}

Stream* ChannelStream::stream() const { return sound && sound->isStream() ? static_cast<Stream*>(sound) : nullptr; }

void ChannelStream::setRealChannels(ChannelReal** voices, int count)
{
    for (ChannelReal*& p : real)
        p = nullptr;
    realCount = count < kMaxReal ? count : kMaxReal;
    for (int i = 0; i < realCount; ++i)
        real[i] = voices[i];
}

// Readies the stream channel for a play. Steps:
//   1. a stream with its buffer and a real voice; the parent's state follows;
//   2. the loop count, frequency limits and positions reset for the play;
//   3. the buffer's loop: for ever while it is refilled, else as often as the stream loops;
//   4. the buffer's sub-samples and the real voices given the buffer, then allocated.
Result ChannelStream::alloc()
{
    {
        CriticalSectionLock lock(realLock(system)); // the status word is only touched under it
        status &= ~STATUS_STOPPED;
    }
    Stream* s = stream();
    if (!s || !s->buffer || !real[0])
        return ERR_INVALID_PARAM;
    system = s->system;
    finished = false;
    lastReadPosition = writePosition = 0;
    s->state &= ~Stream::STATE_FINISHED;
    if (s->parent)
        s->parent->state &= ~Stream::STATE_FINISHED;
    position = s->parent && s->parent->isStream() ? static_cast<Stream*>(s->parent)->startPosition : s->startPosition;
    consumed = filled = 0;
    s->streamLoopCount = s->loopCount; // each play starts with the sound's loop count
    maxFrequency = real[0]->maxFrequency;
    minFrequency = real[0]->minFrequency < 100.0f ? 100.0f : real[0]->minFrequency; // never backwards

    SampleSoftware* b = s->buffer;
    bool streaming = (s->mode & MODE_USER_DATA) || b->length < s->length || s->sentence;
    if (streaming) {
        s->state &= ~Stream::STATE_WHOLE;
        b->setMode(MODE_LOOP_NORMAL);
        b->loopStart = 0;
        b->loopLength = b->length;
    } else {
        s->state |= Stream::STATE_WHOLE | Stream::STATE_END_OF_DATA;
        if (mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) {
            b->setMode(MODE_LOOP_NORMAL);
            b->loopStart = s->loopStart;
            // No further than the data went: past it the buffer holds silence.
            const uint32_t length = s->playedLength();
            b->loopLength = s->loopStart + s->loopLength > length && length > s->loopStart ? length - s->loopStart
                                                                                           : s->loopLength;
        } else {
            b->setMode(MODE_LOOP_OFF);
            b->loopStart = 0;
            b->loopLength = b->length;
        }
    }
    b->setLoopPointData();
    for (int i = 0; i < b->subsampleCount; ++i) {
        auto* sub = static_cast<SampleSoftware*>(b->subsamples[i]);
        sub->setMode(b->mode & MODE_LOOP_BITS);
        sub->loopStart = b->loopStart;
        sub->loopLength = b->loopLength;
        sub->setLoopPointData();
    }
    for (int i = 0; i < realCount; ++i) {
        ChannelReal* rc = real[i];
        if (!rc)
            return ERR_INVALID_HANDLE;
        rc->sound = i < b->subsampleCount ? b->subsamples[i] : b;
        rc->dsp = nullptr;
        rc->mode = b->mode;
        rc->loopStart = b->loopStart;
        rc->loopLength = b->loopLength;
        rc->length = b->length;
        rc->subchannel = i;
        rc->position = 0;
        // A buffer refilled while it plays loops for ever; a stream wholly in its buffer
        // loops as often as the stream does, so it ends exactly at its loop end.
        rc->loopCount = (s->state & Stream::STATE_WHOLE) ? loopCount : -1;
        rc->parent = parent;
        rc->status |= STATUS_IN_USE;
        Result r = rc->alloc();
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// The stream passes take the channel once it has started: a pass between alloc and start found
// its real channel not playing and took the stream for finished, so it never sounded.
Result ChannelStream::start()
{
    if (!real[0])
        return ERR_INVALID_HANDLE;
    {
        CriticalSectionLock lock(realLock(system));
        // The buffer is full of this play's data (filled at open, by the play's own seek, or by
        // the loader before the voices are let go).
        Stream* s = stream();
        const bool streaming = s && !(s->state & Stream::STATE_WHOLE);
        if (streaming && s->buffer)
            horizon.store(s->buffer->length, std::memory_order_release);
        for (int i = 0; i < realCount; ++i) {
            Result r = real[i]->start();
            if (r != RESULT_OK)
                return r;
            real[i]->setFillHorizon(streaming ? &horizon : nullptr);
            real[i]->status = (real[i]->status & ~(STATUS_STOPPED | STATUS_STARTED)) | STATUS_PLAYING;
        }
    }
    CriticalSectionLock lock(listLock(system));
    listNode.removeNode();
    listNode.data = this;
    listNode.addToTail(system->streamChannels());
    return RESULT_OK;
}

// The real voices' own updates (an emulated voice keeps its time here), under the real lock.
Result ChannelStream::update(uint32_t elapsedMs)
{
    CriticalSectionLock lock(realLock(system));
    Result r = RESULT_OK;
    for (int i = 0; i < realCount && r == RESULT_OK; ++i)
        if (real[i])
            r = real[i]->update(elapsedMs);
    return r;
}

// One service of the stream on the stream thread, under the real-channel lock:
//   1. nothing while the loader works on the stream or the channel is stopped or not playing;
//   2. a finished stream counts down what is left to play;
//   3. otherwise the voice's read position, counted as consumed, and while a chunk or more was
//      played, that much of the double buffer refilled (decoding unlocked); a fill error pauses
//      the voices and marks the stream failed;
//   4. the stream's own position moved on by what was played, through its loop and end.
Result ChannelStream::updateStream()
{
    // The stream pass holds the update lock from taking the channel off its list to here, so the
    // channel cannot be stopped and freed meanwhile; the list lock is free while the stream decodes.
    VSK_ASSERT(!updateLock(system) || osCriticalSectionHeldByCaller(updateLock(system)),
               "a stream serviced without the update lock that keeps its channel alive");
    VSK_ASSERT(!system || !osCriticalSectionHeldByCaller(system->streamListLock()),
               "a stream serviced under the stream list's lock");
    Stream* s = stream();
    if (!s || !real[0])
        return RESULT_OK;
    OsCriticalSection* lock = realLock(system);
    CriticalSectionLock held(lock);
    if (s->openState != OPENSTATE_READY) {
        if (s->openState == OPENSTATE_SETPOSITION)
            s->state |= Stream::STATE_SETPOS_PENDING;
        return ERR_NOTREADY;
    }
    s->state &= ~Stream::STATE_SETPOS_PENDING;
    if (status & STATUS_STOPPED)
        return RESULT_OK;
    bool playing = false;
    real[0]->isPlaying(&playing);
    if (!playing)
        finished = true;
    uint32_t current = 0, delta = 0;
    if (finished) {
        s->state |= Stream::STATE_END_OF_DATA;
    } else if (s->state & Stream::STATE_WHOLE) {
        // The voice plays the whole stream in place, through its loop and count: its frame and count
        // are the stream's, however often a short loop was passed since the last service.
        real[0]->updateStream();
        real[0]->getPosition(&current, TIMEUNIT_PCM);
        position = lastReadPosition = current;
        CriticalSectionLock mixing(system ? system->mixerLock() : nullptr); // the mix counts the loops
        loopCount = real[0]->loopCount;
    } else {
        real[0]->updateStream(); // reads the mixer's position
        real[0]->getPosition(&current, TIMEUNIT_PCM);
        // What was played since the last service counts before the refill, so the refill keeps up
        // with it. The voices never play a whole buffer ahead of the refills (their fill horizon
        // stops them a frame short), so a read position back where it was means nothing played.
        SampleSoftware* b = s->buffer;
        int64_t d = int64_t(current) - int64_t(lastReadPosition);
        if (d < 0)
            d += b->loopLength;
        delta = d > 0 ? uint32_t(d) : 0;
        consumed += delta;

        // The buffer is refilled a chunk at a time, behind the voices' read position: consumed counts
        // frames played, filled frames refilled.
        uint32_t bufLen = b->length;
        while (!(s->state & Stream::STATE_WHOLE) && !(status & STATUS_STOPPED) && consumed != 0 &&
               int32_t(consumed - filled) >= int32_t(s->chunk)) {
            uint32_t n = writePosition >= bufLen ? 0 : s->chunk;
            if (writePosition + n > bufLen)
                n = bufLen - writePosition;
            if (lock)
                osCriticalSectionLeave(lock); // decoding runs unlocked
            Result r = s->fill(writePosition, n, nullptr, false);
            if (lock)
                osCriticalSectionEnter(lock);
            if (r != RESULT_OK && r != ERR_FILE_UNNAMED && r != ERR_FILE_EOF) {
                forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(true); });
                s->openState = OPENSTATE_ERROR;
                s->openResult = r;
                finished = true;
                return r;
            }
            s->state |= Stream::STATE_REFILL;
            writePosition = (writePosition + n) % bufLen;
            filled += n;
            horizon.fetch_add(n, std::memory_order_release);
        }

        // The stream's own position follows the frames played, wrapping through its loop; past the end of
        // a stream whose data ended, the voices pause and the channel finishes. The read position moves
        // only with it: getPosition on another thread while the fill decodes unlocked counts from the
        // pair as the last service left it, not from a read position whose frames are in neither.
        lastReadPosition = current;
        bool ended = false;
        position = advance(s, position, delta, &loopCount, &ended);
        if (ended && (s->state & Stream::STATE_END_OF_DATA)) {
            position = s->playedLength();
            forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(true); });
            finished = true;
        }
    }
    return RESULT_OK;
}

// Stops and frees the voices under both stream locks, so no service runs beside it, and leaves
// the stream thread's list.
Result ChannelStream::stop()
{
    finished = true;
    Result result = RESULT_OK;
    CriticalSectionLock upd(updateLock(system));
    {
        CriticalSectionLock lock(realLock(system));
        for (int i = 0; i < realCount; ++i) {
            ChannelReal* rc = real[i];
            if (!rc)
                continue;
            rc->status = (rc->status & ~(0x100u | STATUS_STARTED | STATUS_PLAYING | STATUS_PAUSED)) | STATUS_STOPPED;
            rc->setFillHorizon(nullptr); // the voice goes back to its pool
            result = rc->stop();
            rc->sound = nullptr;
            rc->dsp = nullptr;
            rc->parent = nullptr;
            rc->status &= ~STATUS_IN_USE;
            if (rc->pool)
                rc->pool->freeChannel(rc);
            real[i] = nullptr;
        }
        ChannelReal::stop(); // the loader rewrites this status word under the same lock
        // The buffer holds what this play decoded (from a seek, or refilled): the next play, which
        // starts at the stream's start position, decodes from there again.
        Stream* s = stream();
        if (s && !(s->state & Stream::STATE_WHOLE))
            s->state |= Stream::STATE_REFILL;
    }
    if (system)
        system->unlinkStreamChannel(this);
    return result;
}

// A seek in flight keeps the voices paused until the loader has refilled the buffer.
Result ChannelStream::setPaused(bool paused)
{
    CriticalSectionLock lock(realLock(system)); // the stream thread reads the status bits
    ChannelReal::setPaused(paused);
    if (status & STATUS_SEEK_PENDING)
        return RESULT_OK;
    forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(paused); });
    return RESULT_OK;
}

Result ChannelStream::getPaused(bool* paused) const
{
    CriticalSectionLock lock(realLock(system)); // the loader reapplies the pause after a seek
    return ChannelReal::getPaused(paused);
}

// The voices keep placement and gain apart (a software voice's matrix and its volume), so each
// takes the volume itself.
Result ChannelStream::setVolume(float v)
{
    sentVolume = v;
    return forEachReal([&](ChannelReal* rc, int) { return rc->setVolume(v); });
}

Result ChannelStream::updateSpeakerLevels(float v)
{
    sentVolume = v;
    return forEachReal([&](ChannelReal* rc, int) { return rc->updateSpeakerLevels(v); });
}

Result ChannelStream::reapplyVolume()
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->reapplyVolume(); });
}

// The stream's voices play its buffer: each takes what the channel sets for placement, 3D and
// reverb as a sound's voice would.
Result ChannelStream::setSpeakerMix(const float levels[8])
{
    if (!levels)
        return ERR_INVALID_PARAM;
    return forEachReal([&](ChannelReal* rc, int) { return rc->setSpeakerMix(levels); });
}

Result ChannelStream::update3DLevels()
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->update3DLevels(); });
}

Result ChannelStream::set3DAttributes()
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->set3DAttributes(); });
}

Result ChannelStream::set3DMinMaxDistance()
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->set3DMinMaxDistance(); });
}

Result ChannelStream::setReverbProperties(const ReverbChannelRecord* record)
{
    if (!record)
        return ERR_INVALID_PARAM;
    return forEachReal([&](ChannelReal* rc, int) { return rc->setReverbProperties(record); });
}

// The first voice answers for all.
Result ChannelStream::getReverbProperties(ReverbChannelRecord* record) const
{
    if (!record)
        return ERR_INVALID_PARAM;
    return real[0] ? real[0]->getReverbProperties(record) : ERR_INVALID_HANDLE;
}

Result ChannelStream::getSpectrum(float* values, int count, int channel, int window)
{
    return real[0] ? real[0]->getSpectrum(values, count, channel, window) : ERR_NEEDSSOFTWAREENGINE;
}

Result ChannelStream::getWaveData(float* values, int count, int channel)
{
    return real[0] ? real[0]->getWaveData(values, count, channel) : ERR_NEEDSSOFTWAREENGINE;
}

Result ChannelStream::setFrequency(float f)
{
    sentFrequency = f;
    return forEachReal([&](ChannelReal* rc, int) { return rc->setFrequency(f); });
}

// A stereo pair of voices (or an all-stereo layout) is spread hard left and right.
Result ChannelStream::setPan(float lr, float fb)
{
    sentPanLR = lr;
    sentPanFB = fb;
    Stream* s = stream();
    bool pairs = realCount > 1 && (realCount == 2 || (s && s->channelLayout == 0x20000000u));
    return forEachReal([&](ChannelReal* rc, int i) { return rc->setPan(pairs ? ((i & 1) ? 1.0f : -1.0f) : lr, fb); });
}

Result ChannelStream::setDelay(int type, uint64_t clock)
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->setDelay(type, clock); });
}

Result ChannelStream::setSpeakerLevels(int speaker, const float* levels, int count)
{
    lastSpeaker = speaker;
    return forEachReal([&](ChannelReal* rc, int) { return rc->setSpeakerLevels(speaker, levels, count); });
}

Result ChannelStream::setPosition(uint32_t pos, uint32_t unit) { return setPositionEx(pos, unit, false); }

// Seeks the stream. A stream wholly in its buffer just moves its voices. Otherwise the codec must
// seek and the buffer be refilled: a non-blocking stream pauses its voices and hands the seek to
// the loader; a blocking one does it here. A raw-byte position moves the voices only.
Result ChannelStream::setPositionEx(uint32_t pos, uint32_t unit, bool fromLoader)
{
    Stream* s = nullptr;
    {
        // The loader calls while the main thread may stop the channel, which clears its sound.
        CriticalSectionLock lock(realLock(system));
        if (status & STATUS_STOPPED)
            return ERR_INVALID_HANDLE;
        s = stream();
    }
    if (!s)
        return ERR_INVALID_PARAM;
    if (s->openState == OPENSTATE_SETPOSITION && !fromLoader)
        return ERR_NOTREADY;
    uint32_t samples;
    switch (unit) {
    case TIMEUNIT_MS: samples = s->msToSamples(pos); break;
    case TIMEUNIT_PCM: samples = pos; break;
    case TIMEUNIT_PCMBYTES: samples = bytesToSamples(pos, s->channels, s->format); break;
    default: return ERR_FORMAT; // raw bytes too: the stream's frame there is not known
    }
    bool need;
    {
        CriticalSectionLock lock(realLock(system)); // the stream thread writes these too
        if (s->state & Stream::STATE_WHOLE) {
            forEachReal([&](ChannelReal* rc, int) { return rc->setPosition(samples, TIMEUNIT_PCM); });
            lastReadPosition = position = samples;
            writePosition = filled = consumed = 0;
            return RESULT_OK;
        }
        // The loader carries out a seek the caller found needed; the channel's flags are the main
        // thread's to read.
        const bool started = !fromLoader && (status & STATUS_PLAYING) && parent && !(parent->flags & ChannelI::FLAG_HELD);
        need = fromLoader || unit != TIMEUNIT_PCM || (s->state & Stream::STATE_REFILL) || started || samples != position;
    }
    if (!need)
        return RESULT_OK;
    if ((s->mode & MODE_NONBLOCKING) && !fromLoader) {
        {
            CriticalSectionLock lock(realLock(system));
            status |= STATUS_SEEK_PENDING;
            forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(true); });
        }
        s->openState = OPENSTATE_SETPOSITION;
        if (s->parent)
            s->parent->openState = OPENSTATE_SETPOSITION;
        return AsyncThread::queueSetPosition(s, samples, TIMEUNIT_PCM);
    }
    return blockingSeek(s, samples, TIMEUNIT_PCM, fromLoader);
}

// Seeks the codec with the voices paused (and the update lock held unless the loader calls),
// refills the buffer from the new place and resumes as the voices were.
Result ChannelStream::blockingSeek(Stream* s, uint32_t pos, uint32_t unit, bool fromLoader)
{
    OsCriticalSection* upd = fromLoader ? nullptr : updateLock(system);
    CriticalSectionLock held(upd);
    bool wasPaused = false;
    if (!fromLoader && real[0]) {
        real[0]->getPaused(&wasPaused);
        CriticalSectionLock lock(realLock(system));
        forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(true); });
    }
    Result r = s->setPosition(pos, unit);
    if (r == RESULT_OK) {
        {
            CriticalSectionLock lock(realLock(system));
            forEachReal([&](ChannelReal* rc, int) { return rc->setPosition(0, TIMEUNIT_PCM); });
            lastReadPosition = writePosition = filled = consumed = 0;
            position = pos;
        }
        r = s->refill();
        horizon.store(s->buffer ? s->buffer->length : 0, std::memory_order_release); // the voices count from 0 again
    }
    if (!fromLoader) {
        CriticalSectionLock lock(realLock(system));
        forEachReal([&](ChannelReal* rc, int) { return rc->setPaused(wasPaused); });
    }
    return r;
}

// The positions below are the stream's own, kept by the stream thread; raw bytes are the codec's
// read position in the file (read ahead of what is heard).

uint32_t ChannelStream::playEnd(const Stream* s, int count, uint32_t* loopLength) const
{
    const uint32_t length = s->playedLength();
    uint32_t loopLen = s->loopLength;
    if (length != 0xFFFFFFFFu && s->loopStart + loopLen > length)
        loopLen = length > s->loopStart ? length - s->loopStart : 0;
    *loopLength = loopLen;
    const bool loops = (mode & MODE_LOOP_NORMAL) && count != 0;
    return loops ? s->loopStart + loopLen - 1 : length - 1;
}

uint32_t ChannelStream::advance(const Stream* s, uint32_t from, uint32_t played, int* count, bool* ended) const
{
    *ended = false;
    uint64_t at = uint64_t(from) + played;
    for (;;) {
        uint32_t loopLen = 0;
        const uint32_t end = playEnd(s, *count, &loopLen);
        if (at <= end)
            break;
        // A stream of unknown length wraps as its data does.
        const bool loops = ((mode & MODE_LOOP_NORMAL) && *count != 0) || s->length == 0xFFFFFFFFu;
        if (!loops || loopLen == 0) {
            *ended = true;
            break;
        }
        uint64_t passes = (at - end - 1) / loopLen + 1;
        if (*count > 0 && passes > uint64_t(*count))
            passes = uint64_t(*count); // the last pass plays on past the loop's end
        at -= passes * loopLen;
        if (*count > 0)
            *count -= int(passes);
        else if (*count == 0)
            break; // no loop count left to pass: once through, as the data wraps
    }
    return at > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
}

uint32_t ChannelStream::playedSinceService(const Stream* s) const
{
    bool playing = false;
    if (finished || (status & STATUS_STOPPED) || !real[0] || s->openState != OPENSTATE_READY ||
        real[0]->isPlaying(&playing) != RESULT_OK || !playing)
        return 0;
    uint32_t current = 0;
    real[0]->getPosition(&current, TIMEUNIT_PCM);
    int64_t d = int64_t(current) - int64_t(lastReadPosition);
    if (d < 0)
        d += s->buffer->loopLength;
    return d > 0 ? uint32_t(d) : 0;
}

// The frame being heard, as a sample's voice gives it: the position of the last service moved on
// by what the voice has played since (a mix may have run after the service), through the loop as
// the next service will move it.
Result ChannelStream::getPosition(uint32_t* out, uint32_t unit) const
{
    Stream* s = stream();
    if (!out || !s)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
        // The stream thread reads the file under the update lock.
        CriticalSectionLock held(updateLock(system));
        return s->getPositionInternal(out, unit);
    }
    CriticalSectionLock lock(realLock(system)); // the stream thread moves the position
    uint32_t heard = position;
    if ((s->state & Stream::STATE_WHOLE) && real[0] && !(status & STATUS_STOPPED)) {
        real[0]->getPosition(&heard, TIMEUNIT_PCM); // played in place, as updateStream takes it
    } else if (const uint32_t played = playedSinceService(s)) {
        int count = loopCount; // the service counts the passes
        bool ended = false;
        heard = advance(s, position, played, &count, &ended);
        if (ended && (s->state & Stream::STATE_END_OF_DATA))
            heard = s->playedLength();
    }
    switch (unit) {
    case TIMEUNIT_MS: *out = s->samplesToMs(heard); return RESULT_OK;
    case TIMEUNIT_PCM: *out = heard; return RESULT_OK;
    case TIMEUNIT_PCMBYTES: *out = samplesToBytes(heard, s->channels, s->format); return RESULT_OK;
    case TIMEUNIT_SENTENCE_MS: case TIMEUNIT_SENTENCE_PCM: case TIMEUNIT_SENTENCE_PCMBYTES:
    case TIMEUNIT_SENTENCE: case TIMEUNIT_SENTENCE_SUBSOUND:
        return sentencePosition(s, heard, unit, true, out);
    default: return s->getPositionInternal(out, unit);
    }
}

// Loop points, loop count and mode are read by the stream thread while it services the
// channel (update lock) and while it refills (real-channel lock): changes hold both.
Result ChannelStream::setLoopPoints(uint32_t start, uint32_t length)
{
    CriticalSectionLock upd(updateLock(system));
    CriticalSectionLock lock(realLock(system));
    Result r = ChannelReal::setLoopPoints(start, length);
    if (r != RESULT_OK)
        return r;
    if (Stream* s = stream())
        s->setLoopPoints(start, TIMEUNIT_PCM, start + length - 1, TIMEUNIT_PCM);
    return RESULT_OK;
}

Result ChannelStream::setLoopCount(int count)
{
    CriticalSectionLock upd(updateLock(system));
    CriticalSectionLock lock(realLock(system));
    ChannelReal::setLoopCount(count);
    Stream* s = stream();
    if (s)
        s->setLoopCount(count);
    if (s && (s->state & Stream::STATE_WHOLE)) {
        forEachReal([&](ChannelReal* rc, int) { return rc->setLoopCount(count); });
    }
    return RESULT_OK;
}

// The stream takes the loop bits; the voices keep looping over the buffer whatever they are.
Result ChannelStream::setMode(uint32_t m)
{
    CriticalSectionLock upd(updateLock(system));
    CriticalSectionLock lock(realLock(system));
    Result r = ChannelReal::setMode(m);
    if (r != RESULT_OK)
        return r;
    if (Stream* s = stream())
        s->setMode(m);
    for (int i = 0; i < realCount; ++i)
        if (real[i])
            real[i]->setMode(m & ~uint32_t(MODE_LOOP_BITS)); // the buffer always loops
    return RESULT_OK;
}

Result ChannelStream::set3DOcclusion(float direct, float reverb)
{
    return forEachReal([&](ChannelReal* rc, int) { return rc->set3DOcclusion(direct, reverb); });
}

// Playing until the stream thread has seen the end played out.
Result ChannelStream::isPlaying(bool* playing) const
{
    if (!playing)
        return ERR_INVALID_PARAM;
    *playing = !finished;
    return RESULT_OK;
}

Result ChannelStream::moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
{
    return forEachReal([&](ChannelReal* v, int) { return v->moveChannelGroup(from, to, force); });
}

} // namespace SONO
