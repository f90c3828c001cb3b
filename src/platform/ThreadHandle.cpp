// A worker thread with a stop request. The thread function receives its record and the user value
// and polls StopRequested; its return value is kept as the result.
#include "platform/ThreadHandle.h"

#include "platform/Processors.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace vossik {

void THREADHANDLE::StartRoutine(THREADHANDLE* self)
{
    // Not the creator's mask, which may be the main thread's single processor.
    SetCurrentThreadProcessor(kAllProcessors);
    if (self->m_priority == PRIORITY_TIME_CRITICAL) {
        // Raising a thread's priority needs a privilege most users lack: then it stays normal.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -15);
    }
    self->m_result.store(self->m_function(self->m_owner, self->m_user));
    self->m_running.store(false);
}

bool THREADHANDLE::Start(FUNCTION function, void* user, PRIORITY priority)
{
    if (m_running.load() || m_thread.joinable() || !function)
        return false;
    m_function = function;
    m_user = user;
    m_priority = priority;
    m_result.store(0);
    m_stopRequest.store(false);
    // Set before the thread exists, so a function that returns at once still clears it.
    m_running.store(true);
    try {
        m_thread = std::thread(&THREADHANDLE::StartRoutine, this);
    } catch (const std::system_error&) {
        m_running.store(false);
        return false;
    }
    return true;
}

void THREADHANDLE::Stop()
{
    if (m_running.load()) {
        m_stopRequest.store(true);
        while (m_running.load())
            std::this_thread::yield();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_stopRequest.store(false);
    m_running.store(false);
}

} // namespace vossik
