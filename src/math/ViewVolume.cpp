// What a camera sees: a perspective frustum, an orthographic box or six general planes.
#include "math/ViewVolume.h"

#include <xmmintrin.h>

#include "math/Matrix4.h"

namespace vossik {

namespace {

// The corners of the clip-space box, depth 0 to 1; bit 0 is +x, bit 1 +y, bit 2 far.
const VECTOR3 kClipCorners[8] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                 {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};

// Fields the perspective and orthographic builders share.
void StoreFrame(VIEWVOLUME& v, float zNear, float zFar, const VECTOR3& eye, const VECTOR3& forward,
                const VECTOR3& up)
{
    v.zNear = zNear;
    v.zFar = zFar;
    v.eye = eye;
    v.forward = forward.GetNormalized();
    v.up = up.GetNormalized();
    v.right = VECTOR3::Cross(up, forward);
}

} // namespace

// Four-wide MATRIX4::TransformCoord of the clip corners: the same products, sums in the same
// order and the same 1 / w, so the corners are bit for bit the scalar ones.
void VIEWVOLUME::SetClipCorners(const MATRIX4& m)
{
    const __m128 r0 = _mm_load_ps(m.m), r1 = _mm_load_ps(m.m + 4);
    const __m128 r2 = _mm_load_ps(m.m + 8), r3 = _mm_load_ps(m.m + 12);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int g = 0; g < 8; g += 4) {
        // Four corners, then turned to one register per coordinate for a single division.
        __m128 p[4];
        for (int i = 0; i < 4; ++i) {
            const VECTOR3& c = kClipCorners[g + i];
            p[i] = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c.x), r0), _mm_mul_ps(_mm_set1_ps(c.y), r1));
            p[i] = _mm_add_ps(_mm_add_ps(p[i], _mm_mul_ps(_mm_set1_ps(c.z), r2)), r3);
        }
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        const __m128 inv = _mm_div_ps(one, p[3]);
        alignas(16) float x[4], y[4], z[4];
        _mm_store_ps(x, _mm_mul_ps(p[0], inv));
        _mm_store_ps(y, _mm_mul_ps(p[1], inv));
        _mm_store_ps(z, _mm_mul_ps(p[2], inv));
        for (int i = 0; i < 4; ++i) box.corners[g + i] = VECTOR3(x[i], y[i], z[i]);
    }
    box.axisAligned = 0;
    box.valid = 0;
}

// So a camera never placed (NaN eye) culls with its last good volume.
void BuildPerspectiveVolume(VIEWVOLUME& v, const MATRIX4& m, float fov, float aspect, float zNear, float zFar,
                            const VECTOR3& forward, const VECTOR3& up, const VECTOR3& eye)
{
    if (std::isnan(eye.x)) return;
    BuildPerspectiveVolumeTan(v, m, static_cast<float>(std::tan(double(fov * 0.5f))), aspect, zNear, zFar, forward,
                              up, eye);
}

void BuildPerspectiveVolumeTan(VIEWVOLUME& v, const MATRIX4& m, float tanHalfFov, float aspect, float zNear,
                               float zFar, const VECTOR3& forward, const VECTOR3& up, const VECTOR3& eye)
{
    if (std::isnan(eye.x)) return;
    v.SetClipCorners(m);
    v.vertical = tanHalfFov;
    v.horizontal = v.vertical * aspect;
    StoreFrame(v, zNear, zFar, eye, forward, up);
    v.kind = VIEWVOLUME::kPerspective;
}

// An orthographic box: half its width across, and width over secondSize up.
void BuildFrustumVolume(VIEWVOLUME& v, float width, float secondSize, float zNear, float zFar, const VECTOR3& eye,
                        const VECTOR3& forward, const VECTOR3& up, const MATRIX4& m)
{
    v.SetClipCorners(m);
    v.horizontal = width * 0.5f;
    v.vertical = width / secondSize;
    StoreFrame(v, zNear, zFar, eye, forward, up);
    v.kind = VIEWVOLUME::kOrthographic;
}

// The six planes from the corners of the inverse view-projection m; each plane's positive side is
// inside.
void BuildPlaneVolume(VIEWVOLUME& v, const MATRIX4& m)
{
    static const int kPlaneCorners[6][3] = {{2, 1, 0}, {5, 7, 6}, {4, 6, 2}, {5, 3, 7}, {6, 3, 2}, {4, 0, 1}};
    v.SetClipCorners(m);
    const VECTOR3* c = v.box.corners;
    for (int i = 0; i < 6; ++i)
        v.planes[i].FromPoints(c[kPlaneCorners[i][0]], c[kPlaneCorners[i][1]], c[kPlaneCorners[i][2]]);
    v.kind = VIEWVOLUME::kPlanes;
}

