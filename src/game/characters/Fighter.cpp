// The fighter (a player's or an AI's character): its template, animations and stance, hits and
// death, action states and the frame step that runs its parts in order.
#include "game/characters/Fighter.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "ai/Squad.h"
#include "animation/AnimationMaster.h"
#include "animation/AttackMaster.h"
#include "animation/BonedModel.h"
#include "animation/McRagdoll.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "ai/AIGame.h"
#include "game/common/GameConfig.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/common/GameRoster.h"
#include "game/weapons/AmmoMaster.h"
#include "game/characters/FighterActionState.h"
#include "game/characters/FighterMaster.h"
#include "game/level/Level.h"
#include "game/weapons/WeaponMaster.h"
#include "gui/base/GuiControl.h"
#include "gui/controls/GuiProgressBar.h"
#include "render/meshes/DecalResource.h"
#include "render/shaders/ShaderMaster.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vossik {

int32_t FIGHTER::s_typeIndex = -1;

namespace {

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

const char kStanceNameTable[3][kEnumNameField] = {"STAND", "CROUCH", ""};

// A template of the manager kind by name; null for no name or none found.
RESOURCEMASTER* FindTemplate(const char* kind, const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager(kind) : nullptr;
    if (!manager || !name || !*name)
        return nullptr;
    return manager->FindMaster(name);
}

// A full reference "TAG:name" through the registry.
RESOURCEMASTER* FindReference(const char* reference)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || !reference || !*reference)
        return nullptr;
    return registry->FindMasterByName(reference);
}

// The template name with the weapon level appended when above 1.
void LevelledName(char* out, size_t size, const char* name, int32_t level)
{
    if (level == 1)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "%s%d", name, level);
}

} // namespace

ATTINFO FIGHTER::s_attributes[] = {
    VSK_ATT(FIGHTER, "FighterTemplate", ATT_STRING, GetFighterTemplate, SetFighterTemplate),
    VSK_ATT(FIGHTER, "AnimationsTemplate", ATT_STRING, GetAnimationsTemplate, SetAnimationsTemplate),
    VSK_ATT(FIGHTER, "Abilities", ATT_INT, GetAbilities, SetAbilities),
    VSK_ATT(FIGHTER, "Stance", ATT_ENUM, GetStance, SetStance, 1, kStanceNameTable[0]),
    VSK_ATT(FIGHTER, "CanMove", ATT_BOOL, GetCanMove, SetCanMove),
    VSK_ATT(FIGHTER, "EnemySquad", ATT_STRING, GetEnemySquad, SetEnemySquad),
    ATTINFO{},
};

#define VSK_FIGH_CMD(Name, Min, Max) ::vossik::CMDINFO{#Name, 0, (Min), (Max), &CmdThunk<FIGHTER, &FIGHTER::Cmd##Name>}
CMDINFO FIGHTER::s_commands[] = {
    VSK_FIGH_CMD(SetFighterActionState, 1, 1),
    VSK_FIGH_CMD(GetFighterActionState, 0, 0),
    VSK_FIGH_CMD(QueueActionState, 2, 2),
    VSK_FIGH_CMD(Grab, 0, 0),
    VSK_FIGH_CMD(DiscountBullet, 0, 0),
    VSK_FIGH_CMD(PickupDestructible, 0, 0),
    VSK_FIGH_CMD(ReleasePickup, 0, 0),
    VSK_FIGH_CMD(SetOrientation, 1, 1),
    VSK_FIGH_CMD(CopyActorPosition, 1, 1),
    VSK_FIGH_CMD(AttachToDestructible, 2, 2),
    VSK_FIGH_CMD(SetRelativeToActor, 3, 3),
    VSK_FIGH_CMD(EnableAbility, 1, 1),
    VSK_FIGH_CMD(DisableAbility, 1, 1),
    VSK_FIGH_CMD(GiveWeapon, 1, 1),
    VSK_FIGH_CMD(GetBulletPercentage, 0, 0),
    VSK_FIGH_CMD(ChangeBonedModel, 1, 1),
    VSK_FIGH_CMD(PlayBlockAction, 2, 2),
    VSK_FIGH_CMD(PlayDeath, 0, 2),
    VSK_FIGH_CMD(SetVehicleModeOn, 0, 0),
    VSK_FIGH_CMD(SetVehicleModeOff, 0, 0),
    VSK_FIGH_CMD(SoftHit, 0, 0),
    VSK_FIGH_CMD(AddVibration, 2, 2),
    CMDINFO{},
};
#undef VSK_FIGH_CMD

RUNNERCLASS FIGHTER::s_runner{"FIGHTER", "FIGHTER", &SHOOTER::s_runner, FIGHTER::s_commands, FIGHTER::s_attributes};

void FIGHTER::SetRegisteredTypeIndex(int32_t index)
{
    s_typeIndex = index;
    MCRAGDOLL::s_fighterTypeIndex = index;
}

FIGHTER::FIGHTER()
{
    actorTypeName = "FIGHTER";
    InitializeFighterStates();
    SetFlag(kActorFlagPlayerCharacter, true);
    avoidRestricted = 1;
    safePlaceFinder = &FIGHTER::FindSafePlace;
    // The default set, looked up quietly: templates may not be loaded when fighters are made.
    animationsTemplateName.Assign("ANIM:basic");
    animationMaster = dynamic_cast<ANIMATIONMASTER*>(FindReference(animationsTemplateName.CStr()));
    CreateNetVariables();
}

