#pragma once
#include <cstdint>
#include <vector>

#include "math/Segment.h"
#include "math/Sphere.h"
#include "math/Vector.h"

namespace vossik {

class QUADTREEENTRY;

// One node of the game's actor quadtree over the ground plane (x and z). An entry sits in the
// deepest node whose rectangle holds the actor's footprint strictly inside.
class QUADTREE {
public:
    // Child offsets in child order, in quarters of the parent's size.
    static constexpr float kChildOffset[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

    QUADTREE() = default;
    ~QUADTREE();
    QUADTREE(const QUADTREE&) = delete;
    QUADTREE& operator=(const QUADTREE&) = delete;

    // Unlinks every entry, deletes the children, then takes the new placement: a rectangle of
    // `size` around `centre`, with `depth` levels of children allowed below it.
    void SetUp(const VECTOR3& centre, const VECTOR3& size, int32_t depth);
    // Unlinks every entry and deletes the children.
    void Destroy();
    // Stores the entry in the deepest node that holds its actor's ground footprint; that node.
    // Null (nothing stored) for a null entry or one without an actor.
    QUADTREE* Insert(QUADTREEENTRY* entry);
    // Unlinks the entry from node, the node holding it; null for either does nothing.
    static void RemoveEntry(QUADTREEENTRY* entry, QUADTREE* node);
    // Whether this subtree's lists are whole: each linked both ways, every entry naming its node,
    // the counts matching, and each child one level shallower. O(nodes + entries).
    bool Validate() const;

    QUADTREEENTRY* FirstEntry() const { return m_entries; }
    int32_t EntryCount() const { return m_count; }
    int32_t Depth() const { return m_depth; }
    QUADTREE* Child(int i) const { return m_children[i]; }
    const VECTOR3& Centre() const { return m_centre; }
    const VECTOR3& Size() const { return m_size; }

private:
    QUADTREE* InsertFootprint(QUADTREEENTRY* entry, float minX, float minZ, float maxX, float maxZ);
    void UnlinkAll();
    void DeleteChildren();

    QUADTREEENTRY* m_entries = nullptr;
    int32_t m_count = 0;
    int32_t m_depth = 0;
    QUADTREE* m_children[4] = {};
    VECTOR3 m_centre;
    VECTOR3 m_size;
};

// Node query modes.
enum : int32_t { kQuadQueryStartNode = 0, kQuadQuerySphere = 1, kQuadQuerySegment = 2 };

// The one query in progress (not re-entrant): the caller fills the shape, then walks the entries
// with QuadTreeQueryFirst and QuadTreeQueryNext.
struct QUADTREEQUERY {
    QUADTREE* start = nullptr;
    SEGMENT3 segment;
    SPHERE3 sphere;
    std::vector<QUADTREE*> nodes;
    size_t current = 0;
    int32_t mode = kQuadQueryStartNode;
};

QUADTREEQUERY& QuadTreeQueryState();
// Collects the nodes the mode's shape (the sphere or segment already set in QuadTreeQueryState)
// reaches, pre-order from the start node; the first entry, or null.
QUADTREEENTRY* QuadTreeQueryFirst(int32_t mode, QUADTREE* start);
QUADTREEENTRY* QuadTreeQueryNext(QUADTREEENTRY* entry);

} // namespace vossik
