/*
 * Keeps the values that projectiles of one kind share, so that an AMMO carries only its flight
 * state and a pointer to its template, which it does not own. Each value is a private field with a
 * default, reached through a getter and a virtual setter written by the macros below. The
 * attribute table in the source file binds a key's text to that pair, and CopyFrom works through
 * the same table. A new value therefore needs a field, an accessor line and a table row. The
 * setters store what they get without a range check.
 */
#pragma once
// The projectile template ("AMMO", tag "AMMO"): life limits, damage, what a contact does, flight
// rules, scale over time, the force field of exploding projectiles and the scripts of activation,
// death, bounce and beam passage. Main thread.
#include "Resources/kinds/ActorResourcesMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// What a new contact does to the projectile.
enum AMMOCOLLISION : int32_t { AMMOCOLLISION_KILL = 0, AMMOCOLLISION_BOUNCE = 1, AMMOCOLLISION_NOTHING = 2 };
// Whose forward vector is a hit's direction.
enum AMMOHITDIRECTION : int32_t { AMMOHITDIR_AMMO = 0, AMMOHITDIR_WEAPON = 1, AMMOHITDIR_SHOOTER = 2 };
// How the projectile moves. The number is the row of the name in kAmmoBehaviorNames, so ATTACHED
// is row 1; it is the behaviour that the attach argument of AMMO::Fire serves.
enum AMMOBEHAVIOR : int32_t { AMMOBEHAVIOR_LINEAL = 0, AMMOBEHAVIOR_ATTACHED = 1, AMMOBEHAVIOR_EXPLOSION = 2 };

// Each row is a fixed field of kEnumNameField characters, terminator included; a longer name does
// not compile.
extern const char kAmmoCollisionNames[4][kEnumNameField];
extern const char kAmmoHitDirectionNames[4][kEnumNameField];
extern const char kAmmoBehaviorNames[4][kEnumNameField];

// The inherited constructors leave the fields at their defaults: an untouched template flies
// LINEAL at start speed 10 and dies on its first platform or destructible.
class AMMOMASTER : public ACTORRESOURCESMASTER {
public:
    static constexpr const char* kTag = "AMMO";

