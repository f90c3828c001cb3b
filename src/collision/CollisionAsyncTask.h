#pragma once

namespace vossik {

// Per-pass work that game code queues with the collider manager: Run is called at the end of
// every collision pass (on the worker during play), newest task first, while the task lives.
class CollisionAsyncTask {
public:
    // Links the task at the head of the collider manager's list.
    CollisionAsyncTask();
    CollisionAsyncTask(const CollisionAsyncTask&) = delete;
    CollisionAsyncTask& operator=(const CollisionAsyncTask&) = delete;
    // Unlinks it.
    virtual ~CollisionAsyncTask();
    virtual void Run() {}

    CollisionAsyncTask* next = nullptr;
    CollisionAsyncTask* previous = nullptr;
};

} // namespace vossik
