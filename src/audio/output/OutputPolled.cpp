// Outputs fed by the "SONO mixer thread": it polls the back end's play position and mixes every
// block whose time has come into the back end's ring.
// Design. Polling suits back ends that offer a ring and a play position but no callback. The ring
// holds the DSP buffer's blocks plus extraBlocks; blockIndex is the next block to fill, and a pass
// fills blocks until it reaches the one being played, so a late pass catches up in one go and an
// early one does nothing. The thread wakes every sleepMs on its own, or in step mode
// (INIT_WAKE_POLLED_MIXER) only when update wakes it, and update then waits for the pass: a test
// or a non-real-time caller moves the mix one pass at a time.
// Threads: only the mixer thread writes blockIndex once started (it is atomic because tests and
// the caller read it). The hand-over to the system is Output::mix, which applies the queued
// network changes and then holds the DSP and mixer locks for the pull; the thread is joined by
// stopMixerThread before the output goes.
#include "audio/output/OutputPolled.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "platform/Assert.h"

namespace SONO {

// One turn of the mixer thread: a pass, then a signal to a caller waiting in wakeMixerThread.
void OutputPolled::MixerThread::threadFunc()
{
    if (owner) {
        ++owner->counter;
        owner->pass();
        if (owner->passDone)
            osSemaphoreSignal(owner->passDone);
    }
}

int OutputPolled::sleepMs(uint32_t blockLength, int rate)
{
    if (rate <= 0)
        return 10;
    double blockMs = double(blockLength) * 1000.0 / double(rate);
    if (blockMs >= 20.0)
        return 10;
    int ms = int(blockMs / 3.0);
    return ms < 1 ? 1 : ms;
}

// A position in frames from the millisecond clock, for outputs that have no device position.
// It wraps with the 32-bit clock.
uint32_t OutputPolled::clockPosition(int rate)
{
    uint32_t ms = 0;
    osGetTimeMs(&ms);
    return uint32_t(uint64_t(ms) * uint64_t(rate) / 1000u);
}

// P is the play position in frames; C the ring block holding it. Each block due is written extraBlocks blocks
// behind the block index, so with extra blocks the mix runs that far ahead of the play position.
Result OutputPolled::pass()
{
    VSK_ASSERT(!thread.running() || thread.onThread(), "a pass outside the started mixer thread writes the block index");
    if (!system)
        return ERR_UNINITIALIZED;
    uint32_t L = 0;
    int count = 0;
    system->getDSPBufferSize(&L, &count);
    int N = count + extraBlocks;
    if (!L || N <= 0)
        return ERR_INVALID_PARAM;
    int frameBytes = formatBytes(system->softwareFormat()) * system->deliveredChannels();
    if (frameBytes <= 0)
        return ERR_FORMAT;
    uint32_t P = description.getPosition ? 0 : clockPosition(system->sampleRate());
    if (description.getPosition) {
        Result r = description.getPosition(this, &P);
        if (r != RESULT_OK)
            return r;
    }
    int C = int((P / L) % uint32_t(N));
    VSK_ASSERT(blockIndex.load() >= 0 && blockIndex.load() < N, "the next block to fill lies outside the ring");
    uint32_t blockBytes = L * uint32_t(frameBytes);
    while (blockIndex != C) {
        int W = blockIndex.load() - extraBlocks;
        if (W < 0)
            W += N;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if (description.lock) {
            Result r = description.lock(this, uint32_t(W) * blockBytes, blockBytes, &p1, &p2, &l1, &l2);
            if (r != RESULT_OK)
                return r;
        } else {
            // No ring to write into: the block is mixed and dropped.
            if (!scratch_ && !(scratch_ = SONO_CALLOC(blockBytes)))
                return ERR_MEMORY;
            p1 = scratch_;
            l1 = blockBytes;
        }
        if (p1 && l1)
            mix(p1, l1 / uint32_t(frameBytes));
        if (description.unlock)
            description.unlock(this, p1, p2, l1, l2);
        blockIndex = blockIndex.load() + 1 == N ? 0 : blockIndex.load() + 1;
    }
    return RESULT_OK;
}

// The thread is closed by stopMixerThread before the output is destroyed.
OutputPolled::~OutputPolled()
{
    if (scratch_)
        SONO_FREE(scratch_);
    if (passDone)
        osSemaphoreFree(passDone);
}

// Starts the mixer thread. In step mode (the system's wake flag) the thread sleeps until woken and
// each wake runs one pass; otherwise it wakes every sleepMs on its own.
Result OutputPolled::startMixerThread()
{
    thread.owner = this;
    blockIndex = 0;
    if (system && (system->initFlags() & INIT_WAKE_POLLED_MIXER))
        inStep = true;
    uint32_t block = 1024;
    if (system)
        system->getDSPBufferSize(&block, nullptr);
    int sleep = sleepMs(block, system ? system->sampleRate() : 48000);
    // The semaphore exists before the first pass can signal it.
    if (inStep && !passDone) {
        Result r = osSemaphoreCreate(&passDone);
        if (r != RESULT_OK)
            return r == ERR_MEMORY ? r : ERR_MEMORY;
    }
    return thread.initThread("SONO mixer thread", nullptr, nullptr, 3, nullptr, 256 * 1024, inStep, inStep ? 0 : sleep, system);
}

// Closing joins the thread, so the semaphore it signals can go.
Result OutputPolled::stopMixerThread()
{
    Result r = thread.closeThread();
    if (passDone) {
        osSemaphoreFree(passDone);
        passDone = nullptr;
    }
    return r;
}

Result OutputPolled::wakeMixerThread()
{
    VSK_ASSERT(!thread.onThread(), "the mixer thread woken from itself would wait for its own pass");
    if (!thread.hasWakeupSemaphore()) // not started, or closed
        return RESULT_OK;
    Result r = thread.wakeupThread();
    if (r == RESULT_OK && passDone)
        r = osSemaphoreWait(passDone);
    return r;
}

} // namespace SONO
