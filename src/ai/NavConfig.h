#pragma once
#include <cstdint>

namespace vossik {

// The values of a navigation-configuration template that the navigation mesh reads, with the
// template's defaults. The template itself (and its setter clamps) belongs to the game.
struct NAVCONFIG {
    float tacticalDBMaxRange = 20.0f;
    float tacticsAttackHeight = 1.8f;
    float tacticsCoverHeight = 1.0f;
    int32_t tileSize = 32;
    int32_t maxPolysPerTile = 16;
    float agentHeight = 2.0f;
    float agentRadius = 0.6f;
    float agentMaxSlope = 45.0f;
    float agentMaxClimb = 0.9f;
    float cellSize = 0.3f;
    float cellHeight = 0.15f;
    float edgeMaxLen = 12.0f;
    float edgeMaxError = 1.3f;
    int32_t maxVertsPerPoly = 6;
    float regionMinSize = 50.0f;
    float regionMergeSize = 20.0f;
    float detailSampleDist = 6.0f;
    float detailSampleMaxError = 1.0f;
};

// What the tile build hands Recast, in Recast's units (cells) where it has them.
struct NAVBUILDCONFIG {
    float cellSize = 0.0f;
    float cellHeight = 0.0f;
    float walkableSlopeAngle = 0.0f;
    int32_t walkableHeight = 0;
    int32_t walkableClimb = 0;
    int32_t walkableRadius = 0;
    int32_t maxEdgeLen = 0;
    float maxSimplificationError = 0.0f;
    int32_t minRegionArea = 0;
    int32_t mergeRegionArea = 0;
    int32_t maxVertsPerPoly = 0;
    float detailSampleDist = 0.0f;
    float detailSampleMaxError = 0.0f;
    int32_t tileSize = 0;
    int32_t borderSize = 0;
    int32_t width = 0; // tile size plus both borders
    int32_t height = 0;
};

// Single-precision throughout: the climb of 0.9 over 0.15 is 5.9999995 and rounds up to 6.
NAVBUILDCONFIG MakeBuildConfig(const NAVCONFIG& config);

} // namespace vossik
