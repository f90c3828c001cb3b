#pragma once
#include <vector>

#include "animation/MotionController.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

class PHYSICLINK;
class RESOURCE;
struct PHYSICCONSTRAINT;

// Hands every bone of a model to the physics world ("MCBasicPhysic"): one body per bone, from the
// root bones' physics template or the others', each joined to its parent's body by a ball joint
// at the parent's position. The first step captures the pose and builds bodies and joints; every
// step then takes the bodies' world transforms as the bone matrices. Per-bone arrays are sized by
// the model's bone count. Main thread.
class MCBASICPHYSIC : public MOTIONCONTROLLER {
public:
    // Each bone's body: a sphere of this radius around the bone's position.
    static constexpr float kBoneRadius = 0.05f;

    explicit MCBASICPHYSIC(BONEDMODELBONES* owner);
    // Deletes its joints and links with the physics manager.
    ~MCBASICPHYSIC() override;

    // Two arguments: the physics template of the root bones, then that of the other bones. The
    // bodies are made at the first step, once the model's pose is known.
    bool Init(int count, const char* const* args) override;
    void Step(float dt) override;
    bool UsesPhysics() const override { return true; }

    // The resource registry's builder (the model copy must carry bone queries).
    static MOTIONCONTROLLER* Create(RESOURCE* model);

    // Null for a bone whose body or joint could not be made.
    const std::vector<PHYSICLINK*>& Links() const { return m_links; }
    const std::vector<PHYSICCONSTRAINT*>& Constraints() const { return m_constraints; }

private:
    void SetUp();
    void CreateLinks();
    void CreateJoints();
    // When physics shuts down its links and joints go with it: every live controller forgets
    // them first and keeps its bones where they are.
    static void ForgetPhysicsOfAll();

    // Templates by handle: one deleted before the first step gives no body, not a stale pointer.
    SAFEID m_otherMaster;
    SAFEID m_rootMaster;
    bool m_setUpPending = true;
    std::vector<VECTOR3> m_positions;
    std::vector<QUATERNION> m_rotations;
    std::vector<int32_t> m_parent; // -1 for a root, and for an index outside the skeleton or its own
    std::vector<PHYSICLINK*> m_links;             // owned through the physics manager
    std::vector<PHYSICCONSTRAINT*> m_constraints; // owned through the physics manager
};

} // namespace vossik
