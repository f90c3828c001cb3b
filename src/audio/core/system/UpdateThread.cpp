// The thread the non-real-time outputs' queued updates run on, and the wait every entry point
// makes for them.
#include "audio/core/system/UpdateThread.h"

#include "audio/core/system/SystemI.h"
#include "audio/core/base/OsMisc.h"
#include "platform/Assert.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace SONO::UpdateThread {

namespace {

struct STATE {
    std::mutex mutex;
    std::condition_variable work, done;
    // Read without the lock by every entry point; changed under it.
    std::atomic<int> queued{0};
    SystemI* system = nullptr; // the system the queued updates are for
    bool stopping = false;
    Result failure = RESULT_OK;
    OsThread* thread = nullptr;
};

// Never destroyed: an entry point may still be called while statics are torn down.
STATE& State()
{
    static STATE* const state = new STATE;
    return *state;
}

thread_local bool t_onUpdateThread = false;

void Run(void*)
{
    t_onUpdateThread = true;
    STATE& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.work.wait(lock, [&s] { return s.queued.load() > 0 || s.stopping; });
        if (s.queued.load() == 0)
            return; // stopping with nothing left
        SystemI* system = s.system;
        lock.unlock();
        const Result r = system->update();
        lock.lock();
        if (r != RESULT_OK)
            s.failure = r;
        if (s.queued.fetch_sub(1) == 1)
            s.done.notify_all();
    }
}

} // namespace

Result queue(SystemI* system)
{
    VSK_ASSERT(system, "an update queued for no system");
    STATE& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Another system's updates finish first: the thread runs one system's at a time.
    if (s.system != system) {
        s.done.wait(lock, [&s] { return s.queued.load() == 0; });
        s.system = system;
    }
    if (!s.thread) {
        s.stopping = false;
        // Without a thread of its own the update runs here, as System::update does.
        if (osThreadCreate("update", &Run, nullptr, 0, nullptr, 0, &s.thread) != RESULT_OK) {
            s.thread = nullptr;
            lock.unlock();
            return system->update();
        }
    }
    s.queued.fetch_add(1);
    s.work.notify_one();
    const Result failure = s.failure;
    s.failure = RESULT_OK;
    return failure;
}

void wait()
{
    STATE& s = State();
    if (t_onUpdateThread || s.queued.load(std::memory_order_acquire) == 0)
        return;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&s] { return s.queued.load() == 0; });
}

void stop()
{
    wait();
    STATE& s = State();
    OsThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.work.notify_all();
        thread = s.thread;
        s.thread = nullptr;
    }
    if (thread)
        osThreadDestroy(thread); // joins
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = false;
    s.system = nullptr;
    s.failure = RESULT_OK;
}

bool caughtUp(const SystemI* system)
{
    if (t_onUpdateThread)
        return true;
    STATE& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.system != system || s.queued.load() == 0;
}

} // namespace SONO::UpdateThread
