#pragma once
#include "Scene/Actor.h"
#include "collision/physics/PhysicFieldObject.h"
#include "core/AttInfo.h"

namespace vossik {

// A force field around the actor: full strength inside InsideRadius, falling linearly to zero at
// OutsideRadius. On the physics manager's field list while active.
class PHYSICFIELD : public ACTOR, public PHYSICFIELDSOURCE {
public:
    enum TYPE : int32_t { kCenterAcceleration = 0, kCenterForce = 1, kDirection = 2 };

    VSK_RUNNER_TYPE(runner::PHYSICFIELD)
    VSK_ACTOR_TYPE(ACTOR)
    ~PHYSICFIELD() override;

    void SetActive(bool on) override;
    VECTOR3 GetForceAt(const VECTOR3& point, float mass) const override;

    int32_t GetType() const { return type; }
    void SetType(int32_t t) { type = t; }
    float GetValue() const { return value; }
    void SetValue(float v) { value = v; }
    float GetOutsideRadius() const { return outsideRadius; }
    void SetOutsideRadius(float r) { outsideRadius = r; }
    float GetInsideRadius() const { return insideRadius; }
    void SetInsideRadius(float r) { insideRadius = r; }
    const VECTOR3& GetDirection() const { return direction; }
    void SetDirection(const VECTOR3& d) { direction = d; }

    int32_t type = kCenterAcceleration;
    float value = 0.0f;
    float outsideRadius = 0.0f;
    float insideRadius = 0.0f;
    VECTOR3 direction{0.0f, 1.0f, 0.0f};

    static ATTINFO s_attributes[];
    static const char kTypeNames[4][kEnumNameField];

private:
    bool m_listed = false;
};

} // namespace vossik
