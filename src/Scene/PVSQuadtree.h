#pragma once
#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class ACTOR;

// What a visit asks of a volume about one box.
enum PVSCLASS : int32_t {
    PVS_NOANSWER = 0,
    PVS_PARTLYINSIDE = 1,
    PVS_INSIDE = 2,
    PVS_OUTSIDE = 3,
};

// A volume the tree can be visited with. Classify may refresh the box's cached values.
class PVSVISITOR {
public:
    virtual ~PVSVISITOR() = default;
    virtual int32_t Classify(BOUNDSBOX& box) = 0;
    // True when a box answered PVS_INSIDE guarantees the same for every box within it, so a
    // visit may mark a whole node's contents untested; false makes it test them one by one.
    virtual bool InsideCoversContents() const { return true; }
};

// One node: the members whose world box fits in none of its four children.
struct PVSQuadtreeNode {
    BOUNDSBOX bounds;
    int32_t depth = 0;            // levels still below this node
    int32_t descendantCount = 0;  // members held by the nodes below this one
    int32_t parent = -1;          // node index; -1 for the root
    int32_t children[4] = {-1, -1, -1, -1};
    std::vector<ACTOR*> members;  // not owned, in the order they came
};

// The activation members over the ground plane: a quadtree splitting X and Z (never Y), all nodes
// in one array (node 0 the root, each node's four children next to each other in x/z order: low
// x low z, high x low z, low x high z, high x high z). A member lives in the deepest node whose
// bounds contain its world box; the root keeps what fits nowhere else, including boxes with NaN
// or infinite values. A new tree is one root over the point at the origin, so every member sits in
// the root until Calibrate builds six levels around the members.
//
// Members are found by their table position (one live actor per position), which also gives
// Calibrate a fixed order. A member that moves is queued by MarkDirty and re-homed at the next
// Visit, not at once. Visit sets the in-volume bit (0x02) in the caller's flag byte of every member
// the visitor classifies as inside or partly inside; a child node wholly inside has all members
// below it marked without testing them. Main thread only.
class PVSQuadtree {
public:
    static constexpr int32_t kCalibrateDepth = 6;
    static constexpr int32_t kMaxDepth = 8; // 87,381 nodes

    // actorFlags: the flag byte per table position, capacity bytes, borrowed for the tree's life.
    // Starts as a single empty root; Calibrate sizes it to the scene later.
    PVSQuadtree(uint8_t* actorFlags, int32_t capacity);
    ~PVSQuadtree();
    PVSQuadtree(const PVSQuadtree&) = delete;
    PVSQuadtree& operator=(const PVSQuadtree&) = delete;

    // Places the actor through the root. An actor already a member stays where it is; a member
    // left at the same position by another actor is replaced. Positions outside the flag bytes are
    // refused. Reports "PVSQuadtree::AddMember - parent node is null" when the tree has no root.
    void AddMember(ACTOR* actor);
    // Nothing when the actor is no member.
    void RemoveMember(ACTOR* actor);
    // Queues the member for re-placement at the next visit; ids of non-members and ids already
    // queued are not queued again.
    void MarkDirty(const SAFEID& id);
    // Settles the queue (ids whose member is gone are skipped), then marks from the root.
    void Visit(PVSVISITOR& visitor);
    // Rebuilds the tree, kCalibrateDepth levels deep, over the box of the members' world boxes
    // (non-finite boxes left out, so their members stay in the root) and places every member again.
    void Calibrate();
    // A new node array over lower to upper, depth levels below the root; the members are placed
    // again. A depth outside 0 to kMaxDepth is reported and leaves the tree without nodes.
    void Create(const VECTOR3& lower, const VECTOR3& upper, int32_t depth);

    bool IsMember(const SAFEID& id) const;
    int32_t MemberCount() const { return m_memberCount; }
    int32_t PendingCount() const { return int32_t(m_pending.size()); }
    int32_t NodeCount() const { return m_nodeCount; }
    // The node holding the member; -1 for a non-member.
    int32_t NodeOf(const SAFEID& id) const;
    // Whether membership and nodes agree: every filed member listed once in its node and every
    // listed actor filed there, the member count their number, each node's descendant count
    // the members below it, children naming their parent. Asserted after each Create and
    // Visit in the test build; a fault is reported, *why names it.
    bool Validate(const char** why = nullptr) const;
    const PVSQuadtreeNode* Node(int32_t index) const
    {
        return index >= 0 && index < m_nodeCount ? &m_nodes[size_t(index)] : nullptr;
    }

private:
    struct MEMBER {
        ACTOR* actor = nullptr; // null: no member at this position
        SAFEID id;
        int32_t node = -1;
        bool pending = false;
    };

    int32_t BuildNode(int32_t index, int32_t parent, int32_t depth, const VECTOR3& p, const VECTOR3& q);
    void Insert(int32_t node, ACTOR* actor);
    void RemoveFromNode(int32_t node, ACTOR* actor);
    void Drop(MEMBER& member);
    void Update(MEMBER& member);
    void VisitNode(const PVSQuadtreeNode& node, PVSVISITOR& visitor);
    void MarkAll(const PVSQuadtreeNode& node);
    // The actors now members, in position order; the map is emptied.
    std::vector<ACTOR*> TakeMembers();

    std::unique_ptr<PVSQuadtreeNode[]> m_nodes;
    int32_t m_nodeCount = 0;
    int32_t m_nextFree = 0;
    std::vector<MEMBER> m_byPosition; // grown on demand up to the capacity
    int32_t m_memberCount = 0;
    std::vector<SAFEID> m_pending;
    uint8_t* m_flags;
    int32_t m_capacity;
};

} // namespace vossik
