// The beam: its template and effects, the asynchronous shape query handed to the collision
// worker, the main curve and the wrap around a snared spirit, and the lightning that follows it.
#include "game/weapons/FusionBeam.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "game/common/SceneActor.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/FusionBeamTask.h"
#include "game/weapons/WeaponOwner.h"
#include "math/Matrix4.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace vossik {

#define VSK_FBEM(Name, Code, ...) VSK_ATT(FUSIONBEAMMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO FUSIONBEAMMASTER::s_attributes[] = {
    // Two layers of lateral noise that make the beam writhe.
    VSK_FBEM(NoisePeriod, ATT_FLOAT, 2),
    VSK_FBEM(NoiseAttackDist, ATT_FLOAT, 2),
    VSK_FBEM(NoiseLateralFrequency, ATT_FLOAT, 2),
    VSK_FBEM(NoiseLateralBoundsMin, ATT_V3, 2),
    VSK_FBEM(NoiseLateralBoundsMax, ATT_V3, 2),
    // The lightning and the effects at its origin; the projectiles at its impact and on a snared spirit.
    VSK_FBEM(SecondaryBeam, ATT_STRING),
    VSK_FBEM(OriginFX, ATT_STRING),
    VSK_FBEM(StartupFX, ATT_STRING),
    VSK_FBEM(SelectFX, ATT_STRING),
    VSK_FBEM(IdleFX, ATT_STRING),
    VSK_FBEM(ImpactAmmo, ATT_STRING),
    VSK_FBEM(SnareAmmo, ATT_STRING),
    // Reach, shape, and how the end follows the aim or locks onto an enemy.
    VSK_FBEM(CollisionMask, ATT_INT),
    VSK_FBEM(MaxRange, ATT_FLOAT),
    VSK_FBEM(CornerFactor, ATT_FLOAT),
    VSK_FBEM(EndFollowRate, ATT_FLOAT),
    VSK_FBEM(SoftLockAngRange, ATT_FLOAT),
    VSK_FBEM(SoftLockHeightRange, ATT_V2),
    VSK_FBEM(SoftLockRate, ATT_FLOAT),
    VSK_FBEM(SoftLockDistanceWeight, ATT_FLOAT),
    VSK_FBEM(AttachBone, ATT_STRING),
    VSK_FBEM(AttachOffset, ATT_V3),
    VSK_FBEM(AttachAng, ATT_ANG),
    // The snare: how the lock cone scales while holding, the wrap's points and their revolution;
    // the AI's firing rhythm.
    VSK_FBEM(SnareSoftLockFactor, ATT_FLOAT),
    VSK_FBEM(SnarePoints, ATT_INT),
    VSK_FBEM(SnareRevolveRate, ATT_FLOAT),
    VSK_FBEM(FiringDelayRange, ATT_V2),
    VSK_FBEM(FiringDurationRange, ATT_V2),
    ATTINFO{},
};
#undef VSK_FBEM
CMDINFO FUSIONBEAMMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS FUSIONBEAMMASTER::s_runner{"FUSIONBEAMMASTER", "Fusion Beam", &runner::CURVEMASTER,
                                       FUSIONBEAMMASTER::s_commands, FUSIONBEAMMASTER::s_attributes};

