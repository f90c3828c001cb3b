/*
 * Holds the marked thread's id in one atomic; a default id, which no running thread has, means no
 * mark.
 */
#include "platform/MainThread.h"

#include <atomic>
#include <thread>

namespace vossik {

namespace {
std::atomic<std::thread::id> g_mainThread{};
} // namespace

void MarkMainThread() { g_mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

void ClearMainThread() { g_mainThread.store(std::thread::id(), std::memory_order_relaxed); }

bool OnMainThread()
{
    // Loaded once, so both comparisons see the same mark.
    const std::thread::id marked = g_mainThread.load(std::memory_order_relaxed);
    return marked == std::thread::id() || marked == std::this_thread::get_id();
}

} // namespace vossik
