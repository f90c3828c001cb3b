#pragma once
#include <atomic>

namespace vossik {

class CPRIMITIVE3MANAGER;

// The collision worker: during play it runs a physics step and the collision pass while the main
// thread draws. The kernel's frame wakes it before the drawing and waits for it after; the
// strict alternation of the two events is the only protection of what it touches.
class COLLISIONWORKER {
public:
    // Puts the worker and the pass into the collider manager's hooks, and the frame's side
    // (wake, wait, delivery) behind g_Collision.
    static void Install();

    static void CreateCollisionThread(CPRIMITIVE3MANAGER& manager);
    // Waits for the running pass, then stops the thread; past the shutdown limit the thread is
    // left behind, detached, with the events it holds.
    static void DestroyCollisionThread(CPRIMITIVE3MANAGER& manager);
    // Waits out a pass still running, then wakes the worker. Without a worker thread the body
    // runs here.
    static void ResumeCollisionThread();
    static void WaitForCollisionThread();

    // The frame's side. Before the drawing: in play (game step above 0, colliders threaded)
    // wakes the worker; true when it did. After it: waits for a woken worker still threaded;
    // true when it waited, and the pairs are then delivered.
    static bool WakeForFrame(float gameStep);
    static bool AwaitForFrame(bool woke);
    // The last pass's pairs to their actors, on the main thread.
    static void DeliverPairs();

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
