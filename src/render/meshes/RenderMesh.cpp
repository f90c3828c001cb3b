// Render meshes. The draw-order cache lists the sub-meshes by draw order, then by material in
// id order, then in the order they were added; Render walks it once, handing each run of one
// material to that material, which calls RenderGeometry once per pass to draw the run.
#include "render/meshes/RenderMesh.h"
#include "core/base/FastCast.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderMaster.h"

namespace vossik {

namespace {

RENDERER* Renderer() { return RENDERER::Current(); }

} // namespace

// ---- sub-meshes ----

void RenderSubMesh::Setup(const SAFEID& vb, const SAFEID& fb, const SAFEID& mat, int32_t first, int32_t vertices,
                          int32_t firstFace_, int32_t faces, int32_t base, RenderMesh* mesh)
{
    if (initialised)
        ReleaseAll();
    material = firstMaterial = mat;
    vertexBuffer = vb;
    faceBuffer = fb;
    firstVertex = first;
    vertexCount = vertices;
    firstFace = firstFace_;
    faceCount = faces;
    baseVertex = base;
    // One use of each buffer per sub-mesh.
    if (RENDERER* r = Renderer()) {
        r->AcquireVertexBuffer(vertexBuffer);
        r->AcquireFaceBuffer(faceBuffer);
    }
    if (SHADERMASTER* m = SHADERMASTER::AcquireById(material); m && !m->IsOpaque())
        opaque = false;
    owner = mesh;
    initialised = true;
}

// Gives back the uses Setup took.
void RenderSubMesh::ReleaseAll()
{
    if (!initialised)
        return;
    if (RENDERER* r = Renderer()) {
        r->ReleaseFaceBuffer(faceBuffer);
        r->ReleaseVertexBuffer(vertexBuffer);
    }
    SHADERMASTER::ReleaseById(material);
    initialised = false;
}

// ---- RenderMesh ----

RenderMesh::RenderMesh() = default;

RenderMesh::~RenderMesh()
{
    if (releaseOnDestroy && (flags & kQueued)) {
        if (RENDERER* r = Renderer())
            r->Release(GetZSort(), this);
        flags &= ~kQueued;
        releaseOnDestroy = false;
    }
    m_byMaterial.clear();
    m_subMeshes.clear(); // each releases its references
    ReleaseBuffers();
}

// Gives back the mesh's own uses of its buffers.
void RenderMesh::ReleaseBuffers()
{
    if (RENDERER* r = Renderer()) {
        r->ReleaseVertexBuffer(m_vertexBuffer);
        r->ReleaseFaceBuffer(m_faceBuffer);
    }
    m_vertexBuffer.Reset();
    m_faceBuffer.Reset();
}

// So the mesh holds either both buffers or neither.
bool RenderMesh::Create(int32_t vertexFormat, uint32_t vertexCount, uint32_t faceCount)
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* vertices = r ? r->CreateVertexBuffer(vertexFormat, m_vertexBuffer) : nullptr;
    if (!vertices) {
        ERRORLOG::LogError("RenderMesh::Create - Could not create vertex buffer");
        return false;
    }
    const auto dropVertices = [&] {
        r->ReleaseVertexBuffer(m_vertexBuffer);
        m_vertexBuffer.Reset();
    };
    if (!vertices->SetSize(vertexCount)) {
        dropVertices();
        ERRORLOG::LogError("RenderMesh::Create - Could not set size of vertex buffer");
        return false;
    }
    // The face buffer, sized for the faces.
    RenderFaceBuffer* faces = r->CreateFaceBuffer(m_faceBuffer);
    if (!faces) {
        ERRORLOG::LogError("RenderMesh::Create - Could not create face buffer");
        dropVertices();
        return false;
    }
    if (!faces->SetSize(faceCount)) {
        dropVertices();
        r->ReleaseFaceBuffer(m_faceBuffer);
        m_faceBuffer.Reset();
        ERRORLOG::LogError("RenderMesh::Create - Could not set size of face buffer");
        return false;
    }
    return true;
}

int32_t RenderMesh::AddSubMesh(const SAFEID& material, int32_t firstVertex, int32_t vertexCount, int32_t firstFace,
                               int32_t faceCount, int32_t drawOrder, int32_t baseVertex)
{
    auto sub = std::make_unique<RenderSubMesh>();
    if (faceCount >= kManyFaces)
        ERRORLOG::LogError("Watch out add sub subMesh with too many faces:%d", faceCount);
    sub->Setup(m_vertexBuffer, m_faceBuffer, material, firstVertex, vertexCount, firstFace, faceCount, baseVertex,
               this);
    sub->drawOrder = drawOrder;
    if (!sub->opaque)
        solid = 0;
    const int32_t index = m_nextIndex++;
    m_byMaterial[material].push_back(sub.get());
    m_subMeshes[index] = std::move(sub);
    m_cacheDirty = true;
    return index;
}

