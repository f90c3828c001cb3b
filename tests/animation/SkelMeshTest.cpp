/*
 * Exercises the containers a skinned mesh is built from: meshes of submeshes, their morph targets,
 * and materials. The tests cover index checks, refused reservations, and the error code left
 * behind by failed lookups and joins. Ownership runs downwards, so deleting a mesh or submesh also
 * deletes what was added to it, and the live-object counters confirm this after the deletes. Those
 * counters are shared by the process, so a leak in one test would show up in another's count.
 */
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSubMorphTarget.h"
#include "animation/skel/core/SkelCoreSubmesh.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <climits>

namespace {
// Encodes the offset and the vertex index in the data, so a copied vertex can be traced to its
// source: offset 10 and vertex 1 give position (11, 1, 2) and normal (0, 0, 10). The caller owns
// the result until it is added to a mesh.
SkelCoreSubmesh* MakeSubmesh(int vertices, float offset)
{
    auto* submesh = new SkelCoreSubmesh;
    EXPECT_TRUE(submesh->Reserve(vertices, 1, 0, 0));
    for (int v = 0; v < vertices; ++v) {
        SkelCoreSubmesh::Vertex vertex;
        vertex.position = {offset + v, 1, 2};
        vertex.normal = {0, 0, offset};
        submesh->SetVertex(v, vertex);
    }
    return submesh;
}

// Builds one submesh per count, in list order, so the submesh id equals the position in the list.
// The caller deletes the mesh, which takes its submeshes with it.
SkelCoreMesh* MakeMesh(std::initializer_list<int> vertexCounts, float offset)
{
    auto* mesh = new SkelCoreMesh;
    for (int n : vertexCounts)
        mesh->AddCoreSubmesh(MakeSubmesh(n, offset));
    return mesh;
}
} // namespace

TEST(SkelCoreMesh, SubmeshIdsAndLookups)
{
    SkelCoreMesh mesh;
    EXPECT_EQ(mesh.AddCoreSubmesh(new SkelCoreSubmesh), 0);
    mesh.AddCoreSubmesh(new SkelCoreSubmesh);
    mesh.AddCoreSubmesh(new SkelCoreSubmesh);
    EXPECT_EQ(mesh.AddCoreSubmesh(new SkelCoreSubmesh), 3);
    // Ids 0 to 3 exist, so these are the nearest misses on either side.
    for (int bad : {-1, 4}) {
        // Clears the last error first; otherwise a code left by the previous round could satisfy
        // the check.
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(mesh.GetCoreSubmesh(bad), nullptr);
        ExpectError(SkelError::SKELERR_BAD_HANDLE, "coremesh");
    }
    mesh.GetVectorCoreSubmesh().push_back(nullptr); // destroying skips a null entry
}

