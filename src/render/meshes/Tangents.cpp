// Tangents. Each face adds its own tangent and binormal to its three corners (every face counts
// the same, whatever its area): per coordinate c, the plane through the corners' (c, u, v) gives
// dc/du and dc/dv. A face with two corners on one point is skipped. The sums are normalised per
// vertex; a vertex no face reached ends with (0, 0, 0) and w -1.
#include "render/meshes/Tangents.h"
#include "platform/Assert.h"

#include "core/base/ErrorLog.h"
#include "render/formats/VertexFormat.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <xmmintrin.h>
#include <emmintrin.h>

namespace vossik {

namespace {

// Three floats as stored in a vertex (position or normal), read without alignment.
struct V3 {
    float x, y, z;
};

inline V3 Read3(const uint8_t* p)
{
    V3 v;
    std::memcpy(&v, p, 12);
    return v;
}

inline V3 Normalised(const V3& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(sq > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(sq);
    return {v.x * inv, v.y * inv, v.z * inv};
}

// Rows x, y, z of four vectors made unit length; a vector without length becomes zero.
inline void Normalise4(__m128* r)
{
    const __m128 sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r[0], r[0]), _mm_mul_ps(r[1], r[1])), _mm_mul_ps(r[2], r[2]));
    const __m128 some = _mm_cmpgt_ps(sq, _mm_setzero_ps());
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(sq));
    for (int k = 0; k < 3; ++k)
        r[k] = _mm_and_ps(some, _mm_mul_ps(r[k], inverse));
}

struct alignas(16) SUM4 {
    __m128 v;
};

// Every tangent layout has the normal after the position and the tangent after the normal.
constexpr uint32_t kNormalAt = 12;
constexpr uint32_t kTangentAt = 24;

// Skipped faces: two corners on one point (every coordinate within 1e-6), or texture
// coordinates without a gradient (|a| not above 1e-8, NaN, or an infinite a whose reciprocal is
// 0). A skipped face adds nothing; adding +0 instead is the same, as a sum that starts at +0 can
// never become -0.
constexpr float kNear = 1e-6f;
constexpr float kFlat = 1e-8f;

// One face, its three coordinates through one four-wide expression each, lane by lane in the
// order of the scalar formula, so every sum rounds as it would one coordinate at a time. Lane 3
// (the byte after a position, or the tangent's w) is masked to zero before it is added.
template <uint32_t stride, uint32_t uvAt>
inline void AddFace(uint8_t* vertices, SUM4* binormals, const RenderFace& face)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 near = _mm_set1_ps(kNear);
    // Indices and corners taken once: the sums' stores may alias anything, so anything read
    // through memory after them would be read again.
    const uint32_t idx[3] = {face.index[0], face.index[1], face.index[2]};
    uint8_t* const c0 = vertices + size_t(idx[0]) * stride;
    uint8_t* const c1 = vertices + size_t(idx[1]) * stride;
    uint8_t* const c2 = vertices + size_t(idx[2]) * stride;
    const __m128 p0 = _mm_loadu_ps(reinterpret_cast<const float*>(c0));
    const __m128 p1 = _mm_loadu_ps(reinterpret_cast<const float*>(c1));
    const __m128 p2 = _mm_loadu_ps(reinterpret_cast<const float*>(c2));
    const __m128 dc1 = _mm_sub_ps(p1, p0), dc2 = _mm_sub_ps(p2, p0);
    auto close = [&](__m128 d) { return (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, d), near)) & 7) == 7; };
    if (close(dc1) || close(_mm_sub_ps(p2, p1)) || close(dc2))
        return;
    float uv0[2], uv1[2], uv2[2];
    std::memcpy(uv0, c0 + uvAt, 8);
    std::memcpy(uv1, c1 + uvAt, 8);
    std::memcpy(uv2, c2 + uvAt, 8);
    const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    const float a = du1 * dv2 - dv1 * du2;
    const float inverse = std::fabs(a) > kFlat ? 1.0f / a : 0.0f;
    if (inverse == 0.0f)
        return;
    // (-b) x r and b x (-r) round alike, a product's sign being its factors'; only a NaN's sign
    // may differ, and a NaN sum is normalised to zero.
    const __m128 negInverse = _mm_set1_ps(-inverse);
    // Per coordinate c: n = (dc1, du1, dv1) x (dc2, du2, dv2) = (a, b, d); tangent -b / a, binormal -d / a.
    const __m128 b = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(dv1), dc2), _mm_mul_ps(dc1, _mm_set1_ps(dv2)));
    const __m128 d = _mm_sub_ps(_mm_mul_ps(dc1, _mm_set1_ps(du2)), _mm_mul_ps(_mm_set1_ps(du1), dc2));
    const __m128 t = _mm_and_ps(xyz, _mm_mul_ps(b, negInverse));
    const __m128 s = _mm_mul_ps(d, negInverse);
    uint8_t* const corners[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
        float* slot = reinterpret_cast<float*>(corners[k] + kTangentAt);
        _mm_storeu_ps(slot, _mm_add_ps(_mm_loadu_ps(slot), t));
        binormals[idx[k]].v = _mm_add_ps(binormals[idx[k]].v, s);
    }
}

