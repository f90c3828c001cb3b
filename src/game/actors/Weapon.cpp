/*
 * Binds a weapon to its template and hangs it on a shooter. SetWeaponMaster turns the template's
 * ammo names into projectile templates through the AMMO manager, and AttachToShooter keeps the
 * attach values in the weapon's own fields while handing the same values to the actor's attach
 * setters.
 */
#include "game/actors/Weapon.h"

#include "Resources/ResourceManager.h"
#include "Resources/Resources.h"
#include "core/EngineRunners.h"
#include "game/actors/AmmoMaster.h"

namespace vossik {

namespace {
CMDINFO g_weaponCommands[] = {CMDINFO{}};
ATTINFO g_weaponAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS WEAPON::s_runner{"WEAPON", "WEAPON", &DESTRUCTIBLE::s_runner, g_weaponCommands, g_weaponAttributes};

WEAPON::WEAPON()
{
    actorTypeName = "WEAPON";
}

WEAPON::~WEAPON() = default;

void WEAPON::SetWeaponMaster(WEAPONMASTER* templ)
{
    weaponMaster = templ;
    master = templ;
    ammoSlotCount = 0;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* ammo = registry ? registry->FindManager("AMMO") : nullptr;
    for (int32_t i = 0; i < WEAPONMASTER::kAmmoSlots; ++i) {
        // A null template gives an empty name for each slot, so the loop also clears pointers left
        // from the previous template.
        const LITESTRING& name = templ ? templ->GetAmmoTemplate(i) : LITESTRING();
        ammoMasters[i] = ammo && !name.Empty() ? dynamic_cast<AMMOMASTER*>(ammo->FindMaster(name.CStr())) : nullptr;
        // Gaps count too: with only slot 1 resolved the count is 2 and slot 0 is null, so check
        // each entry.
        if (ammoMasters[i])
            ammoSlotCount = i + 1;
    }
}

void WEAPON::AttachToShooter(ACTOR* shooter, const VECTOR3& position, const QUATERNION& rotation,
                             const VECTOR3& scale, float opacity, int32_t zSort, int32_t resourceIndex,
                             const char* bone)
{
    // A null shooter resets the owner and skips AttachTo, but the attach values are still stored
    // and applied.
    owner = shooter ? shooter->id : SAFEID();
    attachPosition = position;
    attachRotation = rotation;
    attachScaleValue = scale;
    attachOpacityValue = opacity;
    attachZSortValue = zSort;
    attachResourceIndex = resourceIndex;
    attachBoneName.Assign(bone ? bone : "");
    SetAttachPos(position);
    SetAttachAng(rotation);
    SetAttachScale(scale);
    SetAttachOpacity(opacity);
    SetAttachZSort(zSort);
    if (shooter)
        AttachTo(shooter);
    SetAttachBoneResId(resourceIndex);
    SetAttachBone(LITESTRING(bone ? bone : ""));
    SetActivation(ACTIVATION_MANUALLY);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

} // namespace vossik
