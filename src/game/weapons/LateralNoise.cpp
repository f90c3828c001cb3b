// Wandering and lateral noise for floating bodies: a cardinal spline through random knots in a
// box, and the snare points around a spirit.
#include "game/weapons/LateralNoise.h"

#include "game/common/CubicSegment.h"
#include "platform/Random.h"

#include <cmath>

namespace vossik {

namespace {

float Draw() { return float(Random15()) / 32767.0f; }

float Wander(float lo, float hi) { return lo < hi ? lo + Draw() * (hi - lo) : lo; }

// Largest phase that float steps of 1 still count down exactly.
constexpr float kCountableLimit = 16777216.0f;

} // namespace

void WanderShift(WANDERKNOT& knot, const VECTOR3& boxMin, const VECTOR3& boxMax)
{
    knot.k[0] = knot.k[1];
    knot.k[1] = knot.k[2];
    knot.k[2] = knot.k[3];
    knot.k[3].x = Wander(boxMin.x, boxMax.x);
    knot.k[3].y = Wander(boxMin.y, boxMax.y);
    knot.k[3].z = Wander(boxMin.z, boxMax.z);
}

void WanderEvaluate(WANDERKNOT& knot)
{
    knot.position = CubicEvaluate(CardinalSegment(knot.k[0], knot.k[1], knot.k[2], knot.k[3], 0.0f), knot.phase);
}

void WanderStep(const VECTOR3& boxMin, const VECTOR3& boxMax, WANDERKNOT& knot, float amount)
{
    // The phase runs through the spline's segments: each whole step moves on to a new random knot. A
    // phase too large to count down one by one restarts the four knots instead.
    knot.phase += amount;
    if (!std::isfinite(knot.phase) || knot.phase >= kCountableLimit) {
        knot.phase = std::isfinite(knot.phase) ? knot.phase - std::floor(knot.phase) : 0.0f;
        for (int i = 0; i < 4; ++i)
            WanderShift(knot, boxMin, boxMax);
    }
    while (knot.phase >= 1.0f) {
        knot.phase -= 1.0f;
        WanderShift(knot, boxMin, boxMax);
    }
    WanderEvaluate(knot);
}

void NoiseInit(LATERALNOISE& noise)
{
    for (WANDERKNOT& knot : noise.knots) {
        knot.phase = Draw();
        for (int i = 0; i < 4; ++i)
            WanderShift(knot, noise.boxMin, noise.boxMax);
        WanderEvaluate(knot);
    }
}

void NoiseStep(LATERALNOISE& noise, float dt)
{
    // Every knot of the ring wanders at the layer's frequency.
    const float amount = noise.frequency * dt;
    for (WANDERKNOT& knot : noise.knots)
        WanderStep(noise.boxMin, noise.boxMax, knot, amount);
}

VECTOR3 NoiseEvaluate(const LATERALNOISE& noise, float s)
{
    constexpr int n = LATERALNOISE::kKnots;
    if (s >= noise.end || !(s >= 0.0f))
        return VECTOR3();
    // A zero, negative or endless period would give a NaN or out-of-ring knot index.
    if (!(noise.period > 0.0f) || !std::isfinite(noise.period))
        return VECTOR3();
    // Along the ribbon the knots repeat every period, a ring of kKnots; between them a cardinal spline.
    // The first period starts from the ribbon itself, the offset grows in over the attack distance and
    // fades out from fadeOutStart to the end.
    const float loop = noise.period * float(n);
    float c = std::fmod(s, loop);
    if (!(c >= 0.0f))
        c = 0.0f;
    if (c > loop)
        c = loop;
    const float e = c / noise.period;
    const float whole = std::floor(e);
    const float f = e - whole;
    int i = int(whole);
    // The quotient may round up to the ring's length.
    if (i >= n || i < 0)
        i = 0;
    const int h = (i + n - 1) % n;
    const int j = (i + 1) % n;
    const int k = (i + 2) % n;
    const VECTOR3 a = s < noise.period ? VECTOR3() : noise.knots[i].position;
    VECTOR3 v = CubicEvaluate(
        CardinalSegment(noise.knots[h].position, a, noise.knots[j].position, noise.knots[k].position, 0.0f), f);
    if (s < noise.attack)
        v = v * (s / noise.attack);
    else if (s > noise.fadeOutStart)
        v = v * ((noise.end - s) / (noise.end - noise.fadeOutStart));
    return v * noise.amplitude;
}

void SnarePointInit(SNAREPOINT& point)
{
    WANDERKNOT& knot = point.knot;
    knot.position = VECTOR3();
    for (VECTOR3& k : knot.k)
        k = VECTOR3();
    knot.phase = Draw();
    const VECTOR3 lo(-1.0f, -1.0f, -1.0f), hi(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 4; ++i)
        WanderShift(knot, lo, hi);
    WanderEvaluate(knot);
    point.orientation = QUATERNION();
}

} // namespace vossik
