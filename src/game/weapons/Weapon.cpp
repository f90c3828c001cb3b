// Weapons: firing projectiles from their slots, aim by direction, point or targeting, melee hits,
// the laser sight and the firing effects.
#include "game/weapons/Weapon.h"
#include "core/base/FastCast.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "animation/AttackMaster.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Resource.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "game/common/GameTemplates.h"
#include "game/weapons/WeaponOwner.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "math/FloatRange.h"
#include "math/Matrix4.h"
#include "math/Plane3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// A name for the error log; never null.
const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// The game's clock in seconds; it stops while the game is paused.
float GameClock()
{
    return KernelClock().gameTime;
}

bool IsZero(const VECTOR3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// A template of the given manager kind by name; null for no name, no manager or a template of another type.
template <class T> T* FindTemplate(const char* kind, const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name && *name ? registry->FindManager(kind) : nullptr;
    return manager ? dynamic_cast<T*>(manager->FindMaster(name)) : nullptr;
}

// A resource kept by handle, or null once it is gone: the handle may outlive the resource.
ATTACHABLERESOURCE* Attachable(const SAFEID& id)
{
    return id.IsSet() && g_Resources ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(id)) : nullptr;
}

// Releases the resource the handle names, if it is still there, and clears the handle.
void ReleaseResource(SAFEID& id)
{
    if (ATTACHABLERESOURCE* r = Attachable(id))
        r->Release();
    id = SAFEID();
}

// The up vector (0, 1, 0) made perpendicular to v; along x when v is vertical.
VECTOR3 PerpendicularUp(const VECTOR3& v)
{
    VECTOR3 up = VECTOR3(0.0f, 1.0f, 0.0f) - v * v.y;
    if (up.LengthSquared() < 1e-12f)
        up = VECTOR3(1.0f, 0.0f, 0.0f);
    return up.GetNormalized();
}

} // namespace

// The beam is a model stretched along its own z: centred half-way to the aim point and scaled to
// the distance in z. The marker is turned so that its up axis runs along the beam. A zero-length
// aim points along +z.
LASERSIGHTPOSE ComputeLaserSightPose(const VECTOR3& origin, const VECTOR3& aimPoint, const VECTOR3& scale)
{
    LASERSIGHTPOSE pose;
    VECTOR3 v = aimPoint - origin;
    const float length = v.Length();
    if (length != 0.0f)
        v = v * (1.0f / length);
    else
        v = VECTOR3(0.0f, 0.0f, 1.0f);
    const VECTOR3 up = PerpendicularUp(v);
    pose.beamScale = VECTOR3(scale.x, scale.y, length);
    pose.beamPosition = origin + v * (length * 0.5f);
    pose.beamRotation = QUATERNION::FromDirection(v, up);
    pose.markerRotation = QUATERNION::FromDirection(up, v);
    return pose;
}

#define VSK_WEAPON_ATT(Name, Code) VSK_ATT(WEAPON, #Name, Code, Get##Name, Set##Name)
ATTINFO WEAPON::s_attributes[] = {
    VSK_WEAPON_ATT(WeaponTemplate, ATT_STRING),
    VSK_WEAPON_ATT(OnPickUp, ATT_SCRIPT),
    ATTINFO{},
};
#undef VSK_WEAPON_ATT

CMDINFO WEAPON::s_commands[] = {
    CMDINFO{"FireAmmo", 0, 1, 1, &CmdThunk<WEAPON, &WEAPON::CmdFireAmmo>},
    CMDINFO{"FireToPosition", 0, 1, 1, &CmdThunk<WEAPON, &WEAPON::CmdFireToPosition>},
    CMDINFO{"Fire", 0, 0, 0, &CmdThunk<WEAPON, &WEAPON::CmdFire>},
    CMDINFO{},
};

RUNNERCLASS WEAPON::s_runner{"WEAPON", "Weapon", &DESTRUCTIBLE::s_runner, WEAPON::s_commands, WEAPON::s_attributes};

// A weapon is a destructible: it can lie on the ground, be hit and be picked up.
WEAPON::WEAPON()
{
    actorTypeName = "WEAPON";
}

WEAPON::~WEAPON()
{
    aimRecord.reset();
    RemoveLaserSight();
    IGAMEPLAY* game = GamePlay();
    // In a level change the owners go as well; otherwise the owner gives up the weapon's slot.
    const bool changingLevel = game && game->IsChangingLevel();
    if (!changingLevel)
        if (IWEAPONOWNER* shooter = GetWeaponOwner())
            shooter->LetGoOfWeapon(id);
}

