#pragma once
#include <cstdint>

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

// A collision mesh placed in the world, answering segment, sphere and capsule queries. The
// attachable-resource base is not there yet: the world transform is set directly.
class COLLISIONMESHRESOURCE {
public:
    static constexpr int kMaxCapsuleContacts = 10;

    explicit COLLISIONMESHRESOURCE(COLLISIONMESHMASTER* master = nullptr) : m_master(master) {}
    virtual ~COLLISIONMESHRESOURCE() = default;

    COLLISIONMESHMASTER* GetMaster() const { return m_master; }
    void SetTransform(const VECTOR3& position, const VECTOR3& scale, const QUATERNION& rotation)
    {
        m_position = position;
        m_scale = scale;
        m_rotation = rotation;
    }
    const VECTOR3& GetPosition() const { return m_position; }
    const VECTOR3& GetScale() const { return m_scale; }
    const QUATERNION& GetRotation() const { return m_rotation; }

    // Nearest face the segment crosses: world point and normal, the face number and the distance
    // in the mesh's local units. The walk ends at once on a hit no farther than earlyOut.
    bool CollideSegment(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal, float* distance,
                        int& face, int earlyOut) const;
    // Appends the faces closer to the sphere than its radius, in face order, while count < maximum.
    bool CollideSphere(const SPHERE3& sphere, MESHCONTACT* contacts, int& count, int maximum);
    // Appends the faces closer to the capsule's axis than its radius, up to 10 contacts in all.
    bool CollideCapsule(const CAPSULE3& capsule, MESHCONTACT* contacts, int& count);

private:
    COLLISIONMESHMASTER* m_master;
    VECTOR3 m_position;
    VECTOR3 m_scale{1.0f, 1.0f, 1.0f};
    QUATERNION m_rotation;
};

} // namespace vossik
