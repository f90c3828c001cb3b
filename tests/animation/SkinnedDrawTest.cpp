// A skeletal model copy drawn on the Direct3D 9 renderer over the recording back end: the
// hardware path's per-mesh skin matrices, face-buffer bases and indexed draws in priority order,
// the processor path's skinned vertices, faces written once and part offsets, opacity,
// material overrides and the world matrix around the draw.
#include "../render/Dx9StateFixture.h"
#include "../collision/PhysicTestUtil.h"

#include "BonedModelWorld.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/MotionController.h"
#include "animation/SkinDecomposition.h"
#include "animation/SkinnedBuffers.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "render/device/RenderBuffers.h"
#include "render/device/ShaderConstants.h"
#include "render/formats/VertexFormat.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;
using namespace dx9test;

namespace {

// Three parts, each a unit quad at x = 2 s, its bottom on bone 0 and its top on bone 1.
std::vector<uint8_t> ThreeQuads()
{
    // Each part carries its own four vertices and two triangles. A corner has a single influence
    // of weight 1, so skinning moves it rigidly with one bone: y = 0 follows bone 0 and y = 1
    // follows bone 1.
    FileBuilder b;
    b.Raw("KMF", 4).I(1010).I(0).I(3);
    for (int s = 0; s < 3; ++s) {
        b.I(0).I(4).I(2).I(0).I(0).I(1);
        const float x = 2.0f * float(s);
        // Part 1, for example, has x = 2, so its corners run from (2, 0) to (3, 1). Subtracting x
        // again below gives the parts the same 0 to 1 texture coordinates.
        const float corners[4][2] = {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}};
        for (int v = 0; v < 4; ++v) {
            b.Fs({corners[v][0], corners[v][1], 0.5f, 0, 0, 1}).I(-1).I(0).Fs({corners[v][0] - x, corners[v][1]});
            b.I(1).I(corners[v][1] > 0 ? 1 : 0).Fs({1.0f});
        }
        // Indices restart at 0 in every part. A draw must therefore add the part's first vertex as
        // its base, which is what the base vertex checks in the tests rely on.
        b.I(0).I(1).I(2).I(0).I(2).I(3);
    }
    return b.Bytes();
}

// The inverse of each bind transform as its bone-space transform.
void SetBoneSpaces(SkelCoreSkeleton* skeleton)
{
    // For a rigid bind transform with rotation q and translation t, the inverse has rotation
    // conj(q) and translation -t turned by conj(q). An unrotated bone at (0, 1, 0) gets the
    // translation (0, -1, 0). The conjugate is the inverse just for unit quaternions.
    for (SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
        // A local copy, so the conjugation below leaves the bone's own bind rotation as it was.
        SkelQuaternion inverse = bone->GetRotationAbsolute();
        inverse.Conjugate();
        SkelVector t = bone->GetTranslationAbsolute();
        t *= -1.0f;
        // This needs the rotation already conjugated; turning by the bind rotation itself would
        // not undo the transform.
        t.Rotate(inverse);
        bone->SetRotationBoneSpace(inverse);
        bone->SetTranslationBoneSpace(t);
    }
}

// What the renderer's constants held at the moment of one draw. The matrices are copied because
// the next mesh uploads its own set into the same constants, and after the draw the count and
// world matrix are back at their neutral values.
struct DRAWSEEN {
    std::string material;
    int skinCount;
    std::vector<MATRIX4> skin;
    MATRIX4 world;
};

