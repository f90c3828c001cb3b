// The decal kind ("DECL"); missing decals are made on demand. Main thread only.
#include "render/meshes/DecalManager.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "render/meshes/DecalResource.h"
#include "render/device/Renderer.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

namespace vossik {

DECALMANAGER* DECALMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<DECALMANAGER*>(registry->FindManager("DECAL")) : nullptr;
}

DECALVIEW DECALMANAGER::MakeView(CAMERA* camera)
{
    DECALVIEW view;
    view.camera = camera;
    // Without a camera, only the null camera pointer is set and the other fields keep their
    // defaults.
    if (!camera)
        return view;
    const float h = camera->viewPlaneHeight;
    // Width is height divided by 0.75, so a view-plane height of 3 gives a 4 by 3 view.
    view.viewSize = VECTOR2(h / 0.75f, h);
    view.rotation.FromQuaternion(camera->GetRotation());
    const float* r = view.rotation.m;
    // Matrix rows are four floats apart: up is the second row, toCamera the third negated. An
    // unrotated camera gives (0, 1, 0) and (0, 0, -1).
    view.up = VECTOR3(r[4], r[5], r[6]);
    view.toCamera = VECTOR3(-r[8], -r[9], -r[10]);
    return view;
}

void DECALMANAGER::UpdateDecals(int32_t passMask)
{
    RENDERER* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    // A null or different renderer still runs the pass, with a null camera.
    UpdateDecalsFor(renderer ? renderer->GetActiveRenderCamera() : nullptr, passMask);
}

void DECALMANAGER::UpdateDecalsFor(CAMERA* camera, int32_t passMask)
{
    VSK_ASSERT(OnMainThread(), "decals placed off the main thread");
    // Built once, so all decals in the pass share one view.
    const DECALVIEW view = MakeView(camera);
    for (RESOURCE* c = firstActive; c; c = c->nextActive) {
        auto* decal = dynamic_cast<DECALRESOURCE*>(c);
        // One shared bit is enough: mask 6 meets pass 2 but not pass 1, and a pass mask of 0
        // places nothing.
        if (decal && decal->EffectiveLayerMask() & uint32_t(passMask))
            decal->UpdateRenderTransform(view);
    }
}

} // namespace vossik
