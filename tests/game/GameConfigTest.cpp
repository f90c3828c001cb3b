// The current game configuration: found or made, chosen by a level, forgotten when destroyed,
// and the characters it hands to the user interface.
#include "../core/ErrorCapture.h"
#include "GameTemplateTestUtil.h"
#include "game/common/GameConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// Drives the current game configuration through GetGameConfig, SelectGameConfig and template
// unloading, and checks which object comes back each time. The fixture supplies a template manager
// and replaces the static hook that receives player characters, so text written to a template can
// be followed out to the user interface. What the hook receives gathers in this list, which
// outlives a single test and is therefore cleared by the fixture.
std::vector<std::pair<int32_t, std::string>> g_shooterTemplates;

struct GameConfig : ::testing::Test {
    GameConfig()
    {
        g_shooterTemplates.clear();
        // The lambda captures nothing and records into the global list. It must be in place before
        // a test writes a character, or the call would not be seen.
        GAMECONFIGMASTER::s_setPlayerShooterTemplate = [](int32_t i, const char* name) {
            g_shooterTemplates.emplace_back(i, name);
        };
    }
    // The destructor body runs before the members are destroyed, so the hook is already null when
    // the templates go.
    ~GameConfig() override { GAMECONFIGMASTER::s_setPlayerShooterTemplate = nullptr; }
    RESOURCEMANAGER* Manager() { return templates.Manager("GAMECONFIG"); }
    GAMETEMPLATES templates;
    ERRORCAPTURE errors;
};

TEST_F(GameConfig, WithoutTemplatesDefaultIsMadeOnce)
{
    ASSERT_EQ(Manager()->masterCount, 0);
    GAMECONFIGMASTER* first = GetGameConfig();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->FullName(), "GMCG:default");
    EXPECT_STREQ(first->ShortName(), "default");
    EXPECT_EQ(GetGameConfig(), first);
    EXPECT_EQ(Manager()->masterCount, 1);
    EXPECT_EQ(first->GetCameraDistance(), 10.0f);
    EXPECT_EQ(first->GetControlMode(), CONTROL_BRACKENFELL);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(GameConfig, LoadedDefaultIsTakenBeforeMakingOne)
{
    // Made before the first GetGameConfig call: a lookup made earlier would have created its own
    // default, and the count below would not stay at one.
    auto* loaded = templates.Make<GAMECONFIGMASTER>("GAMECONFIG", "default");
    loaded->SetCameraDistance(4.0f);
    EXPECT_EQ(GetGameConfig(), loaded);
    EXPECT_EQ(Manager()->masterCount, 1);
}

TEST_F(GameConfig, HelperSwitchesShareOneWord)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    EXPECT_TRUE(config->GetUseAIPlayers());
    EXPECT_FALSE(config->GetSafeSpawnHelpers());
    EXPECT_FALSE(config->GetSteeringHelpers());
    // The switches share storage, so after each write the neighbours are read back too; a setter
    // that overwrote the whole word would show here.
    config->SetSteeringHelpers(true);
    EXPECT_TRUE(config->GetSteeringHelpers());
    EXPECT_FALSE(config->GetSafeSpawnHelpers());
    EXPECT_TRUE(config->GetUseAIPlayers());
    config->SetSafeSpawnHelpers(true);
    config->SetSteeringHelpers(false);
    EXPECT_TRUE(config->GetSafeSpawnHelpers());
    EXPECT_FALSE(config->GetSteeringHelpers());
    config->SetUseAIPlayers(false);
    EXPECT_TRUE(config->GetSafeSpawnHelpers());
}

TEST_F(GameConfig, LevelChoiceAndDestructionOfTheCurrentOne)
{
    auto* custom = templates.Make<GAMECONFIGMASTER>("GAMECONFIG", "custom");
    EXPECT_TRUE(SelectGameConfig("custom"));
    EXPECT_EQ(GetGameConfig(), custom);
    // Unknown or empty names keep the current one.
    EXPECT_FALSE(SelectGameConfig("nosuchconfig"));
    EXPECT_FALSE(SelectGameConfig(""));
    EXPECT_FALSE(SelectGameConfig(nullptr));
    EXPECT_EQ(GetGameConfig(), custom);

    // Unloading the current template must clear the current pointer. CurrentGameConfig only
    // reports it, while GetGameConfig then makes a new default.
    Manager()->UnloadMaster(custom);
    EXPECT_EQ(CurrentGameConfig(), nullptr);
    GAMECONFIGMASTER* fallback = GetGameConfig();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->FullName(), "GMCG:default");
}

TEST_F(GameConfig, CharactersReachTheUserInterfaceOnlyFromTheCurrentOne)
{
    auto* other = templates.Make<GAMECONFIGMASTER>("GAMECONFIG", "other");
    GAMECONFIGMASTER* current = GetGameConfig();
    ASSERT_NE(current, other);
    SetText(other, "Character", 1, "brute");
    EXPECT_TRUE(g_shooterTemplates.empty());
    SetText(current, "Character", 2, "ninja");
    EXPECT_EQ(g_shooterTemplates, (std::vector<std::pair<int32_t, std::string>>{{2, "ninja"}}));
    // A copy into the current one hands over every character it writes.
    g_shooterTemplates.clear();
    ASSERT_TRUE(current->CopyFrom(other));
    // Slot 1 was set to brute in the source and the other slots read spy there, so the ninja in
    // slot 2 is replaced as well.
    EXPECT_EQ(g_shooterTemplates,
              (std::vector<std::pair<int32_t, std::string>>{{0, "spy"}, {1, "brute"}, {2, "spy"}, {3, "spy"}}));
}

} // namespace
