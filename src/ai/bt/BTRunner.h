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
// The queue is a doubly linked list threaded through a fixed table of frames: a frame moves to
// either end, or leaves from wherever it stands, without the others shifting. Each frame keeps
// the table slot of the frame that pushed it, so a finishing node wakes its parent without a
// search: a pass costs in proportion to the frames it steps, however deep the tree.
//
// Network: on the owning peer of a network game the runner records action starts and ends; the
// other peers replay them (ReadActionSync). Main thread only.
#include "ai/bt/BTNode.h"

#include <array>
#include <cstddef>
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
    // A missing child or a full queue reports FAILED to the parent at once, and the parent runs
    // again in the same pass.
    void PushChild(BTNODE* parent, BTNODE* child);
    // Removes the node's frame and ends it; false when the node has no frame.
    bool AbortNode(BTNODE* node);
    // Ends every frame and starts afresh; the action list and pending entries stay.
    void Restart();
    // Deletes every node of the instance (none is ended) and empties the lists.
    void Clear();

    // Appends the pending entries as 64 bits each; false when there were none.
    // Each entry is the action index, then the start flag at byte 4.
    bool WriteActionSync(BITSTREAM& message);
    // Replays received entries; false (reported) at an index outside the action list.
    // Starts are queued and stepped at once with no parent; ends abort. An unknown action index
    // ends the read.
    bool ReadActionSync(BITSTREAM& message);

    // No network game, or this peer owns the character.
    // Other peers only replay the action starts and ends they receive.
    bool DrivesTree() const;
    // A network game and this peer owns the character.
    bool IsSyncSource() const;

    void SetActions(std::vector<BTNODE*> actions) { m_actions = std::move(actions); }
    const std::vector<BTNODE*>& Actions() const { return m_actions; }
    const std::vector<ACTIONSYNCENTRY>& PendingSync() const { return m_pending; }
    BTNODE* Root() const { return m_root; }
    IAICHARACTER* Owner() const { return m_owner; }
    // Frames in the queue (the one Step holds while its node runs is not).
    size_t FrameCount() const { return m_queued; }
    // The queued frame of the node nearest the front, or null.
    const BTFRAME* FindFrame(const BTNODE* node) const;
    // Queued frames looked at to find a node's or a parent's frame, over the runner's life: one
    // for each parent found where its child recorded it, every frame passed for a search.
    size_t FramesLookedAt() const { return m_framesLookedAt; }
    // Whether the frame table is whole: queue links in range and agreeing both ways, the back
    // link its end, m_queued its length, one pass marker in a non-empty queue, the free chain
    // without queued slots or loops. Asserted at each pass end, abort and restart in the test
    // build; a fault is reported, *why names it.
    bool Validate(const char** why = nullptr) const;

private:
    friend struct BTRUNNERTESTLINKS; // breaks links by hand to show Validate sees it

    // One entry of the frame table: the frame and its links in the queue (-1: none).
    struct SLOT {
        BTFRAME frame;
        int16_t prev = -1;
        int16_t next = -1;
        int16_t parentSlot = -1; // where the parent's frame stood when it pushed this one
        bool queued = false;     // in the queue; a slot Step holds or a free one is not
    };
    bool HasRoom() const { return m_free >= 0; }
    // A free slot holding the frame, or -1 when the table is full.
    int16_t NewSlot(const BTFRAME& frame, int16_t parentSlot);
    void FreeSlot(int16_t s);
    void PushFront(int16_t s);
    void PushBack(int16_t s);
    void Unlink(int16_t s);
    void RotateBackToFront();
    // The queued slot of the node nearest the front, or -1.
    int16_t FindSlot(const BTNODE* node) const;
    void FinishFrame(int16_t s);
    void EndFrame(const BTFRAME& frame);
    void AppendSync(const BTNODE* node, bool start);
    uint8_t ActionIndex(const BTNODE* node) const;
    const char* OwnerName() const;

    BTNODE* m_root = nullptr;
    // The whole bound at once: a frame never allocates.
    std::array<SLOT, kBTMaxFrames> m_slots;
    int16_t m_front = -1;
    int16_t m_back = -1;
    int16_t m_free = -1; // free slots, linked through next
    size_t m_queued = 0;
    // The slot of the frame Step is running, -1 outside a step.
    int16_t m_current = -1;
    mutable size_t m_framesLookedAt = 0;
    std::vector<BTNODE*> m_actions;
    std::vector<ACTIONSYNCENTRY> m_pending;
    IAICHARACTER* m_owner = nullptr;
    // The node whose push failed during its current step: it is re-queued behind.
    BTNODE* m_refusedParent = nullptr;
    int32_t m_framesThisPass = 0;
};

} // namespace vossik
