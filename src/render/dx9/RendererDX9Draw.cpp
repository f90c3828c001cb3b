// Buffers, streams and draw calls of the Direct3D 9 renderer.
#include "render/dx9/RendererDX9.h"

#include "core/base/ErrorLog.h"
#include "render/dx9/RenderBuffersDX9.h"

#include <cstring>
#include <mutex>

namespace vossik {

namespace {

// Creates the renderer's vertex and index buffers, binds them to the device, issues draws and
// counts them, and draws a screen-covering quad. SetVertexBuffer and SetFaceBuffer remember what
// they bound, so a repeated request returns early; the indexed draws then rely on the device's
// bindings and the remembered base vertex. Draw results go through Counted, which logs failures
// and updates the frame statistics. Draws that feed the device other data, from memory or from the
// quad's buffers, end in ResetStreams, so that the next Set call binds again. The quad's objects
// are made on first use and kept until released.
constexpr uint32_t kPointSpriteStride = 24;

// A screen-quad vertex: position and texture coordinates.
struct QUADVERTEX {
    // Five packed floats make 20 bytes: the position at offset 0 and the texture coordinates at
    // offset 12. kQuadElements repeats these offsets, so a change here must be made there too.
    float x, y, z, u, v;
};

// Clip space -1..1 with (u, v) = (0, 0) at the top left.
const QUADVERTEX kQuadVertices[4] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
// Two triangles share the edge between corners 1 and 2. Both wind the same way, so a cull mode
// keeps or drops the whole quad, never half of it.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
const D3DVERTEXELEMENT9 kQuadElements[3] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// Releases a COM object and clears the pointer.
template <class T>
void SafeReleaseObject(T*& p)
{
    if (p)
        p->Release();
    // Clearing the pointer makes a second release do nothing, which MakeScreenQuad relies on when
    // it releases before and after a failed attempt.
    p = nullptr;
}

// Fills a freshly made device buffer.
template <class BUFFER>
bool Fill(BUFFER* buffer, const void* bytes, uint32_t size)
{
    void* memory = nullptr;
    // The lock starts at byte 0 and spans size bytes, so the buffer must have been created with at
    // least that size.
    if (FAILED(buffer->Lock(0, size, &memory, 0)) || !memory)
        return false;
    std::memcpy(memory, bytes, size);
    buffer->Unlock();
    return true;
}

} // namespace

// ---- buffers ----

RenderVertexBuffer* RENDERERDX9::CreateVertexBuffer(int32_t format, SAFEID& id)
{
    return AddVertexBuffer(new RenderVertexBufferDx9(this, format), id);
}

RenderFaceBuffer* RENDERERDX9::CreateFaceBuffer(SAFEID& id) { return AddFaceBuffer(new RenderFaceBufferDx9(this), id); }

// Unbinds a buffer that is about to go, by its kind.
void RENDERERDX9::UnbindBuffer(const SAFEID& id)
{
    if (id.type == SAFEID_VERTEXBUFFER)
        UnsetVertexBuffer(id);
    else if (id.type == SAFEID_FACEBUFFER)
        UnsetFaceBuffer(id);
}

// ---- streams ----

bool RENDERERDX9::SetVertexBuffer(const SAFEID& id, int32_t stream)
{
    // An id with a negative serial never takes this shortcut, even when it equals the remembered
    // one; it goes on to the lookup.
    if (id == m_currentVertexBuffer && id.serial >= 0)
        return true;
    auto* buffer = static_cast<RenderVertexBufferDx9*>(GetVertexBuffer(id));
    if (!buffer || !g_D3DDevice)
        return false;
    buffer->Upload();
    if (caps[CAP_SHADERVERSION] != 0) {
        SetVertexFormat(buffer->GetVertexFormat());
    } else {
        // Fixed function: no programs, the buffer's vertex code.
        UnSetShaders();
        // SetFVF replaces the vertex declaration on the device, so the remembered format would no
        // longer describe what is bound. A failure here is only logged, and the stream is still
        // set.
        m_vertexFormat = 0;
        if (FAILED(g_D3DDevice->SetFVF(buffer->GetFVF())))
            ERRORLOG::LogError("%s> Could not set vertex shader", "RENDERER::SetVertexBuffer");
    }
    if (FAILED(g_D3DDevice->SetStreamSource(uint32_t(stream), buffer->GetDeviceBuffer(), 0, buffer->GetStride()))) {
        // Forgetting the id makes the next request for this buffer try again instead of returning
        // early as already bound.
        m_currentVertexBuffer = SAFEID();
        ERRORLOG::LogError("%s>  Could not set stream source", "RENDERER::SetVertexBuffer");
        return false;
    }
    m_currentVertexBuffer = id;
    return true;
}

bool RENDERERDX9::SetFaceBuffer(const SAFEID& id, int32_t baseVertex)
{
    // Stored before the early return because the same index buffer can be drawn with different
    // bases. The device adds the base to each index: with base 100, index 5 reads vertex 105.
    m_baseVertex = baseVertex;
    if (id == m_currentFaceBuffer && id.serial >= 0)
        return true;
    if (!g_D3DDevice)
        return false;
    auto* buffer = static_cast<RenderFaceBufferDx9*>(GetFaceBuffer(id));
    if (!buffer) {
        // A failed lookup also drops the previous index buffer, so a later draw cannot use the
        // indices of another mesh.
        g_D3DDevice->SetIndices(nullptr);
        m_currentFaceBuffer = SAFEID();
        m_baseVertex = -1;
        ERRORLOG::LogError("Index buffer not found");
        return false;
    }
    buffer->Upload();
    if (FAILED(g_D3DDevice->SetIndices(buffer->GetDeviceBuffer()))) {
        g_D3DDevice->SetIndices(nullptr);
        m_currentFaceBuffer = SAFEID();
        m_baseVertex = -1;
        ERRORLOG::LogError("%s> Could not set indices", "RENDERER::SetFaceBuffer");
        return false;
    }
    m_currentFaceBuffer = id;
    return true;
}

void RENDERERDX9::UnsetVertexBuffer(const SAFEID& id)
{
    if (!(id == m_currentVertexBuffer) || id.serial < 0)
        return;
    if (g_D3DDevice)
        g_D3DDevice->SetStreamSource(0, nullptr, 0, 0);
    // Without this, a later SetVertexBuffer with the same id would return early although stream 0
    // is empty.
    m_currentVertexBuffer = SAFEID();
}

// Unbinds an index buffer when it is the bound one.
void RENDERERDX9::UnsetFaceBuffer(const SAFEID& id)
{
    if (!(id == m_currentFaceBuffer) || id.serial < 0)
        return;
    if (g_D3DDevice)
        g_D3DDevice->SetIndices(nullptr);
    m_currentFaceBuffer = SAFEID();
}

bool RENDERERDX9::UnsetStreamSource(uint32_t stream)
{
    if (g_D3DDevice)
        g_D3DDevice->SetStreamSource(stream, nullptr, 0, 0);
    return true;
}

// Unbinds both streams and the indices and forgets the bound buffers.
void RENDERERDX9::ResetStreams()
{
    if (g_D3DDevice) {
        g_D3DDevice->SetIndices(nullptr);
        g_D3DDevice->SetStreamSource(0, nullptr, 0, 0);
        g_D3DDevice->SetStreamSource(1, nullptr, 0, 0);
    }
    m_currentVertexBuffer = SAFEID();
    m_currentFaceBuffer = SAFEID();
    m_baseVertex = -1;
}

// ---- draws ----

bool RENDERERDX9::Counted(HRESULT hr, const char* where, uint32_t primitives)
{
    // The draw call is evaluated as the argument, so it has already been issued here. Failed draws
    // leave both statistics unchanged.
    if (FAILED(hr)) {
        ERRORLOG::LogError("%s> Could not render primitive hres = 0x%X", where, uint32_t(hr));
        return false;
    }
    frameStatistics[STAT_PRIMITIVES] += int32_t(primitives);
    ++frameStatistics[STAT_DRAWCALLS];
    return true;
}

bool RENDERERDX9::RenderTriangleList(uint32_t firstVertex, uint32_t triangles)
{
    if (!g_D3DDevice)
        return false;
    return Counted(g_D3DDevice->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, triangles),
                   "RENDERER::RenderTriangleList", triangles);
}

