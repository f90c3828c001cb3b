// An output back end created from its description; the description's callbacks get the output
// itself as their state.
#include "audio/output/Output.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"
#include "platform/Assert.h"

#include <cstring>
#include <new>

namespace SONO {

// Stops every recording (finished or not) and frees the mix scratch; the back end's own state is
// freed by its close callback in release.
Output::~Output()
{
    recordStopAll(false);
    if (mixScratchMemory_)
        SONO_FREE(mixScratchMemory_);
}

Result Output::release()
{
    // A back end made on a driver query but never initialised still frees its state.
    if (description.close)
        description.close(this);
    this->~Output();
    SONO_FREE(this);
    return RESULT_OK;
}

// Recordings are fed first, so a recording sees the device's input at the same pace as the mix.
Result Output::mix(void* dest, uint32_t frames)
{
    if (!dest || frames == 0)
        return ERR_INVALID_PARAM;
    if (!system)
        return ERR_UNINITIALIZED;
    uint32_t block = 0;
    system->getDSPBufferSize(&block, nullptr);
    int channels = system->deliveredChannels();
    int format = system->softwareFormat();
    int bytes = formatBytes(format);
    if (!bytes || !block || channels <= 0)
        return ERR_FORMAT;
    if (!mixScratch_) {
        // Made once at the first mix, so the passes after it allocate nothing.
        // One DSP block of float frames, aligned to 16 bytes for the vector kernels of the mix.
        mixScratchMemory_ = SONO_CALLOC(uint64_t(block) * uint64_t(channels) * 4u + 16u);
        if (!mixScratchMemory_)
            return ERR_MEMORY;
        mixScratch_ = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mixScratchMemory_) + 15) & ~uintptr_t(15));
    }
    // One lock order for every thread: requests are applied under the connection lock alone,
    // then the DSP lock and the mixer lock are held for the whole pull.
    system->flushDSPConnectionRequests(false);
    CriticalSectionLock dsp(system->dspLock());
    CriticalSectionLock mixer(system->mixerLock());
    if (recordCount.load(std::memory_order_acquire) > 0)
        recordUpdate();
    uint8_t* out = static_cast<uint8_t*>(dest);
    Result first = RESULT_OK;
    // Each pass mixes at most one DSP block into the float scratch, then converts it into dest; the
    // first failure is returned, but the remaining frames are still mixed so dest is filled.
    while (frames > 0) {
        uint32_t n = frames < block ? frames : block;
        Result r = system->mixBlock(mixScratch_, n);
        ++mixTick;
        if (r != RESULT_OK && first == RESULT_OK)
            first = r;
        convertFormat(out, format, mixScratch_, FORMAT_PCMFLOAT, n * uint32_t(channels));
        out += size_t(n) * size_t(channels) * size_t(bytes);
        frames -= n;
    }
    if (description.postmix)
        description.postmix(this);
    return first;
}

// The output's object (the back end's own size), its mix scratch, each recording's temporary
// buffer and what the back end reports; once per pass.
Result Output::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker) {
        memoryCounted_ = false;
        return RESULT_OK;
    }
    if (memoryCounted_)
        return RESULT_OK;
    memoryCounted_ = true;
    tracker->add(false, MEMBITS_OUTPUT, description.objectSize > sizeof(Output) ? description.objectSize : uint32_t(sizeof(Output)));
    if (mixScratchMemory_ && system) {
        uint32_t block = 0;
        system->getDSPBufferSize(&block, nullptr);
        tracker->add(false, MEMBITS_OUTPUT, block * uint32_t(system->deliveredChannels()) * 4u + 16u);
    }
    {
        std::lock_guard<std::mutex> lock(recordLock);
        for (LinkedListNode* n = recordings.next; n != &recordings; n = n->next) {
            const RecordInfo* info = static_cast<const RecordInfo*>(n);
            if (info->temp)
                tracker->add(false, MEMBITS_RECORD, info->tempLength * uint32_t(info->channels) * uint32_t(sizeof(float)));
        }
    }
    return description.getMemoryUsed ? description.getMemoryUsed(this, tracker) : RESULT_OK;
}

namespace {

// The converter's source: device frames of the recording being filled.
// Called by the converter during recordFill; converting names the recording being filled.
Result converterRead(DSPState* state, float*, float* out, uint32_t length, int, int)
{
    Output* o = static_cast<Output*>(state->pluginData);
    if (!o || !o->converting)
        return ERR_INTERNAL;
    return o->recordRead(o->converting, out, length);
}

} // namespace

