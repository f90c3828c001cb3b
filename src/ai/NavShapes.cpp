#include "ai/NavShapes.h"

#include "collision/Capsule3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vossik {

const int32_t kBoxTriangles[kBoxTriangleCount * 3] = {
    0, 1, 2, 1, 3, 2, 0, 4, 1, 1, 4, 5, 4, 6, 5, 5, 6, 7,
    6, 2, 7, 7, 3, 2, 5, 7, 1, 1, 7, 3, 4, 2, 6, 2, 4, 0,
};

namespace {

constexpr int kRingPoints = 16;
constexpr int kRingsPerHalf = 4;
constexpr int kHalfVertices = 1 + kRingsPerHalf * kRingPoints; // 65

struct CAPSULETEMPLATE {
    std::array<float, kCapsuleVertexCount * 3> verts{};
    std::array<int32_t, kCapsuleTriangleCount * 3> tris{};

    CAPSULETEMPLATE()
    {
        const double kStep = M_PI / 8.0; // 22.5 degrees, both in latitude and around
        for (int half = 0; half < 2; ++half) {
            const float sign = half == 0 ? 1.0f : -1.0f;
            float* v = &verts[size_t(half * kHalfVertices * 3)];
            v[0] = 0.0f;
            v[1] = 0.5f * sign;
            v[2] = 0.0f;
            for (int r = 0; r < kRingsPerHalf; ++r) {
                const double lat = M_PI / 2.0 - kStep * (r + 1); // 67.5, 45, 22.5, 0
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

NAVPRISM MakePrism(const float* points, int count, float agentHeight, uint8_t area)
{
    NAVPRISM prism;
    prism.area = area;
    if (count < 1)
        return prism;

    struct P {
        float x, z;
    };
    std::vector<P> pts;
    pts.reserve(size_t(count));
    float lowest = points[1], highest = points[1];
    for (int i = 0; i < count; ++i) {
        const float x = points[i * 3], y = points[i * 3 + 1], z = points[i * 3 + 2];
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
        bool seen = false;
        for (const P& p : pts)
            seen = seen || (p.x == x && p.z == z);
        if (!seen)
            pts.push_back({x, z});
    }
    std::sort(pts.begin(), pts.end(), [](const P& l, const P& r) { return l.x < r.x || (l.x == r.x && l.z < r.z); });
    prism.lowerHeight = lowest - agentHeight;
    prism.upperHeight = highest;

    // Gift wrapping from the first point (smallest x, then z). Bounded by the point count so
    // that collinear runs cannot loop for ever.
    std::vector<int> hull;
    const int n = int(pts.size());
    int current = 0;
    do {
        hull.push_back(current);
        int end = 0;
        for (int j = 0; j < n; ++j) {
            const P& a = pts[size_t(current)];
            const P& b = pts[size_t(end)];
            const P& c = pts[size_t(j)];
            const float side = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
            if (end == current || side < 0.0f)
                end = j;
        }
        current = end;
    } while (current != 0 && int(hull.size()) < n);

    const int h = int(hull.size());
    const float step = std::min(1.0f, float(NAVPRISM::kMaxPoints) / float(h));
    float accumulated = 0.0f;
    for (int i = 0; i < h && prism.count < NAVPRISM::kMaxPoints; ++i) {
        accumulated += step;
        if (accumulated - float(prism.count) >= 1.0f) {
            const P& p = pts[size_t(hull[size_t(i)])];
            prism.points[prism.count * 3 + 0] = p.x;
            prism.points[prism.count * 3 + 1] = highest;
            prism.points[prism.count * 3 + 2] = p.z;
            ++prism.count;
        }
    }
    return prism;
}

} // namespace vossik
