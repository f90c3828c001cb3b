// The animation state of one track of a playing keyframed effect: the object it moves and the
// tweens its commands started.
#include "fx/keys/KeyTrackState.h"

#include "Resources/system/Behavior2Object.h"
#include "core/objects/CmdBase.h"
#include "math/Matrix4.h"

namespace vossik {

namespace {

// Axis-by-axis product.
VECTOR3 Mul(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }

// The weight t is not clamped here; the tween that calls this has to keep it within 0 to 1.
float LerpFloat(float a, float b, float t) { return a + (b - a) * t; }

// A rotation from yaw, pitch and roll.
QUATERNION FromAngles(const VECTOR3& a) { return QUATERNION::FromAngles(a.x, a.y, a.z); }

} // namespace

// Remembers the last cast so that a track stepped every frame does not repeat the dynamic_cast.
// The id itself is still resolved on each call, so an object that has gone is noticed at once and
// its remembered pointer is never handed out.
CMDBASE* BEHAVIORLOOKUP::Find(const SAFEID& object, BEHAVIOR2OBJECT** behavior)
{
    CMDBASE* target = object.IsSet() ? GetObjectFromSafeId(object) : nullptr;
    if (!target) {
        *behavior = nullptr;
        return nullptr;
    }
    const int32_t type = target->GetTypeId();
    // The pointer alone is not enough, since a new object can be created at the address of a
    // deleted one; the id and type must match too before the remembered cast is reused.
    if (target != m_object || !(object == m_id) || type != m_type) {
        m_id = object;
        m_object = target;
        m_type = type;
        m_behavior = dynamic_cast<BEHAVIOR2OBJECT*>(target);
    }
    *behavior = m_behavior;
    return target;
}

KEYTRACKSTATE::KEYTRACKSTATE(const SAFEID& object_, const VECTOR3& position_, const QUATERNION& rotation_,
                             const VECTOR3& scale_, float opacity_)
    : object(object_), position(position_), rotation(rotation_), scale(scale_), opacity(opacity_)
{
}

KEYTRACKSTATE::~KEYTRACKSTATE() = default;

// The result and the out pointer answer different questions: true with a null behavior means the
// object exists but cannot be moved, scaled or faded through this interface.
bool KEYTRACKSTATE::Resolve(const SAFEID& id, BEHAVIOR2OBJECT** behavior)
{
    CMDBASE* target = id.IsSet() ? GetObjectFromSafeId(id) : nullptr;
    *behavior = dynamic_cast<BEHAVIOR2OBJECT*>(target);
    return target != nullptr;
}

BEHAVIOR2OBJECT* KEYTRACKSTATE::Behavior(const SAFEID& id)
{
    BEHAVIOR2OBJECT* behavior = nullptr;
    Resolve(id, &behavior);
    return behavior;
}

// A smooth move wins over a linear one.
void KEYTRACKSTATE::Step(float dt)
{
    BEHAVIOR2OBJECT* target = nullptr;
    // While the object cannot be found, no tween advances and the stored values stay as they are.
    if (!m_lookup.Find(object, &target))
        return;
    if (m_scaleTween) {
        const bool running = m_scaleTween->Step(dt);
        // The value is read before a finished tween is dropped, so the last one remains in scale
        // and is written on later steps too. The writes below happen with or without a tween, and
        // they replace whatever else changed the object's scale, opacity, position or rotation in
        // between.
        scale = m_scaleTween->GetValue();
        if (!running)
            m_scaleTween.reset();
    }
    if (target)
        target->SetBehaviorScale(scale);

    if (m_opacityTween) {
        const bool running = m_opacityTween->Step(dt, LerpFloat);
        // Once the fade is no longer active its end value is taken directly, so the opacity lands
        // exactly on the target.
        opacity = m_opacityTween->active ? m_opacityTween->value : m_opacityTween->to;
        if (!running)
            m_opacityTween.reset();
    }
    if (target)
        target->SetBehaviorOpacity(opacity);

    if (m_smoothMove) {
        const bool running = m_smoothMove->Step(dt);
        position = m_smoothMove->Current();
        if (!running)
            m_smoothMove.reset();
    } else if (m_linearMove) {
        const bool running = m_linearMove->Step(dt);
        position = m_linearMove->GetValue();
        if (!running)
            m_linearMove.reset();
    }
    if (target)
        target->SetBehaviorPosition(position);

    if (m_rotationTween) {
        const bool running = m_rotationTween->Step(dt);
        // The tween blends yaw, pitch and roll as plain numbers and the quaternion is rebuilt from
        // them each step, so the path follows the angles given and not the shortest turn.
        rotation = FromAngles(m_rotationTween->GetValue());
        if (!running)
            m_rotationTween.reset();
    }
    if (target)
        target->SetBehaviorRotation(rotation);
}

// The tween starts from the stored scale, but a relative target is multiplied by the scale the
// object reports. With an object scale of 2 on each axis and a target of 3, it ends at 6. The old
// tween is dropped even if the object is then not found.
void KEYTRACKSTATE::StartScale(const VECTOR3& target, float duration, bool relative, float elapsed)
{
    m_scaleTween.reset();
    BEHAVIOR2OBJECT* behavior = nullptr;
    if (!m_lookup.Find(object, &behavior))
        return;
    const VECTOR3 own = behavior ? behavior->GetBehaviorScale() : VECTOR3();
    const VECTOR3 to = relative ? Mul(target, own) : target;
    m_scaleTween = std::make_unique<LINEARTWEEN3>();
    m_scaleTween->Start(scale, to, duration);
    // The time already elapsed since the start is stepped in at once, so a tween begun partway
    // through a frame does not lag. If this finishes it, the tween is dropped at the next Step.
    m_scaleTween->Step(elapsed);
    scale = m_scaleTween->GetValue();
    if (behavior)
        behavior->SetBehaviorScale(scale);
}

void KEYTRACKSTATE::StartFade(float duration, float target, float elapsed)
{
    m_opacityTween.reset();
    BEHAVIOR2OBJECT* behavior = nullptr;
    if (!m_lookup.Find(object, &behavior))
        return;
    m_opacityTween = std::make_unique<CLinealInterpolate<float>>();
    m_opacityTween->Start(opacity, target, duration);
    // A fade that Start leaves inactive is not stepped; the opacity takes the target directly
    // below.
    if (m_opacityTween->active)
        m_opacityTween->Step(elapsed, LerpFloat);
    opacity = m_opacityTween->active ? m_opacityTween->value : target;
    if (behavior)
        behavior->SetBehaviorOpacity(opacity);
}

void KEYTRACKSTATE::StartRotate(float duration, const VECTOR3& angles, float elapsed)
{
    m_rotationTween.reset();
    BEHAVIOR2OBJECT* behavior = nullptr;
    if (!m_lookup.Find(object, &behavior))
        return;
    // Without a positive duration no tween is made and the rotation jumps to the given angles.
    // Otherwise the stored rotation is first turned into angles, because the tween works on those.
    if (duration > 0.0f) {
        const YAWPITCHROLL from = rotation.GetAngles();
        m_rotationTween = std::make_unique<LINEARTWEEN3>();
        m_rotationTween->Start(VECTOR3(from.yaw, from.pitch, from.roll), angles, duration);
        m_rotationTween->Step(elapsed);
        rotation = FromAngles(m_rotationTween->GetValue());
    } else {
        rotation = FromAngles(angles);
    }
    if (behavior)
        behavior->SetBehaviorRotation(rotation);
}

// Clears both kinds of move first, so at most one is left to run. A timed relative move is
// measured from the stored position: from (10, 0, 0) with a target of (5, 0, 0) it ends at (15, 0,
// 0).
void KEYTRACKSTATE::StartMove(const VECTOR3& target, float duration, bool relative, bool lineal, float elapsed)
{
    m_smoothMove.reset();
    m_linearMove.reset();
    BEHAVIOR2OBJECT* behavior = nullptr;
    if (!m_lookup.Find(object, &behavior))
        return;
    if (duration > 0.0f) {
        const VECTOR3 to = relative ? target + position : target;
        if (lineal) {
            m_linearMove = std::make_unique<LINEARTWEEN3>();
            m_linearMove->Start(position, to, duration);
            m_linearMove->Step(elapsed);
            position = m_linearMove->GetValue();
        } else {
            m_smoothMove = std::make_unique<SMOOTHMOVE>();
            m_smoothMove->Start(position, to, duration);
            m_smoothMove->Step(elapsed);
            position = m_smoothMove->Current();
        }
        if (behavior)
            behavior->SetBehaviorPosition(position);
        return;
    }
    if (!relative) {
        position = target;
        if (behavior)
            behavior->SetBehaviorPosition(position);
        return;
    }
    // An instant relative move shifts the object for this frame only: the stored position stays
    // and the next step writes it back.
    if (!behavior)
        return;
    // The offset is scaled by the object and turned by the stored and the object's rotations.
    const VECTOR3 offset = Mul(target, behavior->GetBehaviorScale());
    // For example, a target of (1, 0, 0) on an object scaled by 2 gives an offset of (2, 0, 0),
    // which the combined rotation then turns.
    MATRIX4 stored;
    MATRIX4 own;
    MATRIX4 both;
    rotation.GetMatrix(stored);
    behavior->GetBehaviorRotation().GetMatrix(own);
    MATRIX4::Multiply(stored, own, both);
    MATRIX4 turn;
    turn.FromQuaternion(QUATERNION::FromMatrix(both));
    VECTOR3 moved;
    TransformPoint(moved, offset, turn);
    // The shift is added to the position the object reports, and the stored position is left
    // alone, so a timed move started later begins from the unshifted place.
    behavior->SetBehaviorPosition(behavior->GetBehaviorPosition() + moved);
}

} // namespace vossik
