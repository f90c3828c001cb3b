// The fighter in vehicles: its seats (leaving looks for free room around the vehicle), the
// players' vehicle mode, the turret gunner's aim blend, and being sent to a vehicle by its pilot.
#include "core/interfaces/IScene.h"
#include "game/characters/Fighter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "animation/BonedModel.h"
#include "collision/CPrimitive3Manager.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "game/characters/FighterMaster.h"
#include "game/common/GamePlay.h"
#include "game/destructibles/GameNetVar.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "math/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vossik {

namespace {

constexpr int32_t kPilotExitMask = 64;
constexpr int32_t kBlockedExitMask = 192; // also props: copilots, and pilots with hit props
constexpr float kExitAngleStep = 15.0f;
constexpr float kFloorProbe = 200.0f;
constexpr float kExitTestHeight = 1.5f;
constexpr float kExitRoomRadius = 0.5f;
constexpr float kExitLift = 0.15f;
constexpr int32_t kTurretAimLayer = 1;

// A template of the manager kind by name; null for no name or none found.
RESOURCEMASTER* FindTemplate(const char* kind, const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager(kind) : nullptr;
    if (!manager || !name || !*name)
        return nullptr;
    return manager->FindMaster(name);
}

// The vehicle template of an actor; null when the actor is no vehicle or has no template.
VEHICLEMASTER* TemplateOf(ACTOR* vehicleActor)
{
    auto* v = dynamic_cast<VEHICLE*>(vehicleActor);
    return v ? v->vehicleMaster : nullptr;
}

// The sector of the turret aim table an angle falls in; -1 for the "no angle yet" mark.
int32_t TurretSector(float x)
{
    if (x >= FIGHTER::kNoTurretAngle)
        return -1;
    if (x <= 90.0f)
        return 0;
    if (x <= 135.0f)
        return 1;
    if (x <= 180.0f)
        return 2;
    if (x <= 225.0f)
        return 3;
    if (x <= 270.0f)
        return 4;
    return 5;
}

} // namespace

// Seats -------------------------------------------------------------------------------------------

bool FIGHTER::EnterVehicleAsPilot(ACTOR* vehicleActor)
{
    VEHICLEMASTER* templ = TemplateOf(vehicleActor);
    if (!templ || vehicle.IsSet())
        return false;
    vehicle = vehicleActor->id;
    RunFighterScript(templ->GetOnBoardingPilot());
    SetFighterActionState(FS_PILOT, false);
    return true;
}

// The fighter takes a copilot seat, on the chassis or at a turret.
bool FIGHTER::EnterVehicleAsCopilot(ACTOR* vehicleActor, bool onChassis)
{
    if (!TemplateOf(vehicleActor))
        return false;
    // A fighter already aboard keeps the vehicle it holds.
    if (!vehicle.IsSet())
        vehicle = vehicleActor->id;
    SetFighterActionState(onChassis ? FS_COPILOT_CHASIS : FS_COPILOT_TURRET, false);
    return true;
}

bool FIGHTER::FindExitSpot(ACTOR* vehicleActor, int32_t mask, VECTOR3& spot) const
{
    VEHICLEMASTER* templ = TemplateOf(vehicleActor);
    IGAMEPLAY* game = GamePlay();
    if (!templ || !game)
        return false;
    // The horizontal way out toward the fighter; straight ahead of the vehicle when the fighter
    // stands on its centre line.
    VECTOR3 out(position.x - vehicleActor->position.x, 0.0f, position.z - vehicleActor->position.z);
    if (!(out.LengthSquared() > 0.0f)) {
        out = vehicleActor->GetForwardVector();
        out.y = 0.0f;
        if (!(out.LengthSquared() > 0.0f))
            out = VECTOR3(0.0f, 0.0f, 1.0f);
    }
    out.Normalize();
    out = out * templ->GetBoardingDistance();
    auto* colliders = dynamic_cast<CPRIMITIVE3MANAGER*>(
        RESOURCES::Instance() ? RESOURCES::Instance()->FindManager("CPRIMITIVE3") : nullptr);
    std::vector<COLLISIONRESULT> found;
    // Round the vehicle in 15-degree steps from the fighter's side, at the boarding distance: the
    // first place with a floor below and room to stand (no collider of the mask within the radius).
    for (float a = 0.0f; a < 360.0f; a += kExitAngleStep) {
        MATRIX4 turn;
        QUATERNION::FromAngles(a, 0.0f, 0.0f).GetMatrix(turn);
        VECTOR3 offset;
        MATRIX4::TransformPoint(offset, out, turn);
        const VECTOR3 candidate = vehicleActor->position + offset;
        VECTOR3 ground;
        if (!game->FindFloorBelow(candidate, kFloorProbe, ground))
            continue;
        const VECTOR3 test = ground + VECTOR3(0.0f, kExitTestHeight, 0.0f);
        found.clear();
        if (colliders && colliders->QuerySphere(test, kExitRoomRadius, mask, found))
            continue;
        spot = test;
        return true;
    }
    return false;
}