// The sub-mesh of an index, or null.
RenderSubMesh* RenderMesh::GetSubMesh(int32_t index) const
{
    auto it = m_subMeshes.find(index);
    return it == m_subMeshes.end() ? nullptr : it->second.get();
}

bool RenderMesh::SetShader(int32_t index, const SAFEID& material)
{
    RenderSubMesh* sub = GetSubMesh(index);
    if (!sub) {
        ERRORLOG::LogError("RenderMesh::SetShader - SubMesh not found");
        return false;
    }
    // Out of the old material's list (dropped when empty), into the new one's.
    auto list = m_byMaterial.find(sub->material);
    if (list != m_byMaterial.end()) {
        std::erase(list->second, sub);
        if (list->second.empty())
            m_byMaterial.erase(list);
    }
    SHADERMASTER::ReleaseById(sub->material);
    SHADERMASTER::AcquireById(material);
    sub->material = material;
    m_byMaterial[material].push_back(sub);
    m_cacheDirty = true;
    return true;
}

RenderMesh* RenderMesh::CreateCopy(RenderMesh* source)
{
    RENDERER* r = Renderer();
    if (!source || !r || source->m_vertexBuffer.type <= 0 || source->m_faceBuffer.type <= 0)
        return nullptr;
    if (!r->AcquireVertexBuffer(source->m_vertexBuffer)) {
        ERRORLOG::LogError("%s> Could not acquire mesh data buffers!", "RenderMesh::CreateCopy");
        return nullptr;
    }
    if (!r->AcquireFaceBuffer(source->m_faceBuffer)) {
        r->ReleaseVertexBuffer(source->m_vertexBuffer);
        ERRORLOG::LogError("%s> Could not acquire mesh data buffers!", "RenderMesh::CreateCopy");
        return nullptr;
    }
    // The copy shares the buffers and the bounds, and repeats every sub-mesh.
    auto* copy = new RenderMesh();
    copy->m_vertexBuffer = source->m_vertexBuffer;
    copy->m_faceBuffer = source->m_faceBuffer;
    if (source->flags & kHasBounds) {
        copy->bounds = source->bounds;
        copy->flags |= kHasBounds;
    }
    copy->solid = source->solid;
    copy->strip = source->strip;
    for (const auto& [index, sub] : source->m_subMeshes)
        copy->AddSubMesh(sub->material, sub->firstVertex, sub->vertexCount, sub->firstFace, sub->faceCount,
                         sub->drawOrder, sub->baseVertex);
    return copy;
}

void* RenderMesh::LockVertexBuffer(uint32_t count)
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r ? r->GetVertexBuffer(m_vertexBuffer) : nullptr;
    if (!b) {
        ERRORLOG::LogError("RenderMesh::LockVertexBuffer - Could not find vertex buffer");
        return nullptr;
    }
    return b->LockElements(count);
}

// Ends the vertex lock.
void RenderMesh::UnLockVertexBuffer()
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r ? r->GetVertexBuffer(m_vertexBuffer) : nullptr;
    if (!b) {
        ERRORLOG::LogError("RenderMesh::UnLockVertexBuffer - Could not find vertex buffer");
        return;
    }
    // Memory-backed buffers need no unlock: the lock returned the memory itself.
    if (b->IsDeviceOnly())
        b->Unlock();
}

// Locks the first count faces of the shared face buffer for writing.
void* RenderMesh::LockFaceBuffer(uint32_t count)
{
    RENDERER* r = Renderer();
    RenderFaceBuffer* b = r ? r->GetFaceBuffer(m_faceBuffer) : nullptr;
    void* memory = b ? b->LockElementsAt(0, count) : nullptr;
    if (!memory)
        ERRORLOG::LogError("RenderMesh::LockFaceBuffer - Could not lock face buffer");
    return memory;
}

// Ends the face lock.
void RenderMesh::UnLockFaceBuffer()
{
    RENDERER* r = Renderer();
    RenderFaceBuffer* b = r ? r->GetFaceBuffer(m_faceBuffer) : nullptr;
    if (!b) {
        ERRORLOG::LogError("RenderMesh::UnLockFaceBuffer - Could not find vertex buffer");
        return;
    }
    if (b->IsDeviceOnly())
        b->Unlock();
}

