// The tests between two collision primitives and the 6 x 6 table that picks them by type code (only
// entries with typeA <= typeB are used).
#include "collision/CollisionTests.h"

#include <cmath>
#include <limits>

#include "collision/Capsule3.h"
#include "collision/CustomCollider.h"
#include "core/base/ErrorLog.h"
#include "math/GeometricQueries.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"
#include "platform/Assert.h"

namespace vossik {

namespace {

// Fills the result fields that were given and marks each as valid in the flags.
void Write(COLLISIONRESULT* r, const VECTOR3* normal, const float* depth, const VECTOR3* point)
{
    if (normal) {
        r->normal = *normal;
        r->flags |= COLLISIONRESULT::kNormal;
    }
    if (depth) {
        r->depth = *depth;
        r->flags |= COLLISIONRESULT::kDepth;
    }
    if (point) {
        r->point = *point;
        r->flags |= COLLISIONRESULT::kPoint;
    }
}

// Adapts a typed test to the table's signature over base primitives.
template <class A, class B, bool (*F)(A*, B*, COLLISIONRESULT*)>
bool Entry(CPRIMITIVE3* a, CPRIMITIVE3* b, COLLISIONRESULT* result)
{
    return F(static_cast<A*>(a), static_cast<B*>(b), result);
}

using T = COLLISIONTESTS;
constexpr T::TEST kNone = &T::NoCollisionTest;
constexpr T::TEST kCustomSphere = &Entry<CUSTOMCOLLIDER, SPHERE3, &T::CheckCustomColliderSphere3>;
constexpr T::TEST kCustomBox = &Entry<CUSTOMCOLLIDER, OOBOX3, &T::CheckCustomColliderOOBox3>;
constexpr T::TEST kSphereSphere = &Entry<SPHERE3, SPHERE3, &T::CheckSphere3Sphere3>;
constexpr T::TEST kSphereBox = &Entry<SPHERE3, OOBOX3, &T::CheckSphere3OOBox3>;
constexpr T::TEST kSpherePlane = &Entry<SPHERE3, PLANE3, &T::CheckSphere3Plane3>;
constexpr T::TEST kSphereSegment = &Entry<SPHERE3, SEGMENT3, &T::CheckSphere3Segment3>;
constexpr T::TEST kSphereCapsule = &Entry<SPHERE3, CAPSULE3, &T::CheckSphere3Capsule3>;
constexpr T::TEST kBoxBox = &Entry<OOBOX3, OOBOX3, &T::CheckOOBox3OOBox3>;
constexpr T::TEST kBoxPlane = &Entry<OOBOX3, PLANE3, &T::CheckOOBox3Plane3>;
constexpr T::TEST kBoxSegment = &Entry<OOBOX3, SEGMENT3, &T::CheckOOBox3Segment3>;
constexpr T::TEST kBoxCapsule = &Entry<OOBOX3, CAPSULE3, &T::CheckOOBox3Capsule3>;
constexpr T::TEST kPlaneSegment = &Entry<PLANE3, SEGMENT3, &T::CheckPlane3Segment3>;
constexpr T::TEST kSegmentCapsule = &Entry<SEGMENT3, CAPSULE3, &T::CheckSegment3Capsule3>;
constexpr T::TEST kCapsuleCapsule = &Entry<CAPSULE3, CAPSULE3, &T::CheckCapsule3Capsule3>;

// Rows: custom, sphere, box, plane, segment, capsule; entries below the diagonal are unused.
constexpr T::TEST kTable[36] = {
    kNone, kCustomSphere, kCustomBox, kNone, kNone, kNone,
    kNone, kSphereSphere, kSphereBox, kSpherePlane, kSphereSegment, kSphereCapsule,
    kNone, kNone, kBoxBox, kBoxPlane, kBoxSegment, kBoxCapsule,
    kNone, kNone, kNone, kNone, kPlaneSegment, kNone,
    kNone, kNone, kNone, kNone, kNone, kSegmentCapsule,
    kNone, kNone, kNone, kNone, kNone, kCapsuleCapsule,
};

} // namespace

COLLISIONTESTS::TEST COLLISIONTESTS::Get(int typeA, int typeB)
{
    if (typeA < 0 || typeB < 0 || typeA >= CPRIMITIVE3::kTypeCount || typeB >= CPRIMITIVE3::kTypeCount) return kNone;
    VSK_ASSERT(typeA <= typeB, "a pair test asked for with the higher type code first");
    return kTable[typeA * 6 + typeB];
}

bool COLLISIONTESTS::Collide(COLLISIONRESULT* result, CPRIMITIVE3* a, CPRIMITIVE3* b)
{
    if (!a || !b) return false;
    const int ta = a->GetType(), tb = b->GetType();
    if (ta < tb) return Get(ta, tb)(a, b, result);
    const bool hit = Get(tb, ta)(b, a, result);
    if (result) result->normal = result->normal * -1.0f;
    return hit;
}

// The larger of |r| and the root of r2, NaN when either is: some tests read the radius, some its
// square, so a negative radius still reaches |r|.
static float RadiusReach(float r, float r2)
{
    const float a = std::fabs(r), b = std::sqrt(r2);
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN() : std::fmax(a, b);
}

float COLLISIONTESTS::BoundingSphere(CPRIMITIVE3* p, VECTOR3& centre)
{
    constexpr float kInfinite = std::numeric_limits<float>::infinity();
    float radius = kInfinite;
    switch (p ? p->GetType() : -1) {
    case CPRIMITIVE3::kSphere: {
        const auto* s = static_cast<SPHERE3*>(p);
        centre = s->centre;
        radius = RadiusReach(s->radius, s->sqRadius);
        break;
    }
    case CPRIMITIVE3::kOOBox: {
        auto* b = static_cast<OOBOX3*>(p);
        const QUATERNION& q = b->Rotation();
        const float q2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        centre = b->Centre();
        // A rotation too small or large to normalise gives axes that no longer span the box.
        if (q.w == 1.0f || (q2 > 1e-30f && q2 < 1e30f))
            radius = (b->Size() * 0.5f).Length();
        break;
    }
    case CPRIMITIVE3::kSegment: {
        const auto* s = static_cast<SEGMENT3*>(p);
        centre = s->PointAt(0.5f);
        radius = s->direction.Length() * 0.5f;
        break;
    }
    case CPRIMITIVE3::kCapsule: {
        const auto* c = static_cast<CAPSULE3*>(p);
        centre = c->axis.PointAt(0.5f);
        radius = c->axis.direction.Length() * 0.5f + RadiusReach(c->radius, c->sqRadius);
        break;
    }
    default:
        break;
    }
    // Room for the tests' rounding, which grows with the coordinates.
    radius += 1e-4f * (radius + std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z)) + 1e-6f;
    return std::isfinite(radius) ? radius : kInfinite;
}

