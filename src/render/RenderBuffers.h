#pragma once
// Vertex and face data the renderer draws from: reference-counted blocks of elements with an
// engine-side copy (unless the data live only in device memory), a changed flag the device
// layer reads when it binds the buffer, and the table id the renderer hands out. The device
// layer derives from them and keeps the device-side copy. Buffers are created and released
// through the renderer's tables (RENDERER::CreateVertexBuffer, RENDERER::ReleaseBuffer); data
// may be filled on a loader thread, everything that touches the device runs on the main thread.
#include "core/SafeId.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vossik {

class RENDERER;

// Three 16-bit vertex indices.
struct RenderFace {
    uint16_t index[3];
};

class RenderDataBuffer {
public:
    RenderDataBuffer(const RenderDataBuffer&) = delete;
    RenderDataBuffer& operator=(const RenderDataBuffer&) = delete;
    virtual ~RenderDataBuffer() = default;

    // Bytes per element; 0 for a vertex buffer without format.
    virtual uint32_t GetElementSize() const = 0;
    // count elements; deviceOnly keeps no engine copy (the data are written through a direct
    // lock); usage bit kUsageWriteOnly makes the device copy write-only. Marks the data changed.
    virtual bool Allocate(uint32_t count, bool deviceOnly, uint32_t usage);
    // Device memory of elements [first, first + count) (count 0: all); null when it cannot be had.
    virtual void* _DirectLockBuffer(uint32_t first, uint32_t count) { return nullptr; }
    virtual void _DirectUnLockBuffer() {}

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last reference takes the buffer out of its table and deletes it.
    void Release();
    int32_t GetRefCount() const { return m_refs.load(std::memory_order_relaxed); }

    // The engine copy; null when device-only or not allocated.
    uint8_t* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    bool HasData() const { return !m_data.empty(); }
    uint32_t GetCount() const { return m_count; }
    // The count the engine copy was last allocated with (reported with the count on errors).
    uint32_t GetAllocatedCount() const { return m_allocatedCount; }
    uint32_t GetUsage() const { return m_usage; }
    bool IsDeviceOnly() const { return m_deviceOnly; }
    bool IsChanged() const { return m_changed; }
    // Call after writing into GetData(): the next bind copies to the device.
    void MarkChanged() { m_changed = true; }
    void ClearChanged() { m_changed = false; }
    const SAFEID& GetId() const { return m_id; }
    void SetId(const SAFEID& id, RENDERER* owner)
    {
        m_id = id;
        m_owner = owner;
    }

    static constexpr uint32_t kUsageWriteOnly = 0x2;

protected:
    RenderDataBuffer() = default;

    std::vector<uint8_t> m_data;
    uint32_t m_count = 0;
    uint32_t m_allocatedCount = 0;
    uint32_t m_usage = 0;
    bool m_deviceOnly = false;
    bool m_changed = false;

private:
    std::atomic<int32_t> m_refs{0};
    SAFEID m_id;
    RENDERER* m_owner = nullptr; // the table holder; null: deleted directly
};

class RenderVertexBuffer : public RenderDataBuffer {
public:
    uint32_t GetElementSize() const override { return m_stride; }
    int32_t GetVertexFormat() const { return m_format; }
    uint32_t GetStride() const { return m_stride; }
    // Stores the code and marks the data changed; the stride follows the format.
    virtual void SetVertexFormat(int32_t format);

protected:
    int32_t m_format = 0;
    uint32_t m_stride = 0;
};

class RenderFaceBuffer : public RenderDataBuffer {
public:
    uint32_t GetElementSize() const override { return sizeof(RenderFace); }
    RenderFace* GetFaces() { return reinterpret_cast<RenderFace*>(GetData()); }
};

static_assert(sizeof(RenderFace) == 6);

} // namespace vossik
