// The AI's template kinds: squad configurations, work tasks and the obstacle-avoidance query
// templates, whose keys also size and fill the Detour query they hold.
#include "game/common/AITemplates.h"

#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "game/common/TemplateKeys.h"
#include "platform/Assert.h"

#include <DetourObstacleAvoidance.h>

#include <algorithm>

namespace vossik {

// Squad configuration ---------------------------------------------------------------------------

#define VSK_SCFG_ATT(Name, Code) VSK_ATT(SQUADCONFIGMASTER, #Name, Code, Get##Name, Set##Name)
ATTINFO SQUADCONFIGMASTER::s_attributes[] = {
    VSK_SCFG_ATT(UpdateTimer, ATT_FLOAT),
    VSK_SCFG_ATT(DesiredRange, ATT_FLOAT),
    VSK_SCFG_ATT(InDesiredRangeScore, ATT_FLOAT),
    VSK_SCFG_ATT(DesiredSquadRange, ATT_FLOAT),
    VSK_SCFG_ATT(InDesiredSquadRangeScore, ATT_FLOAT),
    VSK_SCFG_ATT(MaxSquadRange, ATT_FLOAT),
    VSK_SCFG_ATT(FriendProximityPenalty, ATT_FLOAT),
    VSK_SCFG_ATT(FightingRange, ATT_V2),
    VSK_SCFG_ATT(PrimaryThreatAttackScore, ATT_FLOAT),
    VSK_SCFG_ATT(PrimaryThreatCoverScore, ATT_FLOAT),
    VSK_SCFG_ATT(PrimaryThreatInRangeScore, ATT_FLOAT),
    VSK_SCFG_ATT(SecondaryThreatCoverScore, ATT_FLOAT),
    VSK_SCFG_ATT(FriendlyFirePenalty, ATT_FLOAT),
    VSK_SCFG_ATT(EnemyFirePenalty, ATT_FLOAT),
    VSK_SCFG_ATT(ReviveRange, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_SCFG_ATT
CMDINFO SQUADCONFIGMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS SQUADCONFIGMASTER::s_runner{"SQUADCONFIGMASTER", "Squad Config", &runner::RESOURCEMASTER,
                                        SQUADCONFIGMASTER::s_commands, SQUADCONFIGMASTER::s_attributes};

// The configurations the squads ask for by name: the players' squad in its four modes, then the
// enemies'. A level that defines none still gets them (OnMastersLoaded), with the key defaults.
const char* const SQUADCONFIGMASTER::kDefaultNames[kDefaultConfigs] = {
    "defaults/player/idle", "defaults/player/attacking", "defaults/player/orders_idle",
    "defaults/player/orders_attack", "defaults/enemy",
};

bool SQUADCONFIGMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<SQUADCONFIGMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

void SQUADCONFIGMANAGER::OnMastersLoaded()
{
    for (const char* name : SQUADCONFIGMASTER::kDefaultNames) {
        if (!FindMaster(name))
            CreateAndAddMaster(name);
        VSK_ASSERT(FindMaster(name), "a default squad configuration was not made");
    }
}

// Work task -------------------------------------------------------------------------------------

ATTINFO WORKTASKMASTER::s_attributes[] = {
    VSK_ATT(WORKTASKMASTER, "ToolTip", ATT_STRING, GetToolTip, SetToolTip),
    VSK_ATT(WORKTASKMASTER, "Time", ATT_FLOAT, GetTime, SetTime),
    VSK_ATT(WORKTASKMASTER, "OnEndWork", ATT_STRING, GetOnEndWork, SetOnEndWork),
    VSK_ATT(WORKTASKMASTER, "OnEndWorkScript", ATT_SCRIPT, GetOnEndWorkScript, SetOnEndWorkScript),
    VSK_ATT(WORKTASKMASTER, "GuiWorkGroup", ATT_STRING, GetGuiWorkGroup, SetGuiWorkGroup),
    ATTINFO{},
};
CMDINFO WORKTASKMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS WORKTASKMASTER::s_runner{"WORKTASKMASTER", "Work Task", &runner::RESOURCEMASTER,
                                     WORKTASKMASTER::s_commands, WORKTASKMASTER::s_attributes};

bool WORKTASKMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<WORKTASKMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

// Obstacle-avoidance query ------------------------------------------------------------------------

#define VSK_OBSQ_ATT(Name, Code) VSK_ATT(OBSTACLEAVOIDANCEQUERYMASTER, #Name, Code, Get##Name, Set##Name)
ATTINFO OBSTACLEAVOIDANCEQUERYMASTER::s_attributes[] = {
    VSK_OBSQ_ATT(MaxCircles, ATT_INT),
    VSK_OBSQ_ATT(MaxSegments, ATT_INT),
    VSK_OBSQ_ATT(GridSize, ATT_INT),
    VSK_OBSQ_ATT(GridDepth, ATT_INT),
    VSK_OBSQ_ATT(VelocitySelectionBias, ATT_FLOAT),
    VSK_OBSQ_ATT(DesiredVelWeight, ATT_FLOAT),
    VSK_OBSQ_ATT(CurrentVelWeight, ATT_FLOAT),
    VSK_OBSQ_ATT(PreferredSideWeight, ATT_FLOAT),
    VSK_OBSQ_ATT(CollisionTimeWeight, ATT_FLOAT),
    VSK_OBSQ_ATT(TimeHorizon, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_OBSQ_ATT
CMDINFO OBSTACLEAVOIDANCEQUERYMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS OBSTACLEAVOIDANCEQUERYMASTER::s_runner{"OBSTACLEAVOIDANCEQUERYMASTER", "Obstacle Avoidance Query",
                                                   &runner::RESOURCEMASTER, OBSTACLEAVOIDANCEQUERYMASTER::s_commands,
                                                   OBSTACLEAVOIDANCEQUERYMASTER::s_attributes};

namespace {
// A count from a file, held to what the query's storage may take (a bad key must not size it).
int32_t CappedCount(int32_t v, const char* where)
{
    if (v >= 0 && v <= OBSTACLEAVOIDANCEQUERYMASTER::kMaxObstacles)
        return v;
    ERRORLOG::LogError("%s> count %d is outside 0..%d", where, v, OBSTACLEAVOIDANCEQUERYMASTER::kMaxObstacles);
    return std::clamp(v, 0, OBSTACLEAVOIDANCEQUERYMASTER::kMaxObstacles);
}
} // namespace

// The Detour query starts empty; the MaxCircles and MaxSegments keys size it.
OBSTACLEAVOIDANCEQUERYMASTER::OBSTACLEAVOIDANCEQUERYMASTER(const char* name, RESOURCEMANAGER* manager)
    : RESOURCEMASTER(name, manager), m_query(dtAllocObstacleAvoidanceQuery())
{
}

OBSTACLEAVOIDANCEQUERYMASTER::~OBSTACLEAVOIDANCEQUERYMASTER() { dtFreeObstacleAvoidanceQuery(m_query); }

// The library's init does not free what an earlier init took: a new query each time.
void OBSTACLEAVOIDANCEQUERYMASTER::Reinit()
{
    dtFreeObstacleAvoidanceQuery(m_query);
    m_query = dtAllocObstacleAvoidanceQuery();
    if (!m_query || m_query->init(m_maxCircles, m_maxSegments))
        return;
    // A failed init may leave a count without its storage: an empty query instead.
    ERRORLOG::LogError("%s> could not size the query for %d circles and %d segments",
                       "OBSTACLEAVOIDANCEQUERYMASTER::Reinit", m_maxCircles, m_maxSegments);
    dtFreeObstacleAvoidanceQuery(m_query);
    m_query = dtAllocObstacleAvoidanceQuery();
}

// Each count key sizes the query again, dropping the storage of the earlier size.
void OBSTACLEAVOIDANCEQUERYMASTER::SetMaxCircles(int32_t v)
{
    m_maxCircles = CappedCount(v, "OBSTACLEAVOIDANCEQUERYMASTER::SetMaxCircles");
    Reinit();
}

void OBSTACLEAVOIDANCEQUERYMASTER::SetMaxSegments(int32_t v)
{
    m_maxSegments = CappedCount(v, "OBSTACLEAVOIDANCEQUERYMASTER::SetMaxSegments");
    Reinit();
}

void OBSTACLEAVOIDANCEQUERYMASTER::SetGridSize(int32_t v) { m_gridSize = v; }

void OBSTACLEAVOIDANCEQUERYMASTER::SetGridDepth(int32_t v) { m_gridDepth = v; }

void OBSTACLEAVOIDANCEQUERYMASTER::FillParams(dtObstacleAvoidanceParams& out) const
{
    out.velBias = m_velBias;
    out.weightDesVel = m_weightDesVel;
    out.weightCurVel = m_weightCurVel;
    out.weightSide = m_weightSide;
    out.weightToi = m_weightToi;
    out.horizTime = m_horizTime;
    out.gridSize = static_cast<unsigned char>(std::clamp(m_gridSize, 0, 255));
    out.adaptiveDepth = static_cast<unsigned char>(std::clamp(m_gridDepth, 0, 255));
    // The template has no keys for the adaptive pattern: the library's own defaults (zero would
    // leave one sample direction, which cannot steer around anything).
    out.adaptiveDivs = 7;
    out.adaptiveRings = 2;
}

bool OBSTACLEAVOIDANCEQUERYMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<OBSTACLEAVOIDANCEQUERYMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

} // namespace vossik
