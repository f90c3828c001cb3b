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
    for (uint32_t spins = 0; m_busy.exchange(true, std::memory_order_acquire);)
        while (m_busy.load(std::memory_order_relaxed))
            if (++spins % 256 == 0)
                std::this_thread::yield();
            else
                SpinPause();
}

} // namespace vossik
