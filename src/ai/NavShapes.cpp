// Fixed shapes the tile build rasterises or stamps (boxes, capsules, prisms with their hulls) and
// the grid that finds the obstacle prisms over a tile.
#include "ai/NavShapes.h"

#include "collision/Capsule3.h"
#include "math/OOBox3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vossik {

// The twelve triangles of a box over its eight corners, two per face.
const int32_t kBoxTriangles[kBoxTriangleCount * 3] = {
    0, 1, 2, 1, 3, 2, 0, 4, 1, 1, 4, 5, 4, 6, 5, 5, 6, 7,
    6, 2, 7, 7, 3, 2, 5, 7, 1, 1, 7, 3, 4, 2, 6, 2, 4, 0,
};

namespace {

constexpr int kRingPoints = 16;
constexpr int kRingsPerHalf = 4;
constexpr int kHalfVertices = 1 + kRingsPerHalf * kRingPoints; // 65

// A unit-diameter capsule mesh of zero length: two hemispheres of four rings of 16 points each
// under a pole, the upper half's vertices first. Stretching it apart at the equator makes any
// capsule.
struct CAPSULETEMPLATE {
    std::array<float, kCapsuleVertexCount * 3> verts{};
    std::array<int32_t, kCapsuleTriangleCount * 3> tris{};

    CAPSULETEMPLATE()
    {
        const double kStep = std::numbers::pi / 8.0; // 22.5 degrees, both in latitude and around
        for (int half = 0; half < 2; ++half) {
            const float sign = half == 0 ? 1.0f : -1.0f;
            float* v = &verts[size_t(half * kHalfVertices * 3)];
            v[0] = 0.0f;
            v[1] = 0.5f * sign;
            v[2] = 0.0f;
            for (int r = 0; r < kRingsPerHalf; ++r) {
                const double lat = std::numbers::pi / 2.0 - kStep * (r + 1); // 67.5, 45, 22.5, 0
                for (int k = 0; k < kRingPoints; ++k) {
                    float* p = v + 3 * (1 + r * kRingPoints + k);
                    p[0] = float(0.5 * std::cos(lat) * std::cos(kStep * k));
                    p[1] = float(0.5 * std::sin(lat)) * sign;
                    p[2] = float(0.5 * std::cos(lat) * std::sin(kStep * k));
                }
            }
        }
        // Rings from the top pole down: the upper ones, then the lower ones from the equator.
        int rings[2 * kRingsPerHalf];
        for (int r = 0; r < kRingsPerHalf; ++r) {
            rings[r] = 1 + r * kRingPoints;
            rings[2 * kRingsPerHalf - 1 - r] = kHalfVertices + 1 + r * kRingPoints;
        }
        int t = 0;
        auto add = [&](int a, int b, int c) {
            tris[size_t(t++)] = a;
            tris[size_t(t++)] = b;
            tris[size_t(t++)] = c;
        };
        auto at = [](int ring, int k) { return ring + (k % kRingPoints); };
        for (int k = 0; k < kRingPoints; ++k)
            add(0, at(rings[0], k + 1), at(rings[0], k));
        for (int r = 0; r + 1 < 2 * kRingsPerHalf; ++r)
            for (int k = 0; k < kRingPoints; ++k) {
                const int u0 = at(rings[r], k), u1 = at(rings[r], k + 1);
                const int l0 = at(rings[r + 1], k), l1 = at(rings[r + 1], k + 1);
                add(u0, u1, l1);
                add(u0, l1, l0);
            }
        const int last = rings[2 * kRingsPerHalf - 1];
        for (int k = 0; k < kRingPoints; ++k)
            add(at(last, k), at(last, k + 1), kHalfVertices);
    }
};

// Built once, on first use.
const CAPSULETEMPLATE& Template()
{
    static const CAPSULETEMPLATE s_template;
    return s_template;
}

} // namespace

const float* CapsuleTemplateVertices() { return Template().verts.data(); }
const int32_t* CapsuleTemplateTriangles() { return Template().tris.data(); }

