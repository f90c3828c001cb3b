// The skinned template's shared buffers on the Direct3D 9 renderer over the recording back end:
// the hardware path's cut, mirroring and upload, its refusals, and the processor path's formats.
#include "../render/Dx9StateFixture.h"

#include "SkelInstanceBuilder.h"

#include "animation/SkinDecomposition.h"
#include "animation/SkinnedBuffers.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/model/SkelRenderer.h"
#include "math/Matrix4.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "render/device/RenderBuffers.h"
#include "render/formats/VertexFormat.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace vossik;
using namespace dx9test;

namespace {

// One submesh: a triangle at (1, 2, 3), (4, 5, 6), (7, 8, 9) on `bones` bones (vertex i on bone
// i % bones) and `faceCount` copies of its face; tangents given by hand, set 0.
std::unique_ptr<SkelCoreModel> MakeCore(int faceCount = 1, int bones = 1, bool badCorner = false)
{
    std::unique_ptr<SkelCoreModel> core(new SkelCoreModel("buffers"));
    auto* submesh = new SkelCoreSubmesh;
    // Reserve comes first because it sizes the vertex, texture and face lists that the loops below
    // write by index.
    submesh->Reserve(3, 1, faceCount, 0);
    for (int i = 0; i < 3; ++i) {
        SkelCoreSubmesh::Vertex& v = submesh->GetVectorVertex()[size_t(i)];
        v.position = {float(3 * i + 1), float(3 * i + 2), float(3 * i + 3)};
        v.normal = {0.6f, 0.8f, 0.0f};
        // With one bone all corners share bone 0. With three bones each corner has its own, so a
        // single face already needs three matrices.
        v.vectorInfluence = {{i % bones, 1.0f}};
        submesh->GetVectorVectorTextureCoordinate()[0][size_t(i)] = {0.5f, float(i)};
    }
    // Only vertices 0 to 2 exist, so corner 7 makes the cut refuse the submesh.
    for (SkelCoreSubmesh::Face& face : submesh->GetVectorFace())
        face = {{0, 1, uint16_t(badCorner ? 7 : 2)}};
    // Tangents are written after the set is enabled. Their small components lie on both sides of
    // 0.0001: 0.00005, -0.00002 and 0.0001 itself should become zero, while -0.00011 should
    // survive.
    submesh->EnableTangents(0, true);
    submesh->SetTangentSpace(0, 0, {0.5f, 0.00005f, -0.00002f}, 1.0f);
    submesh->SetTangentSpace(1, 0, {-0.25f, 0.5f, 0.0001f}, -1.0f);
    submesh->SetTangentSpace(2, 0, {0.0f, -0.00011f, 1.0f}, 1.0f);
    auto* mesh = new SkelCoreMesh;
    mesh->AddCoreSubmesh(submesh);
    core->AddCoreMesh(mesh);
    return core;
}

// Prepares the state fixture's renderer so that the hardware path is open by default. A test that
// needs a refusal or a smaller bone budget changes the capability itself before building.
class SKINNEDBUFFERSTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        renderer.caps[CAP_CANHANDLETANGENTS] = 1;
        renderer.caps[CAP_CANDOHARDWARESKIN] = 1;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
    }
    // The bytes of a vertex buffer, read back through a lock.
    std::vector<uint8_t> Bytes(const SAFEID& id, uint32_t count)
    {
        // The checks here are non-fatal because GoogleTest's ASSERT macros cannot be used in a
        // function that returns a value. A missing buffer gives an empty vector, so test the size
        // before indexing.
        RenderVertexBuffer* buffer = renderer.GetVertexBuffer(id);
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return {};
        auto* at = static_cast<const uint8_t*>(buffer->LockElements(count));
        EXPECT_NE(at, nullptr);
        // The copy has to be made before Unlock, since the locked pointer is not to be used
        // afterwards.
        std::vector<uint8_t> out(at, at + size_t(count) * buffer->GetStride());
        buffer->Unlock();
        return out;
    }
    static float Float(const std::vector<uint8_t>& bytes, size_t offset)
    {
        float f;
        std::memcpy(&f, &bytes[offset], sizeof f);
        return f;
    }
};

