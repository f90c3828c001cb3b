// Static mesh templates: attributes, the load (the file is read whole by ReadRvmFile, then
// built), the draw-priority tables, dependencies and unloading.
#include "render/meshes/RenderVertexModel.h"
#include "platform/Assert.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "render/meshes/RenderMesh.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <cstdlib>
#include <cstring>

namespace vossik {

namespace {

constexpr const char* kLoadFaces = "RenderVertexModelMASTER::LoadFaces";
// Corner pieces of destructible models are drawn skinned, one bone per piece.
constexpr int32_t kCornerFormat = VF_COLORLIGHTED3DTGSKIN;
constexpr uint32_t kBlendOffset = 12; // four weights, then four indices, after the position

RENDERER* Renderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

// The format a file's vertices become on this renderer: with tangents when it can use them.
// Tangent formats need a renderer that can take them; otherwise they are dropped at load and
// plain formats are not given any.
int32_t TargetFormat(int32_t format)
{
    RENDERER* r = Renderer();
    const bool tangents = r && r->GetCapValue(CAP_CANHANDLETANGENTS) == 1;
    if (tangents) {
        if (format == VF_LIGHTED3D) return VF_LIGHTED3DTG;
        if (format == VF_COLORLIGHTED3D) return VF_COLORLIGHTED3DTG;
        if (format == VF_LIGHTMAPNORMALCOLOR) return VF_LIGHTMAPNORMALCOLORTG;
    } else {
        if (format == VF_LIGHTED3DTG) return VF_LIGHTED3D;
        if (format == VF_COLORLIGHTED3DTG) return VF_COLORLIGHTED3D;
        if (format == VF_LIGHTMAPNORMALCOLORTG) return VF_LIGHTMAPNORMALCOLOR;
    }
    return format;
}

// Offset of texture coordinate set 0 in the formats particles can be emitted from; -1 otherwise.
// Byte offsets, after position, normal (and tangent) and colour where the format has them.
int32_t EmitUvOffset(int32_t format)
{
    switch (format) {
    case VF_LIGHTED3D: return 24;
    case VF_COLORLIGHTED3D: return 28;
    case VF_LIGHTMAPCOLOR: return 16;
    case VF_LIGHTMAPNORMALCOLOR: return 28;
    case VF_LIGHTED3DTG: return 40;
    case VF_COLORLIGHTED3DTG: return 44;
    default: return -1;
    }
}

} // namespace

// Batch techniques scripts name: none, or all copies in one pass.
const char RenderVertexModelMASTER::kBatchNames[3][kEnumNameField] = {"NONE", "ONEPASS", ""};

ATTINFO RenderVertexModelMASTER::s_attributes[] = {
    VSK_ATT(RenderVertexModelMASTER, "FileName", ATT_STRING, GetFileName, SetFileName),
    VSK_ATT(RenderVertexModelMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    VSK_ATT(RenderVertexModelMASTER, "NoRenderPassesFlags", ATT_INT, GetNoRenderPassesFlags, SetNoRenderPassesFlags),
    VSK_ATT(RenderVertexModelMASTER, "ShadersPriorityList", ATT_STRING, GetShadersPriorityList,
            SetShadersPriorityList),
    VSK_ATT(RenderVertexModelMASTER, "ShadersList", ATT_STRING, GetShadersList, SetShadersList),
    VSK_ATT(RenderVertexModelMASTER, "GenerateDescructibleInfo", ATT_BOOL, GetGenerateDescructibleInfo,
            SetGenerateDescructibleInfo),
    VSK_ATT(RenderVertexModelMASTER, "PiecesCount", ATT_INT, GetPiecesCount, SetPiecesCount),
    VSK_ATT(RenderVertexModelMASTER, "GenerateExtrude", ATT_BOOL, GetGenerateExtrude, SetGenerateExtrude),
    VSK_ATT(RenderVertexModelMASTER, "ExtrudeDistance", ATT_FLOAT, GetExtrudeDistance, SetExtrudeDistance),
    VSK_ATT(RenderVertexModelMASTER, "GroupCount", ATT_INT, GetGroupCount, SetGroupCount),
    VSK_ATT(RenderVertexModelMASTER, "MinCount", ATT_INT, GetMinCount, SetMinCount),
    VSK_ATT(RenderVertexModelMASTER, "LimitLastPiece", ATT_BOOL, GetLimitLastPiece, SetLimitLastPiece),
    VSK_ATT(RenderVertexModelMASTER, "PhysicMaster", ATT_STRING, GetPhysicMaster, SetPhysicMaster),
    VSK_ATT(RenderVertexModelMASTER, "PhysicFactor", ATT_FLOAT, GetPhysicFactor, SetPhysicFactor),
    VSK_ATT(RenderVertexModelMASTER, "PhysicNoContactTime", ATT_FLOAT, GetPhysicNoContactTime,
            SetPhysicNoContactTime),
    VSK_ATT(RenderVertexModelMASTER, "BatchTechnique", ATT_ENUM, GetBatchTechnique, SetBatchTechnique, 1,
            kBatchNames[0]),
    VSK_ATT(RenderVertexModelMASTER, "BatchZSort", ATT_INT, GetBatchZSort, SetBatchZSort),
    ATTINFO{},
};

// The draw priorities start as the identity: sub-mesh i draws in rank i.
RenderVertexModelMASTER::RenderVertexModelMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ATTACHABLEMASTER(shortName, manager_)
{
    for (int32_t i = 0; i < kPriorities; ++i)
        m_priority[i] = m_order[i] = i;
}

// Both locks are held while the loaded data goes: a load on a worker thread takes them too, so it
// cannot be building the mesh while it is freed.
RenderVertexModelMASTER::~RenderVertexModelMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    std::lock_guard<std::mutex> lock(m_loadMutex);
    std::lock_guard<std::mutex> materials(SHADERMANAGER::LookupLock());
    FreeLoaded();
}

// So a copy triggers the same side effects (name, physics lookup, priority table).
bool RenderVertexModelMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* s = dynamic_cast<RenderVertexModelMASTER*>(other);
    if (!s)
        return false;
    SetFileName(s->m_fileName);
    SetRenderPassesFlags(s->m_passes);
    SetNoRenderPassesFlags(s->m_noPasses);
    SetShadersPriorityList(s->m_priorityList);
    SetShadersList(s->m_shadersList);
    SetGenerateDescructibleInfo(s->m_generateDestructible);
    SetPiecesCount(s->m_piecesCount);
    SetGenerateExtrude(s->m_generateExtrude);
    SetExtrudeDistance(s->m_extrudeDistance);
    SetGroupCount(s->m_groupCount);
    SetMinCount(s->m_minCount);
    SetLimitLastPiece(s->m_limitLastPiece);
    SetPhysicMaster(s->m_physicMasterName);
    SetPhysicFactor(s->m_physicFactor);
    SetPhysicNoContactTime(s->m_physicNoContactTime);
    SetBatchTechnique(s->m_batchTechnique);
    SetBatchZSort(s->m_batchZSort);
    return true;
}

