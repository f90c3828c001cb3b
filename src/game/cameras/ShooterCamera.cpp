// The player camera: its targets, behaviour and overrides, pans and holders, camera animations,
// the area it stays in, occluder fading, and the frame step that puts them together.
#include "game/cameras/ShooterCamera.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "animation/CameraAnimationMaster.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Resource.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/interfaces/IGame.h"
#include "core/objects/RunnerRegistry.h"
#include "game/common/GameConfig.h"
#include "game/common/GameFront.h"
#include "game/characters/Shooter.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/CameraOverride.h"
#include "game/common/SceneActor.h"
#include "game/level/Area.h"
#include "game/level/HideObject.h"
#include "math/Matrix4.h"
#include "math/Plane3.h"
#include "math/ScalarRoutines.h"
#include "platform/Random.h"
#include "render/device/LightManager.h"
#include "render/device/RenderView.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};
// World up; the step a snap hands the behaviour (small, so springs barely move); and how far
// ahead of the eye the screen-edge rays reach before they are cut with the ground, in units.
const VECTOR3 kWorldUp(0.0f, 1.0f, 0.0f);
constexpr float kSnapStep = 0.00001f;
constexpr float kGroundDepth = 200.0f;

// An actor by handle, or null once it has gone.
ACTOR* Resolve(const SAFEID& id)
{
    return SceneActor(id);
}

bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The camera the renderer draws with now; null without a renderer.
CAMERA* RenderCamera()
{
    IRENDERVIEW* renderer = RenderView();
    return renderer ? renderer->DrawingCamera() : nullptr;
}

// The nearest point of the polygon's closed outline to (x, z); y 0.
VECTOR3 NearestOnOutline(const std::vector<VECTOR2>& polygon, const VECTOR3& p)
{
    VECTOR2 best(p.x, p.z);
    float bestSq = INFINITY;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const VECTOR2 a = polygon[i];
        const VECTOR2 b = polygon[(i + 1) % polygon.size()];
        const float ex = b.x - a.x, ez = b.y - a.y;
        const float len2 = ex * ex + ez * ez;
        float t = len2 > 0.0f ? ((p.x - a.x) * ex + (p.z - a.y) * ez) / len2 : 0.0f;
        ClampFloat(t, 0.0f, 1.0f);
        const VECTOR2 q(a.x + ex * t, a.y + ez * t);
        const float dx = q.x - p.x, dz = q.y - p.z;
        const float d2 = dx * dx + dz * dz;
        if (d2 < bestSq) {
            bestSq = d2;
            best = q;
        }
    }
    return VECTOR3(best.x, 0.0f, best.y);
}

} // namespace

ATTINFO SHOOTERCAMERA::s_attributes[] = {
    VSK_ATT(SHOOTERCAMERA, "LookAtDistance", ATT_FLOAT, GetLookAtDistance, SetLookAtDistance),
    VSK_ATT(SHOOTERCAMERA, "CopyToMainCamera", ATT_BOOL, GetCopyToMainCamera, SetCopyToMainCamera),
    ATTINFO{},
};

RUNNERCLASS SHOOTERCAMERA::s_runner{"SHOOTERCAMERA", "Shooter Camera", &runner::CAMERA, g_noCommands,
                                    SHOOTERCAMERA::s_attributes};

// A new camera looks from a fixed view until a behaviour is set.
SHOOTERCAMERA::SHOOTERCAMERA()
{
    actorTypeName = "SHOOTERCAMERA";
    cameraBehavior = CCBFixedView::GetInstance();
}

SHOOTERCAMERA::~SHOOTERCAMERA() = default;

// Runs once: a second creation of the same camera changes nothing.
void SHOOTERCAMERA::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    SetPos(VECTOR3());
    SetAng(QUATERNION());
    Reset();
    ACTOR::OnCreate();
    // Made and activated by the game; the scene never switches it by distance.
    SetActivation(ACTIVATION_MANUALLY);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

bool SHOOTERCAMERA::CopyFrom(CMDBASE* source)
{
    const bool copied = CAMERA::CopyFrom(source);
    if (auto* other = dynamic_cast<SHOOTERCAMERA*>(source); other && other != this) {
        SetLookAtDistance(other->lookAtDistance);
        SetCopyToMainCamera(other->copyToMainCamera);
    }
    return copied;
}

