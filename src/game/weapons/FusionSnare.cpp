// The snare ribbon: its template and the ring of revolving points it draws around its owner's
// snare sphere.
#include "game/weapons/FusionSnare.h"

#include "animation/AnimationTemplates.h"
#include "Resources/system/IActor.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "game/weapons/WeaponOwner.h"
#include "math/Matrix4.h"

#include <cmath>

namespace vossik {

#define VSK_FSNR(Name, Code, ...) VSK_ATT(FUSIONSNAREMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO FUSIONSNAREMASTER::s_attributes[] = {
    // Two noise layers, as the beam's; where it hangs; how many wrap points and how fast they revolve.
    VSK_FSNR(NoisePeriod, ATT_FLOAT, 2),
    VSK_FSNR(NoiseAttackDist, ATT_FLOAT, 2),
    VSK_FSNR(NoiseLateralFrequency, ATT_FLOAT, 2),
    VSK_FSNR(NoiseLateralBoundsMin, ATT_V3, 2),
    VSK_FSNR(NoiseLateralBoundsMax, ATT_V3, 2),
    VSK_FSNR(AttachBone, ATT_STRING),
    VSK_FSNR(AttachOffset, ATT_V3),
    VSK_FSNR(AttachAng, ATT_ANG),
    VSK_FSNR(SnarePoints, ATT_INT),
    VSK_FSNR(SnareRevolveRate, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_FSNR
CMDINFO FUSIONSNAREMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS FUSIONSNAREMASTER::s_runner{"FUSIONSNAREMASTER", "Fusion Snare", &runner::CURVEMASTER,
                                        FUSIONSNAREMASTER::s_commands, FUSIONSNAREMASTER::s_attributes};

namespace {

constexpr float kNoFadeOut = 1.0e30f;

MATRIX4 Inverse(const MATRIX4& m)
{
    MATRIX4 out;
    MATRIX4::GetInverse(m, out);
    return out;
}

} // namespace

FUSIONSNAREMASTER::FUSIONSNAREMASTER(const char* shortName, RESOURCEMANAGER* manager)
    : FUSIONRIBBONMASTER(shortName, manager)
{
}

FUSIONSNAREMASTER::~FUSIONSNAREMASTER()
{
    // The copies go while this part still exists.
    StopBgLoading();
    DestroyCopies(true);
}

bool FUSIONSNAREMASTER::CopyFrom(CMDBASE* other)
{
    if (!CURVEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<FUSIONSNAREMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    CopyRibbonKeys(*source);
    return true;
}

RESOURCE* FUSIONSNAREMASTER::CreateNewCopy()
{
    return new FUSIONSNARERESOURCE(this);
}

// Registers the class when the kinds are made before the game's classes are.
RESOURCEMASTER* FUSIONSNAREMANAGER::CreateMaster(const char* name)
{
    GetTypeId();
    return new FUSIONSNAREMASTER(name, this);
}

int32_t FUSIONSNAREMANAGER::GetTypeId() const { return EnsureTemplateClass(FUSIONSNAREMASTER::s_runner); }

FUSIONSNARERESOURCE::FUSIONSNARERESOURCE(FUSIONSNAREMASTER* master) : CURVERESOURCE(master), m_snare(master)
{
    for (SNAREPOINT& p : snarePoints)
        SnarePointInit(p);
}

void FUSIONSNARERESOURCE::OnActivate()
{
    SetPointCount(kMaxPoints);
    CreateMesh();
    m_snare->SetTexture(m_snare->GetTexture());
    m_snare->StartNoise(noise);
    m_ownerReported = false;
}

// A frame: noise, the ten revolving points carried from the snare sphere into ribbon space, the
// ring of 19 segments through them, sampled by arc length.
void FUSIONSNARERESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    path.Clear();
    auto* owner = dynamic_cast<IWEAPONOWNER*>(GetOwnerActor());
    SetPointCount(kMaxPoints);
    const float dt = KernelClock().gameStep;
    for (LATERALNOISE& n : noise) {
        NoiseStep(n, dt);
        n.amplitude = 1.0f;
        n.fadeOutStart = kNoFadeOut;
        n.end = kNoFadeOut;
    }
    if (!owner) {
        // Only a character has a snare sphere.
        if (!m_ownerReported)
            ERRORLOG::LogError("%s> the owner of %s is not a character", "FUSIONSNARERESOURCE::Step",
                               m_snare->ShortName());
        m_ownerReported = true;
        return;
    }
    MATRIX4 snare;
    owner->GetSnareMatrix(snare);
    const MATRIX4 snareInverse = Inverse(snare);
    MATRIX4 toSnare;
    MATRIX4::Multiply(GetLocalMatrix(), snareInverse, toSnare);
    const MATRIX4 toRibbon = Inverse(toSnare);
    VECTOR3 u;
    MATRIX4::TransformPoint(u, VECTOR3(0.0f, 0.0f, 1.0f), snareInverse);
    u.Normalize();

    VECTOR3 wrap[kWrapPoints];
    for (int32_t i = 0; i < kWrapPoints; ++i) {
        RevolveSnarePoint(snarePoints[i], m_snare->GetSnareRevolveRate(), dt, dt);
        wrap[i] = SnareWrapPoint(snarePoints[i], u, toRibbon);
    }
    BuildSnareRing(path, wrap, toSnare, toRibbon);
    const float total = path.Measure();
    if (!(total > 0.0f) || !std::isfinite(total))
        return;
    path.Sample(points, kMaxPoints, noise[0], noise[1]);
    UpdateMesh();
    if (MESHRESOURCE* mesh = ResolveMesh())
        ApplyPendingChanges(*this, *mesh);
}

} // namespace vossik
