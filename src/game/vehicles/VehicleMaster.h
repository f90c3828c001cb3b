/*
 * Holds the settings that describe a vehicle, each reached through a Get/Set pair that also serves
 * as a key of the attribute table. Values that occur once are plain members, two switches share a
 * flag word, and the per-wheel, per-seat and per-turret values sit in three indexed lists. An
 * indexed setter grows its list before writing, so the lists' counts follow from the indices that
 * were set. Copying a template walks the attribute table and uses those counts to know how many
 * elements to carry over. A value with no row in the table therefore stays behind when a template
 * is copied.
 */
#pragma once
// The vehicle template ("VEHICLE", tag "VEHI"): seats, turrets, the wheeled and flyer motion
// models, chassis reaction and ramming damage, over the shooter template. Main thread.
#include "game/characters/ShooterMaster.h"

#include <cstdint>

namespace vossik {

// Bits of m_flags, read and written only through the two bool accessor pairs. A new switch needs a
// bit of its own, the next being 1u << 2, since the setters change one bit and leave the rest of
// the word alone.
enum VEHICLEMASTERFLAGS : uint32_t {
    VF_CANMOVEBACKWARDS = 1u << 0,
    VF_USECHASSISREACTION = 1u << 1,
};

// The sizes count the empty name that ends the list, so adding a vehicle type means raising the 3
// here and in the definition together. The position of a name is its stored value: 0 is GROUND, 1
// is FLYER. Reordering the names would change the meaning of values already stored.
extern const char kVehicleTypeNames[3][kEnumNameField];
// The default of m_flyerOrientation is 2, which is TARGET here; a name inserted before it would
// silently move that default.
extern const char kFlyerOrientationNames[4][kEnumNameField];
// A seat's copilotAttach indexes this list, so a seat left at 0 hangs on the chassis and 1 puts it
// on a weapon.
extern const char kCopilotAttachNames[3][kEnumNameField];

// One wheel, one copilot seat (present only while its Copilot is set) and one turret's yaw.
struct VEHICLEWHEEL {
    // The initialisers below are what a wheel has for keys that were not set, for instance one
    // that the list grew past on the way to a higher index.
    LITESTRING wheelResource;
    VECTOR3 wheelPos{};
    // Starts at one on each axis, so a wheel that names no scale keeps its model's size instead of
    // collapsing to nothing.
    VECTOR3 wheelScale{1.0f, 1.0f, 1.0f};
    float wheelRadius = 0.75f;
    // Lower limit first, upper second. A wheel that must not steer has to be given 0, 0, because
    // the default lets it turn 60 to either side.
    VECTOR2 wheelTurningLimits{-60.0f, 60.0f};
};
struct VEHICLESEAT {
    // Off by default, so an entry made only because a later seat was set does not count as a seat.
    // If only seat 2 is given, entries 0 and 1 exist too but stay without a copilot.
    bool copilot = false;
    int32_t copilotAttach = 0;
    // Which weapon or part the seat hangs on, read together with copilotAttach. It is separate
    // from weaponIdx, the weapon the copilot works, so a seat may hang on one weapon and work
    // another.
    int32_t copilotAttachIdx = 0;
    VECTOR3 copilotPos{};
    QUATERNION copilotAng{};
    VECTOR3 copilotAnimPos{};
    QUATERNION copilotAnimAng{};
    // -1 is no position in a zero-based list, which keeps a seat with no weapon set distinct from
    // one that works weapon 0.
    int32_t weaponIdx = -1;
};
struct VEHICLETURRET {
    // Measured from straight ahead, so it is a half-width: a limit of 45 would span 90 in all.
    float weaponYawLimit = 180.0f;
    float weaponYawSpeed = 180.0f;
};

// CopyFrom copies the shooter part before it checks that the source is a vehicle template, so a
// false result can leave that part already changed. Copying a template onto itself returns true
// before the lists are cleared; without that exit it would empty the very lists it was about to
// read.
class VEHICLEMASTER : public SHOOTERMASTER {
public:
    static constexpr const char* kTag = "VEHI";
    // These three sizes must stay different from one another. CopyFrom tells which list a table
    // row belongs to by comparing the row's count with kWheels, then kSeats, and takes the rest as
    // turrets. Were kTurrets also 6, turret rows would be copied by the number of wheels. A fourth
    // list needs a size of its own and a branch there.
    static constexpr int32_t kWheels = 6;
    static constexpr int32_t kSeats = 3;
    static constexpr int32_t kTurrets = 8;

