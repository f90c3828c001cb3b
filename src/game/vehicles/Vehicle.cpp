// The vehicle's crew, seats, input, turrets and driving AI. Its motion model is in
// VehiclePhysics.cpp.
#include "game/vehicles/Vehicle.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "game/characters/ShooterInput.h"
#include "game/weapons/Weapon.h"
#include "math/Matrix4.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

const char kMovementAINames[3][kEnumNameField] = {"PERSUIT", "PERSUITTANGET", ""};

namespace {

// A name for the error log; never null.
const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// A vector turned by the rotation.
VECTOR3 Rotate(const QUATERNION& q, const VECTOR3& v)
{
    MATRIX4 m;
    m.FromQuaternion(q);
    VECTOR3 out;
    MATRIX4::TransformCoord(out, v, m);
    return out;
}

// The inverse of a rotation, made unit length first.
QUATERNION Inverse(QUATERNION q)
{
    q.Normalize();
    return QUATERNION(-q.x, -q.y, -q.z, q.w);
}

// The rotation of a basis turned about up only: its forward is the direction levelled across up.
QUATERNION LevelledBasis(const VECTOR3& up, const VECTOR3& direction)
{
    const VECTOR3 side = VECTOR3::Cross(up, direction).GetNormalized();
    const VECTOR3 forward = VECTOR3::Cross(side, up).GetNormalized();
    MATRIX4 m;
    m.FromForwardUp(up, forward);
    return QUATERNION::FromMatrix(m);
}

// The driver's commands: fire, use (leave the vehicle) and reverse on the melee button.
constexpr const char* kFireCommand = "input/fire";   // command 0
constexpr const char* kUseCommand = "input/use";     // command 2
constexpr const char* kReverseCommand = "input/melee"; // command 22
constexpr float kStickRange = 1000.0f;

bool Held(int32_t player, const char* command)
{
    return ShooterInput().CommandValue(player, command) > 0.0f;
}

} // namespace

float AngleBetween(const VECTOR3& a, const VECTOR3& b)
{
    const float along = VECTOR3::Dot(a, b);
    const float across = VECTOR3::Cross(a, b).Length();
    return float(std::atan2(across, along) * kRadToDeg);
}

VECTOR3 ClampChassisAim(const VECTOR3& aim, const VECTOR3& forward, float& angle)
{
    // The aim's angle from the chassis's forward, 0-360 clockwise seen from above; the sector from 135
    // to 270 degrees (behind and to one side) cannot be aimed into and snaps to its nearer edge.
    float a = AngleBetween(aim, forward);
    if (aim.z * forward.x - aim.x * forward.z > 0.0f)
        a = 360.0f - a;
    VECTOR3 kept = aim;
    const VECTOR3 down(0.0f, -1.0f, 0.0f);
    if (a > 135.0f && a < 225.0f) {
        a = 135.0f;
        kept = RotateVectorAroundAxis(forward, down, float(135.0 * kDegToRad));
    } else if (a >= 225.0f && a < 270.0f) {
        a = 270.0f;
        kept = RotateVectorAroundAxis(forward, down, float(270.0 * kDegToRad));
    }
    angle = a;
    return kept;
}

#define VSK_VEHICLE_ATT(Name, Code, ...) VSK_ATT(VEHICLE, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO VEHICLE::s_attributes[] = {
    VSK_VEHICLE_ATT(VehicleTemplate, ATT_STRING),
    VSK_VEHICLE_ATT(AIControlled, ATT_BOOL),
    VSK_VEHICLE_ATT(CanMove, ATT_BOOL),
    VSK_VEHICLE_ATT(OverrideDeathType, ATT_INT),
    VSK_VEHICLE_ATT(MovementAI, ATT_ENUM, 1, kMovementAINames[0]),
    ATTINFO{},
};
#undef VSK_VEHICLE_ATT

CMDINFO VEHICLE::s_commands[] = {
    CMDINFO{"SetOrientation", 0, 1, 1, &CmdThunk<VEHICLE, &VEHICLE::CmdSetOrientation>},
    CMDINFO{"SetPilot", 0, 0, 0, &CmdThunk<VEHICLE, &VEHICLE::CmdSetPilot>},
    CMDINFO{"SetCopilot", 0, 0, 0, &CmdThunk<VEHICLE, &VEHICLE::CmdSetCopilot>},
    CMDINFO{},
};

