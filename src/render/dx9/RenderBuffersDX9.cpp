// Vertex and face buffers mirrored in managed device buffers, made, grown and filled from the
// engine copy when needed.
#include "render/dx9/RenderBuffersDX9.h"

#include "core/base/ErrorLog.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"

#include <atomic>
#include <cstring>

namespace vossik {

namespace {

constexpr uint32_t kMaxElements = 65536; // 16-bit indices reach no further

// Write-only engine buffers become write-only device buffers.
uint32_t DeviceUsage(uint32_t usage)
{
    return (usage & RenderDataBuffer::kUsageWriteOnly) ? D3DUSAGE_WRITEONLY : 0;
}

// Copies the engine copy into the whole device buffer; false when the lock failed.
bool CopyIn(RenderDataBuffer& buffer)
{
    if (!buffer.HasData())
        return true; // device-only: the owner writes through a lock
    void* memory = buffer.Lock(0, 0, 0);
    if (!memory)
        return false;
    std::memcpy(memory, buffer.GetData(), size_t(buffer.GetCount()) * buffer.GetElementSize());
    buffer.Unlock();
    return true;
}

// The device steps both kinds share, over their own device buffer type.

// Releases a device buffer and forgets its size.
template <class DEVICEBUFFER>
void ReleaseDevice(DEVICEBUFFER*& buffer, uint32_t& capacity)
{
    buffer->Release();
    buffer = nullptr;
    capacity = 0;
}

// Locks bytes of the device buffer and counts the lock in the frame's statistics; null (after
// the failure message) when the device refused.
template <class DEVICEBUFFER>
void* LockDevice(DEVICEBUFFER* buffer, uint32_t offset, uint32_t bytes, RENDERERDX9* renderer, int stat,
                 const char* failure)
{
    void* memory = nullptr;
    if (FAILED(buffer->Lock(offset, bytes, &memory, 0)) || !memory) {
        ERRORLOG::LogError("%s", failure);
        return nullptr;
    }
    if (renderer)
        // Loader threads lock buffers they are filling while the frame counts its own.
        std::atomic_ref<int32_t>(renderer->frameStatistics[stat]).fetch_add(1, std::memory_order_relaxed);
    return memory;
}

// Unlocks a device buffer, reporting a missing one or a refused unlock.
template <class DEVICEBUFFER>
void UnlockDevice(DEVICEBUFFER* buffer, const char* missing, const char* failure)
{
    if (!buffer) {
        ERRORLOG::LogError("%s", missing);
        return;
    }
    if (FAILED(buffer->Unlock()))
        ERRORLOG::LogError("%s", failure);
}

} // namespace

// ---- vertices ----

// The vertex code follows the engine format; nothing is on the device yet.
RenderVertexBufferDx9::RenderVertexBufferDx9(RENDERERDX9* renderer, int32_t format) : m_renderer(renderer)
{
    RenderVertexBuffer::SetVertexFormat(format);
    m_fvf = VERTEXDECLARATIONSDX9::GetFVF(format);
    m_changed = false;
}

RenderVertexBufferDx9::~RenderVertexBufferDx9() { ReleaseDeviceBuffer(); }

void RenderVertexBufferDx9::SetVertexFormat(int32_t format)
{
    RenderVertexBuffer::SetVertexFormat(format); // refused once vertices exist
    m_fvf = VERTEXDECLARATIONSDX9::GetFVF(m_format);
}

// A device buffer that is too small is made again.
bool RenderVertexBufferDx9::Upload()
{
    if (!m_changed)
        return true;
    if (m_capacity < m_count)
        ReleaseDeviceBuffer();
    if (!m_buffer)
        CreateDeviceBuffer();
    if (!CopyIn(*this))
        return false; // still changed: tried again at the next bind
    m_changed = false;
    return true;
}

// A managed device buffer of the current count, in the format's vertex code.
void RenderVertexBufferDx9::CreateDeviceBuffer()
{
    const uint32_t n = m_count, s = m_stride;
    // One vertex makes no triangle: at least two are asked for, where a face buffer needs one face.
    if (n <= 1 || s == 0 || n > kMaxElements) {
        ERRORLOG::LogError("RenderVertexBufferDx9::_CreateVertexBuffer - Invalid buffercount of vSize %d %d %d", n, s,
                           m_size);
        return;
    }
    if (!g_D3DDevice ||
        FAILED(g_D3DDevice->CreateVertexBuffer(n * s, DeviceUsage(m_usage), m_fvf, D3DPOOL_MANAGED, &m_buffer, nullptr)) ||
        !m_buffer) {
        ERRORLOG::LogError("RenderVertexBufferDx9::_CreateVertexBuffer - Could not create vertex buffer");
        m_buffer = nullptr;
        m_capacity = 0;
        return;
    }
    m_capacity = n;
}

// Unbinds and releases the device buffer.
void RenderVertexBufferDx9::ReleaseDeviceBuffer()
{
    if (!m_buffer)
        return;
    if (m_renderer)
        m_renderer->UnsetVertexBuffer(GetId());
    ReleaseDevice(m_buffer, m_capacity);
}

// Locks vertices of the device buffer (made first when missing); the buffer is unbound while locked.
void* RenderVertexBufferDx9::Lock(uint32_t first, uint32_t count, uint32_t flags)
{
    if (m_capacity < m_count)
        ReleaseDeviceBuffer();
    if (!m_buffer)
        CreateDeviceBuffer();
    if (!m_buffer) {
        ERRORLOG::LogError("Error - null vertex buffer");
        return nullptr;
    }
    if (m_renderer)
        m_renderer->UnsetVertexBuffer(GetId());
    return LockDevice(m_buffer, first * m_stride, count * m_stride, m_renderer, RENDERER::STAT_VERTEXLOCKS,
                      "Error - could not lock vertex buffer");
}

// Unlocks the device buffer.
void RenderVertexBufferDx9::Unlock()
{
    UnlockDevice(m_buffer, "Trying to unlock null dx9 vertex buffer",
                 "RenderVertexBufferDx9::_DirectUnLockBuffer - Could not unlock buffer");
}

// ---- faces ----

RenderFaceBufferDx9::~RenderFaceBufferDx9() { ReleaseDeviceBuffer(); }

// The same steps for faces: three 16-bit indices each.
bool RenderFaceBufferDx9::Upload()
{
    if (!m_changed)
        return true;
    if (m_capacity < m_count)
        ReleaseDeviceBuffer();
    if (!m_buffer)
        CreateDeviceBuffer();
    if (!CopyIn(*this))
        return false;
    m_changed = false;
    return true;
}

// A managed 16-bit index buffer of the current face count.
void RenderFaceBufferDx9::CreateDeviceBuffer()
{
    const uint32_t n = m_count;
    if (n < 1 || n > kMaxElements) {
        ERRORLOG::LogError("RenderFaceBufferDx9::_CreateIndexBuffer - Index buffer is to small to create:%d", n);
        return;
    }
    if (!g_D3DDevice ||
        FAILED(g_D3DDevice->CreateIndexBuffer(n * uint32_t(sizeof(RenderFace)), DeviceUsage(m_usage), D3DFMT_INDEX16,
                                              D3DPOOL_MANAGED, &m_buffer, nullptr)) ||
        !m_buffer) {
        ERRORLOG::LogError("RenderFaceBufferDx9::_CreateIndexBuffer - Could not create index buffer");
        m_buffer = nullptr;
        m_capacity = 0;
        return;
    }
    m_capacity = n;
}

// Unbinds and releases the device buffer.
void RenderFaceBufferDx9::ReleaseDeviceBuffer()
{
    if (!m_buffer)
        return;
    if (m_renderer)
        m_renderer->UnsetFaceBuffer(GetId());
    ReleaseDevice(m_buffer, m_capacity);
}

// Locks faces of the device buffer, made first when missing.
void* RenderFaceBufferDx9::Lock(uint32_t first, uint32_t count, uint32_t flags)
{
    if (m_capacity < m_count)
        ReleaseDeviceBuffer();
    if (!m_buffer)
        CreateDeviceBuffer();
    if (!m_buffer) {
        ERRORLOG::LogError("RenderFaceBuffer::_DirectLockBuffer - could not create index buffer");
        return nullptr;
    }
    if (m_renderer)
        m_renderer->UnsetFaceBuffer(GetId());
    const uint32_t size = uint32_t(sizeof(RenderFace));
    return LockDevice(m_buffer, first * size, count * size, m_renderer, RENDERER::STAT_INDEXLOCKS,
                      "RenderFaceBuffer::LockDx9IndexBuffer - could not lock index buffer");
}

// Unlocks the device buffer.
void RenderFaceBufferDx9::Unlock()
{
    UnlockDevice(m_buffer, "Trying to unlock null index buffer",
                 "RenderFaceBufferDx9::_DirectUnLockBuffer - Invalid unlock");
}

} // namespace vossik
