// The values of a navigation-configuration template that the navigation mesh reads, with the
// template's defaults. The template itself (and its setter clamps) belongs to the game.
#include "ai/NavConfig.h"

#include <cmath>

namespace vossik {

NAVBUILDCONFIG MakeBuildConfig(const NAVCONFIG& c)
{
    NAVBUILDCONFIG b;
    b.cellSize = c.cellSize;
    b.cellHeight = c.cellHeight;
    b.walkableSlopeAngle = c.agentMaxSlope;
    b.walkableHeight = int32_t(std::ceil(c.agentHeight / c.cellHeight));
    b.walkableClimb = int32_t(std::ceil(c.agentMaxClimb / c.cellHeight));
    b.walkableRadius = int32_t(std::ceil(c.agentRadius / c.cellSize));
    b.maxEdgeLen = int32_t(c.edgeMaxLen / c.cellSize);
    b.maxSimplificationError = c.edgeMaxError;
    b.minRegionArea = int32_t(c.regionMinSize * c.regionMinSize);
    b.mergeRegionArea = int32_t(c.regionMergeSize * c.regionMergeSize);
    b.maxVertsPerPoly = c.maxVertsPerPoly;
    b.detailSampleDist = c.detailSampleDist < 0.9f ? 0.0f : c.detailSampleDist * c.cellSize;
    b.detailSampleMaxError = c.detailSampleMaxError * c.cellHeight;
    b.tileSize = c.tileSize;
    // Twice the radius plus two: the second erosion pass reaches that far past a blocked area.
    b.borderSize = b.walkableRadius * 2 + 2;
    b.width = b.tileSize + 2 * b.borderSize;
    b.height = b.width;
    return b;
}

} // namespace vossik
