// The game object's collision quadtree (made on the first insertion from the level's bounds,
// deleted with the level) and the registration of the level's platforms in the navigation mesh.
#include "core/interfaces/IScene.h"
#include "game/play/Verure.h"

#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "ai/NavMesh.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/QuadTree.h"
#include "collision/QuadTreeActor.h"
#include "core/base/ErrorLog.h"
#include "game/destructibles/Destructible.h"
#include "game/level/Level.h"
#include "game/level/Platform.h"
#include "collision/Capsule3.h"
#include "math/OOBox3.h"
#include "math/Primitive3.h"

#include <strings.h>

namespace vossik {

namespace {

// Collision groups a platform's collider needs to reach the navigation mesh.
constexpr int32_t kNavColliderGroups = 0x100c0;
// The most contacts one mesh entry gives a sphere test, and the count at which a touch walk stops.
constexpr int32_t kMeshContactsPerEntry = 20;
constexpr int32_t kTouchLimit = 19;

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

// The resource in an actor's slot: the copy in use when the slot names a template, else the copy itself.
RESOURCE* SlotResource(const ACTOR& actor, int slot)
{
    RESOURCES* registry = RESOURCES::Instance();
    const SAFEID id = actor.GetResourceSlot(slot);
    if (!registry)
        return nullptr;
    if (id.type == SAFEID_RESOURCEMASTER) {
        RESOURCEMASTER* master = registry->GetMasterById(id);
        return master ? master->firstInUse : nullptr;
    }
    return registry->GetCopyById(id);
}

// The mesh's triangles placed by the actor's scale, rotation and position; false before the mesh
// has loaded.
bool CopyPlacedMesh(const ACTOR& actor, const COLLISIONMESHRESOURCE& mesh, NAVSTATICMESH& out)
{
    const COLLISIONMESHMASTER* master = mesh.GetMaster();
    if (!master || !master->IsLoaded() || master->GetVertexCount() <= 0)
        return false;
    const int stride = master->VertexFloatCount() / master->GetVertexCount();
    if (stride < 3)
        return false;
    const QUATERNION& r = actor.GetAng();
    const VECTOR3 right = r.GetRight(), up = r.GetUp(), forward = r.GetForward();
    const VECTOR3& s = actor.GetScale();
    const float* v = master->Vertices();
    for (int i = 0; i < master->GetVertexCount(); ++i, v += stride) {
        const VECTOR3 p = actor.GetPos() + right * (v[0] * s.x) + up * (v[1] * s.y) + forward * (v[2] * s.z);
        out.verts.insert(out.verts.end(), {p.x, p.y, p.z});
    }
    out.indices.assign(master->FaceIndices(), master->FaceIndices() + 3 * master->GetFaceCount());
    out.group = uint32_t(master->GetCategoryGroup());
    return true;
}

// The actor of a quadtree entry, by handle; empty for an entry of another kind.
SAFEID EntryActorId(const QUADTREEENTRY& entry)
{
    auto* actor = dynamic_cast<ACTOR*>(entry.actor);
    return actor ? actor->id : SAFEID();
}

} // namespace

void VERURE::AddToQuadTree(QUADTREEENTRY& entry)
{
    // The tree covers the level's world box, as deep as the level asks; made on the first insertion.
    if (!quadTree.Root()) {
        if (LEVEL* level = LEVEL::Current()) {
            const BOUNDSBOX& box = level->GetQuadWorldBoundingBox();
            quadTree.SetLevel((box.min + box.max) * 0.5f, box.max - box.min, level->GetSceneLevels());
        }
    }
    quadTree.AddToQuadTree(entry);
}

bool VERURE::FindFloor(const VECTOR3& point, VECTOR3& out, float range)
{
    if (!quadTree.Root())
        return false;
    // A vertical segment from range above the point to range below it.
    const SEGMENT3 segment(VECTOR3(point.x, point.y + range, point.z), VECTOR3(point.x, point.y - range, point.z));
    return quadTree.FindFloor(segment, nullptr, out) != nullptr;
}

// The quadtree's answer for the segment from top down by depth; a tree without a root has none.
bool VERURE::FindFloorBelow(const VECTOR3& top, float depth, VECTOR3& out)
{
    const SEGMENT3 segment(top, top - VECTOR3(0.0f, depth, 0.0f));
    return quadTree.FindFloor(segment, nullptr, out) != nullptr;
}

// The characters' floor probe: the tree's own floor search, no actor excluded.
bool VERURE::FloorOnSegment(const SEGMENT3& segment, VECTOR3& point)
{
    return quadTree.FindFloor(segment, nullptr, point) != nullptr;
}

// The characters' sphere test: the contacts land in the tree's shared list.
const COLLISIONCONTACTLIST& VERURE::SphereContacts(const SPHERE3& sphere, int32_t mask)
{
    quadTree.SphereContacts(sphere, mask);
    return quadTree.Contacts();
}

// Each node the segment reaches runs the nearest-hit test over its own entries; the last node
// with a hit (in the walk's order, parents before their children) answers, with its hit.
QUADTREE* VERURE::FindFloorPoint(const VECTOR3& point, float up, float down, float& floorHeight, VECTOR3& out,
                                 float offset)
{
    floorHeight = point.y - offset;
    QUADTREE* root = quadTree.Root();
    if (!root)
        return nullptr;
    const SEGMENT3 segment(VECTOR3(point.x, point.y + up, point.z), VECTOR3(point.x, point.y - down, point.z));
    QuadTreeQueryState().segment = segment;
    QUADTREE* last = nullptr;
    QUADTREE* node = nullptr;
    QUADTREESEGMENTQUERY query;
    // A node's entries come together in the walk: its test ends where the next node's begin.
    auto close = [&] {
        if (node && query.actor) {
            last = node;
            out = query.point;
        }
    };
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, root); e; e = QuadTreeQueryNext(e)) {
        if (e->node != node) {
            close();
            node = e->node;
            query = QUADTREESEGMENTQUERY();
            query.segment = &segment;
        }
        e->SegmentNearest(query);
    }
    close();
    return last;
}