// The owner is kept by handle, so a shooter deleted first leaves a null owner rather than a dangling one.
IWEAPONOWNER* WEAPON::GetWeaponOwner() const
{
    ISCENE* s = scene ? scene : g_Scene;
    return owner.IsSet() && s ? FastCast<IWEAPONOWNER>(s->GetActorBySafeId(owner)) : nullptr;
}

// Template and owner ---------------------------------------------------------------------------

void WEAPON::SetWeaponTemplate(const LITESTRING& name)
{
    if (name.Empty())
        return;
    templateName.Assign(name.CStr());
    if (auto* found = FindTemplate<WEAPONMASTER>("WEAPON", name.CStr())) {
        SetWeaponMaster(found);
        return;
    }
    ERRORLOG::LogError("%s> '%s' COULD NOT SET WEAPON TEMPLATE:%s", "WEAPON::SetWeaponTemplate", NameOf(this),
                       name.CStr());
    templateName.Assign("");
}

COMBOMASTER* WEAPON::GetStartCombo() const
{
    const char* name = weaponMaster ? weaponMaster->GetStartCombo().CStr() : nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* combos = registry && name && *name ? registry->FindManager("COMBO") : nullptr;
    return combos ? dynamic_cast<COMBOMASTER*>(combos->FindMaster(name)) : nullptr;
}

void WEAPON::SetWeaponMaster(WEAPONMASTER* templ)
{
    weaponMaster = templ;
    if (!templ) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET WEAPON TEMPLATE", "WEAPON::SetWeaponMaster", NameOf(this));
        return;
    }
    master = templ;
    SetDestructibleAttributesFromTemplate();
    templateName.Assign(templ->ShortName());
    // The slot count runs to the last slot whose projectile template exists.
    ammoSlotCount = 0;
    for (int32_t i = 0; i < WEAPONMASTER::kAmmoSlots; ++i) {
        ammoMasters[i] = FindTemplate<AMMOMASTER>("AMMO", templ->GetAmmoTemplate(i).CStr());
        if (ammoMasters[i])
            ammoSlotCount = i + 1;
    }
    if (active)
        CreateLaserSight();
    aimRecord.reset();
}

void WEAPON::AttachToShooter(ACTOR* shooterActor, const VECTOR3& position, const QUATERNION& rotation,
                             const VECTOR3& scale, float opacity, int32_t zSort, int32_t resourceIndex,
                             const char* bone)
{
    // Another shooter lets the weapon go first.
    if (IWEAPONOWNER* previous = GetWeaponOwner(); previous && &previous->OwnerActor() != shooterActor)
        previous->LetGoOfWeapon(id);
    owner = shooterActor ? shooterActor->id : SAFEID();
    attachBoneName.Assign(bone ? bone : "");
    SetAttachPos(position);
    SetAttachAng(rotation);
    SetAttachScale(scale);
    SetAttachOpacity(opacity);
    SetAttachZSort(zSort);
    if (shooterActor)
        AttachTo(shooterActor);
    SetAttachBoneResId(resourceIndex);
    SetAttachBone(LITESTRING(bone ? bone : ""));
    SetActivation(ACTIVATION_MANUALLY);
    SetDeactivation(DEACTIVATION_MANUALLY);
    // Colliders marked for it only serve the weapon lying on the ground.
    for (int32_t slot = 0; slot < kMaxResourceSlots; ++slot)
        if (auto* c = dynamic_cast<CPRIMITIVE3RESOURCE*>(GetSlotResource(slot)); c && (c->collisionGroup & kDropColliderFlag))
            SetResources(slot, LITESTRING());
    SetPhysic(false);
}

// Only a free player weapon can be picked up, and only by a fighter with one of its abilities
// (a template asking for none takes anyone).
bool WEAPON::CanBePickedUpBy(int32_t abilities) const
{
    if (owner.IsSet() && GetWeaponOwner())
        return false;
    return weaponMaster && weaponMaster->GetPlayerWeapon() &&
           (weaponMaster->GetPlayerAbilities() == 0 || (weaponMaster->GetPlayerAbilities() & abilities) != 0);
}

CMDBASE* WEAPON::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "shooter") == 0) {
        IWEAPONOWNER* shooter = GetWeaponOwner();
        return shooter ? &shooter->OwnerActor() : nullptr;
    }
    return DESTRUCTIBLE::FindObjectInMyContext(name);
}