TEST_F(SKINNEDBUFFERSTEST, HardwareVerticesAreMirroredAndUploaded)
{
    std::unique_ptr<SkelCoreModel> core = MakeCore();
    SKINNEDBUFFERS buffers;
    ASSERT_TRUE(buffers.BuildHardware(&renderer, core.get()));
    EXPECT_TRUE(buffers.IsBuilt());
    EXPECT_EQ(buffers.VertexCount(), 3);
    EXPECT_EQ(buffers.FaceCount(), 1);
    // The maxima belong to the class, not to this object, and builds in other tests may count
    // towards them, so only a lower bound is checked.
    EXPECT_GE(SKINNEDBUFFERS::MaxHardwareVertexCount(), 3);
    EXPECT_GE(SKINNEDBUFFERS::MaxHardwareFaceCount(), 1);
    RenderVertexBuffer* vertexBuffer = renderer.GetVertexBuffer(buffers.VertexBufferId());
    RenderFaceBuffer* faceBuffer = renderer.GetFaceBuffer(buffers.FaceBufferId());
    ASSERT_NE(vertexBuffer, nullptr);
    ASSERT_NE(faceBuffer, nullptr);
    EXPECT_EQ(vertexBuffer->GetVertexFormat(), VF_LIGHTED3DTGSKIN);
    EXPECT_EQ(vertexBuffer->GetStride(), uint32_t(SKINNEDBUFFERS::kHardwareStride));
    EXPECT_EQ(vertexBuffer->GetSize(), 4u) << "count + 1";
    EXPECT_EQ(faceBuffer->GetSize(), 2u) << "count + 1";

    const std::vector<uint8_t> bytes = Bytes(buffers.VertexBufferId(), 3);
    ASSERT_EQ(bytes.size(), 3u * 80u);
    struct Row {
        size_t offset;
        float expected;
    };
    // Offsets are vertex times 80 plus the field: position 0, weights 12, slots 28, normal 44,
    // tangent 56 with its sign at 68, texture 72. So 160 + 76 is the second texture coordinate of
    // vertex 2. Exact comparison works because values are copied, negated or set to zero, not
    // computed.
    const Row rows[] = {
        {0, -1.0f}, {4, 2.0f}, {8, 3.0f},                 // position x mirrored
        {80, -4.0f}, {84, 5.0f},                           // second vertex
        {12, 1.0f}, {16, 0.0f},                            // weights
        {28, 0.0f}, {80 + 28, 0.0f},                       // one bone: slot 0
        {44, -0.6f}, {48, 0.8f}, {52, 0.0f},               // normal x mirrored
        {56, -0.5f}, {60, 0.0f}, {64, 0.0f}, {68, 1.0f},   // tangent: x mirrored, noise snapped
        {80 + 56, 0.25f}, {80 + 60, 0.5f}, {80 + 64, 0.0f}, {80 + 68, -1.0f}, // 0.0001 snaps too
        {160 + 60, -0.00011f}, {160 + 64, 1.0f},           // just past the snap stays
        {72, 0.5f}, {76, 0.0f}, {160 + 76, 2.0f},          // texture set 0
    };
    for (const Row& row : rows)
        EXPECT_EQ(Float(bytes, row.offset), row.expected) << "byte " << row.offset;

    RenderFace* face = static_cast<RenderFace*>(faceBuffer->LockElements(1));
    ASSERT_NE(face, nullptr);
    // Mirroring x does not touch the faces: the corners keep their order 0, 1, 2 in the uploaded
    // buffer.
    EXPECT_EQ(std::vector<uint16_t>(face->index, face->index + 3), (std::vector<uint16_t>{0, 1, 2}));
    faceBuffer->Unlock();

    // The hardware meshes stay for drawing, without pointers into the freed scratch.
    ASSERT_NE(buffers.HardwareModel(), nullptr);
    EXPECT_EQ(buffers.HardwareModel()->GetHardwareMeshCount(), 1);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SKINNEDBUFFERSTEST, BoneBudgetIsTheRenderersClampedAt48)
{
    // The budget is the capability limited to the range 1 to 48. With 3, or 200 cut to 48, both
    // faces share the same three bones and fit one mesh. With 2, or 0 raised to 1, no mesh has
    // room for a face's three bones, which gives three records.
    const struct {
        int cap;
        int meshes; // of a 2-face submesh, three bones per face
    } rows[] = {{3, 1}, {2, 3}, {0, 3}, {200, 1}};
    for (const auto& row : rows) {
        renderer.caps[CAP_MAXSKINMATRIX] = row.cap;
        std::unique_ptr<SkelCoreModel> core = MakeCore(2, 3);
        SKINNEDBUFFERS buffers;
        ASSERT_TRUE(buffers.BuildHardware(&renderer, core.get())) << row.cap;
        // Budget 2: the first face (three bones) closes the empty record and goes alone into
        // the next; the second face needs a new one again.
        EXPECT_EQ(buffers.HardwareModel()->GetHardwareMeshCount(), row.meshes) << row.cap;
        // The lower limit of 1 matters for the row with capability 0, where a mesh may still list
        // one bone.
        for (const auto& mesh : buffers.HardwareModel()->GetVectorHardwareMesh())
            EXPECT_LE(int(mesh.boneIds.size()), std::max(std::min(row.cap, 48), 1));
    }
}

