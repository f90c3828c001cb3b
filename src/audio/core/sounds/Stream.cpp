// A sound decoded while it plays: its codec writes into a small looping sample (the double buffer)
// that ordinary voices play; the stream channel refills what was played.
#include "audio/core/sounds/Stream.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/codec/Codec.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"
#include "platform/Assert.h"

#include <cstring>

namespace SONO {

namespace {

// Writes silence (zeros: 8-bit samples are signed here) over count samples of a buffer from pos,
// wrapping at its end. The clear is done under the mixer lock, which the mixer holds while it
// reads the buffer.
void clearData(SampleSoftware* b, uint32_t pos, uint32_t count)
{
    if (!b || b->length == 0)
        return;
    while (count > 0) {
        pos %= b->length;
        uint32_t n = b->length - pos < count ? b->length - pos : count;
        void *p1, *p2;
        uint32_t l1, l2;
        uint32_t offset = samplesToBytes(pos, b->channels, b->format);
        uint32_t bytes = samplesToBytes(n, b->channels, b->format);
        CriticalSectionLock lock(b->system ? b->system->mixerLock() : nullptr);
        if (b->lock(offset, bytes, &p1, &p2, &l1, &l2) != RESULT_OK)
            return;
        std::memset(p1, 0, l1);
        if (p2 && l2)
            std::memset(p2, 0, l2);
        b->unlock(p1, p2, l1, l2);
        pos += n;
        count -= n;
    }
}

} // namespace

Stream::Stream() { streamNode.data = this; }

namespace {

// The stream thread reads the loop fields while it services a channel (update lock) and
// while it refills (real-channel lock): a change holds both, in that order.
struct LoopFieldsLock {
    explicit LoopFieldsLock(SystemI* s)
        : update(s ? s->streamUpdateLock() : nullptr), real(s ? s->streamRealChanLock() : nullptr)
    {
    }
    CriticalSectionLock update;
    CriticalSectionLock real;
};

} // namespace

uint32_t Stream::loopEnd() const
{
    if ((mode & MODE_LOOP_OFF) || loopLength == 0)
        return length - 1;
    return loopStart + loopLength - 1;
}

// Releases a stream: the loader is let finish, its channel stopped and taken off the stream
// thread's list, and a subsound stream sharing this stream's codec, channel and buffer drops its
// pointers to them before they go. A shared subsound owns none of them.
Result Stream::release(bool freeThis)
{
    if (state & STATE_RELEASING)
        return ERR_INVALID_HANDLE;
    waitForLoader();
    if (system)
        system->stopSound(this); // the stream channel leaves the stream thread's list
    state |= STATE_FINISHED;
    if (system) {
        CriticalSectionLock lock(system->streamListLock());
        streamNode.removeNode();
    }
    // Subsounds read through this stream's codec, channel and buffer: they lose them first.
    for (int i = 0; i < numSubsounds && subsounds; ++i)
        if (subsounds[i] && subsounds[i]->isStream() && static_cast<Stream*>(subsounds[i])->shared) {
            auto* sub = static_cast<Stream*>(subsounds[i]);
            sub->channel = nullptr;
            sub->buffer = nullptr;
        }
    if (shared) { // the parent owns them
        channel = nullptr;
        buffer = nullptr;
    }
    if (channel) {
        channel->~ChannelStream();
        SONO_FREE(channel);
        channel = nullptr;
    }
    if (scratch)
        SONO_FREE(scratch);
    scratch = nullptr;
    if (buffer) {
        buffer->codec = nullptr; // the stream owns the codec
        buffer->release(true);
        buffer = nullptr;
    }
    return SoundI::release(freeThis);
}

Result Stream::getMemoryUsedImpl(MemoryTracker* tracker)
{
    tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(Stream) - sizeof(SoundI)));
    if (!shared) {
        if (buffer)
            buffer->getMemoryUsed(tracker);
        if (channel)
            tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(ChannelStream)));
    }
    if (scratch)
        tracker->add(false, MEMBITS_SOUND, kScratchBytes);
    return SoundI::getMemoryUsedImpl(tracker);
}

