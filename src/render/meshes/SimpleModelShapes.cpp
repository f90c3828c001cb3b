// The built-in shapes of simple models, made in code in the NonLighted3D layout.
#include "render/meshes/SimpleModelShapes.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <strings.h>

namespace vossik {

namespace {

// All shapes are white and unit-sized around the origin; the model's scale and colour do the rest.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Texture coordinates just inside 0..1, so a shape drawn with a clamped texture never samples the
// border.
constexpr float kHigh = 0.9995f;
constexpr float kLow = 0.000499547f; // the stored value the tables were made with
constexpr double kDegree = std::numbers::pi / 180.0;

// Appends vertices and faces to one shape; indices are 16 bits, so a shape stays below 65,536
// vertices.
class BUILDER {
public:
    explicit BUILDER(SIMPLESHAPEDATA& d) : m_d(d) {}
    uint16_t Add(double x, double y, double z, float u = 0.0f, float v = 0.0f)
    {
        m_d.vertices.push_back({float(x), float(y), float(z), kWhite, u, v});
        return uint16_t(m_d.vertices.size() - 1);
    }
    void Face(int a, int b, int c)
    {
        m_d.faces.push_back(uint16_t(a));
        m_d.faces.push_back(uint16_t(b));
        m_d.faces.push_back(uint16_t(c));
    }
    // Two triangles over a quad given in winding order.
    void Quad(int a, int b, int c, int d)
    {
        Face(a, b, c);
        Face(a, c, d);
    }

private:
    SIMPLESHAPEDATA& m_d;
};

// Twelve triangles of the unit box, two per side.
const uint16_t kBoxFaces[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                   {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
// Box corners in table order: x, y, z signs.
const int kBoxCorner[8][3] = {{1, -1, 1},  {1, -1, -1},  {1, 1, 1},  {1, 1, -1},
                              {-1, -1, 1}, {-1, -1, -1}, {-1, 1, 1}, {-1, 1, -1}};

// The unit cube, side 1.
void Box(BUILDER& b)
{
    const float uv[8][2] = {{kHigh, kLow}, {kLow, kLow},  {kLow, kLow},  {kLow, kLow},
                            {kHigh, kHigh}, {kLow, kHigh}, {kLow, kHigh}, {kLow, kHigh}};
    for (int i = 0; i < 8; ++i)
        b.Add(0.5 * kBoxCorner[i][0], 0.5 * kBoxCorner[i][1], 0.5 * kBoxCorner[i][2], uv[i][0], uv[i][1]);
    for (const auto& f : kBoxFaces)
        b.Face(f[0], f[1], f[2]);
}

// A box shaft from z = -1 to 0 (half a unit wide) with a pyramid head from z = 0 to the tip at z = 1.
void Arrow(BUILDER& b)
{
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 8; ++i)
        b.Add(0.25 * kBoxCorner[i][0], 0.25 * kBoxCorner[i][1], kBoxCorner[i][2] > 0 ? 0.0 : -1.0, uv[i % 4][0],
              uv[i % 4][1]);
    b.Add(0, 0, 1);
    b.Add(-0.5, -0.5, 0, 1, 0);
    b.Add(0.5, -0.5, 0, 0, 1);
    b.Add(0.5, 0.5, 0, 1, 1);
    b.Add(-0.5, 0.5, 0, 0.5f, 1);
    b.Add(0, 0, 0);
    for (const auto& f : kBoxFaces)
        b.Face(f[0], f[1], f[2]);
    for (int k = 0; k < 4; ++k)
        b.Face(8, 9 + (k + 1) % 4, 9 + k);
    for (int k = 0; k < 4; ++k)
        b.Face(9 + k, 9 + (k + 1) % 4, 13);
}

// A unit square in the x-z plane, both faces drawn (wound both ways).
void Plane(BUILDER& b)
{
    b.Add(0.5, 0, 0.5, 1, 1);
    b.Add(0.5, 0, -0.5, 1, 0);
    b.Add(-0.5, 0, 0.5, 0, 1);
    b.Add(-0.5, 0, -0.5, 0, 0);
    b.Face(3, 2, 0);
    b.Face(3, 0, 1);
    b.Face(0, 2, 3);
    b.Face(1, 0, 3);
}

// A triangle in the x-z plane pointing along +z, both faces drawn.
void Tri(BUILDER& b)
{
    b.Add(0, 0, 0.5, 1, 1);
    b.Add(0.5, 0, -0.5, 1, 0);
    b.Add(-0.5, 0, -0.5, 0, 1);
    b.Face(0, 1, 2);
    b.Face(0, 2, 1);
}

// A flat hexagon in the x-y plane, side 0.577 so its width across the flats is 1.
void Hexagon(BUILDER& b)
{
    b.Add(0, 0, 0, kHigh, kLow);
    const double ring[6][2] = {{0.5, 0.288675}, {0.5, -0.288675}, {0, -0.57735},
                               {-0.5, -0.288675}, {-0.5, 0.288675}, {0, 0.57735}};
    for (const auto& p : ring)
        b.Add(p[0], p[1], 0, kLow, kLow);
    for (int k = 0; k < 6; ++k)
        b.Face(0, 1 + k, 1 + (k + 1) % 6);
}

// Cylinder and cone: 12 segments along y; the cone's top ring sits on the apex.
// Bottom centre, bottom ring, top ring, top centre; faces: bottom fan, sides, top fan.
void Cylinder(BUILDER& b, bool cone)
{
    // The bottom ring's u repeats across three values so the texture tiles around it.
    const float bottomU[3] = {0.5f, 0.74975f, 0.25025f};
    b.Add(0, -0.5, 0, 0.5f, 0.5f);
    for (int j = 0; j < 12; ++j)
        b.Add(0.5 * std::cos(30.0 * j * kDegree), -0.5, 0.5 * std::sin(30.0 * j * kDegree), bottomU[j % 3], kLow);
    for (int j = 0; j < 12; ++j) {
        const double c = std::cos(30.0 * j * kDegree), s = std::sin(30.0 * j * kDegree);
        b.Add(cone ? 0.0 : 0.5 * c, 0.5, cone ? 0.0 : 0.5 * s, float(0.5 + 0.4995 * c), float(0.5 + 0.4995 * s));
    }
    b.Add(0, 0.5, 0, 0.5f, 0.5f);
    auto bottom = [](int j) { return 1 + j % 12; };
    auto top = [](int j) { return 13 + j % 12; };
    // Faces wound so that the outside faces out.
    for (int j = 0; j < 12; ++j)
        b.Face(0, bottom(j + 1), bottom(j));
    for (int j = 0; j < 12; ++j) {
        b.Face(bottom(j), top(j + 1), top(j));
        b.Face(bottom(j), bottom(j + 1), top(j + 1));
    }
    for (int j = 0; j < 12; ++j)
        b.Face(25, top(j), top(j + 1));
}

// A cylinder along z from +0.5 to -0.5 in six rings of 18 segments, with caps; u wraps round once.
void CylinderZ(BUILDER& b)
{
    b.Add(0, 0, 0.5, 0.5f, 0.0f);
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 18; ++j) {
            double u = 0.75 + j / 18.0;
            if (u >= 1.0)
                u -= 1.0;
            b.Add(0.5 * std::cos(20.0 * j * kDegree), 0.5 * std::sin(20.0 * j * kDegree), 0.5 - 0.2 * k, float(u),
                  float(0.2 * k));
        }
    b.Add(0, 0, -0.5, 0.5f, 1.0f);
    // Ring k, segment j (wrapping), after the front cap's centre.
    auto ring = [](int k, int j) { return 1 + 18 * k + j % 18; };
    for (int j = 0; j < 18; ++j)
        b.Face(0, ring(0, j + 1), ring(0, j));
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 18; ++j) {
            b.Face(ring(k, j), ring(k + 1, j + 1), ring(k + 1, j));
            b.Face(ring(k, j), ring(k, j + 1), ring(k + 1, j + 1));
        }
    for (int j = 0; j < 18; ++j)
        b.Face(109, ring(5, j), ring(5, j + 1));
}

// The sphere, or its upper half (the 72-degree ring repeated at y = 0, no south fan).
// Rings every 36 degrees of latitude, ten segments each; the poles are single vertices.
void Sphere(BUILDER& b, bool hemisphere)
{
    // Texture coordinates on an 11 x 5 grid, by vertex number.
    auto uv = [](int i, float& u, float& v) {
        u = float(0.1 * (i % 11));
        v = float(1.0 - 0.2 * (i / 11));
    };
    float u, v;
    uv(0, u, v);
    b.Add(0, 0.5, 0, u, v);
    const int rings = hemisphere ? 3 : 4;
    for (int k = 0; k < rings; ++k) {
        const double p = (hemisphere && k == 2 ? 72.0 : 36.0 * (k + 1)) * kDegree;
        const double r = 0.5 * std::sin(p), y = hemisphere && k == 2 ? 0.0 : 0.5 * std::cos(p);
        for (int j = 0; j < 10; ++j) {
            uv(1 + 10 * k + j, u, v);
            b.Add(-r * std::sin(36.0 * j * kDegree), y, r * std::cos(36.0 * j * kDegree), u, v);
        }
    }
    // Ring k, segment j (wrapping), after the north pole.
    auto at = [](int k, int j) { return 1 + 10 * k + j % 10; };
    for (int j = 0; j < 10; ++j)
        b.Face(0, at(0, j), at(0, j + 1));
    for (int k = 0; k + 1 < rings; ++k)
        for (int j = 0; j < 10; ++j) {
            b.Face(at(k, j), at(k + 1, j), at(k + 1, j + 1));
            b.Face(at(k, j), at(k + 1, j + 1), at(k, j + 1));
        }
    if (hemisphere)
        return;
    uv(41, u, v);
    b.Add(0, -0.5, 0, u, v);
    for (int j = 0; j < 10; ++j)
        b.Face(41, at(3, j + 1), at(3, j));
}

// Corners of the square face of axis a at coordinate c, the other two axes at +-h, in winding order.
void SquareOf(int a, double c, double h, double out[4][3])
{
    const int s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int p = (a + 1) % 3, q = (a + 2) % 3;
    for (int i = 0; i < 4; ++i) {
        out[i][a] = c;
        out[i][p] = h * s[i][0];
        out[i][q] = h * s[i][1];
    }
}

// The wireframe-like box the editor shows: each side is a frame made of the outer corners and an
// inset square, so the middle of the side stays open. Faces are wound both ways.
void EditorBox(BUILDER& b)
{
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Corner index: bit 0 x > 0, bit 1 y > 0, bit 2 z < 0; each inner set likewise.
    auto sign = [](int index, int axis) { return axis == 2 ? ((index & 4) ? -1 : 1) : ((index >> axis) & 1) ? 1 : -1; };
    // The eight outer corners, then for each axis eight inset corners pulled in on the other two axes.
    for (int i = 0; i < 8; ++i)
        b.Add(0.5 * sign(i, 0), 0.5 * sign(i, 1), 0.5 * sign(i, 2), uv[i % 4][0], uv[i % 4][1]);
    constexpr double kInset = 0.482;
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 8; ++i) {
            double p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = (k == a ? 0.5 : kInset) * sign(i, k);
            b.Add(p[0], p[1], p[2]);
        }
    auto indexOf = [&](int base, const int sg[3]) {
        int i = (sg[0] > 0 ? 1 : 0) | (sg[1] > 0 ? 2 : 0) | (sg[2] < 0 ? 4 : 0);
        return base + i;
    };
    std::vector<int> front;
    // Each side: four strips between its outer corners and the inset square.
    for (int a = 0; a < 3; ++a)
        for (int side : {-1, 1}) {
            double square[4][3];
            SquareOf(a, side, 1.0, square);
            int corner[4], inner[4];
            for (int i = 0; i < 4; ++i) {
                const int sg[3] = {square[i][0] > 0 ? 1 : -1, square[i][1] > 0 ? 1 : -1, square[i][2] > 0 ? 1 : -1};
                corner[i] = indexOf(0, sg);
                inner[i] = indexOf(8 + 8 * a, sg);
            }
            for (int i = 0; i < 4; ++i) {
                const int n = (i + 1) % 4;
                for (int v : {corner[i], corner[n], inner[n], corner[i], inner[n], inner[i]})
                    front.push_back(v);
            }
        }
    // Front faces, then the same faces wound the other way.
    for (size_t k = 0; k < front.size(); k += 3)
        b.Face(front[k], front[k + 1], front[k + 2]);
    for (size_t k = 0; k < front.size(); k += 3)
        b.Face(front[k], front[k + 2], front[k + 1]);
}

