// The collision worker: during play it runs a physics step and the collision pass while the main
// thread renders.
#include "collision/CollisionWorker.h"

#include <memory>
#include <system_error>
#include <thread>

#include "collision/CPrimitive3Manager.h"
#include "collision/CollisionPass.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/ICollision.h"
#include "platform/MainThread.h"
#include "core/interfaces/IPhysics.h"
#include "platform/Processors.h"
#include "platform/Assert.h"
#include "platform/WaitEvent.h"

namespace vossik {

int COLLISIONWORKER::s_shutdownLimitMs = 10000;
bool COLLISIONWORKER::s_failThreadCreation = false;
std::atomic<int> COLLISIONWORKER::s_liveThreads{0};

namespace {

// What the thread shares with the main thread; a detached thread keeps it alive.
struct WORKERSHARED {
    WAITEVENT work;      // "collision_work"
    WAITEVENT complete;  // "collision_complete"
    std::atomic<bool> quit{false};
    std::atomic<bool> inPass{false}; // the worker's body runs: the main thread keeps off the pass
};

// The main thread's side of the alternation: it may wake the worker or read the pass only
// while no body runs.
void AssertWorkerIdle(const WORKERSHARED* shared)
{
    VSK_ASSERT(!shared || !shared->inPass.load(), "the main thread reached the collision pass while the worker ran it");
}

struct WORKERSTATE {
    std::shared_ptr<WORKERSHARED> shared;
    std::thread thread;
    CPRIMITIVE3MANAGER* manager = nullptr;
};

WORKERSTATE g_worker;

// What the kernel's frame reaches through g_Collision.
class FRAMECOLLISION : public ICOLLISION {
public:
    bool WakeWorker(float gameStep) override { return COLLISIONWORKER::WakeForFrame(gameStep); }
    bool AwaitWorker(bool woke) override { return COLLISIONWORKER::AwaitForFrame(woke); }
    void DeliverPairs() override { COLLISIONWORKER::DeliverPairs(); }
};

FRAMECOLLISION g_frameCollision;

// The worker's loop: wait for a wake, run one body unless told to quit, report completion.
void CollisionThread(std::shared_ptr<WORKERSHARED> shared, CPRIMITIVE3MANAGER* manager)
{
    while (!shared->quit.load()) {
        shared->work.Wait();
        if (!shared->quit.load()) {
            shared->inPass = true;
            COLLISIONWORKER::RunBody(*manager);
            shared->inPass = false;
        }
        shared->complete.Set();
    }
    // A thread stopped before it first waited has answered no wake yet.
    shared->complete.Set();
    COLLISIONWORKER::s_liveThreads.fetch_sub(1);
}

} // namespace

void COLLISIONWORKER::Install()
{
    CPRIMITIVE3MANAGER::s_startWorker = &CreateCollisionThread;
    CPRIMITIVE3MANAGER::s_stopWorker = &DestroyCollisionThread;
    CPRIMITIVE3MANAGER::s_collisionPass = &COLLISIONPASS::RunCollisionPass;
    g_Collision = &g_frameCollision;
}

void COLLISIONWORKER::RunBody(CPRIMITIVE3MANAGER& manager)
{
    if (manager.workerRunsPhysicStep && g_Physics)
        g_Physics->PhysicStep();
    COLLISIONPASS::RunCollisionPass(manager);
}

// Starts the worker thread for the manager, replacing any earlier one; when no thread can be
// made the manager still works, running the body on the main thread at each wake.
void COLLISIONWORKER::CreateCollisionThread(CPRIMITIVE3MANAGER& manager)
{
    if (g_worker.thread.joinable())
        DestroyCollisionThread(*g_worker.manager);
    g_worker.manager = &manager;
    g_worker.shared = std::make_shared<WORKERSHARED>();
    manager.workerRunning = false;
    if (!s_failThreadCreation) {
        try {
            s_liveThreads.fetch_add(1);
            g_worker.thread = std::thread(CollisionThread, g_worker.shared, &manager);
            // Not the creator's mask, which may be the main thread's single processor.
            SetThreadProcessor(g_worker.thread, kAllProcessors);
            return;
        } catch (const std::system_error&) {
            s_liveThreads.fetch_sub(1);
        }
    }
    // Without a thread the wake runs the body itself.
    ERRORLOG::LogError("CPRIMITIVE3MANAGER::CreateCollisionThread - Could not create the collision thread");
}

void COLLISIONWORKER::ResumeCollisionThread()
{
    CPRIMITIVE3MANAGER* manager = g_worker.manager;
    if (!manager || !g_worker.shared)
        return;
    if (!g_worker.thread.joinable()) {
        RunBody(*manager);
        return;
    }
    if (manager->workerRunning) {
        g_worker.shared->complete.Wait();
        manager->workerRunning = false;
    }
    AssertWorkerIdle(g_worker.shared.get());
    g_worker.shared->work.Set();
    manager->workerRunning = true;
}

// Waits for the running turn, if any, to finish.
void COLLISIONWORKER::WaitForCollisionThread()
{
    CPRIMITIVE3MANAGER* manager = g_worker.manager;
    if (!manager || !g_worker.shared || !manager->workerRunning)
        return;
    g_worker.shared->complete.Wait();
    manager->workerRunning = false;
}

void COLLISIONWORKER::DestroyCollisionThread(CPRIMITIVE3MANAGER& manager)
{
    if (g_worker.manager != &manager)
        return;
    std::shared_ptr<WORKERSHARED> shared = g_worker.shared;
    bool stopped = true;
    if (g_worker.thread.joinable()) {
        // A pass still running is waited for no longer than the shutdown itself.
        if (manager.workerRunning && !shared->complete.Wait(s_shutdownLimitMs))
            stopped = false;
        manager.workerRunning = false;
        shared->quit = true;
        if (stopped) {
            shared->work.Set();
            stopped = shared->complete.Wait(s_shutdownLimitMs);
        }
        if (stopped) {
            g_worker.thread.join();
        } else {
            ERRORLOG::LogError(
                "CPRIMITIVE3MANAGER::DestroyCollisionThread - There was an error while we waited for some more work!");
            // Wakes it should its pass ever end; it keeps the events alive and stops at its loop test.
            shared->work.Set();
            g_worker.thread.detach();
        }
    }
    g_worker.shared.reset();
    g_worker.manager = nullptr;
}

bool COLLISIONWORKER::WakeForFrame(float gameStep)
{
    CPRIMITIVE3MANAGER* manager = CPRIMITIVE3MANAGER::Instance();
    if (!(gameStep > 0.0f) || !manager || !manager->threaded)
        return false;
    ResumeCollisionThread();
    return true;
}

// Waits for the turn woken this frame; false when none was.
bool COLLISIONWORKER::AwaitForFrame(bool woke)
{
    CPRIMITIVE3MANAGER* manager = CPRIMITIVE3MANAGER::Instance();
    if (!woke || !manager || !manager->threaded)
        return false;
    WaitForCollisionThread();
    AssertWorkerIdle(g_worker.shared.get());
    return true;
}

void COLLISIONWORKER::DeliverPairs()
{
    VSK_ASSERT(OnMainThread(), "collision pairs delivered off the main thread");
    AssertWorkerIdle(g_worker.shared.get());
    if (CPRIMITIVE3MANAGER* manager = CPRIMITIVE3MANAGER::Instance())
        COLLISIONPASS::DispatchCollisions(*manager);
}

} // namespace vossik
