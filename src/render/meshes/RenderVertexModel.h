#pragma once
// Static meshes: RenderVertexModelMASTER is one ".rvm" file under "data/art/" (its materials,
// render mesh, tags and breakable pieces), loaded on the loader threads when its first copy is
// made; RenderVertexModelRESOURCE is one copy on an actor, drawing a private copy of the mesh;
// RVMTag is a named attachment point handed out by GetTag. A copy can break into rigid pieces
// (Explode) drawn through one skinned mesh whose RVMDCallBack loads the pieces' matrices.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/SlotInstances.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Matrix4.h"
#include "render/meshes/RVMBatch.h"
#include "render/meshes/RenderMesh.h"
#include "render/formats/RvmFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vossik {

class PHYSICLINK;
class RenderMesh;
class RenderSimpleMesh;
class RenderVertexModelRESOURCE;

// A tag of a static mesh: stored position, scale and rotation (rows of unit length), and the
// copy that owns it (none in the template's own tags).
class RVMTag : public ATTACHABLETAG {
public:
    // The position in the owner's parent space when the owner resolves, else the stored one.
    VECTOR3 GetPosition() const;
    // The stored rotation, times the owner's rotation when the owner resolves.
    QUATERNION GetOrientation() const;
    VECTOR3 GetScale() const { return scale; }

    QUATERNION GetWorldRotation() const override { return GetOrientation(); }
    VECTOR3 GetWorldScale() const override { return GetScale(); }
    VECTOR3 TransformToWorld(const VECTOR3& point) const override;

    char name[32] = {};
    VECTOR3 position;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    MATRIX4 matrix; // rotation only
    SAFEID owner;

private:
    const ATTACHABLERESOURCE* Owner() const;
};

// A pre-built piece of the breakable mesh.
struct RVMPIECE {
    MATRIX4 matrix;
    MATRIX4 inverse;
    VECTOR3 centre;
    VECTOR3 extents;
    float radius = 0.0f; // used while breaking
};

// A part as the mesh got it: its material, faces and draw order.
struct RVMPART {
    SAFEID shader;
    uint16_t firstFace = 0;
    uint16_t faceCount = 0;
    int32_t priority = 0;
};

class RenderVertexModelMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    enum BATCHTECHNIQUE : int32_t { BATCH_NONE = 0, BATCH_ONEPASS = 1 };
    static constexpr int32_t kPriorities = 24;

    RenderVertexModelMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~RenderVertexModelMASTER() override;

    VSK_RUNNER_TYPE(runner::RenderVertexModelMASTER)
    // The attachable part, then the 17 attributes through their setters.
    bool CopyFrom(CMDBASE* other) override;
    RESOURCE* CreateNewCopy() override;
    // The first copy starts the load; the last one gone unloads.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    void LoadInBackground() override;
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // Loads "data/art/" + fileName into the template; true when the mesh was built. A refusal
    // is reported and builds nothing. Runs on the loader thread (LoadInBackground).
    bool LoadModel(const char* fileName);
    // Nothing while copies exist (false); otherwise releases the mesh, its buffers, the
    // dependency uses and the tags, and sets load state 0.
    bool Unload();
    // When the list is empty: the id of every name of ShadersList that ends with ';' (a last name
    // without one is not read) and that the material kind knows, each with one use.
    void UpdateDependenciesIdList();
    // Position and first texture coordinate of the first count vertices (clamped to the buffer);
    // formats 2, 3, 5, 6, 8, 9 only. Answers the count copied. uvs may be null.
    int32_t FillBufferWithVertexData(VECTOR3* positions, int32_t count, VECTOR2* uvs);
    // The renderer's vertex buffer's count; 0 without a mesh.
    int32_t GetVertexCount() const;

    // ---- attributes ----
    // A non-empty file name also renames the template, so it can be found by its file.
    void SetFileName(const LITESTRING& v);
    void SetRenderPassesFlags(int32_t v) { m_passes = v; }
    void SetNoRenderPassesFlags(int32_t v) { m_noPasses = v; }
    void SetShadersPriorityList(const LITESTRING& v);
    void SetShadersList(const LITESTRING& v) { m_shadersList = v; }
    void SetGenerateDescructibleInfo(bool v) { m_generateDestructible = v; }
    void SetPiecesCount(int32_t v) { m_piecesCount = v < 2 ? 2 : v > 32 ? 32 : v; }
    void SetGenerateExtrude(bool v) { m_generateExtrude = v; }
    void SetExtrudeDistance(float v) { m_extrudeDistance = v; }
    void SetGroupCount(int32_t v) { m_groupCount = v; }
    void SetMinCount(int32_t v) { m_minCount = v; }
    void SetLimitLastPiece(bool v) { m_limitLastPiece = v; }
    void SetPhysicMaster(const LITESTRING& v);
    void SetPhysicFactor(float v) { m_physicFactor = v; }
    void SetPhysicNoContactTime(float v) { m_physicNoContactTime = v; }
    void SetBatchTechnique(int32_t v) { m_batchTechnique = v; }
    void SetBatchZSort(int32_t v)
    {
        m_batchZSort = v;
        if (m_batch)
            m_batch->ChangeZSort(v);
    }
    const LITESTRING& GetFileName() const { return m_fileName; }
    int32_t GetRenderPassesFlags() const { return m_passes; }
    int32_t GetNoRenderPassesFlags() const { return m_noPasses; }
    const LITESTRING& GetShadersPriorityList() const { return m_priorityList; }
    const LITESTRING& GetShadersList() const { return m_shadersList; }
    bool GetGenerateDescructibleInfo() const { return m_generateDestructible; }
    int32_t GetPiecesCount() const { return m_piecesCount; }
    bool GetGenerateExtrude() const { return m_generateExtrude; }
    float GetExtrudeDistance() const { return m_extrudeDistance; }
    int32_t GetGroupCount() const { return m_groupCount; }
    int32_t GetMinCount() const { return m_minCount; }
    bool GetLimitLastPiece() const { return m_limitLastPiece; }
    const LITESTRING& GetPhysicMaster() const { return m_physicMasterName; }
    const SAFEID& GetPhysicMasterId() const { return m_physicMaster; }
    float GetPhysicFactor() const { return m_physicFactor; }
    float GetPhysicNoContactTime() const { return m_physicNoContactTime; }
    int32_t GetBatchTechnique() const { return m_batchTechnique; }
    int32_t GetBatchZSort() const { return m_batchZSort; }

    // ---- loaded state (read on the main thread once the load state is 2) ----
    RenderMesh* GetMesh() const { return m_mesh.get(); }
    const std::vector<SAFEID>& GetShaderIds() const { return m_shaderIds; }
    const SAFEID& GetCurrentShader() const { return m_currentShader; }
    const std::vector<std::unique_ptr<RVMTag>>& GetTags() const { return m_tags; }
    const std::vector<RVMPIECE>& GetPieces() const { return m_pieces; }
    const std::vector<RVMPART>& GetParts() const { return m_parts; }
    const std::vector<SAFEID>& GetDependencies() const { return m_dependencies; }
    const SAFEID& GetDestructibleVertexBuffer() const { return m_destructibleVertices; }
    const SAFEID& GetDestructibleFaceBuffer() const { return m_destructibleFaces; }
    int32_t GetPriority(int32_t shader) const { return m_priority[shader < 0 ? 0 : shader >= kPriorities ? kPriorities - 1 : shader]; }
    int32_t GetOrder(int32_t rank) const { return m_order[rank < 0 ? 0 : rank >= kPriorities ? kPriorities - 1 : rank]; }
    int32_t GetRankedCount() const { return m_ranked; }
    // The batch of a ONEPASS template; null otherwise and when none could be built.
    RVMBatch* GetBatch() const { return m_batch.get(); }
    // N copies of the loaded vertices (in the target format) and faces into a new batch; an
    // older batch goes first. A strip mesh, or one too large for a single copy, builds none.
    void GenerateBatch(std::span<const uint8_t> vertices, std::span<const uint16_t> faces, bool strip);
    // Pieces made from the mesh itself: its triangles (vertices in the target format; faces a
    // list, or a strip) grown into pieces into new destructible buffers. A face naming a vertex
    // past vertexCount is reported and left out; more corners than 16-bit indices reach build
    // nothing (reported).
    void GenerateDestructible(std::span<const uint8_t> vertices, uint32_t vertexCount,
                              std::span<const uint16_t> faces, uint32_t faceCount, bool strip);

    // The header of the loaded file and its target format, for the dump.
    const RVMHEADER& GetFileHeader() const { return m_header; }
    int32_t GetTargetFormat() const { return m_targetFormat; }
    uint32_t GetCornerFaceCount() const { return m_cornerFaceCount; }

    // Materials made or looked up by a load on another thread than the one that owns them go
    // through the material kind's lookup lock (see SHADERMANAGER).
    static ATTINFO s_attributes[];
    static const char kBatchNames[3][kEnumNameField];