CMDBASE* SHOOTERCAMERA::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "shooter") == 0) {
        const std::vector<ACTOR*> list = ResolveTargets();
        return list.empty() ? nullptr : list[0];
    }
    return CAMERA::FindObjectInMyContext(name);
}

void SHOOTERCAMERA::Reset()
{
    // A fresh camera jumps to its first views; the springs start after two frames.
    applied = goal = previousGoal = panStart = panEnd = CAMERASTATE();
    unsmoothedFrames = 2;
    copySource.Reset();
    animation = nullptr;
    panState = PAN_NONE;
    panDuration = panElapsed = -1.0f;
    activeOverride.Reset();
    overrideTable.clear();
}

void SHOOTERCAMERA::AddTarget(ACTOR* actor)
{
    if (!actor || std::find(targets.begin(), targets.end(), actor->id) != targets.end())
        return;
    // A new target snaps the view onto the group at once.
    targets.push_back(actor->id);
    if (auto* shooter = dynamic_cast<SHOOTER*>(actor))
        shooter->camera = id;
    if (cameraBehavior)
        SnapCamera();
}

void SHOOTERCAMERA::RemoveTarget(const ACTOR* actor)
{
    if (actor)
        targets.erase(std::remove(targets.begin(), targets.end(), actor->id), targets.end());
}

std::vector<ACTOR*> SHOOTERCAMERA::ResolveTargets() const
{
    std::vector<ACTOR*> list;
    list.reserve(targets.size());
    for (const SAFEID& t : targets)
        if (ACTOR* a = Resolve(t))
            list.push_back(a);
    return list;
}

void SHOOTERCAMERA::SnapCamera()
{
    const std::vector<ACTOR*> list = ResolveTargets();
    if (!cameraBehavior || list.empty())
        return;
    // The behaviour's view taken whole, without springs, for one frame.
    CAMERASTATE view = goal;
    cameraBehavior->Update(view, applied, list, *this, kSnapStep, CAMERAPARAMS::FromConfig(GetGameConfig()));
    applied = previousGoal = view;
    ApplyState(applied);
    unsmoothedFrames = 1;
}

void SHOOTERCAMERA::SnapRenderCamera()
{
    SnapCamera();
    CAMERA* render = RenderCamera();
    if (copyToMainCamera && render && render != this) {
        render->SetPos(position);
        render->SetAng(rotation);
        render->SetFov(fov);
    }
}

// ---- behaviour and attachment -------------------------------------------------------------------

void SHOOTERCAMERA::SetCameraBehavior(const char* actorName)
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    ACTOR* actor = scene && actorName ? scene->FindActor(actorName) : nullptr;
    if (!actor)
        return;
    if (cameraBehavior == CCBAttached::GetInstance() && attachedActor == actor->id)
        return;
    attachedActor = actor->id;
    // Re-attaching keeps the behaviour from before the first attachment, so that a detach never
    // comes back to ATTACHED.
    if (cameraBehavior != CCBAttached::GetInstance())
        previousBehavior = cameraBehavior;
    cameraBehavior = CCBAttached::GetInstance();
}

// Back to the behaviour from before the attachment, at once.
void SHOOTERCAMERA::DetachCamera()
{
    attachedActor.Reset();
    if (previousBehavior)
        cameraBehavior = previousBehavior;
    else if (cameraBehavior == CCBAttached::GetInstance())
        cameraBehavior = CCBFixedView::GetInstance();
    VSK_ASSERT(cameraBehavior != CCBAttached::GetInstance(), "a detached camera kept the attached behaviour");
    previousBehavior = nullptr;
    SnapCamera();
}

bool SHOOTERCAMERA::IsAttached() const { return cameraBehavior == CCBAttached::GetInstance(); }

// ---- pans ---------------------------------------------------------------------------------------

void SHOOTERCAMERA::PanToCameraHolder(const CAMERAHOLDER& holder, float duration)
{
    // Also a duration that is no number.
    if (!(duration > 0.001f)) {
        PantSetTo(holder);
        return;
    }
    panState = PAN_TO;
    panStart = applied;
    panEnd = holder.GetView();
    panDuration = duration;
    panElapsed = 0.0f;
}

// Jumps to the holder's view and holds it.
void SHOOTERCAMERA::PantSetTo(const CAMERAHOLDER& holder)
{
    panState = PAN_AT;
    panStart = applied;
    panEnd = holder.GetView();
}