// A flat eight-sided ring with a window cut out, 0.187 high, used as a heading marker.
void OrientedExagon(BUILDER& b)
{
    constexpr double kHeight = 0.187255;
    // Outer corners every 45 degrees from +z (x = sin, z = cos), bottom then top.
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 8; ++k)
            b.Add(std::sin(45.0 * k * kDegree), h * kHeight, std::cos(45.0 * k * kDegree));
    const double inner[4][2] = {{-0.763298, 0}, {0, 0.772261}, {0.763298, 0}, {0, 0}};
    for (int h = 0; h < 2; ++h)
        for (const auto& p : inner)
            b.Add(p[0], h * kHeight, p[1]);
    auto outer = [](int h, int k) { return 8 * h + k % 8; };
    auto in = [](int h, int k) { return 16 + 4 * h + k % 4; };
    for (int k = 0; k < 8; ++k)
        b.Quad(outer(0, k), outer(0, k + 1), outer(1, k + 1), outer(1, k));
    for (int k = 0; k < 4; ++k)
        b.Quad(in(0, k), in(1, k), in(1, k + 1), in(0, k + 1));
    // The top between rim and window, walked by angle around a point inside the window.
    const double cx = 0.0, cz = 0.25;
    auto angle = [&](double x, double z) {
        double a = std::atan2(x - cx, z - cz);
        return a < 0 ? a + 2.0 * std::numbers::pi : a;
    };
    int order[4] = {1, 2, 3, 0}; // by angle from +z, clockwise seen from above: tip, right, centre, left
    double outerAngle[9], innerAngle[5];
    for (int k = 0; k <= 8; ++k)
        outerAngle[k] = k == 8 ? 2.0 * std::numbers::pi + angle(0, 1)
                               : angle(std::sin(45.0 * k * kDegree), std::cos(45.0 * k * kDegree));
    for (int k = 0; k <= 4; ++k) {
        const auto& p = inner[order[k % 4]];
        innerAngle[k] = angle(p[0], p[1]) + (k == 4 ? 2.0 * std::numbers::pi : 0.0);
    }
    // Merges the outer and inner rims by angle, like a zip, so the top face has no overlaps.
    int i = 0, j = 0;
    while (i < 8 || j < 4) {
        const bool stepOuter = j >= 4 || (i < 8 && outerAngle[i + 1] <= innerAngle[j + 1]);
        if (stepOuter) {
            b.Face(outer(1, i), outer(1, i + 1), in(1, order[j % 4]));
            ++i;
        } else {
            b.Face(in(1, order[j % 4]), outer(1, i), in(1, order[(j + 1) % 4]));
            ++j;
        }
    }
}

