#pragma once
// Random wander points and the lateral noise of the game's ribbons. A wander knot moves along a
// Catmull-Rom curve through four random control points; each time its phase passes 1 the points
// shift and a new one is drawn in a box. The noise keeps 12 knots as a closed loop of offsets
// spaced one period apart along the ribbon and interpolates between them by arc length. Random
// draws come from the program's generator, r = Random15() / 32767. Fixed arrays, no allocation.
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

struct WANDERKNOT {
    VECTOR3 position;
    VECTOR3 k[4];       // control points K0..K3
    float phase = 0.0f; // in [0, 1)
};

struct LATERALNOISE {
    static constexpr int kKnots = 12;

    float period = 1.0f;
    float frequency = 1.0f; // knots per second
    VECTOR3 boxMin;
    VECTOR3 boxMax;
    float attack = 0.0f;
    float fadeOutStart = 0.0f;
    float end = 0.0f;
    float amplitude = 1.0f;
    WANDERKNOT knots[kKnots];
};

struct SNAREPOINT {
    WANDERKNOT knot;
    QUATERNION orientation;
};

// K0..K2 move down one; K3 is drawn per axis in [minimum, maximum], or is the minimum when the
// axis is not wider than 0 (no draw then).
void WanderShift(WANDERKNOT& knot, const VECTOR3& boxMin, const VECTOR3& boxMax);
void WanderEvaluate(WANDERKNOT& knot);
// Advances the phase, shifting once per whole step. An amount that float steps of 1 cannot count
// down (2^24 or more, or not finite) keeps only the phase's fraction (0 when not finite) after
// four shifts, which renew every point anyway.
void WanderStep(const VECTOR3& boxMin, const VECTOR3& boxMax, WANDERKNOT& knot, float amount);
// Per knot: random phase, four shifts in the box, evaluate.
void NoiseInit(LATERALNOISE& noise);
void NoiseStep(LATERALNOISE& noise, float dt);
// Lateral offset at arc length s: 0 at s = 0, faded in over the attack, faded out from the
// fade-out start to the end, 0 from the end on. A period that is not a positive finite number
// (or s below 0) gives 0.
VECTOR3 NoiseEvaluate(const LATERALNOISE& noise, float s);
// Wander point in [-1, 1]^3 with the identity orientation.
void SnarePointInit(SNAREPOINT& point);

} // namespace vossik
