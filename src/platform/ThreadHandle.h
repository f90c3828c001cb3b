#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace vossik {

// A worker thread with a stop request. The thread function receives its record and the user
// value and polls StopRequested; its return value is kept as the result.
class THREADHANDLE {
public:
    using FUNCTION = uint32_t (*)(THREADHANDLE* thread, void* user);
    enum PRIORITY { PRIORITY_NORMAL = 0, PRIORITY_TIME_CRITICAL = 1 };

    THREADHANDLE() = default;
    THREADHANDLE(const THREADHANDLE&) = delete;
    THREADHANDLE& operator=(const THREADHANDLE&) = delete;
    ~THREADHANDLE() { Stop(); }

    // Starts the thread; false when it could not be created. The priority is a request the
    // system may ignore.
    bool Start(FUNCTION function, void* user, PRIORITY priority = PRIORITY_NORMAL);
    // When running: requests the stop and yields until the function has returned. Then
    // releases the thread and clears both flags.
    void Stop();
    // Sets the stop request without waiting (the caller wakes the thread itself).
    void RequestStop() { m_stopRequest.store(true); }

    bool StopRequested() const { return m_stopRequest.load(); }
    bool Running() const { return m_running.load(); }
    uint32_t Result() const { return m_result.load(); }
    void* User() const { return m_user; }

private:
    static void StartRoutine(THREADHANDLE* self);

    std::thread m_thread;
    FUNCTION m_function = nullptr;
    THREADHANDLE* m_owner = this;
    void* m_user = nullptr;
    std::atomic<uint32_t> m_result{0};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    PRIORITY m_priority = PRIORITY_NORMAL;
};

} // namespace vossik
