#pragma once
#include "core/objects/SafeId.h"
#include "math/Vector.h"

namespace vossik {

class PHYSICMASTER;

// One contact the physics step hands to an actor: the other actor (null id when none), the
// points on both bodies, the normal from the other body toward this one, the other body's
// template and the distance (negative while penetrating).
struct PHYSICCONTACT {
    SAFEID other;
    VECTOR3 ownPoint;
    VECTOR3 otherPoint;
    VECTOR3 normal;
    PHYSICMASTER* otherMaster = nullptr;
    float distance = 0.0f;
};

} // namespace vossik
