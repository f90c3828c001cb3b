// The destructible base: life, hits and damage, death and revival, drops, the quadtree and the
// navigation-mesh obstacles it registers, and the list of moved ones.
#include "game/destructibles/Destructible.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "collision/NavObstacleSink.h"
#include "collision/QuadTree.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "Scene/net/NetMan.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "game/common/ActorMessages.h"
#include "Scene/Scene.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionTests.h"
#include "Resources/system/AttachableResource.h"
#include "animation/BonedModelBones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// Platforms that moved since their obstacles were registered; the shooters' navigation reads it.
std::vector<DESTRUCTIBLE*>& MovedList()
{
    static std::vector<DESTRUCTIBLE*> s_list;
    return s_list;
}

// The game's own clock in seconds, which stops while the game is paused.
float GameClock()
{
    return KernelClock().gameTime;
}

// A name for the error log; never null, so it can go straight into a format.
const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

} // namespace

// One attribute row per line: the name scripts and level files use, its type, and the getter and setter.
#define VSK_DSTR_ATT(Name, Code, ...) VSK_ATT(DESTRUCTIBLE, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO DESTRUCTIBLE::s_attributes[] = {
    VSK_DSTR_ATT(DestructibleTemplate, ATT_STRING),
    VSK_DSTR_ATT(OnActivateVariationIndex, ATT_INT),
    VSK_DSTR_ATT(MyOnDeath, ATT_SCRIPT),
    VSK_DSTR_ATT(Mass, ATT_FLOAT),
    VSK_DSTR_ATT(EnableInteraction, ATT_BOOL),
    VSK_DSTR_ATT(Indestructible, ATT_BOOL),
    VSK_DSTR_ATT(Immortal, ATT_BOOL),
    VSK_DSTR_ATT(CanBePlatform, ATT_BOOL),
    VSK_DSTR_ATT(BlockHitConeAngle, ATT_FLOAT),
    VSK_DSTR_ATT(Interaction, ATT_STRING, DESTRUCTIBLE::kInteractions),
    VSK_DSTR_ATT(DropTemplatePowerups, ATT_BOOL),
    VSK_DSTR_ATT(DropPos, ATT_V3),
    VSK_DSTR_ATT(DropSelection, ATT_ENUM, 1, kDropSelectionNames[0]),
    VSK_DSTR_ATT(DropRadius, ATT_FLOAT),
    VSK_DSTR_ATT(DropPowerup, ATT_STRING, DESTRUCTIBLE::kDrops),
    VSK_DSTR_ATT(DropCount, ATT_INT, DESTRUCTIBLE::kDrops),
    VSK_DSTR_ATT(DropSelectProbability, ATT_INT, DESTRUCTIBLE::kDrops),
    VSK_DSTR_ATT(DropRelicId, ATT_INT, DESTRUCTIBLE::kDrops),
    ATTINFO{},
};
#undef VSK_DSTR_ATT

// One command row per line: the name scripts call, and the least and most arguments it takes.
#define VSK_DSTR_CMD(Name, Min, Max) ::vossik::CMDINFO{#Name, 0, (Min), (Max), &CmdThunk<DESTRUCTIBLE, &DESTRUCTIBLE::Cmd##Name>}
CMDINFO DESTRUCTIBLE::s_commands[] = {
    VSK_DSTR_CMD(CreateWeapon, 3, 3),
    VSK_DSTR_CMD(ShakeResource, 3, 3),
    VSK_DSTR_CMD(CreateMyFX, 3, 3),
    VSK_DSTR_CMD(Kill, 0, 0),
    VSK_DSTR_CMD(KillEx, 1, 1),
    VSK_DSTR_CMD(HitMe, 1, 1),
    VSK_DSTR_CMD(KilledByShooter, 0, 0),
    VSK_DSTR_CMD(CreatePowerUp, 2, 2),
    VSK_DSTR_CMD(MoveTo, 2, 2),
    VSK_DSTR_CMD(CreateAmmo, 1, 2),
    VSK_DSTR_CMD(ClearColliders, 0, 0),
    VSK_DSTR_CMD(GetDamageType, 0, 0),
    VSK_DSTR_CMD(BlockInteractions, 1, 1),
    VSK_DSTR_CMD(StartWork, 1, 1),
    VSK_DSTR_CMD(SetDefaultInteractive, 1, 1),
    VSK_DSTR_CMD(IsAlive, 0, 0),
    VSK_DSTR_CMD(SetLife, 1, 1),
    VSK_DSTR_CMD(GetLifePercentage, 0, 0),
    VSK_DSTR_CMD(Revive, 0, 0),
    VSK_DSTR_CMD(RequestNavmeshUpdate, 0, 0),
    VSK_DSTR_CMD(Destroy, 0, 0),
    VSK_DSTR_CMD(OverrideDamageFactors, 1, 1),
    VSK_DSTR_CMD(IsOwner, 0, 0),
    CMDINFO{},
};
#undef VSK_DSTR_CMD

