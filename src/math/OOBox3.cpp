// Oriented box with lazily derived data.
#include "math/OOBox3.h"

#include "math/AxisPointSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vossik {

namespace {

// Three corners of each face, ordered so PLANE3::FromPoints gives the outward normal. Corner index
// bits: 1 is +x, 2 is +z, 4 is +y.
const int kFaceCorners[6][3] = {{3, 1, 0}, {4, 5, 7}, {3, 6, 7}, {5, 4, 0}, {4, 6, 2}, {3, 7, 5}};
// Rectangle corners A, B, C, D (D opposite A) of each face.
const int kFaceRect[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {2, 3, 6, 7}, {0, 1, 4, 5}, {0, 2, 4, 6}, {1, 3, 5, 7}};

} // namespace

size_t OOBOX3::MostCorrelatedPoint(const VECTOR3* p, size_t n, const VECTOR3& mean)
{
    return AXISPOINTSEARCH::Find(p, n, mean);
}

// Setters mark only what depends on what changed; derived data is rebuilt at its next read.
void OOBOX3::SetCentre(const VECTOR3& c)
{
    if (c == m_centre) return;
    m_centre = c;
    m_stale |= kStaleCorners | kStaleFaces | kStaleRadius;
}

void OOBOX3::SetSize(const VECTOR3& s)
{
    if (s == m_size) return;
    m_size = s;
    m_stale |= kStaleCorners | kStaleFaces | kStaleRadius;
}

void OOBOX3::SetRotation(const QUATERNION& q)
{
    if (q == m_rotation) return;
    m_rotation = q;
    m_stale |= kStaleCorners | kStaleFaces | kStaleMatrix;
}

void OOBOX3::Place(const VECTOR3& centre, const VECTOR3& size, const QUATERNION& rotation)
{
    SetCentre(centre);
    SetSize(size);
    SetRotation(rotation);
}

void OOBOX3::Update()
{
    m_matrix.FromQuaternion(m_rotation);
    const VECTOR3 h = m_size * 0.5f;
    for (int i = 0; i < 8; ++i) {
        VECTOR3 c((i & 1) ? h.x : -h.x, (i & 4) ? h.y : -h.y, (i & 2) ? h.z : -h.z);
        MATRIX4::TransformPointInPlace(c, m_matrix);
        m_corners[i] = c + m_centre;
    }
    m_stale = uint8_t((m_stale & ~(kStaleCorners | kStaleMatrix)) | kStaleFaces);
}

void OOBOX3::UpdateFaces()
{
    if (m_stale & kStaleCorners) Update();
    for (int f = 0; f < 6; ++f)
        m_faces[f].FromPoints(m_corners[kFaceCorners[f][0]], m_corners[kFaceCorners[f][1]],
                              m_corners[kFaceCorners[f][2]]);
    m_stale &= uint8_t(~kStaleFaces);
}

void OOBOX3::UpdateBoundingRadius()
{
    m_radius = (m_size * 0.5f).Length();
    m_stale &= uint8_t(~kStaleRadius);
}

const PLANE3* OOBOX3::GetFaces()
{
    if (m_stale & (kStaleFaces | kStaleCorners)) UpdateFaces();
    return m_faces;
}

const VECTOR3* OOBOX3::GetCorners()
{
    if (m_stale & kStaleCorners) Update();
    return m_corners;
}

float OOBOX3::GetBoundingRadius()
{
    if (m_stale & kStaleRadius) UpdateBoundingRadius();
    return m_radius;
}

void OOBOX3::RefreshMatrix()
{
    if (m_stale & kStaleMatrix) {
        m_matrix.FromQuaternion(m_rotation);
        m_stale &= uint8_t(~kStaleMatrix);
    }
}

void OOBOX3::GetAxes(VECTOR3 axes[3])
{
    RefreshMatrix();
    for (int r = 0; r < 3; ++r) axes[r] = VECTOR3(m_matrix.At(r, 0), m_matrix.At(r, 1), m_matrix.At(r, 2));
}

