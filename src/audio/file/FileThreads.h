#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/base/Thread.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class File;

// A "SONO file thread": it walks its files and runs their queued fills when a file queues one
// (wake), and every 10 ms besides for requests a host answers later. Readers waiting for a fill
// sleep on its condition variable until a pass has run one. Disk and user streams share one
// thread of kind 5; the process-wide list lives in the globals and is emptied when the last
// system goes.
class FileThread : public LinkedListNode {
public:
    enum : int { KIND_NET = 3, KIND_CD = 4, KIND_DISK = 5 };

    // Links the file into the first disk-kind thread, starting one when there is none.
    // One thread serves every streaming file of every system; manual and threaded files never share
    // a thread.
    static Result attach(File* file, FileThread** out);
    // Unlinks the file; a pass that is between files steps past it.
    void detach(File* file);
    int kind() const { return kind_; }
    // For fuzzing: disk files attached while this is on share a thread that never starts. Its
    // pass runs on the reader's thread when a reader waits for a fill, or on runPass, so a run
    // never sleeps and the order of fills and reads is the caller's.
    static void setManualPasses(bool on);
    bool manual() const { return manual_; }
    void runPass() { pass(this); }
    int fileCount();
    static int threadCount(); // threads in the process-wide list
    // A file queued a fill: the next pass starts now rather than at the end of the 10 ms sleep.
    void wake();
    // Sleeps until done() is true, waking whenever a pass has serviced a file (or after 10 ms,
    // for a host's late answer); a manual thread runs its passes here instead.
    template <class Done>
    void waitUntil(Done done)
    {
        std::unique_lock<std::mutex> lock(signalLock_);
        while (!done()) {
            if (manual_) {
                lock.unlock();
                runPass();
                lock.lock();
            } else {
                serviced_.wait_for(lock, std::chrono::milliseconds(kPassMs));
            }
        }
    }

private:
    friend class FileThreads;
    static void pass(void* self);
    static constexpr int kPassMs = 10;

    Thread thread_;
    // Wake requests and the end of each file's service are signalled under this lock, never held
    // across a fill or together with lock_.
    std::mutex signalLock_;
    std::condition_variable wake_;     // a file queued a fill
    std::condition_variable serviced_; // a pass serviced a file
    uint64_t wakes_ = 0;
    uint64_t wakesSeen_ = 0;
    std::mutex lock_; // guards files_ and cursor_, never held across a fill
    LinkedListNode files_;
    LinkedListNode* cursor_ = nullptr;
    int kind_ = KIND_DISK;
    bool manual_ = false;
};

// The asynchronous file threads shared by all systems.
class FileThreads {
public:
    // Stops and frees every file thread and the file-thread lock (the last system is gone).
    // No file may still be attached.
    static Result shutdownThreads();
};

} // namespace SONO
