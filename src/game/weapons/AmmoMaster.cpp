// The projectile template's keys.
#include "game/weapons/AmmoMaster.h"

#include "core/objects/EngineRunners.h"
#include "game/common/TemplateKeys.h"

namespace vossik {

// Row numbers are the enum values of the header, so row 1, BOUNCE, stands for AMMOCOLLISION_BOUNCE
// = 1. A row moved here without its enum value would give existing templates another rule; the two
// tables below follow the same order.
const char kAmmoCollisionNames[4][kEnumNameField] = {"KILL", "BOUNCE", "NOTHING", ""};
const char kAmmoHitDirectionNames[4][kEnumNameField] = {"AMMO", "WEAPON", "SHOOTER", ""};
const char kAmmoBehaviorNames[4][kEnumNameField] = {"LINEAL", "ATTACHED", "EXPLOSION", ""};

// One name yields both the key's text and its accessors: TimeLife becomes "TimeLife", GetTimeLife
// and SetTimeLife. Renaming an accessor therefore renames the key, which is why spellings such as
// PhsyicForce and Aceleration must stay. __VA_OPT__ drops the extra comma for keys without enum
// arguments.
#define VSK_AMMO_ATT(Name, Code, ...) VSK_ATT(AMMOMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// CopyFrom hands over what this table lists, so a new field without a row here is left out of
// copies.
ATTINFO AMMOMASTER::s_attributes[] = {
    // Life, damage and whom it may hit.
    VSK_AMMO_ATT(TimeLife, ATT_FLOAT),
    VSK_AMMO_ATT(HitLife, ATT_FLOAT),
    VSK_AMMO_ATT(DamageByHit, ATT_BOOL),
    VSK_AMMO_ATT(HitFriends, ATT_BOOL),
    VSK_AMMO_ATT(FriendlyFire, ATT_BOOL),
    VSK_AMMO_ATT(DamageTemplate, ATT_STRING),
    VSK_AMMO_ATT(MeshCollisionMask, ATT_INT),
    VSK_AMMO_ATT(AmmoDebuff, ATT_STRING),
    // What meeting a platform or a destructible does: die, bounce or pass; the push a hit gives.
    VSK_AMMO_ATT(PlatformCollision, ATT_ENUM, 1, kAmmoCollisionNames[0]),
    VSK_AMMO_ATT(DestructibleCollision, ATT_ENUM, 1, kAmmoCollisionNames[0]),
    VSK_AMMO_ATT(MaxBounces, ATT_INT),
    VSK_AMMO_ATT(BounceRatio, ATT_FLOAT),
    VSK_AMMO_ATT(BounceDamageRatio, ATT_FLOAT),
    VSK_AMMO_ATT(PhsyicForce, ATT_FLOAT),
    VSK_AMMO_ATT(PhysicCenter, ATT_V3),
    VSK_AMMO_ATT(HitDirection, ATT_ENUM, 1, kAmmoHitDirectionNames[0]),
    VSK_AMMO_ATT(HitForAmmo, ATT_FLOAT),
    // Effects and scripts.
    VSK_AMMO_ATT(OnDeathFx, ATT_STRING),
    VSK_AMMO_ATT(OnActivateScript, ATT_SCRIPT),
    VSK_AMMO_ATT(OnDeactivateScript, ATT_SCRIPT),
    VSK_AMMO_ATT(OnDeath, ATT_SCRIPT),
    VSK_AMMO_ATT(OnBounce, ATT_SCRIPT),
    VSK_AMMO_ATT(OnHitFusionBeam, ATT_SCRIPT),
    // Flight: speed, gravity, turn, height over the ground and growth.
    VSK_AMMO_ATT(Follow, ATT_BOOL),
    VSK_AMMO_ATT(AmmoBehavior, ATT_ENUM, 1, kAmmoBehaviorNames[0]),
    VSK_AMMO_ATT(StartSpeed, ATT_FLOAT),
    VSK_AMMO_ATT(Aceleration, ATT_FLOAT),
    VSK_AMMO_ATT(Gravity, ATT_V3),
    VSK_AMMO_ATT(MaxSpeed, ATT_FLOAT),
    VSK_AMMO_ATT(MinSpeed, ATT_FLOAT),
    VSK_AMMO_ATT(UseStartAng, ATT_BOOL),
    VSK_AMMO_ATT(StartAng, ATT_ANG),
    VSK_AMMO_ATT(AngSpeed, ATT_V3),
    VSK_AMMO_ATT(KeepOverGround, ATT_BOOL),
    VSK_AMMO_ATT(OverGroundDistance, ATT_FLOAT),
    VSK_AMMO_ATT(StartScale, ATT_FLOAT),
    VSK_AMMO_ATT(ScaleSpeed, ATT_FLOAT),
    VSK_AMMO_ATT(ScaleMax, ATT_FLOAT),
    VSK_AMMO_ATT(ScaleExplosionFactor, ATT_FLOAT),
    VSK_AMMO_ATT(PrecacheList, ATT_STRING),
    VSK_AMMO_ATT(RegisterInNavmesh, ATT_BOOL),
    ATTINFO{},
};
#undef VSK_AMMO_ATT
CMDINFO AMMOMASTER::s_commands[] = {CMDINFO{}};
// Stands below both tables because statics of one source file are initialised from top to bottom.
RUNNERCLASS AMMOMASTER::s_runner{"AMMOMASTER", "Ammo Template", &runner::ACTORRESOURCESMASTER, AMMOMASTER::s_commands,
                                 AMMOMASTER::s_attributes};

AMMOMASTER::~AMMOMASTER() = default;

bool AMMOMASTER::CopyFrom(CMDBASE* other)
{
    // The parent's result is not used: a source of another class still goes through the parent's
    // copy, although the call then returns false.
    ACTORRESOURCESMASTER::CopyFrom(other);
    auto* source = dynamic_cast<AMMOMASTER*>(other);
    // The cast also gives null for a null source.
    if (!source)
        return false;
    // Copying a template onto itself skips the keys but still counts as success.
    if (source != this)
        CopyTemplateKeys(this, source, s_attributes);
    return true;
}

} // namespace vossik
