// Render meshes on the Direct3D 9 renderer over the recording device: the draw-order cache,
// runs per material, the recorded draws, creation and copies, opacity and the queue.
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "render/meshes/RenderMesh.h"
#include "render/shaders/ShaderManager.h"
#include "render/textures/TextureManager.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RenderBuffersDX9.h"

#include <cstring>
#include <string>

using namespace vossik;
using namespace dx9test;

namespace {

// The fixture swaps in a registry of its own with a shader and a texture manager, and makes the
// fixture's renderer the global one. Materials made through Material and meshes made in a test
// therefore meet in the same two globals.
class MESHTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // The default environment is shared by the whole process, so its processor count is kept
        // before it is replaced and put back in TearDown. Otherwise the replacement would leak
        // into later tests.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        textures = new TEXTUREMANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        // The earlier pointer is kept because the registry made here dies with the test, and the
        // global must not outlive it pointing at freed memory.
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        // Messages from the set-up are dropped here, so a test can compare the complete error list
        // with the messages it expects and nothing else.
        errors.Take();
    }
    void TearDown() override
    {
        // Both globals let go of the test's objects before the registry is destroyed, so neither
        // points at it while its managers and their masters go.
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        // The managers die with the registry, so the raw pointers shaders and textures dangle from
        // here on.
        registry.reset();
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    // The cast is unchecked: it relies on the shader manager making only SHADERMASTER objects.
    // Masters made one after another get rising serials, which the tests on sort order check or
    // rely on.
    SHADERMASTER* Material(const char* name) { return static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster(name)); }
    // The draws since the last Clear as (call, args) of the stream, index and draw calls.
    std::vector<std::pair<std::string, std::vector<int64_t>>> Draws() const
    {
        // Name and arguments are paired so that one comparison covers the calls, their order and
        // their arguments, and also fails on an extra or a missing call.
        std::vector<std::pair<std::string, std::vector<int64_t>>> out;
        for (const D3DRECORD& r : Calls({"SetStreamSource", "SetIndices", "DrawIndexedPrimitive"}))
            out.emplace_back(r.call, r.args);
        return out;
    }
    // The device log stores arguments as 64-bit integers, so an expected pointer is converted the
    // same way before it is compared.
    int64_t Pointer(const void* p) const { return int64_t(reinterpret_cast<uintptr_t>(p)); }

    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr; // owned by the registry
    TEXTUREMANAGER* textures = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

// Notes its hooks in the device log.
struct NOTINGCALLBACK : RenderMeshCallBack {
    void PreRender() override
    {
        // The note goes into the same log as the device calls, which is what lets a test check
        // where the hooks fall between them.
        g_log->Note("PreRender");
        // The matrix is copied at once, because the renderer's constant is back at the identity
        // when Render returns. The cast holds since SetUp made a RENDERER the global renderer.
        worldDuringDraw = static_cast<RENDERER*>(g_Renderer)->GetShaderConstants()->g_matWorld;
    }
    void PostRender() override { g_log->Note("PostRender"); }
    MATRIX4 worldDuringDraw;
};

