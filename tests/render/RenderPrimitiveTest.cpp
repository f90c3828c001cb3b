// Render primitives: the patch and box geometry (counts, positions, texture coordinates, faces),
// the resolution's refusals, the tangent formats, the template's mesh and material.
#include "MaterialFixture.h"

#include "render/meshes/RenderMesh.h"
#include "render/meshes/RenderPrimitive.h"
#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <cmath>
#include <cstring>

using namespace vossik;
using namespace dx9test;

namespace {

// Position, normal, colour, texture coordinate of one ColorLighted3D vertex.
struct CL3D {
    // The field order is the byte layout itself, since vertices are copied in and compared as raw
    // bytes.
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// Seven 4-byte fields before u and v make 28 bytes, and the two floats bring it to 36. Padding
// anywhere would shift the offsets in Vertex() and put undefined bytes into the memcmp of the box
// test.
static_assert(sizeof(CL3D) == 36);

// Copies one vertex out of the byte buffer instead of casting a pointer into it, so alignment and
// aliasing do not matter. Vertex 2, for example, starts at byte 72. The index is not checked: i
// must be below g.vertexCount.
CL3D Vertex(const PRIMITIVEGEOMETRY& g, uint32_t i)
{
    CL3D v;
    std::memcpy(&v, g.vertices.data() + size_t(i) * sizeof(CL3D), sizeof v);
    return v;
}

// Indices are zero-based, so one equal to vertexCount already points past the last vertex.
void ExpectIndicesInRange(const PRIMITIVEGEOMETRY& g)
{
    for (const RenderFace& f : g.faces)
        for (uint16_t i : f.index)
            EXPECT_LT(i, g.vertexCount);
}

// A patch of X by Z cells has (X+1)(Z+1) vertices and 2XZ faces, and is centred on the origin with
// half extents of cells times size over two. For {4, 1, 2} with size {0.5, 1, 2} that is 5 * 3 =
// 15 vertices, 16 faces, x from -1 to 1 and z from -2 to 2.
TEST(RenderPrimitiveGeometry, PatchGridFollowsResolutionAndSize)
{
    // In the last row 2.7 and 3.2 count as 2 and 3: 3 * 4 = 12 vertices, 2 * 2 * 3 = 12 faces. The
    // extents come from the whole parts too, so x ends at 1 and not at 1.35.
    const struct {
        VECTOR3 resolution, size;
        uint32_t vertices, faces;
        VECTOR3 first, last;
    } rows[] = {
        {{4, 1, 2}, {0.5f, 1, 2}, 15, 16, {-1, 0, -2}, {1, 0, 2}},
        {{1, 1, 1}, {1, 1, 1}, 4, 2, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
        // Fractional resolutions use their whole parts throughout.
        {{2.7f, 1, 3.2f}, {1, 1, 1}, 12, 12, {-1, 0, -1.5f}, {1, 0, 1.5f}},
    };
    for (const auto& row : rows) {
        PRIMITIVEGEOMETRY g;
        ASSERT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, row.resolution, row.size, g));
        ASSERT_EQ(g.vertexCount, row.vertices);
        ASSERT_EQ(g.faces.size(), row.faces);
        ASSERT_EQ(g.vertices.size(), size_t(row.vertices) * sizeof(CL3D));
        // First and last vertex are opposite corners of the grid, so these two pin both the extent
        // and the direction of the texture coordinates: u grows with x, v falls from 1 to 0 as z
        // grows.
        const CL3D a = Vertex(g, 0), b = Vertex(g, row.vertices - 1);
        EXPECT_EQ(a.x, row.first.x);
        EXPECT_EQ(a.z, row.first.z);
        EXPECT_EQ(b.x, row.last.x);
        EXPECT_EQ(b.z, row.last.z);
        EXPECT_EQ(a.u, 0.0f);
        EXPECT_EQ(a.v, 1.0f);
        EXPECT_EQ(b.u, 1.0f);
        EXPECT_EQ(b.v, 0.0f);
        for (uint32_t i = 0; i < g.vertexCount; ++i) {
            const CL3D v = Vertex(g, i);
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.ny, 1.0f);
            EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        }
        ExpectIndicesInRange(g);
        EXPECT_EQ(g.bounds.min.x, row.first.x);
        EXPECT_EQ(g.bounds.max.z, row.last.z);
    }
    // The two faces of cell (1, 0) of the 4 x 2 grid.
    PRIMITIVEGEOMETRY g;
    ASSERT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, {4, 1, 2}, {0.5f, 1, 2}, g));
    // Cells come in row order with two faces each, so cell 1 owns faces 2 and 3. A row holds 5
    // vertices, which makes its corners 1 and 2 and, one row on, 6 and 7. Both faces share the
    // diagonal from 1 to 7; the index order fixes the winding.
    const RenderFace& f2 = g.faces[2];
    const RenderFace& f3 = g.faces[3];
    EXPECT_EQ(std::vector<int>({f2.index[0], f2.index[1], f2.index[2]}), std::vector<int>({1, 6, 7}));
    EXPECT_EQ(std::vector<int>({f3.index[0], f3.index[1], f3.index[2]}), std::vector<int>({1, 7, 2}));
}

