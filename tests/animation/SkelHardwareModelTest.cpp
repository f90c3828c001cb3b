// The hardware-mesh cut: records, shared vertices, the bone budget, buffers and their room,
// selection and material defaults; an expansion oracle on random models, and hardware
// skinning (GLM) against the processor path on random poses.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelInstanceBuilder.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <array>
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

namespace {
// Compared exactly, so it must stay a value that no model in these tests produces as a position,
// weight or index.
constexpr float kGuard = -777.0f;

// One interleaved vertex: position, normal, weights, matrix indices, two texture sets, one
// tangent set (24 floats); every slot starts as the guard so stray writes show.
constexpr int kFloats = 24;
// Offsets are counted in floats from the start of a vertex. Weights take floats 6 to 9, matrix
// indices 10 to 13 and the tangent 18 to 21.
enum Offset { kPos = 0, kNormal = 3, kWeight = 6, kMatrix = 10, kUv0 = 14, kUv1 = 16, kTangent = 18 };

// Vertex and index storage for one Load, with spare room behind the capacities that the model is
// told about. Buffers(16, 12) tells the model 16 vertices and 12 indices but allocates 20 and 18,
// so a write past the end lands on guard values and can be seen.
struct Buffers {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    int vertexCapacity;
    int indexCapacity;

    Buffers(int vertexCapacity_, int indexCapacity_, int vertexSpare = 4, int indexSpare = 6)
        : vertices(size_t(vertexCapacity_ + vertexSpare) * kFloats, kGuard),
          indices(size_t(indexCapacity_ + indexSpare), 0xBEEF),
          vertexCapacity(vertexCapacity_),
          indexCapacity(indexCapacity_)
    {
    }
    // Slots are absolute in the buffer, not relative to a record: At(5, kWeight) is float 5 * 24 +
    // 6 = 126.
    float* At(int slot, int offset) { return &vertices[size_t(slot) * kFloats + size_t(offset)]; }

    // Hooks every buffer up (texture sets up to `sets`, the tangent set when asked).
    void Attach(SkelHardwareModel& model, int sets = 1, bool tangents = false)
    {
        // Strides are in bytes, 24 floats of 4 bytes or 96. The model is given raw pointers into
        // the vectors, so this object must outlive the loads and its vectors must not be resized.
        constexpr int stride = kFloats * sizeof(float);
        model.SetVertexBuffer(At(0, kPos), stride);
        model.SetNormalBuffer(At(0, kNormal), stride);
        model.SetWeightBuffer(At(0, kWeight), stride);
        model.SetMatrixIndexBuffer(At(0, kMatrix), stride);
        model.SetTextureCoordBuffer(0, At(0, kUv0), stride);
        model.SetTextureCoordBuffer(1, At(0, kUv1), stride);
        // Both texture buffers are attached in any case; this number decides how many of them the
        // load has to fill.
        model.SetTextureCoordNum(sets);
        if (tangents)
            model.SetTangentSpaceBuffer(0, At(0, kTangent), stride);
        model.SetIndexBuffer(indices.data());
    }
    // The bone budget comes first here because most tests leave base and start at 0; the model's
    // own Load takes them in another order.
    bool Load(SkelHardwareModel& model, int maxBones, int base = 0, int start = 0)
    {
        return model.Load(base, start, maxBones, vertexCapacity, indexCapacity);
    }
    // No write past the room given.
    void ExpectSparesUntouched()
    {
        // A failed ASSERT in a helper leaves only the helper, so the calling test goes on after
        // it.
        for (size_t i = size_t(vertexCapacity) * kFloats; i < vertices.size(); ++i)
            ASSERT_EQ(vertices[i], kGuard) << "vertex float " << i;
        for (size_t i = size_t(indexCapacity); i < indices.size(); ++i)
            ASSERT_EQ(indices[i], 0xBEEF) << "index " << i;
    }
};

// A submesh of `vertexCount` vertices at (i, 2i, 3i) with one influence each on `bones[i]`
// (weight 1) and the listed faces.
SkelCoreSubmesh* MakeSplitSubmesh(const std::vector<std::vector<int>>& bones,
                                  const std::vector<std::array<int, 3>>& faces, int sets = 1)
{
    SkelCoreSubmesh* submesh = MakeCoreSubmesh(int(bones.size()), sets, int(faces.size()));
    for (size_t i = 0; i < bones.size(); ++i) {
        SkelCoreSubmesh::Vertex& vertex = submesh->GetVectorVertex()[i];
        vertex.position = {float(i), float(2 * i), float(3 * i)};
        vertex.normal = {0, 0, 1};
        // A vertex on several bones splits its weight evenly, so {0, 1} gives two influences of
        // 0.5.
        for (int bone : bones[i])
            vertex.vectorInfluence.push_back({bone, 1.0f / float(bones[i].size())});
        // The coordinates encode both the vertex and the set: vertex 2 in set 0 gets (2.25, 0.5).
        // A mixed-up vertex or set would therefore show in the value.
        for (int s = 0; s < sets; ++s)
            submesh->GetVectorVectorTextureCoordinate()[size_t(s)][i] = {float(i) + 0.25f, float(s) + 0.5f};
    }
    for (size_t f = 0; f < faces.size(); ++f)
        submesh->GetVectorFace()[f] = {{uint16_t(faces[f][0]), uint16_t(faces[f][1]), uint16_t(faces[f][2])}};
    return submesh;
}

std::vector<int> Bones(const SkelHardwareModel::HardwareMesh& mesh) { return mesh.boneIds; }

// Expected numbers of one hardware mesh. The start counts indices and not faces, so {3, 5, 6, 2}
// covers vertex slots 3 to 7 and indices 6 to 11.
struct Record {
    int base, vertices, start, faces;
};
void ExpectRecords(const SkelHardwareModel& model, const std::vector<Record>& expected)
{
    const auto& meshes = model.GetVectorHardwareMesh();
    // The sizes must agree before the loop indexes the model's list by the expected count.
    ASSERT_EQ(meshes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(meshes[i].baseVertexIndex, expected[i].base);
        EXPECT_EQ(meshes[i].vertexCount, expected[i].vertices);
        EXPECT_EQ(meshes[i].startIndex, expected[i].start);
        EXPECT_EQ(meshes[i].faceCount, expected[i].faces);
    }
}
} // namespace

