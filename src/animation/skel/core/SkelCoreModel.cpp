// The shared definition of one skinned model: a skeleton and the animations, morph animations,
// meshes and materials that belong to it, under ids that never change meaning.
#include "animation/skel/core/SkelCoreModel.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreMorphAnimation.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"
#include "platform/Assert.h"

#include <new>

namespace {
void ModelError(int code, int line) { SkelError::SetLastError(code, "coremodel", line); }

// Drops one reference; the holder whose release brings the count to 0 destroys the object.
template <class T>
void Release(T*& object)
{
    if (object && object->DecRef())
        delete object;
    object = nullptr;
}
} // namespace

// A core model is loaded once and shared by every model instance made from it; its parts are
// counted references, so a part shared with another core model outlives this one.
SkelCoreModel::SkelCoreModel(const std::string& name) : m_name(name) {}

SkelCoreModel::~SkelCoreModel()
{
    for (SkelCoreMaterial*& m : m_vectorCoreMaterial)
        Release(m);
    m_vectorCoreMaterial.clear();
    for (SkelCoreMesh*& m : m_vectorCoreMesh)
        Release(m);
    m_vectorCoreMesh.clear();
    for (SkelCoreAnimation*& a : m_vectorCoreAnimation)
        Release(a);
    m_vectorCoreAnimation.clear();
    for (SkelCoreMorphAnimation* a : m_vectorCoreMorphAnimation)
        delete a;
    m_vectorCoreMorphAnimation.clear();
    Release(m_coreSkeleton);
}

// ---- shared slot logic ----

// A part by id, or null with a bad-handle error; an unloaded slot answers null without an error.
template <class T>
T* SkelCoreModel::Get(std::vector<T*>& slots, int id, int line)
{
    if (id < 0 || id >= int(slots.size())) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, line);
        return nullptr;
    }
    return slots[id];
}

// Loads a part into a new slot (ids are never reused) and takes its reference; needs the skeleton
// first, as animations are checked against it.
template <class T, class Load>
int SkelCoreModel::PlainLoad(std::vector<T*>& slots, Load load, int line)
{
    if (!m_coreSkeleton) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, line);
        return -1;
    }
    T* object = load();
    if (!object)
        return -1;
    object->IncRef();
    slots.push_back(object);
    return int(slots.size()) - 1;
}

// A name already known reloads into its old slot, which must be empty (unloaded before); an
// unknown name loads into a new slot and is then mapped to it.
template <class T, class Load>
int SkelCoreModel::NamedLoad(std::vector<T*>& slots, NameMap& names, const std::string& name, Load load, int line)
{
    auto it = names.find(name);
    if (it == names.end()) {
        const int id = PlainLoad(slots, [&] { return load(false); }, line);
        if (id >= 0)
            AddName(slots, names, name, id, line);
        return id;
    }
    const int id = it->second;
    if (!m_coreSkeleton) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, line);
        return -1;
    }
    if (id < 0 || id >= int(slots.size()) || slots[id]) {
        ModelError(SkelError::SKELERR_INDEX_FAILED, line);
        return -1;
    }
    T* object = load(true);
    if (!object)
        return -1;
    object->SetName(name);
    object->IncRef();
    slots[id] = object;
    return id;
}

// Gives the part back; the slot stays, empty, so ids of later parts keep their meaning.
template <class T>
int SkelCoreModel::Unload(std::vector<T*>& slots, int id, int line)
{
    if (id < 0 || id >= int(slots.size())) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, line);
        return -1;
    }
    Release(slots[id]);
    return id;
}

// Maps a name to a slot, naming the part in it too; an id outside the slots is refused.
template <class T>
bool SkelCoreModel::AddName(std::vector<T*>& slots, NameMap& names, const std::string& name, int id, int line)
{
    if (id < 0 || id >= int(slots.size())) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, line);
        return false;
    }
    if (slots[id])
        slots[id]->SetName(name);
    names[name] = id;
    return true;
}

template <class T>
int SkelCoreModel::LookUp(const std::vector<T*>& slots, const NameMap& names, const std::string& name)
{
    auto it = names.find(name);
    if (it == names.end() || it->second < 0 || it->second >= int(slots.size()) || !slots[it->second])
        return -1;
    return it->second;
}

// ---- skeleton ----

void SkelCoreModel::SetCoreSkeleton(SkelCoreSkeleton* skeleton)
{
    if (!skeleton) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return;
    }
    // The new reference first, so handing back the held skeleton cannot destroy it.
    skeleton->IncRef();
    Release(m_coreSkeleton);
    m_coreSkeleton = skeleton;
}

