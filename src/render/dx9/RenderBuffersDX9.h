#pragma once
// Vertex and face buffers mirrored in managed device buffers: the device buffer is made on the
// first bind or lock, made anew when the data outgrew it, and filled from the engine copy
// when the data changed. Managed buffers survive a device reset. Device work on the main thread.
#include "platform/gfx/Direct3D9.h"
#include "render/device/RenderBuffers.h"

namespace vossik {

class RENDERERDX9;

class RenderVertexBufferDx9 : public RenderVertexBuffer {
public:
    RenderVertexBufferDx9(RENDERERDX9* renderer, int32_t format);
    ~RenderVertexBufferDx9() override;
    void* Lock(uint32_t first, uint32_t count, uint32_t flags) override;
    void Unlock() override;
    // Refused with a report once the buffer holds vertices.
    void SetVertexFormat(int32_t format) override;

    // Brings changed data to the device (on bind); false when the device copy could not be made
    // or filled (the data stay changed).
    bool Upload();
    IDirect3DVertexBuffer9* GetDeviceBuffer() const { return m_buffer; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetFVF() const { return m_fvf; }

private:
    void CreateDeviceBuffer();
    void ReleaseDeviceBuffer();

    RENDERERDX9* m_renderer; // not owned
    IDirect3DVertexBuffer9* m_buffer = nullptr;
    uint32_t m_capacity = 0; // vertices; 0 without a device buffer
    uint32_t m_fvf = 0;
};

class RenderFaceBufferDx9 : public RenderFaceBuffer {
public:
    explicit RenderFaceBufferDx9(RENDERERDX9* renderer) : m_renderer(renderer) {}
    ~RenderFaceBufferDx9() override;
    void* Lock(uint32_t first, uint32_t count, uint32_t flags) override;
    void Unlock() override;

    bool Upload();
    IDirect3DIndexBuffer9* GetDeviceBuffer() const { return m_buffer; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    void CreateDeviceBuffer();
    void ReleaseDeviceBuffer();

    RENDERERDX9* m_renderer; // not owned
    IDirect3DIndexBuffer9* m_buffer = nullptr;
    uint32_t m_capacity = 0; // faces
};

} // namespace vossik
