#pragma once
#include "Resources/kinds/Timeline.h"
#include "animation/BonedModel.h"
#include "animation/skel/core/SkelCoreModel.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SkelCoreModel;

namespace vossik {

class SKINNEDBUFFERS;

// A named bone mask of a skeletal model: one weight per core bone.
class SKELMASKINFO : public MASKINFO {
public:
    int GetBoneCount() const override { return mask.count; }
    float GetBoneWeight(int index) const override
    {
        return index >= 0 && index < int(mask.weights.size()) ? mask.weights[size_t(index)] : 0.0f;
    }
    BoneWeightMask mask;
};

// The skinned-model template over the skeletal library. Its definition file names one
// skeleton, animations (with timeline keys per animation), one mesh and bone masks; files are
// shared with other templates through the resource pool. Built on a loader thread: definition,
// tangents, render buffers, part materials from the ".mat.txt" file beside the definition,
// bounding box sampled over every animation. Load state 2 once the build has run, built or not.
class BONEDMODELSKELMASTER : public BONEDMODELMASTER, public TIMELINEOBJECT {
public:
    BONEDMODELSKELMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~BONEDMODELSKELMASTER() override;

    // A skeletal model copy (BonedModelSkelResource.h).
    RESOURCE* CreateNewCopy() override;
    // First copy: materials of ShadersList acquired, then the build queued. Last copy: unload.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    void LoadInBackground() override;

    bool ReadLineInfo(const char* key, const char* value, const char* folder, const char* path) override;
    // Animation ids by definition name, by file path and back: -1 or null for unknown ones and,
    // with a report, without a core model (the count is then 0).
    int GetAnimId(const char* name) override;
    int GetAnimIdByPath(const char* path);
    const char* GetAnimName(int id) override;
    int GetAnimCount() override;
    // The name of the mask at a position in name order, for tools that list them; null past the
    // last mask or for a negative position (reported).
    const char* GetMaskInfoAt(int position) override;
    bool SetBones(const BONEENTRY* bones, int count, const int* parents, const int* order, const BONENAME* names) override;
    void CalculateBoundingBox() override;
    PARTINFO GetPartInfo(int part) override;
    int GetPartCount() override;
    bool IsTrackEnabled(int32_t playId) override;
    const char* GetKeysFileName() override { return GetFullPath().c_str(); }

    // A fresh mask of the name from the file (one "bone:weight" per line; a bone's weight goes
    // down its branch, later lines win; unlisted bones weigh 0).
    bool LoadSkelMask(const char* name, const char* path);
    bool SkelFindBoneByNameLowercase(const char* name, int& id);
    // Rebuilds the dependency list from ShadersList (";"-ended names; unknown ones skipped).
    void UpdateDependenciesIdList();
    // Gives back everything a load took: buffers, the core model (to the pool), part materials,
    // masks and the animation tables; nothing to do for a template that never loaded.
    void Unload();

    SkelCoreModel* GetCoreModel() const { return m_coreModel; }
    bool IsBuilt() const { return m_built; }
    bool AllMaterialsOpaque() const { return m_allMaterialsOpaque; }
    int VertexCount() const { return m_vertexCount; }
    int FaceCount() const { return m_faceCount; }
    const std::vector<RESOURCEMASTER*>& Dependencies() const { return m_dependencies; }

    // The shared render geometry (SkinnedBuffers.h); built by the build's buffer step, null
    // before it and after the unload.
    SKINNEDBUFFERS* RenderBuffers() const { return m_renderBuffers.get(); }
    // Hardware meshes in draw order, rebuilt by the first call after the priority list changed.
    const std::vector<int>& HardwareDrawOrder();
    // The priority order array: position -> part, for every part slot.
    std::vector<int> PriorityOrderList() const;
    // The submesh count of each core mesh.
    std::vector<int> SubmeshCounts() const;
    // Processor path: where each part starts in the shared buffers, given by the first draw.
    bool PartOffsetsSet() const { return m_partOffsetsSet; }
    void SetPartOffsets(const std::vector<std::pair<int, int>>& starts);
    // Null for a part without entry.
    const PARTINFO* FindPart(int part) const;
    // That step on the current renderer: hardware path, or buffers the processor path fills.
    bool BuildRenderBuffers(bool hardware);
    void ReleaseRenderBuffers();

    // Render-buffer builders (processor path, or hardware path); BuildRenderBuffers and
    // ReleaseRenderBuffers unless a test stands in for them.
    static std::function<bool(BONEDMODELSKELMASTER&, bool hardware)> s_buildBuffers;
    static std::function<void(BONEDMODELSKELMASTER&)> s_releaseBuffers;
    // The renderer's capability of that name ("CanHandleTangents", "CanDoHardwareSkin").
    static std::function<bool(const char*)> s_rendererCap;

    // A timeline keyword: its key type and the report when its animation is not known (yet).
    struct KEYWORD {
        const char* name;
        int32_t type;
        const char* missing;
    };

private:
    // One definition line's value, the folder it is read from and the file for reports.
    struct LINE {
        const std::string& value;
        const char* folder;
        const char* path;
    };

    bool Build();
    bool ReadSkeletonLine(const LINE& line);
    bool ReadAnimationLine(const LINE& line);
    bool ReadMeshLine(const LINE& line);
    bool ReadMaskLine(const LINE& line);
    void ReadKeyLine(const LINE& line, const KEYWORD& keyword);
    bool ReadMaterials();
    void AddTangents();
    void ReleasePartMaterials();

    SkelCoreModel* m_coreModel = nullptr; // given back through the pool
    std::unique_ptr<SKINNEDBUFFERS> m_renderBuffers;
    std::map<std::string, int> m_animIds;
    std::map<int, std::string> m_animNames;
    std::map<std::string, int> m_animPaths;
    std::map<int, PARTINFO> m_parts;
    std::vector<int> m_hardwareDrawOrder;
    bool m_partOffsetsSet = false;
    std::vector<RESOURCEMASTER*> m_dependencies;
    bool m_dependenciesHeld = false; // acquired by the first copy, given back by the last
    bool m_built = false;
    bool m_materialsAcquired = false;
    bool m_allMaterialsOpaque = true;
    bool m_hardware = false;
    int m_vertexCount = 0;
    int m_faceCount = 0;
};

// Manager of the skeletal templates: it owns the resource pool shared by all of them.
class BONEDMODELSKELMANAGER : public BONEDMODELMANAGER {
public:
    BONEDMODELSKELMANAGER();
    // Reports entries still held, then destroys the pool.
    ~BONEDMODELSKELMANAGER() override;
    RESOURCEMASTER* CreateMaster(const char* name) override { return new BONEDMODELSKELMASTER(name, this); }
    // Makes and publishes the pool (once).
    void Init() override;

    // Loads the animation into the model; without one, into a new "precache" model over an
    // empty pool skeleton of `boneCount` nameless bones with the given parents.
    SkelCoreModel* PrecacheAnimation(SkelCoreModel* model, const char* path, const int* parentIds, int boneCount);
    void ReleasePrecache(SkelCoreModel* model);

private:
    std::unique_ptr<class SKELRESOURCESPOOL> m_pool;
};

} // namespace vossik
