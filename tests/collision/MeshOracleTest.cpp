// Segment queries against Bullet's ray test on a bounding-volume-tree triangle mesh of the same
// triangles, on a scaled and rotated 2,000-face mesh.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "MeshTestUtil.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "math/Matrix4.h"

using namespace vossik;
using namespace vossik::test;

namespace {

// Random segments are tested against a transformed collision mesh and against Bullet's mesh of the
// same triangles, and both must agree on hit or miss and on the distance. Bullet holds the
// triangles untransformed, so each segment is carried into the world for the engine's query and
// back into mesh space for Bullet. CLOSEST keeps the smallest fraction along the segment; a face
// still at -1 means a miss.
struct CLOSEST : btTriangleRaycastCallback {
    CLOSEST(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangle) override
    {
        if (fraction < best) {
            best = fraction;
            face = triangle;
        }
        // Bullet takes the returned value as its new limit, so triangles farther along the segment
        // are skipped from then on.
        return fraction;
    }
    btScalar best = 2;
    int face = -1;
};

btVector3 Bt(const VECTOR3& v) { return btVector3(v.x, v.y, v.z); }

} // namespace

using MeshOracle = MESHFOLDERTEST;

TEST_F(MeshOracle, SegmentHitsEqualBulletRayTest)
{
    const float size = 40.0f;
    const QCOMESH source = MakeMesh(25, 20, 1000, size, 12);
    std::vector<int> order;
    WriteArt("qco/big.qco", QCOWRITER::Write(source, &order));
    COLLISIONMESHMASTER master("big");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/big.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    mesh.SetTransform(VECTOR3(-3, 2, 9), VECTOR3(0.5f, 1.25f, 0.8f), QUATERNION::FromAngles(-60, 15, 30));

    btTriangleMesh triangles;
    for (int f : order) {
        const QCOFACE& face = source.faces[size_t(f)];
        triangles.addTriangle(Bt(source.vertices[face.index[0]]), Bt(source.vertices[face.index[1]]),
                              Bt(source.vertices[face.index[2]]));
    }
    // The shape keeps a pointer to the triangles and does not copy them, so they must outlive it.
    btBvhTriangleMeshShape shape(&triangles, true);

    MATRIX4 rotation, inverse;
    rotation.FromQuaternion(mesh.GetRotation());
    // The transpose undoes the rotation only because the matrix holds no scale; the scale is
    // divided out separately.
    MATRIX4::GetTranspose(rotation, inverse);
    const VECTOR3 scale = mesh.GetScale();
    SeedRandom(31);
    int compared = 0;
    for (int i = 0; i < 10000; ++i) {
        const VECTOR3 ls(Uniform(-2, size + 2), Uniform(-6, 8), Uniform(-2, size + 2));
        const VECTOR3 le = ls + UnitVector() * Uniform(size / 20, size);
        VECTOR3 ws, we;
        // Scale, then rotation, then position: the scale runs along the mesh's own axes, so it
        // must come before the turn.
        MATRIX4::TransformPoint(ws, VECTOR3(ls.x * scale.x, ls.y * scale.y, ls.z * scale.z), rotation);
        MATRIX4::TransformPoint(we, VECTOR3(le.x * scale.x, le.y * scale.y, le.z * scale.z), rotation);
        ws += mesh.GetPosition();
        we += mesh.GetPosition();
        // Bullet gets the same local segment the query walks.
        VECTOR3 s, e;
        MATRIX4::TransformPoint(s, ws - mesh.GetPosition(), inverse);
        MATRIX4::TransformPoint(e, we - mesh.GetPosition(), inverse);
        s = VECTOR3(s.x / scale.x, s.y / scale.y, s.z / scale.z);
        e = VECTOR3(e.x / scale.x, e.y / scale.y, e.z / scale.z);
        CLOSEST ray(Bt(s), Bt(e));
        shape.performRaycast(&ray, Bt(s), Bt(e));

        VECTOR3 point, normal;
        float distance = 0;
        int face = -1;
        const bool hit = mesh.CollideSegment(ws, we, point, normal, &distance, face, 0);
        // Distances are compared in mesh units, before scaling: a fraction of 0.25 on a local
        // length of 8 is 2.
        const float length = (e - s).Length();
        if (ray.face < 0) {
            EXPECT_FALSE(hit) << i;
            continue;
        }
        // Bullet counts a touch at an end point as a hit; the engine does not.
        if (ray.best * length < 1e-3f || (1 - ray.best) * length < 1e-3f) continue;
        ASSERT_TRUE(hit) << i;
        EXPECT_NEAR(distance, ray.best * length, 1e-4f * size) << i;
        ++compared;
    }
    // Misses and end touches are not counted, so this keeps the test from passing with hardly any
    // distance compared.
    EXPECT_GT(compared, 2000);
}
