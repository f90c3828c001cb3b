// Fades the core model's morph animations in and out and writes their weights into the submesh
// instances each update; index = morph animation id, lists sized when made.
#include "animation/skel/model/SkelMorphTargetMixer.h"

#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreMorphAnimation.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelSubmesh.h"

namespace {
constexpr const char* kSource = "morphtargetmixer";
}

// One weight, target and fade time per morph animation of the core model, all starting at 0.
SkelMorphTargetMixer::SkelMorphTargetMixer(SkelModel* model) : m_model(model)
{
    const size_t count = size_t(model->GetCoreModel()->GetCoreMorphAnimationCount());
    m_vectorCurrentWeight.assign(count, 0.0f);
    m_vectorEndWeight.assign(count, 0.0f);
    m_vectorDuration.assign(count, 0.0f);
}

bool SkelMorphTargetMixer::Blend(int id, float weight, float delay)
{
    if (!IsId(id)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return false;
    }
    m_vectorEndWeight[id] = weight;
    m_vectorDuration[id] = delay;
    return true;
}

bool SkelMorphTargetMixer::Clear(int id, float delay)
{
    if (!IsId(id)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return false;
    }
    m_vectorEndWeight[id] = 0.0f;
    m_vectorDuration[id] = delay;
    return true;
}

float SkelMorphTargetMixer::GetCurrentWeight(int id) const
{
    if (!IsId(id)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return 0.0f;
    }
    return m_vectorCurrentWeight[id];
}

float SkelMorphTargetMixer::GetCurrentWeightBase() const
{
    float sum = 0.0f;
    for (float weight : m_vectorCurrentWeight)
        sum += weight;
    return 1.0f - sum;
}

// Moves each weight linearly towards its end over the time left, then writes the weights into
// the morph targets of every submesh of the meshes each morph animation names.
void SkelMorphTargetMixer::Update(float deltaTime)
{
    const int count = GetMorphTargetCount();
    for (int id = 0; id < count; ++id) {
        float& current = m_vectorCurrentWeight[id];
        float& duration = m_vectorDuration[id];
        if (deltaTime >= duration) {
            current = m_vectorEndWeight[id];
            duration = 0.0f;
        } else {
            current += deltaTime * (m_vectorEndWeight[id] - current) / duration;
            duration -= deltaTime;
        }
    }

    SkelCoreModel* coreModel = m_model->GetCoreModel();
    for (int id = 0; id < count; ++id) {
        const SkelCoreMorphAnimation* animation = coreModel->GetCoreMorphAnimation(id);
        if (!animation)
            continue;
        const std::vector<int>& meshIds = animation->GetVectorCoreMeshId();
        const std::vector<int>& targetIds = animation->GetVectorMorphTargetId();
        for (size_t j = 0; j < meshIds.size() && j < targetIds.size(); ++j) {
            SkelMesh* mesh = m_model->FindMesh(meshIds[j]);
            if (!mesh)
                continue;
            for (SkelSubmesh* submesh : mesh->GetVectorSubmesh())
                submesh->SetMorphTargetWeight(targetIds[j], m_vectorCurrentWeight[id]);
        }
    }
}
