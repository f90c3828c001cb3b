// The render geometry a skinned template shares with all its instances: one vertex and one face
// buffer in the renderer's tables.
#include "animation/SkinnedBuffers.h"

#include "animation/SkinDecomposition.h"

#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/base/SkelMatrix.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "math/Matrix4.h"
#include "render/device/RenderBuffers.h"
#include "render/device/Renderer.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace vossik {

namespace {
constexpr const char* kHardware = "BONEDMODELSKELMASTER::_BuildHardwareBuffers";
constexpr const char* kProcessor = "BONEDMODELSKELMASTER::_BuildBuffers";

// The largest hardware model built so far, for tools and tests; templates build on loader
// threads, hence atomics raised with compare-exchange.
std::atomic<int> g_maxVertices{0};
std::atomic<int> g_maxFaces{0};

// Raises the maximum to value and never lowers it. A failed exchange reloads seen with the current
// maximum, so the loop tests again: with 500 seen and 800 offered, another thread storing 900
// first makes seen 900, the loop ends and 900 stays. A spurious failure of the weak form only
// costs another round.
void RaiseTo(std::atomic<int>& maximum, int value)
{
    int seen = maximum.load();
    while (value > seen && !maximum.compare_exchange_weak(seen, value)) {
    }
}

// Copied byte by byte because the vertex is a raw byte array: reading through a float pointer
// would break the aliasing rules.
float Load(const uint8_t* at)
{
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
}

void Store(uint8_t* at, float f) { std::memcpy(at, &f, sizeof f); }

// Into the engine's space: x mirrored on position, normal and tangent; near-zero tangent
// components made exactly 0 so the shader's handedness tests do not flicker on noise.
void Mirror(uint8_t* vertex)
{
    // Only the float at each offset, the x component, changes sign; y and z stay. Mirroring the
    // same vertex twice would undo it, so it runs exactly once per vertex, on the scratch, before
    // the upload.
    for (int offset : {SKINNEDBUFFERS::kPositionOffset, SKINNEDBUFFERS::kNormalOffset, SKINNEDBUFFERS::kTangentOffset})
        Store(vertex + offset, -Load(vertex + offset));
    for (int k = 0; k < 3; ++k) {
        uint8_t* at = vertex + SKINNEDBUFFERS::kTangentOffset + 4 * k;
        if (std::fabs(Load(at)) <= SKINNEDBUFFERS::kTangentSnap)
            Store(at, 0.0f);
    }
}
} // namespace

SKINNEDBUFFERS::SKINNEDBUFFERS() = default;

// The buffers go back through the stored renderer, so the renderer has to outlive this object.
SKINNEDBUFFERS::~SKINNEDBUFFERS() { Release(); }

int SKINNEDBUFFERS::MaxHardwareVertexCount() { return g_maxVertices.load(); }
int SKINNEDBUFFERS::MaxHardwareFaceCount() { return g_maxFaces.load(); }

// Can be called repeatedly and on an object never built: handles are given back only when set,
// then reset, so a second call finds nothing to return. The renderer, the counts and
// m_hardwareModel are left as they are, which is why m_built, not the model's presence, tells
// whether the geometry can be used.
void SKINNEDBUFFERS::Release()
{
    if (m_renderer) {
        if (m_vertexBuffer.IsSet())
            m_renderer->ReleaseVertexBuffer(m_vertexBuffer);
        if (m_faceBuffer.IsSet())
            m_renderer->ReleaseFaceBuffer(m_faceBuffer);
    }
    if (m_renderer && m_decompositionBuffer.IsSet())
        m_renderer->ReleaseVertexBuffer(m_decompositionBuffer);
    m_vertexBuffer.Reset();
    m_faceBuffer.Reset();
    m_decompositionBuffer.Reset();
    m_decomposition.reset();
    m_built = false;
}

