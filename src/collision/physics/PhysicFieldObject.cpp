// Mix-in of game actors that push bodies around them (projectiles with a force field). The owner
// keeps the fields up to date and appends itself to the physics manager's list.
#include "collision/physics/PhysicFieldObject.h"

#include "collision/physics/PhysicManager.h"

namespace vossik {

PHYSICFIELDOBJECT::~PHYSICFIELDOBJECT()
{
    if (registered)
        if (PHYSICMANAGER* manager = PHYSICMANAGER::Instance())
            manager->RemoveFieldObject(this);
}

VECTOR3 PHYSICFIELDOBJECT::ForceAt(const VECTOR3& p, float mass) const
{
    const VECTOR3 d(centre.x - p.x, centre.y - p.y, centre.z - p.z);
    const float dist = d.Length();
    if (!(dist > 0.0f && dist < outerRadius))
        return VECTOR3();
    const VECTOR3 u = VECTOR3::Scale(d, 1.0f / dist);
    float factor = 1.0f;
    if (falloff > 0.0f && dist > innerRadius) {
        factor = 1.0f - falloff * (dist - innerRadius);
        if (factor < 0.0f)
            factor = 0.0f;
    }
    switch (kind) {
    case kCenterAcceleration: return VECTOR3::Scale(u, mass * strength * factor);
    case kCenterForce: return VECTOR3::Scale(u, strength * factor);
    case kDirection: return VECTOR3::Scale(VECTOR3::Add(direction1, direction2), strength * factor);
    default: return VECTOR3();
    }
}

} // namespace vossik
