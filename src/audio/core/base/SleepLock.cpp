// The slow paths of the sleeping lock: a bounded spin that only reads while the lock looks held,
// then futex waits on the state word.
#include "audio/core/base/SleepLock.h"
#include "audio/core/base/OsMisc.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace SONO {

namespace {

// Sleeps while *word still holds value; a wake, a signal or a changed word returns.
inline void futexWait(std::atomic<int>* word, int value)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

inline void futexWake(std::atomic<int>* word, int count)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

void SleepLock::enterContended()
{
    // A holder on another core leaves within the spin; one that was pre-empted does not, and the
    // waiter gives the core up instead of spinning through its time slice.
    for (int i = 0; i < kSpins; ++i) {
        int expected = kFree;
        if (state_.load(std::memory_order_relaxed) == kFree &&
            state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        osSpinPause();
    }
    // From here on the lock is taken as 2: a sleeper cannot tell whether others sleep too, so its
    // own leave wakes one more than may be needed, never one fewer.
    while (state_.exchange(kSleeper, std::memory_order_acquire) != kFree) {
        sleeps_.fetch_add(1, std::memory_order_relaxed);
        futexWait(&state_, kSleeper);
    }
}

void SleepLock::wakeOne() { futexWake(&state_, 1); }

} // namespace SONO