// The sub-meshes are added in an order that differs from the drawn one. Sorting by draw order
// first and material serial second gives s3 (order 0, a), s2 (order 0, b), s1 (order 1, a).
TEST_F(MESHTEST, CacheOrdersByDrawOrderThenMaterialAndRunsShareACall)
{
    SHADERMASTER* a = Material("a");
    SHADERMASTER* b = Material("b");
    // Equal draw orders are settled by the material's serial, so the order expected below holds
    // only while a has the lower one.
    ASSERT_LT(a->id.serial, b->id.serial);
    RenderMesh mesh;
    ASSERT_TRUE(mesh.Create(VF_NONLIGHTED3D, 64, 32));
    // After the material come first vertex, vertex count, first face, face count, draw order and
    // base vertex. Here s1 has draw order 1, while the two added after it have 0 and so go first.
    const int32_t s1 = mesh.AddSubMesh(a->id, 0, 4, 0, 2, 1, 0);
    const int32_t s2 = mesh.AddSubMesh(b->id, 4, 4, 2, 2, 0, 0);
    const int32_t s3 = mesh.AddSubMesh(a->id, 8, 4, 4, 2, 0, 0);
    mesh.Render();
    ASSERT_EQ(mesh.GetCacheCount(), 3);
    EXPECT_EQ(mesh.GetCachedSubMesh(0), mesh.GetSubMesh(s3));
    EXPECT_EQ(mesh.GetCachedSubMesh(1), mesh.GetSubMesh(s2));
    EXPECT_EQ(mesh.GetCachedSubMesh(2), mesh.GetSubMesh(s1));
    EXPECT_EQ(a->renderCount, 2); // s3 and s1 are not neighbours
    EXPECT_EQ(b->renderCount, 1);
    EXPECT_EQ(Calls({"DrawIndexedPrimitive"}).size(), 3u);
    // Each sub-mesh holds one use of its material, however often it is drawn: s1 and s3 make two.
    EXPECT_EQ(a->GetUseCount(), 2);

    // One material and order: one call draws both; a material drawing a wireframe pass after its
    // colour pass draws the run twice.
    SHADERMASTER* c = Material("c");
    c->SetRenderLines(true);
    RenderMesh pair;
    ASSERT_TRUE(pair.Create(VF_NONLIGHTED3D, 64, 32));
    pair.AddSubMesh(c->id, 0, 4, 0, 2, 3, 0);
    pair.AddSubMesh(c->id, 4, 4, 2, 2, 3, 0);
    g_log->Clear();
    pair.Render();
    // The material is called once for the run, while the device sees four draws: two sub-meshes
    // times two passes.
    EXPECT_EQ(c->renderCount, 1);
    const auto draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 4u);
    // Argument 4 is the start index. The second sub-mesh begins at face 2, so at index 2 * 3 = 6.
    // The sequence 0, 6, 0, 6 shows that the whole run is repeated per pass, not each sub-mesh
    // twice in a row.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(draws[i].args[4], i % 2 == 0 ? 0 : 6) << i; // first, second, first, second
}

// Draw orders 0 to 23 are drawn. A sub-mesh with -1 or 24 is still added to the mesh but never
// gets into the cache, and no message says so.
TEST_F(MESHTEST, DrawOrdersOutsideTheRangeOpacityAndEmptyMeshes)
{
    SHADERMASTER* a = Material("a");
    RenderMesh mesh;
    ASSERT_TRUE(mesh.Create(VF_NONLIGHTED3D, 64, 32));
    mesh.AddSubMesh(a->id, 0, 4, 0, 2, 24, 0);
    mesh.AddSubMesh(a->id, 0, 4, 0, 2, -1, 0);
    const int32_t drawn = mesh.AddSubMesh(a->id, 0, 4, 0, 2, 23, 0);

    mesh.opacity = 0.0f; // no draw, and the cache stays dirty
    mesh.Render();
    // Render gives up on zero opacity before it builds the cache, so the work is still due when
    // the mesh becomes visible again.
    EXPECT_TRUE(mesh.IsCacheDirty());
    EXPECT_EQ(a->renderCount, 0);

    mesh.opacity = 0.5f;
    mesh.Render();
    EXPECT_FALSE(mesh.IsCacheDirty());
    // Only the sub-mesh with order 23 is cached. The slots after it answer null instead of showing
    // the two that were left out.
    EXPECT_EQ(mesh.GetCachedSubMesh(0), mesh.GetSubMesh(drawn));
    EXPECT_EQ(mesh.GetCachedSubMesh(1), nullptr);
    EXPECT_EQ(mesh.GetCachedSubMesh(2), nullptr);
    EXPECT_EQ(Calls({"DrawIndexedPrimitive"}).size(), 1u);
    EXPECT_TRUE(errors.Take().empty());

    RenderMesh empty;
    for (int i = 0; i < 3; ++i)
        empty.Render();
    // The attempt to cache is reported once, by the first Render, and is not repeated by the next
    // two. The check on the count then refuses each of the three draws, which gives four messages
    // in this order.
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RenderMesh::CacheOrderPasses - No meshes to cache",
                                                       "RenderMesh::Render> Too low cache sub meshes:0!",
                                                       "RenderMesh::Render> Too low cache sub meshes:0!",
                                                       "RenderMesh::Render> Too low cache sub meshes:0!"}));
}

