// The game object's steering of the players' cameras, and the trap camera.
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "game/play/Verure.h"

#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CollisionMeshManager.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Shooter.h"
#include "math/Matrix4.h"
#include "math/ScalarRoutines.h"
#include "render/device/RenderView.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

// The camera holder the game makes for captures, and how far above the trapped point it looks (units).
constexpr const char* kTrapCameraName = "world/trap_cam";
constexpr float kTrapLookHeight = 0.05f;

SCENE* CameraScene() { return dynamic_cast<SCENE*>(g_Scene); }

const char* TextArg(const CMDARGS& args, uint32_t n)
{
    const char* text = nullptr;
    // A name passed unquoted arrives as the argument's text.
    return args.GetStringArg(n, text) && text ? text : args.ArgText(n);
}

} // namespace

std::vector<SHOOTERCAMERA*> VERURE::PlayerCameras() const
{
    std::vector<SHOOTERCAMERA*> cameras;
    if (!g_Scene)
        return cameras;
    for (int32_t i = 0; i < playerCount && i < kPlayers; ++i) {
        const auto* shooter = dynamic_cast<const SHOOTER*>(GetPlayerShooter(i));
        SHOOTERCAMERA* camera = shooter ? shooter->GetCamera() : nullptr;
        // Players sharing a screen share a camera: each camera once.
        if (camera && std::find(cameras.begin(), cameras.end(), camera) == cameras.end())
            cameras.push_back(camera);
    }
    return cameras;
}

// True while any player's camera hangs on a scripted behaviour.
bool VERURE::IsAnyCameraAttached() const
{
    for (const SHOOTERCAMERA* camera : PlayerCameras())
        if (camera->IsAttached())
            return true;
    return false;
}

void VERURE::CmdSetCameraTo(SRESULT& result, const CMDARGS& args)
{
    const char* name = TextArg(args, 1);
    SCENE* scene = CameraScene();
    auto* holder = scene ? dynamic_cast<CAMERAHOLDER*>(scene->FindActor(name)) : nullptr;
    if (!holder) {
        ERRORLOG::LogError("%s > could not find actor:%s", "VERURE::SetCameraTo", name);
        result.SetBool(false);
        return;
    }
    for (SHOOTERCAMERA* camera : PlayerCameras())
        camera->PantSetTo(*holder);
    result.SetBool(true);
}

void VERURE::CmdCameraPanTo(SRESULT& result, const CMDARGS& args)
{
    const char* name = TextArg(args, 1);
    float time = 0.0f;
    args.GetFloatArg(2, time);
    SCENE* scene = CameraScene();
    auto* holder = scene ? dynamic_cast<CAMERAHOLDER*>(scene->FindActor(name)) : nullptr;
    if (!holder) {
        ERRORLOG::LogError("%s> Could not find actor:%s", "VERURE::CameraPanTo", name);
        result.SetBool(false);
        return;
    }
    // No time: the cameras jump there.
    for (SHOOTERCAMERA* camera : PlayerCameras()) {
        if (time > 0.0f)
            camera->PanToCameraHolder(*holder, time);
        else
            camera->PantSetTo(*holder);
    }
    result.SetBool(true);
}

void VERURE::CmdCameraPanBack(SRESULT& result, const CMDARGS& args)
{
    float time = 0.0f;
    args.GetFloatArg(1, time);
    for (SHOOTERCAMERA* camera : PlayerCameras())
        camera->PanBack(time);
    result.SetBool(true);
}

void VERURE::CmdCameraAttachTo(SRESULT& result, const CMDARGS& args)
{
    const char* name = TextArg(args, 1);
    for (SHOOTERCAMERA* camera : PlayerCameras())
        camera->SetCameraBehavior(name);
    result.SetBool(true);
}

void VERURE::CmdCameraDetach(SRESULT& result, const CMDARGS&)
{
    for (SHOOTERCAMERA* camera : PlayerCameras())
        camera->DetachCamera();
    result.SetBool(true);
}

void VERURE::CmdGetCameraAng(SRESULT& result, const CMDARGS&)
{
    IRENDERVIEW* renderer = RenderView();
    const CAMERA* main = renderer ? renderer->MainCamera() : nullptr;
    const VECTOR3 forward = main ? main->GetForwardVector() : VECTOR3();
    // The main camera's heading in degrees, 0 along +z.
    result.SetFloat(main ? std::atan2(forward.x, forward.z) * 57.29578f : 0.0f);
}