TEST_F(SKINNEDBUFFERSTEST, HardwareRefusals)
{
    // Each row breaks one condition and leaves the others good, so the message identifies the
    // check that refused.
    const struct {
        const char* name;
        bool tangents;
        bool core;
        bool badCorner;
        const char* error;
    } rows[] = {
        {"no tangents", false, true, false,
         "BONEDMODELSKELMASTER::_BuildHardwareBuffers - No support for hardware skininng with no tangents"},
        {"no core model", true, false, false, " BONEDMODELSKELMASTER::_BuildHardwareBuffers - m_skelHardwareModel null"},
        {"cut refused", true, true, true, "BONEDMODELSKELMASTER::_BuildHardwareBuffers - Error loading skel hardware model"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        renderer.caps[CAP_CANHANDLETANGENTS] = row.tangents ? 1 : 0;
        std::unique_ptr<SkelCoreModel> core = MakeCore(1, 1, row.badCorner);
        SKINNEDBUFFERS buffers;
        // Clears messages left by earlier rows, so the comparison at the end sees only what this
        // build reported.
        errors.Take();
        EXPECT_FALSE(buffers.BuildHardware(&renderer, row.core ? core.get() : nullptr));
        EXPECT_FALSE(buffers.IsBuilt());
        EXPECT_FALSE(buffers.VertexBufferId().IsSet());
        EXPECT_FALSE(buffers.FaceBufferId().IsSet());
        // Exactly one message is expected per refusal. The texts are compared literally, including
        // the leading space in the null-model one.
        EXPECT_EQ(errors.Take(), (std::vector<std::string>{row.error}));
    }
}

TEST_F(SKINNEDBUFFERSTEST, RebuildGivesTheOldBuffersBack)
{
    std::unique_ptr<SkelCoreModel> core = MakeCore();
    SKINNEDBUFFERS buffers;
    ASSERT_TRUE(buffers.BuildHardware(&renderer, core.get()));
    const SAFEID first = buffers.VertexBufferId();
    // The pointer is kept across the rebuild and its count read again, so this check relies on the
    // buffer object outliving its last reference.
    RenderVertexBuffer* old = renderer.GetVertexBuffer(first);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetRefCount(), 1);
    // One object holds one pair of buffers at a time, whichever path built them, so building for
    // the processor must first let go of the hardware pair.
    ASSERT_TRUE(buffers.BuildProcessor(&renderer, 3, 1));
    EXPECT_EQ(old->GetRefCount(), 0) << "released on rebuild";
    buffers.Release();
    EXPECT_FALSE(buffers.IsBuilt());
    EXPECT_FALSE(buffers.VertexBufferId().IsSet());
}

