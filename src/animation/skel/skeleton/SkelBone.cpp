// The posed state of one bone of a model's skeleton.
#include "animation/skel/skeleton/SkelBone.h"

#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "platform/Assert.h"

SkelBone::SkelBone(SkelCoreBone* coreBone) : m_coreBone(coreBone) {}

// Adds one animation's pose for this bone with a weight: the running pose moves towards the new one
// by weight over the total so far, a weighted average built one animation at a time. The
// absolute fields serve as the scratch of the blend until CalculateState fills them for real.
void SkelBone::BlendState(float weight, const SkelVector& translation, const SkelQuaternion& rotation)
{
    if (m_accumulatedWeight == 0.0f) {
        m_translationAbsolute = translation;
        m_rotationAbsolute = rotation;
        m_accumulatedWeight = weight;
        return;
    }
    const float factor = weight / (m_accumulatedWeight + weight);
    m_translationAbsolute.Blend(factor, translation);
    m_rotationAbsolute.Blend(factor, rotation);
    m_accumulatedWeight += weight;
}

// Folds the poses blended since the last lock into the bone's pose, giving them at most the weight
// earlier locks left (1 - locked weight). Actions lock before cycles, so cycles only get what the
// actions did not take.
void SkelBone::LockState()
{
    if (m_accumulatedWeight > 1.0f - m_accumulatedWeightAbsolute)
        m_accumulatedWeight = 1.0f - m_accumulatedWeightAbsolute;
    if (!(m_accumulatedWeight > 0.0f))
        return;
    if (m_accumulatedWeightAbsolute != 0.0f) {
        const float factor = m_accumulatedWeight / (m_accumulatedWeight + m_accumulatedWeightAbsolute);
        m_translation.Blend(factor, m_translationAbsolute);
        m_rotation.Blend(factor, m_rotationAbsolute);
        m_accumulatedWeightAbsolute += m_accumulatedWeight;
    } else {
        m_translation = m_translationAbsolute;
        m_rotation = m_rotationAbsolute;
        m_accumulatedWeightAbsolute = m_accumulatedWeight;
    }
    m_accumulatedWeight = 0.0f;
    VSK_ASSERT(!(m_accumulatedWeightAbsolute > 1.0f + 1e-4f), "the locked passes weigh more than the whole pose");
}

// The posed parent bone, or null for a root (or a bone outside a skeleton).
SkelBone* SkelBone::Parent() const
{
    const int parentId = m_coreBone->GetParentId();
    if (parentId == -1 || !m_skeleton)
        return nullptr;
    return m_skeleton->GetBone(parentId);
}

// The bone's absolute pose from its relative pose and its parent's absolute pose (a bone with no
// animation weight takes the bind pose). Then the skinning transform: the inverse bind pose in bone
// space followed by the absolute pose, as a rotation matrix and a translation.
void SkelBone::CalculateOwnState()
{
    if (m_accumulatedWeightAbsolute == 0.0f) {
        m_translation = m_coreBone->GetTranslation();
        m_rotation = m_coreBone->GetRotation();
    }
    // A parent id that names no bone is posed as a root.
    if (const SkelBone* parent = Parent()) {
        m_translationAbsolute = m_translation;
        m_translationAbsolute.Rotate(parent->m_rotationAbsolute);
        m_translationAbsolute += parent->m_translationAbsolute;
        m_rotationAbsolute = m_rotation;
        m_rotationAbsolute *= parent->m_rotationAbsolute;
    } else {
        m_translationAbsolute = m_translation;
        m_rotationAbsolute = m_rotation;
    }
    m_rotationBoneSpace = m_coreBone->GetRotationBoneSpace();
    m_rotationBoneSpace *= m_rotationAbsolute;
    m_transformMatrix.Set(m_rotationBoneSpace);
    m_translationBoneSpace = m_coreBone->GetTranslationBoneSpace();
    m_translationBoneSpace.Rotate(m_rotationAbsolute);
    m_translationBoneSpace += m_translationAbsolute;
}

