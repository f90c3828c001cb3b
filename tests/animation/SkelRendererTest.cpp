// The renderer interface: selection, strides, texture sets, the interleaved layouts, material
// defaults, and copies of internal data against on-the-fly skinning.
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/model/SkelSubmesh.h"

#include "SkelInstanceBuilder.h"
#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// None of the values the rigs produce equals this, so a float that still holds it was not written
// by the getter under test.
constexpr float kGuard = -777.0f;

// Submesh 0: three skinned vertices with `setCount` texture sets, tangents on for set 0;
// submesh 1: the same with a spring (internal data).
SkelCoreSubmesh* MakeDrawSubmesh(int setCount, bool spring)
{
    // A spring count of one is the only difference between the two kinds; it is what makes
    // HasInternalData() true on the model's submesh.
    SkelCoreSubmesh* core = MakeCoreSubmesh(3, setCount, 1, spring ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        core->GetVectorVertex()[i].position = {float(i), 1, 0};
        core->GetVectorVertex()[i].normal = {0, 1, 0};
        // A single influence of full weight on bone 0 keeps the expected result simple: the
        // skinned vertex is the bone transform applied to the position, with no blending.
        core->GetVectorVertex()[i].vectorInfluence = {{0, 1.0f}};
        // Each set shifts u by its own index, so the sets can be told apart: vertex 1 has u 0.25
        // in set 0 and 1.25 in set 1. Quarters are exact in float, which lets the tests compare
        // with EXPECT_EQ.
        for (int s = 0; s < setCount; ++s)
            core->GetVectorVectorTextureCoordinate()[s][i] = {float(i) / 4 + float(s), 0.5f};
    }
    core->GetVectorFace()[0] = {{0, 1, 2}};
    if (setCount > 0) {
        core->EnableTangents(0, true);
        for (int i = 0; i < 3; ++i)
            core->SetTangentSpace(i, 0, {0, 0, 1}, -1.0f);
    }
    return core;
}

// The model is built from the core and so is declared after it: members are destroyed in reverse
// order, and the model goes first. The renderer pointer is borrowed from the model and must not
// outlive it.
struct DrawRig {
    InstanceCore core{{{-1, {1, 2, 3}, {}}}};
    std::unique_ptr<SkelModel> model;
    SkelRenderer* renderer = nullptr;

    explicit DrawRig(int setCount = 1)
    {
        // Meshes are added before MakeModel, which returns a model with them already attached. The
        // tests rely on the order here: submesh 0 is skinned, submesh 1 has internal data.
        core.AddMesh({MakeDrawSubmesh(setCount, false), MakeDrawSubmesh(setCount, true)});
        model = MakeModel(core.core.get());
        if (setCount > 0) // fills the own tangent list of the submesh with internal data
            model->GetMesh(0)->GetSubmesh(1)->EnableTangents(0, true);
        renderer = model->GetRenderer();
    }
};
} // namespace

TEST(SkelRenderer, SelectionAndCounts)
{
    // With no mesh there is nothing to select, so BeginRendering fails instead of starting with an
    // empty selection.
    InstanceCore empty;
    SkelModel bare(empty.core.get());
    // Overwrites the last error first, so that the check below can't pass on one left over from an
    // earlier call.
    SkelError::SetLastError(0, "none", 1);
    EXPECT_FALSE(bare.GetRenderer()->BeginRendering());
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "renderer");

    DrawRig rig;
    SkelRenderer& r = *rig.renderer;
    ASSERT_TRUE(r.BeginRendering());
    EXPECT_EQ(r.GetMeshCount(), 1);
    EXPECT_EQ(r.GetSubmeshCount(0), 2);
    EXPECT_EQ(r.GetSubmeshCount(1), 0);
    // No SelectMeshSubmesh call has been made yet: BeginRendering makes a selection itself, and
    // these counts and the faces are read from it.
    EXPECT_EQ(r.GetVertexCount(), 3);
    EXPECT_EQ(r.GetFaceCount(), 1);
    uint16_t faces[3];
    EXPECT_EQ(r.GetFaces(faces), 1);
    EXPECT_EQ(faces[2], 2);
    // The two bad ids are reported from different places: an unknown mesh by the renderer, an
    // unknown submesh by the mesh. Both ids are one past the last valid one.
    EXPECT_FALSE(r.SelectMeshSubmesh(1, 0));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "renderer");
    EXPECT_FALSE(r.SelectMeshSubmesh(0, 2));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "mesh");
    EXPECT_TRUE(r.SelectMeshSubmesh(0, 1));
    r.EndRendering();
    EXPECT_EQ(r.GetSelectedSubmesh(), nullptr);
}

