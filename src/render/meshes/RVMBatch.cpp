// One draw for many placements of a static mesh: the geometry copied N times into a skinned buffer,
// each copy bound to its own skin matrix.
#include "render/meshes/RVMBatch.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/base/ListCheck.h"
#include "core/interfaces/IResources.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderMaster.h"
#include "render/formats/VertexFormat.h"
#include "platform/Assert.h"

#include <algorithm>
#include <iterator>

namespace vossik {

namespace {

RENDERER* Renderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

SHADERMASTER* Material(const SAFEID& id)
{
    return id.type > 0 && g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr;
}

} // namespace

RVMBatch::RVMBatch(RenderVertexModelMASTER* owner, uint16_t copies, uint16_t vertexCount,
                   const std::vector<RVMPART>& parts)
    : m_template(owner), m_copies(copies), m_vertexCount(vertexCount), m_totalVertices(uint32_t(copies) * vertexCount)
{
    m_parts.reserve(parts.size());
    for (const RVMPART& p : parts) {
        PART q;
        q.material = p.shader;
        q.firstFace = p.firstFace;
        q.faceCount = p.faceCount;
        m_parts.push_back(q);
    }
}

// Registered nodes belong to their copies: they are only unlinked here.
RVMBatch::~RVMBatch()
{
    RENDERER* r = Renderer();
    if (r && (flags & kQueued))
        r->Release(m_zSort, this);
    for (RVMBATCHNODE* n = m_nodes; n;) {
        RVMBATCHNODE* next = n->next;
        n->next = n->prev = nullptr;
        n->registered = false;
        n = next;
    }
    ReleaseBuffers();
}

uint32_t RVMBatch::CopyCount(uint32_t vertexCount, uint32_t faceCount)
{
    if (vertexCount == 0)
        return 0;
    uint32_t n = kBufferLimit / vertexCount;
    if (faceCount > 0)
        n = std::min(n, kBufferLimit / (3u * faceCount));
    return std::min(n, kMaxCopies);
}

void RVMBatch::ReleaseBuffers()
{
    RENDERER* r = Renderer();
    if (!r)
        return;
    if (m_vertexBuffer.type > 0)
        r->ReleaseVertexBuffer(m_vertexBuffer);
    m_vertexBuffer = SAFEID();
    for (PART& p : m_parts) {
        if (p.faces.type > 0)
            r->ReleaseFaceBuffer(p.faces);
        p.faces = SAFEID();
    }
}

bool RVMBatch::Init()
{
    static constexpr const char* kWhere = "RVMBatch::Init";
    renderMask = uint32_t(m_template->GetRenderPassesFlags());
    excludeMask = uint32_t(m_template->GetNoRenderPassesFlags());
    RENDERER* r = Renderer();
    RenderVertexBuffer* vertices = r ? r->CreateVertexBuffer(VF_COLORLIGHTED3DTGSKIN, m_vertexBuffer) : nullptr;
    if (!vertices) {
        ERRORLOG::LogError("%s> Could not create vertex buffer", kWhere);
        return false;
    }
    // Room for every copy's vertices in one buffer.
    if (!vertices->SetSize(m_totalVertices)) {
        ERRORLOG::LogError("%s> Could not set size of vertex buffer", kWhere);
        ReleaseBuffers();
        return false;
    }
    // Each part's faces repeated for every copy, in one face buffer per part.
    for (PART& p : m_parts) {
        if (p.faceCount == 0)
            continue;
        RenderFaceBuffer* faces = r->CreateFaceBuffer(p.faces);
        if (!faces) {
            ERRORLOG::LogError("%s> Could not create face buffer", kWhere);
            ReleaseBuffers();
            return false;
        }
        if (!faces->SetSize(uint32_t(m_copies) * p.faceCount)) {
            ERRORLOG::LogError("%s> Could not set size of face buffer", kWhere);
            ReleaseBuffers();
            return false;
        }
    }
    return true;
}

// Locks the whole shared vertex buffer for writing.
void* RVMBatch::LockVertexBuffer()
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r ? r->GetVertexBuffer(m_vertexBuffer) : nullptr;
    return b ? b->LockElements(0) : nullptr;
}

// Memory-backed buffers only note the change; device buffers are unlocked.
void RVMBatch::UnLockVertexBuffer()
{
    RENDERER* r = Renderer();
    RenderVertexBuffer* b = r ? r->GetVertexBuffer(m_vertexBuffer) : nullptr;
    if (!b) {
        ERRORLOG::LogError("%s> Could not find vertex buffer", "RVMBatch::UnLockVertexBuffer");
        return;
    }
    if (b->IsDeviceOnly())
        b->Unlock();
    else
        b->MarkChanged();
}

// Locks a part's whole face buffer for writing.
void* RVMBatch::LockFaceBuffer(size_t part)
{
    RENDERER* r = Renderer();
    RenderFaceBuffer* b = r && part < m_parts.size() ? r->GetFaceBuffer(m_parts[part].faces) : nullptr;
    return b ? b->LockElements(0) : nullptr;
}

// Ends a part's face lock the same way as the vertex lock.
void RVMBatch::UnLockFaceBuffer(size_t part)
{
    RENDERER* r = Renderer();
    RenderFaceBuffer* b = r && part < m_parts.size() ? r->GetFaceBuffer(m_parts[part].faces) : nullptr;
    if (!b)
        return;
    if (b->IsDeviceOnly())
        b->Unlock();
    else
        b->MarkChanged();
}