RUNNERCLASS VEHICLE::s_runner{"VEHICLE", "Vehicle", &SHOOTER::s_runner, VEHICLE::s_commands, VEHICLE::s_attributes};

// Made by a level file or the game; the template and wheels come at activation.
VEHICLE::VEHICLE()
{
    actorTypeName = "VEHICLE";
}

VEHICLE::~VEHICLE()
{
    for (int32_t i = 0; i < kWheels; ++i)
        ReleaseWheel(i);
}

// A crew member by handle; null once it has gone.
SHOOTER* VEHICLE::Resolve(const SAFEID& id) const
{
    ISCENE* s = scene ? scene : g_Scene;
    return id.IsSet() && s ? dynamic_cast<SHOOTER*>(s->GetActorBySafeId(id)) : nullptr;
}

SHOOTER* VEHICLE::GetPilot() const
{
    return Resolve(pilot.crew);
}

// The copilot of a seat; null for an empty seat or one outside 0 to kSeats - 1.
SHOOTER* VEHICLE::GetCopilot(int32_t seat) const
{
    return seat >= 0 && seat < kSeats ? Resolve(copilots[seat].crew) : nullptr;
}

// Runs a template script with the vehicle as its context.
void VEHICLE::RunVehicleScript(const SCRIPTVALUE& script)
{
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), id);
}

// Template and lifecycle --------------------------------------------------------------------------

void VEHICLE::SetVehicleTemplate(const LITESTRING& name)
{
    templateName.Assign(name.CStr());
    if (name.Empty())
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("VEHICLE") : nullptr;
    vehicleMaster = manager ? dynamic_cast<VEHICLEMASTER*>(manager->FindMaster(name.CStr())) : nullptr;
    master = vehicleMaster;
    if (!vehicleMaster) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET VEHICLE TEMPLATE:%s ", "VEHICLE::SetVehicleTemplate", NameOf(this),
                           name.CStr());
        return;
    }
    SetDestructibleAttributesFromTemplate();
    ApplyShooterTemplate(vehicleMaster);
    // The turrets are the vehicle's weapon slots.
    for (int32_t slot = 0; slot < kShooterWeapons; ++slot)
        if (!vehicleMaster->GetWeaponTemplate(slot).Empty())
            CreateWeaponFromTemplateSlot(slot, vehicleMaster);
    healthIndicator = healthShader.Resolve(vehicleMaster->GetHealthShader(), "VEHICLE::SetVehicleTemplate");
    SetVel(VECTOR3());
    previousVelocity = VECTOR3();
    force = VECTOR3();
    chassisMass = vehicleMaster->GetChasisMass();
    // A mass of 0 would give infinite velocities: forces then move nothing.
    if (chassisMass > 0.0f) {
        inverseMass = 1.0f / chassisMass;
    } else {
        ERRORLOG::LogError("%s> '%s' ChasisMass %g is not above 0: forces will not move it",
                           "VEHICLE::SetVehicleTemplate", NameOf(this), double(chassisMass));
        inverseMass = 0.0f;
    }
    driveMode = DRIVE_FORWARD;
    // Each turret rests along its weapon's mounting and turns within its yaw limit at its speed.
    for (int32_t k = 0; k < kShooterWeapons; ++k) {
        VEHICLETURRETSTATE& t = turrets[k];
        t.target = SAFEID();
        t.rest = vehicleMaster->GetWeaponAng(k).GetForward();
        t.yawLimit = vehicleMaster->GetWeaponYawLimit(k);
        t.yawSpeed = vehicleMaster->GetWeaponYawSpeed(k);
    }
}

bool VEHICLE::CopyFrom(CMDBASE* source)
{
    SHOOTER::CopyFrom(source);
    if (auto* other = dynamic_cast<VEHICLE*>(source); other && other != this) {
        const LITESTRING name(other->templateName.CStr());
        SetVehicleTemplate(name);
        SetAIControlled(other->aiControlled);
        SetCanMove(other->canMove);
        SetOverrideDeathType(other->overrideDeathType);
        SetMovementAI(other->movementAI);
    }
    return true;
}

