// The beam's collision task: the segment tests run on the collision worker, writing the outcome
// the beam takes on the main thread.
#include "game/weapons/FusionBeamTask.h"

#include "Resources/system/AttachableResource.h"
#include "Scene/Actor.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshManager.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "game/common/GamePlay.h"
#include "game/common/SceneActor.h"
#include "game/weapons/Ammo.h"

namespace vossik {

namespace {

ACTOR* ResolveActor(const SAFEID& id)
{
    return SceneActor(id);
}

// A projectile none of whose copies has been placed yet sits at the origin; it is left alone.
bool Placed(ACTOR& actor)
{
    for (int i = 0; i < actor.GetResourceSlotCount(); ++i) {
        auto* copy = g_Resources ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(actor.GetResourceSlot(i)))
                                 : nullptr;
        if (copy && copy->position.x == 0.0f && copy->position.y == 0.0f)
            return false;
    }
    return true;
}

} // namespace

FusionBeamAsycTask::FusionBeamAsycTask(const SAFEID& beamId, int32_t mask) : beam(beamId), collisionMask(mask)
{
    m_results.reserve(kMaxColliderResults);
}

bool FusionBeamAsycTask::Excluded(const BEAMREQUEST& q, const SAFEID& owner) const
{
    // Only set handles exclude: an empty one would otherwise match every collider without owner.
    if (!owner.IsSet())
        return false;
    return owner == q.excluded1 || owner == q.locked || owner == q.excluded3;
}

void FusionBeamAsycTask::Run()
{
    if (!GamePlay())
        return;
    m_running.store(true, std::memory_order_relaxed);
    BEAMREQUEST& q = m_buffers[m_index];
    auto* meshes = g_Resources ? dynamic_cast<COLLISIONMESHMANAGER*>(g_Resources->FindManager("COLLISIONMESH")) : nullptr;
    CPRIMITIVE3MANAGER* colliders = CPRIMITIVE3MANAGER::Instance();
    const int32_t count = q.count < 0 ? 0 : (q.count > 2 ? 2 : q.count);
    for (int32_t i = 0; i < count; ++i) {
        BEAMSEGMENT& segment = q.segments[i];
        const VECTOR3 end = segment.point;
        float best = kFarDistance;
        bool hit = false;
        VECTOR3 nearest;
        // Meshes first: their query lowers best to its own distance value.
        if (meshes) {
            VECTOR3 point, normal;
            int face = -1;
            COLLISIONMESHRESOURCE* mesh = nullptr;
            if (meshes->CollideSegmentClosest(q.origin, end, collisionMask, point, &best, face, &mesh, normal)) {
                hit = true;
                nearest = point;
            }
        }
        m_results.clear();
        if (colliders)
            colliders->CollideSegment(end, q.origin, collisionMask, m_results, kMaxColliderResults, nullptr);
        for (const COLLISIONRESULT& r : m_results) {
            CPRIMITIVE3RESOURCE* c = r.collider;
            if (!c)
                continue;
            // A collider scaled to nothing is switched off.
            if (c->scale.x == 0.0f || c->scale.y == 0.0f || c->scale.z == 0.0f)
                continue;
            if (Excluded(q, c->ownerActor) || (c->collisionGroup & kGroupIgnored))
                continue;
            if (c->collisionGroup & kGroupBeamReactive) {
                if (ACTOR* owner = ResolveActor(c->ownerActor); owner && Placed(*owner))
                    if (auto* ammo = dynamic_cast<AMMO*>(owner))
                        ammo->AddBeamHit(end - q.origin, r.point, beam);
                continue;
            }
            // Squared distance against the same running best as the meshes' value.
            const float d = VECTOR3::DistanceSquared(q.origin, r.point);
            if (best > d) {
                hit = true;
                nearest = r.point;
                best = d;
            }
        }
        if (hit)
            segment.point = nearest;
        segment.hit = hit;
    }
    m_index = 1 - m_index;
    m_running.store(false, std::memory_order_relaxed);
}

} // namespace vossik