// A loop switched on again reopens a stream that had reached its end (unless it holds its whole
// data); the stream channel takes the loop bits at once.
Result Stream::setMode(uint32_t m)
{
    LoopFieldsLock lock(system);
    Result r = SoundI::setMode(m);
    if (r != RESULT_OK)
        return r;
    if ((mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && !(state & STATE_WHOLE)) {
        state &= ~(STATE_FINISHED | STATE_END_OF_DATA);
        if (subsounds && subsoundIndex < numSubsounds && subsounds[subsoundIndex])
            subsounds[subsoundIndex]->state &= ~(STATE_FINISHED | STATE_END_OF_DATA);
    }
    if (channel)
        channel->mode = (channel->mode & ~uint32_t(MODE_LOOP_BITS)) | (mode & MODE_LOOP_BITS);
    return RESULT_OK;
}

// Only once the stream has opened; the stream thread's copy of the count follows.
Result Stream::setLoopCount(int count)
{
    if (openState != OPENSTATE_READY && openState != OPENSTATE_SETPOSITION)
        return ERR_NOTREADY;
    LoopFieldsLock lock(system);
    Result r = SoundI::setLoopCount(count);
    if (r == RESULT_OK)
        streamLoopCount = count;
    return r;
}

// A loop that is not the whole stream needs the buffer refilled from the new loop's start.
Result Stream::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    LoopFieldsLock lock(system);
    Result r = SoundI::setLoopPoints(start, startUnit, end, endUnit);
    if (r == RESULT_OK && (loopStart != 0 || loopLength != length) && (mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)))
        state |= STATE_REFILL;
    return r;
}

Result Stream::setPosition(uint32_t pos, uint32_t unit)
{
    if (unit == TIMEUNIT_PCM && pos > loopEnd())
        return ERR_INVALID_POSITION;
    state &= ~(STATE_FINISHED | STATE_END_OF_DATA);
    if (parent)
        parent->state &= ~(STATE_FINISHED | STATE_END_OF_DATA);
    if (!codec)
        return ERR_PLUGIN_MISSING;
    if (sentence && sentenceCount > 0 && (unit == TIMEUNIT_MS || unit == TIMEUNIT_PCM || unit == TIMEUNIT_PCMBYTES)) {
        // The entry holding the position plays from the same place inside it.
        const uint32_t at = unit == TIMEUNIT_MS        ? msToSamples(pos)
                            : unit == TIMEUNIT_PCMBYTES ? bytesToSamples(pos, channels, format)
                                                        : pos;
        int entry = 0;
        uint32_t inside = 0;
        sentenceEntryOf(at, &entry, &inside);
        Stream* sub = sentenceStream(entry);
        if (!sub)
            return ERR_SUBSOUND_CANTPLAY;
        if (channel)
            channel->sentenceIndex = entry;
        Result r = sub->setPosition(inside, TIMEUNIT_PCM);
        if (r != RESULT_OK)
            return r;
        position = lastFillPosition = at;
        return RESULT_OK;
    }
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return (pos == 0 && lastFillPosition == 0) ? RESULT_OK : ERR_FILE_COULDNOTSEEK;
    codec->reset();
    Result r = codec->setPosition(codecIndex, pos, unit);
    if (r != RESULT_OK)
        return r;
    if (parent && parent->isStream() && shared) { // the parent now plays this subsound
        parent->subsoundIndex = subsoundIndex;
        static_cast<Stream*>(parent)->codecIndex = codecIndex;
    }
    if (pcmSetPosCallback)
        pcmSetPosCallback(handle(), subsoundIndex, pos, unit);
    uint32_t samples = 0;
    switch (unit) {
    case TIMEUNIT_MS: samples = msToSamples(pos); break;
    case TIMEUNIT_PCM: samples = pos; break;
    case TIMEUNIT_PCMBYTES: samples = bytesToSamples(pos, channels, format); break;
    default: break;
    }
    position = lastFillPosition = samples;
    return RESULT_OK;
}