RESOURCE* RenderVertexModelMASTER::CreateNewCopy()
{
    return new RenderVertexModelRESOURCE(this);
}

void RenderVertexModelMASTER::OnCopyCreated()
{
    if (copiesCreated == 1 && !m_mesh && loadState.load() != kMasterLoading) {
        UpdateDependenciesIdList();
        MarkLoading();
        QueueBgLoading();
    }
}

// The last copy going unloads the mesh; a template with no copies holds no device memory.
void RenderVertexModelMASTER::OnCopyDeleted()
{
    if (copiesCreated <= 0)
        Unload();
}

// Worker thread: the whole file is read and built; the load state is then published.
void RenderVertexModelMASTER::LoadInBackground()
{
    LoadModel(m_fileName.CStr());
    loadState = kMasterLoaded;
}

void RenderVertexModelMASTER::SetFileName(const LITESTRING& v)
{
    const char* text = v.CStr() ? v.CStr() : "";
    if (*text)
        SetName(text);
    m_fileName.Assign(text);
}

// The physics template is looked up by name now; an unknown name leaves none.
void RenderVertexModelMASTER::SetPhysicMaster(const LITESTRING& v)
{
    m_physicMasterName = v;
    m_physicMaster.Reset();
    auto* physics = g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("PHYSIC")) : nullptr;
    if (physics && v.CStr() && *v.CStr())
        m_physicMaster = physics->GetMasterId(v.CStr());
}

