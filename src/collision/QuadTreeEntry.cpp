// An actor's place in the quadtree: its colliders and collision mesh, and the node holding it.
#include "collision/QuadTreeEntry.h"

#include <strings.h>

#include "Resources/system/Resources.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/CollisionTests.h"
#include "collision/NavObstacleSink.h"
#include "collision/QuadTreeActor.h"
#include "math/GeometricQueries.h"
#include "math/Matrix4.h"
#include "math/OOBox3.h"
#include "math/Segment.h"
#include "math/Sphere.h"

namespace vossik {

// Answers segment, ground and sphere queries for one actor from pointers cached off its resource
// slots. CollectColliders fills that cache and the queries read it without refreshing it, so it
// has to run before them and again when the slots change. Segment queries try the mesh first, then
// the colliders, with the actor's world-space box as an early rejection when there are two or
// more. SegmentNearest and SegmentHighest keep the best hit so far in the caller's variables,
// which lets one search run over many entries. UpdateNavmeshObstacles goes round the cache and
// reads the slots again.
NAVOBSTACLESINK* NAVOBSTACLESINK::s_instance = nullptr;

namespace {

// The resource of an actor slot: a copy by its handle, a template through the copy it has in
// use (never a newly acquired one: the entry is collected again and again).
RESOURCE* SlotResource(const QUADTREEACTOR& actor, int slot)
{
    RESOURCES* registry = RESOURCES::Instance();
    const SAFEID id = actor.GetResourceSlot(slot);
    // A missing registry, or a template with no copy in use, gives null; the callers' dynamic_cast
    // passes null through, so the slot simply counts as holding nothing.
    if (!registry)
        return nullptr;
    if (id.type == SAFEID_RESOURCEMASTER) {
        RESOURCEMASTER* master = registry->GetMasterById(id);
        return master ? master->firstInUse : nullptr;
    }
    return registry->GetCopyById(id);
}

// Skippable colliders are left out when the query asks to skip them.
bool ColliderSkipped(const CPRIMITIVE3RESOURCE* c, uint32_t flags)
{
    return (flags & kQuadSkipGroup4000) && (c->collisionGroup & kColliderSkippable);
}

// A sphere or box collider's hit by the segment, with the details the pair test writes.
bool ColliderHitsSegment(CPRIMITIVE3RESOURCE* c, SEGMENT3& segment, COLLISIONRESULT* result)
{
    CPRIMITIVE3* primitive = c->GetPrimitive();
    if (!primitive)
        return false;
    if (primitive->GetType() == CPRIMITIVE3::kSphere)
        return COLLISIONTESTS::CheckSphere3Segment3(static_cast<SPHERE3*>(primitive), &segment, result);
    if (primitive->GetType() == CPRIMITIVE3::kOOBox)
        return COLLISIONTESTS::CheckOOBox3Segment3(static_cast<OOBOX3*>(primitive), &segment, result);
    // Any other shape, a capsule for instance, counts as missed, so segment queries pass straight
    // through it.
    return false;
}

// The mesh's nearest hit by the segment (the walk ends at a hit no farther than earlyOut).
bool MeshHit(const COLLISIONMESHRESOURCE& mesh, const SEGMENT3& segment, int earlyOut, VECTOR3& point, VECTOR3& normal)
{
    // The mesh test has to write a distance and a face somewhere; both are dropped, and callers
    // work from the point alone.
    float distance = 0.0f;
    int face = 0;
    return mesh.CollideSegment(segment.start, segment.end, point, normal, &distance, face, earlyOut);
}

} // namespace

OOBOX3 QUADTREEENTRY::ActorBox() const
{
    const BOUNDSBOX& box = actor->GetQuadBoundingBox();
    const VECTOR3& scale = actor->GetScale();
    // Scale acts along the actor's own axes, so it is applied before the rotation. With min
    // (0,0,0), max (2,4,2) and scale (2,1,1), the centre (1,2,1) becomes (2,2,1) and the full size
    // (2,4,2) becomes (4,4,2).
    const VECTOR3 centre = (box.min + box.max) * 0.5f;
    const VECTOR3 extent = box.max - box.min;
    MATRIX4 rotation;
    rotation.FromQuaternion(actor->GetRotation());
    VECTOR3 world;
    TransformPoint(world, VECTOR3(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z), rotation);
    return OOBOX3(world + actor->GetPos(), VECTOR3(extent.x * scale.x, extent.y * scale.y, extent.z * scale.z),
                  actor->GetRotation());
}

void QUADTREEENTRY::CollectColliders()
{
    // Emptied before the actor test, so an entry without an actor ends up with no mesh and no
    // colliders rather than stale pointers.
    colliders.clear();
    mesh = nullptr;
    if (!actor)
        return;
    for (int slot = 0; slot < actor->GetResourceSlotCount(); ++slot) {
        RESOURCE* resource = SlotResource(*actor, slot);
        if (auto* m = dynamic_cast<COLLISIONMESHRESOURCE*>(resource)) {
            mesh = m;
            meshCategory = m->GetMaster() ? m->GetMaster()->GetCategoryGroup() : 0;
        } else if (auto* c = dynamic_cast<CPRIMITIVE3RESOURCE*>(resource)) {
            // The unlisted bit is read from the template, not from the copy's own group; a
            // collider without a template is listed.
            const CPRIMITIVE3MASTER* master = c->Master();
            if (!(master && (master->GetCollisionGroup() & kColliderNotListed)))
                colliders.push_back(c);
        }
    }
}

// Doors only count when the query asks for them; a damageable actor that is dead never counts.
bool QUADTREEENTRY::PassesFilters(uint32_t flags) const
{
    // The comparison ignores case. Both this and the next test dereference the actor, so callers
    // check it for null first.
    if (!(flags & kQuadHitDoors) && strcasecmp(actor->GetActorTypeName(), "DOOR") == 0)
        return false;
    return !((actor->GetActorFlags() & kActorDamageable) && !actor->IsAlive());
}

// No mesh, or a skippable one the query skips.
bool QUADTREEENTRY::MeshSkipped(uint32_t flags) const
{
    // The null test comes first: a false result guarantees a mesh the caller may dereference, and
    // meshCategory is not read when there is none.
    return !mesh || ((flags & kQuadSkipGroup4000) && (meshCategory & kColliderSkippable));
}

// The mesh first, then (after a quick reject against the actor's box when it has several
// colliders) each collider; spheres by distance alone.
bool QUADTREEENTRY::HitsSegment(const SEGMENT3& segment, uint32_t flags)
{
    if (!actor || !PassesFilters(flags))
        return false;
    // The collider tests take a non-const segment, so they get a local copy and the caller's stays
    // untouched.
    SEGMENT3 probe = segment;
    VECTOR3 point, normal;
    if (!MeshSkipped(flags) && MeshHit(*mesh, probe, 0, point, normal))
        return true;
    // The mesh has already been tested, so a missed box rules out the colliders only. With a
    // single collider the extra test could spare just one other, so it is left out.
    if (colliders.size() >= 2) {
        OOBOX3 box = ActorBox();
        if (!COLLISIONTESTS::CheckOOBox3Segment3(&box, &probe, nullptr))
            return false;
    }
    for (CPRIMITIVE3RESOURCE* c : colliders) {
        if (ColliderSkipped(c, flags))
            continue;
        CPRIMITIVE3* primitive = c->GetPrimitive();
        if (primitive && primitive->GetType() == CPRIMITIVE3::kSphere) {
            const auto* sphere = static_cast<const SPHERE3*>(primitive);
            // Compares squares to avoid a root: with radius 2, a segment passing at 1.5 gives 2.25
            // <= 4, a hit. A segment wholly inside the sphere hits as well.
            if (SqDistPointSegment(sphere->centre, probe) <= sphere->sqRadius)
                return true;
        } else if (ColliderHitsSegment(c, probe, nullptr)) {
            return true;
        }
    }
    return false;
}

bool QUADTREEENTRY::SegmentNearest(QUADTREESEGMENTQUERY& query)
{
    if (!actor || !query.segment || !PassesFilters(query.flags))
        return false;
    SEGMENT3 probe = *query.segment;
    bool kept = false;
    auto consider = [&](const VECTOR3& point, const VECTOR3& normal) {
        const VECTOR3 d = point - probe.start;
        const float sq = VECTOR3::Dot(d, d);
        // Strictly nearer only, so on a tie the earlier hit stays, and a NaN distance is refused.
        // From start (0,0,0), a point at (3,0,4) gives 25 and replaces a stored 30 but not a
        // stored 25.
        if (!(sq < query.sqDistance))
            return;
        query.actor = actor;
        query.sqDistance = sq;
        query.point = point;
        query.normal = normal;
        kept = true;
    };
    VECTOR3 meshPoint, meshNormal;
    if (!MeshSkipped(query.flags) && MeshHit(*mesh, probe, 1, meshPoint, meshNormal))
        consider(meshPoint, meshNormal);
    bool boxHit = true;
    if (colliders.size() >= 2) {
        OOBOX3 box = ActorBox();
        boxHit = COLLISIONTESTS::CheckOOBox3Segment3(&box, &probe, nullptr);
    }
    // A missed box swaps in an empty list instead of returning, because a mesh hit may already be
    // kept and the extent below must still be set for it.
    for (CPRIMITIVE3RESOURCE* c : boxHit ? colliders : std::vector<CPRIMITIVE3RESOURCE*>()) {
        if (ColliderSkipped(c, query.flags))
            continue;
        COLLISIONRESULT result;
        if (ColliderHitsSegment(c, probe, &result))
            consider((result.flags & COLLISIONRESULT::kPoint) ? result.point : actor->GetPos(), result.normal);
    }
    // Updated only when this entry took the lead, so the extent stays paired with query.actor. A
    // world box of size (2,4,4) gives half sizes (1,2,2) and an extent of 3.
    if (kept) {
        const BOUNDSBOX& world = actor->GetQuadWorldBoundingBox();
        query.extent = ((world.max - world.min) * 0.5f).Length();
    }
    return kept;
}

QUADTREEACTOR* QUADTREEENTRY::SegmentHighest(const SEGMENT3& segment, float& bestHeight, VECTOR3& point,
                                             COLLISIONRESULT& result, const QUADTREEACTOR* excluded)
{
    // Door, dead-actor and skippable-group filters play no part here; the floor bit and the
    // excluded actor decide alone.
    if (!actor || actor == excluded || !(actor->GetActorFlags() & kActorFloor))
        return nullptr;
    SEGMENT3 probe = segment;
    if (mesh) {
        VECTOR3 p, n;
        // bestHeight is both input and output: a hit must lie strictly above it. With 5 passed in,
        // a mesh hit at 7 raises it to 7 and returns at once, leaving the colliders untried; a hit
        // at 4 falls through to them.
        if (MeshHit(*mesh, probe, 0, p, n) && p.y > bestHeight) {
            bestHeight = p.y;
            point = p;
            result.normal = n;
            result.point = p;
            result.flags |= COLLISIONRESULT::kNormal | COLLISIONRESULT::kPoint;
            return actor;
        }
    }
    if (colliders.size() >= 2) {
        OOBOX3 box = ActorBox();
        if (!COLLISIONTESTS::CheckOOBox3Segment3(&box, &probe, nullptr))
            return nullptr;
    }
    bool gave = false;
    for (CPRIMITIVE3RESOURCE* c : colliders) {
        COLLISIONRESULT hit;
        // Unlike SegmentNearest, a hit without a point is dropped, since there is no height to
        // compare.
        if (!ColliderHitsSegment(c, probe, &hit) || !(hit.flags & COLLISIONRESULT::kPoint) || !(hit.point.y > bestHeight))
            continue;
        bestHeight = hit.point.y;
        point = hit.point;
        result = hit;
        gave = true;
    }
    return gave ? actor : nullptr;
}

int QUADTREEENTRY::CollectSphereContacts(const SPHERE3& sphere, int32_t mask, COLLISIONCONTACTLIST& contacts)
{
    SPHERE3 probe = sphere;
    if (colliders.size() >= 2 && actor) {
        OOBOX3 box = ActorBox();
        if (!COLLISIONTESTS::CheckSphere3OOBox3(&probe, &box, nullptr))
            return 0;
    }
    int added = 0;
    for (CPRIMITIVE3RESOURCE* c : colliders) {
        // Checked before each test, so the write below stays inside the array: a list already
        // holding 18 of its 20 takes two more at most.
        if (contacts.Full())
            break;
        if (!(c->collisionGroup & mask))
            continue;
        COLLISIONRESULT result;
        if (!COLLISIONTESTS::Collide(&result, &probe, c->GetPrimitive()))
            continue;
        // These fields are set after the test has filled the result, so the stored contact names
        // the collider it came from.
        result.word = 0;
        result.collider = c;
        contacts.results[contacts.count++] = result;
        ++added;
    }
    return added;
}

void QUADTREEENTRY::UpdateNavmeshObstacles()
{
    NAVOBSTACLESINK* sink = NAVOBSTACLESINK::s_instance;
    if (!sink || !actor)
        return;
    std::vector<NAVOBSTACLEBOX> boxes;
    std::vector<NAVOBSTACLECAPSULE> capsules;
    // The slots are walked again because the cached list leaves out the kColliderNotListed
    // colliders, which are wanted here.
    for (int slot = 0; slot < actor->GetResourceSlotCount(); ++slot) {
        auto* c = dynamic_cast<CPRIMITIVE3RESOURCE*>(SlotResource(*actor, slot));
        if (!c || !(c->collisionGroup & (0x40 | 0x80 | kColliderNotListed)) || !c->GetPrimitive())
            continue;
        CPRIMITIVE3* primitive = c->GetPrimitive();
        switch (primitive->GetType()) {
        case CPRIMITIVE3::kOOBox: boxes.push_back({*static_cast<OOBOX3*>(primitive), c->collisionGroup}); break;
        case CPRIMITIVE3::kCapsule: capsules.push_back({*static_cast<CAPSULE3*>(primitive), c->collisionGroup}); break;
        case CPRIMITIVE3::kSphere: {
            const auto* sphere = static_cast<const SPHERE3*>(primitive);
            NAVOBSTACLECAPSULE obstacle;
            // Equal end points make a capsule with no length, which covers exactly the sphere's
            // volume.
            obstacle.capsule.SetFromPoints(sphere->centre, sphere->centre, sphere->radius);
            obstacle.group = c->collisionGroup;
            capsules.push_back(obstacle);
            break;
        }
        default: break;
        }
    }
    // Called even when both lists are empty, so the sink hears of an actor that has no matching
    // colliders.
    sink->RegisterActorColliders(actor, boxes, capsules, (actor->GetActorFlags() & kActorFloor) != 0);
}

} // namespace vossik
