// The actor's step: movement by Behavior (free, attached to an actor, a bone or the camera, or
// along a path), then the per-frame services every actor has. An attached actor ticks its
// target first; the target's stamp check keeps every actor to one step per frame.
#include "Scene/Actor.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/RunnerRegistry.h"
#include "math/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

constexpr float kTiny = 0.000001f;

bool IsZero(const VECTOR3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
VECTOR3 Mul(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }
VECTOR3 Normalized(const VECTOR3& v)
{
    const float n = v.Length();
    return n > 0.0f ? v * (1.0f / n) : VECTOR3();
}
const char* NameOf(const ACTOR* actor) { return actor->GetName() ? actor->GetName() : ""; }

// The live path resource behind an id, or null.
PATHRESOURCE* PathOf(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? dynamic_cast<PATHRESOURCE*>(registry->GetResourceById(id)) : nullptr;
}

} // namespace

void ACTOR::OnStep()
{
    const float dt = lastStep;
    switch (behavior) {
    case BEHAVIOR_LINEAL: StepLineal(dt); break;
    case BEHAVIOR_STATIC: break;
    case BEHAVIOR_ATTACHED:
    case BEHAVIOR_BONEATTACHED: {
        // A target that is gone takes the follower with it.
        ACTOR* target = scene ? scene->GetActor(attachTarget) : nullptr;
        if (!target) {
            if (scene)
                scene->RemoveActor(this);
            return;
        }
        if (behavior == BEHAVIOR_ATTACHED)
            StepAttached(dt);
        else
            StepBoneAttached(dt);
        break;
    }
    case BEHAVIOR_CAMERAATTACHED: StepCameraAttached(); break;
    case BEHAVIOR_PATH: UpdatePath(); break;
    default:
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior Actor:%s", 546, "Scene\\Actor",
                           NameOf(this));
        break;
    }
    SyncPhysics();
    StepFades(dt);
    UpdateBehaviors(this, dt);
    BindTracks();
    if (boxPending && boundingBoxMode == BOXMODE_DETECTINGAME) {
        boxPending = false;
        ComputeBoundingBox();
    }
}

bool ACTOR::IsAttachedBehavior() const { return behavior == BEHAVIOR_ATTACHED || behavior == BEHAVIOR_BONEATTACHED; }

// Attached actors keep their placement relative to the target: the attach values are set
// instead of the world ones.
void ACTOR::SetBehaviorPosition(const VECTOR3& p)
{
    if (IsAttachedBehavior())
        SetAttachPos(p);
    else
        SetPos(p);
}

void ACTOR::SetBehaviorRotation(const QUATERNION& r)
{
    if (IsAttachedBehavior())
        SetAttachAng(r);
    else
        SetAng(r);
}

void ACTOR::SetBehaviorScale(const VECTOR3& s)
{
    if (IsAttachedBehavior())
        SetAttachScale(s);
    else
        SetScale(s);
}

// Free movement: the velocity (in the actor's frame when relative) moves it, the acceleration
// changes the velocity; likewise for the angular velocity and acceleration.
void ACTOR::StepLineal(float dt)
{
    VECTOR3 v = velocity;
    if (GetVelRelative())
        v = RotatePoint(v, rotation);
    SetPos(position + v * dt);
    velocity += acceleration * dt;
    if (!IsZero(angVel)) {
        rotation.PreMultiply(QUATERNION::FromAngles(angVel.x * dt, angVel.y * dt, angVel.z * dt));
        SetAng(rotation);
    }
    angVel += angAcceleration * dt;
}