// The record is made, the back end opens the device's ring, a converter is made when the device's
// rate is not the sound's, and only then is the record linked into the list the mixer walks.
Result Output::recordStart(int driver, SoundI* sound, bool loop, int rate, int format, int channels, uint32_t ringLength,
                           RecordInfo** out)
{
    if (!sound || !out || rate <= 0 || channels <= 0 || channels > 16 || !formatBytes(format) || !ringLength)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    void* p = SONO_CALLOC(sizeof(RecordInfo));
    if (!p)
        return ERR_MEMORY;
    RecordInfo* info = new (p) RecordInfo;
    info->driver = driver;
    info->sound = sound;
    info->loop = loop;
    info->rate = rate;
    info->format = format;
    info->channels = channels;
    info->ringLength = ringLength;
    info->tempLength = 8192 / 4; // frames of channels x 8192 bytes of floats
    info->temp = static_cast<float*>(SONO_CALLOC(size_t(info->tempLength) * size_t(channels) * sizeof(float)));
    Result r = info->temp ? RESULT_OK : ERR_MEMORY;
    // The back end opens its ring first: a device that refuses leaves nothing linked. It may
    // record at another rate than asked (the device's), which the converter then bridges.
    if (r == RESULT_OK && description.recordStart)
        r = description.recordStart(this, info, sound, loop);
    const bool started = r == RESULT_OK && description.recordStart;
    if (r == RESULT_OK && system && int(sound->defaultFrequency) != info->rate) {
        DSPDescription d;
        SONO_strncpy(d.name, "SONO Record Resampler", 31);
        d.version = 0x10100;
        d.channels = info->channels;
        d.format = FORMAT_PCMFLOAT;
        d.read = converterRead;
        if ((r = DSPResampler::create(system, d, &info->converter)) == RESULT_OK) {
            info->converter->state.pluginData = this;
            info->converter->outputRate = int(sound->defaultFrequency); // device rate in, sound rate out
            info->converter->setFrequency(float(info->rate));
            info->converter->setFinished(false);
            info->converter->setFlag(DSPI::FLAG_ACTIVE, true);
        }
    }
    // A failure after the back end started must stop it again, or its ring would stay open.
    if (r != RESULT_OK && started && description.recordStop)
        description.recordStop(this, info);
    if (r != RESULT_OK) {
        if (info->converter)
            info->converter->release();
        if (info->temp)
            SONO_FREE(info->temp);
        info->~RecordInfo();
        SONO_FREE(info);
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(recordLock);
        info->addToTail(recordings);
        ++recordTargets;
        recordCount.fetch_add(1, std::memory_order_release);
        VSK_ASSERT(checkRecordings(), "the recording list is broken after a start");
    }
    *out = info;
    return RESULT_OK;
}

// Unlinks the record under the list's lock before the back end closes it, so the mixer's
// recordUpdate never reads a record being freed.
Result Output::recordStop(RecordInfo* info)
{
    if (!info)
        return ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(recordLock);
        VSK_ASSERT(info->isInList(recordings), "a recording stopped that is not on the list");
        info->removeNode();
        --recordTargets;
        recordCount.fetch_sub(1, std::memory_order_release);
        VSK_ASSERT(checkRecordings(), "the recording list is broken after a stop");
    }
    if (description.recordStop) {
        Result r = description.recordStop(this, info);
        if (r != RESULT_OK)
            return r;
    }
    if (info->temp)
        SONO_FREE(info->temp);
    if (info->converter)
        info->converter->release();
    info->~RecordInfo();
    SONO_FREE(info);
    return RESULT_OK;
}

bool Output::checkRecordings() const
{
    constexpr int kLimit = 1 << 16; // far more than a back end's record drivers: a circle ends the walk
    int n = 0;
    return recordings.checkList(kLimit, &n) && n == recordTargets && n == recordCount.load();
}

// The mixer marks recordings finished under the list's lock: each one to stop is found
// under it, then stopped (which unlinks it first) outside it.
Result Output::recordStopAll(bool finishedOnly)
{
    Result result = RESULT_OK;
    for (;;) {
        RecordInfo* victim = nullptr;
        {
            std::lock_guard<std::mutex> lock(recordLock);
            for (LinkedListNode* n = recordings.next; n != &recordings && !victim; n = n->next)
                if (!finishedOnly || static_cast<RecordInfo*>(n)->finished)
                    victim = static_cast<RecordInfo*>(n);
        }
        if (!victim)
            return result;
        Result r = recordStop(victim);
        if (result == RESULT_OK)
            result = r;
    }
}