RUNNERCLASS DESTRUCTIBLE::s_runner{"DESTRUCTIBLE", "Destructible", &runner::ACTOR, DESTRUCTIBLE::s_commands,
                                   DESTRUCTIBLE::s_attributes};

// Every destructible can be damaged; the life replica follows its life across the session.
DESTRUCTIBLE::DESTRUCTIBLE() : NETACTOR(this)
{
    actorFlags |= kActorDamageable;
    actorTypeName = "DESTRUCTIBLE";
    quadEntry.actor = this;
    lifeVar = new LIFESPEEDNETVAR(this, this);
}

DESTRUCTIBLE::~DESTRUCTIBLE()
{
    if (interactionUser.IsSet())
        ReleaseUserFocus();
    if (canBePlatform && NAVOBSTACLESINK::s_instance)
        NAVOBSTACLESINK::s_instance->RegisterActorColliders(this, {}, {}, false);
    LeaveMovedList();
    CloseHealthBar();
    QUADTREE::RemoveEntry(&quadEntry, quadEntry.node);
    quadEntry.node = nullptr;
}


void DESTRUCTIBLE::RunActorScript(const SCRIPTVALUE& script)
{
    // The template owns its scripts; running may store their compiled form.
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), id);
}

// Template -------------------------------------------------------------------------------------

void DESTRUCTIBLE::SetDestructibleTemplate(const LITESTRING& name)
{
    destructibleTemplateName.Assign(name.CStr());
    // Before creation only the name is kept; OnCreate looks the template up then.
    if (!(flags & kCmdBaseCreated) || destructibleTemplateName.Empty())
        return;
    master = FindDestructibleTemplate(destructibleTemplateName.CStr());
    if (!master) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET DESTRUCTIBLE TEMPLATE:%s ", "DESTRUCTIBLE::SetDestructibleTemplate",
                           NameOf(this), destructibleTemplateName.CStr());
        return;
    }
    SetDestructibleAttributesFromTemplate();
}

void DESTRUCTIBLE::SetDestructibleAttributesFromTemplate()
{
    if (!master)
        return;
    static const LITESTRING s_empty;
    // Every resource slot emptied first, so that nothing of an earlier template stays.
    for (int32_t slot = 0; slot < kMaxResourceSlots; ++slot)
        SetResources(slot, s_empty);
    SetActorResourcesTemplate(master);
    SetBoundingBoxMode(master->GetBoundingBoxMode());
    SetBoundingBoxMin(master->GetBoundingBoxMin());
    SetBoundingBoxMax(master->GetBoundingBoxMax());

    // A template applied gives full life.
    life = maxLife = master->GetLife();
    alive = true;

    // Without a damage template every damage type counts in full.
    DAMAGEMASTER* damage = master->GetDamageTemplate();
    if (damage)
        damageFactors = damage->Factors();
    else
        damageFactors = DAMAGEFACTORS{{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    minDamage = master->GetMinDamagePower();

    // An active actor joins or leaves the quadtree now; an inactive one does so when activated.
    if (master->GetCanBePlatform() != canBePlatform && active) {
        if (master->GetCanBePlatform())
            JoinQuadTree(false);
        else
            LeaveQuadTree();
    }
    canBePlatform = master->GetCanBePlatform();
    SetFlag(kActorFloor, canBePlatform && master->GetCanBeFloor());

    if (!master->GetPhysicMaster().Empty()) {
        SetPhysicMaster(master->GetPhysicMaster());
        RESOURCES* registry = RESOURCES::Instance();
        if (auto* physic = registry ? dynamic_cast<PHYSICMASTER*>(registry->GetMasterById(physicMasterId)) : nullptr) {
            mass = physic->GetMass();
            if (master->GetPhysicOnStart())
                SetPhysic(true);
        }
    }

    RESOURCES* registry = RESOURCES::Instance();
    // Only interactions whose template exists are kept; a missing one is reported.
    RESOURCEMANAGER* interactions = registry ? registry->FindManager("INTERACTION") : nullptr;
    for (int32_t i = 0; i < DESTRUCTIBLEMASTER::kInteractions; ++i) {
        const LITESTRING& name = master->GetInteraction(i);
        if (name.Empty())
            continue;
        if (interactions && interactions->GetMaster(name.CStr()))
            SetInteraction(i, name);
        else
            ERRORLOG::LogError("%s > %s could not find default interaction:%s",
                               "DESTRUCTIBLE::SetDestructibleAttributesFromTemplate", master->ShortName(), name.CStr());
    }
    if (master->IsPlayersVehicle())
        unregisterAtDeath = false;
}

bool DESTRUCTIBLE::OverrideDamageFactors(const char* name)
{
    if (!name || !*name) {
        ERRORLOG::LogError("%s> empty damage template name", "DESTRUCTIBLE::OverrideDamageFactors");
        return false;
    }
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("DAMAGE") : nullptr;
    auto* damage = manager ? dynamic_cast<DAMAGEMASTER*>(manager->GetMaster(name)) : nullptr;
    if (!damage) {
        ERRORLOG::LogError("%s> Damage template %s not found", "DESTRUCTIBLE::OverrideDamageFactors", name);
        return false;
    }
    damageFactors = damage->Factors();
    return true;
}

// The drop setters grow the list to the index they are given, so a level file may list drops in any order.
void DESTRUCTIBLE::SetDropPowerup(int32_t i, const LITESTRING& name)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLE::SetDropPowerup"))
        e->powerup.Assign(name.CStr());
}

void DESTRUCTIBLE::SetDropCount(int32_t i, int32_t v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLE::SetDropCount"))
        e->count = v;
}

void DESTRUCTIBLE::SetDropSelectProbability(int32_t i, int32_t v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLE::SetDropSelectProbability"))
        e->probability = v;
}

void DESTRUCTIBLE::SetDropRelicId(int32_t i, int32_t v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLE::SetDropRelicId"))
        e->relicId = v;
}

// Copies the destructible's own attributes after the actor's, through the setters, so that a
// template named by the source is looked up and applied to the copy as well.
bool DESTRUCTIBLE::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    auto* other = dynamic_cast<DESTRUCTIBLE*>(source);
    if (!other || other == this)
        return copied;
    SetDestructibleTemplate(other->GetDestructibleTemplate());
    SetOnActivateVariationIndex(other->GetOnActivateVariationIndex());
    SetMyOnDeath(other->GetMyOnDeath());
    SetMass(other->GetMass());
    SetEnableInteraction(other->GetEnableInteraction());
    SetIndestructible(other->GetIndestructible());
    SetImmortal(other->GetImmortal());
    SetCanBePlatform(other->GetCanBePlatform());
    SetBlockHitConeAngle(other->GetBlockHitConeAngle());
    // The indexed lists are emptied first: the source's may be shorter.
    m_interactions.Clear();
    for (uint32_t i = 0; i < other->InteractionCount(); ++i)
        SetInteraction(int32_t(i), other->GetInteraction(int32_t(i)));
    SetDropTemplatePowerups(other->GetDropTemplatePowerups());
    SetDropPos(other->GetDropPos());
    SetDropSelection(other->GetDropSelection());
    SetDropRadius(other->GetDropRadius());
    m_drops.Clear();
    for (uint32_t i = 0; i < other->DropEntryCount(); ++i) {
        SetDropPowerup(int32_t(i), other->GetDropPowerup(int32_t(i)));
        SetDropCount(int32_t(i), other->GetDropCount(int32_t(i)));
        SetDropSelectProbability(int32_t(i), other->GetDropSelectProbability(int32_t(i)));
        SetDropRelicId(int32_t(i), other->GetDropRelicId(int32_t(i)));
    }
    return true;
}