// Detaching the mesh that holds the selection ends it, so no read reaches the freed submesh;
// detaching another mesh keeps it.
TEST(SkelRenderer, DetachEndsASelectionInsideTheMesh)
{
    InstanceCore core{{{-1, {1, 2, 3}, {}}}};
    core.AddMesh({MakeDrawSubmesh(1, false)});
    core.AddMesh({MakeDrawSubmesh(1, false), MakeDrawSubmesh(1, true)});
    auto model = MakeModel(core.core.get());
    SkelRenderer& r = *model->GetRenderer();

    ASSERT_TRUE(r.SelectMeshSubmesh(0, 0));
    SkelSubmesh* kept = r.GetSelectedSubmesh();
    ASSERT_TRUE(model->DetachMesh(1));
    EXPECT_EQ(r.GetSelectedSubmesh(), kept);
    EXPECT_EQ(r.GetVertexCount(), 3);

    // The mesh has to be attached again before a submesh of it can be selected.
    ASSERT_TRUE(model->AttachMesh(1));
    ASSERT_TRUE(r.SelectMeshSubmesh(1, 1));
    ASSERT_TRUE(model->DetachMesh(1));
    EXPECT_EQ(r.GetSelectedSubmesh(), nullptr);
    EXPECT_EQ(r.GetVertexCount(), 0);
    // Room for all three positions, so even a getter that still wrote them would stay inside the
    // buffer and show up as a changed guard.
    float buffer[9] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
    EXPECT_EQ(r.GetVertices(buffer), 0);
    EXPECT_EQ(buffer[0], kGuard);
}

TEST(SkelRenderer, StrideZeroWritesPacked)
{
    DrawRig rig;
    SkelRenderer& r = *rig.renderer;
    ASSERT_TRUE(r.BeginRendering());
    struct Case {
        const char* name;
        // Tangents take four floats, the vector and then its cross factor; this width sets the
        // expected packed spacing and the place of the first gap float.
        int floatsPerVertex;
        std::function<int(float*, int)> get;
    };
    const Case cases[] = {
        {"positions", 3, [&](float* b, int s) { return r.GetVertices(b, s); }},
        {"normals", 3, [&](float* b, int s) { return r.GetNormals(b, s); }},
        {"tangents", 4, [&](float* b, int s) { return r.GetTangentSpaces(0, b, s); }},
        {"texture coordinates", 2, [&](float* b, int s) { return r.GetTextureCoordinates(0, b, s); }},
    };
    for (int submesh = 0; submesh < 2; ++submesh) {
        ASSERT_TRUE(r.SelectMeshSubmesh(0, submesh));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (submesh ? " (internal data)" : ""));
            // Four spare floats follow the packed data, so a write past the end lands in the
            // vector.
            std::vector<float> packed(3 * c.floatsPerVertex + 4, kGuard);
            std::vector<float> wide(3 * 16, kGuard);
            ASSERT_EQ(c.get(packed.data(), 0), 3);
            // Strides are in bytes: 64 is 16 floats, so vertex i starts at wide[16 * i]. The wide
            // result serves as the reference for the packed one.
            ASSERT_EQ(c.get(wide.data(), 64), 3);
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < c.floatsPerVertex; ++k)
                    EXPECT_EQ(packed[i * c.floatsPerVertex + k], wide[16 * i + k]);
                // The float right after each vertex's data must be left alone; for positions these
                // are wide[3], wide[19] and wide[35].
                EXPECT_EQ(wide[16 * i + c.floatsPerVertex], kGuard);
            }
            EXPECT_EQ(packed[3 * c.floatsPerVertex], kGuard);
        }
    }
    SkelError::SetLastError(0, "none", 1);
    std::vector<float> out(16, kGuard);
    // The rig has one texture set, so id 1 is the first invalid one. The getters answer -1, which
    // differs from the 0 they give without a selection.
    EXPECT_EQ(r.GetTextureCoordinates(1, out.data()), -1);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "renderer");
    EXPECT_EQ(r.GetTangentSpaces(1, out.data()), -1);
    EXPECT_EQ(out[0], kGuard);
}