TEST(SkelHardwareModel, SubmeshWithinBudgetIsOneRecordOfItsUsedVertices)
{
    InstanceCore core{{{-1, {}, {}}, {0, {}, {}}}};
    // Vertex 5 is used by no face; vertex 2 by both.
    core.AddMesh({MakeSplitSubmesh({{0}, {1}, {0, 1}, {1}, {0}, {0}}, {{0, 1, 2}, {2, 3, 4}})});
    SkelHardwareModel model(core.core.get());
    Buffers buffers(16, 12);
    buffers.Attach(model);
    // Base vertex 3 and start index 6 stand for a buffer that already holds other data in front,
    // which the load must leave alone.
    ASSERT_TRUE(buffers.Load(model, 4, 3, 6));
    ExpectRecords(model, {{3, 5, 6, 2}});
    EXPECT_EQ(Bones(model.GetVectorHardwareMesh()[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(model.GetTotalVertexCount(), 5);
    EXPECT_EQ(model.GetTotalFaceCount(), 2);
    // The stored indices count from the record's base vertex, so they begin at 0 although the
    // vertices begin at slot 3.
    EXPECT_EQ(std::vector<uint16_t>(buffers.indices.begin() + 6, buffers.indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(buffers.indices[5], 0xBEEF);
    EXPECT_EQ(*buffers.At(2, kPos), kGuard) << "nothing before the base vertex";
    EXPECT_EQ(*buffers.At(8, kPos), kGuard) << "the unused vertex is not written";
    // Local vertex 2 is core vertex 2: its two influences as slots 0 and 1, half each.
    EXPECT_EQ(*buffers.At(5, kPos + 1), 4.0f);
    // Weights and matrix indices lie next to each other, so eight floats cover both: four weights,
    // then four indices. Unused influences hold weight 0 and index 0.
    EXPECT_EQ(std::vector<float>(buffers.At(5, kWeight), buffers.At(5, kWeight) + 8),
              (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 1, 0, 0}));
}

// One input for the cut and all it must produce: the records, the bone list of each record in slot
// order, and the index buffer from its start.
struct CutCase {
    const char* name;
    std::vector<std::vector<int>> bones;
    std::vector<std::array<int, 3>> faces;
    int maxBones;
    std::vector<Record> records;
    std::vector<std::vector<int>> boneLists;
    std::vector<uint16_t> indices;
};

// A face joins the open record only if the bones already listed plus its influences on unlisted
// bones stay within the budget; otherwise a new record starts. In the second case three bones are
// listed and the next face brings 3 and 4, so 3 + 2 exceeds 4. Vertex 2 is then written twice,
// giving six vertices from five. An empty record closed by an oversized first face stays in the
// list.
const CutCase kCutCases[] = {
    {"four new bones per face at M = 4: one record per face",
     {{0}, {1}, {2, 3}, {4}, {5}, {6, 7}, {8}, {9}, {10, 11}},
     {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
     4,
     {{0, 3, 0, 1}, {3, 3, 3, 1}, {6, 3, 6, 1}},
     {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}},
     {0, 1, 2, 0, 1, 2, 0, 1, 2}},
    {"a vertex shared across records is written into each",
     {{1}, {2}, {0}, {3}, {4}},
     {{0, 1, 2}, {2, 3, 4}},
     4,
     {{0, 3, 0, 1}, {3, 3, 3, 1}},
     {{1, 2, 0}, {0, 3, 4}},
     {0, 1, 2, 0, 1, 2}},
    {"a new bone on two corners counts twice",
     // Face 1 brings bone 3 on two corners: 3 + 2 > 4 although only one bone is new.
     {{0}, {1}, {2}, {3}, {3}},
     {{0, 1, 2}, {0, 3, 4}},
     4,
     {{0, 3, 0, 1}, {3, 3, 3, 1}},
     {{0, 1, 2}, {0, 3}},
     {0, 1, 2, 0, 1, 2}},
    {"a submesh without faces gives one empty record",
     {{0}, {1}},
     {},
     4,
     {{0, 0, 0, 0}},
     {{}},
     {}},
    {"a first face over the budget closes the empty record",
     {{0}, {1}, {2}, {3}},
     {{0, 1, 2}, {3, 1, 0}},
     2,
     {{0, 0, 0, 0}, {0, 3, 0, 1}, {3, 3, 3, 1}},
     {{}, {0, 1}, {3, 1}},
     {0, 1, 2, 0, 1, 2}},
};

class SkelHardwareCut : public testing::TestWithParam<CutCase> {};

TEST_P(SkelHardwareCut, RecordsBonesAndIndices)
{
    const CutCase& c = GetParam();
    InstanceCore core;
    core.AddMesh({MakeSplitSubmesh(c.bones, c.faces)});
    SkelHardwareModel model(core.core.get());
    Buffers buffers(64, 64);
    buffers.Attach(model);
    ASSERT_TRUE(buffers.Load(model, c.maxBones));
    ExpectRecords(model, c.records);
    for (size_t i = 0; i < c.boneLists.size(); ++i)
        EXPECT_EQ(Bones(model.GetVectorHardwareMesh()[i]), c.boneLists[i]) << "record " << i;
    EXPECT_EQ(std::vector<uint16_t>(buffers.indices.begin(), buffers.indices.begin() + long(c.indices.size())), c.indices);
    // The index right after the expected ones is still the guard, so the cut wrote no more than
    // the case lists. For the case without faces this is the first index.
    EXPECT_EQ(buffers.indices[c.indices.size()], 0xBEEF);
    // Every matrix index names a slot of the uploaded matrices, or is -1 for a bone that found
    // its record full.
    for (int slot = 0; slot < model.GetTotalVertexCount(); ++slot)
        for (int k = 0; k < 4; ++k) {
            // Matrix indices are stored as floats, so the check also asks for a whole number.
            const float index = *buffers.At(slot, kMatrix + k);
            EXPECT_TRUE(index >= -1 && index < float(c.maxBones) && index == std::floor(index)) << slot << " " << index;
        }
}

// The case descriptions hold spaces and punctuation that gtest does not allow in test names, so
// the tests are named by position; the records' trace does not print the description.
INSTANTIATE_TEST_SUITE_P(Cases, SkelHardwareCut, testing::ValuesIn(kCutCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SkelHardwareModel, BonesPastTheBudgetKeepTheirWeightUnderIndexMinusOne)
{
    // One face whose corners use six bones, two each, at a budget of four: the face closes the
    // empty record and fills a fresh one with the first four bones; the last corner's two bones
    // find it full.
    InstanceCore core;
    core.AddMesh({MakeSplitSubmesh({{0, 1}, {2, 3}, {4, 5}}, {{0, 1, 2}})});
    SkelHardwareModel model(core.core.get());
    Buffers buffers(8, 8);
    buffers.Attach(model);
    ASSERT_TRUE(buffers.Load(model, 4));
    ExpectRecords(model, {{0, 0, 0, 0}, {0, 3, 0, 1}});
    EXPECT_EQ(Bones(model.GetVectorHardwareMesh()[1]), (std::vector<int>{0, 1, 2, 3}));
    // Each row is four weights followed by four matrix indices. Bones 0 to 3 filled the slots in
    // the order the corners named them, leaving none for 4 and 5.
    const std::vector<std::vector<float>> expected = {
        {0.5f, 0.5f, 0, 0, 0, 1, 0, 0},
        {0.5f, 0.5f, 0, 0, 2, 3, 0, 0},
        {0.5f, 0.5f, 0, 0, -1, -1, 0, 0}, // weights kept, no matrix of their own
    };
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(std::vector<float>(buffers.At(v, kWeight), buffers.At(v, kWeight) + 8), expected[size_t(v)]) << v;

    // Skinned as the programs do (index -1 is the identity) under matrices that move every bone
    // of the record: the third corner stays where the bind pose has it, the others move.
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, -3.0f, 1.0f));
    for (int v = 0; v < 3; ++v) {
        const glm::vec4 p(*buffers.At(v, kPos), *buffers.At(v, kPos + 1), *buffers.At(v, kPos + 2), 1.0f);
        // The weights of each corner add up to 1, so blending the same transform twice gives
        // exactly that transform. Vertex 1 at (1, 2, 3) lands on (6, -1, 4).
        glm::vec4 skinned(0.0f);
        for (int k = 0; k < 4; ++k) {
            const float index = *buffers.At(v, kMatrix + k);
            skinned += *buffers.At(v, kWeight + k) * (index < 0 ? p : moved * p);
        }
        const glm::vec4 expect = v == 2 ? p : moved * p;
        EXPECT_EQ(skinned, expect) << v;
    }
    // The third corner lies at (2, 4, 6). Were it at the origin, losing its weights would give the
    // same result as keeping them and the check above would prove nothing.
    EXPECT_EQ(*buffers.At(2, kPos + 2), 6.0f) << "away from the origin";
}

TEST(SkelHardwareModel, TextureSetsTangentsAndMaterial)
{
    InstanceCore core;
    SkelCoreSubmesh* submesh = MakeSplitSubmesh({{0}, {0}, {0}}, {{0, 1, 2}});
    // The triangle lies in the plane y = 0 and the texture's u grows along x in the coordinates
    // set below, so the expected tangent points along +x.
    const SkelVector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int v = 0; v < 3; ++v) {
        submesh->GetVectorVertex()[size_t(v)].position = corners[v];
        submesh->GetVectorVertex()[size_t(v)].normal = {0, 1, 0};
    }
    submesh->GetVectorVectorTextureCoordinate()[0] = {{0, 0}, {1, 0}, {0, 1}};
    submesh->EnableTangents(0, true);
    // The number selects the core material with the same id, which is the second one added below.
    submesh->SetCoreMaterialThreadId(1);
    SkelCoreSubmesh* plain = MakeSplitSubmesh({{0}, {0}, {0}}, {{0, 1, 2}});
    plain->SetCoreMaterialThreadId(7); // no such material
    core.AddMesh({submesh, plain});
    auto* material = new SkelCoreMaterial;
    material->SetShininess(12.0f);
    material->SetDiffuseColor({1, 2, 3, 4});
    // One map is reserved, so map 0 is valid and map 1 is the first one out of range.
    material->Reserve(1);
    material->SetMapUserData(0, 99);
    // A plain material takes id 0 so that the prepared one gets id 1. If the submesh's material
    // were ignored in favour of the first, the shininess check would fail.
    core.core->AddCoreMaterial(new SkelCoreMaterial);
    core.core->AddCoreMaterial(material);

    SkelHardwareModel model(core.core.get());
    Buffers buffers(8, 8);
    buffers.Attach(model, 2, true);
    ASSERT_TRUE(buffers.Load(model, 4));
    ASSERT_EQ(model.GetHardwareMeshCount(), 2);
    // Set 1 is not in the submesh: (0, 0).
    EXPECT_EQ(*buffers.At(1, kUv0), 1.0f);
    EXPECT_EQ(*buffers.At(1, kUv1), 0.0f);
    EXPECT_EQ(*buffers.At(1, kUv1 + 1), 0.0f);
    // Tangents enabled on the first submesh, off on the second: zeros.
    EXPECT_NEAR(*buffers.At(0, kTangent), 1.0f, 1e-6f);
    EXPECT_EQ(*buffers.At(0, kTangent + 3), 1.0f);
    // Slot 3 is the first vertex of the second submesh, since the first submesh filled slots 0 to
    // 2. Zeros, not guards, show that the tangent is written even when the submesh has none.
    EXPECT_EQ(std::vector<float>(buffers.At(3, kTangent), buffers.At(3, kTangent) + 4), (std::vector<float>{0, 0, 0, 0}));

    // With nothing selected the getters fall back to defaults, shininess 50 and a zero colour, and
    // do not fail.
    EXPECT_EQ(model.GetShininess(), 50.0f) << "no selection";
    EXPECT_EQ(model.GetDiffuseColor(), (SkelCoreMaterial::Color{0, 0, 0, 0}));
    ASSERT_TRUE(model.SelectHardwareMesh(0));
    EXPECT_EQ(model.GetShininess(), 12.0f);
    EXPECT_EQ(model.GetDiffuseColor(), (SkelCoreMaterial::Color{1, 2, 3, 4}));
    EXPECT_EQ(model.GetMapUserData(0), 99u);
    // Asking for a map the material lacks gives 0 and records an error, which the next two checks
    // read.
    EXPECT_EQ(model.GetMapUserData(1), 0u);
    EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_BAD_HANDLE);
    EXPECT_EQ(SkelError::GetLastErrorFile(), "hardwaremodel");

    // A refused selection leaves the earlier one in force, so a caller that ignores the result
    // would go on reading mesh 0.
    EXPECT_FALSE(model.SelectHardwareMesh(2)) << "index = count";
    EXPECT_FALSE(model.SelectHardwareMesh(-1));
    EXPECT_EQ(model.GetShininess(), 12.0f) << "the selection stays";
    ASSERT_TRUE(model.SelectHardwareMesh(1));
    EXPECT_EQ(model.GetShininess(), 50.0f) << "no material";
    // These getters answer for the selected record. The first one used three vertices and three
    // indices, so the second starts at 3 in both buffers.
    EXPECT_EQ(model.GetBaseVertexIndex(), 3);
    EXPECT_EQ(model.GetStartIndex(), 3);
    EXPECT_EQ(model.GetBoneId(0), 0);
    // The selected record lists a single bone, so slot 1 is past its end and gives -1.
    EXPECT_EQ(model.GetBoneId(1), -1);
}

TEST(SkelHardwareModel, MissingBufferFailsBeforeWriting)
{
    // Each entry removes one buffer after all have been attached, so a failure can be traced to
    // that buffer alone.
    const std::vector<std::function<void(SkelHardwareModel&)>> missing = {
        [](SkelHardwareModel& m) { m.SetVertexBuffer(nullptr, 0); },
        [](SkelHardwareModel& m) { m.SetNormalBuffer(nullptr, 0); },
        [](SkelHardwareModel& m) { m.SetWeightBuffer(nullptr, 0); },
        [](SkelHardwareModel& m) { m.SetMatrixIndexBuffer(nullptr, 0); },
        [](SkelHardwareModel& m) { m.SetIndexBuffer(nullptr); },
        [](SkelHardwareModel& m) { m.SetTextureCoordBuffer(1, nullptr, 0); }, // set count 2
    };
    for (size_t i = 0; i < missing.size(); ++i) {
        SCOPED_TRACE(i);
        InstanceCore core;
        core.AddMesh({MakeSplitSubmesh({{0}, {0}, {0}}, {{0, 1, 2}})});
        SkelHardwareModel model(core.core.get());
        Buffers buffers(8, 8, 0, 0);
        // Two texture sets are in use, which makes the second texture buffer required even though
        // the submesh has only one set.
        buffers.Attach(model, 2);
        missing[i](model);
        // Every round ends in the same error, so it is cleared here; otherwise the code left by
        // the round before could satisfy the check.
        SkelError::SetLastError(SkelError::SKELERR_NONE, "", 0);
        EXPECT_FALSE(buffers.Load(model, 4));
        EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_BAD_HANDLE);
        EXPECT_EQ(SkelError::GetLastErrorFile(), "hardwaremodel");
        EXPECT_EQ(model.GetHardwareMeshCount(), 0);
        // The first vertex and index still hold guards: the buffers are checked up front, not when
        // the first write needs them.
        EXPECT_EQ(*buffers.At(0, kPos), kGuard);
        EXPECT_EQ(buffers.indices[0], 0xBEEF);
    }
}