bool WEAPON::CopyFrom(CMDBASE* source)
{
    DESTRUCTIBLE::CopyFrom(source);
    if (auto* other = dynamic_cast<WEAPON*>(source); other && other != this) {
        const LITESTRING name(other->templateName.CStr());
        SetWeaponTemplate(name);
        SetOnPickUp(other->onPickUp);
    }
    return true;
}

void WEAPON::OnActivate()
{
    DESTRUCTIBLE::OnActivate();
    if (!weaponMaster && !templateName.Empty()) {
        const LITESTRING name(templateName.CStr());
        SetWeaponTemplate(name);
    }
    if (active)
        CreateLaserSight();
}

void WEAPON::OnDeactivate()
{
    DESTRUCTIBLE::OnDeactivate();
    RemoveLaserSight();
}

void WEAPON::RunTemplateScript(const SCRIPTVALUE& script)
{
    // The template owns its scripts; running may store their compiled form.
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), id);
}

// Script commands -------------------------------------------------------------------------------

void WEAPON::CmdFireAmmo(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = -1;
    args.GetIntArg(1, slot);
    if (slot < 0 || slot >= WEAPONMASTER::kAmmoSlots || !weaponMaster) {
        ERRORLOG::LogError("%s> '%s' cannot fire ammo slot %d", "WEAPON::FireAmmo", NameOf(this), int(slot));
        result.SetBool(false);
        return;
    }
    slots[slot].burstLeft = weaponMaster->GetAmmoCount(slot);
    FireAmmoSlot(slot, VECTOR3());
    result.SetBool(true);
}

void WEAPON::CmdFireToPosition(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 p;
    args.GetV3Arg(1, p);
    FireToPosition(p);
    result.SetBool(true);
}

void WEAPON::CmdFire(SRESULT& result, const CMDARGS&)
{
    Fire(VECTOR3(), true);
    result.SetBool(true);
}

// Firing ----------------------------------------------------------------------------------------

bool WEAPON::Fire(const VECTOR3& direction, bool runOnFire)
{
    if (!weaponMaster) {
        ERRORLOG::LogError("%s > Can't fire weapon without template", "WEAPON::Fire");
        return false;
    }
    for (int32_t i = 0; i < ammoSlotCount; ++i) {
        slots[i].burstLeft = weaponMaster->GetAmmoCount(i);
        // A slot with a fire delay shoots later, along the direction kept here; the others shoot now.
        const float delay = weaponMaster->GetAmmoFireDelay(i);
        if (delay > 0.0f) {
            slots[i].nextShot = delay;
            pendingDirection = direction;
            pendingTarget = SAFEID();
        } else {
            FireAmmoSlot(i, direction);
        }
    }
    if (runOnFire)
        RunTemplateScript(weaponMaster->GetOnFire());
    if (IWEAPONOWNER* shooter = GetWeaponOwner(); shooter && weaponMaster->GetDiscountBullets() == DISCOUNT_ONCE_PER_FIRE_ORDER)
        shooter->ConsumeBullet();
    return true;
}

// As Fire, aimed at an actor; the target is looked up again for each slot that fires now.
bool WEAPON::FireToTarget(const SAFEID& target)
{
    if (!weaponMaster) {
        ERRORLOG::LogError("%s > Can't fire weaapon without template", "WEAPON::FireToTarget");
        return false;
    }
    for (int32_t i = 0; i < ammoSlotCount; ++i) {
        slots[i].burstLeft = weaponMaster->GetAmmoCount(i);
        const float delay = weaponMaster->GetAmmoFireDelay(i);
        if (delay > 0.0f) {
            slots[i].nextShot = delay;
            pendingTarget = target;
            pendingDirection = VECTOR3();
            continue;
        }
        // Only a handle within the scene's table is resolved; a missing target fires straight ahead.
        const bool validHandle = target.type > 0 && target.index >= 0 && target.index <= 5999;
        ACTOR* actor = validHandle && scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(target)) : nullptr;
        if (!actor) {
            FireAmmoSlot(i, VECTOR3());
            continue;
        }
        // Aimed at a height above the target's feet: a character's weak point when the template aims
        // down.
        float h = kTargetHeight;
        if (auto* s = dynamic_cast<IWEAPONOWNER*>(actor); s && weaponMaster->GetAutoAimDown())
            h = s->OwnerActor().weakPointHeight;
        FireAmmoSlot(i, actor->GetPos() - position + VECTOR3(0.0f, h, 0.0f));
    }
    RunTemplateScript(weaponMaster->GetOnFire());
    return true;
}

