// The vehicle's motion model. Point-mass wheels and sphere queries against the game's quadtree
// stand in for the rigid-body world: six wheels hang on springs under the chassis and are pushed
// out of the floor, the chassis sums their springs, drive and friction, gravity and damping, and
// takes its tilt from the plane of the front wheels and the rear axle. A flyer hovers at a set
// height instead. Both run in fixed 60 Hz steps; the wheels' physics links only mirror them.
// Before the steps, a contact pass keeps the vehicle out of walls, pushes bodies and rams
// destructibles and enemies.
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResources.h"
#include "game/vehicles/Vehicle.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/KernelCommands.h"
#include "game/common/GamePlay.h"
#include "game/common/GameTemplates.h"
#include "game/level/Level.h"
#include "game/weapons/Weapon.h"
#include "math/GeometricQueries.h"
#include "math/Matrix4.h"
#include "math/Plane3.h"
#include "math/Primitive3.h"
#include "math/ScalarRoutines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace vossik {

namespace {

const VECTOR3 kWorldUp(0.0f, 1.0f, 0.0f);

bool HasNaN(const VECTOR3& v)
{
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

// The horizontal part of an averaged normal, normalised; the depth scaled by its length.
void FlattenContactResult(VECTOR3& normal, float& depth)
{
    VECTOR3 flat(normal.x, 0.0f, normal.z);
    const float l = flat.Length();
    if (l < 0.001f) {
        depth = 0.0f;
        normal = VECTOR3();
        return;
    }
    normal = flat * (1.0f / l);
    depth *= l;
}

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// AngleBetween(v, kWorldUp) < VEHICLE::kMaxTilt: at 45 degrees the part across world up equals
// the part along it, so squares decide without an arc tangent; within a few hundredths of a
// degree of the bound, and for zero, huge or NaN parts, the angle itself decides.
bool WithinTilt(const VECTOR3& v)
{
    const float along = v.y, across2 = v.z * v.z + v.x * v.x;
    if (along > 1e-6f) {
        if (across2 < along * along * 0.998f)
            return true;
        if (across2 > along * along * 1.002f)
            return false;
    } else if (along < 0.0f && across2 > 0.0f) {
        return false;
    }
    return AngleBetween(v, kWorldUp) < VEHICLE::kMaxTilt;
}

// Bit for bit: a wheel whose inputs match the last wheel's gets its results.
bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Whole vectors compared as bytes, a word or two at a time: they hold their floats and nothing else.
static_assert(sizeof(VECTOR3) == 3 * sizeof(float) && sizeof(QUATERNION) == 4 * sizeof(float));

bool SameBits(const VECTOR3& a, const VECTOR3& b)
{
    return std::memcmp(&a, &b, sizeof(VECTOR3)) == 0;
}

bool SameBits(const QUATERNION& a, const QUATERNION& b)
{
    return std::memcmp(&a, &b, sizeof(QUATERNION)) == 0;
}

// A rotation just worked out, written as one 16-byte store: the whole-quaternion loads that read it
// next (SetAng, a wheel's rotation) then take it from the store buffer instead of waiting for two
// halves to reach the cache.
void StoreWhole(QUATERNION& to, const QUATERNION& q)
{
    _mm_storeu_ps(&to.x, _mm_setr_ps(q.x, q.y, q.z, q.w));
}

// A vector in the first three of four packed places, the last one 0, and back. x and y come in as
// one 8-byte load of an integer type: a vector is only 4-byte aligned, so not through a double.
__m128 Load3(const VECTOR3& v)
{
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
    return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
}

void Store3(VECTOR3& to, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&to.x), v);
    _mm_store_ss(&to.z, _mm_movehl_ps(v, v));
}

ATTACHABLERESOURCE* Attachable(const SAFEID& id)
{
    return id.IsSet() && g_Resources ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(id)) : nullptr;
}

// Attachable(w.resource), casting only when the id answers another object than last time.
ATTACHABLERESOURCE* WheelAttachable(VEHICLEWHEELSTATE& w)
{
    if (!w.resource.IsSet() || !g_Resources)
        return nullptr;
    CMDBASE* r = g_Resources->GetResourceById(w.resource);
    if (!r)
        return nullptr;
    if (r != w.resolved) {
        w.resolved = r;
        w.attachable = dynamic_cast<ATTACHABLERESOURCE*>(r);
    }
    return w.attachable;
}

VECTOR3 ToLocal(const QUATERNION& q, const VECTOR3& v)
{
    MATRIX4 m, t;
    m.FromQuaternion(q);
    MATRIX4::GetTranspose(m, t);
    VECTOR3 out;
    MATRIX4::TransformCoord(out, v, t);
    return out;
}

} // namespace

// The functions a ground step runs are marked hot: the compiler keeps them side by side, apart
// from the rest of the file, so the step's code takes few instruction-cache lines beside the
// sphere queries it makes and is not pushed out by them.

// RotateDirTowards, to the bit; a dot at or above the step's snap cosine lands on the target
// without the arc cosine, which a vehicle driving straight would otherwise take twice a step.
[[gnu::hot]] void VEHICLE::TurnTowards(const VECTOR3& target, VECTOR3& current, float step, SNAPMEMO& snap)
{
    if (!SameBits(step, snap.step)) {
        snap.step = step;
        snap.cosine = RotateDirSnapCosine(step);
    }
    if (VECTOR3::Dot(target, current) >= snap.cosine)
        current = target;
    else
        RotateDirTowards(target, current, step);
}

VEHICLE::WHEELSTEP VEHICLE::WheelStep(float h)
{
    WHEELSTEP s;
    PrepareWheelMass(h, s);
    PrepareWheelStep(h, s);
    return s;
}

// A wheel's own mass on its spring, the same for every wheel of a step and known before the
// chassis moves: its weight, the step over the mass (none when massless) and what the damping
// leaves of its velocity.
[[gnu::hot]] void VEHICLE::PrepareWheelMass(float h, WHEELSTEP& s)
{
    const float mass = vehicleMaster->GetWheelMass();
    s.weight = gravity * mass;
    s.massive = mass > 0.0f;
    s.stepPerMass = s.massive ? h / mass : 0.0f;
    s.keep = Clamp01(1.0f - h * vehicleMaster->GetWheelCompressionDamping());
}