TEST(SkelCoreMesh, MorphTargetJoins)
{
    // The three refused joins are a different number of submeshes, a vertex count that differs in
    // the second pair only, and two meshes with no submeshes at all.
    struct Case {
        std::initializer_list<int> mine;
        std::initializer_list<int> theirs;
    } bad[] = {{{3, 3, 3}, {3, 3}}, {{3, 4}, {3, 5}}, {{}, {}}};
    for (const Case& c : bad) {
        SkelCoreMesh* mine = MakeMesh(c.mine, 0);
        SkelCoreMesh* theirs = MakeMesh(c.theirs, 10);
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(mine->AddAsMorphTarget(theirs), -1);
        ExpectError(SkelError::SKELERR_INTERNAL, "coremesh");
        // In the {3, 4} and {3, 5} case the first pair matches. A join that added targets while
        // still checking would leave one on submesh 0, so all pairs have to be checked before
        // anything is added.
        for (SkelCoreSubmesh* s : mine->GetVectorCoreSubmesh())
            EXPECT_EQ(s->GetCoreSubMorphTargetCount(), 0);
        EXPECT_EQ(theirs->GetCoreSubmeshCount(), int(c.theirs.size()));
        delete mine;
        delete theirs;
    }

    SkelCoreMesh* mine = MakeMesh({2, 3}, 0);
    SkelCoreMesh* theirs = MakeMesh({2, 3}, 10);
    EXPECT_EQ(mine->AddAsMorphTarget(theirs), 0);
    // Joining the same source twice is allowed and gives the next id. The source is only read, so
    // it stays with the caller and is deleted below.
    EXPECT_EQ(mine->AddAsMorphTarget(theirs), 1);
    for (int s = 0; s < 2; ++s) {
        SkelCoreSubmesh* submesh = mine->GetCoreSubmesh(s);
        ASSERT_EQ(submesh->GetCoreSubMorphTargetCount(), 2);
        const auto& blend = submesh->GetCoreSubMorphTarget(1)->GetVectorBlendVertex();
        // Submesh 0 was made with 2 vertices and submesh 1 with 3, hence s + 2.
        ASSERT_EQ(int(blend.size()), s + 2);
        for (size_t v = 0; v < blend.size(); ++v) {
            EXPECT_EQ(blend[v].position, SkelVector(10.0f + v, 1, 2));
            EXPECT_EQ(blend[v].normal, SkelVector(0, 0, 10));
        }
    }
    delete mine;
    delete theirs;
    // Both meshes have to be gone before these counts can be zero.
    EXPECT_EQ(SkelCoreSubMorphTarget::LiveCount(), 0);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelCoreSubmesh, ReserveSettersAndScale)
{
    SkelCoreSubmesh submesh;
    // The arguments are vertices, texture coordinate sets, faces and springs. Coordinates are
    // stored per set and then per vertex, while SetTextureCoordinate takes the vertex first.
    ASSERT_TRUE(submesh.Reserve(4, 2, 2, 0));
    EXPECT_EQ(submesh.GetVertexCount(), 4);
    ASSERT_EQ(submesh.GetVectorVectorTextureCoordinate().size(), 2u);
    EXPECT_EQ(submesh.GetVectorVectorTextureCoordinate()[1].size(), 4u);
    EXPECT_EQ(submesh.GetVectorTangentsEnabled(), (std::vector<bool>{false, false}));
    EXPECT_EQ(submesh.GetFaceCount(), 2);
    EXPECT_TRUE(submesh.GetVectorPhysicalProperty().empty());

    EXPECT_FALSE(submesh.SetVertex(4, {}));
    EXPECT_FALSE(submesh.SetVertex(-1, {}));
    EXPECT_FALSE(submesh.SetTextureCoordinate(0, 2, {1, 1}));
    EXPECT_FALSE(submesh.SetTextureCoordinate(4, 0, {1, 1}));
    EXPECT_TRUE(submesh.SetTextureCoordinate(3, 1, {0.5f, 0.25f}));
    EXPECT_EQ(submesh.GetVectorVectorTextureCoordinate()[1][3].v, 0.25f);
    EXPECT_FALSE(submesh.SetFace(2, {}));
    EXPECT_TRUE(submesh.SetFace(1, {}));
    // With no springs reserved, even index 0 is out of range, and the physical properties are
    // empty too.
    EXPECT_FALSE(submesh.SetSpring(0, {}));
    EXPECT_FALSE(submesh.SetPhysicalProperty(0, {1}));
    EXPECT_FALSE(submesh.EnableTangents(2, false));
    EXPECT_TRUE(submesh.EnableTangents(1, false));

    // Refused reservations change nothing.
    EXPECT_FALSE(submesh.Reserve(-1, 0, 0, 0));
    EXPECT_FALSE(submesh.Reserve(0, 0, 0, -5));
    // Two coordinate sets of INT_MAX vertices, and below it 100000 * 100000 = 10,000,000,000
    // coordinates, are more than a 32-bit int can count. Each factor alone is a valid int, so
    // checking for negative values would not catch them.
    EXPECT_FALSE(submesh.Reserve(INT_MAX, 2, 0, 0));
    EXPECT_FALSE(submesh.Reserve(100000, 100000, 0, 0));
    EXPECT_EQ(submesh.GetVertexCount(), 4);
    EXPECT_EQ(submesh.GetFaceCount(), 2);

    // Reserving springs also creates one physical property per vertex, so there are 4 of them for
    // 3 springs, each starting at weight 0.
    ASSERT_TRUE(submesh.Reserve(4, 1, 0, 3));
    ASSERT_EQ(submesh.GetVectorPhysicalProperty().size(), 4u);
    EXPECT_EQ(submesh.GetVectorPhysicalProperty()[2].weight, 0.0f);
    EXPECT_TRUE(submesh.SetSpring(2, {}));
    EXPECT_FALSE(submesh.SetSpring(3, {}));
    EXPECT_TRUE(submesh.SetPhysicalProperty(3, {0.5f}));
    submesh.GetVectorVertex()[1].position = {1, 2, 3};
    // A small change of size keeps the springs, while doubling drops both the springs and the
    // physical properties. Positions are scaled in place.
    submesh.Scale(1.05f);
    EXPECT_EQ(submesh.GetSpringCount(), 3);
    EXPECT_EQ(submesh.GetVectorVertex()[1].position, SkelVector(1.05f, 2 * 1.05f, 3 * 1.05f));
    submesh.Scale(2.0f);
    EXPECT_EQ(submesh.GetSpringCount(), 0);
    EXPECT_TRUE(submesh.GetVectorPhysicalProperty().empty());

    auto* first = new SkelCoreSubMorphTarget;
    auto* second = new SkelCoreSubMorphTarget;
    // Ids are handed out from 0 in the order of adding, and the submesh takes over the pointer.
    EXPECT_EQ(submesh.AddCoreSubMorphTarget(first), 0);
    EXPECT_EQ(submesh.AddCoreSubMorphTarget(second), 1);
    // The list in id order, the same targets the id lookup answers; ids past it answer null.
    EXPECT_EQ(submesh.GetVectorCoreSubMorphTarget(), (std::vector<SkelCoreSubMorphTarget*>{first, second}));
    EXPECT_EQ(submesh.GetCoreSubMorphTarget(1), second);
    for (int id : {-1, 2, 5})
        EXPECT_EQ(submesh.GetCoreSubMorphTarget(id), nullptr) << id;
}