// Called from mix under the mixer lock. For each live recording, the frames the device wrote
// since the last read are found from the two ring positions (wrapping at the ring's end), and a
// count that cannot be right (above the ring) is taken as nothing.
Result Output::recordUpdate()
{
    if (!description.recordGetPosition)
        return RESULT_OK;
    std::lock_guard<std::mutex> lock(recordLock);
    for (LinkedListNode* n = recordings.next; n != &recordings; n = n->next) {
        RecordInfo* info = static_cast<RecordInfo*>(n);
        if (!info->ringLength || info->finished)
            continue;
        uint32_t position = 0;
        Result r = description.recordGetPosition(this, info, &position);
        if (r != RESULT_OK)
            return r;
        int64_t available = int64_t(position) - int64_t(info->readPosition);
        if (available < 0)
            available += info->ringLength;
        if (available < 0 || available > int64_t(info->ringLength))
            available = 0;
        uint32_t take;
        if (info->converter) {
            // Whole converter blocks, one held back.
            int64_t block = info->converter->blockLength;
            if (available < 3 * block)
                continue;
            take = uint32_t(block * (available / block - 1));
        } else {
            if (available == 0)
                continue;
            take = uint32_t(available);
        }
        if ((r = recordFill(info, take)) != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// Copies length device frames of a recording into its sound. length is in device frames; the
// count written is that many at the sound's rate. The sound is written through its lock in at
// most tempLength frames a pass, at most one converter block when converting.
Result Output::recordFill(RecordInfo* info, uint32_t length)
{
    SoundI* sound = info->sound;
    const int bytes = formatBytes(sound->format);
    if (!bytes)
        return ERR_FORMAT;
    const uint32_t frameBytes = uint32_t(bytes) * uint32_t(sound->channels);
    const uint32_t soundLength = sound->length;
    uint64_t remaining = uint64_t(double(sound->defaultFrequency) * double(length) / double(info->rate));
    if (!remaining || !soundLength)
        return RESULT_OK;
    while (remaining > 0) {
        uint32_t n = uint32_t(remaining < info->tempLength ? remaining : info->tempLength);
        // Never past the sound's end: a recording without loop keeps what it took first.
        n = n < soundLength - info->writePosition ? n : soundLength - info->writePosition;
        Result r;
        if (info->converter) {
            uint32_t block = uint32_t(info->converter->blockLength);
            n = n < block ? n : block;
            converting = info;
            float* out = nullptr;
            int count = 0;
            uint32_t got = n;
            r = info->converter->readInternal(&out, &count, &got, 0, info->channels, ++mixTick);
            converting = nullptr;
            if (r == RESULT_OK && out)
                std::memcpy(info->temp, out, sizeof(float) * size_t(n) * size_t(info->channels));
        } else {
            r = recordRead(info, info->temp, n);
        }
        if (r != RESULT_OK)
            return r;
        // The sound's lock may wrap: the second span starts at the sound's start.
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if ((r = sound->lock(info->writePosition * frameBytes, n * frameBytes, &p1, &p2, &l1, &l2)) != RESULT_OK)
            return r;
        const uint32_t first = l1 / frameBytes;
        convertFormat(p1, sound->format, info->temp, FORMAT_PCMFLOAT, first * uint32_t(sound->channels));
        if (p2 && l2)
            convertFormat(p2, sound->format, info->temp + size_t(first) * size_t(sound->channels), FORMAT_PCMFLOAT,
                          l2 / uint32_t(bytes));
        sound->unlock(p1, p2, l1, l2);
        info->writePosition += n;
        remaining -= n;
        // A wrap or the sound's end closes a recording without loop (it keeps what it took first); a
        // looping one starts writing at the sound's start again.
        if ((p2 && l2) || info->writePosition >= soundLength) {
            if (!info->loop) {
                info->finished = true;
                return RESULT_OK;
            }
            info->writePosition = info->writePosition >= soundLength ? info->writePosition - soundLength : 0;
        }
    }
    return RESULT_OK;
}

// Reads length frames from the device's ring at the read position, as floats, and moves the read
// position on around the ring.
Result Output::recordRead(RecordInfo* info, float* buffer, uint32_t length)
{
    if (!description.recordLock)
        return ERR_UNSUPPORTED;
    const uint32_t frameBytes = uint32_t(formatBytes(info->format)) * uint32_t(info->channels);
    if (!frameBytes)
        return ERR_FORMAT;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    Result r = description.recordLock(this, info, info->readPosition * frameBytes, length * frameBytes, &p1, &p2, &l1, &l2);
    if (r != RESULT_OK)
        return r;
    if (info->format == FORMAT_PCM8) { // the device delivers unsigned bytes
        for (uint32_t i = 0; i < l1; ++i)
            static_cast<uint8_t*>(p1)[i] -= 128;
        for (uint32_t i = 0; p2 && i < l2; ++i)
            static_cast<uint8_t*>(p2)[i] -= 128;
    }
    const uint32_t sampleBytes = uint32_t(formatBytes(info->format));
    convertFormat(buffer, FORMAT_PCMFLOAT, p1, info->format, l1 / sampleBytes);
    if (p2 && l2)
        convertFormat(buffer + l1 / sampleBytes, FORMAT_PCMFLOAT, p2, info->format, l2 / sampleBytes);
    if (description.recordUnlock)
        description.recordUnlock(this, info, p1, p2, l1, l2);
    info->readPosition = (info->readPosition + length) % info->ringLength;
    return RESULT_OK;
}

Result chooseDefaultOutputType(int* type)
{
    if (!type)
        return ERR_INVALID_PARAM;
    *type = OUTPUT_SDL2;
    return RESULT_OK;
}

} // namespace SONO