void PlaceCapsuleMesh(const CAPSULE3& capsule, float* out)
{
    const float* tv = CapsuleTemplateVertices();
    const float scale = capsule.radius * 2.0f;
    const VECTOR3 a = capsule.axis.start, b = capsule.axis.end;
    const VECTOR3 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
    const VECTOR3 d(b.x - a.x, b.y - a.y, b.z - a.z);
    const float length = d.Length();
    if (!(length > 0.0f)) {
        for (int i = 0; i < kCapsuleVertexCount; ++i) {
            out[i * 3 + 0] = tv[i * 3 + 0] * scale + centre.x;
            out[i * 3 + 1] = tv[i * 3 + 1] * scale + centre.y;
            out[i * 3 + 2] = tv[i * 3 + 2] * scale + centre.z;
        }
        return;
    }
    const VECTOR3 up(d.x / length, d.y / length, d.z / length);
    // The perpendicular against x, or against z when the axis runs almost along x.
    const VECTOR3 reference = std::fabs(up.x) > 0.999f ? VECTOR3(0, 0, 1) : VECTOR3(1, 0, 0);
    VECTOR3 side = VECTOR3::Cross(up, reference);
    side.Normalize();
    const VECTOR3 front = VECTOR3::Cross(side, up);
    for (int i = 0; i < kCapsuleVertexCount; ++i) {
        const float x = tv[i * 3 + 0] * scale;
        float y = tv[i * 3 + 1] * scale;
        const float z = tv[i * 3 + 2] * scale;
        y += i < kHalfVertices ? length * 0.5f : -length * 0.5f;
        out[i * 3 + 0] = centre.x + front.x * x + up.x * y + side.x * z;
        out[i * 3 + 1] = centre.y + front.y * x + up.y * y + side.y * z;
        out[i * 3 + 2] = centre.z + front.z * x + up.z * y + side.z * z;
    }
}

std::vector<NAVHULLPOINT> PrismHull(const float* points, int count)
{
    std::vector<NAVHULLPOINT> pts;
    pts.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const float x = points[i * 3], z = points[i * 3 + 2];
        bool seen = false;
        for (const NAVHULLPOINT& p : pts)
            seen = seen || (p.x == x && p.z == z);
        if (!seen)
            pts.push_back({x, z});
    }
    std::sort(pts.begin(), pts.end(),
              [](const NAVHULLPOINT& l, const NAVHULLPOINT& r) { return l.x < r.x || (l.x == r.x && l.z < r.z); });

    // Gift wrapping from the first point (smallest x, then z). Bounded by the point count so
    // that collinear runs cannot loop for ever.
    std::vector<NAVHULLPOINT> hull;
    const int n = int(pts.size());
    if (n == 0)
        return hull;
    int current = 0;
    do {
        hull.push_back(pts[size_t(current)]);
        int end = 0;
        for (int j = 0; j < n; ++j) {
            const NAVHULLPOINT& a = pts[size_t(current)];
            const NAVHULLPOINT& b = pts[size_t(end)];
            const NAVHULLPOINT& c = pts[size_t(j)];
            const float side = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
            if (end == current || side < 0.0f)
                end = j;
        }
        current = end;
    } while (current != 0 && int(hull.size()) < n);
    return hull;
}

void BoxCornerPoints(const OOBOX3& box, float out[24])
{
    OOBOX3 copy = box;
    const VECTOR3* c = copy.GetCorners();
    for (int i = 0; i < 8; ++i) {
        out[i * 3 + 0] = c[i].x;
        out[i * 3 + 1] = c[i].y;
        out[i * 3 + 2] = c[i].z;
    }
}

