// One animated instance of a shared core model: it owns the posed skeleton, the mixer, the morph-
// target mixer, the skinning, the springs, the renderer interface and the attached mesh instances,
// and steps them in that order.
#include "animation/skel/model/SkelModel.h"

#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelMorphTargetMixer.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSpringSystem.h"
#include "platform/Assert.h"

#include <algorithm>

namespace {
constexpr const char* kSource = "model";

// Reports a part that could not be made.
template <class T>
void CheckMade(const std::unique_ptr<T>& part, int line)
{
    // The caller hands in its own line number, so the error record points at the part that failed
    // and not at this helper.
    if (!part)
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, line);
}
} // namespace

SkelModel::SkelModel(SkelCoreModel* coreModel) : m_coreModel(coreModel)
{
    // The skeleton must exist before the mixer, which is given its raw pointer.
    m_skeleton.reset(new SkelSkeleton(coreModel->GetCoreSkeleton()));
    CheckMade(m_skeleton, __LINE__);
    m_mixer.reset(new SkelMixer(coreModel, m_skeleton.get(), this));
    CheckMade(m_mixer, __LINE__);
    m_morphTargetMixer.reset(new SkelMorphTargetMixer(this));
    CheckMade(m_morphTargetMixer, __LINE__);
    m_physique.reset(new SkelPhysique(this));
    CheckMade(m_physique, __LINE__);
    m_springSystem.reset(new SkelSpringSystem(this));
    CheckMade(m_springSystem, __LINE__);
    m_renderer.reset(new SkelRenderer(this));
    CheckMade(m_renderer, __LINE__);
}

// Meshes go first, as they refer to the skeleton and the skinning.
SkelModel::~SkelModel()
{
    for (SkelMesh* mesh : m_vectorMesh)
        delete mesh;
    m_vectorMesh.clear();
    // The skeleton goes last because the mixer was built with a raw pointer to it.
    m_renderer.reset();
    m_springSystem.reset();
    m_physique.reset();
    m_mixer.reset();
    m_morphTargetMixer.reset();
    m_skeleton.reset();
}

// True for an id within the core model's mesh list.
bool SkelModel::IsCoreMeshId(int coreMeshId) const
{
    return coreMeshId >= 0 && coreMeshId < m_coreModel->GetCoreMeshCount();
}

bool SkelModel::AttachMesh(int coreMeshId)
{
    if (!IsCoreMeshId(coreMeshId)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return false;
    }
    // A second attach succeeds without making another instance, which keeps the rule of one mesh
    // per core mesh that Validate checks.
    if (FindMesh(coreMeshId))
        return true;
    SkelCoreMesh* coreMesh = m_coreModel->GetCoreMesh(coreMeshId);
    if (!coreMesh)
        return false;
    SkelMesh* mesh = new SkelMesh(coreMesh);
    // An incomplete mesh has already freed its submeshes, so deleting the shell is enough.
    if (!mesh || !mesh->IsComplete()) {
        delete mesh;
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
        return false;
    }
    // Must come before Validate, which rejects a mesh that names another model.
    mesh->SetModel(this);
    // Submeshes that pass this test are later skinned without a bone check per influence, so the
    // skeleton must not lose bones while the mesh stays attached. A count of 0 stands for a
    // missing skeleton.
    mesh->CheckInfluences(m_skeleton ? int(m_skeleton->GetVectorBone().size()) : 0);
    m_vectorMesh.push_back(mesh);
    VSK_ASSERT(Validate(), "a model's meshes are broken after an attach");
    return true;
}

bool SkelModel::DetachMesh(int coreMeshId)
{
    if (!IsCoreMeshId(coreMeshId)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return false;
    }
    SkelCoreMesh* coreMesh = m_coreModel->GetCoreMesh(coreMeshId);
    // Attached meshes are matched by core mesh pointer. A null core mesh matches none of them,
    // since AttachMesh refuses null, and the call ends as "not attached".
    auto found = std::find_if(m_vectorMesh.begin(), m_vectorMesh.end(),
                              [coreMesh](const SkelMesh* mesh) { return mesh->GetCoreMesh() == coreMesh; });
    if (found == m_vectorMesh.end())
        return false;
    // The drawing side's selection must not outlive the submesh it names.
    if (m_renderer) {
        const std::vector<SkelSubmesh*>& submeshes = (*found)->GetVectorSubmesh();
        if (std::find(submeshes.begin(), submeshes.end(), m_renderer->GetSelectedSubmesh()) != submeshes.end())
            m_renderer->EndRendering();
    }
    // Between the delete and the erase the list holds a dangling pointer, so nothing may walk it
    // here. The erase keeps the order of the other meshes but invalidates iterators into the list.
    delete *found;
    m_vectorMesh.erase(found);
    VSK_ASSERT(Validate(), "a model's meshes are broken after a detach");
    return true;
}

SkelMesh* SkelModel::GetMesh(int coreMeshId) const
{
    if (!IsCoreMeshId(coreMeshId)) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return nullptr;
    }
    return FindMesh(coreMeshId);
}

