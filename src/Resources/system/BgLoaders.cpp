// The background loaders: a pending queue of items, a pool of loader threads that take the first
// item whose dependencies are done, and a done list the main thread drains once per frame (deleting
// an item ends its template's loading).
#include "Resources/system/BgLoaders.h"

#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/base/ProgramClock.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/Processors.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace vossik {

namespace {

// An idle loader looks for work every 50 ms; after an item it pauses 1 ms so the main thread and
// the others get the locks.
constexpr auto kIdlePoll = std::chrono::milliseconds(50);
constexpr auto kBusyPoll = std::chrono::milliseconds(1);

// Thread priorities (-15 idle to 15 time-critical) as nice values; only lowering is allowed
// without privileges, so raising past the current value is a request the system may refuse.
void ApplyNicePriority(int priority)
{
    const int nice = priority >= 0 ? 0 : std::min(19, -priority * 2);
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice);
}

} // namespace

BGLOADERS::ENVIRONMENT& BGLOADERS::DefaultEnvironment()
{
    static ENVIRONMENT environment{
        [] { return int(StartupProcessors().size()); },
        [] { return GetClockTime(); },
        [] { return g_Renderer ? g_Renderer->frameRate : 0.0; },
        [](int, std::function<void()> body, std::thread& thread) {
            try {
                thread = std::thread(std::move(body));
                return true;
            } catch (const std::system_error&) {
                return false;
            }
        },
        &ApplyNicePriority,
        [](int processor) { SetCurrentThreadProcessor(processor); },
    };
    return environment;
}

BGLOADERS* BGLOADERS::Current()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? &registry->Loaders() : nullptr;
}

BGLOADERS::BGLOADERS(ENVIRONMENT environment) : m_env(std::move(environment)) {}

BGLOADERS::~BGLOADERS()
{
    StopLoaderThreads();
    std::lock_guard<std::mutex> lock(m_pendingLock);
    std::unordered_set<BGLOADINGITEM*> left(m_items.begin(), m_items.end());
    left.insert(m_pending.begin(), m_pending.end());
    {
        std::lock_guard<std::mutex> doneLock(m_doneLock);
        left.insert(m_done.begin(), m_done.end());
        m_done.clear();
    }
    m_pending.clear();
    for (BGLOADINGITEM* item : left)
        DeleteItemLocked(item);
}

// Processor 0 is left to the main thread when there is another.
void BGLOADERS::CreateLoaderThreads()
{
    const int processors = m_env.processorCount ? m_env.processorCount() : 0;
    if (processors <= 0 || !m_env.startThread)
        return;
    int number = 0;
    auto start = [&](int processor) {
        const int slot = m_threadCount;
        m_idealProcessor[slot] = processor;
        m_threadPriority[slot] = m_priority;
        if (!m_env.startThread(number, [this, slot] { LoaderLoop(slot); }, m_threads[slot])) {
            ERRORLOG::LogError("could not create loading thread %d!!", number);
        } else {
            ++m_threadCount;
        }
        ++number;
    };
    if (processors == 1) {
        for (int i = 0; i < 4; ++i)
            start(0);
        return;
    }
    // Processor 0 runs the main thread.
    for (int processor = 1; processor < std::min(processors, 5); ++processor)
        for (int i = 0; i < 4; ++i)
            start(processor);
}

void BGLOADERS::StopLoaderThreads()
{
    if (m_threadCount == 0)
        return;
    m_stop = true;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threadCount = 0;
}

int BGLOADERS::IdealProcessor(int thread) const
{
    return thread >= 0 && thread < m_threadCount ? m_idealProcessor[thread] : -1;
}

int BGLOADERS::ThreadPriority(int thread) const
{
    return thread >= 0 && thread < m_threadCount ? m_threadPriority[thread].load() : 0;
}

// A loader thread: it applies its processor once and its priority whenever it changes, takes the
// first pending item whose dependencies are loaded (none while paused), loads it outside the lock
// and puts it on the done list for the main thread.
void BGLOADERS::LoaderLoop(int slot)
{
    if (m_env.applyProcessor)
        m_env.applyProcessor(m_idealProcessor[slot]);
    int applied = INT_MIN;
    while (!m_stop) {
        const int wanted = m_threadPriority[slot];
        if (wanted != applied && m_env.applyPriority) {
            m_env.applyPriority(wanted);
            applied = wanted;
        }
        BGLOADINGITEM* taken = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            if (!m_pause) {
                for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                    if ((*it)->IsReadyToLoad()) {
                        taken = *it;
                        m_pending.erase(it);
                        --m_pendingCount;
                        ++m_inFlight;
                        break;
                    }
            }
        }
        if (!taken) {
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        taken->Load();
        {
            // In the done list before it stops counting as in flight: a waiting main thread
            // always sees one of the two.
            std::lock_guard<std::mutex> lock(m_doneLock);
            m_done.push_back(taken);
            ++m_doneCount;
            --m_inFlight;
        }
        std::this_thread::sleep_for(kBusyPoll);
    }
}