// Follows the target, stepped first. The option bits pick what is taken from it: 0x01 position
// (the attach offset in its frame), 0x04 scale, 0x10 opacity, 0x08 z-sort, 0x02 rotation (with
// the attach rotation on top), and 0x20 lets the target react after the child stepped. The
// angular velocity turns the attach rotation.
void ACTOR::StepAttached(float dt)
{
    ACTOR* target = scene->GetActor(attachTarget);
    if (!target->IsActive())
        return;
    target->Tick(dt, currentStamp);
    const int32_t options = attachOptions;
    if (options & 0x01)
        SetPos(target->LocalToWorld(attachPos));
    if (options & 0x04)
        SetScale(Mul(attachScale, target->GetScale()));
    if (options & 0x10)
        SetOpacity(target->GetOpacity() * attachOpacity);
    if (options & 0x08)
        SetZSort(int32_t(uint32_t(target->GetZSort()) + uint32_t(attachZSort))); // wraps, never overflows
    if (options & 0x02)
        SetAng(attachAng.w == 1.0f ? target->GetRotation() : QUATERNION::Multiply(attachAng, target->GetRotation()));
    if (!IsZero(angVel))
        attachAng.PreMultiply(QUATERNION::FromAngles(angVel.x * dt, angVel.y * dt, angVel.z * dt));
    angVel += angAcceleration * dt;
    if (options & 0x20)
        target->OnAttachedChildStep(this);
}

// Like StepAttached, but following a bone tag of the target's animated model: position, rotation
// and scale come from the bone's world transform with the attach offsets applied.
void ACTOR::StepBoneAttached(float dt)
{
    ACTOR* target = scene->GetActor(attachTarget);
    if (!target->IsActive()) {
        // Looked up again once the target is back.
        delete boneTag;
        boneTag = nullptr;
        return;
    }
    target->Tick(dt, currentStamp);
    if (!boneTag && !GetAttachedBone())
        return;
    const VECTOR3 boneScale = boneTag->GetWorldScale();
    const QUATERNION boneRotation = boneTag->GetWorldRotation();
    if (attachOptions & 0x01)
        SetPos(boneTag->GetWorldPosition() + RotatePoint(Mul(attachPos, boneScale), boneRotation));
    QUATERNION r = boneRotation;
    if (attachAng.w != 1.0f)
        r = QUATERNION::Multiply(attachAng, boneRotation);
    if (!IsZero(angVel))
        attachAng.PreMultiply(QUATERNION::FromAngles(angVel.x * dt, angVel.y * dt, angVel.z * dt));
    angVel += angAcceleration * dt;
    if (attachOptions & 0x02)
        SetAng(r);
    if (attachOptions & 0x04)
        SetScale(Mul(attachScale, boneScale));
}

// Keeps the attach offset in front of the active camera, turned with it.
void ACTOR::StepCameraAttached()
{
    auto* camera = dynamic_cast<ACTOR*>(g_Renderer ? g_Renderer->GetActiveCamera() : nullptr);
    if (!camera)
        return;
    camera->Tick(lastStep, currentStamp);
    SetPos(camera->GetPos() + RotatePoint(attachPos, camera->GetRotation()));
    SetAng(QUATERNION::Multiply(camera->GetRotation(), attachAng));
}

bool ACTOR::GetAttachedBone()
{
    if (behavior != BEHAVIOR_BONEATTACHED || attachBone.Empty())
        return false;
    ACTOR* target = scene ? scene->GetActor(attachTarget) : nullptr;
    if (!target)
        return false;
    const int32_t slot = attachBoneResId;
    RESOURCE* copy = target->GetResourceInSlot(slot);
    auto* model = dynamic_cast<ATTACHABLERESOURCE*>(copy);
    if (!model || !IsKindOf(model->GetTypeId(), runner::ANIMATEDMODELRESOURCE.id)) {
        ERRORLOG::LogError("%s> Actor:%s Resource[%d]:%s does not support tags", "ACTOR::GetAttachedBone",
                           NameOf(target), slot, target->GetResources(slot).CStr());
        return false;
    }
    delete boneTag;
    boneTag = model->GetTag(attachBone.CStr());
    if (!boneTag) {
        ERRORLOG::LogError("%s> Actor:%s Resource[%d]:%s could not find bone:%s", "ACTOR::GetAttachedBone",
                           NameOf(target), slot, target->GetResources(slot).CStr(), attachBone.CStr());
        return false;
    }
    return true;
}

// Fades ----------------------------------------------------------------------------------------------

void ACTOR::Fade(float from, float to, float seconds)
{
    SetOpacity(from);
    fadeTarget = to;
    fadeTimeLeft = seconds > 0.0f ? seconds : 0.0f;
}

