/*
 * Holds sample data in memory and prepares it for looping. The k bytes behind the loop end are
 * overwritten with loop data, so reading on past the end continues the loop, while the original
 * bytes wait in saveArea. A non-null savedAt marks where they belong. Unlocking, a mode change and
 * new loop points each redo this, always putting the old bytes back first.
 */
#include "audio/core/Sample.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SoundFormat.h"
#include "audio/core/SystemI.h"

#include <cstring>

namespace SONO {

Result Sample::lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!p1 || !l1)
        return ERR_INVALID_PARAM;
    void* dummyP = nullptr;
    uint32_t dummyL = 0;
    // lockInternal writes all four outputs unchecked, so omitted ones get throwaway targets. Such
    // a caller is not told of a wrapped second part.
    return lockInternal(offset, length, p1, p2 ? p2 : &dummyP, l1, l2 ? l2 : &dummyL);
}

Result Sample::unlock(void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    if (!p1 || !l1)
        return ERR_INVALID_PARAM;
    return unlockInternal(p1, p2, l1, l2);
}

uint32_t SampleSoftware::loopEndBytes() const
{
    // A size of 0 turns the loop-end handling off for other formats.
    if (format < FORMAT_PCM8 || format > FORMAT_PCMFLOAT)
        return 0;
    return uint32_t(kLoopFrames * channels * formatBits(format) / 8);
}

Result SampleSoftware::allocateData(uint32_t bytes)
{
    uint32_t k = loopEndBytes();
    // Room for k bytes before the data, k behind it and up to 15 lost to aligning pcm to 16. The
    // 64-bit sum cannot wrap before the limit check.
    uint64_t total = uint64_t(bytes) + 2u * k + 16u;
    if (total > 0xFFFFFFF0u)
        return ERR_MEMORY;
    dataBlock = static_cast<uint8_t*>(SONO_CALLOC(total));
    if (!dataBlock)
        return ERR_MEMORY;
    pcm = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dataBlock + k) + 15) & ~uintptr_t(15));
    bufferBytes = bytes;
    if (k > sizeof inlineSave) {
        saveArea = static_cast<uint8_t*>(SONO_ALLOC(k));
        if (!saveArea)
            return ERR_MEMORY;
    } else {
        saveArea = inlineSave;
    }
    return RESULT_OK;
}

Result SampleSoftware::release(bool freeThis)
{
    if (state & STATE_RELEASING)
        return ERR_INVALID_HANDLE;
    waitForLoader();
    if (system)
        system->stopSound(this); // no voice may read the data after it is freed
    if (dataBlock)
        SONO_FREE(dataBlock);
    if (saveArea && saveArea != inlineSave)
        SONO_FREE(saveArea);
    // Cleared before the base class release, so that it finds no pointer to freed memory.
    dataBlock = pcm = saveArea = savedAt = nullptr;
    return Sample::release(freeThis);
}

Result SampleSoftware::lockInternal(uint32_t offset, uint32_t len, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    uint32_t k = loopEndBytes();
    if (savedAt) {
        uint32_t at = uint32_t(savedAt - pcm);
        if (at <= offset && offset < at + k)
            restoreLoopPointData();
    }
    if (offset < bufferBytes && len <= bufferBytes) {
        *p1 = pcm + offset;
        // A range past the end wraps to the start: with 1000 bytes, offset 900 and length 300 give
        // 100 bytes at 900 and 200 at 0.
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

Result SampleSoftware::unlockInternal(void*, void*, uint32_t, uint32_t)
{
    setLoopPointData();
    return RESULT_OK;
}

Result SampleSoftware::setMode(uint32_t m)
{
    Result r = Sample::setMode(m);
    if (r == RESULT_OK)
        setLoopPointData();
    return r;
}

Result SampleSoftware::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    Result r = Sample::setLoopPoints(start, startUnit, end, endUnit);
    if (r == RESULT_OK)
        setLoopPointData();
    return r;
}

void SampleSoftware::restoreLoopPointData()
{
    if (!savedAt)
        return;
    // The byte count is computed afresh, so format and channels must not change while bytes are
    // borrowed.
    std::memcpy(savedAt, saveArea, loopEndBytes());
    savedAt = nullptr;
}

void SampleSoftware::setLoopPointData()
{
    uint32_t k = loopEndBytes();
    if (!k || !pcm || !saveArea)
        return;
    // Put back what an earlier loop end borrowed before borrowing again.
    restoreLoopPointData();
    if (mode & 1)
        return;
    int width = formatBits(format) / 8;
    uint64_t endSample = uint64_t(loopStart) + loopLength;
    uint64_t endByte = samplesToBytes(uint32_t(endSample), channels, format);
    // An end exactly at bufferBytes is allowed, because allocateData left k spare bytes there.
    if (loopLength == 0 || endByte > bufferBytes)
        return;
    uint8_t* e = pcm + endByte;
    std::memcpy(saveArea, e, k);
    savedAt = e;
    if (mode & 4) {
        // Mirror per channel: frame f behind the end repeats frame f before it.
        int frames = kLoopFrames;
        uint64_t loopFrames = loopLength;
        for (int f = 0; f < frames; ++f) {
            // The clamp keeps the source inside a short loop: with 2 loop frames, f = 0, 1, 2, 3
            // read 1, 2, 2, 2 frames back from the end.
            uint64_t back = uint64_t(f) + 1 <= loopFrames ? uint64_t(f) + 1 : loopFrames;
            for (int c = 0; c < channels; ++c)
                std::memcpy(e + (f * channels + c) * width, e - int64_t(back) * channels * width + c * width, size_t(width));
        }
    } else if (mode & 2) {
        uint64_t startByte = samplesToBytes(loopStart, channels, format);
        uint64_t avail = bufferBytes - startByte;
        // With a loop shorter than k bytes the source runs into the destination, hence memmove.
        // avail stops the read at the end of the data.
        std::memmove(e, pcm + startByte, size_t(avail < k ? avail : k));
    }
}

} // namespace SONO