// ---- draw priorities ----

// Appends a material index to the draw ranking unless it is already there; values are clamped to
// the table and later entries of a full table are dropped.
void RenderVertexModelMASTER::RankShader(int32_t value)
{
    value = value < 0 ? 0 : value >= kPriorities ? kPriorities - 1 : value;
    for (int32_t r = 0; r < m_ranked; ++r)
        if (m_order[r] == value)
            return;
    if (m_ranked >= kPriorities)
        return;
    m_order[m_ranked] = value;
    m_priority[value] = m_ranked;
    ++m_ranked;
}

// The list gives material indices in draw order, separated by spaces or commas; the sub-meshes not
// named follow in their own order.
void RenderVertexModelMASTER::SetShadersPriorityList(const LITESTRING& v)
{
    m_priorityList = v;
    m_ranked = 0;
    std::string text = v.CStr() ? v.CStr() : "";
    for (char* token = std::strtok(text.data(), " \n\r\t,"); token; token = std::strtok(nullptr, " \n\r\t,"))
        RankShader(int32_t(std::strtol(token, nullptr, 10)));
    if (m_mesh) {
        const int32_t count = std::min(m_mesh->GetSubMeshCount(), kPriorities);
        for (int32_t j = 0; j < count; ++j)
            RankShader(j);
    }
}

// ---- dependencies and unloading ----

// So they load before the model draws; made once per load.
void RenderVertexModelMASTER::UpdateDependenciesIdList()
{
    if (!m_dependencies.empty())
        return;
    std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
    SHADERMANAGER* materials = SHADERMANAGER::Instance();
    const std::string text = m_shadersList.CStr() ? m_shadersList.CStr() : "";
    size_t start = 0;
    for (size_t end = text.find(';'); materials && end != std::string::npos; end = text.find(';', start)) {
        const std::string name = text.substr(start, end - start);
        start = end + 1;
        // Looked up only: a name the kind does not know is skipped, never made.
        RESOURCEMASTER* material = name.empty() ? nullptr : materials->FindMaster(name.c_str());
        if (material && SHADERMASTER::AcquireById(material->id))
            m_dependencies.push_back(material->id);
    }
}

// The pieces and the corner buffers of destructible models.
void RenderVertexModelMASTER::ReleaseDestructibleBuffers()
{
    RENDERER* r = Renderer();
    m_pieces.clear();
    if (r && m_destructibleVertices.IsSet())
        r->ReleaseVertexBuffer(m_destructibleVertices);
    if (r && m_destructibleFaces.IsSet())
        r->ReleaseFaceBuffer(m_destructibleFaces);
    m_destructibleVertices.Reset();
    m_destructibleFaces.Reset();
    m_cornerFaceCount = 0;
}

void RenderVertexModelMASTER::FreeLoaded()
{
    ReleaseDestructibleBuffers();
    m_batch.reset();
    m_mesh.reset();
    m_tags.clear();
    m_parts.clear();
    m_shaderIds.clear();
    m_currentShader.Reset();
}