// Lifecycle ------------------------------------------------------------------------------------

// The template is found here when only its name was set before creation.
void DESTRUCTIBLE::OnCreate()
{
    ACTOR::OnCreate();
    if (!master && !destructibleTemplateName.Empty())
        SetDestructibleTemplate(destructibleTemplateName);
    // A net id when the actor needs syncing, unless its template opts out.
    if (master && NeedsNetworkSync() && !master->GetDontSync())
        RegisterNetId();
    // The point later moves are measured from (see CheckObstacleMoved).
    navReferencePos = position;
}

void DESTRUCTIBLE::OnActivate()
{
    ACTOR::OnActivate();
    RESOURCES* registry = RESOURCES::Instance();
    if (auto* physic = registry ? dynamic_cast<PHYSICMASTER*>(registry->GetMasterById(physicMasterId)) : nullptr)
        mass = physic->GetMass();
    if (master) {
        RunActorScript(master->GetOnActivateScript());
        // A negative index names no entry.
        if (onActivateVariationIndex >= 0 && uint32_t(onActivateVariationIndex) < master->VariationCount())
            RunActorScript(master->GetOnActivateVariation(onActivateVariationIndex));
    }
    // An interaction area is made only when at least one interaction has a template.
    if (!interactionArea && master)
        for (int32_t i = 0; i < kInteractions; ++i)
            if (GetInteractionTemplate(i)) {
                CreateInteractionArea();
                break;
            }
    // A platform joins the game's quadtree, where the floor and obstacle searches find it.
    if (canBePlatform) {
        JoinQuadTree(true);
        SetFlag(kActorFloor, master && master->GetCanBeFloor());
    } else {
        SetFlag(kActorFloor, false);
    }
}

void DESTRUCTIBLE::OnDeactivate()
{
    if (interactionUser.IsSet())
        ReleaseUserFocus();
    if (canBePlatform)
        LeaveQuadTree();
    if (master)
        RunActorScript(master->GetOnDeactivateScript());
    // The deactivate script runs while the actor still holds its physics and health bar.
    CloseHealthBar();
    ACTOR::OnDeactivate();
    ReleasePhysics();
}

