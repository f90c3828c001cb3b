// The game object as the AI reads it: the current map's name, the team lists whose characters
// hear about navigation changes, and the play step that runs the navigation update first.
#include "../ai/NavFakeGame.h"
#include "../ai/NavLevel.h"

#include "../core/ErrorCapture.h"
#include "game/play/Game.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vossik;
using namespace navtest;

namespace {

TEST(GameAI, IsTheAIsGameObjectWhileItExists)
{
    EXPECT_EQ(g_AIGame, nullptr);
    {
        GAME game;
        EXPECT_EQ(g_AIGame, static_cast<IAIGAME*>(&game));
        EXPECT_EQ(game.GetCurrentMapName(), nullptr);
        game.currentMap = "level3.xml";
        EXPECT_STREQ(g_AIGame->GetCurrentMapName(), "level3.xml");
    }
    EXPECT_EQ(g_AIGame, nullptr);
}

TEST(GameAI, TeamListsHoldEachCharacterOnceInJoiningOrder)
{
    GAME game;
    FAKECHARACTER a, b, c;
    struct STEP {
        bool join;
        int32_t team;
        FAKECHARACTER* who;
    };
    const STEP steps[] = {
        {true, 0, &a}, {true, 2, &b}, {true, 0, &c}, {true, 0, &a}, // a second join changes nothing
        {true, 3, &b}, {true, -1, &b},                              // no such team
        {false, 0, &c}, {false, 1, &a},                             // not in team 1
        {true, 1, &c},
    };
    for (const STEP& s : steps) {
        if (s.join)
            game.JoinTeamList(s.team, s.who);
        else
            game.LeaveTeamList(s.team, s.who);
    }
    std::vector<IAICHARACTER*> visited;
    game.ForEachActiveCharacter([&](IAICHARACTER& ch) { visited.push_back(&ch); });
    EXPECT_EQ(visited, (std::vector<IAICHARACTER*>{&a, &c, &b}));
}

// Every member of the three teams hears of a navigation change once, team by team in joining
// order; one who left hears nothing.
TEST(GameAI, NotifyTeamShootersTellsEveryTeamMemberOnceTeamByTeam)
{
    struct HEARER : FAKECHARACTER {
        std::vector<const HEARER*>* heard = nullptr;
        void OnNavigationChanged() override
        {
            FAKECHARACTER::OnNavigationChanged();
            heard->push_back(this);
        }
    };
    GAME game;
    std::vector<const HEARER*> heard;
    HEARER a, b, c, d, gone;
    for (HEARER* h : {&a, &b, &c, &d, &gone})
        h->heard = &heard;
    game.JoinTeamList(2, &a);
    game.JoinTeamList(0, &b);
    game.JoinTeamList(1, &gone);
    game.JoinTeamList(0, &c);
    game.JoinTeamList(1, &d);
    game.LeaveTeamList(1, &gone);
    game.NotifyTeamShooters();
    EXPECT_EQ(heard, (std::vector<const HEARER*>{&b, &c, &d, &a}));
    game.NotifyTeamShooters();
    EXPECT_EQ(a.navigationChanges, 2);
    EXPECT_EQ(gone.navigationChanges, 0);
}

struct STILLMARKER : IAIMARKER {
    VECTOR3 GetPosition() const override { return VECTOR3(); }
    bool IsAlive() const override { return true; }
    SAFEID GetNetId() const override { return SAFEID(); }
    int32_t GetMarkerGroup() const override { return 0; }
};

// Each case breaks the lists of a game with three characters and two markers by hand, sees the
// walk report it, and mends it.
TEST(GameAI, ValidateFindsEveryBrokenList)
{
    ERRORCAPTURE errors;
    GAME game;
    FAKECHARACTER a, b, c;
    STILLMARKER m, n;
    game.JoinTeamList(0, &a);
    game.JoinTeamList(0, &b);
    game.JoinTeamList(2, &c);
    game.JoinMarkerList(&m);
    game.JoinMarkerList(&n);
    const char* why = nullptr;
    ASSERT_TRUE(game.Validate(&why)) << why;
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"a character twice in its team", [&] { game.teamLists[0].push_back(&a); },
         [&] { game.teamLists[0].pop_back(); }},
        {"an empty place in a team", [&] { game.teamLists[2].push_back(nullptr); },
         [&] { game.teamLists[2].pop_back(); }},
        {"a marker twice", [&] { game.activeMarkers.push_back(&m); }, [&] { game.activeMarkers.pop_back(); }},
        {"an empty place among the markers", [&] { game.activeMarkers.insert(game.activeMarkers.begin(), nullptr); },
         [&] { game.activeMarkers.erase(game.activeMarkers.begin()); }},
    };
    for (const CASE& k : cases) {
        k.breakIt();
        why = nullptr;
        EXPECT_FALSE(game.Validate(&why)) << k.what;
        EXPECT_NE(why, nullptr) << k.what;
        k.mendIt();
        EXPECT_TRUE(game.Validate(&why)) << k.what << ": " << why;
    }
    errors.Forget("GAME::Validate>");
    EXPECT_TRUE(errors.Take().empty());
}

TEST(GameAI, PlayStepRunsTheNavigationUpdate)
{
    ERRORCAPTURE errors;
    GAME game;
    FAKECHARACTER walker;
    game.JoinTeamList(1, &walker);
    game.PlayStep(); // no navigation mesh: nothing to do
    NAVMESH nav;
    SmallRegions(nav);
    nav.AddStaticBox(Box(10, -0.1f, 10, 20, 0.2f, 20), NAVGROUP_SOLID, true);
    ASSERT_GT(BuildAll(nav), 0);
    nav.RegisterActorColliders(reinterpret_cast<QUADTREEACTOR*>(uintptr_t(0x40)),
                               {NAVOBSTACLEBOX{Box(5, 0.5f, 5, 3, 1, 3), int32_t(NAVGROUP_BLOCKING)}}, {}, false);
    game.PlayStep();
    EXPECT_EQ(walker.navigationChanges, 0);
    game.PlayStep();
    EXPECT_EQ(walker.navigationChanges, 1);
    EXPECT_EQ(FlagsAt(nav, 5, 5), NAVFLAG_BLOCKED);
}

} // namespace
