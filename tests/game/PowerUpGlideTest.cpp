// A resting power-up glides in 5 s to the point of the navigation mesh that player 0 can reach
// nearest to it, at its own height (two islands: one on the far island stops at the near
// island's edge); with no polygon within the five searches it stays, reported.
#include "ObjNavFixture.h"
#include "PowerUpWorld.h"

#include "ai/NavAgent.h"
#include "game/characters/Shooter.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

struct PowerUpGlide : ::testing::Test, POWERUPWORLD {
    PowerUpGlide()
    {
        EXPECT_TRUE(nav.Build(ReadObjNavFixture()));
        SetShooterNavQuery(nav.query);
        PowerUpTemplate("rest", P("LifeTime", "0"));
        errors.Take();
    }
    ~PowerUpGlide() override { SetShooterNavQuery(nullptr); }
    OBJNAV nav;
};

TEST_F(PowerUpGlide, GlidesInFiveSecondsToWhatPlayerZeroReaches)
{
    FIGHTER* player = Fighter("player");
    Seat(player, 0);
    ASSERT_TRUE(player->TeleportToNavmesh(VECTOR3(2.0f, 0.0f, 5.0f)));
    const VECTOR3 start(17.0f, 3.0f, 5.0f);

    // Detour's own answer: the nearest polygon (not blocked), the corridor from player 0 and the
    // point of its last polygon nearest the found one.
    dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    filter.setExcludeFlags(NAVFLAG_BLOCKED);
    const float ext[3] = {5.0f, 20.0f, 5.0f};
    dtPolyRef ref = 0;
    VECTOR3 found;
    ASSERT_TRUE(dtStatusSucceed(nav.query->findNearestPoly(&start.x, ext, &filter, &ref, &found.x)));
    ASSERT_NE(ref, 0u);
    dtPolyRef corridor[64];
    int n = 0;
    const VECTOR3 from = player->GetPos();
    nav.query->findPath(player->Agent().path[0], ref, &from.x, &found.x, &filter, corridor, &n, 64);
    ASSERT_GT(n, 0);
    VECTOR3 reach;
    nav.query->closestPointOnPoly(corridor[n - 1], &found.x, &reach.x, nullptr);
    ASSERT_LT(reach.x, 10.5f); // the near island's edge

    POWERUP* p = PowerUp("p", "rest", start);
    EXPECT_EQ(p->glideProgress, 0.0f);
    for (int i = 0; i < 10; ++i)
        Tick({p}, 0.25f);
    EXPECT_NEAR(p->glideProgress, 0.5f, 1e-6f);
    EXPECT_GT(p->GetPos().x, reach.x);
    EXPECT_LT(p->GetPos().x, start.x);
    for (int i = 0; i < 10; ++i)
        Tick({p}, 0.25f);
    EXPECT_EQ(p->glideProgress, 1.0f);
    EXPECT_NEAR(p->GetPos().x, reach.x, 1e-4f);
    EXPECT_NEAR(p->GetPos().z, reach.z, 1e-4f);
    EXPECT_EQ(p->GetPos().y, 3.0f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(PowerUpGlide, NoPolygonWithinTheSearchesLeavesItWhereItIs)
{
    POWERUP* p = PowerUp("far", "rest", VECTOR3(300.0f, 0.0f, 300.0f));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Couldn't find a valid poly for far after expanding the "
                                                      "search box 5 times."});
    EXPECT_EQ(p->glideProgress, 1.0f);
    Tick({p}, 1.0f);
    EXPECT_EQ(p->GetPos(), VECTOR3(300.0f, 0.0f, 300.0f));
}

} // namespace
