#pragma once
#include <mutex>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/base/Thread.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class File;

// A "SONO file thread": every 10 ms it walks its files and runs their queued fills.
// Disk and user streams share one thread of kind 5; the process-wide list lives in the
// globals and is emptied when the last system goes.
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

private:
    friend class FileThreads;
    static void pass(void* self);

    Thread thread_;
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
