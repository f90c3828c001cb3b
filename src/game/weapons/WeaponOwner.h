#pragma once
// What weapons, projectiles, the beam and the snare ribbon ask of the character that carries or
// fires them. The game's character implements it; the weapons sit below the characters and
// reach them only through here (as a behaviour tree reaches its character through
// IAICHARACTER). Main thread.
#include "core/objects/SafeId.h"
#include "game/common/Teams.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class AMMO;
class ATTACKMASTER;
class CAMERA;
class DESTRUCTIBLE;
struct MATRIX4;

class IWEAPONOWNER {
public:
    IWEAPONOWNER() = default;
    virtual ~IWEAPONOWNER() = default;
    IWEAPONOWNER(const IWEAPONOWNER&) = delete;
    IWEAPONOWNER& operator=(const IWEAPONOWNER&) = delete;

    // ---- The character as an actor (its handle, position, model slots, script object).
    virtual DESTRUCTIBLE& OwnerActor() = 0;
    virtual const DESTRUCTIBLE& OwnerActor() const = 0;
    // A SHOOTERTEAM value; TEAM_NONE when in no team.
    virtual int32_t OwnerTeam() const = 0;
    // The player slot its hits count for; -1: none.
    virtual int32_t OwnerPlayerSlot() const = 0;
    virtual bool IsAlive() const = 0;
    virtual bool IsAIControlled() const = 0;
    // Aim assistance and the beam's soft lock pass over an invisible character.
    virtual bool OwnerInvisible() const = 0;
    // The factor its projectiles' damage takes (power-ups); 1 by default.
    virtual float OwnerDamageMultiplier() const = 0;
    // Its template's eye point in its own space; zero without a template.
    virtual VECTOR3 OwnerEyePosition() const = 0;

    // ---- Its weapons.
    // Every slot that holds this weapon actor lets it go (the actor stays in the scene).
    virtual void LetGoOfWeapon(const SAFEID& weapon) = 0;
    // A weapon of its took one bullet from its stock.
    virtual void ConsumeBullet() = 0;
    // A laser sight on one of its weapons fades in while it aims in place.
    virtual bool ShowsLaserSight() const = 0;
    virtual bool IsAimingInPlace() const = 0;

    // ---- Aiming and projectiles.
    // The visible enemy nearest the aim direction within 5 degrees; moves `to` onto it.
    virtual IWEAPONOWNER* FindAimAssistTarget(const VECTOR3& from, VECTOR3& to, bool useWeakPoint) = 0;
    // The enemy whose weak point lies nearest the aim line on screen, ahead of the origin.
    virtual IWEAPONOWNER* PickTargetAtScreenPoint(const VECTOR3& origin, CAMERA& camera, float aimX, float aimY,
                                                  VECTOR3& aimPoint) = 0;
    // A projectile that asks to be followed: its camera follows it when it has one.
    virtual void FollowProjectileWithCamera(AMMO* ammo) = 0;
    // Each hit a projectile of this character deals.
    virtual void OnAmmoHit(DESTRUCTIBLE* target) = 0;

    // ---- Melee: the attack its weapons strike with.
    virtual bool IsAttacking() const = 0;
    // The running attack and its phase; valid while IsAttacking.
    virtual ATTACKMASTER* CurrentAttack() const = 0;
    virtual int32_t CurrentAttackPhase() const = 0;
    virtual bool CanRepelAttacks() const = 0;
    virtual bool CanBeRepelled() const = 0;
    virtual void RepelAttack() = 0;
    virtual bool WasHitByCurrentAttack(const SAFEID& actor) const = 0;
    virtual void AddAttackHit(const SAFEID& actor) = 0;
    // A melee hit's camera animation in the slot, unless one plays.
    virtual void PlayAttackCameraAnimation(const char* name, int32_t slot) = 0;
    // After each melee hit its weapon dealt.
    virtual void ApplyHitBehavior() = 0;

    // ---- Snares (the beam's hold; only spirits count holds).
    virtual void AddSnare() = 0;
    virtual void RemoveSnare() = 0;
    virtual int32_t GetSnareCount() const = 0;
    virtual bool CanBeSnared() const = 0;
    // Maps the unit sphere the snare wraps around.
    virtual void GetSnareMatrix(MATRIX4& out) const = 0;
    // A trap's capture has opened on it; the beam may lock it then.
    virtual bool IsBeingCaptured() const = 0;

    // ---- Team lists, as the characters keep them: the head, then the latest joined, then older.
    virtual IWEAPONOWNER* NextOwnerInTeam() const = 0;
    // The head of a team's list; null for a team outside 0..2, an empty list, or before the
    // first character was made (the characters install the walk then).
    static IWEAPONOWNER* FirstOwnerInTeam(int32_t team) { return s_teamHead ? s_teamHead(team) : nullptr; }
    using TEAMHEAD = IWEAPONOWNER* (*)(int32_t team);
    static inline TEAMHEAD s_teamHead = nullptr;
};

} // namespace vossik
