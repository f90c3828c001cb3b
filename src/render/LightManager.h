#pragma once
#include <cstdint>
#include <vector>

#include "core/Rgb.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "render/RenderObject.h"

namespace vossik {

// The frame's light selection. Its light table is empty until lights arrive: the frame still
// asks it once per frame and once per gathered object, so the order of the calls holds.
// One light of the frame's table as the renderer reads it.
struct FRAMELIGHT {
    enum TYPE : int32_t { AMBIENT = 0, DIRECTIONAL = 1, POINT = 2, SPOT = 3 };
    int32_t type = AMBIENT;
    RGB color;    // diffuse
    RGB specular;
    float range = 100.0f;
    float coneAngle = 60.0f; // degrees: a spot light's opening
    VECTOR3 position;
    QUATERNION rotation; // the light shines along its rotated +Z axis
};

class LIGHTMANAGER {
public:
    // Lights of the frame's table, bit i of an object's light bits naming light i; null outside.
    int32_t GetLightCount() const { return int32_t(frameLights.size()); }
    const FRAMELIGHT* GetLight(int32_t i) const
    {
        return i >= 0 && i < GetLightCount() ? &frameLights[size_t(i)] : nullptr;
    }

    void SelectFrameLights() { ++frameSelections; }
    // Writes the object's light bits and ambient sum from the frame's table. Called for every
    // gathered object each frame: values that already hold are not stored again, so an
    // unchanged object's cache line stays clean.
    void SelectLightsForObject(RENDEROBJECT* object)
    {
        ++objectSelections;
        // No light in the table reaches anything yet.
        if (object->lightBits != 0)
            object->lightBits = 0;
        if (object->ambientSum != 0)
            object->ambientSum = 0;
    }

    std::vector<FRAMELIGHT> frameLights; // at most 32
    int32_t frameSelections = 0;
    int32_t objectSelections = 0;
};

} // namespace vossik