// Draws one copy of the three-quad model and looks at it from two sides: the back end's log gives
// the device calls, and the material hook fills seen with the constants each part was drawn with.
// A test calls Make once per world; to change path it calls NewWorld first, which also drops the
// earlier copy and its recorded draws.
class SKINNEDDRAWTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // The global is swapped for the fixture's renderer for the length of the test and put back
        // in TearDown.
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
        NewWorld();
    }
    // A fresh manager over the files, without template or copy.
    void NewWorld()
    {
        // The copy goes before the world that holds its template. The model pointer is just
        // cleared, since the fixture holds no reference of its own to the template.
        if (copy)
            copy->Release();
        copy = nullptr;
        model = nullptr;
        seen.clear();
        world.reset();
        world = std::make_unique<BONEDWORLD>();
        // A quaternion holds the sine and cosine of half the angle. For 90 degrees both are those
        // of 45 degrees, 0.7071, which gives (0, 0, turn, turn).
        const float turn = 0.70710677f; // the tip bent 90 degrees about z
        world->Put("data/art/m/bar.ksf", Text(Ksf(1010, {{"root", {0, 0, 0}, {0, 0, 0, 1}, -1, {1}},
                                                          {"tip", {0, 1, 0}, {0, 0, 0, 1}, 0, {}}})));
        // Both keys hold the same pose, so interpolating between them gives the same bend at
        // whatever time the animation is sampled.
        world->Put("data/art/m/bend.kaf",
                   Text(Kaf(1010, 0, {}, 1.0f,
                            {{1, {{0.0f, {0, 1, 0}, {0, 0, turn, turn}}, {1.0f, {0, 1, 0}, {0, 0, turn, turn}}}}})));
        world->Put("data/art/m/bar.kmf", Text(ThreeQuads()));
        // Line p names the material of part p, so a recorded name tells which part was drawn.
        world->Put("data/art/m/bar.mat.txt", "m0\nm1\nm2\n");
        world->Put("data/art/m/bar.cfg", "skeleton = bar.ksf\nanimation = bend:bend.kaf\nmesh = bar.kmf\n");
        // No part of the mesh uses gold; it exists for the override test to swap in.
        for (const char* name : {"m0", "m1", "m2", "gold"})
            world->materials.Make(name);
        // Runs inside each material draw, while the part's matrices are still in the constants.
        // With a skin matrix count of 0 the copied range is empty, as for a draw that uploaded
        // none.
        world->materials.onDraw = [this](RESOURCEMASTER* m) {
            const SHADERCONSTANTS& c = *renderer.GetShaderConstants();
            const int count = renderer.GetSkinMatrixCount();
            seen.push_back({m->ShortName(), count, std::vector<MATRIX4>(c.g_skinMatrix, c.g_skinMatrix + count), c.g_matWorld});
        };
    }
    void TearDown() override
    {
        // The copy and the world are taken down while g_Renderer still points at the fixture's
        // renderer, and the base fixture goes last.
        if (copy)
            copy->Release();
        world.reset();
        g_Renderer = savedRenderer;
        DX9STATETEST::TearDown();
    }
    // The template on the hardware or processor path, posed by the bend, and one copy at (5, 0, 0).
    void Make(bool hardware, bool tangents = true, const char* physicMaster = nullptr)
    {
        // The capabilities are set both on the renderer and in the world. The renderer's values
        // are overwritten, but the world's set is only added to here, so going from the hardware
        // to the processor path needs a NewWorld in between.
        renderer.caps[CAP_CANHANDLETANGENTS] = tangents ? 1 : 0;
        renderer.caps[CAP_CANDOHARDWARESKIN] = hardware ? 1 : 0;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        if (tangents)
            world->caps.insert("CanHandleTangents");
        if (hardware)
            world->caps.insert("CanDoHardwareSkin");
        model = world->Make("m/bar.cfg");
        // Set before loading, because the pieces for an explosion are cut at load time and depend
        // on the physics template being known by then.
        if (physicMaster) {
            model->SetExplosionType(BONEDMODELMASTER::EXPLOSION_DECOMPOSITION);
            model->SetPhysicMaster(physicMaster);
        }
        model->OnEntityLoaded();
        model->LoadInBackground();
        // The ASSERT macros leave the enclosing function with a plain return, so this helper has
        // to stay void.
        ASSERT_TRUE(model->IsBuilt());
        // The bones exist once the template is built, and their bone spaces must be in place
        // before the copy is posed and skinned below.
        SetBoneSpaces(model->GetCoreModel()->GetCoreSkeleton());
        // The list names part 2. The hardware path then draws that part last and the processor
        // path draws it first, which the tests check.
        model->SetShadersPriorityList("2");
        copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(model->AcquireCopy());
        ASSERT_NE(copy, nullptr);
        copy->SetActive(true);
        ASSERT_TRUE(copy->IsReady());
        // Away from the origin, so the copy's world matrix differs from the identity and a draw
        // that skipped setting it would show.
        copy->position = VECTOR3(5.0f, 0.0f, 0.0f);
        ASSERT_GE(copy->PlayAnimation("bend", true, 1.0f, 0.5f, 0, nullptr), 0);
        copy->GetSkelModel()->Update(0.25f);
        Look(-10.0f);
        // Drops the calls and errors of loading, so that the tests count just what their own draws
        // cause.
        g_log->Clear();
        errors.Take();
    }
    // The active camera looks along +z from z on the model's line.
    void Look(float z)
    {
        CAMERA* camera = renderer.GetActiveRenderCamera();
        ASSERT_NE(camera, nullptr);
        camera->SetPos(VECTOR3(7.0f, 0.5f, z));
        camera->UpdateMatrices(true);
    }
    // Takes both kinds of draw call: the normal draw is indexed, while an exploding model is drawn
    // with plain triangle lists.
    std::vector<D3DRECORD> Draws() const { return Calls({"DrawIndexedPrimitive", "DrawPrimitive"}); }
    std::vector<std::string> Drawn() const
    {
        std::vector<std::string> out;
        for (const DRAWSEEN& d : seen)
            out.push_back(d.material);
        return out;
    }

    IRENDERER* savedRenderer = nullptr;
    std::unique_ptr<BONEDWORLD> world;
    BONEDMODELSKELMASTER* model = nullptr;
    // Acquired from the template in Make; the fixture gives this reference back in NewWorld or
    // TearDown.
    BONEDMODELSKELRESOURCE* copy = nullptr;
    std::vector<DRAWSEEN> seen;
};