// Copy k is skinned wholly to matrix k, so many placements of one model draw in a single call
// with one matrix per copy.
void RenderVertexModelMASTER::GenerateBatch(std::span<const uint8_t> vertices, std::span<const uint16_t> faces,
                                            bool strip)
{
    static constexpr const char* kWhere = "RenderVertexModelMASTER::GenerateBatch";
    m_batch.reset();
    if (!m_mesh) {
        ERRORLOG::LogError("%s> null m_mesh", kWhere);
        return;
    }
    RENDERER* r = Renderer();
    const RenderVertexBuffer* vb = r ? r->GetVertexBuffer(m_mesh->GetVertexBufferId()) : nullptr;
    const RenderFaceBuffer* fb = r ? r->GetFaceBuffer(m_mesh->GetFaceBufferId()) : nullptr;
    const uint32_t V = vb ? vb->GetCount() : 0;
    const uint32_t F = fb ? fb->GetCount() : 0;
    const uint32_t stride = GetVertexFormatStride(m_targetFormat);
    // A strip's faces are not triangles of three indices each: copied as such they would read
    // past its index data.
    const uint32_t N = strip ? 0 : RVMBatch::CopyCount(V, F);
    if (N == 0 || stride == 0 || vertices.size() < size_t(V) * stride)
        return;

    // The batch keeps its own per-part face buffers, so a part's faces of all copies draw together.
    auto batch = std::make_unique<RVMBatch>(this, uint16_t(N), uint16_t(V), m_parts);
    if (!batch->Init()) {
        ERRORLOG::LogError("%s> Failed initializing batch", kWhere);
        return;
    }
    auto* out = static_cast<uint8_t*>(batch->LockVertexBuffer());
    if (!out) {
        ERRORLOG::LogError("%s> Could not lock vertex buffer, cancelling batch rendering", kWhere);
        return;
    }
    std::vector<uint16_t*> partFaces(m_parts.size(), nullptr);
    for (size_t p = 0; p < m_parts.size(); ++p) {
        if (m_parts[p].faceCount == 0)
            continue;
        partFaces[p] = static_cast<uint16_t*>(batch->LockFaceBuffer(p));
        if (!partFaces[p]) {
            ERRORLOG::LogError("%s> Could not lock face buffer :%d, cancelling batch rendering", kWhere, int(p));
            return;
        }
    }

    // Skinned layout: position, then four weights and four indices, later the colour word.
    const uint32_t to = GetVertexFormatStride(VF_COLORLIGHTED3DTGSKIN);
    const uint32_t flags16 = GetVertexFormatFlags(VF_COLORLIGHTED3DTGSKIN);
    // Byte offsets of the skinned format: weights after the 12-byte position, indices after the four
    // weights, the colour after the normal and tangents the format carries.
    const size_t weights = 12, indices = 28;
    const size_t colour = 44 + ((flags16 & VFF_NORMAL) ? 12 : 0) + ((flags16 & VFF_TANGENT) ? 16 : 0) +
                          ((flags16 & VFF_TANGENT3) ? 12 : 0);
    const float weight[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < N; ++k) {
        const uint32_t base = k * V;
        const float index[4] = {float(k), 0.0f, 0.0f, 0.0f};
        for (uint32_t v = 0; v < V; ++v) {
            uint8_t* d = out + size_t(base + v) * to;
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(d + colour, &white, 4);
            ConvertVertex(vertices.data() + size_t(v) * stride, d, VF_COLORLIGHTED3DTGSKIN, m_targetFormat);
            std::memcpy(d + weights, weight, sizeof weight);
            std::memcpy(d + indices, index, sizeof index);
        }
        for (size_t p = 0; p < m_parts.size(); ++p) {
            const RVMPART& part = m_parts[p];
            if (!partFaces[p])
                continue;
            for (uint32_t i = 0; i < part.faceCount; ++i) {
                const size_t from = (size_t(part.firstFace) + i) * 3;
                uint16_t* face = partFaces[p] + (size_t(k) * part.faceCount + i) * 3;
                for (int j = 0; j < 3; ++j)
                    // Faces past the end of the index data fall back to the copy's first vertex (a degenerate face).
                    face[j] = from + 2 < faces.size() ? uint16_t(faces[from + size_t(j)] + base) : uint16_t(base);
            }
        }
    }
    batch->UnLockVertexBuffer();
    for (size_t p = 0; p < m_parts.size(); ++p)
        if (partFaces[p])
            batch->UnLockFaceBuffer(p);
    batch->SetZSort(m_batchZSort);
    m_batch = std::move(batch);
}