// Depth first below this bone with the skeleton's stack and visited flags (the caller starts
// the walk), in the order a recursion over the child lists would take: deep chains cannot
// overflow the call stack and cycles cannot loop.
template <class Visit>
void SkelBone::WalkDescendants(Visit visit)
{
    SkelSkeleton& skeleton = *m_skeleton;
    auto& stack = skeleton.m_walkStack;
    auto& visited = skeleton.m_visited;
    const int count = int(skeleton.m_vectorBone.size());
    stack.clear();
    stack.push_back({m_coreBone->GetListChildId().begin(), m_coreBone->GetListChildId().end(), m_id});
    while (!stack.empty()) {
        SkelSkeleton::WalkEntry& top = stack.back();
        if (top.position == top.end) {
            stack.pop_back();
            continue;
        }
        const int id = *top.position;
        const int parentId = top.parentId;
        ++top.position;
        if (id < 0 || id >= count || visited[id])
            continue;
        SkelBone* child = skeleton.m_vectorBone[id];
        if (child->m_coreBone->GetParentId() != parentId)
            continue;
        visited[id] = 1;
        visit(*child);
        const SkelCoreBone::ChildList& children = child->m_coreBone->GetListChildId();
        // Each bone enters once, so the stack never outgrows the room reserved for it.
        VSK_ASSERT(stack.size() < stack.capacity(), "a bone walk outgrew its stack: posing would allocate");
        stack.push_back({children.begin(), children.end(), id});
    }
}

void SkelBone::CalculateStateInWalk()
{
    CalculateOwnState();
    WalkDescendants([](SkelBone& bone) { bone.CalculateOwnState(); });
}

void SkelBone::CalculateState()
{
    if (!m_skeleton || m_id < 0) {
        CalculateOwnState();
        return;
    }
    m_skeleton->BeginWalk();
    m_skeleton->m_visited[m_id] = 1;
    CalculateOwnState();
    WalkDescendants([](SkelBone& bone) { bone.CalculateOwnState(); });
}

void SkelBone::CalculateBoundingBox()
{
    if (!m_coreBone->IsBoundingBoxPrecomputed())
        return;
    // The core planes lie along the bone's bind-pose axes; the skinning rotation carries them
    // to its posed axes. (Turning the plain unit axes instead would leave the bounding points,
    // found along the bone's axes, in a box along other axes that need not hold the vertices.)
    const SkelBoundingBox& core = m_coreBone->GetBoundingBox();
    for (int k = 0; k < 6; ++k) {
        SkelVector normal(core.plane[k].a, core.plane[k].b, core.plane[k].c);
        normal.Transform(m_transformMatrix);
        m_boundingBox.plane[k].SetNormal(normal);
    }
    for (int i = 0; i < 6; ++i) {
        SkelVector p;
        m_coreBone->GetBoundingData(i, p);
        p.Transform(m_transformMatrix);
        p += m_translationBoneSpace;
        for (SkelPlane& plane : m_boundingBox.plane) {
            if (plane.Eval(p) < 0.0f)
                plane.SetPosition(p);
        }
    }
}

void SkelBone::SetTranslation(const SkelVector& t)
{
    m_translation = t;
    m_accumulatedWeightAbsolute = 1.0f;
    m_accumulatedWeight = 1.0f;
}

// Sets the relative rotation outright, as if fully blended.
void SkelBone::SetRotation(const SkelQuaternion& r)
{
    m_rotation = r;
    m_accumulatedWeightAbsolute = 1.0f;
    m_accumulatedWeight = 1.0f;
}

// Sets the relative pose from the absolute one (after code moved the bone in model space).
void SkelBone::DeriveRelativeTranslation()
{
    m_translation = m_translationAbsolute;
    if (const SkelBone* parent = Parent()) {
        m_translation -= parent->m_translationAbsolute;
        SkelQuaternion inverse = parent->m_rotationAbsolute;
        inverse.Invert();
        m_translation.Rotate(inverse);
    }
    m_accumulatedWeightAbsolute = 1.0f;
    m_accumulatedWeight = 1.0f;
}

// The same for the rotation.
void SkelBone::DeriveRelativeRotation()
{
    m_rotation = m_rotationAbsolute;
    if (const SkelBone* parent = Parent()) {
        SkelQuaternion inverse = parent->m_rotationAbsolute;
        inverse.Invert();
        m_rotation *= inverse;
    }
    m_accumulatedWeightAbsolute = 1.0f;
    m_accumulatedWeight = 1.0f;
}

// Takes the bind pose from the core bone, fully weighted.
void SkelBone::ResetToCore()
{
    m_translation = m_coreBone->GetTranslation();
    m_rotation = m_coreBone->GetRotation();
    m_accumulatedWeightAbsolute = 1.0f;
    m_accumulatedWeight = 1.0f;
}

void SkelBone::SetCoreState()
{
    ResetToCore();
    CalculateState();
}

// The bind pose for this bone and every bone below it, walked once each.
void SkelBone::SetCoreStateRecursive()
{
    ResetToCore();
    if (m_skeleton && m_id >= 0) {
        m_skeleton->BeginWalk();
        m_skeleton->m_visited[m_id] = 1;
        WalkDescendants([](SkelBone& bone) { bone.ResetToCore(); });
    }
    CalculateState();
}
