#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class MemoryManager;
struct OsCriticalSection;

// (argument, kind, first, second): kind 2 allocation failure (text, size), 3 thread created (handle, name).
using GlobalCallback = Result (*)(void* arg, unsigned kind, void* first, void* second);

// What the layers above the foundation do for the globals. The foundation includes only
// itself, so the table is defined above it (audio/core/GlobalHooks.cpp) and the record
// points at it from the start.
struct GlobalHooks {
    void* (*createSharedFFT)();            // null when out of memory
    void (*releaseSharedFFT)(void* fft);
    Result (*shutdownLoader)();            // frees every asynchronous loader
    Result (*shutdownFileThreads)();       // the last step of the last system's close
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
    OsCriticalSection* fileThreadLock = nullptr;
    OsCriticalSection* loaderLock = nullptr;
    void* profiler = nullptr;
    uint32_t randomSeed = 0;

    // Beside the record.
    int initialisedSystems = 0;
    OsCriticalSection* soundGroupLock = nullptr;
    void* sharedFFT = nullptr;
    const GlobalHooks* hooks;

    void init();
    void systemInitialised() { ++initialisedSystems; }
    Result systemClosed();
    Result getSharedFFT(void** fft);
};

extern Globals* const gGlobal;

} // namespace SONO