// Compares bit patterns, so 0.0 and -0.0 count as different. That strictness suits matrices which
// are copied, or computed twice in the same way.
bool SameMatrix(const MATRIX4& a, const MATRIX4& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Parts come in the order 1, 0, 2, the exact reverse of the processor path's 2, 0, 1. The test
// recomputes each mesh's matrices from the posed skeleton and compares them with the ones seen
// during the draw.
TEST_F(SKINNEDDRAWTEST, HardwarePathDrawsEachMeshWithItsBonesInPriorityOrder)
{
    Make(true);
    copy->Render();
    // "2" listed first: its mesh draws last.
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"m1", "m0", "m2"}));
    const SkelHardwareModel& hardware = *model->RenderBuffers()->HardwareModel();
    const std::vector<D3DRECORD> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // Entry k is the part expected in draw k.
    const int parts[] = {1, 0, 2};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const SkelHardwareModel::HardwareMesh& mesh = hardware.GetVectorHardwareMesh()[size_t(parts[k])];
        EXPECT_EQ(mesh.submeshId, parts[k]);
        // (type, base vertex, lowest index, vertex count, start index, faces)
        EXPECT_EQ(draws[k].call, "DrawIndexedPrimitive");
        // The first draw is part 1: base vertex 4, lowest index 0, 4 vertices, start index 6 (one
        // earlier part of 2 faces with 3 indices each) and 2 faces.
        EXPECT_EQ(std::vector<int64_t>(draws[k].args.begin(), draws[k].args.begin() + 6),
                  (std::vector<int64_t>{D3DPT_TRIANGLELIST, mesh.baseVertexIndex, 0, 4, 6 * parts[k], 2}));
        EXPECT_EQ(mesh.baseVertexIndex, 4 * parts[k]);
        // One matrix per bone of the mesh, as the posed skeleton gives them.
        ASSERT_EQ(seen[k].skinCount, int(mesh.boneIds.size()));
        // SkinMatrices takes no mesh index, so the mesh has to be selected first. Selecting
        // changes the hardware model's state, hence the cast.
        ASSERT_TRUE(const_cast<SkelHardwareModel&>(hardware).SelectHardwareMesh(parts[k]));
        MATRIX4 expected[RENDERER::kMaxSkinMatrices];
        SKINNEDBUFFERS::SkinMatrices(hardware, copy->GetSkelModel()->GetSkeleton(), expected, RENDERER::kMaxSkinMatrices);
        for (int slot = 0; slot < seen[k].skinCount; ++slot)
            EXPECT_TRUE(SameMatrix(seen[k].skin[size_t(slot)], expected[slot])) << slot;
        EXPECT_TRUE(SameMatrix(seen[k].world, copy->GetLocalMatrix()));
    }
    // The bent tip's matrix is no identity: the pose reached the upload.
    EXPECT_FALSE(SameMatrix(seen[0].skin[1], MATRIX4::Identity()));
    // The draw puts back the matrix count and the world matrix, so that whatever is drawn next
    // does not pick up this model's bones or position.
    EXPECT_EQ(renderer.GetSkinMatrixCount(), 0);
    EXPECT_TRUE(SameMatrix(renderer.GetShaderConstants()->g_matWorld, MATRIX4::Identity()));
    EXPECT_TRUE(errors.Take().empty());
}

// The palette slots of the selected hardware mesh name core bones; without a hardware model, or
// outside the palette, -1.
TEST_F(SKINNEDDRAWTEST, HardwareBoneIdsFollowTheSelectedMeshPalette)
{
    Make(true);
    SkelHardwareModel& hardware = *model->RenderBuffers()->HardwareModel();
    ASSERT_EQ(hardware.GetHardwareMeshCount(), 3);
    for (int index = 0; index < hardware.GetHardwareMeshCount(); ++index) {
        SCOPED_TRACE(index);
        // GetHardwareBoneId looks in the palette of the mesh selected last, so each palette is
        // checked right after its own selection.
        ASSERT_TRUE(hardware.SelectHardwareMesh(index));
        const std::vector<int>& palette = hardware.GetVectorHardwareMesh()[size_t(index)].boneIds;
        ASSERT_EQ(palette.size(), 2u); // each quad hangs on both bones
        for (int slot = 0; slot < int(palette.size()); ++slot)
            EXPECT_EQ(copy->GetHardwareBoneId(slot), palette[size_t(slot)]) << slot;
        // One below the range, the first slot past the two bones, and one far beyond.
        for (int slot : {-1, int(palette.size()), 1 << 20})
            EXPECT_EQ(copy->GetHardwareBoneId(slot), -1) << slot;
    }
    // Starts over, since the hardware capability already given to the world would otherwise stay
    // in its set.
    NewWorld();
    Make(false);
    EXPECT_EQ(model->RenderBuffers()->HardwareModel(), nullptr);
    EXPECT_EQ(copy->GetHardwareBoneId(0), -1);
}

