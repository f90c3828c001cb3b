// Vertex and face buffers in device buffers, streams and draw calls of the Direct3D 9 renderer
// on the recording back end.
#include "Dx9StateFixture.h"

#include "render/formats/VertexFormat.h"
#include "render/dx9/RenderBuffersDX9.h"

using namespace vossik;
using namespace dx9test;

namespace {

// Checks how vertex and face buffers reach the device by comparing recorded device calls, counters
// and error texts. A test makes buffers through the renderer, clears the log, then binds, locks or
// draws and looks at what the device was asked to do. Device buffers are made or refilled when a
// buffer is bound, and binding the current buffer again is cut short, so tests call ResetStreams
// when they need a full bind. Buffers from Vertices and Faces are kept in a shared list and
// released at teardown, while the test that fills the whole table releases its own.
class DX9BUFFERTEST : public DX9STATETEST {
protected:
    // The releases go through the renderer's tables, so they come before the base fixture's
    // teardown.
    void TearDown() override
    {
        for (RenderDataBuffer* b : made)
            Drop(b->GetId());
        DX9STATETEST::TearDown();
    }
    // Makes the table entry first and then sets the vertex count. The device buffer does not exist
    // yet when this returns; the first bind makes it, which lets a test clear the log and still
    // see the creation. The returned pointer is released by TearDown, so a test must not release
    // it itself.
    RenderVertexBufferDx9* Vertices(uint32_t count, int32_t format = VF_NONLIGHTED3D, bool deviceOnly = false,
                                    uint32_t usage = 0)
    {
        SAFEID id;
        auto* b = static_cast<RenderVertexBufferDx9*>(renderer.CreateVertexBuffer(format, id));
        EXPECT_NE(b, nullptr);
        b->CreateBuffers(count, deviceOnly, usage);
        made.push_back(b);
        return b;
    }
    // Works like Vertices with a count of faces, each being three 16-bit indices, or 6 bytes.
    RenderFaceBufferDx9* Faces(uint32_t count)
    {
        SAFEID id;
        auto* b = static_cast<RenderFaceBufferDx9*>(renderer.CreateFaceBuffer(id));
        EXPECT_NE(b, nullptr);
        b->CreateBuffers(count, false, 0);
        made.push_back(b);
        return b;
    }
    // Vertex and face buffers live in separate tables, so the type inside the id decides which
    // release to call.
    void Drop(const SAFEID& id)
    {
        if (id.type == SAFEID_VERTEXBUFFER)
            renderer.ReleaseVertexBuffer(id);
        else
            renderer.ReleaseFaceBuffer(id);
    }
    // Runs frames' end until the vertex table's turn has passed.
    void CollectVertexTurn()
    {
        // The tables are collected by turns, so a single call may serve another table. A released
        // slot can be used again only after its own table was collected.
        for (int i = 0; i < 3; ++i)
            renderer.CollectUnusedBuffers();
    }
    // Each entry is released exactly once at teardown. A buffer that a test releases itself must
    // stay out of this list.
    std::vector<RenderDataBuffer*> made;
};

// The rows walk both edges of the accepted range: 2 and 65536 vertices get a buffer, 1 and 65537
// do not. 65536 is also the number of vertices a 16-bit index can reach, 0 to 65535. The length is
// the count times the 24-byte stride, so 3 vertices need 72 bytes. Usage 0x1 shows that an engine
// flag is not handed to the device as it is, while kUsageWriteOnly turns into the device's own
// flag.
TEST_F(DX9BUFFERTEST, VertexCountsThatGetADeviceBuffer)
{
    const struct {
        uint32_t count;
        uint32_t usage;
        int64_t length, deviceUsage; // length 0: no device buffer
        const char* error;
    } rows[] = {
        {1, 0, 0, 0, "RenderVertexBufferDx9::_CreateVertexBuffer - Invalid buffercount of vSize 1 24 1"},
        {0, 0, 0, 0, "RenderVertexBufferDx9::_CreateVertexBuffer - Invalid buffercount of vSize 0 24 0"},
        {2, 0, 48, 0, nullptr},
        {3, RenderDataBuffer::kUsageWriteOnly, 72, D3DUSAGE_WRITEONLY, nullptr},
        {3, 0x1, 72, 0, nullptr},
        {65536, 0, 65536 * 24, 0, nullptr},
        {65537, 0, 0, 0, "RenderVertexBufferDx9::_CreateVertexBuffer - Invalid buffercount of vSize 65537 24 65537"},
    };
    for (const auto& row : rows) {
        RenderVertexBufferDx9* b = Vertices(row.count, VF_NONLIGHTED3D, false, row.usage);
        // Clearing after Vertices proves that the creation comes from the bind below.
        g_log->Clear();
        // The result is not checked here, because the refused rows go through the same call.
        renderer.SetVertexBuffer(b->GetId(), 0);
        const std::vector<D3DRECORD> created = Calls({"CreateVertexBuffer"});
        ASSERT_EQ(created.size(), row.length ? 1u : 0u) << row.count;
        if (row.length) {
            // The arguments are length, usage, vertex code and pool. The vertex code is the one
            // SetFVF receives for this format in the fixed function test further down.
            EXPECT_EQ(created[0].args, (std::vector<int64_t>{row.length, row.deviceUsage, 0x142, D3DPOOL_MANAGED}));
            EXPECT_EQ(b->GetCapacity(), row.count);
            EXPECT_TRUE(errors.Take().empty());
        } else {
            EXPECT_EQ(b->GetDeviceBuffer(), nullptr);
            // Only the first message is compared, so the bind may report more. If nothing was
            // reported, at() throws and the row fails.
            EXPECT_EQ(errors.Take().at(0), row.error);
        }
        // Leaves no stream bound, so the next row starts from the same state.
        renderer.ResetStreams();
    }
}

// Follows one face buffer through 100, 150 and 50 faces. At 6 bytes a face the device buffer goes
// from 600 to 900 bytes and then stays at 900, since 50 faces need only 300.
TEST_F(DX9BUFFERTEST, FaceBufferGrowsOnItsNextBindAndKeepsItsBufferWhenShrinking)
{
    RenderFaceBufferDx9* faces = Faces(100);
    ASSERT_TRUE(renderer.SetFaceBuffer(faces->GetId(), 0));
    auto created = Calls({"CreateIndexBuffer"});
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args, (std::vector<int64_t>{600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED}));
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(faces->GetDeviceBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 600u);

