#pragma once

namespace vossik {

struct VECTOR3;
struct QUATERNION;

// Root of the collision shapes. The same classes are plain values elsewhere (box faces and
// frustum planes are PLANE3s, a capsule's axis is a SEGMENT3), so the base holds no data.
class CPRIMITIVE3 {
public:
    enum TYPE : int {
        kCustomCollider = 0,
        kSphere = 1,
        kOOBox = 2,
        kPlane = 3,
        kSegment = 4,
        kCapsule = 5,
        kTypeCount = 6,
    };

    virtual ~CPRIMITIVE3() = default;
    // Places the shape; each shape reads only the parts of size it needs.
    virtual void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation) = 0;
    virtual const char* GetTypeName() const { return TypeName(GetType()); }
    virtual int GetType() const = 0;

    // The name of a type code; "" outside the table.
    static const char* TypeName(int type);

protected:
    constexpr CPRIMITIVE3() = default;
    constexpr CPRIMITIVE3(const CPRIMITIVE3&) = default;
    constexpr CPRIMITIVE3& operator=(const CPRIMITIVE3&) = default;
};

} // namespace vossik