// Makes the vertex and face buffers of the given sizes; on any failure everything made is given back.
bool SKINNEDBUFFERS::CreateBuffers(const char* method, int32_t format, int vertexSize, int faceSize)
{
    // The handle is filled through the second argument, so when a later step fails Release can
    // find the buffer by it. Sizes are counted in vertices and faces, not bytes.
    RenderVertexBuffer* vertices = m_renderer->CreateVertexBuffer(format, m_vertexBuffer);
    if (!vertices) {
        ERRORLOG::LogError("%s - Could not create vertex buffer", method);
        Release();
        return false;
    }
    if (!vertices->SetSize(uint32_t(vertexSize))) {
        ERRORLOG::LogError("%s - Could not set size of vertex buffer", method);
        Release();
        return false;
    }
    RenderFaceBuffer* faces = m_renderer->CreateFaceBuffer(m_faceBuffer);
    if (!faces) {
        ERRORLOG::LogError("%s - Could not create face buffer", method);
        Release();
        return false;
    }
    if (!faces->SetSize(uint32_t(faceSize))) {
        ERRORLOG::LogError("%s - Could not set size of face buffer", method);
        Release();
        return false;
    }
    return true;
}

bool SKINNEDBUFFERS::BuildHardware(RENDERER* renderer, SkelCoreModel* core)
{
    // Gives back an earlier build first, so a rebuild does not leak its buffers. It also clears
    // m_built, which stays false on every failing return below.
    Release();
    m_hardware = true;
    m_renderer = renderer;
    if (!renderer) {
        ERRORLOG::LogError("%s - No renderer", kHardware);
        return false;
    }
    if (!renderer->GetCap("CanHandleTangents")) {
        ERRORLOG::LogError("%s - No support for hardware skininng with no tangents", kHardware);
        return false;
    }
    if (!core) {
        ERRORLOG::LogError(" %s - m_skelHardwareModel null", kHardware);
        return false;
    }

    // A cut never needs more than three vertices and three indices per face.
    size_t faceTotal = 0;
    // Counts the faces of all submeshes to bound the scratch before the cut; missing meshes and
    // submeshes add nothing. 1000 faces give room for 3000 vertices and 3000 indices.
    for (int id = 0; id < core->GetCoreMeshCount(); ++id)
        if (SkelCoreMesh* mesh = core->GetCoreMesh(id))
            for (const SkelCoreSubmesh* submesh : mesh->GetVectorCoreSubmesh())
                faceTotal += submesh ? size_t(submesh->GetFaceCount()) : 0;
    const size_t room = 3 * faceTotal;
    // Keeps the scratch's byte size within a 32-bit int, which also makes the casts of room to int
    // below lossless.
    if (room > size_t(INT32_MAX / kHardwareStride)) {
        ERRORLOG::LogError("%s - Error loading skel hardware model", kHardware);
        return false;
    }
    // At least one element is allocated, so the pointers handed to the cut are real even for a
    // model without faces. Bytes the cut does not write stay zero.
    std::vector<uint8_t> vertices(std::max<size_t>(room, 1) * kHardwareStride, 0);
    std::vector<uint16_t> indices(std::max<size_t>(room, 1), 0);

    // The cut.
    m_hardwareModel = std::make_unique<SkelHardwareModel>(core);
    // The cut writes interleaved vertices: every attribute gets the same stride and its own offset
    // into the one scratch array, which is already the layout copied into the vertex buffer.
    SkelHardwareModel& model = *m_hardwareModel;
    uint8_t* v = vertices.data();
    model.SetVertexBuffer(v + kPositionOffset, kHardwareStride);
    model.SetWeightBuffer(v + kWeightOffset, kHardwareStride);
    model.SetMatrixIndexBuffer(v + kMatrixIndexOffset, kHardwareStride);
    model.SetNormalBuffer(v + kNormalOffset, kHardwareStride);
    model.SetTangentSpaceBuffer(0, v + kTangentOffset, kHardwareStride);
    model.SetTextureCoordBuffer(0, v + kTexCoordOffset, kHardwareStride);
    model.SetTextureCoordNum(1);
    model.SetIndexBuffer(indices.data());
    // The palette size is the device's, within the renderer's constant room.
    const int maxBones = std::clamp(renderer->GetCap("MaxSkinMatrix"), 1, int(RENDERER::kMaxSkinMatrices));
    // The last two arguments are the vertex and index capacities of the scratch. The palette is
    // clamped to at least 1, so a device reporting 0 still gets one bone per mesh, and to the
    // renderer's maximum at the top.
    const bool loaded = model.Load(0, 0, maxBones, int(room), int(room));
    // The scratch goes with this call: nothing may keep pointing at it.
    model.SetVertexBuffer(nullptr, 0);
    // Cleared before the result is tested, so the failing return below leaves no dangling pointers
    // either: m_hardwareModel lives on as a member while the scratch vectors are local.
    model.SetWeightBuffer(nullptr, 0);
    model.SetMatrixIndexBuffer(nullptr, 0);
    model.SetNormalBuffer(nullptr, 0);
    model.SetTangentSpaceBuffer(0, nullptr, 0);
    model.SetTextureCoordBuffer(0, nullptr, 0);
    model.SetIndexBuffer(nullptr);
    if (!loaded) {
        ERRORLOG::LogError("%s - Error loading skel hardware model", kHardware);
        return false;
    }
    VSK_ASSERT(model.GetTotalVertexCount() <= int(room) && 3 * model.GetTotalFaceCount() <= int(room),
               "the hardware cut wrote past its scratch");

    // The buffers.
    m_vertexCount = model.GetTotalVertexCount();
    m_faceCount = model.GetTotalFaceCount();
    // The maxima record the size of the cut itself, so they rise even if making the buffers fails
    // afterwards.
    RaiseTo(g_maxVertices, m_vertexCount);
    RaiseTo(g_maxFaces, m_faceCount);
    m_vertexFormat = VF_LIGHTED3DTGSKIN;
    // One spare vertex and face at the end, as the draw locks one past the count.
    if (!CreateBuffers(kHardware, m_vertexFormat, m_vertexCount + 1, m_faceCount + 1))
        return false;

    for (int i = 0; i < m_vertexCount; ++i)
        Mirror(v + size_t(i) * kHardwareStride);
    RenderVertexBuffer* vertexBuffer = renderer->GetVertexBuffer(m_vertexBuffer);
    RenderFaceBuffer* faceBuffer = renderer->GetFaceBuffer(m_faceBuffer);
    void* vertexTarget = vertexBuffer ? vertexBuffer->LockElements(uint32_t(m_vertexCount + 1)) : nullptr;
    if (!vertexTarget) {
        ERRORLOG::LogError("%s - Could not lock vertex buffer", kHardware);
        Release();
        return false;
    }
    // Only the real vertices are copied; the spare one that was locked with them is not written
    // here.
    std::memcpy(vertexTarget, v, size_t(m_vertexCount) * kHardwareStride);
    vertexBuffer->Unlock();
    void* faceTarget = faceBuffer ? faceBuffer->LockElements(uint32_t(m_faceCount + 1)) : nullptr;
    if (!faceTarget) {
        ERRORLOG::LogError("%s - Could not lock face buffer", kHardware);
        Release();
        return false;
    }
    // The scratch holds 16-bit indices, three to a face, and is copied as RenderFace records. The
    // indices count from each hardware mesh's base vertex, not from the start of the buffer.
    std::memcpy(faceTarget, indices.data(), size_t(m_faceCount) * sizeof(RenderFace));
    faceBuffer->Unlock();
    // Set last, once both buffers are filled, since CopyData relies on it before reading them
    // back.
    m_built = true;
    return true;
}

