#pragma once
#include "Scene/Actor.h"
#include "collision/physics/PhysicFieldObject.h"
#include "core/objects/AttInfo.h"

namespace vossik {

// A force field placed in a level: full strength up to InsideRadius, falling linearly (times
// the actor's opacity) to nothing at OutsideRadius. The actor's scale and rotation shape the
// field into an ellipsoid. Listed with the physics manager while active, which asks it for the
// force on each dynamic body before every step. Main thread.
class PHYSICFIELD : public ACTOR, public PHYSICFIELDSOURCE {
public:
    enum TYPE : int32_t {
        kCenterAcceleration = 0, // towards the centre, times the body's mass
        kCenterForce = 1,        // towards the centre, whatever the mass
        kDirection = 2,          // along the actor's forward vector
    };
    static constexpr float kMinRadius = 0.001f;

    VSK_RUNNER_TYPE(runner::PHYSICFIELD)
    VSK_ACTOR_TYPE(ACTOR)
    // Leaves the manager's list itself: a field deleted while active would otherwise be read by
    // the next physics step.
    ~PHYSICFIELD() override;

    void OnActivate() override;
    void OnDeactivate() override;
    void OnStep() override;
    bool CopyFrom(CMDBASE* source) override;
    // Zero outside the field, at its very centre and for an unknown type.
    VECTOR3 GetForceAt(const VECTOR3& point, float mass) const override;

    virtual void SetFieldType(int32_t t) { fieldType = t; }
    virtual void SetValue(float v) { value = v; }
    // Both radii are raised to at least kMinRadius (NaN too).
    // The fall-off band is recomputed.
    virtual void SetInsideRadius(float r);
    virtual void SetOutsideRadius(float r);
    // Accepted and ignored: the flag always reads false.
    virtual void SetDisplayField(bool) {}
    virtual void SetFieldColor(RGB c) { fieldColor = c; }
    int32_t GetFieldType() const { return fieldType; }
    float GetValue() const { return value; }
    float GetInsideRadius() const { return insideRadius; }
    float GetOutsideRadius() const { return outsideRadius; }
    bool GetDisplayField() const { return false; }
    RGB GetFieldColor() const { return fieldColor; }
    bool IsListed() const { return m_listed; }

    int32_t fieldType = kCenterAcceleration;
    float value = -10.0f;
    float insideRadius = 10.0f;
    float outsideRadius = 10.0f;
    RGB fieldColor{0, 255, 0};
    float falloffWidth = 0.0f;        // outsideRadius - insideRadius
    float inverseFalloffWidth = 0.0f; // 0 while the width is not above 0
    VECTOR3 fieldDirection{0.0f, 0.0f, 1.0f}; // the actor's forward, taken on activation and each step

    static ATTINFO s_attributes[];
    static const char kTypeNames[4][kEnumNameField];

private:
    void UpdateFalloff();
    bool m_listed = false;
};

} // namespace vossik
