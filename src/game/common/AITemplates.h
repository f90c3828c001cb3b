#pragma once
// The templates that tune the AI and navigation of the game's actors: squad configurations
// ("SQUADCONFIG", "SCFG"), work tasks ("WORKTASK", "WTAS") and obstacle-avoidance queries
// ("OBSTACLEAVOIDANCEQUERY", "OBSQ"). Main thread.
#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptValue.h"
#include "math/Vector.h"

#include <cstdint>

class dtObstacleAvoidanceQuery;
struct dtObstacleAvoidanceParams;

namespace vossik {

class SQUADCONFIGMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "SCFG";
    // Made with all defaults after the template file is read when missing.
    static constexpr int32_t kDefaultConfigs = 5;
    static const char* const kDefaultNames[kDefaultConfigs];

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

#define VSK_SCFG_FLOAT(Name, Member)                                                                          \
    float Get##Name() const { return Member; }                                                                         \
    virtual void Set##Name(float v) { Member = v; }
    VSK_SCFG_FLOAT(UpdateTimer, m_updateTimer)
    VSK_SCFG_FLOAT(DesiredRange, m_desiredRange)
    VSK_SCFG_FLOAT(InDesiredRangeScore, m_inDesiredRangeScore)
    VSK_SCFG_FLOAT(DesiredSquadRange, m_desiredSquadRange)
    VSK_SCFG_FLOAT(InDesiredSquadRangeScore, m_inDesiredSquadRangeScore)
    VSK_SCFG_FLOAT(MaxSquadRange, m_maxSquadRange)
    VSK_SCFG_FLOAT(FriendProximityPenalty, m_friendProximityPenalty)
    VSK_SCFG_FLOAT(PrimaryThreatAttackScore, m_primaryThreatAttackScore)
    VSK_SCFG_FLOAT(PrimaryThreatCoverScore, m_primaryThreatCoverScore)
    VSK_SCFG_FLOAT(PrimaryThreatInRangeScore, m_primaryThreatInRangeScore)
    VSK_SCFG_FLOAT(SecondaryThreatCoverScore, m_secondaryThreatCoverScore)
    VSK_SCFG_FLOAT(FriendlyFirePenalty, m_friendlyFirePenalty)
    VSK_SCFG_FLOAT(EnemyFirePenalty, m_enemyFirePenalty)
    VSK_SCFG_FLOAT(ReviveRange, m_reviveRange)
#undef VSK_SCFG_FLOAT
    const VECTOR2& GetFightingRange() const { return m_fightingRange; }
    virtual void SetFightingRange(const VECTOR2& v) { m_fightingRange = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    VECTOR2 m_fightingRange{2.0f, 10.0f};
    float m_updateTimer = 1.0f;
    float m_desiredRange = 10.0f;
    float m_inDesiredRangeScore = 20.0f;
    float m_desiredSquadRange = 10.0f;
    float m_inDesiredSquadRangeScore = 20.0f;
    float m_maxSquadRange = 20.0f;
    float m_friendProximityPenalty = 20.0f;
    float m_primaryThreatAttackScore = 20.0f;
    float m_primaryThreatCoverScore = 25.0f;
    float m_primaryThreatInRangeScore = 10.0f;
    float m_secondaryThreatCoverScore = 20.0f;
    float m_friendlyFirePenalty = 20.0f;
    float m_enemyFirePenalty = 15.0f;
    float m_reviveRange = 10.0f;
};

class SQUADCONFIGMANAGER : public TEMPLATEKINDMANAGER<SQUADCONFIGMASTER> {
public:
    // The default configurations exist after every read of the template file: those it left out
    // are made with key defaults.
    void OnMastersLoaded() override;
};

class WORKTASKMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "WTAS";

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRING& GetToolTip() const { return m_toolTip; }
    virtual void SetToolTip(const LITESTRING& v) { m_toolTip.Assign(v.CStr()); }
    float GetTime() const { return m_time; }
    virtual void SetTime(float v) { m_time = v; }
    const LITESTRING& GetOnEndWork() const { return m_onEndWork; }
    virtual void SetOnEndWork(const LITESTRING& v) { m_onEndWork.Assign(v.CStr()); }
    const SCRIPTVALUE& GetOnEndWorkScript() const { return m_onEndWorkScript; }
    virtual void SetOnEndWorkScript(const SCRIPTVALUE& v) { m_onEndWorkScript.Assign(v); }
    const LITESTRING& GetGuiWorkGroup() const { return m_guiWorkGroup; }
    virtual void SetGuiWorkGroup(const LITESTRING& v) { m_guiWorkGroup.Assign(v.CStr()); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    SCRIPTVALUE m_onEndWorkScript;
    LITESTRING m_toolTip;
    float m_time = 1.0f;
    LITESTRING m_onEndWork;
    LITESTRING m_guiWorkGroup;
};

// Holds a Detour query and its parameters (the library keeps its weights outside the query). The
// keys read back as set; the counts also size the query.
class OBSTACLEAVOIDANCEQUERYMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "OBSQ";
    // Counts beyond this would only be a data error: they are reported and capped.
    static constexpr int32_t kMaxObstacles = 256;