bool COLLISIONTESTS::NoCollisionTest(CPRIMITIVE3*, CPRIMITIVE3*, COLLISIONRESULT*) { return false; }

// Whether the custom collider can answer; reports the test that asked when it cannot.
static bool HasCallback(const CUSTOMCOLLIDER* a, const char* test)
{
    if (a->callback) return true;
    ERRORLOG::LogError("%s> Trying to check collision without a collider callback", test);
    return false;
}

bool COLLISIONTESTS::CheckCustomColliderSphere3(CUSTOMCOLLIDER* a, SPHERE3* b, COLLISIONRESULT* result)
{
    if (!a || !b || !HasCallback(a, "COLLISIONTESTS::CheckCustomColliderSphere3")) return false;
    return a->callback->CollideSphere(*b, result);
}

bool COLLISIONTESTS::CheckCustomColliderOOBox3(CUSTOMCOLLIDER* a, OOBOX3* b, COLLISIONRESULT* result)
{
    if (!a || !b || !HasCallback(a, "COLLISIONTESTS::CheckCustomColliderOOBox3")) return false;
    return a->callback->CollideBox(*b, result);
}

// Touching when the centre distance is at most the sum of the radii. The normal points from a to
// b, the depth is the overlap and the point lies on b's surface towards a.
bool COLLISIONTESTS::CheckSphere3Sphere3(SPHERE3* a, SPHERE3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    const VECTOR3 d = b->centre - a->centre;
    const float s = a->radius + b->radius;
    const float d2 = VECTOR3::Dot(d, d);
    if (!(s * s >= d2)) return false;
    if (result) {
        const float dist = std::sqrt(d2);
        // Coincident centres give a zero normal rather than a non-finite one.
        const VECTOR3 n = d.GetNormalized();
        const float depth = s - dist;
        const VECTOR3 point = b->centre - n * b->radius;
        Write(result, &n, &depth, &point);
    }
    return true;
}

