#pragma once
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class EMITTERMASTER;
class EMITTERRESOURCE;
class RESOURCES;
class SCENE;

// What every item of one pass over an emitter's items shares: its template's values, the
// emitter's transform and the spin turn, read once a pass instead of once an item. The
// template must be set, and neither it nor the emitter's transform may change during the pass.
struct EMITTEDPASS {
    EMITTEDPASS(EMITTERRESOURCE& emitter, float dt);
    // The scene, looked up on first use.
    SCENE* Scene() const;

    EMITTERRESOURCE& emitter;
    EMITTERMASTER& master;
    RESOURCES* registry;
    float dt;
    float retimedDt;       // dt x PathRetimeFactor
    int32_t behavior;      // EmittedBehavior
    bool freeMotion;       // Force, DragForce, MagneticField or Wave
    bool spin;             // AngSpd is not zero
    bool decalColor;       // ChangeColorInTime, unless the picture gives the colours
    bool plain;            // Force without bounce, mid life, decal colour or RotateToMove
    VECTOR3 scale;         // the emitter's scale
    float opacity;         // the emitter's opacity
    VECTOR3 forceStep;     // Force x dt
    QUATERNION spinTurn;   // the turn over dt (dt x PathRetimeFactor for path items) when spin
    // The turn's components in the order the four terms of its product with a rotation take
    // them, laid out once a pass.
    alignas(16) float turnTerms[4][4] = {};

private:
    mutable SCENE* m_scene = nullptr;
    mutable bool m_sceneRead = false;
};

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
    // The same with what the pass shares read once.
    void Step(const EMITTEDPASS& pass);
    // Steps every item of the list from first on, giving back to the emitter those whose life
    // is over; an unattached item of a plain pass takes a shorter road to the same result.
    static void StepAll(EMITTEDRESOURCE* first, const EMITTEDPASS& pass);

    // What every step of a free item reads comes first, so a pass over thousands of items
    // touches as few cache lines of each as it can. The padding bytes are named and zeroed
    // (pad0 ... pad4), so a new item is built with a few wide stores instead of one per
    // byte-sized field; nothing reads them.
    EMITTEDRESOURCE* next = nullptr;
    SAFEID resourceId;
    float age = 0.0f;
    float life = 0.0f;
    VECTOR3 velocity;
    float acceleration = 0.0f;
    float birthSize = 0.0f, deathSize = 0.0f;
    float birthAlpha = 0.0f, deathAlpha = 0.0f;
    float birthBlink = 0.0f, deathBlink = 0.0f;
    int32_t lightMask = 1;
    bool attached = false;
    bool midReached = false;
    uint8_t pad0[2] = {};
    SAFEID actorId; // set only on items attached to a named actor
    float distanceFactor = 0.0f;
    float midLife = 0.0f;
    float midDuration = 0.0f;
    float midAlpha = 0.0f, midSize = 0.0f;
    float midBlink = 0.0f;
    RGB birthColor;
    uint8_t pad1 = 0;
    RGB midColor;
    uint8_t pad2 = 0;
    RGB deathColor;
    uint8_t pad3 = 0;
    float pathRadius = 0.0f;
    float pathPhase = 0.0f;
    float pathOffset = 0.0f;
    uint8_t pad4[4] = {};
    VECTOR3 offsetPosition;
    EMITTERRESOURCE* owner = nullptr;
    EMITTEDRESOURCE* previous = nullptr;

private:
    template <bool kPlain>
    void StepAs(const EMITTEDPASS& pass);
};

} // namespace vossik
