// Tangent spaces of core submeshes.
#include "animation/skel/core/SkelCoreSubmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
struct MeshVertex {
    SkelVector position, normal;
    float u, v;
};

// A one-set submesh of the given vertices and triangles.
void Fill(SkelCoreSubmesh& submesh, const std::vector<MeshVertex>& vertices, const std::vector<std::vector<int>>& faces)
{
    // Sizes everything first, as the setters below take indices within these counts. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(submesh.Reserve(int(vertices.size()), 1, int(faces.size()), 0));
    for (size_t i = 0; i < vertices.size(); ++i) {
        SkelCoreSubmesh::Vertex vertex;
        vertex.position = vertices[i].position;
        vertex.normal = vertices[i].normal;
        ASSERT_TRUE(submesh.SetVertex(int(i), vertex));
        ASSERT_TRUE(submesh.SetTextureCoordinate(int(i), 0, {vertices[i].u, vertices[i].v}));
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        SkelCoreSubmesh::Face face;
        // Ids are narrowed to 16 bits. SetFace accepts an id beyond the vertices; such faces are
        // passed over when the tangents are calculated.
        for (int k = 0; k < 3; ++k)
            face.vertexId[k] = uint16_t(faces[i][k]);
        ASSERT_TRUE(submesh.SetFace(int(i), face));
    }
}

const SkelVector kUp(0, 0, 1);
} // namespace

// u grows along x and v along y, so each tangent is (1, 0, 0). The cross factor is 1 because
// normal x tangent = (0, 1, 0) points the way v grows.
TEST(SkelTangents, FlatQuadGetsUDirectionEverywhere)
{
    SkelCoreSubmesh submesh;
    Fill(submesh,
         {{{0, 0, 0}, kUp, 0, 0}, {{2, 0, 0}, kUp, 1, 0}, {{2, 2, 0}, kUp, 1, 1}, {{0, 2, 0}, kUp, 0, 1}},
         {{0, 1, 2}, {0, 2, 3}});
    EXPECT_FALSE(submesh.IsTangentsEnabled(0));
    // Enabling calculates the tangents from the faces, so positions, coordinates and faces must
    // already be in place.
    ASSERT_TRUE(submesh.EnableTangents(0, true));
    EXPECT_TRUE(submesh.IsTangentsEnabled(0));
    const auto& tangents = submesh.GetVectorVectorTangentSpace()[0];
    ASSERT_EQ(tangents.size(), 4u);
    for (const auto& space : tangents) {
        EXPECT_NEAR(space.tangent.x, 1.0f, 1e-6f);
        EXPECT_NEAR(space.tangent.y, 0.0f, 1e-6f);
        EXPECT_NEAR(space.tangent.z, 0.0f, 1e-6f);
        EXPECT_EQ(space.crossFactor, 1.0f);
    }
}

TEST(SkelTangents, CylinderTangentsRunAroundTheAxis)
{
    constexpr int kSegments = 16;
    std::vector<MeshVertex> vertices;
    // A seam column at u = 1 repeats the first so that u grows all the way round.
    for (int i = 0; i <= kSegments; ++i) {
        const float angle = 2.0f * float(M_PI) * float(i) / kSegments;
        const SkelVector radial(std::cos(angle), std::sin(angle), 0);
        // Puts the vertex of column i and ring r at index 2 * i + r, which the faces below rely
        // on.
        for (int ring = 0; ring < 2; ++ring)
            vertices.push_back({{radial.x, radial.y, float(ring) * 3.0f}, radial, float(i) / kSegments, float(ring)});
    }
    std::vector<std::vector<int>> faces;
    for (int i = 0; i < kSegments; ++i) {
        // `a` and `b` are the lower vertices of neighbouring columns, and adding 1 gives the upper
        // ones. The last segment has a = 30 and b = 32, so its highest index is 33, the last of
        // the 34 vertices.
        const int a = 2 * i, b = 2 * i + 2;
        faces.push_back({a, b, b + 1});
        faces.push_back({a, b + 1, a + 1});
    }
    SkelCoreSubmesh submesh;
    Fill(submesh, vertices, faces);
    ASSERT_TRUE(submesh.EnableTangents(0, true));
    const auto& tangents = submesh.GetVectorVectorTangentSpace()[0];
    for (size_t i = 0; i < vertices.size(); ++i) {
        const SkelVector& radial = vertices[i].normal;
        // The derivative of (cos, sin) by the angle: the direction in which u grows at this
        // vertex.
        const SkelVector around(-radial.y, radial.x, 0);
        const float cosine = SkelVector::Dot(tangents[i].tangent, around);
        // A flat segment spans 22.5 degrees, so its own u direction is 11.25 degrees off at either
        // edge. The seam columns touch only one segment and have no neighbour to average with;
        // they meet the half degree limit only if the tangent is made perpendicular to the vertex
        // normal.
        EXPECT_GT(cosine, std::cos(0.5f * float(M_PI) / 180.0f)) << "vertex " << i;
        EXPECT_NEAR(tangents[i].tangent.Length(), 1.0f, 1e-5f);
    }
}