Stream* Stream::sentenceStream(int k) const
{
    SoundI* sub = sentenceSound(k);
    return sub && sub->isStream() && static_cast<Stream*>(sub)->shared ? static_cast<Stream*>(sub) : nullptr;
}

// A sentence fills entry after entry, each subsound in one pass through the shared codec; at
// an entry's end the codec moves to the next entry's subsound. Entries without a subsound are
// skipped. Past the last entry the stream ends, or wraps to entry 0 and counts one loop.
Result Stream::fillSentence(uint32_t bufferPos, uint32_t count, uint32_t* filledOut)
{
    SampleSoftware* b = buffer;
    uint32_t done = 0;
    Result result = RESULT_OK;
    int empty = 0; // entries in a row that gave nothing: a sentence with no data ends
    lastFillPosition = position;
    while (!(state & STATE_END_OF_DATA) && done < count) {
        const int k = channel ? channel->sentenceIndex : 0;
        Stream* sub = sentenceStream(k);
        uint32_t got = 0;
        Result r = ERR_FILE_EOF;
        if (sub) {
            r = sub->fill((bufferPos + done) % b->length, count - done, &got, true);
            if (r != RESULT_OK && r != ERR_FILE_UNNAMED && r != ERR_FILE_EOF) {
                result = r;
                break;
            }
        }
        position += got;
        done += got;
        empty = got ? 0 : empty + 1;
        if (r != ERR_FILE_EOF && got > 0)
            continue;
        if (empty > sentenceCount + 1) {
            result = ERR_SUBSOUND_CANTPLAY;
            state |= STATE_END_OF_DATA;
            break;
        }
        int next = k + 1;
        if (next >= sentenceCount) {
            if (ends()) {
                state |= STATE_END_OF_DATA;
                if (length != 0xFFFFFFFFu)
                    position = length;
                break;
            }
            next = 0;
            position = 0;
            if (streamLoopCount > 0)
                --streamLoopCount;
        }
        if (channel)
            channel->sentenceIndex = next;
        if (Stream* n = sentenceStream(next)) {
            n->state &= ~(STATE_FINISHED | STATE_END_OF_DATA);
            if ((r = n->setPosition(0, TIMEUNIT_PCM)) != RESULT_OK) {
                result = r;
                break;
            }
        }
    }
    if (done < count)
        clearData(b, bufferPos + done, count - done);
    if (filledOut)
        *filledOut = done;
    return result;
}

