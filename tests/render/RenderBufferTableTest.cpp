// The renderer's buffer tables (handles, references, the end-of-frame collection, tear-down) and
// the buffers themselves (sizing, locks, vertex arrays), on the recording back end.
#include "Dx9StateFixture.h"

#include "render/formats/VertexFormat.h"
#include "render/dx9/RenderBuffersDX9.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vossik;
using namespace dx9test;

namespace {

class BUFFERTABLETEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        world.kernel.realStep = 1.0f / 60.0f;
    }
    SAFEID Vertices(uint32_t count = 4)
    {
        SAFEID id;
        RenderVertexBuffer* b = renderer.CreateVertexBuffer(VF_NONLIGHTED3D, id);
        EXPECT_NE(b, nullptr);
        if (b && count)
            b->SetSize(count);
        return id;
    }
    // The end of frame `frame`, counted from 1.
    void EndFrame() { renderer.CollectUnusedBuffers(); }
    bool InTable(const SAFEID& id) { return renderer.vertexBuffers->GetObject(id) != nullptr; }

    SCOPEDKERNEL world;
};

// Holds a table lock on another thread until released.
class LOCKHOLDER {
public:
    explicit LOCKHOLDER(LIGHTLOCK& lock)
        : m_thread([this, &lock] {
              std::unique_lock<LIGHTLOCK> held(lock);
              std::unique_lock<std::mutex> state(m_state);
              m_holding = true;
              m_changed.notify_all();
              m_changed.wait(state, [this] { return m_release; });
          })
    {
        std::unique_lock<std::mutex> state(m_state);
        m_changed.wait(state, [this] { return m_holding; });
    }
    ~LOCKHOLDER()
    {
        {
            std::lock_guard<std::mutex> state(m_state);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_state;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

TEST_F(BUFFERTABLETEST, OneFrameSequenceOfTheCollection)
{
    const SAFEID released = Vertices();  // released before frame 1, bound to the device
    const SAFEID reacquired = Vertices(); // released and acquired again before the first vertex turn
    const SAFEID held = Vertices();
    ASSERT_TRUE(renderer.SetVertexBuffer(released, 0));
    renderer.ReleaseVertexBuffer(released);
    renderer.ReleaseVertexBuffer(reacquired);
    EXPECT_EQ(renderer.GetVertexBuffer(reacquired), nullptr); // no reference: Get refuses it
    RenderVertexBuffer* again = renderer.AcquireVertexBuffer(reacquired);
    ASSERT_NE(again, nullptr);
    again->idleTime = 0.5f;

    // Frames 1 and 2 are the face table's and the device objects' turns.
    EndFrame();
    EndFrame();
    EXPECT_TRUE(InTable(released));
    g_log->Clear();
    EndFrame(); // frame 3: the first vertex turn
    EXPECT_FALSE(InTable(released));
    EXPECT_EQ(renderer.AcquireVertexBuffer(released), nullptr);
    EXPECT_EQ(renderer.GetVertexBuffer(released), nullptr);
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 1u);
    EXPECT_EQ(renderer.GetCurrentVertexBuffer().serial, -1); // the bound buffer was unbound
    EXPECT_EQ(Calls({"SetStreamSource"}).size(), 1u);
    EXPECT_EQ(renderer.GetVertexBuffer(reacquired), again);
    EXPECT_EQ(again->idleTime, 0.0f);
    EXPECT_NE(renderer.GetVertexBuffer(held), nullptr);

    // At 60 frames a second the pending buffer passes one idle second at the 61st vertex turn.
    for (int frame = 4; frame <= 182; ++frame)
        EndFrame();
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 1u);
    g_log->Clear();
    EndFrame(); // frame 183
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 0u);
    EXPECT_EQ(Calls({"VertexBuffer::Release"}).size(), 1u);

