// Static mesh batches: how many copies fit, the copies' vertices and faces, instances joining and
// leaving, runs of skin matrices per draw, culling, and the lights chosen per placement.
#include "RvmTestFixture.h"

#include "Scene/Camera.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"

#include "platform/Assert.h"

#include <cstring>
#include <functional>

namespace rvmtest {
namespace {

// The count is the smallest of 32, 64000 / vertices and 64000 / (3 * faces), rounded down. 4000
// vertices give 16, while 1000 faces would allow 21. 21333 faces make 63999 indices and fit once;
// 21334 make 64002 and do not fit. A mesh without vertices gives 0 and no division by zero.
TEST(RVMBATCHCOUNT, CopiesFitTheBufferLimits)
{
    const struct {
        uint32_t vertices, faces, copies;
    } rows[] = {
        {100, 100, 32}, {4000, 1000, 16}, {40000, 100, 1}, {64001, 1, 0}, {10, 21334, 0}, {10, 21333, 1}, {0, 5, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RVMBatch::CopyCount(row.vertices, row.faces), row.copies) << row.vertices << " " << row.faces;
}

class RVMBATCHTEST : public RVMTEST {
protected:
    // A ONEPASS template of the fixture with one copy acquired (which loads it).
    RenderVertexModelMASTER* Batched(const std::string& fixture)
    {
        Install(fixture);
        RenderVertexModelMASTER* t = Template(fixture);
        // Set before AcquireCopy, because the load that it triggers is where the batch is built or
        // left out.
        t->SetBatchTechnique(RenderVertexModelMASTER::BATCH_ONEPASS);
        t->SetFileName(LITESTRING((fixture + ".rvm").c_str()));
        first = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
        return t;
    }
    // Brings a copy to the state where it can be drawn. The Step comes last: it is there that an
    // active copy joins its batch or queues its own mesh, using the position set just before. Pass
    // the copy from Batched as c to use it instead of acquiring another.
    RenderVertexModelRESOURCE* Placed(RenderVertexModelMASTER* t, const VECTOR3& at, RenderVertexModelRESOURCE* c = nullptr)
    {
        if (!c)
            c = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
        c->IsReady();
        c->SetPosition(at);
        c->SetActive(true);
        c->Step();
        return c;
    }
    // The copy acquired by Batched. It is neither active nor stepped until a test hands it to
    // Placed, so the batch's node list starts empty.
    RenderVertexModelRESOURCE* first = nullptr;
};

TEST_F(RVMBATCHTEST, CopiesAreWhiteBoundToTheirMatrixWithFacesMoved)
{
    RenderVertexModelMASTER* t = Batched("quad_le");
    RVMBatch* batch = t->GetBatch();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->GetCopyCount(), 32u); // min(64000 / 4, 64000 / 6) capped
    const uint32_t V = batch->GetVertexCount();
    ASSERT_EQ(V, 4u);
    const uint32_t stride = GetVertexFormatStride(VF_COLORLIGHTED3DTGSKIN);
    // The template's own vertices have a different layout from the batch's, so each side is walked
    // with its own stride.
    const uint32_t from = GetVertexFormatStride(t->GetTargetFormat());
    const std::string source = VertexBytes(t);
    RenderVertexBuffer* vb = renderer.GetVertexBuffer(batch->GetVertexBufferId());
    ASSERT_NE(vb, nullptr);
    ASSERT_EQ(vb->GetCount(), 32u * V);
    const std::string out = BufferBytes(vb, size_t(vb->GetCount()) * stride);
    // The first two copies and the last one: enough to show the step between copies and the end of
    // the buffer. Vertex 2 of copy 31 is vertex 31 * 4 + 2 = 126.
    for (uint32_t k : {0u, 1u, 31u})
        for (uint32_t v = 0; v < V; ++v) {
            const char* d = out.data() + size_t(k * V + v) * stride;
            // Three floats of position, then four weights and four matrix indices: 44 bytes, after
            // which the normal starts.
            float f[11];
            std::memcpy(f, d, sizeof f);
            uint32_t colour;
            std::memcpy(&colour, d + 72, 4);
            EXPECT_EQ(std::memcmp(d, source.data() + size_t(v) * from, 12), 0) << "position " << k << " " << v;
            // The normal sits at byte 12 in the source and at byte 44 in the batch, pushed back by
            // the eight skinning floats.
            EXPECT_EQ(std::memcmp(d + 44, source.data() + size_t(v) * from + 12, 12), 0) << "normal";
            EXPECT_EQ(colour, 0xFFFFFFFFu);
            // Full weight on the first index, which is the copy's number, so copy k follows matrix
            // k alone.
            EXPECT_EQ(std::vector<float>(f + 3, f + 11), (std::vector<float>{1, 0, 0, 0, float(k), 0, 0, 0}));
        }
    // Part p holds face p of the file (0 1 2 and 2 1 3), copy k's indices moved by 4k.
    const uint16_t fileFaces[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (size_t p = 0; p < 2; ++p) {
        const RVMBatch::PART& part = batch->GetParts()[p];
        RenderFaceBuffer* fb = renderer.GetFaceBuffer(part.faces);
        ASSERT_NE(fb, nullptr);
        ASSERT_EQ(fb->GetCount(), 32u);
        const std::string faces = BufferBytes(fb, 32 * 6);
        for (uint32_t k = 0; k < 32; ++k) {
            uint16_t f[3];
            std::memcpy(f, faces.data() + k * 6, 6);
            // For copy 31 the second face 2 1 3 becomes 126 125 127. The winding stays as in the
            // file.
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(f[j], fileFaces[p][j] + 4 * k) << p << " " << k;
        }
    }
}

// Two ways to end up without a batch: a strip mesh, although ONEPASS is asked for, and a template
// on which no technique is set.
TEST_F(RVMBATCHTEST, StripMeshesAndPlainTemplatesBuildNoBatch)
{
    EXPECT_EQ(Batched("strip10")->GetBatch(), nullptr);
    ASSERT_NE(first, nullptr);
    Placed(first->Template(), VECTOR3(0, 0, 5), first);
    EXPECT_TRUE(first->GetMeshCopy()->flags & RENDEROBJECT::kQueued) << "drawn through its own copy";
    Install("quad_be");
    RenderVertexModelMASTER* plain = Template("quad_be");
    plain->SetFileName(LITESTRING("quad_be.rvm"));
    ASSERT_NE(plain->AcquireCopy(), nullptr);
    EXPECT_EQ(plain->GetBatch(), nullptr);
}

// A copy is drawn either by the batch or by its own mesh. Step makes the choice again from the
// current opacity, so each change of opacity here is followed by a Step before the lists are
// checked.
TEST_F(RVMBATCHTEST, WholeOpacityJoinsTheBatchAndFadingCopiesDrawThemselves)
{
    RenderVertexModelMASTER* t = Batched("quad_le");
    RVMBatch* batch = t->GetBatch();
    ASSERT_NE(batch, nullptr);
    RenderVertexModelRESOURCE* c = Placed(t, VECTOR3(0, 0, 5), first);
    EXPECT_EQ(batch->FirstNode() != nullptr, true);
    EXPECT_TRUE(batch->flags & RENDEROBJECT::kQueued);
    EXPECT_FALSE(c->GetMeshCopy()->flags & RENDEROBJECT::kQueued);
    // Only just below 1: the batch takes nothing but full opacity, with no tolerance.
    c->SetOpacity(0.99999f);
    c->Step();
    EXPECT_EQ(batch->FirstNode(), nullptr);
    EXPECT_FALSE(batch->flags & RENDEROBJECT::kQueued) << "the last node leaves: so does the batch";
    EXPECT_TRUE(c->GetMeshCopy()->flags & RENDEROBJECT::kQueued);
    c->SetOpacity(1.0f);
    c->Step();
    EXPECT_NE(batch->FirstNode(), nullptr);
    // Leaving on deactivation happens at once, without waiting for a Step.
    c->SetActive(false);
    EXPECT_EQ(batch->FirstNode(), nullptr);
}

// The node list's check: each break made by hand is named and the list is whole again once it is
// mended; a registration over a broken list stops the test build.
TEST_F(RVMBATCHTEST, ValidateFindsABrokenNodeList)
{
    RVMBatch* batch = Batched("quad_le")->GetBatch();
    ASSERT_NE(batch, nullptr);
    // Bare nodes on the stack, linked by hand without copies behind them. They must be
    // unregistered before the function ends, or the batch would keep pointers to dead nodes.
    RVMBATCHNODE a, b, c, d;
    for (RVMBATCHNODE* n : {&a, &b, &c})
        batch->Register(n);
    const char* why = nullptr;
    ASSERT_TRUE(batch->Validate(&why)) << why;
    ASSERT_EQ(batch->FirstNode(), &c); // each joins the front
    ASSERT_TRUE(c.next == &b && b.next == &a);
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    // In the list c, b, a the front node must have no prev and each other node's prev must name
    // the node before it. The last case must be named a circle, even though a.prev still points to
    // b and so disagrees with the self link.
    const CASE cases[] = {
        {"a node's links disagree", [&] { a.prev = &c; }, [&] { a.prev = &b; }},
        {"a node's links disagree", [&] { c.prev = &a; }, [&] { c.prev = nullptr; }},
        {"a listed node is not marked registered", [&] { b.registered = false; }, [&] { b.registered = true; }},
        {"the nodes run in a circle", [&] { a.next = &a; }, [&] { a.next = nullptr; }},
    };
    // Each break is mended before the next, so a case sees only its own fault.
    for (const CASE& k : cases) {
        k.breakIt();
        EXPECT_FALSE(batch->Validate(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        k.mend();
        EXPECT_TRUE(batch->Validate(&why)) << why;
    }
    // Without asserts Register does not stop, so there is no death to expect. The statement runs
    // in a child process: d does not join the list here, and b's mark has to be put back by hand
    // for the Unregister calls.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        b.registered = false;
        EXPECT_DEATH(batch->Register(&d), "a batch's node list is broken");
        b.registered = true;
    }
    for (RVMBATCHNODE* n : {&a, &b, &c})
        batch->Unregister(n);
    EXPECT_EQ(batch->FirstNode(), nullptr);
    EXPECT_TRUE(batch->Validate(&why)) << why;
}

// The batch holds 32 copies, but a draw takes at most 31 instances. Seventy visible ones make runs
// of 31, 31 and 8, repeated for each of the two parts.
TEST_F(RVMBATCHTEST, VisibleInstancesDrawInRunsOfNMinusOne)
{
    RenderVertexModelMASTER* t = Batched("quad_le");
    RVMBatch* batch = t->GetBatch();
    ASSERT_NE(batch, nullptr);
    std::vector<RenderVertexModelRESOURCE*> copies{Placed(t, VECTOR3(0, 0, 10), first)};
    for (int i = 1; i < 70; ++i)
        copies.push_back(Placed(t, VECTOR3(0, 0, 10.0f + float(i))));
    // Placed last and so first in the newest-first list: skipping it must not leave a gap in the
    // first run.
    Placed(t, VECTOR3(0, 0, -100)); // behind the camera: adds nothing
    CAMERA* camera = renderer.GetMainCamera();
    // Culling needs matrices that match the camera's present state, so they are updated before the
    // batch renders.
    camera->UpdateMatrices(true);
    renderer.SetCurrentRenderCamera(camera);
    g_log->Clear();
    batch->Render();
    const auto draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 6u) << "two parts, three draws each";
    const int64_t runs[3] = {31, 31, 8};
    for (size_t i = 0; i < 6; ++i) {
        // The draws go part by part, hence i % 3. Each instance brings four vertices and one face
        // per part: 124 and 31 in a full run, 32 and 8 in the last.
        EXPECT_EQ(draws[i].args[3], runs[i % 3] * 4) << "vertices of draw " << i;
        EXPECT_EQ(draws[i].args[5], runs[i % 3]) << "faces of draw " << i;
    }
    EXPECT_EQ(renderer.GetSkinMatrixCount(), 0);
    // The last run holds the first registered: the list is newest first.
    const MATRIX4* skins = renderer.GetShaderConstants()->g_skinMatrix;
    // After 62 newer instances the last run holds copies 7 down to 0, so slot 0 has copy 7's
    // matrix and slot 7 that of copy 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::memcmp(skins[i].m, copies[size_t(7 - i)]->GetWorldMatrix().m, 64), 0) << i;
}

TEST_F(RVMBATCHTEST, EachPlacementGetsItsOwnLights)
{
    RenderVertexModelMASTER* t = Batched("quad_le");
    RVMBatch* batch = t->GetBatch();
    ASSERT_NE(batch, nullptr);
    RenderVertexModelRESOURCE* near = Placed(t, VECTOR3(0, 0, 5), first);
    RenderVertexModelRESOURCE* far = Placed(t, VECTOR3(0, 0, 500));
    LIGHTMASTER lamp("lamp", nullptr);
    lamp.SetType(LIGHTMASTER::POINT);
    LIGHTRESOURCE light(&lamp);
    // The box reaches 20 units from the origin: the placement at z 5 lies in it, the one at z 500
    // far outside.
    light.lightVolume.SetFromMinMax(VECTOR3(-20, -20, -20), VECTOR3(20, 20, 20));
    LIGHTMANAGER& lights = renderer.Lights();
    // The light is put into the frame's list by hand. The count goes back to 0 straight after the
    // collection, because the light lives on this function's stack and the manager outlives it.
    lights.frameLights[0] = &light;
    lights.frameLightCount = 1;
    EXPECT_TRUE(batch->CollectLights());
    lights.frameLightCount = 0;
    uint32_t nearBits = 0, farBits = 0;
    // The far copy was placed last and is therefore the first node; the other node is the near
    // one.
    for (const RVMBATCHNODE* n = batch->FirstNode(); n; n = n->next)
        (n == batch->FirstNode() ? farBits : nearBits) = n->lightBits;
    // Bit 0 stands for the light in slot 0 of the frame's list.
    EXPECT_EQ(nearBits, 1u);
    EXPECT_EQ(farBits, 0u);
    EXPECT_EQ(batch->lightBits, 0u) << "the batch's own fields are cleared";
    EXPECT_FALSE(batch->flags & RENDEROBJECT::kHasBounds);
    (void)near;
    (void)far;
}

} // namespace
} // namespace rvmtest
