// The shooter's debuffs: hits record them in the pending map; every 0.2 s the update moves them
// into the active map, builds them up to their cap, decays them without fire and ends them below
// 0; the active ones give the speed factor and the paralysis damage.
#include "core/kernel/FrameClock.h"
#include "game/characters/Shooter.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/IScene.h"
#include "game/characters/ShooterWorld.h"
#include "ai/AIGame.h"
#include "game/common/GamePlay.h"
#include "game/common/GameRoster.h"
#include "game/common/ActorMessages.h"
#include "game/weapons/DebuffMaster.h"

#include <cmath>

namespace vossik {

namespace {
// The game's clock in seconds; debuff decay is timed on it.
float Clock()
{
    return KernelClock().gameTime;
}

// The shooter template's factor for a debuff type; 1 for a type without one.
float TypeFactor(const SHOOTERMASTER& t, int32_t type)
{
    switch (type) {
    case DEBUFF_PROGRESSIVESLOW: return t.GetProgressiveSlowFactor();
    case DEBUFF_HITSLOW: return t.GetHitSlowFactor();
    case DEBUFF_PARALYZE: return t.GetParalizeFactor();
    default: return 1.0f;
    }
}
} // namespace

bool SHOOTER::HasDebuffScript(DEBUFFMASTER* debuff, bool start) const
{
    if (!(start ? debuff->GetStartScript() : debuff->GetEndScript()).IsEmpty())
        return true;
    if (!shooterMaster)
        return false;
    switch (debuff->GetDebuffType()) {
    case DEBUFF_PROGRESSIVESLOW:
        return !(start ? shooterMaster->GetOnProgressiveSlow() : shooterMaster->GetOnEndProgressiveSlow()).IsEmpty();
    case DEBUFF_HITSLOW: return !(start ? shooterMaster->GetOnHitSlow() : shooterMaster->GetOnEndHitSlow()).IsEmpty();
    case DEBUFF_PARALYZE: return !(start ? shooterMaster->GetOnParalize() : shooterMaster->GetOnEndParalize()).IsEmpty();
    case DEBUFF_PUSH: return !(start ? shooterMaster->GetOnPush() : shooterMaster->GetOnEndPush()).IsEmpty();
    default: return false;
    }
}

bool SHOOTER::DecidesHit(int32_t attackerSlot) const
{
    // In a session the attacking player's peer decides the debuffs its hits give; a hit from no player
    // is the host's to decide.
    SHOOTERWORLD& world = ShooterWorld();
    if (!world.IsNetworkGame())
        return true;
    if (attackerSlot >= 0 && attackerSlot < 4)
        if (IGAMEROSTER* roster = GameRoster())
            if (auto* character = dynamic_cast<DESTRUCTIBLE*>(
                    g_Scene ? g_Scene->GetActorBySafeId(roster->PlayerHandle(attackerSlot)) : nullptr))
                return character->IsOwner();
    return world.IsLocalPeerHost();
}

void SHOOTER::Hit(const HITINFO& hit)
{
    if (hit.debuff && life > 0.0f && DecidesHit(hit.attackerSlot))
        ApplyDebuff(hit.debuff, hit.attackerSlot, lastStep);
    DESTRUCTIBLE::Hit(hit);
}

void SHOOTER::ApplyDebuff(DEBUFFMASTER* debuff, int32_t attacker, float amount)
{
    // Without a template the factors are unknown: the debuff is not recorded.
    if (!debuff || !shooterMaster)
        return;
    const int32_t type = debuff->GetDebuffType();
    if (type == DEBUFF_PUSH)
        return;
    // A character whose template gives the type no factor is immune to it.
    if (type >= 0 && type < kDebuffTypes && !(TypeFactor(*shooterMaster, type) > 0.0f))
        return;
    auto it = m_pendingDebuffs.find(debuff);
    if (it == m_pendingDebuffs.end()) {
        m_pendingDebuffs.emplace(debuff, DEBUFFENTRY{amount, Clock(), attacker});
    } else if (debuff->GetCanStack()) {
        // Pending already this period: it adds up only when it stacks; either way one entry.
        it->second.amount += amount;
        it->second.startTime = Clock();
        it->second.attacker = attacker;
    }
}

// The most of the debuff the character can carry, scaled by its template's paralysis factor.
float SHOOTER::DebuffCap(DEBUFFMASTER* debuff) const
{
    return debuff->Cap(shooterMaster ? shooterMaster->GetParalizeFactor() : 1.0f);
}

void SHOOTER::UpdateDebuffs(float dt)
{
    const float now = Clock();
    for (auto& [debuff, entry] : m_activeDebuffs) {
        // Not hit again: after kDebuffDecayDelay the amount wears off, a progressive slow at its own
        // recovery rate.
        auto pending = m_pendingDebuffs.find(debuff);
        if (pending == m_pendingDebuffs.end()) {
            if (now - entry.startTime >= kDebuffDecayDelay) {
                if (debuff->GetDebuffType() == DEBUFF_PROGRESSIVESLOW)
                    entry.amount -= dt * debuff->GetPSReductionTime() / debuff->GetPSRecoveryRatio();
                else
                    entry.amount -= dt;
            }
            continue;
        }
        // Hit again: the new amount adds, capped; a paralysis starts over at its cap.
        entry.amount += pending->second.amount;
        entry.startTime = pending->second.startTime;
        entry.attacker = pending->second.attacker;
        const float cap = DebuffCap(debuff);
        if (debuff->GetDebuffType() == DEBUFF_PARALYZE)
            entry.amount = cap;
        entry.amount = std::fmin(entry.amount, cap);
        m_pendingDebuffs.erase(pending);
    }
    // New debuffs become active and run their start scripts.
    for (auto& [debuff, entry] : m_pendingDebuffs) {
        const int32_t type = debuff->GetDebuffType();
        if (shooterMaster && type >= 0 && type < kDebuffTypes && !(TypeFactor(*shooterMaster, type) > 0.0f))
            continue;
        DEBUFFENTRY& active = m_activeDebuffs[debuff];
        active = entry;
        const float cap = DebuffCap(debuff);
        if (type == DEBUFF_PARALYZE)
            active.amount = cap;
        StartDebuff(debuff);
        active.amount = std::fmin(active.amount, cap);
    }
    ApplyDebuffEffects(dt);
    m_pendingDebuffs.clear();
}

void SHOOTER::ApplyDebuffEffects(float dt)
{
    // The speed factor is the product of the slows, each scaled by how much of it is left; a paralysis
    // stops the character and, with freeze damage, hurts it through the second damage type. A debuff
    // worn below 0 (and a push at once) ends.
    float f = 1.0f;
    for (auto it = m_activeDebuffs.begin(); it != m_activeDebuffs.end();) {
        DEBUFFMASTER* debuff = it->first;
        const DEBUFFENTRY& entry = it->second;
        const int32_t type = debuff->GetDebuffType();
        if (entry.amount < 0.0f || type == DEBUFF_PUSH) {
            EndDebuff(debuff);
            it = m_activeDebuffs.erase(it);
            continue;
        }
        const float ratio = debuff->Param(0);
        const float time = debuff->Param(1);
        if (type == DEBUFF_PROGRESSIVESLOW) {
            const float factor = shooterMaster ? shooterMaster->GetProgressiveSlowFactor() : 1.0f;
            if (time > 0.0f)
                f *= 1.0f - factor * (1.0f - ratio) * entry.amount / time;
            else
                f = 1.0f - (1.0f - ratio) * factor;
        } else if (type == DEBUFF_HITSLOW) {
            const float factor = shooterMaster ? shooterMaster->GetHitSlowFactor() : 1.0f;
            if (time > 0.0f)
                f *= 1.0f - factor * (1.0f - ratio) * entry.amount / time;
            else
                f = factor * ratio;
        } else if (type == DEBUFF_PARALYZE) {
            const float freezeDamage = debuff->GetFreezeDamage();
            if (freezeDamage > 0.0f) {
                DAMAGEFACTORS d{};
                d.factor[1] = damageFactors.factor[1] * freezeDamage * dt;
                ReceiveDamage(d.Sum() * receivedDamageMultiplier, entry.attacker);
                lastDamageType = d.GetDamageType();
            }
            if (life > 0.0f)
                f = 0.0f;
        }
        ++it;
    }
    speedFactor = f;
}

// A debuff's own start script, then the shooter template's reaction to its kind; a debuff with
// scripts is announced to the other peers so their copies run them too.
void SHOOTER::StartDebuff(DEBUFFMASTER* debuff)
{
    if (!debuff)
        return;
    RunActorScript(debuff->GetStartScript());
    if (!shooterMaster)
        return;
    switch (debuff->GetDebuffType()) {
    case DEBUFF_PROGRESSIVESLOW: RunActorScript(shooterMaster->GetOnProgressiveSlow()); break;
    case DEBUFF_HITSLOW: RunActorScript(shooterMaster->GetOnHitSlow()); break;
    case DEBUFF_PARALYZE: RunActorScript(shooterMaster->GetOnParalize()); break;
    case DEBUFF_PUSH: RunActorScript(shooterMaster->GetOnPush()); break;
    default: break;
    }
    if (HasDebuffScript(debuff, true))
        SendDebuffScript(kMsgDebuffStartScript, debuff);
}

// A debuff ends: its end script runs, and the template's for its type.
void SHOOTER::EndDebuff(DEBUFFMASTER* debuff)
{
    if (!debuff)
        return;
    RunActorScript(debuff->GetEndScript());
    if (!shooterMaster)
        return;
    switch (debuff->GetDebuffType()) {
    case DEBUFF_PROGRESSIVESLOW: RunActorScript(shooterMaster->GetOnEndProgressiveSlow()); break;
    case DEBUFF_HITSLOW: RunActorScript(shooterMaster->GetOnEndHitSlow()); break;
    case DEBUFF_PARALYZE: RunActorScript(shooterMaster->GetOnEndParalize()); break;
    case DEBUFF_PUSH: RunActorScript(shooterMaster->GetOnEndPush()); break;
    default: break;
    }
    // A checkpoint restart ends debuffs everywhere alike: nothing is sent then.
    IGAMEPLAY* game = GamePlay();
    if (HasDebuffScript(debuff, false) && !(game && game->IsRestarting()))
        SendDebuffScript(kMsgDebuffEndScript, debuff);
}

// Ends every debuff at once, as at death.
void SHOOTER::ClearDebuffs()
{
    speedFactor = 1.0f;
    for (auto& [debuff, entry] : m_activeDebuffs)
        EndDebuff(debuff);
    m_activeDebuffs.clear();
    m_pendingDebuffs.clear();
    debuffTimer = 0.0f;
}

} // namespace vossik