    // A lock held by another thread skips the vertex turn; the next one comes three frames later.
    renderer.ReleaseVertexBuffer(held);
    EndFrame(); // 184
    EndFrame(); // 185
    {
        LOCKHOLDER loader(renderer.vertexTableLock);
        EndFrame(); // 186, skipped
    }
    EXPECT_TRUE(InTable(held));
    EndFrame(); // 187
    EndFrame(); // 188
    EXPECT_TRUE(InTable(held));
    EndFrame(); // 189
    EXPECT_FALSE(InTable(held));
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 1u);
    renderer.ReleaseVertexBuffer(reacquired); // its creation reference went before frame 1
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(BUFFERTABLETEST, FullTablesRefuseTheNextBuffer)
{
    const struct {
        const char* what;
        std::function<RenderDataBuffer*(SAFEID&)> create;
        const char* message;
    } rows[] = {
        {"vertex", [this](SAFEID& id) { return renderer.CreateVertexBuffer(VF_POS, id); },
         "RenderVertexBuffer table posibly full. Cant create RenderVertexBuffer"},
        {"face", [this](SAFEID& id) { return renderer.CreateFaceBuffer(id); },
         "RenderFaceBuffer table posibly full. Cant create RenderFaceBuffer"},
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 5000; ++i) {
            SAFEID id;
            ASSERT_NE(row.create(id), nullptr) << row.what << " " << i;
        }
        errors.Take();
        SAFEID id;
        EXPECT_EQ(row.create(id), nullptr) << row.what;
        EXPECT_FALSE(id.IsSet());
        const std::vector<std::string> reported = errors.Take();
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), row.message);
    }
}

TEST_F(BUFFERTABLETEST, StaleAndForeignHandlesResolveToNothing)
{
    const SAFEID v = Vertices();
    SAFEID f;
    ASSERT_NE(renderer.CreateFaceBuffer(f), nullptr);
    const SAFEID handles[] = {
        SAFEID(),                              // null
        SAFEID(v.serial + 1, v.index, v.type), // serial of another buffer
        SAFEID(v.serial, 4999, v.type),        // empty slot
        SAFEID(v.serial, 5000, v.type),        // past the table
        SAFEID(v.serial, -2, v.type),
        f,                                     // a face handle
        SAFEID(v.serial, v.index, 3),          // another kind of handle
    };
    for (const SAFEID& id : handles) {
        EXPECT_EQ(renderer.AcquireVertexBuffer(id), nullptr) << id.serial << " " << id.index << " " << id.type;
        EXPECT_EQ(renderer.GetVertexBuffer(id), nullptr);
        renderer.ReleaseVertexBuffer(id);
    }
    EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 1); // no stray release reached it
    EXPECT_EQ(renderer.GetFaceBuffer(v), nullptr);
    EXPECT_NE(renderer.GetFaceBuffer(f), nullptr);
}

TEST(BufferTableBase, CreateIsUndefinedInTheBaseRenderer)
{
    ERRORCAPTURE errors;
    RENDERER base;
    SAFEID id;
    EXPECT_EQ(base.CreateVertexBuffer(VF_POS, id), nullptr);
    EXPECT_EQ(base.CreateFaceBuffer(id), nullptr);
    EXPECT_FALSE(id.IsSet());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{" CreateVertexBuffer - Undefined method",
                                                       "RENDERER::CreateFaceBuffer>  CreateFaceBuffer - Undefined method"}));
}

TEST_F(BUFFERTABLETEST, ShutdownDestroysTablesAndPendingLists)
{
    const SAFEID pending = Vertices();
    const SAFEID kept = Vertices();
    SAFEID faces, pendingFaces;
    renderer.CreateFaceBuffer(faces)->SetSize(3);
    renderer.CreateFaceBuffer(pendingFaces)->SetSize(3);
    for (const SAFEID& id : {pending, kept})
        ASSERT_NE(renderer.GetVertexBuffer(id)->LockElements(0), nullptr);
    for (const SAFEID& id : {faces, pendingFaces})
        ASSERT_NE(renderer.GetFaceBuffer(id)->LockElements(0), nullptr);
    renderer.ReleaseVertexBuffer(pending);
    renderer.ReleaseFaceBuffer(pendingFaces);
    for (int i = 0; i < 3; ++i)
        EndFrame();
    ASSERT_EQ(renderer.PendingVertexBufferCount(), 1u);
    ASSERT_EQ(renderer.PendingFaceBufferCount(), 1u);
    renderer.ReleaseVertexBuffer(kept); // faces keeps its reference: destroyed with a report

    g_log->Clear();
    renderer.Shutdown();
    EXPECT_EQ(renderer.vertexBuffers->Count(), 0);
    EXPECT_EQ(renderer.faceBuffers->Count(), 0);
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 0u);
    EXPECT_EQ(renderer.PendingFaceBufferCount(), 0u);
    // The four device buffers go before the device objects (the device's own come after).
    std::vector<std::string> calls = g_log->Calls();
    const auto objects = std::find(calls.begin(), calls.end(), "ReleaseDeviceObjects");
    ASSERT_NE(objects, calls.end());
    calls.erase(objects, calls.end());
    EXPECT_EQ(Count(calls, "VertexBuffer::Release"), 2);
    EXPECT_EQ(Count(calls, "IndexBuffer::Release"), 2);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Destroying RenderDataBuffer - still there are some references!"});
    // The tables start again from their first slot.
    SAFEID id;
    ASSERT_NE(renderer.CreateVertexBuffer(VF_POS, id), nullptr);
    EXPECT_EQ(id.index, 0);
    renderer.ReleaseVertexBuffer(id);
}

