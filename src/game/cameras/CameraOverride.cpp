// Camera overrides: volumes that reframe a player's camera while its character touches them,
// placed along a path or at a holder.
#include "game/cameras/CameraOverride.h"

#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "collision/CPrimitive3Resource.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/objects/RunnerRegistry.h"
#include "game/vehicles/Vehicle.h"
#include "game/characters/Shooter.h"
#include "game/cameras/CameraHolder.h"
#include "game/characters/Fighter.h"
#include "game/spirits/Spirit.h"
#include "game/cameras/ShooterCamera.h"

namespace vossik {

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

// The characters a player can steer: fighters, spirits and vehicles.
SHOOTER* PlayerCharacter(ACTOR* actor)
{
    if (!dynamic_cast<FIGHTER*>(actor) && !dynamic_cast<SPIRIT*>(actor) && !dynamic_cast<VEHICLE*>(actor))
        return nullptr;
    return dynamic_cast<SHOOTER*>(actor);
}

} // namespace

// How the eye follows the holder (all axes, or two of them), and whether a holder or a path frames the view.
const char CAMERAOVERRIDE::kTypeNames[5][kEnumNameField] = {"FIXED", "FIXEDXZ", "FIXEDXY", "FIXEDZY", ""};
const char CAMERAOVERRIDE::kBehaviorNames[3][kEnumNameField] = {"HOLDER", "PATH", ""};

ATTINFO CAMERAOVERRIDE::s_attributes[] = {
    VSK_ATT(CAMERAOVERRIDE, "TouchTimer", ATT_FLOAT, GetTouchTimer, SetTouchTimer),
    VSK_ATT(CAMERAOVERRIDE, "BlendTime", ATT_FLOAT, GetBlendTime, SetBlendTime),
    VSK_ATT(CAMERAOVERRIDE, "CameraHolderName", ATT_STRING, GetCameraHolderName, SetCameraHolderName),
    VSK_ATT(CAMERAOVERRIDE, "MyType", ATT_ENUM, GetMyType, SetMyType, 1, CAMERAOVERRIDE::kTypeNames[0]),
    VSK_ATT(CAMERAOVERRIDE, "LookPlayer", ATT_BOOL, GetLookPlayer, SetLookPlayer),
    // The Override keys replace the configuration's framing while set: a distance, factor or radius
    // above 0, a spring, pitch or heading from 0 up.
    VSK_ATT(CAMERAOVERRIDE, "OverrideCameraSpring", ATT_FLOAT, GetOverrideCameraSpring, SetOverrideCameraSpring),
    VSK_ATT(CAMERAOVERRIDE, "OverrideTargetSpring", ATT_FLOAT, GetOverrideTargetSpring, SetOverrideTargetSpring),
    VSK_ATT(CAMERAOVERRIDE, "OverrideCameraDistance", ATT_FLOAT, GetOverrideCameraDistance, SetOverrideCameraDistance),
    VSK_ATT(CAMERAOVERRIDE, "OverridePitch", ATT_FLOAT, GetOverridePitch, SetOverridePitch),
    VSK_ATT(CAMERAOVERRIDE, "OverrideHeading", ATT_FLOAT, GetOverrideHeading, SetOverrideHeading),
    VSK_ATT(CAMERAOVERRIDE, "OverrideMaxDistanceFactor", ATT_FLOAT, GetOverrideMaxDistanceFactor,
            SetOverrideMaxDistanceFactor),
    VSK_ATT(CAMERAOVERRIDE, "OverrideInfluenceRadius", ATT_FLOAT, GetOverrideInfluenceRadius,
            SetOverrideInfluenceRadius),
    VSK_ATT(CAMERAOVERRIDE, "OverrideInfluenceHeight", ATT_FLOAT, GetOverrideInfluenceHeight,
            SetOverrideInfluenceHeight),
    VSK_ATT(CAMERAOVERRIDE, "MinFocusRadius", ATT_FLOAT, GetMinFocusRadius, SetMinFocusRadius),
    VSK_ATT(CAMERAOVERRIDE, "OverrideBehavior", ATT_ENUM, GetOverrideBehavior, SetOverrideBehavior, 1,
            CAMERAOVERRIDE::kBehaviorNames[0]),
    VSK_ATT(CAMERAOVERRIDE, "PathActorName", ATT_STRING, GetPathActorName, SetPathActorName),
    VSK_ATT(CAMERAOVERRIDE, "PathMaxVel", ATT_FLOAT, GetPathMaxVel, SetPathMaxVel),
    ATTINFO{},
};

RUNNERCLASS CAMERAOVERRIDE::s_runner{"CAMERAOVERRIDE", "Camera Override", &runner::ACTOR, g_noCommands,
                                     CAMERAOVERRIDE::s_attributes};

CAMERAOVERRIDE::CAMERAOVERRIDE() { actorTypeName = "CAMERAOVERRIDE"; }

// Copies every override attribute after the actor's, through the setters.
bool CAMERAOVERRIDE::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* o = dynamic_cast<CAMERAOVERRIDE*>(source); o && o != this) {
        SetTouchTimer(o->touchTimer);
        SetBlendTime(o->blendTime);
        SetCameraHolderName(o->cameraHolderName);
        SetMyType(o->myType);
        SetLookPlayer(o->lookPlayer);
        SetOverrideCameraSpring(o->overrideCameraSpring);
        SetOverrideTargetSpring(o->overrideTargetSpring);
        SetOverrideCameraDistance(o->overrideCameraDistance);
        SetOverridePitch(o->overridePitch);
        SetOverrideHeading(o->overrideHeading);
        SetOverrideMaxDistanceFactor(o->overrideMaxDistanceFactor);
        SetOverrideInfluenceRadius(o->overrideInfluenceRadius);
        SetOverrideInfluenceHeight(o->overrideInfluenceHeight);
        SetMinFocusRadius(o->minFocusRadius);
        SetOverrideBehavior(o->overrideBehavior);
        SetPathActorName(o->pathActorName);
        SetPathMaxVel(o->pathMaxVel);
    }
    return copied;
}