// Faces of one bone, three fresh vertices each.
SkelCoreSubmesh* MakeStripSubmesh(int faceCount)
{
    // No texture sets are made, so tests using this submesh attach the buffers with a set count of
    // 0. Corner numbers are 16 bits wide, which limits a strip to 21845 faces.
    SkelCoreSubmesh* submesh = MakeCoreSubmesh(3 * faceCount, 0, faceCount);
    for (int i = 0; i < 3 * faceCount; ++i) {
        // The x coordinate is the vertex's own number, so a slot in the buffer tells which core
        // vertex was written there.
        submesh->GetVectorVertex()[size_t(i)].position = {float(i), 0, 0};
        submesh->GetVectorVertex()[size_t(i)].vectorInfluence = {{0, 1.0f}};
    }
    for (int f = 0; f < faceCount; ++f)
        submesh->GetVectorFace()[size_t(f)] = {{uint16_t(3 * f), uint16_t(3 * f + 1), uint16_t(3 * f + 2)}};
    return submesh;
}

TEST(SkelHardwareModel, ThirtyThousandFacesBuildAcrossSubmeshes)
{
    InstanceCore core;
    core.AddMesh({MakeStripSubmesh(15000), MakeStripSubmesh(15000)});
    SkelHardwareModel model(core.core.get());
    Buffers buffers(90000, 90000, 2, 2);
    buffers.Attach(model, 0);
    ASSERT_TRUE(buffers.Load(model, 4));
    // Each submesh has 15000 * 3 = 45000 vertices. The total of 90000 would not fit a 16-bit
    // index, but indices restart at 0 in each record and the base vertex carries the offset.
    ExpectRecords(model, {{0, 45000, 0, 15000}, {45000, 45000, 45000, 15000}});
    // The last index is local to the second record: 44999, found at absolute slot 45000 + 44999 =
    // 89999.
    EXPECT_EQ(buffers.indices[89999], 44999);
    EXPECT_EQ(*buffers.At(89999, kPos), 44999.0f);
    buffers.ExpectSparesUntouched();
}