bool VERURE::FindGroundActor(const VECTOR3& point, float up, float down, float& floorHeight, VECTOR3& out,
                             float offset, ACTOR*& actor, float& distance)
{
    floorHeight = point.y - offset;
    actor = nullptr;
    QUADTREE* root = quadTree.Root();
    if (!root)
        return false;
    const SEGMENT3 segment(VECTOR3(point.x, point.y + up, point.z), VECTOR3(point.x, point.y - down, point.z));
    QuadTreeQueryState().segment = segment;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, root); e; e = QuadTreeQueryNext(e)) {
        if (!EntryActorId(*e).IsSet())
            continue;
        float best = -3.4028235e38f;
        VECTOR3 hit;
        COLLISIONRESULT result;
        if (!e->SegmentHighest(segment, best, hit, result, nullptr))
            continue;
        actor = dynamic_cast<ACTOR*>(e->actor);
        out = hit;
        distance = (segment.start - hit).Length();
        return true;
    }
    return false;
}

int32_t VERURE::CollideSphere(const VECTOR3& centre, float radius, std::vector<COLLISIONCONTACT>& list, bool floorOnly)
{
    QUADTREE* root = quadTree.Root();
    if (!root)
        return 0;
    SPHERE3 sphere(centre, radius);
    QuadTreeQueryState().sphere = sphere;
    int32_t added = 0;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySphere, root); e; e = QuadTreeQueryNext(e)) {
        QUADTREEACTOR* actor = e->actor;
        if (!actor || (floorOnly && !(actor->GetActorFlags() & kActorFloor)))
            continue;
        // Doors are left to their own colliders' contacts; an entry with nothing to test is passed over.
        if (strcasecmp(actor->GetActorTypeName(), kDoorActorType) == 0 || (!e->mesh && e->colliders.empty()))
            continue;
        const SAFEID other = EntryActorId(*e);
        if (e->mesh) {
            MESHCONTACT contacts[kMeshContactsPerEntry];
            int count = 0;
            e->mesh->CollideSphere(sphere, contacts, count, kMeshContactsPerEntry);
            for (int i = 0; i < count; ++i, ++added)
                // The normals turned to point away from the entry, toward the sphere.
                list.push_back({other, contacts[i].normal * -1.0f, contacts[i].depth, contacts[i].point});
        }
        COLLISIONCONTACTLIST hits;
        e->CollectSphereContacts(sphere, -1, hits);
        for (int i = 0; i < hits.count; ++i, ++added)
            list.push_back({other, hits.results[i].normal * -1.0f, hits.results[i].depth, hits.results[i].point});
    }
    return added;
}