void RVMBatch::Register(RVMBATCHNODE* node)
{
    if (!node || node->registered)
        return;
    node->prev = nullptr;
    node->next = m_nodes;
    if (m_nodes)
        m_nodes->prev = node;
    m_nodes = node;
    node->registered = true;
    RENDERER* r = Renderer();
    if (r && !(flags & kQueued)) {
        m_zSort = r->AddToRenderQueue(m_zSort, this);
        flags |= kQueued;
    }
    VSK_ASSERT(Validate(), "a batch's node list is broken");
}

void RVMBatch::Unregister(RVMBATCHNODE* node)
{
    if (!node || !node->registered)
        return;
    VSK_ASSERT(node->prev ? node->prev->next == node : m_nodes == node,
               "a node unregistered from a batch it is not linked into");
    if (node->prev)
        node->prev->next = node->next;
    else
        m_nodes = node->next;
    if (node->next)
        node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    node->registered = false;
    RENDERER* r = Renderer();
    if (!m_nodes && r && (flags & kQueued)) {
        r->Release(m_zSort, this);
        flags &= ~kQueued;
    }
    VSK_ASSERT(Validate(), "a batch's node list is broken");
}

bool RVMBatch::Validate(const char** why) const
{
    static constexpr const char* kFaults[] = {nullptr, "a node's links disagree", "a listed node is not marked registered",
                                              "the nodes run in a circle"};
    const char* fault =
        kFaults[int(CheckLinkedList(m_nodes, &RVMBATCHNODE::next, &RVMBATCHNODE::prev, &RVMBATCHNODE::registered))];
    if (!fault && !m_nodes && (flags & kQueued))
        fault = "the batch is queued without a node";
    if (why)
        *why = fault;
    return !fault;
}

// Lights are chosen per node: each node lends its bounds and mask to the batch in turn, and keeps
// the light bits the light manager picked for it.
bool RVMBatch::CollectLights()
{
    renderMask = uint32_t(m_template->GetRenderPassesFlags());
    excludeMask = uint32_t(m_template->GetNoRenderPassesFlags());
    RENDERER* r = Renderer();
    if (r) {
        LIGHTMANAGER& lights = r->Lights();
        // Each node in turn borrows the batch's light fields.
        for (RVMBATCHNODE* n = m_nodes; n; n = n->next) {
            lightMask = n->lightMask;
            bounds = n->bounds;
            flags |= kHasBounds;
            lights.SelectLightsForObject(this);
            n->bounds = bounds;
            n->lightBits = lightBits;
            n->ambientSum = ambientSum;
        }
    }
    flags &= ~kHasBounds;
    lightMask = 0;
    lightBits = 0;
    ambientSum = 0;
    return true;
}

// Steps: the camera, identity world with its view and projection, the skinned format; then per
// part the visible nodes in runs of at most N - 1, each run one draw; the skin count back to 0.
void RVMBatch::Render()
{
    RENDERER* r = Renderer();
    if (!r)
        return;
    // The pass's camera, else the main camera, with its matrices brought up to date.
    CAMERA* camera = r->GetCurrentRenderCamera();
    if (!camera)
        camera = r->GetMainCamera();
    if (!camera)
        return;
    if (camera->viewStale || camera->projectionStale || camera->volumeStale)
        camera->UpdateMatrices(false);
    SHADERCONSTANTS& c = *r->GetShaderConstants();
    c.g_matWorld = MATRIX4::Identity();
    r->SetViewProjectionFromCamera(camera);
    r->SetVertexFormat(VF_COLORLIGHTED3DTGSKIN);

    // One skin matrix per visible node; a draw takes at most copies - 1 nodes.
    const uint32_t perDraw = m_copies > 1 ? uint32_t(m_copies) - 1u : 1u;
    VSK_ASSERT(perDraw <= std::size(c.g_skinMatrix), "a run of nodes would overrun the skin matrices");
    for (const PART& part : m_parts) {
        SHADERMASTER* material = Material(part.material);
        if (!material)
            continue;
        uint32_t count = 0, mask = 0, bits = 0;
        for (RVMBATCHNODE* n = m_nodes; n; n = n->next) {
            if (BOUNDSBOX::Classify(n->bounds, camera->volume) == kOutside)
                continue;
            if (count >= perDraw)
                Flush(part, material, count, mask, bits);
            c.g_skinMatrix[count] = n->world;
            mask |= n->lightMask;
            bits |= n->lightBits;
            // Ambient light is not mixed: the run draws with the last node's.
            ambientSum = n->ambientSum;
            ++count;
        }
        if (count > 0)
            Flush(part, material, count, mask, bits);
    }
    r->SetSkinMatrixCount(0);
}

// Draws one run: the skin matrix count tells the programs how many copies are placed; the material
// calls RenderGeometry back once per pass.
void RVMBatch::Flush(const PART& part, SHADERMASTER* material, uint32_t& count, uint32_t& mask, uint32_t& bits)
{
    lightMask = mask;
    lightBits = bits;
    m_drawCount = int32_t(count);
    Renderer()->SetSkinMatrixCount(int32_t(count));
    if (part.faces.type > 0) {
        m_currentPart = &part;
        material->Render(this, 1.0f);
        m_currentPart = nullptr;
    }
    count = mask = bits = 0;
}

// Only the first count copies are drawn: their vertices and faces come first in the buffers.
void RVMBatch::RenderGeometry()
{
    RENDERER* r = Renderer();
    if (!r || !m_currentPart)
        return;
    if (!r->SetVertexBuffer(m_vertexBuffer, 0) || !r->SetFaceBuffer(m_currentPart->faces, 0))
        return;
    r->RenderIndexTriangleList(0, uint32_t(m_drawCount) * m_vertexCount, 0,
                               uint32_t(m_drawCount) * m_currentPart->faceCount);
}

} // namespace vossik
