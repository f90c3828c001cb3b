// One launched copy and the state its emitter keeps to move it and to blend its size, opacity and
// colour over its life.
#include "fx/emitters/EmittedResource.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/base/ColorPack.h"
#include "core/base/ErrorLog.h"
#include "fx/emitters/EmitterMaster.h"
#include "fx/emitters/EmitterResource.h"
#include "math/FloatRange.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"
#include "platform/Random.h"
#include "render/meshes/DecalResource.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <xmmintrin.h>

namespace vossik {

namespace {

EMITTERMASTER& PassTemplate(EMITTERRESOURCE& emitter)
{
    EMITTERMASTER* t = emitter.Template();
    VSK_ASSERT(t, "a pass over the items of an emitter without template");
    return *t;
}

float Draw(const VECTOR2& range) { return FLOATRANGE{range.x, range.y}.GetRandom(); }

float Unit() { return float(Random15()) / 32767.0f; }

// A whole number per channel between the two colours, both ends included; one draw each.
RGB DrawColor(RGB a, RGB b)
{
    auto channel = [](uint8_t x, uint8_t y) {
        const int lo = x < y ? x : y;
        const int hi = x < y ? y : x;
        return uint8_t(lo + int(int64_t(Random15()) * (hi - lo + 1) / 32768));
    };
    const uint8_t r = channel(a.r, b.r);
    const uint8_t g = channel(a.g, b.g);
    const uint8_t bl = channel(a.b, b.b);
    return RGB(r, g, bl);
}

VECTOR3 Mul(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

ATTACHABLERESOURCE* ResolveCopy(const SAFEID& id)
{
    // Only attachable copies are ever stored; a stale id no longer resolves.
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.type == SAFEID_RESOURCE ? static_cast<ATTACHABLERESOURCE*>(registry->GetCopyById(id)) : nullptr;
}

// A blend from a to b by f.
float Mix(float a, float b, float f) { return a * (1.0f - f) + b * f; }

RGB MixColor(RGB a, RGB b, float f) { return AddRgbSaturated(ScaleRgbSaturated(b, f), ScaleRgbSaturated(a, 1.0f - f)); }

// Age over span; an empty span counts as reached.
float Fraction(float age, float span) { return span > 0.0f ? age / span : 1.0f; }

// QUATERNION::Multiply(pass.spinTurn, s), inline, as it runs for every spinning item: the same
// value for every s without a NaN. The four terms go lane by lane and are added in the scalar
// product's order: x is s.w f.x + f.w s.x + s.y f.z - s.z f.y, and w is
// s.w f.w - s.x f.x - s.y f.y - s.z f.z with its middle terms added negated, which rounds alike
// (a NaN stays a NaN, though its sign or payload may differ).
QUATERNION Turned(const EMITTEDPASS& pass, const QUATERNION& s)
{
    static_assert(sizeof(QUATERNION) == 4 * sizeof(float), "x, y, z and w are loaded as one vector");
    if (pass.spinTurn.w == 1.0f)
        return s;
    if (s.w == 1.0f)
        return pass.spinTurn;
    const __m128 q = _mm_loadu_ps(&s.x);
    const __m128 a = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3)), _mm_load_ps(pass.turnTerms[0]));
    const __m128 b = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 2, 1, 0)), _mm_load_ps(pass.turnTerms[1]));
    const __m128 c = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 2, 1)), _mm_load_ps(pass.turnTerms[2]));
    const __m128 d = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 1, 0, 2)), _mm_load_ps(pass.turnTerms[3]));
    QUATERNION r;
    _mm_storeu_ps(&r.x, _mm_sub_ps(_mm_add_ps(_mm_add_ps(a, b), c), d));
    return r;
}

} // namespace

EMITTEDRESOURCE::~EMITTEDRESOURCE()
{
    if (resourceId.IsSet())
        if (ATTACHABLERESOURCE* r = ResolveCopy(resourceId))
            r->DetachAndRelease();
    resourceId = SAFEID();
}