// The step order: timers, then the damage batch and moves, so that the step script sees this
// step's life and position; the dead step and life recovery come after the script.
void DESTRUCTIBLE::OnStep()
{
    const float dt = lastStep;
    if (invulnerabilityTimer > 0.0f)
        invulnerabilityTimer -= dt;
    StepDamageBatch(dt);
    StepMoveTo(dt);
    StepInteraction(dt);
    if (IsWorking())
        StepWork(dt);
    if (master)
        RunActorScript(master->GetOnStepScript());
    if (healthBar.IsSet())
        UpdateHealthBar(dt);
    StepShakes(dt);
    if (!alive)
        StepWhileDead();
    if (master && GetLifeRecoveredPerSecond() > 0.0f)
        RecoverLife(dt);
    ACTOR::OnStep();
    // A platform registers its obstacles again once it has stood still for kReregisterSteps steps.
    if (canBePlatform && !navRegistered && ++stillSteps >= kReregisterSteps)
        RegisterNavmeshObstacles();
}

CMDBASE* DESTRUCTIBLE::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "avatar") == 0)
        return InteractionUserObject();
    if (name && std::strcmp(name, "killer") == 0) {
        IGAMEPLAY* game = GamePlay();
        return game ? game->GetPlayerShooter(lastAttackerSlot) : nullptr;
    }
    return ACTOR::FindObjectInMyContext(name);
}

bool DESTRUCTIBLE::IsOwner() const
{
    NETMAN* nm = GetNetMan();
    return !nm || ownerPeer == nm->localPeer;
}

// Hits, damage and death -----------------------------------------------------------------------

void DESTRUCTIBLE::Hit(const HITINFO& hit)
{
    if (maxLife <= 0.0f || !alive || indestructible)
        return;
    wasHit = true;
    // A hit coming at the front, inside the block cone, is blocked whole.
    if (blockHitConeAngle > 0.0f) {
        const VECTOR3 forward = GetForwardVector();
        const float facing = -(forward.x * hit.direction.x + forward.y * hit.direction.y + forward.z * hit.direction.z);
        if (facing > std::cos(blockHitConeAngle))
            return;
    }
    lastAttackerSlot = hit.attackerSlot;
    // Each damage type scaled by the actor's factor for it and by the hit's power.
    DAMAGEFACTORS v;
    for (int32_t i = 0; i < kDamageTypes; ++i)
        v.factor[i] = hit.damages[i] * damageFactors.factor[i] * hit.power;
    float damage = v.Sum() * receivedDamageMultiplier;
    lastDamageType = v.GetDamageType();
    if (hit.attackerSlot >= 0 && master)
        damage *= master->GetPlayerDamageFactor();
    // Below the template's minimum a hit does no damage, though it still pushes and plays its scripts.
    if (damage < minDamage)
        damage = 0.0f;
    if (physicLink && HasDynamicPhysics())
        physicLink->ApplyForceAt(hit.direction * hit.push, hit.point);
    // The hit scripts run at most every 0.25 s, so that a burst plays one reaction.
    if (master && GameClock() - lastOnHitTime > 0.25f) {
        lastOnHitTime = GameClock();
        RunActorScript(master->GetOnHit());
        if (invulnerabilityTimer <= 0.0f) {
            IGAMEPLAY* game = GamePlay();
            if (master->GetHitThreshold() > damage || (game && game->IsLoneHeroOrSurvivor()))
                RunActorScript(master->GetOnSoftHit());
            else
                RunActorScript(master->GetOnHardHit());
        }
    }
    HITRECEIVEDINFO received;
    OnHitReceived(hit.point, hit.direction, hit.normal, hit.push, 1.0f, received);
    ReceiveDamage(damage, hit.attackerSlot);
    if (master && !master->GetReceiveHitFx().Empty() && g_Resources)
        g_Resources->CreateFXResource(master->GetReceiveHitFx().CStr(), hit.point, GetZSort() + 10, QUATERNION());
    lastHitTime = GameClock();
    lastHitDamage = damage;
}

// Online, the owner changes the life itself; another peer batches its players' damage for the host.
void DESTRUCTIBLE::ReceiveDamage(float amount, int32_t attackerSlot)
{
    if (indestructible || invulnerabilityTimer > 0.0f || !CanBeDamaged() || !alive)
        return;
    ShowHealthBar();
    // An actor without template is not replicated: it decides for itself.
    if (!IsOnline() || !master || master->GetDontSync() || IsOwner())
        Damage(amount, attackerSlot);
    else
        BatchDamage(amount, attackerSlot);
}

