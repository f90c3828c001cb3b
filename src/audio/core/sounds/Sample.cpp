// A sound whose data lives in memory, reached through lock and unlock.
#include "audio/core/sounds/Sample.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/system/SystemI.h"

#include <cstring>

namespace SONO {

namespace {

// Bytes of one interleaved element of a split sample's format; 0 when it cannot be split.
uint32_t elementBytes(int format)
{
    switch (format) {
    case FORMAT_PCM8: return 1;
    case FORMAT_PCM16: return 2;
    case FORMAT_PCM24: return 3;
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: return 4;
    default: return 0;
    }
}

// Copies between one sub-sample's locked parts and its column of the interleaved scratch.
void copyColumn(uint8_t* scratch, uint32_t n, uint32_t column, uint32_t e, void* q1, uint32_t m1, void* q2, uint32_t m2,
                bool gather)
{
    uint32_t k = 0;
    for (int part = 0; part < 2; ++part) {
        uint8_t* q = static_cast<uint8_t*>(part ? q2 : q1);
        uint32_t m = part ? m2 : m1;
        for (uint32_t at = 0; q && at + e <= m; at += e, ++k) {
            uint8_t* cell = scratch + (size_t(k) * n + column) * e;
            if (gather)
                std::memcpy(cell, q + at, e);
            else
                std::memcpy(q + at, cell, e);
        }
    }
}

} // namespace

Result Sample::lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!p1 || !l1)
        return ERR_INVALID_PARAM;
    void* dummyP = nullptr;
    uint32_t dummyL = 0;
    if (!p2)
        p2 = &dummyP;
    if (!l2)
        l2 = &dummyL;
    if (subsampleCount == 0)
        return lockInternal(offset, length, p1, p2, l1, l2);
    if (mode & MODE_COMPRESSED)
        return ERR_FORMAT;
    uint32_t n = uint32_t(subsampleCount), e = elementBytes(format);
    if (e == 0 || !scratch)
        return ERR_FORMAT;
    if (length > kScratchBytes)
        length = kScratchBytes;
    // The split lock's place in each channel's own data, in whole elements.
    lockOffset = offset / n / e * e;
    lockLength = length / n / e * e;
    uint32_t got = lockLength;
    for (uint32_t i = 0; i < n; ++i) {
        void *q1 = nullptr, *q2 = nullptr;
        uint32_t m1 = 0, m2 = 0;
        Result r = subsamples[i]->lock(lockOffset, lockLength, &q1, &q2, &m1, &m2);
        if (r != RESULT_OK)
            return r;
        copyColumn(scratch, n, i, e, q1, m1, q2, m2, true);
        if (m1 + m2 < got)
            got = m1 + m2;
        subsamples[i]->unlock(q1, q2, m1, m2);
    }
    *p1 = scratch;
    *l1 = got * n;
    *p2 = nullptr;
    *l2 = 0;
    return RESULT_OK;
}

// For a split sample the scratch's columns go back into each channel's data.
Result Sample::unlock(void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    if (!p1 || !l1)
        return ERR_INVALID_PARAM;
    if (subsampleCount == 0)
        return unlockInternal(p1, p2, l1, l2);
    uint32_t n = uint32_t(subsampleCount), e = elementBytes(format);
    for (uint32_t i = 0; i < n; ++i) {
        void *q1 = nullptr, *q2 = nullptr;
        uint32_t m1 = 0, m2 = 0;
        if (subsamples[i]->lock(lockOffset, lockLength, &q1, &q2, &m1, &m2) != RESULT_OK)
            continue;
        copyColumn(scratch, n, i, e, q1, m1, q2, m2, false);
        subsamples[i]->unlock(q1, q2, m1, m2);
    }
    return RESULT_OK;
}

// Bytes of the guard frames after a loop end: the interpolation kernels read up to kLoopFrames
// frames past the frame they play.
uint32_t SampleSoftware::loopEndBytes() const
{
    if (format < FORMAT_PCM8 || format > FORMAT_PCMFLOAT)
        return 0;
    return uint32_t(kLoopFrames * channels * formatBits(format) / 8);
}

