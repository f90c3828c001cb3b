// The shooter's navigation operations against direct Detour calls on one mesh that Recast builds
// from an OBJ fixture (two islands; the west one has an area-4 strip): corridors, the growing
// teleport search, snapping toward what player 0 can reach, the two exclude-flag sets, the
// teleport when OverrideMovement is turned off, the bounded searches on meshes where no
// polygon passes the filter, and what the shooter runs after a rebuild.
#include "DestructibleWorld.h"
#include "ObjNavFixture.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/bt/MoveLeaves.h"
#include "game/characters/Shooter.h"
#include "game/characters/ShooterWorld.h"

#include <DetourNavMeshQuery.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vossik_test;

namespace {

struct NAVWORLD : SHOOTERWORLD {
    bool IsPlaying() override { return true; }
    bool IsNetworkGame() override { return false; }
};

struct ShooterNav : ::testing::Test, DESTRUCTIBLEWORLD {
    ShooterNav()
    {
        SetShooterWorld(&world);
        errors.Take();
    }
    ~ShooterNav() override
    {
        SetShooterNavQuery(nullptr);
        SetShooterWorld(nullptr);
    }
    void Use(OBJNAV& nav) { SetShooterNavQuery(nav.query); }
    SHOOTER* Make(const char* name, const VECTOR3& p, bool activate = false)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetPos(p);
        if (activate)
            s->SetActive(true);
        return s;
    }
    static dtQueryFilter Filter(uint16_t exclude)
    {
        dtQueryFilter f;
        f.setIncludeFlags(0xFFFF);
        f.setExcludeFlags(exclude);
        return f;
    }
    // Detour's own answer to a nearest-polygon query.
    static dtPolyRef Nearest(OBJNAV& nav, const VECTOR3& p, const VECTOR3& ext, uint16_t exclude, VECTOR3* at = nullptr)
    {
        const dtQueryFilter f = Filter(exclude);
        dtPolyRef ref = 0;
        float pt[3] = {};
        nav.query->findNearestPoly(&p.x, &ext.x, &f, &ref, pt);
        if (at)
            *at = VECTOR3(pt[0], pt[1], pt[2]);
        return ref;
    }
    static std::vector<dtPolyRef> Corridor(const SHOOTER* s)
    {
        const NAVAGENT& a = s->Agent();
        return std::vector<dtPolyRef>(a.path, a.path + a.pathCount);
    }

    NAVWORLD world;
};

TEST_F(ShooterNav, CorridorsEqualDetoursAndTheAreaSwitchChangesTheFlags)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    SHOOTER* s = Make("s", VECTOR3(1, 0, 5));
    ASSERT_TRUE(s->TeleportToNavmesh(s->GetPos()));
    const dtPolyRef start = s->Agent().path[0];
    ASSERT_NE(start, 0u);

    struct CASE {
        VECTOR3 destination;
        uint8_t area4;
        uint16_t exclude;
    };
    for (const CASE c : {CASE{VECTOR3(3, 0, 9), 0, 2}, CASE{VECTOR3(8, 0, 5), 1, 6}, CASE{VECTOR3(8, 0, 5), 0, 2}}) {
        s->Agent().Reset(s->GetPos(), start);
        s->avoidRestricted = c.area4;
        ASSERT_TRUE(s->PlanPathTo(c.destination));
        EXPECT_EQ(ShooterQueryFilter().getExcludeFlags(), c.exclude);
        EXPECT_EQ(ShooterQueryFilter().getIncludeFlags(), 0xFFFF);
        VECTOR3 end;
        const dtPolyRef endRef = Nearest(nav, c.destination, VECTOR3(1, 10, 1), c.exclude, &end);
        ASSERT_NE(endRef, 0u);
        const dtQueryFilter f = Filter(c.exclude);
        dtPolyRef path[64];
        int n = 0;
        const VECTOR3 from = s->GetPos();
        nav.query->findPath(start, endRef, &from.x, &c.destination.x, &f, path, &n, 64);
        EXPECT_EQ(Corridor(s), std::vector<dtPolyRef>(path, path + n));
        EXPECT_EQ(s->Agent().target, c.destination);
        // Through the restricted strip only without the area-4 switch.
        EXPECT_EQ(Corridor(s).back() == endRef, c.area4 == 0 || c.destination.x < 4.0f);
        if (c.area4) {
            s->FollowPath();
            EXPECT_EQ(ShooterQueryFilter().getExcludeFlags(), 2); // following keeps off blocked polygons only
        }
    }
}