// At opacity 0 Render has to return before it touches either the device or the renderer's skinning
// state, on both paths.
TEST_F(SKINNEDDRAWTEST, NothingDrawsOrUploadsWhileFadedOut)
{
    for (bool hardware : {true, false}) {
        SCOPED_TRACE(hardware);
        Make(hardware);
        copy->opacity = 0.0f;
        // A finished draw leaves the count at 0, so a 7 that survives Render shows that neither
        // the upload nor the reset after it ran.
        renderer.SetSkinMatrixCount(7); // left alone
        copy->Render();
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(Draws().empty());
        EXPECT_EQ(renderer.GetSkinMatrixCount(), 7);
        EXPECT_FALSE(copy->IsOpaque());
        copy->opacity = 1.0f;
        EXPECT_TRUE(copy->IsOpaque());
        // Back to the neutral count, so the mark does not leak into the next row.
        renderer.SetSkinMatrixCount(0);
        NewWorld();
    }
}

// The view test is skipped for shadow maps, since a model out of the camera's sight can still cast
// a shadow into it.
TEST_F(SKINNEDDRAWTEST, BoxBehindTheCameraDrawsOnlyForShadowMaps)
{
    Make(true);
    // The camera looks along +z from z = 40, which puts the model behind it.
    Look(40.0f);
    copy->Render();
    EXPECT_TRUE(Draws().empty());
    renderer.renderingShadowMaps = true;
    copy->Render();
    // The log is not cleared between the two renders; the count is 3 because the first one added
    // nothing.
    EXPECT_EQ(Draws().size(), 3u);
    renderer.renderingShadowMaps = false;
}

