// Vertex and face buffers, and the renderer's two tables of them: creation, look-up, references
// and the end-of-frame collection that destroys buffers only after they stayed unused a while.
#include "render/device/RenderBuffers.h"
#include "platform/MainThread.h"

#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "render/device/Renderer.h"
#include "render/formats/VertexFormat.h"

namespace vossik {

// ---- buffers ----

// One destroyed with references left means an owner forgot to release it.
RenderDataBuffer::~RenderDataBuffer()
{
    if (GetRefCount() > 0)
        ERRORLOG::LogError("Destroying RenderDataBuffer - still there are some references!");
}

bool RenderDataBuffer::CreateBuffers(uint32_t count, bool deviceOnly, uint32_t usage)
{
    m_deviceOnly = deviceOnly;
    m_usage = usage;
    if (deviceOnly) {
        // With the engine copy gone HasData is false, so SetVertexFormat is still accepted on a
        // device-only buffer and GetData gives null.
        m_data.clear();
    } else {
        const uint32_t size = GetElementSize();
        if (size == 0)
            return false;
        // The product is taken in size_t so a large count cannot wrap at 32 bits; 100 faces of 6
        // bytes give 600 zeroed bytes. A count of 0 leaves the copy empty, which HasData reports
        // as no copy.
        m_data.assign(size_t(count) * size, 0);
    }
    m_count = count;
    m_size = count;
    m_changed = true;
    return true;
}

// A smaller size would drop elements a caller may still draw.
bool RenderDataBuffer::SetSize(uint32_t count)
{
    // An equal count passes and runs CreateBuffers again: at 300 elements, 200 is refused, 300 and
    // 400 go on.
    if (count < m_count) {
        ERRORLOG::LogError("RenderDataBuffer::SetSize - Changing size of data would loose data, aborting");
        return false;
    }
    // Device-only with usage 0: an engine copy held until now is dropped with its contents, and an
    // earlier write-only request is cleared.
    if (!CreateBuffers(count, true, 0)) {
        ERRORLOG::LogError("RenderDataBuffer::SetSize - Could not create buffers");
        return false;
    }
    return true;
}

void* RenderDataBuffer::LockElementsAt(uint32_t first, uint32_t count)
{
    // The count goes on unchanged, 0 still meaning all elements; the result is null unless a
    // derived class implements Lock.
    if (m_deviceOnly)
        return Lock(first, count, 0);
    // The engine copy always holds the element count: the range needs no growing, only the
    // start is checked.
    if (!HasData() || first >= m_count)
        return nullptr;
    // Marked as the pointer is handed out, because the caller writes only after this returns.
    m_changed = true;
    return m_data.data() + size_t(first) * GetElementSize();
}

void RenderVertexBuffer::SetVertexFormat(int32_t format)
{
    // The copy was sized as count x the old stride, so a new stride would put every element offset
    // wrong.
    if (HasData()) {
        ERRORLOG::LogError("RenderVertexBuffer::SetVertexFormat - Can not change vertex format once vertex are built");
        return;
    }
    m_format = format;
    m_stride = GetVertexFormatStride(format);
    m_changed = true;
}

bool CreateVertexArray(uint32_t count, int32_t format, std::vector<uint8_t>& out)
{
    const uint32_t stride = GetVertexFormatStride(format);
    // Stride 0 stands for an unsupported format; out keeps its former contents on this path.
    if (stride == 0) {
        ERRORLOG::LogError("CreateVertexArray - Vertex format not supported");
        return false;
    }
    out.assign(size_t(count) * stride, 0);
    return true;
}

// ---- the renderer's tables ----

RenderVertexBuffer* RENDERER::CreateVertexBuffer(int32_t format, SAFEID& id)
{
    ERRORLOG::LogError(" CreateVertexBuffer - Undefined method");
    return nullptr;
}

RenderFaceBuffer* RENDERER::CreateFaceBuffer(SAFEID& id)
{
    ERRORLOG::LogError("%s>  CreateFaceBuffer - Undefined method", "RENDERER::CreateFaceBuffer");
    return nullptr;
}

// Takes ownership of made: a full table deletes it and leaves id as it was, so the caller must go
// on with the returned pointer only.
RenderVertexBuffer* RENDERER::AddVertexBuffer(RenderVertexBuffer* made, SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(vertexTableLock);
    const SAFEID slot = vertexBuffers->Push(made);
    if (slot.serial < 0) {
        delete made;
        ERRORLOG::LogError("RenderVertexBuffer table posibly full. Cant create RenderVertexBuffer");
        return nullptr;
    }
    made->SetId(slot);
    // The caller's first reference is taken while the table is still locked; otherwise
    // CollectTable could find the new buffer at zero and move it out.
    made->AddReference();
    id = slot;
    return made;
}

RenderFaceBuffer* RENDERER::AddFaceBuffer(RenderFaceBuffer* made, SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(faceTableLock);
    const SAFEID slot = faceBuffers->Push(made);
    if (slot.serial < 0) {
        delete made;
        ERRORLOG::LogError("RenderFaceBuffer table posibly full. Cant create RenderFaceBuffer");
        return nullptr;
    }
    made->SetId(slot);
    made->AddReference();
    id = slot;
    return made;
}

// Also finds a buffer whose count fell to zero but which is still in the table, and so brings it
// back into use. Each success needs one ReleaseVertexBuffer.
RenderVertexBuffer* RENDERER::AcquireVertexBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(vertexTableLock);
    RenderVertexBuffer* b = vertexBuffers->GetObject(id);
    if (b)
        b->AddReference();
    return b;
}

