// A physics template: mass, surface properties, how many contacts an actor hears of per touching
// pair, and the body type. Static and user bodies have no mass.
#include "collision/physics/PhysicMaster.h"

#include "collision/physics/PhysicLink.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

const char PHYSICMASTER::kTypeNames[5][kEnumNameField] = {"dynamic", "static", "user", "particle", ""};

ATTINFO PHYSICMASTER::s_attributes[] = {
    VSK_ATT(PHYSICMASTER, "Mass", ATT_FLOAT, GetMass, SetMass),
    VSK_ATT(PHYSICMASTER, "Friction", ATT_FLOAT, GetFriction, SetFriction),
    VSK_ATT(PHYSICMASTER, "Restitution", ATT_FLOAT, GetRestitution, SetRestitution),
    VSK_ATT(PHYSICMASTER, "ContactsForPair", ATT_INT, GetContactsForPair, SetContactsForPair),
    VSK_ATT(PHYSICMASTER, "Type", ATT_ENUM, GetType, SetType, 1, PHYSICMASTER::kTypeNames[0]),
    ATTINFO{},
};

void PHYSICMASTER::SetType(int32_t type)
{
    m_type = type;
    if (type == kPhysicStatic || type == kPhysicUser)
        m_mass = 0.0f;
}

// The type comes last, so it can clear the mass it forbids.
bool PHYSICMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<PHYSICMASTER*>(other);
    if (!o)
        return false;
    SetMass(o->GetMass());
    SetFriction(o->GetFriction());
    SetRestitution(o->GetRestitution());
    SetContactsForPair(o->GetContactsForPair());
    SetType(o->GetType());
    return true;
}

} // namespace vossik
