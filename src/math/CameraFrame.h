#pragma once
#include "math/Quaternion.h"

namespace vossik {

// A camera placement: the point looked at, the up vector and the position.
struct CAMERAFRAME {
    VECTOR3 target;
    VECTOR3 up;
    VECTOR3 position;
};

void LerpCameraFrame(const CAMERAFRAME& from, const CAMERAFRAME& to, float t, CAMERAFRAME& out);
void LerpCameraFrameInPlace(CAMERAFRAME& frame, const CAMERAFRAME& toward, float t);

// Resolves a frame into the camera's position and rotation. A non-finite position is reset to
// the origin in the frame; the up vector is made orthonormal and stored back.
void ApplyCameraFrame(CAMERAFRAME& frame, VECTOR3& position, QUATERNION& rotation);

} // namespace vossik
