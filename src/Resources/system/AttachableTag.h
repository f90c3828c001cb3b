#pragma once
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

// A named attachment point of a resource (a bone or a marker of a model), as GetTag hands it
// out: its world orientation, scale and the mapping of points in its space to the world. The
// copy that asked for it owns and deletes it.
class ATTACHABLETAG {
public:
    virtual ~ATTACHABLETAG() = default;
    virtual QUATERNION GetWorldRotation() const = 0;
    virtual VECTOR3 GetWorldScale() const = 0;
    virtual VECTOR3 TransformToWorld(const VECTOR3& point) const = 0;
    VECTOR3 GetWorldPosition() const { return TransformToWorld(VECTOR3()); }
};

} // namespace vossik