// The library's x is mirrored on both sides (S R S, see BonedModelSkelBones.cpp), which flips the
// sign of every entry that mixes x with y or z.
void SKINNEDBUFFERS::BoneSkinMatrix(const SkelQuaternion& rotation, const SkelVector& translation, MATRIX4& out)
{
    // With S negating x, an entry changes sign once for each x it involves: m[1] pairs x with y
    // and flips, m[0] involves x twice and keeps its sign, m[5] involves none. The translation
    // sits in the last row, so only its x is negated.
    const SkelMatrix r(rotation);
    out.SetRow(0, r.m[0], -r.m[1], -r.m[2], 0.0f);
    out.SetRow(1, -r.m[3], r.m[4], r.m[5], 0.0f);
    out.SetRow(2, -r.m[6], r.m[7], r.m[8], 0.0f);
    out.SetRow(3, -translation.x, translation.y, translation.z, 1.0f);
}

int SKINNEDBUFFERS::SkinMatrices(const SkelHardwareModel& model, const SkelSkeleton* skeleton, MATRIX4* out, int capacity)
{
    // Palette slots beyond the capacity are dropped. With 40 bones and room for 30, 30 matrices
    // are written and 30 is returned; a negative capacity writes nothing and returns 0.
    const int count = std::min(model.GetBoneCount(), capacity);
    for (int slot = 0; slot < count; ++slot)
        BoneSkinMatrix(model.GetRotationBoneSpace(slot, skeleton), model.GetTranslationBoneSpace(slot, skeleton), out[slot]);
    return std::max(count, 0);
}