FIGHTER::~FIGHTER()
{
    ClearLockedTarget();
    if (squad) {
        squad->RemoveMember(this);
        squad = nullptr;
    }
    ReleaseBeam();
    if (auto* scene = dynamic_cast<SCENE*>(g_Scene))
        if (auto* trap = dynamic_cast<ACTOR*>(scene->GetActorBySafeId(trapActor))) {
            trap->SetActive(false);
            scene->RemoveActor(trap);
        }
}

void FIGHTER::InitPlayer(FIGHTER* fighter, int32_t slot, const VECTOR3& position, const QUATERNION& rotation,
                         const char* templateName, int32_t team)
{
    if (!fighter)
        return;
    fighter->SetTeam(team);
    fighter->SetPos(position);
    fighter->SetAng(rotation);
    fighter->SetFacing(rotation);
    fighter->SetFighterTemplate(LITESTRING(templateName ? templateName : ""));
    // The slot's peer owns the fighter; the replication work gives the peer of a slot.
    fighter->playerSlot = slot;
    if (IGAMEROSTER* roster = GameRoster(); roster && slot >= 0 && slot < kPlayers)
        roster->SetPlayerHandle(slot, fighter->id);
    fighter->SetActive(true);
    fighter->SetActivation(0);
    fighter->SetDeactivation(1);
}

void FIGHTER::SetOwnerPeer(uint8_t peer)
{
    ownerPeer = peer;
    if (auto* trap = dynamic_cast<NETACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(trapActor) : nullptr))
        trap->ownerPeer = peer;
}

void FIGHTER::JoinSquad(const char* squadName) { JoinSquadByName(*this, squadName); }

bool FIGHTER::InSession()
{
    NETMAN* nm = GetNetMan();
    return nm && nm->IsConnected();
}

double FIGHTER::FrameClock() { return double(KernelClock().gameTime); }

BONEDMODELRESOURCE* FIGHTER::FighterBonedModel() const
{
    return dynamic_cast<BONEDMODELRESOURCE*>(GetResourceInSlot(0));
}

float FIGHTER::AnimationLength(const char* name)
{
    BONEDMODELRESOURCE* boned = FighterBonedModel();
    return boned && name && *name ? boned->GetAnimationDuration(name) : 0.0f;
}

// Template ---------------------------------------------------------------------------------------

void FIGHTER::SetFighterTemplate(const LITESTRING& name)
{
    // 1. The name.
    fighterTemplateName = name;
    if (fighterTemplateName.Empty())
        return;
    // 2. The template onto the shooter.
    auto* templ = dynamic_cast<FIGHTERMASTER*>(FindTemplate("FIGHTER", fighterTemplateName.CStr()));
    ApplyShooterTemplate(templ);
    fighterMaster = templ;
    master = templ;
    if (!templ) {
        hasLookKeys = false;
        ERRORLOG::LogError("%s> '%s' COULD NOT SET FIGHTER TEMPLATE:%s ", "FIGHTER::SetFighterTemplate", NameOf(this),
                           fighterTemplateName.CStr());
        return;
    }
    // 3. Life and the feet collider.
    SetDestructibleAttributesFromTemplate();
    SetFeetCollider(templ->GetFeetCollider().CStr(), templ->GetFeetColliderPos(), templ->GetFeetColliderScale());
    // 4. Carried weapons, their variants chosen by the level's upgrade levels; positions are
    // the running count, so a skipped or unknown slot moves the later ones down.
    auto* level = dynamic_cast<LEVEL*>(g_Scene ? g_Scene->FindActorByName("level") : nullptr);
    int32_t n = 0;
    for (int32_t i = 0; i < kShooterWeapons; ++i) {
        weaponPositions[i] = -1;
        int32_t levelOf = 1;
        if (level && i == 0)
            levelOf = level->GetQuantumShockLevel();
        else if (level && i == 1)
            levelOf = level->GetPlasmaInductorLevel();
        else if (level && i == 2)
            levelOf = level->GetGloopSprayerLevel();
        if (levelOf <= 0)
            continue;
        const LITESTRING& base = templ->GetWeaponTemplate(i);
        if (base.Empty())
            continue;
        char weaponName[512];
        LevelledName(weaponName, sizeof weaponName, base.CStr(), levelOf);
        auto* weapon = dynamic_cast<WEAPONMASTER*>(FindTemplate("WEAPON", weaponName));
        if (!weapon)
            continue;
        CreateWeaponInSlot(n, weapon, templ->GetWeaponPos(i), templ->GetWeaponAng(i), templ->GetWeaponScale(i),
                           templ->GetWeaponOpacity(i), templ->GetWeaponZSort(i), templ->GetWeaponRes(i),
                           templ->GetWeaponBone(i).CStr());
        weaponTemplates[n] = weapon;
        if (n == 0)
            bullets[weapon] = BULLETENTRY::From(weapon);
        weaponPositions[i] = n;
        ++n;
    }
    // 5. Fusion-beam modes.
    static_assert(FIGHTERMASTER::kBeamModes == kBeamModeSlots, "one slot per beam mode of the template");
    const int32_t beamLevel = level ? level->GetFusionBeamLevel() : 1;
    beamModeCount = 0;
    for (int32_t k = 0; k < FIGHTERMASTER::kBeamModes; ++k) {
        beamModes[k] = nullptr;
        const LITESTRING& entry = templ->GetFusionBeamMode(k);
        if (entry.Empty())
            continue;
        char beamName[512];
        if (beamLevel <= 1)
            std::snprintf(beamName, sizeof beamName, "%s", entry.CStr());
        else
            std::snprintf(beamName, sizeof beamName, "%s%d", entry.CStr(), beamLevel);
        if (RESOURCEMASTER* beam = FindTemplate("FUSIONBEAM", beamName))
            beamModes[beamModeCount++] = beam;
    }
    currentWeapon = 0;
    // 6. Through the setters.
    SetAbilities(templ->GetAbilities());
    SetAnimationsTemplate(templ->GetDefaultAnimations());
    SetAIStrategy(templ->GetAIStrategy());
    // 7. Marker, eye, hit props, grenade.
    RESOURCEMASTER* marker = FindReference(templ->GetLockRes().CStr());
    lockMarkerTemplate = marker ? marker->id : SAFEID();
    lockMarkerPosition = templ->GetLockResPos();
    lockMarkerRotation = templ->GetLockResAng();
    lockMarkerScale = templ->GetLockResScale();
    eyeOffset = templ->GetEyePosition();
    avoidBlocked = templ->GetHitProps() ? 1 : 0;
    healthIndicator = healthShader.Resolve(templ->GetHealthShader(), "FIGHTER::SetFighterTemplate");
    if (grenadeAiming)
        ClearGrenadePreview();
    grenadeTemplate = dynamic_cast<AMMOMASTER*>(FindTemplate("AMMO", templ->GetGrenade().CStr()));
    // The ragdoll's grab tag and the camera keys.
    ragdollGrabBone = templ->GetRagdollGrabBone().CStr();
    hasLookKeys = true;
    lookKeys.lookPosition = templ->GetLookPosition();
    lookKeys.lookHeadingRange = templ->GetLookHeadingRange();
    lookKeys.lookDistanceRange = templ->GetLookDistanceRange();
    lookKeys.cameraDistanceLimits = templ->GetCameraDistanceLimits();
    lookKeys.lookOverHeight = templ->GetLookOverHeight();
    // 8. The trap.
    ApplyTrapTemplate();
    // 9. Feet effect.
    ApplyFeetEffect();
}

