// The mesh-template kind ("MESH"): templates made on demand per material, z-sort key, pass mask and
// suffix, unloaded three seconds of real time after their last copy went out of use.
#include "render/meshes/MeshManager.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/App.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderMaster.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>

namespace vossik {

MESHMANAGER* MESHMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<MESHMANAGER*>(registry->FindManager("MESH")) : nullptr;
}

// The name joins the four, so equal arguments always find the same template.
SAFEID MESHMANAGER::GetMeshMaster(const SAFEID& material, int32_t z, int32_t passMask, const char* suffix)
{
    RESOURCES* registry = RESOURCES::Instance();
    auto* shader = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(material)) : nullptr;
    if (!shader) {
        ERRORLOG::LogError("Error - no shader to build mesh!");
        return SAFEID();
    }
    if (passMask <= 0)
        passMask = int32_t(shader->GetDefaultPassMask());
    char name[512];
    std::snprintf(name, sizeof name, "%s_%d_%d_%s", shader->ShortName(), z, passMask, suffix ? suffix : "");
    auto* mesh = dynamic_cast<MESHMASTER*>(GetMaster(name));
    if (!mesh) {
        ERRORLOG::LogError("no master for mesh %s", name);
        return SAFEID();
    }
    mesh->renderMask = uint32_t(passMask);
    mesh->SetMaterial(material);
    mesh->ChangeMeshZSort(z);
    return mesh->id;
}

void MESHMANAGER::Update()
{
    UpdateWithStep(KernelClock().realStep);
}

// Unloading frees device buffers, hence nothing while the device is lost.
void MESHMANAGER::UpdateWithStep(float realStep)
{
    VSK_ASSERT(OnMainThread(), "mesh templates aged off the main thread");
    RENDERER* r = dynamic_cast<RENDERER*>(g_Renderer);
    if (r && r->IsDeviceLost())
        return;
    RESOURCEMANAGER::Update();
    for (RESOURCEMASTER *m = firstMaster, *next = nullptr; m; m = next) {
        next = m->nextMaster;
        auto* mesh = dynamic_cast<MESHMASTER*>(m);
        if (!mesh || mesh->copiesInUse != 0)
            continue;
        mesh->idleTime += realStep;
        if (mesh->idleTime > MESHMASTER::kUnloadIdleSeconds)
            UnloadMasterById(mesh->id);
    }
}

void MESHMANAGER::UpdateMeshes(int32_t passMask)
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster) {
        auto* mesh = dynamic_cast<MESHMASTER*>(m);
        if (!mesh || mesh->copiesInUse <= 0 || (mesh->renderMask & uint32_t(passMask)) == 0)
            continue;
        if (mesh->NeedsRebuild(MESHMASTER::NextSlot(mesh->CurrentSlot())))
            mesh->RebuildMesh();
        else
            mesh->UpdateVertices(false);
    }
}

// All are made in code, so none is lost for good.
void MESHMANAGER::RemoveCodeBuiltMeshes()
{
    RESOURCES* registry = RESOURCES::Instance();
    for (RESOURCEMASTER *m = firstMaster, *next = nullptr; m; m = next) {
        next = m->nextMaster;
        if (m->copiesInUse == 0 && (!registry || registry->GetMasterById(m->id) == m))
            UnloadMaster(m);
    }
}

} // namespace vossik
