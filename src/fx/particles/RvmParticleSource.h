#pragma once
#include "fx/particles/ParticleSource.h"

namespace vossik {

class RESOURCE;
class RenderVertexModelRESOURCE;

// A static mesh instance as a particle source: its template's vertices (read through
// RenderVertexModelMASTER::FillBufferWithVertexData), carried into the instance's parent space.
// Borrows the instance for the length of one emission. Main thread.
class RVMPARTICLESOURCE : public PARTICLESOURCE {
public:
    explicit RVMPARTICLESOURCE(RenderVertexModelRESOURCE* model) : m_model(model) {}
    int GetVertexCount() override;
    // Positions the template cannot give (a vertex format without texture coordinates to
    // emit from) stay at the origin.
    int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) override;
    VECTOR3 SourceToParent(const VECTOR3& point) const override;

private:
    RenderVertexModelRESOURCE* m_model;
};

// The static mesh's way to an emitter (g_RvmEmitHook): -1 when the resource is not a particle
// emitter, else whether its EmitFrom answered true.
int EmitFromStaticMesh(RESOURCE* emitter, RenderVertexModelRESOURCE* source);

} // namespace vossik
