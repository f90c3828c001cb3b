#pragma once
#include "math/Vector.h"

#include <cstdint>
#include <memory>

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

class RESOURCE;

// What a skinned model offers an emitter: new arrays of its skinned mesh's current vertex
// positions and texture coordinates (zeroed first, asked for when uvs is not null) and their
// count. Skinned models (the kind "BONEDMODEL") implement it above the effects.
class SKINNEDVERTEXSOURCE {
public:
    virtual ~SKINNEDVERTEXSOURCE() = default;
    virtual void GetVertexPositions(std::unique_ptr<VECTOR3[]>& positions, std::unique_ptr<VECTOR2[]>* uvs,
                                    int32_t& count) = 0;
};

// Whether a resource is a skinned model that can give its vertices: its manager is the
// registry's skinned-model kind and it offers them.
SKINNEDVERTEXSOURCE* AsSkinnedSource(RESOURCE* resource);

} // namespace vossik