// Fills the step's shared values. Axes and target are worked out again only when the frame or
// the desired direction changed, and the kept turn and placement are dropped with what they came
// from: a turn depends on the axes, the target and the turn speed, a placement on the up axis.
[[gnu::hot]] void VEHICLE::PrepareWheelStep(float h, WHEELSTEP& s)
{
    const VEHICLEFRAME& f = Frame();
    const VECTOR3 d = driveMode == DRIVE_REVERSE ? forward * -1.0f : forward;
    const bool sameFrame = s.shared && SameBits(f.rotation, s.rotation);
    if (!sameFrame || !SameBits(d, s.desired)) {
        s.steered = false;
        if (!sameFrame)
            s.placed = false;
        s.shared = true;
        s.rotation = f.rotation;
        s.desired = d;
        s.right = f.right;
        s.up = f.up;
        s.forward = f.forward;
        // The desired direction across the chassis plane.
        s.target = (s.right * VECTOR3::Dot(d, s.right) + s.forward * VECTOR3::Dot(d, s.forward)).GetNormalized();
    }
    const float turn = vehicleMaster->GetWheelTurningSpeed() * h;
    if (!SameBits(turn, s.turn)) {
        s.steered = false;
        s.turn = turn;
    }
}

// The axes, made again when the rotation they came from compares unequal (NaN never compares
// equal; -0 equals +0): one packed comparison of the four parts, taken into each caller (as a
// call it measured slower). Its callers are all in this file.
[[gnu::always_inline]] inline const VEHICLEFRAME& VEHICLE::Frame()
{
    const __m128 kept = _mm_loadu_ps(&frame.rotation.x), now = _mm_loadu_ps(&rotation.x);
    if (_mm_movemask_ps(_mm_cmpneq_ps(kept, now)) != 0)
        RefreshFrame();
    return frame;
}

// The three axes as GetRight, GetUp and GetForward give them, to the bit: the same formulas in the
// same order, with the rotation's 1 / (x^2 + y^2 + z^2 + w^2) worked out once for all three.
[[gnu::hot]] void VEHICLE::RefreshFrame()
{
    const QUATERNION& q = rotation;
    frame.rotation = q;
    if (q.w == 1.0f) {
        frame.right = VECTOR3(1.0f, 0.0f, 0.0f);
        frame.up = VECTOR3(0.0f, 1.0f, 0.0f);
        frame.forward = VECTOR3(0.0f, 0.0f, 1.0f);
        return;
    }
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float s = 1.0f / (x * x + y * y + z * z + w * w);
    // Each element as v < -1 ? -1 : (v > 1 ? 1 : v), four at a time and with no branch: minps and
    // maxps answer their second operand when either is NaN, so NaN passes through as it does there.
    const auto clamp1 = [](__m128 v) {
        return _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), v));
    };
    alignas(16) float e[8];
    _mm_store_ps(e, clamp1(_mm_setr_ps((x * x - y * y - z * z + w * w) * s, 2.0f * s * (x * y + z * w),
                                       2.0f * s * (x * z - y * w), 2.0f * s * (x * y - z * w))));
    _mm_store_ps(e + 4, clamp1(_mm_setr_ps((w * w + y * y - x * x - z * z) * s, 2.0f * s * (y * z + x * w),
                                           2.0f * s * (x * z + y * w), 2.0f * s * (y * z - x * w))));
    const float f = _mm_cvtss_f32(clamp1(_mm_set_ss((z * z - x * x - y * y + w * w) * s)));
    frame.right = VECTOR3(e[0], e[1], e[2]);
    frame.up = VECTOR3(e[3], e[4], e[5]);
    frame.forward = VECTOR3(e[6], e[7], f);
}

bool VEHICLE::ApplyBasis(const VECTOR3& fwd, const VECTOR3& up)
{
    BASISMEMO fresh;
    return ApplyBasis(fwd, up, fresh);
}

// Turns the vehicle to the basis unless it is broken (NaN, zero) or tilted past the limit. The
// memo keeps the last basis and its verdict, so the same vectors (bit for bit) are not checked
// and turned into a rotation again.
[[gnu::hot]] bool VEHICLE::ApplyBasis(const VECTOR3& fwd, const VECTOR3& up, BASISMEMO& m, bool upChecked)
{
    if (!m.known || !SameBits(fwd, m.forward) || !SameBits(up, m.up)) {
        m.known = true;
        m.forward = fwd;
        m.up = up;
        m.accepted = !HasNaN(fwd) && fwd.LengthSquared() > 0.0f &&
                     (upChecked || (!HasNaN(up) && up.LengthSquared() > 0.0f && WithinTilt(up)));
        if (m.accepted)
            StoreWhole(m.rotation, QUATERNION::FromDirection(fwd, up));
    }
    if (m.accepted)
        SetAng(m.rotation);
    return m.accepted;
}

// Fixed steps ----------------------------------------------------------------------------------------

float VEHICLE::FixedStepLength() const
{
    const float script = g_KernelCommands ? g_KernelCommands->GetTimeFactor() : 1.0f;
    const float kernel = KernelClock().timeFactor;
    return kFixedStep * script * kernel;
}

void VEHICLE::RunFixedSteps(float dt)
{
    if (!vehicleMaster)
        return;
    const LEVEL* level = LEVEL::Current();
    gravity = VECTOR3(0.0f, level ? level->GetGravity() : -9.81f, 0.0f) * vehicleMaster->GetGravityFactor();
    // A time factor of 0 gives a step of 0, with which the loop below would never end: no step
    // runs and the accumulator waits for time to run again.
    const float step = FixedStepLength();
    if (!(step > 0.0f) || !std::isfinite(dt))
        return;
    accumulator += dt;
    // A frame longer than kMaxFixedSteps steps (a stall, a huge or endless time) runs those and
    // drops the rest, rather than stepping for ever once the accumulator is too large for a step
    // to lower it.
    int32_t steps = 0;
    while (accumulator > step) {
        if (++steps > kMaxFixedSteps) {
            accumulator = 0.0f;
            break;
        }
        if (vehicleMaster->GetVehicleType() == VEHICLE_GROUND)
            GroundStep(step);
        else if (vehicleMaster->GetVehicleType() == VEHICLE_FLYER)
            FlyerStep(step);
        ++fixedStepCount;
        accumulator -= step;
    }
}

// Ground model ---------------------------------------------------------------------------------------

