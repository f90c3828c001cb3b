// A model's posed skeleton: one SkelBone per core bone (index = core bone id), owned; the core
// skeleton is borrowed and must outlive it.
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/base/SkelError.h"

#include <algorithm>

SkelSkeleton::SkelSkeleton(SkelCoreSkeleton* coreSkeleton) : m_coreSkeleton(coreSkeleton)
{
    if (!coreSkeleton)
        return;
    const std::vector<SkelCoreBone*>& coreBones = coreSkeleton->GetVectorCoreBone();
    m_vectorBone.reserve(coreBones.size());
    for (SkelCoreBone* coreBone : coreBones) {
        SkelBone* bone = coreBone ? new SkelBone(coreBone) : nullptr;
        if (!bone) {
            SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, "skeleton", __LINE__);
            for (SkelBone* made : m_vectorBone)
                delete made;
            m_vectorBone.clear();
            return;
        }
        bone->SetSkeleton(this, int(m_vectorBone.size()));
        m_vectorBone.push_back(bone);
    }
    // Walk state sized once, so posing never allocates.
    m_visited.assign(m_vectorBone.size(), 0);
    m_walkStack.reserve(m_vectorBone.size() + 1);
}

// The skeleton owns its posed bones.
SkelSkeleton::~SkelSkeleton()
{
    for (SkelBone* bone : m_vectorBone)
        delete bone;
}

// Clears the visited flags before a walk.
void SkelSkeleton::BeginWalk() { std::fill(m_visited.begin(), m_visited.end(), uint8_t(0)); }

// Clears the blend state of every bone before the mixer's passes.
void SkelSkeleton::ClearState()
{
    for (SkelBone* bone : m_vectorBone)
        bone->ClearState();
    m_isBoundingBoxesComputed = false;
}

// Locks the blended state of every bone, so later passes only fill what is left.
void SkelSkeleton::LockState()
{
    for (SkelBone* bone : m_vectorBone)
        bone->LockState();
}

void SkelSkeleton::CalculateState()
{
    if (!m_coreSkeleton || m_vectorBone.empty())
        return;
    BeginWalk();
    const int count = int(m_vectorBone.size());
    for (int id : m_coreSkeleton->GetListRootCoreBoneId()) {
        if (id < 0 || id >= count || m_visited[id])
            continue;
        m_visited[id] = 1;
        m_vectorBone[id]->CalculateStateInWalk();
    }
    m_isBoundingBoxesComputed = false;
}

void SkelSkeleton::CalculateBoundingBoxes()
{
    if (m_isBoundingBoxesComputed)
        return;
    for (SkelBone* bone : m_vectorBone)
        bone->CalculateBoundingBox();
    m_isBoundingBoxesComputed = true;
}

void SkelSkeleton::GetBoneBoundingBox(float* min, float* max)
{
    CalculateBoundingBoxes();
    if (m_vectorBone.empty())
        return;
    const SkelVector& first = m_vectorBone[0]->GetTranslationAbsolute();
    min[0] = max[0] = first.x;
    min[1] = max[1] = first.y;
    min[2] = max[2] = first.z;
    for (size_t i = 1; i < m_vectorBone.size(); ++i) {
        const SkelVector& t = m_vectorBone[i]->GetTranslationAbsolute();
        const float v[3] = {t.x, t.y, t.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (v[axis] > max[axis])
                max[axis] = v[axis];
            else if (v[axis] < min[axis])
                min[axis] = v[axis];
        }
    }
}

// Bone positions, current and bind pose; the caller's array must hold one per bone.
int SkelSkeleton::GetBonePoints(SkelVector* points) const
{
    for (const SkelBone* bone : m_vectorBone)
        *points++ = bone->GetTranslationAbsolute();
    return int(m_vectorBone.size());
}

// The bind-pose positions of every bone, in id order.
int SkelSkeleton::GetBonePointsStatic(SkelVector* points) const
{
    for (const SkelBone* bone : m_vectorBone)
        *points++ = bone->GetCoreBone()->GetTranslationAbsolute();
    return int(m_vectorBone.size());
}

namespace {
// Writes one line (six floats: from, then to) and answers the next place.
float* WriteLine(float* out, const SkelVector& from, const SkelVector& to)
{
    *out++ = from.x;
    *out++ = from.y;
    *out++ = from.z;
    *out++ = to.x;
    *out++ = to.y;
    *out++ = to.z;
    return out;
}
} // namespace

int SkelSkeleton::GetBoneLines(float* lines) const
{
    int count = 0;
    for (const SkelBone* bone : m_vectorBone) {
        const SkelBone* parent = GetBone(bone->GetCoreBone()->GetParentId());
        if (bone->GetCoreBone()->GetParentId() == -1 || !parent)
            continue;
        lines = WriteLine(lines, parent->GetTranslationAbsolute(), bone->GetTranslationAbsolute());
        ++count;
    }
    return count;
}

// The bind-pose lines from every bone to its parent.
int SkelSkeleton::GetBoneLinesStatic(float* lines) const
{
    int count = 0;
    for (const SkelBone* bone : m_vectorBone) {
        const SkelBone* parent = GetBone(bone->GetCoreBone()->GetParentId());
        if (bone->GetCoreBone()->GetParentId() == -1 || !parent)
            continue;
        lines = WriteLine(lines, parent->GetCoreBone()->GetTranslationAbsolute(),
                          bone->GetCoreBone()->GetTranslationAbsolute());
        ++count;
    }
    return count;
}
