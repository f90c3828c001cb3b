#pragma once
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

class PHYSICACTOR;

// The bone queries of a skinned model copy that its motion controllers read.
class BONEDMODELBONES {
public:
    virtual ~BONEDMODELBONES() = default;
    virtual VECTOR3 GetModelScale() const = 0;
    virtual int GetNumBones() const = 0;
    // In the current pose.
    virtual VECTOR3 GetBoneAbsTranslation(int bone) const = 0;
    virtual QUATERNION GetBoneAbsRotation(int bone) const = 0;
    // Negative for a root.
    virtual int GetBoneParentIndex(int bone) const = 0;
    // Negative when no bone has that name.
    virtual int FindBoneIndex(const char* name) const = 0;
    // The inverse of the bone's bind pose.
    virtual void GetBoneSpaceMatrix(int bone, MATRIX4& out) const = 0;
    // World position of the bone tag of that name; false when the model has none.
    virtual bool FindTagPosition(const char* name, VECTOR3& out) const = 0;
    // The actor the copy is attached to; null when detached.
    virtual PHYSICACTOR* GetOwnerPhysicActor() const = 0;
};

} // namespace vossik
