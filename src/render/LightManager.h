#pragma once
#include <cstdint>

#include "render/RenderObject.h"

namespace vossik {

// The frame's light selection. Its light table is empty until lights arrive: the frame still
// asks it once per frame and once per gathered object, so the order of the calls holds.
class LIGHTMANAGER {
public:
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

    int32_t frameSelections = 0;
    int32_t objectSelections = 0;
};

} // namespace vossik