// The template's feet effect in its own resource slot, just above the ground.
void FIGHTER::ApplyFeetEffect()
{
    if (!fighterMaster || fighterMaster->GetFeetEffect().Empty())
        return;
    char text[512];
    std::snprintf(text, sizeof text, "FXFX:%s", fighterMaster->GetFeetEffect().CStr());
    SetResources(kFeetEffectSlot, LITESTRING(text));
    SetResourcesZSort(kFeetEffectSlot, kFeetEffectZSort);
    SetResourcesPos(kFeetEffectSlot, VECTOR3(0.0f, 0.1f, 0.0f));
    SetResourcesAng(kFeetEffectSlot, QUATERNION());
    SetResourcesScale(kFeetEffectSlot, VECTOR3(1.0f, 1.0f, 1.0f));
    SetResourcesSpecific(kFeetEffectSlot, 0);
    SetResourcesBoneAttach(kFeetEffectSlot, LITESTRING());
}

void FIGHTER::SetAnimationsTemplate(const LITESTRING& name)
{
    animationsTemplateName = name;
    auto* found = dynamic_cast<ANIMATIONMASTER*>(FindReference(name.CStr()));
    if (!found) {
        ERRORLOG::LogError("%s> %s> Setting player template to null!", "FIGHTER::SetAnimationMaster", NameOf(this));
        return;
    }
    // The set replaced is kept as the alternative, which dropping a carried object brings back.
    altAnimationMaster = animationMaster;
    animationMaster = found;
}

void FIGHTER::SetStance(int32_t value)
{
    if (value == stance)
        return;
    // A new stance starts from standing still; a crouching fighter is hit lower.
    stance = value;
    SetFighterActionState(FS_IDLE, false);
    if (stance == STANCE_CROUCH)
        weakPointHeight = kCrouchWeakPoint;
}

// Joins the enemy squad of that name.
void FIGHTER::SetEnemySquad(const LITESTRING& name)
{
    enemySquad = name;
    JoinSquad(enemySquad.CStr());
}

// Copies the fighter's own attributes after the shooter's, through the setters.
bool FIGHTER::CopyFrom(CMDBASE* source)
{
    const bool copied = SHOOTER::CopyFrom(source);
    auto* other = dynamic_cast<FIGHTER*>(source);
    if (!copied || !other || other == this)
        return copied;
    SetFighterTemplate(other->fighterTemplateName);
    SetAnimationsTemplate(other->animationsTemplateName);
    SetAbilities(other->abilities);
    SetStance(other->stance);
    SetCanMove(other->GetCanMove());
    SetEnemySquad(other->enemySquad);
    return true;
}

// Lifetime ---------------------------------------------------------------------------------------

void FIGHTER::OnCreate()
{
    SHOOTER::OnCreate();
    CreateYawNetVariable();
    SetZSort(5);
    SetFacing(rotation);
    SetPhysic(false);
    rumbler = SAFEID();
    // The level's vehicle, if it has one; in the special modes it has twice the life.
    if (auto* vehicleActor = dynamic_cast<DESTRUCTIBLE*>(g_Scene ? g_Scene->FindActorByName("vehicle/rumbler") : nullptr)) {
        rumbler = vehicleActor->id;
        if (IGAMEPLAY* game = GamePlay(); game && game->IsLoneHeroOrSurvivor()) {
            vehicleActor->life *= 2.0f;
            vehicleActor->maxLife *= 2.0f;
        }
    }
}

void FIGHTER::OnActivate()
{
    SHOOTER::OnActivate();
    // Deactivation leaves the focus distance at 0, which no offer could beat.
    if (!focus.IsSet())
        focusDistanceSq = DESTRUCTIBLE::kNoFocus;
    // Every light group lights a fighter.
    SetLightMask(511);
    JoinSquad(enemySquad.CStr());
    ApplyCurrentWeaponEffects();
}