    // Raises the count while the buffer is bound. The device keeps the 600-byte buffer until a
    // bind that is not cut short.
    faces->CreateBuffers(150, false, 0);
    // Marks the last new face, which can only reach the device if the larger buffer is filled from
    // the engine copy.
    faces->GetFaces()[149] = RenderFace{{7, 8, 9}};
    g_log->Clear();
    ASSERT_TRUE(renderer.SetFaceBuffer(faces->GetId(), 0)); // still current: nothing yet
    EXPECT_TRUE(Calls({"CreateIndexBuffer"}).empty());
    // Forgets the current face buffer; without this the next bind would again return early and the
    // growth would not happen.
    renderer.ResetStreams();
    ASSERT_TRUE(renderer.SetFaceBuffer(faces->GetId(), 0));
    created = Calls({"CreateIndexBuffer"});
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[0], 900);
    EXPECT_EQ(Calls({"IndexBuffer::Release"}).size(), 1u);
    // The device now holds a buffer of the new size (the old one's address may come back from the allocator).
    ASSERT_EQ(faces->GetDeviceBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 900u);
    // The engine copy reached the device.
    void* memory = nullptr;
    // Face 149 starts at byte 894 and ends at byte 900, the very end of the grown buffer and well
    // past the old 600 bytes.
    ASSERT_EQ(faces->GetDeviceBuffer()->Lock(149 * 6, 6, &memory, D3DLOCK_READONLY), D3D_OK);
    const auto* last = static_cast<const uint16_t*>(memory);
    EXPECT_EQ(std::vector<uint16_t>(last, last + 3), (std::vector<uint16_t>{7, 8, 9}));
    faces->GetDeviceBuffer()->Unlock();

    // Comparing addresses is sound here because this buffer is expected to stay alive, so its
    // address cannot be handed out again.
    IDirect3DIndexBuffer9* grown = faces->GetDeviceBuffer();
    faces->CreateBuffers(50, false, 0);
    renderer.ResetStreams();
    g_log->Clear();
    ASSERT_TRUE(renderer.SetFaceBuffer(faces->GetId(), 0));
    EXPECT_TRUE(Calls({"CreateIndexBuffer", "IndexBuffer::Release"}).empty());
    EXPECT_EQ(faces->GetDeviceBuffer(), grown);
    // Capacity tells what the device buffer can hold, in faces, and not the 50 that were last
    // asked for.
    EXPECT_EQ(faces->GetCapacity(), 150u);
}