void VEHICLE::OnCreate()
{
    SHOOTER::OnCreate();
    // The vehicle's motion is its own integration, not the physics world's; every light group lights
    // it.
    SetZSort(5);
    SetFacing(rotation);
    SetPhysic(false);
    SetLightMask(511);
    if (master)
        weakPointHeight = master->GetWeakPointHeight();
    SetVel(VECTOR3());
    previousVelocity = VECTOR3();
}

void VEHICLE::OnActivate()
{
    SHOOTER::OnActivate();
    // Activation applies the template afresh: the wheels and the chassis reaction are made from it.
    accumulator = 0.0f;
    const LITESTRING name(templateName.CStr());
    SetVehicleTemplate(name);
    for (int32_t i = 0; i < kWheels; ++i)
        SetUpWheel(i);
    chassisModel = SAFEID();
    if (vehicleMaster && vehicleMaster->GetUseChassisReaction()) {
        const int32_t slot = vehicleMaster->GetChassisSlot();
        if (auto* model = dynamic_cast<ATTACHABLERESOURCE*>(GetSlotResource(slot))) {
            chassisModel = model->id;
            chassisBaseRotation = model->offsetRotation;
            reactionRotation = QUATERNION();
            reactionPitch = reactionRoll = 0.0f;
        }
    }
}

// An inactive vehicle gives its wheels' bodies back.
void VEHICLE::OnDeactivate()
{
    SHOOTER::OnDeactivate();
    for (int32_t i = 0; i < kWheels; ++i)
        ReleaseWheel(i);
}

// Applies the template again while active, as after its keys were changed.
void VEHICLE::ReapplyTemplate()
{
    if (active) {
        const LITESTRING name(templateName.CStr());
        SetVehicleTemplate(name);
    }
}

void VEHICLE::Die()
{
    // A destroyed vehicle puts its whole crew off.
    EjectPilot();
    for (int32_t k = 0; k < kSeats; ++k)
        if (copilots[k].crew.IsSet())
            EjectCopilot(k);
}

void VEHICLE::SetFacing(const QUATERNION& orientation)
{
    // The heading always follows; the orientation itself only while it is not tilted beyond kMaxTilt.
    forward = orientation.GetForward();
    heading = forward.GetHeading();
    if (AngleBetween(orientation.GetUp(), VECTOR3(0.0f, 1.0f, 0.0f)) < kMaxTilt)
        SetAng(orientation);
}

// Commands ------------------------------------------------------------------------------------------

void VEHICLE::CmdSetOrientation(SRESULT& result, const CMDARGS& args)
{
    QUATERNION q;
    args.GetANGArg(1, q);
    MATRIX4 m;
    q.GetMatrix(m);
    SetRotationMatrix(m);
    result.SetBool(true);
}

void VEHICLE::CmdSetPilot(SRESULT& result, const CMDARGS&)
{
    result.SetBool(BoardAsPilot(Resolve(interactionUser)));
}

void VEHICLE::CmdSetCopilot(SRESULT& result, const CMDARGS&)
{
    result.SetBool(BoardAsCopilot(Resolve(interactionUser)));
}

// Crew ------------------------------------------------------------------------------------------------

// True when the template has a copilot seat nobody holds.
bool VEHICLE::HasFreeCopilotSeat() const
{
    if (!vehicleMaster)
        return false;
    for (int32_t k = 0; k < kSeats; ++k)
        if (vehicleMaster->GetCopilot(k) && !GetCopilot(k))
            return true;
    return false;
}

// The seat conditions an interaction may ask for (IO_ bits): no pilot yet, a free copilot seat,
// not already aboard.
bool VEHICLE::MeetsSeatOptions(int32_t options, const SHOOTER* user) const
{
    if ((options & IO_NOPILOT) && GetPilot())
        return false;
    if ((options & IO_FREECOPILOT) && !HasFreeCopilotSeat())
        return false;
    return !((options & IO_NOTABOARD) && IsAboard(user));
}

// True when the shooter holds any seat of this vehicle.
bool VEHICLE::IsAboard(const SHOOTER* shooter) const
{
    if (!shooter)
        return false;
    if (pilot.crew == shooter->id)
        return true;
    for (const VEHICLESEATSTATE& s : copilots)
        if (s.crew == shooter->id)
            return true;
    return false;
}