// Draws indexed triangles from the bound buffers.
bool RENDERERDX9::RenderIndexTriangleList(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstTriangle,
                                          uint32_t triangles)
{
    if (vertexCount < 1 || triangles < 1 || !g_D3DDevice)
        return false;
    // The device wants a start index, not a triangle number: firstTriangle 10 starts at index 30.
    return Counted(g_D3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_baseVertex, lowestIndex, vertexCount,
                                                     firstTriangle * 3, triangles),
                   "RENDERER::RenderIndexTriangleList", triangles);
}

bool RENDERERDX9::RenderIndexTriangleStrip(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstIndex,
                                           uint32_t triangles)
{
    if (vertexCount < 1 || triangles < 1 || !g_D3DDevice)
        return false;
    // Unlike the list version, firstIndex is passed on unscaled. Each strip triangle after the
    // first adds one index, so 4 triangles read 6 indices.
    return Counted(g_D3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, m_baseVertex, lowestIndex, vertexCount,
                                                     firstIndex, triangles),
                   "RENDERER::RenderIndexTriangleStrip", triangles);
}

// Draws indexed triangles from memory; the streams are unbound after.
bool RENDERERDX9::RenderIndexTriangleListFM(const void* vertices, const uint16_t* indices, uint32_t vertexCount,
                                            uint32_t triangles, uint32_t stride)
{
    if (!g_D3DDevice)
        return false;
    const bool drawn = Counted(g_D3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, triangles, indices,
                                                                   D3DFMT_INDEX16, vertices, stride),
                               "RENDERER::RenderIndexTriangleListFM", triangles);
    // A draw from memory leaves the device's stream 0 and indices unset, so the remembered ids
    // must be dropped with them.
    ResetStreams();
    return drawn;
}