void SHOOTERCAMERA::PanBack(float duration)
{
    // Without a time the camera goes straight back to its behaviour's view, unsprung for ten
    // frames; with one it eases back.
    if (!(duration > 0.0f)) {
        panState = PAN_NONE;
        panDuration = panElapsed = -1.0f;
        goal = previousGoal = applied;
        unsmoothedFrames = 10;
        return;
    }
    panState = PAN_BACK;
    panStart = applied;
    panDuration = duration;
    panElapsed = 0.0f;
}

// ---- camera animations --------------------------------------------------------------------------

// Runs the start script of the animation's current slot.
void SHOOTERCAMERA::RunSlotStart()
{
    if (!animation || !g_CmdMgr)
        return;
    SCRIPTVALUE script(animation->GetOnStart(animationSlot));
    if (!script.IsEmpty())
        g_CmdMgr->RunScript(script, id);
}

void SHOOTERCAMERA::PlayCameraAnimation(CAMERAANIMATIONMASTER* played, int32_t slot)
{
    animation = played;
    animationSlot = slot;
    slotTime = 0.0f;
    if (!played)
        return;
    // No slot given: a random one of those the template defines.
    if (slot < 0) {
        int32_t defined = 0;
        while (defined < CAMERAANIMATIONMASTER::kMaxSlots && played->GetType(defined) != CAMERASLOT::kNone)
            ++defined;
        const float r = float(Random15()) / 32768.0f;
        animationSlot = defined > 0 ? std::min(int32_t(r * float(defined)), defined - 1) : 0;
        return;
    }
    // Past the template's slots: the last one (which reads as an empty slot when undefined).
    animationSlot = std::min(slot, CAMERAANIMATIONMASTER::kMaxSlots - 1);
    RunSlotStart();
}

float SHOOTERCAMERA::StepCameraAnimation(float dt, CAMERASTATE& view, int32_t& smoothing)
{
    if (!animation) {
        smoothing = CAMERASLOT::kKeepPrevious;
        return 0.0f;
    }
    // Copied: the slot's script may change the template.
    const CAMERASLOT& slot = animation->GetSlot(animationSlot);
    const float life = slot.life, blendIn = slot.blendIn, blendOut = slot.blendOut;
    const int32_t jumpTo = slot.jumpToSlot;
    // 1. Its time space.
    const float step = slot.timeSpace == CAMERASLOT::kGameTime ? dt : KernelClock().realStep;
    // 2. The view.
    smoothing = CCBBehaviorMaster::GetInstance()->Update(view, applied, ResolveTargets(), *this, step,
                                                          CAMERAPARAMS::FromConfig(GetGameConfig()));
    // 3. The weight, kept to [0, 1] whatever the slot's times.
    float weight = 1.0f;
    if (blendIn > 0.0f && slotTime < blendIn)
        weight = slotTime / blendIn;
    else if (blendOut > 0.0f && slotTime > life - blendOut)
        weight = (life - slotTime) / blendOut;
    ClampFloat(weight, 0.0f, 1.0f);
    if (!(weight == weight))
        weight = 1.0f;
    // 4, 5.
    slotTime += step;
    if (life >= 0.0f && slotTime > life) {
        if (jumpTo >= 0) {
            animationSlot = std::min(jumpTo, CAMERAANIMATIONMASTER::kMaxSlots - 1);
            slotTime = 0.0f;
            RunSlotStart();
        } else {
            animation = nullptr;
        }
    }
    return weight;
}

CAMERAANIMATIONMASTER* SHOOTERCAMERA::GetCopySourceAnimation() const
{
    const auto* shooter = dynamic_cast<const SHOOTER*>(Resolve(copySource));
    const SHOOTERCAMERA* camera = shooter ? shooter->GetCamera() : nullptr;
    return camera ? camera->animation : nullptr;
}

// ---- overrides ----------------------------------------------------------------------------------

void SHOOTERCAMERA::TouchOverride(const CAMERAOVERRIDE& over)
{
    auto found = overrideTable.find(over.id);
    if (found == overrideTable.end()) {
        OVERRIDETOUCH entry;
        entry.touched = true;
        entry.elapsed = 0.0f;
        entry.touchTimer = over.touchTimer;
        entry.blendTime = over.blendTime;
        overrideTable.emplace(over.id, entry);
        return;
    }
    found->second.touched = true;
}

