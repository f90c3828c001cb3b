#pragma once
#include "Resources/Resource.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

// The base of copies placed in the world (effects, models, lights): world position, rotation,
// scale, opacity, a kind-specific value and the z-sort. Owners, offsets and bounding boxes come
// with the attachment layer.
class ATTACHABLERESOURCE : public RESOURCE {
public:
    using RESOURCE::RESOURCE;

    virtual void SetPosition(const VECTOR3& p) { position = p; }
    virtual void SetScale(const VECTOR3& s) { scale = s; }
    virtual void SetRotation(const QUATERNION& r) { rotation = r; }
    virtual void SetOpacity(float o) { opacity = o; }
    virtual void SetSpecific(float v) { specific = v; }
    virtual void SetZSort(int32_t z) { zSort = z; }

    VECTOR3 position;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    QUATERNION rotation;
    float opacity = 1.0f;
    float specific = 0.0f;
    int32_t zSort = 0;
};

} // namespace vossik
