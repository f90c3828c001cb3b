#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

class MeteredSection;
struct OsThread;

// Named worker thread: until closed, waits for its wake-up semaphore (when it has one),
// runs one pass, then sleeps its period.
class Thread {
public:
    using Callback = void (*)(void* userData);

    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    Result initThread(const char* name, Callback callback, void* userData, int priority, void* ignored,
                      uint32_t stackSize, bool wakeupSemaphore, uint32_t sleepMs, void* reportArg);
    Result closeThread();
    Result wakeupThread();

    const char* name() const { return name_; }
    bool running() const { return running_.load(); }
    OsThread* handle() const { return handle_; }
    bool hasWakeupSemaphore() const { return wakeup_ != nullptr; }
    // Whether the caller is this thread (false before it first runs).
    bool onThread() const;
    void setOwnedMemory(void* block) { ownedMemory_ = block; }

protected:
    virtual void threadFunc() {}

private:
    static void callback(void* self);

    char name_[256] = {};
    OsThread* handle_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> threadId_{0};
    void* userData_ = nullptr;
    void* ownedMemory_ = nullptr;
    MeteredSection* wakeup_ = nullptr;
    MeteredSection* done_ = nullptr;
    Callback callback_ = nullptr;
    uint32_t sleepMs_ = 0;
};

} // namespace SONO