    using SHOOTERMASTER::SHOOTERMASTER;
    ~VEHICLEMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The shooter part first; from another vehicle template the lists are emptied, then every key
    // goes through its setter, list elements in index order.
    bool CopyFrom(CMDBASE* other) override;

    // The table builds a key's text from the accessor's name, so renaming a Get/Set pair also
    // renames the key that template files must use. The getters that return a reference give the
    // template's own member, which changes with the next set and lives no longer than the
    // template.
    const LITESTRING& GetHealthShader() const { return m_healthShader; }
    virtual void SetHealthShader(const LITESTRING& v) { m_healthShader.Assign(v.CStr()); }
    int32_t GetVehicleType() const { return m_vehicleType; }
    // Stores the number as given; matching it to kVehicleTypeNames is left to the caller.
    virtual void SetVehicleType(int32_t v) { m_vehicleType = v; }
    float GetChasisMass() const { return m_chasisMass; }
    virtual void SetChasisMass(float v) { m_chasisMass = v; }
    const VECTOR3& GetChasisSize() const { return m_chasisSize; }
    virtual void SetChasisSize(const VECTOR3& v) { m_chasisSize = v; }
    int32_t GetChasisMask() const { return m_chasisMask; }
    virtual void SetChasisMask(int32_t v) { m_chasisMask = v; }
    int32_t GetEngineResourceIdx() const { return m_engineResourceIdx; }
    virtual void SetEngineResourceIdx(int32_t v) { m_engineResourceIdx = v; }
    float GetEngineMaxExtraFactor() const { return m_engineMaxExtraFactor; }
    virtual void SetEngineMaxExtraFactor(float v) { m_engineMaxExtraFactor = v; }
    float GetEngineFrequencySpeed() const { return m_engineFrequencySpeed; }
    virtual void SetEngineFrequencySpeed(float v) { m_engineFrequencySpeed = v; }
    const VECTOR2& GetChasisDamageVelRange() const { return m_chasisDamageVelRange; }
    virtual void SetChasisDamageVelRange(const VECTOR2& v) { m_chasisDamageVelRange = v; }
    float GetTimeForReDamage() const { return m_timeForReDamage; }
    virtual void SetTimeForReDamage(float v) { m_timeForReDamage = v; }
    float GetPhysicForce() const { return m_physicForce; }
    virtual void SetPhysicForce(float v) { m_physicForce = v; }
    const LITESTRING& GetDamageTemplate() const { return m_damageTemplate; }
    virtual void SetDamageTemplate(const LITESTRING& v) { m_damageTemplate.Assign(v.CStr()); }
    float GetGroundDistance() const { return m_groundDistance; }
    virtual void SetGroundDistance(float v) { m_groundDistance = v; }
    float GetGroundDistanceError() const { return m_groundDistanceError; }
    virtual void SetGroundDistanceError(float v) { m_groundDistanceError = v; }
    int32_t GetFlyerOrientation() const { return m_flyerOrientation; }
    virtual void SetFlyerOrientation(int32_t v) { m_flyerOrientation = v; }
    float GetFlyerLinearAceleration() const { return m_flyerLinearAceleration; }
    virtual void SetFlyerLinearAceleration(float v) { m_flyerLinearAceleration = v; }
    float GetFlyerDumping() const { return m_flyerDumping; }
    virtual void SetFlyerDumping(float v) { m_flyerDumping = v; }
    float GetFlyerMaxSpeed() const { return m_flyerMaxSpeed; }
    virtual void SetFlyerMaxSpeed(float v) { m_flyerMaxSpeed = v; }
    float GetFlyerAngularSpeed() const { return m_flyerAngularSpeed; }
    virtual void SetFlyerAngularSpeed(float v) { m_flyerAngularSpeed = v; }
    float GetWheelMass() const { return m_wheelMass; }
    virtual void SetWheelMass(float v) { m_wheelMass = v; }
    float GetFriction() const { return m_friction; }
    virtual void SetFriction(float v) { m_friction = v; }
    float GetBreakFriction() const { return m_breakFriction; }
    virtual void SetBreakFriction(float v) { m_breakFriction = v; }
    float GetSuspension() const { return m_suspension; }
    virtual void SetSuspension(float v) { m_suspension = v; }
    float GetChasisDamping() const { return m_chasisDamping; }
    virtual void SetChasisDamping(float v) { m_chasisDamping = v; }
    float GetSuspensionDamping() const { return m_suspensionDamping; }
    virtual void SetSuspensionDamping(float v) { m_suspensionDamping = v; }
    float GetWheelBounceFactor() const { return m_wheelBounceFactor; }
    virtual void SetWheelBounceFactor(float v) { m_wheelBounceFactor = v; }
    float GetChasisTurningSpeed() const { return m_chasisTurningSpeed; }
    virtual void SetChasisTurningSpeed(float v) { m_chasisTurningSpeed = v; }
    float GetWheelTurningSpeed() const { return m_wheelTurningSpeed; }
    virtual void SetWheelTurningSpeed(float v) { m_wheelTurningSpeed = v; }
    float GetWheelAxisSize() const { return m_wheelAxisSize; }
    virtual void SetWheelAxisSize(float v) { m_wheelAxisSize = v; }
    float GetWheelCompressionDamping() const { return m_wheelCompressionDamping; }
    virtual void SetWheelCompressionDamping(float v) { m_wheelCompressionDamping = v; }
    float GetGravityFactor() const { return m_gravityFactor; }
    virtual void SetGravityFactor(float v) { m_gravityFactor = v; }
    float GetEngineFoce() const { return m_engineFoce; }
    virtual void SetEngineFoce(float v) { m_engineFoce = v; }
    float GetTurnAroundThresholdVel() const { return m_turnAroundThresholdVel; }
    virtual void SetTurnAroundThresholdVel(float v) { m_turnAroundThresholdVel = v; }
    float GetTurnAroundThresholdAngle() const { return m_turnAroundThresholdAngle; }
    virtual void SetTurnAroundThresholdAngle(float v) { m_turnAroundThresholdAngle = v; }
    const LITESTRING& GetWheelPhysicMaster() const { return m_wheelPhysicMaster; }
    virtual void SetWheelPhysicMaster(const LITESTRING& v) { m_wheelPhysicMaster.Assign(v.CStr()); }
    // Returns a reference into the list, so it should not be kept across a CopyFrom into this
    // template, which clears the wheels. Callers stay below WheelCount().
    const LITESTRING& GetWheelResource(int32_t i) const { return m_wheels.At(i).wheelResource; }
    // The indexed setters write nothing when the list's Grow returns null, and they report no
    // result to the caller.
    virtual void SetWheelResource(int32_t i, const LITESTRING& v);
    const VECTOR3& GetWheelPos(int32_t i) const { return m_wheels.At(i).wheelPos; }
    virtual void SetWheelPos(int32_t i, const VECTOR3& v);
    const VECTOR3& GetWheelScale(int32_t i) const { return m_wheels.At(i).wheelScale; }
    virtual void SetWheelScale(int32_t i, const VECTOR3& v);
    float GetWheelRadius(int32_t i) const { return m_wheels.At(i).wheelRadius; }
    virtual void SetWheelRadius(int32_t i, float v);
    const VECTOR2& GetWheelTurningLimits(int32_t i) const { return m_wheels.At(i).wheelTurningLimits; }
    virtual void SetWheelTurningLimits(int32_t i, const VECTOR2& v);
    const VECTOR2& GetPersuitDistance() const { return m_persuitDistance; }
    virtual void SetPersuitDistance(const VECTOR2& v) { m_persuitDistance = v; }
    bool GetCanMoveBackwards() const { return (m_flags & VF_CANMOVEBACKWARDS) != 0; }
    // Sets or clears one bit and keeps the other: with both switches on the word is 3, and turning
    // this one off gives 3 & ~1 = 2, leaving the chassis reaction on.
    virtual void SetCanMoveBackwards(bool on) { m_flags = on ? (m_flags | VF_CANMOVEBACKWARDS) : (m_flags & ~uint32_t(VF_CANMOVEBACKWARDS)); }
    const VECTOR3& GetDriverPos() const { return m_driverPos; }
    virtual void SetDriverPos(const VECTOR3& v) { m_driverPos = v; }
    const QUATERNION& GetDriverAng() const { return m_driverAng; }
    virtual void SetDriverAng(const QUATERNION& v) { m_driverAng = v; }
    const VECTOR3& GetDriverAnimPos() const { return m_driverAnimPos; }
    virtual void SetDriverAnimPos(const VECTOR3& v) { m_driverAnimPos = v; }
    const QUATERNION& GetDriverAnimAng() const { return m_driverAnimAng; }
    virtual void SetDriverAnimAng(const QUATERNION& v) { m_driverAnimAng = v; }
    const SCRIPTVALUE& GetOnBoardingPilot() const { return m_onBoardingPilot; }
    virtual void SetOnBoardingPilot(const SCRIPTVALUE& v) { m_onBoardingPilot.Assign(v); }
    const SCRIPTVALUE& GetOnUnBoardingPilotV() const { return m_onUnBoardingPilotV; }
    virtual void SetOnUnBoardingPilotV(const SCRIPTVALUE& v) { m_onUnBoardingPilotV.Assign(v); }
    const SCRIPTVALUE& GetOnBoardingPilotV() const { return m_onBoardingPilotV; }
    virtual void SetOnBoardingPilotV(const SCRIPTVALUE& v) { m_onBoardingPilotV.Assign(v); }
    float GetBoardingDistance() const { return m_boardingDistance; }
    virtual void SetBoardingDistance(float v) { m_boardingDistance = v; }
    // Ask this before using the seat's other values, since an index below SeatCount() may still be
    // an entry without a copilot.
    bool GetCopilot(int32_t i) const { return m_seats.At(i).copilot; }
    virtual void SetCopilot(int32_t i, bool v);
    int32_t GetCopilotAttach(int32_t i) const { return m_seats.At(i).copilotAttach; }
    virtual void SetCopilotAttach(int32_t i, int32_t v);
    int32_t GetCopilotAttachIdx(int32_t i) const { return m_seats.At(i).copilotAttachIdx; }
    virtual void SetCopilotAttachIdx(int32_t i, int32_t v);
    const VECTOR3& GetCopilotPos(int32_t i) const { return m_seats.At(i).copilotPos; }
    virtual void SetCopilotPos(int32_t i, const VECTOR3& v);
    const QUATERNION& GetCopilotAng(int32_t i) const { return m_seats.At(i).copilotAng; }
    virtual void SetCopilotAng(int32_t i, const QUATERNION& v);
    const VECTOR3& GetCopilotAnimPos(int32_t i) const { return m_seats.At(i).copilotAnimPos; }
    virtual void SetCopilotAnimPos(int32_t i, const VECTOR3& v);
    const QUATERNION& GetCopilotAnimAng(int32_t i) const { return m_seats.At(i).copilotAnimAng; }
    virtual void SetCopilotAnimAng(int32_t i, const QUATERNION& v);
    int32_t GetWeaponIdx(int32_t i) const { return m_seats.At(i).weaponIdx; }
    virtual void SetWeaponIdx(int32_t i, int32_t v);
    float GetWeaponYawLimit(int32_t i) const { return m_turrets.At(i).weaponYawLimit; }
    virtual void SetWeaponYawLimit(int32_t i, float v);
    float GetWeaponYawSpeed(int32_t i) const { return m_turrets.At(i).weaponYawSpeed; }
    virtual void SetWeaponYawSpeed(int32_t i, float v);
    bool GetUseChassisReaction() const { return (m_flags & VF_USECHASSISREACTION) != 0; }
    virtual void SetUseChassisReaction(bool on) { m_flags = on ? (m_flags | VF_USECHASSISREACTION) : (m_flags & ~uint32_t(VF_USECHASSISREACTION)); }
    int32_t GetChassisSlot() const { return m_chassisSlot; }
    virtual void SetChassisSlot(int32_t v) { m_chassisSlot = v; }
    float GetSpringConstant() const { return m_springConstant; }
    virtual void SetSpringConstant(float v) { m_springConstant = v; }
    float GetSpringDamping() const { return m_springDamping; }
    virtual void SetSpringDamping(float v) { m_springDamping = v; }
    float GetAirFriction() const { return m_airFriction; }
    virtual void SetAirFriction(float v) { m_airFriction = v; }
    float GetVerticalRotationLimit() const { return m_verticalRotationLimit; }
    virtual void SetVerticalRotationLimit(float v) { m_verticalRotationLimit = v; }
    float GetHorizontalRotationLimit() const { return m_horizontalRotationLimit; }
    virtual void SetHorizontalRotationLimit(float v) { m_horizontalRotationLimit = v; }

