#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"
#include "audio/core/base/Thread.h"

namespace SONO {

class AsyncThread;
class SoundI;
class SystemI;
struct OsCriticalSection;

// What a non-blocking sound asks of the loader: its open, and later its seeks.
struct AsyncRequest : LinkedListNode {
    char name[512] = {}; // 256 narrow or UTF-16 characters
    const void* memory = nullptr;
    uint32_t mode = 0;
    uint32_t streamBufferSize = 0;
    uint32_t streamBufferUnit = 0;
    AsyncThread* thread = nullptr;
    SoundI* sound = nullptr;
    SystemI* system = nullptr;
    CreateSoundInfo info;
    bool haveInfo = false;
    bool haveName = false;
    uint32_t seekPosition = 0;
    uint32_t seekUnit = 0;
    Result result = RESULT_OK;
    std::atomic<bool> pending{false}; // queued or being worked on
    bool releaseOnReturn = false;     // released by its own callback: the loader frees it after
    // The record's own copies of what its pointers named.
    int* inclusionList = nullptr;
    char* dlsName = nullptr;
    char* encryptionKey = nullptr;

    static Result create(SoundI* sound, const void* nameOrData, uint32_t mode, const CreateSoundInfo* info,
                         AsyncRequest** out);
    // Frees the request and its copies and unlinks it from its sound and any queue; released
    // from its own callback, it is unlinked at once and freed when the callback returns.
    void release();
    void waitIdle() const;
};

// The one background thread of the process that opens non-blocking sounds and carries
// out their seeks, so the application thread never waits for a file.
class AsyncThread : public LinkedListNode {
public:
    // Gives the sound's request the process's loader, starting it on first use.
    static Result getAsyncThread(SoundI* sound);
    // Appends the request to its loader's queue and wakes the loader.
    static Result queue(AsyncRequest* request);
    // Asks the loader to move a stream; the stream's open state is already 7.
    static Result queueSetPosition(SoundI* stream, uint32_t position, uint32_t unit);
    static Result update();   // frees loaders marked for removal
    static Result shutdown(); // frees every loader (the last system closed)
    // True when a loader thread is running (for tests).
    static bool running();

    Result init(int kind, SystemI* system);
    Result release();

private:
    static void entry(void* self);
    void threadFunc();

    Thread thread_;
    LinkedListNode queue_;
    OsCriticalSection* lock_ = nullptr; // guards queue_ and busy_: callers append, the loader takes
    int kind_ = 0;
    std::atomic<bool> busy_{false};
    bool remove_ = false;
};

} // namespace SONO