void DESTRUCTIBLE::Damage(float amount, int32_t attackerSlot)
{
    // A part whose template says so passes its damage to the actor it is attached to.
    if (master && master->GetDamageToParent() && scene) {
        if (auto* parent = dynamic_cast<DESTRUCTIBLE*>(scene->GetActorBySafeId(attachTarget))) {
            parent->ReceiveDamage(amount, attackerSlot);
            return;
        }
    }
    if (attackerSlot >= 0 && attackerSlot < kPlayers)
        hitByPlayer[attackerSlot] = true;
    const float before = life;
    const float most = maxLife;
    IGAMEPLAY* game = GamePlay();
    // A killing blow: the drops, the killer's spree, and in a session the death sent before it is
    // played here. An immortal actor only loses its life.
    if (alive && before - amount <= 0.0f) {
        if (!immortal) {
            DropPowerups();
            if (attackerSlot >= 0 && attackerSlot < kPlayers && master && master->GetStatsType() == STATS_SCORE && game) {
                PLAYERSLOT& slot = *game->GetPlayerSlot(attackerSlot);
                GAMECONFIGMASTER* config = GetGameConfig();
                if (slot.spreeTimer > 0.0f && config)
                    slot.spreeMultiplier = std::min(slot.spreeMultiplier + 1, config->GetSpreeMultiplierLimit());
                slot.spreeTimer = config ? config->GetSpreeMultiplierTimer() : 0.0f;
            }
            if (IsOnline()) {
                destroyed = 1;
                SendDie(attackerSlot);
            }
            StartDeath(attackerSlot);
        }
    } else if (master) {
        // A hit that stops exactly on a threshold has not passed it: the next one from there does.
        if (before >= 0.33f * most && before - amount < 0.33f * most && !master->GetOnLife33().IsEmpty()) {
            RunActorScript(master->GetOnLife33());
            if (IsOnline())
                SendKindToAll(kMsgOn33Script);
        } else if (before >= 0.66f * most && before - amount < 0.66f * most && !master->GetOnLife66().IsEmpty()) {
            RunActorScript(master->GetOnLife66());
            if (IsOnline())
                SendKindToAll(kMsgOn66Script);
        }
    }
    life = std::max(before - amount, 0.0f);
    // The players' vehicle loses its achievement below three quarters of its life.
    if (game && master && master->IsPlayersVehicle() && most > 0.0f && life / most < 0.75f)
        game->CloseVehicleAchievement();
}

void DESTRUCTIBLE::SetLifeValue(float value)
{
    life = value;
    IGAMEPLAY* game = GamePlay();
    if (game && master && master->IsPlayersVehicle() && maxLife > 0.0f && life / maxLife < 0.75f)
        game->CloseVehicleAchievement();
}

// Script: sets the life as it is, without death or threshold scripts.
bool DESTRUCTIBLE::SetLife(float value)
{
    SetLifeValue(value);
    return true;
}

// Plays a death decided here or by the owner: no life, the kill awarded, the scripts run once.
void DESTRUCTIBLE::StartDeath(int32_t attackerSlot)
{
    life = 0.0f;
    alive = false;
    speedFactor = 1.0f;
    if (!master) {
        ERRORLOG::LogError("%s> DESTRUCTIBLE::StartDeath - null destructible template for actor:'%s'",
                           "DESTRUCTIBLE::StartDeath", NameOf(this));
        return;
    }
    IGAMEPLAY* game = GamePlay();
    // Killed by a damage type it barely takes (factor below one half): the wrong-colour award, given
    // by one peer only.
    if (game && master->HasWrongColorFlag() && attackerSlot >= 0 && lastDamageType >= 0 &&
        lastDamageType < kDamageTypes && damageFactors.factor[lastDamageType] < 0.5f) {
        NETMAN* nm = GetNetMan();
        if (!nm || !nm->IsConnected() || nm->IsHost())
            game->AwardWrongColourKill(attackerSlot);
    }
    // A dead actor is no longer addressed by network messages, unless its template keeps it registered.
    if (unregisterAtDeath)
        UnregisterNetId();
    const float score = master->GetScore();
    const auto type = STATSTYPE(master->GetStatsType());
    // The killer's score, times its multipliers and its spree; every other player who hit it gets half
    // the score as an assist.
    if (game && attackerSlot >= 0 && attackerSlot < kPlayers && game->GetPlayerShooter(attackerSlot))
        CreditKiller(*game, attackerSlot, score, type);
    if (game && type == STATS_SCORE)
        for (int32_t slot = 0; slot < kPlayers; ++slot)
            if (slot != attackerSlot && hitByPlayer[slot] && game->GetPlayerShooter(slot))
                game->AddPlayerStat(slot, 0.5f * score, STATS_SCORE);
    // The death scripts run after Die, so they see the actor dead; the wreck is an obstacle again.
    CloseHealthBar();
    Die();
    RunActorScript(master->GetOnDeath());
    RunActorScript(myOnDeath);
    RegisterNavmeshObstacles();
    NotifySpawner();
}

bool DESTRUCTIBLE::Kill()
{
    if (!alive)
        return true;
    // An actor without copies (never registered) has no host to ask: it dies here.
    if (IsOnline() && !IsHostPeer() && IsRegistered()) {
        // The damage gathered meanwhile goes first: the host learns of this peer's hits before
        // the kill they allow (the reliable messages to one peer keep their order).
        if (batchTimer > 0.0f)
            SendDamage();
        SendKindToHost(kMsgKill);
        return true;
    }
    // A kill overrides protection: a tenth more than the life left, from no player.
    SetIndestructible(false);
    SetImmortal(false);
    lastDamageType = kDamageTypeNone;
    Damage(life + 0.1f, -1);
    return true;
}

