// The template's per-frame step of its copies and the birth of particles.
#include "core/kernel/FrameClock.h"
#include "fx/particles/ParticleEmitterMaster.h"

#include "core/base/ColorPack.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "math/FloatRange.h"
#include "math/Matrix4.h"
#include "platform/Random.h"

#include <cmath>

namespace vossik {

namespace {

// A random value in the range.
float Draw(const VECTOR2& range) { return FLOATRANGE{range.x, range.y}.GetRandom(); }

// Row vector times the 3 x 3 part.
VECTOR3 Rotate(const VECTOR3& v, const MATRIX4& m)
{
    return VECTOR3(v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0),
                   v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1),
                   v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2));
}

// Whole births asked for: the floor of the carried remainder, held well inside int32 (none for NaN).
int32_t WholeCount(float remainder)
{
    constexpr float kLimit = 1073741824.0f;
    const float whole = std::floor(remainder);
    if (whole >= kLimit)
        return int32_t(kLimit);
    if (whole <= -kLimit)
        return -int32_t(kLimit);
    return whole == whole ? int32_t(whole) : 0;
}

// A source coordinate wrapped into 0..1; 1 itself stays.
float Wrap(float v)
{
    if (v < 0.0f)
        return v + std::ceil(-v);
    if (v > 1.0f)
        return v - std::floor(v);
    return v;
}

} // namespace

void PARTICLEEMITTERMASTER::Step()
{
    if (m_keysDirty)
        PrepareKeyFrames();
    const float dt = KernelClock().gameStep;
    for (RESOURCE *c = firstInUse, *next = nullptr; c; c = next) {
        next = c->nextCopy;
        if (auto* copy = dynamic_cast<PARTICLEEMITTERRESOURCE*>(c))
            StepCopy(*copy, dt);
    }
}

void PARTICLEEMITTERMASTER::StepCopy(PARTICLEEMITTERRESOURCE& copy, float dt)
{
    if (m_keysDirty)
        PrepareKeyFrames();
    if (!copy.Built() || !(copy.Active() || copy.emitFromCount > 0))
        return;
    // A stopping copy is given back once its last particle has died.
    if (copy.stopping && copy.LiveCount() <= 0) {
        copy.stopping = false;
        copy.ATTACHABLERESOURCE::Release();
        return;
    }
    const bool wanted = copy.emitting && !copy.stopping;
    float t = dt;
    float pre = 0.0f;
    // The first step of a copy with a simulate time births as if that time had already passed.
    if (copy.firstStep == 1 && m_simulateTime > 0.0f && wanted) {
        pre = m_simulateTime;
        t = m_simulateTime + dt;
    }
    // Births due: the random rate times the step, carried with the fraction left over; all-at-once
    // births the whole count at once.
    float c = Draw(m_rate) * t;
    if (copy.Active() && HasFlag(FLAG_EMITTALLATONCE) && m_particleCount > 0 && wanted) {
        c = float(m_particleCount);
        pre = 0.0f;
    }
    if (!wanted)
        c = 0.0f;
    copy.remainder += c;
    int32_t n = WholeCount(copy.remainder);
    if (wanted)
        --copy.firstStep;
    // A total count caps the births; a limit without a count emits one at a time.
    if (m_particleCount > 0 && int64_t(copy.emittedTotal) + n > m_particleCount)
        n = m_particleCount - copy.emittedTotal > 0 ? m_particleCount - copy.emittedTotal : 0;
    if (m_particleLimit > 0 && m_particleCount <= 0)
        n = 1;
    // A timer stops the births once the emission time has passed it.
    if (m_particleTimer > 0.0f) {
        if (copy.emissionTime > m_particleTimer)
            n = 0;
        copy.emissionTime += t;
    }
    // A burst from a source emits exactly its count.
    if (copy.emitFromCount > 0)
        n = copy.emitFromCount;
    copy.remainder -= float(n);
    auto* particles = dynamic_cast<PARTICLEEMITTERMANAGER*>(manager);
    UpdateParticles(copy, particles ? particles->Fields() : nullptr, particles ? particles->FieldCount() : 0, t);
    if (n > 0)
        EmitParticles(copy, pre / float(n), n);
}

