// The debuff template: its type, the parameters of that type, the cap and the start and end
// scripts.
#include "game/weapons/DebuffMaster.h"

#include "Resources/system/ResourceManager.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

const char kDebuffTypeNames[5][kEnumNameField] = {"PROGRESSIVESLOW", "HITSLOW", "PARALYZE", "PUSH", ""};

namespace {
// The defaults of a new block by type.
struct DEBUFFDEFAULTS {
    int32_t count;
    float value[3];
};
constexpr DEBUFFDEFAULTS kDebuffDefaults[kDebuffTypes] = {
    {3, {0.5f, 0.5f, 1.0f}}, // reduction ratio, reduction time, recovery ratio
    {2, {0.5f, 0.1f, 0.0f}}, // reduction ratio, fade time
    {2, {0.5f, 0.0f, 0.0f}}, // freeze time, freeze damage
    {1, {1.0f, 0.0f, 0.0f}}, // a value nothing reads
};

const SCRIPTVALUE& EmptyScript()
{
    static const SCRIPTVALUE s_empty;
    return s_empty;
}
} // namespace

#define VSK_DEBF_ATT(Name, Code, ...) VSK_ATT(DEBUFFMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO DEBUFFMASTER::s_attributes[] = {
    VSK_DEBF_ATT(CanStack, ATT_BOOL),
    VSK_DEBF_ATT(DebuffType, ATT_ENUM, 1, kDebuffTypeNames[0]),
    // Each type's keys write the parameters of its block; a key of another type than the current one
    // is ignored. PS: progressive slow, OHS: slow on hit.
    VSK_DEBF_ATT(PSReductionRatio, ATT_FLOAT),
    VSK_DEBF_ATT(PSReductionTime, ATT_FLOAT),
    VSK_DEBF_ATT(PSRecoveryRatio, ATT_FLOAT),
    VSK_DEBF_ATT(PSOnStartSpeedReduction, ATT_SCRIPT),
    VSK_DEBF_ATT(PSOnEndSpeedReduction, ATT_SCRIPT),
    VSK_DEBF_ATT(OHSReductionRatio, ATT_FLOAT),
    VSK_DEBF_ATT(OHSFadeTime, ATT_FLOAT),
    VSK_DEBF_ATT(OHSOnStartSpeedReduction, ATT_SCRIPT),
    VSK_DEBF_ATT(OHSOnEndSpeedReduction, ATT_SCRIPT),
    VSK_DEBF_ATT(FreezeTime, ATT_FLOAT),
    VSK_DEBF_ATT(FreezeDamage, ATT_FLOAT),
    VSK_DEBF_ATT(OnStartFreeze, ATT_SCRIPT),
    VSK_DEBF_ATT(OnEndFreeze, ATT_SCRIPT),
    VSK_DEBF_ATT(Dummy4, ATT_FLOAT),
    VSK_DEBF_ATT(OnStartPush, ATT_SCRIPT),
    VSK_DEBF_ATT(OnEndPush, ATT_SCRIPT),
    ATTINFO{},
};
#undef VSK_DEBF_ATT
CMDINFO DEBUFFMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS DEBUFFMASTER::s_runner{"DEBUFFMASTER", "DEBUFFMASTER", &runner::RESOURCEMASTER, DEBUFFMASTER::s_commands,
                                   DEBUFFMASTER::s_attributes};

DEBUFFMASTER::~DEBUFFMASTER() = default;

DEBUFFPARAMS* DEBUFFMASTER::Block() const
{
    if (m_effect.type < 0 || m_effect.type >= kDebuffTypes)
        return nullptr;
    // Made on first use with the type's defaults.
    if (!m_effect.params) {
        const DEBUFFDEFAULTS& d = kDebuffDefaults[m_effect.type];
        m_effect.params = std::make_unique<DEBUFFPARAMS>();
        m_effect.params->count = d.count;
        for (int32_t i = 0; i < 3; ++i)
            m_effect.params->value[i] = d.value[i];
    }
    return m_effect.params.get();
}

void DEBUFFMASTER::SetDebuffType(int32_t type)
{
    // A new type starts a new block: the parameters of one type mean nothing to another.
    m_effect.params.reset();
    m_effect.type = type;
}

bool DEBUFFMASTER::HasParam(int32_t i) const
{
    const DEBUFFPARAMS* p = Block();
    return p && i >= 0 && i < p->count;
}

float DEBUFFMASTER::Param(int32_t i) const
{
    return HasParam(i) ? m_effect.params->value[i] : 0.0f;
}

void DEBUFFMASTER::SetParam(int32_t i, float v)
{
    // A parameter the current type does not have (PSRecoveryRatio on a slow on hit) is ignored.
    if (HasParam(i))
        m_effect.params->value[i] = v;
}

const SCRIPTVALUE& DEBUFFMASTER::GetStartScript() const
{
    const DEBUFFPARAMS* p = Block();
    return p ? p->onStart : EmptyScript();
}

const SCRIPTVALUE& DEBUFFMASTER::GetEndScript() const
{
    const DEBUFFPARAMS* p = Block();
    return p ? p->onEnd : EmptyScript();
}

void DEBUFFMASTER::SetStartScript(const SCRIPTVALUE& s)
{
    if (DEBUFFPARAMS* p = Block())
        p->onStart.Assign(s);
}

void DEBUFFMASTER::SetEndScript(const SCRIPTVALUE& s)
{
    if (DEBUFFPARAMS* p = Block())
        p->onEnd.Assign(s);
}

float DEBUFFMASTER::Cap(float paralyzeFactor) const
{
    // A slow builds up to its reduction (or fade) time; a paralysis to its freeze time, scaled by the
    // character's factor.
    switch (m_effect.type) {
    case DEBUFF_PROGRESSIVESLOW:
    case DEBUFF_HITSLOW: return Param(1);
    case DEBUFF_PARALYZE: return paralyzeFactor * Param(0);
    default: return 0.0f;
    }
}

int32_t DEBUFFMASTER::ManagerIndex() const
{
    if (!manager)
        return -1;
    // The template's place in its manager's list: the id a session sends for it.
    int32_t index = 0;
    for (const RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster, ++index)
        if (m == this)
            return index;
    return -1;
}

bool DEBUFFMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<DEBUFFMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    SetCanStack(source->GetCanStack());
    SetDebuffType(source->GetDebuffType());
    if (DEBUFFPARAMS* from = source->Block()) {
        for (int32_t i = 0; i < from->count; ++i)
            SetParam(i, from->value[i]);
        SetStartScript(from->onStart);
        SetEndScript(from->onEnd);
    }
    return true;
}

} // namespace vossik