TEST(SkelRenderer, InterleavedLayouts)
{
    for (int submesh = 0; submesh < 2; ++submesh) {
        SCOPED_TRACE(submesh ? "internal data" : "skinned");
        DrawRig one(1), none(0), two(2);
        for (DrawRig* rig : {&one, &none, &two})
            ASSERT_TRUE(rig->renderer->SelectMeshSubmesh(0, submesh));
        // Sized for the widest record, 3 + 3 + 2 * 2 = 10 floats for each of three vertices, plus
        // two guards.
        std::vector<float> out(3 * 10 + 2, kGuard);

        SkelError::SetLastError(0, "none", 1);
        // Asking for two sets where only one exists fails before anything is written. Asking for
        // one where there are none, as below, still succeeds.
        EXPECT_EQ(one.renderer->GetVerticesNormalsAndTexCoords(out.data(), 2), -1);
        ExpectError(SkelError::SKELERR_BAD_HANDLE, "renderer");
        EXPECT_EQ(out[0], kGuard);

        // No sets: positions and normals in 8-float records, the coordinate places untouched.
        ASSERT_EQ(none.renderer->GetVerticesNormalsAndTexCoords(out.data(), 1), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[8 * i + 3], 0.0f);
            EXPECT_EQ(out[8 * i + 4], 1.0f);
            EXPECT_EQ(out[8 * i + 6], kGuard);
            EXPECT_EQ(out[8 * i + 7], kGuard);
        }
        EXPECT_EQ(out[24], kGuard);

        // Two of two sets: 10-float records, (u, v) of set 0 then set 1.
        std::fill(out.begin(), out.end(), kGuard);
        ASSERT_EQ(two.renderer->GetVerticesNormalsAndTexCoords(out.data(), 2), 3);
        for (int i = 0; i < 3; ++i) {
            // For vertex 1 this reads out[16] as 0.25, then out[18] as 1.25 and out[19] as 0.5.
            EXPECT_EQ(out[10 * i + 6], float(i) / 4);
            EXPECT_EQ(out[10 * i + 8], float(i) / 4 + 1);
            EXPECT_EQ(out[10 * i + 9], 0.5f);
        }
        EXPECT_EQ(out[30], kGuard);
    }
}