// Once a frame: decides which camera override, of those the targets touched, is in force and
// how its values blend in or out.
void SHOOTERCAMERA::UpdateOverrides(float dt)
{
    // 1. The active one no longer touched ends, or starts blending out. Times that are no number
    // end it as 0 would.
    if (activeOverride.IsSet()) {
        auto found = overrideTable.find(activeOverride);
        if (found == overrideTable.end()) {
            activeOverride.Reset();
        } else if (!found->second.touched) {
            if (!(found->second.blendTime > 0.0f) || !(blendTimer > 0.0f)) {
                activeOverride.Reset();
                overrideBlendState = BLEND_NONE;
            } else if (overrideBlendState != BLEND_OUT) {
                blendTimer = blendTime = found->second.blendTime;
                savedParams = paramsInUse;
                overrideBlendState = BLEND_OUT;
            }
        }
    }
    // 2, 3. At most one new override a frame, the oldest ripe one.
    bool mayChoose = !activeOverride.IsSet() || overrideBlendState == BLEND_OUT;
    for (auto& [overrideId, entry] : overrideTable) {
        if (!entry.touched) {
            entry.elapsed = 0.0f;
            continue;
        }
        entry.elapsed += dt;
        if (mayChoose && entry.elapsed >= entry.touchTimer) {
            if (overrideBlendState == BLEND_OUT) {
                savedParams = paramsInUse;
                overrideBlendState = BLEND_FROM_SAVED;
            } else {
                overrideBlendState = BLEND_IN;
            }
            activeOverride = overrideId;
            blendTimer = 0.0f;
            blendTime = entry.blendTime;
            mayChoose = false;
        }
        entry.touched = false;
    }
}

// True while the override in force still exists in the scene.
bool SHOOTERCAMERA::HasActiveOverride() const { return dynamic_cast<CAMERAOVERRIDE*>(Resolve(activeOverride)); }

// ---- camera area --------------------------------------------------------------------------------

void SHOOTERCAMERA::SetCameraArea(const AREA* a, float bottom, float top, float left, float right)
{
    area = a;
    areaBottom = bottom;
    areaTop = top;
    areaLeft = left;
    areaRight = right;
}

VECTOR3 SHOOTERCAMERA::AreaCorrection()
{
    if (!area)
        return VECTOR3();
    // 1. Where the screen's edge centres meet the ground.
    float k = 1.0f;
    if (IRENDERVIEW* renderer = RenderView(); renderer && renderer->width > 0 && renderer->height > 0)
        k = float(renderer->width) / float(renderer->height) * 0.75f;
    const float d = (k - 1.0f) * 0.5f;
    const VECTOR2 screen[4] = {{0.5f, 1.0f - areaBottom},
                               {0.5f, areaTop},
                               {areaLeft - d, 0.5f},
                               {k - d - areaRight, 0.5f}};
    const float tanHalf = std::tan(fov * 0.5f * kDegToRad);
    const VECTOR3 right = rotation.GetRight(), up = rotation.GetUp(), forward = rotation.GetForward();
    const PLANE3 ground(kWorldUp, 0.0f);
    bool seen[4];
    for (int i = 0; i < 4; ++i) {
        const float x = (2.0f * screen[i].x - 1.0f) * tanHalf * kGroundDepth;
        const float y = -(2.0f * screen[i].y - 1.0f) * 0.75f * tanHalf * kGroundDepth;
        const VECTOR3 ahead = position + right * x + up * y + forward * kGroundDepth;
        groundPoints[i] = ground.IntersectLine(position, ahead);
        // An edge that looks at or above the horizon meets the ground behind the eye, if at all:
        // that point is not on screen and would drag the view far away, so it corrects nothing.
        const float rise = ahead.y - position.y;
        seen[i] = rise != 0.0f && -position.y / rise > 0.0f;
    }
    // 2. Right, left, top, bottom: each point outside pulled onto the outline.
    VECTOR3 most, least;
    if (area->polygon.size() >= 3) {
        for (const int i : {3, 2, 1, 0}) {
            const VECTOR3 p = groundPoints[i];
            if (!seen[i] || area->ContainsPoint(p))
                continue;
            VECTOR3 clamped;
            if (area->pivot)
                clamped = area->pivot->LocalToWorld(NearestOnOutline(area->polygon, area->pivot->WorldToLocal(p)));
            else
                clamped = NearestOnOutline(area->polygon, p);
            clamped.y = 0.0f;
            const VECTOR3 c(clamped.x - p.x, 0.0f, clamped.z - p.z);
            for (int axis = 0; axis < 3; ++axis) {
                most[axis] = std::fmax(most[axis], c[axis]);
                least[axis] = std::fmin(least[axis], c[axis]);
            }
        }
    }
    // 3. Opposite corrections cancel.
    return most + least;
}