// Rebuilds the draw-order cache: for each draw order 0..kDrawOrders-1, the materials in id order,
// and each material's sub-meshes in the order they were added. Materials are looked up here once,
// not at every draw.
void RenderMesh::CacheOrderPasses()
{
    const int32_t n = int32_t(m_subMeshes.size());
    if (n == 0) {
        ERRORLOG::LogError("RenderMesh::CacheOrderPasses - No meshes to cache");
        m_cachedMaterials.clear();
        m_cachedSubMeshes.clear();
        m_cacheCount = 0;
        m_cacheDirty = false;
        return;
    }
    // Zeroed on every rebuild: a slot no sub-mesh fills stays empty.
    m_cacheCount = n;
    m_cachedMaterials.assign(size_t(n), nullptr);
    m_cachedSubMeshes.assign(size_t(n), nullptr);
    int32_t k = 0;
    for (int32_t order = 0; order < kDrawOrders; ++order)
        for (const auto& [id, list] : m_byMaterial) {
            SHADERMASTER* material =
                id.type > 0 && g_Resources ? FastCast<SHADERMASTER>(g_Resources->GetMasterById(id)) : nullptr;
            for (RenderSubMesh* sub : list) {
                if (sub->drawOrder != order)
                    continue;
                if (k >= m_cacheCount) {
                    ERRORLOG::LogError("RenderMesh::CacheOrderPasses - too much meshes! (%d)", k);
                    return;
                }
                m_cachedSubMeshes[size_t(k)] = sub;
                m_cachedMaterials[size_t(k)] = material;
                if (++k == m_cacheCount) {
                    m_cacheDirty = false;
                    return;
                }
            }
        }
    m_cacheDirty = false; // sub-meshes outside orders 0..23 leave their slots empty
}

// Hands each run of sub-meshes with one material to that material; the material calls
// RenderGeometry once per pass, which draws the run and notes where it ended.
void RenderMesh::Render()
{
    if (opacity <= 0.0f)
        return;
    if (m_cacheDirty)
        CacheOrderPasses();
    if (m_cacheCount < 1) {
        ERRORLOG::LogError("%s> Too low cache sub meshes:%d!", "RenderMesh::Render", m_cacheCount);
        return;
    }
    // The mesh's world transform for every draw, and its vertex format.
    RENDERER* r = Renderer();
    if (!r)
        return;
    r->GetShaderConstants()->g_matWorld = world;
    const RenderVertexBuffer* vertices = r->GetVertexBuffer(m_vertexBuffer);
    r->SetVertexFormat(vertices ? vertices->GetVertexFormat() : 0);
    if (callback)
        callback->PreRender();
    m_currentMaterial = nullptr;
    if (vertexTexture)
        r->SetVertexTexture(0, vertexTexture, vertexTextureInfo);
    // m_position and m_runEnd tell RenderGeometry which run is being drawn.
    for (int32_t p = 0; p < m_cacheCount; ++p) {
        RenderSubMesh* sub = m_cachedSubMeshes[size_t(p)];
        SHADERMASTER* material = m_cachedMaterials[size_t(p)];
        if (!sub || !material || !sub->enabled)
            continue; // an empty slot or a stale material
        m_currentMaterial = material;
        m_position = p;
        m_runEnd = p;
        material->Render(this, opacity);
        p = m_runEnd;
    }
    r->GetShaderConstants()->g_matWorld = MATRIX4::Identity();
    if (vertexTexture)
        r->UnsetVertexTexture(0);
    if (callback)
        callback->PostRender();
}

void RenderMesh::RenderGeometry()
{
    int32_t p = m_position;
    for (; p < m_cacheCount; ++p) {
        if (m_cachedMaterials[size_t(p)] != m_currentMaterial) {
            m_runEnd = p - 1 > 0 ? p - 1 : 0;
            return;
        }
        RenderSubMesh* sub = m_cachedSubMeshes[size_t(p)];
        if (sub && sub->enabled)
            DrawSubMesh(*sub);
    }
    m_runEnd = m_cacheCount;
}

// Draws one sub-mesh's range as a strip or a list.
void RenderMesh::DrawSubMesh(const RenderSubMesh& sub)
{
    RENDERER* r = Renderer();
    if (!r || !r->SetVertexBuffer(sub.vertexBuffer, 0) || !r->SetFaceBuffer(sub.faceBuffer, sub.baseVertex))
        return;
    if (strip)
        r->RenderIndexTriangleStrip(uint32_t(sub.firstVertex), uint32_t(sub.vertexCount), uint32_t(sub.firstFace),
                                    uint32_t(sub.faceCount));
    else
        r->RenderIndexTriangleList(uint32_t(sub.firstVertex), uint32_t(sub.vertexCount), uint32_t(sub.firstFace),
                                   uint32_t(sub.faceCount));
}