bool BGLOADERS::AllLoaded() const
{
    // A loader takes an item out of the queue and counts it in flight under this lock, so the two
    // counts are read as one.
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_pendingCount == 0 && m_inFlight == 0;
}

// Queues an item; the caller holds the pending lock.
void BGLOADERS::QueueLocked(BGLOADINGITEM* item)
{
    m_pending.push_back(item);
    item->queued = true;
    ++m_pendingCount;
}

void BGLOADERS::QueueItem(BGLOADINGITEM* item)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    VSK_ASSERT(item && item->owner == this, "an item was queued with loaders other than its owner");
    QueueLocked(item);
    VSK_ASSERT(ValidateLocked(nullptr), "the loaders' queues are broken after a queue");
}

// An item leaves its template (whose loading it ends) and is deleted; the caller holds the pending
// lock.
void BGLOADERS::DeleteItemLocked(BGLOADINGITEM* item)
{
    item->Detach();
    delete item;
}

void BGLOADERS::DeleteItem(BGLOADINGITEM* item)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    DeleteItemLocked(item);
}

void BGLOADERS::DrainDoneList()
{
    VSK_ASSERT(OnMainThread(), "the done list was drained off the main thread");
    if (m_doneCount == 0)
        return;
    std::list<BGLOADINGITEM*> finished;
    {
        std::lock_guard<std::mutex> lock(m_doneLock);
        finished.swap(m_done);
        m_doneCount = 0;
    }
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (BGLOADINGITEM* item : finished)
        DeleteItemLocked(item);
    VSK_ASSERT(ValidateLocked(nullptr), "the loaders' queues are broken after a drain");
}

// Takes an item out of the queue; false when it was not there.
bool BGLOADERS::RemovePendingLocked(BGLOADINGITEM* item)
{
    auto it = std::find(m_pending.begin(), m_pending.end(), item);
    if (it == m_pending.end())
        return false;
    m_pending.erase(it);
    --m_pendingCount;
    return true;
}

BGLOADINGITEM* BGLOADERS::TakeLoadableLocked(BGLOADINGITEM* item)
{
    for (BGLOADINGITEM* current = item; current;) {
        if (std::find(m_pending.begin(), m_pending.end(), current) == m_pending.end())
            return nullptr;
        if (current->IsReadyToLoad()) {
            RemovePendingLocked(current);
            return current;
        }
        current = current->FindBlockingDependency();
    }
    return nullptr;
}

bool BGLOADERS::LoadNow(BGLOADINGITEM* item)
{
    for (;;) {
        BGLOADINGITEM* taken = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            taken = TakeLoadableLocked(item);
        }
        if (!taken)
            return false;
        taken->Load();
        const bool requested = taken == item;
        DeleteItem(taken);
        if (requested)
            return true;
    }
}

// A template nothing can load is left, so the caller gets no copy rather than a hang.
void BGLOADERS::LoadForCopy(const std::function<BGLOADINGITEM*()>& currentItem, const std::function<bool()>& ready,
                            const char* name)
{
    VSK_ASSERT(OnMainThread(), "a template was loaded for a copy off the main thread");
    m_pause = true;
    const int remembered = m_priority;
    SetLoaderPriority(kLoaderPriorityMainThreadLoad);
    while (!ready()) {
        BGLOADINGITEM* item = currentItem();
        if (item && LoadNow(item))
            continue;
        DrainDoneList();
        if (ready())
            break;
        if (!LoadersBusy()) {
            // Once more now that the loaders are idle: a dependency may have been drained meanwhile.
            item = currentItem();
            if (item && LoadNow(item))
                continue;
            if (!LoadersBusy()) {
                ERRORLOG::LogError("%s> %s cannot be loaded: neither it nor what it waits for is queued or loading",
                                   "RESOURCEMASTER::AcquireCopy", name);
                break;
            }
        }
        SetLoaderPriority(kLoaderPriorityWaiting);
        std::this_thread::sleep_for(kBusyPoll);
    }
    DrainDoneList();
    m_pause = false;
    SetLoaderPriority(remembered);
}