bool RENDERERDX9::RenderPointSprites(uint32_t count, const void* vertices)
{
    if (!g_D3DDevice)
        return true;
    g_D3DDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    // Each sprite takes kPointSpriteStride bytes of vertices, so count sprites read count * 24
    // bytes. A failed draw is logged by Counted but does not change the return value.
    Counted(g_D3DDevice->DrawPrimitiveUP(D3DPT_POINTLIST, count, vertices, kPointSpriteStride),
            "RENDERERDX9::RenderPointSprites", count);
    g_D3DDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
    ResetStreams();
    return true;
}

// Makes the screen quad's declaration and buffers; false (with nothing kept) on failure.
bool RENDERERDX9::MakeScreenQuad()
{
    // The caller must have checked the device. Releasing first keeps a partly made set from
    // leaking when the pointers are overwritten below.
    ReleaseScreenQuad();
    // The order matters: the chain stops at the first failure, so Fill is reached only with all
    // three objects present. Managed buffers survive a device reset without being filled again.
    if (FAILED(g_D3DDevice->CreateVertexDeclaration(kQuadElements, &m_quadDeclaration)) ||
        FAILED(g_D3DDevice->CreateIndexBuffer(sizeof kQuadIndices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_quadIndices,
                                              nullptr)) ||
        FAILED(g_D3DDevice->CreateVertexBuffer(sizeof kQuadVertices, 0, 0, D3DPOOL_MANAGED, &m_quadVertices, nullptr)) ||
        !m_quadDeclaration || !m_quadIndices || !m_quadVertices || !Fill(m_quadIndices, kQuadIndices, sizeof kQuadIndices) ||
        !Fill(m_quadVertices, kQuadVertices, sizeof kQuadVertices)) {
        ReleaseScreenQuad();
        return false;
    }
    return true;
}

// Releases the screen quad's objects.
void RENDERERDX9::ReleaseScreenQuad()
{
    SafeReleaseObject(m_quadVertices);
    SafeReleaseObject(m_quadIndices);
    SafeReleaseObject(m_quadDeclaration);
}

// Clamps a stage's addressing with a border colour.
void RENDERERDX9::SetStageClamp(int32_t stage, uint32_t borderColor)
{
    // ARGB to the sampler's 0x00bbggrr.
    const uint32_t border = ((borderColor >> 16) & 0xFF) | (borderColor & 0xFF00) | ((borderColor & 0xFF) << 16);
    SetTextureAddress(stage, ADDRESS_CLAMP, ADDRESS_CLAMP, border);
}

void RENDERERDX9::SetStageFilter(int32_t stage, bool linear)
{
    // A screen copy samples the top level only: no mip filter, which a texture without mip
    // levels could not serve.
    if (!g_D3DDevice || stage < 0 || stage >= kStageCount)
        return;
    const uint32_t filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    g_D3DDevice->SetSamplerState(uint32_t(stage), D3DSAMP_MINFILTER, filter);
    g_D3DDevice->SetSamplerState(uint32_t(stage), D3DSAMP_MAGFILTER, filter);
    g_D3DDevice->SetSamplerState(uint32_t(stage), D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

void RENDERERDX9::SetStageTexture(int32_t stage, TEXTUREMASTER* texture) { SetTexture(stage, texture); }

void RENDERERDX9::RenderScreenQuad()
{
    if (!g_D3DDevice)
        return;
    // One missing object is enough to rebuild all three; if that fails, nothing is drawn and the
    // next call tries again.
    if ((!m_quadVertices || !m_quadIndices || !m_quadDeclaration) && !MakeScreenQuad())
        return;
    SetVertexFormat(0);
    // The quad's own declaration goes straight to the device, past SetVertexFormat, so it has to
    // follow that call.
    g_D3DDevice->SetVertexDeclaration(m_quadDeclaration);
    g_D3DDevice->SetIndices(m_quadIndices);
    g_D3DDevice->SetStreamSource(0, m_quadVertices, 0, sizeof(QUADVERTEX));
    Counted(g_D3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), "RENDERERDX9::RenderScreenQuad", 2);
    // The quad's buffers were bound without updating the remembered ids. Resetting both sides
    // makes the next SetVertexBuffer or SetFaceBuffer bind for real.
    ResetStreams();
}

} // namespace vossik
