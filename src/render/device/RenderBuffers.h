#pragma once
// Vertex and face data the renderer draws from. The renderer owns every buffer: it creates them
// into its two tables, hands out handles (types 5 and 6) and counts references; a buffer without
// references is taken out of its table at the end of a frame and destroyed after a second of
// idle frame time (RENDERER::CollectUnusedBuffers), so the device never loses a buffer it may
// still read. A buffer holds either an engine copy of its elements (system data) or only device
// storage; the device layer derives from these classes and implements Lock and Unlock.
// References change only under the renderer's table locks; contents are filled and drawn on the
// main thread (or on a loader thread before the buffer is drawn).
#include "core/objects/SafeId.h"
#include "platform/Assert.h"

#include <cstdint>
#include <vector>

namespace vossik {

class RENDERER;

// One triangle: three 16-bit vertex indices, relative to the base vertex given when bound.
struct RenderFace {
    uint16_t index[3];
};

class RenderDataBuffer {
public:
    RenderDataBuffer(const RenderDataBuffer&) = delete;
    RenderDataBuffer& operator=(const RenderDataBuffer&) = delete;
    // Reports a buffer destroyed while it still has references (it goes all the same).
    virtual ~RenderDataBuffer();

    // Bytes per element; 0 for a vertex buffer without a valid format.
    virtual uint32_t GetElementSize() const = 0;
    // deviceOnly: no engine copy, the element count becomes count and the device storage is made
    // at the next lock. Otherwise an engine copy of count elements (zeroed); false only when the
    // element size is 0. usage bit kUsageWriteOnly asks for a write-only device buffer.
    virtual bool CreateBuffers(uint32_t count, bool deviceOnly, uint32_t usage);
    // Element first of the device storage, made (or made anew, larger) for the element count;
    // count 0 means all elements. Null here: the device layer implements it.
    virtual void* Lock(uint32_t first, uint32_t count, uint32_t flags) { return nullptr; }
    virtual void Unlock() {}

    // Device-only storage for count elements; a buffer only grows: a smaller count is reported
    // and changes nothing.
    bool SetSize(uint32_t count);
    // A writable range of count elements (0: the whole buffer) from element 0 or first; device
    // storage through Lock. Engine copy: the copy always holds the element count, so only first
    // is checked (past the copy: null) and the caller keeps within the element count.
    void* LockElements(uint32_t count) { return LockElementsAt(0, count); }
    void* LockElementsAt(uint32_t first, uint32_t count);

    // References change and are read under the table's lock (or where no other thread can reach
    // the buffer): a plain count, as the lock already orders them.
    int32_t GetRefCount() const { return m_refs; }
    void AddReference() { ++m_refs; }
    void DropReference()
    {
        VSK_ASSERT(m_refs > 0, "a buffer reference given back that was never taken");
        --m_refs;
    }
    // Seconds of frame time spent without references; kept by the end-of-frame collection.
    float idleTime = 0.0f;

    // The engine copy; null when device-only or not allocated.
    uint8_t* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    bool HasData() const { return !m_data.empty(); }
    // Elements the storage must hold.
    uint32_t GetCount() const { return m_count; }
    // The count of the last SetSize or CreateBuffers: a lock's default range.
    uint32_t GetSize() const { return m_size; }
    uint32_t GetUsage() const { return m_usage; }
    bool IsDeviceOnly() const { return m_deviceOnly; }
    bool IsChanged() const { return m_changed; }
    // Call after writing into GetData(): the next bind copies to the device.
    void MarkChanged() { m_changed = true; }
    void ClearChanged() { m_changed = false; }
    const SAFEID& GetId() const { return m_id; }
    void SetId(const SAFEID& id) { m_id = id; }

    static constexpr uint32_t kUsageWriteOnly = 0x2;

protected:
    RenderDataBuffer() = default;

    std::vector<uint8_t> m_data;
    uint32_t m_count = 0;
    uint32_t m_size = 0;
    uint32_t m_usage = 0;
    bool m_deviceOnly = false;
    bool m_changed = false;

private:
    int32_t m_refs = 0;
    SAFEID m_id;
};

class RenderVertexBuffer : public RenderDataBuffer {
public:
    uint32_t GetElementSize() const override { return m_stride; }
    int32_t GetVertexFormat() const { return m_format; }
    uint32_t GetStride() const { return m_stride; }
    // Refused with a report once the buffer holds an engine copy; the stride follows the format.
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

// count x stride bytes for a format (contents undefined); an invalid code is reported and gives
// false with nothing allocated.
bool CreateVertexArray(uint32_t count, int32_t format, std::vector<uint8_t>& out);

} // namespace vossik