TEST(SkelCoreSubmesh, DestructionReturnsMorphTargets)
{
    auto* submesh = new SkelCoreSubmesh;
    submesh->AddCoreSubMorphTarget(new SkelCoreSubMorphTarget);
    submesh->AddCoreSubMorphTarget(new SkelCoreSubMorphTarget);
    EXPECT_EQ(SkelCoreSubMorphTarget::LiveCount(), 2);
    // The targets were never deleted here, so the count can only fall to zero through the
    // submesh's destructor.
    delete submesh;
    EXPECT_EQ(SkelCoreSubMorphTarget::LiveCount(), 0);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelCoreSubMorphTarget, ReserveAndSet)
{
    SkelCoreSubMorphTarget target;
    ASSERT_TRUE(target.Reserve(3));
    EXPECT_EQ(target.GetBlendVertexCount(), 3);
    // Reserved blend vertices start as zero vectors, so a vertex that is never set has defined
    // contents.
    for (const auto& b : target.GetVectorBlendVertex()) {
        EXPECT_EQ(b.position, SkelVector());
        EXPECT_EQ(b.normal, SkelVector());
    }
    EXPECT_FALSE(target.SetBlendVertex(-1, {}));
    EXPECT_FALSE(target.SetBlendVertex(3, {}));
    EXPECT_TRUE(target.SetBlendVertex(2, {{1, 2, 3}, {0, 1, 0}}));
    EXPECT_EQ(target.GetVectorBlendVertex()[2].position, SkelVector(1, 2, 3));
}

TEST(SkelCoreMaterial, MapsColoursAndUserData)
{
    SkelCoreMaterial material;
    // Nothing is reserved yet, so index 0 is as bad as -1. The lookups answer an empty name and 0,
    // and the error code is what tells these from real values.
    for (int bad : {0, -1}) {
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(material.GetMapFilename(bad), "");
        ExpectError(SkelError::SKELERR_BAD_HANDLE, "corematerial");
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(material.GetMapUserData(bad), 0u);
        ExpectError(SkelError::SKELERR_BAD_HANDLE, "corematerial");
    }
    ASSERT_TRUE(material.Reserve(2));
    EXPECT_FALSE(material.SetMap(2, {"x.tga", 0}));
    EXPECT_EQ(material.GetMapCount(), 2);
    EXPECT_TRUE(material.SetMap(1, {"skin.tga", 0}));
    EXPECT_EQ(material.GetMapFilename(1), "skin.tga");
    // Uses the full width of a pointer, so storing the word in a narrower integer would lose bits
    // and fail the comparison.
    const uintptr_t word = uintptr_t(0x1234567890ABCDEFull);
    EXPECT_TRUE(material.SetMapUserData(1, word));
    EXPECT_EQ(material.GetMapUserData(1), word);
    EXPECT_FALSE(material.SetMapUserData(2, word));
    material.SetUserData(word);
    EXPECT_EQ(material.GetUserData(), word);
    material.SetAmbientColor({255, 128, 0, 255});
    EXPECT_EQ(material.GetAmbientColor(), (SkelCoreMaterial::Color{255, 128, 0, 255}));
    // A negative count is refused, while a smaller one is accepted and shrinks the list from 2
    // maps to 1.
    EXPECT_FALSE(material.Reserve(-1));
    EXPECT_TRUE(material.Reserve(1));
    EXPECT_EQ(material.GetMapCount(), 1);
    material.IncRef();
    material.IncRef();
    // DecRef answers true only when the count comes back to zero: 2 to 1 is false, 1 to 0 is true.
    // The material lives on the stack, so DecRef must not delete it.
    EXPECT_FALSE(material.DecRef());
    EXPECT_TRUE(material.DecRef());
}
