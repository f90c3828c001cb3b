// A ".qco" collision mesh read from the fuzzer's bytes, then queried when it loads: nothing may
// be read outside the file or the arrays it sizes.
#include <cstddef>
#include <cstdint>

#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "math/Sphere.h"

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COLLISIONMESHMASTER master("fuzz");
    if (!master.ReadCollisionMesh(data, size, "qco/fuzz.qco")) return 0;
    COLLISIONMESHRESOURCE mesh(&master);
    VECTOR3 point, normal;
    float distance = 0;
    int face = 0;
    mesh.CollideSegment(VECTOR3(-50, 20, -30), VECTOR3(60, -10, 40), point, normal, &distance, face, 0);
    mesh.CollideSegment(VECTOR3(0, 100, 0), VECTOR3(0, -100, 0), point, normal, &distance, face, 5);
    MESHCONTACT contacts[16];
    int count = 0;
    mesh.CollideSphere(SPHERE3(VECTOR3(0, 0, 0), 50.0f), contacts, count, 16);
    CAPSULE3 capsule;
    capsule.SetFromPoints(VECTOR3(-20, 0, 0), VECTOR3(20, 0, 0), 30.0f);
    count = 0;
    mesh.CollideCapsule(capsule, contacts, count);
    master.UnloadCollisionMesh();
    return 0;
}