[[gnu::hot]] void VEHICLE::GroundStep(float h)
{
    IGAMEPLAY* game = GamePlay();
    WHEELSTEP& step = memo.wheels;
    PrepareWheelMass(h, step);
    MoveAhead(h, step);
    // The queries are asked ahead only while nothing the chassis step moves can be found by them:
    // they take floors alone, and a vehicle that is not one moves none (the wheel models and links
    // are not in the game's tree).
    if (game && !(GetActorFlags() & kActorFloor)) {
        aheadNext = 0;
        aheadGame = game;
    }
    StepChassis(h, game);
    driveMode = brake ? DRIVE_BRAKE : reverse ? DRIVE_REVERSE : DRIVE_FORWARD;
    PrepareWheelStep(h, step);
    AskAhead();
    // Every wheel steers and meets the ground, then all are held on their axes and placed. What
    // a wheel's hold and placement read only a wall can change, by moving the whole vehicle: the
    // wheels before it are settled first, as they were when each wheel was finished in turn.
    // Apart, the six holds do not wait on each other or on the queries between them.
    int32_t settled = 0;
    for (int32_t i = 0; i < kWheels; ++i)
        if (wheels[i].active)
            TouchGround(i, h, game, step, settled);
    aheadNext = kWheels;
    SettleWheels(settled, kWheels, step);
}

// The next wheel's query, when a ground step is asking ahead.
[[gnu::always_inline]] inline void VEHICLE::AskAhead()
{
    if (aheadNext < kWheels)
        AskNextAhead();
}

// SteerWheel's step 5 for every wheel, in the same operations, before anything else of the step:
// only the wheel's own step changes its velocity and force, so the answer holds while the wheel
// stays where it was.
[[gnu::hot]] void VEHICLE::MoveAhead(float h, const WHEELSTEP& s)
{
    // Each part of a vector in its own packed place: the same single operations as the scalar ones.
    const __m128 weight = Load3(s.weight), perMass = _mm_set1_ps(s.stepPerMass), keep = _mm_set1_ps(s.keep);
    const __m128 step = _mm_set1_ps(h);
    const bool massive = s.massive;
    const float across = scale.x;
    for (int32_t i = 0; i < kWheels; ++i) {
        const VEHICLEWHEELSTATE& w = wheels[i];
        QUERYAHEAD& q = ahead[i];
        q.ready = w.active;
        if (!w.active)
            continue;
        const __m128 p = Load3(w.position);
        __m128 v = Load3(w.velocity);
        if (massive)
            v = _mm_add_ps(v, _mm_mul_ps(_mm_add_ps(Load3(w.force), weight), perMass));
        v = _mm_mul_ps(v, keep);
        _mm_store_ps(q.from, p);
        _mm_store_ps(q.velocity, v);
        Store3(q.centre, _mm_add_ps(p, _mm_mul_ps(v, step)));
        q.radius = w.radius * across;
    }
}

// The next active wheel's query, at the centre worked out for it.
[[gnu::noinline, gnu::hot]] void VEHICLE::AskNextAhead()
{
    while (aheadNext < kWheels && !ahead[aheadNext].ready)
        ++aheadNext;
    if (aheadNext >= kWheels)
        return;
    QUERYAHEAD& q = ahead[aheadNext++];
    q.asked = true;
    q.contacts.clear();
    q.found = aheadGame->CollideSphere(q.centre, q.radius, q.contacts, true);
}

// The holds, then each wheel's placement. The kept placement turn the first wheel needs (a chain
// of roots and divisions that waits only on its steered forward) is made before the holds, so that
// it runs beside theirs instead of alone at the end of the step; the wheels placed like it take it.
[[gnu::hot]] void VEHICLE::SettleWheels(int32_t from, int32_t to, WHEELSTEP& step)
{
    if (from < to && wheels[from].active && (!step.placed || !SameBits(wheels[from].forward, step.placeFrom)))
        TurnPlacement(wheels[from], step);
    HoldOnAxis(from, to);
    for (int32_t i = from; i < to; ++i)
        if (wheels[i].active)
            PlaceWheel(wheels[i], step);
}

void VEHICLE::StepChassis(float h)
{
    StepChassis(h, GamePlay());
}

[[gnu::hot]] void VEHICLE::StepChassis(float h, IGAMEPLAY* game)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    float driveFactor = -1.0f;
    // The axes the step starts from, kept: the chassis is laid on its wheels' plane first, as that
    // waits only on where the wheels were left, and the forces and the damping, which do not touch
    // the rotation, are summed while its roots and divisions run; they read the axes as they were
    // before the chassis turned.
    const VEHICLEFRAME start = Frame();
    // The attach points the last hold on the axes worked out, when the chassis has not moved since.
    const bool held = memo.attachKnown && SameBits(position, memo.attachPosition) &&
                      SameBits(start.rotation, memo.attachRotation) && SameBits(scale, memo.attachScale);
    LayOnWheels(start.up, start.forward);
    VECTOR3 sum = force;
    for (int32_t i = 0; i < kWheels; ++i)
        if (wheels[i].active) {
            const VECTOR3& local = wheels[i].localPosition;
            VECTOR3 attach;
            const bool same = held && SameBits(local.x, memo.localX[i]) && SameBits(local.y, memo.localY[i]) &&
                              SameBits(local.z, memo.localZ[i]);
            if (same)
                attach = VECTOR3(memo.attachX[i], memo.attachY[i], memo.attachZ[i]);
            const VECTOR3 spring = WheelForce(i, start, same ? &attach : nullptr, sum, driveFactor);
            sum += spring;
        }
    force = sum + gravity * t.GetChasisMass();
    // Gravity and the other forces.
    VECTOR3 v = velocity + force * (inverseMass * h);
    SetVel(v);
    // Damping, the suspension's along the up axis.
    const VECTOR3 up = start.up;
    v = v * Clamp01(1.0f - t.GetChasisDamping() * h);
    const float g = VECTOR3::Dot(v, up);
    v = v - up * g;
    v = v + up * (g * Clamp01(1.0f - h * t.GetSuspensionDamping()));
    SetVel(v);
    SetPos(position + velocity * h);
    // Without a chassis model there is nothing to lean: the call (a cold one, a step apart) is
    // left out.
    if (chassisModel.IsSet())
        ChassisReaction(h);
    force = VECTOR3();
    // Steering: the forward turns toward the desired direction across the up axis.
    if (!memo.acrossKnown || !SameBits(up, memo.acrossUp) || !SameBits(forward, memo.acrossDesired)) {
        memo.acrossKnown = true;
        memo.acrossUp = up;
        memo.acrossDesired = forward;
        memo.across = VECTOR3::Cross(VECTOR3::Cross(up, forward).GetNormalized(), up).GetNormalized();
    }
    const VECTOR3 across = memo.across;
    AskAhead();
    const VEHICLEFRAME& f = Frame();
    VECTOR3 fwd = f.forward;
    if (across.LengthSquared() > 0.0f && !HasNaN(across))
        TurnTowards(across, fwd, t.GetChasisTurningSpeed() * h, memo.chassisTurn);
    ApplyBasis(fwd, f.up, memo.steered);
    AskAhead();
    // Most vehicles carry no collider of their own: the pass would only empty the contact list,
    // and its code is left out of the step.
    if (game && !GetSlotResource(0))
        contacts.clear();
    else
        PushOutChassis(game);
}

