#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "math/Vector.h"

namespace vossik {

// A tactical point: a floor position with the points that see it at attack height and the
// points it is covered from at cover height. Point references are stable addresses owned by
// the database.
struct TACTICALPOINT {
    VECTOR3 position;
    std::vector<TACTICALPOINT*> attackPoints;
    std::vector<TACTICALPOINT*> coverPoints; // points from which this one is covered
    std::vector<TACTICALPOINT*> links;       // carried unchanged
    int32_t value = 0;                       // carried unchanged
    uint8_t flags = 0;                       // carried unchanged
    bool usable = false;                     // only usable points take part in queries
};

// A weighted search around a centre point, filled by its caller (squads copy the weights from
// their configuration). Missing centre, own point or primary threat drop their terms.
struct TACTICALQUERY {
    float desiredRange = 0.0f;
    float inDesiredRangeScore = 0.0f;
    const TACTICALPOINT* center = nullptr;
    float desiredSquadRange = 0.0f;
    float inDesiredSquadRangeScore = 0.0f;
    float friendProximityPenalty = 0.0f;
    std::vector<const TACTICALPOINT*> friends; // the caller's own point included
    uint32_t selfIndex = 0;
    float fightingRangeMin = 0.0f;
    float fightingRangeMax = 0.0f;
    float primaryThreatAttackScore = 0.0f;
    float primaryThreatCoverScore = 0.0f;
    float primaryThreatInRangeScore = 0.0f;
    float secondaryThreatCoverScore = 0.0f;
    std::vector<const TACTICALPOINT*> threats;
    uint32_t primaryThreatIndex = 0;
};

// The level's tactical points on an x-z grid; both queries search the 3 x 3 cells around a
// position. One for the whole program (g_TacticalDB); main thread only.
class TACTICALDB {
public:
    // A grid of at least one row and one column, whatever the level's size.
    void Init(int32_t rows, int32_t columns, float minX, float minZ, float maxX, float maxZ);
    // Destroys the points and the cells.
    void Clear();
    // A new point at position, put into the cell holding it (a point outside the grid is kept
    // but in no cell). For the file reader.
    // No search finds a point outside the grid.
    TACTICALPOINT* AddPoint(const VECTOR3& position, bool usable = true);

    // The cell index of a position; -1 outside the grid or when not finite. A position on the
    // far edge falls in the last column (row).
    int32_t FindCell(const VECTOR3& p) const;
    const TACTICALPOINT* FindNearestPoint(const VECTOR3& p) const;
    const TACTICALPOINT* FindBestPoint(const TACTICALQUERY& q) const;

    // The navigation mesh changed: the points' sight lists would need a rebuild. Recorded only;
    // the points come from the level's file and are not rebuilt during play.
    void RequestRefresh() { m_refreshRequested = true; }
    bool RefreshRequested() const { return m_refreshRequested; }

    // Reads a tactical file's bytes. A wrong magic, a grid of no rows or columns, a count or list
    // beyond the file, a repeated id or an id naming no point of the file is reported ("File
    // appears to be corrupt") and leaves the grid as it was, without points. Otherwise the file's
    // grid replaces the present one and its points fill the cells in the file's order.
    bool InitFromFile(const uint8_t* data, size_t size);
    // The file of the present grid and points; ids are the points' places in cell order.
    std::vector<uint8_t> Save() const;

    int32_t Rows() const { return m_rows; }
    int32_t Columns() const { return m_columns; }
    const std::vector<TACTICALPOINT*>& Cell(int32_t index) const { return m_cells[size_t(index)]; }
    size_t PointCount() const { return m_points.size(); }

private:
    // Cells of the rows and columns around a cell, row by row.
    template <class F>
    void ForNeighbourhood(int32_t cell, F&& visit) const;

    int32_t m_rows = 0;
    int32_t m_columns = 0;
    float m_minX = 0.0f, m_minZ = 0.0f;
    float m_extentX = 0.0f, m_extentZ = 0.0f;
    float m_cellX = 0.0f, m_cellZ = 0.0f;
    std::vector<std::vector<TACTICALPOINT*>> m_cells;
    std::deque<TACTICALPOINT> m_points; // grows without moving its points
    bool m_refreshRequested = false;
};

// Created at start-up, emptied by the navigation mesh at the end of a level.
extern TACTICALDB g_TacticalDB;

} // namespace vossik