void WEAPON::FireToPosition(const VECTOR3& p)
{
    if (!ammoMasters[0]) {
        ERRORLOG::LogError("%s> No ammo configured for slot :%d", "WEAPON::FireToPosition", 0);
        return;
    }
    // A position that is not finite gives no direction: the shot goes along the forward vector.
    FireAmmoSlot(0, (p - position).GetNormalized());
}

bool WEAPON::FireAmmoSlot(int32_t i, const VECTOR3& direction)
{
    // A slot outside the template's is refused.
    if (i < 0 || i >= WEAPONMASTER::kAmmoSlots) {
        ERRORLOG::LogError("%s> '%s' has no ammo slot %d", "WEAPON::FireAmmoSlot", NameOf(this), int(i));
        return false;
    }
    if (!weaponMaster || !ammoMasters[i])
        return false;
    // 1. The shot: a new ammo of the slot's template, fired from the weapon or from its owner.
    AMMOMASTER* ammoTemplate = ammoMasters[i];
    IWEAPONOWNER* owner = GetWeaponOwner();
    DESTRUCTIBLE* shooter = owner ? &owner->OwnerActor() : nullptr;
    if (AMMO* ammo = AMMO::SetAmmoMaster(ammoTemplate, nullptr)) {
        const bool fromWeapon = weaponMaster->GetAmmoFireFromWeapon(i) || !shooter;
        if (ammoTemplate->GetAmmoBehavior() == AMMOBEHAVIOR_ATTACHED) {
            AMMOATTACH attach;
            attach.target = fromWeapon ? id : shooter->id;
            attach.offset = weaponMaster->GetAmmoPos(i);
            attach.slot = weaponMaster->GetAmmoResIdx(i);
            attach.bone = weaponMaster->GetAmmoBoneAttach(i).CStr();
            AMMO::Fire(VECTOR3(), ammo, this, shooter, VECTOR3(), 0.0f, 0.0f, &attach);
        } else {
            const DESTRUCTIBLE* from = fromWeapon ? static_cast<const DESTRUCTIBLE*>(this) : shooter;
            VECTOR3 start;
            QUATERNION startRotation;
            from->GetAttachPointTransform(weaponMaster->GetAmmoResIdx(i), weaponMaster->GetAmmoBoneAttach(i).CStr(),
                                          weaponMaster->GetAmmoPos(i), start, startRotation);
            // The direction: the aim record, else the one given, else the weapon's or the shooter's forward.
            VECTOR3 d;
            if (aimRecord)
                d = aimRecord->direction;
            else if (!IsZero(direction))
                d = direction;
            else if (weaponMaster->GetAmmoFireDirWeapon(i) || !shooter)
                d = GetForwardVector();
            else
                d = shooter->GetForwardVector();
            // The target 10 units along it; snap aiming may move it onto an enemy.
            VECTOR3 target = start + d * 10.0f;
            if (owner && !(pendingTarget.type > 0) && weaponMaster->GetSnapAiming())
                owner->FindAimAssistTarget(start, target, weaponMaster->GetAutoAimDown());
            // The spread: random angles within the template's ranges about the shot's up and right axes.
            const VECTOR2& errorA = weaponMaster->GetAmmoFireDirError(i);
            const VECTOR2& errorB = weaponMaster->GetAmmoFireDirErrorY(i);
            const float spreadA = FLOATRANGE{errorA.x, errorA.y}.GetRandom();
            const float spreadB = FLOATRANGE{errorB.x, errorB.y}.GetRandom();
            AMMO::Fire(start, ammo, this, shooter, target, spreadA, spreadB, nullptr);
        }
        if (owner && weaponMaster->GetDiscountBullets() == DISCOUNT_ONCE_PER_BULLET)
            owner->ConsumeBullet();
    }
    // 2. The burst's count and timers.
    // A shot that could not be made still counts: the burst and its timers go on.
    // The burst's last shot starts the reload; an earlier one waits the re-fire time, and the cool-down
    // covers both so the owner cannot start a new burst on top of this one.
    SLOTSTATE& s = slots[i];
    s.burstLeft -= 1;
    if (s.burstLeft < 1) {
        s.nextShot = kNoTimer;
        s.coolDown = weaponMaster->GetAmmoFireReload(i);
    } else {
        s.nextShot = weaponMaster->GetAmmoFireReFireTime(i);
        s.coolDown = weaponMaster->GetAmmoFireReload(i) + weaponMaster->GetAmmoFireReFireTime(i);
    }
    return true;
}