// An override changes the material a part is drawn with but not its place in the order: gold
// stands where m1 stood, first on the hardware path and last on the processor path.
TEST_F(SKINNEDDRAWTEST, PartOverrideDrawsThatPartOnBothPaths)
{
    const struct {
        bool hardware;
        std::vector<std::string> drawn;
    } rows[] = {{true, {"gold", "m0", "m2"}}, {false, {"m2", "m0", "gold"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hardware);
        Make(row.hardware);
        ASSERT_TRUE(copy->ChangePartMaterial(1, "gold"));
        copy->Render();
        EXPECT_EQ(Drawn(), row.drawn);
        NewWorld();
    }
}

// Emitters read the posed vertices of every part in the model's own space, texture coordinates
// beside them when asked.
TEST_F(SKINNEDDRAWTEST, EmittersReadThePosedVertices)
{
    Make(false);
    std::unique_ptr<VECTOR3[]> positions;
    std::unique_ptr<VECTOR2[]> uvs;
    // Starts at a value no vertex count can have, so a call that leaves it unset fails the check
    // for 3 parts of 4 vertices.
    int32_t count = -1;
    copy->GetVertexPositions(positions, &uvs, count);
    ASSERT_EQ(count, 12);
    ASSERT_TRUE(positions && uvs);
    SkelRenderer* skin = copy->GetSkelModel()->GetRenderer();
    ASSERT_TRUE(skin->BeginRendering());
    bool bent = false;
    for (int p = 0; p < 3; ++p) {
        ASSERT_TRUE(skin->SelectMeshSubmesh(0, p));
        float expected[12], uv[8];
        skin->GetVertices(expected);
        skin->GetTextureCoordinates(0, uv);
        for (int v = 0; v < 4; ++v) {
            const VECTOR3& got = positions[size_t(4 * p + v)];
            // Exact equality is meant: the emitter's positions should be the skinning object's own
            // output, not a second computation. Vertex v of part p is found at 4 p + v.
            EXPECT_EQ(got.x, expected[3 * v]);
            EXPECT_EQ(got.y, expected[3 * v + 1]);
            EXPECT_EQ(got.z, expected[3 * v + 2]);
            EXPECT_EQ(uvs[size_t(4 * p + v)].x, uv[2 * v]);
            EXPECT_EQ(uvs[size_t(4 * p + v)].y, uv[2 * v + 1]);
            bent = bent || got.z != 0.0f;
        }
    }
    skin->EndRendering();
    EXPECT_TRUE(bent) << "the pose moves vertices out of the bar's plane";

    // Texture coordinates are optional: with a null pointer the positions still come back in full.
    // Index 11 is the last vertex of part 2.
    std::unique_ptr<VECTOR3[]> only;
    copy->GetVertexPositions(only, nullptr, count);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(only[11].x, positions[11].x);
}

TEST_F(SKINNEDDRAWTEST, ProcessorPathSkinsIntoTheSharedBufferAndWritesFacesOnce)
{
    // The texture coordinates are the last two floats of a vertex in both layouts: 48 - 40 = 8
    // bytes with tangents and 32 - 24 = 8 without.
    const struct {
        bool tangents;
        uint32_t stride;
        size_t uvOffset;
    } rows[] = {{true, 48, 40}, {false, 32, 24}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stride);
        Make(false, row.tangents);
        // Offsets are handed out by the first processor draw, so loading alone must leave them
        // unset.
        EXPECT_FALSE(model->PartOffsetsSet());
        copy->Render();
        EXPECT_EQ(Drawn(), (std::vector<std::string>{"m2", "m0", "m1"})) << "part 2 first";
        // Part p starts at vertex 4 p and face 2 p, given by the first draw.
        ASSERT_TRUE(model->PartOffsetsSet());
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(model->FindPart(p)->firstVertex, 4 * p);
            EXPECT_EQ(model->FindPart(p)->firstFace, 2 * p);
        }
        const std::vector<D3DRECORD> draws = Draws();
        ASSERT_EQ(draws.size(), 3u);
        const int order[] = {2, 0, 1};
        // Draw 0 is part 2: base vertex 8 and start index 12, which is first face 4 times 3
        // indices.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(std::vector<int64_t>(draws[k].args.begin(), draws[k].args.begin() + 6),
                      (std::vector<int64_t>{D3DPT_TRIANGLELIST, 4 * order[k], 0, 4, 6 * order[k], 2}));

        // The buffer holds what the skinning object gives, at the path's stride.
        RenderVertexBuffer* vertices = renderer.GetVertexBuffer(model->RenderBuffers()->VertexBufferId());
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->GetStride(), row.stride);
        SkelRenderer* skin = copy->GetSkelModel()->GetRenderer();
        ASSERT_TRUE(skin->BeginRendering());
        for (int p = 0; p < 3; ++p) {
            ASSERT_TRUE(skin->SelectMeshSubmesh(0, p));
            float expected[12], uv[8];
            skin->GetVertices(expected);
            skin->GetTextureCoordinates(0, uv);
            // The lock covers the 12 vertices of the whole model, and the pointer then moves on by
            // whole parts. With a stride of 48, part 1 begins at byte 192.
            auto* at = static_cast<const uint8_t*>(vertices->LockElements(12)) + size_t(4 * p) * row.stride;
            for (int v = 0; v < 4; ++v) {
                float got[3], gotUv[2];
                std::memcpy(got, at + size_t(v) * row.stride, sizeof got);
                std::memcpy(gotUv, at + size_t(v) * row.stride + row.uvOffset, sizeof gotUv);
                for (int i = 0; i < 3; ++i)
                    EXPECT_FLOAT_EQ(got[i], expected[3 * v + i]) << p << " " << v;
                EXPECT_FLOAT_EQ(gotUv[0], uv[2 * v]);
                EXPECT_FLOAT_EQ(gotUv[1], uv[2 * v + 1]);
            }
            // The buffer is locked anew for each part, so each pass has to release it.
            vertices->Unlock();
        }
        skin->EndRendering();

        // Faces are this copy's once: a second draw leaves a changed face alone.
        RenderFaceBuffer* faces = renderer.GetFaceBuffer(model->RenderBuffers()->FaceBufferId());
        uint16_t part2[6];
        ASSERT_TRUE(skin->BeginRendering());
        ASSERT_TRUE(skin->SelectMeshSubmesh(0, 2));
        ASSERT_EQ(skin->GetFaces(part2), 2);
        skin->EndRendering();
        auto* face = static_cast<RenderFace*>(faces->LockElements(6));
        // Faces 4 and 5 belong to part 2. Their indices are the skinning object's own, counted
        // from the part's first vertex, because the draw call adds the base vertex.
        EXPECT_EQ(std::vector<uint16_t>(face[4].index, face[4].index + 3), std::vector<uint16_t>(part2, part2 + 3));
        EXPECT_EQ(std::vector<uint16_t>(face[5].index, face[5].index + 3), std::vector<uint16_t>(part2 + 3, part2 + 6));
        // Serves as a mark: if the next Render wrote the faces again, it would replace this index
        // with the one from part2.
        face[5].index[0] = 3;
        faces->Unlock();
        copy->Render();
        face = static_cast<RenderFace*>(faces->LockElements(6));
        EXPECT_EQ(face[5].index[0], 3);
        faces->Unlock();
        EXPECT_TRUE(errors.Take().empty());
        NewWorld();
    }
}

