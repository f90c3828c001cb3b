// An event: Set wakes a waiter. Auto-reset events let one waiter through per Set and clear
// themselves; manual-reset events stay set until Reset.
#include "platform/WaitEvent.h"

#include <chrono>

namespace vossik {

void WAITEVENT::Set()
{
    // Notified under the lock: a waiter may destroy the event as soon as it sees it set.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void WAITEVENT::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool WAITEVENT::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0)
        m_cv.wait(lock, [this] { return m_set; });
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; }))
        return false;
    if (!m_manual)
        m_set = false;
    return true;
}

} // namespace vossik