// Stops every burst and delayed shot at once, with no cool-down, and runs the template's cancel script.
void WEAPON::CancelFire()
{
    for (SLOTSTATE& s : slots) {
        s.coolDown = kNoTimer;
        s.nextShot = kNoTimer;
    }
    if (weaponMaster)
        RunTemplateScript(weaponMaster->GetOnCancelFire());
}

// Once a step: the laser sight, the melee hits queued in the collision pass, then each slot's timers.
void WEAPON::OnStep()
{
    DESTRUCTIBLE::OnStep();
    const float dt = lastStep;
    if (laserSight)
        UpdateLaserSight(dt);
    // A dead owner's weapon keeps its timers as they are.
    if (IWEAPONOWNER* shooter = GetWeaponOwner(); shooter && !shooter->IsAlive())
        return;
    ApplyPendingHits();
    ready = false;
    for (int32_t i = 0; i < ammoSlotCount && i < WEAPONMASTER::kAmmoSlots; ++i) {
        SLOTSTATE& s = slots[i];
        if (s.coolDown > 0.0f)
            s.coolDown -= dt;
        // A delayed shot or the next of a burst: when its time comes it aims anew, at the kept target,
        // along the kept direction, or straight ahead.
        if (s.nextShot >= 0.0f) {
            s.nextShot -= dt;
            if (s.nextShot < 0.0f) {
                ACTOR* target =
                    pendingTarget.IsSet() && scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(pendingTarget)) : nullptr;
                VECTOR3 direction;
                IWEAPONOWNER* shooter = GetWeaponOwner();
                if (target)
                    direction = target->GetPos() - position + VECTOR3(0.0f, kTargetHeight, 0.0f);
                else if (weaponMaster && uint32_t(i) < weaponMaster->AmmoSlotCount() &&
                         !weaponMaster->GetAmmoFireDirWeapon(i))
                    direction = pendingDirection;
                else if ((weaponMaster && weaponMaster->GetUseWeaponFw()) || !shooter)
                    direction = GetForwardVector();
                else
                    direction = shooter->OwnerActor().GetForwardVector();
                FireAmmoSlot(i, direction);
            }
        }
        // Ready when any slot has neither a shot pending nor a cool-down running.
        if (s.coolDown <= 0.0f && s.nextShot < 0.0f)
            ready = true;
    }
}

// Melee ----------------------------------------------------------------------------------------

void WEAPON::OnCollision(COLLISIONPAIR* pair)
{
    if (!pair || !pair->other)
        return;
    auto* other = dynamic_cast<ACTOR*>(pair->other->GetOwnerActor());
    if (other && OnMeleeContact(other))
        DESTRUCTIBLE::OnCollision(pair);
}

bool WEAPON::OnMeleeContact(ACTOR* other)
{
    IGAMEPLAY* game = GamePlay();
    if (!game || !game->IsPlayingUnpaused() || !weaponMaster || !other)
        return false;
    IWEAPONOWNER* a = GetWeaponOwner();
    // Weapon against weapon: an attack is repelled, and the struck weapon plays its hit at most once
    // per kClashRepeat. No damage either way.
    if (auto* otherWeapon = dynamic_cast<WEAPON*>(other)) {
        // Two weapons of one owner touch all the time; they never clash.
        if (otherWeapon->owner == owner)
            return false;
        IWEAPONOWNER* b = otherWeapon->GetWeaponOwner();
        if (!a || !b || !a->IsAlive() || !b->IsAlive() || !a->CanBeRepelled() || !b->CanRepelAttacks())
            return false;
        if (b->IsAttacking())
            a->RepelAttack();
        if (GameClock() - otherWeapon->lastHitTime > kClashRepeat) {
            if (WEAPONMASTER* t = otherWeapon->weaponMaster) {
                otherWeapon->RunTemplateScript(t->GetOnHit());
                if (!t->GetReceiveHitFx().Empty() && g_Resources)
                    g_Resources->CreateFXResource(t->GetReceiveHitFx().CStr(),
                                                  otherWeapon->LocalToWorld(t->GetReceiveHitFxPos()),
                                                  otherWeapon->GetZSort() + 10, QUATERNION());
            }
        }
        b->RepelAttack();
        return false;
    }
    // Only characters, spirits, vehicles and plain destructibles take melee hits; other actors are passed.
    char typeName[kActorTypeNameSize + 1];
    const char* type = g_ActorTypes.Name(other->GetActorTypeIndex(), typeName);
    const bool hittable = type && (std::strcmp(type, "FIGHTER") == 0 || std::strcmp(type, "SPIRIT") == 0 ||
                                   std::strcmp(type, "VEHICLE") == 0 || std::strcmp(type, "DESTRUCTIBLE") == 0);
    if (hittable) {
        if (other->id == owner)
            return false;
        // Only an attack phase that deals damage hits, and a first-strike phase hits each target once;
        // the hit is applied at the next step, outside the collision pass.
        if (a && a->IsAttacking()) {
            const int32_t p = a->CurrentAttackPhase();
            ATTACKMASTER* t = a->CurrentAttack();
            const int32_t behaviour = t->GetDamageBehavior(p);
            if (behaviour == ATTACKPHASE::kNoDamage || (behaviour == ATTACKPHASE::kFirstStrike && a->WasHitByCurrentAttack(other->id)))
                return false;
            a->AddAttackHit(other->id);
            pendingHits.push_back(PENDINGHIT{other->id, p, t});
        }
    }
    return true;
}

