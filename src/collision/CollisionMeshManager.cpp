// The collision-mesh kind ("QCOM"): its templates, and the nearest segment hit over the placed
// (active) meshes, in the order they were activated.
#include "collision/CollisionMeshManager.h"

#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

RESOURCEMASTER* COLLISIONMESHMANAGER::CreateMaster(const char* name)
{
    return new COLLISIONMESHMASTER(name, this);
}

int32_t COLLISIONMESHMANAGER::GetTypeId() const
{
    return runner::COLLISIONMESHMASTER.id;
}

// The outputs are written only when a hit is accepted, so on false they keep the caller's values;
// distance and mesh may be null.
bool COLLISIONMESHMANAGER::CollideSegmentClosest(const VECTOR3& start, const VECTOR3& end, int32_t mask,
                                                 VECTOR3& point, float* distance, int& face,
                                                 COLLISIONMESHRESOURCE** mesh, VECTOR3& normal) const
{
    float best = 1.0e8f;
    bool any = false;
    for (RESOURCE* active = firstActive; active; active = active->nextActive) {
        auto* resource = static_cast<COLLISIONMESHRESOURCE*>(active);
        const COLLISIONMESHMASTER* master = resource->GetMaster();
        // One shared bit is enough, and a zero mask matches no mesh. Testing this first spares the
        // tree walk.
        if (!master || !(master->GetCategoryGroup() & mask)) continue;
        VECTOR3 p, n;
        float d = 0.0f;
        int f = 0;
        // With an early-out of 0, a mesh's walk stops early only for a hit at the start point
        // itself.
        if (!resource->CollideSegment(start, end, p, n, &d, f, 0)) continue;
        // A tie keeps the mesh met earlier: distances 5, 3, 3 select the second.
        if (any && !(d < best)) continue;
        any = true;
        best = d;
        point = p;
        normal = n;
        face = f;
        if (distance) *distance = d;
        if (mesh) *mesh = resource;
    }
    return any;
}

} // namespace vossik