// An inactive fighter lets go of what it was working on.
void FIGHTER::OnDeactivate()
{
    ReleaseFocus();
    focusDistanceSq = 0.0f;
    SHOOTER::OnDeactivate();
}

void FIGHTER::OnCollision(COLLISIONPAIR* pair)
{
    // A contact that picked something up is no obstacle.
    if (CheckPickups(pair))
        return;
    SHOOTER::OnCollision(pair);
}

CMDBASE* FIGHTER::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "workitem") == 0)
        return g_Scene ? g_Scene->GetActorBySafeId(focus) : nullptr;
    return SHOOTER::FindObjectInMyContext(name);
}

// Hits, death and recovery -----------------------------------------------------------------------

void FIGHTER::Hit(const HITINFO& hit)
{
    // A fighter in a vehicle takes no hits.
    if (vehicle.IsSet())
        return;
    if (IsOwner()) {
        SHOOTER::Hit(hit);
        return;
    }
    // The owner decides the damage.
    HITINFO copy = hit;
    for (float& d : copy.damages)
        d = 0.0f;
    SHOOTER::Hit(copy);
}

void FIGHTER::OnHitReceived(const VECTOR3&, const VECTOR3&, const VECTOR3&, float, float, HITRECEIVEDINFO&)
{
    // The health ring pulses from the start of its phase.
    ringPulse = kHitPulse;
    ringPhase = 0.0f;
}

float FIGHTER::GetTimeBeforeRecovery() const
{
    // The special modes use their own recovery, whatever the template.
    if (IGAMEPLAY* game = GamePlay(); game && game->IsLoneHeroOrSurvivor())
        return kSpecialModeRecovery;
    return fighterMaster ? fighterMaster->GetTimeBeforeRecovery() : 0.0f;
}

// Life back per second after the quiet time; the special modes use their own.
float FIGHTER::GetLifeRecoveredPerSecond() const
{
    if (IGAMEPLAY* game = GamePlay(); game && game->IsLoneHeroOrSurvivor())
        return kSpecialModeRecovery;
    return fighterMaster ? fighterMaster->GetLifeRecoveredPerSecond() : 0.0f;
}

void FIGHTER::Die()
{
    // 1. Down, the beam let go. A melee attack under way ends with the fall, without its end
    // callback: that would stand the fighter up in IDLE (as a pending hit's cancel would in RUN),
    // out of DEATH, where alone a saviour is looked for, so no mate could ever revive it.
    ResetAttack();
    SetFighterActionState(FS_DEATH, false);
    ReleaseBeam();
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return;
    // 2. The knockdown penalty.
    if (playerSlot >= 0 && playerSlot < kPlayers)
        game->ApplyKnockdownPenalty(playerSlot);
    // 3. The last living Player0 character ends the game.
    if (team != TEAM_PLAYER0)
        return;
    for (int32_t s = 0; s < kPlayers; ++s) {
        auto* other = dynamic_cast<SHOOTER*>(game->GetPlayerShooter(s));
        if (other && other != this && other->IsAlive())
            return;
    }
    game->EnterGameOver();
}

// A dead fighter carries no debuffs and aims at nobody.
void FIGHTER::StepWhileDead()
{
    ClearDebuffs();
    speedFactor = 1.0f;
    if (GetCombatTarget())
        SetCombatTarget(nullptr);
}

// Attacks ----------------------------------------------------------------------------------------

void FIGHTER::OnAttackStarted(bool, ATTACKMASTER*)
{
    // The attack faces the locked target when there is one, else straight ahead, for its whole length.
    SetFighterActionState(FS_ATTACKING, false);
    attackFacing = GetForwardVector();
    if (ACTOR* target = GetLockedTarget()) {
        const VECTOR3 d = target->GetPos() - position;
        const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (l2 > 0.0f)
            attackFacing = d * (1.0f / std::sqrt(l2));
    }
}

void FIGHTER::OnAttackEnded() { SetFighterActionState(FS_IDLE, false); }

// A repelled attack plays its own state while the fighter lives.
void FIGHTER::OnAttackRepelled()
{
    if (alive)
        SetFighterActionState(FS_ATTACKREPELED, false);
}

void FIGHTER::ApplyHitBehavior()
{
    if (!currentAttack)
        return;
    // What landing a hit does to the attacker: the attack stops, or its movement does.
    switch (currentAttack->GetHitBehavior()) {
    case ATTACKMASTER::kCancelAttack:
        ResetAttack();
        SetFighterActionState(FS_RUN, false);
        break;
    case ATTACKMASTER::kStopMovement:
        moveMode = 0;
        rootMotionMode = 0;
        speedScaling = false;
        strafeClear = false;
        break;
    default:
        break;
    }
}

// The AI takes the fighter over.
void FIGHTER::EnterAIControlledState()
{
    if (currentState != FS_AICONTROLLED)
        SetFighterActionState(FS_AICONTROLLED, false);
}

// Action states ----------------------------------------------------------------------------------

int32_t FIGHTER::FindStateId(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < kFighterStates; ++i)
        if (strncasecmp(name, ActionStateNames[i], kActionStateNameLength) == 0)
            return i;
    return -1;
}

