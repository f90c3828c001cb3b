// One behaviour-tree instance of one character: the frame queue that steps its active nodes, their
// starts and ends, aborts, and the replication of action starts and ends to the other peers.
#include "ai/bt/BTRunner.h"

#include "ai/bt/AICharacter.h"
#include "core/FrameClock.h"
#include "Scene/net/BitStream.h"
#include "core/CmdBase.h"
#include "core/ErrorLog.h"

namespace vossik {

// The queue's sentinel frame (no node) marks the end of a pass; the root is queued behind it when
// this peer drives the tree.
BTRUNNER::BTRUNNER(IAICHARACTER* owner, BTNODE* root) : m_root(root), m_queue(kBTMaxFrames), m_owner(owner)
{
    // The whole bound is taken at once: a frame never allocates.
    m_queue.push_back(BTFRAME{});
    if (DrivesTree())
        PushChild(nullptr, m_root);
}

// Deleting the runner deletes its tree.
BTRUNNER::~BTRUNNER() { Clear(); }

// The tree is walked here in single-player and on the peer owning the character; other peers
// only replay the action starts and ends they receive.
bool BTRUNNER::DrivesTree() const
{
    return !IsNetworkGameActive() || (m_owner && m_owner->GetOwnerPeer() == LocalPeerIndex());
}

// Only the owning peer of a network game sends action starts and ends.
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

bool BTRUNNER::HasRoom() const
{
    // The frame Step holds while its node runs goes back into the queue afterwards.
    return m_queue.size() + m_framesOut < m_queue.capacity();
}

// Queues a child to be stepped; a missing child or a full queue reports FAILED to the parent at
// once, and the parent is remembered so Step runs it again in the same pass.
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
    m_queue.push_back(BTFRAME{child, parent, BT_NONE, uint8_t(child && child->IsAction()), 0});
}

// Steps the frame at the back of the queue: the sentinel ends the pass (it is rotated to the
// front); finished or suspended frames just rotate; a new frame is started (an action start is
// synced); then the node steps. A finished node's frame is closed and its parent woken; a running
// one goes to the front to wait for the next pass, unless a child it pushed was refused.
// False when the pass is over.
bool BTRUNNER::Step(float dt)
{
    if (m_queue.empty())
        return false;
    if (++m_framesThisPass > kBTMaxFramesPerPass) {
        ERRORLOG::LogError("%s> %s: more than %d frames in one pass, pass cut", "BTRUNNER::Step", OwnerName(),
                           kBTMaxFramesPerPass);
        m_framesThisPass = 0;
        return false;
    }
    BTFRAME frame = m_queue.back();
    m_queue.pop_back();
    FRAMEOUT out(m_framesOut);
    if (!frame.node) {
        m_queue.push_front(frame);
        m_framesThisPass = 0;
        return false;
    }
    if (frame.status & (BT_COMPLETED | BT_FAILED | BT_SUSPENDED)) {
        m_queue.push_front(frame);
        return true;
    }
    if (frame.status == BT_NONE) {
        frame.status = frame.node->OnStart();
        if (BTIsFinished(frame.status)) {
            FinishFrame(frame);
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
        FinishFrame(frame);
        return true;
    }
    if (m_refusedParent == frame.node) {
        // A child it pushed was refused and already reported FAILED to it: step it again now.
        m_refusedParent = nullptr;
        frame.status = BT_RUNNING;
        m_queue.push_back(frame);
        return true;
    }
    m_queue.push_front(frame);
    return true;
}

// The queued frame of a node, or end().
BTRUNNER::QUEUE::iterator BTRUNNER::FindFrameIt(const BTNODE* node)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (it->node == node)
            return it;
    return m_queue.end();
}

const BTFRAME* BTRUNNER::FindFrame(const BTNODE* node) const
{
    for (const BTFRAME& frame : m_queue)
        if (frame.node == node)
            return &frame;
    return nullptr;
}

// Ends a started node and syncs the end of an action that had started.
void BTRUNNER::EndFrame(const BTFRAME& frame)
{
    if (frame.status != BT_NONE)
        frame.node->OnEnd();
    if (frame.isAction && frame.started && IsSyncSource())
        AppendSync(frame.node, false);
}

// Closes a finished frame: the parent hears the result and is moved to the back so it steps next
// in this pass. The root, on the driving peer, is queued again to start over.
void BTRUNNER::FinishFrame(BTFRAME frame)
{
    EndFrame(frame);
    if (frame.parent) {
        frame.parent->OnChildFinished(frame.node, BTSTATUS(frame.status));
        auto it = FindFrameIt(frame.parent);
        if (it == m_queue.end())
            return; // its parent was ended meanwhile
        BTFRAME parent = *it;
        m_queue.erase(it);
        parent.status = BT_RUNNING;
        m_queue.push_back(parent);
        return;
    }
    if (DrivesTree() && frame.node == m_root) {
        frame.status = BT_NONE;
        frame.started = 0;
        m_queue.push_front(frame);
    }
}

// Removes a node's frame and ends the node; false when it was not queued.
bool BTRUNNER::AbortNode(BTNODE* node)
{
    auto it = FindFrameIt(node);
    if (it == m_queue.end() || !node)
        return false;
    const BTFRAME frame = *it;
    m_queue.erase(it);
    EndFrame(frame);
    return true;
}

// Ends every queued node and starts the tree again from its root.
void BTRUNNER::Restart()
{
    for (const BTFRAME& frame : m_queue)
        if (frame.node)
            EndFrame(frame);
    m_queue.clear();
    m_framesThisPass = 0;
    m_queue.push_back(BTFRAME{});
    if (DrivesTree())
        PushChild(nullptr, m_root);
}

// Deletes the whole tree, walking it without recursion, and drops every queued frame and sync.
void BTRUNNER::Clear()
{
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
    m_queue.clear();
}

// Writes the pending starts and ends, 8 bytes each (index, then the start flag at byte 4).
// False when there was nothing to send.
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

// Replays a peer's action starts (queued and stepped at once, with no parent) and ends (aborted).
// An unknown action index ends the read.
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
            m_queue.push_back(BTFRAME{action, nullptr, BT_NONE, uint8_t(action->IsAction()), 0});
            Step(dt);
        } else {
            AbortNode(action);
        }
    }
    return true;
}

} // namespace vossik
