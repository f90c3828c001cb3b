#pragma once
#include <cstdint>

namespace vossik {

class RENDEROBJECT;

// The frame's light selection. Its light table is empty until lights arrive: the frame still
// asks it once per frame and once per gathered object, so the order of the calls holds.
class LIGHTMANAGER {
public:
    void SelectFrameLights() { ++frameSelections; }
    // Writes the object's light bits and ambient sum from the frame's table.
    void SelectLightsForObject(RENDEROBJECT* object);

    int32_t frameSelections = 0;
    int32_t objectSelections = 0;
};

} // namespace vossik
