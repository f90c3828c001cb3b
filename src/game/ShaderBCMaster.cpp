/*
 * Extends the engine's DX9 material with three aura attributes and registers the extended class.
 * Each setter stores its value and refreshes a derived one beside it, so changes have to go
 * through the setters to keep the two in step. InstallGameMaterials must run before the class
 * registration callbacks do and before the SHADER kind is made.
 */
#include "game/ShaderBCMaster.h"

#include "Resources/ResourceKinds.h"
#include "core/CallbackList.h"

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
    // The lookup lets the callback run more than once without adding a second entry.
    if (FindRunnerByTypeName(SHADERBCMASTER::s_runner.typeName) < 0)
        RegisterRunner(SHADERBCMASTER::s_runner);
}

} // namespace

RUNNERCLASS SHADERBCMASTER::s_runner{"SHADERBCMASTER", "SHADERBCMASTER", &SHADERDX9MASTER::s_runner, g_noCommands,
                                     SHADERBCMASTER::s_attributes};

SHADERBCMASTER::SHADERBCMASTER(const char* name, RESOURCEMANAGER* manager) : SHADERDX9MASTER(name, manager)
{
    // Passes the member's default through the setter so that m_inverseColor matches it from the
    // start.
    SetAuraColor(m_auraColor);
}

bool SHADERBCMASTER::CopyFrom(CMDBASE* other)
{
    if (!SHADERDX9MASTER::CopyFrom(other))
        return false;
    // A source without aura values is still a successful copy; this material then keeps its own.
    if (auto* o = dynamic_cast<SHADERBCMASTER*>(other); o && o != this) {
        SetAuraLen(o->GetAuraLen());
        SetAuraColor(o->GetAuraColor());
        SetAuraOpacity(o->GetAuraOpacity());
    }
    return true;
}

void SHADERBCMASTER::SetAuraLen(float length)
{
    m_auraLen = length < 0 ? 0 : length;
    m_auraVector.x = m_auraLen;
}

void SHADERBCMASTER::SetAuraColor(RGB color)
{
    m_auraColor = color;
    // Inverts a channel into 0 to 1 with a floor of 0.01, so no component reaches zero: 0 gives 1,
    // 55 gives 200 / 255 or about 0.78, and 255 gives 0, raised to 0.01.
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

void InstallGameMaterials()
{
    ClassRegistrationCallbacks.Append(&RegisterGameMaterialClass);
    SetEngineKindFactory("SHADER", &MakeKindManager<SHADERBCMANAGER>);
}

} // namespace vossik
