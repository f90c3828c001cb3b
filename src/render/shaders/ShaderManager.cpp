// The material kind ("SHADER", tag "SHDR"): makes plain materials, the fallback material "default"
// after its templates load, and can prepare every material again.
#include "render/shaders/ShaderManager.h"

#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"

namespace vossik {

// Looks up and makes materials through the manager registered as "SHADER", so a derived kind's
// CreateMaster decides the class that is built. Each new material joins the kind's list before its
// settings are applied. FindOrCreate leaves locking to its caller, and the refresh walks that same
// list.
std::mutex& SHADERMANAGER::LookupLock()
{
    static std::mutex lock;
    return lock;
}

SHADERMANAGER* SHADERMANAGER::Instance()
{
    // The cast also gives null when the registered manager is not a SHADERMANAGER.
    return g_Resources ? dynamic_cast<SHADERMANAGER*>(g_Resources->FindManager("SHADER")) : nullptr;
}

SHADERMASTER* SHADERMANAGER::FindOrCreate(const char* name, bool lighting)
{
    SHADERMANAGER* kind = Instance();
    if (!kind || !name || !*name)
        return nullptr;
    // FindMaster, not GetMaster: the kind would make a bare material on demand.
    if (auto* found = dynamic_cast<SHADERMASTER*>(kind->FindMaster(name)))
        return found;
    auto* made = static_cast<SHADERMASTER*>(kind->CreateMaster(name));
    kind->AddMaster(made);
    // Type goes first because changing it drops the per-type blocks.
    made->SetType(SHADERMASTER::TYPE_MULTILAYER);
    made->SetLighting(lighting);
    made->SetCulling(SHADERMASTER::CULL_COUNTERCLOCK);
    made->OnCreate();
    return made;
}

void SHADERMANAGER::CreateDefaultMaterial()
{
    // An existing "default" keeps its own settings, so repeated calls change nothing.
    if (FindMaster("default"))
        return;
    auto* material = dynamic_cast<SHADERMASTER*>(CreateMaster("default"));
    if (!material) {
        ERRORLOG::LogError("could not create default shader!");
        return;
    }
    AddMaster(material);
    const RGB white(255, 255, 255), black(0, 0, 0);
    material->SetLighting(false);
    material->SetCulling(SHADERMASTER::CULL_NONE);
    material->SetRenderLines(true);
    material->SetGridRows(1);
    material->SetGridCols(1);
    material->SetRenderPassesFlags(1);
    material->SetNoRenderPassesFlags(0);
    material->SetFiltering(FILTER_NONE);
    material->SetZWrite(true);
    material->SetZTest(true);
    material->SetShadowTest(false);
    material->SetAlphaTest(1);
    material->SetFog(false);
    material->SetBlend(SHADERMASTER::BLEND_BLEND);
    material->SetDiffuseColor(white);
    // Opacity starts out true only at exactly 255, and BLEND_BLEND does not clear it later.
    material->SetDiffuseAlpha(255);
    material->SetAmbientColor(white);
    material->SetSpecularColor(black);
    material->SetEmissiveColor(black);
    material->SetSpecularPowerValue(0);
    material->SetBloomFactor(0);
    // Layer count, blend, source, UV and flip setters write only to a composite material; no type
    // is set here, so they rely on the one it starts with.
    material->SetLayers(1);
    material->SetLayersUVAddress(0, 0);
    material->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
    material->SetLayersSource(0, SHADERMASTER::SOURCE_DIFFUSE);
    material->SetLayersUVEffect(0, SHADERMASTER::UV_NONE);
    material->SetLayersUVChannel(0, 0);
    material->SetShifterScale(0, VECTOR2(1, 1));
    material->SetShifterSpeed(0, VECTOR2(0, 0));
    material->SetShifterBase(0, VECTOR2(0, 0));
    material->SetFlipTime(0, 1);
    // One column by one row is a single cell, so every frame number wraps to cell 0.
    material->SetFlipX(0, 1);
    material->SetFlipY(0, 1);
}

void SHADERMANAGER::RefreshAllMaterials()
{
    // Refresh rebuilds constants and textures only while uses are above zero; an idle material is
    // prepared by its next Acquire.
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* material = dynamic_cast<SHADERMASTER*>(m))
            material->Refresh();
}

} // namespace vossik