// Four faces, one per lane: the same operations as AddFace on each lane, positions and texture
// coordinates transposed in and the sums transposed out. A skipped face's lanes are masked to
// +0. The sums are then added face after face, corner after corner, as AddFace adds them.
template <uint32_t stride, uint32_t uvAt>
inline void AddFaces4(uint8_t* vertices, SUM4* binormals, const RenderFace* face)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 near = _mm_set1_ps(kNear);
    uint32_t idx[4][3];
    uint8_t* c[4][3];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 3; ++k) {
            idx[j][k] = face[j].index[k];
            c[j][k] = vertices + size_t(idx[j][k]) * stride;
        }
    // Corner k of the four faces: X[k], Y[k], Z[k], U[k], V[k], lane j for face j.
    __m128 X[3], Y[3], Z[3], U[3], V[3];
    for (int k = 0; k < 3; ++k) {
        __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(c[0][k]));
        __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(c[1][k]));
        __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(c[2][k]));
        __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(c[3][k]));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        X[k] = r0;
        Y[k] = r1;
        Z[k] = r2;
        const __m128 uv01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c[0][k] + uvAt)),
                                         reinterpret_cast<const __m64*>(c[1][k] + uvAt));
        const __m128 uv23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c[2][k] + uvAt)),
                                         reinterpret_cast<const __m64*>(c[3][k] + uvAt));
        U[k] = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0));
        V[k] = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    auto small = [&](__m128 d) { return _mm_cmplt_ps(_mm_andnot_ps(sign, d), near); };
    auto close = [&](int from, int to) {
        return _mm_and_ps(_mm_and_ps(small(_mm_sub_ps(X[to], X[from])), small(_mm_sub_ps(Y[to], Y[from]))),
                          small(_mm_sub_ps(Z[to], Z[from])));
    };
    const __m128 anyClose = _mm_or_ps(_mm_or_ps(close(0, 1), close(1, 2)), close(0, 2));
    const __m128 dx1 = _mm_sub_ps(X[1], X[0]), dy1 = _mm_sub_ps(Y[1], Y[0]), dz1 = _mm_sub_ps(Z[1], Z[0]);
    const __m128 dx2 = _mm_sub_ps(X[2], X[0]), dy2 = _mm_sub_ps(Y[2], Y[0]), dz2 = _mm_sub_ps(Z[2], Z[0]);
    const __m128 du1 = _mm_sub_ps(U[1], U[0]), dv1 = _mm_sub_ps(V[1], V[0]);
    const __m128 du2 = _mm_sub_ps(U[2], U[0]), dv2 = _mm_sub_ps(V[2], V[0]);
    const __m128 a = _mm_sub_ps(_mm_mul_ps(du1, dv2), _mm_mul_ps(dv1, du2));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), a);
    const __m128 keep = _mm_andnot_ps(
        anyClose, _mm_and_ps(_mm_cmpgt_ps(_mm_andnot_ps(sign, a), _mm_set1_ps(kFlat)),
                             _mm_cmpneq_ps(inverse, _mm_setzero_ps())));
    const __m128 negInverse = _mm_xor_ps(inverse, sign);
    auto b = [&](__m128 d1, __m128 d2) {
        return _mm_and_ps(keep, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(dv1, d2), _mm_mul_ps(d1, dv2)), negInverse));
    };
    auto d = [&](__m128 d1, __m128 d2) {
        return _mm_and_ps(keep, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, du2), _mm_mul_ps(du1, d2)), negInverse));
    };
    __m128 t[4] = {b(dx1, dx2), b(dy1, dy2), b(dz1, dz2), _mm_setzero_ps()};
    __m128 s[4] = {d(dx1, dx2), d(dy1, dy2), d(dz1, dz2), _mm_setzero_ps()};
    _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
    _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 3; ++k) {
            float* slot = reinterpret_cast<float*>(c[j][k] + kTangentAt);
            _mm_storeu_ps(slot, _mm_add_ps(_mm_loadu_ps(slot), t[j]));
            binormals[idx[j][k]].v = _mm_add_ps(binormals[idx[j][k]].v, s[j]);
        }
}

