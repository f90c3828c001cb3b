#pragma once
#include <cstdint>

#include "math/Vector.h"

namespace vossik {

// Mix-in of game actors that push bodies around them (projectiles with a force field). The
// owner keeps the fields up to date and appends itself to the physics manager's list.
class PHYSICFIELDOBJECT {
public:
    enum KIND : int32_t { kCenterAcceleration = 0, kCenterForce = 1, kDirection = 2 };

    PHYSICFIELDOBJECT() = default;
    PHYSICFIELDOBJECT(const PHYSICFIELDOBJECT&) = delete;
    PHYSICFIELDOBJECT& operator=(const PHYSICFIELDOBJECT&) = delete;
    // Leaves the manager's list when registered there.
    virtual ~PHYSICFIELDOBJECT();

    // The force on a body of that mass at that position: none at the centre or beyond the outer
    // radius; full inside the inner radius, then weakening by falloff per unit of distance down to
    // none. The centre kinds pull towards the centre (the acceleration kind times the mass); the
    // direction kind pushes along the sum of its two directions.
    VECTOR3 ForceAt(const VECTOR3& bodyPosition, float mass) const;

    int32_t kind = kCenterAcceleration;
    VECTOR3 centre;
    VECTOR3 direction1;
    VECTOR3 direction2;
    float strength = 0.0f;
    bool registered = false;
    float outerRadius = 0.0f;
    float innerRadius = 0.0f;
    float falloff = 0.0f;
};

// A force field actor of the scene, as the physics manager sees it.
class PHYSICFIELDSOURCE {
public:
    virtual ~PHYSICFIELDSOURCE() = default;
    virtual VECTOR3 GetForceAt(const VECTOR3& point, float mass) const = 0;
};

} // namespace vossik