// The face count is that of the second submesh; the test puts a two-face submesh in front of it.
struct RoomCase {
    const char* name;
    int faces;
    int vertexCapacity;
    int indexCapacity;
};

TEST(SkelHardwareModel, CutPastTheRoomFailsCleanly)
{
    const RoomCase cases[] = {
        {"one record past 50,000 vertices", 17000, 51000, 51000},
        {"vertex buffer one short", 10, 29, 30},
        {"index buffer one short", 10, 30, 29},
        {"index buffer short of a face", 10, 30, 28},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceCore core;
        // The two-face submesh needs only six vertices and six indices and fits in all the cases.
        // The failure therefore comes after a record has been made, and that record must be
        // dropped as well.
        core.AddMesh({MakeStripSubmesh(2), MakeStripSubmesh(c.faces)});
        SkelHardwareModel model(core.core.get());
        Buffers buffers(c.vertexCapacity, c.indexCapacity);
        buffers.Attach(model, 0);
        SkelError::SetLastError(SkelError::SKELERR_NONE, "", 0);
        EXPECT_FALSE(buffers.Load(model, 4));
        EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_INTERNAL);
        // A caller that draws by looping over the mesh count then draws nothing after a failed
        // load.
        EXPECT_EQ(model.GetHardwareMeshCount(), 0) << "no half cut left to draw";
        EXPECT_EQ(model.GetTotalVertexCount(), 0);
        buffers.ExpectSparesUntouched();
    }
    // The same cuts with the room they need.
    for (const RoomCase& c : cases) {
        // Only the ten-face cases are repeated here.
        if (c.faces > 10)
            continue;
        InstanceCore core;
        core.AddMesh({MakeStripSubmesh(2), MakeStripSubmesh(c.faces)});
        SkelHardwareModel model(core.core.get());
        // Two and ten faces with three unshared vertices each need 12 * 3 = 36 vertices and as
        // many indices, so this room fits exactly.
        Buffers buffers(36, 36);
        buffers.Attach(model, 0);
        EXPECT_TRUE(buffers.Load(model, 4)) << c.name;
    }
}

