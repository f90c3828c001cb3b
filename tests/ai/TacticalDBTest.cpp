/*
 * Exercises the tactical point database: mapping positions to grid cells, finding the nearest
 * point, and scoring the best point for a query. The fixture tests work on a private 5 x 5 grid
 * with hand-placed points, so each expected winner can be worked out on paper. A randomised test
 * then compares the search with a plain reimplementation of the score. The last tests use the
 * global database, which building a navigation mesh sizes and destroying it empties.
 */
#include "NavLevel.h"

#include "ai/NavAgent.h"
#include "ai/TacticalDB.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

using namespace vossik;
using namespace navtest;

namespace {

// A 5 x 5 grid of 10 m cells over (0, 0) .. (50, 50).
struct Tactical : ::testing::Test {
    void SetUp() override { db.Init(5, 5, 0, 0, 50, 50); }
    TACTICALDB db;
};

TEST_F(Tactical, FindCell)
{
    // NaN and infinity have to give -1 like any position off the grid. Cells count along x first,
    // then z: (5, 0, 15) is column 0, row 1, so 5 x 1 + 0 = 5. Height plays no part, as y = 9
    // shows. The far edge belongs to the last cell: x = 50 gives column 4, not 5.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        VECTOR3 p;
        int32_t cell;
    } kCases[] = {
        {{0, 0, 0}, 0},      {{15, 9, 5}, 1},       {{5, 0, 15}, 5},       {{49.9f, 0, 49.9f}, 24},
        {{50, 0, 5}, 4},     {{5, 0, 50}, 20},      {{50, 0, 50}, 24},     {{-0.1f, 0, 5}, -1},
        {{5, 0, 50.1f}, -1}, {{kNaN, 0, 5}, -1},    {{5, 0, kInf}, -1},    {{-kInf, 0, 5}, -1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(db.FindCell(c.p), c.cell) << c.p.x << "," << c.p.z;
}

TEST_F(Tactical, NearestPointSearchesOnlyTheCellsAround)
{
    // From the corner cell (0, 0) only cells (0..1, 0..1) exist around it.
    const TACTICALPOINT* inBlock = db.AddPoint(VECTOR3(19, 0, 19));
    // It lies about 10.6 m from the probe against 12.9 m for the point at (19, 19), yet x = 20.5
    // is column 2 while the probe's block ends at column 1.
    db.AddPoint(VECTOR3(20.5f, 0, 9.9f)); // nearer, but two columns over
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(9.9f, 0, 9.9f)), inBlock);
    const TACTICALPOINT* side = db.AddPoint(VECTOR3(12, 0, 3));
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(9.9f, 0, 9.9f)), side);
    db.AddPoint(VECTOR3(9, 0, 9), false); // not usable
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(9.9f, 0, 9.9f)), side);
    // Cell 24 looks at rows and columns 3 to 4, where no point is stored; the next probe is off
    // the grid altogether.
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(45, 0, 45)), nullptr);
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(60, 0, 5)), nullptr);
}

TEST_F(Tactical, EqualDistancesGoToTheFirstVisited)
{
    const TACTICALPOINT* row2 = db.AddPoint(VECTOR3(15, 0, 25));
    const TACTICALPOINT* row0 = db.AddPoint(VECTOR3(15, 0, 5));
    // Both points are 10 m away and row2 was added first, so the order in which cells are visited
    // decides, not the order of adding.
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(15, 0, 15)), row0); // lower row first
    const TACTICALPOINT* first = db.AddPoint(VECTOR3(13, 0, 15));
    db.AddPoint(VECTOR3(17, 0, 15)); // same cell, stored later
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(15, 0, 15)), first);
    (void)row2;
}

