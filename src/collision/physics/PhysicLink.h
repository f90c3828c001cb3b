#pragma once
#include <cstdint>
#include <string>

#include "core/objects/SafeId.h"
#include "math/Matrix4.h"
#include "math/Vector.h"

namespace vossik {

// Body types of a link (the template's Type).
enum PHYSICTYPE : int32_t { kPhysicDynamic = 0, kPhysicStatic = 1, kPhysicUser = 2, kPhysicParticle = 3 };

// Shape kinds of a physics part.
enum PHYSICSHAPE : int32_t {
    kShapeBox = 0,
    kShapeSphere = 1,
    kShapeCylinder = 2,
    kShapeMesh = 3,
    kShapeCapsule = 4,
    kShapeUnset = 5,
};

// One collider or collision mesh of an actor, as handed to the body builder.
struct PHYSICPART {
    MATRIX4 local;                 // slot rotation; translation = slot position x actor scale
    VECTOR3 size;                  // box: full size; sphere: radius in x; capsule: radius, axis length
    int32_t group = -1;
    int32_t mask = -1;
    float density = 1.0f;
    int32_t kind = kShapeUnset;
    const uint16_t* meshFaces = nullptr;
    const float* meshVertices = nullptr;
    uint16_t meshFaceCount = 0;
    uint16_t meshVertexCount = 0;
    uint8_t slot = 0;
};

// The binding of one actor, or one bone of a skinned model, to one rigid body. This class only
// keeps the shared bookkeeping; the rigid-body layer answers the operations.
class PHYSICLINK {
public:
    PHYSICLINK() = default;
    PHYSICLINK(const PHYSICLINK&) = delete;
    PHYSICLINK& operator=(const PHYSICLINK&) = delete;
    virtual ~PHYSICLINK() = default;

    virtual bool GetWorldTransform(MATRIX4& out) { return false; }
    virtual bool GetLinearVelocity(VECTOR3& out) { return false; }
    virtual void SetLinearVelocity(const VECTOR3& v) {}
    virtual void SetWorldTransform(const MATRIX4& m) {}
    virtual bool HasBody() { return false; }
    virtual void ApplyForce(const VECTOR3& force) {}
    virtual void ApplyForceAt(const VECTOR3& force, const VECTOR3& worldPoint) {}
    virtual void ApplyImpulse(const VECTOR3& impulse) {}
    virtual void ApplyImpulseAt(const VECTOR3& impulse, const VECTOR3& worldPoint) {}
    virtual void UpdateGravity() {}
    virtual void DisableContactResponse() {}
    virtual void EnableContactResponse() {}

    VECTOR3 extraGravity;
    SAFEID masterId;
    SAFEID ownerId;
    int32_t boneIndex = -1;
    std::string boneName;
    int32_t bodyType = kPhysicDynamic;
    int32_t deletionAge = 0;
    float mass = 0.0f;
};

// A joint between two links (or one link and the world).
struct PHYSICCONSTRAINT {
    virtual ~PHYSICCONSTRAINT() = default;
    PHYSICLINK* linkA = nullptr;
    PHYSICLINK* linkB = nullptr;
    int32_t type = 3;
};

} // namespace vossik