TEST(SkelHardwareModel, FaceCornerOutsideTheSubmeshIsRefused)
{
    InstanceCore core;
    // The submesh has vertices 0 to 2, and the second face names 3. The valid first face does not
    // save the load: the whole cut is refused.
    core.AddMesh({MakeSplitSubmesh({{0}, {0}, {0}}, {{0, 1, 2}, {1, 2, 3}})});
    SkelHardwareModel model(core.core.get());
    Buffers buffers(8, 8);
    buffers.Attach(model);
    EXPECT_FALSE(buffers.Load(model, 4));
    EXPECT_EQ(model.GetHardwareMeshCount(), 0);
    buffers.ExpectSparesUntouched();
}

namespace {
// Random model: `meshes` core meshes of 1..3 submeshes, random faces over random vertices with
// 1..4 influences on `boneCount` bones; a chain skeleton.
struct RandomModel {
    InstanceCore core;
    // The generator is passed by reference and moves on with each draw, so the rounds of a test
    // get different models. A change in the number or order of draws changes all the models after
    // it.
    explicit RandomModel(std::mt19937& rng, int boneCount, int meshes, bool keepBindInverse = false)
        : core(Chain(boneCount), keepBindInverse)
    {
        std::uniform_int_distribution<int> bone(0, boneCount - 1);
        std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
        for (int m = 0; m < meshes; ++m) {
            std::vector<SkelCoreSubmesh*> submeshes;
            const int count = 1 + int(rng() % 3);
            for (int s = 0; s < count; ++s) {
                const int vertices = 3 + int(rng() % 60);
                // The count can be 0, which brings in submeshes that give one empty record.
                const int faces = int(rng() % 80);
                SkelCoreSubmesh* submesh = MakeCoreSubmesh(vertices, 1, faces);
                for (SkelCoreSubmesh::Vertex& v : submesh->GetVectorVertex()) {
                    v.position = {coord(rng), coord(rng), coord(rng)};
                    v.normal = {0, 0, 1};
                    // The weights run 0.25, 0.35, 0.45, 0.55 and are not scaled to a sum of 1; two
                    // influences add up to 0.6. The same bone may also be drawn twice for one
                    // vertex. The tests only compare weights or two ways of applying them, so
                    // neither matters.
                    const int influences = 1 + int(rng() % 4);
                    for (int k = 0; k < influences; ++k)
                        v.vectorInfluence.push_back({bone(rng), 0.25f + float(k) * 0.1f});
                }
                for (SkelCoreSubmesh::Face& f : submesh->GetVectorFace())
                    for (uint16_t& corner : f.vertexId)
                        corner = uint16_t(rng() % uint32_t(vertices));
                submeshes.push_back(submesh);
            }
            core.AddMesh(submeshes);
        }
    }
    // Each bone hangs on the one before it; bone 0 gets parent -1 and is the root.
    static std::vector<RigBone> Chain(int boneCount)
    {
        std::vector<RigBone> bones;
        for (int i = 0; i < boneCount; ++i)
            bones.push_back({i - 1, {0.5f, float(i % 3) * 0.25f, 0.1f}, SkelQuaternion(0.1f * float(i % 4), 0, 0.2f, 1)});
        // The rotations above are not of unit length: bone 0 has (0, 0, 0.2, 1) with length of
        // about 1.02. They are scaled to 1 because turning by a longer quaternion would also
        // stretch.
        for (RigBone& b : bones) {
            SkelQuaternion& q = b.rotation;
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = {q.x / n, q.y / n, q.z / n, q.w / n};
        }
        return bones;
    }
};

// Room that is enough for any cut: three indices per face, and at most three vertices per face
// when no vertex is shared within a record.
size_t BufferRoom(SkelCoreModel* core)
{
    size_t faces = 0;
    for (int m = 0; m < core->GetCoreMeshCount(); ++m)
        for (SkelCoreSubmesh* s : core->GetCoreMesh(m)->GetVectorCoreSubmesh())
            faces += size_t(s->GetFaceCount());
    return 3 * faces;
}
} // namespace