bool DESTRUCTIBLE::KillEx(int32_t damageType)
{
    if (!alive)
        return true;
    // Only the five damage types index the factor tables.
    lastDamageType = damageType >= 0 && damageType < kDamageTypes ? damageType : kDamageTypeNone;
    ReceiveDamage(life + 0.1f, -1);
    return true;
}

// Script: a hit of amount in the first damage type from no player, straight on from the front,
// with no push; it goes through Hit like any other.
bool DESTRUCTIBLE::HitMe(float amount)
{
    HITINFO hit;
    hit.attackerSlot = -1;
    hit.point = position;
    hit.direction = GetForwardVector() * -1.0f;
    hit.normal = VECTOR3(0.0f, 1.0f, 0.0f);
    hit.power = 1.0f;
    hit.push = 0.0f;
    hit.damages[0] = amount;
    Hit(hit);
    return true;
}

// The name of the last damage type that hit the actor; empty for none.
const char* DESTRUCTIBLE::GetDamageType() const
{
    return lastDamageType >= 0 && lastDamageType < kDamageTypes ? kDamageTypeNames[lastDamageType] : "";
}

bool DESTRUCTIBLE::KilledByShooter() const
{
    IGAMEPLAY* game = GamePlay();
    return game && lastAttackerSlot >= 0 && lastAttackerSlot < kPlayers && game->GetPlayerShooter(lastAttackerSlot);
}

// Life as a percentage of the most life; 0 for an actor that has no life to lose.
float DESTRUCTIBLE::GetLifePercentage() const
{
    return maxLife > 0.0f ? life / maxLife * 100.0f : 0.0f;
}

// Life as a share from 0 to 1, held to that range.
float DESTRUCTIBLE::GetLifeFraction() const
{
    if (maxLife <= 0.0f)
        return 0.0f;
    return std::clamp(life / maxLife, 0.0f, 1.0f);
}

// Script: back to full life; a living actor is left as it is.
bool DESTRUCTIBLE::Revive()
{
    if (!alive) {
        life = maxLife;
        alive = true;
        OnRevive();
    }
    return true;
}

// Called on a revive message too, with broadcast off, so the revival is not sent back.
void DESTRUCTIBLE::ReviveAndBroadcast(bool broadcast)
{
    if (alive)
        return;
    if (broadcast && IsOnline())
        SendKindToAll(kMsgReviveDestructible);
    Revive();
}

void DESTRUCTIBLE::RecoverLife(float dt)
{
    // Life comes back only after a quiet time since the last hit.
    if (alive && GameClock() - lastHitTime > GetTimeBeforeRecovery())
        life = std::min(life + GetLifeRecoveredPerSecond() * dt, maxLife);
}

// Platforms, shakes and moves ------------------------------------------------------------------

// Puts the actor in the quadtree; with collect off it keeps the colliders it has already gathered
// instead of gathering them again.
void DESTRUCTIBLE::JoinQuadTree(bool collect)
{
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return;
    if (collect) {
        game->AddToQuadTree(quadEntry);
    } else {
        // Joins with the colliders it has; they are collected at the next activation.
        std::vector<CPRIMITIVE3RESOURCE*> kept = quadEntry.colliders;
        game->AddToQuadTree(quadEntry);
        quadEntry.colliders = kept;
    }
}

void DESTRUCTIBLE::LeaveQuadTree()
{
    if (IGAMEPLAY* game = GamePlay())
        game->RemoveFromQuadTree(quadEntry);
    else
        QUADTREE::RemoveEntry(&quadEntry, quadEntry.node);
    quadEntry.node = nullptr;
    quadEntry.ClearColliders();
}

// A resource change on a platform in the tree gathers its colliders again, for the obstacle searches.
void DESTRUCTIBLE::SetResources(int32_t slot, const LITESTRING& text)
{
    ACTOR::SetResources(slot, text);
    if (canBePlatform && active && quadEntry.node)
        quadEntry.CollectColliders();
}

void DESTRUCTIBLE::LeaveMovedList()
{
    if (!inMovedList)
        return;
    auto& list = MovedList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    inMovedList = false;
}

const std::vector<DESTRUCTIBLE*>& DESTRUCTIBLE::MovedObstacles()
{
    return MovedList();
}

void DESTRUCTIBLE::ClearMovedObstacles()
{
    for (DESTRUCTIBLE* d : MovedList())
        d->inMovedList = false;
    MovedList().clear();
}

bool DESTRUCTIBLE::RegisterNavmeshObstacles()
{
    if (!canBePlatform)
        return false;
    navReferencePos = position;
    navRegistered = true;
    LeaveMovedList();
    quadEntry.UpdateNavmeshObstacles();
    return true;
}

