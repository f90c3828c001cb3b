// The game object as the AI reads it: the current map's name, the team lists whose characters
// hear about navigation changes, and the play step that runs the navigation update first.
#include "../ai/NavFakeGame.h"
#include "../ai/NavLevel.h"

#include "../core/ErrorCapture.h"
#include "game/Game.h"

#include <gtest/gtest.h>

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
