// Pauses the calling thread, through a hook tests may replace.
#include "platform/Sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vossik {

namespace {
std::atomic<void (*)(int)> g_hook{nullptr};
} // namespace

void SleepMilliseconds(int milliseconds)
{
    // A test's hook replaces the sleep entirely, so timed loops run at once in tests.
    if (void (*hook)(int) = g_hook.load()) {
        hook(milliseconds);
        return;
    }
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHookForTests(void (*hook)(int)) { g_hook.store(hook); }

} // namespace vossik
