#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace SONO {

// Counting semaphore. Waiters sleep on a condition variable guarded by the counters'
// lock, so two releases before a waiter sleeps still wake two waiters.
class MeteredSection {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr int kTimeout = 258;

    // Null when maximum < 1, initial outside 0..maximum, a name longer than 128 or no memory.
    static MeteredSection* create(int initialCount, int maximumCount, const char* name);
    static void close(MeteredSection* section);

    // Waits until the count is at least 1 and takes one (0), or until the time-out (kTimeout).
    int wait(uint32_t timeoutMs);
    // Adds count, waking as many waiters as it can serve: 1 done, 0 refused (a negative count or
    // one past the maximum; nothing changed).
    int release(int count, int* previousCount);

    int available() const;
    int waiting() const;

private:
    MeteredSection(int initial, int maximum) : available_(initial), maximum_(maximum) {}

    mutable std::mutex mutex_; // guards the counts the waiters test
    std::condition_variable wake_;
    int waiting_ = 0;
    int available_;
    int maximum_;
};

} // namespace SONO
