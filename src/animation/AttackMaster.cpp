// A melee attack ("ATCK"): up to 5 timed phases, each with a start script, a damage rule and
// blocking rules, and what happens when the attack is repelled or hits.
#include "animation/AttackMaster.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

// Names of what a hit does to the attacker and how damage is dealt, in code order.
const char ATTACKMASTER::kHitBehaviorNames[4][kEnumNameField] = {"CONTINUE", "CANCELATTACK", "STOPMOVEMENT", ""};
const char ATTACKMASTER::kDamageBehaviorNames[4][kEnumNameField] = {"NODAMAGE", "FIRSTSTRIKE", "CONTACTTIME", ""};

// One script row per phase flag, each an array over the phases.
#define VSK_PHASE_FLAG_ROW(Name, Bit)                                                                                  \
    MakeAttRow<ATTACKMASTER, ATT_BOOL, &ATTACKMASTER::GetPhaseFlag<ATTACKPHASE::Bit>,                                 \
               &ATTACKMASTER::SetPhaseFlag<ATTACKPHASE::Bit>>(Name, ATTACKMASTER::kMaxPhases)
// Script attributes; array rows hold one value per phase.
ATTINFO ATTACKMASTER::s_attributes[] = {
    VSK_ATT(ATTACKMASTER, "OnRepelAttack", ATT_SCRIPT, GetOnRepelAttack, SetOnRepelAttack),
    VSK_ATT(ATTACKMASTER, "CameraBehavior", ATT_STRING, GetCameraBehavior, SetCameraBehavior),
    VSK_ATT(ATTACKMASTER, "CameraBehaviorSlot", ATT_INT, GetCameraBehaviorSlot, SetCameraBehaviorSlot),
    VSK_ATT(ATTACKMASTER, "HitBehavior", ATT_ENUM, GetHitBehavior, SetHitBehavior, 1, kHitBehaviorNames[0]),
    VSK_ATT(ATTACKMASTER, "TimeLimit", ATT_FLOAT, GetTimeLimit, SetTimeLimit, kMaxPhases),
    VSK_ATT(ATTACKMASTER, "OnStart", ATT_SCRIPT, GetOnStart, SetOnStart, kMaxPhases),
    VSK_PHASE_FLAG_ROW("CanRepelAttack", kCanRepelAttack),
    VSK_PHASE_FLAG_ROW("CanBeRepel", kCanBeRepel),
    VSK_PHASE_FLAG_ROW("BlockMove", kBlockMove),
    VSK_PHASE_FLAG_ROW("BlockAttacks", kBlockAttacks),
    VSK_ATT(ATTACKMASTER, "DamageBehavior", ATT_ENUM, GetDamageBehavior, SetDamageBehavior, kMaxPhases,
            kDamageBehaviorNames[0]),
    VSK_PHASE_FLAG_ROW("ClearHits", kClearHits),
    VSK_ATT(ATTACKMASTER, "DamageTemplate", ATT_STRING, GetDamageTemplate, SetDamageTemplate, kMaxPhases),
    ATTINFO{},
};
#undef VSK_PHASE_FLAG_ROW

CMDINFO ATTACKMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS ATTACKMASTER::s_runner{"ATTACKMASTER", "Attack", &runner::RESOURCEMASTER, ATTACKMASTER::s_commands,
                                   ATTACKMASTER::s_attributes};

ATTACKMASTER::~ATTACKMASTER() = default;

// Setters grow the phase list to the index given (up to kMaxPhases); a larger index is logged.
void ATTACKMASTER::SetTimeLimit(int32_t phase, float time)
{
    if (ATTACKPHASE* p = m_phases.Grow(phase, "ATTACKMASTER::SetTimeLimit"))
        p->timeLimit = time;
}

void ATTACKMASTER::SetOnStart(int32_t phase, const SCRIPTVALUE& script)
{
    if (ATTACKPHASE* p = m_phases.Grow(phase, "ATTACKMASTER::SetOnStart"))
        p->onStart.Assign(script);
}

void ATTACKMASTER::SetDamageBehavior(int32_t phase, int32_t behavior)
{
    if (ATTACKPHASE* p = m_phases.Grow(phase, "ATTACKMASTER::SetDamageBehavior"))
        p->damageBehavior = behavior;
}

void ATTACKMASTER::SetDamageTemplate(int32_t phase, const LITESTRING& name)
{
    if (ATTACKPHASE* p = m_phases.Grow(phase, "ATTACKMASTER::SetDamageTemplate"))
        p->damageTemplate.Assign(name.Data());
}

void ATTACKMASTER::SetFlag(int32_t phase, uint32_t bit, bool on)
{
    if (ATTACKPHASE* p = m_phases.Grow(phase, "ATTACKMASTER::SetFlag"))
        p->flags = on ? p->flags | bit : p->flags & ~bit;
}

// A copy onto itself would empty the list it reads from: it changes nothing instead.
bool ATTACKMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<ATTACKMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    CopySingleRows(this, source, s_attributes);
    m_phases.Clear();
    const ATTINFO* end = s_attributes + sizeof(s_attributes) / sizeof(s_attributes[0]) - 1;
    CopyElementRows(this, source, s_attributes, end, source->PhaseCount());
    return true;
}

// Per input (quick, strong, block) three rows over the combo steps: the attack to play, the combo
// to continue with, and the action slot.
#define VSK_COMBO_ROWS(Prefix, Input)                                                                                  \
    MakeAttRow<COMBOMASTER, ATT_STRING, &COMBOMASTER::GetAttack<COMBOMASTER::Input>,                                  \
               &COMBOMASTER::SetAttack<COMBOMASTER::Input>>(Prefix "Attack", COMBOMASTER::kMaxSteps),                  \
        MakeAttRow<COMBOMASTER, ATT_STRING, &COMBOMASTER::GetCombo<COMBOMASTER::Input>,                               \
                   &COMBOMASTER::SetCombo<COMBOMASTER::Input>>(Prefix "Combo", COMBOMASTER::kMaxSteps),                \
        MakeAttRow<COMBOMASTER, ATT_INT, &COMBOMASTER::GetSlot<COMBOMASTER::Input>,                                   \
                   &COMBOMASTER::SetSlot<COMBOMASTER::Input>>(Prefix "Slot", COMBOMASTER::kMaxSteps)
ATTINFO COMBOMASTER::s_attributes[] = {
    VSK_COMBO_ROWS("Quick", kQuick),
    VSK_COMBO_ROWS("Strong", kStrong),
    VSK_COMBO_ROWS("Block", kBlock),
    ATTINFO{},
};
#undef VSK_COMBO_ROWS

CMDINFO COMBOMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS COMBOMASTER::s_runner{"COMBOMASTER", "Combo", &runner::RESOURCEMASTER, COMBOMASTER::s_commands,
                                  COMBOMASTER::s_attributes};

COMBOMASTER::~COMBOMASTER() = default;

// A copy onto itself would empty the list it reads from: it changes nothing instead.
bool COMBOMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<COMBOMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    m_steps.Clear();
    const ATTINFO* end = s_attributes + sizeof(s_attributes) / sizeof(s_attributes[0]) - 1;
    CopyElementRows(this, source, s_attributes, end, source->StepCount());
    return true;
}

} // namespace vossik