    // The number of entries in use, not the limit kWheels. It is the highest index set plus one,
    // so setting only wheel 3 gives 4. CopyFrom relies on it to stop at the source's last wheel.
    uint32_t WheelCount() const { return m_wheels.Count(); }
    uint32_t SeatCount() const { return m_seats.Count(); }
    uint32_t TurretCount() const { return m_turrets.Count(); }

    static CMDINFO s_commands[];
    // Declared without a size, so code outside the .cpp cannot take its sizeof and has to stop at
    // the empty row that ends it. That row must stay last.
    static ATTINFO s_attributes[];
    // Links this class to its commands and attributes and to the shooter's runner as parent. It
    // stores their addresses only, so it does not depend on which file's statics are set up first.
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_healthShader;
    int32_t m_vehicleType = 0;
    float m_chasisMass = 1000.0f;
    VECTOR3 m_chasisSize{1.0f, 1.0f, 1.0f};
    int32_t m_chasisMask = 0;
    // -1 marks no index chosen, as 0 would already name the first resource.
    int32_t m_engineResourceIdx = -1;
    float m_engineMaxExtraFactor = 2.0f;
    float m_engineFrequencySpeed = 0.5f;
    // Lower speed first. The setter keeps the pair in the order given and does not sort it.
    VECTOR2 m_chasisDamageVelRange{10.0f, 20.0f};
    float m_timeForReDamage = 0.2f;
    float m_physicForce = 500.0f;
    LITESTRING m_damageTemplate;
    float m_groundDistance = 10.0f;
    // Allowed on both sides of m_groundDistance: with the defaults 10 and 0.5, a flyer hovers
    // between 9.5 and 10.5 over the floor.
    float m_groundDistanceError = 0.5f;
    int32_t m_flyerOrientation = 2;
    float m_flyerLinearAceleration = 20.0f;
    float m_flyerDumping = 10.0f;
    float m_flyerMaxSpeed = -1.0f;
    float m_flyerAngularSpeed = 180.0f;
    float m_wheelMass = 1000.0f;
    float m_friction = 0.5f;
    float m_breakFriction = 20.0f;
    float m_suspension = 4.0f;
    float m_chasisDamping = 2000.0f;
    float m_suspensionDamping = 10.0f;
    float m_wheelBounceFactor = 1.5f;
    float m_chasisTurningSpeed = 180.0f;
    float m_wheelTurningSpeed = 180.0f;
    float m_wheelAxisSize = 0.5f;
    float m_wheelCompressionDamping = 0.4f;
    float m_gravityFactor = 1.0f;
    float m_engineFoce = 10000.0f;
    float m_turnAroundThresholdVel = 1.5f;
    float m_turnAroundThresholdAngle = 80.0f;
    LITESTRING m_wheelPhysicMaster;
    VECTOR2 m_persuitDistance{8.0f, 12.0f};
    VECTOR3 m_driverPos{};
    QUATERNION m_driverAng{};
    VECTOR3 m_driverAnimPos{};
    QUATERNION m_driverAnimAng{};
    SCRIPTVALUE m_onBoardingPilot;
    SCRIPTVALUE m_onUnBoardingPilotV;
    SCRIPTVALUE m_onBoardingPilotV;
    float m_boardingDistance = 2.85f;
    int32_t m_chassisSlot = 0;
    float m_springConstant = 20.0f;
    float m_springDamping = 3.0f;
    float m_airFriction = 8.0f;
    float m_verticalRotationLimit = 15.0f;
    float m_horizontalRotationLimit = 15.0f;
    // Starts as 1: moving backwards is allowed and the chassis reaction is off until a template
    // turns it on.
    uint32_t m_flags = VF_CANMOVEBACKWARDS;
    // The limit given to each list is the same constant its table rows carry as their count;
    // change both through the constant so that they cannot drift apart.
    TEMPLATELIST<VEHICLEWHEEL, kWheels> m_wheels;
    TEMPLATELIST<VEHICLESEAT, kSeats> m_seats;
    TEMPLATELIST<VEHICLETURRET, kTurrets> m_turrets;
};

using VEHICLEMANAGER = TEMPLATEKINDMANAGER<VEHICLEMASTER>;

} // namespace vossik