VECTOR3 VEHICLE::WheelForce(int32_t i)
{
    float driveFactor = -1.0f;
    VECTOR3 sum = force;
    const VEHICLEFRAME& f = Frame();
    const VECTOR3 spring = WheelForce(i, f, nullptr, sum, driveFactor);
    force = sum;
    return spring;
}

// The turn-around rule: standing still, the drive fades as the desired direction turns away from
// the forward (ahead: the chassis' forward axis), to none at the threshold angle.
[[gnu::hot]] float VEHICLE::DriveFactor(const VECTOR3& ahead)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    const VECTOR3 v = velocity;
    if (driveMode != DRIVE_FORWARD || !(std::sqrt(v.x * v.x + v.z * v.z) < t.GetTurnAroundThresholdVel()))
        return 1.0f;
    if (!memo.driveKnown || !SameBits(forward, memo.driveDesired) || !SameBits(ahead, memo.driveForward)) {
        memo.driveKnown = true;
        memo.driveDesired = forward;
        memo.driveForward = ahead;
        memo.driveAngle = AngleBetween(forward, ahead);
    }
    const float c = memo.driveAngle;
    const float limit = t.GetTurnAroundThresholdAngle();
    return c >= limit ? 0.0f : 1.0f - c / limit;
}

// Adds the wheel's drive and friction to sum (the force accumulator, kept out of memory while the
// wheels add to it) and answers its spring. driveFactor is DriveFactor(), the same for every
// wheel of a step: below 0 until the first wheel that drives works it out. attach, when given, is
// the wheel's attach point at this placement.
[[gnu::always_inline]] inline VECTOR3 VEHICLE::WheelForce(int32_t i, const VEHICLEFRAME& f, const VECTOR3* held,
                                                           VECTOR3& sum, float& driveFactor)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    VEHICLEWHEELSTATE& w = wheels[i];
    const VECTOR3 attach = held ? *held : f.ToWorld(w.localPosition, position, scale);
    const VECTOR3 spring = (w.position - attach) * t.GetSuspension();
    if (w.groundTimer > 0.0f)
        GroundForces(w, f.forward, sum, driveFactor);
    return spring;
}

// The drive and friction of a wheel on the ground, added to sum; ahead is the chassis' forward
// axis. Out of line, so that the spring of every wheel stays small enough to be taken into the
// chassis step.
[[gnu::noinline, gnu::hot]] void VEHICLE::GroundForces(VEHICLEWHEELSTATE& w, const VECTOR3& ahead, VECTOR3& sum,
                                                         float& driveFactor)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    const VECTOR3& n = w.contactNormal;
    const float grip = std::fabs(VECTOR3::Dot(kWorldUp, n));
    const VECTOR3 v = velocity;
    if (driveMode != DRIVE_BRAKE) {
        const VECTOR3 o = driveMode == DRIVE_REVERSE ? w.forward * -1.0f : w.forward;
        w.driveDirection = VECTOR3::Cross(VECTOR3::Cross(n, o), n).GetNormalized();
        if (driveFactor < 0.0f)
            driveFactor = DriveFactor(ahead);
        sum += w.driveDirection * (throttle * t.GetEngineFoce() * driveFactor) * grip;
    }
    // Friction against the chassis' slide along the ground.
    const VECTOR3 slide = v - n * VECTOR3::Dot(v, n);
    sum -= slide * (brake ? t.GetBreakFriction() : t.GetFriction());
}

void VEHICLE::IntegrateChassis(float h)
{
    SetPos(position + velocity * h);
    const VEHICLEFRAME& f = Frame();
    LayOnWheels(f.up, f.forward);
    if (chassisModel.IsSet())
        ChassisReaction(h);
}

// The chassis plane: the rear axle's midpoint and the two front wheels; oldUp and oldForward are
// the axes before it.
[[gnu::hot]] void VEHICLE::LayOnWheels(const VECTOR3& oldUp, const VECTOR3& oldForward)
{
    if (wheels[0].active && wheels[1].active && wheels[2].active && wheels[3].active) {
        PLANE3 plane;
        plane.FromPoints((wheels[2].position + wheels[3].position) * 0.5f, wheels[1].position, wheels[0].position);
        AskAhead();
        // The negated normal is up when the front-right wheel is listed first; a template that
        // lists the front-left wheel first would get a downward up and never tilt, so the
        // normal is taken on the chassis' own up side.
        VECTOR3 up = plane.n * -1.0f;
        if (VECTOR3::Dot(up, oldUp) < 0.0f)
            up = plane.n;
        // An up that is not applied, whatever the forward, needs no forward.
        if (!HasNaN(up) && up.LengthSquared() > 0.0f && WithinTilt(up)) {
            const VECTOR3 side = VECTOR3::Cross(up, oldForward).GetNormalized();
            AskAhead();
            const VECTOR3 fwd = VECTOR3::Cross(side, up).GetNormalized();
            AskAhead();
            ApplyBasis(fwd, up, memo.plane, true);
        }
    }
}

// The chassis model leans on a damped spring: forward acceleration (plus air drag on the speed)
// pitches it, sideways acceleration rolls it twice as hard, each within the template's limits.
// Only the model turns, not the vehicle's body; the weapons' mounts turn with it.
void VEHICLE::ChassisReaction(float h)
{
    ATTACHABLERESOURCE* model = Attachable(chassisModel);
    if (!model || !vehicleMaster)
        return;
    const VEHICLEMASTER& t = *vehicleMaster;
    const VECTOR3 a = h != 0.0f ? ToLocal(rotation, (velocity - previousVelocity) * (1.0f / h)) : VECTOR3();
    const VECTOR3 v = ToLocal(rotation, velocity);
    const float k = t.GetSpringConstant(), c = t.GetSpringDamping(), f = t.GetAirFriction();
    pitchVelocity += h * ((a.z + f * v.z) - k * reactionPitch - c * pitchVelocity);
    rollVelocity += h * (2.0f * (a.x + f * v.x) - k * reactionRoll - c * rollVelocity);
    const float pitchLimit = t.GetVerticalRotationLimit(), rollLimit = t.GetHorizontalRotationLimit();
    reactionPitch = std::clamp(reactionPitch + h * pitchVelocity, -pitchLimit, pitchLimit);
    reactionRoll = std::clamp(reactionRoll + h * rollVelocity, -rollLimit, rollLimit);
    reactionRotation = QUATERNION::FromAngles(0.0f, reactionPitch, reactionRoll);
    model->SetOffsetRotation(QUATERNION::Multiply(reactionRotation, chassisBaseRotation));
    MATRIX4 m, mt;
    m.FromQuaternion(reactionRotation);
    MATRIX4::GetTranspose(m, mt);
    for (int32_t i = 0; i < kShooterWeapons; ++i)
        if (WEAPON* w = GetWeapon(i)) {
            VECTOR3 p;
            MATRIX4::TransformPoint(p, t.GetWeaponPos(i), mt);
            w->SetAttachPos(p);
        }
    previousVelocity = velocity;
}