// A bind copies the engine's data with one device lock if the buffer is marked as changed, then
// clears the mark. A device-only buffer is never locked by these binds, yet its mark is cleared
// too. The rows depend on their order: "unchanged" expects no lock because the row before it
// already copied the data.
TEST_F(DX9BUFFERTEST, DataAreCopiedOnlyWhenChanged)
{
    RenderVertexBufferDx9* kept = Vertices(4);
    RenderVertexBufferDx9* deviceOnly = Vertices(4, VF_NONLIGHTED3D, true);
    const struct {
        const char* what;
        RenderVertexBufferDx9* buffer;
        bool change;
        size_t locks;
    } rows[] = {
        {"first bind", kept, false, 1},
        {"unchanged", kept, false, 0},
        {"changed", kept, true, 1},
        {"device only, first bind", deviceOnly, false, 0},
        {"device only, changed", deviceOnly, true, 0},
    };
    for (const auto& row : rows) {
        if (row.change)
            row.buffer->MarkChanged();
        // Without this, binding the buffer that is already current would return early, and a
        // changed buffer would show no lock.
        renderer.ResetStreams();
        g_log->Clear();
        ASSERT_TRUE(renderer.SetVertexBuffer(row.buffer->GetId(), 0)) << row.what;
        EXPECT_EQ(Calls({"VertexBuffer::Lock"}).size(), row.locks) << row.what;
        EXPECT_FALSE(row.buffer->IsChanged()) << row.what;
    }
    EXPECT_NE(deviceOnly->GetDeviceBuffer(), nullptr);
}

// Covers a lock's effect on the binding and the counter, a bind while the buffer is locked, and
// ranges the device refuses. The buffer holds 12 vertices of 24 bytes, 288 bytes in all.
TEST_F(DX9BUFFERTEST, LocksCountUnbindAndFail)
{
    RenderVertexBufferDx9* b = Vertices(12);
    ASSERT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    EXPECT_EQ(renderer.GetCurrentVertexBuffer(), b->GetId());
    // Zeroed after the bind, so that only the locks below can show up in the counter.
    renderer.frameStatistics[RENDERER::STAT_VERTEXLOCKS] = 0;
    g_log->Clear();

    // A lock unbinds the buffer first and is counted.
    ASSERT_NE(b->Lock(2, 3, 0), nullptr);
    const auto calls = Calls({"SetStreamSource", "VertexBuffer::Lock"});
    ASSERT_EQ(calls.size(), 2u);
    // Stream 0 is set to a null buffer before the lock is taken.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 0, 0, 0}));
    // Offset and size are given in vertices and reach the device in bytes: 2 * 24 = 48 and 3 * 24
    // = 72.
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{48, 72, 0}));
    // A serial of -1 means that no buffer is current. The next SetVertexBuffer therefore does a
    // full bind.
    EXPECT_EQ(renderer.GetCurrentVertexBuffer().serial, -1);
    EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_VERTEXLOCKS], 1);

    // Still locked: the changed data cannot be copied and stay changed.
    b->MarkChanged();
    // The bind itself succeeds although the copy fails. The mark stays set, so a later bind can
    // try the copy again.
    EXPECT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    EXPECT_TRUE(b->IsChanged());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Error - could not lock vertex buffer"});
    b->Unlock();

    // A range past the buffer is refused by the device.
    EXPECT_EQ(b->Lock(10, 5, 0), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Error - could not lock vertex buffer"});
    // Still 1: neither the failed copy nor the refused range was counted.
    EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_VERTEXLOCKS], 1);

    RenderFaceBufferDx9* f = Faces(4);
    renderer.frameStatistics[RENDERER::STAT_INDEXLOCKS] = 0;
    // This buffer was not bound before the lock. In Direct3D 9 an offset and size of zero lock the
    // whole buffer.
    ASSERT_NE(f->Lock(0, 0, 0), nullptr);
    f->Unlock();
    EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_INDEXLOCKS], 1);
    // The range is in faces. The valid ones are 0 to 3, so face 4 starts right at the end.
    EXPECT_EQ(f->Lock(4, 1, 0), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RenderFaceBuffer::LockDx9IndexBuffer - could not lock index buffer"});
}

