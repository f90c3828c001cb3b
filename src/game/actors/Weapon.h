#pragma once
// A weapon actor carried by a shooter, in its least form until the weapon's own firing arrives:
// it takes its template (the destructible part, the projectile templates of its ammo slots and
// their count), hangs on its owner with the attach values it was given, keeps a ready flag and
// records the fire orders it receives. Main thread.
#include "game/actors/Destructible.h"
#include "game/actors/WeaponMaster.h"

#include <cstdint>
#include <vector>

namespace vossik {

class AMMOMASTER;

class WEAPON : public DESTRUCTIBLE {
public:
    WEAPON();
    ~WEAPON() override;
    VSK_GAME_RUNNER_TYPE(s_runner, DESTRUCTIBLE)
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    static RUNNERCLASS s_runner;

    // Null clears it. The slot count is one past the last slot whose template resolves.
    void SetWeaponMaster(WEAPONMASTER* templ);
    WEAPONMASTER* GetWeaponMaster() const { return weaponMaster; }
    AMMOMASTER* GetAmmoMaster(int32_t slot) const
    {
        return slot >= 0 && slot < WEAPONMASTER::kAmmoSlots ? ammoMasters[slot] : nullptr;
    }
    // Stores the owner and the attach values, and attaches the actor to the owner.
    void AttachToShooter(ACTOR* shooter, const VECTOR3& position, const QUATERNION& rotation, const VECTOR3& scale,
                         float opacity, int32_t zSort, int32_t resourceIndex, const char* bone);

    // The fire orders, recorded until the weapon's firing arrives.
    struct FIREORDER {
        bool toTarget = false;
        VECTOR3 target;
    };
    void Fire() { fireOrders.push_back(FIREORDER{}); }
    void FireToTarget(const VECTOR3& target) { fireOrders.push_back(FIREORDER{true, target}); }
    void CancelFire() { ++cancelCount; }

    WEAPONMASTER* weaponMaster = nullptr;                      // not owned
    AMMOMASTER* ammoMasters[WEAPONMASTER::kAmmoSlots] = {};   // not owned
    int32_t ammoSlotCount = 0;
    SAFEID owner;
    bool ready = true;
    // The attach values last given.
    VECTOR3 attachPosition;
    QUATERNION attachRotation;
    VECTOR3 attachScaleValue{1.0f, 1.0f, 1.0f};
    float attachOpacityValue = 1.0f;
    int32_t attachZSortValue = 0;
    int32_t attachResourceIndex = 0;
    LITESTRING attachBoneName;
    std::vector<FIREORDER> fireOrders;
    int32_t cancelCount = 0;
};

} // namespace vossik
