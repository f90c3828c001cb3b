// The shooter's weapon slots, its projectiles fired from bones, the projectile its camera
// follows and its vehicle seat.
#include "game/characters/Shooter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "game/common/SceneActor.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/Weapon.h"
#include "platform/Assert.h"

#include <cstdio>

namespace vossik {

int32_t SHOOTER::s_weaponCounter = 0;

namespace {
constexpr int32_t kWeaponNameWrap = 10000;

// A scene actor by handle; null once it has gone.
ACTOR* ResolveActor(const SAFEID& id)
{
    return SceneActor(id);
}
// An edited template shows at once on every shooter that uses it.
void ReequipShooters(SHOOTERMASTER* templ, int32_t slot)
{
    auto* sceneNow = dynamic_cast<SCENE*>(g_Scene);
    if (!sceneNow || !sceneNow->IsInitialised())
        return;
    ACTORTABLE& actors = sceneNow->Actors();
    for (ACTOR* a = actors.First(); a; a = actors.Next(a))
        if (auto* s = dynamic_cast<SHOOTER*>(a); s && s->GetShooterMaster() == templ)
            s->CreateWeaponFromTemplateSlot(slot, templ);
}

const bool s_reequipInstalled = (SHOOTERMASTER::s_weaponSlotChanged = &ReequipShooters, true);
} // namespace

// The weapon in a slot; null for an empty slot, one outside the table or a weapon gone.
WEAPON* SHOOTER::GetWeapon(int32_t slot) const
{
    return slot >= 0 && slot < kShooterWeapons ? dynamic_cast<WEAPON*>(ResolveActor(weapons[slot])) : nullptr;
}

int32_t SHOOTER::CreateWeaponInSlot(int32_t slot, WEAPONMASTER* templ, const VECTOR3& position,
                                    const QUATERNION& orientation, const VECTOR3& weaponScale, float weaponOpacity,
                                    int32_t weaponZSort, int32_t resourceIndex, const char* bone)
{
    if (slot < 0 || slot >= kShooterWeapons)
        return 0;
    // A slot keeps its weapon actor: a new template re-equips it; an empty slot gets a new actor with
    // a generated name.
    WEAPON* weapon = GetWeapon(slot);
    if (!weapon) {
        auto* sceneNow = dynamic_cast<SCENE*>(g_Scene);
        weapon = sceneNow ? dynamic_cast<WEAPON*>(sceneNow->CreateActor(WEAPON::s_actorTypeIndex)) : nullptr;
        if (weapon) {
            char name[32];
            std::snprintf(name, sizeof name, "_wp/%d", s_weaponCounter);
            if (++s_weaponCounter > kWeaponNameWrap)
                s_weaponCounter = 0;
            weapon->SetName(name);
            weapon->OnCreate();
            weapons[slot] = weapon->id;
        }
    }
    weaponTemplates[slot] = templ;
    if (!weapon)
        return 0;
    // The weapon takes its holder's lights and hangs on it at the template's place.
    weapon->ResetResources();
    weapon->SetWeaponMaster(templ);
    weapon->SetLightMask(GetLightMask());
    weapon->AttachToShooter(this, position, orientation, weaponScale, weaponOpacity, weaponZSort, resourceIndex,
                            bone);
    VSK_ASSERT(weapons[slot] == weapon->id && weapon->owner == id, "a weapon and its holder's slot name others");
    if (active)
        weapon->SetActive(true);
    weaponCount = std::max(weaponCount, slot + 1);
    return slot + 1;
}

void SHOOTER::CreateWeaponFromTemplateSlot(int32_t slot, SHOOTERMASTER* templ)
{
    if (!templ)
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("WEAPON") : nullptr;
    const LITESTRING& name = templ->GetWeaponTemplate(slot);
    auto* weaponTemplate =
        manager && !name.Empty() ? dynamic_cast<WEAPONMASTER*>(manager->FindMaster(name.CStr())) : nullptr;
    if (!weaponTemplate)
        return;
    // Reads past the template's entries answer the entry defaults.
    CreateWeaponInSlot(slot, weaponTemplate, templ->GetWeaponPos(slot), templ->GetWeaponAng(slot),
                       templ->GetWeaponScale(slot), templ->GetWeaponOpacity(slot), templ->GetWeaponZSort(slot),
                       templ->GetWeaponRes(slot), templ->GetWeaponBone(slot).CStr());
}

void SHOOTER::DetachWeapon(int32_t slot)
{
    if (slot < 0 || slot >= kShooterWeapons)
        return;
    // The weapon stays in the scene; only the link between them goes.
    if (WEAPON* weapon = GetWeapon(slot))
        if (weapon->owner == id)
            weapon->owner = SAFEID();
    weapons[slot] = SAFEID();
}

// Gives up every slot that holds the weapon, as when the weapon is deleted.
void SHOOTER::LetGoOfWeapon(const SAFEID& weapon)
{
    for (int32_t i = 0; i < kShooterWeapons; ++i)
        if (weapons[i] == weapon)
            DetachWeapon(i);
}

VECTOR3 SHOOTER::OwnerEyePosition() const { return shooterMaster ? shooterMaster->GetEyePosition() : VECTOR3(); }

void SHOOTER::DestroyAllWeapons()
{
    for (SAFEID& slot : weapons) {
        if (auto* weapon = dynamic_cast<WEAPON*>(ResolveActor(slot))) {
            if (weapon->owner == id)
                weapon->owner = SAFEID();
            if (weapon->scene)
                weapon->scene->RemoveActor(weapon);
        }
        slot = SAFEID();
    }
}

bool SHOOTER::BlockWeapon(int32_t slot, float seconds)
{
    // Slot -1 blocks every weapon.
    if (slot == -1) {
        allWeaponsBlockTime = seconds;
        return true;
    }
    if (slot < 0 || slot >= kShooterWeapons)
        return false;
    weaponBlockTimes[slot] = seconds;
    return true;
}

// True when the slot's weapon is ready and neither it nor all weapons are blocked or disabled.
bool SHOOTER::CanFireWeapon(int32_t slot) const
{
    if (allWeaponsBlockTime > 0.0f || slot < 0 || slot >= kShooterWeapons)
        return false;
    const WEAPON* weapon = GetWeapon(slot);
    return weapon && weaponBlockTimes[slot] <= 0.0f && weapon->ready && !weaponsDisabled;
}

bool SHOOTER::FireAmmoFromBone(const char* templateName, int32_t resourceIndex, const char* bone)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && templateName ? registry->FindManager("AMMO") : nullptr;
    auto* templ = manager ? dynamic_cast<AMMOMASTER*>(manager->FindMaster(templateName)) : nullptr;
    if (!templ)
        return false;
    AMMO* ammo = AMMO::SetAmmoMaster(templ, this);
    if (!ammo) {
        ERRORLOG::LogError("%s > Could not fire ammo template", "SHOOTER::FireAmmoFromBone");
        return true;
    }
    // Fired along the bone's forward axis from the bone itself.
    VECTOR3 p;
    QUATERNION r;
    GetAttachPointTransform(resourceIndex, bone, VECTOR3(), p, r);
    AMMO::Fire(p, ammo, nullptr, this, p + r.GetForward() * 10.0f, 0.0f, 0.0f, nullptr);
    return true;
}

