#pragma once

namespace vossik {

// The physics manager's per-frame entry points, reached by the kernel once physics exists.
class IPHYSICS {
public:
    virtual ~IPHYSICS() = default;
    virtual void PrePhysicUpdate() {}
    virtual void PhysicStep() {}
    virtual int LinkCount() const { return 0; }
};

// Set by the physics layer once its manager exists.
extern IPHYSICS* g_Physics;

} // namespace vossik
