#pragma once
#include <condition_variable>
#include <mutex>

namespace vossik {

// An event: Set wakes a waiter. Auto-reset events let one waiter through per Set and clear
// themselves; manual-reset events stay set until Reset.
class WAITEVENT {
public:
    explicit WAITEVENT(bool manualReset = false, bool initiallySet = false)
        : m_manual(manualReset), m_set(initiallySet) {}
    WAITEVENT(const WAITEVENT&) = delete;
    WAITEVENT& operator=(const WAITEVENT&) = delete;

    void Set();
    void Reset();
    // Waits until set; a negative timeout waits without limit. False when the time ran out.
    bool Wait(int timeoutMs = -1);

private:
    std::mutex m_mutex; // guards the signalled state the waiters test
    std::condition_variable m_cv;
    const bool m_manual;
    bool m_set;
};

} // namespace vossik
