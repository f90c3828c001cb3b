#pragma once
#include "render/device/RenderObject.h"

#include <cstdint>

namespace vossik {

class CAMERA;
class LIGHTRESOURCE;
class RENDERER;

// Fits a light's camera to the frame: a spot frustum (SPOT), one face of a point light's cube
// (CUBE), orthographic maps around a scene region (OSBBSM) or around the casters (OSM), and a
// perspective map in the main camera's post-projective space (PSM). SPOT, CUBE, OSBBSM and OSM
// also mark in the camera's visibility mask which objects of the render list cast into it.
// SPOT, OSBBSM and OSM change nothing while no shadow light is current; CUBE then leaves only
// its mask alone (the renderer's cube reflections use bare CUBE cameras). Main thread only.
class SHADOWCAMERABUILDER {
public:
    // Makes the cameras' shadow kinds build through this class; the renderer calls it once.
    static void Install();
    // The camera's kind's builder against the renderer the program has. Main thread only, during
    // the shadow-map pass, with the renderer's current shadow light set.
    static void Build(CAMERA& camera);

    static void BuildSpot(CAMERA& camera, RENDERER& renderer);
    static void BuildCubeMask(CAMERA& camera, RENDERER& renderer);
    static void BuildRegionBox(CAMERA& camera, RENDERER& renderer);
    static void BuildCasterBox(CAMERA& camera, RENDERER& renderer);
    static void BuildPerspective(CAMERA& camera, RENDERER& renderer);

    // The part of the caster test that does not look at bounds: queued, drawn in the light's
    // passes, not excluded from them, and reached by the light.
    static bool IsCaster(const RENDEROBJECT* o, uint32_t renderPassMask, uint32_t frameBit)
    {
        return o && (o->flags & RENDEROBJECT::kQueued) && (o->renderMask & renderPassMask) &&
               !(o->excludeMask & renderPassMask) && (o->lightBits & frameBit);
    }
};

} // namespace vossik
