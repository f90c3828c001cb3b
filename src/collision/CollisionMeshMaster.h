#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collision/CollisionMeshTree.h"
#include "core/Rgb.h"
#include "math/BoundsBox.h"

namespace vossik {

// A collision mesh template: one ".qco" file (vertices, faces and a tree of axis-aligned
// splits over the faces) under "data/art/". The template and attachable-resource bases are not
// there yet: name, bounding box and its fitting mode are held here until they are.
class BYTEREADER;

class COLLISIONMESHMASTER {
public:
    using MATERIALNAME = std::array<char, 32>;
    static constexpr int kMaxTreeDepth = 64;

    COLLISIONMESHMASTER() = default;
    explicit COLLISIONMESHMASTER(std::string name) : m_name(std::move(name)) {}
    virtual ~COLLISIONMESHMASTER();
    COLLISIONMESHMASTER(const COLLISIONMESHMASTER&) = delete;
    COLLISIONMESHMASTER& operator=(const COLLISIONMESHMASTER&) = delete;

    // Reads "data/art/" + name. Every failure is reported and leaves no mesh.
    virtual bool LoadCollisionMesh(const char* name);
    // Waits out a load in progress on another thread, then frees the mesh; true.
    virtual bool UnloadCollisionMesh();
    virtual void SetFileName(const std::string& name);
    virtual void SetCategoryGroup(int32_t group) { m_categoryGroup = group; }
    virtual void SetCollisionMask(int32_t mask) { m_collisionMask = mask; }
    virtual void SetBoxColor(const RGB& colour) { m_boxColor = colour; }
    bool CopyFrom(const COLLISIONMESHMASTER& other);

    // The file's contents after the open; 'path' names it in reports. Public for the fuzzer.
    bool ReadCollisionMesh(const uint8_t* data, size_t size, const char* path);

    bool IsLoaded() const { return m_tree != nullptr; }
    int GetVertexCount() const { return m_tree ? m_tree->vertexCount : 0; }
    int GetFaceCount() const { return m_tree ? m_tree->faceCount : 0; }
    const std::string& GetFileName() const { return m_fileName; }
    int32_t GetCategoryGroup() const { return m_categoryGroup; }
    int32_t GetCollisionMask() const { return m_collisionMask; }
    const RGB& GetBoxColor() const { return m_boxColor; }
    uint8_t GetVersion() const { return m_version; }
    int GetMaterialCount() const { return m_materialCount; }
    const std::vector<MATERIALNAME>& GetMaterialNames() const { return m_materialNames; }
    bool FacesCarryMaterials() const { return m_facesCarryMaterials; }

    // Read by the queries only once the mesh is loaded.
    const COLLISIONMESHTREE* Tree() const { return m_tree.get(); }
    const float* Vertices() const { return m_vertices.Data(); }
    int VertexFloatCount() const { return m_vertexFloatCount; }
    const uint16_t* FaceIndices() const { return m_faceIndices.Data(); }
    const uint16_t* FaceMaterials() const { return m_faceMaterials.Data(); }

    // Stand-ins for the template base.
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    void SetDetectBoxInGame(bool on) { m_detectBoxInGame = on; }
    BOUNDSBOX& BoundingBox() { return m_box; }
    int BoundingBoxChanges() const { return m_boxChanges; }

private:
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
    std::string m_fileName;
    int32_t m_categoryGroup = 0;
    int32_t m_collisionMask = 0;
    RGB m_boxColor{255, 100, 255};
    std::unique_ptr<COLLISIONMESHTREE> m_tree;

    std::string m_name;
    bool m_detectBoxInGame = false;
    BOUNDSBOX m_box;
    int m_boxChanges = 0;
};

} // namespace vossik
