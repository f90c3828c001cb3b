#include "render/ShaderMaster.h"

#include "core/ErrorLog.h"
#include "core/IResources.h"
#include "core/Kernel.h"
#include "render/RenderObject.h"

namespace vossik {

const char SHADERMASTER::kTypeNames[4][kEnumNameField] = {"Composite", "MultiLayer", "Special", ""};
const char SHADERMASTER::kCullingNames[4][kEnumNameField] = {"none", "clock", "counterclock", ""};
const char SHADERMASTER::kFilteringNames[6][kEnumNameField] = {"none", "lineal", "bilineal", "trilineal",
                                                               "anisotropic", ""};

ATTINFO SHADERMASTER::s_attributes[] = {
    VSK_ATT(SHADERMASTER, "Type", ATT_ENUM, GetType, SetType, 1, kTypeNames[0]),
    VSK_ATT(SHADERMASTER, "ZWrite", ATT_BOOL, GetZWrite, SetZWrite),
    VSK_ATT(SHADERMASTER, "ZTest", ATT_BOOL, GetZTest, SetZTest),
    VSK_ATT(SHADERMASTER, "Fog", ATT_BOOL, GetFog, SetFog),
    VSK_ATT(SHADERMASTER, "Lighting", ATT_BOOL, GetLighting, SetLighting),
    VSK_ATT(SHADERMASTER, "Culling", ATT_ENUM, GetCulling, SetCulling, 1, kCullingNames[0]),
    VSK_ATT(SHADERMASTER, "LayersDiffuseName", ATT_BUFFER, GetLayersDiffuseName, SetLayersDiffuseName,
            SHADERMASTER::kDiffuseLayers),
    VSK_ATT(SHADERMASTER, "DiffuseColor", ATT_RGB, GetDiffuseColor, SetDiffuseColor),
    VSK_ATT(SHADERMASTER, "DiffuseAlpha", ATT_INT, GetDiffuseAlpha, SetDiffuseAlpha),
    VSK_ATT(SHADERMASTER, "AmbientColor", ATT_RGB, GetAmbientColor, SetAmbientColor),
    VSK_ATT(SHADERMASTER, "SpecularColor", ATT_RGB, GetSpecularColor, SetSpecularColor),
    VSK_ATT(SHADERMASTER, "EmissiveColor", ATT_RGB, GetEmissiveColor, SetEmissiveColor),
    VSK_ATT(SHADERMASTER, "SpecularPowerValue", ATT_FLOAT, GetSpecularPowerValue, SetSpecularPowerValue),
    VSK_ATT(SHADERMASTER, "BloomFactor", ATT_FLOAT, GetBloomFactor, SetBloomFactor),
    VSK_ATT(SHADERMASTER, "Filtering", ATT_ENUM, GetFiltering, SetFiltering, 1, kFilteringNames[0]),
    VSK_ATT(SHADERMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    ATTINFO{},
};

void SHADERMASTER::SetLayersDiffuseName(int32_t index, const char* name)
{
    if (index >= 0 && index < kDiffuseLayers)
        m_layers[index] = name ? name : "";
}

const char* SHADERMASTER::GetLayersDiffuseName(int32_t index) const
{
    return index >= 0 && index < kDiffuseLayers ? m_layers[index].c_str() : "";
}

SHADERMASTER* SHADERMASTER::AcquireById(const SAFEID& id)
{
    auto* material = g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr;
    if (material)
        material->m_uses.fetch_add(1, std::memory_order_relaxed);
    return material;
}

void SHADERMASTER::ReleaseById(const SAFEID& id)
{
    if (auto* material = g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr)
        material->Release();
}

void SHADERMASTER::Release()
{
    int32_t uses = m_uses.load(std::memory_order_relaxed);
    do {
        if (uses <= 0) {
            ERRORLOG::LogError("releasing %s with no references!", FullName());
            return;
        }
    } while (!m_uses.compare_exchange_weak(uses, uses - 1, std::memory_order_relaxed));
}

void SHADERMASTER::OnCreate()
{
    RESOURCEMASTER::OnCreate();
    m_setupRecord += m_setupRecord.empty() ? "OnCreate" : " OnCreate";
}

void SHADERMASTER::Record(const char* call, int32_t value)
{
    if (!m_setupRecord.empty())
        m_setupRecord += ' ';
    m_setupRecord += call;
    m_setupRecord += '(' + std::to_string(value) + ')';
}

void SHADERMASTER::Render(RENDEROBJECT* object, float opacity)
{
    ++renderCount;
    if (!object)
        return;
    for (int32_t pass = 0; pass < m_passCount; ++pass)
        object->RenderGeometry();
}

} // namespace vossik
