#include "audio/output/OutputPolled.h"
#include "audio/core/SystemI.h"

namespace SONO {

void OutputPolled::MixerThread::threadFunc()
{
    // Until the mixing network exists a pass only counts.
    if (owner)
        ++owner->counter;
}

Result OutputPolled::startMixerThread()
{
    thread.owner = this;
    bool wake = system && (system->initFlags() & 0x400000);
    return thread.initThread("SONO mixer thread", nullptr, nullptr, 3, nullptr, 32 * 1024, wake, wake ? 0 : 10, system);
}

Result OutputPolled::stopMixerThread() { return thread.closeThread(); }

} // namespace SONO