TEST(SkelHardwareModel, ExpandingRecordsGivesBackEveryFace)
{
    std::mt19937 rng(1234);
    int overBudget = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The budget runs from 4 to 12 and starts over, so round 0 uses 4, round 8 uses 12 and
        // round 9 uses 4 again. With 12 bones in the model the small budgets force many cuts.
        const int maxBones = 4 + round % 9;
        RandomModel random(rng, 12, 1 + round % 3);
        SkelCoreModel* core = random.core.core.get();
        SkelHardwareModel model(core);
        const int room = int(BufferRoom(core));
        Buffers buffers(room, room);
        buffers.Attach(model);
        ASSERT_TRUE(buffers.Load(model, maxBones, 0, 0));
        // Faces that share vertices leave part of the room unused, but this check looks only at
        // the spare slots behind it.
        buffers.ExpectSparesUntouched();

        // Records walk every core face in order; each expands to its own corners.
        size_t record = 0;
        int faceInRecord = 0;
        const auto& meshes = model.GetVectorHardwareMesh();
        for (int m = 0; m < core->GetCoreMeshCount(); ++m) {
            const auto& submeshes = core->GetCoreMesh(m)->GetVectorCoreSubmesh();
            for (size_t s = 0; s < submeshes.size(); ++s) {
                // Moves to the first record of this submesh. One must exist even for a submesh
                // without faces, since that gives an empty record.
                while (record < meshes.size() && (meshes[record].meshId != m || meshes[record].submeshId != int(s)))
                    ++record;
                ASSERT_LT(record, meshes.size());
                faceInRecord = 0;
                for (const SkelCoreSubmesh::Face& face : submeshes[s]->GetVectorFace()) {
                    // A loop is needed here because a record can have no faces at all: an
                    // oversized first face closes the empty record in front of it. The next record
                    // must still belong to the same submesh, as a submesh's faces may not spill
                    // into another's.
                    while (faceInRecord == meshes[record].faceCount) {
                        ++record;
                        faceInRecord = 0;
                        ASSERT_LT(record, meshes.size());
                        ASSERT_EQ(meshes[record].submeshId, int(s));
                    }
                    const SkelHardwareModel::HardwareMesh& hw = meshes[record];
                    ASSERT_LE(int(hw.boneIds.size()), maxBones);
                    for (int corner = 0; corner < 3; ++corner) {
                        // The local index has to be below the record's own vertex count; adding
                        // the base vertex then gives the slot in the buffer.
                        const uint16_t local = buffers.indices[size_t(hw.startIndex + 3 * faceInRecord + corner)];
                        ASSERT_LT(local, hw.vertexCount);
                        const int slot = hw.baseVertexIndex + local;
                        const SkelCoreSubmesh::Vertex& v = submeshes[s]->GetVectorVertex()[face.vertexId[corner]];
                        ASSERT_EQ(*buffers.At(slot, kPos), v.position.x);
                        ASSERT_EQ(*buffers.At(slot, kPos + 1), v.position.y);
                        ASSERT_EQ(*buffers.At(slot, kPos + 2), v.position.z);
                        for (size_t k = 0; k < 4; ++k) {
                            const float weight = *buffers.At(slot, kWeight + int(k));
                            const float index = *buffers.At(slot, kMatrix + int(k));
                            // Past the vertex's influences only the weight must be 0, as that
                            // alone cancels the influence.
                            if (k >= v.vectorInfluence.size()) {
                                ASSERT_EQ(weight, 0.0f);
                                continue;
                            }
                            const int bone = v.vectorInfluence[k].boneId;
                            // The weight is checked before the index is looked at, because an
                            // influence whose bone found no slot keeps its weight.
                            ASSERT_EQ(weight, v.vectorInfluence[k].weight);
                            if (index == -1.0f) {
                                // The bone found the record's list full.
                                ASSERT_EQ(int(hw.boneIds.size()), maxBones);
                                // An index of -1 is allowed only for a bone that is really missing
                                // from a full list; a listed bone must be given its slot.
                                ASSERT_EQ(std::count(hw.boneIds.begin(), hw.boneIds.end(), bone), 0);
                                ++overBudget;
                                continue;
                            }
                            ASSERT_EQ(hw.boneIds[size_t(index)], bone);
                        }
                    }
                    ++faceInRecord;
                }
                // Steps past the submesh's last record, or past the empty record of a submesh
                // without faces.
                ++record;
            }
        }
    }
    // If no influence had gone past the budget, the branch for index -1 would never have run and
    // the test would pass without checking it.
    EXPECT_GT(overBudget, 0) << "the budget's overflow was exercised";
}