bool VEHICLE::BoardAsPilot(SHOOTER* shooter)
{
    // One crew member holds one seat.
    if (!shooter || GetPilot() || IsAboard(shooter))
        return false;
    shooter->EnterVehicleAsPilot(this);
    if (vehicleMaster)
        RunVehicleScript(vehicleMaster->GetOnBoardingPilotV());
    pilot.crew = shooter->id;
    // The teammates come along while a seat is free when their turn comes.
    if (shooter->TeamList() != TEAM_NONE)
        for (SHOOTER* mate = SHOOTER::TeamHead(shooter->TeamList()); mate; mate = mate->NextInTeam()) {
            if (mate == shooter || !HasFreeCopilotSeat())
                continue;
            mate->heldVehicle = id;
            if (!mate->GoToVehicle(this))
                BoardAsCopilot(mate);
        }
    pilot.seatedFrames = 0;
    const VECTOR3 animPos = vehicleMaster ? vehicleMaster->GetDriverAnimPos() : VECTOR3();
    const QUATERNION animAng = vehicleMaster ? vehicleMaster->GetDriverAnimAng() : QUATERNION();
    shooter->SetPos(LocalToWorld(animPos));
    shooter->SetAng(QUATERNION::Multiply(rotation, animAng));
    pilot.lastPosition = LocalToWorld(vehicleMaster ? vehicleMaster->GetDriverPos() : VECTOR3());
    pilot.lastRotation = QUATERNION::Multiply(rotation, vehicleMaster ? vehicleMaster->GetDriverAng() : QUATERNION());
    VSK_ASSERT(ValidateSeats(), "a crew member holds two seats");
    return true;
}

bool VEHICLE::BoardAsCopilot(SHOOTER* shooter)
{
    if (!shooter || !vehicleMaster || IsAboard(shooter))
        return false;
    // The first free seat; the crew member is placed at the seat's boarding pose and settles into it
    // over the next frames (seatedFrames).
    for (int32_t k = 0; k < kSeats; ++k) {
        if (!vehicleMaster->GetCopilot(k) || GetCopilot(k))
            continue;
        VEHICLESEATSTATE& seat = copilots[k];
        shooter->EnterVehicleAsCopilot(this, vehicleMaster->GetCopilotAttach(k) == COPILOT_CHASIS);
        seat.crew = shooter->id;
        shooter->SetPos(LocalToWorld(vehicleMaster->GetCopilotAnimPos(k)));
        shooter->SetAng(QUATERNION::Multiply(rotation, vehicleMaster->GetCopilotAnimAng(k)));
        seat.lastPosition = LocalToWorld(vehicleMaster->GetCopilotPos(k));
        seat.lastRotation = QUATERNION::Multiply(rotation, vehicleMaster->GetCopilotAng(k));
        seat.seatedFrames = 0;
        if (!shooter->IsAIControlled())
            ++humanCopilots;
        VSK_ASSERT(ValidateSeats(), "a crew member holds two seats");
        return true;
    }
    return false;
}

bool VEHICLE::ValidateSeats(const char** why) const
{
    const char* fault = nullptr;
    const VEHICLESEATSTATE* seats[kSeats + 1] = {&pilot};
    for (int32_t k = 0; k < kSeats; ++k)
        seats[k + 1] = &copilots[k];
    for (int32_t i = 0; i <= kSeats && !fault; ++i)
        for (int32_t j = i + 1; j <= kSeats && !fault; ++j)
            if (seats[i]->crew.IsSet() && seats[i]->crew == seats[j]->crew)
                fault = "one crew member holds two seats";
    if (fault)
        ERRORLOG::LogError("VEHICLE::ValidateSeats> '%s' %s", NameOf(this), fault);
    if (why)
        *why = fault;
    return !fault;
}

