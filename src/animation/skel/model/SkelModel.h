#pragma once
#include "animation/skel/base/SkelBoundingBox.h"
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class SkelAbstractMixer;
class SkelCoreModel;
class SkelMesh;
class SkelMixer;
class SkelMorphTargetMixer;
class SkelPhysique;
class SkelRenderer;
class SkelSkeleton;
class SkelSpringSystem;

// One animated instance of a shared core model: it owns the posed skeleton, the mixer, the
// morph-target mixer, the skinning, the springs, the renderer interface and the attached
// mesh instances, and steps them in that order. The core model is borrowed and must outlive
// it. Failures are recorded in the library's error record (source "model"). Thread: the one
// that updates it; only the pools lock.
class SkelModel : public Skel::pool_allocated<SkelModel> {
public:
    // A part whose block cannot be had is left null, with error 3 recorded; the calls below
    // then skip it.
    explicit SkelModel(SkelCoreModel* coreModel);
    ~SkelModel();
    SkelModel(const SkelModel&) = delete;
    SkelModel& operator=(const SkelModel&) = delete;

    // True when a mesh of that core mesh is attached, now or already; false with error 2 for
    // an id outside the core meshes, error 3 without memory. Influences naming no bone of the
    // skeleton are found here, once, and skipped by the skinning.
    bool AttachMesh(int coreMeshId);
    // Destroys the first mesh of that core mesh (ending a drawing selection inside it); false,
    // without error, when none is attached.
    bool DetachMesh(int coreMeshId);
    // Null with error 2 for an id outside the core meshes; null when none is attached.
    SkelMesh* GetMesh(int coreMeshId) const;
    // The attached mesh of a core mesh or null, recording nothing.
    SkelMesh* FindMesh(int coreMeshId) const;
    std::vector<SkelMesh*>& GetVectorMesh() { return m_vectorMesh; }
    // Each attached mesh is complete and whole, names this model, and is the only one of its
    // core mesh. `why` receives the first fault.
    bool Validate(const char** why = nullptr) const;

    // Null with error 20 when the mixer is not the default kind.
    SkelMixer* GetMixer() const;
    SkelAbstractMixer* GetAbstractMixer() const { return m_mixer.get(); }
    // Takes ownership; the mixer held before is deleted.
    void SetAbstractMixer(SkelAbstractMixer* mixer);

    // Mixer time and pose, root motion, morph weights, skinning of internal data, springs.
    void Update(float deltaTime);
    // The root motion summed since the last call (engine axes); resets it.
    SkelVector TakeRootMotion();
    // Six planes bounding the bones' positions, or with `precise` the corners of the boxes of
    // bones with precomputed bounding data.
    SkelBoundingBox& GetBoundingBox(bool precise = false);

    void DisableInternalData();
    void SetLodLevel(float level);
    void SetMaterialSet(int setId);

    SkelCoreModel* GetCoreModel() const { return m_coreModel; }
    SkelSkeleton* GetSkeleton() const { return m_skeleton.get(); }
    SkelMorphTargetMixer* GetMorphTargetMixer() const { return m_morphTargetMixer.get(); }
    SkelPhysique* GetPhysique() const { return m_physique.get(); }
    SkelSpringSystem* GetSpringSystem() const { return m_springSystem.get(); }
    SkelRenderer* GetRenderer() const { return m_renderer.get(); }
    uintptr_t GetUserData() const { return m_userData; }
    void SetUserData(uintptr_t data) { m_userData = data; }

private:
    bool IsCoreMeshId(int coreMeshId) const;

    SkelCoreModel* m_coreModel;
    std::unique_ptr<SkelSkeleton> m_skeleton;
    std::unique_ptr<SkelAbstractMixer> m_mixer;
    std::unique_ptr<SkelMorphTargetMixer> m_morphTargetMixer;
    std::unique_ptr<SkelPhysique> m_physique;
    std::unique_ptr<SkelSpringSystem> m_springSystem;
    std::unique_ptr<SkelRenderer> m_renderer;
    std::vector<SkelMesh*> m_vectorMesh; // owned
    SkelBoundingBox m_boundingBox;
    SkelVector m_rootMotion;
    uintptr_t m_userData = 0;
};