// Applies the melee hits queued during the collision pass, now that the scene can change safely.
void WEAPON::ApplyPendingHits()
{
    IWEAPONOWNER* shooter = GetWeaponOwner();
    if (!shooter) {
        pendingHits.clear();
        return;
    }
    // A hit may remove actors or queue more; work on the list as it stands.
    std::vector<PENDINGHIT> hits;
    hits.swap(pendingHits);
    for (const PENDINGHIT& h : hits) {
        auto* target = scene ? dynamic_cast<DESTRUCTIBLE*>(scene->GetActorBySafeId(h.target)) : nullptr;
        if (!target || !h.attack)
            continue;
        // The hit's damage per type comes from the attack phase's damage template; without one it is zero.
        HITINFO hit;
        if (auto* damage = FindTemplate<DAMAGEMASTER>("DAMAGE", h.attack->GetDamageTemplate(h.phase).CStr())) {
            const DAMAGEFACTORS f = damage->Factors();
            for (int32_t k = 0; k < kDamageTypes; ++k)
                hit.damages[k] = f.factor[k];
        }
        // An AI playing on the players' team hits with the configured AI factor.
        hit.power = 1.0f;
        if (shooter->IsAIControlled() && shooter->OwnerTeam() == TEAM_PLAYER0)
            if (GAMECONFIGMASTER* config = GetGameConfig())
                hit.power = config->GetAiDamageFactor();
        hit.attackerSlot = shooter->OwnerPlayerSlot();
        hit.point = position;
        hit.direction = GetForwardVector();
        hit.normal = GetForwardVector();
        hit.push = 0.0f;
        target->Hit(hit);
        // The attack's camera animation plays unless one already does.
        if (!h.attack->GetCameraBehavior().Empty())
            shooter->PlayAttackCameraAnimation(h.attack->GetCameraBehavior().CStr(), h.attack->GetCameraBehaviorSlot());
        shooter->ApplyHitBehavior();
    }
}

// Aiming ----------------------------------------------------------------------------------------

// The aim record is made on first use and dropped when the template changes; while it exists the
// weapon's shots follow its direction.
AIMRECORD& WEAPON::Aim()
{
    if (!aimRecord) {
        aimRecord = std::make_unique<AIMRECORD>();
        aimRecord->rayMask = weaponMaster ? weaponMaster->GetLaserSightMask() : 0;
    }
    return *aimRecord;
}

VECTOR3 WEAPON::GetMuzzlePosition() const
{
    // The laser's origin, else the first projectile slot's, else a point just ahead of the grip.
    VECTOR3 local(0.0f, 0.3f, 0.7f);
    if (laserSight)
        local = laserSight->pos;
    else if (weaponMaster && weaponMaster->AmmoSlotCount() > 0)
        local = weaponMaster->GetAmmoPos(0);
    return LocalToWorld(local);
}

void WEAPON::AimAlong(const VECTOR3& direction)
{
    AIMRECORD& aim = Aim();
    aim.origin = GetMuzzlePosition();
    aim.direction = direction.GetNormalized();
    aim.aimPoint = aim.origin + aim.direction * kAimDistance;
}