    using ACTORRESOURCESMASTER::ACTORRESOURCESMASTER;
    ~AMMOMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The resource list first; from another projectile template every key in table order.
    bool CopyFrom(CMDBASE* other) override;

// For small values, passed and returned by copy. The setter is virtual, so a derived template can
// react to a change.
#define VSK_AMMO_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
// The getter returns a reference to the field itself: it is valid only while the template lives,
// and shows later changes.
#define VSK_AMMO_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
// Assign gets the characters, not the LITESTRING object.
#define VSK_AMMO_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_AMMO_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    VSK_AMMO_VALUE(float, TimeLife, m_timeLife)
    VSK_AMMO_VALUE(float, HitLife, m_hitLife)
    VSK_AMMO_VALUE(bool, DamageByHit, m_damageByHit)
    VSK_AMMO_VALUE(bool, HitFriends, m_hitFriends)
    VSK_AMMO_VALUE(bool, FriendlyFire, m_friendlyFire)
    VSK_AMMO_TEXT(DamageTemplate, m_damageTemplate)
    VSK_AMMO_VALUE(int32_t, MeshCollisionMask, m_meshCollisionMask)
    VSK_AMMO_TEXT(AmmoDebuff, m_ammoDebuff)
    VSK_AMMO_VALUE(int32_t, PlatformCollision, m_platformCollision)
    VSK_AMMO_VALUE(int32_t, DestructibleCollision, m_destructibleCollision)
    VSK_AMMO_VALUE(int32_t, MaxBounces, m_maxBounces)
    VSK_AMMO_VALUE(float, BounceRatio, m_bounceRatio)
    VSK_AMMO_VALUE(float, BounceDamageRatio, m_bounceDamageRatio)
    VSK_AMMO_VALUE(float, PhsyicForce, m_physicForce)
    VSK_AMMO_REF(VECTOR3, PhysicCenter, m_physicCenter)
    VSK_AMMO_VALUE(int32_t, HitDirection, m_hitDirection)
    VSK_AMMO_VALUE(float, HitForAmmo, m_hitForAmmo)
    VSK_AMMO_TEXT(OnDeathFx, m_onDeathFx)
    VSK_AMMO_SCRIPT(OnActivateScript, m_onActivateScript)
    VSK_AMMO_SCRIPT(OnDeactivateScript, m_onDeactivateScript)
    VSK_AMMO_SCRIPT(OnDeath, m_onDeath)
    VSK_AMMO_SCRIPT(OnBounce, m_onBounce)
    VSK_AMMO_SCRIPT(OnHitFusionBeam, m_onHitFusionBeam)
    VSK_AMMO_VALUE(bool, Follow, m_follow)
    VSK_AMMO_VALUE(int32_t, AmmoBehavior, m_ammoBehavior)
    VSK_AMMO_VALUE(float, StartSpeed, m_startSpeed)
    VSK_AMMO_VALUE(float, Aceleration, m_aceleration)
    VSK_AMMO_REF(VECTOR3, Gravity, m_gravity)
    VSK_AMMO_VALUE(float, MaxSpeed, m_maxSpeed)
    VSK_AMMO_VALUE(float, MinSpeed, m_minSpeed)
    VSK_AMMO_VALUE(bool, UseStartAng, m_useStartAng)
    VSK_AMMO_REF(QUATERNION, StartAng, m_startAng)
    VSK_AMMO_REF(VECTOR3, AngSpeed, m_angSpeed)
    VSK_AMMO_VALUE(bool, KeepOverGround, m_keepOverGround)
    VSK_AMMO_VALUE(float, OverGroundDistance, m_overGroundDistance)
    VSK_AMMO_VALUE(float, StartScale, m_startScale)
    VSK_AMMO_VALUE(float, ScaleSpeed, m_scaleSpeed)
    VSK_AMMO_VALUE(float, ScaleMax, m_scaleMax)
    VSK_AMMO_VALUE(float, ScaleExplosionFactor, m_scaleExplosionFactor)
    VSK_AMMO_TEXT(PrecacheList, m_precacheList)
    VSK_AMMO_VALUE(bool, RegisterInNavmesh, m_registerInNavmesh)
#undef VSK_AMMO_VALUE
#undef VSK_AMMO_REF
#undef VSK_AMMO_TEXT
#undef VSK_AMMO_SCRIPT

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_timeLife = 1.0f;
    // Once it is spent, AMMO::HitActor returns false, so a projectile that meets several targets
    // in one step may hit only the first of them.
    float m_hitLife = 1.0f;
    bool m_damageByHit = true;
    bool m_hitFriends = false;
    bool m_friendlyFire = false;
    // Stored as a name, so setting it does not need the named template to exist yet.
    LITESTRING m_damageTemplate;
    int32_t m_meshCollisionMask = 0;
    LITESTRING m_ammoDebuff;
    // Separate from the rule for destructibles, so a projectile can bounce off platforms and still
    // die on a target. Both are int32_t, not the enum type, to match their accessors.
    int32_t m_platformCollision = AMMOCOLLISION_KILL;
    int32_t m_destructibleCollision = AMMOCOLLISION_KILL;
    int32_t m_maxBounces = 0;
    float m_bounceRatio = 0.5f;
    float m_bounceDamageRatio = 1.0f;
    float m_physicForce = 100.0f;
    VECTOR3 m_physicCenter;
    // Fire accepts a null weapon and a null shooter, so AMMO is the one choice whose actor is sure
    // to exist.
    int32_t m_hitDirection = AMMOHITDIR_AMMO;
    float m_hitForAmmo = 1.0f;
    LITESTRING m_onDeathFx;
    SCRIPTVALUE m_onActivateScript;
    SCRIPTVALUE m_onDeactivateScript;
    // AMMO::Die runs it before the removal at the frame's end, so the projectile is still in the
    // scene meanwhile.
    SCRIPTVALUE m_onDeath;
    SCRIPTVALUE m_onBounce;
    // The only script during which AMMO::CreateAmmoOnFusionBeam can work, since the current beam
    // hit is set only while it runs.
    SCRIPTVALUE m_onHitFusionBeam;
    bool m_follow = false;
    int32_t m_ammoBehavior = AMMOBEHAVIOR_LINEAL;
    float m_startSpeed = 10.0f;
    float m_aceleration = 0.0f;
    VECTOR3 m_gravity;
    // No setter compares the speeds with each other; the defaults keep the order 0, 10, 50 for
    // minimum, start and maximum.
    float m_maxSpeed = 50.0f;
    float m_minSpeed = 0.0f;
    // While false, Fire turns the projectile toward its target; true takes m_startAng instead.
    bool m_useStartAng = false;
    QUATERNION m_startAng;
    VECTOR3 m_angSpeed;
    bool m_keepOverGround = false;
    // A lower bound, not a fixed height: at 2 a projectile flying 5 above the floor stays at 5,
    // and one at 1 is raised to 2.
    float m_overGroundDistance = 0.0f;
    float m_startScale = 1.0f;
    // Growth also widens the distance player characters keep, because AMMO::AvoidanceRadius
    // multiplies by the current scale: a bounding radius of 2 at scale 1.5 counts as 3.
    float m_scaleSpeed = 0.0f;
    float m_scaleMax = 0.0f;
    float m_scaleExplosionFactor = 1.0f;
    LITESTRING m_precacheList;
    bool m_registerInNavmesh = false;
};

using AMMOMANAGER = TEMPLATEKINDMANAGER<AMMOMASTER>;

} // namespace vossik