// Starts an animation speed fade; without a duration the target speed is set on the next step.
void ACTOR::FadeAnimSpeed(float from, float to, float seconds)
{
    animSpeedFade.from = from;
    animSpeedFade.to = to;
    animSpeedFade.duration = seconds;
    animSpeedFade.time = 0.0f;
    animSpeedFade.value = from;
    animSpeedFade.hasDuration = seconds > 0.0f;
    animSpeedFade.running = true;
}

// Advances the animation speed fade linearly, and the opacity fade.
void ACTOR::StepFades(float dt)
{
    if (animSpeedFade.running) {
        ANIMSPEEDFADE& f = animSpeedFade;
        if (f.hasDuration) {
            f.time = std::min(f.time + dt, f.duration);
            f.value = f.time >= f.duration ? f.to : f.from + (f.to - f.from) * f.time / f.duration;
            f.running = f.time < f.duration;
            SetAnimSpeed(f.value);
        } else {
            f.value = f.to;
            f.running = false;
            SetAnimSpeed(f.to);
        }
    }
    if (fadeTimeLeft > 0.0f) {
        // Each step covers its share of what is left, so the fade lands on time.
        const float o = std::clamp(opacity + (fadeTarget - opacity) * dt / fadeTimeLeft, 0.0f, 1.0f);
        SetOpacity(o);
        fadeTimeLeft -= dt;
    }
}

// Paths ------------------------------------------------------------------------------------------------

// Switches to another path by name: the old copy is released, a new copy acquired and placed at
// the actor's parent (relative paths) or the origin.
void ACTOR::SetPathName(const LITESTRING& text)
{
    if (std::strcmp(text.CStr(), pathName.CStr()) == 0)
        return;
    pathName.Assign(text.CStr());
    if (PATHRESOURCE* old = PathOf(pathResource))
        old->Release();
    pathResource.Reset();
    PATHMASTER* path = text.Empty() ? nullptr : FindPath(text.CStr());
    RESOURCE* copy = path ? path->AcquireCopy() : nullptr;
    if (!copy)
        return;
    pathResource = copy->id;
    if (GetPathRelativePos())
        BringPathToParent();
    else
        ResetPathPlacement();
}

// Only meaningful with a path: places it at the parent or back at the origin.
void ACTOR::SetPathRelativePos(bool on)
{
    if (!PathOf(pathResource) || pathName.Empty())
        return;
    SetFlag(ACTORFLAG_PATHRELATIVEPOS, on);
    if (on)
        BringPathToParent();
    else
        ResetPathPlacement();
}

// The path back at the origin, unrotated and unscaled; its geometry is marked changed.
void ACTOR::ResetPathPlacement()
{
    PATHRESOURCE* path = PathOf(pathResource);
    if (!path)
        return;
    path->SetPosition(VECTOR3());
    path->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    path->SetRotation(QUATERNION());
    relativeParentPos = VECTOR3();
    relativeParentRotation = QUATERNION();
    if (auto* master = dynamic_cast<PATHMASTER*>(path->master))
        master->geometryChanged = true;
}

// Moves the path to the attach target's position and rotation (or the origin without one); the
// geometry is only marked changed when they moved.
void ACTOR::BringPathToParent()
{
    PATHRESOURCE* path = PathOf(pathResource);
    if (!path)
        return;
    ACTOR* parent = scene ? scene->GetActor(attachTarget) : nullptr;
    const VECTOR3 p = parent ? parent->GetPos() : VECTOR3();
    const QUATERNION r = parent ? parent->GetRotation() : QUATERNION();
    if (p == relativeParentPos && r == relativeParentRotation)
        return;
    relativeParentPos = p;
    relativeParentRotation = r;
    path->SetPosition(p);
    path->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    path->SetRotation(r);
    if (auto* master = dynamic_cast<PATHMASTER*>(path->master))
        master->geometryChanged = true;
}