// The warning starts at exactly 65000 faces and is only a warning: the sub-mesh is added with its
// full face count in every row. No buffers are needed for adding.
TEST_F(MESHTEST, ManyFacesWarnFrom65000)
{
    SHADERMASTER* a = Material("a");
    RenderMesh mesh;
    const struct {
        int32_t faces;
        std::vector<std::string> reported;
    } rows[] = {{64999, {}}, {65000, {"Watch out add sub subMesh with too many faces:65000"}}, {70000, {"Watch out add sub subMesh with too many faces:70000"}}};
    for (const auto& row : rows) {
        // One mesh serves all rows, so the index grows from row to row and the returned value has
        // to be used for the lookup.
        const int32_t index = mesh.AddSubMesh(a->id, 0, 3, 0, row.faces, 0, 0);
        ASSERT_NE(mesh.GetSubMesh(index), nullptr);
        EXPECT_EQ(mesh.GetSubMesh(index)->faceCount, row.faces);
        EXPECT_EQ(errors.Take(), row.reported) << row.faces;
    }
}

// The arguments are distinct numbers, so a swapped pair would show in the recorded call. The same
// sub-mesh is drawn as a list and as a strip, which changes the primitive type and the start
// index.
TEST_F(MESHTEST, RecordedDrawOfASubMesh)
{
    SHADERMASTER* a = Material("a");
    TEXTUREMASTER* texture = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("displace"));
    renderer.caps[CAP_VERTEXTEXTURE] = 1; // vertex texture fetch
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "strip" : "list");
        RenderMesh mesh;
        ASSERT_TRUE(mesh.Create(VF_NONLIGHTED3D, 100, 50));
        mesh.AddSubMesh(a->id, 2, 30, 5, 7, 0, 40);
        mesh.strip = strip;
        mesh.world.SetRow(3, 1, 2, 3, 1);
        NOTINGCALLBACK hooks;
        mesh.callback = &hooks;
        mesh.vertexTexture = texture;
        // The streams are reset before the log is cleared, so the log holds the binds made by this
        // mesh and nothing that the reset itself may have caused.
        renderer.ResetStreams();
        g_log->Clear();
        mesh.Render();

        auto* vb = static_cast<RenderVertexBufferDx9*>(renderer.GetVertexBuffer(mesh.GetVertexBufferId()));
        auto* ib = static_cast<RenderFaceBufferDx9*>(renderer.GetFaceBuffer(mesh.GetFaceBufferId()));
        ASSERT_TRUE(vb && ib);
        // The start index depends on the layout. In a list face 5 begins at index 5 * 3 = 15,
        // while in a strip each further triangle adds one index, so it begins at 5. The lowest
        // vertex 2 is relative to base vertex 40, and 24 is the stride of the vertex format.
        const std::vector<std::pair<std::string, std::vector<int64_t>>> want = {
            {"SetStreamSource", {0, Pointer(vb->GetDeviceBuffer()), 0, 24}},
            {"SetIndices", {Pointer(ib->GetDeviceBuffer())}},
            {"DrawIndexedPrimitive", {strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 40, 2, 30, strip ? 5 : 15, 7}},
        };
        EXPECT_EQ(Draws(), want);
        // The world matrix is the mesh's while it draws and the identity after.
        EXPECT_EQ(std::memcmp(&hooks.worldDuringDraw, &mesh.world, sizeof(MATRIX4)), 0);
        // A default-made MATRIX4 is the identity. The comparison is bytewise, so the constant has
        // to be exactly that and not merely close.
        const MATRIX4 identity;
        EXPECT_EQ(std::memcmp(&renderer.GetShaderConstants()->g_matWorld, &identity, sizeof(MATRIX4)), 0);
        // Hooks and the vertex texture bracket the draw.
        std::vector<std::string> order;
        for (const std::string& c : g_log->Calls())
            if (c == "PreRender" || c == "PostRender" || c == "SetTexture" || c == "DrawIndexedPrimitive")
                order.push_back(c);
        // The second SetTexture comes before PostRender, so the hook already runs with the vertex
        // texture taken off again.
        EXPECT_EQ(order, (std::vector<std::string>{"PreRender", "SetTexture", "DrawIndexedPrimitive", "SetTexture",
                                                   "PostRender"}));
        const auto stages = Calls({"SetTexture"});
        EXPECT_EQ(stages.front().args[0], D3DVERTEXTEXTURESAMPLER0);
        // The last call sets null on the same sampler, so the texture does not stay bound for
        // whatever is drawn next.
        EXPECT_EQ(stages.back().args, (std::vector<int64_t>{D3DVERTEXTEXTURESAMPLER0, 0}));
    }
}