TEST(RenderPrimitiveGeometry, BoxIsTheUnitTable)
{
    PRIMITIVEGEOMETRY g;
    // Size and resolution do not change the box.
    ASSERT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_BOX, VF_COLORLIGHTED3D, {7, 7, 7}, {3, 3, 3}, g));
    // Six sides of four vertices: corners are not shared between sides, because each side needs
    // its own normal and texture coordinates.
    ASSERT_EQ(g.vertexCount, 24u);
    ASSERT_EQ(g.faces.size(), 12u);
    const struct {
        uint32_t index;
        CL3D v;
    } rows[] = {{0, {-0.5f, -0.5f, -0.5f, 0, 0, -1, 0xFFFFFFFFu, 0, 1}},
                {5, {0.5f, -0.5f, 0.5f, 0, 0, 1, 0xFFFFFFFFu, 0, 1}},
                {11, {-0.5f, 0.5f, 0.5f, -1, 0, 0, 0xFFFFFFFFu, 0, 0}},
                {13, {0.5f, -0.5f, 0.5f, 1, 0, 0, 0xFFFFFFFFu, 1, 1}},
                {18, {-0.5f, -0.5f, 0.5f, 0, -1, 0, 0xFFFFFFFFu, 1, 0}},
                {23, {0.5f, 0.5f, 0.5f, 0, 1, 0, 0xFFFFFFFFu, 1, 0}}};
    for (const auto& row : rows) {
        const CL3D v = Vertex(g, row.index);
        // A byte comparison is stricter than comparing floats: a -0.0f where the table has 0 would
        // fail here although the two compare equal.
        EXPECT_EQ(std::memcmp(&v, &row.v, sizeof v), 0) << row.index;
    }
    // Side k uses the vertices 4k to 4k+3 for its two triangles. The index order differs from side
    // to side, and with it the winding, so the table is compared corner by corner.
    const int faces[12][3] = {{0, 1, 2},    {2, 1, 3},    {6, 5, 4},    {7, 5, 6},    {10, 9, 8},   {11, 9, 10},
                              {12, 13, 14}, {14, 13, 15}, {18, 17, 16}, {19, 17, 18}, {20, 21, 22}, {22, 21, 23}};
    for (int f = 0; f < 12; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(g.faces[size_t(f)].index[c], faces[f][c]) << f;
    EXPECT_EQ(g.bounds.min.x, -0.5f);
    EXPECT_EQ(g.bounds.max.y, 0.5f);
}