// A small cube with a stick along each axis, both ways: a marker for a look-at target.
void LookAt(BUILDER& b)
{
    constexpr double h = 0.0263583, l = 0.131792;
    for (int i = 0; i < 8; ++i)
        b.Add(h * kBoxCorner[i][0], h * kBoxCorner[i][1], h * kBoxCorner[i][2]);
    // The cube corner with the same signs as a point.
    auto cornerOf = [](const double p[3]) {
        for (int i = 0; i < 8; ++i)
            if ((p[0] > 0) == (kBoxCorner[i][0] > 0) && (p[1] > 0) == (kBoxCorner[i][1] > 0) &&
                (p[2] > 0) == (kBoxCorner[i][2] > 0))
                return i;
        return 0;
    };
    // Each stick: the cube face, a square at the stick's end, the four sides and the end cap.
    for (int a = 0; a < 3; ++a)
        for (int side : {1, -1}) {
            double face[4][3], end[4][3];
            SquareOf(a, side * h, h, face);
            SquareOf(a, side * l, h, end);
            int e[4], f[4];
            for (int i = 0; i < 4; ++i) {
                e[i] = b.Add(end[i][0], end[i][1], end[i][2]);
                f[i] = cornerOf(face[i]);
            }
            const bool flip = side < 0;
            for (int i = 0; i < 4; ++i) {
                const int n = (i + 1) % 4;
                if (flip)
                    b.Quad(f[i], e[i], e[n], f[n]);
                else
                    b.Quad(f[i], f[n], e[n], e[i]);
            }
            if (flip)
                b.Quad(e[0], e[3], e[2], e[1]);
            else
                b.Quad(e[0], e[1], e[2], e[3]);
        }
}