namespace {

// Seconds a candidate must stay the best in the cone before the beam locks onto it.
constexpr float kLockSeconds = 1.0f;
// The most wrap points a beam lays round one snared spirit.
constexpr int32_t kMaxSnarePoints = 10;
// A fade-out distance no beam reaches: the noise never fades.
constexpr float kNoFadeOut = 1.0e30f;

float Radians(float degrees) { return float(double(degrees) * kDegToRad); }

SAFEID MasterId(RESOURCEMASTER* master) { return master ? master->id : SAFEID(); }

// A template by handle, or null once it is gone.
RESOURCEMASTER* MasterOf(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? registry->GetMasterById(id) : nullptr;
}

// A template by its full name, kind prefix included (as "FXFX:name").
RESOURCEMASTER* FindFullName(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && name && *name ? registry->FindMasterByName(name) : nullptr;
}

ACTOR* ResolveActorId(const SAFEID& id)
{
    return SceneActor(id);
}

IWEAPONOWNER* ResolveShooter(const SAFEID& id) { return dynamic_cast<IWEAPONOWNER*>(ResolveActorId(id)); }

ATTACHABLERESOURCE* ResolveCopy(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? dynamic_cast<ATTACHABLERESOURCE*>(registry->GetCopyById(id)) : nullptr;
}

// The copy in an actor's resource slot (slot 0 its model, slot 1 its body), or null.
ATTACHABLERESOURCE* SlotCopy(const ACTOR& actor, int slot) { return ResolveCopy(actor.GetResourceSlot(slot)); }

// Where the beam reaches a character: its body, else its template's eye point.
VECTOR3 AimPointOf(const IWEAPONOWNER& target)
{
    const ACTOR& actor = target.OwnerActor();
    if (ATTACHABLERESOURCE* body = SlotCopy(actor, 1))
        return body->position;
    return actor.LocalToWorld(target.OwnerEyePosition());
}

AMMOMASTER* FindAmmoTemplate(const LITESTRING& name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* ammo = registry ? registry->FindManager("AMMO") : nullptr;
    return ammo && !name.Empty() ? dynamic_cast<AMMOMASTER*>(ammo->FindMaster(name.CStr())) : nullptr;
}

// A capture that has opened on the character counts as a hold the beam may lock.
bool TrapOpenOn(IWEAPONOWNER& shooter)
{
    return shooter.IsBeingCaptured();
}

// The small matrix helpers the snare wrap uses, written as values.
MATRIX4 Inverse(const MATRIX4& m)
{
    MATRIX4 out;
    MATRIX4::GetInverse(m, out);
    return out;
}

VECTOR3 Carry(const VECTOR3& p, const MATRIX4& m)
{
    VECTOR3 out;
    MATRIX4::TransformPoint(out, p, m);
    return out;
}

} // namespace

// ---- template ------------------------------------------------------------------------------------

FUSIONBEAMMASTER::FUSIONBEAMMASTER(const char* shortName, RESOURCEMANAGER* manager)
    : FUSIONRIBBONMASTER(shortName, manager)
{
}

FUSIONBEAMMASTER::~FUSIONBEAMMASTER()
{
    // The copies go while this part still exists.
    StopBgLoading();
    DestroyCopies(true);
}

