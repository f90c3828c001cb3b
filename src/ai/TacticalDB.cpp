// The level's tactical points on an x-z grid; both queries search the 3 x 3 cells around a
// position. One for the whole program (g_TacticalDB); main thread only.
#include "ai/TacticalDB.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace vossik {

TACTICALDB g_TacticalDB;

namespace {

float Distance(const VECTOR3& a, const VECTOR3& b) { return (a - b).Length(); }

// clamp((range - d) / range, 0, 1); with range 0 a point at the reference itself has no
// defined score (NaN never wins), any other gets 0.
// Linear fall-off: 1 at distance 0, 0 at range and beyond. A zero range gives 0, or NaN at
// distance 0 (which then never wins a comparison).
float RangeTerm(float range, float d)
{
    if (range == 0.0f)
        return d > 0.0f ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    const float t = (range - d) / range;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

bool Holds(const std::vector<TACTICALPOINT*>& list, const TACTICALPOINT* p)
{
    return std::find(list.begin(), list.end(), p) != list.end();
}

// One of 64 bits for a point, from its address in 16-byte steps: a cover entry whose bit no
// threat has is none of them.
uint32_t FilterBit(const TACTICALPOINT* p) { return uint32_t(reinterpret_cast<uintptr_t>(p) >> 4) & 63; }

// The threats a point is covered from, bit i for q.threats[i]: one walk of its cover list, where
// a look per threat walked it once for each. Only for at most 64 threats.
class COVERTEST {
public:
    explicit COVERTEST(const std::vector<const TACTICALPOINT*>& threats) : m_threats(threats)
    {
        for (const TACTICALPOINT* t : threats)
            m_filter |= uint64_t(1) << FilterBit(t);
    }

    static bool Fits(const std::vector<const TACTICALPOINT*>& threats) { return threats.size() <= 64; }

    uint64_t CoveredFrom(const std::vector<TACTICALPOINT*>& cover) const
    {
        uint64_t bits = 0;
        for (const TACTICALPOINT* e : cover)
            if ((m_filter >> FilterBit(e)) & 1)
                for (size_t i = 0; i < m_threats.size(); ++i)
                    bits |= uint64_t(e == m_threats[i]) << i;
        return bits;
    }

private:
    const std::vector<const TACTICALPOINT*>& m_threats;
    uint64_t m_filter = 0;
};

} // namespace

void TACTICALDB::Init(int32_t rows, int32_t columns, float minX, float minZ, float maxX, float maxZ)
{
    Clear();
    m_rows = std::max(rows, 1);
    m_columns = std::max(columns, 1);
    m_minX = minX;
    m_minZ = minZ;
    m_extentX = maxX - minX;
    m_extentZ = maxZ - minZ;
    m_cellX = m_extentX / float(m_columns);
    m_cellZ = m_extentZ / float(m_rows);
    m_cells.assign(size_t(m_rows) * size_t(m_columns), {});
}

void TACTICALDB::Clear()
{
    m_cells.clear();
    m_points.clear();
    m_rows = m_columns = 0;
    m_refreshRequested = false;
}

TACTICALPOINT* TACTICALDB::AddPoint(const VECTOR3& position, bool usable)
{
    m_points.emplace_back();
    TACTICALPOINT* p = &m_points.back();
    p->position = position;
    p->usable = usable;
    const int32_t cell = FindCell(position);
    if (cell >= 0)
        m_cells[size_t(cell)].push_back(p);
    return p;
}

int32_t TACTICALDB::FindCell(const VECTOR3& p) const
{
    if (m_cells.empty() || !std::isfinite(p.x) || !std::isfinite(p.z))
        return -1;
    const float dx = p.x - m_minX, dz = p.z - m_minZ;
    if (dx < 0.0f || dz < 0.0f || dx > m_extentX || dz > m_extentZ)
        return -1;
    // Clamped as floats: a file's tiny cell size must not overflow the conversion.
    const int32_t column = m_cellX > 0.0f ? int32_t(std::min(dx / m_cellX, float(m_columns - 1))) : 0;
    const int32_t row = m_cellZ > 0.0f ? int32_t(std::min(dz / m_cellZ, float(m_rows - 1))) : 0;
    VSK_ASSERT(size_t(column + m_columns * row) < m_cells.size(), "a cell index past the grid");
    return column + m_columns * row;
}

template <class F>
void TACTICALDB::ForNeighbourhood(int32_t cell, F&& visit) const
{
    VSK_ASSERT(cell >= 0 && size_t(cell) < m_cells.size(), "a neighbourhood around a cell outside the grid");
    const int32_t row = cell / m_columns, column = cell % m_columns;
    for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, m_rows - 1); ++r)
        for (int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, m_columns - 1); ++c)
            for (const TACTICALPOINT* p : m_cells[size_t(c + m_columns * r)])
                if (p->usable)
                    visit(p);
}