// Puts the pilot off, when the pilot's own exit succeeds; a pilot gone from the scene frees the seat.
void VEHICLE::EjectPilot()
{
    SHOOTER* driver = GetPilot();
    if (!driver) {
        pilot.crew = SAFEID();
        return;
    }
    if (!driver->ExitVehicleAsPilot())
        return;
    // Without a driver the AI copilots get off too, and the AI mates on their way stop coming.
    pilot.crew = SAFEID();
    for (int32_t k = 0; k < kSeats; ++k)
        if (SHOOTER* c = GetCopilot(k); c && c->IsAIControlled())
            EjectCopilot(k);
    if (driver->TeamList() != TEAM_NONE)
        for (SHOOTER* mate = SHOOTER::TeamHead(driver->TeamList()); mate; mate = mate->NextInTeam()) {
            if (!mate->IsAIControlled() || !mate->StopGoingToVehicle())
                continue;
            mate->heldVehicle = SAFEID();
            mate->SetVel(VECTOR3());
            mate->ClearContacts();
        }
    if (vehicleMaster)
        RunVehicleScript(vehicleMaster->GetOnUnBoardingPilotV());
}

// Puts the copilot of seat k off, the same way.
void VEHICLE::EjectCopilot(int32_t k)
{
    if (k < 0 || k >= kSeats)
        return;
    VEHICLESEATSTATE& seat = copilots[k];
    SHOOTER* c = GetCopilot(k);
    if (!c || !c->ExitVehicleAsCopilot()) {
        seat.crew = SAFEID();
        return;
    }
    seat.crew = SAFEID();
    // A gunner's turret goes back to rest.
    if (vehicleMaster && vehicleMaster->GetCopilotAttach(k) == COPILOT_WEAPON) {
        const int32_t slot = vehicleMaster->GetWeaponIdx(k);
        if (GetWeapon(slot)) {
            turrets[slot].manned = false;
            ResetTurret(slot);
        }
    }
    if (chassisGunner == c->id)
        chassisGunner = SAFEID();
    if (!c->IsAIControlled())
        humanCopilots = std::max(0, humanCopilots - 1);
}

// Frame step -------------------------------------------------------------------------------------------

void VEHICLE::OnStep()
{
    // 1. The character's step; a vehicle without template or life only drops its contacts.
    const float dt = lastStep;
    SHOOTER::OnStep();
    if (!vehicleMaster || !alive) {
        ClearContacts();
        return;
    }
    // 2. Pilot.
    SHOOTER* driver = GetPilot();
    if (driver && driver->seated && driver->playerSlot >= 0) {
        CAMERA* view = scene ? dynamic_cast<CAMERA*>(scene->GetActorBySafeId(driver->camera)) : nullptr;
        DriverInput(driver->playerSlot, dt, view);
    } else {
        if (!driver)
            throttle = 0.0f;
        if (aiControlled) {
            DriveAI();
            TurretAI(dt);
        }
    }
    // 3. Human copilots.
    for (int32_t k = 0; k < kSeats; ++k)
        if (SHOOTER* c = GetCopilot(k); c && !c->IsAIControlled() && c->seated) {
            CAMERA* view = scene ? dynamic_cast<CAMERA*>(scene->GetActorBySafeId(c->camera)) : nullptr;
            CopilotInput(c->playerSlot, dt, view, k);
        }
    // 4. Contacts and motion.
    ResolveContacts(dt, kMaxPush);
    RunFixedSteps(dt);
    ClearContacts();
    SetPos(position);
    // 5. The crew is placed after the vehicle, so the seats follow this frame's pose.
    CarryCrew();
}

void VEHICLE::CarrySeat(VEHICLESEATSTATE& seat, SHOOTER& crew, const VECTOR3& seatPos, const QUATERNION& seatRot,
                        const char* idle)
{
    // Seated: on the seat, in its idle pose. Still boarding: carried along by the seat's motion since
    // the last frame.
    if (crew.seated) {
        if (idle)
            crew.PlayActionAnimation(idle, 0.0f, 0);
        crew.SetPos(seatPos);
        crew.SetAng(seatRot);
        ++seat.seatedFrames;
    } else {
        // Keeps its pose relative to the moving seat.
        crew.SetPos(crew.GetPos() + (seatPos - seat.lastPosition));
        MATRIX4 own, now, before, beforeT, a, m;
        crew.GetRotation().GetMatrix(own);
        seatRot.GetMatrix(now);
        seat.lastRotation.GetMatrix(before);
        MATRIX4::GetTranspose(before, beforeT);
        MATRIX4::Multiply(own, now, a);
        MATRIX4::Multiply(a, beforeT, m);
        crew.SetRotationMatrix(m);
    }
    seat.lastPosition = seatPos;
    seat.lastRotation = seatRot;
}

