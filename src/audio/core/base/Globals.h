#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class MemoryManager;
struct OsCriticalSection;

// (argument, kind, first, second): kind 2 allocation failure (text, size), 3 thread created (handle, name).
using GlobalCallback = Result (*)(void* arg, unsigned kind, void* first, void* second);

// The audio engine's process-wide state.
struct Globals {
    constexpr explicit Globals(MemoryManager* m) : memory(m) {}

    LinkedListNode systemHead;          // list of created systems
    MemoryManager* memory;
    uint32_t updateMs = 0;              // accumulated by update while no software mixer exists
    uint32_t lastUpdateStamp = 0;
    uint32_t memoryTypeMask = 0xFFFFFFFFu;
    GlobalCallback reportCallback = nullptr;
    LinkedListNode fileThreadHead;
    OsCriticalSection* fileThreadLock = nullptr;
    OsCriticalSection* loaderLock = nullptr;
    void* profiler = nullptr;
    uint32_t randomSeed = 0;

    // Beside the record.
    int initialisedSystems = 0;
    OsCriticalSection* soundGroupLock = nullptr;
    void* sharedFFT = nullptr;

    void init();
    void systemInitialised() { ++initialisedSystems; }
    Result systemClosed();
    Result getSharedFFT(void** fft);
};

extern Globals* const gGlobal;

} // namespace SONO
