// A camera placement: the point looked at, the up vector and the position.
#include "math/CameraFrame.h"

#include <cmath>

#include "math/Matrix4.h"

namespace vossik {

void LerpCameraFrame(const CAMERAFRAME& from, const CAMERAFRAME& to, float t, CAMERAFRAME& out)
{
    out.target = VECTOR3::Lerp(from.target, to.target, t);
    out.up = VECTOR3::Lerp(from.up, to.up, t);
    out.position = VECTOR3::Lerp(from.position, to.position, t);
}

void LerpCameraFrameInPlace(CAMERAFRAME& frame, const CAMERAFRAME& toward, float t)
{
    LerpCameraFrame(frame, toward, t, frame);
}

// The position reset keeps one bad frame from poisoning the camera.
void ApplyCameraFrame(CAMERAFRAME& frame, VECTOR3& position, QUATERNION& rotation)
{
    VECTOR3& p = frame.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = VECTOR3();
    position = p;
    const VECTOR3 forward = (frame.target - p).GetNormalized();
    frame.up.Normalize();
    const VECTOR3 right = VECTOR3::Cross(frame.up, forward).GetNormalized();
    frame.up = VECTOR3::Cross(forward, right).GetNormalized();
    MATRIX4 m;
    m.FromForwardUp(frame.up, forward);
    rotation = QUATERNION::FromMatrix(m);
}

} // namespace vossik