// Pulls the aim point back to the nearest collider hit between muzzle and aim point, within kAimRangeSq.
void WEAPON::NearestRayHit(ACTOR* aimer)
{
    AIMRECORD& aim = Aim();
    aim.hits.clear();
    CPRIMITIVE3MANAGER* colliders = CPRIMITIVE3MANAGER::Instance();
    if (colliders)
        // Tested from the aim point back to the muzzle; the weapon and its holder never stop the ray.
        colliders->CollideSegment(aim.aimPoint, aim.origin, aim.rayMask, aim.hits, AIMRECORD::kMaxHits, nullptr);
    float best = kAimRangeSq;
    bool found = false;
    VECTOR3 nearest;
    for (const COLLISIONRESULT& r : aim.hits) {
        const SAFEID hitActor = r.collider ? r.collider->ownerActor : SAFEID();
        if (hitActor == id || (aimer && hitActor == aimer->id))
            continue;
        const float d = VECTOR3::DistanceSquared(aim.origin, r.point);
        if (d < best) {
            best = d;
            nearest = r.point;
            found = true;
        }
    }
    if (found)
        aim.aimPoint = nearest;
}

// Aims at a world point, stopped short by anything in the way.
void WEAPON::AimAtPoint(ACTOR* aimer, const VECTOR3& point)
{
    AIMRECORD& aim = Aim();
    aim.origin = GetMuzzlePosition();
    aim.aimPoint = point;
    NearestRayHit(aimer);
    aim.direction = (aim.aimPoint - aim.origin).GetNormalized();
}

// Aims with the camera and the stick offset: the owner picks a target near the aimed screen point,
// else the shot goes along the direction on the muzzle's horizontal plane. Returns the target, if any.
ACTOR* WEAPON::AimWithTargeting(IWEAPONOWNER* aimer, CAMERA& camera, const VECTOR2& aimOffset)
{
    AIMRECORD& aim = Aim();
    aim.origin = GetMuzzlePosition();
    aim.direction = AimDirectionOnPlane(camera, aimOffset, aim.origin);
    IWEAPONOWNER* picked =
        aimer ? aimer->PickTargetAtScreenPoint(aim.origin, camera, aimOffset.x, aimOffset.y, aim.aimPoint) : nullptr;
    DESTRUCTIBLE* target = picked ? &picked->OwnerActor() : nullptr;
    aim.foundTarget = target ? target->id : SAFEID();
    if (target)
        aim.direction = (aim.aimPoint - aim.origin).GetNormalized();
    else
        aim.aimPoint = aim.origin + aim.direction * kAimDistance;
    const VECTOR3 before = aim.aimPoint;
    NearestRayHit(aimer ? &aimer->OwnerActor() : nullptr);
    const bool rayHit = before.x != aim.aimPoint.x || before.y != aim.aimPoint.y || before.z != aim.aimPoint.z;
    // Nothing in the way and no target: the aim point is lifted onto a floor above it.
    if (!rayHit && !target)
        if (IGAMEPLAY* game = GamePlay()) {
            VECTOR3 floor;
            if (game->FindFloor(aim.aimPoint, floor, kFloorRange) && floor.y > aim.aimPoint.y)
                aim.aimPoint.y = floor.y;
        }
    return target;
}

VECTOR3 AimDirectionOnPlane(CAMERA& camera, const VECTOR2& offset, const VECTOR3& point)
{
    // The stick's offset moves a tenth of the screen; the view ray through that point is cut with the
    // horizontal plane at the muzzle's height.
    VECTOR2 screen = camera.WorldToScreen(point);
    screen.x += offset.x * 0.1f;
    screen.y += offset.y * 0.1f;
    const VECTOR3 nearPoint = camera.ScreenToWorld(screen, 8.0f);
    const VECTOR3 farPoint = camera.ScreenToWorld(screen, 200.0f);
    PLANE3 plane;
    plane.SetFromNormalAndPoint(VECTOR3(0.0f, 1.0f, 0.0f), point);
    return (plane.IntersectLine(nearPoint, farPoint) - point).GetNormalized();
}

// Laser sight -----------------------------------------------------------------------------------

// Gives the beam and marker resources back and forgets the sight.
void WEAPON::RemoveLaserSight()
{
    if (!laserSight)
        return;
    ReleaseResource(laserSight->beam);
    ReleaseResource(laserSight->marker);
    laserSight.reset();
}

