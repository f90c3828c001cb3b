// The shooter's side of its player camera: the projectile follow, the killer's mirrored view and
// the camera animations the scripts play.
#include "game/characters/Shooter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "animation/CameraAnimationMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "ai/AIGame.h"
#include "game/common/SceneActor.h"
#include "game/weapons/Ammo.h"
#include "game/characters/ShooterWorld.h"
#include "game/cameras/ShooterCamera.h"

namespace vossik {

namespace {

// An actor by handle, or null once it has gone.
ACTOR* Resolve(const SAFEID& id)
{
    return SceneActor(id);
}

// A camera animation template by name; null when there is none.
CAMERAANIMATIONMASTER* FindCameraAnimation(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name ? registry->FindManager("CAMERAANIMATION") : nullptr;
    return manager ? dynamic_cast<CAMERAANIMATIONMASTER*>(FindMasterInManager(name, manager)) : nullptr;
}

void PlayOnCamera(SHOOTER& shooter, const CMDARGS& args)
{
    // The animation's name as a string, or the argument's text when a script passed it unquoted.
    const char* name = nullptr;
    if (!args.GetStringArg(1, name))
        name = args.ArgText(1);
    int32_t slot = -1;
    args.GetIntArg(2, slot);
    SHOOTERCAMERA* camera = shooter.GetCamera();
    CAMERAANIMATIONMASTER* animation = FindCameraAnimation(name);
    if (camera && animation)
        camera->PlayCameraAnimation(animation, slot);
}

} // namespace

SHOOTERCAMERA* SHOOTER::GetCamera() const
{
    return dynamic_cast<SHOOTERCAMERA*>(Resolve(camera));
}

AMMO* SHOOTER::GetFollowedProjectile() const
{
    return dynamic_cast<AMMO*>(Resolve(followedAmmo));
}

int32_t SHOOTERWORLD::CameraMode(const SHOOTER& shooter)
{
    const SHOOTERCAMERA* cam = shooter.GetCamera();
    // 0 when no pan runs; the player's input reads it to hold still while the camera pans.
    return cam ? cam->panState : 0;
}

bool SHOOTERWORLD::CameraViewProjection(const SHOOTER& shooter, MATRIX4& out)
{
    SHOOTERCAMERA* cam = shooter.GetCamera();
    if (!cam)
        return false;
    out = cam->GetViewProjectionMatrix();
    return true;
}

void SHOOTER::FollowProjectileWithCamera(AMMO* ammo)
{
    SHOOTERCAMERA* cam = ammo ? GetCamera() : nullptr;
    if (!cam)
        return;
    // The camera follows the projectile until UpdateProjectileCamera lets it go.
    followedAmmo = ammo->id;
    cam->UseBehavior(CCBFollowAmmo::GetInstance());
}

void SHOOTER::UpdateProjectileCamera()
{
    SHOOTERCAMERA* cam = followedAmmo.IsSet() ? GetCamera() : nullptr;
    if (!cam)
        return;
    const ACTOR* projectile = Resolve(followedAmmo);
    const ACTOR* target = Resolve(lockedTarget);
    // The follow goes on while the projectile still flies toward its target and is more than a unit
    // away; otherwise the camera pans back to its shooter.
    if (projectile && target) {
        const VECTOR3 d = target->position - projectile->position;
        if (VECTOR3::Dot(d, projectile->GetVel()) >= 0.001f && d.Length() >= 1.0f)
            return;
    }
    if (cam->GetCameraBehavior() == CCBFollowAmmo::GetInstance()) {
        cam->UseBehavior(CCBCenteredShooter::GetInstance());
        cam->panState = SHOOTERCAMERA::PAN_BACK;
    }
    followedAmmo.Reset();
}

void SHOOTER::LeaveCamera()
{
    if (SHOOTERCAMERA* cam = GetCamera())
        cam->RemoveTarget(this);
}

bool SHOOTER::PlayerCameraAngle(QUATERNION& angle) const
{
    const SHOOTERCAMERA* cam = GetCamera();
    if (!cam)
        return false;
    angle = cam->GetAng();
    return true;
}

bool SHOOTER::HasPlayerCamera() const
{
    return GetCamera() != nullptr;
}

bool SHOOTER::PlayerCameraOverridden() const
{
    const SHOOTERCAMERA* cam = GetCamera();
    return cam && cam->HasActiveOverride();
}

void SHOOTER::PlayAttackCameraAnimation(const char* name, int32_t slot)
{
    SHOOTERCAMERA* cam = GetCamera();
    if (!cam)
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name && *name ? registry->FindManager("CAMERAANIMATION") : nullptr;
    auto* animation = manager ? dynamic_cast<CAMERAANIMATIONMASTER*>(manager->FindMaster(name)) : nullptr;
    if (animation && !cam->GetCameraAnimation())
        cam->PlayCameraAnimation(animation, slot);
}

void SHOOTER::CmdMyKillerCopyMyCamera(SRESULT& result, const CMDARGS&)
{
    if (!GetCamera()) {
        result.SetBool(false);
        return;
    }
    // The player who killed this character watches its camera until ReleaseCopyCamera.
    if (g_AIGame && lastAttackerSlot >= 0 && lastAttackerSlot < kPlayers) {
        const auto* killer = dynamic_cast<const SHOOTER*>(g_AIGame->GetPlayerCharacter(lastAttackerSlot));
        if (SHOOTERCAMERA* killerCamera = killer ? killer->GetCamera() : nullptr)
            killerCamera->SetCopySource(id);
    }
    result.SetBool(true);
}

void SHOOTER::CmdReleaseCopyCamera(SRESULT& result, const CMDARGS&)
{
    if (SHOOTERCAMERA* cam = GetCamera())
        cam->SetCopySource(SAFEID());
    result.SetBool(true);
}

void SHOOTER::CmdUseCameraAnimationMaster(SRESULT& result, const CMDARGS& args)
{
    PlayOnCamera(*this, args);
    result.SetBool(true);
}

void SHOOTER::CmdSpecialKill(SRESULT& result, const CMDARGS& args)
{
    // The kill first, so the camera animation plays over the death.
    Kill();
    PlayOnCamera(*this, args);
    result.SetBool(true);
}

void SHOOTER::CmdGetCameraBehaviorName(SRESULT& result, const CMDARGS&)
{
    const SHOOTERCAMERA* cam = GetCamera();
    const ICameraBehavior* behavior = cam ? cam->GetCameraBehavior() : nullptr;
    result.SetString(behavior ? behavior->GetName() : "");
}

} // namespace vossik
