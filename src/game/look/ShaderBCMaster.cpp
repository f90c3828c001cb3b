// The game's material kind: the aura keys and the extra aura draw after the material's own.
#include "game/look/ShaderBCMaster.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceKinds.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "game/look/RenderPassBC.h"
#include "render/device/RenderObject.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

ATTINFO SHADERBCMASTER::s_attributes[] = {
    VSK_ATT(SHADERBCMASTER, "AuraLen", ATT_FLOAT, GetAuraLen, SetAuraLen),
    VSK_ATT(SHADERBCMASTER, "AuraColor", ATT_RGB, GetAuraColor, SetAuraColor),
    VSK_ATT(SHADERBCMASTER, "AuraOpacity", ATT_FLOAT, GetAuraOpacity, SetAuraOpacity),
    ATTINFO{},
};

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};

void RegisterGameMaterialClass()
{
    if (FindRunnerByTypeName(SHADERBCMASTER::s_runner.typeName) < 0)
        RegisterRunner(SHADERBCMASTER::s_runner);
}

} // namespace

RUNNERCLASS SHADERBCMASTER::s_runner{"SHADERBCMASTER", "SHADERBCMASTER", &SHADERDX9MASTER::s_runner, g_noCommands,
                                     SHADERBCMASTER::s_attributes};

SHADERBCMASTER::SHADERBCMASTER(const char* name, RESOURCEMANAGER* manager) : SHADERDX9MASTER(name, manager)
{
    SetAuraColor(m_auraColor);
}

bool SHADERBCMASTER::CopyFrom(CMDBASE* other)
{
    if (!SHADERDX9MASTER::CopyFrom(other))
        return false;
    if (auto* o = dynamic_cast<SHADERBCMASTER*>(other); o && o != this) {
        SetAuraLen(o->GetAuraLen());
        SetAuraColor(o->GetAuraColor());
        SetAuraOpacity(o->GetAuraOpacity());
    }
    return true;
}

void SHADERBCMASTER::SetAuraLen(float length)
{
    // The aura's length, handed to the aura shader; never negative.
    m_auraLen = length < 0 ? 0 : length;
    m_auraVector.x = m_auraLen;
}

void SHADERBCMASTER::SetAuraColor(RGB color)
{
    m_auraColor = color;
    // The shader takes the colour inverted, each channel kept above 0.01.
    auto inverse = [](uint8_t c) {
        const float v = float(255 - c) / 255.0f;
        return v < 0.01f ? 0.01f : v;
    };
    m_inverseColor = VECTOR3(inverse(color.r), inverse(color.g), inverse(color.b));
}

void SHADERBCMASTER::SetAuraOpacity(float opacity)
{
    m_auraOpacity = opacity;
    m_inverseOpacity = 1.0f - opacity;
}

bool SHADERBCMASTER::Render(RENDEROBJECT* object, float opacity)
{
    // The aura is drawn only in a pass that asks for auras, after the material's own draw.
    const bool drawn = SHADERDX9MASTER::Render(object, opacity);
    if (!m_auraEnabled || !object)
        return drawn;
    auto* renderer = RENDERERDX9::Current();
    auto* pass = renderer ? dynamic_cast<RENDERPASSBC*>(renderer->GetCurrentPass()) : nullptr;
    if (!pass || !pass->GetAuraPass())
        return drawn;
    return RenderAura(*renderer, object);
}

// Steps: keys from the skin and the normals only, transparent states, the aura constants and a
// draw, then the constants zero and a second draw.
bool SHADERBCMASTER::RenderAura(RENDERERDX9& r, RENDEROBJECT* object)
{
    ++renderCount;
    r.vertexKey.Clear();
    r.pixelKey.Clear();
    if (r.GetSkinMatrixCount() > 0)
        r.vertexKey.vertex |= KEY_USE_SKINMATRIX;
    if (VertexFormatHasNormal(r.GetVertexFormat())) {
        r.vertexKey.vertex |= KEY_HAS_NORMAL;
        r.pixelKey.vertex |= KEY_HAS_NORMAL;
    }
    r.UpdateTransforms();
    r.SetCullMode(RENDERER::CULL_NONE);
    r.SetZTest(true);
    r.SetAlphaTest(-1);
    r.SetBlendMode(RENDERERDX9::BLEND_ALPHA);
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    c.g_specialVector[0] = m_auraVector;
    c.g_specialColor[0] = VECTOR4(m_inverseColor.x, m_inverseColor.y, m_inverseColor.z, m_inverseOpacity);
    SelectPrograms(m_auraPrograms[0], "SHADERBCMASTER::RenderAura", "Aura/vs", "Aura/ps", true);
    Draw(object);
    c.g_specialVector[0] = VECTOR4(0, 0, 0, 0);
    c.g_specialColor[0] = VECTOR4(0, 0, 0, 0);
    SelectPrograms(m_auraPrograms[1], "SHADERBCMASTER::RenderAura", "Aura/vs", "Aura/ps", true);
    Draw(object);
    return true;
}

void InstallGameMaterials()
{
    // The game's material class joins the registry, and the engine's material kind makes game materials.
    ClassRegistrationCallbacks.Append(&RegisterGameMaterialClass);
    SetEngineKindFactory("SHADER", &MakeKindManager<SHADERBCMANAGER>);
}

} // namespace vossik
