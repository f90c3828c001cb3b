// The rope step, one bone at a time in index order, with forces taken from the positions at
// the start of the step:
//   damping of every velocity;
//   spring towards the parent and the child, each relative to its rest length;
//   a sideways push while a swing key is held, boosted once per swing of the rope past its
//   first bone (the boost is shared by all ropes and fades over one second);
//   gravity; the push also reaches the parents above bone 1 and the children, 0.8 less per level;
// then every position moves by its velocity, and a segment stretched past where its spring stays
// stable (LongestStretch) is pulled back to it. Bones without a parent never move.
#include "animation/McRope.h"

#include <algorithm>
#include <cmath>

#include "Resources/system/Resources.h"
#include "animation/BonedModelBones.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IInput.h"

namespace vossik {

float MCROPE::s_swingBoost = 5.0f;
float MCROPE::s_lastSwingSide = 0.0f;

namespace {

// A key counts as held only while input exists and the key index is in range.
bool KeyHeld(int key) { return g_Input && key >= 0 && key < IINPUT::kKeys && g_Input->keyDown[key]; }

// False for a NaN or infinite coordinate.
bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

MOTIONCONTROLLER* MCROPE::Create(RESOURCE* model)
{
    auto* bones = dynamic_cast<BONEDMODELBONES*>(model);
    if (!bones) {
        ERRORLOG::LogError("%s> the model has no bones to drive", "MCRope::Create");
        return nullptr;
    }
    return new MCROPE(bones);
}

bool MCROPE::Init(int, const char* const*)
{
    m_damping = kDamping;
    return true;
}

// Reads the pose once: positions, rotations and matrices of every bone, then the parent and child links.
void MCROPE::SetUp()
{
    m_setUpPending = false;
    const int n = owner ? std::max(owner->GetNumBones(), 0) : 0;
    SetBoneCount(n);
    m_positions.resize(size_t(n));
    m_rotations.resize(size_t(n));
    m_parent.assign(size_t(n), -1);
    m_child.assign(size_t(n), -1);
    m_velocities.assign(size_t(n), VECTOR3());
    m_restLength.assign(size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        m_positions[size_t(i)] = owner->GetBoneAbsTranslation(i);
        m_rotations[size_t(i)] = owner->GetBoneAbsRotation(i);
        MATRIX4& m = boneMatrices[size_t(i)];
        m.FromQuaternion(m_rotations[size_t(i)]);
        m.At(3, 0) = m_positions[size_t(i)].x, m.At(3, 1) = m_positions[size_t(i)].y, m.At(3, 2) = m_positions[size_t(i)].z;
    }
    m_next = m_positions;
    for (int i = 0; i < n; ++i) {
        const int parent = owner->GetBoneParentIndex(i);
        // Model data may name a bone outside the skeleton, or the bone itself: no parent then.
        if (parent < 0 || parent >= n || parent == i)
            continue;
        m_parent[size_t(i)] = parent;
        m_child[size_t(parent)] = i;
        m_restLength[size_t(i)] = VECTOR3::Distance(m_positions[size_t(parent)], m_positions[size_t(i)]);
    }
    // Bones by depth below their root, each walk stopping at a bone already placed; a walk that
    // passes n bones is in a cycle, and its bones go last.
    std::vector<int32_t> depth(size_t(n), -1), walk;
    for (int i = 0; i < n; ++i) {
        walk.clear();
        int k = i;
        for (; k >= 0 && depth[size_t(k)] < 0 && int(walk.size()) <= n; k = m_parent[size_t(k)])
            walk.push_back(k);
        int32_t below = k < 0 ? -1 : (int(walk.size()) > n ? n : depth[size_t(k)]);
        for (auto b = walk.rbegin(); b != walk.rend(); ++b)
            depth[size_t(*b)] = below = std::min(below + 1, n);
    }
    m_rootFirst.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_rootFirst[size_t(i)] = i;
    std::stable_sort(m_rootFirst.begin(), m_rootFirst.end(),
                     [&](int32_t a, int32_t b) { return depth[size_t(a)] < depth[size_t(b)]; });
}

// The set-up waits for the first step, when the model's bones are known.
void MCROPE::Step(float dt)
{
    if (m_setUpPending)
        SetUp();
    const int n = boneCount;
    for (VECTOR3& v : m_velocities)
        v = v * m_damping;
    for (int i = 0; i < n; ++i) {
        const int p = m_parent[size_t(i)];
        const float rest = m_restLength[size_t(i)];
        if (p < 0 || !(rest >= kMinSegment))
            continue;
        // Springs. A child coinciding with this bone has no length to stretch against.
        const VECTOR3& pos = m_positions[size_t(i)];
        const VECTOR3 toParent = m_positions[size_t(p)] - pos;
        const float stretchParent = (toParent.Length() - rest) / rest;
        const int c = m_child[size_t(i)];
        VECTOR3 toChild;
        float stretchChild = 0.0f;
        if (c >= 0 && m_restLength[size_t(c)] >= kMinSegment) {
            toChild = m_positions[size_t(c)] - pos;
            stretchChild = (toChild.Length() - m_restLength[size_t(c)]) / m_restLength[size_t(c)];
        }
        m_velocities[size_t(i)] += (toParent * stretchParent + toChild * stretchChild) * kSpring;

        // The push goes across the segment in the screen plane; toRoot tells which side of the first bone it is on.
        const VECTOR3 side = VECTOR3::Cross(toParent.GetNormalized(), VECTOR3(0.0f, 0.0f, 1.0f)).GetNormalized();
        const VECTOR3 toRoot = (m_positions[0] - pos).GetNormalized();
        const VECTOR3 force = Push(i, side, toRoot, dt) * dt;
        m_velocities[size_t(i)] += force + VECTOR3(0.0f, -kGravity * dt, 0.0f);
        Propagate(p, c, force);
    }
    Integrate(dt);
}

// Also detects a swing past bone 0 and fades the boost (once per processed bone).
VECTOR3 MCROPE::Push(int bone, const VECTOR3& side, const VECTOR3& toRoot, float dt)
{
    // The rope crossed its first bone: the boost restarts at full and the side is remembered.
    if (toRoot.x < 0.0f && s_lastSwingSide <= 0.0f) {
        s_swingBoost = 1.0f;
        s_lastSwingSide = 1.0f;
    } else if (toRoot.x > 0.0f && s_lastSwingSide >= 0.0f) {
        s_swingBoost = 1.0f;
        s_lastSwingSide = -1.0f;
    }
    // Keys F9 and F11 push every bone; X and Z push only the swing bone.
    VECTOR3 force;
    if (KeyHeld(kKeyF9) || (KeyHeld(kKeyX) && bone == kSwingBone))
        force = side * (kPush * (toRoot.x < 0.0f ? s_swingBoost : 1.0f));
    else if (KeyHeld(kKeyF11) || (KeyHeld(kKeyZ) && bone == kSwingBone))
        force = side * (-kPush * (toRoot.x > 0.0f ? s_swingBoost : 1.0f));
    s_swingBoost = std::clamp(s_swingBoost - dt, 0.0f, 1.0f);
    return force;
}

// Parent cycles in model data would walk for ever: no walk passes more bones than the rope has.
void MCROPE::Propagate(int parent, int child, const VECTOR3& force)
{
    const int n = boneCount;
    VECTOR3 share = force;
    for (int k = parent, walked = 0; k > 1 && walked < n; k = m_parent[size_t(k)], ++walked) {
        share = share * kPropagation;
        m_velocities[size_t(k)] += share;
    }
    share = force;
    for (int k = child, walked = 0; k >= 0 && walked < n; k = m_child[size_t(k)], ++walked) {
        share = share * kPropagation;
        m_velocities[size_t(k)] += share;
    }
}

// Moves every bone by its velocity, keeps the segments within reach, and writes the matrices.
void MCROPE::Integrate(float dt)
{
    const int n = boneCount;
    bool undefined = false;
    for (int i = 0; i < n; ++i)
        m_next[size_t(i)] = m_positions[size_t(i)] + m_velocities[size_t(i)] * dt;
    if (dt > 0.0f)
        KeepSegments(LongestStretch(dt));
    for (int i = 0; i < n; ++i)
        undefined = undefined || !Finite(m_next[size_t(i)]);
    if (undefined)
        ERRORLOG::LogError("%s> Undefined values", "MCRope::Step");
    for (int i = 0; i < n; ++i) {
        m_positions[size_t(i)] = m_next[size_t(i)];
        if (m_parent[size_t(i)] < 0 || dt == 0.0f)
            m_velocities[size_t(i)] = VECTOR3();
        MATRIX4& m = boneMatrices[size_t(i)];
        m.At(3, 0) = m_positions[size_t(i)].x, m.At(3, 1) = m_positions[size_t(i)].y, m.At(3, 2) = m_positions[size_t(i)].z;
    }
}

float MCROPE::LongestStretch(float dt)
{
    return std::max(1.5f, 0.45f * (1.0f + 1.0f / (kSpring * dt)));
}

// Root first, so each parent is already in place when its child is pulled back.
void MCROPE::KeepSegments(float longest)
{
    for (const int32_t i : m_rootFirst) {
        const int32_t p = m_parent[size_t(i)];
        const float rest = m_restLength[size_t(i)];
        if (p < 0 || !(rest >= kMinSegment))
            continue;
        const VECTOR3 d = m_next[size_t(i)] - m_next[size_t(p)];
        const float length = d.Length();
        const float reach = longest * rest;
        if (!(length > reach))
            continue;
        // The bone is put on the reach along the segment, and any speed still moving it away is removed.
        const VECTOR3 along = d * (1.0f / length);
        m_next[size_t(i)] = m_next[size_t(p)] + along * reach;
        const float apart = VECTOR3::Dot(m_velocities[size_t(i)] - m_velocities[size_t(p)], along);
        if (apart > 0.0f)
            m_velocities[size_t(i)] -= along * apart;
    }
}

} // namespace vossik
