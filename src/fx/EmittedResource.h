#pragma once
#include "core/Rgb.h"
#include "core/SafeId.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class EMITTERRESOURCE;

// One launched copy and the state its emitter keeps to move it and to blend its size, opacity
// and colour over its life. Built in place in the emitter kind's pool; destroying it detaches
// and releases the copy.
class EMITTEDRESOURCE final {
public:
    EMITTEDRESOURCE() = default;
    EMITTEDRESOURCE(const EMITTEDRESOURCE&) = delete;
    EMITTEDRESOURCE& operator=(const EMITTEDRESOURCE&) = delete;
    virtual ~EMITTEDRESOURCE();

    // Takes a copy of the template's Resource and gives it its launch state.
    void Birth(EMITTERRESOURCE& emitter);
    // Moves, turns and fades the copy by dt seconds, then ages the item.
    void Step(float dt);

    // The padding bytes are named and zeroed (pad0 ... pad4), so a new item is built with a few
    // wide stores instead of one per byte-sized field; nothing reads them.
    float age = 0.0f;
    float life = 0.0f;
    VECTOR3 velocity;
    float acceleration = 0.0f;
    float distanceFactor = 0.0f;
    bool midReached = false;
    uint8_t pad0[3] = {};
    float midLife = 0.0f;
    float midDuration = 0.0f;
    float birthAlpha = 0.0f, birthSize = 0.0f;
    RGB birthColor;
    uint8_t pad1 = 0;
    float birthBlink = 0.0f;
    float midAlpha = 0.0f, midSize = 0.0f;
    RGB midColor;
    uint8_t pad2 = 0;
    float midBlink = 0.0f;
    float deathAlpha = 0.0f, deathSize = 0.0f;
    RGB deathColor;
    uint8_t pad3 = 0;
    float deathBlink = 0.0f;
    float pathRadius = 0.0f;
    float pathPhase = 0.0f;
    float pathOffset = 0.0f;
    SAFEID resourceId;
    bool attached = false;
    uint8_t pad4[3] = {};
    VECTOR3 offsetPosition;
    SAFEID actorId;
    int32_t lightMask = 1;
    EMITTERRESOURCE* owner = nullptr;
    EMITTEDRESOURCE* next = nullptr;
    EMITTEDRESOURCE* previous = nullptr;
};

} // namespace vossik
