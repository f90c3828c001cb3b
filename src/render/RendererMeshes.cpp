// The renderer's frame steps for decals and mesh templates.
#include "render/Renderer.h"

#include "render/DecalManager.h"
#include "render/MeshManager.h"

namespace vossik {

void RENDERER::UpdateDecals(int32_t passMask)
{
    if (DECALMANAGER* decals = DECALMANAGER::Find())
        decals->UpdateDecalsFor(GetActiveRenderCamera(), passMask);
}

void RENDERER::UpdateMeshes(int32_t passMask)
{
    if (MESHMANAGER* meshes = MESHMANAGER::Find())
        meshes->UpdateMeshes(passMask);
}

} // namespace vossik