void VEHICLE::StepWheel(int32_t i, float h)
{
    WHEELSTEP step = WheelStep(h);
    int32_t settled = i;
    TouchGround(i, h, GamePlay(), step, settled);
    HoldOnAxis(i, i + 1);
}

// Steps 1-3 of a wheel: its spring, its sphere query and the answer to what it touched. A wall
// settles the wheels from `settled` up to this one before it moves them all.
[[gnu::always_inline]] inline void VEHICLE::TouchGround(int32_t i, float h, IGAMEPLAY* game, WHEELSTEP& step,
                                                         int32_t& settled)
{
    VEHICLEWHEELSTATE& w = wheels[i];
    SteerWheel(i, h, step);
    QUERYAHEAD& q = ahead[i];
    const std::vector<COLLISIONCONTACT>* found = &q.contacts;
    int32_t count = q.found;
    if (!q.asked || !SameBits(w.position, q.centre) || !SameBits(w.radius * scale.x, q.radius)) {
        contacts.clear();
        count = game ? game->CollideSphere(w.position, w.radius * scale.x, contacts, true) : 0;
        found = &contacts;
    }
    q.asked = false;
    if (count > 0) {
        VECTOR3 m;
        float d = 0.0f;
        // The game's sphere query already turns its normals out of the floor, toward the wheel.
        AverageContactNormal(found->data(), found->size(), m, d);
        const VECTOR3 n = m;
        if (d > 0.0f) {
            w.velocity -= n * (VECTOR3::Dot(w.velocity, n) * vehicleMaster->GetWheelBounceFactor());
            if (WithinTilt(n)) {
                w.position += n * d;
                w.contactNormal = n;
                w.groundTimer = kGroundTimer;
            } else {
                // A wall: the whole vehicle goes back instead of the wheel climbing it.
                SettleWheels(settled, i, step);
                settled = i;
                SetPos(position + n * d);
                for (VEHICLEWHEELSTATE& other : wheels)
                    other.position += n * d;
                w.groundTimer -= h;
            }
        }
    } else {
        w.groundTimer -= h;
    }
}

// Step 4: each wheel from `from` to `to` stays on its suspension axis: it is projected onto the
// line through its attach point along up and pulled back to the axis length. Four wheels go
// through packed single-precision lanes together; each lane takes the operations of one wheel in
// the order the scalar formulas give them (attach = ((position + right a) + up b) + forward c,
// dot = (x x + y y) + z z), so every wheel ends as it would alone, to the bit. Both answers of
// the pull are worked out and one is chosen per lane, with no branch for the varying suspension.
// The two packs (wheels 0-3 and 4-5) run through one copy of the lane code, which keeps the
// step's code small enough to stay in the instruction cache beside the sphere queries.
[[gnu::hot]] void VEHICLE::HoldOnAxis(int32_t from, int32_t to)
{
    const VEHICLEFRAME& f = Frame();
    AXISHOLD s;
    s.from = from;
    s.to = to;
    s.position = position;
    s.scale = scale;
    s.frame = &f;
    s.axis = vehicleMaster->GetWheelAxisSize();
    // ProjectPointOnLine's guard: along no direction every point projects onto the origin.
    s.upLength2 = f.up.LengthSquared();
    // All wheels held at one placement: the next chassis step reads the same attach points.
    memo.attachKnown = from == 0 && to == kWheels;
    memo.attachPosition = position;
    memo.attachRotation = f.rotation;
    memo.attachScale = scale;
    static_assert(kWheels == 6, "two packs of lanes: wheels 0-3 and 4-5");
    for (int32_t first = from < 4 ? 0 : 4; first < kWheels && (first == 0 || to > 4); first += 4)
        HoldLanes(first, s);
}