// ---- RenderSimpleMesh ----

RenderSimpleMesh::~RenderSimpleMesh()
{
    RENDERER* r = Renderer();
    if (flags & kQueued) {
        if (r)
            r->Release(GetZSort(), this);
        flags &= ~kQueued;
    }
    callback.reset();
    ReleaseBuffers(r);
    if (m_holdsMaterial)
        SHADERMASTER::ReleaseById(m_material);
}

// Gives back the buffer references this mesh took, and only those.
void RenderSimpleMesh::ReleaseBuffers(RENDERER* r)
{
    if (r && m_holdsVertexBuffer)
        r->ReleaseVertexBuffer(m_vertexBuffer);
    if (r && m_holdsFaceBuffer)
        r->ReleaseFaceBuffer(m_faceBuffer);
    m_holdsVertexBuffer = m_holdsFaceBuffer = false;
}

// The material's use is taken even when a buffer does not resolve, so that what the mesh gives
// back is always what it took.
void RenderSimpleMesh::SetBuffers(const SAFEID& faceBuffer, const SAFEID& vertexBuffer, const SAFEID& material)
{
    RENDERER* r = Renderer();
    ReleaseBuffers(r);
    m_faceBuffer = faceBuffer;
    m_vertexBuffer = vertexBuffer;
    if (m_holdsMaterial)
        SHADERMASTER::ReleaseById(m_material);
    m_material = material;
    SHADERMASTER* m = SHADERMASTER::AcquireById(material);
    m_holdsMaterial = m != nullptr;
    RenderVertexBuffer* vertices = r ? r->AcquireVertexBuffer(vertexBuffer) : nullptr;
    if (!vertices)
        return;
    m_holdsVertexBuffer = true;
    m_vertexCount = int32_t(vertices->GetCount());
    m_vertexFormat = vertices->GetVertexFormat();
    RenderFaceBuffer* faces = r->AcquireFaceBuffer(faceBuffer);
    if (!faces)
        return;
    m_holdsFaceBuffer = true;
    m_faceCount = int32_t(faces->GetCount());
    solid = m && m->IsOpaque() ? 1 : 0;
}

bool RenderSimpleMesh::SetShader(const SAFEID& material)
{
    if (m_holdsMaterial)
        SHADERMASTER::ReleaseById(m_material);
    m_material = material;
    SHADERMASTER* m = SHADERMASTER::AcquireById(material);
    m_holdsMaterial = m != nullptr;
    solid = m && m->IsOpaque() ? 1 : 0;
    return solid != 0;
}

// Draws the whole mesh through its material with the mesh's world transform.
void RenderSimpleMesh::Render()
{
    RENDERER* r = Renderer();
    if (opacity <= 0.0f || m_vertexBuffer.type < 1 || !r)
        return;
    r->GetShaderConstants()->g_matWorld = world;
    r->SetVertexFormat(m_vertexFormat);
    auto* material = g_Resources ? FastCast<SHADERMASTER>(g_Resources->GetMasterById(m_material)) : nullptr;
    if (material) {
        if (callback)
            callback->PreRender();
        material->Render(this, opacity);
        if (callback)
            callback->PostRender();
    }
    r->GetShaderConstants()->g_matWorld = MATRIX4::Identity();
}

// The material's callback: the whole buffer as one triangle list.
void RenderSimpleMesh::RenderGeometry()
{
    RENDERER* r = Renderer();
    if (r && r->SetVertexBuffer(m_vertexBuffer, 0) && r->SetFaceBuffer(m_faceBuffer, 0))
        r->RenderIndexTriangleList(0, uint32_t(m_vertexCount), 0, uint32_t(m_faceCount));
}

void EnqueueMesh(RenderMesh* mesh, int32_t key)
{
    RENDERER* r = Renderer();
    if (r && mesh && !(mesh->flags & RENDEROBJECT::kQueued)) {
        mesh->SetZSort(r->AddToRenderQueue(key, mesh));
        mesh->flags |= RENDEROBJECT::kQueued;
    }
}

void DequeueMesh(RenderMesh* mesh)
{
    RENDERER* r = Renderer();
    if (r && mesh && (mesh->flags & RENDEROBJECT::kQueued)) {
        r->Release(mesh->GetZSort(), mesh);
        mesh->flags &= ~RENDEROBJECT::kQueued;
    }
}

} // namespace vossik
