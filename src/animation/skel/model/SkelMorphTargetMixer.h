#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"

#include <vector>

class SkelModel;

// Fades the core model's morph animations in and out and writes their weights into the
// submesh instances each update; index = morph animation id, lists sized when made. A morph
// animation naming an unattached mesh, or a target past a submesh's targets, is skipped there;
// of two naming one target the higher id is written last and wins. Borrows its model.
// Thread: the one that updates the model.
class SkelMorphTargetMixer : public Skel::pool_allocated<SkelMorphTargetMixer> {
public:
    explicit SkelMorphTargetMixer(SkelModel* model);

    // Heads toward `weight` over `delay` seconds (0 takes full effect at the next update).
    // False with error 2 (source "morphtargetmixer") for an id outside the list.
    bool Blend(int id, float weight, float delay);
    // A blend to 0.
    bool Clear(int id, float delay);
    // 0 with error 2 for an id outside the list.
    float GetCurrentWeight(int id) const;
    // 1 minus the current weights summed in id order.
    float GetCurrentWeightBase() const;
    int GetMorphTargetCount() const { return int(m_vectorCurrentWeight.size()); }
    void Update(float deltaTime);

private:
    bool IsId(int id) const { return id >= 0 && id < int(m_vectorCurrentWeight.size()); }

    std::vector<float> m_vectorCurrentWeight;
    std::vector<float> m_vectorEndWeight;
    std::vector<float> m_vectorDuration;
    SkelModel* m_model;
};