// Three refusals: a type with no builder, a grid whose x has a whole part of 0, and a grid of 257
// * 257 = 66,049 vertices, more than 16-bit indices can address.
TEST(RenderPrimitiveGeometry, OtherTypesAndUnfitGridsBuildNothing)
{
    PRIMITIVEGEOMETRY g;
    EXPECT_FALSE(BuildPrimitiveGeometry(2, VF_COLORLIGHTED3D, {1, 1, 1}, {1, 1, 1}, g));
    EXPECT_FALSE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, {0.5f, 1, 1}, {1, 1, 1}, g));
    EXPECT_FALSE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, {256, 1, 256}, {1, 1, 1}, g));
    // The refused calls leave the geometry empty, so a caller that ignores the result finds no
    // half-built grid.
    EXPECT_EQ(g.vertexCount, 0u);
    // NaN sizes build (positions NaN) without a fault.
    EXPECT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, {2, 1, 2}, {NAN, 1, NAN}, g));
    // NaN compares unequal even to itself, hence isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(Vertex(g, 0).x));
}

TEST(RenderPrimitiveGeometry, TangentFormatGetsTheTangentsOfTheFaces)
{
    PRIMITIVEGEOMETRY g;
    ASSERT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_LIGHTMAPNORMALCOLORTG, {3, 1, 2}, {1, 1, 1}, g));
    // The same vertices converted without tangents, then given them by the tangent builder.
    PRIMITIVEGEOMETRY plain;
    // The same resolution and size as above, so vertex order and faces agree and the two buffers
    // can be compared byte for byte.
    ASSERT_TRUE(BuildPrimitiveGeometry(PRIMITIVE_PATCH, VF_COLORLIGHTED3D, {3, 1, 2}, {1, 1, 1}, plain));
    const uint32_t stride = GetVertexFormatStride(VF_LIGHTMAPNORMALCOLORTG);
    // Zero-filled so that bytes the conversion does not write have a known value in the comparison
    // below.
    std::vector<uint8_t> want(size_t(plain.vertexCount) * stride, 0);
    for (uint32_t i = 0; i < plain.vertexCount; ++i)
        ConvertVertex(plain.vertices.data() + size_t(i) * sizeof(CL3D), want.data() + size_t(i) * stride,
                      VF_LIGHTMAPNORMALCOLORTG, VF_COLORLIGHTED3D);
    // Runs after the conversion, since it works in place on vertices already in the target format
    // and needs the faces to tell which of them form a triangle.
    CalculateTangents(uint32_t(plain.faces.size()), plain.vertexCount, want.data(), VF_LIGHTMAPNORMALCOLORTG,
                      plain.faces.data());
    EXPECT_EQ(g.vertices, want);
    // Guards the comparison above: two buffers of zeros would be equal as well.
    EXPECT_NE(want, std::vector<uint8_t>(want.size(), 0));
}

class RENDERPRIMITIVETEST : public MATERIALTEST {
protected:
    // The caller owns the template through the unique_ptr; it is made with a null second argument.
    std::unique_ptr<RENDERPRIMITIVEMASTER> Template(const char* name)
    {
        return std::make_unique<RENDERPRIMITIVEMASTER>(name, nullptr);
    }
};

TEST_F(RENDERPRIMITIVETEST, ResolutionRefusalsKeepTheValue)
{
    auto p = Template("floor");
    p->SetResolution(VECTOR3(4, 1, 2));
    // One reason per entry: zero, a negative y, a fraction below one, NaN, infinity, and a grid of
    // 301 * 301 = 90,601 vertices. The y component is checked although the patch is laid out in x
    // and z.
    const VECTOR3 refused[] = {{0, 1, 1}, {3, -1, 3}, {0.5f, 1, 1}, {NAN, 1, 1}, {1, 1, INFINITY}, {300, 1, 300}};
    for (const VECTOR3& r : refused) {
        p->SetResolution(r);
        EXPECT_EQ(p->GetResolution().x, 4.0f);
        EXPECT_EQ(p->GetResolution().z, 2.0f);
        // Take() also empties the capture, so a count of one here means one message for this
        // refusal alone.
        const std::vector<std::string> m = errors.Take();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NE(m[0].find("RENDERPRIMITIVEMASTER::SetResolution - Invalid resolution for :"), std::string::npos);
    }
    p->SetResolution(VECTOR3(255, 1, 255)); // 65,536 vertices: the last grid that fits
    EXPECT_EQ(p->GetResolution().x, 255.0f);
}

