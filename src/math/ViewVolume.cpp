#include "math/ViewVolume.h"

#include "math/Matrix4.h"

namespace vossik {

namespace {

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

void VIEWVOLUME::SetClipCorners(const MATRIX4& m)
{
    for (int i = 0; i < 8; ++i) box.corners[i] = kClipCorners[i];
    box.Transform(m);
}

void BuildPerspectiveVolume(VIEWVOLUME& v, const MATRIX4& m, float fov, float aspect, float zNear, float zFar,
                            const VECTOR3& forward, const VECTOR3& up, const VECTOR3& eye)
{
    if (std::isnan(eye.x)) return;
    v.SetClipCorners(m);
    v.vertical = static_cast<float>(std::tan(double(fov * 0.5f)));
    v.horizontal = v.vertical * aspect;
    StoreFrame(v, zNear, zFar, eye, forward, up);
    v.kind = VIEWVOLUME::kPerspective;
}

void BuildFrustumVolume(VIEWVOLUME& v, float width, float secondSize, float zNear, float zFar, const VECTOR3& eye,
                        const VECTOR3& forward, const VECTOR3& up, const MATRIX4& m)
{
    v.SetClipCorners(m);
    v.horizontal = width * 0.5f;
    v.vertical = width / secondSize;
    StoreFrame(v, zNear, zFar, eye, forward, up);
    v.kind = VIEWVOLUME::kOrthographic;
}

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

// Bit i set when corner i fails the bound.
template <class Test> inline unsigned Mask(const float* values, Test outside)
{
    unsigned mask = 0;
    for (int i = 0; i < 8; ++i) mask |= unsigned(outside(values[i])) << i;
    return mask;
}

// Six corner masks in order (z near, z far, -x, +x, -y, +y); 2 as soon as one is full.
int ClassifyBounds(const float* x, const float* y, const float* z, float zNear, float zFar,
                   const float* xLimit, const float* yLimit)
{
    unsigned any = 0, mask;
    mask = Mask(z, [&](float v) { return v < zNear; });
    if (mask == 0xFF) return kOutside;
    any |= mask;
    mask = Mask(z, [&](float v) { return v > zFar; });
    if (mask == 0xFF) return kOutside;
    any |= mask;
    mask = 0;
    for (int i = 0; i < 8; ++i) mask |= unsigned(x[i] < -xLimit[i]) << i;
    if (mask == 0xFF) return kOutside;
    any |= mask;
    mask = 0;
    for (int i = 0; i < 8; ++i) mask |= unsigned(x[i] > xLimit[i]) << i;
    if (mask == 0xFF) return kOutside;
    any |= mask;
    mask = 0;
    for (int i = 0; i < 8; ++i) mask |= unsigned(y[i] < -yLimit[i]) << i;
    if (mask == 0xFF) return kOutside;
    any |= mask;
    mask = 0;
    for (int i = 0; i < 8; ++i) mask |= unsigned(y[i] > yLimit[i]) << i;
    if (mask == 0xFF) return kOutside;
    any |= mask;
    return any ? kIntersecting : kInside;
}

} // namespace

int BOUNDSBOX::Classify(BOUNDSBOX& box, VIEWVOLUME& volume)
{
    if (BOUNDSBOX::IsDisjoint(box, volume.box)) return kOutside;
    const VECTOR3* c = box.corners;
    if (volume.kind == VIEWVOLUME::kPerspective || volume.kind == VIEWVOLUME::kOrthographic) {
        float x[8], y[8], z[8], xl[8], yl[8];
        const bool persp = volume.kind == VIEWVOLUME::kPerspective;
        for (int i = 0; i < 8; ++i) {
            const VECTOR3 v = c[i] - volume.eye;
            z[i] = VECTOR3::Dot(v, volume.forward);
            x[i] = VECTOR3::Dot(v, volume.right);
            y[i] = VECTOR3::Dot(v, volume.up);
            xl[i] = persp ? volume.horizontal * z[i] : volume.horizontal;
            yl[i] = persp ? volume.vertical * z[i] : volume.vertical;
        }
        return ClassifyBounds(x, y, z, volume.zNear, volume.zFar, xl, yl);
    }
    bool anyOutside = false;
    for (const PLANE3& p : volume.planes) {
        int outside = 0;
        for (int i = 0; i < 8; ++i) outside += p.Evaluate(c[i]) < 0.0f;
        if (outside == 8) return kOutside;
        anyOutside |= outside != 0;
    }
    return anyOutside ? kIntersecting : kInside;
}

} // namespace vossik
