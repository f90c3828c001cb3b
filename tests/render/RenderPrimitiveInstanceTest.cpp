// Render-primitive instances: the first one builds the template's mesh with its material, each
// draws a queued copy placed by its transform, and the last one gone frees mesh and material.
#include "RvmTestFixture.h"

#include "render/meshes/RenderMesh.h"
#include "render/meshes/RenderPrimitive.h"

#include <algorithm>

using namespace vossik;
using namespace rvmtest;

namespace {

class PRIMITIVEINSTANCETEST : public RVMTEST {
protected:
    void SetUp() override
    {
        RVMTEST::SetUp();
        primitives = new RENDERPRIMITIVEMANAGER();
        registry->AddManager(primitives, "RENDERPRIMITIVE", 0x02);
    }
    RENDERPRIMITIVEMANAGER* primitives = nullptr; // owned by the registry
};

TEST_F(PRIMITIVEINSTANCETEST, FirstInstanceBuildsLastOneFrees)
{
    SHADERMASTER* material = Material("default");
    auto* t = static_cast<RENDERPRIMITIVEMASTER*>(primitives->CreateAndAddMaster("floor"));
    t->SetResolution(VECTOR3(2, 1, 2));
    const int32_t uses = material->GetUseCount();
    auto* copy = dynamic_cast<RENDERPRIMITIVERESOURCE*>(t->AcquireCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(t->loadState.load(), kMasterLoaded);
    ASSERT_NE(t->GetMesh(), nullptr);
    EXPECT_EQ(t->GetMaterial(), material->id);
    EXPECT_GT(material->GetUseCount(), uses); // the template's, and its mesh's while it lives
    EXPECT_EQ(t->GetBoundingBoxMax().x, 1.0f);

    // The copy: its own mesh on the template's buffers, queued while active.
    ASSERT_TRUE(copy->IsReady());
    RenderMesh* mesh = copy->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, t->GetMesh());
    EXPECT_EQ(mesh->GetVertexBufferId(), t->GetMesh()->GetVertexBufferId());
    const int32_t queued = renderer.GetQueuedCount();
    copy->SetActive(true);
    EXPECT_TRUE(mesh->flags & RENDEROBJECT::kQueued);
    EXPECT_EQ(renderer.GetQueuedCount(), queued + 1);

    // A step places it: scale, then position (no rotation), with opacity and passes.
    t->SetRenderPassesFlags(6);
    copy->SetScale(VECTOR3(2, 3, 4));
    copy->SetPosition(VECTOR3(5, 6, 7));
    copy->SetOpacity(0.5f);
    copy->Step();
    const float want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(mesh->world.m[k], want[k]) << k;
    EXPECT_EQ(mesh->opacity, 0.5f);
    EXPECT_EQ(mesh->renderMask, 6u);
    // The template's box (x from -1 to 1, z from -1 to 1) scaled and moved.
    float lowX = 1e9f, highX = -1e9f, highZ = -1e9f;
    for (const VECTOR3& c : mesh->bounds.corners) {
        lowX = std::min(lowX, c.x);
        highX = std::max(highX, c.x);
        highZ = std::max(highZ, c.z);
    }
    EXPECT_EQ(lowX, 3.0f);
    EXPECT_EQ(highX, 7.0f);
    EXPECT_EQ(highZ, 11.0f);

    copy->SetActive(false);
    EXPECT_FALSE(mesh->flags & RENDEROBJECT::kQueued);
    EXPECT_EQ(renderer.GetQueuedCount(), queued);
    copy->Release();
    t->DestroyCopies(true);
    EXPECT_EQ(t->copiesCreated, 0);
    EXPECT_EQ(t->GetMesh(), nullptr);
    EXPECT_EQ(t->loadState.load(), 0);
    EXPECT_EQ(material->GetUseCount(), uses);
}

} // namespace