TEST_F(Tactical, SecondaryCoverCountsOnlyOtherThreats)
{
    TACTICALPOINT* centre = db.AddPoint(VECTOR3(15, 0, 15));
    TACTICALPOINT* covered = db.AddPoint(VECTOR3(15, 0, 25));
    TACTICALPOINT* t0 = db.AddPoint(VECTOR3(40, 0, 40));
    TACTICALPOINT* t1 = db.AddPoint(VECTOR3(45, 0, 40));
    // Covered against both threats, but t0 is the primary and must not count: k = 1, divided by 2
    // - 1 other threats, gives 1. Counting t0 as well would give 2 and beat the centre's 1.5 in
    // the first case.
    covered->coverPoints = {t0, t1};
    // centre: the squad-range term alone; covered: k = 1 of 1 times the weight.
    const struct {
        float centreScore;
        const TACTICALPOINT* best;
    } kCases[] = {{1.5f, centre}, {0.5f, covered}};
    for (const auto& c : kCases) {
        TACTICALQUERY q;
        q.center = centre;
        q.desiredSquadRange = 10.0f;
        q.inDesiredSquadRangeScore = c.centreScore;
        q.secondaryThreatCoverScore = 1.0f;
        q.threats = {t0, t1};
        q.primaryThreatIndex = 0;
        // No distance lies strictly between 0 and 0, so the in-range term stays out of the sum.
        q.fightingRangeMin = q.fightingRangeMax = 0.0f;
        EXPECT_EQ(db.FindBestPoint(q), c.best) << c.centreScore;
    }
}

TEST_F(Tactical, FriendPenaltyNeedsTwoFriends)
{
    TACTICALPOINT* self = db.AddPoint(VECTOR3(15, 0, 15));
    TACTICALPOINT* other = db.AddPoint(VECTOR3(18, 0, 15));
    TACTICALPOINT* friendPoint = db.AddPoint(VECTOR3(35, 0, 35));
    const struct {
        std::vector<const TACTICALPOINT*> friends;
        const TACTICALPOINT* best;
    } kCases[] = {{{self}, self}, {{self, friendPoint}, other}};
    // By range alone self scores 1 and other, 3 m away, scores (10 - 3) / 10 = 0.7. A single
    // friend brings no penalty, so self wins; with two, self drops to 1 - 100 = -99 and other
    // wins.
    for (const auto& c : kCases) {
        TACTICALQUERY q;
        q.center = self;
        q.friends = c.friends;
        q.selfIndex = 0;
        q.desiredSquadRange = 10.0f; // weight 0, but a range of 0 would leave the centre unscored
        q.desiredRange = 10.0f;
        q.inDesiredRangeScore = 1.0f;
        q.friendProximityPenalty = 100.0f;
        EXPECT_EQ(db.FindBestPoint(q), c.best) << c.friends.size();
    }
}

TEST_F(Tactical, ZeroSquadRangeNeverPicksTheCentre)
{
    TACTICALPOINT* centre = db.AddPoint(VECTOR3(15, 0, 15));
    TACTICALQUERY q;
    q.center = centre;
    q.desiredSquadRange = 0.0f;
    q.inDesiredSquadRangeScore = 1.0f;
    // At the centre the range term is 0 / 0, a NaN, and a NaN never compares greater than the best
    // score so far. The point 1 m away gets negative infinity clamped to 0, which is enough to
    // win.
    EXPECT_EQ(db.FindBestPoint(q), nullptr);
    const TACTICALPOINT* other = db.AddPoint(VECTOR3(16, 0, 15));
    EXPECT_EQ(db.FindBestPoint(q), other);
}

TEST_F(Tactical, LowestFloatScoreNeverWins)
{
    TACTICALPOINT* a = db.AddPoint(VECTOR3(15, 0, 15));
    TACTICALPOINT* b = db.AddPoint(VECTOR3(16, 0, 15));
    TACTICALQUERY q;
    q.center = a;
    q.friends = {a, b};
    q.selfIndex = 5; // no own point
    q.friendProximityPenalty = FLT_MAX;
    // With the penalty b comes to 0 - FLT_MAX, exactly the starting best score, and only a
    // strictly greater score replaces it.
    EXPECT_EQ(db.FindBestPoint(q), nullptr);
    // Listing a twice still makes two friends, so the penalty applies to a but not to b.
    q.friends = {a, a};
    EXPECT_EQ(db.FindBestPoint(q), b); // b scores 0
    q.center = nullptr;
    EXPECT_EQ(db.FindBestPoint(q), nullptr);
}