// Keeps the crew at their seats as the vehicle moves.
void VEHICLE::CarryCrew()
{
    if (SHOOTER* driver = GetPilot())
        CarrySeat(pilot, *driver, LocalToWorld(vehicleMaster->GetDriverPos()),
                  QUATERNION::Multiply(rotation, vehicleMaster->GetDriverAng()), "IDLE_DRIVER");
    for (int32_t k = 0; k < kSeats; ++k) {
        SHOOTER* c = GetCopilot(k);
        if (!c)
            continue;
        VEHICLESEATSTATE& seat = copilots[k];
        // A gunner sits on its turret and mans it; a chassis copilot sits on the chassis and aims its gun.
        if (vehicleMaster->GetCopilotAttach(k) == COPILOT_WEAPON) {
            // A seat whose weapon index is outside the slots holds no weapon: nobody is moved.
            const int32_t slot = vehicleMaster->GetWeaponIdx(k);
            WEAPON* turret = GetWeapon(slot);
            if (!turret)
                continue;
            const VECTOR3 seatPos = turret->LocalToWorld(vehicleMaster->GetCopilotPos(k));
            const QUATERNION seatRot = QUATERNION::Multiply(turret->GetRotation(), vehicleMaster->GetCopilotAng(k));
            if (c->seated)
                turrets[slot].manned = true;
            CarrySeat(seat, *c, seatPos, seatRot, "IDLEAIM_TURR");
        } else {
            const VECTOR3 seatPos = LocalToWorld(vehicleMaster->GetCopilotPos(k));
            const QUATERNION seatRot = QUATERNION::Multiply(rotation, vehicleMaster->GetCopilotAng(k));
            if (c->seated)
                AimChassisGunner(c);
            CarrySeat(seat, *c, seatPos, seatRot, nullptr);
        }
    }
}

// Input ---------------------------------------------------------------------------------------------------

// Turns the manned turrets (or only onlySlot's) toward the player's aim; drove tells whether any did.
void VEHICLE::DriveTurretsFrom(int32_t player, float dt, CAMERA* camera, int32_t onlySlot, bool& drove)
{
    for (int32_t i = 0; i < kShooterWeapons; ++i) {
        if (onlySlot >= 0 && i != onlySlot)
            continue;
        WEAPON* w = GetWeapon(i);
        if (!w || !turrets[i].manned)
            continue;
        drove = true;
        // The stick's direction, normalised, with screen y downward.
        VECTOR3 aimInput;
        ReadAimInput(player, aimInput);
        VECTOR2 offset(aimInput.x, aimInput.z);
        const float l = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        if (l > 0.0f)
            offset = VECTOR2(offset.x / l, -offset.y / l);
        if (camera)
            w->AimWithTargeting(this, *camera, offset);
        AimTurret(i, dt, w->GetAimDirection());
        if (Held(player, kFireCommand) && w->ready)
            w->Fire(VECTOR3(), true);
    }
}

// The chassis gun follows its gunner's aim and fires while fire is held.
void VEHICLE::DriveChassisGun(int32_t player)
{
    SHOOTER* gunner = Resolve(chassisGunner);
    if (!gunner)
        return;
    gunner->ReadAimInput(player, copilotAimInput);
    if (Held(player, kFireCommand))
        gunner->FireMainWeaponAlong(chassisAim);
}

