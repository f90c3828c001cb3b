#pragma once
// Code-built skeletons and animations for the pose and mixer tests.
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"

#include <string>
#include <vector>

struct RigBone {
    int parent = -1;
    SkelVector translation;
    SkelQuaternion rotation;
};

// Bones in id order with child lists from the parents; bind pose computed and each bone's
// bone-space transform set to the inverse of its bind transform, as a loader leaves it.
inline SkelCoreSkeleton* MakeRigSkeleton(const std::vector<RigBone>& bones)
{
    auto* skeleton = new SkelCoreSkeleton;
    for (size_t i = 0; i < bones.size(); ++i) {
        auto* bone = new SkelCoreBone("bone" + std::to_string(i));
        bone->SetParentId(bones[i].parent);
        bone->SetTranslation(bones[i].translation);
        bone->SetRotation(bones[i].rotation);
        bone->SetCoreSkeleton(skeleton);
        skeleton->AddCoreBone(bone);
    }
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].parent >= 0)
            skeleton->GetVectorCoreBone()[bones[i].parent]->AddChildId(int(i));
    }
    skeleton->CalculateState();
    for (SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
        SkelQuaternion inverse = bone->GetRotationAbsolute();
        inverse.Conjugate();
        SkelVector t = bone->GetTranslationAbsolute();
        t *= -1.0f;
        t.Rotate(inverse);
        bone->SetRotationBoneSpace(inverse);
        bone->SetTranslationBoneSpace(t);
    }
    return skeleton;
}

struct RigKey {
    float time;
    SkelVector translation;
    SkelQuaternion rotation;
};

inline SkelCoreTrack* MakeTrack(int boneId, const std::vector<RigKey>& keys)
{
    auto* track = new SkelCoreTrack;
    track->SetCoreBoneId(boneId);
    for (const RigKey& k : keys) {
        auto* key = new SkelCoreKeyframe;
        key->SetTime(k.time);
        key->SetTranslation(k.translation);
        key->SetRotation(k.rotation);
        track->AddCoreKeyframe(key);
    }
    return track;
}

// An animation of the given duration whose tracks hold the given keys per bone id.
inline SkelCoreAnimation* MakeRigAnimation(float duration, const std::vector<std::pair<int, std::vector<RigKey>>>& tracks)
{
    auto* animation = new SkelCoreAnimation;
    animation->SetDuration(duration);
    for (const auto& [boneId, keys] : tracks)
        animation->AddCoreTrack(MakeTrack(boneId, keys));
    return animation;
}

// One bone held still: a single key at time 0 with the given state.
inline std::vector<RigKey> StillKeys(SkelVector t, SkelQuaternion r = {}) { return {{0.0f, t, r}}; }