Result SampleSoftware::allocateData(uint32_t bytes, bool cleared)
{
    // Guard room of loopEndBytes on either side, the PCM aligned to 16 bytes inside it; the bytes a
    // loop end borrows are saved in a small inline area when they fit.
    uint32_t k = loopEndBytes();
    uint64_t total = uint64_t(bytes) + 2u * k + 16u;
    if (total > 0xFFFFFFF0u)
        return ERR_MEMORY;
    // A load writes every byte of a large block once; clearing it first would double that.
    dataBlock = static_cast<uint8_t*>(cleared ? SONO_CALLOC(total) : SONO_ALLOC(total));
    if (!dataBlock)
        return ERR_MEMORY;
    pcm = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dataBlock + k) + 15) & ~uintptr_t(15));
    bufferBytes = bytes;
    dataUncleared = !cleared;
    if (!cleared) {
        std::memset(dataBlock, 0, size_t(pcm - dataBlock));
        std::memset(pcm + bytes, 0, size_t(dataBlock + total - (pcm + bytes)));
    }
    if (k > sizeof inlineSave) {
        saveArea = static_cast<uint8_t*>(SONO_ALLOC(k));
        if (!saveArea)
            return ERR_MEMORY;
    } else {
        saveArea = inlineSave;
    }
    return RESULT_OK;
}

// Stops every voice playing the sample before its data goes; split channels go with it.
Result Sample::getMemoryUsedImpl(MemoryTracker* tracker)
{
    tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(Sample) - sizeof(SoundI)));
    return SoundI::getMemoryUsedImpl(tracker);
}

Result SampleSoftware::getMemoryUsedImpl(MemoryTracker* tracker)
{
    tracker->add(false, MEMBITS_SOUND, uint32_t(sizeof(SampleSoftware) - sizeof(Sample)));
    const uint32_t k = loopEndBytes();
    if (dataBlock)
        tracker->add(false, MEMBITS_SOUND, bufferBytes + 2u * k + 16u);
    if (saveArea && saveArea != inlineSave)
        tracker->add(false, MEMBITS_SOUND, k);
    if (scratch)
        tracker->add(false, MEMBITS_SOUND, kScratchBytes);
    return Sample::getMemoryUsedImpl(tracker);
}

Result SampleSoftware::release(bool freeThis)
{
    if (state & STATE_RELEASING)
        return ERR_INVALID_HANDLE;
    waitForLoader();
    if (system)
        system->stopSound(this); // no voice may read the data after it is freed
    releaseData();
    for (int i = 0; i < subsampleCount; ++i)
        if (subsamples[i]) {
            subsamples[i]->parent = nullptr;
            subsamples[i]->release(true);
        }
    if (subsamples)
        SONO_FREE(subsamples);
    if (scratch)
        SONO_FREE(scratch);
    subsamples = nullptr;
    subsampleCount = 0;
    scratch = nullptr;
    return Sample::release(freeThis);
}

// The data from `written` on becomes zero, as a cleared block's would be, and the frames behind
// the loop end are borrowed again from data that is now whole.
void SampleSoftware::clearDataFrom(uint32_t written)
{
    if (!dataUncleared || !pcm)
        return;
    dataUncleared = false;
    if (written >= bufferBytes)
        return;
    std::memset(pcm + written, 0, bufferBytes - written);
    setLoopPointData();
}

// Frees the sample data and any save area for the guard frames.
void SampleSoftware::releaseData()
{
    dataUncleared = false;
    if (dataBlock)
        SONO_FREE(dataBlock);
    // The save area may be the small one inside the sample, which is not freed.
    if (saveArea && saveArea != inlineSave)
        SONO_FREE(saveArea);
    dataBlock = pcm = saveArea = savedAt = nullptr;
    bufferBytes = 0;
}

