// The step that carries a particle through its life.
#include "core/interfaces/IScene.h"
#include "fx/particles/ParticleEmitterMaster.h"

#include "Resources/system/IActor.h"
#include "Scene/Scene.h"
#include "collision/physics/PhysicFieldObject.h"
#include "core/base/ColorPack.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vossik {

namespace {

// The key's target for one channel of n values: its mode decides what its numbers scale.
void Target(float* out, int n, uint32_t mode, uint32_t absolute, uint32_t percent, uint32_t relative,
            const float* keyValues, const float* birth, const float* previousKey, bool firstKey,
            const float* segmentEnd)
{
    for (int k = 0; k < n; ++k) {
        if (mode & absolute)
            out[k] = keyValues[k];
        else if (mode & percent)
            out[k] = keyValues[k] * birth[k];
        else if (mode & relative)
            out[k] = keyValues[k] * (firstKey || !previousKey ? birth[k] : previousKey[k]);
        else
            out[k] = segmentEnd ? segmentEnd[k] : birth[k];
    }
}

#if defined(__SSE2__)
// The record's colour and opacity are read and written as one group of four.
static_assert(offsetof(PARTICLE, opacity) == offsetof(PARTICLE, color) + 3 * sizeof(float));
static_assert(offsetof(PARTICLEKEYSTATE, colorDelta) == offsetof(PARTICLEKEYSTATE, startColor) + 4 * sizeof(float));

// PackColorArgb of (red, green, blue, opacity) in lanes 0-3: blue, green, red, then opacity x
// factor (factors holds (1, 1, 1, factor)), each x 255 (every lane of full), held to 0..255
// (max and min give 0 for NaN, as the selects do), truncated and narrowed to the bytes of the word.
inline uint32_t PackLanes(__m128 colour, __m128 factors, __m128 full)
{
    const __m128 ordered = _mm_shuffle_ps(colour, colour, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 products = _mm_mul_ps(_mm_mul_ps(ordered, factors), full);
    const __m128 held = _mm_min_ps(_mm_max_ps(products, _mm_setzero_ps()), full);
    const __m128i words = _mm_cvttps_epi32(held);
    const __m128i halves = _mm_packs_epi32(words, words);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
}
#endif

// Mirrors a point below the ground plane back above it, as the scene does.
void Bounce(VECTOR3& position, VECTOR3& velocity, float friction)
{
    if (SCENE* scene = dynamic_cast<SCENE*>(g_Scene)) {
        scene->BounceOnGround(&position, &velocity, friction, 1, int32_t(sizeof(VECTOR3)));
        return;
    }
    if (!(position.y < 0.0f))
        return;
    velocity = VECTOR3(velocity.x * friction, -velocity.y * friction, velocity.z * friction);
    position.y = -position.y;
}

} // namespace

// What every particle of one step shares, worked out once for the walk (a step reads the
// template's settings once): stores to the records keep the compiler from holding the
// template's fields, so each particle built these again.
struct PARTICLEEMITTERMASTER::STEPSHARED {
    STEPSHARED(const PARTICLEEMITTERMASTER& t, float step, float opacity, int32_t fieldCount)
        : dt(step), halfDtSquared(0.5f * step * step), emitterOpacity(opacity),
          keyCount(t.m_keyFrames > kMaxKeys ? kMaxKeys : t.m_keyFrames),
          fields(fieldCount > 0 && t.HasFlag(FLAG_FORCEFIELDS)), resisted(t.m_airResistance != 0.0f)
#if defined(__SSE2__)
          ,
          packFactors(_mm_setr_ps(1.0f, 1.0f, 1.0f, opacity)), full(_mm_set1_ps(255.0f))
#endif
    {
    }
    float dt;
    float halfDtSquared; // 0.5 dt dt, multiplied in that order
    float emitterOpacity;
    int32_t keyCount;
    bool fields;   // force fields act
    bool resisted; // air resistance acts
#if defined(__SSE2__)
    __m128 packFactors; // (1, 1, 1, emitter opacity)
    __m128 full;        // 255 in every lane
#endif
};

void PARTICLEEMITTERMASTER::SetupKeySegment(PARTICLEKEYSTATE& state, const PARTICLEKEYSTATE* before,
                                            const PARTICLEKEY& key, const PARTICLE& birth,
                                            const PARTICLEKEY* previousKey) const
{
    const float birthColor[4] = {birth.color[0], birth.color[1], birth.color[2], birth.opacity};
    float end[4], endSize[2];
    if (before) {
        for (int k = 0; k < 4; ++k)
            end[k] = before->startColor[k] + before->colorDelta[k];
        for (int k = 0; k < 2; ++k)
            endSize[k] = before->startSize[k] + before->sizeDelta[k];
    }
    const bool first = state.index == 0;
    float target[4], targetSize[2];
    Target(target, 3, key.mode, PARTICLEKEY::kColor, PARTICLEKEY::kColorPercent, PARTICLEKEY::kColorRelative,
           key.color, birthColor, previousKey ? previousKey->color : nullptr, first, before ? end : nullptr);
    Target(target + 3, 1, key.mode, PARTICLEKEY::kOpacity, PARTICLEKEY::kOpacityPercent,
           PARTICLEKEY::kOpacityRelative, &key.opacity, birthColor + 3, previousKey ? &previousKey->opacity : nullptr,
           first, before ? end + 3 : nullptr);
    Target(targetSize, 2, key.mode, PARTICLEKEY::kScale, PARTICLEKEY::kScalePercent, PARTICLEKEY::kScaleRelative,
           key.scale, birth.size, previousKey ? previousKey->scale : nullptr, first, before ? endSize : nullptr);

    float length;
    if (before && previousKey) {
        state.startTime = previousKey->time;
        length = key.time - previousKey->time;
        for (int k = 0; k < 4; ++k)
            state.startColor[k] = end[k];
        for (int k = 0; k < 2; ++k)
            state.startSize[k] = endSize[k];
    } else {
        state.age = 0.0f;
        state.startTime = 0.0f;
        length = key.time;
        for (int k = 0; k < 4; ++k)
            state.startColor[k] = birthColor[k];
        for (int k = 0; k < 2; ++k)
            state.startSize[k] = birth.size[k];
    }
    for (int k = 0; k < 4; ++k)
        state.colorDelta[k] = target[k] - state.startColor[k];
    for (int k = 0; k < 2; ++k)
        state.sizeDelta[k] = targetSize[k] - state.startSize[k];
    state.inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
}

// The walk inlines it: a call per particle with its arguments spilled costs as much as the
// plain motion. Steps for one particle:
//   1. the previous record kept; the key frames' colour, opacity and size at its age;
//   2. the forces: force fields, gravity, the birth force while it lasts, air resistance;
//   3. spins, then position by the old velocity plus half the acceleration, then velocity;
//   4. the scene bounce and the flip-book frame.
__attribute__((always_inline)) inline void
PARTICLEEMITTERMASTER::Advance(PARTICLE& p, PARTICLE& previous, const PARTICLE& birth, PARTICLEKEYSTATE& key,
                               const VECTOR3& emitterScale, const STEPSHARED& step, const VECTOR3& centre,
                               PHYSICFIELDSOURCE* const* fields, int32_t fieldCount) const
{
    const float dt = step.dt;
    const float emitterOpacity = step.emitterOpacity;
    previous = p;
    const int32_t keyCount = step.keyCount;
    if (keyCount > 0) {
        if (key.index < 0 || key.index >= keyCount) {
            key.index = 0;
            SetupKeySegment(key, nullptr, m_keys[0], birth, nullptr);
        }
        while (key.age > m_keys[key.index].time) {
            const PARTICLEKEYSTATE before = key;
            if (++key.index >= keyCount) {
                key.index = keyCount - 1;
                key.age = m_keys[key.index].time - dt;
                SetupKeySegment(key, &before, m_keys[key.index], birth, &m_keys[key.index > 0 ? key.index - 1 : 0]);
                break;
            }
            SetupKeySegment(key, &before, m_keys[key.index], birth, &m_keys[key.index - 1]);
        }
        const float f = (key.age - key.startTime) * key.inverseLength;
#if defined(__SSE2__)
        // Colour and opacity side by side in four lanes: the same products and sums as
        // ColorDiffers and PackColorArgb, without their branches.
        const __m128 colour =
            _mm_add_ps(_mm_loadu_ps(key.startColor), _mm_mul_ps(_mm_loadu_ps(key.colorDelta), _mm_set1_ps(f)));
        _mm_storeu_ps(p.color, colour);
        const __m128 was = _mm_loadu_ps(previous.color);
        if (emitterOpacity != p.packingOpacity || _mm_movemask_ps(_mm_cmpneq_ps(colour, was)) != 0) {
            p.packingOpacity = emitterOpacity;
            p.packedColor = PackLanes(colour, step.packFactors, step.full);
        }
#else
        p.color[0] = key.startColor[0] + key.colorDelta[0] * f;
        p.color[1] = key.startColor[1] + key.colorDelta[1] * f;
        p.color[2] = key.startColor[2] + key.colorDelta[2] * f;
        p.opacity = key.startColor[3] + key.colorDelta[3] * f;
        const float now[4] = {p.color[0], p.color[1], p.color[2], p.opacity};
        const float was[4] = {previous.color[0], previous.color[1], previous.color[2], previous.opacity};
        if (emitterOpacity != p.packingOpacity || ColorDiffers(now, was)) {
            p.packingOpacity = emitterOpacity;
            p.packedColor = PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, emitterOpacity);
        }
#endif
        p.size[0] = key.startSize[0] + key.sizeDelta[0] * f;
        p.size[1] = key.startSize[1] + key.sizeDelta[1] * f;
        key.age += dt;
    }
    p.life -= dt;
    // 2. Forces.