void VERURE::CmdFixTrapCamera(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 point, offset;
    args.GetV3Arg(2, point);
    args.GetV3Arg(3, offset);
    result.SetBool(FixTrapCamera(TextArg(args, 1), point, offset));
}

void VERURE::CreateTrapCamera()
{
    SCENE* scene = CameraScene();
    auto* holder = scene ? dynamic_cast<CAMERAHOLDER*>(scene->CreateActor(CAMERAHOLDER::s_actorTypeIndex)) : nullptr;
    if (!holder) {
        ERRORLOG::LogError("%s> Could not create camera holder world/trap_cam", "VERURE::CreateTrapCamera");
        return;
    }
    // Made by the game when the level has none: ten units of look distance, pitched 20 degrees down;
    // FixTrapCamera places it for each capture.
    holder->SetName(kTrapCameraName);
    holder->OnCreate();
    holder->SetLookAtDistance(10.0f);
    holder->SetPos(VECTOR3());
    holder->SetAng(QUATERNION::FromAngles(0.0f, 20.0f, 0.0f));
    holder->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    holder->SetActivation(ACTIVATION_MANUALLY);
    holder->SetDeactivation(DEACTIVATION_MANUALLY);
    holder->SetActive(true);
}

bool VERURE::IsLineClear(const VECTOR3& from, const VECTOR3& to) const
{
    RESOURCES* registry = RESOURCES::Instance();
    // Clear when neither the collision meshes nor the colliders of kLineClearMask cut the segment.
    if (auto* meshes = registry ? dynamic_cast<COLLISIONMESHMANAGER*>(
                                      registry->FindManager(COLLISIONMESHMANAGER::kTypeCode))
                                : nullptr) {
        VECTOR3 point, normal;
        float distance = 0.0f;
        int face = 0;
        COLLISIONMESHRESOURCE* mesh = nullptr;
        if (meshes->CollideSegmentClosest(from, to, kLineClearMask, point, &distance, face, &mesh, normal))
            return false;
    }
    if (CPRIMITIVE3MANAGER* colliders = CPRIMITIVE3MANAGER::Instance()) {
        std::vector<COLLISIONRESULT> hits;
        if (colliders->CollideSegment(from, to, kLineClearMask, hits, 1, nullptr) > 0)
            return false;
    }
    return true;
}

bool VERURE::FixTrapCamera(const char* name, const VECTOR3& point, const VECTOR3& offset)
{
    // 1. The named camera, in the scene the cameras live in.
    SCENE* scene = CameraScene();
    ACTOR* camera = scene && name ? scene->FindActor(name) : nullptr;
    if (!camera) {
        ERRORLOG::LogError("%s> trap camera:'%s' not found", "VERURE::FixTrapCamera", name ? name : "");
        return false;
    }
    // 2, 3. The first direction about the vertical with a free line of sight; the given one when
    // none is free.
    const VECTOR3 target = point + VECTOR3(0.0f, kTrapLookHeight, 0.0f);
    VECTOR3 eye = target - offset;
    if (!IsLineClear(target, eye))
        for (int32_t degrees = -60; degrees <= 290; degrees += 10) {
            const VECTOR3 turned = RotateVectorAroundAxis(offset, VECTOR3(0.0f, 1.0f, 0.0f), float(degrees) * kDegToRad);
            if (IsLineClear(target, target - turned)) {
                eye = target - turned;
                break;
            }
        }
    // 4. Turned to the target. An offset along the camera's up gives no right axis from it: the
    // camera's own right axis serves then.
    const VECTOR3 forward = (target - eye).GetNormalized();
    VECTOR3 right = VECTOR3::Cross(camera->GetUpVector(), forward).GetNormalized();
    if (right == VECTOR3())
        right = camera->GetRightVector();
    const VECTOR3 up = VECTOR3::Cross(forward, right);
    camera->SetPos(eye);
    if (forward != VECTOR3()) {
        MATRIX4 m;
        m.SetIdentity();
        m.FromRows(right, up, forward);
        camera->SetAng(QUATERNION::FromMatrix(m));
    }
    return true;
}

} // namespace vossik
