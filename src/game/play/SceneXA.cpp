// The game's scene: the shadow box from the shadow volumes in force, the characters' movement
// pass after each update, templates reapplied on notice, and the view bounds the renderer asks
// for.
#include "game/play/SceneXA.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/kernel/PluginFactoryTable.h"
#include "game/characters/Shooter.h"
#include "game/play/PrecacheXA.h"
#include "game/look/Rozazoziv.h"
#include "game/play/Verure.h"
#include "game/destructibles/Destructible.h"
#include "game/level/Level.h"
#include "game/level/ShadowVolume.h"
#include "game/cameras/ShooterCamera.h"
#include "math/Matrix4.h"
#include "render/device/RenderView.h"

#include <algorithm>
#include <cfloat>

namespace vossik {

namespace {

void Widen(VECTOR3& lo, VECTOR3& hi, const VECTOR3& p)
{
    lo = VECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = VECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

template <class F> void ForEachDestructible(SCENE& scene, F f)
{
    ACTORTABLE& actors = scene.Actors();
    for (ACTOR* a = actors.First(); a; a = actors.Next(a))
        if (auto* d = dynamic_cast<DESTRUCTIBLE*>(a))
            f(*d);
}

// The first player's camera target, else one unit ahead of the camera.
VECTOR3 FocusPoint(const MATRIX4& inverseView)
{
    if (VERURE* game = VERURE::Instance(); game && g_Scene) {
        auto* shooter = dynamic_cast<SHOOTER*>(g_Scene->GetActorBySafeId(game->playerSlots[0]));
        SHOOTERCAMERA* camera = shooter ? shooter->GetCamera() : nullptr;
        if (camera)
            return camera->applied.target;
    }
    VECTOR3 ahead;
    MATRIX4::TransformCoord(ahead, VECTOR3(0.0f, 0.0f, 1.0f), inverseView);
    return ahead;
}

} // namespace

void SCENEXA::ComputeShadowVolumeBox()
{
    shadowBoxValid = false;
    shadowMin = VECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    shadowMax = VECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    VERURE* game = VERURE::Instance();
    const bool attached = game && game->IsAnyCameraAttached();
    const int32_t frame = KernelClock().gameFrameCount;
    for (SHADOWVOLUME* v = SHADOWVOLUME::First(); v; v = v->Next()) {
        if (!v->Counts(attached, frame))
            continue;
        const VECTOR3 half = v->GetScale() * 0.5f;
        Widen(shadowMin, shadowMax, v->GetPos() - half);
        Widen(shadowMin, shadowMax, v->GetPos() + half);
        shadowBoxValid = true;
    }
}

void SCENEXA::OnPreUpdate(float, float) { ComputeShadowVolumeBox(); }

void SCENEXA::OnPostUpdate(float dt, float)
{
    VERURE* game = VERURE::Instance();
    if (!game || !game->IsPlaying() || !(dt > 0.0f))
        return;
    SHOOTER::PreUpdateShooters(dt);
}

bool SCENEXA::CanAutoActivate(ACTOR* actor)
{
    const VERURE* game = VERURE::Instance();
    if (!game)
        return SCENE::CanAutoActivate(actor);
    return GetAutoActivateActors() && game->LevelInPlay();
}

void SCENEXA::NotifyActors()
{
    ForEachDestructible(*this, [](DESTRUCTIBLE& d) { d.ReapplyTemplate(); });
}

void SCENEXA::ReleasePhysics()
{
    SCENE::ReleasePhysics();
    ForEachDestructible(*this, [](DESTRUCTIBLE& d) { d.ReleasePhysics(); });
}

bool SCENEXA::CameraShadowBox(VECTOR3& minimum, VECTOR3& maximum)
{
    LEVEL* level = LEVEL::Current();
    IRENDERVIEW* renderer = RenderView();
    CAMERA* camera = renderer ? renderer->DrawingCamera() : nullptr;
    // While a shadow map is drawn the render camera is the light's own, whose region is being
    // fitted to this box: the box is the view's, so it is measured on the main camera.
    if (camera && camera->GetCameraType() >= CAMERA::PSM)
        camera = renderer->MainCamera();
    if (!level || !camera)
        return false;
    camera->UpdateMatrices(false);
    MATRIX4 inverseView;
    MATRIX4::GetInverse(camera->view, inverseView);
    const VECTOR3 focus = FocusPoint(inverseView);

    // The clip points (-1, 0, 1) and (1, 0, 1) of a projection with the level's far plane lie on
    // that plane at x = -/+ far x aspect x tan(fov / 2) in view space. Taken there and moved by
    // the inverse view: the points inverting view x projection gives, without the error of a
    // float inversion of a projection.
    const float far = level->GetShadowFarClip();
    const float halfWidth = far * camera->aspectRatio * camera->tanHalfFovY;
    VECTOR3 left, right;
    MATRIX4::TransformCoord(left, VECTOR3(-halfWidth, 0.0f, far), inverseView);
    MATRIX4::TransformCoord(right, VECTOR3(halfWidth, 0.0f, far), inverseView);
    const float halfHeight = level->GetShadowHeight() * 0.5f;
    left.y = focus.y - halfHeight;
    right.y = focus.y + halfHeight;

    minimum = maximum = focus;
    Widen(minimum, maximum, left);
    Widen(minimum, maximum, right);
    Widen(minimum, maximum, VECTOR3(camera->GetPos().x, focus.y, camera->GetPos().z));
    return true;
}

bool SCENEXA::GetViewBounds(VECTOR3& centre, VECTOR3& size, const void*)
{
    VECTOR3 lo = shadowMin, hi = shadowMax;
    // The camera box is answered as centre and size too: the shadow map reads no other form.
    if (!shadowBoxValid && !CameraShadowBox(lo, hi))
        return false;
    centre = (lo + hi) * 0.5f;
    size = hi - lo;
    return true;
}

void InstallGameSceneObjects()
{
    PLUGINFACTORYTABLE.SCENE = []() -> ISCENE* { return new SCENEXA(); };
    PLUGINFACTORYTABLE.STARTUP = []() -> ISTARTUP* { return new ROZAZOZIV(); };
    PLUGINFACTORYTABLE.PRECACHE = []() -> IPRECACHE* { return new PRECACHEXA(); };
}

} // namespace vossik
