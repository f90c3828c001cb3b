// The destructible's side of weapons and projectiles: the script commands that make a weapon
// actor or fire a projectile from any destructible. Kept beside the weapons, which the
// destructibles below them do not include.
#include "game/destructibles/Destructible.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"
#include "game/weapons/WeaponOwner.h"

#include <cstdio>

namespace vossik {

// Every failed step (no name, no registry, no manager, a template of another class) leaves templ
// null, so one check logs the error and answers an empty id. Otherwise the answer is the id from
// CreateWeaponActor, which is also empty if no actor could be made.
void DESTRUCTIBLE::CmdCreateWeapon(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    VECTOR3 localPosition;
    QUATERNION angle;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, localPosition);
    args.GetANGArg(3, angle);
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name ? registry->FindManager("WEAPON") : nullptr;
    auto* templ = manager ? dynamic_cast<WEAPONMASTER*>(manager->FindMaster(name)) : nullptr;
    if (!templ) {
        ERRORLOG::LogError("%s > Actor %s Could not get weapontemplate:%s", "DESTRUCTIBLE::CreateWeaponFromScript",
                           GetName() ? GetName() : "", name ? name : "");
        result.SetId(SAFEID());
        return;
    }
    result.SetId(CreateWeaponActor(templ, localPosition, angle));
}

// Shared by all destructibles, so weapons made by different ones draw from the same run of names.
int32_t DESTRUCTIBLE::s_weaponActorCounter = 0;

// The position and angle are relative to this destructible. The template is handed on unchecked,
// so the caller must have resolved it.
SAFEID DESTRUCTIBLE::CreateWeaponActor(WEAPONMASTER* templ, const VECTOR3& localPosition, const QUATERNION& angle)
{
    auto* weapon = scene ? dynamic_cast<WEAPON*>(scene->CreateActor(WEAPON::s_actorTypeIndex)) : nullptr;
    if (!weapon)
        return SAFEID();
    // A unique name for the scene; the generated names cycle after 10000.
    char weaponName[32];
    std::snprintf(weaponName, sizeof weaponName, "_wps/%d", s_weaponActorCounter);
    // Counted only once an actor exists, so a failed creation uses up no number. After
    // "_wps/10000" the counter reaches 10001 and resets, and the next name is "_wps/0".
    if (++s_weaponActorCounter > 10000)
        s_weaponActorCounter = 0;
    weapon->SetName(weaponName);
    weapon->OnCreate();
    weapon->ResetResources();
    weapon->SetWeaponMaster(templ);
    weapon->SetPos(LocalToWorld(localPosition));
    weapon->SetAng(QUATERNION::Multiply(angle, rotation));
    // Activated last, when the name, template and pose are already set.
    weapon->SetActive(true);
    return weapon->id;
}

void DESTRUCTIBLE::CmdCreateAmmo(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    VECTOR3 localPosition;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, localPosition);
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name ? registry->FindManager("AMMO") : nullptr;
    auto* templ = manager ? dynamic_cast<AMMOMASTER*>(manager->FindMaster(name)) : nullptr;
    if (!templ) {
        ERRORLOG::LogError("%s> Ammo master:%s not found", "DESTRUCTIBLE::CreateAmmo", name ? name : "");
        result.SetBool(false);
        return;
    }
    // Only a destructible that is also a weapon owner counts as the shooter; for any other the
    // projectile is made and fired with a null shooter.
    auto* owner = dynamic_cast<IWEAPONOWNER*>(this);
    ACTOR* shooter = owner ? &owner->OwnerActor() : nullptr;
    if (AMMO* ammo = AMMO::SetAmmoMaster(templ, shooter)) {
        const VECTOR3 origin = LocalToWorld(localPosition);
        // The weapon argument is null unless this destructible is itself a weapon. The aim point
        // lies 10 units ahead of the origin: from (0, 1, 0) facing (0, 0, 1) it is (0, 1, 10).
        AMMO::Fire(origin, ammo, dynamic_cast<WEAPON*>(this), shooter, origin + GetForwardVector() * 10.0f, 0.0f,
                   0.0f, nullptr);
    }
    // True says the template was found; it does not depend on SetAmmoMaster returning a
    // projectile.
    result.SetBool(true);
}

} // namespace vossik