TEST(SkelTangents, DegenerateCornersAddNothing)
{
    // The quad of the first test plus a triangle whose coordinates are all equal; it shares
    // vertex 0 and owns vertices 4 and 5.
    SkelCoreSubmesh submesh;
    // Equal coordinates give no direction in which u grows, and solving for one would divide by
    // zero. Vertex 0 must keep what the quad gave it.
    Fill(submesh,
         {{{0, 0, 0}, kUp, 0, 0}, {{2, 0, 0}, kUp, 1, 0}, {{2, 2, 0}, kUp, 1, 1}, {{0, 2, 0}, kUp, 0, 1},
          {{-1, 0, 0}, kUp, 0, 0}, {{-1, -1, 0}, kUp, 0, 0}},
         {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}});
    ASSERT_TRUE(submesh.EnableTangents(0, true));
    const auto& tangents = submesh.GetVectorVectorTangentSpace()[0];
    EXPECT_NEAR(tangents[0].tangent.x, 1.0f, 1e-6f);
    EXPECT_NEAR(tangents[0].tangent.y, 0.0f, 1e-6f);
    // These two belong only to the degenerate triangle, so their sum is zero and must survive
    // normalising as zero, not NaN.
    for (int i : {4, 5}) {
        EXPECT_EQ(tangents[i].tangent, SkelVector(0, 0, 0)) << i;
        EXPECT_FALSE(std::isnan(tangents[i].tangent.x));
    }
}

TEST(SkelTangents, SetRangeAndDisabling)
{
    SkelCoreSubmesh submesh;
    ASSERT_TRUE(submesh.Reserve(3, 2, 1, 0));
    struct Case {
        int set;
        bool enabled;
        bool result;
    } cases[] = {{2, true, false}, {-1, true, false}, {1, true, true}, {1, false, true}, {0, true, true}};
    // The rows run in order on one submesh: set 1 is switched on and off again, and set 0 is left
    // on for the checks below.
    for (const Case& c : cases)
        EXPECT_EQ(submesh.EnableTangents(c.set, c.enabled), c.result) << c.set;
    EXPECT_FALSE(submesh.IsTangentsEnabled(2));
    EXPECT_FALSE(submesh.IsTangentsEnabled(1));
    EXPECT_TRUE(submesh.GetVectorVectorTangentSpace()[1].empty());
    EXPECT_EQ(submesh.GetVectorVectorTangentSpace()[0].size(), 3u);

    EXPECT_TRUE(submesh.SetTangentSpace(2, 0, {0, 1, 0}, -1.0f));
    EXPECT_EQ(submesh.GetVectorVectorTangentSpace()[0][2].crossFactor, -1.0f);
    // Vertex 3 is one past the last of three; the next call fails because set 1 is disabled.
    EXPECT_FALSE(submesh.SetTangentSpace(3, 0, {0, 1, 0}, 1.0f));
    EXPECT_FALSE(submesh.SetTangentSpace(0, 1, {0, 1, 0}, 1.0f));

    // Sizing again keeps the flags and gives an enabled set one entry per vertex.
    ASSERT_TRUE(submesh.Reserve(5, 2, 1, 0));
    EXPECT_TRUE(submesh.IsTangentsEnabled(0));
    EXPECT_EQ(submesh.GetVectorVectorTangentSpace()[0].size(), 5u);
    EXPECT_TRUE(submesh.GetVectorVectorTangentSpace()[1].empty());

    ASSERT_TRUE(submesh.EnableTangents(0, false));
    // Disabling drops the stored tangents, so a later SetTangentSpace has no entry to write to and
    // fails.
    EXPECT_TRUE(submesh.GetVectorVectorTangentSpace()[0].empty());
    EXPECT_FALSE(submesh.SetTangentSpace(0, 0, {0, 1, 0}, 1.0f));
}

TEST(SkelTangents, FacesOutsideTheVerticesAreSkipped)
{
    SkelCoreSubmesh submesh;
    // The second face names vertex 9 of three. Skipping it whole leaves vertex 0 with the tangent
    // of the first face.
    Fill(submesh, {{{0, 0, 0}, kUp, 0, 0}, {{2, 0, 0}, kUp, 1, 0}, {{2, 2, 0}, kUp, 1, 1}}, {{0, 1, 2}, {0, 1, 9}});
    ASSERT_TRUE(submesh.EnableTangents(0, true));
    EXPECT_NEAR(submesh.GetVectorVectorTangentSpace()[0][0].tangent.x, 1.0f, 1e-6f);
}