bool FUSIONBEAMMASTER::CopyFrom(CMDBASE* other)
{
    if (!CURVEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<FUSIONBEAMMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    SetSecondaryBeam(source->m_secondaryBeam);
    SetOriginFX(source->m_originFx);
    SetStartupFX(source->m_startupFx);
    SetSelectFX(source->m_selectFx);
    SetIdleFX(source->m_idleFx);
    SetImpactAmmo(source->m_impactAmmo);
    SetSnareAmmo(source->m_snareAmmo);
    SetCollisionMask(source->m_collisionMask);
    SetMaxRange(source->m_maxRange);
    SetCornerFactor(source->m_cornerFactor);
    SetEndFollowRate(source->m_endFollowRate);
    SetSoftLockAngRange(source->m_softLockAngRange);
    SetSoftLockHeightRange(source->m_softLockHeightRange);
    SetSoftLockRate(source->m_softLockRate);
    SetSoftLockDistanceWeight(source->m_softLockDistanceWeight);
    SetSnareSoftLockFactor(source->m_snareSoftLockFactor);
    SetFiringDelayRange(source->m_firingDelayRange);
    SetFiringDurationRange(source->m_firingDurationRange);
    CopyRibbonKeys(*source);
    return true;
}

RESOURCE* FUSIONBEAMMASTER::CreateNewCopy()
{
    return new FUSIONBEAMRESOURCE(this);
}

void FUSIONBEAMMASTER::SetSecondaryBeam(const LITESTRING& name)
{
    m_secondaryBeam.Assign(name.CStr());
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* tesla = registry ? registry->FindManager("TESLA") : nullptr;
    m_secondaryMaster = tesla && !name.Empty() ? MasterId(tesla->FindMaster(name.CStr())) : SAFEID();
}

void FUSIONBEAMMASTER::SetOriginFX(const LITESTRING& name)
{
    m_originFx.Assign(name.CStr());
    m_originMaster = MasterId(FindFullName(name.CStr()));
}

void FUSIONBEAMMASTER::SetStartupFX(const LITESTRING& name)
{
    m_startupFx.Assign(name.CStr());
    m_startupMaster = MasterId(FindFullName(name.CStr()));
}

void FUSIONBEAMMASTER::SetSelectFX(const LITESTRING& name)
{
    m_selectFx.Assign(name.CStr());
    char full[512];
    std::snprintf(full, sizeof full, "FXFX:%s", name.CStr() ? name.CStr() : "");
    m_selectMaster = name.Empty() ? SAFEID() : MasterId(FindFullName(full));
}

void FUSIONBEAMMASTER::SetIdleFX(const LITESTRING& name)
{
    m_idleFx.Assign(name.CStr());
    char full[512];
    std::snprintf(full, sizeof full, "FXFX:%s", name.CStr() ? name.CStr() : "");
    m_idleMaster = name.Empty() ? SAFEID() : MasterId(FindFullName(full));
}

TESLAMASTER* FUSIONBEAMMASTER::SecondaryBeamMaster() const { return dynamic_cast<TESLAMASTER*>(MasterOf(m_secondaryMaster)); }
RESOURCEMASTER* FUSIONBEAMMASTER::OriginFxMaster() const { return MasterOf(m_originMaster); }
RESOURCEMASTER* FUSIONBEAMMASTER::StartupFxMaster() const { return MasterOf(m_startupMaster); }
RESOURCEMASTER* FUSIONBEAMMASTER::SelectFxMaster() const { return MasterOf(m_selectMaster); }
RESOURCEMASTER* FUSIONBEAMMASTER::IdleFxMaster() const { return MasterOf(m_idleMaster); }

// Registers the class when the kinds are made before the game's classes are.
RESOURCEMASTER* FUSIONBEAMMANAGER::CreateMaster(const char* name)
{
    GetTypeId();
    return new FUSIONBEAMMASTER(name, this);
}

int32_t FUSIONBEAMMANAGER::GetTypeId() const { return EnsureTemplateClass(FUSIONBEAMMASTER::s_runner); }

// ---- secondary ribbon ----------------------------------------------------------------------------

SECONDARYFUSIONBEAM::SECONDARYFUSIONBEAM(TESLAMASTER* master) : TESLARESOURCE(master)
{
    // Made by the beam, not acquired from the pool: it follows its tag as an acquired copy does.
    flags |= FLAGS_ON_ACQUIRE;
}

bool SECONDARYFUSIONBEAM::RebuildDue()
{
    const float step = KernelClock().gameStep;
    const bool due = timer - step <= 0.0f;
    return Regenerate() && due;
}

void SECONDARYFUSIONBEAM::UpdateMesh()
{
    CURVERESOURCE::UpdateMesh();
    if (MESHRESOURCE* mesh = ResolveMesh())
        ApplyPendingChanges(*this, *mesh);
}

// ---- instance ------------------------------------------------------------------------------------

// Each beam copy owns its query task and, when the template names one, its lightning bolt.
FUSIONBEAMRESOURCE::FUSIONBEAMRESOURCE(FUSIONBEAMMASTER* master)
    : CURVERESOURCE(master), m_beam(master),
      m_task(std::make_unique<FusionBeamAsycTask>(SAFEID(), master ? master->GetCollisionMask() : 0))
{
    if (TESLAMASTER* bolt = master ? master->SecondaryBeamMaster() : nullptr)
        secondary = std::make_unique<SECONDARYFUSIONBEAM>(bolt);
}

FUSIONBEAMRESOURCE::~FUSIONBEAMRESOURCE() = default;

IWEAPONOWNER* FUSIONBEAMRESOURCE::Snared() const { return ResolveShooter(snared); }

ACTOR* FUSIONBEAMRESOURCE::OwnerActor() { return dynamic_cast<ACTOR*>(GetOwnerActor()); }

ATTACHABLERESOURCE* FUSIONBEAMRESOURCE::PlaceEffect(RESOURCEMASTER* templ, RESOURCE* target, const SAFEID& owner)
{
    auto* fx = templ ? dynamic_cast<ATTACHABLERESOURCE*>(templ->AcquireCopy()) : nullptr;
    if (!fx)
        return nullptr;
    // A fresh copy: its previous owner is forgotten without releasing it.
    fx->ownerActor = owner;
    fx->SetOffsetPosition(m_beam->GetAttachOffset());
    fx->SetOffsetRotation(m_beam->GetAttachAng());
    if (target)
        fx->AttachToTag(m_beam->GetAttachBone().CStr(), target);
    fx->SetActive(true);
    return fx;
}

void FUSIONBEAMRESOURCE::PlaceSecondary(RESOURCE* target, const SAFEID& owner)
{
    secondary->ownerActor = owner;
    secondary->SetOffsetPosition(m_beam->GetAttachOffset());
    secondary->SetOffsetRotation(m_beam->GetAttachAng());
    if (target)
        secondary->AttachToTag(m_beam->GetAttachBone().CStr(), target);
    secondary->SetActive(true);
}

void FUSIONBEAMRESOURCE::OnActivate()
{
    SetPointCount(kMaxPoints);
    CreateMesh();
    m_beam->SetTexture(m_beam->GetTexture());
    // Effects hang on the owner's model (slot 0).
    ACTOR* owner = OwnerActor();
    const SAFEID ownerId = owner ? owner->id : SAFEID();
    RESOURCE* target = owner ? SlotCopy(*owner, 0) : nullptr;
    if (ATTACHABLERESOURCE* fx = PlaceEffect(m_beam->OriginFxMaster(), target, ownerId))
        originFx = fx->id;
    PlaceEffect(m_beam->StartupFxMaster(), target, ownerId);
    if (secondary)
        PlaceSecondary(target, ownerId);
    m_beam->StartNoise(noise);
    // Until the first query answers, the end lies straight ahead at full range.
    endParent = LocalToParent(VECTOR3(0.0f, 0.0f, m_beam->GetMaxRange()));
}

void FUSIONBEAMRESOURCE::Deactivate()
{
    CURVERESOURCE::Deactivate();
    // Off: the spirit is let go, the effects and projectiles go.
    if (IWEAPONOWNER* target = Snared())
        target->RemoveSnare();
    snared = SAFEID();
    if (secondary) {
        secondary->ownerActor = SAFEID();
        if (secondary->Active())
            secondary->SetActive(false);
    }
    if (ATTACHABLERESOURCE* fx = ResolveCopy(originFx))
        fx->Release();
    originFx = SAFEID();
    RemoveProjectile(impactAmmo, true);
    RemoveProjectile(snareAmmo, false);
    endLocal = VECTOR3();
    candidate = SAFEID();
}

// Removes a projectile the beam made, if it still exists, and clears its handle.
void FUSIONBEAMRESOURCE::RemoveProjectile(SAFEID& id, bool deactivate)
{
    if (ACTOR* ammo = ResolveActorId(id)) {
        if (deactivate)
            ammo->SetActive(false);
        if (auto* scene = dynamic_cast<SCENE*>(g_Scene))
            scene->RemoveActor(ammo);
    }
    id = SAFEID();
}

void FUSIONBEAMRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    // Copies are made from their template, which shapes every step.
    VSK_ASSERT(m_beam, "a beam copy stepped without its template");
    SetPointCount(kMaxPoints);
    const float dt = KernelClock().gameStep;
    const BEAMREQUEST& result = m_task->GetResult();
    if (result.valid && !ShapeFromResult(result, dt))
        return;
    WriteRequest(dt);
}

