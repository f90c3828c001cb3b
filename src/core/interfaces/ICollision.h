#pragma once

namespace vossik {

// All the kernel's frame sees of collision: the collision worker's hand-off around the drawing
// and the delivery of the found pairs to their actors. Main thread only.
class ICOLLISION {
public:
    virtual ~ICOLLISION() = default;
    // During play (game step above 0, colliders running threaded) wakes the worker, which steps
    // physics and runs the collision pass while the frame is drawn; true when it was woken.
    virtual bool WakeWorker(float gameStep) = 0;
    // Waits for the worker that WakeWorker woke; true when it waited and the pairs are due.
    virtual bool AwaitWorker(bool woke) = 0;
    // Hands the last pass's pairs to their actors' OnCollision.
    virtual void DeliverPairs() = 0;
};

// Installed by the collision layer (a static object, never deleted); null without one.
extern ICOLLISION* g_Collision;

} // namespace vossik