// Create makes the vertex buffer first and the face buffer second. Filling one table at a time
// makes it fail at each step, and the tables then show what is left behind.
TEST_F(MESHTEST, CreateFailuresReleaseWhatWasMade)
{
    // A full face table: the vertex buffer made first is released again.
    std::vector<SAFEID> faces(5000);
    for (SAFEID& id : faces)
        ASSERT_NE(renderer.CreateFaceBuffer(id), nullptr);
    errors.Take();
    RenderMesh mesh;
    EXPECT_FALSE(mesh.Create(VF_NONLIGHTED3D, 8, 4));
    // Further messages may come before the one from Create, so only the last is compared. The
    // check for an empty list must come first, because back() on an empty vector is undefined.
    const std::vector<std::string> reported = errors.Take();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), "RenderMesh::Create - Could not create face buffer");
    EXPECT_FALSE(mesh.GetVertexBufferId().IsSet());
    // The vertex buffer given back by the failed Create stays in its table with no references.
    // Releasing only lowers the count; removal is left to a collection, and none has run here.
    ASSERT_EQ(renderer.vertexBuffers->Count(), 1);
    const SAFEID made = renderer.vertexBuffers->FirstId();
    EXPECT_EQ(renderer.vertexBuffers->GetObject(made)->GetRefCount(), 0);

    // A full vertex table: nothing is made.
    std::vector<SAFEID> vertices(4999);
    // The released buffer still takes a slot, so 4999 more fill the table: 1 + 4999 = 5000.
    for (SAFEID& id : vertices)
        ASSERT_NE(renderer.CreateVertexBuffer(VF_POS, id), nullptr);
    errors.Take();
    EXPECT_FALSE(mesh.Create(VF_NONLIGHTED3D, 8, 4));
    // The face table is still full too, yet the vertex buffer is the one reported, which shows
    // that it is tried first.
    EXPECT_EQ(errors.Take().back(), "RenderMesh::Create - Could not create vertex buffer");
    EXPECT_FALSE(mesh.GetFaceBufferId().IsSet());
    for (const SAFEID& id : faces)
        renderer.ReleaseFaceBuffer(id);
    for (const SAFEID& id : vertices)
        renderer.ReleaseVertexBuffer(id);
}

