// What a fighter collects by touch: weapons its abilities admit and power-ups, whose stats raise
// its damage or score multiplier, protect it, heal it or add score, and spin a resource on it
// while they last. Pickups are decided alone or by the host, which tells the clients.
#include "game/characters/Fighter.h"

#include "Resources/system/AttachableResource.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionListener.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "ai/AIGame.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/common/GamePlay.h"
#include "game/characters/PowerUp.h"
#include "game/common/ActorMessages.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

#include <algorithm>

namespace vossik {

namespace {

constexpr float kPopupDelay = 0.2f;

bool Decides()
{
    NETMAN* nm = GetNetMan();
    return !nm || !nm->IsConnected() || nm->state == NS_CREATING || nm->IsLocalPeerHost();
}

} // namespace

bool FIGHTER::CheckPickups(COLLISIONPAIR* pair)
{
    IGAMEPLAY* game = GamePlay();
    if (!game || !game->IsPlayingUnpaused() || !alive)
        return false;
    // Only players pick things up, and only where pickups are decided.
    if (!Decides() || playerSlot < 0 || !pair || !pair->other)
        return false;
    auto* other = dynamic_cast<ACTOR*>(pair->other->GetOwnerActor());
    if (auto* weapon = dynamic_cast<WEAPON*>(other)) {
        if (weapon->CanBePickedUpBy(abilities)) {
            PickupWeapon(weapon);
            return true;
        }
        return false;
    }
    auto* powerUp = dynamic_cast<POWERUP*>(other);
    if (!powerUp || powerUp->removed)
        return false;
    // An orb pulled toward another fighter is that fighter's; otherwise this one claims it.
    if (powerUp->owner.IsSet() && powerUp->owner != id && powerUp->Owner())
        return false; // another fighter's
    powerUp->owner = id;
    POWERUPMASTER* templ = powerUp->GetMaster();
    if (!templ)
        return false;
    if (powerUp->GetDropRelicId() != 0) {
        // A relic stays, owned by this fighter, until its own life ends it.
        RecordRelic(powerUp->GetDropRelicId());
        return false;
    }
    // The clients apply the same pickup from the host's message.
    if (InSession())
        SendPickupPowerup(powerUp);
    PickupPowerup(powerUp, templ);
    return false;
}

void FIGHTER::PickupWeapon(WEAPON* weapon)
{
    if (!weapon || !weapon->GetWeaponMaster() || !AddWeapon(weapon->GetWeaponMaster()))
        return;
    if (!weapon->GetOnPickUp().IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(weapon->GetOnPickUp()), id);
    if (SCENE* weaponScene = weapon->scene)
        weaponScene->RemoveActor(weapon);
}

// Steps:
//   1. the template's pickup script, with the pickup's name where the HUD finds it;
//   2. each stat applied: a timed multiplier takes the larger value and the longer time of what
//      runs and what is picked up; health heals a living fighter; score and damages count as
//      stats and gather into the next score popup;
//   3. while a timed stat runs, the template's spinning resource shows it for that time;
//   4. the power-up removed.
void FIGHTER::PickupPowerup(POWERUP* powerUp, POWERUPMASTER* templ)
{
    if (!powerUp || !templ)
        return;
    IGAMEPLAY* game = GamePlay();
    if (!templ->GetOnPickup().IsEmpty()) {
        if (game)
            game->SetPickupText(templ->GetName());
        RunFighterScript(templ->GetOnPickup());
    }
    float running = 0.0f; // the longest timed effect so far, in seconds
    for (const POWERUPSTAT& stat : templ->Stats()) {
        const float v = stat.value;
        const float t = stat.time;
        switch (stat.type) {
        case STATS_NONE:
            break;
        case STATS_DAMAGEMULTIPLIER:
            if (damageMultiplierTime < 0.0f || v > damageMultiplier)
                damageMultiplier = v;
            if (t > damageMultiplierTime)
                damageMultiplierTime = t;
            running = damageMultiplierTime;
            break;
        case STATS_SCOREMULTIPLIER:
            if (scoreMultiplierTime < 0.0f || v > scoreMultiplier)
                scoreMultiplier = v;
            if (t > scoreMultiplierTime)
                scoreMultiplierTime = t;
            running = scoreMultiplierTime;
            break;
        case STATS_INVULNERABILITY:
            if (t > invulnerabilityTimer)
                invulnerabilityTimer = t;
            running = invulnerabilityTimer;
            break;
        case STATS_HEALTH:
            if (life > 0.0f) {
                SetLifeValue(std::min(life + v, maxLife));
                ShowHealthBar();
            }
            break;
        case STATS_SCORE:
        case STATS_DAMAGES:
            if (game)
                game->AddPlayerStat(playerSlot, v, STATSTYPE(stat.type));
            scorePopupSum += v;
            if (scorePopupDelay < 0.0f)
                scorePopupDelay = kPopupDelay;
            break;
        default:
            ERRORLOG::LogError("%s> This type of powerup stat has not been implemented:%s", "FIGHTER::PickupPowerup",
                               stat.type >= 0 && stat.type < STATS_COUNT ? kStatsTypeNames[stat.type] : "");
            break;
        }
        if (running > 0.0f) {
            SetResources(kTimedPowerupSlot, templ->GetTimedResource());
            SetResourcesPos(kTimedPowerupSlot, templ->GetTimedResourcePos());
            SetResourcesScale(kTimedPowerupSlot, templ->GetTimedResourceScale());
            SetResourcesAng(kTimedPowerupSlot, QUATERNION());
            SetResourcesOpacity(kTimedPowerupSlot, 1.0f);
            const YAWPITCHROLL spin = templ->GetTimedAngularVelocity().GetAngles();
            timedPowerupAngVel = VECTOR3(spin.yaw, spin.pitch, spin.roll);
            timedPowerupTimer = running;
        }
    }
    powerUp->Remove();
}

void FIGHTER::RecordRelic(int32_t relicId)
{
    // The relic's bits join the profile flags of the fighter's player, kept in the saved profile.
    IGAMEPLAY* game = GamePlay();
    if (game && playerSlot >= 0 && playerSlot < kPlayers)
        game->SetProfileFlag(playerSlot, uint32_t(relicId));
}

void FIGHTER::SendPickupPowerup(POWERUP* powerUp)
{
    if (!IsRegistered() || !powerUp || !powerUp->IsRegistered())
        return;
    NETMSG m(kMsgPickupPowerup);
    m.WriteSafeId(powerUp->netId);
    SendInternalMsgToClients(m);
}

void FIGHTER::ReceivePowerupPickup(ACTOR* actor)
{
    auto* powerUp = dynamic_cast<POWERUP*>(actor);
    if (!powerUp || powerUp->removed)
        return;
    PickupPowerup(powerUp, powerUp->GetMaster());
}

} // namespace vossik
