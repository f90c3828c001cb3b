// What the kinds that draw through mesh templates share: the material a template holds while it has
// copies, and each copy's mesh instance.
#include "fx/meshes/FxMeshLink.h"

#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "render/meshes/MeshMaster.h"
#include "render/shaders/ShaderMaster.h"

namespace vossik {

// Links effect templates and their copies to materials and meshes through registry ids, looked up
// again on each call, so a missing registry or a stale id ends in a null result or an early
// return. A template finds its material by name and takes a use of it. A copy then takes a mesh,
// fills it, starts it and keeps only its id for later lookups and the release.
SAFEID FindMaterialId(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* materials = registry ? registry->FindManager("SHADER") : nullptr;
    return materials ? materials->GetMasterId(name) : SAFEID();
}

bool AcquireFxMaterial(const SAFEID& material, RESOURCEMASTER& owner, BGLOADERMASTER& loader)
{
    RESOURCES* registry = RESOURCES::Instance();
    auto* shader = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(material)) : nullptr;
    if (!shader)
        return false;
    SHADERMASTER::AcquireById(material);
    // The template is ready once its material is.
    owner.MarkLoading();
    // Added before the load is queued, so the queued load already has the material to wait for.
    loader.AddDependency(shader->GetLoader());
    loader.QueueBgLoading();
    return true;
}

void ReleaseFxMaterial(const SAFEID& material, bool& acquired)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || !dynamic_cast<SHADERMASTER*>(registry->GetMasterById(material)))
        return;
    // A template may call this after a failed acquire; the flag keeps it from giving back a use it
    // never took.
    if (acquired)
        SHADERMASTER::ReleaseById(material);
    acquired = false;
}

MESHRESOURCE* TakeFxMesh(const SAFEID& meshMaster)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCE* made = registry && meshMaster.IsSet() ? registry->GetResourceById(meshMaster) : nullptr;
    auto* mesh = dynamic_cast<MESHRESOURCE*>(made);
    // The failed cast leaves this pointer as the only way to give the unwanted copy back.
    if (made && !mesh)
        made->Release();
    return mesh;
}

void StartFxMesh(MESHRESOURCE& mesh)
{
    if (mesh.Active())
        return;
    mesh.SetActive(true);
    RESOURCES* registry = RESOURCES::Instance();
    // Callers store the mesh's id after this call, since a null id would never resolve again.
    if (!mesh.id.IsSet() && registry)
        registry->RegisterCopy(&mesh);
}

MESHRESOURCE* ResolveFxMesh(const SAFEID& mesh)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && mesh.IsSet() ? dynamic_cast<MESHRESOURCE*>(registry->GetCopyById(mesh)) : nullptr;
}

void ReleaseFxMesh(SAFEID& mesh)
{
    if (MESHRESOURCE* instance = ResolveFxMesh(mesh))
        instance->Release();
    // With the id cleared, a repeated release does nothing, so mesh creation can begin with one.
    mesh.Reset();
}

} // namespace vossik
