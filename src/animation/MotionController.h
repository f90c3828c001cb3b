#pragma once
#include <cstdint>
#include <vector>

#include "core/objects/CmdBase.h"
#include "math/Matrix4.h"

namespace vossik {

class BONEDMODELBONES;

// Drives a skinned model's bones in place of its animation: the model reads the controller's
// bone matrices as its skinning matrices. Handed out by the registry's controller factory,
// which deals in scriptable objects.
class MOTIONCONTROLLER : public CMDBASE {
public:
    explicit MOTIONCONTROLLER(BONEDMODELBONES* owner) : owner(owner) {}
    MOTIONCONTROLLER(const MOTIONCONTROLLER&) = delete;
    MOTIONCONTROLLER& operator=(const MOTIONCONTROLLER&) = delete;
    ~MOTIONCONTROLLER() override = default;

    virtual bool Init(int count, const char* const* args) = 0;
    virtual void Step(float timeStep) = 0;
    virtual bool UsesPhysics() const { return false; }

    void SetBoneCount(int count)
    {
        boneCount = count > 0 ? count : 0;
        boneMatrices.assign(size_t(boneCount), MATRIX4());
    }

    BONEDMODELBONES* owner;
    uint8_t active = 1;
    std::vector<MATRIX4> boneMatrices;
    int boneCount = 0;
    MATRIX4 transform;
};

} // namespace vossik