// Takes no reference, so the pointer is good only while another holder keeps its own; a buffer at
// zero counts as absent.
RenderVertexBuffer* RENDERER::GetVertexBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(vertexTableLock);
    RenderVertexBuffer* b = vertexBuffers->GetObject(id);
    return b && b->GetRefCount() > 0 ? b : nullptr;
}

// Only lowers the count, and ignores an id the table does not know; destruction is left to
// CollectTable.
void RENDERER::ReleaseVertexBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(vertexTableLock);
    if (RenderVertexBuffer* b = vertexBuffers->GetObject(id))
        b->DropReference();
}

RenderFaceBuffer* RENDERER::AcquireFaceBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(faceTableLock);
    RenderFaceBuffer* b = faceBuffers->GetObject(id);
    if (b)
        b->AddReference();
    return b;
}

RenderFaceBuffer* RENDERER::GetFaceBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(faceTableLock);
    RenderFaceBuffer* b = faceBuffers->GetObject(id);
    return b && b->GetRefCount() > 0 ? b : nullptr;
}

void RENDERER::ReleaseFaceBuffer(const SAFEID& id)
{
    std::lock_guard<LIGHTLOCK> lock(faceTableLock);
    if (RenderFaceBuffer* b = faceBuffers->GetObject(id))
        b->DropReference();
}

// One table's turn: buffers without references leave the table for the pending list (unbound
// first when bound), then every pending buffer ages by this frame's real time and those idle
// for more than a second are destroyed. A busy table waits for its next turn.
template <class BUFFER, class TABLE>
void RENDERER::CollectTable(TABLE& table, LIGHTLOCK& tableLock, std::vector<BUFFER*>& pending)
{
    if (!tableLock.try_lock())
        return;
    for (SAFEID id = table.FirstId(); id.IsSet();) {
        // Read before the entry may be removed, since the walk could not go on from a removed id.
        const SAFEID next = table.NextId(id);
        BUFFER* b = table.GetObject(id);
        if (b->GetRefCount() > 0) {
            b->idleTime = 0.0f;
        } else {
            UnbindBuffer(id);
            pending.push_back(b);
            table.Remove(id);
        }
        id = next;
    }
    // Pending buffers are out of the table, so ageing and deleting them need not keep other
    // threads waiting for it.
    tableLock.unlock();
    const float step = KernelClock().realStep;
    size_t kept = 0;
    for (BUFFER* b : pending) {
        b->idleTime += step;
        // With steps of 0.25 the sum is 1.0 on the fourth turn, which is kept, and 1.25 on the
        // fifth, which deletes. Survivors move down over the gaps in their old order: of A, B, C
        // with B deleted, A and C fill slots 0 and 1.
        if (b->idleTime > 1.0f)
            delete b;
        else
            pending[kept++] = b;
    }
    pending.resize(kept);
}

void RENDERER::CollectUnusedBuffers()
{
    VSK_ASSERT(OnMainThread(), "buffers collected off the main thread");
    // One job per call, so each table is visited every third call, and its pending buffers age
    // only by the step of that call.
    m_collectTurn = uint8_t((m_collectTurn + 1) % 3);
    switch (m_collectTurn) {
    case 0:
        CollectTable(*vertexBuffers, vertexTableLock, m_pendingVertexBuffers);
        break;
    case 1:
        CollectTable(*faceBuffers, faceTableLock, m_pendingFaceBuffers);
        break;
    default:
        // Does not wait for a holder of the lock; the release is tried again three calls later.
        if (releaseLock.try_lock()) {
            ReleaseDeviceObjects();
            releaseLock.unlock();
        }
        break;
    }
}

// Deletes without regard to references; the destructor reports each buffer that still has some.
void RENDERER::DestroyAllBuffers()
{
    {
        std::lock_guard<LIGHTLOCK> lock(vertexTableLock);
        for (SAFEID id = vertexBuffers->FirstId(); id.IsSet(); id = vertexBuffers->NextId(id))
            delete vertexBuffers->GetObject(id);
        // Until this call the table still names deleted buffers, so the lock must be held from the
        // first delete to here.
        vertexBuffers->Clear();
        // CollectTable took these out of the table when it listed them, so the loop above did not
        // reach them and none is deleted twice.
        for (RenderVertexBuffer* b : m_pendingVertexBuffers)
            delete b;
        m_pendingVertexBuffers.clear();
    }
    // The inner scope has released the vertex lock by now, so the two table locks are not held
    // together.
    std::lock_guard<LIGHTLOCK> lock(faceTableLock);
    for (SAFEID id = faceBuffers->FirstId(); id.IsSet(); id = faceBuffers->NextId(id))
        delete faceBuffers->GetObject(id);
    faceBuffers->Clear();
    for (RenderFaceBuffer* b : m_pendingFaceBuffers)
        delete b;
    m_pendingFaceBuffers.clear();
}

} // namespace vossik