TEST_F(MESHTEST, CopiesShareBuffersAndFailWhenOneIsGone)
{
    SHADERMASTER* a = Material("a");
    RenderMesh source;
    ASSERT_TRUE(source.Create(VF_NONLIGHTED3D, 16, 8));
    // The numbers 1 to 6 differ from each other so that a field copied into the wrong place would
    // show. The base vertex is the last argument, hence the 6 expected in the copy.
    source.AddSubMesh(a->id, 1, 2, 3, 4, 5, 6);
    source.strip = true;
    source.bounds.SetMinMax(VECTOR3(-1, -1, -1), VECTOR3(1, 1, 1));
    source.flags |= RENDEROBJECT::kHasBounds;
    std::unique_ptr<RenderMesh> copy(RenderMesh::CreateCopy(&source));
    ASSERT_NE(copy, nullptr);
    // The copy refers to the same buffers by id; no vertex data is duplicated. What is written
    // through one mesh therefore shows in the other.
    EXPECT_EQ(copy->GetVertexBufferId(), source.GetVertexBufferId());
    EXPECT_TRUE(copy->strip);
    EXPECT_TRUE(copy->flags & RENDEROBJECT::kHasBounds);
    ASSERT_NE(copy->GetSubMesh(0), nullptr);
    EXPECT_EQ(copy->GetSubMesh(0)->baseVertex, 6);
    EXPECT_TRUE(copy->IsCacheDirty());
    // Source, its sub-mesh, copy and its sub-mesh hold a reference each.
    RenderVertexBuffer* vertices = renderer.GetVertexBuffer(source.GetVertexBufferId());
    EXPECT_EQ(vertices->GetRefCount(), 4);
    copy.reset();
    // Destroying the copy returns its own reference and that of its sub-mesh: 4 - 2 = 2.
    EXPECT_EQ(vertices->GetRefCount(), 2);

    // Every reference on the face buffer dropped and collected: no copy, nothing kept.
    RenderMesh bare;
    ASSERT_TRUE(bare.Create(VF_NONLIGHTED3D, 16, 8));
    const SAFEID faceId = bare.GetFaceBufferId();
    // The mesh's only reference is dropped behind its back, so it now holds an id whose buffer the
    // collection may remove. The first turn leaves the face table alone, hence the second call.
    renderer.ReleaseFaceBuffer(faceId);
    renderer.CollectUnusedBuffers();
    renderer.CollectUnusedBuffers(); // the face table's turn
    EXPECT_EQ(renderer.GetFaceBuffer(faceId), nullptr);
    RenderVertexBuffer* bareVertices = renderer.GetVertexBuffer(bare.GetVertexBufferId());
    EXPECT_EQ(RenderMesh::CreateCopy(&bare), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RenderMesh::CreateCopy> Could not acquire mesh data buffers!"});
    // The vertex buffer could still be acquired, so a count of 1 shows that the failed copy kept
    // no reference to it.
    EXPECT_EQ(bareVertices->GetRefCount(), 1);
    EXPECT_EQ(bare.GetFaceBufferId(), faceId);
}

// The two mesh classes judge opacity differently: 0.99999 still counts as opaque for RenderMesh
// but not for RenderSimpleMesh.
TEST_F(MESHTEST, OpacityThresholdAndTheQueue)
{
    SHADERMASTER* a = Material("a");
    RenderMesh mesh;
    RenderSimpleMesh simple;
    mesh.opacity = simple.opacity = 0.99999f;
    EXPECT_TRUE(mesh.IsOpaque());
    EXPECT_FALSE(simple.IsOpaque());
    // A blending material makes the mesh not solid.
    SHADERMASTER* glass = Material("glass");
    glass->SetRenderType(SHADERMASTER::RENDERTYPE_TRANSPARENT);
    mesh.opacity = 1.0f;
    mesh.AddSubMesh(a->id, 0, 3, 0, 1, 0, 0);
    EXPECT_TRUE(mesh.IsOpaque());
    mesh.AddSubMesh(glass->id, 0, 3, 0, 1, 0, 0);
    EXPECT_FALSE(mesh.IsOpaque());

    auto* queued = new RenderMesh();
    // The value returned by the queue is stored in the mesh. Together with the queued flag and
    // releaseOnDestroy it lets the destructor take the mesh out of the queue, which would
    // otherwise keep a pointer to freed memory.
    queued->SetZSort(renderer.AddToRenderQueue(7, queued));
    queued->flags |= RENDEROBJECT::kQueued;
    queued->releaseOnDestroy = true;
    ASSERT_EQ(renderer.GetQueuedCount(), 1);
    delete queued;
    EXPECT_EQ(renderer.GetQueuedCount(), 0);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MESHTEST, SimpleMeshDrawsAllFacesWithItsMaterial)
{
    SHADERMASTER* a = Material("a");
    SAFEID v, f;
    renderer.CreateVertexBuffer(VF_LIGHTED3D, v)->SetSize(12);
    renderer.CreateFaceBuffer(f)->SetSize(5);
    {
        // The inner scope ends the mesh's life before the counts are read again, so the lines
        // after it see what its destructor gave back.
        RenderSimpleMesh simple;
        simple.SetBuffers(f, v, a->id);
        EXPECT_EQ(simple.GetVertexCount(), 12);
        EXPECT_EQ(simple.GetFaceCount(), 5);
        EXPECT_EQ(simple.GetVertexFormat(), VF_LIGHTED3D);
        EXPECT_TRUE(simple.solid);
        g_log->Clear();
        simple.Render();
        const auto draws = Calls({"DrawIndexedPrimitive"});
        ASSERT_EQ(draws.size(), 1u);
        // With no sub-meshes the draw covers the buffers completely: base and lowest vertex 0, all
        // 12 vertices, start index 0 and all 5 faces.
        EXPECT_EQ(draws[0].args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 0, 12, 0, 5}));
        // One reference belongs to the test, from creating the buffer, and one to the mesh.
        EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 2);
        EXPECT_EQ(a->GetUseCount(), 1);
    }
    EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 1);
    EXPECT_EQ(a->GetUseCount(), 0);
    renderer.ReleaseVertexBuffer(v);
    renderer.ReleaseFaceBuffer(f);
}

