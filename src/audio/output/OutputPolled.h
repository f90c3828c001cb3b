#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/Thread.h"
#include "audio/output/Output.h"

namespace SONO {

// Output fed by the "SONO mixer thread", which polls the back end's position and mixes
// every block whose time has come into the back end's ring (through its lock and unlock,
// or into a scratch block when it has none).
class MeteredSection;

class OutputPolled : public Output {
public:
    bool isPolled() const override { return true; }
    ~OutputPolled() override;
    Result startMixerThread();
    Result stopMixerThread();
    // Wakes the thread for one pass; in the in-step mode returns once that pass is done.
    Result wakeMixerThread();

    // One pass: blocks due between the last position and the back end's position.
    Result pass();
    // Milliseconds the thread sleeps between passes for a block length and rate: a third of a
    // block so no block is missed, 10 for blocks of 20 ms or more (or no rate), never under 1.
    static int sleepMs(uint32_t blockLength, int rate);

    class MixerThread : public Thread {
    public:
        OutputPolled* owner = nullptr;

    protected:
        void threadFunc() override;
    };
    MixerThread thread;
    // Position in frames from the millisecond clock, for outputs without a device position:
    // milliseconds x rate / 1000, cut to 32 bits; it jumps when the 32-bit clock wraps.
    static uint32_t clockPosition(int rate);

    std::atomic<int> blockIndex{0}; // next ring block to fill
    int extraBlocks = 0; // device ring blocks beyond the DSP buffer
    bool inStep = false;  // one pass per system update (init flag 0x400000)
    MeteredSection* passDone = nullptr;

private:
    void* scratch_ = nullptr;
};

} // namespace SONO