bool SKINNEDBUFFERS::CopyData(int32_t format, std::vector<uint8_t>& vertices, std::vector<RenderFace>& faces,
                              std::vector<BONEMODELPART>& parts)
{
    static const char* const kMethod = "BONEDMODELSKELMASTER::CopyData";
    // All three are needed: the model survives Release and failed builds, and a processor build
    // sets m_built without filling a hardware cut.
    if (!m_hardwareModel || !m_hardware || !m_built) {
        ERRORLOG::LogError("%s - No hardware skel model", kMethod);
        return false;
    }
    RenderVertexBuffer* vertexBuffer = m_renderer ? m_renderer->GetVertexBuffer(m_vertexBuffer) : nullptr;
    RenderFaceBuffer* faceBuffer = m_renderer ? m_renderer->GetFaceBuffer(m_faceBuffer) : nullptr;
    // Locks the same count as the build did, spare vertex included. The vertices read here were
    // mirrored before the upload, so the copy is in the engine's space already.
    const auto* source = vertexBuffer ? static_cast<const uint8_t*>(vertexBuffer->LockElements(uint32_t(m_vertexCount + 1))) : nullptr;
    if (!source) {
        ERRORLOG::LogError("%s - Could not get the original buffers", kMethod);
        return false;
    }
    const uint32_t size = GetVertexFormatStride(format);
    // A format without a stride cannot be converted to. The vertex buffer is unlocked on this path
    // too, or it would stay locked after the failure.
    if (size == 0 || !CreateVertexArray(uint32_t(m_vertexCount), format, vertices)) {
        vertexBuffer->Unlock();
        return false;
    }
    for (int v = 0; v < m_vertexCount; ++v)
        ConvertVertex(source + size_t(v) * kHardwareStride, vertices.data() + size_t(v) * size, format, VF_LIGHTED3DTGSKIN);
    vertexBuffer->Unlock();
    const auto* sourceFaces = faceBuffer ? static_cast<const RenderFace*>(faceBuffer->LockElements(uint32_t(m_faceCount + 1))) : nullptr;
    if (!sourceFaces) {
        ERRORLOG::LogError("%s - Could not get the original buffers", kMethod);
        return false;
    }
    faces.assign(sourceFaces, sourceFaces + m_faceCount);
    faceBuffer->Unlock();

    parts.clear();
    // Each hardware mesh becomes one part. Its start is given in indices and a part counts faces,
    // so a startIndex of 36 becomes firstFace 12.
    for (const SkelHardwareModel::HardwareMesh& mesh : m_hardwareModel->GetVectorHardwareMesh()) {
        BONEMODELPART part;
        part.part = mesh.submeshId;
        part.firstFace = mesh.startIndex / 3;
        part.faceCount = mesh.faceCount;
        part.firstVertex = mesh.baseVertexIndex;
        // The whole model's vertex count, not this mesh's share. SKINDECOMPOSITION::Build does not
        // read it from a source: it checks corners against the total passed to it.
        part.vertexCount = m_hardwareModel->GetTotalVertexCount();
        part.boneCount = int(mesh.boneIds.size());
        part.boneIds = mesh.boneIds;
        parts.push_back(std::move(part));
    }
    return true;
}

