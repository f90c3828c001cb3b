// One behaviour-tree instance of one character: the frame queue that steps its active nodes, their
// starts and ends, aborts, and the replication of action starts and ends to the other peers.
#include "ai/bt/BTRunner.h"

#include "ai/bt/AICharacter.h"
#include "core/kernel/FrameClock.h"
#include "Scene/net/BitStream.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

namespace vossik {

BTRUNNER::BTRUNNER(IAICHARACTER* owner, BTNODE* root) : m_root(root), m_owner(owner)
{
    for (int16_t s = kBTMaxFrames - 1; s >= 0; --s)
        FreeSlot(s);
    PushBack(NewSlot(BTFRAME{}, -1));
    if (DrivesTree())
        PushChild(nullptr, m_root);
}

BTRUNNER::~BTRUNNER() { Clear(); }

bool BTRUNNER::DrivesTree() const
{
    return !IsNetworkGameActive() || (m_owner && m_owner->GetOwnerPeer() == LocalPeerIndex());
}

bool BTRUNNER::IsSyncSource() const
{
    return IsNetworkGameActive() && m_owner && m_owner->GetOwnerPeer() == LocalPeerIndex();
}

const char* BTRUNNER::OwnerName() const
{
    CMDBASE* object = m_owner ? m_owner->AsObject() : nullptr;
    return object ? object->GetName() : "";
}

// The action's index in the tree's action table; 0 for other nodes.
uint8_t BTRUNNER::ActionIndex(const BTNODE* node) const
{
    const auto* action = dynamic_cast<const BTACTIONNODE*>(node);
    return action ? action->actionIndex : 0;
}

// Queues an action start or end for the next sync message (index in 7 bits).
void BTRUNNER::AppendSync(const BTNODE* node, bool start)
{
    m_pending.push_back(ACTIONSYNCENTRY{uint8_t(ActionIndex(node) & 0x7F), uint8_t(start ? 1 : 0)});
}

// ---- the frame table and the queue through it

int16_t BTRUNNER::NewSlot(const BTFRAME& frame, int16_t parentSlot)
{
    const int16_t s = m_free;
    if (s < 0)
        return -1;
    m_free = m_slots[size_t(s)].next;
    SLOT& slot = m_slots[size_t(s)];
    slot.frame = frame;
    slot.prev = slot.next = -1;
    slot.parentSlot = parentSlot;
    slot.queued = false;
    return s;
}

void BTRUNNER::FreeSlot(int16_t s)
{
    VSK_ASSERT(s >= 0 && s < kBTMaxFrames && !m_slots[size_t(s)].queued, "a frame slot freed while still queued");
    SLOT& slot = m_slots[size_t(s)];
    slot.frame = BTFRAME{};
    slot.queued = false;
    slot.next = m_free;
    m_free = s;
}

inline void BTRUNNER::PushFront(int16_t s)
{
    VSK_ASSERT(s >= 0 && s < kBTMaxFrames && !m_slots[size_t(s)].queued, "a frame queued twice or from outside the table");
    SLOT& slot = m_slots[size_t(s)];
    slot.prev = -1;
    slot.next = m_front;
    if (m_front >= 0)
        m_slots[size_t(m_front)].prev = s;
    else
        m_back = s;
    m_front = s;
    slot.queued = true;
    ++m_queued;
}

inline void BTRUNNER::PushBack(int16_t s)
{
    VSK_ASSERT(s >= 0 && s < kBTMaxFrames && !m_slots[size_t(s)].queued, "a frame queued twice or from outside the table");
    SLOT& slot = m_slots[size_t(s)];
    slot.next = -1;
    slot.prev = m_back;
    if (m_back >= 0)
        m_slots[size_t(m_back)].next = s;
    else
        m_front = s;
    m_back = s;
    slot.queued = true;
    ++m_queued;
}

inline void BTRUNNER::Unlink(int16_t s)
{
    VSK_ASSERT(s >= 0 && s < kBTMaxFrames && m_slots[size_t(s)].queued && m_queued > 0, "a frame unlinked that is not queued");
    SLOT& slot = m_slots[size_t(s)];
    if (slot.prev >= 0)
        m_slots[size_t(slot.prev)].next = slot.next;
    else
        m_front = slot.next;
    if (slot.next >= 0)
        m_slots[size_t(slot.next)].prev = slot.prev;
    else
        m_back = slot.prev;
    slot.prev = slot.next = -1;
    slot.queued = false;
    --m_queued;
}

// The back frame moves to the front: a frame that only waits, in a pass of its queue.
inline void BTRUNNER::RotateBackToFront()
{
    const int16_t s = m_back;
    if (s == m_front)
        return;
    SLOT& slot = m_slots[size_t(s)];
    m_back = slot.prev;
    m_slots[size_t(m_back)].next = -1;
    slot.prev = -1;
    slot.next = m_front;
    m_slots[size_t(m_front)].prev = s;
    m_front = s;
}

int16_t BTRUNNER::FindSlot(const BTNODE* node) const
{
    for (int16_t s = m_front; s >= 0; s = m_slots[size_t(s)].next) {
        ++m_framesLookedAt;
        if (m_slots[size_t(s)].frame.node == node)
            return s;
    }
    return -1;
}

void BTRUNNER::PushChild(BTNODE* parent, BTNODE* child)
{
    if (!child) {
        // Nothing to run: the parent hears of a failure rather than an empty frame being queued.
        if (parent) {
            parent->OnChildFinished(child, BT_FAILED);
            m_refusedParent = parent;
        }
        return;
    }
    if (!HasRoom()) {
        ERRORLOG::LogError("%s> frame queue full, node not started", "BTRUNNER::PushChild");
        if (parent) {
            parent->OnChildFinished(child, BT_FAILED);
            m_refusedParent = parent;
        }
        return;
    }
    // The parent is nearly always the node being stepped, whose slot Step holds.
    int16_t parentSlot = -1;
    if (parent)
        parentSlot = m_current >= 0 && m_slots[size_t(m_current)].frame.node == parent ? m_current : FindSlot(parent);
    PushBack(NewSlot(BTFRAME{child, parent, BT_NONE, uint8_t(child->IsAction()), 0}, parentSlot));
}

bool BTRUNNER::Step(float dt)
{
    // Steps the frame at the back of the queue: the sentinel ends the pass (it is rotated to the
    // front); finished or suspended frames just rotate; a new frame is started (an action start is
    // synced); then the node steps. A finished node's frame is closed and its parent woken; a running
    // one goes to the front to wait for the next pass, unless a child it pushed was refused.
    // False when the pass is over.
    if (m_back < 0)
        return false;
    if (++m_framesThisPass > kBTMaxFramesPerPass) {
        ERRORLOG::LogError("%s> %s: more than %d frames in one pass, pass cut", "BTRUNNER::Step", OwnerName(),
                           kBTMaxFramesPerPass);
        m_framesThisPass = 0;
        return false;
    }
    const int16_t s = m_back;
    BTFRAME& frame = m_slots[size_t(s)].frame;
    if (!frame.node) {
        RotateBackToFront();
        m_framesThisPass = 0;
        VSK_ASSERT(Validate(), "a behaviour tree's frame queue is broken at the end of a pass");
        return false;
    }
    if (frame.status & (BT_COMPLETED | BT_FAILED | BT_SUSPENDED)) {
        RotateBackToFront();
        return true;
    }
    // The frame keeps its slot, out of the queue, while its node runs: the slot its children
    // record as their parent's. The one of an enclosing step, should a node step the runner, is
    // restored after.
    Unlink(s);
    struct HOLD {
        int16_t& current;
        const int16_t outer;
        HOLD(int16_t& current_, int16_t s_) : current(current_), outer(current_) { current = s_; }
        ~HOLD() { current = outer; }
    } hold(m_current, s);
    if (frame.status == BT_NONE) {
        frame.status = frame.node->OnStart();
        if (BTIsFinished(frame.status)) {
            FinishFrame(s);
            return true;
        }
        frame.started = 1;
        if (frame.isAction && IsSyncSource())
            AppendSync(frame.node, true);
    }
    m_refusedParent = nullptr;
    frame.status = frame.node->OnStep(*this, dt);
    if (BTIsFinished(frame.status)) {
        m_refusedParent = nullptr;
        FinishFrame(s);
        return true;
    }
    if (m_refusedParent == frame.node) {
        // A child it pushed was refused and already reported FAILED to it: step it again now.
        m_refusedParent = nullptr;
        frame.status = BT_RUNNING;
        PushBack(s);
        return true;
    }
    PushFront(s);
    return true;
}

const BTFRAME* BTRUNNER::FindFrame(const BTNODE* node) const
{
    const int16_t s = FindSlot(node);
    return s >= 0 ? &m_slots[size_t(s)].frame : nullptr;
}

// Ends a started node and syncs the end of an action that had started.
void BTRUNNER::EndFrame(const BTFRAME& frame)
{
    if (frame.status != BT_NONE)
        frame.node->OnEnd();
    if (frame.isAction && frame.started && IsSyncSource())
        AppendSync(frame.node, false);
}

// Closes the finished frame Step holds in slot s: the parent hears the result and is moved to the
// back so it steps next in this pass. The root, on the driving peer, is queued again to start
// over; any other frame's slot is freed.
void BTRUNNER::FinishFrame(int16_t s)
{
    const BTFRAME frame = m_slots[size_t(s)].frame;
    const int16_t parentSlot = m_slots[size_t(s)].parentSlot;
    EndFrame(frame);
    if (frame.parent) {
        FreeSlot(s);
        frame.parent->OnChildFinished(frame.node, BTSTATUS(frame.status));
        // The parent's frame where it stood when it pushed this one; a search only when it has
        // left that slot meanwhile (ended, and perhaps queued again).
        int16_t p = -1;
        if (parentSlot >= 0) {
            ++m_framesLookedAt;
            const SLOT& slot = m_slots[size_t(parentSlot)];
            if (slot.queued && slot.frame.node == frame.parent)
                p = parentSlot;
        }
        if (p < 0)
            p = FindSlot(frame.parent);
        if (p < 0)
            return; // its parent was ended meanwhile
        Unlink(p);
        m_slots[size_t(p)].frame.status = BT_RUNNING;
        PushBack(p);
        return;
    }
    if (DrivesTree() && frame.node == m_root) {
        BTFRAME& root = m_slots[size_t(s)].frame;
        root.status = BT_NONE;
        root.started = 0;
        PushFront(s);
        return;
    }
    FreeSlot(s);
}

bool BTRUNNER::AbortNode(BTNODE* node)
{
    const int16_t s = node ? FindSlot(node) : int16_t(-1);
    if (s < 0)
        return false;
    const BTFRAME frame = m_slots[size_t(s)].frame;
    Unlink(s);
    FreeSlot(s);
    EndFrame(frame);
    VSK_ASSERT(Validate(), "a behaviour tree's frame queue is broken after an abort");
    return true;
}

void BTRUNNER::Restart()
{
    while (m_front >= 0) {
        const int16_t s = m_front;
        const BTFRAME frame = m_slots[size_t(s)].frame;
        Unlink(s);
        FreeSlot(s);
        if (frame.node)
            EndFrame(frame);
    }
    m_framesThisPass = 0;
    VSK_ASSERT(m_queued == 0 && m_free >= 0, "a restart left frames queued or no slot free");
    PushBack(NewSlot(BTFRAME{}, -1));
    if (DrivesTree())
        PushChild(nullptr, m_root);
    VSK_ASSERT(Validate(), "a behaviour tree's frame queue is broken after a restart");
}

void BTRUNNER::Clear()
{
    // Walks the tree without recursion.
    std::vector<BTNODE*> work;
    if (m_root)
        work.push_back(m_root);
    while (!work.empty()) {
        BTNODE* node = work.back();
        work.pop_back();
        node->CollectChildren(work);
        delete node;
    }
    m_root = nullptr;
    m_pending.clear();
    m_actions.clear();
    while (m_front >= 0) {
        const int16_t s = m_front;
        Unlink(s);
        FreeSlot(s);
    }
}

bool BTRUNNER::Validate(const char** why) const
{
    const char* fault = nullptr;
    size_t queued = 0;
    int markers = 0;
    int16_t before = -1;
    for (int16_t s = m_front; s >= 0 && !fault; before = s, s = m_slots[size_t(s)].next) {
        if (s >= kBTMaxFrames)
            fault = "a queue link points past the frame table";
        else if (!m_slots[size_t(s)].queued || m_slots[size_t(s)].prev != before)
            fault = "a queued frame is not marked queued or its back link is wrong";
        else if (++queued > size_t(kBTMaxFrames))
            fault = "the queue is longer than the table (a loop?)";
        else if (!m_slots[size_t(s)].frame.node)
            ++markers;
    }
    if (!fault && before != m_back)
        fault = "the back link does not name the queue's end";
    if (!fault && queued != m_queued)
        fault = "the queued count does not match the queue";
    if (!fault && queued > 0 && markers != 1)
        fault = "the queue does not hold exactly one pass marker";
    int free = 0;
    for (int16_t s = m_free; s >= 0 && !fault; s = m_slots[size_t(s)].next) {
        if (s >= kBTMaxFrames)
            fault = "a free link points past the frame table";
        else if (m_slots[size_t(s)].queued)
            fault = "a free slot is marked queued";
        else if (size_t(++free) + queued > size_t(kBTMaxFrames))
            fault = "the free chain and the queue hold more slots than the table (a loop?)";
    }
    if (fault)
        ERRORLOG::LogError("BTRUNNER::Validate> %s: %s", OwnerName(), fault);
    if (why)
        *why = fault;
    return !fault;
}

bool BTRUNNER::WriteActionSync(BITSTREAM& message)
{
    if (m_pending.empty())
        return false;
    for (const ACTIONSYNCENTRY& entry : m_pending) {
        const uint8_t bytes[8] = {entry.index, 0, 0, 0, entry.start, 0, 0, 0};
        message.WriteBits(bytes, 64);
    }
    m_pending.clear();
    return true;
}

bool BTRUNNER::ReadActionSync(BITSTREAM& message)
{
    const float dt = KernelClock().gameStep;
    while (message.BitsLeft() >= 64) {
        uint8_t bytes[8];
        message.ReadBits(bytes, 64);
        const uint32_t index = bytes[0] & 0x7F;
        if (index >= m_actions.size()) {
            ERRORLOG::LogError("%s> %s: invalid action id %u", "BTRUNNER::ReadActionSync", OwnerName(), index);
            return false;
        }
        BTNODE* action = m_actions[index];
        if (bytes[4] & 1) {
            if (!HasRoom()) {
                ERRORLOG::LogError("%s> frame queue full, node not started", "BTRUNNER::PushChild");
                continue;
            }
            PushBack(NewSlot(BTFRAME{action, nullptr, BT_NONE, uint8_t(action->IsAction()), 0}, -1));
            Step(dt);
        } else {
            AbortNode(action);
        }
    }
    return true;
}

} // namespace vossik