// Steps:
//   1. the emitter's frame: birth axis, position, rotation, shape and size scaled with it;
//   2. per particle a free slot and its drawn opacity, colour, life and mass;
//   3. its birth place: a point of the source mesh, or a random point of the emitter's shape;
//   4. its size, velocity (speed along the axis or from the centre, a cone, the birth force)
//      and spins;
//   5. its flip-book frame or the source's texture coordinates;
//   6. the first key frame's values when it lies at 0, the packed colour, the birth, previous
//      and key records, and the spacing along the step.
void PARTICLEEMITTERMASTER::EmitParticles(PARTICLEEMITTERRESOURCE& copy, float spacing, int32_t n)
{
    // The birth axis, the emitter's frame and the sizes, scaled with the copy when asked.
    const VECTOR3 axis = m_birthAxis == AXIS_FW ? VECTOR3(0.0f, 0.0f, 1.0f) : VECTOR3(0.0f, 1.0f, 0.0f);
    const VECTOR3 origin = copy.GetPosition();
    const float emitterOpacity = copy.opacity;
    MATRIX4 rotation;
    rotation.FromQuaternion(copy.GetRotation());
    VECTOR3 shapeSize = m_emitterSize;
    VECTOR2 sizeRange = m_birthSize;
    const VECTOR3 scale = copy.GetScale();
    if (HasFlag(FLAG_RELATIVESCALE)) {
        if (m_shape == SHAPE_BOX)
            shapeSize = VECTOR3(shapeSize.x * scale.x, shapeSize.y * scale.y, shapeSize.z * scale.z);
        else
            shapeSize = shapeSize * scale.x;
        const float length = scale.Length();
        sizeRange = VECTOR2(sizeRange.x * length, sizeRange.y * length);
    }
    const VECTOR3 relative = HasFlag(FLAG_RELATIVE) ? copy.RelativeOrigin() : VECTOR3();
    const int32_t keyCount = m_keyFrames > kMaxKeys ? kMaxKeys : m_keyFrames;
    const bool firstKeyAtZero = keyCount > 0 && GetKeyTime(0) == 0.0f;
    const bool fromPoints = copy.emitFromCount > 0 && copy.emitFromPositions;
    const float columns = m_columns < 1.0f ? 1.0f : m_columns;
    float offset = 0.0f;
    int32_t born = 0;

    // A slot each, until the records are full.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = copy.TakeSlot();
        if (slot < 0)
            break;
        ++born;
        PARTICLE& p = copy.current()[slot];
        p = PARTICLE{};
        p.opacity = Draw(m_birthOpacity);
        const float u = float(Random15()) / 32767.0f;
        for (int k = 0; k < 3; ++k)
            p.color[k] = m_colorStart[k] + (m_colorEnd[k] - m_colorStart[k]) * u;
        p.packingOpacity = emitterOpacity;
        p.alive = 1;
        p.life = Draw(m_life);
        p.mass = Draw(m_mass);

        // A point of the source, walking through them at the burst's step; otherwise a point of the shape.
        int32_t point = -1;
        if (fromPoints) {
            point = int32_t(copy.emitFromCursor);
            if (point >= copy.emitFromPoints)
                point = copy.emitFromPoints - 1;
            if (point < 0)
                point = 0;
            p.position = copy.emitFromPositions[size_t(point)];
            copy.emitFromCursor = std::fmin(copy.emitFromCursor + copy.emitFromStep, float(copy.emitFromPoints));
        } else {
            const VECTOR3 local = PARTICLEEMITTERRESOURCE::RandomPointInShape(m_shape, shapeSize) + m_positionOffset;
            p.position = Rotate(local, rotation) + origin - relative;
        }
        p.size[0] = p.size[1] = Draw(sizeRange);

        // Speed along the axis, the cone turns and the birth force.
        const float speed = Draw(m_birthSpeed);
        const float coneX = Draw(m_coneX);
        const float coneY = Draw(m_coneY);
        VECTOR3 velocity = axis;
        if (m_birthForceType == BIRTHFORCE_BIRTH)
            p.birthForce = axis * Draw(m_birthForce);
        else if (m_birthForceType == BIRTHFORCE_CENTER)
            p.birthForce.x = Draw(m_birthForce);
        p.birthForceEnd = p.life - Draw(m_birthForceTime);
        velocity = velocity * speed;
        if (HasFlag(FLAG_RELATIVESPEED)) {
            velocity = VECTOR3(velocity.x * scale.x, velocity.y * scale.y, velocity.z * scale.z);
            p.birthForce = VECTOR3(p.birthForce.x * scale.x, p.birthForce.y * scale.y, p.birthForce.z * scale.z);
        }
        if (coneX != 0.0f || coneY != 0.0f) {
            MATRIX4 turn;
            turn.RotationAxis(VECTOR3(1.0f, 0.0f, 0.0f), coneX);
            velocity = Rotate(velocity, turn);
            turn.RotationAxis(axis.GetNormalized(), coneY);
            velocity = Rotate(velocity, turn);
        }
        p.velocity = Rotate(velocity, rotation);
        if (m_birthForceType == BIRTHFORCE_BIRTH)
            p.birthForce = Rotate(p.birthForce, rotation);

        // Spins: yaw, y and x rotations with their speeds.
        p.yaw = Draw(m_yaw);
        p.yawSpeed = Draw(m_yawSpeed);
        p.yrot = Draw(m_yrot);
        p.yrotSpeed = Draw(m_yrotSpeed);
        p.xrot = Draw(m_xrot);
        p.xrotSpeed = Draw(m_xrotSpeed);
        p.rotating = p.yaw != 0.0f || p.yawSpeed != 0.0f || p.yrot != 0.0f || p.yrotSpeed != 0.0f || p.xrot != 0.0f ||
                     p.xrotSpeed != 0.0f;

        // The texture cell: the source's coordinates, a static or random flip-book frame, or the
        // animated flip-book's cell size.
        if (HasFlag(FLAG_USESOURCEUV) && point >= 0 && copy.emitFromUvs) {
            VECTOR2& source = copy.emitFromUvs[size_t(point)];
            source = VECTOR2(Wrap(source.x), Wrap(source.y));
            p.cell[0] = source.x;
            p.cell[1] = source.y;
        } else if (m_flipbookType == FLIPBOOK_RANDOM || m_flipbookType == FLIPBOOK_STATIC) {
            float f = m_frameCount;
            if (m_flipbookType == FLIPBOOK_RANDOM)
                // Whole-number draw: rand() of 32767 still lands on the last frame.
                f = m_frameCount > 0.0f ? std::floor(float(Random15()) * m_frameCount / 32768.0f) : 0.0f;
            const float row = std::floor(f / columns);
            const float column = f - std::floor(columns * row);
            p.cell[0] = column * m_cellWidth;
            p.cell[1] = row * m_cellHeight;
            p.cellSize[0] = m_cellWidth;
            p.cellSize[1] = m_cellHeight;
        } else if (m_flipbookType == FLIPBOOK_ANIMATION) {
            p.cellSize[0] = m_cellWidth;
            p.cellSize[1] = m_cellHeight;
        }

        // A key at time 0 sets the starting colour, opacity and size.
        if (firstKeyAtZero) {
            const PARTICLEKEY& key = m_keys[0];
            if (key.mode & PARTICLEKEY::kColor)
                for (int k = 0; k < 3; ++k)
                    p.color[k] = key.color[k];
            if (key.mode & PARTICLEKEY::kOpacity)
                p.opacity = key.opacity;
            if (key.mode & PARTICLEKEY::kScale) {
                p.size[0] = key.scale[0];
                p.size[1] = key.scale[1];
            }
        }
        p.packedColor = PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, emitterOpacity);
        copy.births()[slot] = p;
        copy.previous()[slot] = p; // a newborn has not moved yet
        copy.keyStates()[slot].index = -1;
        // Births spaced along the step are simulated forward by their offset.
        if (offset > 0.0f)
            SimulateParticle(p, copy.previous()[slot], copy.births()[slot], copy.keyStates()[slot], scale, offset, origin,
                             nullptr, 0, emitterOpacity);
        else if (firstKeyAtZero)
            SimulateParticle(p, copy.previous()[slot], copy.births()[slot], copy.keyStates()[slot], scale, 0.0f, origin,
                             nullptr, 0, emitterOpacity);
        offset += spacing;
    }
    copy.emittedTotal += born;
}

} // namespace vossik
