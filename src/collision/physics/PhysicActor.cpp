// What the physics layer reads and writes of an actor. The scene's actors implement it; the physics
// manager finds them by handle through PHYSICMANAGER::s_resolveActor.
#include "collision/physics/PhysicActor.h"

#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "math/Matrix4.h"

namespace vossik {

VECTOR3 PHYSICACTOR::LocalToWorld(const VECTOR3& point) const
{
    const VECTOR3 scale = GetPhysicScale();
    MATRIX4 m;
    GetPhysicRotation().GetMatrix(m);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, VECTOR3(point.x * scale.x, point.y * scale.y, point.z * scale.z), m);
    out.AddInPlace(GetPhysicPosition());
    return out;
}

const CPRIMITIVE3* PHYSICACTOR::GetSlotCollider(int slot, int32_t& group, int32_t& mask) const
{
    auto* collider = dynamic_cast<CPRIMITIVE3RESOURCE*>(GetSlotResource(slot));
    if (!collider)
        return nullptr;
    group = collider->collisionGroup;
    mask = collider->collisionMask;
    return collider->GetPrimitive();
}

const COLLISIONMESHMASTER* PHYSICACTOR::GetSlotCollisionMesh(int slot) const
{
    auto* mesh = dynamic_cast<COLLISIONMESHRESOURCE*>(GetSlotResource(slot));
    COLLISIONMESHMASTER* master = mesh ? mesh->GetMaster() : nullptr;
    return master && master->IsLoaded() ? master : nullptr;
}

} // namespace vossik
