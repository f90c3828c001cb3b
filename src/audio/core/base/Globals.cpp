// The audio engine's process-wide state.
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"

namespace SONO {

namespace {
// Constant-initialised, so other static initialisers may allocate.
constinit MemoryManager gMemoryManager;
constinit Globals gGlobalsRecord(&gMemoryManager, &gGlobalHooks);
} // namespace

Globals* const gGlobal = &gGlobalsRecord;

// Back to the state of a fresh process, for tests; the memory manager gives 256-byte blocks.
void Globals::init()
{
    systemHead.initNode();
    memory = &gMemoryManager;
    memory->blockSize = 256;
    memoryTypeMask = 0xFFFFFFFFu;
    updateMs = lastUpdateStamp = 0;
    reportCallback = nullptr;
    fileThreadHead.initNode();
    fileThreadLock = loaderLock = nullptr;
    profiler = nullptr;
    randomSeed = 0;
}

// The last initialised system to close frees what the systems shared: the FFT unit, the loader
// thread and its lock, the sound-group lock and the file threads.
Result Globals::systemClosed()
{
    if (--initialisedSystems < 0) {
        initialisedSystems = 0;
        return ERR_INTERNAL;
    }
    if (initialisedSystems > 0)
        return RESULT_OK;
    if (sharedFFT) {
        hooks->releaseSharedFFT(sharedFFT);
        sharedFFT = nullptr;
    }
    if (loaderLock) {
        hooks->shutdownLoader();
        osCriticalSectionFree(loaderLock);
        loaderLock = nullptr;
    }
    if (soundGroupLock) {
        osCriticalSectionFree(soundGroupLock);
        soundGroupLock = nullptr;
    }
    return hooks->shutdownFiles();
}

uint32_t Globals::takeRandomSeeds(uint32_t count)
{
    // count steps of x -> a x + c make one step x -> A x + C, composed by squaring.
    uint32_t a = 1, c = 0, stepA = 214013u, stepC = 2531011u;
    for (uint32_t n = count; n != 0; n >>= 1) {
        if (n & 1) {
            c = stepA * c + stepC;
            a = stepA * a;
        }
        stepC = stepA * stepC + stepC;
        stepA = stepA * stepA;
    }
    uint32_t before = randomSeed.load(std::memory_order_relaxed);
    while (!randomSeed.compare_exchange_weak(before, a * before + c, std::memory_order_relaxed)) {
    }
    return before;
}

// One FFT unit shared by every system, made on first use under the sound-group lock.
Result Globals::getSharedFFT(void** fft)
{
    CriticalSectionLock lock(soundGroupLock); // two systems' first queries may meet here
    if (!sharedFFT) {
        sharedFFT = hooks->createSharedFFT();
        if (!sharedFFT)
            return ERR_MEMORY;
    }
    if (fft)
        *fft = sharedFFT;
    return RESULT_OK;
}

} // namespace SONO