TEST_F(ShooterNav, TeleportGrowsItsBoxOneSixElevenAndLandsOnTheClosestPoint)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    const VECTOR3 far(-8.0f, 0.5f, 5.0f);
    EXPECT_EQ(Nearest(nav, far, VECTOR3(1, 10, 1), 2), 0u);
    EXPECT_EQ(Nearest(nav, far, VECTOR3(6, 10, 6), 2), 0u);
    const dtPolyRef ref = Nearest(nav, far, VECTOR3(11, 10, 11), 2);
    ASSERT_NE(ref, 0u);
    VECTOR3 expected;
    nav.query->closestPointOnPoly(ref, &far.x, &expected.x, nullptr);

    SHOOTER* s = Make("s", VECTOR3(3, 0, 3));
    SRESULT args[2];
    args[1].SetV3(far);
    SRESULT result;
    s->CmdTeleportTo(result, CMDARGS(args, 2, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(s->GetPos(), expected);
    EXPECT_EQ(Corridor(s), std::vector<dtPolyRef>{ref});
    EXPECT_EQ(s->Agent().pos, expected);
    EXPECT_EQ(s->Agent().target, expected);
    EXPECT_TRUE(errors.Take().empty());

    // Non-finite positions are refused with a report; the shooter stays.
    for (const VECTOR3 bad : {VECTOR3(std::numeric_limits<float>::quiet_NaN(), 0, 0),
                              VECTOR3(0, std::numeric_limits<float>::infinity(), 0)}) {
        EXPECT_FALSE(s->TeleportToNavmesh(bad));
        EXPECT_EQ(s->GetPos(), expected);
        const std::vector<std::string> reports = errors.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("SHOOTER::TeleportToNavmesh"), std::string::npos);
    }
}

TEST_F(ShooterNav, SnapLandsWherePlayerZeroCanWalkUnlessIgnored)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    SHOOTER* first = Make("first", VECTOR3(2, 0, 5));
    ASSERT_TRUE(first->TeleportToNavmesh(first->GetPos()));
    game.playerSlots[0] = first->id;

    const VECTOR3 east(17.0f, 0.5f, 5.0f);
    VECTOR3 onEast;
    const dtPolyRef eastRef = Nearest(nav, east, VECTOR3(5, 20, 5), 2, &onEast);
    ASSERT_NE(eastRef, 0u);
    const dtQueryFilter f = Filter(2);
    dtPolyRef path[64];
    int n = 0;
    nav.query->findPath(first->Agent().path[0], eastRef, &first->Agent().pos.x, &onEast.x, &f, path, &n, 64);
    ASSERT_GT(n, 0);
    ASSERT_NE(path[n - 1], eastRef); // the islands are not joined
    VECTOR3 reachable;
    nav.query->closestPointOnPoly(path[n - 1], &onEast.x, &reachable.x, nullptr);

    SHOOTER* s = Make("s", east);
    s->SnapToNavmesh();
    EXPECT_EQ(s->GetPos(), reachable);
    EXPECT_EQ(Corridor(s), std::vector<dtPolyRef>{path[n - 1]});

    SHOOTER* free = Make("free", east);
    free->SetIgnoreInaccessibility(true);
    free->SnapToNavmesh();
    EXPECT_EQ(free->GetPos(), onEast);
    EXPECT_EQ(Corridor(free), std::vector<dtPolyRef>{eastRef});

    // Activation snaps; OverrideMovement keeps the shooter's own height.
    SHOOTER* high = Make("high", VECTOR3(17.0f, 1.2f, 5.0f));
    high->SetIgnoreInaccessibility(true);
    high->SetOverrideMovement(true);
    high->SetActive(true);
    EXPECT_EQ(high->GetPos().y, 1.2f);
    EXPECT_NEAR(high->GetPos().x, 17.0f, 1e-4f);
    EXPECT_EQ(Corridor(high).size(), 1u);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ShooterNav, TurningOverrideMovementOffTeleportsFirst)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    SHOOTER* s = Make("s", VECTOR3(2, 0, 5));
    s->SetOverrideMovement(true);
    s->SetPos(VECTOR3(2, 3, 5));
    VECTOR3 expected;
    const dtPolyRef ref = Nearest(nav, s->GetPos(), VECTOR3(1, 10, 1), 2);
    ASSERT_NE(ref, 0u);
    nav.query->closestPointOnPoly(ref, &s->GetPos().x, &expected.x, nullptr);
    s->SetOverrideMovement(false);
    EXPECT_FALSE(s->GetOverrideMovement());
    EXPECT_EQ(s->GetPos(), expected);
    // A shooter whose creation step has not run only changes the flag.
    SHOOTER fresh;
    fresh.SetOverrideMovement(true);
    fresh.SetPos(VECTOR3(2, 3, 5));
    fresh.SetOverrideMovement(false);
    EXPECT_EQ(fresh.GetPos(), VECTOR3(2, 3, 5));
}