NAVPRISM MakePrism(const float* points, int count, float agentHeight, uint8_t area)
{
    NAVPRISM prism;
    prism.area = area;
    if (count < 1)
        return prism;
    float lowest = points[1], highest = points[1];
    for (int i = 0; i < count; ++i) {
        lowest = std::min(lowest, points[i * 3 + 1]);
        highest = std::max(highest, points[i * 3 + 1]);
    }
    prism.lowerHeight = lowest - agentHeight;
    prism.upperHeight = highest;

    const std::vector<NAVHULLPOINT> hull = PrismHull(points, count);
    const int h = int(hull.size());
    const float step = std::min(1.0f, float(NAVPRISM::kMaxPoints) / float(h));
    float accumulated = 0.0f;
    for (int i = 0; i < h && prism.count < NAVPRISM::kMaxPoints; ++i) {
        accumulated += step;
        if (accumulated - float(prism.count) >= 1.0f) {
            prism.points[prism.count * 3 + 0] = hull[size_t(i)].x;
            prism.points[prism.count * 3 + 1] = highest;
            prism.points[prism.count * 3 + 2] = hull[size_t(i)].z;
            ++prism.count;
        }
    }
    return prism;
}

// ---- Prism grid

// Mixes the cell coordinates with two large primes; the index takes no part, so all prisms of a
// cell share a bucket.
size_t NAVPRISMGRID::CELLHASH::operator()(const ENTRY& e) const
{
    return size_t(uint32_t(int32_t(e.cellX)) * 73856093u ^ uint32_t(int32_t(e.cellZ)) * 19349663u);
}

NAVPRISMGRID::NAVPRISMGRID(float cellSize)
    : m_cellSize(cellSize), m_inverse(cellSize > 0.0f ? 1.0f / cellSize : 0.0f), m_entries(kInitialBuckets)
{
}

int16_t NAVPRISMGRID::CellOf(float coordinate) const
{
    // Cells are 16-bit: far or broken coordinates land on the outermost cells.
    const float cell = std::floor(coordinate * m_inverse);
    if (!(cell == cell))
        return 0;
    return int16_t(std::clamp(cell, -32768.0f, 32767.0f));
}

// The range of cells the prism's outline covers.
void NAVPRISMGRID::Cells(const NAVPRISM& prism, int16_t lo[2], int16_t hi[2]) const
{
    float minX = prism.points[0], maxX = prism.points[0], minZ = prism.points[2], maxZ = prism.points[2];
    for (int i = 1; i < prism.count; ++i) {
        minX = std::min(minX, prism.points[i * 3]);
        maxX = std::max(maxX, prism.points[i * 3]);
        minZ = std::min(minZ, prism.points[i * 3 + 2]);
        maxZ = std::max(maxZ, prism.points[i * 3 + 2]);
    }
    lo[0] = CellOf(minX);
    lo[1] = CellOf(minZ);
    hi[0] = CellOf(maxX);
    hi[1] = CellOf(maxZ);
}

void NAVPRISMGRID::Add(const NAVPRISM& prism, int16_t index)
{
    if (prism.count < 1)
        return;
    int16_t lo[2], hi[2];
    Cells(prism, lo, hi);
    for (int32_t z = lo[1]; z <= hi[1]; ++z)
        for (int32_t x = lo[0]; x <= hi[0]; ++x)
            m_entries.insert({index, int16_t(x), int16_t(z)});
}

void NAVPRISMGRID::Remove(const NAVPRISM& prism, int16_t index)
{
    if (prism.count < 1)
        return;
    int16_t lo[2], hi[2];
    Cells(prism, lo, hi);
    for (int32_t z = lo[1]; z <= hi[1]; ++z)
        for (int32_t x = lo[0]; x <= hi[0]; ++x)
            m_entries.erase({index, int16_t(x), int16_t(z)});
}

void NAVPRISMGRID::Query(float minX, float minZ, float maxX, float maxZ, std::vector<int16_t>& out) const
{
    out.clear();
    const int32_t x0 = CellOf(minX), z0 = CellOf(minZ), x1 = CellOf(maxX), z1 = CellOf(maxZ);
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x) {
            const ENTRY probe{0, int16_t(x), int16_t(z)};
            const size_t bucket = m_entries.bucket(probe);
            for (auto it = m_entries.begin(bucket); it != m_entries.end(bucket); ++it)
                if (it->cellX == probe.cellX && it->cellZ == probe.cellZ &&
                    std::find(out.begin(), out.end(), it->index) == out.end())
                    out.push_back(it->index);
        }
}

} // namespace vossik
