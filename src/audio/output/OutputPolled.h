#pragma once
#include "audio/core/Thread.h"
#include "audio/output/Output.h"

namespace SONO {

// Output fed by the "SONO mixer thread", which polls the back end's position.
class OutputPolled : public Output {
public:
    bool isPolled() const override { return true; }
    Result startMixerThread();
    Result stopMixerThread();
    Result wakeMixerThread() { return thread.wakeupThread(); }

    class MixerThread : public Thread {
    public:
        OutputPolled* owner = nullptr;

    protected:
        void threadFunc() override;
    };
    MixerThread thread;
};

} // namespace SONO