// A lock over a loop end first puts back the bytes the guard frames borrowed, so the caller sees
// the real data. A lock past the data's end wraps to its start.
Result SampleSoftware::lockInternal(uint32_t offset, uint32_t len, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    // A lock that touches the borrowed bytes first gets the real data back.
    uint32_t k = loopEndBytes();
    if (savedAt) {
        uint32_t at = uint32_t(savedAt - pcm);
        if (at <= offset && offset < at + k)
            restoreLoopPointData();
    }
    // A range past the data's end wraps: the second part starts at the data's start.
    if (offset < bufferBytes && len <= bufferBytes) {
        *p1 = pcm + offset;
        if (uint64_t(offset) + len > bufferBytes) {
            *l1 = bufferBytes - offset;
            *p2 = pcm;
            *l2 = offset + len - bufferBytes;
        } else {
            *l1 = len;
            *p2 = nullptr;
            *l2 = 0;
        }
        return RESULT_OK;
    }
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    return ERR_INVALID_PARAM;
}

// After a write the guard frames are made again from the new data.
Result SampleSoftware::unlockInternal(void*, void*, uint32_t, uint32_t)
{
    setLoopPointData();
    return RESULT_OK;
}

// A new mode, then the guard frames rebuilt for it.
Result SampleSoftware::setMode(uint32_t m)
{
    Result r = Sample::setMode(m);
    if (r != RESULT_OK)
        return r;
    // A new loop mode changes what the guard frames hold; subsamples follow the parent.
    setLoopPointData();
    for (int i = 0; i < subsampleCount; ++i)
        subsamples[i]->setMode(m);
    return RESULT_OK;
}

// New loop points, then the guard frames rebuilt for them.
Result SampleSoftware::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    Result r = Sample::setLoopPoints(start, startUnit, end, endUnit);
    if (r != RESULT_OK)
        return r;
    // The guard frames follow the new loop; subsamples take the same points.
    setLoopPointData();
    for (int i = 0; i < subsampleCount; ++i)
        subsamples[i]->setLoopPoints(start, startUnit, end, endUnit);
    return RESULT_OK;
}

// Puts back the bytes the guard frames covered, if any are borrowed.
void SampleSoftware::restoreLoopPointData()
{
    if (!savedAt)
        return;
    std::memcpy(savedAt, saveArea, loopEndBytes());
    savedAt = nullptr;
}

// Writes the guard frames after the loop end so the kernels read across the end as they would
// across the loop: a normal loop copies the frames from the loop start, a ping-pong loop mirrors
// the frames before the end. The bytes written over are saved first and put back before the next
// loop end is set or the data is locked.
void SampleSoftware::setLoopPointData()
{
    uint32_t k = loopEndBytes();
    if (!k || !pcm || !saveArea)
        return;
    // Put back what an earlier loop end borrowed before borrowing again.
    restoreLoopPointData();
    if (mode & MODE_LOOP_OFF)
        return;
    int width = formatBits(format) / 8;
    uint64_t endSample = uint64_t(loopStart) + loopLength;
    uint64_t endByte = samplesToBytes(uint32_t(endSample), channels, format);
    if (loopLength == 0 || endByte > bufferBytes)
        return;
    uint8_t* e = pcm + endByte;
    std::memcpy(saveArea, e, k);
    savedAt = e;
    if (mode & MODE_LOOP_BIDI) {
        // Mirror per channel: frame f behind the end repeats frame f before it.
        int frames = kLoopFrames;
        uint64_t loopFrames = loopLength;
        for (int f = 0; f < frames; ++f) {
            uint64_t back = uint64_t(f) + 1 <= loopFrames ? uint64_t(f) + 1 : loopFrames;
            for (int c = 0; c < channels; ++c)
                std::memcpy(e + (f * channels + c) * width, e - int64_t(back) * channels * width + c * width, size_t(width));
        }
    } else if (mode & MODE_LOOP_NORMAL) {
        uint64_t startByte = samplesToBytes(loopStart, channels, format);
        uint64_t avail = bufferBytes - startByte;
        std::memmove(e, pcm + startByte, size_t(avail < k ? avail : k));
    }
}

} // namespace SONO
