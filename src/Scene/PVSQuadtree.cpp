// The activation members over the ground plane: a quadtree splitting X and Z (never Y), all nodes
// in one array (node 0 the root, each node's four children next to each other in x/z order: low x
// low z, high x low z, low x high z, high x high z).
#include "Scene/PVSQuadtree.h"

#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cmath>
#include <unordered_map>

namespace vossik {

namespace {

// Whether inner lies entirely within outer (touching counts).
bool Contains(const BOUNDSBOX& outer, const BOUNDSBOX& inner)
{
    // Written as "<=" on both sides so that NaN anywhere answers no.
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

bool IsFinite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// (4^(depth+1) - 1) / 3: the nodes of a full quadtree depth levels deep.
int32_t NodesForDepth(int32_t depth)
{
    int32_t count = 0;
    for (int32_t level = 0, width = 1; level <= depth; ++level, width *= 4)
        count += width;
    return count;
}

} // namespace

PVSQuadtree::PVSQuadtree(uint8_t* actorFlags, int32_t capacity) : m_flags(actorFlags), m_capacity(capacity)
{
    Create(VECTOR3(), VECTOR3(), 0);
}

PVSQuadtree::~PVSQuadtree() = default;

void PVSQuadtree::Create(const VECTOR3& lower, const VECTOR3& upper, int32_t depth)
{
    std::vector<ACTOR*> members = TakeMembers();
    m_nodes.reset();
    m_nodeCount = 0;
    m_nextFree = 0;
    if (depth < 0 || depth > kMaxDepth) {
        ERRORLOG::LogError("PVSQuadtree::Create - depth %d is outside 0 to %d", int(depth), int(kMaxDepth));
    } else {
        m_nodeCount = NodesForDepth(depth);
        m_nodes = std::make_unique<PVSQuadtreeNode[]>(size_t(m_nodeCount));
        m_nextFree = 1;
        BuildNode(0, -1, depth, lower, upper);
    }
    for (ACTOR* actor : members)
        AddMember(actor);
    VSK_ASSERT(Validate(), "the quadtree's nodes and members disagree after a rebuild");
}

// Fills node index with its box and, below it, four children splitting the box in x and z;
// nodes are numbered depth-first from m_nextFree.
int32_t PVSQuadtree::BuildNode(int32_t index, int32_t parent, int32_t depth, const VECTOR3& p, const VECTOR3& q)
{
    PVSQuadtreeNode& node = m_nodes[size_t(index)];
    node.depth = depth;
    node.parent = parent;
    node.descendantCount = 0;
    node.members.clear();
    node.bounds.SetMinMax(p, q);
    node.bounds.Update();
    if (depth <= 0)
        return index;
    const int32_t first = m_nextFree;
    m_nextFree += 4;
    const float cx = (p.x + q.x) * 0.5f;
    const float cz = (p.z + q.z) * 0.5f;
    // Every child spans the full Y range of its parent.
    const VECTOR3 lows[4] = {VECTOR3(p.x, p.y, p.z), VECTOR3(cx, p.y, p.z), VECTOR3(p.x, p.y, cz), VECTOR3(cx, p.y, cz)};
    const VECTOR3 highs[4] = {VECTOR3(cx, q.y, cz), VECTOR3(q.x, q.y, cz), VECTOR3(cx, q.y, q.z), VECTOR3(q.x, q.y, q.z)};
    for (int32_t k = 0; k < 4; ++k) {
        node.children[k] = first + k;
        BuildNode(first + k, index, depth - 1, lows[k], highs[k]);
    }
    return index;
}

// Membership -------------------------------------------------------------------------------------

void PVSQuadtree::AddMember(ACTOR* actor)
{
    if (!actor)
        return;
    const SAFEID id = actor->id;
    if (id.index < 0 || id.index >= m_capacity)
        return; // no table hands out such a position
    if (!m_nodes) {
        ERRORLOG::LogError("PVSQuadtree::AddMember - parent node is null");
        return;
    }
    if (size_t(id.index) >= m_byPosition.size())
        m_byPosition.resize(size_t(id.index) + 1);
    MEMBER& member = m_byPosition[size_t(id.index)];
    if (member.actor == actor && member.id == id)
        return; // once is enough: a second entry would be marked and removed twice
    if (member.actor)
        Drop(member); // left behind by an actor gone from the position: not read, only unlisted
    member.actor = actor;
    member.id = id;
    member.pending = false;
    ++m_memberCount;
    Insert(0, actor);
}

void PVSQuadtree::RemoveMember(ACTOR* actor)
{
    if (!actor || actor->id.index < 0 || size_t(actor->id.index) >= m_byPosition.size())
        return;
    MEMBER& member = m_byPosition[size_t(actor->id.index)];
    if (member.actor == actor)
        Drop(member);
}

// Takes the member out of its node and forgets it.
void PVSQuadtree::Drop(MEMBER& member)
{
    if (member.node >= 0 && member.node < m_nodeCount)
        RemoveFromNode(member.node, member.actor);
    member = MEMBER();
    --m_memberCount;
}

void PVSQuadtree::MarkDirty(const SAFEID& id)
{
    if (!IsMember(id))
        return;
    MEMBER& member = m_byPosition[size_t(id.index)];
    if (member.pending)
        return;
    member.pending = true;
    m_pending.push_back(id);
}

// Whether the id's actor (serial included) is the one filed at its position.
bool PVSQuadtree::IsMember(const SAFEID& id) const
{
    if (id.index < 0 || size_t(id.index) >= m_byPosition.size())
        return false;
    const MEMBER& member = m_byPosition[size_t(id.index)];
    return member.actor && member.id == id;
}

int32_t PVSQuadtree::NodeOf(const SAFEID& id) const
{
    return IsMember(id) ? m_byPosition[size_t(id.index)].node : -1;
}

std::vector<ACTOR*> PVSQuadtree::TakeMembers()
{
    std::vector<ACTOR*> members;
    members.reserve(size_t(m_memberCount));
    for (MEMBER& member : m_byPosition)
        if (member.actor)
            members.push_back(member.actor);
    m_byPosition.clear();
    m_memberCount = 0;
    m_pending.clear();
    return members;
}

// Placement --------------------------------------------------------------------------------------

void PVSQuadtree::Insert(int32_t index, ACTOR* actor)
{
    // Down through the first child that holds the whole box, counting the member at every node
    // it passes; it stops where no child holds it.
    const BOUNDSBOX& box = actor->GetWorldBoundingBox();
    for (;;) {
        PVSQuadtreeNode& node = m_nodes[size_t(index)];
        int32_t next = -1;
        if (node.depth > 0)
            for (int32_t child : node.children)
                if (Contains(m_nodes[size_t(child)].bounds, box)) {
                    next = child;
                    break;
                }
        if (next < 0) {
            node.members.push_back(actor);
            m_byPosition[size_t(actor->id.index)].node = index;
            return;
        }
        ++node.descendantCount;
        index = next;
    }
}

// Removes the actor from its node's list and from the counts of the nodes above.
void PVSQuadtree::RemoveFromNode(int32_t index, ACTOR* actor)
{
    std::vector<ACTOR*>& list = m_nodes[size_t(index)].members;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == actor) {
            list.erase(it); // the rest keep their order: visits mark in list order
            break;
        }
    for (int32_t up = m_nodes[size_t(index)].parent; up >= 0; up = m_nodes[size_t(up)].parent)
        --m_nodes[size_t(up)].descendantCount;
}

void PVSQuadtree::Update(MEMBER& member)
{
    // The root keeps every member; another node keeps one whose box it still holds.
    if (member.node <= 0 || Contains(m_nodes[size_t(member.node)].bounds, member.actor->GetWorldBoundingBox()))
        return;
    ACTOR* actor = member.actor;
    RemoveMember(actor);
    AddMember(actor);
}

// Visit ------------------------------------------------------------------------------------------

void PVSQuadtree::Visit(PVSVISITOR& visitor)
{
    VSK_ASSERT(OnMainThread(), "the activation tree visited off the main thread");
    // A pending id names a member only while that actor holds its position: an actor deleted
    // since it moved has left the map, and a newer actor there has another serial.
    for (const SAFEID& id : m_pending) {
        if (!IsMember(id))
            continue;
        MEMBER& member = m_byPosition[size_t(id.index)];
        member.pending = false;
        if (m_nodes)
            Update(member);
    }
    m_pending.clear();
    VSK_ASSERT(Validate(), "the quadtree's nodes and members disagree after re-homing");
    if (m_nodes)
        VisitNode(m_nodes[0], visitor);
}

bool PVSQuadtree::Validate(const char** why) const
{
    const char* fault = nullptr;
    // Actors are not read: an entry may outlive its actor until the position is taken again.
    int32_t filed = 0;
    std::unordered_map<const ACTOR*, int32_t> positionOf;
    for (size_t p = 0; p < m_byPosition.size() && !fault; ++p) {
        const MEMBER& member = m_byPosition[p];
        if (!member.actor)
            continue;
        ++filed;
        if (member.id.index != int32_t(p) || !positionOf.emplace(member.actor, int32_t(p)).second)
            fault = "a member is filed at a position its id does not name, or twice";
        else if (m_nodes && (member.node < 0 || member.node >= m_nodeCount))
            fault = "a member's node lies outside the tree";
    }
    if (!fault && filed != m_memberCount)
        fault = "the member count does not match the filed members";
    int32_t listed = 0;
    // Children follow their parent in the array, so a backward walk sums each subtree once.
    std::vector<int32_t> below(size_t(m_nodes ? m_nodeCount : 0), 0);
    for (int32_t i = m_nodes ? m_nodeCount - 1 : -1; i >= 0 && !fault; --i) {
        const PVSQuadtreeNode& node = m_nodes[size_t(i)];
        for (const ACTOR* actor : node.members) {
            ++listed;
            const auto at = positionOf.find(actor);
            if (at == positionOf.end() || m_byPosition[size_t(at->second)].node != i)
                fault = "a node lists an actor not filed there";
        }
        int32_t sum = 0;
        for (int32_t k = 0; k < 4 && node.depth > 0 && !fault; ++k) {
            const int32_t c = node.children[k];
            if (c <= i || c >= m_nodeCount || m_nodes[size_t(c)].parent != i)
                fault = "a child does not name its parent or lies before it";
            else
                sum += below[size_t(c)] + int32_t(m_nodes[size_t(c)].members.size());
        }
        if (!fault && node.descendantCount != sum)
            fault = "a node's descendant count is not the members below it";
        below[size_t(i)] = sum;
    }
    if (!fault && m_nodes && listed != m_memberCount)
        fault = "the nodes list more or fewer actors than are filed";
    if (fault)
        ERRORLOG::LogError("PVSQuadtree::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

// Asks the visitor about each member's box and marks those inside or partly inside; then goes
// into the children that hold members, marking whole subtrees at once when a child lies fully
// inside and the visitor allows it.
void PVSQuadtree::VisitNode(const PVSQuadtreeNode& node, PVSVISITOR& visitor)
{
    for (ACTOR* actor : node.members) {
        if (!actor->worldBoxValid)
            actor->GetWorldBoundingBox();
        const int32_t answer = visitor.Classify(actor->worldBoundingBox);
        if (answer == PVS_PARTLYINSIDE || answer == PVS_INSIDE)
            m_flags[actor->id.index] |= SCENEFLAG_INVOLUME;
    }
    if (node.descendantCount <= 0 || node.depth <= 0)
        return;
    for (int32_t child : node.children) {
        PVSQuadtreeNode& c = m_nodes[size_t(child)];
        // Nothing to mark below an empty child: its answer is not worth asking for.
        if (c.members.empty() && c.descendantCount == 0)
            continue;
        const int32_t answer = visitor.Classify(c.bounds);
        if (answer == PVS_INSIDE && visitor.InsideCoversContents())
            MarkAll(c);
        else if (answer == PVS_INSIDE || answer == PVS_PARTLYINSIDE)
            VisitNode(c, visitor);
    }
}

// Marks every member of the subtree as in the volume.
void PVSQuadtree::MarkAll(const PVSQuadtreeNode& node)
{
    for (ACTOR* actor : node.members)
        m_flags[actor->id.index] |= SCENEFLAG_INVOLUME;
    if (node.descendantCount <= 0 || node.depth <= 0)
        return;
    for (int32_t child : node.children)
        MarkAll(m_nodes[size_t(child)]);
}

// Calibration ------------------------------------------------------------------------------------

void PVSQuadtree::Calibrate()
{
    VECTOR3 lower(1e33f, 1e33f, 1e33f);
    VECTOR3 upper(-1e33f, -1e33f, -1e33f);
    for (MEMBER& member : m_byPosition) {
        if (!member.actor)
            continue;
        const BOUNDSBOX& box = member.actor->GetWorldBoundingBox();
        // A NaN or infinite box would make every split NaN or infinite: such members are left
        // out of the bounds and so stay in the root.
        if (!IsFinite(box.min) || !IsFinite(box.max))
            continue;
        lower = VECTOR3(std::fmin(lower.x, box.min.x), std::fmin(lower.y, box.min.y), std::fmin(lower.z, box.min.z));
        upper = VECTOR3(std::fmax(upper.x, box.max.x), std::fmax(upper.y, box.max.y), std::fmax(upper.z, box.max.z));
    }
    Create(lower, upper, kCalibrateDepth);
}

} // namespace vossik
