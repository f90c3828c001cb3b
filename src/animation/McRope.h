#pragma once
#include <cstdint>
#include <vector>

#include "animation/MotionController.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

class RESOURCE;

// A procedural rope ("MCRope"): the model's bones hang from their roots on springs towards
// their parent and child, fall under a strong gravity and swing sideways while the swing keys
// are held. The first step captures the pose; the bone matrices are world transforms that keep
// the captured rotation with the moving position in row 3. Per-bone arrays are sized by the
// model's bone count. Main thread (reads the key-held states of g_Input).
class MCROPE : public MOTIONCONTROLLER {
public:
    static constexpr float kDamping = 0.97f;
    static constexpr float kSpring = 5.0f;
    static constexpr float kGravity = 98.8f;
    static constexpr float kPush = 200.0f;
    static constexpr float kPropagation = 0.8f; // share of a push per level up or down the rope
    static constexpr float kMinSegment = 0.001f; // a shorter segment gets no spring, push or gravity
    // The most rest lengths a segment may span at the end of a step of dt seconds. A spring's
    // stiffness grows as 2 x stretch - 1, and stepped explicitly a chain's fastest mode grows
    // without bound once 5 x (2 x stretch - 1) x 4 x dt passes 4 (a long rope under a strong
    // push went to infinity): the bound stays a tenth inside that, and at least 1.5.
    static float LongestStretch(float dt);
    static constexpr int kSwingBone = 15;        // the bone X and Z push directly
    static constexpr int kKeyF9 = 0x78;  // pushes every bone along the side direction
    static constexpr int kKeyF11 = 0x7A; // the other way
    static constexpr int kKeyX = 0x58;   // pushes the swing bone as F9 does
    static constexpr int kKeyZ = 0x5A;   // pushes the swing bone as F11 does

    explicit MCROPE(BONEDMODELBONES* owner) : MOTIONCONTROLLER(owner) {}

    // Arguments are ignored; the damping starts at its default.
    bool Init(int count, const char* const* args) override;
    // Set-up on the first step, then one rope step of dt seconds.
    void Step(float dt) override;

    // The resource registry's builder (the model copy must carry bone queries).
    static MOTIONCONTROLLER* Create(RESOURCE* model);

    // One swing state for every rope of the program.
    static float s_swingBoost;
    static float s_lastSwingSide;

    const std::vector<VECTOR3>& Positions() const { return m_positions; }
    const std::vector<VECTOR3>& Velocities() const { return m_velocities; }
    const std::vector<int32_t>& Parents() const { return m_parent; }
    const std::vector<int32_t>& Children() const { return m_child; }
    const std::vector<float>& RestLengths() const { return m_restLength; }

private:
    void SetUp();
    static VECTOR3 Push(int bone, const VECTOR3& side, const VECTOR3& toRoot, float dt);
    void Propagate(int parent, int child, const VECTOR3& force);
    void Integrate(float dt);
    // Pulls each segment longer than `longest` rest lengths back to that length, parents first,
    // and drops the part of its velocity that stretches it further.
    void KeepSegments(float longest);

    bool m_setUpPending = true;
    std::vector<VECTOR3> m_positions;
    std::vector<VECTOR3> m_next;
    std::vector<QUATERNION> m_rotations;
    std::vector<int32_t> m_parent; // -1 for a root, and for an index outside the skeleton or its own
    std::vector<int32_t> m_child;  // the last bone found whose parent this is, or -1
    std::vector<VECTOR3> m_velocities;
    std::vector<float> m_restLength; // to the parent at set-up; 0 without one
    std::vector<int32_t> m_rootFirst; // every bone, each after its parent (cycles last)
    float m_damping = kDamping;
};

} // namespace vossik
