// Base of the templates whose copies are placed in the world: the local bounding box, how it is
// fitted, and a revision that copies compare to learn that the box changed.
#include "Resources/system/AttachableMaster.h"

#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
const char kBoxModes[][kEnumNameField] = {"Manually", "DetectInGame", "DetectInEditor", ""};
} // namespace

ATTINFO ATTACHABLEMASTER::s_attributes[] = {
    VSK_ATT(ATTACHABLEMASTER, "BoundingBoxMode", ATT_ENUM, GetBoundingBoxMode, SetBoundingBoxMode, 1, kBoxModes[0]),
    VSK_ATT(ATTACHABLEMASTER, "BoundingBoxMin", ATT_V3, GetBoundingBoxMin, SetBoundingBoxMin),
    VSK_ATT(ATTACHABLEMASTER, "BoundingBoxMax", ATT_V3, GetBoundingBoxMax, SetBoundingBoxMax),
    ATTINFO{},
};

ATTACHABLEMASTER::ATTACHABLEMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : RESOURCEMASTER(shortName, manager_)
{
    m_localBox.SetMinMax(m_boxMin, m_boxMax);
}

bool ATTACHABLEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<ATTACHABLEMASTER*>(other);
    if (!source)
        return false;
    SetBoundingBoxMode(source->m_boxMode);
    SetBoundingBoxMin(source->m_boxMin);
    SetBoundingBoxMax(source->m_boxMax);
    return true;
}

void ATTACHABLEMASTER::SetBoundingBoxMin(const VECTOR3& v)
{
    SetBoundingBox(v, m_boxMax);
}

void ATTACHABLEMASTER::SetBoundingBoxMax(const VECTOR3& v)
{
    SetBoundingBox(m_boxMin, v);
}

void ATTACHABLEMASTER::SetBoundingBox(const VECTOR3& mn, const VECTOR3& mx)
{
    m_boxMin = mn;
    m_boxMax = mx;
    m_localBox.SetMinMax(m_boxMin, m_boxMax);
    ++m_boxRevision;
}

} // namespace vossik