// A box between two corners, its 8 vertices and 12 faces.
void Cuboid(BUILDER& b, double x0, double y0, double z0, double x1, double y1, double z1)
{
    const int base = int(b.Add(x0, y0, z0));
    b.Add(x1, y0, z0);
    b.Add(x1, y1, z0);
    b.Add(x0, y1, z0);
    b.Add(x0, y0, z1);
    b.Add(x1, y0, z1);
    b.Add(x1, y1, z1);
    b.Add(x0, y1, z1);
    const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (const auto& f : q)
        b.Quad(base + f[0], base + f[1], base + f[2], base + f[3]);
}

// A film camera: a box body, a lens frustum in front and two reels on top.
void Camera(BUILDER& b)
{
    constexpr double body = 0.0828568, lensBack = 0.0605168 / 2, lensFront = 0.2115 / 2;
    constexpr double bodyFront = -0.10084, bodyBack = -0.362105, lensZ = -0.000276;
    Cuboid(b, -body, -body, bodyBack, body, body, bodyFront);
    // The lens frustum, its two caps seen from both sides.
    const int lens = int(b.Add(-lensBack, -lensBack, bodyFront));
    b.Add(lensBack, -lensBack, bodyFront);
    b.Add(lensBack, lensBack, bodyFront);
    b.Add(-lensBack, lensBack, bodyFront);
    b.Add(-lensFront, -lensFront, lensZ);
    b.Add(lensFront, -lensFront, lensZ);
    b.Add(lensFront, lensFront, lensZ);
    b.Add(-lensFront, lensFront, lensZ);
    for (int i = 0; i < 4; ++i)
        b.Quad(lens + i, lens + (i + 1) % 4, lens + 4 + (i + 1) % 4, lens + 4 + i);
    b.Quad(lens + 0, lens + 3, lens + 2, lens + 1);
    b.Quad(lens + 0, lens + 1, lens + 2, lens + 3);
    b.Quad(lens + 4, lens + 5, lens + 6, lens + 7);
    b.Quad(lens + 4, lens + 7, lens + 6, lens + 5);
    // Two film reels: ten-sided discs in the y-z plane, a flat side on top.
    constexpr double reelY = 0.167048, reelR = 0.08856, reelX = 0.014135;
    for (double reelZ : {-0.14161, -0.31882}) {
        const int c0 = int(b.Add(-reelX, reelY, reelZ));
        for (int k = 0; k < 10; ++k) {
            const double a = (18.0 + 36.0 * k) * kDegree;
            b.Add(-reelX, reelY + reelR * std::cos(a), reelZ + reelR * std::sin(a));
        }
        const int c1 = int(b.Add(reelX, reelY, reelZ));
        for (int k = 0; k < 10; ++k) {
            const double a = (18.0 + 36.0 * k) * kDegree;
            b.Add(reelX, reelY + reelR * std::cos(a), reelZ + reelR * std::sin(a));
        }
        for (int k = 0; k < 10; ++k) {
            const int n = (k + 1) % 10;
            b.Face(c0, c0 + 1 + n, c0 + 1 + k);
            b.Face(c1, c1 + 1 + k, c1 + 1 + n);
            b.Quad(c0 + 1 + k, c0 + 1 + n, c1 + 1 + n, c1 + 1 + k);
        }
    }
    // The flat arrow along +z at y = 0, one set of vertices per side.
    constexpr double shaft = 0.016, head = 0.0555, start = 0.000294, tip = 0.181516, headBase = 0.11;
    for (int side = 0; side < 2; ++side) {
        const int a = int(b.Add(-shaft, 0, start));
        b.Add(shaft, 0, start);
        b.Add(shaft, 0, headBase);
        b.Add(-shaft, 0, headBase);
        b.Add(-head, 0, headBase);
        b.Add(head, 0, headBase);
        b.Add(0, 0, tip);
        const int tri[5][3] = {{0, 3, 2}, {0, 2, 1}, {4, 6, 3}, {3, 6, 2}, {2, 6, 5}};
        for (const auto& t : tri) {
            if (side == 0)
                b.Face(a + t[0], a + t[1], a + t[2]);
            else
                b.Face(a + t[0], a + t[2], a + t[1]);
        }
    }
}