void VEHICLE::DriverInput(int32_t player, float dt, CAMERA* camera)
{
    if (!camera || !camera->active)
        return;
    // 1-2. Movement.
    VECTOR3 s;
    if (canMove) {
        ReadMoveInput(player, s);
        s = VECTOR3(s.x / kStickRange, 0.0f, s.z / kStickRange);
    }
    // The stick steers relative to the camera's heading; its deflection is the throttle.
    if (s.x != 0.0f || s.z != 0.0f) {
        const VECTOR3 view = camera->GetRotation().GetForward();
        const float yaw = float((std::atan2(view.x, view.z) + std::atan2(s.x, s.z)) * kRadToDeg);
        forward = QUATERNION::FromAngles(yaw, 0.0f, 0.0f).GetForward();
        throttle = std::min(1.0f, s.Length());
        if (throttle > 0.001f)
            forward.Normalize();
    } else {
        forward = GetForwardVector();
        throttle = 0.0f;
    }
    // 3. Turrets, while no human copilot takes them.
    bool drove = false;
    if (humanCopilots == 0)
        DriveTurretsFrom(player, dt, camera, -1, drove);
    // 4. The chassis gun.
    if (humanCopilots < 3) {
        if (SHOOTER* gunner = Resolve(chassisGunner); gunner && Held(player, kFireCommand))
            gunner->FireMainWeaponAlong(chassisAim);
        ReadAimInput(player, copilotAimInput);
    }
    // 5. Leave.
    // Only after kLeaveFrames seated, so the press that boarded does not also leave.
    if (pilot.seatedFrames > kLeaveFrames && ShooterInput().CommandJustPressed(player, kUseCommand)) {
        EjectPilot();
        return;
    }
    // 6. Reverse.
    brake = false;
    reverse = Held(player, kReverseCommand);
    if (reverse) {
        throttle = 1.0f;
        if (s.x == 0.0f && s.z == 0.0f)
            forward = GetForwardVector() * -1.0f;
    }
}

int32_t VEHICLE::CopilotTurret(int32_t k) const
{
    // With two human copilots, the one in seat 2 takes a turret an AI copilot holds (or its own).
    if (humanCopilots == 2 && k == 2) {
        for (int32_t seat = 0; seat < 2; ++seat)
            if (SHOOTER* c = GetCopilot(seat); c && c->IsAIControlled())
                return seat;
        return 2;
    }
    return k;
}

void VEHICLE::CopilotInput(int32_t player, float dt, CAMERA* camera, int32_t k)
{
    bool drove = false;
    const bool noPilot = !GetPilot();
    // How the human copilots share the guns: one alone takes the turrets and, when none answered or
    // there is no driver, the chassis gun; two each take a turret; three each take their own turret
    // and the chassis gun.
    switch (humanCopilots) {
    case 1:
        DriveTurretsFrom(player, dt, camera, -1, drove);
        if (noPilot || !drove)
            DriveChassisGun(player);
        break;
    case 2: {
        const int32_t turret = CopilotTurret(k);
        DriveTurretsFrom(player, dt, camera, turret, drove);
        if ((noPilot && turret != k) || !drove)
            DriveChassisGun(player);
        break;
    }
    case 3:
        DriveTurretsFrom(player, dt, camera, k, drove);
        DriveChassisGun(player);
        break;
    default:
        ERRORLOG::LogError("incorrect number of player copilots: %d", int(humanCopilots));
        break;
    }
    if (k >= 0 && k < kSeats && copilots[k].seatedFrames > kLeaveFrames &&
        ShooterInput().CommandJustPressed(player, kUseCommand))
        EjectCopilot(k);
}

// Aiming ---------------------------------------------------------------------------------------------------

// A gunner on the chassis aims with its stick: the direction is read on the ground plane through
// the main camera (straight ahead without one) and kept within the chassis gun's arc; the gunner's
// turret pose follows.
void VEHICLE::AimChassisGunner(SHOOTER* gunner)
{
    if (!gunner)
        return;
    VECTOR2 offset(copilotAimInput.x, copilotAimInput.z);
    const float l = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    if (l > 0.0f)
        offset = VECTOR2(offset.x / l, -offset.y / l);
    CAMERA* view = nullptr;
    if (g_Scene)
        view = dynamic_cast<CAMERA*>(g_Scene->GetMainCamera());
    VECTOR3 aim = GetForwardVector();
    if (view)
        aim = AimDirectionOnPlane(*view, offset, position);
    float a = 0.0f;
    chassisAim = ClampChassisAim(aim, GetForwardVector(), a);
    gunner->BlendTurretAim(a);
    chassisGunner = gunner->id;
}

