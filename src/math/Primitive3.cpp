// The collision shapes' type names.
#include "math/Primitive3.h"

namespace vossik {

namespace {

// 30-character entries, as the template attribute's enumeration names use them.
const char kTypeNames[CPRIMITIVE3::kTypeCount][30] = {"CustomCollider", "Sphere", "OOBox", "Plane", "Segment", "Capsule"};

} // namespace

const char* CPRIMITIVE3::TypeName(int type)
{
    if (type < 0 || type >= kTypeCount) return "";
    return kTypeNames[type];
}

} // namespace vossik