// The same model breaking into its load-time pieces in a Bullet world.
class SKINNEDEXPLODETEST : public SKINNEDDRAWTEST {
protected:
    void SetUp() override
    {
        SKINNEDDRAWTEST::SetUp();
        physics = std::make_unique<vossik::test::PHYSICFIXTURE<>>();
        physics->EnableWorld();
        physics->Master("piece", 1.0f);
    }
    void TearDown() override
    {
        // Releases the copy while the physics manager still exists, because releasing it also
        // deletes the links of its pieces. The base TearDown then finds no copy left to release.
        NewWorld();
        physics.reset();
        SKINNEDDRAWTEST::TearDown();
    }
    std::unique_ptr<vossik::test::PHYSICFIXTURE<>> physics;
};

// Each refusal is set up so that one condition fails at a time, and the link count shows that no
// bodies were left behind. An inactive copy refuses without an error; the other two cases report
// one.
TEST_F(SKINNEDEXPLODETEST, RefusalsTouchNothing)
{
    Make(true, true, "piece");
    copy->SetActive(false);
    EXPECT_FALSE(copy->Explode(VECTOR3(), 5.0f, 0)) << "inactive";
    EXPECT_FALSE(copy->IsExploding());
    EXPECT_EQ(physics->manager->LinkCount(), 0);
    copy->SetActive(true);

    model->SetPhysicMaster("nothing");
    // Empties the error list, so the comparison below sees just the error from this Explode.
    physics->errors.Take();
    EXPECT_FALSE(copy->Explode(VECTOR3(), 5.0f, 0));
    EXPECT_EQ(physics->errors.Take(),
              (std::vector<std::string>{"BONEDMODELRESOURCE::BuildExplotion - No defined physic master for :m/bar.cfg"}));

    // The known physics template is restored, so the next refusal comes from the explosion type
    // alone.
    model->SetPhysicMaster("piece");
    model->SetExplosionType(BONEDMODELMASTER::EXPLOSION_BONES);
    EXPECT_FALSE(copy->Explode(VECTOR3(), 5.0f, 0)) << "bone pieces need an actor";
    EXPECT_EQ(physics->errors.Take(),
              (std::vector<std::string>{"BONEDMODELRESOURCE::BuildExplotion - Not attached to a valid actor"}));
    EXPECT_EQ(physics->manager->LinkCount(), 0);
}

// An unknown physics template costs the model its pieces but not its loading: it still counts as
// built.
TEST_F(SKINNEDEXPLODETEST, DecompositionIsBuiltOnlyForAKnownPhysicsTemplate)
{
    const struct {
        const char* master;
        bool built;
    } rows[] = {{"piece", true}, {"nothing", false}, {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.master);
        Make(true, true, row.master);
        EXPECT_EQ(model->RenderBuffers()->Decomposition() != nullptr, row.built);
        EXPECT_TRUE(model->IsBuilt()) << "the model draws without pieces";
        NewWorld();
    }
}

