// A segment placed by its centre, direction and length.
#include "math/Segment.h"

#include "math/Matrix4.h"

namespace vossik {

void SEGMENT3::SetFromCentre(const VECTOR3& centre, const QUATERNION& rotation, float len)
{
    MATRIX4 m;
    m.FromQuaternion(rotation);
    VECTOR3 a, b;
    TransformPoint(a, VECTOR3(0.0f, len * 0.5f, 0.0f), m);
    TransformPoint(b, VECTOR3(0.0f, -len * 0.5f, 0.0f), m);
    start = centre + a;
    end = centre + b;
    Update();
}

} // namespace vossik