// The nearest hit along the segment among the quadtree's entries: every entry the segment's
// cells hold is tested and the query keeps the closest; point and normal are set only on a hit.
bool VERURE::SegmentHitsQuadTree(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal)
{
    QUADTREE* root = quadTree.Root();
    if (!root)
        return false;
    const SEGMENT3 segment(start, end);
    QUADTREESEGMENTQUERY query;
    query.segment = &segment;
    QuadTreeQueryState().segment = segment;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, root); e; e = QuadTreeQueryNext(e))
        e->SegmentNearest(query);
    if (!query.actor)
        return false;
    point = query.point;
    normal = query.normal;
    return true;
}

bool VERURE::SphereTouchesQuadTree(const VECTOR3& centre, float radius, uint32_t flags)
{
    QUADTREE* root = quadTree.Root();
    if (!root)
        return false;
    SPHERE3 sphere(centre, radius);
    QuadTreeQueryState().sphere = sphere;
    int32_t sum = 0;
    // The walk stops once enough contacts are found: only whether any exists matters.
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySphere, root); e && sum <= kTouchLimit;
         e = QuadTreeQueryNext(e)) {
        COLLISIONCONTACTLIST hits;
        sum += e->CollectSphereContacts(sphere, int32_t(flags), hits);
    }
    return sum > 0;
}

// True when the segment hits any collider of the groups in flags.
bool VERURE::SegmentTouchesQuadTree(const VECTOR3& start, const VECTOR3& end, uint32_t flags)
{
    if (!quadTree.Root())
        return false;
    const SEGMENT3 segment(start, end);
    return quadTree.RayHits(segment, flags);
}

bool VERURE::RebuildQuadTree()
{
    QUADTREE* root = quadTree.Root();
    if (!root)
        return false;
    // Every entry collected, the tree freed and built again from the level's present box and depth.
    std::vector<QUADTREEENTRY*> entries;
    std::vector<QUADTREE*> nodes{root};
    while (!nodes.empty()) {
        QUADTREE* node = nodes.back();
        nodes.pop_back();
        for (QUADTREEENTRY* e = node->FirstEntry(); e; e = e->next)
            entries.push_back(e);
        for (int i = 0; i < 4; ++i)
            if (node->Child(i))
                nodes.push_back(node->Child(i));
    }
    quadTree.Free();
    for (QUADTREEENTRY* e : entries)
        AddToQuadTree(*e);
    return true;
}

// Made at the end of a level's load, after the map was read and before the fighters are placed.
bool VERURE::CreateNavMeshIfMissing()
{
    SCENE* scene = Scene();
    // A level without a navigation mesh actor gets one; its platforms register before it loads or
    // builds, so a built mesh has them.
    if (!NAVMESH::Current() && scene)
        if (auto* nav = dynamic_cast<NAVMESH*>(scene->CreateActorByTypeName("NAVMESH"))) {
            nav->SetName("__navmesh");
            nav->OnCreate();
            nav->SetActive(true);
        }
    RegisterSCollidersInNavmesh();
    if (NAVMESH* nav = NAVMESH::Current())
        nav->LoadOrBuild();
    return true;
}

