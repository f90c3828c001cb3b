// The game object's scene-wide actor commands and its random buttons, checked against the
// project's generator replayed in Python.
#include "../ShellCommand.h"
#include "VerureWorld.h"

#include "game/actors/Spirit.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace veruretest;

namespace {

struct VerureCommands : ::testing::Test, VERUREWORLD {
    SRESULT Game(const char* name, std::vector<SRESULT> args = {})
    {
        return Command(*game, VERURE::s_commands, name, std::move(args));
    }
    ACTOR* Live(const char* name) { return dynamic_cast<ACTOR*>(scene.FindActor(name)); }
    template <class T> T* Active(const char* name)
    {
        T* a = Make<T>(name);
        a->SetActive(true);
        return a;
    }
};

TEST_F(VerureCommands, ActorCommandsPickByTypeByInfixAndByPrefix)
{
    Start();
    Active<SPIRIT>("ghost_a");
    Active<SPIRIT>("ghost_b");
    Active<DESTRUCTIBLE>("crate");
    EXPECT_TRUE(Game("DeleteActorsType", {Str("spirit")}).GetBool());
    EXPECT_EQ(Live("ghost_a"), nullptr);
    EXPECT_EQ(Live("ghost_b"), nullptr);
    EXPECT_NE(Live("crate"), nullptr);

    Active<DESTRUCTIBLE>("room/door_left");
    Active<DESTRUCTIBLE>("door/main");
    // The infix matches "room/door_left"; as a prefix "door" names only "door/main".
    EXPECT_TRUE(Game("DeactiveFolderActors", {Str("door")}).GetBool());
    EXPECT_FALSE(Live("door/main")->IsActive());
    EXPECT_TRUE(Live("room/door_left")->IsActive());
    EXPECT_TRUE(Game("ActiveFolderActors", {Str("door")}).GetBool()); // inactive ones are not in the list
    EXPECT_FALSE(Live("door/main")->IsActive());
    EXPECT_TRUE(Game("DeactivateByPrefix", {Str("door")}).GetBool());
    EXPECT_FALSE(Live("room/door_left")->IsActive());
    Live("room/door_left")->SetActive(true);
    EXPECT_TRUE(Game("ActiveFolderActors", {Str("door")}).GetBool());
    EXPECT_TRUE(Live("room/door_left")->IsActive());
    EXPECT_TRUE(Game("RemoveByPrefix", {Str("door")}).GetBool());
    EXPECT_EQ(Live("room/door_left"), nullptr);
    EXPECT_NE(Live("door/main"), nullptr); // inactive: not in the active list
    EXPECT_NE(Live("crate"), nullptr);

    Active<DESTRUCTIBLE>("fx/a");
    Active<DESTRUCTIBLE>("fx/b");
    EXPECT_TRUE(Game("FadeFolderActors", {Str("fx/"), Float(0.25f), Float(2.0f)}).GetBool());
    EXPECT_EQ(Live("fx/a")->BehaviorCount(), 1);
    EXPECT_EQ(Live("fx/b")->BehaviorCount(), 1);
    EXPECT_EQ(Live("crate")->BehaviorCount(), 0);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VerureCommands, RandomButtonsFollowTheSeededSequenceAndWrapAfterAHundred)
{
    SeedRandom(7);
    Start(); // its reset fills the tables
    const testshell::SHELLRESULT r = testshell::Run(
        "/usr/bin/python3 -c \"\nx=7\nout=[]\nfor i in range(400):\n x=(x*214013+2531011)%(1<<32)\n"
        " out.append(int((x>>16)&0x7FFF)*4//32768)\nprint(' '.join(map(str,out)))\"");
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream in(r.out);
    std::vector<int32_t> expected;
    for (int32_t v; in >> v;)
        expected.push_back(v);
    ASSERT_EQ(expected.size(), 400u);
    for (int32_t p = 0; p < 4; ++p) {
        std::vector<int32_t> got;
        for (int32_t i = 0; i < 100; ++i)
            got.push_back(Game("GetNextButton", {Int(p)}).GetInt());
        EXPECT_EQ(got, std::vector<int32_t>(expected.begin() + 100 * p, expected.begin() + 100 * (p + 1))) << p;
        EXPECT_EQ(Game("GetNextButton", {Int(p)}).GetInt(), expected[size_t(100 * p)]) << "the 101st call";
    }
    EXPECT_EQ(Game("GetNextButton", {Int(4)}).GetInt(), -1);
    EXPECT_EQ(errors.Take().size(), 1u);
}

TEST_F(VerureCommands, SmallCommandsAnswerAndChangeNothing)
{
    VERURE* g = Start();
    g->networkGame = true;
    EXPECT_TRUE(Game("IsOnlineGame").GetBool());
    g->networkGame = false;
    EXPECT_FALSE(Game("IsOnlineGame").GetBool());
    const std::vector<int32_t> before(&g->randomButtons[0][0], &g->randomButtons[0][0] + 400);
    EXPECT_TRUE(Game("AddVibrationAllPlayers", {Int(1), Float(0.5f)}).GetBool());
    EXPECT_EQ(std::vector<int32_t>(&g->randomButtons[0][0], &g->randomButtons[0][0] + 400), before);
    EXPECT_EQ(g->State(), GS_STARTLOADING);
}

} // namespace
