// One node of the game's actor quadtree over the ground plane (x and z). An entry sits in the
// deepest node whose rectangle holds the actor's footprint strictly inside.
#include "collision/QuadTree.h"

#include <algorithm>
#include <cmath>

#include "collision/QuadTreeEntry.h"
#include "math/OOBox3.h"
#include "platform/Assert.h"

namespace vossik {

// Entries are not owned: they are only unlinked.
QUADTREE::~QUADTREE()
{
    Destroy();
}

// Forgets this node's entries (not the children's), leaving each entry without a node.
void QUADTREE::UnlinkAll()
{
    for (QUADTREEENTRY *e = m_entries, *next = nullptr; e; e = next) {
        next = e->next;
        e->next = e->prev = nullptr;
        e->node = nullptr;
    }
    m_entries = nullptr;
    m_count = 0;
}

void QUADTREE::DeleteChildren()
{
    for (QUADTREE*& child : m_children) {
        delete child; // its destructor unlinks its own entries and children
        child = nullptr;
    }
}

void QUADTREE::Destroy()
{
    VSK_ASSERT(Validate(), "a quadtree's entry lists are broken");
    UnlinkAll();
    DeleteChildren();
}

void QUADTREE::SetUp(const VECTOR3& centre, const VECTOR3& size, int32_t depth)
{
    Destroy();
    m_centre = centre;
    m_size = size;
    m_depth = depth;
}

QUADTREE* QUADTREE::Insert(QUADTREEENTRY* entry)
{
    if (!entry || !entry->actor)
        return nullptr;
    OOBOX3 box = entry->ActorBox();
    const VECTOR3* corners = box.GetCorners();
    float minX = corners[0].x, maxX = corners[0].x, minZ = corners[0].z, maxZ = corners[0].z;
    for (int i = 1; i < 8; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minZ = std::min(minZ, corners[i].z);
        maxZ = std::max(maxZ, corners[i].z);
    }
    return InsertFootprint(entry, minX, minZ, maxX, maxZ);
}

// Descends into the first child quarter that holds the footprint strictly inside (creating the
// child on demand) while depth remains; otherwise the entry is linked at the head of this node's
// list.
QUADTREE* QUADTREE::InsertFootprint(QUADTREEENTRY* entry, float minX, float minZ, float maxX, float maxZ)
{
    if (m_depth > 0) {
        const VECTOR3 quarter = m_size * 0.25f;
        for (int i = 0; i < 4; ++i) {
            const VECTOR3 centre(m_centre.x + quarter.x * kChildOffset[i][0], m_centre.y,
                                 m_centre.z + quarter.z * kChildOffset[i][1]);
            // Strictly inside: a footprint touching the child's edge stays here.
            if (!(minX > centre.x - quarter.x && maxX < centre.x + quarter.x && minZ > centre.z - quarter.z &&
                  maxZ < centre.z + quarter.z))
                continue;
            if (!m_children[i]) {
                m_children[i] = new QUADTREE();
                m_children[i]->SetUp(centre, m_size * 0.5f, m_depth - 1);
            }
            return m_children[i]->InsertFootprint(entry, minX, minZ, maxX, maxZ);
        }
    }
    VSK_ASSERT(!entry->node && !entry->next && !entry->prev, "an entry filed while still in a node");
    entry->node = this;
    entry->prev = nullptr;
    entry->next = m_entries;
    if (m_entries)
        m_entries->prev = entry;
    m_entries = entry;
    ++m_count;
    return this;
}

void QUADTREE::RemoveEntry(QUADTREEENTRY* entry, QUADTREE* node)
{
    if (!entry || !node)
        return;
    VSK_ASSERT(entry->node == node && node->m_count > 0, "an entry removed from a node that does not hold it");
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (node->m_entries == entry)
        node->m_entries = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
    entry->node = nullptr;
    --node->m_count;
}

bool QUADTREE::Validate() const
{
    int32_t count = 0;
    for (const QUADTREEENTRY *e = m_entries, *prev = nullptr; e; prev = e, e = e->next) {
        if (e->prev != prev || e->node != this)
            return false;
        if (++count > m_count)
            return false;
    }
    if (count != m_count)
        return false;
    for (const QUADTREE* child : m_children)
        if (child && (child->m_depth != m_depth - 1 || !child->Validate()))
            return false;
    return true;
}

namespace {

// The sphere's ground disc reaches the node's rectangle.
bool DiscReaches(const QUADTREE& node, const SPHERE3& sphere)
{
    const float dx = std::max(std::fabs(sphere.centre.x - node.Centre().x) - node.Size().x * 0.5f, 0.0f);
    const float dz = std::max(std::fabs(sphere.centre.z - node.Centre().z) - node.Size().z * 0.5f, 0.0f);
    return dx * dx + dz * dz <= sphere.sqRadius;
}

// Some part of the segment's [0, 1] range lies within the node's x and z slabs.
bool SegmentReaches(const QUADTREE& node, const SEGMENT3& segment)
{
    float t0 = 0.0f, t1 = 1.0f;
    const float start[2] = {segment.start.x, segment.start.z};
    const float direction[2] = {segment.direction.x, segment.direction.z};
    const float centre[2] = {node.Centre().x, node.Centre().z};
    const float half[2] = {node.Size().x * 0.5f, node.Size().z * 0.5f};
    for (int a = 0; a < 2; ++a) {
        const float lo = centre[a] - half[a], hi = centre[a] + half[a];
        if (direction[a] == 0.0f) {
            if (start[a] < lo || start[a] > hi)
                return false;
            continue;
        }
        float ta = (lo - start[a]) / direction[a], tb = (hi - start[a]) / direction[a];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Gathers the start node and, unless the query is for the start node alone, every descendant
// the query's sphere or segment reaches (subtrees not reached are skipped whole).
void CollectNodes(QUADTREEQUERY& q, QUADTREE* node)
{
    q.nodes.push_back(node);
    if (q.mode == kQuadQueryStartNode)
        return;
    for (int i = 0; i < 4; ++i) {
        QUADTREE* child = node->Child(i);
        if (!child)
            continue;
        const bool reached =
            q.mode == kQuadQuerySphere ? DiscReaches(*child, q.sphere) : SegmentReaches(*child, q.segment);
        if (reached)
            CollectNodes(q, child);
    }
}

// The first entry of the gathered nodes from index on, remembering which node it came from.
QUADTREEENTRY* FirstFrom(QUADTREEQUERY& q, size_t index)
{
    for (; index < q.nodes.size(); ++index)
        if (QUADTREEENTRY* e = q.nodes[index]->FirstEntry()) {
            q.current = index;
            return e;
        }
    q.current = q.nodes.size();
    return nullptr;
}

} // namespace

// One query at a time: the state is shared by the whole program.
QUADTREEQUERY& QuadTreeQueryState()
{
    static QUADTREEQUERY state;
    return state;
}

QUADTREEENTRY* QuadTreeQueryFirst(int32_t mode, QUADTREE* start)
{
    QUADTREEQUERY& q = QuadTreeQueryState();
    q.mode = mode;
    q.start = start;
    q.nodes.clear();
    q.current = 0;
    if (!start)
        return nullptr;
    CollectNodes(q, start);
    return FirstFrom(q, 0);
}

// The entry after this one: the rest of its node's list, then the following nodes'.
QUADTREEENTRY* QuadTreeQueryNext(QUADTREEENTRY* entry)
{
    if (!entry)
        return nullptr;
    if (entry->next)
        return entry->next;
    return FirstFrom(QuadTreeQueryState(), QuadTreeQueryState().current + 1);
}

} // namespace vossik
