// The monotonic tick source (1 ns a tick) and the test seam that replaces it.
#include "platform/Clock.h"

#include <atomic>
#include <time.h>

namespace vossik {

namespace {

int64_t RealTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

// Tests swap the source; readers on other threads see the swap through the atomic.
std::atomic<int64_t (*)()> g_tickSource{&RealTicks};

} // namespace

int64_t ReadMonotonicTicks()
{
    return g_tickSource.load(std::memory_order_acquire)();
}

void SetTickSourceForTests(int64_t (*fn)())
{
    g_tickSource.store(fn ? fn : &RealTicks, std::memory_order_release);
}

} // namespace vossik
