// A force field placed in a level: full strength up to InsideRadius, falling linearly (times the
// actor's opacity) to nothing at OutsideRadius.
#include "Scene/PhysicField.h"

#include "collision/physics/PhysicManager.h"
#include "core/objects/EngineRunners.h"

#include <algorithm>
#include <cmath>

namespace vossik {

const char PHYSICFIELD::kTypeNames[4][kEnumNameField] = {"CenterAcceleration", "CenterForce", "Direction", ""};

ATTINFO PHYSICFIELD::s_attributes[] = {
    VSK_ATT(PHYSICFIELD, "FieldType", ATT_ENUM, GetFieldType, SetFieldType, 1, PHYSICFIELD::kTypeNames[0]),
    VSK_ATT(PHYSICFIELD, "Value", ATT_FLOAT, GetValue, SetValue),
    VSK_ATT(PHYSICFIELD, "InsideRadius", ATT_FLOAT, GetInsideRadius, SetInsideRadius),
    VSK_ATT(PHYSICFIELD, "OutsideRadius", ATT_FLOAT, GetOutsideRadius, SetOutsideRadius),
    VSK_ATT(PHYSICFIELD, "DisplayField", ATT_BOOL, GetDisplayField, SetDisplayField),
    VSK_ATT(PHYSICFIELD, "FieldColor", ATT_RGB, GetFieldColor, SetFieldColor),
    ATTINFO{},
};

PHYSICFIELD::~PHYSICFIELD()
{
    if (m_listed)
        if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
            m->RemovePhysicField(this);
    m_listed = false;
}

namespace {
float AtLeastMinRadius(float r)
{
    return r >= PHYSICFIELD::kMinRadius ? r : PHYSICFIELD::kMinRadius;
}
} // namespace

void PHYSICFIELD::SetInsideRadius(float r)
{
    insideRadius = AtLeastMinRadius(r);
    UpdateFalloff();
}

void PHYSICFIELD::SetOutsideRadius(float r)
{
    outsideRadius = AtLeastMinRadius(r);
    UpdateFalloff();
}

// The band between the inside and outside radius where the pull fades out.
void PHYSICFIELD::UpdateFalloff()
{
    falloffWidth = outsideRadius - insideRadius;
    inverseFalloffWidth = falloffWidth > 0.0f ? 1.0f / falloffWidth : 0.0f;
}

// An active field is listed with the physics manager, which asks it for forces each step.
void PHYSICFIELD::OnActivate()
{
    ACTOR::OnActivate();
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    if (m && !m_listed) {
        m->AddPhysicField(this);
        m_listed = true;
    }
    UpdateFalloff();
    fieldDirection = GetForwardVector();
}

// An inactive field stops pushing bodies.
void PHYSICFIELD::OnDeactivate()
{
    if (m_listed)
        if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
            m->RemovePhysicField(this);
    m_listed = false;
    ACTOR::OnDeactivate();
}

// A direction field pushes along the actor's forward vector, which may turn.
void PHYSICFIELD::OnStep()
{
    ACTOR::OnStep();
    fieldDirection = GetForwardVector();
}

// Copies the field settings through the setters.
bool PHYSICFIELD::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<PHYSICFIELD*>(source);
    if (!other || !ACTOR::CopyFrom(source))
        return false;
    SetFieldType(other->fieldType);
    SetValue(other->value);
    SetInsideRadius(other->insideRadius);
    SetOutsideRadius(other->outsideRadius);
    SetDisplayField(other->GetDisplayField());
    SetFieldColor(other->fieldColor);
    return true;
}

VECTOR3 PHYSICFIELD::GetForceAt(const VECTOR3& point, float mass) const
{
    // The force on a body of the given mass at a point: none outside the outside radius (an
    // ellipsoid when the actor is scaled). Full strength inside the inside radius, fading linearly
    // (and by the actor's opacity) to zero across the band. Centre fields pull towards the centre
    // (the acceleration kind scales by the mass); direction fields push along the field's forward.
    VECTOR3 towards = position - point;
    float d = 0.0f;
    if (scale == VECTOR3(1.0f, 1.0f, 1.0f)) {
        const float d2 = towards.LengthSquared();
        if (d2 > outsideRadius * outsideRadius * 1.0001f)
            return VECTOR3(); // far outside: no root needed
        d = std::sqrt(d2);
    } else {
        // The ellipsoid lies within the sphere of its largest half axis: most bodies are far
        // outside it and need no turn (the margin keeps rounding at the touching points out).
        const float largest = std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
        const float bound = outsideRadius * largest;
        if (towards.LengthSquared() > bound * bound * 1.0001f)
            return VECTOR3();
        // Distance in the field's own frame: the ellipsoid is the sphere scaled and turned.
        const QUATERNION inverse(-rotation.x, -rotation.y, -rotation.z, rotation.w);
        const VECTOR3 local = RotatePoint(point - position, inverse);
        d = VECTOR3(local.x / scale.x, local.y / scale.y, local.z / scale.z).Length();
    }
    if (!(d < outsideRadius) || !(d > 0.0f))
        return VECTOR3();
    towards.Normalize();
    float k = 1.0f;
    if (falloffWidth > 0.0f && d > insideRadius) {
        k = (1.0f - (d - insideRadius) * inverseFalloffWidth) * opacity;
        if (k < 0.0f)
            k = 0.0f;
    }
    switch (fieldType) {
    case kCenterAcceleration: return towards * (k * value * mass);
    case kCenterForce: return towards * (k * value);
    case kDirection: return fieldDirection * (k * value);
    default: return VECTOR3();
    }
}

} // namespace vossik
