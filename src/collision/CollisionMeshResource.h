#pragma once
#include <cstdint>

#include "Resources/system/AttachableResource.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

class COLLISIONMESHMASTER;
struct CAPSULE3;
struct SPHERE3;
class COLLISIONMESHRESOURCE;

// One contact of a sphere or capsule query.
struct MESHCONTACT {
    VECTOR3 point;
    VECTOR3 normal;
    float depth = 0.0f;
    int32_t face = 0; // three times the face number: the position of its first index
    COLLISIONMESHRESOURCE* mesh = nullptr;
};

// A collision mesh placed in the world at the copy's position, scale and rotation, answering
// segment, sphere and capsule queries.
class COLLISIONMESHRESOURCE : public ATTACHABLERESOURCE {
public:
    static constexpr int kMaxCapsuleContacts = 10;

    explicit COLLISIONMESHRESOURCE(COLLISIONMESHMASTER* master = nullptr);

    COLLISIONMESHMASTER* GetMaster() const;
    void SetTransform(const VECTOR3& p, const VECTOR3& s, const QUATERNION& r)
    {
        SetPosition(p);
        SetScale(s);
        SetRotation(r);
    }

    // Nearest face the segment crosses: world point and normal, the face number and the distance
    // in the mesh's local units. The walk ends at once on a hit no farther than earlyOut.
    bool CollideSegment(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal, float* distance,
                        int& face, int earlyOut) const;
    // Appends the faces closer to the sphere than its radius, in face order, while count < maximum;
    // true when any was.
    bool CollideSphere(const SPHERE3& sphere, MESHCONTACT* contacts, int& count, int maximum);
    // Appends the faces closer to the capsule's axis than its radius, up to 10 contacts in all;
    // true when any was.
    bool CollideCapsule(const CAPSULE3& capsule, MESHCONTACT* contacts, int& count);
};

} // namespace vossik
