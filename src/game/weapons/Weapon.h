#pragma once
// A weapon actor carried by a shooter: up to four ammo slots that fire projectiles or attached
// ammo in bursts with delays, re-fire times and reloads; an aim record its owner fills when it
// aims precisely, an optional laser sight, and a melee side that hits what its colliders touch
// while the owner attacks. Not replicated: each peer runs its own copies. Main thread.
#include "collision/CollisionResult.h"
#include "game/destructibles/Destructible.h"
#include "game/weapons/WeaponMaster.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class COMBOMASTER;

class AMMOMASTER;
class ATTACKMASTER;
class CAMERA;
class IWEAPONOWNER;

// A melee hit found by the collision pass, applied by the next step.
struct PENDINGHIT {
    SAFEID target;
    int32_t phase = 0;
    ATTACKMASTER* attack = nullptr; // not owned
};

// Where the weapon aims: filled by AimAlong, AimAtPoint and AimWithTargeting.
struct AIMRECORD {
    static constexpr int32_t kMaxHits = 20;
    SAFEID foundTarget;
    VECTOR3 origin;
    VECTOR3 aimPoint;
    VECTOR3 direction;
    int32_t rayMask = 0;
    std::vector<COLLISIONRESULT> hits;
};

struct LASERSIGHT {
    SAFEID beam;   // the beam resource copy
    SAFEID marker; // the target marker copy; empty without one
    VECTOR3 pos;   // LaserSightPos, in the weapon's frame
    VECTOR3 scale{0.1f, 0.1f, 10.0f};
    int32_t mask = 0;
};

// The placement of a laser beam from origin to aim point: at the midpoint, scaled (x, y, length),
// its +z along the beam; the marker at the aim point with +y along the beam.
struct LASERSIGHTPOSE {
    VECTOR3 beamPosition;
    VECTOR3 beamScale;
    QUATERNION beamRotation;
    QUATERNION markerRotation;
};
LASERSIGHTPOSE ComputeLaserSightPose(const VECTOR3& origin, const VECTOR3& aimPoint, const VECTOR3& scale);

// The horizontal direction from point toward where the screen point of point, moved by offset x
// 0.1, meets the horizontal plane through point.
VECTOR3 AimDirectionOnPlane(CAMERA& camera, const VECTOR2& offset, const VECTOR3& point);

class WEAPON : public DESTRUCTIBLE {
public:
    static constexpr float kNoTimer = -1.0f;
    static constexpr float kClashRepeat = 0.25f;       // seconds between two clash effects
    static constexpr float kAimDistance = 100.0f;      // aim point along an aim direction
    static constexpr float kAimRangeSq = 10000.0f;     // nearest ray hit kept within this
    static constexpr float kTargetHeight = 1.6f;       // aim height on a target without weak point
    static constexpr float kFloorRange = 200.0f;
    static constexpr int32_t kSelectedFxSlot = 20;
    static constexpr int32_t kIdleFxSlot = 21;
    static constexpr int32_t kStartFiringFxSlot = 22;
    static constexpr int32_t kFiringFxSlot = 23;
    static constexpr int32_t kLaserBeamZSort = 100;
    static constexpr int32_t kLaserMarkerZSort = 10;
    static constexpr int32_t kDropColliderFlag = 0x100; // collider flag: removed once a shooter holds it

    WEAPON();
    // Deletes the aim record and the laser sight; its owner lets the slot go unless the level changes.
    ~WEAPON() override;
    VSK_GAME_RUNNER_TYPE(s_runner, DESTRUCTIBLE)
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    // ---- ACTOR and DESTRUCTIBLE operations.
    // "shooter" is the owner; other names the destructible's.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* source) override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    // Melee (see OnMeleeContact); what it lets through reaches the destructible's handling.
    void OnCollision(COLLISIONPAIR* pair) override;
    bool NeedsNetworkSync() const override { return false; }

    // ---- Attributes.
    // Empty does nothing; an unknown name is reported and clears the stored name.
    virtual void SetWeaponTemplate(const LITESTRING& name);
    virtual void SetOnPickUp(const SCRIPTVALUE& s) { onPickUp.Assign(s); }
    const LITESTRING& GetWeaponTemplate() const { return templateName; }
    const SCRIPTVALUE& GetOnPickUp() const { return onPickUp; }

    // ---- Script commands.
    // Refused (reported, false) for a slot outside 0..3 or without template. Script: FireAmmo(slot)
    // fires one ammo slot's whole burst now, with no fire delay.
    virtual void CmdFireAmmo(SRESULT& result, const CMDARGS& args);
    // FireToPosition(point) fires slot 0 once toward a world point.
    virtual void CmdFireToPosition(SRESULT& result, const CMDARGS& args);
    // Fire() fires every slot, as the weapon's owner does, and runs the OnFire script.
    virtual void CmdFire(SRESULT& result, const CMDARGS& args);