TEST_F(ShooterNav, SearchesEndWithAReportWhereNoPolygonPasses)
{
    OBJNAV underProps;
    underProps.blocked = true;
    ASSERT_TRUE(underProps.Build(ReadObjNavFixture()));
    OBJNAV wall;
    EXPECT_FALSE(wall.Build("v 0 0 0\nv 1 3 0\nv 1 3 3\nv 0 0 3\nf 1 2 3 4\n")); // too steep to walk
    struct CASE {
        OBJNAV* mesh;
        uint8_t hitProps;
    };
    for (const CASE c : {CASE{&underProps, 1}, CASE{&wall, 0}}) {
        Use(*c.mesh);
        SHOOTER* s = Make("lost", VECTOR3(2, 0, 5));
        s->avoidBlocked = c.hitProps; // with hit props on no polygon under props passes
        s->Agent().Reset(VECTOR3(1, 2, 3), 77);
        EXPECT_FALSE(s->PlanPathTo(VECTOR3(3, 0, 5)));
        EXPECT_FALSE(s->TeleportToNavmesh(VECTOR3(3, 0, 5)));
        s->SnapToNavmesh();
        EXPECT_EQ(s->GetPos(), VECTOR3(2, 0, 5));
        EXPECT_EQ(Corridor(s), std::vector<dtPolyRef>{77});
        EXPECT_EQ(s->Agent().pos, VECTOR3(1, 2, 3));
        const std::vector<std::string> reports = errors.Take();
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[0].rfind("SHOOTER::PlanPathTo> no navigation polygon", 0), 0u) << reports[0];
        EXPECT_EQ(reports[1].rfind("SHOOTER::TeleportToNavmesh> no navigation polygon", 0), 0u) << reports[1];
        EXPECT_EQ(reports[2].rfind("SHOOTER::SnapToNavmesh> no navigation polygon", 0), 0u) << reports[2];
        EXPECT_NE(reports[0].find("lost"), std::string::npos);
        scene.RemoveActor(s);
    }
    // Without a navigation mesh nothing happens and nothing is reported.
    SetShooterNavQuery(nullptr);
    SHOOTER* s = Make("none", VECTOR3(2, 0, 5));
    EXPECT_FALSE(s->PlanPathTo(VECTOR3(3, 0, 5)));
    EXPECT_FALSE(s->TeleportToNavmesh(VECTOR3(3, 0, 5)));
    s->SnapToNavmesh();
    s->FollowPath();
    s->SyncAgentToNavmesh();
    s->OnNavigationChanged();
    EXPECT_EQ(s->GetPos(), VECTOR3(2, 0, 5));
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ShooterNav, SafePlaceFindersPutTheAgentBackOnTheMesh)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    SHOOTER* s = Make("s", VECTOR3(2, 0.2f, 5));
    // The default: the agent reset on the nearest polygon; blocked polygons are left out with
    // hit props on, none without them (a filter that left every polygon out would keep a
    // corridor of polygons the rebuild removed, and the shooter held at their old place).
    struct CASE {
        uint8_t hitProps;
        uint16_t exclude;
    };
    for (const CASE c : {CASE{1, 2}, CASE{0, 0}}) {
        s->avoidBlocked = c.hitProps;
        s->Agent().Reset(VECTOR3(), 0);
        s->OnNavigationChanged();
        VECTOR3 at;
        const dtPolyRef ref = Nearest(nav, s->GetPos(), VECTOR3(1, 10, 1), c.exclude, &at);
        ASSERT_NE(ref, 0u);
        EXPECT_EQ(Corridor(s), std::vector<dtPolyRef>{ref}) << int(c.hitProps);
        EXPECT_EQ(s->Agent().pos, at) << int(c.hitProps);
        EXPECT_EQ(ShooterQueryFilter().getExcludeFlags(), c.exclude);
    }
    s->avoidBlocked = 1;

    // Replanning keeps the old target.
    s->Agent().target = VECTOR3(3, 0, 9);
    s->safePlaceFinder = &SHOOTER::ReplanFromHere;
    s->OnNavigationChanged();
    EXPECT_EQ(s->Agent().target, VECTOR3(3, 0, 9));
    EXPECT_GE(s->Agent().pathCount, 1);
}