void FIGHTER::SetFighterActionState(int32_t state, bool replicated)
{
    VSK_ASSERT(OnMainThread(), "a fighter's state changed off the frame's thread");
    // 1. Only registered states.
    IFighterActionState* next = FighterActionState(state);
    if (!next) {
        const char* name = state >= 0 && state < kFighterStates ? ActionStateNames[state] : "";
        ERRORLOG::LogError("%s> Trying to set a inexistent state %s. Maybe you forgot to add the state in the "
                           "InitializeFighterStates() list.",
                           "FIGHTER::SetFighterActionState", name);
        return;
    }
    // 2. In a session the owner decides and tells the others; outside one nothing is sent.
    IGAMEPLAY* game = GamePlay();
    if (InSession() && !replicated && !(game && game->IsMovingPlayers())) {
        if (!IsOwner())
            return;
        SendActionState(state);
    }
    // 3. End, switch, Start; the previous state is kept for the states that return to it.
    if (IFighterActionState* current = FighterActionState(currentState))
        current->End(*this);
    previousState = currentState;
    currentState = state;
    next->Start(*this);
    queueDelay = 0.0f;
}

void FIGHTER::QueueActionState(float delay, int32_t state)
{
    queuedState = state;
    queueDelay = delay;
}

bool FIGHTER::IsBusy() const
{
    // The camera's mode joins the test once the player camera keeps one.
    return inputLocks > 0 || currentState == FS_WORKING || currentState == FS_BLOCKANIMATION;
}

bool FIGHTER::IsAimingInPlace() const
{
    return aimTimer > 0.0f && alive && !(attackPhase >= 0 && currentAttack) &&
           (currentState == FS_IDLE || currentState == FS_RUN);
}

void FIGHTER::SetMovement(int32_t move, int32_t root)
{
    moveMode = move;
    rootMotionMode = root;
    speedScaling = false;
    strafeClear = false;
}

void FIGHTER::RaiseLocks(bool all)
{
    if (all) {
        ++inputLocks;
        ++collisionLocks;
    }
    ++attackLocks;
    ++repelLocks;
}

// Lowers the locks RaiseLocks raised; all must match the raise.
void FIGHTER::LowerLocks(bool all)
{
    if (all) {
        --inputLocks;
        --collisionLocks;
    }
    --attackLocks;
    --repelLocks;
}

// Animation table --------------------------------------------------------------------------------

const char* FIGHTER::GetAnimationById(int32_t id) const
{
    if (!animationMaster)
        return "";
    using C = ANIMATIONMASTER;
    auto clip = [this](C::CLIP c) { return animationMaster->GetClip(c).CStr(); };
    auto either = [&](C::CLIP first, C::CLIP second) {
        const char* name = clip(first);
        return name && *name ? name : clip(second);
    };
    // The clip of each animation id, 0-46; -1 where an id has none. 47-50 are the non-aiming
    // cycles, for a set that has them. Without, 47 plays the front walk and 48 the run, while the
    // crouching pair falls back across pace on purpose: 49 (crouch walk) to the crouch run, 50
    // (crouch run) to the crouch walk. 51-53 are the soft hits.
    static const int32_t kClips[] = {
        C::kWalkFront,        C::kWalkBack,          C::kWalkRight,          C::kWalkLeft,
        C::kWalkAimFront,     C::kWalkAimBack,       C::kWalkAimLeft,        C::kWalkAimRight,
        C::kRun,              C::kRunBack,           C::kRunRight,           C::kRunLeft,
        C::kRunAimFront,      C::kRunAimBack,        C::kRunAimRight,        C::kRunAimLeft,
        C::kRunRightFront,    C::kRunRightBack,      C::kRunLeftFront,       C::kRunLeftBack,
        C::kRunPush,          C::kCrouchWalkFront,   C::kCrouchWalkBack,     C::kCrouchWalkRight,
        -1,                   -1,                    C::kCrouchWalkLeft,     -1,
        -1,                   C::kCrouchRunFront,    C::kCrouchRunBack,      C::kCrouchRunRight,
        C::kCrouchRunRightFront, C::kCrouchRunRightBack, C::kCrouchRunLeft,  C::kCrouchRunLeftFront,
        C::kCrouchRunLeftBack, -1,                   C::kGrabWalkBack,       C::kGrabWalkRight,
        C::kGrabWalkLeft,     C::kIdle,              -1,                     C::kIdleAim,
        C::kIdleAimLeft,      C::kIdleAimRight,      -1,
    };
    const char* name = "";
    if (id >= 0 && id < int32_t(sizeof kClips / sizeof kClips[0]) && kClips[id] >= 0)
        name = clip(C::CLIP(kClips[id]));
    else if (id == 47)
        name = either(C::kNoAimWalk, C::kWalkFront);
    else if (id == 48)
        name = either(C::kNoAimRun, C::kRun);
    else if (id == 49)
        name = either(C::kNoAimCrouchWalk, C::kCrouchRunFront);
    else if (id == 50)
        name = either(C::kNoAimCrouchRun, C::kCrouchWalkFront);
    else if (id == 51)
        name = clip(C::kSoftHitFront);
    else if (id == 52)
        name = clip(C::kSoftHitRight);
    else if (id == 53)
        name = clip(C::kSoftHitLeft);
    return name ? name : "";
}

// Plays the whole-body cycle of an animation id, blended over blend seconds.
void FIGHTER::PlayCycleById(int32_t id, float blend)
{
    if (!animationMaster)
        return;
    const char* name = GetAnimationById(id);
    if (*name)
        PlayCycleAnimation(name, blend);
    currentCycleId = id;
}

