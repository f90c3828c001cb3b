// Buffer tables across threads: a refused creation leaves its table's lock free.
#include "Dx9StateFixture.h"

#include "render/formats/VertexFormat.h"

#include <thread>

using namespace vossik;
using namespace dx9test;

namespace {

TEST_F(DX9STATETEST, FullVertexTableLeavesTheLocksFreeForOtherThreads)
{
    std::vector<RenderDataBuffer*> all;
    for (int i = 0; i < 5000; ++i) {
        SAFEID id;
        RenderVertexBuffer* b = renderer.CreateVertexBuffer(VF_POS, id);
        ASSERT_NE(b, nullptr);
        all.push_back(b);
    }
    SAFEID refused;
    EXPECT_EQ(renderer.CreateVertexBuffer(VF_POS, refused), nullptr);
    EXPECT_EQ(errors.Take().size(), 2u);

    // A loader thread makes a face buffer, then a vertex buffer once one was released.
    RenderDataBuffer* faces = nullptr;
    std::thread([&] {
        SAFEID id;
        faces = renderer.CreateFaceBuffer(id);
    }).join();
    ASSERT_NE(faces, nullptr);
    all.push_back(faces);
    renderer.ReleaseVertexBuffer(all.front()->GetId());
    all.erase(all.begin());
    for (int i = 0; i < 3; ++i) // the vertex table's turn frees the slot
        renderer.CollectUnusedBuffers();
    RenderDataBuffer* vertices = nullptr;
    std::thread([&] {
        SAFEID id;
        vertices = renderer.CreateVertexBuffer(VF_POS, id);
    }).join();
    ASSERT_NE(vertices, nullptr);
    all.push_back(vertices);
    for (RenderDataBuffer* b : all)
        if (b->GetId().type == SAFEID_VERTEXBUFFER)
            renderer.ReleaseVertexBuffer(b->GetId());
        else
            renderer.ReleaseFaceBuffer(b->GetId());
    for (int i = 0; i < 3; ++i)
        renderer.CollectUnusedBuffers();
    EXPECT_EQ(renderer.vertexBuffers->Count(), 0);
    EXPECT_EQ(renderer.faceBuffers->Count(), 0);
}

} // namespace