// The sphere's centre in the box's frame (p), and how far outside each face pair it is (e). The
// outside cases check the distance to the nearest edge or corner (squared) or face.
bool COLLISIONTESTS::CheckSphere3OOBox3(SPHERE3* a, OOBOX3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    VECTOR3 axes[3];
    b->GetAxes(axes);
    const VECTOR3 d = a->centre - b->Centre();
    const VECTOR3 p(VECTOR3::Dot(d, axes[0]), VECTOR3::Dot(d, axes[1]), VECTOR3::Dot(d, axes[2]));
    const VECTOR3 h = b->Size() * 0.5f;
    const VECTOR3 e(std::fabs(p.x) - h.x, std::fabs(p.y) - h.y, std::fabs(p.z) - h.z);
    const bool xo = std::fabs(p.x) > h.x, yo = std::fabs(p.y) > h.y, zo = std::fabs(p.z) > h.z;
    const float r = a->radius, r2 = a->sqRadius;
    if (xo && yo) {
        if (e.x * e.x + e.y * e.y + (zo ? e.z * e.z : 0.0f) > r2) return false;
    } else if (xo) {
        if (zo ? e.x * e.x + e.z * e.z > r2 : e.x > r) return false;
    } else if (yo) {
        if (zo ? e.y * e.y + e.z * e.z > r2 : e.y > r) return false;
    } else if (zo) {
        if (e.z > r) return false;
    }
    // The normal is the box axis on which the centre lies furthest out, pointing back from the
    // sphere to the box; the depth is the radius minus that distance.
    if (result) {
        int axis = 1;
        if (e.x > e.y && e.x > e.z) axis = 0;
        else if (e.z > e.y && e.z > e.x) axis = 2;
        const float depth = r - e[axis];
        const VECTOR3 n = p[axis] > 0.0f ? -axes[axis] : axes[axis];
        Write(result, &n, &depth, nullptr);
    }
    return true;
}

// Touching when the centre is closer to the plane than the radius; the point is the centre's
// projection on the plane and the normal points from the centre towards it.
bool COLLISIONTESTS::CheckSphere3Plane3(SPHERE3* a, PLANE3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    const float signedDistance = b->Evaluate(a->centre);
    const float s = std::fabs(signedDistance);
    if (!(a->radius > s)) return false;
    if (result) {
        const VECTOR3 q = a->centre - b->n * signedDistance;
        const VECTOR3 n = (q - a->centre).GetNormalized();
        Write(result, &n, &s, &q);
    }
    return true;
}

// Closest point of the segment to the centre; the normal written is not normalised.
bool COLLISIONTESTS::CheckSphere3Segment3(SPHERE3* a, SEGMENT3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    float t = 0.0f;
    const float d2 = SqDistPointSegment(a->centre, *b, &t);
    if (result) {
        // Written whether or not they touch: callers read the distance either way.
        const VECTOR3 point = b->PointAt(t);
        const float dist = std::sqrt(d2);
        const VECTOR3 n = point - a->centre;
        Write(result, &n, &dist, &point);
    }
    return a->sqRadius >= d2;
}

// Sphere against the capsule's axis with the summed radii.
bool COLLISIONTESTS::CheckSphere3Capsule3(SPHERE3* a, CAPSULE3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    float t = 0.0f;
    const float dist = std::sqrt(SqDistPointSegment(a->centre, b->axis, &t));
    const float s = a->radius + b->radius;
    if (!(dist <= s)) return false;
    if (result) {
        const VECTOR3 q = b->axis.start + b->axis.direction * t;
        const VECTOR3 n = (q - a->centre).GetNormalized();
        const float depth = s - dist;
        Write(result, &n, &depth, &q);
    }
    return true;
}