// One pack: lane k holds wheel first + k; the lanes past the last wheel repeat it and are neither
// written back nor read from the kept attach points.
[[gnu::always_inline]] inline void VEHICLE::HoldLanes(int32_t first, const AXISHOLD& s)
{
    const VEHICLEWHEELSTATE* w[4];
    for (int32_t k = 0; k < 4; ++k)
        w[k] = wheels + std::min(first + k, kWheels - 1);
    const VEHICLEFRAME& f = *s.frame;
    const auto all = [](float v) { return _mm_set1_ps(v); };
    const auto lanes = [&w](auto get) { return _mm_setr_ps(get(*w[0]), get(*w[1]), get(*w[2]), get(*w[3])); };
    const __m128 lx = lanes([](const VEHICLEWHEELSTATE& x) { return x.localPosition.x; });
    const __m128 ly = lanes([](const VEHICLEWHEELSTATE& x) { return x.localPosition.y; });
    const __m128 lz = lanes([](const VEHICLEWHEELSTATE& x) { return x.localPosition.z; });
    const __m128 a = _mm_mul_ps(lx, all(s.scale.x));
    const __m128 b = _mm_mul_ps(ly, all(s.scale.y));
    const __m128 c = _mm_mul_ps(lz, all(s.scale.z));
    const auto place = [&](float p, float r, float u, float fw) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(all(p), _mm_mul_ps(all(r), a)), _mm_mul_ps(all(u), b)),
                          _mm_mul_ps(all(fw), c));
    };
    const __m128 ax = place(s.position.x, f.right.x, f.up.x, f.forward.x);
    const __m128 ay = place(s.position.y, f.right.y, f.up.y, f.forward.y);
    const __m128 az = place(s.position.z, f.right.z, f.up.z, f.forward.z);
    // The wheel projected onto its axis line.
    __m128 qx = ax, qy = ay, qz = az;
    if (s.upLength2 > 0.0f) {
        const __m128 px = lanes([](const VEHICLEWHEELSTATE& x) { return x.position.x; });
        const __m128 py = lanes([](const VEHICLEWHEELSTATE& x) { return x.position.y; });
        const __m128 pz = lanes([](const VEHICLEWHEELSTATE& x) { return x.position.z; });
        const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(px, ax), all(f.up.x)),
                                                 _mm_mul_ps(_mm_sub_ps(py, ay), all(f.up.y))),
                                      _mm_mul_ps(_mm_sub_ps(pz, az), all(f.up.z)));
        const __m128 t = _mm_div_ps(dot, all(s.upLength2));
        qx = _mm_add_ps(ax, _mm_mul_ps(all(f.up.x), t));
        qy = _mm_add_ps(ay, _mm_mul_ps(all(f.up.y), t));
        qz = _mm_add_ps(az, _mm_mul_ps(all(f.up.z), t));
    }
    // Its offset from the attach point, as Length() and GetNormalized() take it (a zero offset
    // has no direction).
    const __m128 ox = _mm_sub_ps(qx, ax), oy = _mm_sub_ps(qy, ay), oz = _mm_sub_ps(qz, az);
    const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz));
    const __m128 length = _mm_sqrt_ps(l2);
    const __m128 inv = _mm_div_ps(all(1.0f), length);
    const __m128 direction = _mm_cmpgt_ps(l2, _mm_setzero_ps());
    const __m128 pull = _mm_cmpgt_ps(length, all(s.axis));
    const auto choose = [&](__m128 attach, __m128 offset, __m128 projected) {
        const __m128 unit = _mm_and_ps(direction, _mm_mul_ps(offset, inv));
        const __m128 pulled = _mm_add_ps(attach, _mm_mul_ps(unit, all(s.axis)));
        return _mm_or_ps(_mm_and_ps(pull, pulled), _mm_andnot_ps(pull, projected));
    };
    alignas(16) float rx[4], ry[4], rz[4];
    _mm_store_ps(rx, choose(ax, ox, qx));
    _mm_store_ps(ry, choose(ay, oy, qy));
    _mm_store_ps(rz, choose(az, oz, qz));
    // The attach points for the next chassis step, with the local positions they came from.
    _mm_store_ps(memo.attachX + first, ax);
    _mm_store_ps(memo.attachY + first, ay);
    _mm_store_ps(memo.attachZ + first, az);
    _mm_store_ps(memo.localX + first, lx);
    _mm_store_ps(memo.localY + first, ly);
    _mm_store_ps(memo.localZ + first, lz);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t i = first + k;
        if (i >= s.from && i < s.to && wheels[i].active)
            wheels[i].position = VECTOR3(rx[k], ry[k], rz[k]);
    }
}

void VEHICLE::SteerWheel(int32_t i, float h)
{
    WHEELSTEP step = WheelStep(h);
    SteerWheel(i, h, step);
}

// Taken into its callers whole: the common path is a few loads and stores, which the call
// around it would double. A wheel that turns unlike the last one goes out to TurnWheel.
[[gnu::always_inline]] inline void VEHICLE::SteerWheel(int32_t i, float h, WHEELSTEP& s)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    VEHICLEWHEELSTATE& w = wheels[i];
    const VECTOR2& limits = t.GetWheelTurningLimits(i);
    if (s.steered && SameBits(w.forward, s.steerFrom) && SameBits(limits.x, s.steerLimits.x) &&
        SameBits(limits.y, s.steerLimits.y)) {
        w.forward = s.steerTo;
        w.steering = s.steering;
    } else {
        TurnWheel(w, limits, s);
    }
    // 5. The wheel's own mass on its spring (worked on in registers, written once), as the step
    // worked it out at its start while the wheel has not moved since.
    QUERYAHEAD& q = ahead[i];
    const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(q.from));
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(Load3(w.position)), from);
    if (q.ready && _mm_movemask_epi8(same) == 0xffff) {
        Store3(w.velocity, _mm_load_ps(q.velocity));
        w.position = q.centre;
    } else {
        const VECTOR3 f = w.force + s.weight;
        VECTOR3 v = w.velocity;
        if (s.massive)
            v += f * s.stepPerMass;
        v = v * s.keep;
        w.velocity = v;
        w.position += v * h;
    }
    q.ready = false;
    w.force = VECTOR3();
}

// Steps 1-4 of a wheel that turns unlike the last one.
[[gnu::noinline, gnu::hot]] void VEHICLE::TurnWheel(VEHICLEWHEELSTATE& w, const VECTOR2& limits, WHEELSTEP& s)
{
    s.steered = true;
    s.steerFrom = w.forward;
    s.steerLimits = limits;
    const VECTOR3& fwd = s.forward;
    const VECTOR3& right = s.right;
    // 1-2. The wheel turns toward the desired direction in the chassis plane.
    if (s.target.LengthSquared() > 0.0f)
        TurnTowards(s.target, w.forward, s.turn, memo.wheelTurn);
    // 3. The steering angle, positive toward the right, within the wheel's limits.
    const float side = VECTOR3::Dot(w.forward, right);
    const float ahead = VECTOR3::Dot(w.forward, fwd);
    const float low = std::min(limits.x, limits.y), high = std::max(limits.x, limits.y);
    if (side == 0.0f) {
        w.steering = 0.0f;
    } else if (low == high && ahead < 1.0f) {
        // A wheel that cannot steer: an angle away from the forward, neither zero nor NaN, either
        // way, clamps to the one limit (low and high are then the same bits).
        w.steering = low;
    } else {
        // A dot of 1 or more clamps to 1, whose arc cosine is exactly +0.
        w.steering = ahead >= 1.0f ? 0.0f : float(std::acos(std::clamp(ahead, -1.0f, 1.0f)) * kRadToDeg);
        if (side < 0.0f)
            w.steering = -w.steering;
    }
    w.steering = std::clamp(w.steering, low, high);
    // 4. A turn about up toward the right is a negative angle about +y.
    w.forward = RotateVectorAroundAxis(fwd, s.up, float(-w.steering * kDegToRad));
    if (HasNaN(w.forward))
        w.forward = fwd;
    s.steerTo = w.forward;
    s.steering = w.steering;
}

void VEHICLE::PlaceWheel(const VECTOR3& up, VEHICLEWHEELSTATE& w)
{
    WHEELSTEP step;
    step.up = up;
    PlaceWheel(w, step);
}

