// A collision mesh template: one ".qco" file (vertices, faces and a tree of axis-aligned splits
// over the faces) under "data/art/", loaded on the loader threads when its first copy is made and
// freed when its last copy goes.
#include "collision/CollisionMeshMaster.h"

#include <cstring>

#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "collision/CollisionMeshResource.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "platform/ByteOrder.h"

namespace vossik {

namespace {

bool ReadVector(BYTEREADER& in, VECTOR3& v) { return in.ReadFloat(v.x) && in.ReadFloat(v.y) && in.ReadFloat(v.z); }

// Reads the whole file through the program's file loader; false when it holds no byte.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path.c_str())) return false;
    const int size = loader->GetSize();
    if (size > 0) {
        bytes.resize(size_t(size));
        const int got = loader->Read(bytes.data(), size);
        bytes.resize(got > 0 ? size_t(got) : 0);
    }
    loader->Close();
    return true;
}

} // namespace

ATTINFO COLLISIONMESHMASTER::s_attributes[] = {
    VSK_ATT(COLLISIONMESHMASTER, "FileName", ATT_STRING, GetFileName, SetFileNameAttribute),
    VSK_ATT(COLLISIONMESHMASTER, "CategoryGroup", ATT_INT, GetCategoryGroup, SetCategoryGroup),
    VSK_ATT(COLLISIONMESHMASTER, "CollisionMask", ATT_INT, GetCollisionMask, SetCollisionMask),
    VSK_ATT(COLLISIONMESHMASTER, "BoxColor", ATT_RGB, GetBoxColor, SetBoxColor),
    ATTINFO{},
};

COLLISIONMESHMASTER::COLLISIONMESHMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ATTACHABLEMASTER(shortName, manager_)
{
}

// Stops a load in flight before the data it writes goes away.
COLLISIONMESHMASTER::~COLLISIONMESHMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    std::lock_guard<std::mutex> lock(m_loadMutex);
    FreeMesh();
}

// Copies are placed meshes sharing this template's data.
RESOURCE* COLLISIONMESHMASTER::CreateNewCopy()
{
    return new COLLISIONMESHRESOURCE(this);
}

void COLLISIONMESHMASTER::OnCopyCreated()
{
    if (copiesCreated == 1 && !IsLoaded()) {
        MarkLoading();
        QueueBgLoading();
    }
}

// The last copy going frees the mesh data.
void COLLISIONMESHMASTER::OnCopyDeleted()
{
    if (copiesCreated <= 0 && IsLoaded())
        UnloadCollisionMesh();
}

void COLLISIONMESHMASTER::LoadInBackground()
{
    LoadCollisionMesh(m_fileName.CStr());
    loadState = kMasterLoaded;
}

// Releases every array and the tree; the template then holds no mesh.
void COLLISIONMESHMASTER::FreeMesh()
{
    m_vertices.Free();
    m_faceMaterials.Free();
    m_faceIndices.Free();
    m_vertexFloatCount = 0;
    m_faceCounter = 0;
    m_tree.reset();
    m_materialNames.clear();
    m_materialNames.shrink_to_fit();
    m_materialCount = 0;
}

bool COLLISIONMESHMASTER::LoadCollisionMesh(const char* name)
{
    if (!name || std::strlen(name) < 3) return false;
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_tree || !m_materialNames.empty()) {
        ERRORLOG::LogError("CollisionMesh already loaded: %s", ShortName());
        return false;
    }
    const std::string path = std::string(GetArtFolder()) + name;
    // The loader treats a missing file as fatal: ask first, so a missing mesh is only reported.
    std::vector<uint8_t> bytes;
    if (!DataFileExists(path.c_str()) || !ReadWholeFile(path, bytes)) {
        ERRORLOG::LogError("Could not load:%s", path.c_str());
        return false;
    }
    return ReadCollisionMesh(bytes.data(), bytes.size(), path.c_str());
}