// Every position change checks whether the obstacles must leave the navigation mesh.
void DESTRUCTIBLE::SetPos(const VECTOR3& p)
{
    ACTOR::SetPos(p);
    CheckObstacleMoved();
}

void DESTRUCTIBLE::CheckObstacleMoved()
{
    if (!canBePlatform || !(flags & kCmdBaseCreated))
        return;
    // A move of more than about 0.3 units from where the obstacles were registered takes them off the
    // mesh and lists the actor as moved until it has stood still long enough to register again.
    const VECTOR3 d = position - navReferencePos;
    if (d.x * d.x + d.y * d.y + d.z * d.z <= 0.1f)
        return;
    stillSteps = 0;
    if (!navRegistered) {
        navReferencePos = position;
        return;
    }
    navRegistered = false;
    if (NAVOBSTACLESINK::s_instance)
        NAVOBSTACLESINK::s_instance->RegisterActorColliders(this, {}, {}, false);
    if (!inMovedList) {
        MovedList().push_back(this);
        inMovedList = true;
    }
}

// Script: shakes a resource slot about where it rests now; speed is in degrees of phase per second.
bool DESTRUCTIBLE::ShakeResource(int32_t slot, float speed, const VECTOR3& amplitude)
{
    SHAKEENTRY entry;
    entry.slot = slot;
    entry.base = GetResourcesPosAt(slot);
    entry.amplitude = amplitude;
    entry.speed = speed;
    shakes.push_back(entry);
    return true;
}

void DESTRUCTIBLE::StepShakes(float dt)
{
    for (size_t i = 0; i < shakes.size();) {
        SHAKEENTRY& e = shakes[i];
        e.phase += e.speed * dt;
        // A NaN or endless phase ends the shake as a finished one does.
        if (!(e.phase <= 360.0f)) {
            SetResourcesPos(e.slot, e.base);
            shakes.erase(shakes.begin() + std::ptrdiff_t(i));
            continue;
        }
        // One sine period over 360 degrees of phase, about the slot's resting position.
        const float s = std::sin(e.phase * 0.017453292f);
        SetResourcesPos(e.slot, e.base + e.amplitude * s);
        ++i;
    }
}

// Script: moves the actor in a straight line to a point given in its own frame, over duration seconds.
bool DESTRUCTIBLE::MoveTo(const VECTOR3& localTarget, float duration)
{
    moveStart = position;
    moveTarget = LocalToWorld(localTarget);
    moveElapsed = 0.0f;
    moveDuration = duration;
    return true;
}

// A negative elapsed time means no move is under way.
void DESTRUCTIBLE::StepMoveTo(float dt)
{
    if (!(moveElapsed >= 0.0f))
        return;
    // No time to take: the actor lands on the target at once.
    if (!(moveDuration > 0.0f)) {
        moveElapsed = -1.0f;
        SetPos(moveTarget);
        return;
    }
    const float t = std::clamp(moveElapsed / moveDuration, 0.0f, 1.0f);
    SetPos(moveStart + (moveTarget - moveStart) * t);
    moveElapsed += dt;
    if (moveElapsed > moveDuration)
        moveElapsed = -1.0f;
}

// Script: empties every slot that holds a collider, leaving the models and effects.
bool DESTRUCTIBLE::RemoveColliderResources()
{
    static const LITESTRING s_empty;
    for (int32_t slot = 0; slot < kMaxResourceSlots; ++slot)
        if (dynamic_cast<CPRIMITIVE3RESOURCE*>(GetSlotResource(slot)))
            SetResources(slot, s_empty);
    return true;
}

void DESTRUCTIBLE::GetAttachPointTransform(int32_t slot, const char* bone, const VECTOR3& offset, VECTOR3& outPos,
                                           QUATERNION& outRot) const
{
    auto* resource = dynamic_cast<ATTACHABLERESOURCE*>(slot >= 0 ? GetSlotResource(slot) : nullptr);
    if (!resource) {
        outPos = LocalToWorld(offset);
        outRot = rotation;
        return;
    }
    const auto* bones = dynamic_cast<const BONEDMODELBONES*>(resource);
    const int index = bones && bone && *bone ? bones->FindBoneIndex(bone) : -1;
    if (index >= 0) {
        // The bone's world frame: its pose in the model, then the model's placement.
        outRot = QUATERNION::Multiply(bones->GetBoneAbsRotation(index), resource->GetRotation());
        outPos = resource->LocalToParent(bones->GetBoneAbsTranslation(index)) + RotatePoint(offset, outRot);
        return;
    }
    outPos = resource->LocalToParent(offset);
    outRot = resource->GetRotation();
}