// The rotation of a wheel placed unlike the last one.
[[gnu::noinline, gnu::hot]] void VEHICLE::TurnPlacement(const VEHICLEWHEELSTATE& w, WHEELSTEP& s)
{
    s.placed = true;
    s.placeFrom = w.forward;
    const VECTOR3 side = VECTOR3::Cross(s.up, w.forward).GetNormalized();
    const VECTOR3 wheelUp = VECTOR3::Cross(w.forward, side).GetNormalized();
    s.placeValid = !HasNaN(wheelUp) && wheelUp.LengthSquared() > 0.0f;
    if (s.placeValid)
        StoreWhole(s.placeRotation, QUATERNION::FromDirection(w.forward, wheelUp));
}

// Taken into its callers whole, as SteerWheel; a wheel placed unlike the last one goes out to
// TurnPlacement.
[[gnu::always_inline]] inline void VEHICLE::PlaceWheel(VEHICLEWHEELSTATE& w, WHEELSTEP& s)
{
    if (!s.placed || !SameBits(w.forward, s.placeFrom))
        TurnPlacement(w, s);
    if (s.placeValid)
        w.rotation = s.placeRotation;
    if (ATTACHABLERESOURCE* r = WheelAttachable(w)) {
        r->SetPosition(w.position);
        r->SetScale(w.scale);
        r->SetRotation(w.rotation);
    }
    if (w.link) {
        MATRIX4 m;
        m.FromQuaternion(w.rotation);
        m.SetRow(3, w.position.x, w.position.y, w.position.z, 1.0f);
        w.link->SetWorldTransform(m);
    }
}

void VEHICLE::PushOutChassis()
{
    PushOutChassis(GamePlay());
}

void VEHICLE::PushOutChassis(IGAMEPLAY* game)
{
    if (!game)
        return;
    contacts.clear();
    for (int32_t slot = 0; slot < kMaxResourceSlots; ++slot) {
        RESOURCE* r = GetSlotResource(slot);
        if (!r)
            break;
        auto* collider = dynamic_cast<CPRIMITIVE3RESOURCE*>(r);
        if (!collider || !collider->Master() || collider->Master()->GetPrimitiveType() != CPRIMITIVE3::kSphere)
            continue;
        game->CollideSphere(collider->position, collider->scale.x * 0.5f, contacts, false);
    }
    // Its own colliders are in the tree too; they do not push it.
    contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                  [this](const COLLISIONCONTACT& c) { return c.other == id; }),
                   contacts.end());
    if (contacts.empty())
        return;
    VECTOR3 n;
    float d = 0.0f;
    AverageContactNormal(contacts.data(), contacts.size(), n, d);
    // The normals point out of what was touched: out is along them.
    if (d > 0.0f) {
        SetPos(position + n * d);
        for (VEHICLEWHEELSTATE& w : wheels)
            w.position += n * d;
    }
}

// Wheels --------------------------------------------------------------------------------------------

// Wheel i from the template: any wheel there is released first; without its resource the slot
// stays empty. The wheel starts at rest where the template puts it on the chassis, scaled with
// the vehicle, with a physics link placed there when the template names one.
void VEHICLE::SetUpWheel(int32_t i)
{
    if (i < 0 || i >= kWheels)
        return;
    const LITESTRING& name = vehicleMaster ? vehicleMaster->GetWheelResource(i) : LITESTRING();
    auto* registry = dynamic_cast<RESOURCES*>(g_Resources);
    auto* resource =
        registry && !name.Empty() ? dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName(name.CStr())) : nullptr;
    ReleaseWheel(i);
    if (!resource)
        return;
    VEHICLEWHEELSTATE& w = wheels[i];
    w.resource = resource->id;
    resource->SetActive(true);
    w.active = true;
    w.localPosition = vehicleMaster->GetWheelPos(i);
    w.localScale = vehicleMaster->GetWheelScale(i);
    w.radius = vehicleMaster->GetWheelRadius(i);
    w.velocity = VECTOR3();
    w.force = VECTOR3();
    w.groundTimer = 0.0f;
    w.position = LocalToWorld(w.localPosition);
    w.scale = VECTOR3(scale.x * w.localScale.x, scale.y * w.localScale.y, scale.z * w.localScale.z);
    w.forward = GetForwardVector();
    w.driveDirection = w.forward;
    w.rotation = rotation;
    resource->SetPosition(w.position);
    resource->SetScale(w.scale);
    resource->SetRotation(w.rotation);
    if (!vehicleMaster->GetWheelPhysicMaster().Empty())
        if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance()) {
            w.link = physics->GetNewLink(vehicleMaster->GetWheelPhysicMaster().CStr());
            if (w.link) {
                MATRIX4 m;
                m.FromQuaternion(w.rotation);
                m.SetRow(3, w.position.x, w.position.y, w.position.z, 1.0f);
                w.link->SetWorldTransform(m);
            }
        }
}

// Frees wheel i's resource and physics link and marks the slot empty; safe on an empty slot.
void VEHICLE::ReleaseWheel(int32_t i)
{
    if (i < 0 || i >= kWheels)
        return;
    VEHICLEWHEELSTATE& w = wheels[i];
    if (ATTACHABLERESOURCE* r = Attachable(w.resource))
        r->Release();
    w.resource = SAFEID();
    w.resolved = nullptr;
    w.attachable = nullptr;
    w.active = false;
    if (w.link) {
        if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
            physics->DeleteLink(w.link);
        w.link = nullptr;
    }
}

// The chassis and every wheel lose their physics links together; the wheel models stay.
void VEHICLE::ReleasePhysics()
{
    SHOOTER::ReleasePhysics();
    if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance()) {
        if (physicLink)
            physics->DeleteLink(physicLink);
        for (VEHICLEWHEELSTATE& w : wheels)
            if (w.link)
                physics->DeleteLink(w.link);
    }
    physicLink = nullptr;
    for (VEHICLEWHEELSTATE& w : wheels)
        w.link = nullptr;
}

// Flyer model ----------------------------------------------------------------------------------------

