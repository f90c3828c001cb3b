// A spin lock for very short critical sections, where a sleeping mutex would cost more than the
// wait: test-and-test-and-set, spinning on a plain load so the cache line is not stolen.
#include "platform/LightLock.h"

#include <cstdint>
#include <thread>

namespace vossik {

namespace {
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

void LIGHTLOCK::LockShared()
{
    // Every 256 spins the thread yields, so a holder that was preempted gets to run.
    for (uint32_t spins = 0; m_busy.exchange(true, std::memory_order_acquire);)
        while (m_busy.load(std::memory_order_relaxed))
            if (++spins % 256 == 0)
                std::this_thread::yield();
            else
                SpinPause();
}

} // namespace vossik
