/*
 * Sizes draw buffers and ends their lives. Allocation takes its byte count from the element size,
 * so a vertex buffer needs its format first. The last release goes through the owning renderer,
 * which takes the buffer out of its table before deleting it.
 */
#include "render/RenderBuffers.h"

#include "render/Renderer.h"
#include "render/VertexFormat.h"

namespace vossik {

bool RenderDataBuffer::Allocate(uint32_t count, bool deviceOnly, uint32_t usage)
{
    m_count = count;
    m_allocatedCount = count;
    m_usage = usage;
    m_deviceOnly = deviceOnly;
    // Four faces of 6 bytes give 24 zeroed bytes; an element size of 0 leaves the copy empty, so
    // GetData() returns null.
    if (deviceOnly)
        m_data.clear();
    else
        m_data.assign(size_t(count) * GetElementSize(), 0);
    m_changed = true;
    return true;
}

void RenderDataBuffer::Release()
{
    // fetch_sub returns the count before the subtraction: 2 leaves 1 and stops here, 1 leaves 0
    // and goes on.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
        return;
    if (m_owner)
        m_owner->ReleaseBuffer(this);
    else
        delete this;
}

RenderVertexBuffer* RENDERER::GetVertexBuffer(const SAFEID& id)
{
    std::lock_guard<std::mutex> lock(vertexTableLock);
    return vertexBuffers->GetObject(id);
}

RenderFaceBuffer* RENDERER::GetFaceBuffer(const SAFEID& id)
{
    std::lock_guard<std::mutex> lock(faceTableLock);
    return faceBuffers->GetObject(id);
}

void RENDERER::ReleaseBuffer(RenderDataBuffer* buffer)
{
    if (!buffer)
        return;
    const SAFEID id = buffer->GetId();
    // Id type 5 belongs to the vertex table and 6 to the face table, each with its own lock, which
    // is dropped before the delete.
    if (id.type == 5) {
        std::lock_guard<std::mutex> lock(vertexTableLock);
        vertexBuffers->Remove(id);
    } else if (id.type == 6) {
        std::lock_guard<std::mutex> lock(faceTableLock);
        faceBuffers->Remove(id);
    }
    delete buffer;
}

void RenderVertexBuffer::SetVertexFormat(int32_t format)
{
    m_format = format;
    m_stride = GetVertexFormatStride(format);
    m_changed = true;
}

} // namespace vossik