// The format may change as long as CreateBuffers has not set a vertex count, and stride and vertex
// code follow it. Afterwards a change is refused with an error, because the existing vertices are
// laid out with the old stride, here 12 bytes against 32.
TEST_F(DX9BUFFERTEST, FormatIsKeptOnceVerticesExist)
{
    SAFEID id;
    // Made without the Vertices helper, which would give it vertices at once. It is added to the
    // list by hand so that TearDown releases it.
    auto* empty = static_cast<RenderVertexBufferDx9*>(renderer.CreateVertexBuffer(VF_POS, id));
    made.push_back(empty);
    empty->SetVertexFormat(VF_LIGHTED3D);
    EXPECT_EQ(empty->GetVertexFormat(), VF_LIGHTED3D);
    EXPECT_EQ(empty->GetStride(), 32u);
    EXPECT_EQ(empty->GetFVF(), 0x112u);

    RenderVertexBufferDx9* full = Vertices(4, VF_POS);
    full->SetVertexFormat(VF_LIGHTED3D);
    EXPECT_EQ(full->GetVertexFormat(), VF_POS);
    EXPECT_EQ(full->GetStride(), 12u);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "RenderVertexBuffer::SetVertexFormat - Can not change vertex format once vertex are built"});
}

// Direct3D keeps resources of the managed pool across a device reset. The renderer must therefore
// go on using the same device buffer instead of releasing it and making a new one.
TEST_F(DX9BUFFERTEST, ManagedBuffersSurviveAReset)
{
    RenderVertexBufferDx9* b = Vertices(4);
    ASSERT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    IDirect3DVertexBuffer9* before = b->GetDeviceBuffer();
    ASSERT_TRUE(renderer.ResetDevice());
    EXPECT_FALSE(renderer.IsDeviceLost());
    ASSERT_EQ(Count(g_log->Calls(), "Reset"), 1);
    g_log->Clear();
    // Forces a full bind; a bind cut short would make no device calls and prove nothing.
    renderer.ResetStreams();
    ASSERT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    EXPECT_TRUE(Calls({"CreateVertexBuffer", "VertexBuffer::Release"}).empty());
    EXPECT_EQ(b->GetDeviceBuffer(), before);
}

// The vertex table holds 5000 entries. These buffers are not put in the fixture's list, so the
// test releases them itself and ends by checking that the table is empty.
TEST_F(DX9BUFFERTEST, TableFullRefusesTheNewBuffer)
{
    std::vector<RenderVertexBuffer*> all;
    for (int i = 0; i < 5000; ++i) {
        SAFEID id;
        RenderVertexBuffer* b = renderer.CreateVertexBuffer(VF_POS, id);
        ASSERT_NE(b, nullptr) << i;
        all.push_back(b);
    }
    // A recognisable value, to show that a refused creation does not write to the caller's id.
    SAFEID id(7, 7, 7);
    EXPECT_EQ(renderer.CreateVertexBuffer(VF_POS, id), nullptr);
    EXPECT_EQ(id, SAFEID(7, 7, 7)); // untouched
    // Both messages come from the one refused call, the table's first and the renderer's after it.
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{
                  "SAFETABLE<class RenderVertexBuffer *,5,5000>::Push> SAFETABLE (class RenderVertexBuffer *) Table is full!",
                  "RenderVertexBuffer table posibly full. Cant create RenderVertexBuffer"}));
    // After a release and the vertex table's collection there is room again.
    renderer.ReleaseVertexBuffer(all.back()->GetId());
    all.pop_back();
    // Releasing alone does not free the slot; the table has to be collected before the next
    // creation.
    CollectVertexTurn();
    RenderVertexBuffer* again = renderer.CreateVertexBuffer(VF_POS, id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(renderer.GetVertexBuffer(id), again);
    all.push_back(again);
    for (RenderVertexBuffer* b : all)
        renderer.ReleaseVertexBuffer(b->GetId());
    CollectVertexTurn();
    EXPECT_EQ(renderer.vertexBuffers->Count(), 0);
}

