#pragma once
// One behaviour-tree instance of one character and the queue that steps it.
//
// The queue holds one frame per active node plus a pass marker (a frame without node). Step
// takes the frame at the back: the marker ends the pass and goes to the front; a node is started
// or stepped and, still running, goes to the front too, so it is next processed in the following
// pass. Children a node pushes and parents a finishing child wakes are appended at the back and
// so run in the same pass. The character steps until Step answers false, once per game frame.
//
// Bounds: the queue holds at most 100 frames. A push into a full queue pushes nothing, reports,
// and counts as a FAILED child for its parent, which is stepped again in the same pass; a pass
// that processes 10,000 frames is cut with a report (Step answers false), so the character's step
// loop always ends.
//
// Network: on the owning peer of a network game the runner records action starts and ends; the
// other peers replay them (ReadActionSync). Main thread only.
#include "ai/bt/BTNode.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

namespace vossik {

class BITSTREAM;
class IAICHARACTER;

struct BTFRAME {
    BTNODE* node = nullptr;   // null: the pass marker
    BTNODE* parent = nullptr; // null for the root and for actions started by a peer
    int32_t status = BT_NONE;
    uint8_t isAction = 0;
    uint8_t started = 0;      // OnStart returned an unfinished status
};

// One action start or end as it travels: byte 0 the action index (bits 0-6), byte 4 bit 0 the
// start flag, every other byte 0.
struct ACTIONSYNCENTRY {
    uint8_t index = 0;
    uint8_t start = 0;
};

inline constexpr int kBTMaxFrames = 100;
inline constexpr int kBTReservedFrames = 10;
inline constexpr int kBTMaxFramesPerPass = 10000;
inline constexpr int kBTMaxSyncedActions = 128;

class BTRUNNER {
public:
    // Seeds the queue with the pass marker and, when this peer drives the tree, the root.
    // Borrows the owner; the root and every node reachable from it are owned.
    BTRUNNER(IAICHARACTER* owner, BTNODE* root);
    BTRUNNER(const BTRUNNER&) = delete;
    BTRUNNER& operator=(const BTRUNNER&) = delete;
    // Clear: the nodes are deleted, none is ended.
    ~BTRUNNER();

    // Processes one frame; false at the pass marker (or when a pass is cut).
    bool Step(float dt);
    // Queues child with parent at the back; called from a node's OnStep, which then answers
    // SUSPENDED. A full queue refuses (see above).
    void PushChild(BTNODE* parent, BTNODE* child);
    // Removes the node's frame and ends it; false when the node has no frame.
    bool AbortNode(BTNODE* node);
    // Ends every frame and starts afresh; the action list and pending entries stay.
    void Restart();
    // Deletes every node of the instance (none is ended) and empties the lists.
    void Clear();

    // Appends the pending entries as 64 bits each; false when there were none.
    bool WriteActionSync(BITSTREAM& message);
    // Replays received entries; false (reported) at an index outside the action list.
    bool ReadActionSync(BITSTREAM& message);

    // No network game, or this peer owns the character.
    bool DrivesTree() const;
    // A network game and this peer owns the character.
    bool IsSyncSource() const;

    void SetActions(std::vector<BTNODE*> actions) { m_actions = std::move(actions); }
    const std::vector<BTNODE*>& Actions() const { return m_actions; }
    const std::vector<ACTIONSYNCENTRY>& PendingSync() const { return m_pending; }
    BTNODE* Root() const { return m_root; }
    IAICHARACTER* Owner() const { return m_owner; }
    size_t FrameCount() const { return m_queue.size(); }
    // The frame of the node, or null.
    const BTFRAME* FindFrame(const BTNODE* node) const;

private:
    using QUEUE = boost::circular_buffer<BTFRAME>;
    // Counts the frame Step has taken out of the queue until it is put back.
    struct FRAMEOUT {
        explicit FRAMEOUT(int32_t& n_) : n(n_) { ++n; }
        ~FRAMEOUT() { --n; }
        int32_t& n;
    };
    bool HasRoom() const;
    QUEUE::iterator FindFrameIt(const BTNODE* node);
    void FinishFrame(BTFRAME frame);
    void EndFrame(const BTFRAME& frame);
    void AppendSync(const BTNODE* node, bool start);
    uint8_t ActionIndex(const BTNODE* node) const;
    const char* OwnerName() const;

    BTNODE* m_root = nullptr;
    QUEUE m_queue;
    std::vector<BTNODE*> m_actions;
    std::vector<ACTIONSYNCENTRY> m_pending;
    IAICHARACTER* m_owner = nullptr;
    // The node whose push failed during its current step: it is re-queued behind.
    BTNODE* m_refusedParent = nullptr;
    int32_t m_framesThisPass = 0;
    int32_t m_framesOut = 0;
};

} // namespace vossik
