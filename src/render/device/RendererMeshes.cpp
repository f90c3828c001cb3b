// The renderer's frame steps for decals and mesh templates.
#include "render/device/Renderer.h"

#include "render/meshes/DecalManager.h"
#include "render/meshes/MeshManager.h"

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