// The worker is stopped first, then the loaded data goes under the load lock.
bool RenderVertexModelMASTER::Unload()
{
    if (copiesCreated > 0)
        return false;
    StopBgLoading();
    std::lock_guard<std::mutex> lock(m_loadMutex);
    // The sub-meshes give their material uses back too: under the lock the loads take.
    std::lock_guard<std::mutex> materials(SHADERMANAGER::LookupLock());
    if (m_mesh) {
        for (const SAFEID& id : m_dependencies)
            SHADERMASTER::ReleaseById(id);
        m_dependencies.clear();
    }
    FreeLoaded();
    loadState = 0;
    return true;
}

int32_t RenderVertexModelMASTER::GetVertexCount() const
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r && m_mesh ? r->GetVertexBuffer(m_mesh->GetVertexBufferId()) : nullptr;
    return b ? int32_t(b->GetCount()) : 0;
}

int32_t RenderVertexModelMASTER::FillBufferWithVertexData(VECTOR3* positions, int32_t count, VECTOR2* uvs)
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r && m_mesh ? r->GetVertexBuffer(m_mesh->GetVertexBufferId()) : nullptr;
    if (!b || !positions || count <= 0)
        return count;
    const int32_t format = b->GetVertexFormat();
    const int32_t uvOffset = EmitUvOffset(format);
    if (uvOffset < 0) {
        ERRORLOG::LogError("%s> RVFormat not supported (%s)", "RenderVertexModelMASTER::FillBufferWithVertexData",
                           FullName());
        return count;
    }
    // Only as many vertices as the buffer holds, and only a buffer this call could lock.
    count = std::min(count, int32_t(b->GetCount()));
    const auto* data = static_cast<const uint8_t*>(b->LockElements(0));
    if (!data)
        return count; // locked elsewhere (a load building it): that lock is not ours to undo
    const uint32_t stride = b->GetStride();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* v = data + size_t(i) * stride;
        std::memcpy(&positions[i], v, 12);
        if (uvs)
            std::memcpy(&uvs[i], v + uvOffset, 8);
    }
    b->Unlock();
    return count;
}

// ---- the load ----

// Reads the whole file, then builds in order: materials, mesh and parts, vertices (converted into
// the draw buffer), tags, pieces for breaking, the batch, bounds, and last the face indices. The
// load mutex keeps Unload from freeing any of it meanwhile.
bool RenderVertexModelMASTER::LoadModel(const char* fileName)
{
    static constexpr const char* kLoadModel = "RenderVertexModelMASTER::LoadModel";
    if (!fileName || std::strlen(fileName) < 3) {
        ERRORLOG::LogError("%s> Name too small!", kLoadModel);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_mesh) {
        ERRORLOG::LogError("%s> RenderVertexModel already loaded: %s", kLoadModel, FullName());
        return false;
    }
    const std::string path = std::string(GetArtFolder()) + fileName;
    // The loader treats a missing file as fatal: ask first, so a missing mesh is only reported.
    std::unique_ptr<FILELOADER> loader(DataFileExists(path.c_str()) ? RESOURCEPLUGINS.FILELOADER() : nullptr);
    if (!loader || !loader->Open(path.c_str())) {
        ERRORLOG::LogError("%s> Could not load:%s", kLoadModel, path.c_str());
        return false;
    }
    RVMFILE file;
    const RVMREADRESULT read = ReadRvmFile(*loader, path.c_str(), FullName(), file);
    loader->Close();
    if (read != RVM_READ_OK)
        return false;

    const int32_t format = int32_t(file.header.vertexFormat);
    m_header = file.header;
    m_targetFormat = TargetFormat(format);
    LoadShaders(file, VertexFormatHasNormal(format));
    LoadFaces(file); // the mesh, its buffers and parts
    // The vertices are written once, into the vertex buffer they are drawn from; what follows
    // reads them there until CopyToBuffers unlocks it.
    std::vector<uint8_t> scratch;
    bool locked = false;
    BOUNDSBOX vertexBox;
    const std::span<const uint8_t> vertices = LoadVertices(file, scratch, locked, vertexBox);
    LoadTags(file);
    if (file.header.flags & RVM_DESTRUCTIBLE)
        LoadDestructibleInfo(file, vertices);
    else if (m_generateDestructible)
        GenerateDestructible(vertices, file.header.vertexCount, file.faces, file.header.faceCount, file.IsStrip());
    if (m_batchTechnique != BATCH_NONE)
        GenerateBatch(vertices, file.faces, file.IsStrip());
    ComputeBounds(file, vertexBox);
    CopyToBuffers(file, locked);
    return true;
}