// The nearest usable point in the 3 x 3 cells around pos; null outside the grid.
const TACTICALPOINT* TACTICALDB::FindNearestPoint(const VECTOR3& pos) const
{
    const int32_t cell = FindCell(pos);
    if (cell < 0)
        return nullptr;
    const TACTICALPOINT* best = nullptr;
    float bestD2 = FLT_MAX;
    ForNeighbourhood(cell, [&](const TACTICALPOINT* p) {
        const float d2 = (p->position - pos).LengthSquared();
        if (d2 < bestD2) {
            bestD2 = d2;
            best = p;
        }
    });
    return best;
}

// Scores every usable point around the query's centre and returns the best: near the squad
// centre and the member's own point, within fighting range of the primary threat, able to attack
// it and covered from it, covered from the other threats (as a share of them), and penalised when
// a friend holds it.
const TACTICALPOINT* TACTICALDB::FindBestPoint(const TACTICALQUERY& q) const
{
    VSK_ASSERT(OnMainThread(), "the tactical database queried off the main thread");
    if (!q.center)
        return nullptr;
    const int32_t cell = FindCell(q.center->position);
    if (cell < 0)
        return nullptr;
    const TACTICALPOINT* own = q.selfIndex < q.friends.size() ? q.friends[q.selfIndex] : nullptr;
    const TACTICALPOINT* primary = q.primaryThreatIndex < q.threats.size() ? q.threats[q.primaryThreatIndex] : nullptr;

    const size_t threats = q.threats.size();
    const bool walkOnce = COVERTEST::Fits(q.threats) && (primary || threats >= 2);
    const COVERTEST coverTest(q.threats);
    const uint64_t primaryBit = walkOnce && primary ? uint64_t(1) << q.primaryThreatIndex : 0;
    const TACTICALPOINT* best = nullptr;
    float bestScore = -FLT_MAX;
    ForNeighbourhood(cell, [&](const TACTICALPOINT* c) {
        const uint64_t covered = walkOnce ? coverTest.CoveredFrom(c->coverPoints) : 0;
        float s = q.inDesiredSquadRangeScore * RangeTerm(q.desiredSquadRange, Distance(c->position, q.center->position));
        if (own)
            s += q.inDesiredRangeScore * RangeTerm(q.desiredRange, Distance(c->position, own->position));
        if (primary) {
            const float d = Distance(primary->position, c->position);
            if (q.fightingRangeMin < d && d < q.fightingRangeMax)
                s += q.primaryThreatInRangeScore;
            if (Holds(c->attackPoints, primary))
                s += q.primaryThreatAttackScore;
            if (walkOnce ? (covered & primaryBit) != 0 : Holds(c->coverPoints, primary))
                s += q.primaryThreatCoverScore;
        }
        if (threats >= 2) {
            int k = 0;
            if (walkOnce)
                k = __builtin_popcountll(covered & ~primaryBit);
            else
                for (size_t i = 0; i < threats; ++i)
                    k += (i != q.primaryThreatIndex && Holds(c->coverPoints, q.threats[i])) ? 1 : 0;
            s += q.secondaryThreatCoverScore * float(k) / float(threats - 1);
        }
        if (q.friends.size() >= 2 && std::find(q.friends.begin(), q.friends.end(), c) != q.friends.end())
            s -= q.friendProximityPenalty;
        if (s > bestScore) {
            bestScore = s;
            best = c;
        }
    });
    return best;
}

} // namespace vossik