// Plays, or with kNoAnimation stops, the upper-body cycle of an animation id.
void FIGHTER::PlayUpperCycleById(int32_t id, float blend)
{
    if (!animationMaster)
        return;
    if (id == kNoAnimation) {
        StopUpperBodyCycle(blend);
    } else {
        const char* name = GetAnimationById(id);
        if (*name)
            PlayUpperBodyCycle(name, blend);
    }
    currentUpperId = id;
}

// The upper-body aim cycle for the move direction, while the fighter aims in place.
int32_t FIGHTER::GetAimAnimationId() const
{
    if (!IsAimingInPlace())
        return kNoAnimation;
    if (moveOctant == 1 || moveOctant == 2)
        return kCycleIdleAimLeft;
    if (moveOctant == 6 || moveOctant == 7)
        return kCycleIdleAimRight;
    return kCycleIdleAim;
}

// The soft-hit reaction for the state and move direction; kNoAnimation when none fits.
int32_t FIGHTER::GetSoftHitAnimationId() const
{
    if (currentState == FS_IDLE)
        return 51;
    if (currentState != FS_RUN)
        return kNoAnimation;
    if (moveOctant == 1 || moveOctant == 2)
        return 53;
    if (moveOctant == 6 || moveOctant == 7)
        return 52;
    return 51;
}

// Per-frame step ---------------------------------------------------------------------------------

void FIGHTER::OnStep()
{
    const float dt = lastStep;
    // 1. Marked for the scene's movement pass; nothing more while the game does not play.
    movementStep = 1;
    IGAMEPLAY* game = GamePlay();
    if (!game || !game->IsPlaying())
        return;
    StepLifeBar();          // 2. the player's life bar
    StepRumbler();          // 3. a driven vehicle's rumble
    ApplyLateValues();      // 4. replicated values whose delay has passed
    StepScorePopup(dt);     // 5. the score gathered since the last popup
    StepBlink(dt);          // 6. the blink's countdown, then opaque again
    StepTimedPowerup(dt);   // 7. the timed power-up's turn and fade
    firedThisFrame = false; // 8. set again by this frame's firing
    StepPilot();            //    a pilot ticks its vehicle before its own step
    StepShooter();          // 9. the character base's step
    // 10. Without a template the fighter neither moves nor acts.
    if (!fighterMaster) {
        movementStep = 0;
        return;
    }
    aimWasPositive = aimTimer > 0.0f;
    aimTimer -= dt;
    firePoseTimer -= dt;
    if (IsOwner())
        StepOwner(dt); // 11. the owner decides: input or AI, states, movement
    else
        StepCopy(dt); // 12. a copy fires and steps its state as replicated
}

void FIGHTER::StepLifeBar()
{
    IGAMEPLAY* game = GamePlay();
    if (!game || playerSlot < 0 || playerSlot >= kPlayers)
        return;
    if (auto* bar = dynamic_cast<GUIPROGRESSBAR*>(game->GetPlayerLifeBar(playerSlot)))
        bar->SetValue(GetLifeFraction());
}

// On the vehicle, the fighter steps the vehicle's model (its slot 0) itself.
void FIGHTER::StepRumbler()
{
    if (!vehicleMode)
        return;
    if (auto* vehicleActor = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(rumbler) : nullptr))
        if (RESOURCE* r = vehicleActor->GetResourceInSlot(0))
            r->Step();
}

// Score picked up during a short delay (kPopupDelay, from the first pickup) shows as one popup in
// the colour of the player's character, so several pickups in a row make one popup.
void FIGHTER::StepScorePopup(float dt)
{
    if (scorePopupSum > 0.0f && scorePopupDelay < 0.0f) {
        RGB colour(255, 255, 255);
        GAMECONFIGMASTER* config = GetGameConfig();
        IGAMEFRONT* gui = GameFront();
        if (config && gui && playerSlot >= 0 && playerSlot < kPlayers)
            colour = config->GetPlayerColor(gui->GetPlayerCharacter(playerSlot) - 1);
        if (gui)
            gui->ShowScorePopup(scorePopupSum, position.x, position.y, position.z, colour);
        scorePopupSum = 0.0f;
    }
    if (scorePopupDelay >= 0.0f)
        scorePopupDelay -= dt;
}

// While the blink time runs the fighter swaps between full and kBlinkOpacity every kBlinkPeriod;
// it ends fully opaque.
void FIGHTER::StepBlink(float dt)
{
    if (!(fighterBlinkTimer > 0.0f))
        return;
    fighterBlinkTimer -= dt;
    if (fighterBlinkTimer <= 0.0f) {
        fighterBlinkTimer = 0.0f;
        blinkAccumulator = 0.0f;
        SetOpacity(1.0f);
        return;
    }
    blinkAccumulator += dt;
    if (blinkAccumulator > kBlinkPeriod) {
        blinkAccumulator = 0.0f;
        SetOpacity(opacity == 1.0f ? kBlinkOpacity : 1.0f);
    }
}

// A timed power-up's model spins over the fighter and fades out over its last second.
void FIGHTER::StepTimedPowerup(float dt)
{
    if (!(timedPowerupTimer > 0.0f))
        return;
    timedPowerupTimer -= dt;
    const QUATERNION turn = QUATERNION::FromAngles(timedPowerupAngVel.x * dt, timedPowerupAngVel.y * dt,
                                                   timedPowerupAngVel.z * dt);
    SetResourcesAng(kTimedPowerupSlot, QUATERNION::Multiply(turn, GetResourcesAngAt(kTimedPowerupSlot)));
    if (timedPowerupTimer < 1.0f)
        SetResourcesOpacity(kTimedPowerupSlot, std::clamp(timedPowerupTimer, 0.0f, 1.0f));
}

