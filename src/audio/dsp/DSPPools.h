#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The network's pools. Until the mixing network exists they only keep their sizes.
namespace SONO {

class SystemI;

class SpeakerLevelsPool {
public:
    void setSystem(SystemI* s) { system = s; }
    Result close() { system = nullptr; return RESULT_OK; }
    SystemI* system = nullptr;
};

// Rings of the units' history buffers, one 65536-byte unit per channel (16384 frames). A
// request of n channels takes the first n consecutive free units, or zeroed heap memory when
// no such run is left. Handed out and returned under the mixer lock.
class HistoryBufferPool {
public:
    static constexpr uint32_t kUnitBytes = 65536;

    Result init(int buffers, int channels); // buffers x channels units; 0 leaves the pool empty
    Result close();
    Result alloc(float** out, int channels); // cleared; 37 for a null out or no channels
    Result free(float* buffer);              // 33 when a pool run's entries disagree
    uint64_t memoryUsed() const;

    struct Entry {
        int run = 0; // channels of the run this unit belongs to; 0 free
        uint8_t* memory = nullptr;
    };
    int units = 0;
    Entry* table = nullptr;
    uint8_t* memory = nullptr;
};

// Decoder units for compressed samples played in software.
class DSPCodecPool {
public:
    Result init(int kind, int frameSamples, int count);
    Result release();
    int kind = 0;
    int frameSamples = 0;
    int count = 0;
};

} // namespace SONO
