// The game's actor quadtree: made on first use from the level's box and depth, and the ray,
// floor and sphere probes that walk it.
#include "game/play/GameQuadTree.h"

namespace vossik {

void GAMEQUADTREE::SetLevel(const VECTOR3& centre, const VECTOR3& size, int32_t depth)
{
    m_hasLevel = true;
    m_centre = centre;
    m_size = size;
    m_depth = depth;
}

void GAMEQUADTREE::AddToQuadTree(QUADTREEENTRY& entry)
{
    if (!m_root) {
        m_root = std::make_unique<QUADTREE>();
        if (m_hasLevel)
            m_root->SetUp(m_centre, m_size, m_depth);
        else
            m_root->SetUp(VECTOR3(), VECTOR3(kDefaultSize, 0.0f, kDefaultSize), kDefaultDepth);
    }
    // The entry's colliders are gathered again from its actor's resources at each insertion.
    entry.CollectColliders();
    m_root->Insert(&entry);
}

void GAMEQUADTREE::RemoveFromQuadTree(QUADTREEENTRY& entry)
{
    QUADTREE::RemoveEntry(&entry, entry.node);
}

bool GAMEQUADTREE::RayHits(const SEGMENT3& segment, uint32_t flags)
{
    QuadTreeQueryState().segment = segment;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, m_root.get()); e; e = QuadTreeQueryNext(e))
        if (e->HitsSegment(segment, flags))
            return true;
    return false;
}

QUADTREEACTOR* GAMEQUADTREE::FindFloor(const SEGMENT3& segment, const QUADTREEACTOR* excluded, VECTOR3& point)
{
    QuadTreeQueryState().segment = segment;
    float best = -3.4028235e38f;
    QUADTREEACTOR* floor = nullptr;
    COLLISIONRESULT result;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, m_root.get()); e; e = QuadTreeQueryNext(e))
        if (QUADTREEACTOR* a = e->SegmentHighest(segment, best, point, result, excluded))
            floor = a;
    return floor;
}

int GAMEQUADTREE::SphereContacts(const SPHERE3& sphere, int32_t mask)
{
    m_contacts.Clear();
    QuadTreeQueryState().sphere = sphere;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySphere, m_root.get()); e && !m_contacts.Full();
         e = QuadTreeQueryNext(e))
        e->CollectSphereContacts(sphere, mask, m_contacts);
    return m_contacts.count;
}

} // namespace vossik