// ---- placing ------------------------------------------------------------------------------------

void SHOOTERCAMERA::ApplyState(const CAMERASTATE& state)
{
    const VECTOR3 eye = Finite(state.eye) ? state.eye : VECTOR3();
    SetPos(eye);
    const VECTOR3 forward = (state.target - eye).GetNormalized();
    if (forward == VECTOR3())
        return; // no direction (or none that is a number): the rotation stays
    VECTOR3 right = VECTOR3::Cross(state.up, forward).GetNormalized();
    // An up along the view: the current right axis keeps the roll.
    if (right == VECTOR3())
        right = rotation.GetRight();
    right = (right - forward * VECTOR3::Dot(right, forward)).GetNormalized();
    if (right == VECTOR3())
        return;
    const VECTOR3 upAxis = VECTOR3::Cross(forward, right);
    MATRIX4 m;
    m.SetIdentity();
    m.FromRows(right, upAxis, forward);
    SetAng(QUATERNION::FromMatrix(m));
}

// Asks every hide object between the camera and any shooter to fade, so no shooter is hidden.
void SHOOTERCAMERA::FadeOccluders()
{
    CPRIMITIVE3MANAGER* colliders = CPRIMITIVE3MANAGER::Instance();
    if (!g_Game || !colliders)
        return;
    std::vector<COLLISIONRESULT> hits;
    for (int32_t team = 0; team < kShooterTeams; ++team)
        for (SHOOTER* s = SHOOTER::TeamHead(team); s; s = s->NextInTeam()) {
            hits.clear();
            colliders->CollideSegment(position, s->position, kOccluderGroup, hits, kMaxOccluderHits, nullptr);
            for (const COLLISIONRESULT& hit : hits)
                if (auto* hide = hit.collider ? dynamic_cast<HIDEOBJECT*>(hit.collider->GetOwnerActor()) : nullptr)
                    hide->RequestHide();
        }
}

// ---- the frame ----------------------------------------------------------------------------------

