// The asynchronous file threads shared by all systems.
#include "audio/file/FileThreads.h"
#include "audio/file/File.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "platform/Assert.h"

#include <atomic>
#include <new>

namespace SONO {

namespace {

// Guards the process-wide list of file threads in the globals.
std::mutex gThreadListLock;
// Tests run the file thread's passes by hand: a thread made then has no system thread behind it.
std::atomic<bool> gManualPasses{false};
// A bound for the list checks: far more files than a process keeps open.
constexpr int kListLimit = 1 << 16;

} // namespace

void FileThread::setManualPasses(bool on) { gManualPasses = on; }

Result FileThread::attach(File* file, FileThread** out)
{
    std::lock_guard<std::mutex> listLock(gThreadListLock);
    FileThread* found = nullptr;
    const bool manual = gManualPasses;
    for (LinkedListNode* n = gGlobal->fileThreadHead.next; n != &gGlobal->fileThreadHead; n = n->next) {
        FileThread* t = static_cast<FileThread*>(n->data);
        if (t->kind_ == KIND_DISK && t->manual_ == manual) {
            found = t;
            break;
        }
    }
    if (!found) {
        void* p = SONO_CALLOC(sizeof(FileThread));
        if (!p)
            return ERR_MEMORY;
        found = new (p) FileThread;
        found->data = found;
        found->files_.initNode();
        found->manual_ = manual;
        // Each pass ends in a wait of up to 10 ms that a queued fill cuts short; a small (8 KiB) stack.
        Result r = manual ? RESULT_OK
                          : found->thread_.initThread("SONO file thread", &FileThread::pass, found, 1, nullptr,
                                                      8192, false, 0, nullptr);
        if (r != RESULT_OK) {
            found->~FileThread();
            SONO_FREE(found);
            return r;
        }
        found->addToHead(gGlobal->fileThreadHead);
    }
    {
        std::lock_guard<std::mutex> lock(found->lock_);
        VSK_ASSERT(file->next == file && file->prev == file, "a file attached while still on a file thread's list");
        VSK_ASSERT(file->data == file, "a pass reads the file from its node's data");
        file->addToHead(found->files_);
        VSK_ASSERT(found->files_.checkList(kListLimit), "a file thread's list is broken after an attach");
    }
    *out = found;
    return RESULT_OK;
}

void FileThread::detach(File* file)
{
    // The walk's cursor moves past a leaving file, so the walk never steps onto a freed one.
    std::lock_guard<std::mutex> lock(lock_);
    VSK_ASSERT(file->isInList(files_), "a file detached from a thread it is not attached to");
    if (cursor_ == file)
        cursor_ = file->next;
    file->removeNode();
    VSK_ASSERT(files_.checkList(kListLimit), "a file thread's list is broken after a detach");
}

int FileThread::fileCount()
{
    std::lock_guard<std::mutex> lock(lock_);
    return files_.count();
}

int FileThread::threadCount()
{
    std::lock_guard<std::mutex> listLock(gThreadListLock);
    return gGlobal->fileThreadHead.count();
}

void FileThread::wake()
{
    {
        std::lock_guard<std::mutex> lock(signalLock_);
        ++wakes_;
    }
    wake_.notify_one();
}

// One pass of the file thread: every file with a queued fill is serviced, and its waiting reader
// woken. The list lock is dropped during the fill, as a fill may block on the device; the cursor
// (kept under the lock) survives files detaching meanwhile. The pass then sleeps until a file
// queues a fill (a wake during the walk ends the sleep at once) or 10 ms have gone.
void FileThread::pass(void* self)
{
    FileThread* t = static_cast<FileThread*>(self);
    {
        std::unique_lock<std::mutex> lock(t->lock_);
        for (LinkedListNode* n = t->files_.next; n != &t->files_; n = t->cursor_) {
            t->cursor_ = n->next;
            File* f = static_cast<File*>(n->data);
            if (f->flags & File::FLAG_QUEUED) {
                lock.unlock();
                f->serviceQueuedFill();
                // The file may be gone now; only the thread's own signal is touched.
                { std::lock_guard<std::mutex> signal(t->signalLock_); }
                t->serviced_.notify_all();
                lock.lock();
            }
        }
        t->cursor_ = nullptr;
    }
    if (t->manual_)
        return;
    std::unique_lock<std::mutex> signal(t->signalLock_);
    t->wake_.wait_for(signal, std::chrono::milliseconds(kPassMs), [t] { return t->wakes_ != t->wakesSeen_; });
    t->wakesSeen_ = t->wakes_;
}

Result FileThreads::shutdownThreads()
{
    std::lock_guard<std::mutex> listLock(gThreadListLock);
    while (!gGlobal->fileThreadHead.isEmpty()) {
        FileThread* t = static_cast<FileThread*>(gGlobal->fileThreadHead.next->data);
        t->removeNode();
        t->wake(); // out of its sleep, to see that it is closing
        t->thread_.closeThread();
        t->~FileThread();
        SONO_FREE(t);
    }
    if (gGlobal->fileThreadLock) {
        osCriticalSectionFree(gGlobal->fileThreadLock);
        gGlobal->fileThreadLock = nullptr;
    }
    return RESULT_OK;
}

} // namespace SONO