bool SKINNEDBUFFERS::BuildDecomposition()
{
    static const char* const kMethod = "BONEDMODELMASTER::_AcquirePhysicDecomposition";
    // A previous decomposition is dropped before anything can fail, so after a false return
    // neither an old buffer nor an old cut remains.
    if (m_renderer && m_decompositionBuffer.IsSet())
        m_renderer->ReleaseVertexBuffer(m_decompositionBuffer);
    m_decompositionBuffer.Reset();
    m_decomposition.reset();
    std::vector<uint8_t> vertices;
    std::vector<RenderFace> faces;
    std::vector<BONEMODELPART> parts;
    // The coloured skinned format is the 84-byte layout whose offsets SKINDECOMPOSITION::Build
    // reads. Success here also implies a renderer, which the buffer creation below uses without
    // testing.
    if (!CopyData(VF_COLORLIGHTED3DTGSKIN, vertices, faces, parts)) {
        ERRORLOG::LogError("BONEDMODELMANAGER::_AcquirePhysicDecomposition - Could not copy the data!");
        return false;
    }
    auto decomposition = std::make_unique<SKINDECOMPOSITION>();
    // False when no triangle was written; no buffer has been made yet, so there is nothing to give
    // back.
    if (!decomposition->Build(vertices.data(), m_vertexCount, faces.data(), int(faces.size()), parts))
        return false;
    RenderVertexBuffer* buffer = m_renderer->CreateVertexBuffer(VF_COLORLIGHTED3DTGSKIN, m_decompositionBuffer);
    void* target = nullptr;
    if (buffer && buffer->SetSize(uint32_t(decomposition->VertexCount())))
        target = buffer->LockElements(uint32_t(decomposition->VertexCount()));
    if (!target) {
        ERRORLOG::LogError("%s> Could not create vertex buffer", kMethod);
        if (m_decompositionBuffer.IsSet())
            m_renderer->ReleaseVertexBuffer(m_decompositionBuffer);
        m_decompositionBuffer.Reset();
        return false;
    }
    std::memcpy(target, decomposition->Vertices().data(), decomposition->Vertices().size());
    buffer->Unlock();
    // Stored only after the upload, so a non-null m_decomposition has a filled buffer beside it.
    m_decomposition = std::move(decomposition);
    return true;
}

// Returns every hardware mesh index exactly once. Core meshes go from the highest id down, and
// within each the priority list is walked backwards: one core mesh with three submeshes and
// priorities {2, 0, 1} draws submesh 1, then 0, then 2. Hardware meshes cut from the same submesh
// keep their own order.
std::vector<int> SKINNEDBUFFERS::HardwareDrawOrder(const SkelHardwareModel& model, const std::vector<int>& priorityOrder,
                                                   int coreMeshCount, const std::vector<int>& submeshCounts)
{
    const auto& meshes = model.GetVectorHardwareMesh();
    std::vector<int> order;
    std::vector<bool> placed(meshes.size(), false);
    for (int meshId = coreMeshCount - 1; meshId >= 0; --meshId) {
        const int submeshes = meshId < int(submeshCounts.size()) ? submeshCounts[size_t(meshId)] : 0;
        // Only as many leading priorities as the mesh has submeshes are used; a mesh without a
        // count uses none and falls to the final loop.
        for (int position = std::min(submeshes, int(priorityOrder.size())) - 1; position >= 0; --position)
            for (size_t h = 0; h < meshes.size(); ++h)
                if (!placed[h] && meshes[h].meshId == meshId && meshes[h].submeshId == priorityOrder[size_t(position)]) {
                    order.push_back(int(h));
                    // Keeps a submesh number repeated in the priority list from being drawn twice.
                    placed[h] = true;
                }
    }
    // Whatever the priorities did not name is appended in index order, so no geometry is lost to a
    // short or mismatched list.
    for (size_t h = 0; h < meshes.size(); ++h)
        if (!placed[h])
            order.push_back(int(h));
    return order;
}

// Maps a draw position to a submesh and falls back to the last one. With priorities {2, 0, 1},
// position 0 gives 2 for three submeshes, but 1 for two, as 2 is out of range there. With no
// submeshes the result is -1, which the caller must not use as an index.
int SKINNEDBUFFERS::ProcessorPart(const std::vector<int>& priorityOrder, int position, int submeshCount)
{
    const int part = position >= 0 && position < int(priorityOrder.size()) ? priorityOrder[size_t(position)] : -1;
    return part >= 0 && part < submeshCount ? part : submeshCount - 1;
}

// Only sizes the buffers; no vertex or face is written here. Unlike the hardware build, it adds no
// spare element.
bool SKINNEDBUFFERS::BuildProcessor(RENDERER* renderer, int vertexCount, int faceCount)
{
    Release();
    m_hardware = false;
    m_renderer = renderer;
    m_vertexCount = std::max(vertexCount, 0);
    m_faceCount = std::max(faceCount, 0);
    // Having no renderer counts as success: the counts are kept, but no buffers exist and m_built
    // stays false.
    if (!renderer)
        return true;
    // The 48-byte vertex (with tangents) needs its own format: the 32-byte one would be
    // overrun by every draw.
    m_vertexFormat = renderer->GetCap("CanHandleTangents") ? VF_LIGHTED3DTG : VF_LIGHTED3D;
    if (!CreateBuffers(kProcessor, m_vertexFormat, m_vertexCount, m_faceCount))
        return false;
    m_built = true;
    return true;
}

} // namespace vossik
