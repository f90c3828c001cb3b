#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class MemoryManager;
struct OsCriticalSection;

// (argument, kind, first, second): kind 2 allocation failure (text, size), 3 thread created (handle, name).
using GlobalCallback = Result (*)(void* arg, unsigned kind, void* first, void* second);

// What the layers above the foundation do for the globals. The foundation includes only
// itself, so the table is defined above it (audio/core/system/GlobalHooks.cpp) and the record
// points at it from the start.
struct GlobalHooks {
    void* (*createSharedFFT)();            // null when out of memory
    void (*releaseSharedFFT)(void* fft);
    Result (*shutdownLoader)();            // frees every asynchronous loader
    Result (*shutdownFiles)();       // the last step of the last system's close
};

extern const GlobalHooks gGlobalHooks;

// The audio engine's process-wide state.
struct Globals {
    constexpr Globals(MemoryManager* m, const GlobalHooks* h) : memory(m), hooks(h) {}

    LinkedListNode systemHead;          // list of created systems
    MemoryManager* memory;
    uint32_t updateMs = 0;              // accumulated by update while no software mixer exists
    uint32_t lastUpdateStamp = 0;
    uint32_t memoryTypeMask = 0xFFFFFFFFu;
    GlobalCallback reportCallback = nullptr;
    LinkedListNode fileThreadHead;
    OsCriticalSection* fileThreadLock = nullptr; // guards fileThreadHead, the list of file threads
    OsCriticalSection* loaderLock = nullptr;     // guards the list of loader threads and their removal
    void* profiler = nullptr;
    // The engine's one 15-bit generator (x = x * 214013 + 2531011). The game thread draws it for
    // channel variations while the mixer draws it for noise and tracker waveforms: draw through
    // takeRandomSeeds, which advances it in one atomic step, so no draw is lost or repeated.
    std::atomic<uint32_t> randomSeed{0};

    // Beside the record.
    int initialisedSystems = 0;
    OsCriticalSection* soundGroupLock = nullptr; // guards every system's sound groups and their channel lists
    void* sharedFFT = nullptr;
    const GlobalHooks* hooks;

    void init();
    void systemInitialised() { ++initialisedSystems; }
    Result systemClosed();
    Result getSharedFFT(void** fft);
    // Reserves the next `count` draws: returns the seed before them and leaves the generator
    // `count` steps on. Any thread.
    // Lock-free, as the mixer and the game both draw.
    uint32_t takeRandomSeeds(uint32_t count);
    // One draw: the next seed's bits 16 to 30. Any thread.
    uint32_t draw15() { return (nextRandomSeed(takeRandomSeeds(1)) >> 16) & 0x7FFFu; }
    static constexpr uint32_t nextRandomSeed(uint32_t seed) { return seed * 214013u + 2531011u; }
};

extern Globals* const gGlobal;

} // namespace SONO
