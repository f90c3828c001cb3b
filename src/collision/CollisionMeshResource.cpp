// A collision mesh placed in the world at the copy's position, scale and rotation, answering
// segment, sphere and capsule queries.
#include "collision/CollisionMeshResource.h"

#include <algorithm>
#include <cmath>

#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/MeshGeometry.h"
#include "math/GeometricQueries.h"
#include "math/Matrix4.h"
#include "math/OOBox3.h"
#include "math/Sphere.h"

namespace vossik {

namespace {

// The copy's placement: world points are brought into the mesh's own frame (untranslated,
// unrotated, unscaled) so the tree can be walked there, and results carried back.
struct LOCALFRAME {
    MATRIX4 rotation;
    MATRIX4 inverse; // transpose of the rotation
    VECTOR3 position;
    VECTOR3 scale;

    LOCALFRAME(const VECTOR3& p, const VECTOR3& s, const QUATERNION& q) : position(p), scale(s)
    {
        rotation.FromQuaternion(q);
        MATRIX4::GetTranspose(rotation, inverse);
    }
    VECTOR3 ToLocal(const VECTOR3& world) const
    {
        VECTOR3 p;
        MATRIX4::TransformPoint(p, world - position, inverse);
        return VECTOR3(p.x / scale.x, p.y / scale.y, p.z / scale.z);
    }
    VECTOR3 PointToWorld(const VECTOR3& local) const
    {
        VECTOR3 p;
        MATRIX4::TransformPoint(p, VECTOR3(local.x * scale.x, local.y * scale.y, local.z * scale.z), rotation);
        return p + position;
    }
    VECTOR3 Rotate(const VECTOR3& v) const
    {
        VECTOR3 r;
        MATRIX4::TransformPoint(r, v, rotation);
        return r;
    }
};

// Triangle access over the template's vertex and index arrays.
struct MESHVIEW {
    const float* vertices;
    const uint16_t* indices;

    void Face(int32_t face, VECTOR3 v[3]) const
    {
        for (int k = 0; k < 3; ++k) {
            const float* p = vertices + 3 * size_t(indices[3 * size_t(face) + size_t(k)]);
            v[k] = VECTOR3(p[0], p[1], p[2]);
        }
    }
};

// Whether the face's box overlaps [lo, hi]: a cheap refusal before the exact test, which could
// not succeed for a face outside the probe's box.
bool FaceBoxOverlaps(const VECTOR3 v[3], const VECTOR3& lo, const VECTOR3& hi)
{
    for (int k = 0; k < 3; ++k) {
        const float a = v[0][k], b = v[1][k], c = v[2][k];
        if (std::max(a, std::max(b, c)) < lo[k] || std::min(a, std::min(b, c)) > hi[k]) return false;
    }
    return true;
}

enum class WALK { kMiss, kHit, kStop };

// Finds the segment's nearest crossing of a face in the mesh's tree, in the mesh's frame.
struct SEGMENTWALK {
    MESHVIEW mesh{};
    VECTOR3 start, end, lo, hi;
    int earlyOut = 0;
    float best = 3.4028235e38f;
    VECTOR3 point, normal;
    int face = -1;

