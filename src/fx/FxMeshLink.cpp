// What the kinds that draw through mesh templates share: the material a template holds while it has
// copies, and each copy's mesh instance.
#include "fx/FxMeshLink.h"

#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "render/meshes/MeshMaster.h"
#include "render/shaders/ShaderMaster.h"

namespace vossik {

// The id of the material of a name, or an empty id.
SAFEID FindMaterialId(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* materials = registry ? registry->FindManager("SHADER") : nullptr;
    return materials ? materials->GetMasterId(name) : SAFEID();
}

// Takes a reference on the material for a template: the template waits for the material's
// loader before it counts as loaded. False when the id names no material.
bool AcquireFxMaterial(const SAFEID& material, RESOURCEMASTER& owner, BGLOADERMASTER& loader)
{
    RESOURCES* registry = RESOURCES::Instance();
    auto* shader = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(material)) : nullptr;
    if (!shader)
        return false;
    SHADERMASTER::AcquireById(material);
    // The template is ready once its material is.
    owner.MarkLoading();
    loader.AddDependency(shader->GetLoader());
    loader.QueueBgLoading();
    return true;
}

// Gives the reference back when one was taken.
void ReleaseFxMaterial(const SAFEID& material, bool& acquired)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || !dynamic_cast<SHADERMASTER*>(registry->GetMasterById(material)))
        return;
    if (acquired)
        SHADERMASTER::ReleaseById(material);
    acquired = false;
}

// A mesh instance of a mesh template; anything else the id gives is released again.
MESHRESOURCE* TakeFxMesh(const SAFEID& meshMaster)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCE* made = registry && meshMaster.IsSet() ? registry->GetResourceById(meshMaster) : nullptr;
    auto* mesh = dynamic_cast<MESHRESOURCE*>(made);
    if (made && !mesh)
        made->Release();
    return mesh;
}

// Activates a mesh instance and registers it when it has no id yet.
void StartFxMesh(MESHRESOURCE& mesh)
{
    if (mesh.Active())
        return;
    mesh.SetActive(true);
    RESOURCES* registry = RESOURCES::Instance();
    if (!mesh.id.IsSet() && registry)
        registry->RegisterCopy(&mesh);
}

// The live mesh instance of an id, or null.
MESHRESOURCE* ResolveFxMesh(const SAFEID& mesh)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && mesh.IsSet() ? dynamic_cast<MESHRESOURCE*>(registry->GetCopyById(mesh)) : nullptr;
}

// Releases the mesh instance and forgets its id.
void ReleaseFxMesh(SAFEID& mesh)
{
    if (MESHRESOURCE* instance = ResolveFxMesh(mesh))
        instance->Release();
    mesh.Reset();
}

} // namespace vossik
