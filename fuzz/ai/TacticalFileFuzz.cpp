// Bytes as a tactical file over a 2 x 2 grid: an accepted file is queried around its points and
// written again, and the writing must read back.
#include "ai/TacticalDB.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TACTICALDB db;
    db.Init(2, 2, 0, 0, 20, 20);
    if (!db.InitFromFile(data, size))
        return 0;
    TACTICALQUERY q;
    q.desiredRange = 5;
    q.desiredSquadRange = 8;
    q.inDesiredRangeScore = q.inDesiredSquadRangeScore = q.primaryThreatAttackScore = 1;
    q.primaryThreatCoverScore = q.secondaryThreatCoverScore = q.friendProximityPenalty = 1;
    q.fightingRangeMax = 10;
    for (int32_t c = 0; c < db.Rows() * db.Columns() && c < 64; ++c)
        for (const TACTICALPOINT* p : db.Cell(c)) {
            db.FindNearestPoint(p->position);
            q.center = p;
            q.friends = {p};
            q.threats = {p, p->coverPoints.empty() ? p : p->coverPoints[0]};
            db.FindBestPoint(q);
        }
    const std::vector<uint8_t> again = db.Save();
    TACTICALDB back;
    back.Init(1, 1, 0, 0, 1, 1);
    if (!back.InitFromFile(again.data(), again.size()) || back.PointCount() != db.PointCount())
        std::abort();
    return 0;
}