OOBOX3 OOBOX3::FitToPoints(const VECTOR3* p, size_t n)
{
    OOBOX3 box;
    // No points: an empty box with a non-unit rotation marks it as never fitted.
    if (n == 0) {
        box.m_rotation = QUATERNION(0.5f, 0.0f, 0.0f, 0.0f);
        return box;
    }
    VECTOR3 sum;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    const VECTOR3 mean = sum * (1.0f / float(n));

    const size_t chosen = MostCorrelatedPoint(p, n, mean);
    const VECTOR3 a = (p[chosen] - mean).GetNormalized();
    const VECTOR3 axisX(1, 0, 0), axisY(0, 1, 0), axisZ(0, 0, 1);
    // The helper axis w is the world axis least in line with a, so the cross product stays well formed.
    VECTOR3 w = axisZ;
    if (std::fabs(VECTOR3::Dot(a, axisY)) < std::fabs(VECTOR3::Dot(a, w))) w = axisY;
    if (std::fabs(VECTOR3::Dot(a, axisX)) < std::fabs(VECTOR3::Dot(a, w))) w = axisX;
    const VECTOR3 b = VECTOR3::Cross(a, w).GetNormalized();
    const VECTOR3 c = VECTOR3::Cross(b, a).GetNormalized();
    const VECTOR3 r0 = VECTOR3::Cross(c, a).GetNormalized();

    MATRIX4 rot, toBox;
    rot.FromRows(r0, c, a);
    MATRIX4::GetTranspose(rot, toBox);
    // The points in the box's frame (the transpose of a rotation is its inverse), to take extents.
    std::vector<VECTOR3> local(p, p + n);
    VECTOR3 lo, hi;
    for (size_t i = 0; i < n; ++i) {
        MATRIX4::TransformPointInPlace(local[i], toBox);
        if (i == 0) {
            lo = hi = local[0];
        } else {
            lo = VECTOR3(std::min(lo.x, local[i].x), std::min(lo.y, local[i].y), std::min(lo.z, local[i].z));
            hi = VECTOR3(std::max(hi.x, local[i].x), std::max(hi.y, local[i].y), std::max(hi.z, local[i].z));
        }
    }
    // The centre of the extents, back in world space.
    VECTOR3 centre = (lo + hi) * 0.5f;
    MATRIX4::TransformPointInPlace(centre, rot);
    box.m_size = hi - lo;
    box.m_centre = centre;
    box.m_rotation = QUATERNION::FromMatrix(rot);
    box.m_stale = kStaleAll;
    return box;
}

// p's offsets along each axis, clamped to the half sizes.
float OOBOX3::ClosestPoint(OOBOX3& box, const VECTOR3& p, VECTOR3* copy, VECTOR3* closest)
{
    if (copy) *copy = p;
    VECTOR3 axes[3];
    box.GetAxes(axes);
    const VECTOR3 d = p - box.m_centre;
    VECTOR3 q = box.m_centre;
    for (int i = 0; i < 3; ++i) {
        const float h = box.m_size[i] * 0.5f;
        const float k = ClampRange(VECTOR3::Dot(d, axes[i]), -h, h);
        q += axes[i] * k;
    }
    if (closest) *closest = q;
    return VECTOR3::DistanceSquared(p, q);
}

bool OOBOX3::SegmentCrossesFace(OOBOX3& box, int face, const VECTOR3& start, const VECTOR3& end, VECTOR3& point)
{
    if (face < 0 || face > 5) return false;
    const PLANE3& plane = box.GetFaces()[face];
    const float s0 = plane.Evaluate(start), s1 = plane.Evaluate(end);
    if (s0 * s1 > 0.0f) return false;
    const VECTOR3 hit = plane.IntersectLine(start, end);
    point = hit;
    const VECTOR3* c = box.GetCorners();
    const VECTOR3& A = c[kFaceRect[face][0]];
    const VECTOR3& B = c[kFaceRect[face][1]];
    const VECTOR3& C = c[kFaceRect[face][2]];
    const VECTOR3& D = c[kFaceRect[face][3]];
    // Inside the rectangle when the hit is on the inner side of both edges at A and both at D.
    return VECTOR3::Dot(B - A, hit - A) >= 0.0f && VECTOR3::Dot(C - A, hit - A) >= 0.0f &&
           VECTOR3::Dot(B - D, hit - D) >= 0.0f && VECTOR3::Dot(C - D, hit - D) >= 0.0f;
}

} // namespace vossik