    VECTOR3 force;
    if (step.fields)
        for (int32_t i = 0; i < fieldCount; ++i)
            if (fields[i])
                force += fields[i]->GetForceAt(p.position, p.mass);
    force += m_gravity * p.mass;
    if (p.life > p.birthForceEnd) {
        if (m_birthForceType == BIRTHFORCE_CENTER)
            force += (p.position - centre).GetNormalized() * (p.mass * p.birthForce.x);
        else
            force += p.birthForce * p.mass;
    }
    // Without resistance the term adds nothing: the square root is skipped.
    if (step.resisted)
        force += p.velocity.GetNormalized() * -m_airResistance;
    if (HasFlag(FLAG_RELATIVESPEED))
        force = VECTOR3(force.x * emitterScale.x, force.y * emitterScale.y, force.z * emitterScale.z);
    p.forceSum = force;

    if (p.rotating) {
        p.yaw += p.yawSpeed * dt;
        p.yrot += p.yrotSpeed * dt;
        p.xrot += p.xrotSpeed * dt;
    }
    // Position by the old velocity plus half the acceleration, then the velocity.
    p.position += p.velocity * dt;
    if (p.mass != 0.0f) {
        const float inverseMass = 1.0f / p.mass;
        const VECTOR3 a = p.forceSum * inverseMass;
        p.velocity += a * dt;
        p.position += a * step.halfDtSquared;
    }
    p.forceSum = VECTOR3();