Result Stream::fill(uint32_t bufferPos, uint32_t count, uint32_t* filledOut, bool singlePass)
{
    // Fills count samples of the double buffer from bufferPos. Steps:
    //   1. a sentence fills entry after entry (fillSentence);
    //   2. per run: the limit (the loop end while loops remain, else the exact length's end), the
    //      run cut at the buffer's end and the limit, and decoded into the buffer;
    //   3. at the limit or the data's end: a single pass stops there; otherwise the stream ends
    //      (no loop, or a round that gave nothing) or seeks back to its loop start and goes on;
    //   4. what was not filled is silence, and the amount filled is answered.
    if (sentence && sentenceCount > 0 && !singlePass && buffer && buffer->length)
        return fillSentence(bufferPos % buffer->length, count, filledOut);
    SampleSoftware* b = buffer;
    if (filledOut)
        *filledOut = 0;
    if (!b)
        return ERR_INTERNAL;
    if (b->length == 0)
        return ERR_FORMAT; // a file of no frames: its buffer holds none either
    bufferPos %= b->length;
    uint32_t done = 0;
    Result result = RESULT_OK;
    bool exact = codec && (codec->flags & Codec::FLAG_EXACT_LENGTH) && length != 0xFFFFFFFFu;
    uint32_t pos = bufferPos;
    lastFillPosition = position;
    bool wrapped = false;    // back at the loop start at least once in this fill
    uint32_t doneAtWrap = 0; // what the fill held then
    while (!(state & STATE_END_OF_DATA) && done < count) {
        bool limited = false;
        uint32_t limit = 0;
        if ((mode & MODE_LOOP_NORMAL) && streamLoopCount != 0 && !singlePass) {
            limited = true;
            limit = loopEnd();
        } else if (exact) {
            limited = true;
            limit = length - 1;
        }
        uint32_t n = count - done;
        if (n > b->length - pos)
            n = b->length - pos;
        if (limited)
            n = position > limit ? 0 : (n > limit - position + 1 ? limit - position + 1 : n);
        uint32_t got = 0;
        Result r = ERR_FILE_EOF; // nothing left before the limit: the data ended
        if (n > 0) {
            r = decodeInto(pos, n, &got);
            if (r != RESULT_OK && r != ERR_FILE_UNNAMED && r != ERR_FILE_EOF) {
                result = r;
                break;
            }
        }
        pos = (pos + got) % b->length;
        position += got;
        done += got;
        bool passed = limited && position > limit;
        if (passed || r == ERR_FILE_EOF) {
            if (singlePass) {
                result = ERR_FILE_EOF;
                break;
            }
            // The data ended short of the length the file gave: what it held is the length played.
            if (r == ERR_FILE_EOF && !passed && length != 0xFFFFFFFFu && position < length && position > loopStart)
                decodedLength.store(position, std::memory_order_relaxed);
            // A round from the loop start that gave nothing gives nothing the next time either
            // (data shorter than one of its blocks, a loop past the data): the data has ended.
            if (ends() || (wrapped && done == doneAtWrap)) {
                state |= STATE_END_OF_DATA;
                if (parent)
                    parent->state |= STATE_END_OF_DATA;
                if (length != 0xFFFFFFFFu)
                    position = length;
                break;
            }
            wrapped = true;
            doneAtWrap = done;
            // Back to the loop start for another round.
            position = loopStart;
            if (length != 0xFFFFFFFFu) {
                codec->reset();
                b->seekDataInternal(codecIndex, loopStart);
                position = b->position;
            }
            if (streamLoopCount > 0)
                --streamLoopCount;
            continue;
        }
        if (got == 0)
            break; // asked and nothing came
    }
    if (done < count)
        clearData(b, bufferPos + done, count - done);
    if (filledOut)
        *filledOut = done;
    return result;
}

// Decodes outside every lock into the stream's scratch, then copies into the buffer under
// the mixer lock: the mixer never reads bytes while they are written. The scratch is silence
// before each read: a codec may report more than it wrote (one that has stopped may report a
// whole request and render none of it), and what no codec wrote plays as silence, never as the
// scratch's last piece or memory nothing ever wrote.
Result Stream::decodeInto(uint32_t pos, uint32_t count, uint32_t* got)
{
    VSK_ASSERT(!system || !osCriticalSectionHeldByCaller(system->mixerLock()),
               "a stream decodes while holding the mixer lock, stalling the mix");
    *got = 0;
    SampleSoftware* b = buffer;
    uint32_t frameBytes = samplesToBytes(1, b->channels, b->format);
    if (frameBytes == 0 || frameBytes > kScratchBytes)
        return ERR_FORMAT;
    if (!scratch && !(scratch = static_cast<uint8_t*>(SONO_ALLOC(kScratchBytes))))
        return ERR_MEMORY;
    uint32_t pieceFrames = kScratchBytes / frameBytes;
    Result r = RESULT_OK;
    while (*got < count && r == RESULT_OK) {
        uint32_t want = count - *got < pieceFrames ? count - *got : pieceFrames;
        uint32_t bytes = 0;
        std::memset(scratch, 0, size_t(want) * frameBytes);
        r = b->readData(scratch, want * frameBytes, &bytes);
        if (r != RESULT_OK && r != ERR_FILE_EOF)
            return r;
        // The read callback belongs to the stream, not to its buffer: a user stream's data is
        // what the callback writes over the codec's silence.
        if (pcmReadCallback && bytes)
            pcmReadCallback(handle(), scratch, bytes);
        uint32_t frames = bytes / frameBytes;
        if (frames > 0) {
            CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
            void *p1, *p2;
            uint32_t l1, l2;
            uint32_t offset = samplesToBytes((pos + *got) % b->length, b->channels, b->format);
            Result lr = b->lock(offset, frames * frameBytes, &p1, &p2, &l1, &l2);
            if (lr != RESULT_OK)
                return lr;
            std::memcpy(p1, scratch, l1);
            if (p2 && l2)
                std::memcpy(p2, scratch + l1, l2);
            b->unlock(p1, p2, l1, l2);
            frames = (l1 + l2) / frameBytes;
        }
        *got += frames;
        if (frames == 0)
            break;
    }
    return r;
}

