// A default mask and up to 8 boxes or spheres to query the world with ("CQRY"). Read only through
// the attribute interface. Main thread.
#include "animation/CollisionQueryMaster.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

// Names of the primitive kinds as the template files spell them; an empty name ends the list.
const char COLLISIONQUERYMASTER::kPrimitiveTypeNames[4][kEnumNameField] = {"BOX", "SPHERE", "NONE", ""};

ATTINFO COLLISIONQUERYMASTER::s_attributes[] = {
    VSK_ATT(COLLISIONQUERYMASTER, "DefaultMask", ATT_INT, GetDefaultMask, SetDefaultMask),
    VSK_ATT(COLLISIONQUERYMASTER, "PrimitiveType", ATT_ENUM, GetPrimitiveType, SetPrimitiveType, kMaxPrimitives,
            kPrimitiveTypeNames[0]),
    VSK_ATT(COLLISIONQUERYMASTER, "Pos", ATT_V3, GetPos, SetPos, kMaxPrimitives),
    VSK_ATT(COLLISIONQUERYMASTER, "Scale", ATT_V3, GetScale, SetScale, kMaxPrimitives),
    VSK_ATT(COLLISIONQUERYMASTER, "Ang", ATT_ANG, GetAng, SetAng, kMaxPrimitives),
    VSK_ATT(COLLISIONQUERYMASTER, "MustCollide", ATT_BOOL, GetMustCollide, SetMustCollide, kMaxPrimitives),
    VSK_ATT(COLLISIONQUERYMASTER, "Mask", ATT_INT, GetMask, SetMask, kMaxPrimitives),
    ATTINFO{},
};

// No script commands; the template is read through its attributes.
CMDINFO COLLISIONQUERYMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS COLLISIONQUERYMASTER::s_runner{"COLLISIONQUERYMASTER", "Collision Query", &runner::RESOURCEMASTER,
                                           COLLISIONQUERYMASTER::s_commands, COLLISIONQUERYMASTER::s_attributes};

COLLISIONQUERYMASTER::~COLLISIONQUERYMASTER() = default;

// Each setter ignores an index outside the primitive list.
void COLLISIONQUERYMASTER::SetPrimitiveType(int32_t i, int32_t type)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->primitiveType = type;
}

void COLLISIONQUERYMASTER::SetPos(int32_t i, const VECTOR3& v)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->pos = v;
}

void COLLISIONQUERYMASTER::SetScale(int32_t i, const VECTOR3& v)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->scale = v;
}

void COLLISIONQUERYMASTER::SetAng(int32_t i, const QUATERNION& q)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->ang = q;
}

void COLLISIONQUERYMASTER::SetMustCollide(int32_t i, bool on)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->flags = on ? p->flags | QUERYPRIMITIVE::kMustCollide : p->flags & ~uint32_t(QUERYPRIMITIVE::kMustCollide);
}

void COLLISIONQUERYMASTER::SetMask(int32_t i, int32_t mask)
{
    if (QUERYPRIMITIVE* p = Primitive(i))
        p->mask = mask;
}

// A copy onto itself would empty the list it reads from: it changes nothing instead.
bool COLLISIONQUERYMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<COLLISIONQUERYMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // The default mask, then every list row for each source primitive; the end excludes the closing row.
    m_primitives.Clear();
    SetDefaultMask(source->GetDefaultMask());
    const ATTINFO* end = s_attributes + sizeof(s_attributes) / sizeof(s_attributes[0]) - 1;
    CopyElementRows(this, source, s_attributes, end, source->PrimitiveCount());
    return true;
}

} // namespace vossik