// A skeleton load replaces the held one; on failure the model has no skeleton.
bool SkelCoreModel::LoadCoreSkeleton(const std::string& filename)
{
    Release(m_coreSkeleton);
    m_coreSkeleton = SkelLoader::LoadCoreSkeleton(filename);
    if (!m_coreSkeleton)
        return false;
    m_coreSkeleton->IncRef();
    return true;
}

// The skeleton from packed data in memory.
bool SkelCoreModel::LoadCoreSkeletonFromBuffer(const void* block, size_t size)
{
    Release(m_coreSkeleton);
    m_coreSkeleton = SkelLoader::LoadCoreSkeletonFromBuffer(block, size);
    if (!m_coreSkeleton)
        return false;
    m_coreSkeleton->IncRef();
    return true;
}

// Writes the skeleton to a file; false without one.
bool SkelCoreModel::SaveCoreSkeleton(const std::string& filename)
{
    if (!m_coreSkeleton) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return false;
    }
    return SkelSaver::SaveCoreSkeleton(filename, m_coreSkeleton);
}

// The id of a bone by name, or -1.
int SkelCoreModel::GetBoneId(const std::string& boneName)
{
    return m_coreSkeleton ? m_coreSkeleton->GetCoreBoneId(boneName) : -1;
}

// Names a bone for later lookups.
void SkelCoreModel::AddBoneName(const std::string& boneName, int boneId)
{
    if (m_coreSkeleton)
        m_coreSkeleton->MapCoreBoneName(boneId, boneName);
}

// ---- animations ----

int SkelCoreModel::AddCoreAnimation(SkelCoreAnimation* animation)
{
    animation->IncRef();
    m_vectorCoreAnimation.push_back(animation);
    return int(m_vectorCoreAnimation.size()) - 1;
}

// The animation of an id, or null (reported).
SkelCoreAnimation* SkelCoreModel::GetCoreAnimation(int id) { return Get(m_vectorCoreAnimation, id, __LINE__); }

// Loads an animation into a new slot; its tracks are matched to the held skeleton.
int SkelCoreModel::LoadCoreAnimation(const std::string& filename)
{
    return PlainLoad(m_vectorCoreAnimation, [&] { return SkelLoader::LoadCoreAnimation(filename, m_coreSkeleton); }, __LINE__);
}

int SkelCoreModel::LoadCoreAnimation(const std::string& filename, const std::string& name)
{
    // A reload into a named slot is handed no skeleton.
    return NamedLoad(m_vectorCoreAnimation, m_animationName, name,
                     [&](bool reload) { return SkelLoader::LoadCoreAnimation(filename, reload ? nullptr : m_coreSkeleton); },
                     __LINE__);
}

// The same from packed data in memory.
int SkelCoreModel::LoadCoreAnimationFromBuffer(const void* block, size_t size)
{
    return PlainLoad(m_vectorCoreAnimation,
                     [&] { return SkelLoader::LoadCoreAnimationFromBuffer(block, size, m_coreSkeleton); }, __LINE__);
}

int SkelCoreModel::LoadCoreAnimationFromBuffer(const void* block, size_t size, const std::string& name)
{
    return NamedLoad(m_vectorCoreAnimation, m_animationName, name,
                     [&](bool reload) {
                         return SkelLoader::LoadCoreAnimationFromBuffer(block, size, reload ? nullptr : m_coreSkeleton);
                     },
                     __LINE__);
}

int SkelCoreModel::UnloadCoreAnimation(int id) { return Unload(m_vectorCoreAnimation, id, __LINE__); }

// Unloads the animation of a name; -1 for an unknown name.
int SkelCoreModel::UnloadCoreAnimation(const std::string& name)
{
    const int id = GetCoreAnimationId(name);
    return id < 0 ? -1 : UnloadCoreAnimation(id);
}

// Names an animation slot.
bool SkelCoreModel::AddAnimationName(const std::string& name, int id)
{
    return AddName(m_vectorCoreAnimation, m_animationName, name, id, __LINE__);
}

// The id of an animation by name, or -1.
int SkelCoreModel::GetCoreAnimationId(const std::string& name) { return LookUp(m_vectorCoreAnimation, m_animationName, name); }

// Writes an animation to a file against the given skeleton.
bool SkelCoreModel::SaveCoreAnimation(const std::string& filename, int id, int flags, SkelCoreSkeleton* skeleton)
{
    SkelCoreAnimation* animation = Get(m_vectorCoreAnimation, id, __LINE__);
    if (!animation) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return false;
    }
    return SkelSaver::SaveCoreAnimation(filename, animation, flags, skeleton);
}

