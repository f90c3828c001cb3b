#include "animation/RagdollMaster.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

const RAGDOLLBODY& RAGDOLLMASTER::GetBody(int i) const
{
    static const RAGDOLLBODY s_empty;
    return i >= 0 && i < kMaxBodies ? bodies[i] : s_empty;
}

const RAGDOLLJOINT& RAGDOLLMASTER::GetJoint(int i) const
{
    static const RAGDOLLJOINT s_empty;
    return i >= 0 && i < kMaxJoints ? joints[i] : s_empty;
}

int32_t RAGDOLLMANAGER::GetTypeId() const { return KindTemplateClassId("RAGDOLL"); }

} // namespace vossik
