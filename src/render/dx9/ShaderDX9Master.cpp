// The Direct3D 9 layer's materials: the device material record and the substitute material for
// devices without programs.
#include "render/dx9/ShaderDX9Master.h"

#include "core/base/ErrorLog.h"

#include <cstring>

namespace vossik {

// Names of the alpha sources as the material files spell them.
const char SHADERDX9MASTER::kAlphaSourcesNames[4][kEnumNameField] = {"vertex_and_opacity", "texture_and_opacity",
                                                                    "texture_and_vertex", ""};

// The device materials' own keys: the substitute material, whether to skip drawing without
// programs, and where the alpha comes from.
ATTINFO SHADERDX9MASTER::s_attributes[] = {
    VSK_ATT(SHADERDX9MASTER, "DX7Shader", ATT_BUFFER, GetDX7Shader, SetDX7Shader),
    VSK_ATT(SHADERDX9MASTER, "DX7DontRender", ATT_BOOL, GetDX7DontRender, SetDX7DontRender),
    VSK_ATT(SHADERDX9MASTER, "Dx7AlphaSources", ATT_ENUM, GetDx7AlphaSources, SetDx7AlphaSources, 1,
            kAlphaSourcesNames[0]),
    ATTINFO{},
};

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS SHADERDX9MASTER::s_runner{"SHADERDX9MASTER", "SHADERDX9MASTER", &runner::SHADERMASTER, g_noCommands,
                                      SHADERDX9MASTER::s_attributes};

SHADERDX9MASTER::~SHADERDX9MASTER()
{
    DropSubstitute();
    if (TexturesBuilt() && (loadState == kMasterLoaded || loadState == kMasterReady))
        ERRORLOG::LogError("%s> Destroying %s With taken copies!", "SHADERDX9MASTER::~SHADERDX9MASTER", FullName());
    StopBgLoading();
    if (TexturesBuilt())
        ReleaseLayerTextures();
}

bool SHADERDX9MASTER::CopyFrom(CMDBASE* other)
{
    if (!SHADERMASTER::CopyFrom(other))
        return false;
    if (auto* o = dynamic_cast<SHADERDX9MASTER*>(other); o && o != this) {
        SetDX7Shader(o->GetDX7Shader());
        SetDX7DontRender(o->GetDX7DontRender());
        SetDx7AlphaSources(o->GetDx7AlphaSources());
    }
    return true;
}

// Gives back every use taken on the substitute and forgets it.
void SHADERDX9MASTER::DropSubstitute()
{
    // By id: the substitute may have been unloaded before this material.
    for (; m_substituteUses > 0; --m_substituteUses)
        SHADERMASTER::ReleaseById(m_substituteId);
    m_substituteId = SAFEID();
    m_substitute = nullptr;
}

void SHADERDX9MASTER::SetDX7Shader(const char* name)
{
    m_dx7Shader = name ? name : "";
    DropSubstitute();
    m_substituteMissing = false;
    if (m_dx7Shader.empty())
        return;
    // A material standing in for itself would hold a use on itself and never free its textures.
    if (std::strcmp(m_dx7Shader.c_str(), ShortName()) == 0) {
        ERRORLOG::LogError("%s> %s cannot stand in for itself", "SHADERDX9MASTER::SetDX7Shader", FullName());
        return;
    }
    auto* found = manager ? dynamic_cast<SHADERMASTER*>(manager->FindMaster(m_dx7Shader.c_str())) : nullptr;
    if (!found) {
        m_substituteMissing = true;
        return;
    }
    m_substitute = found;
    m_substituteId = found->id;
    if (GetUseCount() > 0) {
        found->Acquire();
        ++m_substituteUses;
    }
}

void SHADERDX9MASTER::UpdateMaterialConstants()
{
    m_record = MATERIALRECORD{};
    const RGB d = GetDiffuseColor(), a = GetAmbientColor(), s = GetSpecularColor(), e = GetEmissiveColor();
    const float k = 1.0f / 255.0f;
    const float diffuse[4] = {d.r * k, d.g * k, d.b * k, float(GetDiffuseAlpha()) * k};
    const float ambient[4] = {a.r * k, a.g * k, a.b * k, 1};
    const float specular[4] = {s.r * k, s.g * k, s.b * k, 1};
    std::memcpy(m_record.diffuse, diffuse, sizeof diffuse);
    std::memcpy(m_record.ambient, ambient, sizeof ambient);
    std::memcpy(m_record.specular, specular, sizeof specular);
    m_record.power = GetSpecularPowerValue();
    m_record.emissive[3] = 1;
    if (GetType() == TYPE_COMPOSITE && DeviceShaderVersion() == 0) {
        m_record.emissive[0] = e.r * k;
        m_record.emissive[1] = e.g * k;
        m_record.emissive[2] = e.b * k;
    }
}

} // namespace vossik