// Buffers that do not resolve stop SetBuffers early; the mesh still gives back exactly what it
// took, so another holder's material use and buffer references survive it. A second SetBuffers
// gives the first one's references back.
TEST_F(MESHTEST, SimpleMeshGivesBackOnlyWhatItTook)
{
    SHADERMASTER* a = Material("a");
    SAFEID v, f;
    renderer.CreateVertexBuffer(VF_LIGHTED3D, v)->SetSize(12);
    renderer.CreateFaceBuffer(f)->SetSize(5);
    // This extra use makes the count start at 1. If the mesh gave back more than it took, the
    // count would fall below 1 and show it.
    ASSERT_EQ(SHADERMASTER::AcquireById(a->id), a); // another holder's use
    const struct {
        bool vertex, face;
    } rows[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.vertex) + " " + std::to_string(row.face));
        {
            RenderSimpleMesh simple;
            simple.SetBuffers(row.face ? f : SAFEID(), row.vertex ? v : SAFEID(), a->id);
            // The material's use is taken in all four rows, even with both buffers missing, so it
            // does not depend on whether the buffers resolve.
            EXPECT_EQ(a->GetUseCount(), 2);
            EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), row.vertex ? 2 : 1);
            // The vertex buffer is resolved first. When it is missing the face buffer is not
            // touched, even if its id is good, so row {false, true} leaves the face count at 1.
            EXPECT_EQ(renderer.GetFaceBuffer(f)->GetRefCount(), row.vertex && row.face ? 2 : 1);
        }
        EXPECT_EQ(a->GetUseCount(), 1);
        EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 1);
        EXPECT_EQ(renderer.GetFaceBuffer(f)->GetRefCount(), 1);
    }
    {
        RenderSimpleMesh simple;
        simple.SetBuffers(f, v, a->id);
        simple.SetBuffers(f, v, a->id);
        // The second call returns the first one's references: the counts stay at 2 (the test's and
        // the mesh's) instead of rising to 3.
        EXPECT_EQ(a->GetUseCount(), 2);
        EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 2);
        EXPECT_EQ(renderer.GetFaceBuffer(f)->GetRefCount(), 2);
    }
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(renderer.GetVertexBuffer(v)->GetRefCount(), 1);
    EXPECT_EQ(renderer.GetFaceBuffer(f)->GetRefCount(), 1);
    SHADERMASTER::ReleaseById(a->id);
    renderer.ReleaseVertexBuffer(v);
    renderer.ReleaseFaceBuffer(f);
}

