#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/Thread.h"
#include "audio/output/WasapiApi.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class DSPResampler;
class Output;
struct RecordInfo;
class SoundI;

// WASAPI back end. Two threads of its own move the sound: the feeder, paced by a waitable
// timer at the device period, copies ring frames into the device buffer and advances the
// read position; the mixer, woken by the feeder, refills the ring blocks behind it and
// advances the write position. Each position has one writer. A rate the device does not
// take goes through a resampler unit; a mono or stereo mix on a device of more channels is
// spread over its first two. A device error the feeder meets is repaired by the next
// update, which re-opens the same endpoint or reports the output lost (callback kind 1).
// Recordings share one record thread paced by its own timer.
class OutputWASAPI {
public:
    static constexpr int kMaxDevices = 32;
    static constexpr uint32_t kFeederTimeoutMs = 500;
    static constexpr uint32_t kRingLimitedTimeoutMs = 3;

    struct Endpoint {
        char16_t* id = nullptr;
        char16_t* name = nullptr;
    };
    struct Record {
        bool monoFromStereo = false;
        WasAudioClient* client = nullptr;
        WasCaptureClient* capture = nullptr;
        uint8_t* ring = nullptr;
        uint32_t frameSize = 0;  // of the target sound
        uint32_t ringLength = 0; // frames
        std::atomic<uint32_t> write{0};
        bool counted = false; // among the record thread's recordings
    };

    explicit OutputWASAPI(Output* owner) : owner_(owner) {}
    static OutputWASAPI* of(Output* output);

    Result enumerate();
    Result driverInfo(bool record, int index, char* name, int len, char16_t* wide, int wideLen, void* guid);
    Result caps(bool record, int index, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode);
    Result initEx(int driver, uint32_t flags, int* rate, int channels, int* format, int* speakerMode, int blockLength,
                  int numBlocks);
    Result start();
    Result stop();
    Result update();
    void closeAll();

    // One pass of each thread; the threads run them in a loop, tests call them directly.
    Result feederPass();
    void feederThreadPass(); // the feeder thread's body: a failing pass sets the device-error flag
    Result mixerPass();
    // One block of the mix into dest, in the device's format (L device frames).
    Result produceBlock(uint8_t* dest);

    Result recordStart(RecordInfo* info, SoundI* sound, bool loop);
    Result recordStop(RecordInfo* info);
    Result recordPass();
    void closeRecordThread(); // only while the output closes: stops the thread whatever recordings remain

    int numDevices(bool record) const { return record ? numCapture_ : numRender_; }
    int mixChannels() const { return mixChannels_; }
    int deviceChannels() const { return deviceChannels_; }
    uint32_t blockLength() const { return blockLength_; }
    const DSPResampler* converter() const { return converter_; }
    bool hasSpreadBuffer() const { return spread_ != nullptr; }
    bool hasConvertBuffer() const { return convert_ != nullptr; }
    uint32_t timeout() const { return timeout_.load(); }
    bool deviceError() const { return deviceError_.load(); }
    void setDeviceError() { deviceError_ = true; }
    uint32_t readPosition() const { return ringLength_ ? uint32_t(read_.load() % ringLength_) : 0; }
    uint32_t writePosition() const { return ringLength_ ? uint32_t(write_.load() % ringLength_) : 0; }
    WasRenderClient* renderClient() const { return renderClient_; }

private:
    void freeLists();
    Result addEndpoint(WasEndpoint* e, bool render, bool capture, bool isDefault);
    void setThreadCharacteristics();
    static void feederEntry(void* self);
    static void mixerEntry(void* self);
    static void recordEntry(void* self);

    Output* owner_;
    WasapiApi* api_ = nullptr;
    bool enumerated_ = false;
    bool comInitialised_ = false;
    bool initialised_ = false;
    bool exclusive_ = false;
    std::atomic<bool> deviceError_{false};
    std::atomic<bool> recordThreadRunning_{false};
    bool feederMmcss_ = false; // the feeder thread's own
    bool recordMmcss_ = false;

    Endpoint render_[kMaxDevices];
    int numRender_ = 0;
    Endpoint capture_[kMaxDevices];
    int numCapture_ = 0;

    int driver_ = 0;
    Guid guid_ = {};
    WasAudioClient* client_ = nullptr;
    WasRenderClient* renderClient_ = nullptr;
    uint32_t bufferFrames_ = 0;
    uint32_t frameSize_ = 0;
    int requestedFormat_ = 0;
    int deviceChannels_ = 0;
    int mixChannels_ = 0;
    int rate_ = 0;      // the mix's
    int speakerMode_ = 0; // as the last init gave it
    int deviceRate_ = 0;

    WasTimer* timer_ = nullptr;
    std::atomic<uint32_t> timeout_{kFeederTimeoutMs};
    Thread feeder_;
    Thread mixer_;

    uint8_t* ring_ = nullptr;
    uint32_t ringLength_ = 0; // frames
    uint32_t blockLength_ = 0;
    int blockCount_ = 0;
    // Frames sent to the device and frames mixed into the ring since init, never wrapped, so a
    // ring sent whole is told apart from one not yet refilled.
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> write_{0};

    DSPResampler* converter_ = nullptr;
    float* convert_ = nullptr;
    float* spread_ = nullptr;

    Thread recordThread_;
    WasTimer* recordTimer_ = nullptr;
    int recordCount_ = 0;
};

} // namespace SONO