// Steps:
//   1. the copy to emit: of the template's resource, by copy or by master;
//   2. what it follows: a named actor, the emitter's actor (and its tag), or nothing;
//   3. the launch point: a picture point of the emitter's shape, or a random point of its box;
//   4. placement in the world or as an offset from what it follows;
//   5. the birth, middle and death values drawn from the template's ranges;
//   6. the launch velocity and the emitter offset along it;
//   7. the birth rotation, the path values, then the copy's first step and its colour.
void EMITTEDRESOURCE::Birth(EMITTERRESOURCE& e)
{
    owner = &e;
    EMITTERMASTER* t = e.Template();
    RESOURCES* registry = RESOURCES::Instance();
    if (!t || !registry)
        return;
    if (!t->GetResourceId().IsSet()) {
        const LITESTRING name(t->GetResource());
        t->SetResource(name);
    }
    // 1. The copy.
    const SAFEID source = t->GetResourceId();
    RESOURCE* got = nullptr;
    if (source.type == SAFEID_RESOURCE) {
        got = registry->GetCopyById(source);
    } else if (source.type == SAFEID_RESOURCEMASTER) {
        if (RESOURCEMASTER* m = registry->GetMasterById(source))
            got = m->AcquireCopy();
    }
    auto* r = dynamic_cast<ATTACHABLERESOURCE*>(got);
    if (!r) {
        // A copy that cannot be placed goes straight back.
        if (got && source.type == SAFEID_RESOURCEMASTER)
            got->Release();
        ERRORLOG::LogError("Trying to emit an invalid resource, master: '%s'", t->ShortName());
        return;
    }
    r->SetSpecific(t->GetResourcesSpecific());

    // 2. What it follows.
    SCENE* scene = Scene();
    ACTOR* named = nullptr;
    attached = false;
    if (t->GetEmitAttachedResources()) {
        if (!t->GetEmitAttachedActor().Empty()) {
            named = scene ? scene->FindActor(t->GetEmitAttachedActor().CStr()) : nullptr;
            if (named) {
                r->AttachToActor(named->id);
                actorId = named->id;
                attached = true;
            }
        } else if (e.ownerActor.IsSet()) {
            r->AttachToActor(e.ownerActor);
            if (e.AttachedToTag() && e.tagOwner.type == SAFEID_RESOURCE)
                if (RESOURCE* tagOwner = registry->GetCopyById(e.tagOwner))
                    r->AttachToTag(e.TagName(), tagOwner);
            attached = true;
        }
    }
    resourceId = r->id;

    // 3. Launch point.
    const VECTOR3 ep = e.GetPosition();
    const QUATERNION er = e.GetRotation();
    const VECTOR3 es = e.GetScale();
    const VECTOR3& size = t->GetEmitterSize();
    const int32_t direction = t->GetEmitDirection();
    bool knownDirection = direction == EMITTERMASTER::DIRECTION_FW || direction == EMITTERMASTER::DIRECTION_UP;
    int32_t point = -1;
    VECTOR3 p;
    if (t->HasPicture())
        point = e.PickPicturePoint();
    if (point >= 0) {
        e.FlipPoint(point);
        const EMITTERPICTUREPOINT& pt = t->Points()[point];
        if (direction == EMITTERMASTER::DIRECTION_FW)
            p = VECTOR3(-(pt.u - 0.5f) * size.x, -(pt.v - 0.5f) * size.y, 0.0f);
        else if (direction == EMITTERMASTER::DIRECTION_UP)
            p = VECTOR3((pt.u - 0.5f) * size.x, 0.0f, -(pt.v - 0.5f) * size.z);
    } else {
        for (int i = 0; i < 3; ++i) {
            const float lo = -size[i] * 0.5f;
            const float hi = size[i] * 0.5f;
            p[i] = hi > lo ? lo + Unit() * (hi - lo) : lo;
        }
    }
    if (!knownDirection) {
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", __LINE__, "Emitter");
        p = VECTOR3();
    }

    // 4. Placement.
    if (!attached) {
        p = RotatePoint(Mul(p, es), er) + ep;
        r->SetPosition(p);
        r->SetZSort(e.zSort);
    } else if (named) {
        p = RotatePoint(Mul(p, es), er) + ep;
        offsetPosition = named->WorldToLocal(p);
        r->SetOffsetPosition(offsetPosition);
        r->offsetZSort = e.offsetZSort;
    } else {
        p = Mul(p, e.offsetScale);
        offsetPosition = RotatePoint(p, e.offsetRotation);
        r->SetOffsetPosition(offsetPosition + e.offsetPosition);
        r->offsetZSort = e.offsetZSort;
    }

    // 5. Life values.
    birthSize = Draw(t->GetBirthSize());
    birthAlpha = Draw(t->GetBirthAlpha());
    birthColor = DrawColor(t->GetBirthColor1(), t->GetBirthColor2());
    birthBlink = Draw(t->GetBirthBlink());
    deathSize = Draw(t->GetDeathSize());
    deathAlpha = Draw(t->GetDeathAlpha());
    deathColor = DrawColor(t->GetDeathColor1(), t->GetDeathColor2());
    deathBlink = Draw(t->GetDeathBlink());
    life = Draw(t->GetLife());

    if (attached) {
        r->SetOffsetScale(e.offsetScale * birthSize);
        r->offsetOpacity = e.offsetOpacity * birthAlpha;
    } else {
        r->SetScale(es * birthSize);
        r->SetOpacity(e.opacity * birthAlpha);
    }
    if (t->GetUseMidlife()) {
        midSize = Draw(t->GetMidSize());
        midAlpha = Draw(t->GetMidAlpha());
        midLife = Draw(t->GetMidLife());
        midDuration = Draw(t->GetMidDuration());
        midBlink = Draw(t->GetMidBlink());
        midColor = DrawColor(t->GetMidColor1(), t->GetMidColor2());
    }

    // 6. Velocity: towards the picture point, or a random tilt about the launch axis.
    age = 0.0f;
    acceleration = Draw(t->GetAccelRange());
    distanceFactor = 1.0f;
    QUATERNION launch;
    const float speed = Draw(t->GetSpeedRange());
    // Without a known direction the item starts at rest.
    if (!knownDirection) {
        velocity = VECTOR3();
    // From a picture point: away from the origin towards the point, so farther points fly faster.
    } else if (point >= 0) {
        const VECTOR3 origin = named ? named->GetPos() : attached ? e.offsetPosition : ep;
        const VECTOR3 d = p - origin;
        velocity = d * speed;
        distanceFactor = d.Length();
    // Forward emitters tilt the launch from the forward axis and roll it at random; upward ones tilt
    // from the up axis and turn it at random.
    } else if (direction == EMITTERMASTER::DIRECTION_FW) {
        const float tilt = Draw(t->GetAngRange());
        const float roll = Unit() * 360.0f - 180.0f;
        launch = QUATERNION::FromAngles(0.0f, tilt, roll);
        velocity = RotatePoint(VECTOR3(0.0f, 0.0f, speed), launch);
    } else {
        const float tilt = Draw(t->GetAngRange());
        const float yaw = Unit() * 360.0f - 180.0f;
        launch = QUATERNION::FromAngles(yaw, 0.0f, tilt);
        velocity = RotatePoint(VECTOR3(0.0f, speed, 0.0f), launch);
    }

    // The emitter offset moves the birth place along the launch direction, turned with the emitter.
    if (t->GetEmiterOffset() != 0.0f) {
        VECTOR3 o = RotatePoint(VECTOR3(0.0f, t->GetEmiterOffset() * es.y, 0.0f), launch);
        o = RotatePoint(o, attached ? e.offsetRotation : er);
        if (attached)
            r->SetOffsetPosition(r->offsetPosition + o);
        else
            r->SetPosition(r->GetPosition() + o);
    }

    // The velocity turns with the emitter, or with the followed object when attached.
    velocity = RotatePoint(velocity, !attached ? er : named ? named->GetRotation() : e.offsetRotation);

    // 7. Rotation, path values, the first step.
    if (t->GetRotateToMove()) {
        if (attached)
            r->SetOffsetRotation(QUATERNION(r->offsetRotation));
        else
            r->SetRotation(QUATERNION(r->GetRotation()));
    // Otherwise a random birth angle after the emitter's rotation (and the actor's, when asked).
    } else {
        const float roll = Draw(t->GetBirthRoll());
        const float pitch = Draw(t->GetBirthPitch());
        const float yaw = Draw(t->GetBirthYaw());
        QUATERNION turn = QUATERNION::Multiply(QUATERNION::FromAngles(yaw, pitch, roll), er);
        if (t->GetBirthAngsRelToActor())
            if (IACTOR* actor = e.GetOwnerActor())
                turn = QUATERNION::Multiply(turn, actor->GetRotation());
        if (attached)
            r->SetOffsetRotation(turn);
        else
            r->SetRotation(turn);
    }

    // Path values drawn once per item.
    midReached = false;
    pathRadius = Draw(t->GetPathRelativeRadius());
    pathPhase = Unit() * 360.0f;
    pathOffset = Draw(t->GetPathOffset());

    r->ATTACHABLERESOURCE::Step();
    if (!r->Active())
        r->SetActive(true);
    // A decal takes the picture colour, the birth colour of a colour change, or the emitter's colour.
    if (auto* decal = dynamic_cast<DECALRESOURCE*>(r)) {
        if (point >= 0 && t->GetUsePictureColor())
            decal->SetColor(t->Points()[point].color);
        else if (t->GetChangeColorInTime())
            decal->SetColor(birthColor);
        else
            decal->SetColor(e.color);
    }
    if (t->GetEmittedBehavior() == EMITTERMASTER::BEHAVIOR_PATHFLOW)
        Step(0.0f);
}

