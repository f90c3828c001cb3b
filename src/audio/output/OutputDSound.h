#pragma once
#include <cstdint>
#include "audio/output/DSoundApi.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class Output;
class OutputPolled;
struct RecordInfo;
class SoundI;

// DirectSound back end: one looping secondary buffer that the polled mixer thread refills,
// and capture buffers for recordings. Lives in its output's plugin data from the first
// driver query until close. getPosition, lock and unlock run on the mixer thread; the rest
// on the caller of the system.
class OutputDSound {
public:
    static constexpr int kMaxDevices = 32;
    // An emulated driver; the game picks a larger DSP buffer on it. 0x4 and up are the
    // multichannel and format bits (kCapsAllFormats), so the flag has a bit of its own.
    static constexpr uint32_t kCapsEmulated = 0x2;
    static constexpr uint32_t kCapsAllFormats = 0xFC;

    struct Device {
        Guid guid = {};
        char16_t* name = nullptr;
    };
    struct Record {
        DsCapture* capture = nullptr;
        DsCaptureBuffer* buffer = nullptr;
    };

    explicit OutputDSound(Output* owner) : owner_(owner) {}

    // Finds the output's back end, making it on first use; null when memory fails.
    static OutputDSound* of(Output* output);

    Result loadLibrary();
    Result enumerate(bool record);
    Result driverInfo(bool record, int index, char* name, int len, char16_t* wide, int wideLen, void* guid);
    Result capsEx2(int index, uint32_t* caps, int* speakerMode);
    Result initEx(int driver, uint32_t flags, int* rate, int* speakerMode, int blockLength, int numBlocks, void* window);
    Result start();
    Result stop();
    Result getPosition(uint32_t* samples);
    Result lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);
    Result unlock(void* p1, void* p2, uint32_t l1, uint32_t l2);
    // Releases every device object and the library and empties both device tables, so the next
    // query enumerates afresh; the object stays until its output closes.
    void closeAll();

    Result recordStart(RecordInfo* info, SoundI* sound, bool loop);
    Result recordStop(RecordInfo* info);
    Result recordGetPosition(RecordInfo* info, uint32_t* position);

    // Ring blocks covering at least half a second, never fewer than the DSP buffer's
    // (numBlocks); numBlocks itself for an argument not above 0.
    static int ringBlocks(int blockLength, int numBlocks, int rate);
    // Speaker mode of a speaker configuration's low word; mode unchanged outside 1 to 8.
    static int speakerModeOf(uint32_t config, int mode);

    int level() const { return level_; }
    DsBuffer* buffer() const { return buffer_; }
    DsDevice* device() const { return device_; }
    int numDevices(bool record) const { return record ? numRecordDevices_ : numDevices_; }

private:
    void freeNames(Device* table, int* count);
    Result restart();
    OutputPolled* polled() const;

    Output* owner_;
    DSoundApi* api_ = nullptr;
    bool loaded_ = false;
    int level_ = 0; // 3, 8 or 9
    const char* createEntry_ = nullptr;
    bool captureCreate_ = false;
    bool comInitialised_ = false;
    bool globalFocus_ = false;
    uint32_t initFlags_ = 0;
    DsDevice* device_ = nullptr;
    Device devices_[kMaxDevices];
    int numDevices_ = 0;
    Device recordDevices_[kMaxDevices];
    int numRecordDevices_ = 0;
    int format_ = 0;
    int channels_ = 0;
    int bits_ = 0;
    int rate_ = 0;
    uint32_t ringSamples_ = 0;
    uint32_t ringBytes_ = 0;
    int blockLength_ = 0;
    int ringBlocks_ = 0;
    int speakerMode_ = 2;
    DsBuffer* buffer_ = nullptr;
};

} // namespace SONO
