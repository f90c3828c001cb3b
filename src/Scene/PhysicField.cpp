#include "Scene/PhysicField.h"

#include "collision/physics/PhysicManager.h"
#include "core/EngineRunners.h"

namespace vossik {

const char PHYSICFIELD::kTypeNames[4][kEnumNameField] = {"CenterAcceleration", "CenterForce", "Direction", ""};

ATTINFO PHYSICFIELD::s_attributes[] = {
    VSK_ATT(PHYSICFIELD, "Type", ATT_ENUM, GetType, SetType, 1, PHYSICFIELD::kTypeNames[0]),
    VSK_ATT(PHYSICFIELD, "Value", ATT_FLOAT, GetValue, SetValue),
    VSK_ATT(PHYSICFIELD, "OutsideRadius", ATT_FLOAT, GetOutsideRadius, SetOutsideRadius),
    VSK_ATT(PHYSICFIELD, "InsideRadius", ATT_FLOAT, GetInsideRadius, SetInsideRadius),
    VSK_ATT(PHYSICFIELD, "Direction", ATT_V3, GetDirection, SetDirection),
    ATTINFO{},
};

PHYSICFIELD::~PHYSICFIELD()
{
    if (m_listed)
        if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
            m->RemovePhysicField(this);
}

void PHYSICFIELD::SetActive(bool on)
{
    ACTOR::SetActive(on);
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    if (!m || on == m_listed)
        return;
    if (on)
        m->AddPhysicField(this);
    else
        m->RemovePhysicField(this);
    m_listed = on;
}

VECTOR3 PHYSICFIELD::GetForceAt(const VECTOR3& point, float mass) const
{
    const VECTOR3 d(position.x - point.x, position.y - point.y, position.z - point.z);
    const float dist = d.Length();
    if (!(dist < outsideRadius))
        return VECTOR3();
    float factor = 1.0f;
    if (dist > insideRadius && outsideRadius > insideRadius)
        factor = (outsideRadius - dist) / (outsideRadius - insideRadius);
    if (type == kDirection)
        return VECTOR3::Scale(direction, value * factor);
    // Toward the centre; at the centre itself there is no direction to push along.
    if (!(dist > 0.0f))
        return VECTOR3();
    const VECTOR3 u = VECTOR3::Scale(d, 1.0f / dist);
    return VECTOR3::Scale(u, value * factor * (type == kCenterAcceleration ? mass : 1.0f));
}

} // namespace vossik
