#pragma once
#include <cstdint>

#include "math/Vector.h"

namespace vossik {

class CPRIMITIVE3RESOURCE;

// One answer of a pair test or collider query. Tests only OR flag bits in: a caller that reuses
// a result clears the flags itself.
struct COLLISIONRESULT {
    enum : uint8_t { kNormal = 1, kDepth = 2, kPoint = 4 };

    VECTOR3 normal;
    float depth = 0.0f;
    VECTOR3 point;
    uint8_t flags = 0;
    int32_t word = 0;                          // set to 0 by the collider queries
    CPRIMITIVE3RESOURCE* collider = nullptr;   // the collider a query found

    void Clear() { flags = 0; }
};

// self's mask meets other's group and the two primitives touch.
struct COLLISIONPAIR {
    CPRIMITIVE3RESOURCE* self = nullptr;
    CPRIMITIVE3RESOURCE* other = nullptr;
};

} // namespace vossik
