// The weapon template: aiming, its projectile slots, how a player carries it, the laser sight and
// the bullets it counts.
#include "game/weapons/WeaponMaster.h"

#include "game/common/TemplateKeys.h"

namespace vossik {

const char kDiscountBulletsNames[4][kEnumNameField] = {"NONE", "ONCE_PER_FIRE_ORDER", "ONCE_PER_BULLET", ""};

#define VSK_WEAP_ATT(Name, Code, ...) VSK_ATT(WEAPONMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
#define VSK_WEAP_SLOTATT(Name, Code) VSK_WEAP_ATT(Name, Code, WEAPONMASTER::kAmmoSlots)
ATTINFO WEAPONMASTER::s_attributes[] = {
    // Aiming, the melee combo and the firing effects.
    VSK_WEAP_ATT(AutoAimDown, ATT_BOOL),
    VSK_WEAP_ATT(SnapAiming, ATT_BOOL),
    VSK_WEAP_ATT(UseWeaponFw, ATT_BOOL),
    VSK_WEAP_ATT(StartCombo, ATT_STRING),
    VSK_WEAP_ATT(AttackNearRadius, ATT_FLOAT),
    VSK_WEAP_ATT(AttackFarRadius, ATT_FLOAT),
    VSK_WEAP_ATT(StartFiringFX, ATT_STRING),
    VSK_WEAP_ATT(FiringFX, ATT_STRING),
    VSK_WEAP_ATT(SelectedFX, ATT_STRING),
    VSK_WEAP_ATT(IdleFX, ATT_STRING),
    // Per projectile slot: what it fires, from where and in which direction (with a random spread),
    // the delay before the first shot, the burst's count and refire time, and the reload after it.
    VSK_WEAP_SLOTATT(AmmoTemplate, ATT_STRING),
    VSK_WEAP_SLOTATT(AmmoFireFromWeapon, ATT_BOOL),
    VSK_WEAP_SLOTATT(AmmoFireDirWeapon, ATT_BOOL),
    VSK_WEAP_SLOTATT(AmmoFireDirError, ATT_V2),
    VSK_WEAP_SLOTATT(AmmoFireDirErrorY, ATT_V2),
    VSK_WEAP_SLOTATT(AmmoPos, ATT_V3),
    VSK_WEAP_SLOTATT(AmmoAng, ATT_ANG),
    VSK_WEAP_SLOTATT(AmmoResIdx, ATT_INT),
    VSK_WEAP_SLOTATT(AmmoBoneAttach, ATT_STRING),
    VSK_WEAP_SLOTATT(AmmoFireDelay, ATT_FLOAT),
    VSK_WEAP_SLOTATT(AmmoFireReload, ATT_FLOAT),
    VSK_WEAP_SLOTATT(AmmoFireReFireTime, ATT_FLOAT),
    VSK_WEAP_SLOTATT(AmmoCount, ATT_INT),
    // Scripts; how a player carries it.
    VSK_WEAP_ATT(OnFire, ATT_SCRIPT),
    VSK_WEAP_ATT(OnCancelFire, ATT_SCRIPT),
    VSK_WEAP_ATT(OnPickup, ATT_SCRIPT),
    VSK_WEAP_ATT(PlayerWeapon, ATT_BOOL),
    VSK_WEAP_ATT(PlayerHand, ATT_INT),
    VSK_WEAP_ATT(PlayerAbilities, ATT_INT),
    VSK_WEAP_ATT(PlayerPos, ATT_V3),
    VSK_WEAP_ATT(PlayerScale, ATT_V3),
    VSK_WEAP_ATT(PlayerAng, ATT_ANG),
    VSK_WEAP_ATT(PlayerResIdx, ATT_INT),
    VSK_WEAP_ATT(PlayerBone, ATT_STRING),
    VSK_WEAP_ATT(UseAnimations, ATT_BOOL),
    VSK_WEAP_ATT(PlayerMultipleCount, ATT_BOOL),
    VSK_WEAP_ATT(Priority, ATT_FLOAT),
    VSK_WEAP_ATT(HUDPicture, ATT_STRING),
    // The laser sight: its beam and marker, and what its ray stops at.
    VSK_WEAP_ATT(LaserSight, ATT_STRING),
    VSK_WEAP_ATT(LaserSightTarget, ATT_STRING),
    VSK_WEAP_ATT(LaserSightPos, ATT_V3),
    VSK_WEAP_ATT(LaserSightScale, ATT_V3),
    VSK_WEAP_ATT(LaserSightTargetScale, ATT_V3),
    VSK_WEAP_ATT(LaserSightBoneAttach, ATT_STRING),
    VSK_WEAP_ATT(LaserSightMask, ATT_INT),
    // Bullets, clips and how a shot counts against them; the AI's firing rhythm and reach.
    VSK_WEAP_ATT(ClipDisplayHud, ATT_BOOL),
    VSK_WEAP_ATT(ClipBulletCount, ATT_INT),
    VSK_WEAP_ATT(ClipOnReload, ATT_SCRIPT),
    VSK_WEAP_ATT(ClipReloadTime, ATT_FLOAT),
    VSK_WEAP_ATT(DiscountBullets, ATT_ENUM, 1, kDiscountBulletsNames[0]),
    VSK_WEAP_ATT(MaximumBulletCount, ATT_INT),
    VSK_WEAP_ATT(FiringDelayRange, ATT_V2),
    VSK_WEAP_ATT(FiringDurationRange, ATT_V2),
    VSK_WEAP_ATT(MaxRange, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_WEAP_SLOTATT
#undef VSK_WEAP_ATT
CMDINFO WEAPONMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS WEAPONMASTER::s_runner{"WEAPONMASTER", "Weapon Template", &DESTRUCTIBLEMASTER::s_runner,
                                   WEAPONMASTER::s_commands, WEAPONMASTER::s_attributes};

WEAPONMASTER::~WEAPONMASTER() = default;

#define VSK_WEAP_SLOT_SETTER(Name, Type, Assign)                                                                       \
    void WEAPONMASTER::Set##Name(int32_t i, Type v)                                                                    \
    {                                                                                                                  \
        if (AMMOSLOT* e = Slot(i, "WEAPONMASTER::Set" #Name))                                                          \
            Assign;                                                                                                    \
    }
VSK_WEAP_SLOT_SETTER(AmmoTemplate, const LITESTRING&, e->ammoTemplate.Assign(v.CStr()))
VSK_WEAP_SLOT_SETTER(AmmoFireDirError, const VECTOR2&, e->fireDirError = v)
VSK_WEAP_SLOT_SETTER(AmmoFireDirErrorY, const VECTOR2&, e->fireDirErrorY = v)
VSK_WEAP_SLOT_SETTER(AmmoPos, const VECTOR3&, e->pos = v)
VSK_WEAP_SLOT_SETTER(AmmoAng, const QUATERNION&, e->ang = v)
VSK_WEAP_SLOT_SETTER(AmmoResIdx, int32_t, e->resIdx = v)
VSK_WEAP_SLOT_SETTER(AmmoBoneAttach, const LITESTRING&, e->boneAttach.Assign(v.CStr()))
VSK_WEAP_SLOT_SETTER(AmmoFireDelay, float, e->fireDelay = v)
VSK_WEAP_SLOT_SETTER(AmmoFireReload, float, e->fireReload = v)
VSK_WEAP_SLOT_SETTER(AmmoFireReFireTime, float, e->fireReFireTime = v)
VSK_WEAP_SLOT_SETTER(AmmoCount, int32_t, e->count = v)
VSK_WEAP_SLOT_SETTER(AmmoFireFromWeapon, bool,
                     e->flags = v ? (e->flags | ASF_FIREFROMWEAPON) : (e->flags & ~uint32_t(ASF_FIREFROMWEAPON)))
VSK_WEAP_SLOT_SETTER(AmmoFireDirWeapon, bool,
                     e->flags = v ? (e->flags | ASF_FIREDIRWEAPON) : (e->flags & ~uint32_t(ASF_FIREDIRWEAPON)))
#undef VSK_WEAP_SLOT_SETTER

bool WEAPONMASTER::CopyFrom(CMDBASE* other)
{
    if (!DESTRUCTIBLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<WEAPONMASTER*>(other);
    if (!source || source == this)
        return true;
    // Every indexed key is a projectile slot's: the source's slot count sizes them all.
    CopyTemplateKeys(this, source, s_attributes, [](CMDBASE* from, const ATTINFO&) {
        return static_cast<WEAPONMASTER*>(from)->AmmoSlotCount();
    });
    return true;
}

} // namespace vossik
