// A static mesh instance as a particle source: its template's vertices (read through
// RenderVertexModelMASTER::FillBufferWithVertexData), carried into the instance's parent space.
#include "fx/particles/RvmParticleSource.h"

#include "Resources/system/ResourceMaster.h"
#include "core/objects/RunnerRegistry.h"
#include "render/meshes/RenderVertexModel.h"

#include <algorithm>

namespace vossik {

// The vertex count of the static mesh's template.
int RVMPARTICLESOURCE::GetVertexCount() { return m_model ? m_model->Template()->GetVertexCount() : 0; }

int RVMPARTICLESOURCE::GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity)
{
    const int count = std::min(capacity, GetVertexCount());
    if (count <= 0 || !positions)
        return 0;
    std::fill(positions, positions + count, VECTOR3());
    if (uvs)
        std::fill(uvs, uvs + count, VECTOR2());
    m_model->Template()->FillBufferWithVertexData(positions, count, uvs);
    return count;
}

// Carries a point of the mesh into its parent's space.
VECTOR3 RVMPARTICLESOURCE::SourceToParent(const VECTOR3& point) const
{
    return m_model ? m_model->LocalToParent(point) : point;
}

int EmitFromStaticMesh(RESOURCE* emitter, RenderVertexModelRESOURCE* source)
{
    auto* emitting = dynamic_cast<PARTICLEEMITTING*>(emitter);
    const bool emitterKind =
        emitter && emitter->master && IsKindOf(emitter->master->GetTypeId(), runner::PARTICLEEMITTERMASTER.id);
    if (!emitting || !emitterKind)
        return -1;
    RVMPARTICLESOURCE points(source);
    return emitting->EmitFrom(&points) ? 1 : 0;
}

} // namespace vossik