    // Visits a node: rejected when its box misses the segment's box; its own faces are tested, then
    // the children by the split plane. A segment crossing the plane visits the start's side first and
    // the other side only if that one missed; a segment on one side visits that side alone. kStop
    // ends the whole walk once a hit is within earlyOut of the start.
    WALK Walk(const COLLISIONMESHNODE* node)
    {
        if (!node) return WALK::kMiss;
        for (int k = 0; k < 3; ++k)
            if (lo[k] > node->max[k] || node->min[k] > hi[k]) return WALK::kMiss;
        WALK result = WALK::kMiss;
        for (int i = 0; i < node->faceCount; ++i) {
            VECTOR3 v[3];
            mesh.Face(node->faces[size_t(i)], v);
            if (!FaceBoxOverlaps(v, lo, hi)) continue;
            SEGMENTHIT hit;
            if (!SegmentCrossesTriangle(v[0], v[1], v[2], start, end, hit)) continue;
            result = WALK::kHit;
            if (hit.distance < best) {
                best = hit.distance;
                point = hit.point;
                normal = hit.normal;
                face = node->faces[size_t(i)];
                if (hit.distance <= float(earlyOut)) return WALK::kStop;
            }
        }
        if (!node->hasChildren) return result;
        const int axis = node->axis;
        const float os = start[axis] - node->split, oe = end[axis] - node->split;
        WALK sub;
        if (os * oe < 0.0f) {
            const int first = os > 0.0f ? 1 : 0;
            sub = Walk(node->child[first]);
            if (sub == WALK::kMiss) sub = Walk(node->child[1 - first]);
        } else if (os == 0.0f && oe == 0.0f) {
            // Lying in the split plane: faces on either side may be met.
            sub = Walk(node->child[0]);
            if (sub != WALK::kStop) {
                const WALK other = Walk(node->child[1]);
                if (other != WALK::kMiss) sub = other;
            }
        } else {
            // An end exactly on the split takes the other end's side.
            const float side = os != 0.0f ? os : oe;
            sub = Walk(node->child[side > 0.0f ? 1 : 0]);
        }
        return sub == WALK::kMiss ? result : sub;
    }
};

// Squared distance from a point to an axis-aligned box (zero inside).
float SqDistPointAabb(const VECTOR3& p, const VECTOR3& mn, const VECTOR3& mx)
{
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float e = p[k] < mn[k] ? mn[k] - p[k] : (p[k] > mx[k] ? p[k] - mx[k] : 0.0f);
        d2 += e * e;
    }
    return d2;
}

// Collects contacts of a sphere with the faces: the closest point of each face within the radius,
// its face normal, and the depth along the reversed normal to where the sphere is left.
struct SPHEREWALK {
    MESHVIEW mesh;
    VECTOR3 centre;
    float radius, sqRadius;
    MESHCONTACT* contacts;
    int& count;
    int maximum;
    COLLISIONMESHRESOURCE* owner;

    // Nodes whose box lies beyond the radius are skipped; stops at the maximum count.
    void Walk(const COLLISIONMESHNODE* node)
    {
        if (!node || SqDistPointAabb(centre, node->min, node->max) > sqRadius) return;
        for (int i = 0; i < node->faceCount && count < maximum; ++i) {
            const int32_t f = node->faces[size_t(i)];
            VECTOR3 v[3];
            mesh.Face(f, v);
            if (!FaceBoxOverlaps(v, centre - VECTOR3(radius, radius, radius), centre + VECTOR3(radius, radius, radius)))
                continue;
            const VECTOR3 c = ClosestPointOnTriangle(centre, v[0], v[1], v[2]);
            if (!(VECTOR3::DistanceSquared(centre, c) < sqRadius)) continue;
            MESHCONTACT& out = contacts[count++];
            out.point = c;
            out.normal = TriangleNormal(v[0], v[1], v[2]);
            out.depth = RaySphereExit(c, -out.normal, centre, radius);
            out.face = 3 * f;
            out.mesh = owner;
        }
        if (node->hasChildren) {
            if (count < maximum) Walk(node->child[0]);
            if (count < maximum) Walk(node->child[1]);
        }
    }
};

// Collects contacts of a capsule with the faces, pruning nodes whose box lies beyond the radius
// from the capsule's axis; at most kMaxCapsuleContacts.
struct CAPSULEWALK {
    MESHVIEW mesh;
    CAPSULE3 capsule;
    VECTOR3 lo, hi; // the capsule's box
    MESHCONTACT* contacts;
    int& count;
    COLLISIONMESHRESOURCE* owner;

    void Walk(const COLLISIONMESHNODE* node)
    {
        if (!node) return;
        OOBOX3 box((node->min + node->max) * 0.5f, node->max - node->min, QUATERNION());
        SEGMENTBOXQUERY query;
        query.box = &box;
        query.segment = &capsule.axis;
        if (SqDistSegmentBox(query) > capsule.sqRadius) return;
        constexpr int kMax = COLLISIONMESHRESOURCE::kMaxCapsuleContacts;
        for (int i = 0; i < node->faceCount && count < kMax; ++i) {
            const int32_t f = node->faces[size_t(i)];
            VECTOR3 v[3];
            mesh.Face(f, v);
            if (!FaceBoxOverlaps(v, lo, hi)) continue;
            VECTOR3 point;
            if (!CapsuleTouchesTriangle(capsule, v[0], v[1], v[2], point)) continue;
            MESHCONTACT& out = contacts[count++];
            out.point = point;
            out.normal = TriangleNormal(v[0], v[1], v[2]);
            out.depth = RayCapsuleExit(point, -out.normal, capsule);
            out.face = 3 * f;
            out.mesh = owner;
        }
        if (node->hasChildren) {
            if (count < kMax) Walk(node->child[0]);
            if (count < kMax) Walk(node->child[1]);
        }
    }
};

// Carries the contacts added by this query back to the world. The depth is scaled by the x
// scale only (uniform scales are assumed for depths and radii).
void ContactsToWorld(const LOCALFRAME& frame, MESHCONTACT* contacts, int from, int to)
{
    for (int i = from; i < to; ++i) {
        contacts[i].depth *= frame.scale.x;
        contacts[i].normal = frame.Rotate(contacts[i].normal);
        contacts[i].point = frame.PointToWorld(contacts[i].point);
    }
}

} // namespace