TEST_F(SKINNEDBUFFERSTEST, ProcessorBuffersFollowTheTangentOption)
{
    const struct {
        int tangents;
        int32_t format;
        uint32_t stride;
    } rows[] = {{1, VF_LIGHTED3DTG, 48}, {0, VF_LIGHTED3D, 32}};
    // The tangent option adds 16 bytes per vertex, 48 against 32. The sizes checked below are
    // exactly the requested 10 and 4, without the extra element the hardware path allocates.
    for (const auto& row : rows) {
        renderer.caps[CAP_CANHANDLETANGENTS] = row.tangents;
        SKINNEDBUFFERS buffers;
        ASSERT_TRUE(buffers.BuildProcessor(&renderer, 10, 4));
        RenderVertexBuffer* vertices = renderer.GetVertexBuffer(buffers.VertexBufferId());
        RenderFaceBuffer* faces = renderer.GetFaceBuffer(buffers.FaceBufferId());
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(vertices->GetVertexFormat(), row.format);
        EXPECT_EQ(vertices->GetStride(), row.stride);
        EXPECT_EQ(vertices->GetSize(), 10u);
        EXPECT_EQ(faces->GetSize(), 4u);
    }
    SKINNEDBUFFERS none;
    // Success here does not mean that buffers exist, so a caller has to ask IsBuilt() before using
    // the ids.
    EXPECT_TRUE(none.BuildProcessor(nullptr, 10, 4)) << "nothing to draw into is no failure";
    EXPECT_FALSE(none.IsBuilt());
}

