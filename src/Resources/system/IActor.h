#pragma once
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class RESOURCE;

// What the resource layer reads of an actor and asks of it: its placement, opacity, z-sort,
// light mask and active flag, and the mark that its bounding box must be recomputed. The
// scene's actors implement it; copies attached to an actor follow it through this.
class IACTOR {
public:
    virtual ~IACTOR() = default;

    virtual const VECTOR3& GetPos() const = 0;
    virtual const QUATERNION& GetRotation() const = 0;
    virtual const VECTOR3& GetScale() const = 0;
    virtual float GetOpacity() const = 0;
    virtual int32_t GetZSort() const = 0;
    virtual int32_t GetLightMask() const = 0;
    virtual bool IsActive() const = 0;
    // Asks for the bounding box to be recomputed before it is next read.
    virtual void MarkBoundingBoxDirty() = 0;
    // A timeline track of an instance hanging on the actor ended, stopped or was aborted.
    virtual void OnResourceEvent(RESOURCE* instance, int32_t trackKey, int32_t trackId) {}

    // Scaled by the actor's scale, rotated by its rotation, moved by its position.
    VECTOR3 LocalToWorld(const VECTOR3& point) const;
};

// The rotation of a point by an orientation (row vectors: p x M).
VECTOR3 RotatePoint(const VECTOR3& point, const QUATERNION& rotation);

} // namespace vossik
