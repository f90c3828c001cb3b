#pragma once
#include "audio/core/sounds/SoundI.h"

namespace SONO {

// A sound whose data lives in memory, reached through lock and unlock.
class Sample : public SoundI {
public:
    static constexpr uint32_t kScratchBytes = 16384;

    // A sample split per channel locks through its scratch buffer: its sub-samples'
    // bytes interleaved, scattered back at unlock.
    // The scratch holds at most kScratchBytes; a split sample's lock is never split in two.
    Result lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override;
    Result unlock(void* p1, void* p2, uint32_t l1, uint32_t l2) override;
    Result getMemoryUsedImpl(MemoryTracker* tracker) override;

    uint8_t* scratch = nullptr;
    uint32_t lockOffset = 0; // of the current sub-sample lock
    uint32_t lockLength = 0;

protected:
    virtual Result lockInternal(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*)
    {
        return ERR_SUBSOUND_CANTPLAY;
    }
    virtual Result unlockInternal(void*, void*, uint32_t, uint32_t) { return RESULT_OK; }
};

// The software mixer's sample: PCM in one block with room for 4 frames on each side, so
// the frames behind the loop end can hold what interpolation past the end should read.
class SampleSoftware : public Sample {
public:
    static constexpr int kLoopFrames = 4;

    // Allocates the data block for bufferBytes of data, all zero. Unless cleared, only the
    // frames on either side are zeroed: the caller fills the data and hands clearDataFrom the
    // count it wrote, which zeroes the rest.
    Result allocateData(uint32_t bufferBytes, bool cleared = true);
    void clearDataFrom(uint32_t written);
    void releaseData();
    Result release(bool freeThis = true) override;
    Result setMode(uint32_t mode) override;
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;
    // The data block (with its guard frames) and a loop-end save area of its own; data used in
    // place in the caller's memory is not the engine's.
    Result getMemoryUsedImpl(MemoryTracker* tracker) override;

    void setLoopPointData();
    void restoreLoopPointData();
    uint32_t loopEndBytes() const;

    uint8_t* pcm = nullptr;
    uint8_t* dataBlock = nullptr;
    uint8_t* saveArea = nullptr;
    uint8_t inlineSave[8] = {};
    uint8_t* savedAt = nullptr;
    bool dataUncleared = false; // allocated uncleared and not yet through clearDataFrom

protected:
    Result lockInternal(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override;
    Result unlockInternal(void* p1, void* p2, uint32_t l1, uint32_t l2) override;
};

} // namespace SONO
