#pragma once
#include <memory>

#include "math/Primitive3.h"
#include "math/Quaternion.h"

namespace vossik {

class OOBOX3;
struct SPHERE3;
struct COLLISIONRESULT;

// Game code's answer for a custom collider's tests; the engine installs none.
class CUSTOMCOLLIDERCALLBACK {
public:
    virtual ~CUSTOMCOLLIDERCALLBACK() = default;
    virtual bool CollideSphere(const SPHERE3& sphere, COLLISIONRESULT* result) = 0;
    virtual bool CollideBox(OOBOX3& box, COLLISIONRESULT* result) = 0;
};

// A shape whose tests against spheres and boxes are answered by its callback, which it owns.
struct CUSTOMCOLLIDER : CPRIMITIVE3 {
    std::unique_ptr<CUSTOMCOLLIDERCALLBACK> callback;
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 size;

    CUSTOMCOLLIDER() = default;
    explicit CUSTOMCOLLIDER(std::unique_ptr<CUSTOMCOLLIDERCALLBACK> cb) : callback(std::move(cb)) {}

    void Set(const VECTOR3& p, const VECTOR3& s, const QUATERNION& r) override
    {
        position = p;
        rotation = r;
        size = s;
    }
    int GetType() const override { return kCustomCollider; }
};

} // namespace vossik