    // ---- Template and owner.
    // Makes the template the weapon's destructible template too, then finds the ammo of each slot:
    // the slot count is one past the last slot whose ammo template resolves. Null is reported and
    // keeps nothing.
    void SetWeaponMaster(WEAPONMASTER* templ);
    WEAPONMASTER* GetWeaponMaster() const { return weaponMaster; }
    // The combo template the template's StartCombo names (the melee attacks start there); null
    // without a template, a name or a combo of that name.
    COMBOMASTER* GetStartCombo() const;
    AMMOMASTER* GetAmmoMaster(int32_t slot) const
    {
        return slot >= 0 && slot < WEAPONMASTER::kAmmoSlots ? ammoMasters[slot] : nullptr;
    }
    // Takes the weapon from a previous owner and hangs it on the shooter at a resource slot and
    // bone, off the ground: a held weapon activates with its owner and no longer falls or collides
    // as a dropped one.
    void AttachToShooter(ACTOR* shooter, const VECTOR3& position, const QUATERNION& rotation, const VECTOR3& scale,
                         float opacity, int32_t zSort, int32_t resourceIndex, const char* bone);
    IWEAPONOWNER* GetWeaponOwner() const; // the shooter holding it (NETACTOR::GetOwner is the weapon itself)
    bool CanBePickedUpBy(int32_t abilities) const;

    // ---- Firing.
    // Fires every slot with its burst along direction (world space). An aim record, when the weapon
    // has one, overrides it; a zero direction falls back to the forward vector.
    bool Fire(const VECTOR3& direction, bool runOnFire);
    bool FireToTarget(const SAFEID& target);
    void FireToPosition(const VECTOR3& p);
    // Fires one shot of slot i: an attached ammo hangs on the weapon or shooter, any other starts
    // at the slot's attach point and flies toward a target 10 units along the chosen direction.
    // False (reported) for a slot outside 0..3; true once the bookkeeping ran.
    bool FireAmmoSlot(int32_t slot, const VECTOR3& direction);
    void CancelFire();
    void ApplyPendingHits();

    // ---- Melee: true when the contact goes on to the destructible's handling.
    bool OnMeleeContact(ACTOR* other);

    // ---- Aiming.
    // Aims along a world direction from the muzzle, with the aim point kAimDistance units out.
    void AimAlong(const VECTOR3& direction);
    void AimAtPoint(ACTOR* aimer, const VECTOR3& point);
    ACTOR* AimWithTargeting(IWEAPONOWNER* aimer, CAMERA& camera, const VECTOR2& aimOffset);
    VECTOR3 GetAimDirection() const { return aimRecord ? aimRecord->direction : VECTOR3(); }
    VECTOR3 GetMuzzlePosition() const;
    const AIMRECORD* GetAimRecord() const { return aimRecord.get(); }

    // ---- Laser sight.
    // Builds the laser sight from the weapon template: a beam and, when named, a marker where it
    // hits, both attached to the weapon. A template without a laser sight, or a beam resource not
    // found, removes any sight the weapon had.
    void CreateLaserSight();
    void RemoveLaserSight();
    void UpdateLaserSight(float dt);
    const LASERSIGHT* GetLaserSight() const { return laserSight.get(); }

    // ---- Effects on the fixed resource slots.
    // The firing effects the template names, in their two slots.
    void ApplyTemplateFx();
    void ClearFiringFx();
    void ApplySelectionFx();

    // ---- State.
    struct SLOTSTATE {
        int32_t burstLeft = 0;
        float coolDown = kNoTimer;
        float nextShot = kNoTimer;
    };
    LITESTRING templateName;
    SCRIPTVALUE onPickUp;
    WEAPONMASTER* weaponMaster = nullptr;                    // not owned
    AMMOMASTER* ammoMasters[WEAPONMASTER::kAmmoSlots] = {}; // not owned
    int32_t ammoSlotCount = 0;
    SAFEID owner;
    SLOTSTATE slots[WEAPONMASTER::kAmmoSlots];
    VECTOR3 pendingDirection;
    SAFEID pendingTarget;
    std::vector<PENDINGHIT> pendingHits;
    std::unique_ptr<AIMRECORD> aimRecord;
    std::unique_ptr<LASERSIGHT> laserSight;
    bool ready = true;
    LITESTRING attachBoneName; // the bone last given by AttachToShooter

private:
    AIMRECORD& Aim();
    void NearestRayHit(ACTOR* aimer);
    void RunTemplateScript(const SCRIPTVALUE& script);
};

} // namespace vossik