// While piloting, the fighter steps the vehicle it drives.
void FIGHTER::StepPilot()
{
    if (currentState != FS_PILOT)
        return;
    auto* ridden = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(vehicle) : nullptr);
    if (!ridden) {
        ERRORLOG::LogError("%s> we are en pilot state but we dont have a vehicle", "FIGHTER::OnStep");
        return;
    }
    ridden->Tick(lastStep, lastStamp);
}

void FIGHTER::UpdateRunState()
{
    IGAMEPLAY* game = GamePlay();
    if (game && game->GetControlMode() == kControlDuskwarden && GetLockedTarget())
        runState = moveSpeed <= kStandSpeed ? RUN_STANDING : RUN_RUNNING;
    else
        runState = moveSpeed <= kStandSpeed ? RUN_STANDING : (moveSpeed < kRunSpeed ? RUN_WALKING : RUN_RUNNING);
}

void FIGHTER::StepOwner(float dt)
{
    // 11.1 The aim ran out: a carried weapon stops its firing effects.
    if (aimWasPositive && aimTimer <= 0.0f && currentWeapon >= beamModeCount)
        ClearWeaponFiringEffects();
    // 11.2 The hit flash.
    if (hitFlashTimer > 0.0f) {
        hitFlashTimer -= dt;
        if (hitFlashTimer <= 0.0f || !alive) {
            hitFlashTimer = 0.0f;
            if (BONEDMODELRESOURCE* boned = FighterBonedModel())
                boned->UseShaderVariation(-1);
        }
    }
    // 11.3 The grenade preview.
    if (grenadeAiming)
        UpdateGrenadePreview();
    // 11.4 Movement: the AI's, or the player's input unless busy.
    const bool seatedState =
        currentState == FS_PILOT || currentState == FS_COPILOT_TURRET || currentState == FS_COPILOT_CHASIS;
    if (alive && !seatedState) {
        if (IsAIControlled()) {
            RunAIMovement(dt);
        } else {
            if (IsBusy()) {
                ReleaseBeam();
                ClearLockedTarget();
                moveSpeed = 0.0f;
            } else {
                RunPlayerInput(dt);
            }
            desiredVelocity = moveDirection * moveSpeed;
        }
    }
    // 11.5 The movement's octant against the facing.
    UpdateMoveOctant();
    // 11.6 Fire replication.
    if (firedThisFrame && !firingFlag) {
        firingFlag = true;
        if (InSession())
            SendFireState(true);
    } else if (!firedThisFrame && firingFlag) {
        firingFlag = false;
        if (InSession())
            SendFireState(false);
    }
    // 11.7 The queued state; a queued IDLE (id 0) is never entered.
    if (queueDelay > 0.0f && queuedState != FS_IDLE) {
        queueDelay -= dt;
        if (queueDelay <= 0.0f)
            SetFighterActionState(queuedState, false);
    }
    // 11.8 The run state from the speed.
    UpdateRunState();
    // 11.9 The state's step.
    if (IFighterActionState* state = FighterActionState(currentState))
        state->Step(*this, dt);
    else
        SetFighterActionState(FS_IDLE, false);
    // 11.10 The health ring under a human's fighter.
    UpdateHealthRing(dt);
    // 11.11 A dead fighter neither moves nor faces.
    if (!alive) {
        ClearContacts();
        movementStep = 0;
        return;
    }
    // 11.12 A player's focus kept or let go, except while working at it.
    if (!IsAIControlled() && focus.IsSet() && currentState != FS_WORKING)
        CheckFocus();
    // 11.13 A seat or a script's override moves and turns the fighter instead.
    if (seatedState || GetOverrideMovement())
        return;
    // 11.14 Facing.
    if (vehicleMode) {
        aimDirection = GetForwardVector();
    } else {
        const bool zero = aimDirection.x == 0.0f && aimDirection.y == 0.0f && aimDirection.z == 0.0f;
        heading = zero ? 0.0f : std::atan2(aimDirection.x, aimDirection.z) * kDegreesPerRadian;
    }
    if (std::isnan(heading))
        heading = 0.0f;
    SetAng(QUATERNION::FromAngles(heading, 0.0f, 0.0f));
    // The shooter's forward is the facing the beam turns from next: it follows the body.
    forward = GetForwardVector();
}

// A copy on another peer: it fires as the owner fires and plays the owner's state.
void FIGHTER::StepCopy(float dt)
{
    CountFireSeen(FrameClock());
    if (firingFlag) {
        const VECTOR3 fwd = GetForwardVector();
        AimAndFire(fwd, fwd);
    } else {
        ReleaseBeam();
    }
    if (IFighterActionState* state = FighterActionState(currentState))
        state->Step(*this, dt);
    UpdateHealthRing(dt);
    movementStep = 0;
}

// Health ring ------------------------------------------------------------------------------------