void CAMERAOVERRIDE::ResolveHolder(bool report)
{
    holder.Reset();
    if (cameraHolderName.Empty())
        return;
    SCENE* scene = Scene();
    auto* found = scene ? dynamic_cast<CAMERAHOLDER*>(scene->FindActor(cameraHolderName.CStr())) : nullptr;
    if (found) {
        holder = found->id;
        return;
    }
    if (report) {
        ERRORLOG::LogError("%s> could not find CAMERAHOLDER '%s'", "CAMERAOVERRIDE::SetCameraHolderName",
                           cameraHolderName.CStr());
        cameraHolderName = LITESTRING("");
    }
}

void CAMERAOVERRIDE::SetCameraHolderName(const LITESTRING& name)
{
    // Copied first: name may be the stored one.
    const LITESTRING text(name.CStr() ? name.CStr() : "");
    cameraHolderName = text;
    // Before the first activation the holder may not be loaded yet: it is looked up then.
    if (activatedOnce)
        ResolveHolder(true);
}

void CAMERAOVERRIDE::SetPathActorName(const LITESTRING& name)
{
    const LITESTRING text(name.CStr() ? name.CStr() : "");
    pathActorName = text;
    // Resolved at the next step, when the path's actor exists.
    if (!pathActorName.Empty())
        pathPending = true;
}

// The holder is first looked up here, now that the level's actors exist.
void CAMERAOVERRIDE::OnFirstActivation()
{
    ACTOR::OnFirstActivation();
    activatedOnce = true;
    SetCameraHolderName(cameraHolderName);
}

void CAMERAOVERRIDE::OnStep()
{
    ACTOR::OnStep();
    // A holder made after this override is found here, quietly.
    if (!holder.IsSet() && !cameraHolderName.Empty())
        ResolveHolder(false);
    if (pathPending) {
        SCENE* scene = Scene();
        ACTOR* actor = scene ? scene->FindActor(pathActorName.CStr()) : nullptr;
        if (!actor)
            ERRORLOG::LogError("The actor name is not valid");
        else if (!actor->pathResource.IsSet())
            ERRORLOG::LogError("the actor don't have a path attached");
        else
            pathResource = actor->pathResource;
        pathPending = false;
    }
}

void CAMERAOVERRIDE::OnCollision(COLLISIONPAIR* pair)
{
    ACTOR::OnCollision(pair);
    if (!pair || !pair->other)
        return;
    Touch(dynamic_cast<ACTOR*>(pair->other->GetOwnerActor()));
}

void CAMERAOVERRIDE::Touch(ACTOR* actor)
{
    if (g_Game && (g_Game->paused || !g_Game->IsPlaying()))
        return;
    // Only a human player's character moves its camera into an override.
    SHOOTER* shooter = PlayerCharacter(actor);
    if (!shooter || (shooter->GetActorFlags() & kActorFlagAIControlled))
        return;
    if (SHOOTERCAMERA* camera = shooter->GetCamera())
        camera->TouchOverride(*this);
}

void CAMERAOVERRIDE::PlaceCamera(CAMERASTATE& view, const VECTOR3& targetCentre) const
{
    const auto* h = holder.IsSet() && g_Scene ? dynamic_cast<const CAMERAHOLDER*>(g_Scene->GetActorBySafeId(holder))
                                              : nullptr;
    if (!h)
        return;
    const VECTOR3 at = h->position;
    // The eye takes the holder's position on the axes the type fixes; the others follow the players.
    switch (myType) {
    case FIXED: view.eye = at; break;
    case FIXEDXZ: view.eye.x = at.x; view.eye.z = at.z; break;
    case FIXEDXY: view.eye.x = at.x; view.eye.y = at.y; break;
    case FIXEDZY: view.eye.y = at.y; view.eye.z = at.z; break;
    default: break;
    }
    view.target = lookPlayer ? targetCentre + VECTOR3(0.0f, kLookPlayerHeight, 0.0f)
                             : view.eye + h->GetForwardVector() * h->lookAtDistance;
    view.up = h->GetUpVector();
}

void CAMERAOVERRIDE::ApplyParams(CAMERAPARAMS& params) const
{
    if (overrideCameraDistance > 0.0f)
        params.distance = overrideCameraDistance;
    if (overrideMaxDistanceFactor > 0.0f)
        params.maxDistanceFactor = overrideMaxDistanceFactor;
    if (overrideInfluenceRadius > 0.0f)
        params.influenceRadius = overrideInfluenceRadius;
    if (overrideInfluenceHeight > 0.0f)
        params.influenceHeight = overrideInfluenceHeight;
    if (minFocusRadius > 0.0f)
        params.minFocusRadius = minFocusRadius;
    if (overridePitch >= 0.0f)
        params.pitch = overridePitch;
    if (overrideHeading >= 0.0f)
        params.yaw = overrideHeading;
}

// The springs the override sets (0 or more) replace the configuration's.
void CAMERAOVERRIDE::ApplySprings(CAMERASPRINGS& springs) const
{
    if (overrideCameraSpring >= 0.0f)
        springs.posSpring = overrideCameraSpring;
    if (overrideTargetSpring >= 0.0f)
        springs.targetSpring = overrideTargetSpring;
}

} // namespace vossik
