#pragma once
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// One particle as it is drawn and moved. Free slots have alive clear and life -1.
struct PARTICLE {
    float color[3] = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    VECTOR3 position;
    VECTOR3 velocity;
    VECTOR3 forceSum;   // gathered during a step, zero between steps
    VECTOR3 birthForce; // the force vector; for centre forces x holds its size
    float size[2] = {1.0f, 1.0f};
    float cell[2] = {0.0f, 0.0f};     // corner of the texture cell (or the model's coordinate)
    float cellSize[2] = {1.0f, 1.0f}; // factor on the quad's own texture coordinates
    uint32_t packedColor = 0;
    float mass = 1.0f;
    float packingOpacity = 1.0f; // the emitter opacity the packed colour was made with
    float yaw = 0.0f, yrot = 0.0f, xrot = 0.0f;
    float life = -1.0f;
    float yawSpeed = 0.0f, yrotSpeed = 0.0f, xrotSpeed = 0.0f;
    float birthForceEnd = 0.0f; // the birth force acts while life is above this
    uint8_t alive = 0;
    uint8_t rotating = 0;
};

// Where a particle is among its template's key frames: the segment ending at key `index`.
struct PARTICLEKEYSTATE {
    int32_t index = -1;
    float age = 0.0f;
    float inverseLength = 0.0f; // 0 for a segment of no length
    float startTime = 0.0f;
    float startColor[4] = {};   // red, green, blue, opacity
    float colorDelta[4] = {};
    float startSize[2] = {};
    float sizeDelta[2] = {};
};

// One prepared key frame. Each channel carries at most one mode bit; a channel without one
// keeps the value it had.
struct PARTICLEKEY {
    enum : uint32_t {
        kColor = 0x001,
        kColorPercent = 0x002,
        kOpacity = 0x004,
        kOpacityPercent = 0x008,
        kScale = 0x010,
        kScalePercent = 0x020,
        kOpacityRelative = 0x040,
        kScaleRelative = 0x080,
        kColorRelative = 0x100,
        kColorModes = kColor | kColorPercent | kColorRelative,
        kOpacityModes = kOpacity | kOpacityPercent | kOpacityRelative,
        kScaleModes = kScale | kScalePercent | kScaleRelative,
    };
    float time = 0.0f;
    uint32_t mode = 0;
    float color[3] = {};
    float opacity = 0.0f;
    float scale[2] = {};
};

} // namespace vossik