void FIGHTER::UpdateHealthRing(float dt)
{
    if (!ringShader && !ringShaderMissing) {
        auto* decal = dynamic_cast<DECALRESOURCE*>(GetResourceInSlot(kHealthRingSlot));
        ringShader = decal ? dynamic_cast<SHADERMASTER*>(decal->FindObjectInMyContext("shader")) : nullptr;
        if (!ringShader) {
            // Reported once: the slot does not change while the fighter lives.
            ringShaderMissing = true;
            ERRORLOG::LogError("%s> Couldn't get health decal to obtain its shader", "FIGHTER::UpdateHealthRing");
        }
    }
    if (IsAIControlled() || !alive || vehicleMode) {
        if (GetResourcesOpacity(kHealthRingSlot) > 0.0f)
            SetResourcesOpacity(kHealthRingSlot, 0.0f);
        return;
    }
    if (!fighterMaster)
        return;
    SetResourcesOpacity(kHealthRingSlot, 1.0f);
    const float f = GetLifeFraction();
    const float k = 1.0f - f;
    const float frequency = k * fighterMaster->GetHRFreqFactor() + 1.0f;
    float v;
    if (ringPulse > 0.0f) {
        v = fighterMaster->GetHRHitScaleFactor() * ringPulse + 1.0f;
        ringPulse = std::max(0.0f, ringPulse - dt);
    } else {
        v = f + k * (0.5f + 0.5f * std::cos(ringPhase * frequency));
        ringPhase += dt;
    }
    const float minScale = fighterMaster->GetHRMinScale();
    ringValue = v;
    ringScale = minScale + (fighterMaster->GetHRMaxScale() - minScale) * v;
    SetResourcesScale(kHealthRingSlot, VECTOR3(ringScale, ringScale, ringScale));
    const int32_t minColor = fighterMaster->GetHRMinColor();
    const float grey = std::min(255.0f, float(minColor) + float(255 - minColor) * v);
    ringGrey = grey > 0.0f ? uint8_t(grey) : 0;
    if (ringShader)
        ringShader->SetDiffuseColor(RGB(ringGrey, ringGrey, ringGrey));
}

// Commands ---------------------------------------------------------------------------------------

void FIGHTER::CmdEnableAbility(SRESULT& result, const CMDARGS& args)
{
    int32_t n = 0;
    args.GetIntArg(1, n);
    SetAbilities(int32_t(uint32_t(abilities) | (1u << (uint32_t(n) & 31u))));
    result.SetBool(true);
}

void FIGHTER::CmdDisableAbility(SRESULT& result, const CMDARGS& args)
{
    int32_t n = 0;
    args.GetIntArg(1, n);
    // Clears bits 0 to n, as the command always did.
    SetAbilities(int32_t(uint32_t(abilities) & (~1u << (uint32_t(n) & 31u))));
    result.SetBool(true);
}

void FIGHTER::CmdChangeBonedModel(SRESULT& result, const CMDARGS& args)
{
    BONEDMODELRESOURCE* old = FighterBonedModel();
    const int32_t animation = old ? old->GetCurrentAnimationId() : -1;
    const float time = old ? old->GetAnimationTime() : 0.0f;
    SetResources(0, LITESTRING(args.ArgText(1)));
    BONEDMODELRESOURCE* now = FighterBonedModel();
    if (now && animation >= 0 && time > 0.0f) {
        now->PlayAnimationById(animation, true, 1.0f, time, 0, "");
        moveMode = 0;
        rootMotionMode = 2;
        speedScaling = false;
        strafeClear = false;
    } else if (now && animationMaster) {
        PlayCycleAnimation(animationMaster->GetClip(ANIMATIONMASTER::kIdle).CStr(), kDefaultBlend);
    }
    result.SetBool(true);
}

void FIGHTER::CmdQueueActionState(SRESULT& result, const CMDARGS& args)
{
    float delay = 0.0f;
    args.GetFloatArg(1, delay);
    const char* name = nullptr;
    args.GetStringArg(2, name);
    const int32_t id = FindStateId(name);
    if (id < 0) {
        ERRORLOG::LogError("%s > Unknown player state:%s", "FIGHTER::QueueActionState", name ? name : "null");
        result.SetBool(false);
        return;
    }
    QueueActionState(delay, id);
    result.SetBool(true);
}

void FIGHTER::CmdSetFighterActionState(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetStringArg(1, name);
    const int32_t id = FindStateId(name);
    if (id < 0) {
        ERRORLOG::LogError("%s > Unknown player state:%s", "FIGHTER::SetFighterActionState", name ? name : "null");
        result.SetBool(false);
        return;
    }
    SetFighterActionState(id, false);
    result.SetBool(true);
}

void FIGHTER::CmdGetFighterActionState(SRESULT& result, const CMDARGS&) { result.SetInt(currentState); }

void FIGHTER::CmdPlayBlockAction(SRESULT& result, const CMDARGS& args)
{
    float blend = 0.0f;
    args.GetFloatArg(2, blend);
    PlayActionAnimation(args.ArgText(1), blend, 0);
    SetFighterActionState(FS_BLOCKACTION, false);
    result.SetBool(true);
}

void FIGHTER::CmdPlayDeath(SRESULT& result, const CMDARGS&)
{
    SetFighterActionState(FS_DEATH, false);
    result.SetBool(true);
}

void FIGHTER::CmdSoftHit(SRESULT& result, const CMDARGS&)
{
    const int32_t id = GetSoftHitAnimationId();
    if (id < kNoAnimation)
        PlayUpperBodyAction(GetAnimationById(id), 0.2f);
    result.SetBool(true);
}

void FIGHTER::CmdCopyActorPosition(SRESULT& result, const CMDARGS& args)
{
    auto* other = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->FindActorByName(args.ArgText(1)) : nullptr);
    if (!other) {
        result.SetBool(false);
        return;
    }
    SetPos(other->GetPos());
    SetFacing(other->GetAng());
    result.SetBool(true);
}

void FIGHTER::CmdAddVibration(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

void FIGHTER::CmdSetOrientation(SRESULT& result, const CMDARGS& args)
{
    QUATERNION q;
    args.GetANGArg(1, q);
    MATRIX4 m;
    q.GetMatrix(m);
    SetRotationMatrix(m);
    result.SetBool(true);
}

} // namespace vossik