void VEHICLE::AimTurret(int32_t i, float dt, const VECTOR3& aim)
{
    WEAPON* w = GetWeapon(i);
    if (!w || i < 0 || i >= kShooterWeapons)
        return;
    const VEHICLETURRETSTATE& t = turrets[i];
    // 1. Turned toward the aim by at most the yaw speed.
    VECTOR3 turned = w->GetForwardVector();
    if (aim.LengthSquared() > 0.0f)
        RotateDirTowards(aim.GetNormalized(), turned, t.yawSpeed * dt);
    // 2. Kept within the yaw cone around the rest direction.
    ACTOR* parent = scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(w->attachTarget)) : nullptr;
    const QUATERNION parentRotation = parent ? parent->GetRotation() : rotation;
    VECTOR3 direction = Rotate(parentRotation, t.rest).GetNormalized();
    RotateDirTowards(turned, direction, t.yawLimit);
    // 3. Aim along it; the turret turns about the vehicle's up axis only.
    w->AimAlong(direction);
    const VECTOR3 up = rotation.GetUp();
    w->SetAttachAng(QUATERNION::Multiply(LevelledBasis(up, direction), Inverse(parentRotation)));
}

// Back to the rest direction, within the yaw cone, levelled on the vehicle's up axis.
void VEHICLE::ResetTurret(int32_t i)
{
    WEAPON* w = GetWeapon(i);
    if (!w)
        return;
    const VEHICLETURRETSTATE& t = turrets[i];
    ACTOR* parent = scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(w->attachTarget)) : nullptr;
    const QUATERNION parentRotation = parent ? parent->GetRotation() : rotation;
    VECTOR3 r = Rotate(parentRotation, t.rest).GetNormalized();
    RotateDirTowards(t.rest.GetNormalized(), r, t.yawLimit);
    w->SetAttachAng(LevelledBasis(rotation.GetUp(), r));
}

// On target: the weapon points within the turret's yaw limit of the direction.
bool VEHICLE::TurretOnTarget(int32_t i, const VECTOR3& direction) const
{
    const WEAPON* w = GetWeapon(i);
    return w && i >= 0 && i < kShooterWeapons && AngleBetween(w->GetForwardVector(), direction) < turrets[i].yawLimit;
}

// An AI driver keeps its target within the template's pursuit range: it drives at a target beyond
// the far end, away from one inside the near end, and between the two either circles it (the
// tangent strategy) or stops.
void VEHICLE::DriveAI()
{
    ACTOR* target = GetLockedTarget();
    if (!target)
        target = AcquireNearestTarget(10.0f, 30.0f, 180.0f);
    if (!target || !vehicleMaster)
        return;
    const VECTOR3 d = target->GetPos() - position;
    const float dist = d.Length();
    if (!(dist > 0.0f))
        return;
    const VECTOR3 n = d * (1.0f / dist);
    const VECTOR2& range = vehicleMaster->GetPersuitDistance();
    if (dist > range.y) {
        forward = n;
        throttle = 1.0f;
    } else if (dist < range.x) {
        forward = n * -1.0f;
        throttle = 1.0f;
    } else if (movementAI == MOVEMENTAI_PERSUITTANGET) {
        forward = VECTOR3::Cross(n, VECTOR3(0.0f, 1.0f, 0.0f));
        throttle = 1.0f;
    } else {
        throttle = 0.0f;
    }
}

// Each turret keeps its own target: without one it looks for the nearest this step and aims from
// the next; with one it turns toward it and fires when ready and on target.
void VEHICLE::TurretAI(float dt)
{
    for (int32_t i = 0; i < kShooterWeapons; ++i) {
        WEAPON* w = GetWeapon(i);
        if (!w)
            continue;
        VEHICLETURRETSTATE& t = turrets[i];
        SHOOTER* target = Resolve(t.target);
        if (!target) {
            SHOOTER* found = AcquireNearestTarget(10.0f, 30.0f, 180.0f);
            t.target = found ? found->id : SAFEID();
            continue;
        }
        w->AimAtPoint(this, target->GetPos());
        const VECTOR3 direction = w->GetAimDirection();
        AimTurret(i, dt, direction);
        if (w->ready && TurretOnTarget(i, direction))
            w->Fire(VECTOR3(), true);
    }
}

} // namespace vossik