void RenderVertexModelMASTER::LoadShaders(const RVMFILE& file, bool hasNormal)
{
    m_shaderIds.assign(size_t(file.header.shaderCount), SAFEID());
    std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
    for (size_t i = 0; i < file.shaderNames.size() && i < m_shaderIds.size(); ++i)
        if (SHADERMASTER* material = SHADERMANAGER::FindOrCreate(file.shaderNames[i].c_str(), hasNormal))
            m_shaderIds[i] = material->id;
    m_currentShader = m_shaderIds.empty() ? SAFEID() : m_shaderIds[0];
}

std::span<uint8_t> RenderVertexModelMASTER::LoadVertices(const RVMFILE& file, std::vector<uint8_t>& scratch,
                                                         bool& locked, BOUNDSBOX& box)
{
    const RVMHEADER& h = file.header;
    const int32_t format = int32_t(h.vertexFormat);
    const uint32_t count = h.vertexCount;
    const size_t bytes = size_t(GetVertexFormatStride(m_targetFormat)) * count;
    auto* out = static_cast<uint8_t*>(m_mesh->LockVertexBuffer(count));
    locked = out != nullptr;
    if (!locked) {
        // Still built, for the bounds, pieces and batch that read them.
        scratch.resize(bytes);
        out = scratch.data();
    }
    ConvertVertices(file.vertices.data(), format, out, m_targetFormat, count, &box);

    // A strip's tangents come from its own triangles, never from the zeros past its indices. The
    // conversion has zeroed the tangents, which the file's format lacks.
    const bool tangents = VertexFormatHasTangent(m_targetFormat) && !VertexFormatHasTangent(format);
    if (tangents) {
        if (file.IsStrip()) {
            std::vector<RenderFace> faces;
            faces.reserve(h.faceCount);
            for (uint32_t k = 0; k + 2 < h.faceCount; ++k)
                faces.push_back({{file.faces[k], file.faces[k + 1], file.faces[k + 2]}});
            CalculateTangentsOverZeros(uint32_t(faces.size()), count, out, m_targetFormat, faces.data());
        } else if (file.faces.size() >= size_t(h.faceCount) * 3) {
            // A list's indices are read where they lie: three per face, as RenderFace holds them.
            static_assert(sizeof(RenderFace) == 3 * sizeof(uint16_t) && alignof(RenderFace) == alignof(uint16_t));
            CalculateTangentsOverZeros(h.faceCount, count, out, m_targetFormat,
                                       reinterpret_cast<const RenderFace*>(file.faces.data()));
        }
    }
    return {out, bytes};
}

