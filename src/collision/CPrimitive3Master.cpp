// Collider template: which shape its copies carry, its collision group and mask, and whether the
// copies take part in the collision pass and the collider queries.
#include "collision/CPrimitive3Master.h"

#include "collision/CPrimitive3Resource.h"
#include "core/objects/AttInfo.h"
#include "core/base/ErrorLog.h"
#include "math/Primitive3.h"

#include <vector>

namespace vossik {

namespace {
const char kPrimitiveTypes[][kEnumNameField] = {"CustomCollider", "Sphere", "OOBox", "Plane", "Segment", "Capsule", ""};
const char kCollisionTests[][kEnumNameField] = {"World", "Screen", "WorldAndScreen", ""};
} // namespace

ATTINFO CPRIMITIVE3MASTER::s_attributes[] = {
    VSK_ATT(CPRIMITIVE3MASTER, "PrimitiveType", ATT_ENUM, GetPrimitiveType, SetPrimitiveType, 1, kPrimitiveTypes[0]),
    VSK_ATT(CPRIMITIVE3MASTER, "CollisionGroup", ATT_INT, GetCollisionGroup, SetCollisionGroup),
    VSK_ATT(CPRIMITIVE3MASTER, "CollisionMask", ATT_INT, GetCollisionMask, SetCollisionMask),
    VSK_ATT(CPRIMITIVE3MASTER, "RegisterInManager", ATT_BOOL, GetRegisterInManager, SetRegisterInManager),
    VSK_ATT(CPRIMITIVE3MASTER, "Static", ATT_BOOL, GetStatic, SetStatic),
    VSK_ATT(CPRIMITIVE3MASTER, "BoxColor", ATT_RGB, GetBoxColor, SetBoxColor),
    VSK_ATT(CPRIMITIVE3MASTER, "CollisionTest", ATT_ENUM, GetCollisionTest, SetCollisionTest, 1, kCollisionTests[0]),
    ATTINFO{},
};

bool CPRIMITIVE3MASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<CPRIMITIVE3MASTER*>(other);
    if (!source)
        return false;
    SetPrimitiveType(source->m_type);
    SetCollisionGroup(source->m_group);
    SetCollisionMask(source->m_mask);
    SetRegisterInManager(source->GetRegisterInManager());
    SetStatic(source->GetStatic());
    SetBoxColor(source->m_boxColor);
    SetCollisionTest(source->m_collisionTest);
    return true;
}

// Copies are colliders carrying a primitive of this template's type.
RESOURCE* CPRIMITIVE3MASTER::CreateNewCopy()
{
    return new CPRIMITIVE3RESOURCE(this);
}

void CPRIMITIVE3MASTER::SetPrimitiveType(int32_t type)
{
    if (type != m_type) {
        m_type = type;
        RebuildCopies();
    }
    switch (type) {
    case CPRIMITIVE3::kSphere:
    case CPRIMITIVE3::kOOBox: SetBoundingBox(VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f)); break;
    case CPRIMITIVE3::kPlane: SetBoundingBox(VECTOR3(-50.0f, 0.0f, -50.0f), VECTOR3(50.0f, 0.0f, 50.0f)); break;
    case CPRIMITIVE3::kCapsule: SetBoundingBox(VECTOR3(-0.5f, -1.0f, -0.5f), VECTOR3(0.5f, 1.0f, 0.5f)); break;
    default:
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", 572,
                           ".\\Resources\\Collision3");
        break;
    }
}

// Deactivates the active copies, then activates every copy (free ones and inactive ones too),
// so each builds a primitive of the new type.
void CPRIMITIVE3MASTER::RebuildCopies()
{
    std::vector<RESOURCE*> copies;
    for (RESOURCE* c = firstInUse; c; c = c->nextCopy)
        copies.push_back(c);
    for (RESOURCE* c = firstFree; c; c = c->nextCopy)
        copies.push_back(c);
    for (RESOURCE* c : copies)
        if (c->Active())
            c->SetActive(false);
    for (RESOURCE* c : copies)
        c->SetActive(true);
}

} // namespace vossik
