// The power-up template: its stats, behaviour, orb and spin.
#include "game/characters/PowerUpMaster.h"

#include "core/objects/EngineRunners.h"
#include "game/destructibles/DestructibleMaster.h"

#include <algorithm>

namespace vossik {

const char kPowerUpBehaviorNames[4][kEnumNameField] = {"NONE", "ORB", "SPIN", ""};

#define VSK_PWUP_ATT(Name, Code, ...) VSK_ATT(POWERUPMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO POWERUPMASTER::s_attributes[] = {
    // Scripts, life and how many may exist at once.
    VSK_PWUP_ATT(OnActivateScript, ATT_SCRIPT),
    VSK_PWUP_ATT(OnPickup, ATT_SCRIPT),
    VSK_PWUP_ATT(LifeTime, ATT_FLOAT),
    VSK_PWUP_ATT(MaximumInstances, ATT_INT),
    // What a fighter shows while a timed stat of this power-up runs.
    VSK_PWUP_ATT(TimedResource, ATT_STRING),
    VSK_PWUP_ATT(TimedResourcePos, ATT_V3),
    VSK_PWUP_ATT(TimedResourceScale, ATT_V3),
    VSK_PWUP_ATT(TimedAngularVelocity, ATT_ANG),
    // What it gives: a type, a value and a time per stat.
    VSK_PWUP_ATT(StatType, ATT_ENUM, POWERUPMASTER::kStats, kStatsTypeNames[0]),
    VSK_PWUP_ATT(StatValue, ATT_FLOAT, POWERUPMASTER::kStats),
    VSK_PWUP_ATT(StatTime, ATT_FLOAT, POWERUPMASTER::kStats),
    // How it moves: spinning in place, or as an orb flocking with the others toward the players.
    VSK_PWUP_ATT(PowerupBehavior, ATT_ENUM, 1, kPowerUpBehaviorNames[0]),
    VSK_PWUP_ATT(SpinSpeed, ATT_FLOAT),
    VSK_PWUP_ATT(SpinAxis, ATT_V3),
    VSK_PWUP_ATT(FlockPlayerRadius, ATT_FLOAT),
    VSK_PWUP_ATT(FlockPlayerForce, ATT_FLOAT),
    VSK_PWUP_ATT(FlockAiPlayerForce, ATT_FLOAT),
    VSK_PWUP_ATT(MaxVel, ATT_FLOAT),
    VSK_PWUP_ATT(StartVelRange, ATT_V2),
    VSK_PWUP_ATT(FlockOrientationSpeed, ATT_FLOAT),
    VSK_PWUP_ATT(FlockDump, ATT_FLOAT),
    VSK_PWUP_ATT(FlockRadius, ATT_FLOAT),
    VSK_PWUP_ATT(FlockViewCone, ATT_FLOAT),
    VSK_PWUP_ATT(FlockOriginRadius, ATT_FLOAT),
    VSK_PWUP_ATT(FlockOriginForce, ATT_FLOAT),
    VSK_PWUP_ATT(FlockSeparation, ATT_FLOAT),
    VSK_PWUP_ATT(FlockAlignment, ATT_FLOAT),
    VSK_PWUP_ATT(FlockCohesion, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_PWUP_ATT
CMDINFO POWERUPMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS POWERUPMASTER::s_runner{"POWERUPMASTER", "Powerup Template", &runner::ACTORRESOURCESMASTER,
                                    POWERUPMASTER::s_commands, POWERUPMASTER::s_attributes};

namespace {
const POWERUPSTAT kNoStat{};
const POWERUPORB kDefaultOrb{};
const POWERUPSPIN kDefaultSpin{};
} // namespace

POWERUPMASTER::~POWERUPMASTER() = default;

bool POWERUPMASTER::CopyFrom(CMDBASE* other)
{
    ACTORRESOURCESMASTER::CopyFrom(other);
    auto* source = dynamic_cast<POWERUPMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    SetOnActivateScript(source->GetOnActivateScript());
    SetOnPickup(source->GetOnPickup());
    SetLifeTime(source->GetLifeTime());
    SetMaximumInstances(source->GetMaximumInstances());
    SetTimedResource(source->GetTimedResource());
    SetTimedResourcePos(source->GetTimedResourcePos());
    SetTimedResourceScale(source->GetTimedResourceScale());
    SetTimedAngularVelocity(source->GetTimedAngularVelocity());
    m_stats = source->m_stats;
    SetPowerupBehavior(source->GetPowerupBehavior());
    // Only the block of the source's behaviour is copied; the other stays at its defaults.
    if (m_behavior == PWBEHAVIOR_ORB)
        m_orb = source->m_orb;
    else if (m_behavior == PWBEHAVIOR_SPIN)
        m_spin = source->m_spin;
    return true;
}

const POWERUPSTAT& POWERUPMASTER::Stat(int32_t i) const
{
    return i >= 0 && size_t(i) < m_stats.size() ? m_stats[size_t(i)] : kNoStat;
}

// The stat list grows in fours to the index a file names, at most kStats.
POWERUPSTAT* POWERUPMASTER::GrowStats(int32_t i)
{
    if (i < 0 || i >= kStats)
        return nullptr;
    if (size_t(i) >= m_stats.size())
        m_stats.resize(std::min<size_t>((size_t(i) / 4 + 1) * 4, kStats));
    return &m_stats[size_t(i)];
}

void POWERUPMASTER::SetStatType(int32_t i, int32_t v)
{
    if (POWERUPSTAT* s = GrowStats(i))
        s->type = v;
}

void POWERUPMASTER::SetStatValue(int32_t i, float v)
{
    if (POWERUPSTAT* s = GrowStats(i))
        s->value = v;
}

void POWERUPMASTER::SetStatTime(int32_t i, float v)
{
    if (POWERUPSTAT* s = GrowStats(i))
        s->time = v;
}

void POWERUPMASTER::SetPowerupBehavior(int32_t v)
{
    if (v == m_behavior)
        return;
    // A behaviour change starts its block from the defaults.
    m_behavior = v;
    m_orb = POWERUPORB{};
    m_spin = POWERUPSPIN{};
}

const POWERUPORB& POWERUPMASTER::Orb() const { return m_behavior == PWBEHAVIOR_ORB ? m_orb : kDefaultOrb; }

const POWERUPSPIN& POWERUPMASTER::Spin() const { return m_behavior == PWBEHAVIOR_SPIN ? m_spin : kDefaultSpin; }

// The spin keys hold only for a spinning power-up; set before the behaviour they are lost.
void POWERUPMASTER::SetSpinSpeed(float v)
{
    if (m_behavior == PWBEHAVIOR_SPIN)
        m_spin.spinSpeed = v;
}

// The spin axis is kept only by a spinning power-up.
void POWERUPMASTER::SetSpinAxis(const VECTOR3& v)
{
    if (m_behavior == PWBEHAVIOR_SPIN)
        m_spin.spinAxis = v;
}

bool POWERUPMASTER::CanCreateNewPowerupInstance() const
{
    // 0 or less: no limit.
    return m_maximumInstances <= 0 || m_activeInstances < m_maximumInstances;
}

} // namespace vossik
