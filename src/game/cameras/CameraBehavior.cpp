// Camera behaviours: the views they aim at, the framing values and springs read from the game
// configuration, and the fixed-view behaviour that frames every player from above.
#include "game/cameras/CameraBehavior.h"

#include "Scene/Actor.h"
#include "animation/CameraAnimationMaster.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "game/common/GameConfig.h"
#include "game/cameras/CameraLimit.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Fighter.h"
#include "game/characters/Shooter.h"
#include "game/common/SceneActor.h"
#include "math/ScalarRoutines.h"

#include <cmath>

namespace vossik {

namespace {

const VECTOR3 kWorldUp(0.0f, 1.0f, 0.0f);

ACTOR* Resolve(const SAFEID& id)
{
    return SceneActor(id);
}

} // namespace

CAMERASTATE CAMERASTATE::Lerp(const CAMERASTATE& a, const CAMERASTATE& b, float t)
{
    CAMERASTATE r;
    r.target = VECTOR3::Lerp(a.target, b.target, t);
    r.up = VECTOR3::Lerp(a.up, b.up, t);
    r.eye = VECTOR3::Lerp(a.eye, b.eye, t);
    return r;
}

CAMERAPARAMS CAMERAPARAMS::FromConfig(const GAMECONFIGMASTER* config)
{
    CAMERAPARAMS p;
    if (!config)
        return p;
    p.lookAt = config->GetCameraLookAt();
    p.distance = config->GetCameraDistance();
    p.maxDistanceFactor = config->GetMaxDistanceFactor();
    p.influenceRadius = config->GetInfluenceRadius();
    p.influenceHeight = config->GetInfluenceHeigh();
    p.pitch = config->GetCameraPitch();
    p.yaw = config->GetCameraYaw();
    p.minFocusRadius = config->GetMinFocusRadius();
    return p;
}

CAMERASPRINGS CAMERASPRINGS::FromConfig(const GAMECONFIGMASTER* config)
{
    CAMERASPRINGS s;
    if (!config)
        return s;
    s.posSpring = config->GetPosSpring();
    s.posDamping = config->GetPosDamping();
    s.posTolerance = config->GetPosTolerance();
    s.targetSpring = config->GetTargetSpring();
    s.targetDamping = config->GetTargetDamping();
    s.targetTolerance = config->GetTargetTolerance();
    return s;
}

VECTOR3 CameraSpringStep(const VECTOR3& prev, const VECTOR3& current, const VECTOR3& goal, float dt, float spring,
                         float damping, float tolerance)
{
    // A spring along the line from the goal: it pulls the distance toward the tolerance, damped by how
    // fast the last frame moved along that line. Within a thousandth of a unit the goal is reached.
    const VECTOR3 offset = current - goal;
    const float d = offset.Length();
    if (d <= 0.001f)
        return goal;
    const VECTOR3 u = offset * (1.0f / d);
    const float w = dt * (damping * dt * VECTOR3::Dot(u, prev - goal) + spring * (tolerance - d));
    return current + u * w;
}

void CameraParamsBlend(CAMERAPARAMS& value, const CAMERAPARAMS& source, float weight)
{
    const auto blend = [weight](float& v, float s) { v = v + weight * (s - v); };
    blend(value.lookAt.x, source.lookAt.x);
    blend(value.lookAt.y, source.lookAt.y);
    blend(value.lookAt.z, source.lookAt.z);
    blend(value.distance, source.distance);
    blend(value.influenceRadius, source.influenceRadius);
    blend(value.influenceHeight, source.influenceHeight);
    blend(value.pitch, source.pitch);
    blend(value.yaw, source.yaw);
    blend(value.minFocusRadius, source.minFocusRadius);
}

// ---- FIXEDVIEW ----------------------------------------------------------------------------------

CCBFixedView* CCBFixedView::GetInstance()
{
    static CCBFixedView instance;
    return &instance;
}

float CCBFixedView::FramingDistance(float r2, float fovDegrees, float distance, float maxDistanceFactor)
{
    // Far enough back that the framed radius fits the field of view; never nearer than the configured
    // distance nor farther than its maximum factor.
    const float h = fovDegrees * 0.5f * kDegToRad;
    float d = std::sqrt(r2) * (std::tan(h) + 1.0f) / (h * 1.4142135f);
    // A field of 0 gives no number: the configured distance then.
    if (!(d >= distance))
        d = distance;
    if (d > distance * maxDistanceFactor)
        d = distance * maxDistanceFactor;
    return d;
}

int32_t CCBFixedView::Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                             SHOOTERCAMERA& camera, float, const CAMERAPARAMS& params)
{
    if (targets.empty()) {
        out = previous;
        return kCameraSmooth;
    }
    // 1-3. The corners of the first target's look point and of every human-driven one's.
    const VECTOR3 p0 = targets[0]->LocalToWorld(params.lookAt);
    VECTOR3 lo = p0, hi = p0;
    std::vector<VECTOR3> kept;
    for (size_t i = 1; i < targets.size(); ++i) {
        ACTOR* t = targets[i];
        if (t->GetActorFlags() & kActorFlagAIControlled)
            continue;
        VECTOR3 p = t->LocalToWorld(params.lookAt);
        if (const auto* s = dynamic_cast<const SHOOTER*>(t))
            p += s->cameraLookOffset;
        kept.push_back(p);
        lo = VECTOR3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = VECTOR3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    const VECTOR3 centre = (lo + hi) * 0.5f;
    // 4. Each kept point one unit further out from the centre.
    float r2 = 0.0f;
    for (const VECTOR3& p : kept) {
        const VECTOR3 out1 = p + (p - centre).GetNormalized();
        r2 = std::fmax(r2, VECTOR3::DistanceSquared(out1, centre));
    }
    // 5, 6. Distance and eye.
    const float distance = FramingDistance(r2, camera.GetFov(), params.distance, params.maxDistanceFactor);
    const float pitch = params.pitch * kDegToRad;
    const float yaw = params.yaw * kDegToRad;
    VECTOR3 target = centre;
    // Pitch is the eye's angle from straight above the centre, yaw its turn about the vertical.
    VECTOR3 eye = centre + VECTOR3(std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw)) *
                               distance;
    // 7. The area correction, measured with the camera placed at this view.
    if (camera.area) {
        const VECTOR3 savedPos = camera.position;
        const QUATERNION savedRot = camera.rotation;
        CAMERASTATE placed;
        placed.target = target;
        placed.eye = eye;
        camera.ApplyState(placed);
        const VECTOR3 correction = camera.AreaCorrection();
        if (correction != VECTOR3()) {
            eye += correction;
            target += correction;
        }
        camera.SetPos(savedPos);
        camera.SetAng(savedRot);
    }
    // 8. The view, then the limit walls.
    out.target = target;
    out.up = kWorldUp;
    out.eye = eye;
    CAMERALIMIT::ApplyAll(out, camera.activeOverride);
    return kCameraSmooth;
}

