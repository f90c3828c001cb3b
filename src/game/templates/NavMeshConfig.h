#pragma once
// The navigation configuration template (kind "NAVMESHCONFIG", tag "NAVM"): the values the
// navigation mesh reads by attribute name, with their defaults and the setters' clamps.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/RunnerRegistry.h"

namespace vossik {

class NAVMESHCONFIGMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    static constexpr const char* kTag = "NAVM";
    VSK_RUNNER_TYPE(s_runner)

    // Every value of another navigation template through the setters; false for anything else.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetTacticalDBMaxRange(float v) { m_tacticalDBMaxRange = v; }
    virtual void SetTacticsAttackHeight(float v) { m_tacticsAttackHeight = v; }
    virtual void SetTacticsCoverHeight(float v) { m_tacticsCoverHeight = v; }
    virtual void SetTileSize(int32_t v);           // below 16: 16; else a multiple of 16 down
    virtual void SetMaxPolysPerTile(int32_t v);    // 0 or below: 1
    virtual void SetAgentHeight(float v);          // below 0.1: 0.1
    virtual void SetAgentRadius(float v);          // below 0.1: 0.1
    virtual void SetAgentMaxSlope(float v);        // 1 to 90
    virtual void SetAgentMaxClimb(float v);        // below 0.1: 0.1
    virtual void SetCellSize(float v);             // 0.1 to 1
    virtual void SetCellHeight(float v);           // 0.1 to 1
    virtual void SetEdgeMaxLen(float v);           // 0 to 50
    virtual void SetEdgeMaxError(float v);         // 0.1 to 3
    virtual void SetMaxVertsPerPoly(int32_t v);    // 3 to 6
    virtual void SetRegionMinSize(float v);        // 0 to 150
    virtual void SetRegionMergeSize(float v);      // 0 to 150
    virtual void SetDetailSampleDist(float v);     // 0 to 16
    virtual void SetDetailSampleMaxError(float v); // 0 to 16
    virtual void SetRevision(int32_t v) { m_revision = v; }

    float GetTacticalDBMaxRange() const { return m_tacticalDBMaxRange; }
    float GetTacticsAttackHeight() const { return m_tacticsAttackHeight; }
    float GetTacticsCoverHeight() const { return m_tacticsCoverHeight; }
    int32_t GetTileSize() const { return m_tileSize; }
    int32_t GetMaxPolysPerTile() const { return m_maxPolysPerTile; }
    float GetAgentHeight() const { return m_agentHeight; }
    float GetAgentRadius() const { return m_agentRadius; }
    float GetAgentMaxSlope() const { return m_agentMaxSlope; }
    float GetAgentMaxClimb() const { return m_agentMaxClimb; }
    float GetCellSize() const { return m_cellSize; }
    float GetCellHeight() const { return m_cellHeight; }
    float GetEdgeMaxLen() const { return m_edgeMaxLen; }
    float GetEdgeMaxError() const { return m_edgeMaxError; }
    int32_t GetMaxVertsPerPoly() const { return m_maxVertsPerPoly; }
    float GetRegionMinSize() const { return m_regionMinSize; }
    float GetRegionMergeSize() const { return m_regionMergeSize; }
    float GetDetailSampleDist() const { return m_detailSampleDist; }
    float GetDetailSampleMaxError() const { return m_detailSampleMaxError; }
    int32_t GetRevision() const { return m_revision; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_tacticalDBMaxRange = 20.0f;
    float m_tacticsAttackHeight = 1.8f;
    float m_tacticsCoverHeight = 1.0f;
    int32_t m_tileSize = 32;
    int32_t m_maxPolysPerTile = 16;
    float m_agentHeight = 2.0f;
    float m_agentRadius = 0.6f;
    float m_agentMaxSlope = 45.0f;
    float m_agentMaxClimb = 0.9f;
    float m_cellSize = 0.3f;
    float m_cellHeight = 0.15f;
    float m_edgeMaxLen = 12.0f;
    float m_edgeMaxError = 1.3f;
    int32_t m_maxVertsPerPoly = 6;
    float m_regionMinSize = 50.0f;
    float m_regionMergeSize = 20.0f;
    float m_detailSampleDist = 6.0f;
    float m_detailSampleMaxError = 1.0f;
    int32_t m_revision = 0;
};

// Registers the template class when the registry does not hold it; a class-registration callback.
void RegisterNavMeshConfigClass();
// The manager factory of the "NAVMESHCONFIG" kind.
RESOURCEMANAGER* CreateNavMeshConfigManager(const RESOURCEKIND& kind);

} // namespace vossik
