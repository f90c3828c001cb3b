#pragma once
// Code-built core models for the model-instance tests: a rig skeleton and submeshes whose
// vertices, influences, springs, faces and morph targets the test writes directly.
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubMorphTarget.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"

#include <memory>
#include <vector>

// An empty submesh sized for the counts; every vertex at the origin with normal (0, 0, 1).
inline SkelCoreSubmesh* MakeCoreSubmesh(int vertexCount, int setCount = 0, int faceCount = 0, int springCount = 0)
{
    auto* submesh = new SkelCoreSubmesh;
    submesh->Reserve(vertexCount, setCount, faceCount, springCount);
    for (SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex())
        vertex.normal = {0, 0, 1};
    return submesh;
}

// A morph target of the submesh, one blend vertex per vertex; returns it for filling.
inline SkelCoreSubMorphTarget* AddMorphTarget(SkelCoreSubmesh* submesh)
{
    auto* target = new SkelCoreSubMorphTarget;
    target->Reserve(submesh->GetVertexCount());
    submesh->AddCoreSubMorphTarget(target);
    return target;
}

// A core model on a rig skeleton; the bones' skinning transforms are set to the identity,
// so a bone's posed translation is its skinning translation (unless `keepBindInverse`).
struct InstanceCore {
    std::unique_ptr<SkelCoreModel> core{new SkelCoreModel("instance")};

    explicit InstanceCore(const std::vector<RigBone>& bones = {{-1, {}, {}}}, bool keepBindInverse = false)
    {
        core->SetCoreSkeleton(MakeRigSkeleton(bones));
        if (keepBindInverse)
            return;
        for (SkelCoreBone* bone : core->GetCoreSkeleton()->GetVectorCoreBone()) {
            bone->SetTranslationBoneSpace({0, 0, 0});
            bone->SetRotationBoneSpace({0, 0, 0, 1});
        }
    }

    // A core mesh of the given submeshes (taken over); returns its id.
    int AddMesh(const std::vector<SkelCoreSubmesh*>& submeshes)
    {
        auto* mesh = new SkelCoreMesh;
        for (SkelCoreSubmesh* submesh : submeshes)
            mesh->AddCoreSubmesh(submesh);
        return core->AddCoreMesh(mesh);
    }
};

// A model on the core with every core mesh attached and the skeleton at its core pose.
inline std::unique_ptr<SkelModel> MakeModel(SkelCoreModel* core)
{
    std::unique_ptr<SkelModel> model(new SkelModel(core));
    for (int id = 0; id < core->GetCoreMeshCount(); ++id)
        model->AttachMesh(id);
    model->GetSkeleton()->CalculateState();
    return model;
}