bool FUSIONBEAMRESOURCE::ShapeFromResult(const BEAMREQUEST& result, float dt)
{
    VECTOR3 end;
    TakeQueryOutcome(result, end);
    endParent = end;
    endLocal = ParentToLocal(endParent);
    BuildMainCurve(result);
    if (IWEAPONOWNER* target = Snared())
        BuildSnareWrap(*target, dt);
    else
        RemoveProjectile(snareAmmo, false);
    // A path of no length (or no number) has nothing to sample; the next query is not written.
    const float total = path.Measure();
    if (!(total > 0.0f) || !std::isfinite(total))
        return false;
    path.Sample(points, kMaxPoints, noise[0], noise[1]);
    if (ACTOR* impact = ResolveActorId(impactAmmo)) {
        impact->SetActive(true);
        impact->SetPos(LocalToParent(points[kMaxPoints - 1]));
    }
    UpdateMesh();
    if (secondary)
        ReshapeSecondary();
    MESHRESOURCE* mesh = ResolveMesh();
    if (!mesh)
        return false;
    ApplyPendingChanges(*this, *mesh);
    return true;
}

// Reads the answered query: where the beam ends, and whether the beam now snares a spirit.
void FUSIONBEAMRESOURCE::TakeQueryOutcome(const BEAMREQUEST& result, VECTOR3& end)
{
    // The query's last segment decides: blocked, a held spirit is let go, a locked one keeps the beam
    // straight, and otherwise the impact projectile sits where it hit; clear, the locked spirit is
    // snared and the impact goes.
    const BEAMSEGMENT& last = result.segments[result.count >= 2 ? 1 : 0];
    end = last.point;
    IWEAPONOWNER* target = Snared();
    if (last.hit) {
        if (target) {
            target->RemoveSnare();
            snared = SAFEID();
        } else if (result.lockedTarget) {
            // Locked behind something: the beam goes straight along the aim.
            end = result.segments[0].point;
        } else if (!ResolveActorId(impactAmmo)) {
            AMMOMASTER* templ = FindAmmoTemplate(m_beam->GetImpactAmmo());
            if (AMMO* ammo = AMMO::SetAmmoMaster(templ, OwnerActor()))
                impactAmmo = ammo->id;
        }
        return;
    }
    if (IWEAPONOWNER* locked = ResolveShooter(result.locked)) {
        // A query answered twice (a frame that wrote no request) must not hold the same
        // character twice, nor leave an earlier hold behind.
        if (locked != target) {
            if (target)
                target->RemoveSnare();
            locked->AddSnare();
            snared = locked->OwnerActor().id;
        }
    }
    RemoveProjectile(impactAmmo, true);
}

