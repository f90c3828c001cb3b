#pragma once
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// The owner of queued behaviours (moves, rotations, scales, fades): the values they drive are
// read and written through these accessors. The behaviours themselves and their queue belong
// to the scene layer; an owner empties its queue when it goes.
class BEHAVIOR2OBJECT {
public:
    virtual ~BEHAVIOR2OBJECT() = default;

    virtual VECTOR3 GetBehaviorPosition() const = 0;
    virtual void SetBehaviorPosition(const VECTOR3& position) = 0;
    virtual QUATERNION GetBehaviorRotation() const = 0;
    virtual void SetBehaviorRotation(const QUATERNION& rotation) = 0;
    virtual VECTOR3 GetBehaviorScale() const = 0;
    virtual void SetBehaviorScale(const VECTOR3& scale) = 0;
    virtual float GetBehaviorOpacity() const = 0;
    virtual void SetBehaviorOpacity(float opacity) = 0;
    virtual int32_t GetBehaviorZSort() const = 0;
    virtual void SetBehaviorZSort(int32_t zSort) = 0;

    // Drops every queued behaviour; the scene layer's queue does the work.
    virtual void ClearBehaviors() {}
};

} // namespace vossik