namespace {

// The eight corners as two groups of four, one register per coordinate.
struct CORNERS8 {
    __m128 x[2], y[2], z[2];
    explicit CORNERS8(const VECTOR3* c)
    {
        for (int g = 0; g < 2; ++g) {
            const VECTOR3* p = c + 4 * g;
            x[g] = _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x);
            y[g] = _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y);
            z[g] = _mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z);
        }
    }
};

// Bit i set for each corner i where lt(a, b) holds.
inline unsigned Mask(const __m128 a[2], const __m128 b[2])
{
    return unsigned(_mm_movemask_ps(_mm_cmplt_ps(a[0], b[0]))) |
           (unsigned(_mm_movemask_ps(_mm_cmplt_ps(a[1], b[1]))) << 4);
}

// (v . axis) for v = corner - eye, as ((vx ax + vy ay) + vz az).
inline void Project(const CORNERS8& c, const VECTOR3& eye, const VECTOR3& axis, __m128 out[2])
{
    for (int g = 0; g < 2; ++g) {
        const __m128 vx = _mm_sub_ps(c.x[g], _mm_set1_ps(eye.x));
        const __m128 vy = _mm_sub_ps(c.y[g], _mm_set1_ps(eye.y));
        const __m128 vz = _mm_sub_ps(c.z[g], _mm_set1_ps(eye.z));
        out[g] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(axis.x)), _mm_mul_ps(vy, _mm_set1_ps(axis.y))),
                            _mm_mul_ps(vz, _mm_set1_ps(axis.z)));
    }
}

// The six bounds in order (z near, z far, -x, +x, -y, +y), corners strictly beyond a bound
// outside it; 2 as soon as all eight are beyond one.
// Corners go into the camera frame (distances along forward, right and up); a perspective bound
// grows with depth, an orthographic one is fixed.
int ClassifyShaped(const VECTOR3* corners, const VIEWVOLUME& v)
{
    const CORNERS8 c(corners);
    __m128 x[2], y[2], z[2];
    Project(c, v.eye, v.forward, z);
    Project(c, v.eye, v.right, x);
    Project(c, v.eye, v.up, y);
    const bool persp = v.kind == VIEWVOLUME::kPerspective;
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 xl[2], yl[2], nxl[2], nyl[2], zn[2], zf[2];
    for (int g = 0; g < 2; ++g) {
        xl[g] = persp ? _mm_mul_ps(_mm_set1_ps(v.horizontal), z[g]) : _mm_set1_ps(v.horizontal);
        yl[g] = persp ? _mm_mul_ps(_mm_set1_ps(v.vertical), z[g]) : _mm_set1_ps(v.vertical);
        nxl[g] = _mm_xor_ps(xl[g], sign);
        nyl[g] = _mm_xor_ps(yl[g], sign);
        zn[g] = _mm_set1_ps(v.zNear);
        zf[g] = _mm_set1_ps(v.zFar);
    }
    const unsigned masks[6] = {Mask(z, zn), Mask(zf, z), Mask(x, nxl), Mask(xl, x), Mask(y, nyl), Mask(yl, y)};
    unsigned any = 0;
    for (unsigned m : masks) {
        if (m == 0xFF) return kOutside;
        any |= m;
    }
    return any ? kIntersecting : kInside;
}

// Six general planes: a corner with a negative value is outside that plane.
int ClassifyPlanes(const VECTOR3* corners, const VIEWVOLUME& v)
{
    const CORNERS8 c(corners);
    const __m128 zero[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    bool anyOutside = false;
    for (const PLANE3& p : v.planes) {
        __m128 e[2];
        for (int g = 0; g < 2; ++g)
            e[g] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.n.x), c.x[g]), _mm_mul_ps(_mm_set1_ps(p.n.y), c.y[g])),
                                         _mm_mul_ps(_mm_set1_ps(p.n.z), c.z[g])),
                              _mm_set1_ps(p.d));
        const unsigned outside = Mask(e, zero);
        if (outside == 0xFF) return kOutside;
        anyOutside |= outside != 0;
    }
    return anyOutside ? kIntersecting : kInside;
}

} // namespace

// A quick box-against-box test first: most things the camera cannot see fail it.
int BOUNDSBOX::Classify(BOUNDSBOX& box, VIEWVOLUME& volume)
{
    if (BOUNDSBOX::IsDisjoint(box, volume.box)) return kOutside;
    if (volume.kind == VIEWVOLUME::kPerspective || volume.kind == VIEWVOLUME::kOrthographic)
        return ClassifyShaped(box.corners, volume);
    return ClassifyPlanes(box.corners, volume);
}

} // namespace vossik
