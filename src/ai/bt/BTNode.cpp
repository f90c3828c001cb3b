// Runtime nodes of a behaviour-tree instance: sequences, selectors, parallels and the decorators
// (timers, loops, inverters and the like), each re-armed when a parent pushes it again.
#include "ai/bt/BTNode.h"

#include "ai/bt/BTRunner.h"
#include "ai/bt/BTTemplates.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "platform/Random.h"

namespace vossik {

const char* BTStatusName(int32_t status)
{
    switch (status) {
    case BT_NONE: return "NONE";
    case BT_COMPLETED: return "COMPLETED";
    case BT_FAILED: return "FAILED";
    case BT_RUNNING: return "RUNNING";
    case BT_SUSPENDED: return "SUSPENDED";
    default: return "<invalid status>";
    }
}

// Composite children, for walks over the tree (aborts, deletion).
void BTCOMPOSITENODE::CollectChildren(std::vector<BTNODE*>& out)
{
    for (BTNODE* child : children)
        if (child)
            out.push_back(child);
}

// A sequence runs its children in order; with none it fails at once.
BTSTATUS BTSEQUENCENODE::OnStart()
{
    cursor = 0;
    return children.empty() ? BT_FAILED : BT_RUNNING;
}

// Pushes the current child and waits for it; once every child is done, returns the result.
BTSTATUS BTSEQUENCENODE::OnStep(BTRUNNER& runner, float)
{
    if (cursor >= children.size())
        return result;
    runner.PushChild(this, children[cursor]);
    return BT_SUSPENDED;
}

// A completed child moves on to the next one (the last completes the sequence); any other
// result fails the sequence at once.
void BTSEQUENCENODE::OnChildFinished(BTNODE*, BTSTATUS status)
{
    if (status == BT_COMPLETED) {
        if (++cursor >= children.size())
            result = BT_COMPLETED;
        return;
    }
    cursor = children.size();
    result = BT_FAILED;
}

// A selector tries its children until one completes: that completes it; all failing fails it.
void BTSELECTORNODE::OnChildFinished(BTNODE*, BTSTATUS status)
{
    if (status == BT_FAILED) {
        if (++cursor >= children.size())
            result = BT_FAILED;
        return;
    }
    cursor = children.size();
    result = BT_COMPLETED;
}

// A parallel pushes all its children at once on its first step.
BTSTATUS BTPARALLELNODE::OnStart()
{
    childrenPushed = false;
    finishedCount = 0;
    return children.empty() ? BT_FAILED : BT_RUNNING;
}

BTSTATUS BTPARALLELNODE::OnStep(BTRUNNER& runner, float)
{
    if (finishedCount >= int32_t(children.size())) {
        // Ends the children still running and everything below them.
        std::vector<BTNODE*> work;
        CollectChildren(work);
        while (!work.empty()) {
            BTNODE* node = work.back();
            work.pop_back();
            runner.AbortNode(node);
            node->CollectChildren(work);
        }
        return result;
    }
    if (childrenPushed)
        return BT_SUSPENDED;
    childrenPushed = true;
    for (size_t i = children.size(); i-- > 0;)
        runner.PushChild(this, children[i]);
    return BT_SUSPENDED;
}

// With the policy for a result at 0 the first child ending with that result decides the
// parallel; otherwise it waits for all children and the last one's result decides.
void BTPARALLELNODE::OnChildFinished(BTNODE*, BTSTATUS status)
{
    const int32_t count = int32_t(children.size());
    ++finishedCount;
    if (status != BT_COMPLETED && status != BT_FAILED) {
        ERRORLOG::LogError("Parallel node got close notification with weird status %s", BTStatusName(status));
        return;
    }
    const int32_t policy = status == BT_COMPLETED ? master->GetSuccessPolicy() : master->GetFailurePolicy();
    if (policy != 0 && finishedCount < count)
        return;
    result = status;
    finishedCount = count;
}

void BTDECORATORNODE::CollectChildren(std::vector<BTNODE*>& out)
{
    if (child)
        out.push_back(child);
}

BTSTATUS BTTIMERNODE::OnStart()
{
    status = BT_NONE;
    const VECTOR2& range = master->GetTimeRange();
    if (range.x < range.y)
        remaining = range.x + float(Random15()) / float(kRandomMax) * (range.y - range.x);
    else
        remaining = range.x;
    return child ? BT_RUNNING : BT_FAILED;
}

// Counts the wait down, then runs the child once and returns the child's result.
BTSTATUS BTTIMERNODE::OnStep(BTRUNNER& runner, float dt)
{
    if (status != BT_NONE)
        return status;
    remaining -= dt;
    if (remaining > 0.0f)
        return BT_RUNNING;
    runner.PushChild(this, child);
    return BT_SUSPENDED;
}

void BTTIMERNODE::OnChildFinished(BTNODE*, BTSTATUS childStatus) { status = childStatus; }

// The iteration count starts at the master's maximum (a negative maximum never runs out) and,
// with ResetOnStart, starts over each time the node starts.
BTLOOPNODE::BTLOOPNODE(const BTLOOPNODEMASTER* master_) : remaining(master_->GetMaxIterations()), master(master_) {}

BTSTATUS BTLOOPNODE::OnStart()
{
    if (master->GetResetOnStart())
        remaining = master->GetMaxIterations();
    status = BT_NONE;
    lastStartFrame = -1;
    return child ? BT_RUNNING : BT_FAILED;
}

BTSTATUS BTLOOPNODE::OnStep(BTRUNNER& runner, float)
{
    // Runs the child again each pass, at most once per game frame, until the iterations run out
    // or the end policy stops the loop; then returns the status it ended with.
    if (remaining == 0)
        return status;
    const int32_t frame = KernelClock().gameFrameCount;
    if (frame == lastStartFrame)
        return BT_RUNNING;
    if (remaining > 0)
        --remaining;
    lastStartFrame = frame;
    runner.PushChild(this, child);
    return BT_SUSPENDED;
}

// Until-complete stops at the first completed run, until-fail at the first failed run.
void BTLOOPNODE::OnChildFinished(BTNODE*, BTSTATUS childStatus)
{
    const int32_t policy = master->GetEndPolicy();
    if ((policy == kBTUntilComplete && childStatus == BT_COMPLETED) ||
        (policy == kBTUntilFail && childStatus == BT_FAILED)) {
        remaining = 0;
        status = childStatus;
    }
}

// An inverter: the child's completion becomes failure and the other way round.
BTSTATUS BTNEGATENODE::OnStart()
{
    status = BT_NONE;
    return child ? BT_RUNNING : BT_FAILED;
}

BTSTATUS BTNEGATENODE::OnStep(BTRUNNER& runner, float)
{
    // A return without child whose forced value is neither result stays NONE: started again
    // next pass.
    if (status != BT_NONE || !child)
        return status;
    runner.PushChild(this, child);
    return BT_SUSPENDED;
}

void BTNEGATENODE::OnChildFinished(BTNODE*, BTSTATUS childStatus)
{
    if (childStatus == BT_COMPLETED)
        status = BT_FAILED;
    else if (childStatus == BT_FAILED)
        status = BT_COMPLETED;
}

namespace {
// The forced result of a return node: completed, failed, or none (no forcing).
BTSTATUS Forced(int32_t value)
{
    return value == kBTForceCompleted ? BT_COMPLETED : value == kBTForceFailed ? BT_FAILED : BT_NONE;
}
} // namespace

// Without a child the forced value is the result at once.
BTSTATUS BTRETURNNODE::OnStart()
{
    status = BT_NONE;
    return child ? BT_RUNNING : Forced(master->GetForcedValue());
}

// The child's own result is replaced by the forced value.
void BTRETURNNODE::OnChildFinished(BTNODE*, BTSTATUS) { status = Forced(master->GetForcedValue()); }

} // namespace vossik