// Skins the uploaded vertices by hand with the matrices meant for the card and compares every face
// corner with the processor renderer's result for the same pose.
TEST_F(SKINNEDBUFFERSTEST, UploadedMatricesSkinAsTheProcessorPath)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    renderer.caps[CAP_MAXSKINMATRIX] = 6; // several hardware meshes per submesh
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<RigBone> rig;
        // The bones form one chain: bone b hangs from b - 1, and bone 0 gets parent -1. An error
        // in one bone's transform thus carries on to those after it.
        for (int b = 0; b < 16; ++b) {
            // The fixed z of 1 keeps the axis from having zero length, which could not be
            // normalised. The pose rotations further down add 2 to z for the same reason.
            const glm::quat q = glm::angleAxis(unit(rng), glm::normalize(glm::vec3(unit(rng), unit(rng), 1.0f)));
            rig.push_back({b - 1, {unit(rng), 0.5f, unit(rng)}, SkelQuaternion(q.x, q.y, q.z, q.w)});
        }
        InstanceCore core(rig, true);
        std::vector<SkelCoreSubmesh*> submeshes;
        for (int s = 0; s < 2; ++s) {
            SkelCoreSubmesh* submesh = MakeCoreSubmesh(40, 1, 60);
            for (SkelCoreSubmesh::Vertex& v : submesh->GetVectorVertex()) {
                v.position = {2 * unit(rng), 2 * unit(rng), 2 * unit(rng)};
                // Two influences on each of three corners make at most 6 bones per face, which is
                // exactly the budget set above. Raising either number without the cap would
                // produce faces that fit no mesh.
                const int influences = 1 + int(rng() % 2); // a face needs at most 6 bones
                // The weights do not add up to one: a single influence has 0.3, two have 0.3 + 0.5
                // = 0.8.
                for (int k = 0; k < influences; ++k)
                    v.vectorInfluence.push_back({int(rng() % 16), 0.3f + 0.2f * float(k)});
            }
            for (SkelCoreSubmesh::Face& f : submesh->GetVectorFace())
                for (uint16_t& corner : f.vertexId)
                    corner = uint16_t(rng() % 40);
            submeshes.push_back(submesh);
        }
        core.AddMesh(submeshes);
        std::unique_ptr<SkelModel> model = MakeModel(core.core.get());
        for (SkelBone* bone : model->GetSkeleton()->GetVectorBone()) {
            const glm::quat q = glm::angleAxis(1.5f * unit(rng), glm::normalize(glm::vec3(unit(rng), unit(rng), unit(rng) + 2.0f)));
            bone->SetRotation(SkelQuaternion(q.x, q.y, q.z, q.w));
        }
        // The new rotations only count once the skeleton state is recalculated, so this must come
        // before either path reads the bones.
        model->GetSkeleton()->CalculateState();

        SKINNEDBUFFERS buffers;
        ASSERT_TRUE(buffers.BuildHardware(&renderer, core.core.get()));
        SkelHardwareModel& hardware = *buffers.HardwareModel();
        // Two submeshes would give two meshes without any cutting, so more than two proves that at
        // least one was split.
        ASSERT_GT(hardware.GetHardwareMeshCount(), 2);
        const std::vector<uint8_t> bytes = Bytes(buffers.VertexBufferId(), uint32_t(buffers.VertexCount()));
        RenderFaceBuffer* faceBuffer = renderer.GetFaceBuffer(buffers.FaceBufferId());
        auto* faces = static_cast<const RenderFace*>(faceBuffer->LockElements(uint32_t(buffers.FaceCount())));
        ASSERT_NE(faces, nullptr);
        // The faces are copied out while the buffer is locked, because the loops below run after
        // Unlock.
        const std::vector<RenderFace> indices(faces, faces + buffers.FaceCount());
        faceBuffer->Unlock();

        SkelRenderer* cpu = model->GetRenderer();
        ASSERT_TRUE(cpu->BeginRendering());
        // Position within the submesh's own face list. Hardware meshes cut from one submesh take
        // its faces in order, so if the first holds 25 faces, the second starts at face 25.
        int firstFace = 0;
        int checked = 0;
        for (int h = 0; h < hardware.GetHardwareMeshCount(); ++h) {
            const auto& mesh = hardware.GetVectorHardwareMesh()[size_t(h)];
            // A change of submesh starts a new face list. Comparing submesh ids is enough because
            // the model has a single mesh.
            if (h > 0 && hardware.GetVectorHardwareMesh()[size_t(h - 1)].submeshId != mesh.submeshId)
                firstFace = 0;
            // Selection comes before SkinMatrices, which is given no mesh number and so works on
            // the selected one.
            ASSERT_TRUE(hardware.SelectHardwareMesh(h));
            MATRIX4 matrices[RENDERER::kMaxSkinMatrices];
            const int count = SKINNEDBUFFERS::SkinMatrices(hardware, model->GetSkeleton(), matrices, RENDERER::kMaxSkinMatrices);
            ASSERT_EQ(count, int(mesh.boneIds.size()));
            ASSERT_TRUE(cpu->SelectMeshSubmesh(mesh.meshId, mesh.submeshId));
            std::vector<float> expected(size_t(cpu->GetVertexCount()) * 3);
            cpu->GetVertices(expected.data());
            const auto& coreFaces = core.core->GetCoreMesh(mesh.meshId)->GetCoreSubmesh(mesh.submeshId)->GetVectorFace();
            for (int f = 0; f < mesh.faceCount; ++f)
                for (int corner = 0; corner < 3; ++corner) {
                    // startIndex counts indices, three per face, so 75 means face 25. The corner
                    // found there is relative to the mesh's baseVertexIndex, which is added next
                    // to reach the vertex in the shared buffer.
                    const int local = indices[size_t(mesh.startIndex / 3 + f)].index[corner];
                    const size_t at = size_t(mesh.baseVertexIndex + local) * SKINNEDBUFFERS::kHardwareStride;
                    const glm::vec4 p(Float(bytes, at), Float(bytes, at + 4), Float(bytes, at + 8), 1.0f);
                    // Uploaded positions have x negated, so the matrices must allow for that if
                    // the weighted sum is to land on the processor path's point. Unused influences
                    // have weight 0 and add nothing.
                    glm::vec4 skinned(0.0f);
                    for (int k = 0; k < 4; ++k) {
                        const float weight = Float(bytes, at + SKINNEDBUFFERS::kWeightOffset + 4 * size_t(k));
                        const int slot = int(Float(bytes, at + SKINNEDBUFFERS::kMatrixIndexOffset + 4 * size_t(k)));
                        ASSERT_LT(slot, count);
                        // Row vectors: p x M is GLM's column-major copy of M times p.
                        skinned += weight * (glm::make_mat4(matrices[slot].m) * p);
                    }
                    // Cutting renumbers the vertices, so the two paths cannot be matched by vertex
                    // index. The same corner of the same face in the core submesh gives the
                    // original vertex.
                    const size_t v = coreFaces[size_t(firstFace + f)].vertexId[corner];
                    EXPECT_NEAR(skinned.x, expected[3 * v], 1e-4f) << h << " " << v;
                    EXPECT_NEAR(skinned.y, expected[3 * v + 1], 1e-4f) << h << " " << v;
                    EXPECT_NEAR(skinned.z, expected[3 * v + 2], 1e-4f) << h << " " << v;
                    ++checked;
                }
            firstFace += mesh.faceCount;
        }
        cpu->EndRendering();
        // Two submeshes of 60 faces make 120 faces of three corners. This count shows that no face
        // was lost in the cut or skipped by the loops.
        EXPECT_EQ(checked, 3 * 120);
    }
}