// One sub-mesh per material part. A part's last face must be inside the file; a part ending on the
// face count itself (one past the end) is cut back by one with an error, as old exporters wrote it.
bool RenderVertexModelMASTER::LoadFaces(const RVMFILE& file)
{
    const RVMHEADER& h = file.header;
    m_mesh = std::make_unique<RenderMesh>();
    m_mesh->Create(m_targetFormat, h.vertexCount, file.FaceCapacity());
    m_mesh->strip = file.IsStrip();

    std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
    VSK_ASSERT(m_shaderIds.size() == file.parts.size(), "a part without its material");
    m_parts.clear();
    for (int32_t i = 0; i < int32_t(file.parts.size()); ++i) {
        uint32_t first = file.parts[size_t(i)].first, last = file.parts[size_t(i)].last;
        if (last > h.faceCount)
            continue;
        if (last == h.faceCount || first > last) {
            ERRORLOG::LogError("%s> invalid face count. ShaderCount:%d Part:%d from:%u To:%u Total FaceCount:%d",
                               kLoadFaces, int(h.shaderCount), int(i), first, last, int(h.faceCount));
            if (last == h.faceCount)
                last = h.faceCount - 1u;
            if (first > last)
                continue;
        }
        RVMPART part;
        part.shader = m_shaderIds[size_t(i)];
        part.firstFace = uint16_t(first);
        part.faceCount = uint16_t(last - first + 1);
        // Sub-meshes draw in the order of the material priority list.
        part.priority = m_priority[std::min(i, kPriorities - 1)];
        m_mesh->AddSubMesh(part.shader, 0, h.vertexCount, part.firstFace, part.faceCount, part.priority, 0);
        m_parts.push_back(part);
    }
    return true;
}

// A tag's twelve values are a 3 x 4 matrix: three rows of the turned and scaled axes, then the
// position. The scale is split off so the matrix holds rotation only.
void RenderVertexModelMASTER::LoadTags(const RVMFILE& file)
{
    m_tags.clear();
    for (const RVMFILETAG& t : file.tags) {
        auto tag = std::make_unique<RVMTag>();
        std::memcpy(tag->name, t.name, sizeof tag->name);
        tag->position = VECTOR3(t.values[9], t.values[10], t.values[11]);
        float scale[3];
        for (int r = 0; r < 3; ++r) {
            VECTOR3 row(t.values[3 * r], t.values[3 * r + 1], t.values[3 * r + 2]);
            scale[r] = row.Length();
            if (scale[r] > 0.0f)
                row = VECTOR3(row.x / scale[r], row.y / scale[r], row.z / scale[r]);
            tag->matrix.SetRow(r, row.x, row.y, row.z, 0.0f);
        }
        tag->matrix.SetRow(3, 0.0f, 0.0f, 0.0f, 1.0f);
        tag->scale = VECTOR3(scale[0], scale[1], scale[2]);
        m_tags.push_back(std::move(tag));
    }
}