// ---- meshes ----

int SkelCoreModel::AddCoreMesh(SkelCoreMesh* mesh)
{
    mesh->IncRef();
    m_vectorCoreMesh.push_back(mesh);
    return int(m_vectorCoreMesh.size()) - 1;
}

SkelCoreMesh* SkelCoreModel::GetCoreMesh(int id) { return Get(m_vectorCoreMesh, id, __LINE__); }

// Loads a mesh into a new slot.
int SkelCoreModel::LoadCoreMesh(const std::string& filename)
{
    return PlainLoad(m_vectorCoreMesh, [&] { return SkelLoader::LoadCoreMesh(filename); }, __LINE__);
}

int SkelCoreModel::LoadCoreMesh(const std::string& filename, const std::string& name)
{
    return NamedLoad(m_vectorCoreMesh, m_meshName, name, [&](bool) { return SkelLoader::LoadCoreMesh(filename); }, __LINE__);
}

int SkelCoreModel::LoadCoreMeshFromBuffer(const void* block, size_t size)
{
    return PlainLoad(m_vectorCoreMesh, [&] { return SkelLoader::LoadCoreMeshFromBuffer(block, size); }, __LINE__);
}

int SkelCoreModel::LoadCoreMeshFromBuffer(const void* block, size_t size, const std::string& name)
{
    return NamedLoad(m_vectorCoreMesh, m_meshName, name,
                     [&](bool) { return SkelLoader::LoadCoreMeshFromBuffer(block, size); }, __LINE__);
}

int SkelCoreModel::UnloadCoreMesh(int id) { return Unload(m_vectorCoreMesh, id, __LINE__); }

// Unloads the mesh of a name; -1 for an unknown name.
int SkelCoreModel::UnloadCoreMesh(const std::string& name)
{
    const int id = GetCoreMeshId(name);
    return id < 0 ? -1 : UnloadCoreMesh(id);
}

bool SkelCoreModel::AddMeshName(const std::string& name, int id) { return AddName(m_vectorCoreMesh, m_meshName, name, id, __LINE__); }

int SkelCoreModel::GetCoreMeshId(const std::string& name) { return LookUp(m_vectorCoreMesh, m_meshName, name); }

// Writes a mesh to a file.
bool SkelCoreModel::SaveCoreMesh(const std::string& filename, int id, int flags)
{
    SkelCoreMesh* mesh = Get(m_vectorCoreMesh, id, __LINE__);
    if (!mesh) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return false;
    }
    return SkelSaver::SaveCoreMesh(filename, mesh, flags);
}

// ---- materials ----

int SkelCoreModel::AddCoreMaterial(SkelCoreMaterial* material)
{
    material->IncRef();
    m_vectorCoreMaterial.push_back(material);
    return int(m_vectorCoreMaterial.size()) - 1;
}

SkelCoreMaterial* SkelCoreModel::GetCoreMaterial(int id) { return Get(m_vectorCoreMaterial, id, __LINE__); }

// Loads a material into a new slot.
int SkelCoreModel::LoadCoreMaterial(const std::string& filename)
{
    return PlainLoad(m_vectorCoreMaterial, [&] { return SkelLoader::LoadCoreMaterial(filename); }, __LINE__);
}

int SkelCoreModel::LoadCoreMaterial(const std::string& filename, const std::string& name)
{
    return NamedLoad(m_vectorCoreMaterial, m_materialName, name, [&](bool) { return SkelLoader::LoadCoreMaterial(filename); },
                     __LINE__);
}

int SkelCoreModel::UnloadCoreMaterial(int id) { return Unload(m_vectorCoreMaterial, id, __LINE__); }

// Unloads the material of a name; -1 for an unknown name.
int SkelCoreModel::UnloadCoreMaterial(const std::string& name)
{
    const int id = GetCoreMaterialId(name);
    return id < 0 ? -1 : UnloadCoreMaterial(id);
}

bool SkelCoreModel::AddMaterialName(const std::string& name, int id)
{
    return AddName(m_vectorCoreMaterial, m_materialName, name, id, __LINE__);
}

int SkelCoreModel::GetCoreMaterialId(const std::string& name) { return LookUp(m_vectorCoreMaterial, m_materialName, name); }