// Changing the material must move one use from a to b and rebuild the cache, since the sort
// depends on the material. The sub-mesh still remembers in firstMaterial which material it was
// added with.
TEST_F(MESHTEST, SetShaderMovesASubMeshToAnotherMaterial)
{
    SHADERMASTER* a = Material("a");
    SHADERMASTER* b = Material("b");
    RenderMesh mesh;
    ASSERT_TRUE(mesh.Create(VF_NONLIGHTED3D, 16, 8));
    const int32_t first = mesh.AddSubMesh(a->id, 0, 4, 0, 2, 0, 0);
    mesh.AddSubMesh(a->id, 4, 4, 2, 2, 0, 0);
    mesh.Render();
    EXPECT_EQ(a->renderCount, 1);
    ASSERT_TRUE(mesh.SetShader(first, b->id));
    EXPECT_TRUE(mesh.IsCacheDirty());
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(b->GetUseCount(), 1);
    EXPECT_EQ(mesh.GetSubMesh(first)->firstMaterial, a->id);
    mesh.Render();
    // Before the change both sub-meshes shared one call of a. Now each material gets a call of its
    // own, so a goes from 1 to 2 and b from 0 to 1.
    EXPECT_EQ(a->renderCount, 2);
    EXPECT_EQ(b->renderCount, 1);
    EXPECT_EQ(mesh.GetCachedSubMesh(0), mesh.GetSubMesh(1)); // a's serial is lower
    EXPECT_FALSE(mesh.SetShader(7, a->id));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RenderMesh::SetShader - SubMesh not found"});
}

TEST_F(MESHTEST, LocksOfMissingBuffersAreReported)
{
    RenderMesh mesh; // no buffers
    const struct {
        std::function<bool()> call;
        const char* message;
    } rows[] = {
        {[&] { return mesh.LockVertexBuffer(0) == nullptr; }, "RenderMesh::LockVertexBuffer - Could not find vertex buffer"},
        {[&] { return mesh.LockFaceBuffer(0) == nullptr; }, "RenderMesh::LockFaceBuffer - Could not lock face buffer"},
        {[&] { mesh.UnLockVertexBuffer(); return true; }, "RenderMesh::UnLockVertexBuffer - Could not find vertex buffer"},
        {[&] { mesh.UnLockFaceBuffer(); return true; }, "RenderMesh::UnLockFaceBuffer - Could not find vertex buffer"},
    };
    // Each row must cause exactly one message. The unlocks return nothing, so their lambdas answer
    // true and only the message is tested.
    for (const auto& row : rows) {
        EXPECT_TRUE(row.call()) << row.message;
        EXPECT_EQ(errors.Take(), std::vector<std::string>{row.message});
    }
    // With buffers: a lock gives the device memory of the whole buffer.
    ASSERT_TRUE(mesh.Create(VF_POS, 4, 2));
    auto* v = static_cast<float*>(mesh.LockVertexBuffer(0));
    ASSERT_NE(v, nullptr);
    // A vertex here is three floats, so four of them take 4 * 3 = 12 and the last index is 11.
    v[11] = 7.0f; // the last float of the fourth vertex
    mesh.UnLockVertexBuffer();
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MESHTEST, SetBoundsTransformsTheBoxAndMarksIt)
{
    RenderMesh mesh;
    BOUNDSBOX box;
    box.SetMinMax(VECTOR3(-1, -2, -3), VECTOR3(1, 2, 3));
    MATRIX4 m;
    m.SetRow(3, 10, 20, 30, 1);
    mesh.SetBounds(box, m);
    EXPECT_TRUE(mesh.flags & RENDEROBJECT::kHasBounds);
    // The box moved by the matrix is marked as no longer axis-aligned and its minimum and maximum
    // as out of date. They must not be read until Update has worked them out.
    EXPECT_EQ(mesh.bounds.axisAligned, 0);
    EXPECT_EQ(mesh.bounds.valid, 0);
    mesh.bounds.Update();
    // The matrix only moves the box by (10, 20, 30), so the corners become 10 - 1, 20 - 2, 30 - 3
    // and 10 + 1, 20 + 2, 30 + 3.
    EXPECT_EQ(mesh.bounds.min, VECTOR3(9, 18, 27));
    EXPECT_EQ(mesh.bounds.max, VECTOR3(11, 22, 33));
}

} // namespace