// A running Follow leaf leaves its re-plan in the navigation handler; after a rebuild the shooter
// runs it instead of the safe-place finder. Homing plans again to the same target (across the
// west island's three strips); ram casts its run again toward a target on the east island, pulled
// back to the west island's edge; once the leaf has given the default back the agent is reset
// where the shooter stands.
TEST_F(ShooterNav, AFollowLeafsReplanOutranksTheSafePlaceFinderUntilTheLeafEnds)
{
    OBJNAV nav;
    ASSERT_TRUE(nav.Build(ReadObjNavFixture()));
    Use(nav);
    SHOOTER* s = Make("s", VECTOR3(2, 0.2f, 5));
    s->avoidBlocked = 1;
    VECTOR3 start;
    const dtPolyRef startRef = Nearest(nav, s->GetPos(), VECTOR3(1, 10, 1), 2, &start);
    ASSERT_NE(startRef, 0u);
    const dtQueryFilter filter = Filter(2);

    // Homing: Detour's own path from where the shooter is put back.
    const VECTOR3 homingTarget(8, 0, 9);
    const dtPolyRef homingEnd = Nearest(nav, homingTarget, VECTOR3(1, 10, 1), 2);
    ASSERT_NE(homingEnd, 0u);
    dtPolyRef path[64];
    int pathCount = 0;
    nav.query->findPath(startRef, homingEnd, &start.x, &homingTarget.x, &filter, path, &pathCount, 64);
    ASSERT_GE(pathCount, 3);

    // Ram: Detour's own ray, which the island's edge stops.
    const VECTOR3 ramTarget(17, 0, 5);
    float t = 0.0f;
    float normal[3] = {};
    dtPolyRef ray[64];
    int rayCount = 0;
    const VECTOR3 from = s->GetPos();
    nav.query->raycast(startRef, &from.x, &ramTarget.x, &filter, &t, normal, ray, &rayCount, 64);
    ASSERT_LT(t, 1.0f);
    const VECTOR3 ramEnd = from + (ramTarget - from) * t;

    struct CASE {
        const char* what;
        NAVHANDLER handler;
        VECTOR3 target;
        VECTOR3 expectedTarget;
        std::vector<dtPolyRef> corridor;
    };
    const CASE cases[] = {
        {"homing", &FollowHomingNavigationHandler, homingTarget, homingTarget,
         std::vector<dtPolyRef>(path, path + pathCount)},
        {"ram", &FollowRamNavigationHandler, ramTarget, ramEnd, std::vector<dtPolyRef>(ray, ray + rayCount)},
        {"leaf ended", &DefaultNavigationHandler, homingTarget, start, std::vector<dtPolyRef>{startRef}},
    };
    for (const CASE& c : cases) {
        s->SetPos(VECTOR3(2, 0.2f, 5));
        s->Agent().Reset(VECTOR3(), 0);
        s->Agent().target = c.target;
        s->navigationHandler = c.handler;
        s->OnNavigationChanged();
        EXPECT_LT(VECTOR3::Distance(s->Agent().target, c.expectedTarget), 1e-4f) << c.what;
        EXPECT_EQ(Corridor(s), c.corridor) << c.what;
    }
}

} // namespace