private:
    friend class RenderVertexModelRESOURCE;

    // Build steps over a file that has been read whole.
    // LoadShaders: the file's material names as material ids; an unknown name makes a plain
    // material of that name, lit when hasNormal. The first material is the current one.
    void LoadShaders(const RVMFILE& file, bool hasNormal);
    bool LoadFaces(const RVMFILE& file);
    // The vertices in the target format, written once where they are drawn from: into the
    // locked vertex buffer (locked set; CopyToBuffers unlocks it), else into scratch. Tangents
    // are made when the target has them and the file has not; box gets the positions' box.
    std::span<uint8_t> LoadVertices(const RVMFILE& file, std::vector<uint8_t>& scratch, bool& locked,
                                    BOUNDSBOX& box);
    void LoadTags(const RVMFILE& file);
    void LoadDestructibleInfo(const RVMFILE& file, std::span<const uint8_t> vertices);
    void ReleaseDestructibleBuffers();
    void ComputeBounds(const RVMFILE& file, const BOUNDSBOX& vertexBox);
    void CopyToBuffers(const RVMFILE& file, bool verticesLocked);
    void RankShader(int32_t value);
    void FreeLoaded();

    std::mutex m_loadMutex; // held for a whole load, so an unload waits it out
    LITESTRING m_fileName;
    int32_t m_passes = 1;
    int32_t m_noPasses = 0;
    LITESTRING m_priorityList{"0"};
    LITESTRING m_shadersList;
    bool m_generateDestructible = false;
    int32_t m_piecesCount = 16;
    bool m_generateExtrude = false;
    float m_extrudeDistance = 0.2f;
    int32_t m_groupCount = 100;
    int32_t m_minCount = 1;
    bool m_limitLastPiece = false;
    LITESTRING m_physicMasterName;
    SAFEID m_physicMaster;
    float m_physicFactor = 1.0f;
    float m_physicNoContactTime = 0.0f;
    int32_t m_batchTechnique = BATCH_NONE;
    int32_t m_batchZSort = 1;

    std::unique_ptr<RenderMesh> m_mesh;
    std::unique_ptr<RVMBatch> m_batch;
    SAFEID m_currentShader;
    std::vector<SAFEID> m_shaderIds;
    std::vector<std::unique_ptr<RVMTag>> m_tags;
    std::vector<RVMPIECE> m_pieces;
    std::vector<RVMPART> m_parts;
    std::vector<SAFEID> m_dependencies;
    SAFEID m_destructibleVertices;
    SAFEID m_destructibleFaces;
    int32_t m_priority[kPriorities];
    int32_t m_order[kPriorities];
    int32_t m_ranked = 0;
    RVMHEADER m_header;
    int32_t m_targetFormat = 0;
    uint32_t m_cornerFaceCount = 0;
};

// The static mesh kind ("RVMP").
class RenderVertexModelMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RVMP"; }
    int32_t GetTypeId() const override { return runner::RenderVertexModelMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RenderVertexModelMASTER(name, this); }
    // Every broken copy of every template whole again (physics is going away).
    void UnbreakAll();
    // The registry's static mesh kind; null when it is not installed as this class.
    static RenderVertexModelMANAGER* Find();
};

// Loads the broken copy's piece matrices as skin matrices around the draw of its pieces.
class RVMDCallBack : public RenderMeshCallBack {
public:
    explicit RVMDCallBack(RenderVertexModelRESOURCE* owner) : m_owner(owner) {}
    void PreRender() override;
    void PostRender() override;

private:
    RenderVertexModelRESOURCE* m_owner; // not owned
};

// How an instance reaches a particle emitter without knowing the effects area: answers -1 when
// the resource is not an emitter, else whether it emitted. Installed by the effects area.
using RVMEMITHOOK = int (*)(RESOURCE* emitter, RenderVertexModelRESOURCE* source);
extern RVMEMITHOOK g_RvmEmitHook;

// One static mesh on an actor. Main thread.
class RenderVertexModelRESOURCE : public ATTACHABLERESOURCE, public IMATERIALSWAP {
public:
    explicit RenderVertexModelRESOURCE(RenderVertexModelMASTER* master);
    ~RenderVertexModelRESOURCE() override;