// ---- the buffers ----

TEST_F(BUFFERTABLETEST, SetSizeOnlyGrowsAndTheNextLockFollows)
{
    SAFEID id;
    RenderFaceBuffer* b = renderer.CreateFaceBuffer(id);
    ASSERT_TRUE(b->SetSize(10));
    EXPECT_TRUE(b->IsDeviceOnly());
    ASSERT_NE(b->LockElements(0), nullptr); // 0: the whole buffer
    b->Unlock();
    auto locks = Calls({"CreateIndexBuffer", "IndexBuffer::Lock"});
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].args[0], 60);
    EXPECT_EQ(locks[1].args, (std::vector<int64_t>{0, 60, 0})); // the device's answer to a whole-buffer lock

    EXPECT_TRUE(b->SetSize(10)); // the same count
    EXPECT_EQ(b->GetCount(), 10u);
    EXPECT_FALSE(b->SetSize(9));
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"RenderDataBuffer::SetSize - Changing size of data would loose data, aborting"});
    EXPECT_EQ(b->GetCount(), 10u);
    EXPECT_EQ(b->GetSize(), 10u);

    // Grown: the next lock makes the device storage anew for 20 faces.
    g_log->Clear();
    ASSERT_TRUE(b->SetSize(20));
    EXPECT_TRUE(Calls({"CreateIndexBuffer"}).empty());
    ASSERT_NE(b->LockElementsAt(5, 3), nullptr);
    b->Unlock();
    locks = Calls({"IndexBuffer::Release", "CreateIndexBuffer", "IndexBuffer::Lock"});
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[1].args[0], 120);
    EXPECT_EQ(locks[2].args, (std::vector<int64_t>{30, 18, 0}));
    EXPECT_EQ(b->GetElementSize(), 6u);
    renderer.ReleaseFaceBuffer(id);
}

TEST_F(BUFFERTABLETEST, VertexArraysFormatsAndDestruction)
{
    const struct {
        int32_t format;
        bool made;
        size_t bytes;
    } rows[] = {{0, false, 0}, {24, false, 0}, {-1, false, 0}, {12, true, 3 * 56}, {1, true, 3 * 24}, {2, true, 3 * 32}};
    for (const auto& row : rows) {
        std::vector<uint8_t> array(7, 1);
        EXPECT_EQ(CreateVertexArray(3, row.format, array), row.made) << row.format;
        EXPECT_EQ(array.size(), row.made ? row.bytes : 7u) << row.format;
        EXPECT_EQ(errors.Take(), row.made ? std::vector<std::string>{}
                                          : std::vector<std::string>{"CreateVertexArray - Vertex format not supported"});
    }

    // A format change after the vertices exist is refused; a face buffer's element stays 6 bytes.
    SAFEID id;
    RenderVertexBuffer* v = renderer.CreateVertexBuffer(VF_POS, id);
    ASSERT_TRUE(v->CreateBuffers(4, false, 0));
    v->SetVertexFormat(VF_LIGHTED3D);
    EXPECT_EQ(v->GetVertexFormat(), VF_POS);
    EXPECT_EQ(v->GetElementSize(), 12u);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "RenderVertexBuffer::SetVertexFormat - Can not change vertex format once vertex are built"});

    // Destroyed with a reference left: reported, destroyed all the same.
    auto* loose = new RenderVertexBufferDx9(&renderer, VF_POS);
    loose->AddReference();
    delete loose;
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Destroying RenderDataBuffer - still there are some references!"});
    renderer.ReleaseVertexBuffer(id);
}

} // namespace
