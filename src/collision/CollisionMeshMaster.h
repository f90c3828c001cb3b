#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Resources/system/AttachableMaster.h"
#include "Resources/system/BgLoaderMaster.h"
#include "collision/CollisionMeshTree.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"

namespace vossik {

class BYTEREADER;

// A collision mesh template: one ".qco" file (vertices, faces and a tree of axis-aligned
// splits over the faces) under "data/art/", loaded on the loader threads when its first copy is
// made and freed when its last copy goes.
class COLLISIONMESHMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    using MATERIALNAME = std::array<char, 32>;
    static constexpr int kMaxTreeDepth = 64;

    explicit COLLISIONMESHMASTER(const char* shortName, RESOURCEMANAGER* manager = nullptr);
    explicit COLLISIONMESHMASTER(const std::string& shortName) : COLLISIONMESHMASTER(shortName.c_str()) {}
    ~COLLISIONMESHMASTER() override;

    VSK_RUNNER_TYPE(runner::COLLISIONMESHMASTER)
    // The attachable part, then file name, group, mask and colour through their setters.
    bool CopyFrom(CMDBASE* other) override;
    RESOURCE* CreateNewCopy() override;
    // The first copy starts the load; the last one gone frees the mesh.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    // The load as a loader thread runs it: the file, then the loaded state.
    void LoadInBackground() override;
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // Reads "data/art/" + name under the load lock: a loader thread may run it. A null name or one
    // under 3 characters is refused quietly; every other failure is reported and leaves no mesh;
    // refused when a mesh is already loaded (the old one is kept).
    virtual bool LoadCollisionMesh(const char* name);
    // Takes the template out of the loaders (waiting out a load in progress), then frees the mesh; true.
    virtual bool UnloadCollisionMesh();
    // A non-empty name also names the template; a loaded mesh stays until it is unloaded (a change
    // of name on a loaded template is reported).
    virtual void SetFileName(const char* name);
    virtual void SetCategoryGroup(int32_t group) { m_categoryGroup = group; }
    virtual void SetCollisionMask(int32_t mask) { m_collisionMask = mask; }
    virtual void SetBoxColor(const RGB& colour) { m_boxColor = colour; }

    // The file's contents after the open; 'path' names it in reports. Public for the fuzzer.
    bool ReadCollisionMesh(const uint8_t* data, size_t size, const char* path);

    bool IsLoaded() const { return m_tree != nullptr; }
    int GetVertexCount() const { return m_tree ? m_tree->vertexCount : 0; }
    int GetFaceCount() const { return m_tree ? m_tree->faceCount : 0; }
    const LITESTRING& GetFileName() const { return m_fileName; }
    int32_t GetCategoryGroup() const { return m_categoryGroup; }
    int32_t GetCollisionMask() const { return m_collisionMask; }
    const RGB& GetBoxColor() const { return m_boxColor; }
    uint8_t GetFileVersion() const { return m_version; }
    int GetMaterialCount() const { return m_materialCount; }
    const std::vector<MATERIALNAME>& GetMaterialNames() const { return m_materialNames; }
    bool FacesCarryMaterials() const { return m_facesCarryMaterials; }

    // Read by the queries only once the mesh is loaded.
    const COLLISIONMESHTREE* Tree() const { return m_tree.get(); }
    const float* Vertices() const { return m_vertices.Data(); }
    int VertexFloatCount() const { return m_vertexFloatCount; }
    const uint16_t* FaceIndices() const { return m_faceIndices.Data(); }
    const uint16_t* FaceMaterials() const { return m_faceMaterials.Data(); }

    static ATTINFO s_attributes[];

private:
    void SetFileNameAttribute(const LITESTRING& name) { SetFileName(name.CStr()); }
    bool ReadNode(BYTEREADER& in, COLLISIONMESHNODE* node, int depth, const char* path);
    void FreeMesh();

    std::mutex m_loadMutex; // held for a whole load, so an unload waits it out
    int32_t m_vertexFloatCount = 0;
    MESHARRAY<float, MESHVALUEPOOL> m_vertices;
    MESHARRAY<uint16_t, MESHINDEXPOOL> m_faceMaterials;
    MESHARRAY<uint16_t, MESHINDEXPOOL> m_faceIndices;
    int32_t m_faceCounter = 0;
    bool m_facesCarryMaterials = false;
    uint8_t m_version = 0;
    std::vector<MATERIALNAME> m_materialNames;
    int16_t m_materialCount = 0;
    LITESTRING m_fileName;
    int32_t m_categoryGroup = 0;
    int32_t m_collisionMask = 0;
    RGB m_boxColor{255, 100, 255};
    std::unique_ptr<COLLISIONMESHTREE> m_tree;
};

} // namespace vossik