    VSK_RUNNER_TYPE(runner::RenderVertexModelRESOURCE)
    // Resets the materials, then the base release.
    void Release() override;
    // Makes the mesh copy; "%s> null mesh (Master:%s)" when none results.
    bool Init();
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    // True once the template is loaded; the first such call makes the mesh copy.
    bool IsReady() override;
    void SetZSort(int32_t z) override;
    // A copy of the template's tag (a named attachment point) of exactly that name, owned by the
    // caller; null when none (reported) or without a mesh copy.
    ATTACHABLETAG* GetTag(const char* name) override;
    // "shader<N>": the template's material N; null (reported) for anything else.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    // ---- materials ----
    // Swaps the material of one part for this copy only; the template and other copies keep theirs.
    bool ChangeMaterial(int32_t part, const char* material);
    bool ChangeMaterialByNumber(int32_t part, const char* material) override { return ChangeMaterial(part, material); }
    bool ChangeMaterialByName(const char* oldName, const char* material) override;
    bool ChangeAllMaterials(const char* material) override;
    void SetEmissiveColor(const RGB& colour);
    void RestoreEmissiveColor();
    void SetSpecularColor(const RGB& colour);
    void RestoreSpecularColor();
    void ResetMaterials() override;
    int32_t GetMaterialCount() const;
    // The name of part i's material ("" when it does not resolve); null for a part that does not
    // exist.
    const char* GetMaterialName(int32_t part) const;

    // The particle emitter in the owner actor's resource slot emits from this model's vertices.
    // False (reported) when the model is not attached to an actor, the slot holds no resource or no
    // particle emitter.
    bool EmmitParticles(int32_t slot);
    // Stored for a later Explode: where the pieces are pushed from (or along), and how hard.
    void SetExplosion(const VECTOR3& point, float force, int32_t parameter);
    const VECTOR3& GetExplosionPoint() const { return m_explosionPoint; }
    float GetExplosionForce() const { return m_explosionForce; }
    int32_t GetExplosionParameter() const { return m_explosionParameter; }

    // Breaks the copy into rigid pieces (its whole mesh hidden), or makes a broken copy whole again;
    // a refusal is reported. Needs the copy's mesh and a running physics world.
    void Explode();
    // The bodies, the pieces' mesh and its callback; false (reported) when the template cannot
    // break: no physics template, several materials, no pieces.
    bool CreateExplodingMesh();
    // Deletes the bodies, the matrices and the pieces' mesh; the whole mesh draws again from the
    // next step.
    void Unbreak();
    bool IsExploding() const { return m_exploding; }
    RenderSimpleMesh* GetExplodingMesh() const { return m_explodingMesh.get(); }
    const std::vector<PHYSICLINK*>& GetPieceLinks() const { return m_links; }
    const std::vector<MATRIX4>& GetPieceMatrices() const { return m_pieceMatrices; }
    float GetExplosionTimer() const { return m_explosionTimer; }

    // ---- script commands ----
    void CmdExplode(SRESULT& result, const CMDARGS& args);
    // Script arguments: point (slot 1), force (2) and a parameter (3); missing ones stay 0.
    void CmdSetExplosion(SRESULT& result, const CMDARGS& args);
    void CmdEmmitParticles(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    RenderVertexModelMASTER* Template() const { return static_cast<RenderVertexModelMASTER*>(master); }
    RenderMesh* GetMeshCopy() const { return m_mesh.get(); }
    const MATRIX4& GetWorldMatrix() const { return m_world; }
    int32_t GetTagCount() const { return m_tagCount; }
    const SAFEID& GetOverrideMaterial() const { return m_override; }

private:
    void MakeCopy();
    void UpdateWorld();
    // Every part's material of the template, with the colour kind asked for.
    template <typename FN> void ForEachMaterial(FN fn);

    // Registers or unregisters the batch node; the mesh copy leaves the queue while batched.
    void JoinBatch(bool on);
    // The broken copy's frame: the pieces' matrices from their bodies, the bounds, the timer.
    void StepBroken();

    std::unique_ptr<RenderMesh> m_mesh;
    RVMBATCHNODE m_node;
    int32_t m_tagCount = 0;
    SAFEID m_override;
    MATRIX4 m_world;
    std::vector<std::pair<SAFEID, RGB>> m_savedEmissive;
    std::vector<std::pair<SAFEID, RGB>> m_savedSpecular;
    VECTOR3 m_explosionPoint;
    float m_explosionForce = 0.0f;
    int32_t m_explosionParameter = 0;
    bool m_exploding = false;
    std::unique_ptr<RenderSimpleMesh> m_explodingMesh;
    std::vector<PHYSICLINK*> m_links; // one per piece; null where no body was made
    std::vector<MATRIX4> m_pieceMatrices;
    float m_explosionTimer = 0.0f;
};

} // namespace vossik