// Steps, every read checked (a short or inconsistent file is reported and refused):
//   1. the version and the material names;
//   2. the vertex and face counts, the flags and the tree's record count;
//   3. the vertices (normals skipped), the faces' materials and the tree of splits;
//   4. the bounding box from the tree when the template detects it in game.
bool COLLISIONMESHMASTER::ReadCollisionMesh(const uint8_t* data, size_t size, const char* path)
{
    FreeMesh();
    m_tree = std::make_unique<COLLISIONMESHTREE>();
    BYTEREADER in(data, size);
    auto corrupt = [&]() {
        ERRORLOG::LogError("Corrupt collision mesh: %s", path);
        FreeMesh();
        return false;
    };

    if (!in.ReadU8(m_version)) {
        ERRORLOG::LogError("Could not load render vertex model version");
        FreeMesh();
        return false;
    }
    uint8_t hasMaterials = 0;
    if (!in.ReadU8(hasMaterials)) return corrupt();
    if (hasMaterials) {
        uint8_t raw = 0;
        const bool haveCount = in.ReadU8(raw);
        const int count = int8_t(raw);
        if (haveCount && count < 0) return corrupt();
        m_materialNames.resize(haveCount ? size_t(count) : 1);
        bool all = haveCount;
        for (auto& entry : m_materialNames)
            if (all && !in.ReadBytes(entry.data(), entry.size())) all = false;
        if (!all) {
            ERRORLOG::LogError("Could not read all material info");
            FreeMesh();
            return false;
        }
        m_materialCount = int16_t(count);
    }

    // Counts are signed 16-bit in the file: a negative one means the exporter's limit was passed.
    int16_t vertexCount = 0, faceCount = 0;
    if (!in.ReadI16(vertexCount) || !in.ReadI16(faceCount)) return corrupt();
    if (vertexCount < 0 || faceCount < 0) {
        ERRORLOG::LogError("QCO reached limit of vertex or faces");
        FreeMesh();
        return false;
    }
    m_tree->vertexCount = vertexCount;
    m_tree->faceCount = faceCount;

    // The stored vertex count can differ from the face count's needs; the tree parameter is kept
    // as read.
    int16_t stored = 0, treeParameter = 0;
    uint8_t faceMaterials = 0, vertexNormals = 0;
    if (!in.ReadI16(stored) || !in.ReadU8(faceMaterials) || !in.ReadU8(vertexNormals) || !in.ReadI16(treeParameter))
        return corrupt();
    if (stored < 0) return corrupt();
    m_facesCarryMaterials = faceMaterials != 0;
    m_tree->facesCarryMaterials = m_facesCarryMaterials;
    m_tree->hasVertexNormals = vertexNormals != 0;
    m_tree->treeParameter = treeParameter;
    m_vertexFloatCount = 3 * int32_t(stored);
    if (!m_vertices.Allocate(size_t(m_vertexFloatCount)) || !m_faceMaterials.Allocate(size_t(faceCount)) ||
        !m_faceIndices.Allocate(3 * size_t(faceCount)))
        return corrupt();
    for (int32_t i = 0; i < m_vertexFloatCount; ++i)
        if (!in.ReadFloat(m_vertices[size_t(i)])) return corrupt();
    if (m_tree->hasVertexNormals && !in.Skip(size_t(m_vertexFloatCount) * 4)) return corrupt();

    if (!m_tree->root) {
        ERRORLOG::LogError("COLLISIONMESHMASTER::SetOctreeData - null parent Node!");
    } else {
        m_faceCounter = 0;
        if (!ReadNode(in, m_tree->root, 1, path)) return false;
    }

    if (GetBoundingBoxMode() == kBoxDetectInGame && m_tree->root)
        SetBoundingBox(m_tree->root->min, m_tree->root->max);
    return true;
}

// Reads a node: its face count, split axis, whether it has children, split value and box, then
// its faces (three vertex indices, plus a material when faces carry one), then its two children
// depth-first. Face and vertex indices are bounded by the header's counts, and the depth by
// kMaxTreeDepth. A node claiming children without a valid axis is kept as a leaf.
bool COLLISIONMESHMASTER::ReadNode(BYTEREADER& in, COLLISIONMESHNODE* node, int depth, const char* path)
{
    auto corrupt = [&]() {
        ERRORLOG::LogError("Corrupt collision mesh: %s", path);
        FreeMesh();
        return false;
    };
    if (!node) return corrupt();
    int16_t faceCount = 0, axis = 0;
    uint8_t hasChildren = 0;
    if (!in.ReadI16(faceCount) || !in.ReadI16(axis) || !in.ReadU8(hasChildren) || !in.ReadFloat(node->split) ||
        !ReadVector(in, node->min) || !ReadVector(in, node->max))
        return corrupt();
    // Face records past F or indices past the stored vertices would be read out of bounds later.
    if (faceCount < 0 || m_faceCounter + faceCount > m_tree->faceCount) return corrupt();
    node->axis = axis;
    node->hasChildren = hasChildren != 0;
    node->faceCount = faceCount;
    if (!node->faces.Allocate(size_t(faceCount))) return corrupt();
    const uint32_t vertices = uint32_t(m_vertexFloatCount / 3);
    for (int f = 0; f < faceCount; ++f) {
        const size_t at = size_t(m_faceCounter);
        for (int k = 0; k < 3; ++k) {
            uint16_t index = 0;
            if (!in.ReadU16(index) || index >= vertices) return corrupt();
            m_faceIndices[3 * at + size_t(k)] = index;
        }
        if (m_facesCarryMaterials && !in.ReadU16(m_faceMaterials[at])) return corrupt();
        node->faces[size_t(f)] = m_faceCounter++;
    }
    if (!node->hasChildren) return true;
    if (node->axis >= 3 || node->axis < 0) {
        ERRORLOG::LogError(
            "COLLISIONMESHMASTER::SetOctreeNodeData - Error, marked as it got children, but got no partition!");
        node->hasChildren = false;
        return true;
    }
    if (depth >= kMaxTreeDepth) return corrupt();
    for (int c = 0; c < 2; ++c) {
        node->child[c] = COLLISIONMESHNODE::Create();
        if (!ReadNode(in, node->child[c], depth + 1, path)) return false;
    }
    return true;
}

bool COLLISIONMESHMASTER::UnloadCollisionMesh()
{
    StopBgLoading();
    std::lock_guard<std::mutex> lock(m_loadMutex);
    FreeMesh();
    return true;
}

void COLLISIONMESHMASTER::SetFileName(const char* name)
{
    const char* text = name ? name : "";
    if (*text) SetName(text);
    if (!m_fileName.EqualsText(text) && IsLoaded()) LoadCollisionMesh(text); // reports and keeps the mesh
    m_fileName.Assign(text);
}

bool COLLISIONMESHMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other)) return false;
    auto* source = dynamic_cast<COLLISIONMESHMASTER*>(other);
    if (!source) return false;
    SetFileName(source->m_fileName.CStr());
    SetCategoryGroup(source->m_categoryGroup);
    SetCollisionMask(source->m_collisionMask);
    SetBoxColor(source->m_boxColor);
    return true;
}

} // namespace vossik
