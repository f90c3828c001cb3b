#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vossik {

class BGLOADINGITEM;
class BGLOADINGMASTERITEM;
class BGLOADERMASTER;

inline constexpr int kMaxLoaderThreads = 16;
inline constexpr int kLoaderPriorityMainThreadLoad = -15;
inline constexpr int kLoaderPriorityWaiting = 15;

// The background loaders: a pending queue of items, a pool of loader threads that take the
// first item whose dependencies are done, and a done list the main thread drains once per frame
// (deleting an item ends its template's loading). Owned by the resource registry.
//
// Main-thread use: BGLOADERMASTER queues items; the registry calls AdjustLoaderPriority and
// DrainDoneList each frame; AcquireCopy calls LoadForCopy for a copy whose template is unready.
class BGLOADERS {
public:
    // What the loaders read of the machine and the program; tests replace any part.
    struct ENVIRONMENT {
        // 0: no loader threads at all (items load on the main thread when needed).
        std::function<int()> processorCount;
        // Seconds, never running backwards.
        std::function<double()> clock;
        // The renderer's measured frames per second.
        std::function<double()> frameRate;
        // Starts `body` as loader thread `number`; false when the thread cannot be created.
        std::function<bool(int number, std::function<void()> body, std::thread& thread)> startThread;
        // Applies a priority (-15 to 15) to the calling loader thread; a request that may be refused.
        std::function<void(int priority)> applyPriority;
        // Restricts the calling loader thread to its processor, first thing in the thread.
        std::function<void(int processor)> applyProcessor;
    };
    // The environment new registries use: what the loaders ask of the system (processor count,
    // clock, frame rate, thread start, priority and affinity); the machine's, tests may change it.
    static ENVIRONMENT& DefaultEnvironment();
    // The registry's loaders; null without a registry.
    static BGLOADERS* Current();

    explicit BGLOADERS(ENVIRONMENT environment = DefaultEnvironment());
    BGLOADERS(const BGLOADERS&) = delete;
    BGLOADERS& operator=(const BGLOADERS&) = delete;
    // Stops the threads, then deletes once every item still known (queued, loaded or waiting to
    // be drained).
    ~BGLOADERS();

    // With one processor four threads on processor 0; otherwise four on each processor from 1
    // to min(n, 5) - 1. A thread that cannot be created is reported and not counted.
    void CreateLoaderThreads();
    // Sets the stop flag and joins every thread; an item being loaded finishes first.
    void StopLoaderThreads();
    int ThreadCount() const { return m_threadCount; }
    // The processor a thread was meant for; the thread runs only there.
    int IdealProcessor(int thread) const;
    // The priority last requested of a thread.
    int ThreadPriority(int thread) const;

    // Under the pending lock: appends the item to the pending queue and marks it queued.
    void QueueItem(BGLOADINGITEM* item);
    // Main thread, once a frame: deletes every finished item, which clears each template's loading
    // item and so completes its loading.
    void DrainDoneList();
    // Loads the item on the calling thread, first each ready dependency blocking it; true once the
    // item itself is loaded, false when neither it nor a blocking dependency could be taken from
    // the pending queue.
    bool LoadNow(BGLOADINGITEM* item);
    // Main thread, AcquireCopy: pauses the threads and loads what `currentItem` waits for on this
    // thread until `ready`; stops with a report when nothing queued or loading can make it ready.
    // Restores the priority and clears the pause flag afterwards.
    void LoadForCopy(const std::function<BGLOADINGITEM*()>& currentItem, const std::function<bool()>& ready,
                     const char* name);

    // Stores the priority and requests it of every thread, only when it changes.
    void SetLoaderPriority(int priority);
    int Priority() const { return m_priority; }
    // How many times the threads were asked for a new priority.
    int PriorityChanges() const { return m_priorityChanges; }
    // Each frame: lower the priority when the frame rate is under the threshold, else raise it
    // at most once a second while work is pending (range -1..1, threshold 10 while a level
    // loads; -2..-1, threshold 30 otherwise). Nothing without threads.
    void AdjustLoaderPriority(bool gameLoading);

    void SetPaused(bool paused) { m_pause = paused; }
    bool Paused() const { return m_pause; }
    bool PendingEmpty() const { return m_pendingCount == 0; }
    int PendingCount() const { return m_pendingCount; }
    // Every queued load has finished: none waits and none runs on a loader thread (a finished
    // item may still wait for the drain; its template is ready). An empty queue alone is not
    // enough: the last items taken may still be loading.
    bool AllLoaded() const;

    // Walks the queues: the pending count matches the pending list, whose items are each queued
    // once; the done count matches the done list; no item waits in both; every template item is
    // its template's loading item. Asserted after each change in the test build; takes both
    // locks (pending, then done), so not from inside them. *why names the first fault.
    bool Validate(const char** why = nullptr) const;

    // Template side of the protocol (BGLOADERMASTER). A dependency is loaded before its master.
    void AddDependency(BGLOADERMASTER* master, BGLOADERMASTER* dependency);
    void QueueMaster(BGLOADERMASTER* master);
    void StopMaster(BGLOADERMASTER* master);
    void ForgetMaster(BGLOADERMASTER* master);

private:
    void LoaderLoop(int slot);
    BGLOADINGMASTERITEM* ItemOfLocked(BGLOADERMASTER* master);
    void QueueLocked(BGLOADINGITEM* item);
    // Pending lock held: the item when it is ready, else the first ready one down its chain of
    // blocking dependencies, removed from the queue; null when the chain reaches one not pending
    // (loading elsewhere, or missing).
    BGLOADINGITEM* TakeLoadableLocked(BGLOADINGITEM* item);
    bool RemovePendingLocked(BGLOADINGITEM* item);
    // Detaches the item under the pending lock, then deletes it.
    void DeleteItem(BGLOADINGITEM* item);
    void DeleteItemLocked(BGLOADINGITEM* item);
    // A loader thread holds an item or has finished one not yet drained.
    bool LoadersBusy() const { return m_inFlight > 0 || m_doneCount > 0; }
    // Validate with the pending lock held; takes the done lock.
    bool ValidateLocked(const char** why) const;

    ENVIRONMENT m_env;
    mutable std::mutex m_pendingLock; // pending queue, items, loading-item pointers
    mutable std::mutex m_doneLock;    // done list
    std::list<BGLOADINGITEM*> m_pending;
    std::list<BGLOADINGITEM*> m_done;
    std::unordered_set<BGLOADINGMASTERITEM*> m_items; // every live template item
    std::atomic<int> m_pendingCount{0};
    std::atomic<int> m_doneCount{0};
    std::atomic<int> m_inFlight{0}; // taken by a loader thread and not yet in the done list
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_stop{false};

    std::thread m_threads[kMaxLoaderThreads];
    int m_idealProcessor[kMaxLoaderThreads] = {};
    std::atomic<int> m_threadPriority[kMaxLoaderThreads] = {};
    int m_threadCount = 0;
    int m_priority = -2;
    int m_priorityChanges = 0;
    double m_nextPriorityRise = 0;

    friend class BGLOADINGMASTERITEM;
    friend struct BGLOADERSTESTLINKS; // breaks links by hand to show Validate sees it
};

} // namespace vossik
