// The small game template kinds: comics, damage tables with their elements, effect configurations
// and interactions.
#include "game/common/GameTemplates.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "game/common/TemplateKeys.h"

namespace vossik {

namespace {

// The damage type of a name and the name of a type, for the Damage key's elements.
int32_t DamageElementIndex(const char* name) { return GetEnumIndex(kDamageTypeNames[0], name); }
const char* DamageElementName(int32_t index) { return GetEnumName(kDamageTypeNames[0], index); }

// The Damage key's elements are written by the damage types' names (Damage[RED] = ...).
ATTINFO WithDamageElementNames(ATTINFO row)
{
    row.elementIndex = &DamageElementIndex;
    row.elementName = &DamageElementName;
    return row;
}

// The edge pass's "default" configuration; cleared when that template is destroyed.
FXCONFIGMASTER* g_edgeConfig = nullptr;
} // namespace

// Comic ----------------------------------------------------------------------------------------

ATTINFO COMICMASTER::s_attributes[] = {
    VSK_ATT(COMICMASTER, "ComicPage", ATT_STRING, GetComicPage, SetComicPage),
    VSK_ATT(COMICMASTER, "FadeInTime", ATT_FLOAT, GetFadeInTime, SetFadeInTime),
    VSK_ATT(COMICMASTER, "FadeOutTime", ATT_FLOAT, GetFadeOutTime, SetFadeOutTime),
    VSK_ATT(COMICMASTER, "AreaFrame", ATT_V4, GetAreaFrame, SetAreaFrame, COMICMASTER::kAreas),
    VSK_ATT(COMICMASTER, "Time", ATT_FLOAT, GetTime, SetTime, COMICMASTER::kAreas),
    VSK_ATT(COMICMASTER, "TimeToNext", ATT_FLOAT, GetTimeToNext, SetTimeToNext, COMICMASTER::kAreas),
    ATTINFO{},
};
CMDINFO COMICMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS COMICMASTER::s_runner{"COMICMASTER", "Comic", &runner::RESOURCEMASTER, COMICMASTER::s_commands,
                                  COMICMASTER::s_attributes};

// A comic's areas grow to the index a file names, so the areas may come in any order.
void COMICMASTER::SetAreaFrame(int32_t i, const VECTOR4& v)
{
    if (COMICAREA* area = m_areas.Grow(i, "COMICMASTER::SetAreaFrame"))
        area->frame = v;
}

void COMICMASTER::SetTime(int32_t i, float v)
{
    if (COMICAREA* area = m_areas.Grow(i, "COMICMASTER::SetTime"))
        area->time = v;
}

void COMICMASTER::SetTimeToNext(int32_t i, float v)
{
    if (COMICAREA* area = m_areas.Grow(i, "COMICMASTER::SetTimeToNext"))
        area->timeToNext = v;
}

bool COMICMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<COMICMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    m_areas.Clear();
    CopyTemplateKeys(this, source, s_attributes,
                     [](CMDBASE* s, const ATTINFO&) { return static_cast<COMICMASTER*>(s)->AreaCount(); });
    return true;
}

// Damage ---------------------------------------------------------------------------------------

const char kDamageTypeNames[kDamageTypes + 1][kEnumNameField] = {"DEFAULT", "RED", "BLUE", "YELLOW", "SPECIAL", ""};

int32_t DAMAGEFACTORS::GetDamageType() const
{
    // The largest factor's type; a tie keeps the earlier one.
    int32_t best = 0;
    for (int32_t i = 1; i < kDamageTypes; ++i)
        if (factor[i] > factor[best])
            best = i;
    return best;
}

float DAMAGEFACTORS::Sum() const
{
    float sum = 0.0f;
    for (float f : factor)
        sum += f;
    return sum;
}

// Factor by factor, into out.
void DAMAGEFACTORS::Multiply(const DAMAGEFACTORS& other, DAMAGEFACTORS& out) const
{
    for (int32_t i = 0; i < kDamageTypes; ++i)
        out.factor[i] = factor[i] * other.factor[i];
}

// Every factor of source times by.
void DAMAGEFACTORS::Scale(const DAMAGEFACTORS& source, float by)
{
    for (int32_t i = 0; i < kDamageTypes; ++i)
        factor[i] = source.factor[i] * by;
}

ATTINFO DAMAGEMASTER::s_attributes[] = {
    WithDamageElementNames(VSK_ATT(DAMAGEMASTER, "Damage", ATT_FLOAT, GetDamage, SetDamage, kDamageTypes)),
    ATTINFO{},
};
CMDINFO DAMAGEMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS DAMAGEMASTER::s_runner{"DAMAGEMASTER", "Damage Factors", &runner::RESOURCEMASTER, DAMAGEMASTER::s_commands,
                                   DAMAGEMASTER::s_attributes};

