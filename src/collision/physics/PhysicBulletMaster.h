#pragma once
#include "collision/physics/PhysicMaster.h"
#include "core/objects/RunnerRegistry.h"

namespace vossik {

// The rigid-body layer's physics template: the base values and the body's damping.
class PHYSICBULLETMASTER : public PHYSICMASTER {
public:
    using PHYSICMASTER::PHYSICMASTER;

    VSK_RUNNER_TYPE(s_runner)

    virtual void SetLinearDampling(float d) { m_linearDamping = d; }
    virtual void SetAngularDampling(float d) { m_angularDamping = d; }
    float GetLinearDampling() const { return m_linearDamping; }
    float GetAngularDampling() const { return m_angularDamping; }

    // The base values first; the dampings only from another template of this class.
    bool CopyFrom(CMDBASE* other) override;

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
};

// Class registration callback: enters the class with the runner registry, then checks the class
// count.
void RegisterPhysicBulletMaster();

} // namespace vossik
