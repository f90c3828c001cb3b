// The navigation-mesh configuration template, whose keys set the mesh build.
#include "game/templates/NavMeshConfig.h"

#include "animation/AnimationTemplates.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/SResult.h"

#include <algorithm>

namespace vossik {

CMDINFO NAVMESHCONFIGMASTER::s_commands[] = {CMDINFO{}};

#define VSK_NAVM_ATT(Name, Code) VSK_ATT(NAVMESHCONFIGMASTER, #Name, Code, Get##Name, Set##Name)
ATTINFO NAVMESHCONFIGMASTER::s_attributes[] = {
    // The tactical points' reach and heights; then the mesh build: tiles, the agent it is walked by,
    // the voxel grid, polygon simplification, regions and the detail mesh.
    VSK_NAVM_ATT(TacticalDBMaxRange, ATT_FLOAT),
    VSK_NAVM_ATT(TacticsAttackHeight, ATT_FLOAT),
    VSK_NAVM_ATT(TacticsCoverHeight, ATT_FLOAT),
    VSK_NAVM_ATT(TileSize, ATT_INT),
    VSK_NAVM_ATT(MaxPolysPerTile, ATT_INT),
    VSK_NAVM_ATT(AgentHeight, ATT_FLOAT),
    VSK_NAVM_ATT(AgentRadius, ATT_FLOAT),
    VSK_NAVM_ATT(AgentMaxSlope, ATT_FLOAT),
    VSK_NAVM_ATT(AgentMaxClimb, ATT_FLOAT),
    VSK_NAVM_ATT(CellSize, ATT_FLOAT),
    VSK_NAVM_ATT(CellHeight, ATT_FLOAT),
    VSK_NAVM_ATT(EdgeMaxLen, ATT_FLOAT),
    VSK_NAVM_ATT(EdgeMaxError, ATT_FLOAT),
    VSK_NAVM_ATT(MaxVertsPerPoly, ATT_INT),
    VSK_NAVM_ATT(RegionMinSize, ATT_FLOAT),
    VSK_NAVM_ATT(RegionMergeSize, ATT_FLOAT),
    VSK_NAVM_ATT(DetailSampleDist, ATT_FLOAT),
    VSK_NAVM_ATT(DetailSampleMaxError, ATT_FLOAT),
    VSK_NAVM_ATT(Revision, ATT_INT),
    ATTINFO{},
};
#undef VSK_NAVM_ATT

RUNNERCLASS NAVMESHCONFIGMASTER::s_runner{"NAVMESHCONFIGMASTER", "NAVMESHCONFIGMASTER", &runner::RESOURCEMASTER,
                                           NAVMESHCONFIGMASTER::s_commands, NAVMESHCONFIGMASTER::s_attributes};

// Each key is held to what the mesh builder accepts: a tile of at least 16 cells, in steps of 16;
// an agent of some size; cells of 0.1 to 1 unit; polygons of 3 to 6 vertices.
void NAVMESHCONFIGMASTER::SetTileSize(int32_t v) { m_tileSize = v < 16 ? 16 : v - v % 16; }
void NAVMESHCONFIGMASTER::SetMaxPolysPerTile(int32_t v) { m_maxPolysPerTile = v <= 0 ? 1 : v; }
void NAVMESHCONFIGMASTER::SetAgentHeight(float v) { m_agentHeight = std::max(v, 0.1f); }
void NAVMESHCONFIGMASTER::SetAgentRadius(float v) { m_agentRadius = std::max(v, 0.1f); }
void NAVMESHCONFIGMASTER::SetAgentMaxSlope(float v) { m_agentMaxSlope = std::clamp(v, 1.0f, 90.0f); }
void NAVMESHCONFIGMASTER::SetAgentMaxClimb(float v) { m_agentMaxClimb = std::max(v, 0.1f); }
void NAVMESHCONFIGMASTER::SetCellSize(float v) { m_cellSize = std::clamp(v, 0.1f, 1.0f); }
void NAVMESHCONFIGMASTER::SetCellHeight(float v) { m_cellHeight = std::clamp(v, 0.1f, 1.0f); }
void NAVMESHCONFIGMASTER::SetEdgeMaxLen(float v) { m_edgeMaxLen = std::clamp(v, 0.0f, 50.0f); }
void NAVMESHCONFIGMASTER::SetEdgeMaxError(float v) { m_edgeMaxError = std::clamp(v, 0.1f, 3.0f); }
void NAVMESHCONFIGMASTER::SetMaxVertsPerPoly(int32_t v) { m_maxVertsPerPoly = std::clamp(v, 3, 6); }
void NAVMESHCONFIGMASTER::SetRegionMinSize(float v) { m_regionMinSize = std::clamp(v, 0.0f, 150.0f); }
void NAVMESHCONFIGMASTER::SetRegionMergeSize(float v) { m_regionMergeSize = std::clamp(v, 0.0f, 150.0f); }
void NAVMESHCONFIGMASTER::SetDetailSampleDist(float v) { m_detailSampleDist = std::clamp(v, 0.0f, 16.0f); }
void NAVMESHCONFIGMASTER::SetDetailSampleMaxError(float v) { m_detailSampleMaxError = std::clamp(v, 0.0f, 16.0f); }

bool NAVMESHCONFIGMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<NAVMESHCONFIGMASTER*>(other);
    if (!o)
        return false;
    // Every key through its setter, so the copy is held to the same limits.
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row) {
        SRESULT value;
        o->GetAttribute(value, *row, 0);
        SetAttribute(*row, value, 0);
    }
    return true;
}

void RegisterNavMeshConfigClass() { EnsureTemplateClass(NAVMESHCONFIGMASTER::s_runner); }

RESOURCEMANAGER* CreateNavMeshConfigManager(const RESOURCEKIND& kind)
{
    auto* manager = new TEMPLATEKINDMANAGER<NAVMESHCONFIGMASTER>();
    manager->hasTemplateFile = kind.hasTemplateFile;
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}

} // namespace vossik