bool DESTRUCTIBLE::CreateMyFX(const char* name, const VECTOR3& localPosition, const QUATERNION& angle)
{
    auto* registry = dynamic_cast<RESOURCES*>(g_Resources);
    RESOURCEMANAGER* effects = registry && name && *name ? registry->FindManager("FX") : nullptr;
    // An unknown name is an ordinary answer here, not an error.
    RESOURCEMASTER* effect = effects ? effects->FindMaster(name) : nullptr;
    RESOURCE* acquired = effect ? effects->GetResource(name) : nullptr;
    auto* fx = dynamic_cast<ATTACHABLERESOURCE*>(acquired);
    if (!fx) {
        if (acquired)
            acquired->Release();
        return false;
    }
    fx->SetPosition(LocalToWorld(localPosition));
    fx->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    fx->SetRotation(QUATERNION::Multiply(angle, rotation));
    fx->SetSpecific(0);
    fx->SetZSort(10);
    fx->lightMask = GetLightMask();
    fx->SetActive(true); // joins its manager's active list once
    return true;
}

// Only while the game plays unpaused: the touching actor and the contact point go to
// OnCarriedContact (hide volumes, and contacts for the fighter carrying this actor).
void DESTRUCTIBLE::OnCollision(COLLISIONPAIR* pair)
{
    ACTOR::OnCollision(pair);
    IGAMEPLAY* game = GamePlay();
    if (!pair || !pair->other || !game || !game->IsPlayingUnpaused())
        return;
    auto* other = dynamic_cast<ACTOR*>(pair->other->GetOwnerActor());
    if (!other)
        return;
    COLLISIONRESULT result;
    VECTOR3 point;
    if (pair->self && COLLISIONTESTS::Collide(&result, pair->self->GetPrimitive(), pair->other->GetPrimitive()))
        point = result.point;
    OnCarriedContact(other, point);
}

// Commands -------------------------------------------------------------------------------------

void DESTRUCTIBLE::CmdShakeResource(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = 0;
    float speed = 0.0f;
    VECTOR3 amplitude;
    args.GetIntArg(1, slot);
    args.GetFloatArg(2, speed);
    args.GetV3Arg(3, amplitude);
    result.SetBool(ShakeResource(slot, speed, amplitude));
}

void DESTRUCTIBLE::CmdCreateMyFX(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    VECTOR3 position;
    QUATERNION angle;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, position);
    args.GetANGArg(3, angle);
    result.SetBool(CreateMyFX(name, position, angle));
}

void DESTRUCTIBLE::CmdKill(SRESULT& result, const CMDARGS&)
{
    result.SetBool(Kill());
}

void DESTRUCTIBLE::CmdKillEx(SRESULT& result, const CMDARGS& args)
{
    int32_t type = kDamageTypeNone;
    args.GetIntArg(1, type);
    result.SetBool(KillEx(type));
}

void DESTRUCTIBLE::CmdHitMe(SRESULT& result, const CMDARGS& args)
{
    float amount = 0.0f;
    args.GetFloatArg(1, amount);
    result.SetBool(HitMe(amount));
}

void DESTRUCTIBLE::CmdKilledByShooter(SRESULT& result, const CMDARGS&)
{
    result.SetBool(KilledByShooter());
}

void DESTRUCTIBLE::CmdMoveTo(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 target;
    float duration = 0.0f;
    args.GetV3Arg(1, target);
    args.GetFloatArg(2, duration);
    result.SetBool(MoveTo(target, duration));
}

void DESTRUCTIBLE::CmdClearColliders(SRESULT& result, const CMDARGS&)
{
    result.SetBool(RemoveColliderResources());
}

void DESTRUCTIBLE::CmdGetDamageType(SRESULT& result, const CMDARGS&)
{
    result.SetString(GetDamageType());
}

void DESTRUCTIBLE::CmdSetDefaultInteractive(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    if (args.GetStringArg(1, name))
        SetInteraction(0, LITESTRING(name));
    result.SetBool(true);
}

void DESTRUCTIBLE::CmdIsAlive(SRESULT& result, const CMDARGS&)
{
    result.SetBool(IsAlive());
}

void DESTRUCTIBLE::CmdSetLife(SRESULT& result, const CMDARGS& args)
{
    float value = 0.0f;
    args.GetFloatArg(1, value);
    result.SetBool(SetLife(value));
}

void DESTRUCTIBLE::CmdGetLifePercentage(SRESULT& result, const CMDARGS&)
{
    result.SetFloat(GetLifePercentage());
}

void DESTRUCTIBLE::CmdRevive(SRESULT& result, const CMDARGS&)
{
    result.SetBool(Revive());
}

void DESTRUCTIBLE::CmdRequestNavmeshUpdate(SRESULT& result, const CMDARGS&)
{
    result.SetBool(RequestNavmeshUpdate());
}

void DESTRUCTIBLE::CmdDestroy(SRESULT& result, const CMDARGS&)
{
    result.SetBool(Destroy());
}

void DESTRUCTIBLE::CmdOverrideDamageFactors(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetStringArg(1, name);
    result.SetBool(OverrideDamageFactors(name));
}

void DESTRUCTIBLE::CmdIsOwner(SRESULT& result, const CMDARGS&)
{
    result.SetBool(IsOwner());
}

} // namespace vossik
