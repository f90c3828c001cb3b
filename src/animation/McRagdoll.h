#pragma once
#include <cstdint>
#include <vector>

#include "animation/MotionController.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

namespace vossik {

class PHYSICLINK;
class PHYSICMASTER;
class RAGDOLLMASTER;
struct PHYSICCONSTRAINT;
class RAGDOLLFIGHTER;
class RESOURCE;

// The physics-driven motion controller ("MCRAGDOLL"): one rigid body per template body on its
// bone, joints between them, bones without a body following a neighbour, and a grab by which a
// fighter drags the ragdoll.
class MCRAGDOLL : public MOTIONCONTROLLER {
public:
    static constexpr float kDeactivationTime = 0.8f;
    static constexpr float kLinearSleep = 4.6f;
    static constexpr float kAngularSleep = 8.5f;
    static constexpr float kGrabTau = 0.2f;
    static constexpr float kGrabRangeSquared = 1000.0f;

    explicit MCRAGDOLL(BONEDMODELBONES* owner);
    ~MCRAGDOLL() override;

    // One argument: the ragdoll template's name. Needs physics running and the template's physics
    // template (each failure reported); builds the bodies at the model's current pose.
    bool Init(int count, const char* const* args) override;
    // Each bone with a body takes the body's transform, followers ride their anchors, the grab
    // follows the grabber's hand and the owner actor moves to the centre body. The time step is
    // not used: the bodies are stepped by the physics step.
    void Step(float timeStep) override;
    bool UsesPhysics() const override { return true; }

    bool CheckForGrab(RAGDOLLFIGHTER* fighter);
    void ReleaseGrab();

    // The registered actor type of the game's fighters; -1 until the game sets it.
    static int32_t s_fighterTypeIndex;
    // The resource registry's builder for "MCRAGDOLL" (the model copy must carry bone queries).
    static MOTIONCONTROLLER* Create(RESOURCE* model);

    struct BODY {
        int32_t templateBody;
        int32_t bone;
        PHYSICLINK* link;
        MATRIX4 offset;
    };
    struct FOLLOWER {
        int32_t bone;
        int32_t anchor;
        MATRIX4 offset;
    };

    const std::vector<BODY>& Bodies() const { return m_bodies; }
    const std::vector<FOLLOWER>& Followers() const { return m_followers; }
    const std::vector<PHYSICCONSTRAINT*>& Constraints() const { return m_constraints; }
    bool Grabbing() const { return m_grabActive; }
    PHYSICLINK* GrabbedLink() const { return m_grabLink; }
    PHYSICCONSTRAINT* GrabConstraint() const { return m_grabConstraint; }
    const VECTOR3& Centre() const { return m_centre; }

private:
    void CreateRagdoll();
    void CreateJoints();
    int AnchorFreeBone(int bone, int excluded, int depth);
    void AddFollowerBone(int bone, int anchor);
    void UpdateGrab();
    void UpdateCentrePosition();
    void ReleaseGrabOnDestroy();
    RAGDOLLFIGHTER* OwnerFighter() const;
    static void SetSleeping(PHYSICLINK* link);
    // When physics shuts down under a live ragdoll its links and joints go with it: every live
    // ragdoll forgets them first and keeps its bones at the rest pose.
    static void ForgetPhysicsOfAll();
    void ForgetPhysics();

    RAGDOLLMASTER* m_master = nullptr;
    PHYSICMASTER* m_physic = nullptr;
    bool m_firstStep = true;
    MATRIX4 m_modelScale;
    std::vector<BODY> m_bodies;
    std::vector<FOLLOWER> m_followers;
    std::vector<PHYSICCONSTRAINT*> m_constraints;
    std::vector<MATRIX4> m_rest;
    std::vector<MATRIX4> m_world;
    std::vector<int32_t> m_bodyOfBone;
    std::vector<uint8_t> m_pending;
    std::vector<PHYSICLINK*> m_linkOfBody; // by template body
    SAFEID m_grabber;
    PHYSICLINK* m_grabLink = nullptr;
    PHYSICCONSTRAINT* m_grabConstraint = nullptr;
    bool m_grabActive = false;
    VECTOR3 m_centre;
};

} // namespace vossik