// ---- streams ----

TEST_F(DX9BUFFERTEST, StreamsAreCachedAndFollowTheShaderVersion)
{
    RenderVertexBufferDx9* b = Vertices(4);
    ASSERT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    auto calls = Calls({"SetStreamSource", "SetVertexDeclaration", "SetFVF", "SetVertexShader", "SetPixelShader"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, "SetVertexDeclaration");
    // The arguments are stream number, buffer, byte offset and stride.
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{0, int64_t(reinterpret_cast<uintptr_t>(b->GetDeviceBuffer())), 0, 24}));
    g_log->Clear();
    EXPECT_TRUE(renderer.SetVertexBuffer(b->GetId(), 0));
    EXPECT_TRUE(g_log->Calls().empty());
    EXPECT_FALSE(renderer.SetVertexBuffer(SAFEID(99, 3, 5), 0));

    // Fixed function: no programs and the buffer's vertex code.
    renderer.caps[CAP_SHADERVERSION] = 0;
    // The new shader version takes effect at a full bind, so the cached binding has to go first.
    renderer.ResetStreams();
    g_log->Clear();
    // The second argument is the stream number, which comes back as the first argument of
    // SetStreamSource below.
    ASSERT_TRUE(renderer.SetVertexBuffer(b->GetId(), 1));
    calls = Calls({"SetStreamSource", "SetVertexDeclaration", "SetFVF", "SetVertexShader", "SetPixelShader"});
    std::vector<std::string> names;
    for (const D3DRECORD& r : calls)
        names.push_back(r.call);
    EXPECT_EQ(names, (std::vector<std::string>{"SetPixelShader", "SetVertexShader", "SetFVF", "SetStreamSource"}));
    EXPECT_EQ(calls[2].args[0], 0x142);
    EXPECT_EQ(calls[3].args[0], 1);
}

// The base vertex belongs to the draw call in Direct3D 9 and not to SetIndices. Binding the same
// face buffer with another base therefore only stores the new base for the next draw.
TEST_F(DX9BUFFERTEST, FaceBufferKeepsItsBindingAndTakesTheNewBase)
{
    RenderVertexBufferDx9* v = Vertices(300);
    RenderFaceBufferDx9* f = Faces(10);
    ASSERT_TRUE(renderer.SetVertexBuffer(v->GetId(), 0));
    ASSERT_TRUE(renderer.SetFaceBuffer(f->GetId(), 100));
    g_log->Clear();
    ASSERT_TRUE(renderer.SetFaceBuffer(f->GetId(), 200));
    EXPECT_TRUE(Calls({"SetIndices"}).empty());
    ASSERT_TRUE(renderer.RenderIndexTriangleList(0, 300, 5, 4));
    auto draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    // After the type come base vertex 200, lowest index 0, 300 vertices, start index 15 and 4
    // triangles. The start is passed as a triangle number, so 5 becomes index 5 * 3 = 15.
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 200, 0, 300, 15, 4}));

    // An unknown id unbinds.
    g_log->Clear();
    // The failed bind does not leave the former buffer in place: the device gets null indices and
    // the base goes to -1, so 50 is not kept.
    EXPECT_FALSE(renderer.SetFaceBuffer(SAFEID(1234, 9, 6), 50));
    auto indices = Calls({"SetIndices"});
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_EQ(indices[0].args[0], 0);
    EXPECT_EQ(renderer.GetBaseVertex(), -1);
    EXPECT_EQ(renderer.GetCurrentFaceBuffer().serial, -1);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Index buffer not found"});
}

// ---- draws ----