void WEAPON::CreateLaserSight()
{
    if (!weaponMaster || weaponMaster->GetLaserSight().Empty()) {
        RemoveLaserSight();
        return;
    }
    auto* beam = g_Resources ? dynamic_cast<ATTACHABLERESOURCE*>(
                                   static_cast<RESOURCES*>(g_Resources)->GetResourceByName(
                                       weaponMaster->GetLaserSight().CStr()))
                             : nullptr;
    if (!beam) {
        RemoveLaserSight();
        return;
    }
    if (!laserSight)
        laserSight = std::make_unique<LASERSIGHT>();
    ReleaseResource(laserSight->beam);
    beam->SetZSort(kLaserBeamZSort);
    beam->AttachToActor(id);
    beam->SetActive(true);
    laserSight->beam = beam->id;
    laserSight->pos = weaponMaster->GetLaserSightPos();
    laserSight->scale = weaponMaster->GetLaserSightScale();
    laserSight->mask = weaponMaster->GetLaserSightMask();
    ReleaseResource(laserSight->marker);
    if (!weaponMaster->GetLaserSightTarget().Empty())
        if (auto* marker = dynamic_cast<ATTACHABLERESOURCE*>(static_cast<RESOURCES*>(g_Resources)->GetResourceByName(
                weaponMaster->GetLaserSightTarget().CStr()))) {
            marker->SetZSort(kLaserMarkerZSort);
            marker->AttachToActor(id);
            marker->SetActive(true);
            marker->SetScale(weaponMaster->GetLaserSightTargetScale());
            laserSight->marker = marker->id;
        }
    // Placed at once, so the sight does not show at the origin for a frame.
    UpdateLaserSight(0.0f);
}

// Each step: the sight's opacity follows whether its holder aims, and the beam stretches from the
// aim record's origin to its aim point; with no aim record it stays where it was.
void WEAPON::UpdateLaserSight(float dt)
{
    if (!laserSight)
        return;
    ATTACHABLERESOURCE* beam = Attachable(laserSight->beam);
    if (!beam) {
        RemoveLaserSight();
        return;
    }
    ATTACHABLERESOURCE* marker = Attachable(laserSight->marker);
    if (IWEAPONOWNER* shooter = GetWeaponOwner(); shooter && shooter->ShowsLaserSight()) {
        // The sight fades in over a second while its holder aims in place, and goes at once when not.
        const float opacity = shooter->IsAimingInPlace() ? std::clamp(beam->opacity + dt, 0.0f, 1.0f) : 0.0f;
        beam->SetOpacity(opacity);
        if (marker)
            marker->SetOpacity(opacity);
        // The beam's state alone decides for both.
        if (opacity > 0.0f && !beam->Active()) {
            beam->SetActive(true);
            if (marker)
                marker->SetActive(true);
        } else if (opacity == 0.0f && beam->Active()) {
            beam->SetActive(false);
            if (marker)
                marker->SetActive(false);
        }
    }
    if (!aimRecord)
        return;
    const LASERSIGHTPOSE pose = ComputeLaserSightPose(aimRecord->origin, aimRecord->aimPoint, laserSight->scale);
    beam->SetScale(pose.beamScale);
    beam->SetPosition(pose.beamPosition);
    beam->SetRotation(pose.beamRotation);
    if (marker) {
        marker->SetPosition(aimRecord->aimPoint);
        marker->SetRotation(pose.markerRotation);
    }
}

// Effects ---------------------------------------------------------------------------------------

namespace {
// Puts an effect in a resource slot, or empties the slot for no name.
void SetFxSlot(WEAPON& w, int32_t slot, const LITESTRING& name)
{
    if (name.Empty()) {
        w.SetResources(slot, LITESTRING());
        return;
    }
    char text[300];
    // An effect in a resource slot is named by the FX kind's prefix.
    std::snprintf(text, sizeof text, "FXFX:%s", name.CStr());
    w.SetResources(slot, LITESTRING(text));
}
} // namespace

void WEAPON::ApplyTemplateFx()
{
    if (!weaponMaster)
        return;
    SetFxSlot(*this, kStartFiringFxSlot, weaponMaster->GetStartFiringFX());
    SetFxSlot(*this, kFiringFxSlot, weaponMaster->GetFiringFX());
}

// Empties both firing-effect slots, as when the firing stops.
void WEAPON::ClearFiringFx()
{
    SetResources(kStartFiringFxSlot, LITESTRING());
    SetResources(kFiringFxSlot, LITESTRING());
}

// The effects of a selected weapon and of one held idle.
void WEAPON::ApplySelectionFx()
{
    if (!weaponMaster)
        return;
    SetFxSlot(*this, kSelectedFxSlot, weaponMaster->GetSelectedFX());
    SetFxSlot(*this, kIdleFxSlot, weaponMaster->GetIdleFX());
}

} // namespace vossik