EMITTEDPASS::EMITTEDPASS(EMITTERRESOURCE& e, float step)
    : emitter(e), master(PassTemplate(e)), registry(RESOURCES::Instance()), dt(step)
{
    // Values every item of one emitter step shares.
    const EMITTERMASTER& t = master;
    retimedDt = dt * t.GetPathRetimeFactor();
    behavior = t.GetEmittedBehavior();
    freeMotion = behavior >= EMITTERMASTER::BEHAVIOR_FORCE && behavior <= EMITTERMASTER::BEHAVIOR_WAVE &&
                 behavior != EMITTERMASTER::BEHAVIOR_PATHFLOW;
    decalColor = t.GetChangeColorInTime() && !(t.HasPicture() && t.GetUsePictureColor());
    plain = behavior == EMITTERMASTER::BEHAVIOR_FORCE && !t.GetSceneBounce() && !t.GetUseMidlife() && !decalColor &&
            !t.GetRotateToMove();
    scale = e.GetScale();
    opacity = e.opacity;
    forceStep = t.GetForce() * dt;
    const VECTOR3& rates = t.GetAngSpd();
    spin = rates.x != 0.0f || rates.y != 0.0f || rates.z != 0.0f;
    // The spin turn for this step, and its terms laid out for Turned.
    if (spin) {
        const float seconds = freeMotion ? dt : retimedDt;
        spinTurn = QUATERNION::FromAngles(seconds * rates.x, seconds * rates.y, seconds * rates.z);
        const QUATERNION& f = spinTurn;
        const float terms[4][4] = {{f.x, f.y, f.z, f.w},
                                   {f.w, f.w, f.w, -f.x},
                                   {f.z, f.x, f.y, -f.y},
                                   {f.y, f.z, f.x, f.z}};
        std::memcpy(turnTerms, terms, sizeof terms);
    }
}