bool FIGHTER::LeaveSeat(int32_t mask)
{
    if (!vehicle.IsSet())
        return false;
    auto* ridden = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(vehicle) : nullptr);
    VECTOR3 spot = position - VECTOR3(0.0f, kExitLift, 0.0f);
    // A vehicle that is gone cannot be left by a spot beside it; the fighter would stay seated
    // for good, so it gets up where it is.
    if (ridden) {
        if (!TemplateOf(ridden) || !FindExitSpot(ridden, mask, spot))
            return false;
    }
    vehicle = SAFEID();
    SetPos(spot + VECTOR3(0.0f, kExitLift, 0.0f));
    SetFighterActionState(FS_IDLE, false);
    std::swap(aiMode, previousAiMode);
    SetVel(VECTOR3());
    ClearContacts();
    return true;
}

bool FIGHTER::ExitVehicleAsPilot() { return LeaveSeat(avoidBlocked ? kBlockedExitMask : kPilotExitMask); }

bool FIGHTER::ExitVehicleAsCopilot() { return LeaveSeat(kBlockedExitMask); }

bool FIGHTER::GoToVehicle(ACTOR*)
{
    previousAiMode = aiMode;
    aiMode = AISTATE_BOARD;
    return true;
}

// Ends a walk to a vehicle: the fighter stands idle and its earlier AI mode returns.
bool FIGHTER::StopGoingToVehicle()
{
    if (aiMode != AISTATE_BOARD)
        return false;
    SetFighterActionState(FS_IDLE, false);
    std::swap(aiMode, previousAiMode);
    return true;
}

// Turret aim ----------------------------------------------------------------------------------------

void FIGHTER::BlendTurretAim(float x)
{
    BONEDMODELRESOURCE* model = FighterBonedModel();
    if (!model || !fighterMaster || !std::isfinite(x))
        return;
    const FIGHTERMASTER& t = *fighterMaster;
    const int32_t sector = TurretSector(x);
    const LITESTRING* first = nullptr;
    const LITESTRING* second = nullptr;
    float b = 1.0f;
    // The aim angle (0-360 from the front, clockwise) blends the two neighbouring aim poses; straight
    // behind (135-225) holds one back pose.
    switch (sector) {
    case 0: first = &t.GetAnimationFront(); second = &t.GetAnimationRight(); b = x / 90.0f; break;
    case 1: first = &t.GetAnimationRight(); second = &t.GetAnimationRightBack(); b = (x - 90.0f) / 45.0f; break;
    case 2: first = &t.GetAnimationRightBack(); break;
    case 3: first = &t.GetAnimationLeftBack(); break;
    case 4: first = &t.GetAnimationLeftBack(); second = &t.GetAnimationLeft(); b = (x - 225.0f) / 45.0f; break;
    default: first = &t.GetAnimationLeft(); second = &t.GetAnimationFront(); b = (x - 270.0f) / 90.0f; break;
    }
    b = std::clamp(b, 0.0f, 1.0f);
    // A lone animation plays at full weight on the first track.
    const float w0 = second ? 1.0f - b : 1.0f;
    const float w1 = b;
    // Entering another sector restarts the tracks with its poses; within one only the weights move.
    if (sector != TurretSector(turretAimAngle)) {
        for (int32_t& track : turretTracks) {
            if (track >= 0)
                model->StopPlay(track, 0.0f);
            track = -1;
        }
        turretTracks[0] = model->AddAnimation(first->CStr(), 0.0f, true, 1.0f, 0.0f, kTurretAimLayer, w0, 0.0f, "");
        if (second)
            turretTracks[1] =
                model->AddAnimation(second->CStr(), 0.0f, true, 1.0f, 0.0f, kTurretAimLayer, w1, 0.0f, "");
    }
    if (turretTracks[0] >= 0)
        model->SetPlayWeight(turretTracks[0], w0, 0.0f);
    if (turretTracks[1] >= 0)
        model->SetPlayWeight(turretTracks[1], w1, 0.0f);
    turretAimAngle = x;
}

