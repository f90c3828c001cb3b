// Melee attacks of a shooter: attack templates chained by combo templates, stepped through
// their timed phases, with the hit list, repelling and cancelling.
#include "core/interfaces/IResources.h"
#include "game/characters/Shooter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "animation/AttackMaster.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

// A template of the manager kind by name; null for no name or none found.
template <class T> T* FindTemplate(const char* kind, const LITESTRING& name)
{
    if (!g_Resources || name.Empty())
        return nullptr;
    IRESOURCEMANAGER* manager = g_Resources->FindManager(kind);
    return manager ? dynamic_cast<T*>(manager->FindMaster(name.CStr())) : nullptr;
}

// The attack kinds number strong, quick, block; the combo's inputs quick, strong, block.
COMBOMASTER::INPUT InputOf(int32_t kind)
{
    switch (kind) {
    case SHOOTER::ATTACK_STRONG: return COMBOMASTER::kStrong;
    case SHOOTER::ATTACK_QUICK: return COMBOMASTER::kQuick;
    default: return COMBOMASTER::kBlock;
    }
}

} // namespace

void SHOOTER::StartAttack(COMBOMASTER* startCombo, WEAPON* weapon, int32_t kind)
{
    if (kind < ATTACK_STRONG || kind > ATTACK_BLOCK) {
        ERRORLOG::LogError("%s> null attack", "SHOOTER::StartAttack");
        return;
    }
    const COMBOMASTER::INPUT input = InputOf(kind);
    COMBOMASTER* source = nullptr;
    const COMBOINPUT* chain = nullptr;
    bool continuing = false;
    // Within the chain's window the pressed input continues the combo; without a follow-up for it,
    // the start combo begins again.
    if (nextCombo && nextComboSlot >= 0) {
        source = nextCombo;
        chain = &nextCombo->GetInput(nextComboSlot, input);
        continuing = true;
    }
    if (!chain || chain->attack.Empty()) {
        source = startCombo;
        chain = startCombo ? &startCombo->GetInput(0, input) : nullptr;
        continuing = false;
    }
    ATTACKMASTER* attack = chain ? FindTemplate<ATTACKMASTER>("ATTACK", chain->attack) : nullptr;
    if (!attack || attack->PhaseCount() == 0 || attack->GetTimeLimit(0) < 0.0f) {
        ERRORLOG::LogError("%s> null attack", "SHOOTER::StartAttack");
        return;
    }
    // The next press reads the combo this step names, else the same one again.
    COMBOMASTER* following = FindTemplate<COMBOMASTER>("COMBO", chain->combo);
    if (!following)
        following = source;
    attackPhase = 0;
    attackWeapon = weapon;
    attackClock = 0.0f;
    attackPhaseEnd = attack->GetTimeLimit(0);
    attackHits.clear();
    currentAttack = attack;
    nextCombo = following;
    nextComboSlot = chain->slot;
    RunActorScript(attack->GetOnStart(0));
    OnAttackStarted(continuing, attack);
}

void SHOOTER::StepAttack(float dt)
{
    if (attackPhase < 0)
        return;
    // Phase times are measured from the attack's start; a negative time limit ends the list.
    attackClock += dt;
    if (attackClock < attackPhaseEnd)
        return;
    ++attackPhase;
    if (!currentAttack || attackPhase >= ATTACKMASTER::kMaxPhases ||
        attackPhase >= int32_t(currentAttack->PhaseCount()) || currentAttack->GetTimeLimit(attackPhase) < 0.0f) {
        EndAttack();
        return;
    }
    attackPhaseEnd = currentAttack->GetTimeLimit(attackPhase);
    RunActorScript(currentAttack->GetOnStart(attackPhase));
    // A phase may strike again what the earlier phases already hit.
    if (currentAttack && currentAttack->GetPhaseFlag<ATTACKPHASE::kClearHits>(attackPhase))
        attackHits.clear();
}

void SHOOTER::ResetAttack()
{
    nextComboSlot = -1;
    attackPhase = -1;
    nextCombo = nullptr;
    currentAttack = nullptr;
    attackWeapon = nullptr;
}

// Ends the attack and tells the character it ended.
void SHOOTER::EndAttack()
{
    ResetAttack();
    OnAttackEnded();
}

// The attack is repelled: its repel script runs and, when one was under way, it stops.
void SHOOTER::RepelAttack()
{
    const bool running = IsAttacking();
    if (running)
        RunActorScript(currentAttack->GetOnRepelAttack());
    OnAttackRepelled();
    if (running)
        ResetAttack();
}

bool SHOOTER::CanStartAttack() const
{
    if (attackLocks > 0)
        return false;
    // During an attack a new one may start unless the phase forbids it (which is how combos chain).
    if (attackPhase < 0)
        return true;
    return currentAttack && !currentAttack->GetPhaseFlag<ATTACKPHASE::kBlockAttacks>(attackPhase);
}

bool SHOOTER::CanRepelAttacks() const
{
    if (IsAttacking() && attackPhase < int32_t(currentAttack->PhaseCount()) &&
        !currentAttack->GetPhaseFlag<ATTACKPHASE::kCanRepelAttack>(attackPhase))
        return false;
    return repelLocks < 1;
}

bool SHOOTER::CanBeRepelled() const
{
    return IsAttacking() && (attackPhase >= int32_t(currentAttack->PhaseCount()) ||
                             currentAttack->GetPhaseFlag<ATTACKPHASE::kCanBeRepel>(attackPhase));
}

// True when the actor was already hit by the attack now under way.
bool SHOOTER::WasHitByCurrentAttack(const SAFEID& actor) const
{
    for (const SAFEID& hit : attackHits)
        if (hit == actor)
            return true;
    return false;
}

void SHOOTER::CmdCancelAttack(SRESULT& result, const CMDARGS& args)
{
    ResetAttack();
    result.SetBool(true);
}

} // namespace vossik