TEST_F(RENDERPRIMITIVETEST, MeshIsBuiltOnceWithItsMaterialAndBounds)
{
    Material("default");
    Material("water");
    auto p = Template("floor");
    p->SetResolution(VECTOR3(4, 1, 2));
    p->SetSize(VECTOR3(0.5f, 1, 2));
    p->SetRenderShader(LITESTRING("water"));
    // The material is looked up before the build because the sub-mesh receives the template's
    // material id when it is made.
    p->FindMaterial();
    EXPECT_EQ(p->GetMaterial(), materials->FindMaster("water")->id);
    p->BuildMesh();
    ASSERT_NE(p->GetMesh(), nullptr);
    ASSERT_EQ(p->GetMesh()->GetSubMeshCount(), 1);
    const RenderSubMesh* sub = p->GetMesh()->GetSubMesh(0);
    EXPECT_EQ(sub->vertexCount, 15);
    EXPECT_EQ(sub->faceCount, 16);
    EXPECT_EQ(sub->material, p->GetMaterial());
    EXPECT_EQ(p->GetBoundingBoxMin().x, -1.0f);
    EXPECT_EQ(p->GetBoundingBoxMax().z, 2.0f);
    RenderMesh* first = p->GetMesh();
    // A second build keeps the existing mesh and reports it, so pointers to the first mesh stay
    // valid.
    p->BuildMesh();
    EXPECT_EQ(p->GetMesh(), first);
    const std::vector<std::string> m = errors.Take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], std::string("RenderPrimitiveMaster already built: ") + p->FullName());

    // An unknown name falls back to "default".
    p->SetRenderShader(LITESTRING("lava"));
    p->FindMaterial();
    EXPECT_EQ(p->GetMaterial(), materials->FindMaster("default")->id);
}

// No material is registered here, so the fallback "default" fails too. That leaves the id unset
// and one message, and does not stop the mesh from being built.
TEST_F(RENDERPRIMITIVETEST, WithoutMaterialsTheMeshBuildsBare)
{
    auto p = Template("box");
    p->SetPrimitiveType(PRIMITIVE_BOX);
    p->FindMaterial();
    const std::vector<std::string> m = errors.Take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "RENDERPRIMITIVEMASTER::OnCopyCreated> Can't get shader default!!!!");
    EXPECT_FALSE(p->GetMaterial().IsSet());
    p->BuildMesh();
    ASSERT_NE(p->GetMesh(), nullptr);
    EXPECT_EQ(p->GetMesh()->GetSubMesh(0)->faceCount, 12);
    // A type that builds nothing is reported.
    auto q = Template("odd");
    // An unknown type is accepted by the setter and refused at build time, where the mesh stays
    // null.
    q->SetPrimitiveType(5);
    q->BuildMesh();
    EXPECT_EQ(q->GetMesh(), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RENDERPRIMITIVEMASTER::CreateNewMesh - Primitive type not implemented"});
}

// Without the tangent capability two of the formats fall back to their counterpart without
// tangents. The lightmap format keeps its tangents even then.
TEST_F(RENDERPRIMITIVETEST, TangentFormatsWithoutTheCapability)
{
    auto p = Template("floor");
    const struct {
        int32_t format, capability, mesh;
    } rows[] = {{VF_LIGHTED3DTG, 0, VF_LIGHTED3D},
                {VF_COLORLIGHTED3DTG, 0, VF_COLORLIGHTED3D},
                {VF_LIGHTED3DTG, 1, VF_LIGHTED3DTG},
                {VF_LIGHTMAPNORMALCOLORTG, 0, VF_LIGHTMAPNORMALCOLORTG}};
    for (const auto& row : rows) {
        // Set anew for each row, because the template and the renderer are shared by the whole
        // table.
        renderer.caps[CAP_CANHANDLETANGENTS] = row.capability;
        p->SetVertexFormat(row.format);
        EXPECT_EQ(p->MeshFormat(), row.mesh) << row.format << "," << row.capability;
    }
}

} // namespace