bool SHOOTER::EnterVehicleAsPilot(ACTOR* vehicleActor)
{
    if (vehicle != SAFEID() || !vehicleActor)
        return false;
    vehicle = vehicleActor->id;
    return true;
}

// A plain character rides as a pilot only; the kinds with seats override these.
bool SHOOTER::EnterVehicleAsCopilot(ACTOR* vehicleActor, bool)
{
    return EnterVehicleAsPilot(vehicleActor);
}

// Leaves the vehicle; false when the shooter rides none.
bool SHOOTER::ExitVehicleAsPilot()
{
    if (vehicle == SAFEID())
        return false;
    vehicle = SAFEID();
    return true;
}

bool SHOOTER::ExitVehicleAsCopilot()
{
    return ExitVehicleAsPilot();
}

void SHOOTER::StepWeaponsAndDebuffs(float dt)
{
    if (allWeaponsBlockTime > 0.0f)
        allWeaponsBlockTime -= dt;
    // Weapons fade with their holder.
    for (int32_t i = 0; i < weaponCount && i < kShooterWeapons; ++i) {
        if (weaponBlockTimes[i] > 0.0f)
            weaponBlockTimes[i] -= dt;
        if (WEAPON* weapon = GetWeapon(i))
            weapon->SetOpacity(opacity);
    }
    // Animation timers; a pending cycle starts once the action ran out.
    actionTimeLeft -= dt;
    blendBlockTime -= dt;
    if (actionTimeLeft < 0.0f && !pendingCycle.Empty()) {
        const LITESTRING cycle(pendingCycle.CStr());
        PlayCycleAnimation(cycle.CStr(), pendingCycleBlend);
    }
    if (life > 0.0f) {
        debuffTimer += dt;
        if (debuffTimer >= kDebuffPeriod) {
            // Another machine owns the shooter: it alone updates the debuffs.
            if (OwnedElsewhere())
                ForwardDebuffsToOwner();
            else
                UpdateDebuffs(debuffTimer);
            debuffTimer = 0.0f;
        }
    }
}

void SHOOTER::CmdRemoveWeapon(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = -1;
    args.GetIntArg(1, slot);
    DetachWeapon(slot);
    result.SetBool(true);
}

void SHOOTER::CmdDestroyAllWeapons(SRESULT& result, const CMDARGS&)
{
    DestroyAllWeapons();
    result.SetBool(true);
}

void SHOOTER::CmdBlockWeapon(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = 0;
    float seconds = 0.0f;
    args.GetIntArg(1, slot);
    args.GetFloatArg(2, seconds);
    result.SetBool(BlockWeapon(slot, seconds));
}

void SHOOTER::CmdFireAmmoFromBone(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    int32_t resourceIndex = 0;
    const char* bone = nullptr;
    args.GetStringArg(1, name);
    args.GetIntArg(2, resourceIndex);
    args.GetStringArg(3, bone);
    result.SetBool(FireAmmoFromBone(name, resourceIndex, bone));
}

} // namespace vossik