TEST_F(SKINNEDEXPLODETEST, DecompositionPiecesFlyAndCarryTheirBones)
{
    // The first two rows give inputs from which a push direction may have zero length. They are
    // there for the finite velocity checks further down, since normalising such a vector would
    // give NaN.
    const struct {
        const char* name;
        VECTOR3 point;
        int32_t mode;
    } rows[] = {{"from the model's own position", {5.0f, 0.0f, 0.0f}, 0}, {"zero direction", {}, 1}, {"up", {0, 1, 0}, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Make(true, true, "piece");
        const SKINDECOMPOSITION* decomposition = model->RenderBuffers()->Decomposition();
        ASSERT_NE(decomposition, nullptr);
        ASSERT_TRUE(copy->Explode(row.point, 50.0f, row.mode));
        EXPECT_TRUE(copy->IsExploding());
        // One piece per (part, bone slot); every slot of a quad took one of its triangles.
        ASSERT_EQ(copy->PieceCount(), 6);
        EXPECT_EQ(physics->manager->LinkCount(), 6);
        // The links are remembered so that the refused second Explode can be shown to have kept
        // the same bodies.
        std::vector<PHYSICLINK*> links;
        // Pieces run part by part and slot by slot within a part, so piece 5 is part 2, slot 1.
        for (int k = 0; k < 6; ++k) {
            const BONEMODELPART& part = decomposition->Parts()[size_t(k / 2)];
            EXPECT_EQ(copy->PieceBone(k), part.boneIds[size_t(k % 2)]);
            ASSERT_NE(copy->PieceLink(k), nullptr);
            links.push_back(copy->PieceLink(k));
        }
        EXPECT_FALSE(copy->Explode(row.point, 50.0f, row.mode)) << "still exploding";
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(copy->PieceLink(k), links[size_t(k)]);

        // The world moves first and StepExplosion then reads the new transforms. In the opposite
        // order the copy's bone matrices would lag a step behind the links they are compared with.
        for (int frame = 0; frame < 3; ++frame) {
            physics->Step();
            copy->StepExplosion(1.0f / 60.0f);
        }
        // Each bone shows the last of its pieces in piece order; velocities stay numbers.
        for (int bone = 0; bone < 2; ++bone) {
            // Six pieces share two bones, and pieceMatrices has one entry per bone, so a later
            // piece overwrites an earlier one. Where each part lists its bones as 0, 1, bone 0
            // ends with piece 4 and bone 1 with piece 5.
            int last = -1;
            for (int k = 0; k < 6; ++k)
                if (copy->PieceBone(k) == bone)
                    last = k;
            ASSERT_GE(last, 0);
            MATRIX4 world;
            ASSERT_TRUE(copy->PieceLink(last)->GetWorldTransform(world));
            EXPECT_TRUE(SameMatrix(copy->pieceMatrices[size_t(bone)], world)) << bone;
            // A tag on the bone follows the piece.
            std::unique_ptr<ATTACHABLETAG> tag(copy->GetTag(bone ? "tip" : "root"));
            ASSERT_NE(tag, nullptr);
            // The tag's own origin taken to the world must land on the translation of the piece's
            // matrix, which sits in row 3.
            const VECTOR3 at = tag->TransformToWorld(VECTOR3());
            EXPECT_EQ(at, VECTOR3(world.At(3, 0), world.At(3, 1), world.At(3, 2))) << bone;
        }
        for (PHYSICLINK* link : links) {
            VECTOR3 v;
            ASSERT_TRUE(link->GetLinearVelocity(v));
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            if (row.mode == 2) {
                EXPECT_GT(v.y, 0.0f) << "pushed up";
            }
        }

        // The exploding draw: each hardware mesh's piece as a plain triangle list.
        copy->Render();
        const std::vector<D3DRECORD> draws = Draws();
        ASSERT_EQ(draws.size(), 3u);
        for (const D3DRECORD& d : draws)
            EXPECT_EQ(d.call, "DrawPrimitive");

        copy->Release();
        EXPECT_FALSE(copy->IsExploding());
        EXPECT_EQ(copy->PieceCount(), 0);
        EXPECT_EQ(physics->manager->LinkCount(), 0) << "every link deleted";
        NewWorld();
    }
}

// The pieces ignore contacts for the template's no-contact time and collide again after it.
TEST_F(SKINNEDEXPLODETEST, PiecesCollideAgainOnceTheNoContactTimeHasPassed)
{
    // With 0.5 s the sums 0.3, 0.6, 0.9 pass the limit at the second step. With 1.0 s the sums
    // 0.3, 0.6, 0.9 stay below it and 1.2 passes. With 0 the pieces collide from the start.
    const struct {
        float noContact;
        std::vector<bool> respondAfterEachStep; // steps of 0.3 s
    } rows[] = {{0.5f, {false, true, true}}, {0.0f, {true, true, true}}, {1.0f, {false, false, false, true}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.noContact);
        Make(true, true, "piece");
        model->SetPhysicNoContactTime(row.noContact);
        ASSERT_TRUE(copy->Explode(VECTOR3(0, 1, 0), 5.0f, 1));
        ASSERT_GT(copy->PieceCount(), 0);
        // Reads the contact flag from the Bullet bodies themselves and checks that the pieces
        // switch together, so one bool can stand for the whole set.
        auto responds = [&] {
            int on = 0;
            for (int k = 0; k < copy->PieceCount(); ++k)
                on += static_cast<PHYSICLINKBULLET*>(copy->PieceLink(k))->body->hasContactResponse() ? 1 : 0;
            EXPECT_TRUE(on == 0 || on == copy->PieceCount()) << "all pieces alike";
            return on > 0;
        };
        EXPECT_EQ(responds(), row.noContact <= 0.0f);
        for (size_t step = 0; step < row.respondAfterEachStep.size(); ++step) {
            physics->Step();
            // The time given here is what uses up the no-contact time.
            copy->StepExplosion(0.3f);
            EXPECT_EQ(responds(), row.respondAfterEachStep[step]) << "after step " << step;
        }
        copy->Release();
        NewWorld();
    }
}

// A controller that hands out fixed bone matrices and its own world matrix, as a ragdoll does.
class FIXEDCONTROLLER : public MOTIONCONTROLLER {
public:
    using MOTIONCONTROLLER::MOTIONCONTROLLER;
    bool Init(int, const char* const*) override
    {
        // The bone count comes first, since the loop then writes one matrix for each of the two
        // bones: x = 1 for bone 0 and x = 2 for bone 1.
        SetBoneCount(2);
        for (int bone = 0; bone < 2; ++bone)
            boneMatrices[size_t(bone)].At(3, 0) = float(bone + 1); // a translation per bone
        // Differs from the copy's own place at (5, 0, 0), so the test can tell which of the two
        // matrices a draw used.
        transform.At(3, 2) = 4.0f;
        return true;
    }
    // Does nothing, so the matrices set in Init are still the same when the draw is compared with
    // them.
    void Step(float) override {}
};

// With a controller attached, the draw must take both the bone matrices and the world matrix from
// it, in place of the posed skeleton's matrices and the copy's local matrix.
TEST_F(SKINNEDEXPLODETEST, ControllerMatricesReplaceTheSkinMatrices)
{
    // The factory hook is static and ignores the name it is given, so the controller type asked
    // for below yields the fixed controller. It is cleared after the draw because it would outlive
    // this test.
    RESOURCES::s_buildMotionController = [](const char*, RESOURCE* model) -> CMDBASE* {
        return new FIXEDCONTROLLER(dynamic_cast<BONEDMODELBONES*>(model));
    };
    Make(true);
    ASSERT_TRUE(copy->SetMotionController("MCRope", 0, nullptr));
    const MOTIONCONTROLLER& controller = *copy->GetMotionController();
    copy->Render();
    RESOURCES::s_buildMotionController = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    const auto& meshes = model->RenderBuffers()->HardwareModel()->GetVectorHardwareMesh();
    const int order[] = {1, 0, 2};
    for (size_t k = 0; k < 3; ++k) {
        const std::vector<int>& bones = meshes[size_t(order[k])].boneIds;
        ASSERT_EQ(seen[k].skinCount, int(bones.size()));
        // A slot is not a bone number: the mesh's palette turns it into the core bone that indexes
        // the controller's matrices.
        for (size_t slot = 0; slot < bones.size(); ++slot)
            EXPECT_TRUE(SameMatrix(seen[k].skin[slot], controller.boneMatrices[size_t(bones[slot])])) << k << " " << slot;
        EXPECT_TRUE(SameMatrix(seen[k].world, controller.transform));
    }
}

TEST_F(SKINNEDEXPLODETEST, RagdollTableAndItsPartRefusals)
{
    Make(true, true, "piece");
    physics->errors.Take();
    // Outside BeginRagDoll and EndRagDoll the call is refused silently, even with arguments that
    // name a real parent and child.
    EXPECT_FALSE(copy->RagDollNewPart("root", "tip", 0.1f, "ball", nullptr, 0)) << "not building";
    EXPECT_TRUE(physics->errors.Take().empty());
    EXPECT_TRUE(copy->BuildRagDoll());
    EXPECT_TRUE(copy->IsRagDollBuilt());
    // The table has one record for each of the two bones, and building it creates no bodies: the
    // links stay null until parts are added.
    ASSERT_EQ(copy->RagDollRecords().size(), 2u);
    for (const auto& record : copy->RagDollRecords()) {
        EXPECT_EQ(record.link, nullptr);
        EXPECT_EQ(record.carrier, 0);
    }
    const std::string method = "BONEDMODELRESOURCE::RagDollNewPart";
    // Each row gets past the checks of the rows before it: physics template, constraint type,
    // parentage, and last the parent's body. CONE in capitals reaches the last check, so the
    // type's case does not matter. A bone that does not exist gives the same message as one that
    // is no child, and a bone is not its own child.
    const struct {
        const char* physicMaster;
        const char* parent;
        const char* bone;
        const char* type;
        std::string error;
    } rows[] = {
        {"nothing", "root", "tip", "ball", method + " - Invalid physic master!"},
        {"piece", "root", "tip", "spring", method + " - Invalid constriant type:spring"},
        {"piece", "tip", "root", "ball", method + " bone root is not a child from tip"},
        {"piece", "root", "root", "hinge", method + " bone root is not a child from root"},
        {"piece", "root", "ghost", "hinge", method + " bone ghost is not a child from root"},
        {"piece", "root", "tip", "CONE", method + " Parent bone is not physic!"},
    };
    copy->BeginRagDoll();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        // Set for every row, because the first one leaves an unknown template on the model.
        model->SetPhysicMaster(row.physicMaster);
        const float parameters[] = {0.5f, 0.25f};
        EXPECT_FALSE(copy->RagDollNewPart(row.parent, row.bone, 0.1f, row.type, parameters, 2));
        // Compares the whole list, so a refusal has to stop at its first failed check and report
        // exactly one error.
        EXPECT_EQ(physics->errors.Take(), std::vector<std::string>{row.error});
    }
    copy->EndRagDoll();
    EXPECT_EQ(physics->manager->LinkCount(), 0);
}

} // namespace