// Pieces stored in the file: their boxes, the corner faces and the corners, each corner copied
// from a mesh vertex (or an extra vertex) and bound wholly to its piece's skin matrix.
void RenderVertexModelMASTER::LoadDestructibleInfo(const RVMFILE& file, std::span<const uint8_t> vertices)
{
    m_pieces.clear();
    for (const RVMFILEPIECE& p : file.pieces) {
        RVMPIECE piece;
        piece.matrix = p.matrix;
        MATRIX4::GetInverse(p.matrix, piece.inverse);
        piece.centre = p.centre;
        piece.extents = p.extents;
        m_pieces.push_back(piece);
    }
    RENDERER* r = Renderer();
    const uint32_t corners = uint32_t(file.corners.size());
    m_cornerFaceCount = corners / 3;
    RenderFaceBuffer* faces = r ? r->CreateFaceBuffer(m_destructibleFaces) : nullptr;
    RenderVertexBuffer* out = r ? r->CreateVertexBuffer(kCornerFormat, m_destructibleVertices) : nullptr;
    if (!faces || !out || corners == 0 || !faces->SetSize(m_cornerFaceCount) || !out->SetSize(corners))
        return;
    if (auto* f = static_cast<uint8_t*>(faces->LockElements(0))) {
        std::memcpy(f, file.cornerFaces.data(), size_t(corners) * 2);
        faces->Unlock();
    }
    auto* v = static_cast<uint8_t*>(out->LockElements(0));
    if (!v)
        return;
    const uint32_t stride = GetVertexFormatStride(kCornerFormat);
    const uint32_t from = GetVertexFormatStride(m_targetFormat);
    std::memset(v, 0, size_t(corners) * stride);
    for (uint32_t i = 0; i < corners; ++i) {
        const RVMCORNER& c = file.corners[i];
        // The corner's data and its piece binding both go to the vertex its face entry names.
        uint8_t* target = v + size_t(file.cornerFaces[i]) * stride;
        if (c.extra)
            std::memcpy(target, file.extraVertices.data() + size_t(c.source) * stride, stride);
        else if (from != 0)
            ConvertVertex(vertices.data() + size_t(c.source) * from, target, kCornerFormat, m_targetFormat);
        const float blend[8] = {1.0f, 0.0f, 0.0f, 0.0f, float(c.piece), 0.0f, 0.0f, 0.0f};
        std::memcpy(target + kBlendOffset, blend, sizeof blend);
    }
    out->Unlock();
}

// The stored box of the file when it has one, else the box of the vertices; a template with a
// fixed box keeps it.
void RenderVertexModelMASTER::ComputeBounds(const RVMFILE& file, const BOUNDSBOX& vertexBox)
{
    if (GetBoundingBoxMode() != kBoxDetectInGame) {
        SetBoundingBox(GetBoundingBoxMin(), GetBoundingBoxMax());
        return;
    }
    BOUNDSBOX box;
    const float* s = file.header.storedBox;
    if (file.header.flags & RVM_STOREDBOX)
        box.SetFromMinMax(VECTOR3(s[0], s[1], s[2]), VECTOR3(s[3], s[4], s[5]));
    else
        box = vertexBox;
    box.Update();
    SetBoundingBox(box.min, box.max);
}

// The face indices go in last (a strip holds one index per face, a list three).
void RenderVertexModelMASTER::CopyToBuffers(const RVMFILE& file, bool verticesLocked)
{
    const RVMHEADER& h = file.header;
    if (verticesLocked)
        m_mesh->UnLockVertexBuffer(); // LoadVertices built them in place
    const size_t bytes = file.IsStrip() ? size_t(h.faceCount) * 2 : size_t(h.faceCount) * 6;
    if (void* f = m_mesh->LockFaceBuffer(file.IsStrip() ? 0 : h.faceCount)) {
        std::memcpy(f, file.faces.data(), bytes);
        m_mesh->UnLockFaceBuffer();
    }
}

// ---- tags ----

// The tag belongs to a copy by id; a tag whose copy went away answers in model space.
const ATTACHABLERESOURCE* RVMTag::Owner() const
{
    if (!owner.IsSet() || !g_Resources)
        return nullptr;
    return dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(owner));
}

// So attached objects follow the copy.
VECTOR3 RVMTag::GetPosition() const
{
    const ATTACHABLERESOURCE* o = Owner();
    return o ? o->LocalToParent(position) : position;
}

QUATERNION RVMTag::GetOrientation() const
{
    const QUATERNION q = QUATERNION::FromMatrix(matrix);
    const ATTACHABLERESOURCE* o = Owner();
    return o ? QUATERNION::Multiply(q, o->rotation) : q;
}

// A point given in the tag's frame, into the owner's parent space.
VECTOR3 RVMTag::TransformToWorld(const VECTOR3& point) const
{
    VECTOR3 local;
    MATRIX4::TransformPoint(local, point, matrix);
    local = VECTOR3(local.x + position.x, local.y + position.y, local.z + position.z);
    const ATTACHABLERESOURCE* o = Owner();
    return o ? o->LocalToParent(local) : local;
}

} // namespace vossik
