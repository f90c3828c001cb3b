// The built-in simple-model shapes: counts, the exact small tables, round shapes against NumPy,
// the art shapes' extents, name selection and the refusals of custom data.
#include "render/meshes/SimpleModelShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

using namespace vossik;

namespace {

struct SHAPEROW {
    const char* name;
    int vertices;
    int faces;
};

// The counts follow from the construction. The cylinder has two rings of 12 plus two centres, 26
// vertices, and 12 + 12 cap faces plus 24 side faces, 48. cylinderZ has six rings of 18 plus two
// centres, 110, and 36 cap faces plus 5 * 36 side faces, 216. The name ball stands for the sphere.
const SHAPEROW kShapes[] = {
    {"box", 8, 12},          {"arrow", 14, 20},      {"plane", 4, 4},         {"tri", 3, 2},
    {"hexagon", 7, 6},       {"editorbox", 32, 96},  {"cylinder", 26, 48},    {"cylinderZ", 110, 216},
    {"orientedExagon", 24, 36}, {"camera", 74, 118}, {"lookat", 32, 60},      {"cone", 26, 48},
    {"hemisphere", 31, 50},  {"ball", 42, 80},
};

// Goes through the name lookup, where an unknown name gives the sphere instead of failing, so a
// misspelt name here shows up as wrong counts or positions.
const SIMPLESHAPEDATA& Shape(const char* name) { return GetSimpleShape(SimpleShapeForName(name)); }

TEST(SimpleModelShapes, CountsAreWhiteAndIndicesInRange)
{
    for (const SHAPEROW& row : kShapes) {
        SCOPED_TRACE(row.name);
        const SIMPLESHAPEDATA& s = Shape(row.name);
        EXPECT_EQ(int(s.vertices.size()), row.vertices);
        EXPECT_EQ(s.FaceCount(), row.faces);
        // An ASSERT failure returns from the whole test, so the shapes after a bad one are not
        // checked in that run.
        for (uint16_t i : s.faces)
            ASSERT_LT(i, s.vertices.size());
        for (const MESHVERTEX& v : s.vertices)
            ASSERT_EQ(v.color, 0xFFFFFFFFu);
        // No face repeats a corner.
        for (size_t f = 0; f < s.faces.size(); f += 3)
            ASSERT_TRUE(s.faces[f] != s.faces[f + 1] && s.faces[f + 1] != s.faces[f + 2] && s.faces[f] != s.faces[f + 2]);
    }
}

TEST(SimpleModelShapes, NamesPickShapes)
{
    // The custom prefix matches in either case and with any ending, but custo is too short for it.
    // Built-in names must match case exactly, so Box and cylinderz fall back to the sphere, as the
    // empty name does.
    const std::pair<const char*, SIMPLESHAPE> cases[] = {
        {"customWall", SHAPE_CUSTOM}, {"CUSTOMwall", SHAPE_CUSTOM}, {"custom", SHAPE_CUSTOM},
        {"Box", SHAPE_SPHERE},        {"cylinderz", SHAPE_SPHERE},  {"custo", SHAPE_SPHERE},
        {"cylinderZ", SHAPE_CYLINDERZ}, {"hemisphere", SHAPE_HEMISPHERE}, {"box", SHAPE_BOX},
        {"", SHAPE_SPHERE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimpleShapeForName(c.first), c.second) << c.first;
    EXPECT_EQ(SimpleShapeForName(nullptr), SHAPE_SPHERE);
    // The custom shape has no built-in table; its vertices come from BuildCustomShape.
    EXPECT_TRUE(GetSimpleShape(SHAPE_CUSTOM).vertices.empty());
}

// Colour is left out because the counts test already checks it for these shapes.
struct VERTEXROW {
    float x, y, z, u, v;
};

void ExpectTable(const char* name, const std::vector<VERTEXROW>& vertices, const std::vector<uint16_t>& faces)
{
    SCOPED_TRACE(name);
    const SIMPLESHAPEDATA& s = Shape(name);
    // Must hold before the loop, which indexes both tables by the same i. A failure returns from
    // this helper alone, so the caller still goes on to the next table.
    ASSERT_EQ(s.vertices.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const MESHVERTEX& a = s.vertices[i];
        const VERTEXROW& b = vertices[i];
        // Compared without a tolerance, so the expected literals must round to the same floats as
        // the shape's own.
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v) << "vertex " << i;
    }
    EXPECT_EQ(s.faces, faces);
}

TEST(SimpleModelShapes, SmallTablesExactly)
{
    const float hi = 0.9995f, lo = 0.000499547f;
    ExpectTable("box",
                {{0.5f, -0.5f, 0.5f, hi, lo},    {0.5f, -0.5f, -0.5f, lo, lo}, {0.5f, 0.5f, 0.5f, lo, lo},
                 {0.5f, 0.5f, -0.5f, lo, lo},    {-0.5f, -0.5f, 0.5f, hi, hi}, {-0.5f, -0.5f, -0.5f, lo, hi},
                 {-0.5f, 0.5f, 0.5f, lo, hi},    {-0.5f, 0.5f, -0.5f, lo, hi}},
                {0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0, 1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2});
    // The last two faces are the first two with their corners reversed, so the plane has a front
    // and a back: 3, 2, 0 returns as 0, 2, 3.
    ExpectTable("plane",
                {{0.5f, 0, 0.5f, 1, 1}, {0.5f, 0, -0.5f, 1, 0}, {-0.5f, 0, 0.5f, 0, 1}, {-0.5f, 0, -0.5f, 0, 0}},
                {3, 2, 0, 3, 0, 1, 0, 2, 3, 1, 0, 3});
    ExpectTable("tri", {{0, 0, 0.5f, 1, 1}, {0.5f, 0, -0.5f, 1, 0}, {-0.5f, 0, -0.5f, 0, 1}}, {0, 1, 2, 0, 2, 1});
    // A one-sided fan around vertex 0, whose last face wraps from corner 6 back to 1. The corners
    // lie 0.57735 (1 / sqrt 3) from the centre, which makes the hexagon exactly 1 wide in x.
    ExpectTable("hexagon",
                {{0, 0, 0, hi, lo},
                 {0.5f, 0.288675f, 0, lo, lo},
                 {0.5f, -0.288675f, 0, lo, lo},
                 {0, -0.57735f, 0, lo, lo},
                 {-0.5f, -0.288675f, 0, lo, lo},
                 {-0.5f, 0.288675f, 0, lo, lo},
                 {0, 0.57735f, 0, lo, lo}},
                {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1});
}

TEST(SimpleModelShapes, ArrowAndRoundTextureCoordinates)
{
    const SIMPLESHAPEDATA& arrow = Shape("arrow");
    EXPECT_EQ(arrow.vertices[1].z, -1.0f);
    EXPECT_EQ(arrow.vertices[6].z, 0.0f);
    EXPECT_EQ(arrow.vertices[6].x, -0.25f);
    EXPECT_EQ(arrow.vertices[8].z, 1.0f);
    EXPECT_EQ(arrow.vertices[12].u, 0.5f);
    // The first 36 indices are 12 faces, leaving 8 for the head: four meet in vertex 8 at z = 1
    // and four in vertex 13, both sets running round the ring 9 to 12.
    const std::vector<uint16_t> head(arrow.faces.begin() + 36, arrow.faces.end());
    EXPECT_EQ(head, (std::vector<uint16_t>{8, 10, 9, 8, 11, 10, 8, 12, 11, 8, 9, 12, 9, 10, 13, 10, 11, 13, 11, 12,
                                           13, 12, 9, 13}));
    // Cylinder: bottom u repeats 0.5, 0.74975, 0.25025; top u, v on a circle of 0.4995.
    const SIMPLESHAPEDATA& c = Shape("cylinder");
    EXPECT_EQ(c.vertices[4].u, 0.5f);
    EXPECT_EQ(c.vertices[5].u, 0.74975f);
    EXPECT_EQ(c.vertices[6].u, 0.25025f);
    // Vertex 0 is the bottom centre, 1 to 12 the bottom ring, 13 to 24 the top ring and 25 the top
    // centre. Three steps of 30 degrees make a quarter turn, where v reaches its largest value,
    // 0.9995.
    EXPECT_NEAR(c.vertices[13 + 3].v, 0.5f + 0.4995f, 1e-6);
    EXPECT_EQ(std::vector<uint16_t>(c.faces.begin(), c.faces.begin() + 3), (std::vector<uint16_t>{0, 2, 1}));
    // Twelve bottom faces take 36 indices, so the side starts here with the two triangles of its
    // first quad.
    EXPECT_EQ(std::vector<uint16_t>(c.faces.begin() + 36, c.faces.begin() + 42),
              (std::vector<uint16_t>{1, 14, 13, 1, 2, 14}));
    // The last top face closes the fan by wrapping from 24 back to 13.
    EXPECT_EQ(std::vector<uint16_t>(c.faces.end() - 3, c.faces.end()), (std::vector<uint16_t>{25, 24, 13}));
    // The cone keeps the cylinder's texture coordinates.
    const SIMPLESHAPEDATA& cone = Shape("cone");
    for (size_t i = 0; i < c.vertices.size(); ++i)
        EXPECT_TRUE(cone.vertices[i].u == c.vertices[i].u && cone.vertices[i].v == c.vertices[i].v) << i;
    // cylinderZ: u = 0.75 + j / 18 wrapped, v = 0.2 k; centres (0.5, 0) and (0.5, 1).
    const SIMPLESHAPEDATA& z = Shape("cylinderZ");
    // Ring k starts at 1 + 18 k, after the first centre. Steps 4 and 5 lie on either side of the
    // wrap: 0.9722 stays as it is, while 1.0278 becomes 0.0278.
    EXPECT_NEAR(z.vertices[1 + 18 * 2 + 5].u, 0.75f + 5.0f / 18.0f - 1.0f, 1e-6);
    EXPECT_NEAR(z.vertices[1 + 18 * 2 + 4].u, 0.75f + 4.0f / 18.0f, 1e-6);
    EXPECT_NEAR(z.vertices[1 + 18 * 3].v, 0.6f, 1e-6);
    EXPECT_TRUE(z.vertices[109].u == 0.5f && z.vertices[109].v == 1.0f);
    // Sphere: u = 0.1 (i mod 11), v = 1 - 0.2 floor(i / 11).
    const SIMPLESHAPEDATA& s = Shape("ball");
    // The picks cover both ends of the first row, the start of the second, and the last vertex: 41
    // is 3 * 11 + 8, giving u = 0.8 and v = 0.4.
    for (int i : {0, 10, 11, 23, 41}) {
        EXPECT_NEAR(s.vertices[size_t(i)].u, 0.1f * float(i % 11), 1e-6) << i;
        EXPECT_NEAR(s.vertices[size_t(i)].v, 1.0f - 0.2f * float(i / 11), 1e-6) << i;
    }
    EXPECT_EQ(std::vector<uint16_t>(s.faces.end() - 3, s.faces.end()), (std::vector<uint16_t>{41, 31, 40}));
}

TEST(SimpleModelShapes, RoundShapesMatchNumpy)
{
    FILE* pipe = popen("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/render/simple_shapes_oracle.py", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // The output is read to its end before pclose, which waits for the script and returns its
    // status; a failed script stops the test before anything is parsed.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << "python3 with numpy is needed for this oracle";
    std::istringstream in(output);
    std::string name;
    size_t count = 0;
    int shapes = 0;
    // The script prints a name and a vertex count, then that many x y z triples, in the same
    // vertex order as the shape.
    while (in >> name >> count) {
        SCOPED_TRACE(name);
        ++shapes;
        const SIMPLESHAPEDATA& s = Shape(name == "sphere" ? "anything" : name.c_str());
        ASSERT_EQ(s.vertices.size(), count);
        double worst = 0.0;
        for (size_t i = 0; i < count; ++i) {
            double x, y, z;
            ASSERT_TRUE(in >> x >> y >> z);
            const MESHVERTEX& v = s.vertices[i];
            // Keeping the largest deviation gives one failure per shape instead of one per
            // coordinate.
            worst = std::max({worst, std::abs(v.x - x), std::abs(v.y - y), std::abs(v.z - z)});
        }
        EXPECT_LE(worst, 1e-6);
    }
    // Empty or cut-off output would end the loop without a failure, so the number of shapes read
    // is checked too.
    EXPECT_EQ(shapes, 5);
}

TEST(SimpleModelShapes, ArtShapesKeepTheirExtents)
{
    struct EXTENT {
        const char* name;
        float lo[3], hi[3];
    };
    const EXTENT cases[] = {
        {"editorbox", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"orientedExagon", {-1.0f, 0.0f, -1.0f}, {1.0f, 0.187255f, 1.0f}},
        {"lookat", {-0.131792f, -0.131792f, -0.131792f}, {0.131792f, 0.131792f, 0.131792f}},
        {"camera", {-0.10575f, -0.10575f, -0.407378f}, {0.10575f, 0.251272f, 0.181516f}},
        {"arrow", {-0.5f, -0.5f, -1.0f}, {0.5f, 0.5f, 1.0f}},
        // The rim ring of radius 0.475528 has corners on z but not on x.
        {"hemisphere", {-0.452254f, 0.0f, -0.475528f}, {0.452254f, 0.5f, 0.475528f}},
    };
    for (const EXTENT& e : cases) {
        SCOPED_TRACE(e.name);
        // The bounds start inside out, so the first vertex replaces both. A shape without vertices
        // would keep 1e9 and fail below.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const MESHVERTEX& v : Shape(e.name).vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], e.lo[k], 1e-5) << k;
            EXPECT_NEAR(hi[k], e.hi[k], 1e-5) << k;
        }
    }
}

TEST(SimpleModelShapes, CustomDataRefusals)
{
    const VECTOR3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint16_t good[3] = {0, 1, 2};
    // Index 3 is one past the last of three vertices.
    const uint16_t past[3] = {0, 1, 3};
    SIMPLESHAPEDATA out;
    ASSERT_TRUE(BuildCustomShape(points, 3, good, 1, out));
    EXPECT_EQ(out.vertices[1].x, 1.0f);
    EXPECT_EQ(out.vertices[2].color, 0xFFFFFFFFu);
    // The input has positions only, so texture coordinates are zero and the colour is white.
    EXPECT_TRUE(out.vertices[2].u == 0.0f && out.vertices[2].v == 0.0f);
    struct CASE {
        int32_t vertices, faces;
        const uint16_t* indices;
    };
    // An index out of range, zero and negative counts, and more vertices than a 16-bit index can
    // reach (65536). points holds three entries, so 70000 has to be refused before the points are
    // read.
    const CASE bad[] = {{3, 1, past}, {0, 1, good}, {3, 0, good}, {-4, 1, good}, {3, -1, good}, {70000, 1, good}};
    for (const CASE& c : bad) {
        EXPECT_FALSE(BuildCustomShape(points, c.vertices, c.indices, c.faces, out)) << c.vertices << " " << c.faces;
        // out still holds the good triangle when the first bad case runs, so this shows that a
        // refusal empties it and leaves no earlier data behind.
        EXPECT_TRUE(out.vertices.empty() && out.faces.empty());
    }
}

} // namespace
