// The vehicle template: wheels, copilot seats and turrets.
#include "game/vehicles/VehicleMaster.h"

#include "game/common/TemplateKeys.h"

#include <cstring>

namespace vossik {

// Enum names as template files spell them, by value; the empty name ends each list.
const char kVehicleTypeNames[3][kEnumNameField] = {"GROUND", "FLYER", ""};
const char kFlyerOrientationNames[4][kEnumNameField] = {"MOVEMENT_XZ", "MOVEMENT_XYZ", "TARGET", ""};
const char kCopilotAttachNames[3][kEnumNameField] = {"CHASIS", "WEAPON", ""};

#define VSK_VEHI_ATT(Name, Code, ...) VSK_ATT(VEHICLEMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO VEHICLEMASTER::s_attributes[] = {
    // The chassis, its engine sound and the damage collisions do to it.
    VSK_VEHI_ATT(HealthShader, ATT_STRING),
    VSK_VEHI_ATT(VehicleType, ATT_ENUM, 1, kVehicleTypeNames[0]),
    VSK_VEHI_ATT(ChasisMass, ATT_FLOAT),
    VSK_VEHI_ATT(ChasisSize, ATT_V3),
    VSK_VEHI_ATT(ChasisMask, ATT_INT),
    VSK_VEHI_ATT(EngineResourceIdx, ATT_INT),
    VSK_VEHI_ATT(EngineMaxExtraFactor, ATT_FLOAT),
    VSK_VEHI_ATT(EngineFrequencySpeed, ATT_FLOAT),
    VSK_VEHI_ATT(ChasisDamageVelRange, ATT_V2),
    VSK_VEHI_ATT(TimeForReDamage, ATT_FLOAT),
    VSK_VEHI_ATT(PhysicForce, ATT_FLOAT),
    VSK_VEHI_ATT(DamageTemplate, ATT_STRING),
    // A flyer hovers within GroundDistanceError of GroundDistance over the floor.
    VSK_VEHI_ATT(GroundDistance, ATT_FLOAT),
    VSK_VEHI_ATT(GroundDistanceError, ATT_FLOAT),
    VSK_VEHI_ATT(FlyerOrientation, ATT_ENUM, 1, kFlyerOrientationNames[0]),
    VSK_VEHI_ATT(FlyerLinearAceleration, ATT_FLOAT),
    VSK_VEHI_ATT(FlyerDumping, ATT_FLOAT),
    VSK_VEHI_ATT(FlyerMaxSpeed, ATT_FLOAT),
    VSK_VEHI_ATT(FlyerAngularSpeed, ATT_FLOAT),
    // A ground vehicle's wheels, suspension, steering and engine.
    VSK_VEHI_ATT(WheelMass, ATT_FLOAT),
    VSK_VEHI_ATT(Friction, ATT_FLOAT),
    VSK_VEHI_ATT(BreakFriction, ATT_FLOAT),
    VSK_VEHI_ATT(Suspension, ATT_FLOAT),
    VSK_VEHI_ATT(ChasisDamping, ATT_FLOAT),
    VSK_VEHI_ATT(SuspensionDamping, ATT_FLOAT),
    VSK_VEHI_ATT(WheelBounceFactor, ATT_FLOAT),
    VSK_VEHI_ATT(ChasisTurningSpeed, ATT_FLOAT),
    VSK_VEHI_ATT(WheelTurningSpeed, ATT_FLOAT),
    VSK_VEHI_ATT(WheelAxisSize, ATT_FLOAT),
    VSK_VEHI_ATT(WheelCompressionDamping, ATT_FLOAT),
    VSK_VEHI_ATT(GravityFactor, ATT_FLOAT),
    VSK_VEHI_ATT(EngineFoce, ATT_FLOAT),
    VSK_VEHI_ATT(TurnAroundThresholdVel, ATT_FLOAT),
    VSK_VEHI_ATT(TurnAroundThresholdAngle, ATT_FLOAT),
    VSK_VEHI_ATT(WheelPhysicMaster, ATT_STRING),
    VSK_VEHI_ATT(WheelResource, ATT_STRING, VEHICLEMASTER::kWheels),
    VSK_VEHI_ATT(WheelPos, ATT_V3, VEHICLEMASTER::kWheels),
    VSK_VEHI_ATT(WheelScale, ATT_V3, VEHICLEMASTER::kWheels),
    VSK_VEHI_ATT(WheelRadius, ATT_FLOAT, VEHICLEMASTER::kWheels),
    VSK_VEHI_ATT(WheelTurningLimits, ATT_V2, VEHICLEMASTER::kWheels),
    // The AI's pursuit distance; the driver's seat and boarding.
    VSK_VEHI_ATT(PersuitDistance, ATT_V2),
    VSK_VEHI_ATT(CanMoveBackwards, ATT_BOOL),
    VSK_VEHI_ATT(DriverPos, ATT_V3),
    VSK_VEHI_ATT(DriverAng, ATT_ANG),
    VSK_VEHI_ATT(DriverAnimPos, ATT_V3),
    VSK_VEHI_ATT(DriverAnimAng, ATT_ANG),
    VSK_VEHI_ATT(OnBoardingPilot, ATT_SCRIPT),
    VSK_VEHI_ATT(OnUnBoardingPilotV, ATT_SCRIPT),
    VSK_VEHI_ATT(OnBoardingPilotV, ATT_SCRIPT),
    VSK_VEHI_ATT(BoardingDistance, ATT_FLOAT),
    // Copilot seats, on the chassis or on a weapon, and the turrets' yaw.
    VSK_VEHI_ATT(Copilot, ATT_BOOL, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(CopilotAttach, ATT_ENUM, VEHICLEMASTER::kSeats, kCopilotAttachNames[0]),
    VSK_VEHI_ATT(CopilotAttachIdx, ATT_INT, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(CopilotPos, ATT_V3, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(CopilotAng, ATT_ANG, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(CopilotAnimPos, ATT_V3, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(CopilotAnimAng, ATT_ANG, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(WeaponIdx, ATT_INT, VEHICLEMASTER::kSeats),
    VSK_VEHI_ATT(WeaponYawLimit, ATT_FLOAT, VEHICLEMASTER::kTurrets),
    VSK_VEHI_ATT(WeaponYawSpeed, ATT_FLOAT, VEHICLEMASTER::kTurrets),
    // The chassis's reaction on its springs, within its rotation limits.
    VSK_VEHI_ATT(UseChassisReaction, ATT_BOOL),
    VSK_VEHI_ATT(ChassisSlot, ATT_INT),
    VSK_VEHI_ATT(SpringConstant, ATT_FLOAT),
    VSK_VEHI_ATT(SpringDamping, ATT_FLOAT),
    VSK_VEHI_ATT(AirFriction, ATT_FLOAT),
    VSK_VEHI_ATT(VerticalRotationLimit, ATT_FLOAT),
    VSK_VEHI_ATT(HorizontalRotationLimit, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_VEHI_ATT
CMDINFO VEHICLEMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS VEHICLEMASTER::s_runner{"VEHICLEMASTER", "Vehicle Template", &SHOOTERMASTER::s_runner,
                                    VEHICLEMASTER::s_commands, VEHICLEMASTER::s_attributes};

VEHICLEMASTER::~VEHICLEMASTER() = default;

// Wheel i of the template: its model, place, scale, radius and steering limits. The wheel setters
// grow the list to the index a file names, so the wheels may come in any order.
void VEHICLEMASTER::SetWheelResource(int32_t i, const LITESTRING& v)
{
    if (VEHICLEWHEEL* e = m_wheels.Grow(i, "VEHICLEMASTER::SetWheelResource"))
        e->wheelResource.Assign(v.CStr());
}

void VEHICLEMASTER::SetWheelPos(int32_t i, const VECTOR3& v)
{
    if (VEHICLEWHEEL* e = m_wheels.Grow(i, "VEHICLEMASTER::SetWheelPos"))
        e->wheelPos = v;
}

void VEHICLEMASTER::SetWheelScale(int32_t i, const VECTOR3& v)
{
    if (VEHICLEWHEEL* e = m_wheels.Grow(i, "VEHICLEMASTER::SetWheelScale"))
        e->wheelScale = v;
}

void VEHICLEMASTER::SetWheelRadius(int32_t i, float v)
{
    if (VEHICLEWHEEL* e = m_wheels.Grow(i, "VEHICLEMASTER::SetWheelRadius"))
        e->wheelRadius = v;
}

void VEHICLEMASTER::SetWheelTurningLimits(int32_t i, const VECTOR2& v)
{
    if (VEHICLEWHEEL* e = m_wheels.Grow(i, "VEHICLEMASTER::SetWheelTurningLimits"))
        e->wheelTurningLimits = v;
}

// Seat i: whether it takes a copilot, what it hangs on (the chassis or a weapon, by index), where
// the copilot sits and plays its animation, and the weapon it works.
void VEHICLEMASTER::SetCopilot(int32_t i, bool v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilot"))
        e->copilot = v;
}

void VEHICLEMASTER::SetCopilotAttach(int32_t i, int32_t v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotAttach"))
        e->copilotAttach = v;
}

void VEHICLEMASTER::SetCopilotAttachIdx(int32_t i, int32_t v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotAttachIdx"))
        e->copilotAttachIdx = v;
}

void VEHICLEMASTER::SetCopilotPos(int32_t i, const VECTOR3& v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotPos"))
        e->copilotPos = v;
}

void VEHICLEMASTER::SetCopilotAng(int32_t i, const QUATERNION& v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotAng"))
        e->copilotAng = v;
}

void VEHICLEMASTER::SetCopilotAnimPos(int32_t i, const VECTOR3& v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotAnimPos"))
        e->copilotAnimPos = v;
}

void VEHICLEMASTER::SetCopilotAnimAng(int32_t i, const QUATERNION& v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetCopilotAnimAng"))
        e->copilotAnimAng = v;
}

void VEHICLEMASTER::SetWeaponIdx(int32_t i, int32_t v)
{
    if (VEHICLESEAT* e = m_seats.Grow(i, "VEHICLEMASTER::SetWeaponIdx"))
        e->weaponIdx = v;
}

// Turret i: how far and how fast its weapon may turn from straight ahead.
void VEHICLEMASTER::SetWeaponYawLimit(int32_t i, float v)
{
    if (VEHICLETURRET* e = m_turrets.Grow(i, "VEHICLEMASTER::SetWeaponYawLimit"))
        e->weaponYawLimit = v;
}

void VEHICLEMASTER::SetWeaponYawSpeed(int32_t i, float v)
{
    if (VEHICLETURRET* e = m_turrets.Grow(i, "VEHICLEMASTER::SetWeaponYawSpeed"))
        e->weaponYawSpeed = v;
}

bool VEHICLEMASTER::CopyFrom(CMDBASE* other)
{
    if (!SHOOTERMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<VEHICLEMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // The indexed lists are emptied first; each row's list is known by its count.
    m_wheels.Clear();
    m_seats.Clear();
    m_turrets.Clear();
    CopyTemplateKeys(this, source, s_attributes, [](CMDBASE* s, const ATTINFO& row) -> uint32_t {
        auto* v = static_cast<VEHICLEMASTER*>(s);
        if (row.count == kWheels)
            return v->WheelCount();
        if (row.count == kSeats)
            return v->SeatCount();
        return v->TurretCount();
    });
    return true;
}

} // namespace vossik