// The query's score written plainly, one look through a cover list per threat: the search must
// pick what it picks, also with repeated threats, threats listed twice in a cover list, a primary
// index past the list and more threats than one walk of a cover list handles.
const TACTICALPOINT* PlainBestPoint(const std::vector<const TACTICALPOINT*>& candidates, const TACTICALQUERY& q)
{
    const auto holds = [](const std::vector<TACTICALPOINT*>& list, const TACTICALPOINT* p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    // Falls from 1 at distance 0 to 0 at the range and beyond: range 10 and distance 3 give 0.7. A
    // zero range is handled apart to spell out what the division yields: NaN at distance 0,
    // otherwise 0.
    const auto rangeTerm = [](float range, float d) {
        if (range == 0.0f)
            return d > 0.0f ? 0.0f : std::numeric_limits<float>::quiet_NaN();
        const float t = (range - d) / range;
        return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    };
    // An index past the list means no own point, and the term for it is skipped; the primary
    // threat is treated likewise.
    const TACTICALPOINT* own = q.selfIndex < q.friends.size() ? q.friends[q.selfIndex] : nullptr;
    const TACTICALPOINT* primary = q.primaryThreatIndex < q.threats.size() ? q.threats[q.primaryThreatIndex] : nullptr;
    const TACTICALPOINT* best = nullptr;
    float bestScore = -FLT_MAX;
    for (const TACTICALPOINT* c : candidates) {
        float s = q.inDesiredSquadRangeScore * rangeTerm(q.desiredSquadRange, (c->position - q.center->position).Length());
        if (own)
            s += q.inDesiredRangeScore * rangeTerm(q.desiredRange, (c->position - own->position).Length());
        if (primary) {
            const float d = (primary->position - c->position).Length();
            if (q.fightingRangeMin < d && d < q.fightingRangeMax)
                s += q.primaryThreatInRangeScore;
            if (holds(c->attackPoints, primary))
                s += q.primaryThreatAttackScore;
            if (holds(c->coverPoints, primary))
                s += q.primaryThreatCoverScore;
        }
        // Also keeps the divisor, size - 1, from being 0.
        if (q.threats.size() >= 2) {
            int k = 0;
            // Entries are skipped by index, not by point, so a second copy of the primary still
            // counts. With the primary index past the list nothing is skipped, and the share can
            // exceed 1: three covered threats give 3 / 2.
            for (size_t i = 0; i < q.threats.size(); ++i)
                k += (i != q.primaryThreatIndex && holds(c->coverPoints, q.threats[i])) ? 1 : 0;
            s += q.secondaryThreatCoverScore * float(k) / float(q.threats.size() - 1);
        }
        if (q.friends.size() >= 2 && std::find(q.friends.begin(), q.friends.end(), c) != q.friends.end())
            s -= q.friendProximityPenalty;
        // Ties stay with the earlier candidate, so candidates must come in the order the search
        // visits them.
        if (s > bestScore) {
            bestScore = s;
            best = c;
        }
    }
    return best;
}

TEST(TacticalSearch, BestPointAgreesWithOneLookPerThreat)
{
    // The fixed seed repeats the same run with a given standard library; the sequence of
    // uniform_real_distribution may differ between libraries.
    std::mt19937 rng(5);
    const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto pick = [&rng](size_t n) { return size_t(rng() % n); };
    // One cell: the search sees every point, in the order they were added.
    TACTICALDB db;
    db.Init(1, 1, 0, 0, 50, 50);
    std::vector<TACTICALPOINT*> points;
    for (int i = 0; i < 200; ++i)
        points.push_back(db.AddPoint(VECTOR3(uniform(0, 50), 0, uniform(0, 50))));
    for (TACTICALPOINT* p : points)
        for (int i = 0; i < 12; ++i) {
            p->attackPoints.push_back(points[pick(points.size())]);
            // Drawing both from the first 50 points makes covered threats common; across all 200
            // the cover terms would rarely matter.
            p->coverPoints.push_back(points[pick(points.size() / 4)]); // threats are drawn from the same quarter
        }
    const std::vector<const TACTICALPOINT*> candidates(points.begin(), points.end());

    const size_t kThreatCounts[] = {0, 1, 2, 3, 4, 7, 64, 65, 80};
    int differentBest = 0;
    for (int trial = 0; trial < 400; ++trial) {
        TACTICALQUERY q;
        q.center = points[pick(points.size())];
        q.desiredRange = uniform(0, 20);
        q.inDesiredRangeScore = uniform(0, 1);
        q.desiredSquadRange = uniform(0, 20);
        q.inDesiredSquadRangeScore = uniform(0, 1);
        q.friendProximityPenalty = uniform(0, 2);
        for (size_t i = pick(4); i > 0; --i)
            q.friends.push_back(points[pick(points.size())]);
        // Values 0 to 4 against at most 3 friends, so some queries have no own point.
        q.selfIndex = uint32_t(pick(5));
        q.fightingRangeMin = uniform(0, 5);
        q.fightingRangeMax = uniform(5, 30);
        q.primaryThreatAttackScore = uniform(0, 2);
        q.primaryThreatCoverScore = uniform(0, 2);
        q.primaryThreatInRangeScore = uniform(0, 2);
        q.secondaryThreatCoverScore = uniform(0, 4);
        const size_t threats = kThreatCounts[size_t(trial) % std::size(kThreatCounts)];
        for (size_t i = 0; i < threats; ++i)
            q.threats.push_back(points[pick(points.size() / 4)]); // repeats among them too
        // The two highest values lie past the list, and with no threats every value does, so
        // queries without a primary occur too.
        q.primaryThreatIndex = uint32_t(pick(threats + 2));
        const TACTICALPOINT* expected = PlainBestPoint(candidates, q);
        EXPECT_EQ(db.FindBestPoint(q), expected) << "trial " << trial << ", " << threats << " threats";
        differentBest += expected != q.center;
    }
    // Guards against a test that agrees trivially, with both sides returning the centre each time.
    EXPECT_GT(differentBest, 100); // the queries do not all end at their centre
}

TEST(TacticalGrid, NarrowLevelKeepsOneCell)
{
    NAVMESH nav;
    nav.AddStaticBox(Box(2, -0.1f, 2, 4, 0.2f, 4), NAVGROUP_SOLID, true); // 4 m: under 20 / 3
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    ASSERT_TRUE(nav.InitNavMesh());
    // Nothing here calls Init on the global database; its size comes from InitNavMesh. A 4 m side
    // holds no whole cell of 20 / 3 m, yet one row and one column must remain for lookups to work.
    EXPECT_EQ(g_TacticalDB.Rows(), 1);
    EXPECT_EQ(g_TacticalDB.Columns(), 1);
    EXPECT_EQ(g_TacticalDB.FindCell(VECTOR3(2, 0, 2)), 0);
    EXPECT_EQ(g_TacticalDB.FindCell(VECTOR3(4, 0, 4)), 0); // far corner
    const TACTICALPOINT* p = g_TacticalDB.AddPoint(VECTOR3(1, 0, 1));
    EXPECT_EQ(g_TacticalDB.FindNearestPoint(VECTOR3(3, 0, 3)), p);

    NAVAGENT agent;
    // The agent was never put on a mesh, so the path it ends up with can only come from this
    // array.
    const NAVPOLYREF polys[] = {7, 8, 9};
    agent.SetGoalAtPoint(*p, polys, 3);
    EXPECT_EQ(agent.target, p->position);
    EXPECT_EQ(agent.pathCount, 3);
    EXPECT_EQ(agent.path[2], 9u);
}

TEST(TacticalGrid, DestroyingTheNavigationMeshClearsTheDatabase)
{
    {
        NAVMESH nav;
        nav.AddStaticBox(Box(20, -0.1f, 20, 40, 0.2f, 40), NAVGROUP_SOLID, true);
        nav.ApplyConfig();
        nav.GatherStaticGeometry();
        ASSERT_TRUE(nav.InitNavMesh());
        EXPECT_EQ(g_TacticalDB.Rows(), 6); // 40 / 6.67
        g_TacticalDB.AddPoint(VECTOR3(1, 0, 1));
        EXPECT_EQ(g_TacticalDB.PointCount(), 1u);
    }
    EXPECT_EQ(g_TacticalDB.PointCount(), 0u);
    EXPECT_EQ(g_TacticalDB.FindNearestPoint(VECTOR3(1, 0, 1)), nullptr);
}

} // namespace