// Separating axes: a bounding-sphere reject first, then the 3 face axes of each box and, unless
// two axes are nearly parallel (their cross products would be degenerate), the 9 edge crossings.
// No contact details are written.
bool COLLISIONTESTS::CheckOOBox3OOBox3(OOBOX3* a, OOBOX3* b, COLLISIONRESULT*)
{
    if (!a || !b) return false;
    const float reach = a->GetBoundingRadius() + b->GetBoundingRadius();
    const VECTOR3 T = a->Centre() - b->Centre();
    if (VECTOR3::Dot(T, T) > reach * reach) return false;

    VECTOR3 A[3], B[3];
    a->GetAxes(A);
    b->GetAxes(B);
    const VECTOR3 ha = a->Size() * 0.5f, hb = b->Size() * 0.5f;
    float R[3][3], absR[3][3], t[3];
    bool parallel = false;
    for (int i = 0; i < 3; ++i) {
        t[i] = VECTOR3::Dot(T, A[i]);
        for (int j = 0; j < 3; ++j) {
            R[i][j] = VECTOR3::Dot(A[i], B[j]);
            absR[i][j] = std::fabs(R[i][j]);
            if (absR[i][j] > 0.999999f) parallel = true;
        }
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ha[i] + hb[0] * absR[i][0] + hb[1] * absR[i][1] + hb[2] * absR[i][2]) return false;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(VECTOR3::Dot(T, B[j])) > hb[j] + ha[0] * absR[0][j] + ha[1] * absR[1][j] + ha[2] * absR[2][j])
            return false;
    if (parallel) return true;
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = ha[i1] * absR[i2][j] + ha[i2] * absR[i1][j];
            const float rb = hb[j1] * absR[i][j2] + hb[j2] * absR[i][j1];
            if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

// The box's projected half extent on the plane normal against the centre's distance to the plane.
bool COLLISIONTESTS::CheckOOBox3Plane3(OOBOX3* a, PLANE3* b, COLLISIONRESULT*)
{
    if (!a || !b) return false;
    const QUATERNION& q = a->Rotation();
    const VECTOR3& s = a->Size();
    const float r = std::fabs(VECTOR3::Dot(b->n, q.GetRight()) * s.x * 0.5f) +
                    std::fabs(VECTOR3::Dot(b->n, q.GetUp()) * s.y * 0.5f) +
                    std::fabs(VECTOR3::Dot(b->n, q.GetForward()) * s.z * 0.5f);
    return r >= std::fabs(b->Evaluate(a->Centre()));
}

// When an end lies inside the box, the first face the segment crosses gives the contact. When
// neither does, the segment must cross two faces; the crossing nearer the start is reported.
// The depth is measured from the segment start.
bool COLLISIONTESTS::CheckOOBox3Segment3(OOBOX3* a, SEGMENT3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    VECTOR3 axes[3];
    a->GetAxes(axes);
    const VECTOR3 h = a->Size() * 0.5f;
    auto inside = [&](const VECTOR3& p) {
        const VECTOR3 d = p - a->Centre();
        for (int i = 0; i < 3; ++i) {
            const float l = VECTOR3::Dot(d, axes[i]);
            if (!(l >= -h[i] && l <= h[i])) return false;
        }
        return true;
    };
    const PLANE3* faces = a->GetFaces();
    if (inside(b->start) || inside(b->end)) {
        for (int f = 0; f < 6; ++f) {
            VECTOR3 point;
            if (OOBOX3::SegmentCrossesFace(*a, f, b->start, b->end, point)) {
                if (result) {
                    const float depth = VECTOR3::Distance(b->start, point);
                    Write(result, &faces[f].n, &depth, &point);
                }
                return true;
            }
        }
        return false;
    }
    VECTOR3 points[2], normals[2];
    int crossed = 0;
    for (int f = 0; f < 6 && crossed < 2; ++f) {
        VECTOR3 point;
        if (OOBOX3::SegmentCrossesFace(*a, f, b->start, b->end, point)) {
            points[crossed] = point;
            normals[crossed] = faces[f].n;
            ++crossed;
        }
    }
    if (crossed < 2) return false;
    if (result) {
        const float d0 = VECTOR3::Distance(b->start, points[0]), d1 = VECTOR3::Distance(b->start, points[1]);
        const int k = d1 < d0 ? 1 : 0;
        const float depth = k ? d1 : d0;
        Write(result, &normals[k], &depth, &points[k]);
    }
    return true;
}