// ---- CENTEREDSHOOTER ----------------------------------------------------------------------------

CCBCenteredShooter* CCBCenteredShooter::GetInstance()
{
    static CCBCenteredShooter instance;
    return &instance;
}

int32_t CCBCenteredShooter::Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                                   SHOOTERCAMERA&, float, const CAMERAPARAMS&)
{
    if (targets.empty()) {
        out = previous;
        return kCameraSmooth;
    }
    ACTOR* shooter = targets[0];
    // 1. The fighter's look keys, else these.
    FIGHTERLOOKKEYS keys;
    keys.lookPosition = VECTOR3(0.0f, 1.6f, 0.0f);
    keys.lookHeadingRange = VECTOR2(30.0f, 85.0f);
    if (const auto* fighter = dynamic_cast<const FIGHTER*>(shooter); fighter && fighter->hasLookKeys)
        keys = fighter->lookKeys;
    // 2. What it aims at.
    const auto* s = dynamic_cast<const SHOOTER*>(shooter);
    const ACTOR* locked = s ? Resolve(s->lockedTarget) : nullptr;
    const VECTOR3 aim = locked ? locked->position : shooter->position + shooter->GetForwardVector() * 20.0f;
    // 3, 4.
    VECTOR3 v = aim - shooter->position;
    float length = v.Length();
    if (length > 0.001f)
        v = v * (1.0f / length);
    const VECTOR2 range = keys.lookDistanceRange;
    ClampFloat(length, range.x, range.y);
    // An empty range gives no fraction: the far end of the heading range.
    const float span = range.y - range.x;
    const float fraction = span > 0.0f ? length / span : 0.0f;
    const float angle = keys.lookHeadingRange.y + (keys.lookHeadingRange.x - keys.lookHeadingRange.y) * fraction;
    float distance = range.x + length;
    ClampFloat(distance, keys.cameraDistanceLimits.x, keys.cameraDistanceLimits.y);
    // 5. Turned about the vertical.
    const float a = angle * kDegToRad;
    const float c = std::cos(a), sn = std::sin(a);
    const VECTOR3 turned(v.x * c - v.z * sn, v.y, v.x * sn + v.z * c);
    // 6. Eye behind the look point at the distance found, raised by the look-over height.
    out.target = shooter->LocalToWorld(keys.lookPosition);
    out.up = kWorldUp;
    out.eye = out.target + VECTOR3(0.0f, keys.lookOverHeight, 0.0f) - turned * distance;
    return kCameraSmooth;
}

// ---- FOLLOWBULLET -------------------------------------------------------------------------------