// Builds the vertices and faces of a shape.
SIMPLESHAPEDATA Build(SIMPLESHAPE shape)
{
    SIMPLESHAPEDATA d;
    BUILDER b(d);
    switch (shape) {
    case SHAPE_BOX: Box(b); break;
    case SHAPE_ARROW: Arrow(b); break;
    case SHAPE_PLANE: Plane(b); break;
    case SHAPE_TRI: Tri(b); break;
    case SHAPE_HEXAGON: Hexagon(b); break;
    case SHAPE_EDITORBOX: EditorBox(b); break;
    case SHAPE_CYLINDER: Cylinder(b, false); break;
    case SHAPE_CYLINDERZ: CylinderZ(b); break;
    case SHAPE_ORIENTEDEXAGON: OrientedExagon(b); break;
    case SHAPE_CAMERA: Camera(b); break;
    case SHAPE_LOOKAT: LookAt(b); break;
    case SHAPE_CONE: Cylinder(b, true); break;
    case SHAPE_HEMISPHERE: Sphere(b, true); break;
    case SHAPE_SPHERE: Sphere(b, false); break;
    case SHAPE_CUSTOM: break;
    }
    return d;
}

} // namespace

SIMPLESHAPE SimpleShapeForName(const char* name)
{
    static const char* const kNames[] = {"box",    "arrow",          "plane",  "tri",    "hexagon",
                                         "editorbox", "cylinder",    "cylinderZ", "orientedExagon",
                                         "camera", "lookat",         "cone",   "hemisphere"};
    if (!name)
        return SHAPE_SPHERE;
    for (int i = 0; i < int(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (std::strcmp(name, kNames[i]) == 0)
            return SIMPLESHAPE(i);
    if (strncasecmp(name, "custom", 6) == 0)
        return SHAPE_CUSTOM;
    return SHAPE_SPHERE;
}

const SIMPLESHAPEDATA& GetSimpleShape(SIMPLESHAPE shape)
{
    static const SIMPLESHAPEDATA kShapes[] = {
        Build(SHAPE_BOX),       Build(SHAPE_ARROW),          Build(SHAPE_PLANE),  Build(SHAPE_TRI),
        Build(SHAPE_HEXAGON),   Build(SHAPE_EDITORBOX),      Build(SHAPE_CYLINDER), Build(SHAPE_CYLINDERZ),
        Build(SHAPE_ORIENTEDEXAGON), Build(SHAPE_CAMERA),    Build(SHAPE_LOOKAT), Build(SHAPE_CONE),
        Build(SHAPE_HEMISPHERE), Build(SHAPE_CUSTOM),        Build(SHAPE_SPHERE)};
    const int k = int(shape);
    return kShapes[k >= 0 && k <= int(SHAPE_SPHERE) ? k : int(SHAPE_SPHERE)];
}

bool BuildCustomShape(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces, int32_t faceCount,
                      SIMPLESHAPEDATA& out)
{
    out = SIMPLESHAPEDATA();
    if (vertexCount <= 0 || faceCount <= 0 || vertexCount > MESHMASTER::kMaxVertices || !points || !faces)
        return false;
    // An index past the vertices would read another instance's vertices, or past the buffer.
    for (int64_t k = 0; k < int64_t(faceCount) * 3; ++k)
        if (faces[k] >= vertexCount)
            return false;
    out.vertices.resize(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
        out.vertices[size_t(i)] = {points[i].x, points[i].y, points[i].z, kWhite, 0.0f, 0.0f};
    out.faces.assign(faces, faces + size_t(faceCount) * 3);
    return true;
}

} // namespace vossik
