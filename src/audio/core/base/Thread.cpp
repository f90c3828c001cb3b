// Named worker thread: until closed, waits for its wake-up semaphore (when it has one), runs one
// pass, then sleeps its period.
#include "audio/core/base/Thread.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoString.h"
#include "platform/Assert.h"

namespace SONO {

// Starts the thread and waits until it runs. A thread with a wake-up semaphore runs one pass per
// wake; one without runs a pass, sleeps sleepMs and repeats. Priorities -2..3 are accepted (they
// are requests only). The report callback hears of each new thread.
Result Thread::initThread(const char* name, Callback cb, void* userData, int priority, void* ignored,
                          uint32_t stackSize, bool wakeupSemaphore, uint32_t sleepMs, void* reportArg)
{
    callback_ = cb;
    userData_ = userData;
    sleepMs_ = sleepMs;
    running_ = false;

    Result r = osSemaphoreCreate(&done_);
    if (r != RESULT_OK)
        return r;
    if (wakeupSemaphore) {
        r = osSemaphoreCreate(&wakeup_);
        if (r != RESULT_OK) {
            osSemaphoreFree(done_);
            done_ = nullptr;
            return r;
        }
    }
    auto freeSemaphores = [this] {
        if (wakeup_)
            osSemaphoreFree(wakeup_);
        osSemaphoreFree(done_);
        wakeup_ = done_ = nullptr;
    };
    if (priority < -2 || priority > 3) {
        freeSemaphores();
        return ERR_INVALID_PARAM;
    }
    SONO_strncpy(name_, name ? name : "?????", 256);
    name_[255] = 0;

    r = osThreadCreate(name_, &Thread::callback, this, priority, ignored, stackSize, &handle_);
    if (r != RESULT_OK) {
        freeSemaphores();
        return r;
    }
    while (!running_.load())
        osSleep(1);

    if (GlobalCallback report = gGlobal->reportCallback)
        report(reportArg, 3, handle_, name_);
    return RESULT_OK;
}

// The thread's body: passes until closeThread clears running, then a signal on done.
void Thread::callback(void* p)
{
    Thread* self = static_cast<Thread*>(p);
    uint64_t id;
    osGetCurrentThreadId(&id);
    self->threadId_ = id;
    self->running_ = true;
    do {
        if (self->wakeup_) {
            osSemaphoreWait(self->wakeup_);
            if (!self->running_.load())
                break;
        }
        if (self->callback_)
            self->callback_(self->userData_);
        else
            self->threadFunc();
        if (self->sleepMs_)
            osSleep(self->sleepMs_);
    } while (self->running_.load());
    osSemaphoreSignal(self->done_);
}

bool Thread::onThread() const
{
    uint64_t id = 0;
    osGetCurrentThreadId(&id);
    return threadId_.load() != 0 && threadId_.load() == id;
}

// Stops the thread after its current pass (waking it if it sleeps on its semaphore), waits for
// it, joins it and frees its semaphores. A thread not running is left alone.
Result Thread::closeThread()
{
    if (!running_.load())
        return RESULT_OK;
    VSK_ASSERT(!onThread(), "a thread closed from its own pass would wait for itself");
    running_ = false;
    if (wakeup_)
        osSemaphoreSignal(wakeup_);
    Result r = osSemaphoreWait(done_);
    if (r != RESULT_OK)
        return r;
    // Joining first: the thread may still be leaving the done semaphore's release.
    r = osThreadDestroy(handle_);
    handle_ = nullptr;
    threadId_ = 0; // the system may give the id to another thread now
    if (r != RESULT_OK)
        return r;
    if (wakeup_) {
        r = osSemaphoreFree(wakeup_);
        wakeup_ = nullptr;
        if (r != RESULT_OK)
            return r;
    }
    r = osSemaphoreFree(done_);
    done_ = nullptr;
    if (r != RESULT_OK)
        return r;
    if (ownedMemory_) {
        SONO_Memory_Free(ownedMemory_, __FILE__, __LINE__);
        ownedMemory_ = nullptr;
    }
    return RESULT_OK;
}

Result Thread::wakeupThread()
{
    if (!wakeup_)
        return RESULT_OK;
    return osSemaphoreSignal(wakeup_);
}

} // namespace SONO