void SHOOTERCAMERA::OnStep()
{
    // 1. The camera's own step; with no target left there is nothing to frame.
    CAMERA::OnStep();
    const std::vector<ACTOR*> list = ResolveTargets();
    if (list.empty())
        return;
    const float dt = KernelClock().gameStep;
    const float time = KernelClock().gameTime;
    // 2. The targets stepped first, so that the camera sees where they are this frame.
    VECTOR3 sum;
    for (ACTOR* t : list) {
        t->Tick(dt, time);
        sum += t->position;
    }
    targetCentre = sum * (1.0f / float(list.size()));
    if (LIGHTMANAGER* lights = LIGHTMANAGER::Current())
        lights->referencePoint = targetCentre;
    // 3. Overrides touched this frame take effect or lapse.
    UpdateOverrides(dt);
    // 4. Mirroring another camera's animation ends the frame.
    if (copySource.IsSet()) {
        const auto* shooter = dynamic_cast<const SHOOTER*>(Resolve(copySource));
        const SHOOTERCAMERA* source = shooter ? shooter->GetCamera() : nullptr;
        if (source && source->animation) {
            SetPos(source->position);
            SetAng(source->rotation);
            const IGAMEFRONT* gui = GameFront();
            CAMERA* render = RenderCamera();
            if (render && render != this && !(gui && gui->IsSplitScreen())) {
                render->SetPos(position);
                render->SetAng(rotation);
                render->SetFov(fov);
            }
            return;
        }
        copySource.Reset();
    }
    // 5, 6. The behaviour's goal.
    const CAMERAPARAMS params = CAMERAPARAMS::FromConfig(GetGameConfig());
    CAMERASPRINGS springs = CAMERASPRINGS::FromConfig(GetGameConfig());
    int32_t smoothing = kCameraJump;
    if (cameraBehavior)
        smoothing = cameraBehavior->Update(goal, applied, list, *this, dt, params);
    else
        goal = applied;
    // 7. An override in force reframes with its values and pins the view to its holder.
    if (auto* over = dynamic_cast<CAMERAOVERRIDE*>(Resolve(activeOverride))) {
        CAMERASTATE view = goal;
        if (cameraBehavior) {
            paramsInUse = params;
            over->ApplyParams(paramsInUse);
            if (blendTimer >= 0.0f && blendTimer <= blendTime && blendTime > 0.0f) {
                float ratio = blendTimer / blendTime;
                ClampFloat(ratio, 0.0f, 1.0f);
                const CAMERAPARAMS* source = &params;
                if (overrideBlendState == BLEND_OUT || overrideBlendState == BLEND_NONE) {
                    blendTimer -= dt;
                    paramsInUse = savedParams;
                } else {
                    blendTimer += dt;
                    if (overrideBlendState == BLEND_FROM_SAVED)
                        source = &savedParams;
                }
                CameraParamsBlend(paramsInUse, *source, 1.0f - ratio);
            }
            if (cameraBehavior->Update(view, applied, list, *this, dt, paramsInUse) == kCameraJump)
                smoothing = kCameraJump;
        }
        over->PlaceCamera(view, targetCentre);
        over->ApplySprings(springs);
        goal = view;
    }
    // 8. A level-wide holder takes over.
    if (const CAMERAHOLDER* holder = CAMERAHOLDER::Global()) {
        goal = previousGoal = holder->GetView();
        if (!holder->blendBackFromOverride)
            unsmoothedFrames = 2;
    }
    // 9. A camera animation bends the goal by its weight.
    if (animation) {
        CAMERASTATE view = goal;
        const float weight = StepCameraAnimation(dt, view, smoothing);
        goal = CAMERASTATE::Lerp(goal, view, weight);
    }
    // 10. Springs.
    CAMERASTATE next = goal;
    if (smoothing == kCameraSmooth && unsmoothedFrames <= 0 && panState != PAN_BACK) {
        next.eye = CameraSpringStep(previousGoal.eye, applied.eye, goal.eye, dt, springs.posSpring, springs.posDamping,
                                    springs.posTolerance);
        next.target = CameraSpringStep(previousGoal.target, applied.target, goal.target, dt, springs.targetSpring,
                                       springs.targetDamping, springs.targetTolerance);
        next.up = kWorldUp;
    }
    previousGoal = goal;
    goal = next;
    // 11. The pan.
    switch (panState) {
    case PAN_NONE: applied = goal; break;
    case PAN_AT: applied = panEnd; break;
    default: {
        VSK_ASSERT(panState == PAN_TO || panState == PAN_BACK, "a pan state that is none");
        panElapsed += dt;
        if (panState == PAN_BACK)
            panEnd = goal;
        float t = 1.0f;
        if (panDuration > 0.0f)
            t = EaseInOutSine(std::clamp(panElapsed / panDuration, 0.0f, 1.0f));
        if (!(t < 1.0f) || !(panDuration > 0.0f)) {
            panState = panState == PAN_TO ? PAN_AT : PAN_NONE;
            applied = goal = previousGoal = panEnd;
            panDuration = panElapsed = -1.0f;
            unsmoothedFrames = 2;
        } else {
            applied = CAMERASTATE::Lerp(panStart, panEnd, t);
        }
        break;
    }
    }
    // 12, 13. Placed, then shaken by its own and the render camera's shake.
    ApplyState(applied);
    CAMERA* render = RenderCamera();
    VECTOR3 shake = ShakeOffset();
    if (render && render != this)
        shake += VECTOR3() - render->jitterUndo;
    SetPos(position + shake);
    // 14. The render camera copies this one when asked to.
    if (copyToMainCamera && render && render != this) {
        render->SetPos(position);
        render->SetAng(rotation);
        render->SetFov(fov);
    }
    // 15, 16.
    // Occluders are looked for every kOcclusionPeriod seconds only, a segment test per shooter being dear.
    if (occlusionTimer <= 0.0f) {
        FadeOccluders();
        occlusionTimer = kOcclusionPeriod;
    } else {
        occlusionTimer -= dt;
    }
    // The frames without springs count down to zero.
    if (unsmoothedFrames > 0)
        --unsmoothedFrames;
}

} // namespace vossik