// Bends the beam from the aim toward the query's end, in the beam's own space.
void FUSIONBEAMRESOURCE::BuildMainCurve(const BEAMREQUEST& result)
{
    // One cubic from the origin to the end: its inner control points lie on the way from the aim
    // (half the first segment) toward the end, pulled by the corner factor, so the beam bends from
    // where it is aimed to where it ends.
    const VECTOR3 e = endLocal;
    VECTOR3 o = e;
    o.x = 0.0f;
    const VECTOR3 a = ParentToLocal(result.segments[0].point) * 0.5f;
    const float lo = o.Length();
    const float la = a.Length();
    if (lo > la)
        o = o * (la / lo);
    const VECTOR3 m = (o + a) * 0.5f;
    const float corner = m_beam->GetCornerFactor();
    const VECTOR3 q1 = m * corner;
    const VECTOR3 q2 = m + (e - m) * corner;
    path.Clear();
    path.Append(CubicFromBezier(e, q2, q1, VECTOR3()));
}

// Wraps the end of the beam round a snared spirit: the main curve stops where it enters the
// spirit's snare sphere and cardinal segments run through points revolving on it.
void FUSIONBEAMRESOURCE::BuildSnareWrap(IWEAPONOWNER& target, float dt)
{
    // The snare projectile sits on the character's body.
    if (ATTACHABLERESOURCE* body = SlotCopy(target.OwnerActor(), 1)) {
        ACTOR* ammo = ResolveActorId(snareAmmo);
        if (!ammo) {
            if (AMMOMASTER* templ = FindAmmoTemplate(m_beam->GetSnareAmmo())) {
                ammo = AMMO::SetAmmoMaster(templ, OwnerActor());
                if (ammo) {
                    ammo->SetActive(true);
                    snareAmmo = ammo->id;
                }
            }
        }
        if (ammo)
            ammo->SetPos(body->position);
    }
    // Beam space to the unit snare sphere and back.
    MATRIX4 snare;
    target.GetSnareMatrix(snare);
    const MATRIX4 snareInverse = Inverse(snare);
    MATRIX4 toSnare;
    MATRIX4::Multiply(GetLocalMatrix(), snareInverse, toSnare);
    const MATRIX4 toBeam = Inverse(toSnare);

    const VECTOR3 e = endLocal;
    const CUBICSEGMENT& main = path.segments[0];
    const VECTOR3 c0 = Carry(CubicEvaluate(main, 0.0f), toSnare);
    // The Bezier points of the main curve (origin, Q1, Q2, E) carried into snare space.
    const float* x = main.x;
    const float* y = main.y;
    const float* z = main.z;
    const VECTOR3 b1(x[2] / 3.0f + x[3], y[2] / 3.0f + y[3], z[2] / 3.0f + z[3]);
    const VECTOR3 b2(x[1] / 3.0f + 2.0f * x[2] / 3.0f + x[3], y[1] / 3.0f + 2.0f * y[2] / 3.0f + y[3],
                     z[1] / 3.0f + 2.0f * z[2] / 3.0f + z[3]);
    const CUBICSEGMENT inSnare = CubicFromBezier(Carry(e, toSnare), Carry(b2, toSnare), Carry(b1, toSnare), c0);
    const float entry = SphereEntryParameter(inSnare);

    // The wrap points are shared among every beam holding the character.
    // More beams on one spirit each wrap it with fewer points.
    const float share = float(m_beam->GetSnarePoints()) / float(target.GetSnareCount());
    const int32_t n = !(share > 0.0f) ? 0 : (share >= float(kMaxSnarePoints) ? kMaxSnarePoints : int32_t(std::ceil(share)));
    VECTOR3 u = Carry(VECTOR3(0.0f, 0.0f, 1.0f), snareInverse);
    u.Normalize();

    VECTOR3 p[2 * kMaxSnarePoints + 1];
    p[0] = CubicEvaluate(main, entry);
    for (int32_t i = 0; i < n; ++i) {
        RevolveSnarePoint(snarePoints[i], m_beam->GetSnareRevolveRate(), dt, dt * 1.0f);
        p[2 * i + 2] = SnareWrapPoint(snarePoints[i], u, toBeam);
    }
    // Between two wrap points a point on the sphere, so the ribbon curves round rather than cutting
    // through; the main curve is cut where it enters the sphere and the wrap joins there.
    for (int32_t k = 1; k < 2 * n; k += 2)
        p[k] = SphereMidpoint(p[k - 1], p[k + 1], toSnare, toBeam);

    CubicSubSegment(path.segments[0], 0.0f, entry, path.segments[0]);
    const VECTOR3 lead = CubicEvaluate(path.segments[0], 0.5f);
    for (int32_t k = 0; k < 2 * n; ++k) {
        const VECTOR3& before = k == 0 ? lead : p[k - 1];
        const VECTOR3& after = p[k + 2 < 2 * n ? k + 2 : 2 * n];
        path.Append(CardinalSegment(before, p[k], p[k + 1], after, 0.0f));
    }
}