TEST_F(DX9BUFFERTEST, DrawsCountOnSuccessAndReportFailures)
{
    const struct {
        const char* what;
        std::function<bool(TESTRENDERER&)> draw;
        const char* call;
        HRESULT result;
        bool answer;
        std::vector<int64_t> args; // empty: no device call
        int32_t primitives;
        const char* error;
    } rows[] = {
        {"list", [](TESTRENDERER& r) { return r.RenderTriangleList(6, 10); }, "DrawPrimitive", D3D_OK, true,
         {D3DPT_TRIANGLELIST, 6, 10}, 10, nullptr},
        {"list fails", [](TESTRENDERER& r) { return r.RenderTriangleList(0, 3); }, "DrawPrimitive", E_FAIL, false,
         {D3DPT_TRIANGLELIST, 0, 3}, 0, "RENDERER::RenderTriangleList> Could not render primitive hres = 0x80004005"},
        {"indexed", [](TESTRENDERER& r) { return r.RenderIndexTriangleList(2, 30, 5, 7); }, "DrawIndexedPrimitive",
         D3D_OK, true, {D3DPT_TRIANGLELIST, 40, 2, 30, 15, 7}, 7, nullptr},
        {"indexed, no triangles", [](TESTRENDERER& r) { return r.RenderIndexTriangleList(0, 30, 0, 0); },
         "DrawIndexedPrimitive", D3D_OK, false, {}, 0, nullptr},
        {"indexed, no vertices", [](TESTRENDERER& r) { return r.RenderIndexTriangleList(0, 0, 0, 3); },
         "DrawIndexedPrimitive", D3D_OK, false, {}, 0, nullptr},
        {"indexed fails", [](TESTRENDERER& r) { return r.RenderIndexTriangleList(0, 3, 0, 1); }, "DrawIndexedPrimitive",
         D3DERR_INVALIDCALL, false, {D3DPT_TRIANGLELIST, 40, 0, 3, 0, 1}, 0,
         "RENDERER::RenderIndexTriangleList> Could not render primitive hres = 0x8876086C"},
        {"strip", [](TESTRENDERER& r) { return r.RenderIndexTriangleStrip(1, 8, 5, 6); }, "DrawIndexedPrimitive",
         D3D_OK, true, {D3DPT_TRIANGLESTRIP, 40, 1, 8, 5, 6}, 6, nullptr},
    };
    RenderFaceBufferDx9* f = Faces(10);
    for (const auto& row : rows) {
        // Sets the base vertex 40 that the indexed rows expect as their second argument.
        ASSERT_TRUE(renderer.SetFaceBuffer(f->GetId(), 40));
        renderer.frameStatistics[RENDERER::STAT_PRIMITIVES] = 0;
        renderer.frameStatistics[RENDERER::STAT_DRAWCALLS] = 0;
        g_log->Clear();
        // The answer waits for the next call of that name. A row that makes no such call has to
        // take it out again, or the following row would receive it.
        g_log->QueueResult(row.call, row.result);
        EXPECT_EQ(row.draw(renderer), row.answer) << row.what;
        const auto draws = Calls({row.call});
        ASSERT_EQ(draws.size(), row.args.empty() ? 0u : 1u) << row.what;
        if (!row.args.empty())
            EXPECT_EQ(draws[0].args, row.args) << row.what;
        else
            g_log->NextResult(row.call); // the unused queued answer
        EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_PRIMITIVES], row.primitives) << row.what;
        EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_DRAWCALLS], row.answer ? 1 : 0) << row.what;
        const std::vector<std::string> expected = row.error ? std::vector<std::string>{row.error} : std::vector<std::string>{};
        EXPECT_EQ(errors.Take(), expected) << row.what;
    }
}