TEST_F(SKINNEDBUFFERSTEST, DecompositionOfTheUploadedGeometry)
{
    // Without a hardware build there is nothing to copy. The failed copy reports first, then the
    // decomposition that needed it, and the order of the two messages is part of the check.
    SKINNEDBUFFERS none;
    errors.Take();
    EXPECT_FALSE(none.BuildDecomposition());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"BONEDMODELSKELMASTER::CopyData - No hardware skel model",
                                                       "BONEDMODELMANAGER::_AcquirePhysicDecomposition - Could not copy the data!"}));

    renderer.caps[CAP_MAXSKINMATRIX] = 2; // two faces over three bones: three hardware meshes
    std::unique_ptr<SkelCoreModel> core = MakeCore(2, 3);
    SKINNEDBUFFERS buffers;
    ASSERT_TRUE(buffers.BuildHardware(&renderer, core.get()));
    ASSERT_TRUE(buffers.BuildDecomposition());
    const SKINDECOMPOSITION* decomposition = buffers.Decomposition();
    ASSERT_NE(decomposition, nullptr);
    ASSERT_EQ(decomposition->Parts().size(), 3u);
    EXPECT_EQ(decomposition->Parts()[0].vertexCount, 0) << "the empty record";
    EXPECT_EQ(decomposition->Parts()[1].vertexCount, 3);
    EXPECT_EQ(decomposition->Parts()[2].vertexCount, 3);
    RenderVertexBuffer* buffer = renderer.GetVertexBuffer(buffers.DecompositionBufferId());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetVertexFormat(), VF_COLORLIGHTED3DTGSKIN);
    const std::vector<uint8_t> bytes = Bytes(buffers.DecompositionBufferId(), 6);
    ASSERT_EQ(bytes.size(), 6u * 84u);
    for (int v = 0; v < 6; ++v) {
        const size_t at = size_t(v) * 84;
        // Both faces are the same triangle, so the x values repeat every three vertices: vertex 4
        // is corner 1, giving -(3 * 1 + 1) = -4.
        EXPECT_EQ(Float(bytes, at), -float(3 * (v % 3) + 1)) << "mirrored position kept";
        EXPECT_EQ(Float(bytes, at + 12), 1.0f);
        int32_t colour;
        std::memcpy(&colour, &bytes[at + 72], 4);
        EXPECT_EQ(colour, -1);
        // The texture coordinates sit at 76 here instead of 72 because the four-byte colour comes
        // before them, which also takes the stride from 80 to 84.
        EXPECT_EQ(Float(bytes, at + 76), 0.5f) << "texture set carried over";
    }
    // The id is copied first because Release clears the object's own, and the lookup afterwards
    // needs the old value.
    const SAFEID id = buffers.DecompositionBufferId();
    buffers.Release();
    EXPECT_EQ(renderer.GetVertexBuffer(id), nullptr) << "released with the rest";
}