// The Damage key, indexed by damage type.
void DAMAGEMASTER::SetDamage(int32_t i, float v)
{
    if (DAMAGEELEMENT* element = m_damage.Grow(i, "DAMAGEMASTER::SetDamage"))
        element->value = v;
}

DAMAGEFACTORS DAMAGEMASTER::Factors() const
{
    DAMAGEFACTORS out;
    // An element the template does not set reads as its default.
    for (int32_t i = 0; i < kDamageTypes; ++i)
        out.factor[i] = m_damage.At(i).value;
    return out;
}

bool DAMAGEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<DAMAGEMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    m_damage.Clear();
    CopyTemplateKeys(this, source, s_attributes,
                     [](CMDBASE* s, const ATTINFO&) { return static_cast<DAMAGEMASTER*>(s)->DamageCount(); });
    return true;
}

// Effect configuration -------------------------------------------------------------------------

#define VSK_FXCG_ATT(Name) VSK_ATT(FXCONFIGMASTER, #Name, ATT_FLOAT, Get##Name, Set##Name)
ATTINFO FXCONFIGMASTER::s_attributes[] = {
    VSK_FXCG_ATT(EdgeWidth),         VSK_FXCG_ATT(EdgeIntensity),     VSK_FXCG_ATT(NormalThreshold),
    VSK_FXCG_ATT(DepthThreshold),    VSK_FXCG_ATT(NormalSensitivity), VSK_FXCG_ATT(DepthSensitivity),
    ATTINFO{},
};
#undef VSK_FXCG_ATT
CMDINFO FXCONFIGMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS FXCONFIGMASTER::s_runner{"FXCONFIGMASTER", "FX Config", &runner::RESOURCEMASTER,
                                     FXCONFIGMASTER::s_commands, FXCONFIGMASTER::s_attributes};

FXCONFIGMASTER::~FXCONFIGMASTER()
{
    if (g_edgeConfig == this)
        g_edgeConfig = nullptr;
}

// Copies the six edge values; a template of another class copies nothing.
bool FXCONFIGMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<FXCONFIGMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

void ReadEdgeConstants(VECTOR4& edge, VECTOR4& sensitivity)
{
    // The "default" configuration, found once; without it the template defaults serve.
    if (!g_edgeConfig) {
        RESOURCES* registry = RESOURCES::Instance();
        RESOURCEMANAGER* manager = registry ? registry->FindManager("FXCONFIG") : nullptr;
        g_edgeConfig = manager ? dynamic_cast<FXCONFIGMASTER*>(manager->FindMaster("default")) : nullptr;
    }
    static const FXCONFIGMASTER s_defaults("", nullptr);
    const FXCONFIGMASTER& c = g_edgeConfig ? *g_edgeConfig : s_defaults;
    edge = VECTOR4(c.GetEdgeWidth(), c.GetEdgeIntensity(), c.GetNormalThreshold(), c.GetDepthThreshold());
    sensitivity =
        VECTOR4(c.GetNormalSensitivity(), c.GetDepthSensitivity(), c.GetNormalThreshold(), c.GetDepthThreshold());
}

// Interaction ----------------------------------------------------------------------------------

ATTINFO INTERACTIONMASTER::s_attributes[] = {
    VSK_ATT(INTERACTIONMASTER, "UseText", ATT_STRING, GetUseText, SetUseText),
    VSK_ATT(INTERACTIONMASTER, "UseScript", ATT_SCRIPT, GetUseScript, SetUseScript),
    VSK_ATT(INTERACTIONMASTER, "UseScriptPlayer", ATT_SCRIPT, GetUseScriptPlayer, SetUseScriptPlayer),
    // Which fighters may use it (ability bits; 0 for all) and the IO_ option bits it must meet.
    VSK_ATT(INTERACTIONMASTER, "AvatarAbility", ATT_INT, GetAvatarAbility, SetAvatarAbility),
    VSK_ATT(INTERACTIONMASTER, "InteractionOptions", ATT_INT, GetInteractionOptions, SetInteractionOptions),
    ATTINFO{},
};
CMDINFO INTERACTIONMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS INTERACTIONMASTER::s_runner{"INTERACTIONMASTER", "Interaction", &runner::RESOURCEMASTER,
                                        INTERACTIONMASTER::s_commands, INTERACTIONMASTER::s_attributes};

bool INTERACTIONMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<INTERACTIONMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

} // namespace vossik