// Moves the actor along its path each step:
//   1. a path carried by an actor is refused; a relative path follows the actor's start;
//   2. the position along the path advances by the speed over the path's length (looping or
//      stopping at its end), running the scripts of the points passed;
//   3. by the path behaviour: the actor placed on the path facing along it, or only turned to it;
//   4. with the linear option, the speed changed by the acceleration.
void ACTOR::UpdatePath()
{
    const float dt = lastStep;
    PATHRESOURCE* path = PathOf(pathResource);
    if (!path)
        return;
    // A path is never carried by an actor.
    if (path->AttachedToActor()) {
        path->SetOffsetPosition(VECTOR3());
        path->SetOffsetAngles(0.0f, 0.0f, 0.0f);
        path->SetOffsetScale(VECTOR3(1.0f, 1.0f, 1.0f));
        path->Step();
        path->ownerActor.Reset();
    }
    if (GetPathRelativePos())
        BringPathToParent();
    if (pathBehavior == 3 || behavior != BEHAVIOR_PATH)
        return;
    path->Step();
    const float speed = velocity.Length();
    previousVel = velocity;
    auto* master = static_cast<PATHMASTER*>(path->master);
    const float length = std::fabs(path->GetScale().x * master->GetTotalLength());
    if (length < 0.001f || master->PointCount() == 0)
        return;
    // 2. Advance and run the scripts of the points passed.
    previousPathPos = pathPos;
    pathPos += dt * speed / length;
    if (!GetLoop() && pathPos > 1.0f)
        pathPos = 1.0f;
    master->RunScriptsFromPoint(previousPathPos, pathPos, id);
    VECTOR3 p(2.0f, 2.0f, 2.0f), t(0.0f, 0.0f, 1.0f), n(0.0f, 1.0f, 0.0f);
    float radius = 1.0f, value = 0.0f;
    path->Evaluate(pathPos, &p, &t, &n, &radius, &value);
    if (t.Length() < kTiny) {
        t = Normalized(position - previousPos);
        if (t.Length() < kTiny)
            t = GetForwardVector();
    }
    // Behaviour 0: on the path, facing along its tangent with the path's normal as up, combined with
    // the actor's own forward/up; the rotation only changes when the actor moved and the tangent and
    // normal are not nearly parallel.
    if (pathBehavior == 0) {
        previousPos = position;
        SetPos(p);
        const VECTOR3 forward = Normalized(vectorForward);
        VECTOR3 up = Normalized(vectorUp);
        up = up - forward * VECTOR3::Dot(up, forward);
        MATRIX4 own;
        own.FromForwardUp(up, forward);
        t = Normalized(t);
        n = Normalized(n);
        n = Normalized(n - t * VECTOR3::Dot(n, t));
        if (std::fabs(VECTOR3::Dot(t, n)) < 0.99f && t.Length() > kTiny && position != previousPos) {
            MATRIX4 along, turned;
            along.FromForwardUp(n, t);
            MATRIX4::Multiply(own, along, turned);
            SetRotationMatrix(turned);
        }
        SetVel(t.Length() < kTiny ? t * speed : Normalized(velocity) * speed);
    // Behaviour 2: flowing around the path at flowRadius times the point radius, at an angle of
    // flowAngle plus the point value about the tangent.
    } else if (pathBehavior == 2) {
        t = Normalized(t);
        n = Normalized(n);
        n = Normalized(n - t * VECTOR3::Dot(n, t));
        const VECTOR3 d = RotatePoint(n, QUATERNION::FromAxisAngle(flowAngle + value, t));
        previousPos = position;
        SetPos(p + d * (flowRadius * radius));
        SetVel(Normalized(velocity) * speed);
    }
    // The speed along the path changes by the acceleration's length, slowing when its z is negative.
    if (GetAlsoLineal()) {
        const float change = acceleration.Length() * dt;
        const float s = std::max(0.0f, acceleration.z < 0.0f ? speed - change : speed + change);
        VECTOR3 v = velocity.Length() > 0.0f ? Normalized(velocity) : VECTOR3(1.0f, 0.0f, 0.0f);
        SetVel(v * s);
        if (!IsZero(angVel)) {
            rotation.PreMultiply(QUATERNION::FromAngles(angVel.x * dt, angVel.y * dt, angVel.z * dt));
            SetAng(rotation);
        }
        SetAngVel(angVel + angAcceleration * dt);
    }
}

} // namespace vossik
