#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/Thread.h"
#include "audio/output/WinMMApi.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class Output;
struct RecordInfo;
class SoundI;

// WinMM back end: one wave header over the whole ring, queued once and looping without
// end, which the polled mixer thread writes ahead of the play position. Recording goes
// through 100 wave-in buffers of 5 ms: the device's callback counts each buffer it hands
// back and wakes the record thread, which queues the one behind it again. Each counter
// has one writer.
class OutputWinMM {
public:
    static constexpr uint32_t kRecordBuffers = 100;

    explicit OutputWinMM(Output* owner) : owner_(owner), api_(winmmApi()) {}
    static OutputWinMM* of(Output* output);

    // Capability bits of the test formats the device opens with at 44100 Hz (each opened and closed
    // again): 16-bit 8-channel sets 0x4, then 8-, 16-, 24-, 32-bit and float stereo 0x8 to 0x80.
    uint32_t probeCaps(int index);
    Result init(int driver, int* rate, int channels, int* format, int blockLength, int numBlocks);
    Result start();
    Result stop();
    void closeAll();
    Result getPosition(uint32_t* samples);
    Result lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);

    Result recordStart(RecordInfo* info, SoundI* sound, bool loop);
    Result recordStop(RecordInfo* info);
    Result recordGetPosition(uint32_t* position);
    Result recordLock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);

    WaveDevice* waveOut() const { return waveOut_; }
    const WaveHeader& header() const { return header_; }
    uint32_t ringBytes() const { return ringBytes_; }
    bool playing() const { return playing_.load(); }
    uint32_t recordBufferBytes() const { return recordBufferBytes_; }
    uint32_t requeued() const { return requeued_.load(); }

private:
    static void deviceCallback(WaveDevice* device, uint32_t message, void* instance, WaveHeader* header);
    static void recordEntry(void* self);
    void recordPass();

    Output* owner_;
    WinMMApi* api_;
    bool comInitialised_ = false;
    std::atomic<bool> playing_{false};
    uint8_t* ring_ = nullptr;
    uint32_t ringBytes_ = 0;
    int format_ = 0;
    int channels_ = 0;
    WaveDevice* waveOut_ = nullptr;
    WaveHeader header_;
    bool prepared_ = false;

    WaveDevice* waveIn_ = nullptr;
    Thread recordThread_;
    std::atomic<bool> recording_{false};
    std::atomic<uint32_t> handedBack_{0}; // by the device's callback
    std::atomic<uint32_t> requeued_{0};   // by the record thread
    WaveHeader recordHeaders_[kRecordBuffers];
    uint8_t* recordRing_ = nullptr;
    uint32_t recordBufferBytes_ = 0;
    uint32_t recordFrameBytes_ = 0;
};

} // namespace SONO