CCBFollowAmmo* CCBFollowAmmo::GetInstance()
{
    static CCBFollowAmmo instance;
    return &instance;
}

// Rides beside and above the followed projectile, looking at the locked target (1.4 units up)
// or straight ahead along the shot. With no projectile left the view holds and the camera is told
// to jump, not blend.
int32_t CCBFollowAmmo::Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                              SHOOTERCAMERA&, float, const CAMERAPARAMS&)
{
    const auto* shooter = targets.empty() ? nullptr : dynamic_cast<const SHOOTER*>(targets[0]);
    const ACTOR* projectile = shooter ? Resolve(shooter->GetFollowedAmmo()) : nullptr;
    if (!projectile) {
        out = previous;
        return kCameraJump;
    }
    const VECTOR3 f = projectile->rotation.GetForward().GetNormalized();
    const VECTOR3 side = VECTOR3::Cross(kWorldUp, f).GetNormalized();
    const ACTOR* locked = Resolve(shooter->lockedTarget);
    out.eye = projectile->position + side * 0.3f + VECTOR3(0.0f, 0.7f, 0.0f);
    out.target = locked ? locked->position + VECTOR3(0.0f, 1.4f, 0.0f) : projectile->position + f;
    out.up = kWorldUp;
    return kCameraJump;
}

// ---- ATTACHED -----------------------------------------------------------------------------------

CCBAttached* CCBAttached::GetInstance()
{
    static CCBAttached instance;
    return &instance;
}

int32_t CCBAttached::Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>&,
                            SHOOTERCAMERA& camera, float, const CAMERAPARAMS&)
{
    ACTOR* actor = Resolve(camera.attachedActor);
    if (!actor) {
        // Copied first: the detach snaps, which rewrites the camera's views.
        const CAMERASTATE kept = previous;
        camera.DetachCamera();
        out = kept;
        return kCameraJump;
    }
    if (g_Kernel)
        actor->Tick(g_Kernel->gameStep, g_Kernel->gameTime);
    out.eye = actor->position;
    out.target = actor->position + actor->GetForwardVector() * 20.0f;
    out.up = actor->GetUpVector();
    return kCameraJump;
}

// ---- BEHAVIORMASTER -----------------------------------------------------------------------------

CCBBehaviorMaster* CCBBehaviorMaster::GetInstance()
{
    static CCBBehaviorMaster instance;
    return &instance;
}

// A scripted camera slot, in the frame of the first target (world space without one): a fixed
// view, a turn round the look-at point at the slot's start angle and speed (degrees), or a pan
// to a second slot over the slot's time.
int32_t CCBBehaviorMaster::Update(CAMERASTATE& out, const CAMERASTATE&, const std::vector<ACTOR*>& targets,
                                  SHOOTERCAMERA& camera, float, const CAMERAPARAMS&)
{
    const CAMERAANIMATIONMASTER* animation = camera.animation;
    const int32_t index = camera.animationSlot;
    if (!animation || index < 0 || index >= CAMERAANIMATIONMASTER::kMaxSlots)
        return CAMERASLOT::kKeepPrevious;
    const ACTOR* first = targets.empty() ? nullptr : targets[0];
    const auto world = [first](const VECTOR3& p) { return first ? first->LocalToWorld(p) : p; };
    const CAMERASLOT& slot = animation->GetSlot(index);
    switch (slot.type) {
    case CAMERASLOT::kSetPosition:
        out.eye = world(slot.pos);
        out.target = world(slot.lookAt);
        out.up = kWorldUp;
        break;
    case CAMERASLOT::kRotateAround: {
        VECTOR3 d = slot.pos - slot.lookAt;
        const float n = d.Length();
        if (n > 0.0f)
            d = d * (1.0f / n);
        const float w = (camera.slotTime * slot.values.y + slot.values.x) * kDegToRad;
        const float c = std::cos(w), s = std::sin(w);
        const VECTOR3 turned(d.x * c + d.z * s, d.y, d.z * c - d.x * s);
        out.target = world(slot.lookAt);
        out.eye = out.target + turned * n;
        out.up = kWorldUp;
        break;
    }
    case CAMERASLOT::kPanToSlot: {
        // A pan time of 0 or less (or none) is already over.
        float t = 1.0f;
        if (slot.values.x > 0.0f) {
            t = camera.slotTime / slot.values.x;
            ClampFloat(t, 0.0f, 1.0f);
        }
        const CAMERASLOT& other = animation->GetSlot(slot.secondSlot);
        out.target = VECTOR3::Lerp(world(slot.lookAt), world(other.lookAt), t);
        out.eye = VECTOR3::Lerp(world(slot.pos), world(other.pos), t);
        out.up = kWorldUp;
        break;
    }
    default: // NONE: the view stays as it was
        break;
    }
    return slot.interpolate;
}

} // namespace vossik