TEST(SkelRenderer, MaterialDefaultsAndMaterial)
{
    DrawRig rig;
    SkelRenderer& r = *rig.renderer;
    ASSERT_TRUE(r.BeginRendering());
    EXPECT_EQ(r.GetAmbientColor(), (SkelCoreMaterial::Color{0, 0, 0, 0}));
    EXPECT_EQ(r.GetDiffuseColor(), (SkelCoreMaterial::Color{192, 192, 192, 192}));
    EXPECT_EQ(r.GetSpecularColor(), (SkelCoreMaterial::Color{255, 255, 255, 0}));
    EXPECT_EQ(r.GetShininess(), 50.0f);
    EXPECT_EQ(r.GetMapCount(), 0);
    EXPECT_EQ(r.GetMapUserData(0), 0u);

    auto* material = new SkelCoreMaterial;
    material->SetDiffuseColor({1, 2, 3, 4});
    material->SetShininess(7.0f);
    material->Reserve(1);
    material->SetMapUserData(0, 99);
    // The thread is created before its entry for set 0 is filled in, and the model picks the set
    // last, when the lookup can already find the material.
    rig.core.core->AddCoreMaterial(material);
    rig.core.core->CreateCoreMaterialThread(0);
    rig.core.core->SetCoreMaterialId(0, 0, 0);
    rig.model->SetMaterialSet(0);
    // The selection made before the material existed is still in use; the getters pick up the
    // change without another BeginRendering.
    EXPECT_EQ(r.GetDiffuseColor(), (SkelCoreMaterial::Color{1, 2, 3, 4}));
    EXPECT_EQ(r.GetShininess(), 7.0f);
    EXPECT_EQ(r.GetMapUserData(0), 99u);
    SkelError::SetLastError(0, "none", 1);
    // Reserve(1) left a single map, so index 1 is out of range and gives zero along with an error.
    EXPECT_EQ(r.GetMapUserData(1), 0u);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "renderer");
}

TEST(SkelRenderer, InternalDataIsCopiedOtherwiseSkinned)
{
    DrawRig rig;
    SkelRenderer& r = *rig.renderer;
    SkelPhysique& physique = *rig.model->GetPhysique();

    // Without internal data the getters equal the skinning's output.
    ASSERT_TRUE(r.SelectMeshSubmesh(0, 0));
    SkelSubmesh* skinned = r.GetSelectedSubmesh();
    // Three records of 8 floats, matching the 32-byte stride. Both buffers start with the same
    // guards, so comparing them whole also covers the two gap floats of each record.
    std::vector<float> got(24, kGuard), expected(24, kGuard);
    r.GetVerticesAndNormals(got.data(), 32);
    physique.CalculateVerticesAndNormals(skinned, expected.data(), 32);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got[0], -1.0f); // x of (0, 1, 0) + (1, 2, 3), mirrored

    // With it, the submesh's own lists whatever they hold.
    ASSERT_TRUE(r.SelectMeshSubmesh(0, 1));
    SkelSubmesh* own = r.GetSelectedSubmesh();
    ASSERT_TRUE(own->HasInternalData());
    ASSERT_TRUE(own->EnableTangents(0, true));
    // Skinning could not produce these numbers from the core's vertices, so finding them in the
    // output proves a copy. They also come back with x unmirrored, unlike the skinned case above.
    for (int i = 0; i < 3; ++i) {
        own->GetVectorVertex()[i] = {100.0f + i, 0, 0};
        own->GetVectorNormal()[i] = {0, 200.0f + i, 0};
        own->GetVectorVectorTangentSpace()[0][i] = {{0, 0, 300.0f + i}, 2.0f};
    }
    std::fill(got.begin(), got.end(), kGuard);
    ASSERT_EQ(r.GetVerticesAndNormals(got.data(), 0), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[6 * i], 100.0f + i);
        EXPECT_EQ(got[6 * i + 4], 200.0f + i);
    }
    std::fill(got.begin(), got.end(), kGuard);
    ASSERT_EQ(r.GetTangentSpaces(0, got.data(), 0), 3);
    // Packed tangents take four floats each, so vertex 2 starts at got[8]: its z is got[10], 300 +
    // 2, and its cross factor is got[11].
    EXPECT_EQ(got[4 * 2 + 2], 302.0f);
    EXPECT_EQ(got[4 * 2 + 3], 2.0f);
    std::fill(got.begin(), got.end(), kGuard);
    ASSERT_EQ(r.GetVertices(got.data(), 16), 3);
    // A stride of 16 bytes is four floats, so vertex 1 starts at got[4] and got[3] is the gap
    // after vertex 0.
    EXPECT_EQ(got[4], 101.0f);
    EXPECT_EQ(got[3], kGuard);
}