// Point sprites are drawn straight from the caller's memory. In Direct3D 9 DrawPrimitiveUP leaves
// stream 0 without a buffer, so the renderer must drop its cached binding too; otherwise the next
// bind of the same buffer would be skipped.
TEST_F(DX9BUFFERTEST, PointSpritesEndWithResetStreams)
{
    // Two points with a stride of 24 bytes take 48 bytes, which is 12 floats.
    const float vertices[12] = {};
    RenderVertexBufferDx9* v = Vertices(4);
    ASSERT_TRUE(renderer.SetVertexBuffer(v->GetId(), 0));
    g_log->Clear();
    EXPECT_TRUE(renderer.RenderPointSprites(2, vertices));
    std::vector<std::string> names;
    for (const D3DRECORD& r : Calls({"SetRenderState", "DrawPrimitiveUP", "SetIndices", "SetStreamSource"}))
        names.push_back(r.call);
    // The sprite state is switched off right after the draw, and the last three calls are those of
    // the stream reset.
    EXPECT_EQ(names, (std::vector<std::string>{"SetRenderState", "DrawPrimitiveUP", "SetRenderState", "SetIndices",
                                               "SetStreamSource", "SetStreamSource"}));
    EXPECT_EQ(RenderStates(), (RS{{D3DRS_POINTSPRITEENABLE, 1}, {D3DRS_POINTSPRITEENABLE, 0}}));
    const auto draw = Calls({"DrawPrimitiveUP"});
    EXPECT_EQ(draw[0].args, (std::vector<int64_t>{D3DPT_POINTLIST, 2, int64_t(reinterpret_cast<uintptr_t>(vertices)), 24}));
    EXPECT_EQ(renderer.GetCurrentVertexBuffer().serial, -1);
}

// Both entries draw the one quad: the first call of either makes it, later calls of both reuse it.
TEST_F(DX9BUFFERTEST, ScreenQuadIsMadeOnceAndDrawsTwoTriangles)
{
    using DRAW = void (RENDERERDX9::*)();
    // The entries alternate, so round 1 shows one entry reusing what the other made in round 0.
    const DRAW entries[] = {&RENDERERDX9::RenderScreenQuadAlt, &RENDERERDX9::RenderScreenQuad,
                            &RENDERERDX9::RenderScreenQuadAlt};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        g_log->Clear();
        (renderer.*entries[round])();
        // Copied now, because the locks used for reading back below may add calls of their own to
        // the log.
        const auto tail = g_log->Calls();
        const auto made = Calls({"CreateVertexBuffer", "CreateIndexBuffer", "CreateVertexDeclaration"});
        if (round == 0) {
            ASSERT_EQ(made.size(), 3u);
            EXPECT_EQ(made[0].call, "CreateVertexDeclaration");
            EXPECT_EQ(made[0].args[0], 2);
            // Six 16-bit indices make 12 bytes.
            EXPECT_EQ(made[1].args, (std::vector<int64_t>{12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED}));
            // Four vertices of 20 bytes make 80. The vertex code is 0 because a declaration
            // describes the layout.
            EXPECT_EQ(made[2].args, (std::vector<int64_t>{80, 0, 0, D3DPOOL_MANAGED}));
        } else {
            EXPECT_TRUE(made.empty());
        }
        const auto draws = Calls({"DrawIndexedPrimitive"});
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2}));
        // Taken from the state recorded with the draw, since the streams are already reset when
        // the call returns.
        EXPECT_EQ(draws[0].state->streamStride, 20u);
        // Contents, read back from the buffers the draw used.
        auto* ib = static_cast<IDirect3DIndexBuffer9*>(const_cast<void*>(draws[0].state->indices));
        auto* vb = static_cast<IDirect3DVertexBuffer9*>(const_cast<void*>(draws[0].state->streamSource));
        void* memory = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &memory, D3DLOCK_READONLY), D3D_OK);
        const auto* idx = static_cast<const uint16_t*>(memory);
        // The two triangles share the edge between vertices 1 and 2, and the second lists it in
        // reverse so that both wind the same way.
        EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        ib->Unlock();
        ASSERT_EQ(vb->Lock(0, 0, &memory, D3DLOCK_READONLY), D3D_OK);
        const auto* f = static_cast<const float*>(memory);
        // Each vertex is five floats, a position and then a texture coordinate. The first is (-1,
        // -1, 0) with (0, 1): the bottom left corner takes the texture's lower edge, as v grows
        // downwards while y grows upwards.
        EXPECT_EQ(std::vector<float>(f, f + 20), (std::vector<float>{-1, -1, 0, 0, 1, 1, -1, 0, 1, 1, -1, 1, 0, 0, 0,
                                                                      1, 1, 0, 1, 0}));
        vb->Unlock();
        // Ends with the streams reset.
        ASSERT_GE(tail.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
                  (std::vector<std::string>{"SetIndices", "SetStreamSource", "SetStreamSource"}));
    }
}

} // namespace
