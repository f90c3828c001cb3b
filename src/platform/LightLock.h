#pragma once
#include <atomic>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace vossik {

// A lock for sections of a few loads and stores: taken with one exchange and given up with one
// store, where a mutex pays a locked instruction both ways. A waiter spins and now and then
// gives the processor up, in case the holder is off it; nobody sleeps. While the process has
// never had a second thread it is taken with plain stores, as the C library's mutex is then.
// Lockable: std::lock_guard and std::unique_lock take it. Not recursive.
class LIGHTLOCK {
public:
    LIGHTLOCK() = default;
    LIGHTLOCK(const LIGHTLOCK&) = delete;
    LIGHTLOCK& operator=(const LIGHTLOCK&) = delete;

    void lock()
    {
        if (SingleThreaded() && !m_busy.load(std::memory_order_relaxed))
            m_busy.store(true, std::memory_order_relaxed);
        else
            LockShared();
    }
    bool try_lock()
    {
        return !m_busy.load(std::memory_order_relaxed) && !m_busy.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_busy.store(false, std::memory_order_release); }
    // Someone holds it: for asserts in helpers that must run under the lock (it cannot tell
    // which thread holds it).
    bool IsHeld() const { return m_busy.load(std::memory_order_relaxed); }

private:
    // True while the process has never had a second thread.
    static bool SingleThreaded()
    {
#if __has_include(<sys/single_threaded.h>)
        return __libc_single_threaded != 0;
#else
        return false;
#endif
    }
    [[gnu::noinline]] void LockShared();

    std::atomic<bool> m_busy{false};
};

} // namespace vossik
