#pragma once
#include <atomic>

namespace vossik {

class CPRIMITIVE3MANAGER;

// The collision worker: during play it runs a physics step and the collision pass while the main
// thread renders. The renderer wakes it at the start of its rendering work and waits for it at
// the end; the strict alternation of the two events is the only protection of what it touches.
class COLLISIONWORKER {
public:
    // Puts the worker, the pass and the delivery into the collider manager's and the registry's
    // hooks.
    static void Install();

    static void CreateCollisionThread(CPRIMITIVE3MANAGER& manager);
    // Waits for the running pass, then stops the thread; past the shutdown limit the thread is
    // left behind, detached, with the events it holds.
    static void DestroyCollisionThread(CPRIMITIVE3MANAGER& manager);
    // Waits out a pass still running, then wakes the worker. Without a worker thread the body
    // runs here.
    static void ResumeCollisionThread();
    static void WaitForCollisionThread();

    // The renderer's side: at the start of its rendering work (true when it woke the worker)
    // and after it (wait, then deliver).
    static bool BeginRenderWork(float gameStep);
    static void EndRenderWork(bool woke);

    // The worker's body: the physics step (when the worker runs it), then the pass.
    static void RunBody(CPRIMITIVE3MANAGER& manager);

    // Milliseconds the shutdown waits for the worker.
    static int s_shutdownLimitMs;
    // Test seam: the thread cannot be made.
    static bool s_failThreadCreation;
    // Worker threads still running, detached ones included.
    static std::atomic<int> s_liveThreads;
};

} // namespace vossik