Result Stream::refill()
{
    if (!buffer)
        return RESULT_OK;
    uint32_t n = buffer->length;
    if (length < n && !sentence && !(mode & MODE_USER_DATA))
        n = length;
    Result r = fill(0, n, nullptr, false);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    if (n < buffer->length)
        clearData(buffer, n, buffer->length - n);
    state &= ~STATE_REFILL;
    return RESULT_OK;
}

Result Stream::selectSubSound(int index)
{
    auto* sub = static_cast<Stream*>(subsounds[index]);
    if (!sub->shared || !codec)
        return RESULT_OK;
    subsoundIndex = index;
    codecIndex = sub->codecIndex;
    if ((mode & MODE_NONBLOCKING) && asyncRequest) {
        if (codec->subsound == sub->codecIndex && sub->position == 0 && !(sub->state & STATE_REFILL))
            return RESULT_OK; // already there, at its start
        sub->openState = OPENSTATE_SEEKING;
        openState = OPENSTATE_SEEKING;
        return AsyncThread::queue(asyncRequest);
    }
    return codec->subsound == sub->codecIndex ? RESULT_OK : restartSubSound();
}

// A sentence starts at its first entry; a non-blocking one does so on the loader thread.
Result Stream::restartSentence()
{
    Stream* first = sentenceStream(0);
    if (!first || !codec)
        return RESULT_OK;
    state &= ~STATE_WHOLE;
    if ((mode & MODE_NONBLOCKING) && asyncRequest) {
        first->openState = OPENSTATE_SEEKING;
        openState = OPENSTATE_SEEKING;
        return AsyncThread::queue(asyncRequest);
    }
    return restartSubSound();
}

Result Stream::restartSubSound()
{
    if (sentence && sentenceCount > 0) { // a new sentence starts at its first entry
        CriticalSectionLock lock(system ? system->streamUpdateLock() : nullptr);
        Result r = setPosition(0, TIMEUNIT_PCM);
        return r != RESULT_OK ? r : refill();
    }
    if (subsoundIndex < 0 || subsoundIndex >= numSubsounds || !subsounds[subsoundIndex] ||
        !subsounds[subsoundIndex]->isStream())
        return ERR_INVALID_PARAM;
    auto* sub = static_cast<Stream*>(subsounds[subsoundIndex]);
    // The stream thread fills under the update lock; the switch does not run beside it.
    CriticalSectionLock lock(system ? system->streamUpdateLock() : nullptr);
    Result r = sub->setPosition(0, TIMEUNIT_PCM);
    return r != RESULT_OK ? r : sub->refill();
}

// The codec's position, or for that buffered unit the sentence entry being filled.
Result Stream::getPositionInternal(uint32_t* out, uint32_t unit)
{
    if (!out)
        return ERR_INVALID_PARAM;
    if (openState != OPENSTATE_READY && openState != OPENSTATE_SETPOSITION)
        return ERR_NOTREADY;
    if (unit == (TIMEUNIT_BUFFERED | TIMEUNIT_SENTENCE_SUBSOUND)) {
        *out = channel ? uint32_t(channel->sentenceIndex) : 0;
        return RESULT_OK;
    }
    return codec ? codec->getPosition(out, unit) : ERR_PLUGIN_MISSING;
}

} // namespace SONO