// Hands every platform's colliders and meshes to the navigation mesh: a static one's as fixed
// geometry, a dynamic one's (and a destructible's) as obstacles that may move later.
void VERURE::RegisterSCollidersInNavmesh()
{
    SCENE* scene = Scene();
    NAVMESH* nav = NAVMESH::Current();
    if (!scene || !nav)
        return;
    for (ACTOR* actor = scene->Actors().First(); actor; actor = scene->Actors().Next(actor)) {
        auto* platform = dynamic_cast<PLATFORM*>(actor);
        auto* destructible = dynamic_cast<DESTRUCTIBLE*>(actor);
        if (!platform && !(destructible && destructible->GetCanBePlatform()))
            continue;
        // 1. Dynamic or static.
        const bool dynamic = !platform || platform->GetMyType() == PLATFORM_DYNAMIC;
        const bool floor = (actor->actorFlags & kActorFloor) != 0;
        // 2. Colliders of an inactive actor count while it registers. A copy lets go of an
        // owner that is not active, so the actor reads as active (without its activation) until
        // they are released again.
        std::vector<int> activated;
        const bool asleep = !actor->IsActive();
        if (asleep) {
            actor->active = true;
            for (int slot = 0; slot < actor->GetResourceSlotCount(); ++slot)
                if (actor->GetResourceSlot(slot).type == SAFEID_RESOURCEMASTER) {
                    actor->ActivateResource(slot);
                    activated.push_back(slot);
                }
        }
        // 3. Each collider or mesh.
        std::vector<NAVOBSTACLEBOX> boxes;
        std::vector<NAVOBSTACLECAPSULE> capsules;
        for (int slot = 0; slot < actor->GetResourceSlotCount(); ++slot) {
            RESOURCE* resource = SlotResource(*actor, slot);
            if (auto* mesh = dynamic_cast<COLLISIONMESHRESOURCE*>(resource)) {
                if (dynamic) {
                    ERRORLOG::LogError("Can't register collision mesh in actor %s. The navmesh system doesn't support "
                                       "registering collision meshes in dynamic platforms or destructibles",
                                       actor->GetName() ? actor->GetName() : "");
                    continue;
                }
                NAVSTATICMESH copy;
                if (CopyPlacedMesh(*actor, *mesh, copy)) {
                    copy.walkable = floor;
                    nav->AddStaticCollisionMesh(std::move(copy));
                }
                continue;
            }
            auto* c = dynamic_cast<CPRIMITIVE3RESOURCE*>(resource);
            if (!c || !(c->collisionGroup & kNavColliderGroups) || !c->GetPrimitive())
                continue;
            // A static collider is placed by the step after its activation; one activated just
            // now, or during loading, has not had that step yet and would read as a box at the origin.
            if (c->staticCountdown > 0)
                c->Step();
            CPRIMITIVE3* primitive = c->GetPrimitive();
            switch (primitive->GetType()) {
            case CPRIMITIVE3::kSphere: {
                if (!dynamic) {
                    ERRORLOG::LogError("Navmesh doesn't support spheres on static objects yet");
                    break;
                }
                const auto* sphere = static_cast<const SPHERE3*>(primitive);
                NAVOBSTACLECAPSULE obstacle;
                obstacle.capsule.SetFromPoints(sphere->centre, sphere->centre, sphere->radius);
                obstacle.group = c->collisionGroup;
                capsules.push_back(obstacle);
                break;
            }
            case CPRIMITIVE3::kOOBox:
                if (dynamic)
                    boxes.push_back({*static_cast<OOBOX3*>(primitive), c->collisionGroup});
                else
                    nav->AddStaticBox(*static_cast<OOBOX3*>(primitive), uint32_t(c->collisionGroup), floor);
                break;
            case CPRIMITIVE3::kCapsule:
                if (!dynamic) {
                    ERRORLOG::LogError("Navmesh doesn't support capsules on static objects yet");
                    break;
                }
                capsules.push_back({*static_cast<CAPSULE3*>(primitive), c->collisionGroup});
                break;
            default:
                break;
            }
        }
        // 4. A dynamic actor's obstacles.
        if (dynamic)
            nav->RegisterActorColliders(actor, boxes, capsules, floor);
        for (int slot : activated)
            actor->DeactivateResource(slot);
        if (asleep)
            actor->active = false;
    }
}

} // namespace vossik
