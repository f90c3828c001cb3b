#pragma once
#include <cstdint>
#include <memory>

#include "collision/QuadTree.h"
#include "collision/QuadTreeEntry.h"
#include "math/Vector.h"

namespace vossik {

class QUADTREEACTOR;

// The actor type the quadtree's segment tests treat as a door.
inline constexpr const char* kDoorActorType = "DOOR";

// The game's side of the actor quadtree: the root, made on first use from the level's box and
// depth value, the shared sphere-contact list, and the probes that walk the tree.
class GAMEQUADTREE {
public:
    static constexpr float kDefaultSize = 500.0f;
    static constexpr int32_t kDefaultDepth = 5;

    GAMEQUADTREE() = default;
    GAMEQUADTREE(const GAMEQUADTREE&) = delete;
    GAMEQUADTREE& operator=(const GAMEQUADTREE&) = delete;

    // The level's bounds, only remembered: the root is built from them at the first insertion, so a
    // level set after that no longer changes it.
    void SetLevel(const VECTOR3& centre, const VECTOR3& size, int32_t depth);
    // Collects the entry's colliders and inserts it, making the root first when there is none.
    void AddToQuadTree(QUADTREEENTRY& entry);
    void RemoveFromQuadTree(QUADTREEENTRY& entry);
    QUADTREE* Root() const { return m_root.get(); }
    // Frees the root and forgets the level's bounds; entries still in it are unlinked.
    void Free()
    {
        m_root.reset();
        m_hasLevel = false;
    }

    // Whether any actor the segment reaches is hit with the flags asked (segment test flags); the
    // first hit ends the walk.
    bool RayHits(const SEGMENT3& segment, uint32_t flags);
    // The highest floor the segment crosses, never `excluded`; point is set where it is crossed.
    // Null when none.
    QUADTREEACTOR* FindFloor(const SEGMENT3& segment, const QUADTREEACTOR* excluded, VECTOR3& point);
    // Fills the shared contact list afresh with the colliders of the mask the sphere touches, until
    // the list is full; their number.
    int SphereContacts(const SPHERE3& sphere, int32_t mask);
    const COLLISIONCONTACTLIST& Contacts() const { return m_contacts; }

private:
    std::unique_ptr<QUADTREE> m_root;
    bool m_hasLevel = false;
    VECTOR3 m_centre;
    VECTOR3 m_size;
    int32_t m_depth = kDefaultDepth;
    COLLISIONCONTACTLIST m_contacts;
};

} // namespace vossik