TEST(SkelHardwareModel, HardwareSkinningMatchesTheProcessorPath)
{
    std::mt19937 rng(99);
    // The same range supplies angles in radians and axis components.
    std::uniform_real_distribution<float> angle(-1.5f, 1.5f);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // 20 bones and room for 12 per mesh: a face (at most 12 influences) always fits a
        // fresh mesh, so no influence goes past the budget and both paths must agree.
        RandomModel random(rng, 20, 1 + round % 2, true);
        SkelCoreModel* core = random.core.core.get();
        std::unique_ptr<SkelModel> instance = MakeModel(core);
        // A random pose: each bone turned about a random axis.
        for (SkelBone* bone : instance->GetSkeleton()->GetVectorBone()) {
            // The axis has a fixed z of 1 before it is normalized, so its length can never be
            // zero.
            const glm::quat q = glm::angleAxis(angle(rng), glm::normalize(glm::vec3(angle(rng), angle(rng), 1.0f)));
            bone->SetRotation(SkelQuaternion(q.x, q.y, q.z, q.w));
        }
        // Must follow the rotations: the bone-space transforms read further down and the processor
        // path both work from the state computed here.
        instance->GetSkeleton()->CalculateState();

        SkelHardwareModel model(core);
        const int room = int(BufferRoom(core));
        Buffers buffers(room, room);
        buffers.Attach(model);
        ASSERT_TRUE(buffers.Load(model, 12));
        // The last record's mesh id plus one is the number of core meshes, so this asks for more
        // records than meshes.
        ASSERT_GT(model.GetHardwareMeshCount(), model.GetVectorHardwareMesh().back().meshId + 1) << "cut more than once";

        SkelRenderer* renderer = instance->GetRenderer();
        ASSERT_TRUE(renderer->BeginRendering());
        // Records do not say which core face they begin with, so the test counts along. If a
        // submesh of 50 faces is cut into 30 and 20, face 0 of the second record is core face 30.
        int firstFace = 0; // of the record within its submesh
        for (int h = 0; h < model.GetHardwareMeshCount(); ++h) {
            ASSERT_TRUE(model.SelectHardwareMesh(h));
            const auto& hw = model.GetVectorHardwareMesh()[size_t(h)];
            if (h > 0 && (model.GetVectorHardwareMesh()[size_t(h - 1)].meshId != hw.meshId
                          || model.GetVectorHardwareMesh()[size_t(h - 1)].submeshId != hw.submeshId))
                firstFace = 0;
            ASSERT_TRUE(renderer->SelectMeshSubmesh(hw.meshId, hw.submeshId));
            // The renderer hands out all vertices of the submesh in core order, three floats each,
            // so the result is indexed by core vertex and not by buffer slot.
            std::vector<float> cpu(size_t(renderer->GetVertexCount()) * 3);
            ASSERT_EQ(renderer->GetVertices(cpu.data()), renderer->GetVertexCount());
            // One matrix per slot from the bone-space rotation and translation.
            std::vector<glm::mat4> matrices;
            // The matrices are gathered in the order of the record's slots, because the vertices'
            // matrix indices name slots and not bone ids.
            for (int slot = 0; slot < model.GetBoneCount(); ++slot) {
                const SkelQuaternion r = model.GetRotationBoneSpace(slot, instance->GetSkeleton());
                const SkelVector t = model.GetTranslationBoneSpace(slot, instance->GetSkeleton());
                // The library turns by conjugate(q) * v * q: GLM's turn by conjugate(q).
                glm::mat4 m(glm::mat3_cast(glm::quat(r.w, -r.x, -r.y, -r.z)));
                // GLM stores matrices by column, so m[3] is the translation column.
                m[3] = glm::vec4(t.x, t.y, t.z, 1.0f);
                matrices.push_back(m);
            }
            const auto& faces = core->GetCoreMesh(hw.meshId)->GetCoreSubmesh(hw.submeshId)->GetVectorFace();
            for (int f = 0; f < hw.faceCount; ++f)
                for (int corner = 0; corner < 3; ++corner) {
                    const uint16_t local = buffers.indices[size_t(hw.startIndex + 3 * f + corner)];
                    // The same corner is found twice: through the index buffer for the hardware
                    // vertex and through the core face for the processor's result.
                    const size_t coreVertex = faces[size_t(firstFace + f)].vertexId[corner];
                    const int slot = hw.baseVertexIndex + local;
                    const glm::vec4 p(*buffers.At(slot, kPos), *buffers.At(slot, kPos + 1), *buffers.At(slot, kPos + 2), 1.0f);
                    glm::vec4 skinned(0.0f);
                    // All four influences are applied without a test for -1, which holds only
                    // because the budget of 12 fits any face. Unused influences name matrix 0 with
                    // weight 0 and add nothing.
                    for (int k = 0; k < 4; ++k)
                        skinned += *buffers.At(slot, kWeight + k) * (matrices[size_t(*buffers.At(slot, kMatrix + k))] * p);
                    // The processor path hands positions out with x mirrored.
                    EXPECT_NEAR(-skinned.x, cpu[3 * coreVertex], 1e-4f) << h << " " << coreVertex;
                    EXPECT_NEAR(skinned.y, cpu[3 * coreVertex + 1], 1e-4f) << h << " " << coreVertex;
                    EXPECT_NEAR(skinned.z, cpu[3 * coreVertex + 2], 1e-4f) << h << " " << coreVertex;
                }
            // Moves on by this record's faces, so that a following record of the same submesh
            // starts at the right core face.
            firstFace += hw.faceCount;
        }
        renderer->EndRendering();
    }
}
