#pragma once
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"

namespace vossik {

// A physics template: mass, surface properties, how many contacts an actor hears of per
// touching pair, and the body type. Static and user bodies have no mass.
class PHYSICMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;

    VSK_RUNNER_TYPE(runner::PHYSICMASTER)

    virtual void SetMass(float mass) { m_mass = mass; }
    virtual void SetFriction(float friction) { m_friction = friction; }
    virtual void SetRestitution(float restitution) { m_restitution = restitution; }
    virtual void SetContactsForPair(int32_t count) { m_contactsForPair = count; }
    // "static" and "user" also zero the mass.
    virtual void SetType(int32_t type);

    float GetMass() const { return m_mass; }
    float GetFriction() const { return m_friction; }
    float GetRestitution() const { return m_restitution; }
    int32_t GetContactsForPair() const { return m_contactsForPair; }
    int32_t GetType() const { return m_type; }

    // The five values of another physics template through the setters; false for anything else.
    bool CopyFrom(CMDBASE* other) override;

    static ATTINFO s_attributes[];
    static const char kTypeNames[5][kEnumNameField];

private:
    float m_mass = 1.0f;
    float m_friction = 0.5f;
    float m_restitution = 0.0f;
    int32_t m_contactsForPair = 0;
    int32_t m_type = 0;
};

} // namespace vossik