// Every thread takes the new priority at its next turn.
void BGLOADERS::SetLoaderPriority(int priority)
{
    if (priority == m_priority)
        return;
    m_priority = priority;
    ++m_priorityChanges;
    for (int i = 0; i < m_threadCount; ++i)
        m_threadPriority[i] = priority;
}

void BGLOADERS::AdjustLoaderPriority(bool gameLoading)
{
    if (m_threadCount == 0)
        return;
    const int lowest = gameLoading ? -1 : -2;
    const int highest = gameLoading ? 1 : -1;
    const double threshold = gameLoading ? 10.0 : 30.0;
    const double now = m_env.clock ? m_env.clock() : 0.0;
    const double frameRate = m_env.frameRate ? m_env.frameRate() : 0.0;
    if (m_priority > lowest && frameRate < threshold) {
        SetLoaderPriority(m_priority - 1);
        m_nextPriorityRise = now + 1.0;
    } else if (m_priority < highest && !PendingEmpty() && now >= m_nextPriorityRise) {
        SetLoaderPriority(m_priority + 1);
        m_nextPriorityRise = now + 1.0;
    }
}

// The loading item of a template, made when it has none.
BGLOADINGMASTERITEM* BGLOADERS::ItemOfLocked(BGLOADERMASTER* master)
{
    if (BGLOADINGITEM* item = master->LoadingItem())
        return static_cast<BGLOADINGMASTERITEM*>(item);
    auto* item = new BGLOADINGMASTERITEM(this, master);
    m_items.insert(item);
    master->loadingItem = item;
    return item;
}

void BGLOADERS::AddDependency(BGLOADERMASTER* master, BGLOADERMASTER* dependency)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    ItemOfLocked(master)->dependencies.push_back(dependency);
}

// Queues a template for loading once.
void BGLOADERS::QueueMaster(BGLOADERMASTER* master)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    BGLOADINGMASTERITEM* item = ItemOfLocked(master);
    if (!item->queued)
        QueueLocked(item);
    VSK_ASSERT(ValidateLocked(nullptr), "the loaders' queues are broken after a template was queued");
}

// Cancels a template's loading: an item not yet taken is deleted at once; one a loader holds is
// waited for.
void BGLOADERS::StopMaster(BGLOADERMASTER* master)
{
    BGLOADINGITEM* item = master->LoadingItem();
    if (!item)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // Only dependencies recorded, or still waiting in the queue: nobody runs it.
        if (!item->queued || RemovePendingLocked(item)) {
            DeleteItemLocked(item);
            VSK_ASSERT(ValidateLocked(nullptr), "the loaders' queues are broken after a stop");
            return;
        }
    }
    // A loader thread has it: wait until it is finished and drained.
    DrainDoneList();
    while (master->LoadingItem()) {
        std::this_thread::sleep_for(kBusyPoll);
        DrainDoneList();
    }
}

bool BGLOADERS::Validate(const char** why) const
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return ValidateLocked(why);
}

bool BGLOADERS::ValidateLocked(const char** why) const
{
    auto fail = [why](const char* fault) {
        if (why)
            *why = fault;
        return false;
    };
    std::unordered_set<const BGLOADINGITEM*> pending;
    for (const BGLOADINGITEM* item : m_pending) {
        if (!item || !pending.insert(item).second)
            return fail("an item waits twice (or a null one) in the pending queue");
        if (!item->queued)
            return fail("a pending item is not marked queued");
        if (item->owner != this)
            return fail("a pending item belongs to other loaders");
    }
    if (int(pending.size()) != m_pendingCount)
        return fail("the pending count differs from the pending queue");
    {
        std::lock_guard<std::mutex> doneLock(m_doneLock);
        int done = 0;
        for (const BGLOADINGITEM* item : m_done) {
            ++done;
            if (pending.count(item))
                return fail("an item waits both to load and to be drained");
        }
        if (done != m_doneCount)
            return fail("the done count differs from the done list");
    }
    for (const BGLOADINGMASTERITEM* item : m_items)
        if (!item->master || item->master->LoadingItem() != item)
            return fail("a template item is not its template's loading item");
    return true;
}

// A template going away is no longer anyone's dependency.
void BGLOADERS::ForgetMaster(BGLOADERMASTER* master)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (BGLOADINGMASTERITEM* item : m_items) {
        auto& deps = item->dependencies;
        deps.erase(std::remove(deps.begin(), deps.end(), master), deps.end());
    }
}

} // namespace vossik
