#pragma once
// A lock for sections a few hundred instructions long that a raised-priority thread (the mixer on
// SDL's callback thread) shares with ordinary ones. A waiter spins briefly, then sleeps in the
// kernel until the holder leaves, so it never burns the core that a pre-empted holder needs to
// finish. Not recursive.
//
// State word: 0 free, 1 held, 2 held with a sleeper (or one about to sleep). Leaving swaps in 0
// and wakes one sleeper only when it finds 2, so an uncontended enter and leave are one atomic
// read-modify-write each.
#include <atomic>
#include <cstdint>

namespace SONO {

class SleepLock {
public:
    // Tries before sleeping: about a microsecond, longer than the sections it guards.
    static constexpr int kSpins = 100;

    void enter()
    {
        int expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            enterContended();
    }
    bool tryEnter()
    {
        int expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void leave()
    {
        if (state_.exchange(kFree, std::memory_order_release) == kSleeper)
            wakeOne();
    }

    // Times a thread went to sleep on this lock; for tests.
    uint32_t sleeps() const { return sleeps_.load(std::memory_order_relaxed); }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kSleeper = 2;

    void enterContended();
    void wakeOne();

    std::atomic<int> state_{kFree};
    std::atomic<uint32_t> sleeps_{0};
};

// Holds a SleepLock for its scope.
class SleepLockScope {
public:
    explicit SleepLockScope(SleepLock& lock) : lock_(lock) { lock_.enter(); }
    ~SleepLockScope() { lock_.leave(); }
    SleepLockScope(const SleepLockScope&) = delete;
    SleepLockScope& operator=(const SleepLockScope&) = delete;

private:
    SleepLock& lock_;
};

} // namespace SONO