// Lays the lightning along the beam's current path.
void FUSIONBEAMRESOURCE::ReshapeSecondary()
{
    SECONDARYFUSIONBEAM& bolt = *secondary;
    // When the bolt is rebuilt its straight points are laid along the beam's path: each point's place
    // along the bolt picks the same share of the path, plus the beam's noise there.
    if (bolt.RebuildDue()) {
        bolt.ATTACHABLERESOURCE::Step();
        const TESLAMASTER* t = bolt.Tesla();
        const VECTOR3 k = t->GetPoint(0);
        const VECTOR3 d = t->GetPoint(1) - k;
        const float len = d.Length();
        const float total = path.total;
        for (int32_t i = 0; i < bolt.pointCount; ++i) {
            VECTOR3 g = bolt.points[i] - k;
            float f = len > 0.0f ? VECTOR3::Dot(d * (1.0f / len), g) / len : 0.0f;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            const float s = f * total;
            const int32_t j = path.FindSegment(s);
            float tau = path.segmentLength[j] > 0.0f ? (s - path.segmentStart[j]) / path.segmentLength[j] : 0.0f;
            tau = tau < 0.0f ? 0.0f : (tau > 1.0f ? 1.0f : tau);
            g.z = 0.0f;
            bolt.points[i] = g + CubicEvaluate(path.segments[j], tau) + NoiseEvaluate(noise[0], s) +
                             NoiseEvaluate(noise[1], s);
        }
    }
    bolt.UpdateMesh();
}