COLLISIONMESHRESOURCE::COLLISIONMESHRESOURCE(COLLISIONMESHMASTER* master_) : ATTACHABLERESOURCE(master_) {}

COLLISIONMESHMASTER* COLLISIONMESHRESOURCE::GetMaster() const
{
    // Copies are made only by their own template.
    return static_cast<COLLISIONMESHMASTER*>(master);
}

// The normal goes back by the inverse-transpose scaling (each component times the other two
// scales), then is normalised.
bool COLLISIONMESHRESOURCE::CollideSegment(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal,
                                           float* distance, int& face, int earlyOut) const
{
    const COLLISIONMESHMASTER* master_ = GetMaster();
    if (!master_ || !master_->Tree()) return false;
    const LOCALFRAME frame(position, scale, rotation);
    SEGMENTWALK walk;
    walk.mesh = {master_->Vertices(), master_->FaceIndices()};
    walk.start = frame.ToLocal(start);
    walk.end = frame.ToLocal(end);
    walk.earlyOut = earlyOut;
    for (int k = 0; k < 3; ++k) {
        walk.lo[k] = std::min(walk.start[k], walk.end[k]);
        walk.hi[k] = std::max(walk.start[k], walk.end[k]);
    }
    walk.Walk(master_->Tree()->root);
    if (walk.face < 0) return false;
    point = frame.PointToWorld(walk.point);
    const VECTOR3 s = scale;
    const VECTOR3 n = walk.normal;
    normal = frame.Rotate(VECTOR3(n.x * s.y * s.z, n.y * s.x * s.z, n.z * s.x * s.y));
    normal.Normalize();
    face = walk.face;
    if (distance) *distance = walk.best;
    return true;
}

bool COLLISIONMESHRESOURCE::CollideSphere(const SPHERE3& sphere, MESHCONTACT* contacts, int& count, int maximum)
{
    const COLLISIONMESHMASTER* master_ = GetMaster();
    if (!master_ || !master_->Tree() || !contacts) return false;
    const LOCALFRAME frame(position, scale, rotation);
    const float r = sphere.radius / scale.x;
    const int first = count;
    SPHEREWALK walk{{master_->Vertices(), master_->FaceIndices()}, frame.ToLocal(sphere.centre), r, r * r,
                    contacts, count, maximum, this};
    walk.Walk(master_->Tree()->root);
    ContactsToWorld(frame, contacts, first, count);
    return count > first;
}

bool COLLISIONMESHRESOURCE::CollideCapsule(const CAPSULE3& capsule, MESHCONTACT* contacts, int& count)
{
    const COLLISIONMESHMASTER* master_ = GetMaster();
    if (!master_ || !master_->Tree() || !contacts) return false;
    const LOCALFRAME frame(position, scale, rotation);
    const int first = count;
    CAPSULEWALK walk{{master_->Vertices(), master_->FaceIndices()}, {}, {}, {}, contacts, count, this};
    walk.capsule.SetFromPoints(frame.ToLocal(capsule.axis.start), frame.ToLocal(capsule.axis.end),
                               capsule.radius / scale.x);
    const float r = walk.capsule.radius;
    for (int k = 0; k < 3; ++k) {
        walk.lo[k] = std::min(walk.capsule.axis.start[k], walk.capsule.axis.end[k]) - r;
        walk.hi[k] = std::max(walk.capsule.axis.start[k], walk.capsule.axis.end[k]) + r;
    }
    walk.Walk(master_->Tree()->root);
    ContactsToWorld(frame, contacts, first, count);
    return count > first;
}

} // namespace vossik