// The morph-target mixer calls this on every update for each mesh its animations name, and an
// unattached one is an ordinary case there, hence no error.
SkelMesh* SkelModel::FindMesh(int coreMeshId) const
{
    if (!IsCoreMeshId(coreMeshId))
        return nullptr;
    const SkelCoreMesh* coreMesh = m_coreModel->GetCoreMesh(coreMeshId);
    if (!coreMesh)
        return nullptr;
    for (SkelMesh* mesh : m_vectorMesh) {
        if (mesh->GetCoreMesh() == coreMesh)
            return mesh;
    }
    return nullptr;
}

bool SkelModel::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    for (size_t i = 0; i < m_vectorMesh.size(); ++i) {
        const SkelMesh* mesh = m_vectorMesh[i];
        if (!mesh || !mesh->IsComplete())
            return fail("an attached mesh is missing or incomplete");
        if (mesh->GetModel() != this)
            return fail("an attached mesh names another model");
        // The mesh writes its own reason into `why`, so it is passed on and not overwritten.
        if (!mesh->Validate(why))
            return false;
        // Comparing only with earlier meshes tests each pair once: for three meshes (1,0), (2,0)
        // and (2,1).
        for (size_t j = 0; j < i; ++j) {
            if (m_vectorMesh[j]->GetCoreMesh() == mesh->GetCoreMesh())
                return fail("two attached meshes share a core mesh");
        }
    }
    return true;
}

SkelMixer* SkelModel::GetMixer() const
{
    if (!m_mixer)
        return nullptr;
    // The cast below has no runtime check and relies wholly on this answer, so a custom mixer may
    // report itself as default only if it really is a SkelMixer.
    if (!m_mixer->IsDefaultMixer()) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_MIXER, kSource, __LINE__);
        return nullptr;
    }
    return static_cast<SkelMixer*>(m_mixer.get());
}

void SkelModel::SetAbstractMixer(SkelAbstractMixer* mixer)
{
    // Resetting to the pointer already held would delete the mixer and keep a dangling pointer to
    // it.
    if (mixer != m_mixer.get())
        m_mixer.reset(mixer);
}

// The order matters: skinning reads the bone transforms and the morph weights, so both are brought
// up to date first. Springs follow because skinning leaves the vertices they own untouched.
void SkelModel::Update(float deltaTime)
{
    SkelVector motion;
    if (m_mixer) {
        m_mixer->UpdateAnimation(deltaTime, &motion);
        m_mixer->UpdateSkeleton();
    }
    // Motion adds up until it is taken: updates moving 0.2 and 0.3 along an axis yield 0.5 in one
    // TakeRootMotion.
    m_rootMotion += motion;
    if (m_morphTargetMixer)
        m_morphTargetMixer->Update(deltaTime);
    if (m_physique)
        m_physique->Update();
    if (m_springSystem)
        m_springSystem->Update(deltaTime);
}

SkelVector SkelModel::TakeRootMotion()
{
    const SkelVector motion = m_rootMotion;
    m_rootMotion.Clear();
    return motion;
}

SkelBoundingBox& SkelModel::GetBoundingBox(bool precise)
{
    // The normals point into the box, so plane 0 ends up at the smallest x and plane 1 at the
    // largest.
    static const SkelVector kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        m_boundingBox.plane[i].SetNormal(kNormals[i]);
    if (!m_skeleton)
        return m_boundingBox;
    // Brings the bone boxes up to date before their corners are read below.
    if (precise)
        m_skeleton->CalculateBoundingBoxes();

    auto include = [this](const SkelVector& point) {
        // A negative value means the point lies outside that plane, which then moves out to pass
        // through it. With normal (1, 0, 0) and the plane at x = -2, a point at x = -5 moves it to
        // -5, while one at x = 1 changes nothing.
        for (SkelPlane& plane : m_boundingBox.plane) {
            if (plane.Eval(point) < 0.0f)
                plane.SetPosition(point);
        }
    };
    for (SkelBone* bone : m_skeleton->GetVectorBone()) {
        // Even in precise mode a bone without precomputed data adds only its position.
        if (precise && bone->GetCoreBone()->IsBoundingBoxPrecomputed()) {
            SkelVector corners[8];
            bone->GetBoundingBox().ComputePoints(corners);
            for (const SkelVector& corner : corners)
                include(corner);
        } else {
            include(bone->GetTranslationAbsolute());
        }
    }
    // The reference is to the model's own box, which the next call changes; copy it to keep a
    // result.
    return m_boundingBox;
}

// Every mesh drops its own vertex copies and skins on demand.
void SkelModel::DisableInternalData()
{
    for (SkelMesh* mesh : m_vectorMesh)
        mesh->DisableInternalData();
}

// Level of detail (0..1) for every attached mesh.
void SkelModel::SetLodLevel(float level)
{
    // Only meshes attached now are reached; AttachMesh does not pass an earlier level on to a new
    // mesh.
    for (SkelMesh* mesh : m_vectorMesh)
        mesh->SetLodLevel(level);
}

void SkelModel::SetMaterialSet(int setId)
{
    // Each mesh finds the core model through the pointer AttachMesh gave it. A mesh attached later
    // needs this call again.
    for (SkelMesh* mesh : m_vectorMesh)
        mesh->SetMaterialSet(setId);
}
