#pragma once
#include <cstdint>
#include <vector>

#include "collision/CollisionResult.h"
#include "math/Vector.h"

namespace vossik {

class QUADTREE;
class QUADTREEACTOR;
class CPRIMITIVE3RESOURCE;
class COLLISIONMESHRESOURCE;
class OOBOX3;
struct SEGMENT3;
struct SPHERE3;
class NAVOBSTACLESINK;

// Segment-test flag bits.
inline constexpr uint32_t kQuadHitDoors = 0x01;           // doors count
inline constexpr uint32_t kQuadSkipGroup4000 = 0x08;       // skip meshes and colliders of group bit 0x4000
inline constexpr int32_t kColliderNotListed = 0x10000;      // a collider the entry does not list
inline constexpr int32_t kColliderSkippable = 0x4000;

// The game's shared sphere-contact list: the quadtree appends to it while it has room.
struct COLLISIONCONTACTLIST {
    static constexpr int kCapacity = 20;
    COLLISIONRESULT results[kCapacity];
    int count = 0;

    bool Full() const { return count >= kCapacity; }
    void Clear() { count = 0; }
};

// The nearest hit of a segment over the entries it is run on.
struct QUADTREESEGMENTQUERY {
    const SEGMENT3* segment = nullptr;
    uint32_t flags = 0;
    QUADTREEACTOR* actor = nullptr; // null until a hit is kept
    float sqDistance = 3.4028235e38f;
    VECTOR3 point;
    VECTOR3 normal;
    float extent = 0.0f; // half the size of the kept actor's world box
};

// An actor's place in the quadtree: its colliders and collision mesh, and the node holding it.
class QUADTREEENTRY {
public:
    QUADTREEACTOR* actor = nullptr;
    QUADTREEENTRY* next = nullptr;
    QUADTREEENTRY* prev = nullptr;
    std::vector<CPRIMITIVE3RESOURCE*> colliders;
    COLLISIONMESHRESOURCE* mesh = nullptr;
    int32_t meshCategory = 0;
    QUADTREE* node = nullptr;

    // The actor's mesh and colliders from its resource slots (colliders of group kColliderNotListed
    // left out); the last mesh found wins.
    void CollectColliders();
    void ClearColliders() { colliders.clear(); }
    // The actor's bounding box, scaled, rotated and placed in the world.
    OOBOX3 ActorBox() const;

    // Whether the segment hits the actor (door and dead-actor filters, mesh, box pre-test, colliders).
    bool HitsSegment(const SEGMENT3& segment, uint32_t flags);
    // Keeps the nearest hit over every entry it is run on: the query holds the actor, point and
    // normal of the hit closest to the segment start, and the actor's half-diagonal as the extent.
    // A collider hit without a point counts at the actor's position. True when this entry's hit
    // became the nearest.
    bool SegmentNearest(QUADTREESEGMENTQUERY& query);
    // The ground under a point. Floors only, never `excluded`: the highest hit above `bestHeight`
    // (the mesh's when it gives one, else the colliders'); the actor when it gave it.
    QUADTREEACTOR* SegmentHighest(const SEGMENT3& segment, float& bestHeight, VECTOR3& point,
                                  COLLISIONRESULT& result, const QUADTREEACTOR* excluded);
    // Appends the colliders the sphere touches (group meeting the mask) while the list has room;
    // how many were.
    int CollectSphereContacts(const SPHERE3& sphere, int32_t mask, COLLISIONCONTACTLIST& contacts);
    // Hands the actor's colliders of groups 0x40 and 0x80 and the unlisted ones to the navigation
    // obstacle sink, when there is one: boxes and capsules as they are, spheres as capsules of zero
    // length.
    void UpdateNavmeshObstacles();

private:
    bool PassesFilters(uint32_t flags) const;
    bool MeshSkipped(uint32_t flags) const;
};

} // namespace vossik
