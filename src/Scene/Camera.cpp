#include "Scene/SceneTypes.h"

#include "core/App.h"
#include "core/IRenderer.h"

namespace vossik {

CAMERA::~CAMERA()
{
    if (g_Renderer)
        g_Renderer->RemoveCamera(this);
}

void CAMERA::SetLook(const VECTOR3& forward, const VECTOR3& up)
{
    lookForward = forward;
    lookUp = up;
    lookSet = true;
    matricesStale = true;
}

VECTOR3 CAMERA::GetLookForward() const { return lookSet ? lookForward : rotation.GetForward(); }
VECTOR3 CAMERA::GetLookUp() const { return lookSet ? lookUp : rotation.GetUp(); }

void CAMERA::UpdateMatrices(bool force)
{
    if (!force && !matricesStale)
        return;
    const VECTOR3 forward = GetLookForward();
    const VECTOR3 up = GetLookUp();
    view.LookAtLH(position, position + forward, up);
    const float aspect = kind == kCube ? 1.0f : 1.0f / GetScreenRatio();
    const float fieldOfView = kind == kCube ? 1.5707964f : fov;
    projection.PerspectiveFovLH(fieldOfView, aspect, zNear, zFar);
    MATRIX4 viewProjection, clipToWorld;
    MATRIX4::Multiply(view, projection, viewProjection);
    MATRIX4::GetInverse(viewProjection, clipToWorld);
    BuildPerspectiveVolume(volume, clipToWorld, fieldOfView, aspect, zNear, zFar, forward, up, position);
    matricesStale = false;
}

} // namespace vossik
