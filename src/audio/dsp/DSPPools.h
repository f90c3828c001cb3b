#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The network's pools. Until the mixing network exists they only keep their sizes.
namespace SONO {

class MemoryTracker;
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
    // A run of `channels` adjacent units (first fit), zeroed; when no run is free, zeroed heap
    // memory instead, so a unit always gets its history. 37 for a null out or no channels.
    Result alloc(float** out, int channels);
    // Gives back the run that starts at buffer's unit; a buffer from outside the pool's block was
    // a heap fallback and is freed. 33 when the run's entries disagree, which catches most
    // pointers that start no lent run; one inside a run that a run of the same length follows
    // passes.
    Result free(float* buffer);
    uint64_t memoryUsed() const;

    struct Entry {
        int run = 0; // channels of the run this unit belongs to; 0 free
        uint8_t* memory = nullptr;
    };
    int units = 0;
    Entry* table = nullptr;
    uint8_t* memory = nullptr;
};

class DSPCodec;

// Decoder units for compressed samples played in software, one pool per codec kind (1 MPEG,
// 2 IMA ADPCM, 4 CELT, 5 raw PCM16), built whole at init and lent out by alloc. A unit is
// free when no channel holds it and it has finished playing.
class DSPCodecPool {
public:
    enum : int { KIND_MPEG = 1, KIND_ADPCM = 2, KIND_CELT = 4, KIND_RAW = 5 };

    // 51 without a software engine, 37 for a count outside 0..255, 25 for another kind; a pool
    // already built answers 0 for its own count and 33 for another. On a failure the units
    // built so far are released.
    Result init(int kind, int frameSamples, int count);
    Result alloc(DSPCodec** out); // 10 when every unit is held or still playing
    Result areAnyFree();          // 0 when alloc would find one, else 10
    void giveBack(DSPCodec* unit); // the holder lets go; lent again once the mixer has seen it finished
    Result release();
    ~DSPCodecPool() { release(); }
    // The pool's arrays and its units (the units count themselves: null clears their marks).
    Result getMemoryUsed(MemoryTracker* tracker);

    SystemI* system = nullptr;
    bool built = false; // init succeeded once, with `count` units
    DSPCodec** units = nullptr;
    uint8_t* inUse = nullptr;
    int kind = 0;
    int frameSamples = 0;
    int count = 0;

private:
    Result buildUnit(int i);
};

} // namespace SONO