    if (HasFlag(FLAG_SCENECOLLISION))
        Bounce(p.position, p.velocity, m_friction);

    // With no cycle there is no frame to show: the cell stays as born.
    if (!HasFlag(FLAG_USESOURCEUV) && m_flipbookType == FLIPBOOK_ANIMATION && m_cycle != 0.0f) {
        const float columns = m_columns < 1.0f ? 1.0f : m_columns;
        const float phase = std::fmod(p.life, m_cycle);
        const float index = m_frameCount - std::floor(phase * m_fps);
        const float row = std::floor(index / columns);
        const float column = index - std::floor(columns * row);
        p.cell[0] = column * m_cellWidth;
        p.cell[1] = row * m_cellHeight;
        p.cellSize[0] = m_cellWidth;
        p.cellSize[1] = m_cellHeight;
    }
}

void PARTICLEEMITTERMASTER::SimulateParticle(PARTICLE& p, PARTICLE& previous, const PARTICLE& birth,
                                             PARTICLEKEYSTATE& key, const VECTOR3& emitterScale, float dt,
                                             const VECTOR3& centre, PHYSICFIELDSOURCE* const* fields,
                                             int32_t fieldCount, float emitterOpacity) const
{
    Advance(p, previous, birth, key, emitterScale, STEPSHARED(*this, dt, emitterOpacity, fieldCount), centre, fields,
            fieldCount);
}

void PARTICLEEMITTERMASTER::UpdateParticles(PARTICLEEMITTERRESOURCE& copy, PHYSICFIELDSOURCE* const* fields,
                                            int32_t fieldCount, float dt) const
{
    VECTOR3 centre = copy.GetPosition();
    if (HasFlag(FLAG_RELATIVE)) {
        centre = VECTOR3();
        if (copy.AttachedToTag())
            if (IACTOR* owner = copy.GetOwnerActor())
                centre = copy.GetPosition() - owner->GetPos();
    }
    const STEPSHARED step(*this, dt, copy.opacity, fieldCount);
    const VECTOR3 scale = copy.GetScale();
    const int32_t live = copy.LiveCount();
    const int32_t capacity = copy.Capacity();
    // Freeing a slot changes none of the runs.
    PARTICLE* current = copy.current();
    PARTICLE* previous = copy.previous();
    const PARTICLE* births = copy.births();
    PARTICLEKEYSTATE* keys = copy.keyStates();
    int32_t met = 0;
    for (int32_t slot = 0; slot < capacity && met < live; ++slot) {
        PARTICLE& p = current[slot];
        if (!p.alive)
            continue;
        ++met;
        if (dt > p.life) {
            p.alive = 0;
            p.life = -1.0f;
            copy.FreeSlot(slot);
            continue;
        }
        Advance(p, previous[slot], births[slot], keys[slot], scale, step, centre, fields, fieldCount);
    }
    VSK_ASSERT(copy.ValidateSlots(), "a copy's particle slots are broken after its step");
}

} // namespace vossik
