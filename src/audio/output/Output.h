#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/system/Plugin.h"
#include "audio/api/Sono.h" // output types
#include "audio/api/SonoResult.h"
#include "audio/api/SonoFlags.h"

namespace SONO {

class DSPResampler;
class SoundI;
class SystemI;

// One running recording: device frames move from the back end's ring into a sound.
struct RecordInfo : LinkedListNode {
    int driver = 0;
    int format = FORMAT_PCM16; // of the device's data
    bool finished = false;
    uint32_t writePosition = 0; // in the sound, samples
    bool loop = false;
    uint32_t readPosition = 0; // in the device ring, samples
    uint32_t ringLength = 0;   // samples
    SoundI* sound = nullptr;
    int rate = 48000;
    int channels = 1;
    DSPResampler* converter = nullptr; // when the sound's rate differs from the device's
    float* temp = nullptr;
    uint32_t tempLength = 0; // frames
    void* data = nullptr;    // the back end's
};

// An output back end created from its description; the description's callbacks get the
// output itself as their state.
class Output {
public:
    Output() { recordings.initNode(); }
    virtual ~Output();
    virtual Result release();
    virtual bool isPolled() const { return false; }

    // Mixes `frames` of the network into dest in the software format, a DSP block at a time (the
    // last may be shorter); 37 for no frames. On whichever thread drives the output: the mixer
    // thread of a polled output, the device's thread, or the caller of update for a non-real-time
    // one.
    Result mix(void* dest, uint32_t frames);
    Result getMemoryUsed(MemoryTracker* tracker); // null clears the pass's mark

    // Recording. Start links a recording of the driver's ring (rate, format, channels, ring
    // length in samples) into sound; update moves what the device wrote since into the
    // sounds; a recording that filled a sound without loop is finished. A start that fails undoes
    // what it did and returns its code: nothing stays linked.
    Result recordStart(int driver, SoundI* sound, bool loop, int rate, int format, int channels, uint32_t ringLength,
                       RecordInfo** out);
    Result recordStop(RecordInfo* info);
    Result recordStopAll(bool finishedOnly);
    Result recordUpdate();
    // Whether the recording list is whole: linked both ways and as long as recordTargets and
    // recordCount say. The caller holds recordLock; asserted after each start and stop.
    bool checkRecordings() const;
    Result recordFill(RecordInfo* info, uint32_t length);
    Result recordRead(RecordInfo* info, float* buffer, uint32_t length);
    // Called by the system's update (running) and close.
    Result recordService(bool running)
    {
        ++recordServiceCalls;
        return recordStopAll(running);
    }

    OutputDescription description;
    SystemI* system = nullptr;
    void* pluginData = nullptr;
    bool driversEnumerated = false;
    bool recordDriversEnumerated = false;
    int hw2D = 0, hw3D = 0, hwTotal = 0;
    int recordTargets = 0;
    int recordServiceCalls = 0;
    std::atomic<uint64_t> counter{0}; // passes of a back end that only counts
    std::atomic<uint32_t> mixTick{0};
    LinkedListNode recordings;
    std::mutex recordLock; // guards the recording list and each recording's finished mark
    std::atomic<int> recordCount{0}; // the list's length, for the mixer's look without the lock
    RecordInfo* converting = nullptr; // the recording a converter is pulling for

private:
    bool memoryCounted_ = false;
    float* mixScratch_ = nullptr;
    void* mixScratchMemory_ = nullptr;
};

// Picks the output type the platform offers by default, for a system whose caller chose none.
Result chooseDefaultOutputType(int* type);

// Description functions of the built-in outputs.
const OutputDescription* outputDescriptionDirectSound();
const OutputDescription* outputDescriptionWinMM();
const OutputDescription* outputDescriptionWASAPI();
const OutputDescription* outputDescriptionASIO();
const OutputDescription* outputDescriptionWavWriter();
const OutputDescription* outputDescriptionWavWriterNRT();
const OutputDescription* outputDescriptionNoSound();
const OutputDescription* outputDescriptionNoSoundNRT();
const OutputDescription* outputDescriptionSDL2();

// A lock of length bytes at offset in a ring of ringBytes (offset below it, length at most
// it): the part up to the ring's end, then the part wrapped to its start (null and 0 when the
// lock does not wrap).
inline void splitRing(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** p1, void** p2,
                      uint32_t* l1, uint32_t* l2)
{
    *p1 = ring + offset;
    *l1 = length < ringBytes - offset ? length : ringBytes - offset;
    *l2 = length - *l1;
    *p2 = *l2 ? ring : nullptr;
}

} // namespace SONO
