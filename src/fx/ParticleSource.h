#pragma once
#include "math/Vector.h"

namespace vossik {

// What a particle emitter can emit from: a model's current vertex positions, in the model's own
// space, and the carry of a point from that space into the model's parent's.
class PARTICLESOURCE {
public:
    virtual ~PARTICLESOURCE() = default;
    virtual int GetVertexCount() = 0;
    // Up to `capacity` positions (and texture coordinates when `uvs` is not null); the count written.
    virtual int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) = 0;
    virtual VECTOR3 SourceToParent(const VECTOR3& point) const = 0;
};

// A copy that emits particles from a source. A source without vertices emits nothing and
// counts as success.
class PARTICLEEMITTING {
public:
    virtual ~PARTICLEEMITTING() = default;
    virtual bool EmitFrom(PARTICLESOURCE* source) = 0;
};

} // namespace vossik