// Vehicle mode --------------------------------------------------------------------------------------

namespace {

// Switches the fighter's replicated position on or off.
void EnablePositionVariable(NETACTOR& part, bool on)
{
    for (NETVARBASE* v = part.netVars; v; v = v->next)
        if (auto* p = dynamic_cast<POSITIONNETVAR*>(v)) {
            if (on)
                p->Enable();
            else
                p->Disable();
        }
}

} // namespace

void FIGHTER::SetVehicleModeOn()
{
    // On the players' vehicle the fighter's beam becomes one that cannot hurt the players, the trap
    // hides, and the position is not sent: the vehicle carries the fighter.
    SelectWeapon(0);
    vehicleMode = true;
    if (RESOURCEMASTER* beam = FindTemplate("FUSIONBEAM", "noattackplayers")) {
        beamModes[0] = beam;
        beamModeCount = std::max(beamModeCount, 1);
    }
    ReleaseBeamResource();
    if (auto* trap = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(trapActor) : nullptr))
        trap->SetOpacity(0.0f);
    if (IGAMEPLAY* game = GamePlay())
        game->SetPlayersVehicle(rumbler);
    EnablePositionVariable(*this, false);
}

void FIGHTER::SetVehicleModeOff()
{
    // Off again: the template's level-1 beams, back onto the mesh, the trap shows, the position is sent.
    vehicleMode = false;
    // The level-1 beams: the template's names without the level suffix.
    if (fighterMaster) {
        int32_t n = 0;
        for (int32_t k = 0; k < FIGHTERMASTER::kBeamModes && n < FIGHTERMASTER::kBeamModes; ++k)
            if (RESOURCEMASTER* beam = FindTemplate("FUSIONBEAM", fighterMaster->GetFusionBeamMode(k).CStr()))
                beamModes[n++] = beam;
    }
    TeleportToNavmesh(position);
    ReleaseBeamResource();
    if (auto* trap = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(trapActor) : nullptr))
        trap->SetOpacity(1.0f);
    if (IGAMEPLAY* game = GamePlay())
        game->SetPlayersVehicle(SAFEID());
    EnablePositionVariable(*this, true);
}

void FIGHTER::CmdSetVehicleModeOn(SRESULT& result, const CMDARGS&)
{
    SetVehicleModeOn();
    result.SetBool(true);
}

void FIGHTER::CmdSetVehicleModeOff(SRESULT& result, const CMDARGS&)
{
    SetVehicleModeOff();
    result.SetBool(true);
}


void FIGHTER::StepAIBoarding()
{
    auto* ride =
        dynamic_cast<VEHICLE*>(g_Scene && heldVehicle.IsSet() ? g_Scene->GetActorBySafeId(heldVehicle) : nullptr);
    if (!ride)
        return;
    const VEHICLEMASTER* templ = ride->GetVehicleMaster();
    const float boarding = templ ? templ->GetBoardingDistance() : 0.0f;
    if (VECTOR3::DistanceSquared(position, ride->GetPos()) > boarding * boarding)
        PlanPathTo(ride->GetPos());
    else
        ride->BoardAsCopilot(this);
}

} // namespace vossik
