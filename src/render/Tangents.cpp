// Tangents. Each face adds its own tangent and binormal to its three corners (every face counts
// the same, whatever its area): per coordinate c, the plane through the corners' (c, u, v) gives
// dc/du and dc/dv. A face with two corners on one point is skipped. The sums are normalised per
// vertex; a vertex no face reached ends with (0, 0, 0) and w -1.
#include "render/Tangents.h"

#include "core/ErrorLog.h"
#include "render/VertexFormat.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vossik {

namespace {

struct V3 {
    float x, y, z;
};

inline V3 Read3(const uint8_t* p)
{
    V3 v;
    std::memcpy(&v, p, 12);
    return v;
}

inline bool SamePoint(const V3& a, const V3& b)
{
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

// One coordinate: e1 = (dc1, du1, dv1), e2 = (dc2, du2, dv2), n = e1 x e2 = (a, b, d);
// tangent -b / a, binormal -d / a. The face's a is the same for every coordinate: its
// reciprocal is taken once, 0 when |a| is not above 1e-8 (both results then 0).
inline void Gradient(float dc1, float dc2, float du1, float dv1, float du2, float dv2, float inverseA, float& t,
                     float& s)
{
    if (inverseA == 0.0f) {
        t = 0.0f;
        s = 0.0f;
        return;
    }
    const float b = dv1 * dc2 - dc1 * dv2;
    const float d = dc1 * du2 - du1 * dc2;
    t = -b * inverseA;
    s = -d * inverseA;
}

inline V3 Normalised(const V3& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(sq > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(sq);
    return {v.x * inv, v.y * inv, v.z * inv};
}

constexpr uint32_t kNormalAt = 12;
constexpr uint32_t kTangentAt = 24;

void Build(uint8_t* vertices, const RenderFace* faces, uint32_t vertexCount, uint32_t faceCount, uint32_t stride,
           uint32_t uvAt)
{
    // The tangent sums are kept in the vertices' own tangent slots, which get their result last.
    for (uint32_t i = 0; i < vertexCount; ++i)
        std::memset(vertices + size_t(i) * stride + kTangentAt, 0, 12);
    std::vector<V3> binormals(vertexCount, V3{0, 0, 0});
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint16_t* idx = faces[f].index;
        const uint8_t* c0 = vertices + size_t(idx[0]) * stride;
        const uint8_t* c1 = vertices + size_t(idx[1]) * stride;
        const uint8_t* c2 = vertices + size_t(idx[2]) * stride;
        const V3 p0 = Read3(c0), p1 = Read3(c1), p2 = Read3(c2);
        if (SamePoint(p0, p1) || SamePoint(p1, p2) || SamePoint(p2, p0))
            continue;
        float uv0[2], uv1[2], uv2[2];
        std::memcpy(uv0, c0 + uvAt, 8);
        std::memcpy(uv1, c1 + uvAt, 8);
        std::memcpy(uv2, c2 + uvAt, 8);
        const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
        const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
        const float a = du1 * dv2 - dv1 * du2;
        const float inverseA = std::fabs(a) > 1e-8f ? 1.0f / a : 0.0f;
        V3 t, s;
        Gradient(p1.x - p0.x, p2.x - p0.x, du1, dv1, du2, dv2, inverseA, t.x, s.x);
        Gradient(p1.y - p0.y, p2.y - p0.y, du1, dv1, du2, dv2, inverseA, t.y, s.y);
        Gradient(p1.z - p0.z, p2.z - p0.z, du1, dv1, du2, dv2, inverseA, t.z, s.z);
        for (int k = 0; k < 3; ++k) {
            uint8_t* slot = vertices + size_t(idx[k]) * stride + kTangentAt;
            V3 st = Read3(slot);
            st = {st.x + t.x, st.y + t.y, st.z + t.z};
            std::memcpy(slot, &st, 12);
            V3& sb = binormals[idx[k]];
            sb = {sb.x + s.x, sb.y + s.y, sb.z + s.z};
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        uint8_t* v = vertices + size_t(i) * stride;
        const V3 t = Normalised(Read3(v + kTangentAt));
        const V3 b = Normalised(binormals[i]);
        const V3 n = Read3(v + kNormalAt);
        const V3 txb = {t.y * b.z - t.z * b.y, t.z * b.x - t.x * b.z, t.x * b.y - t.y * b.x};
        const float w = (n.x * txb.x + n.y * txb.y + n.z * txb.z) < 0.0f ? 1.0f : -1.0f;
        const float out[4] = {t.x, t.y, t.z, w};
        std::memcpy(v + kTangentAt, out, 16);
    }
}

} // namespace

void CalculateTangents(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format,
                       const RenderFace* faces)
{
    uint32_t uvAt;
    switch (format) {
    case VF_LIGHTED3DTG: uvAt = 40; break;
    case VF_COLORLIGHTED3DTG: uvAt = 44; break;
    case VF_LIGHTMAPNORMALCOLORTG: uvAt = 44; break;
    case VF_COLORSPECULARLIGHTED3DTG: uvAt = 48; break;
    default:
        ERRORLOG::LogError("missing CalculateTangents for vertex format: %d", format);
        return;
    }
    if (!vertices || (faceCount > 0 && !faces))
        return;
    Build(static_cast<uint8_t*>(vertices), faces, vertexCount, faceCount, GetVertexFormatStride(format), uvAt);
}

} // namespace vossik