// stride and uvAt are the format's, fixed per instance so that corner addresses need no multiply.
template <uint32_t stride, uint32_t uvAt>
void Build(uint8_t* vertices, const RenderFace* faces, uint32_t vertexCount, uint32_t faceCount, bool slotsZero)
{
    // The tangent sums are kept in the vertices' own tangent slots, which get their result last.
    if (!slotsZero)
        for (uint32_t i = 0; i < vertexCount; ++i)
            std::memset(vertices + size_t(i) * stride + kTangentAt, 0, 16);
    std::vector<SUM4> binormals(vertexCount, SUM4{_mm_setzero_ps()});
    uint32_t f = 0;
    for (; f + 4 <= faceCount; f += 4)
        AddFaces4<stride, uvAt>(vertices, binormals.data(), faces + f);
    for (; f < faceCount; ++f)
        AddFace<stride, uvAt>(vertices, binormals.data(), faces[f]);
    // Four vertices at a time, one per lane: sqrt and division round per lane as their scalar
    // forms, and the sums keep the scalar order, so the blocks and the tail agree bit for bit.
    uint32_t i = 0;
    for (; i + 4 <= vertexCount; i += 4) {
        uint8_t* v[4];
        __m128 t[4], b[4], n[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = vertices + size_t(i + uint32_t(k)) * stride;
            t[k] = _mm_loadu_ps(reinterpret_cast<const float*>(v[k] + kTangentAt));
            b[k] = binormals[i + uint32_t(k)].v;
            n[k] = _mm_loadu_ps(reinterpret_cast<const float*>(v[k] + kNormalAt));
        }
        _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
        _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
        _MM_TRANSPOSE4_PS(n[0], n[1], n[2], n[3]);
        Normalise4(t);
        Normalise4(b);
        const __m128 cx = _mm_sub_ps(_mm_mul_ps(t[1], b[2]), _mm_mul_ps(t[2], b[1]));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(t[2], b[0]), _mm_mul_ps(t[0], b[2]));
        const __m128 cz = _mm_sub_ps(_mm_mul_ps(t[0], b[1]), _mm_mul_ps(t[1], b[0]));
        const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], cx), _mm_mul_ps(n[1], cy)), _mm_mul_ps(n[2], cz));
        const __m128 negative = _mm_cmplt_ps(dot, _mm_setzero_ps());
        // w is the handedness: +1 where the tangent, binormal and normal form a left-handed frame, -1
        // otherwise (and for vertices no face reached).
        t[3] = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(1.0f)), _mm_andnot_ps(negative, _mm_set1_ps(-1.0f)));
        _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(reinterpret_cast<float*>(v[k] + kTangentAt), t[k]);
    }
    for (; i < vertexCount; ++i) {
        uint8_t* v = vertices + size_t(i) * stride;
        alignas(16) float sum[4];
        _mm_store_ps(sum, binormals[i].v);
        const V3 t = Normalised(Read3(v + kTangentAt));
        const V3 b = Normalised({sum[0], sum[1], sum[2]});
        const V3 n = Read3(v + kNormalAt);
        const V3 txb = {t.y * b.z - t.z * b.y, t.z * b.x - t.x * b.z, t.x * b.y - t.y * b.x};
        const float w = (n.x * txb.x + n.y * txb.y + n.z * txb.z) < 0.0f ? 1.0f : -1.0f;
        const float out[4] = {t.x, t.y, t.z, w};
        std::memcpy(v + kTangentAt, out, 16);
    }
}

// The callers' promise, scanned once before the sums (which trust it and index unchecked).
[[maybe_unused]] bool IndicesBelow(const RenderFace* faces, uint32_t faceCount, uint32_t vertexCount)
{
    for (uint32_t f = 0; f < faceCount; ++f)
        for (uint16_t index : faces[f].index)
            if (index >= vertexCount)
                return false;
    return true;
}

// Picks the build for the layout's stride and uv offset; layouts without a tangent channel are
// logged and left alone.
void Calculate(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format, const RenderFace* faces,
               bool slotsZero)
{
    VSK_ASSERT(faceCount == 0 || (faces && IndicesBelow(faces, faceCount, vertexCount)),
               "a face indexes past the vertices it was given");
    using BUILD = void (*)(uint8_t*, const RenderFace*, uint32_t, uint32_t, bool);
    BUILD build;
    switch (format) {
    case VF_LIGHTED3DTG: build = &Build<48, 40>; break;
    case VF_COLORLIGHTED3DTG: build = &Build<52, 44>; break;
    case VF_LIGHTMAPNORMALCOLORTG: build = &Build<60, 44>; break;
    case VF_COLORSPECULARLIGHTED3DTG: build = &Build<56, 48>; break;
    default:
        ERRORLOG::LogError("missing CalculateTangents for vertex format: %d", format);
        return;
    }
    if (!vertices || (faceCount > 0 && !faces))
        return;
    build(static_cast<uint8_t*>(vertices), faces, vertexCount, faceCount, slotsZero);
}

} // namespace

void CalculateTangents(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format,
                       const RenderFace* faces)
{
    Calculate(faceCount, vertexCount, vertices, format, faces, false);
}

void CalculateTangentsOverZeros(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format,
                                const RenderFace* faces)
{
    Calculate(faceCount, vertexCount, vertices, format, faces, true);
}

} // namespace vossik