// Writes a material to a file.
bool SkelCoreModel::SaveCoreMaterial(const std::string& filename, int id)
{
    SkelCoreMaterial* material = Get(m_vectorCoreMaterial, id, __LINE__);
    if (!material) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return false;
    }
    return SkelSaver::SaveCoreMaterial(filename, material);
}

// ---- morph animations ----

int SkelCoreModel::AddCoreMorphAnimation(SkelCoreMorphAnimation* animation)
{
    m_vectorCoreMorphAnimation.push_back(animation);
    return int(m_vectorCoreMorphAnimation.size()) - 1;
}

SkelCoreMorphAnimation* SkelCoreModel::GetCoreMorphAnimation(int id) { return Get(m_vectorCoreMorphAnimation, id, __LINE__); }

// ---- material threads ----

bool SkelCoreModel::CreateCoreMaterialThread(int threadId)
{
    m_mapCoreMaterialThread.try_emplace(threadId);
    return true;
}

bool SkelCoreModel::SetCoreMaterialId(int threadId, int setId, int materialId)
{
    auto thread = m_mapCoreMaterialThread.find(threadId);
    if (thread == m_mapCoreMaterialThread.end()) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return false;
    }
    thread->second[setId] = materialId;
    return true;
}

int SkelCoreModel::GetCoreMaterialId(int threadId, int setId)
{
    auto thread = m_mapCoreMaterialThread.find(threadId);
    if (thread == m_mapCoreMaterialThread.end()) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return -1;
    }
    auto set = thread->second.find(setId);
    if (set == thread->second.end()) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return -1;
    }
    return set->second;
}

// ---- scaling and masks ----

// Scales lengths in the skeleton, the animations and the meshes alike, so poses still fit.
void SkelCoreModel::Scale(float factor)
{
    if (m_coreSkeleton)
        m_coreSkeleton->Scale(factor);
    for (SkelCoreAnimation* a : m_vectorCoreAnimation) {
        if (a)
            a->Scale(factor);
    }
    for (SkelCoreMesh* m : m_vectorCoreMesh) {
        if (m)
            m->Scale(factor);
    }
}

BoneWeightMask* SkelCoreModel::CreateBoneWeightMask(float initialWeight, int count)
{
    if (count < 0) {
        ModelError(SkelError::SKELERR_BAD_HANDLE, __LINE__);
        return nullptr;
    }
    auto* mask = new (std::nothrow) BoneWeightMask;
    if (!mask)
        return nullptr;
    mask->initialWeight = initialWeight;
    mask->count = count;
    // Every entry gets the initial weight, also those past the skeleton's bones.
    mask->weights.assign(size_t(count), initialWeight);
    return mask;
}

// Sets the weight of a bone and every bone below it, walking the children depth-first; a
// malformed hierarchy with a cycle cannot loop, as each bone is visited once.
void SkelCoreModel::SetMaskWeightWithDescendants(BoneWeightMask* mask, int boneId, float weight)
{
    if (!mask || !m_coreSkeleton)
        return;
    VSK_ASSERT(mask->count >= 0 && int(mask->weights.size()) >= mask->count, "a mask counts weights it does not hold");
    const auto& bones = m_coreSkeleton->GetVectorCoreBone();
    const int count = int(bones.size());
    if (boneId < 0 || boneId >= count)
        return;
    std::vector<uint8_t> visited(size_t(count), 0);
    std::vector<int> stack{boneId};
    visited[boneId] = 1;
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        if (id < mask->count)
            mask->weights[id] = weight;
        const SkelCoreBone* bone = bones[id];
        if (!bone)
            continue;
        // Pushed in reverse so children are visited in list order.
        const auto& children = bone->GetListChildId();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it >= 0 && *it < count && !visited[*it]) {
                visited[*it] = 1;
                stack.push_back(*it);
            }
        }
    }
}

// Sets the weight of a bone and each of its ancestors up to the root; bounded by the bone count so
// a parent cycle cannot loop.
void SkelCoreModel::SetMaskWeightWithAncestors(BoneWeightMask* mask, int boneId, float weight)
{
    if (!mask || !m_coreSkeleton)
        return;
    VSK_ASSERT(mask->count >= 0 && int(mask->weights.size()) >= mask->count, "a mask counts weights it does not hold");
    const int count = m_coreSkeleton->GetCoreBoneCount();
    int id = boneId;
    for (int steps = 0; steps < count && id != -1; ++steps) {
        SkelCoreBone* bone = m_coreSkeleton->GetCoreBone(id);
        if (!bone)
            return;
        if (id >= 0 && id < mask->count)
            mask->weights[id] = weight;
        id = bone->GetParentId();
    }
}