SCENE* EMITTEDPASS::Scene() const
{
    if (!m_sceneRead) {
        m_scene = vossik::Scene();
        m_sceneRead = true;
    }
    return m_scene;
}

// kPlain: the pass is plain and the item unattached, so every branch on a mode it does not use
// is left out of this copy of the step. Each copy is made once, inside its only caller.
// Steps:
//   1. the copy (gone: the item dies) and the actor it follows;
//   2. an external force on the velocity: drag by an actor, a magnetic pull, or a wave;
//   3. motion: along the template's path, or free by the velocity, bounced on the ground;
//   4. the speed ramp while the acceleration time lasts;
//   5. the life curve (birth to death, or through the middle of life) for size, alpha, blink
//      and a decal's colour, shaped for path flow;
//   6. the copy's scale, opacity and rotation, then the age.
template <bool kPlain>
[[gnu::always_inline]] inline void EMITTEDRESOURCE::StepAs(const EMITTEDPASS& pass)
{
    // 1. The copy and what it follows.
    EMITTERRESOURCE& e = pass.emitter;
    EMITTERMASTER& t = pass.master;
    const float dt = pass.dt;
    ATTACHABLERESOURCE* r = resourceId.type == SAFEID_RESOURCE && pass.registry
                                ? static_cast<ATTACHABLERESOURCE*>(pass.registry->GetCopyById(resourceId))
                                : nullptr;
    if (!r) {
        age = life + 1.0f;
        return;
    }
    SCENE* scene = nullptr;
    ACTOR* named = nullptr;
    if (!kPlain && actorId.IsSet() && (scene = pass.Scene()))
        named = scene->GetActor(actorId);
    r->lightMask = lightMask;
    const int32_t behavior = kPlain ? int32_t(EMITTERMASTER::BEHAVIOR_FORCE) : pass.behavior;
    const bool isAttached = !kPlain && attached;
    const VECTOR3& es = pass.scale;

    // 2. External force.
    if (behavior == EMITTERMASTER::BEHAVIOR_DRAGFORCE || behavior == EMITTERMASTER::BEHAVIOR_MAGNETICFIELD ||
        behavior == EMITTERMASTER::BEHAVIOR_WAVE) {
        VECTOR3 f;
        float d = 0.0f;
        if (!scene)
            scene = pass.Scene();
        if (behavior == EMITTERMASTER::BEHAVIOR_WAVE) {
            const float time = KernelClock().gameTime;
            f = VECTOR3(0.0f, std::sin(time + r->GetPosition().x), 0.0f);
        } else {
            ACTOR* a = scene ? scene->FindActor(t.GetExtForceActorName().CStr()) : nullptr;
            if (a && behavior == EMITTERMASTER::BEHAVIOR_DRAGFORCE) {
                const float h = KernelClock().gameStep;
                const VECTOR3 va = VECTOR3::DivideSafe(a->GetPos() - a->previousPos, h);
                const VECTOR3 m = va.GetNormalized();
                if (t.GetAccelerationAir() != 0.0f)
                    velocity += velocity * (t.GetAccelerationAir() * h);
                const VECTOR3 v = r->GetPosition() - a->GetPos();
                d = v.Length();
                const VECTOR3 n = VECTOR3::Dot(v, m) >= 0.0f ? v.GetNormalized() : (-v).GetNormalized();
                f = (n + m) * 0.5f * va.Length();
            } else if (a) {
                f = a->GetPos() - r->GetPosition();
                d = f.Length();
            }
        }
        if (isAttached && scene) {
            // A direction: turned and scaled into the frame of the emitter's actor, not moved.
            if (ACTOR* frame = scene->GetActor(e.ownerActor)) {
                const QUATERNION& q = frame->GetRotation();
                const VECTOR3 local = RotatePoint(f, QUATERNION(-q.x, -q.y, -q.z, q.w));
                const VECTOR3& s = frame->GetScale();
                f = VECTOR3(s.x != 0.0f ? local.x / s.x : 0.0f, s.y != 0.0f ? local.y / s.y : 0.0f,
                            s.z != 0.0f ? local.z / s.z : 0.0f);
            }
        }
        const float far = t.GetExtDistanceMax();
        const float near = t.GetExtDistanceMin();
        const float span = far - near;
        if (behavior == EMITTERMASTER::BEHAVIOR_DRAGFORCE) {
            // Equal distances leave no fall-off band: no force there rather than 0 / 0.
            if (d > far)
                f = VECTOR3();
            else if (d < near)
                f = f * t.GetExtForce();
            else
                f = span != 0.0f ? f * (t.GetExtForce() * (far - d) / span) : VECTOR3();
            velocity += f * dt;
            const float limit = f.Length();
            if (velocity.Length() > limit)
                velocity = velocity.GetNormalized() * limit;
        } else if (behavior == EMITTERMASTER::BEHAVIOR_MAGNETICFIELD) {
            const VECTOR3 n = f.GetNormalized();
            if (d > far)
                f = VECTOR3();
            else if (d < near)
                f = n * t.GetExtForce();
            else
                f = span != 0.0f ? n * (t.GetExtForce() * (far - d) / span) : VECTOR3();
            velocity += f * dt;
        } else {
            velocity += f * (t.GetExtForce() * dt);
        }
    }

    // 3. Motion.
    float width = 1.0f;
    // Path flow: the item circles the path point at its radius and phase, the circle at right angles
    // to the path's tangent.
    if (behavior == EMITTERMASTER::BEHAVIOR_PATHFLOW) {
        PATHMASTER* path = t.FindPath();
        if (!path)
            return;
        VECTOR3 pp, tangent, up;
        float roll = 0.0f;
        path->Evaluate(Fraction(age, life) + pathOffset, &pp, &tangent, &up, &roll, &width);
        up.Normalize();
        tangent.Normalize();
        up -= tangent * VECTOR3::Dot(up, tangent);
        up.Normalize();
        const float theta = (pathPhase + roll) * 2.0f * std::numbers::pi_v<float> / 360.0f;
        const VECTOR3 q = pp + RotateVectorAroundAxis(up, tangent, theta) * (pathRadius * width);
        if (isAttached)
            r->SetOffsetPosition(q);
        else
            r->SetPosition(q);
    }
    // Free motion moves the item by its velocity (bouncing on the ground when asked), then spins it and
    // adds the force.
    if (behavior >= EMITTERMASTER::BEHAVIOR_FORCE && behavior <= EMITTERMASTER::BEHAVIOR_WAVE) {
        const bool freeMotion = kPlain || pass.freeMotion;
        if (freeMotion) {
            if (!isAttached) {
                VECTOR3 p = r->GetPosition() + Mul(velocity * dt, es);
                if (!kPlain && t.GetSceneBounce()) {
                    if (!scene)
                        scene = pass.Scene();
                    if (scene)
                        scene->BounceOnGround(&p, &velocity, t.GetSceneBounceFactor(), 1, int32_t(sizeof(VECTOR3)));
                }
                r->SetPosition(p);
            } else {
                offsetPosition += Mul(velocity * dt, e.offsetScale);
                r->SetOffsetPosition(e.offsetPosition + offsetPosition);
            }
        }
        if (pass.spin) {
            if (isAttached)
                r->SetOffsetRotation(Turned(pass, r->offsetRotation));
            else
                r->SetRotation(Turned(pass, r->GetRotation()));
        }
        if (freeMotion)
            velocity += pass.forceStep;
    }

    // 4. Speed ramp.
    // During the acceleration time the speed grows with the acceleration (scaled by the distance
    // factor); a speed that reaches zero stops the ramp.
    if (acceleration != 0.0f && t.GetAccelTime() > 0.0f && !(t.GetAccelTime() < age)) {
        float s = velocity.Length() + distanceFactor * acceleration * dt;
        if (s <= 0.0f) {
            s = 0.0f;
            acceleration = 0.0f;
        }
        velocity = velocity.GetNormalized() * s;
    }

    // 5. Life curve; the colour only matters to decals that change it.
    float size, alpha, blink;
    const RGB* from = &birthColor;
    const RGB* to = &deathColor;
    float colorMix;
    // With a mid-life: birth towards mid over the mid-life, then a hold for the mid duration, then mid
    // towards death over the rest.
    if (!kPlain && t.GetUseMidlife()) {
        if (age < midLife) {
            colorMix = Fraction(age, midLife);
            size = Mix(birthSize, midSize, colorMix);
            alpha = Mix(birthAlpha, midAlpha, colorMix);
            blink = Mix(birthBlink, midBlink, colorMix);
            to = &midColor;
        } else if (midReached && midDuration <= 0.0f) {
            colorMix = Fraction(age - midLife, life - midLife);
            size = Mix(midSize, deathSize, colorMix);
            alpha = Mix(midAlpha, deathAlpha, colorMix);
            blink = Mix(midBlink, deathBlink, colorMix);
            from = &midColor;
        } else {
            midReached = true;
            midDuration -= pass.retimedDt;
            midLife = age;
            size = midSize;
            alpha = midAlpha;
            blink = midBlink;
            from = to = &midColor;
            colorMix = 0.0f;
        }
    } else {
        colorMix = Fraction(age, life);
        size = Mix(birthSize, deathSize, colorMix);
        alpha = Mix(birthAlpha, deathAlpha, colorMix);
        blink = Mix(birthBlink, deathBlink, colorMix);
    }
    if (!kPlain && pass.decalColor)
        if (auto* decal = dynamic_cast<DECALRESOURCE*>(r))
            decal->SetColor(from == to ? *from : MixColor(*from, *to, colorMix));

    // Along a path the size follows the path width and the opacity fades in and out over the given
    // share of the life.
    if (behavior == EMITTERMASTER::BEHAVIOR_PATHFLOW) {
        size *= t.GetPathScaleFactor();
        if (t.GetPathAdjustSize())
            size *= width;
        if (t.GetPathOpacity()) {
            const float g = Fraction(age, life);
            const VECTOR3& range = t.GetPathOpacityRange();
            if (g < range.x)
                alpha = 0.0f;
            else if (g < range.y)
                alpha *= (g - range.x) / (range.y - range.x);
            else if (g >= range.z && g < 1.0f)
                alpha *= (1.0f - g) / (1.0f - range.z);
        }
    }

    // Blinking lowers the opacity by a random share each step.
    if (blink != 0.0f) {
        const float drawn = blink > 0.0f ? Unit() * blink : 0.0f;
        float m = 1.0f - drawn;
        m = m < 0.001f ? 0.001f : m > 1.0f ? 1.0f : m;
        alpha *= m;
    }

    // 6. What the copy shows, then the age.
    if (!isAttached) {
        r->SetScale(es * size);
        r->SetOpacity(pass.opacity * alpha);
    } else if (named) {
        r->SetOffsetScale(named->GetScale() * size);
        r->offsetOpacity = alpha;
    } else {
        r->SetOffsetScale(e.offsetScale * size);
        r->offsetOpacity = e.offsetOpacity * alpha;
    }

    if (!kPlain && t.GetRotateToMove() && !velocity.IsZero()) {
        if (isAttached)
            r->SetOffsetRotation(QUATERNION(r->offsetRotation));
        else
            r->SetRotation(QUATERNION(r->GetRotation()));
    }

    // Path flow ages by the retimed step.
    age += behavior == EMITTERMASTER::BEHAVIOR_PATHFLOW ? pass.retimedDt : dt;
}

void EMITTEDRESOURCE::Step(float dt) { Step(EMITTEDPASS(*owner, dt)); }

void EMITTEDRESOURCE::Step(const EMITTEDPASS& pass) { StepAs<false>(pass); }

// Steps every item (plain items through the lean copy of the step) and gives back those past their life.
void EMITTEDRESOURCE::StepAll(EMITTEDRESOURCE* first, const EMITTEDPASS& pass)
{
    for (EMITTEDRESOURCE* item = first; item;) {
        EMITTEDRESOURCE* following = item->next;
        if (pass.plain && !item->attached)
            item->StepAs<true>(pass);
        else
            item->Step(pass);
        if (item->age > item->life)
            pass.emitter.ReleaseItem(item);
        item = following;
    }
    VSK_ASSERT(pass.emitter.Template() == &pass.master, "an emitter's template changed during a pass");
}

} // namespace vossik