TEST(SkinnedDrawOrder, PriorityListOrdersParts)
{
    // Three parts; part 1 cut into two hardware meshes (ids 1 and 2).
    std::unique_ptr<SkelCoreModel> core(new SkelCoreModel("order"));
    auto* mesh = new SkelCoreMesh;
    for (int part = 0; part < 3; ++part) {
        auto* submesh = new SkelCoreSubmesh;
        submesh->Reserve(6, 0, 2, 0);
        // The vertices of part 1 use six different bones, those of the other parts only bone 0.
        // With the budget of 3 passed to Load, part 1's two faces cannot share a mesh, so the
        // parts give 1 + 2 + 1 = 4 meshes.
        for (int v = 0; v < 6; ++v)
            submesh->GetVectorVertex()[size_t(v)].vectorInfluence = {{part == 1 ? v : 0, 1.0f}};
        submesh->GetVectorFace()[0] = {{0, 1, 2}};
        submesh->GetVectorFace()[1] = {{3, 4, 5}};
        mesh->AddCoreSubmesh(submesh);
    }
    core->AddCoreMesh(mesh);
    SkelHardwareModel model(core.get());
    // Room for 64 vertices of 16 floats. Position, normal, weights and matrix indices start at
    // floats 0, 3, 6 and 10 of each vertex, and all the buffers are set before Load writes to
    // them.
    std::vector<float> vertices(64 * 16);
    std::vector<uint16_t> indices(64);
    model.SetVertexBuffer(vertices.data(), 64);
    model.SetNormalBuffer(vertices.data() + 3, 64);
    model.SetWeightBuffer(vertices.data() + 6, 64);
    model.SetMatrixIndexBuffer(vertices.data() + 10, 64);
    model.SetIndexBuffer(indices.data());
    ASSERT_TRUE(model.Load(0, 0, 3, 64, 64));
    ASSERT_EQ(model.GetHardwareMeshCount(), 4);

    // The hardware order walks the priority list backwards but keeps the meshes of one part
    // ascending. For 2, 0, 1 it visits part 1 (meshes 1, 2), part 0 (mesh 0), then part 2 (mesh
    // 3). The processor order follows the list as given, and entry 7 is held to the last part, 2.
    const struct {
        const char* name;
        std::vector<int> order; // the template's priority order, e.g. "2" gives 2, 0, 1
        std::vector<int> hardware;
        std::vector<int> processor;
    } rows[] = {
        {"no list", {0, 1, 2}, {3, 1, 2, 0}, {0, 1, 2}},
        {"\"2\": part 2 first on the processor path, last on the card", {2, 0, 1}, {1, 2, 0, 3}, {2, 0, 1}},
        {"\"1 0\"", {1, 0, 2}, {3, 0, 1, 2}, {1, 0, 2}},
        {"an entry past the parts draws the last part", {7, 0, 1}, {1, 2, 0, 3}, {2, 0, 1}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SKINNEDBUFFERS::HardwareDrawOrder(model, row.order, 1, {3}), row.hardware) << row.name;
        std::vector<int> processor;
        for (int k = 0; k < 3; ++k)
            processor.push_back(SKINNEDBUFFERS::ProcessorPart(row.order, k, 3));
        EXPECT_EQ(processor, row.processor) << row.name;
    }
}

} // namespace