// The noise moves on first, then the snare is checked, then the segments the worker will test
// are set.
void FUSIONBEAMRESOURCE::WriteRequest(float dt)
{
    IWEAPONOWNER* target = Snared();
    // The noise runs at full amplitude along the whole beam.
    for (LATERALNOISE& n : noise) {
        n.amplitude = 1.0f;
        n.fadeOutStart = kNoFadeOut;
        n.end = kNoFadeOut;
        NoiseStep(n, dt);
    }
    ACTOR* owner = OwnerActor();
    // The snare breaks out of range, out of the cone, or when the character may no longer be held.
    if (target) {
        const VECTOR3 from = owner ? owner->position : position;
        VECTOR3 v = target->OwnerActor().position - from;
        const float r = v.Length();
        if (r > 0.0f)
            v = v * (1.0f / r);
        const float cone = std::cos(Radians(m_beam->GetSoftLockAngRange() * m_beam->GetSnareSoftLockFactor()));
        if (!target->CanBeSnared() || r > m_beam->GetMaxRange() || cone > VECTOR3::Dot(aim, v)) {
            target->RemoveSnare();
            snared = SAFEID();
            lockTime = 0.0f;
            candidate = SAFEID();
            target = nullptr;
        }
    }
    BEAMREQUEST& q = m_task->GetRequest();
    q.lockedTarget = nullptr;
    q.locked = SAFEID();
    // The request: the aim at full range, then the end (soft-locked or trailing the aim), or the held
    // or locked spirit's body; the snared spirit and the owner are not obstacles.
    q.segments[0].point = position + aim * m_beam->GetMaxRange();
    q.count = 1;
    if (!target) {
        VECTOR3 end = endParent - position;
        end.Normalize();
        SoftLock(q, end, dt);
        q.count = 2;
        q.segments[1].point = position + end * m_beam->GetMaxRange();
    }
    if (target) {
        q.count = 2;
        q.segments[1].point = AimPointOf(*target);
    } else if (q.lockedTarget) {
        q.count = 2;
        q.segments[1].point = AimPointOf(*q.lockedTarget);
    }
    q.excluded1 = snared;
    q.excluded3 = owner ? owner->id : SAFEID();
    q.origin = position;
    // The worker is idle while the frame updates: its handle and mask are refreshed here.
    m_task->beam = id;
    m_task->collisionMask = m_beam->GetCollisionMask();
    q.valid = true;
}

// Steers the end direction t toward the best enemy in the cone, counting the candidate's time
// toward the lock; without one, t trails the aim.
void FUSIONBEAMRESOURCE::SoftLock(BEAMREQUEST& q, VECTOR3& t, float dt)
{
    const float c = std::cos(Radians(m_beam->GetSoftLockAngRange()));
    const float range = m_beam->GetMaxRange();
    const float r2 = range * range;
    const float w = m_beam->GetSoftLockDistanceWeight();
    const VECTOR2 height = m_beam->GetSoftLockHeightRange();
    const VECTOR3 ref = position - rotation.GetForward();
    float best = -FLT_MAX;
    IWEAPONOWNER* winner = nullptr;
    for (IWEAPONOWNER* s = IWEAPONOWNER::FirstOwnerInTeam(TEAM_AI0); s; s = s->NextOwnerInTeam()) {
        const ACTOR& actor = s->OwnerActor();
        if (!actor.active || !s->IsAlive() || s->OwnerInvisible())
            continue;
        ATTACHABLERESOURCE* body = SlotCopy(actor, 1);
        VECTOR3 p = body ? body->position : actor.position;
        const float h = p.y - ref.y;
        if (!(h >= height.x && h <= height.y))
            continue;
        p.y = ref.y;
        const float d2 = VECTOR3::DistanceSquared(actor.position, position);
        if (!(d2 <= r2))
            continue;
        VECTOR3 v = p - position;
        v.Normalize();
        // Nearness and closeness to the aim, weighed by the template; only a positive score locks.
        const float score = w / d2 + (1.0f - w) * (VECTOR3::Dot(v, aim) - c);
        if (score > best) {
            best = score;
            winner = s;
        }
    }
    ATTACHABLERESOURCE* body = winner ? SlotCopy(winner->OwnerActor(), 1) : nullptr;
    if (!body || !(best > 0.0f)) {
        RotateDirTowards(aim, t, m_beam->GetEndFollowRate() * (2.0f - VECTOR3::Dot(aim, t)) * dt);
        return;
    }
    VECTOR3 toward = body->position - position;
    toward.Normalize();
    RotateDirTowards(toward, t, m_beam->GetSoftLockRate() * dt);
    if (!winner->CanBeSnared() && !TrapOpenOn(*winner))
        return;
    const SAFEID& winnerId = winner->OwnerActor().id;
    if (winnerId != candidate) {
        candidate = winnerId;
        lockTime = 0.0f;
        return;
    }
    // Held in the cone for kLockSeconds (at once when another beam already holds it) the spirit is
    // locked.
    lockTime += dt;
    if (lockTime >= kLockSeconds || winner->GetSnareCount() > 0) {
        lockTime = kLockSeconds;
        q.lockedTarget = winner;
        q.locked = winnerId;
    }
}

} // namespace vossik
