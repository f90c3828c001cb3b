#pragma once
// The animation state of one track of a playing keyframed effect: the animated object's handle,
// the track's own position, rotation, scale and opacity, and the interpolations its commands
// started. Every step writes all four values into the object through its behaviour interface,
// so actors, user-interface controls and placed copies animate alike. Main thread only.
#include "core/objects/AttInterpolation.h"
#include "core/objects/SafeId.h"
#include "fx/keys/KeyTween.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

class BEHAVIOR2OBJECT;
class CMDBASE;

// The object a handle names, looked up at each call, and its behaviour part: the part (a cast
// through the mixed-in interface, which compares type names: a large share of a playing effect's
// work) is worked out again only when the handle, the object it leads to or that object's kind
// differs from the last call's.
class BEHAVIORLOOKUP {
public:
    // The object, or null when the handle names none (behavior then null too).
    CMDBASE* Find(const SAFEID& object, BEHAVIOR2OBJECT** behavior);

private:
    SAFEID m_id;
    const void* m_object = nullptr; // only compared, never used
    int32_t m_type = 0;
    BEHAVIOR2OBJECT* m_behavior = nullptr;
};

class KEYTRACKSTATE {
public:
    KEYTRACKSTATE(const SAFEID& object, const VECTOR3& position, const QUATERNION& rotation, const VECTOR3& scale,
                  float opacity);
    ~KEYTRACKSTATE();
    KEYTRACKSTATE(const KEYTRACKSTATE&) = delete;
    KEYTRACKSTATE& operator=(const KEYTRACKSTATE&) = delete;

    // Steps the running tweens and writes scale, opacity, position and rotation; nothing while
    // the object is gone (the record and its tweens stay). A finished tween is dropped here.
    void Step(float dt);
    // Each start replaces the running tween of its kind and advances the new one by `elapsed`
    // (the time since the command's key); nothing more while the object is gone.
    // A fade of no length sets the target at once.
    void StartFade(float duration, float target, float elapsed);
    // From the current scale to the target (times the object's scale when relative).
    void StartScale(const VECTOR3& target, float duration, bool relative, float elapsed);
    // Linear or smooth, to the target (added to the position when relative). Without a duration
    // the target is set at once; an instant relative move shifts the object for this frame only.
    void StartMove(const VECTOR3& target, float duration, bool relative, bool lineal, float elapsed);
    // Angles are (yaw, pitch, roll) in degrees, each interpolated on its own (no shorter way round);
    // without a duration they are set at once.
    void StartRotate(float duration, const VECTOR3& angles, float elapsed);

    // The object's behaviour part; null when the object is gone or has none.
    static BEHAVIOR2OBJECT* Behavior(const SAFEID& object);
    // False when the object is gone; `behavior` gets its behaviour part, or null when it has none.
    static bool Resolve(const SAFEID& object, BEHAVIOR2OBJECT** behavior);

    bool HasScaleTween() const { return m_scaleTween != nullptr; }
    bool HasRotationTween() const { return m_rotationTween != nullptr; }
    bool HasOpacityTween() const { return m_opacityTween != nullptr; }
    bool HasMove() const { return m_smoothMove != nullptr || m_linearMove != nullptr; }

    SAFEID object;
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale;
    float opacity = 1.0f;

private:
    BEHAVIORLOOKUP m_lookup; // of object
    std::unique_ptr<LINEARTWEEN3> m_scaleTween;
    std::unique_ptr<LINEARTWEEN3> m_rotationTween; // Euler angles
    std::unique_ptr<CLinealInterpolate<float>> m_opacityTween;
    std::unique_ptr<SMOOTHMOVE> m_smoothMove;
    std::unique_ptr<LINEARTWEEN3> m_linearMove;
};

} // namespace vossik