void VEHICLE::FlyerStep(float h)
{
    const VEHICLEMASTER& t = *vehicleMaster;
    // 1. Thrust along the desired direction.
    const float accel = t.GetFlyerLinearAceleration();
    VECTOR3 v = velocity + forward * (accel * h * throttle);
    // 2. Hover within the band above the floor.
    VECTOR3 p = position;
    if (IGAMEPLAY* game = GamePlay()) {
        VECTOR3 hit;
        if (game->FindFloor(p, hit, kFloorRange)) {
            const float target = hit.y + t.GetGroundDistance();
            const float e = t.GetGroundDistanceError();
            if (p.y > target + e)
                v.y -= h * accel;
            else if (p.y < target - e)
                v.y += h * accel;
        }
    }
    // 3. Integrated, then damped.
    p += v * h;
    v = v * Clamp01(1.0f - h * t.GetFlyerDumping());
    SetPos(p);
    SetVel(v);
    // 4. Orientation.
    VECTOR3 toward;
    const int32_t mode = t.GetFlyerOrientation();
    if (mode == FLYER_TARGET) {
        ACTOR* target = GetLockedTarget();
        if (target && dynamic_cast<SHOOTER*>(target) && VECTOR3::Distance(target->GetPos(), position) > 0.0f)
            toward = (target->GetPos() - position).GetNormalized();
    }
    if (mode == FLYER_MOVEMENT_XZ)
        toward = VECTOR3(v.x, 0.0f, v.z).GetNormalized();
    else if (toward.LengthSquared() == 0.0f)
        toward = v.GetNormalized();
    VECTOR3 fwd = GetForwardVector();
    if (toward.LengthSquared() > 0.0f)
        RotateDirTowards(toward, fwd, t.GetFlyerAngularSpeed() * h);
    const VECTOR3 side = VECTOR3::Cross(kWorldUp, fwd).GetNormalized();
    const VECTOR3 up = VECTOR3::Cross(fwd, side).GetNormalized();
    if (!HasNaN(up) && up.LengthSquared() > 0.0f)
        SetAng(QUATERNION::FromDirection(fwd, up));
}

// Contacts -------------------------------------------------------------------------------------------

void VEHICLE::ResolveContacts(float dt, float maxPush)
{
    if (!vehicleMaster)
        return;
    const VEHICLEMASTER& t = *vehicleMaster;
    // 1. Recently hit victims wait out their time.
    for (RECENTHIT& r : recentHits)
        r.remaining -= dt;
    recentHits.erase(std::remove_if(recentHits.begin(), recentHits.end(),
                                    [](const RECENTHIT& r) { return r.remaining < 0.0f; }),
                     recentHits.end());
    // 2. Level geometry: out along the horizontal part of the contact, no speed into it.
    if (collisionLocks <= 0 && !levelContacts.empty()) {
        VECTOR3 m;
        float d = 0.0f;
        AverageContactNormal(levelContacts.data(), levelContacts.size(), m, d);
        VECTOR3 flat(m.x, 0.0f, m.z);
        if (flat.Length() > 0.001f) {
            const VECTOR3 n = flat.GetNormalized();
            VECTOR3 v = velocity;
            if (dt != 0.0f)
                v += n * (d / dt);
            const float into = VECTOR3::Dot(v, n);
            if (into > 0.0f)
                v -= n * into;
            SetVel(v);
        }
    }
    // 3. Too slow to push or hurt anything.
    if (velocity.Length() < t.GetChasisDamageVelRange().x)
        return;
    // 4. Destructibles.
    for (const COLLISIONCONTACT& c : destructibleContacts) {
        auto* other = scene ? dynamic_cast<DESTRUCTIBLE*>(scene->GetActorBySafeId(c.other)) : nullptr;
        if (!other)
            continue;
        VECTOR3 push = VECTOR3(c.normal.x, 0.0f, c.normal.z).GetNormalized() * -c.depth;
        push = dt != 0.0f ? push * (1.0f / dt) : VECTOR3();
        push = push * other->GetMass();
        push = dt != 0.0f ? push * (1.0f / dt) : VECTOR3();
        push.ClampLength(maxPush);
        if (other->physicLink) {
            pushCooldown = kPushCooldown;
            const DESTRUCTIBLEMASTER* otherTemplate = other->master;
            if (otherTemplate && otherTemplate->GetRelativePush())
                other->physicLink->ApplyForceAt(push, position + VECTOR3(0.0f, kRelativePushHeight, 0.0f));
            else
                other->physicLink->ApplyForce(push);
        }
        if (other->IsAlive())
            HitVictim(other, c);
    }
    destructibleContacts.clear();
    // 5. Characters: enemies are hit, other vehicles kept apart.
    std::vector<COLLISIONCONTACT> vehicles;
    for (const COLLISIONCONTACT& c : characterContacts) {
        SHOOTER* other = Resolve(c.other);
        if (!other || !other->IsAlive() || !(c.depth > 0.0f))
            continue;
        if (other->GetTeam() != GetTeam())
            HitVictim(other, c);
        if (dynamic_cast<VEHICLE*>(other))
            vehicles.push_back(c);
    }
    // 6. Other vehicles push this one back along their average contact normal.
    if (!vehicles.empty()) {
        VECTOR3 n;
        float d = 0.0f;
        AverageContactNormal(vehicles.data(), vehicles.size(), n, d);
        FlattenContactResult(n, d);
        if (d > 0.0f) {
            VECTOR3 v = velocity;
            const float into = VECTOR3::Dot(v, n);
            if (into > 0.0f)
                v -= n * into;
            if (dt != 0.0f)
                v += n * (d / dt);
            SetVel(v);
        }
    }
}

// A run-over victim is hit once, then spared for the template's re-damage time so one contact
// does not hit it every step. The hit counts as the driver's and carries the template's damage.
void VEHICLE::HitVictim(DESTRUCTIBLE* victim, const COLLISIONCONTACT& contact)
{
    if (!victim || !vehicleMaster)
        return;
    for (const RECENTHIT& r : recentHits)
        if (r.victim == victim->id)
            return;
    const SAFEID victimId = victim->id;
    HITINFO hit;
    SHOOTER* driver = GetPilot();
    hit.attackerSlot = driver ? driver->playerSlot : -1;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("DAMAGE") : nullptr;
    const LITESTRING& name = vehicleMaster->GetDamageTemplate();
    if (auto* damage = manager && !name.Empty() ? dynamic_cast<DAMAGEMASTER*>(manager->FindMaster(name.CStr()))
                                                : nullptr) {
        const DAMAGEFACTORS f = damage->Factors();
        for (int32_t k = 0; k < kDamageTypes; ++k)
            hit.damages[k] = f.factor[k];
    }
    hit.point = contact.point;
    hit.direction = velocity;
    hit.normal = contact.normal;
    hit.power = 1.0f;
    hit.push = vehicleMaster->GetPhysicForce();
    victim->Hit(hit);
    recentHits.push_back(RECENTHIT{vehicleMaster->GetTimeForReDamage(), victimId});
}

} // namespace vossik