    OBSTACLEAVOIDANCEQUERYMASTER(const char* name, RESOURCEMANAGER* manager);
    ~OBSTACLEAVOIDANCEQUERYMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    int32_t GetMaxCircles() const { return m_maxCircles; }
    virtual void SetMaxCircles(int32_t v);
    int32_t GetMaxSegments() const { return m_maxSegments; }
    virtual void SetMaxSegments(int32_t v);
    int32_t GetGridSize() const { return m_gridSize; }
    virtual void SetGridSize(int32_t v);
    int32_t GetGridDepth() const { return m_gridDepth; }
    virtual void SetGridDepth(int32_t v);
#define VSK_OBSQ_FLOAT(Name, Member)                                                                                   \
    float Get##Name() const { return Member; }                                                                         \
    virtual void Set##Name(float v) { Member = v; }
    VSK_OBSQ_FLOAT(VelocitySelectionBias, m_velBias)
    VSK_OBSQ_FLOAT(DesiredVelWeight, m_weightDesVel)
    VSK_OBSQ_FLOAT(CurrentVelWeight, m_weightCurVel)
    VSK_OBSQ_FLOAT(PreferredSideWeight, m_weightSide)
    VSK_OBSQ_FLOAT(CollisionTimeWeight, m_weightToi)
    VSK_OBSQ_FLOAT(TimeHorizon, m_horizTime)
#undef VSK_OBSQ_FLOAT

    dtObstacleAvoidanceQuery* Query() { return m_query; }
    // The library's parameter record: GridSize to gridSize, GridDepth to adaptiveDepth (both
    // limited to a byte), the weights as set; the other fields are left as they are.
    void FillParams(dtObstacleAvoidanceParams& out) const;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    // Frees the query's storage and sizes it for the current counts; a sizing that fails is
    // reported and leaves an empty query.
    void Reinit();

    dtObstacleAvoidanceQuery* m_query = nullptr; // owned
    float m_velBias = 0.0f;
    float m_weightDesVel = 0.0f;
    float m_weightCurVel = 0.0f;
    float m_weightSide = 0.0f;
    float m_weightToi = 0.0f;
    float m_horizTime = 0.0f;
    int32_t m_maxCircles = 0;
    int32_t m_maxSegments = 0;
    int32_t m_gridSize = 0;
    int32_t m_gridDepth = 0;
};

using WORKTASKMANAGER = TEMPLATEKINDMANAGER<WORKTASKMASTER>;
using OBSTACLEAVOIDANCEQUERYMANAGER = TEMPLATEKINDMANAGER<OBSTACLEAVOIDANCEQUERYMASTER>;

} // namespace vossik
