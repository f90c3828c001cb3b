// Per-pass work that game code queues with the collider manager: Run is called at the end of every
// collision pass (on the worker during play), newest task first, while the task lives.
#include "collision/CollisionAsyncTask.h"

#include "collision/CPrimitive3Manager.h"
#include "platform/Assert.h"

namespace vossik {

CollisionAsyncTask::CollisionAsyncTask()
{
    if (CPRIMITIVE3MANAGER* manager = CPRIMITIVE3MANAGER::Instance()) {
        next = manager->firstAsyncTask;
        if (next)
            next->previous = this;
        manager->firstAsyncTask = this;
        VSK_ASSERT(manager->ValidateAsyncTasks(), "the collision tasks' links are broken");
    }
}

CollisionAsyncTask::~CollisionAsyncTask()
{
    if (previous)
        previous->next = next;
    if (next)
        next->previous = previous;
    CPRIMITIVE3MANAGER* manager = CPRIMITIVE3MANAGER::Instance();
    if (manager && manager->firstAsyncTask == this)
        manager->firstAsyncTask = next;
    VSK_ASSERT(!manager || manager->ValidateAsyncTasks(), "the collision tasks' links are broken");
    next = previous = nullptr;
}

} // namespace vossik
