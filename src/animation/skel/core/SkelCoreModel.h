#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class SkelCoreAnimation;
class SkelCoreMaterial;
class SkelCoreMesh;
class SkelCoreMorphAnimation;
class SkelCoreSkeleton;

// One weight per core bone, for masked blends. Belongs to whoever asked for it.
struct BoneWeightMask {
    float initialWeight = 0.0f;
    int count = 0;
    std::vector<float> weights;
};

// The shared definition of one skinned model: a skeleton and the animations, morph animations,
// meshes and materials that belong to it, under ids that never change meaning. Skeletons,
// animations, meshes and materials are held by reference count.
class SkelCoreModel : public Skel::pool_allocated<SkelCoreModel> {
public:
    explicit SkelCoreModel(const std::string& name);
    ~SkelCoreModel();
    SkelCoreModel(const SkelCoreModel&) = delete;
    SkelCoreModel& operator=(const SkelCoreModel&) = delete;

    const std::string& GetName() const { return m_name; }

    // Skeleton.
    void SetCoreSkeleton(SkelCoreSkeleton* skeleton);
    SkelCoreSkeleton* GetCoreSkeleton() const { return m_coreSkeleton; }
    bool LoadCoreSkeleton(const std::string& filename);
    bool LoadCoreSkeletonFromBuffer(const void* block, size_t size);
    bool SaveCoreSkeleton(const std::string& filename);
    int GetBoneId(const std::string& boneName);
    void AddBoneName(const std::string& boneName, int boneId);

    // Animations. A part added in code (here and below) is taken with a reference; its id is
    // answered.
    int AddCoreAnimation(SkelCoreAnimation* animation);
    SkelCoreAnimation* GetCoreAnimation(int id);
    int GetCoreAnimationCount() const { return int(m_vectorCoreAnimation.size()); }
    int LoadCoreAnimation(const std::string& filename);
    int LoadCoreAnimation(const std::string& filename, const std::string& name);
    int LoadCoreAnimationFromBuffer(const void* block, size_t size);
    int LoadCoreAnimationFromBuffer(const void* block, size_t size, const std::string& name);
    int UnloadCoreAnimation(int id);
    int UnloadCoreAnimation(const std::string& name);
    bool AddAnimationName(const std::string& name, int id);
    int GetCoreAnimationId(const std::string& name);
    bool SaveCoreAnimation(const std::string& filename, int id, int flags = 0, SkelCoreSkeleton* skeleton = nullptr);

    // Meshes.
    int AddCoreMesh(SkelCoreMesh* mesh);
    SkelCoreMesh* GetCoreMesh(int id);
    int GetCoreMeshCount() const { return int(m_vectorCoreMesh.size()); }
    int LoadCoreMesh(const std::string& filename);
    int LoadCoreMesh(const std::string& filename, const std::string& name);
    int LoadCoreMeshFromBuffer(const void* block, size_t size);
    int LoadCoreMeshFromBuffer(const void* block, size_t size, const std::string& name);
    int UnloadCoreMesh(int id);
    int UnloadCoreMesh(const std::string& name);
    bool AddMeshName(const std::string& name, int id);
    int GetCoreMeshId(const std::string& name);
    bool SaveCoreMesh(const std::string& filename, int id, int flags = 0);

    // Materials.
    int AddCoreMaterial(SkelCoreMaterial* material);
    SkelCoreMaterial* GetCoreMaterial(int id);
    int GetCoreMaterialCount() const { return int(m_vectorCoreMaterial.size()); }
    int LoadCoreMaterial(const std::string& filename);
    int LoadCoreMaterial(const std::string& filename, const std::string& name);
    int UnloadCoreMaterial(int id);
    int UnloadCoreMaterial(const std::string& name);
    bool AddMaterialName(const std::string& name, int id);
    int GetCoreMaterialId(const std::string& name);
    bool SaveCoreMaterial(const std::string& filename, int id);

    // Morph animations (owned, not counted).
    int AddCoreMorphAnimation(SkelCoreMorphAnimation* animation);
    SkelCoreMorphAnimation* GetCoreMorphAnimation(int id);
    int GetCoreMorphAnimationCount() const { return int(m_vectorCoreMorphAnimation.size()); }

    // Material threads and sets: a thread maps material sets to material ids; submeshes name
    // their thread, and a model instance picks the set (a skin, a team colour) for all at once.
    bool CreateCoreMaterialThread(int threadId);
    bool SetCoreMaterialId(int threadId, int setId, int materialId);
    int GetCoreMaterialId(int threadId, int setId);

    uintptr_t GetUserData() const { return m_userData; }
    void SetUserData(uintptr_t data) { m_userData = data; }

    void Scale(float factor);

    // Bone weight masks: a weight per bone id, for the mixer; count need not match the skeleton.
    // The walks visit each bone once, take at most bone-count steps and ignore ids outside the
    // mask.
    BoneWeightMask* CreateBoneWeightMask(float initialWeight, int count);
    void SetMaskWeightWithDescendants(BoneWeightMask* mask, int boneId, float weight);
    void SetMaskWeightWithAncestors(BoneWeightMask* mask, int boneId, float weight);

private:
    using NameMap = std::map<std::string, int, std::less<std::string>,
                             Skel::node_allocator<std::pair<const std::string, int>>>;
    using SetMap = std::map<int, int, std::less<int>, Skel::node_allocator<std::pair<const int, int>>>;
    using ThreadMap = std::map<int, SetMap, std::less<int>, Skel::node_allocator<std::pair<const int, SetMap>>>;

    template <class T, class Load>
    int PlainLoad(std::vector<T*>& slots, Load load, int line);
    template <class T, class Load>
    int NamedLoad(std::vector<T*>& slots, NameMap& names, const std::string& name, Load load, int line);
    template <class T>
    int Unload(std::vector<T*>& slots, int id, int line);
    template <class T>
    bool AddName(std::vector<T*>& slots, NameMap& names, const std::string& name, int id, int line);
    template <class T>
    T* Get(std::vector<T*>& slots, int id, int line);
    template <class T>
    static int LookUp(const std::vector<T*>& slots, const NameMap& names, const std::string& name);

    std::string m_name;
    SkelCoreSkeleton* m_coreSkeleton = nullptr;
    std::vector<SkelCoreAnimation*> m_vectorCoreAnimation;
    std::vector<SkelCoreMorphAnimation*> m_vectorCoreMorphAnimation;
    std::vector<SkelCoreMesh*> m_vectorCoreMesh;
    std::vector<SkelCoreMaterial*> m_vectorCoreMaterial;
    ThreadMap m_mapCoreMaterialThread;
    uintptr_t m_userData = 0;
    NameMap m_animationName;
    NameMap m_materialName;
    NameMap m_meshName;
};