// Closest points between the capsule's axis and the box; the normal points from the box's point
// to the axis's point.
bool COLLISIONTESTS::CheckOOBox3Capsule3(OOBOX3* a, CAPSULE3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    SEGMENTBOXQUERY query;
    query.box = a;
    query.segment = &b->axis;
    const float d2 = SqDistSegmentBox(query);
    if (!(d2 <= b->sqRadius)) return false;
    if (result) {
        const float depth = b->radius - std::sqrt(d2);
        const VECTOR3 n = (query.pointOnSegment - query.pointOnBox).GetNormalized();
        Write(result, &n, &depth, nullptr);
    }
    return true;
}

// A hit when the segment reaches the plane: its ends lie on opposite sides, or one or both lie
// in it. Ends both strictly on one side are a miss and write nothing. With a result it writes
// the crossing point, or the middle of a segment lying in the plane, or the end that touches it.
bool COLLISIONTESTS::CheckPlane3Segment3(PLANE3* a, SEGMENT3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    const float s0 = a->Evaluate(b->start), s1 = a->Evaluate(b->end);
    if (!((s0 <= 0.0f && s1 >= 0.0f) || (s0 >= 0.0f && s1 <= 0.0f))) return false;
    if (result) {
        VECTOR3 point;
        if (s0 != 0.0f && s1 != 0.0f) point = a->IntersectLine(b->start, b->end);
        else if (s0 == 0.0f && s1 == 0.0f) point = (b->start + b->end) * 0.5f;
        else point = s0 == 0.0f ? b->start : b->end;
        const float depth = 0.0f;
        Write(result, &a->n, &depth, &point);
    }
    return true;
}

// Touching when the segment comes within the capsule's radius of its axis. The point written is
// where the segment's line enters the sphere around the axis's closest point, solved as a
// quadratic in the segment parameter (the later root when the first lies behind the start).
bool COLLISIONTESTS::CheckSegment3Capsule3(SEGMENT3* a, CAPSULE3* b, COLLISIONRESULT* result)
{
    if (!a || !b) return false;
    VECTOR3 c;
    const float d2 = SqDistSegmentSegment(*a, b->axis, &c);
    if (!(b->sqRadius >= d2)) return false;
    if (result) {
        // Entry of a's line into the sphere of the capsule's radius around c.
        const VECTOR3& o = a->start;
        const VECTOR3& u = a->direction;
        const float qa = VECTOR3::Dot(u, u);
        VECTOR3 point = o;
        if (qa > 0.0f) {
            const float qb = 2.0f * VECTOR3::Dot(u, o) - 2.0f * VECTOR3::Dot(u, c);
            const float qk = VECTOR3::Dot(o, o) - 2.0f * VECTOR3::Dot(o, c) + VECTOR3::Dot(c, c) - b->sqRadius;
            const float disc = qb * qb - 4.0f * qa * qk;
            const float root = disc > 0.0f ? std::sqrt(disc) : 0.0f;  // rounding may dip below 0 when grazing
            float t1 = (root - qb) / (2.0f * qa), t2 = (-qb - root) / (2.0f * qa);
            if (t2 < t1) std::swap(t1, t2);
            point = o + u * (t1 > 0.0f ? t1 : t2);
        }
        Write(result, nullptr, nullptr, &point);
    }
    return true;
}

// Axis distance against the summed radii; no contact details.
bool COLLISIONTESTS::CheckCapsule3Capsule3(CAPSULE3* a, CAPSULE3* b, COLLISIONRESULT*)
{
    if (!a || !b) return false;
    return std::sqrt(SqDistSegmentSegment(a->axis, b->axis)) <= a->radius + b->radius;
}

} // namespace vossik
