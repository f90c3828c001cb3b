// The game's user interface: layers and camera, the input commands and player binding, the
// front-end attributes, the menu commands, the pause menu, the main-menu load, the in-game
// messages and the reactions to lost profiles and sessions.
#include "ZiderWorld.h"

#include "core/interfaces/IInput.h"
#include "Scene/Camera.h"
#include "gui/system/GuiCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace vossik;
using namespace zidertest;

namespace {

struct Zider : ::testing::Test, ZIDERWORLD {
    // A group on the ingame layer with the label "message" and the control "core".
    void IngameGroup(bool withLabel)
    {
        LabelTemplate("msg");
        Group("corebox");
        GUIGROUPMASTER* g = Group("ingamegroup");
        int i = 0;
        if (withLabel) {
            g->SetControl(i, Text("GLBL:msg"));
            g->SetControlName(i++, Text("message"));
        }
        g->SetControl(i, Text("GGRP:corebox"));
        g->SetControlName(i, Text("core"));
        zider->ingameLayer->DisplayGroup("ingamegroup");
    }
    std::u16string Label(const char* name)
    {
        auto* label = dynamic_cast<GUILABEL*>(zider->ingameLayer->group->FindControlRecursive(name));
        return label && label->GetText() ? label->GetText() : u"<none>";
    }
};

TEST_F(Zider, InitMakesTheLayersAndSetsUpTheInterfaceCamera)
{
    struct ROW {
        const char* name;
        int32_t z;
    };
    const ROW rows[] = {{"main", 0}, {"dialogs", 20}, {"cinematic", 30}, {"pause", 50}, {"ingame", 70}, {"profile", 110}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        GUILAYER* layer = zider->FindLayer(r.name);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->zSort, r.z);
        EXPECT_EQ(layer->renderMask, ZIDER::kCameraNumber);
        EXPECT_TRUE(layer->scriptable);
    }
    EXPECT_EQ(zider->pauseLayer, zider->FindLayer("pause"));
    CAMERA* camera = renderer.GetGuiCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->fov, 60.0f);
    EXPECT_FLOAT_EQ(camera->nearClipping, 0.9f);
    EXPECT_FLOAT_EQ(camera->farClipping, 10.0f);
    EXPECT_EQ(camera->cameraType, CAMERA::PERSPECTIVE);
    // Full screen wherever the renderer has a full-screen mode of its size.
    EXPECT_EQ(renderer.IsFullscreen(),
              renderer.CheckMode(renderer.GetScreenWidth(), renderer.GetScreenHeight(), true));
    EXPECT_FLOAT_EQ(renderer.aspectX, 16.0f);
    EXPECT_FLOAT_EQ(renderer.aspectY, 9.0f);
    // Product name, then the build's date and time.
    const std::u16string stamp = zider->GetVersionString();
    EXPECT_EQ(stamp.rfind(u"Brindlecourt", 0), 0u);
    EXPECT_NE(stamp.find(u':'), std::u16string::npos);
}

// The 34 commands with ids, kinds and default controls (pads 0-3 alike, then device 7).
TEST_F(Zider, InputCommandsCarryTheirIdsKindsAndDefaults)
{
    struct ROW {
        const char* name;
        int id, kind, pad, key;
    };
    const ROW rows[] = {
        {"input/fire", 0, 3, -1, -1},        {"input/fireSecondary", 1, 3, -1, -1}, {"input/use", 2, 3, 8, 32},
        {"input/useSecondary", 3, 3, -1, -1}, {"input/up", 4, 3, 0, 87},            {"input/down", 5, 3, 1, 83},
        {"input/left", 7, 3, 2, 65},         {"input/right", 6, 3, 3, 68},          {"input/aimup", 8, 3, 4, -1},
        {"input/aimdown", 9, 3, 5, -1},      {"input/aimright", 10, 3, 7, -1},      {"input/aimleft", 11, 3, 6, -1},
        {"input/fusion", 42, 3, 9, -1},      {"input/quantum", 43, 3, 11, -1},      {"input/plasma", 44, 3, 10, -1},
        {"input/nextweapon", 25, 3, 12, 69}, {"input/prevweapon", 26, 3, 13, 81},   {"input/locktarget", 23, 1, -1, -1},
        {"input/pause", 24, 1, 16, 27},      {"input/cooperative", 15, 3, -1, -1},  {"input/up2", 16, 3, 0, 38},
        {"input/down2", 17, 3, 1, 40},       {"input/left2", 19, 3, 2, 37},         {"input/right2", 18, 3, 3, 39},
        {"input/mouseaim", 20, 4, -1, 5},    {"input/melee", 22, 3, -1, -1},        {"input/follow", 28, 3, -1, -1},
        {"input/stop", 29, 3, -1, -1},       {"input/run", 32, 3, -1, -1},          {"input/reload", 35, 3, -1, -1},
        {"input/trap", 41, 3, 14, 1},        {"input/mousescrollup", 46, 4, -1, 3}, {"input/mousescrolldown", 47, 4, -1, 4},
        {"input/use2", 48, 3, -1, 1},
    };
    static_assert(std::size(rows) == ZIDER::kInputCommands);
    int registered = 0;
    for (int id = 0; id < INPUT::kCommands; ++id)
        registered += input.GetCommand(id)->tag != 0;
    EXPECT_EQ(registered, 34);
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        INPUTCOMMAND* c = input.GetCommand(r.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, r.name);
        EXPECT_EQ(c->tag, r.kind);
        for (int device = 0; device < 4; ++device)
            EXPECT_EQ(c->bindings[device], r.pad < 0 ? INPUTCOMMAND::kUnbound : r.pad);
        EXPECT_EQ(c->bindings[7], r.key < 0 ? INPUTCOMMAND::kUnbound : r.key);
        EXPECT_EQ(c->bindings[8], INPUTCOMMAND::kUnbound);
    }
}

// An id taken before the interface registers its commands: that command's defaults are refused.
TEST(ZiderInput, AMissingCommandReportsAndKeepsTheOtherCommand)
{
    ERRORCAPTURE errors;
    TESTINPUT input;
    IINPUT* saved = g_Input;
    g_Input = &input;
    input.AddCommand("other", 2, 1);
    {
        ZIDER gui;
    }
    g_Input = saved;
    const std::vector<std::string> messages = errors.Take();
    int reports = 0;
    for (const std::string& m : messages)
        reports += m == "INPUT::SetDefaultCommandForDeviceControl> Command (id 2) input/use is invalid";
    EXPECT_EQ(reports, 5); // four pads and the keyboard
    EXPECT_EQ(input.GetCommand(2)->name, "other");
    EXPECT_EQ(input.GetCommand(2)->bindings[0], INPUTCOMMAND::kUnbound);
    EXPECT_EQ(input.GetCommand(4)->bindings[7], 87);
}

TEST_F(Zider, PlayersAreBoundToDevicesOnce)
{
    EXPECT_TRUE(Gui("DetectPlayer", {Int(1), Int(0)}).GetBool());
    EXPECT_FALSE(Gui("DetectPlayer", {Int(0), Int(0)}).GetBool());
    EXPECT_EQ(zider->GetPlayerController(0), -1);
    EXPECT_TRUE(Gui("DetectPlayer", {Int(1), Int(0)}).GetBool()); // its own device again
    EXPECT_EQ(input.PlayerDevice(1, 0), 0);
    // Outside the four players and the nine devices: nothing bound.
    EXPECT_FALSE(Gui("DetectPlayer", {Int(4), Int(2)}).GetBool());
    EXPECT_FALSE(Gui("DetectPlayer", {Int(-1), Int(2)}).GetBool());
    EXPECT_FALSE(Gui("DetectPlayer", {Int(2), Int(9)}).GetBool());

    zider->SetPlayerController(2, 7);
    EXPECT_EQ(zider->keyboardOwner, 2);
    zider->SetPlayerController(2, 3);
    EXPECT_EQ(zider->keyboardOwner, -1);
    EXPECT_EQ(input.PlayerDevice(2, 0), 3);
    EXPECT_EQ(input.PlayerDevice(2, 1), -1);

    // DefinePlayer takes the device of the input being handled.
    zider->SetPlayersCount(1);
    zider->pad = 3; // held by player 2
    EXPECT_EQ(Gui("DefinePlayer").GetInt(), 1);
    zider->pad = 7;
    EXPECT_EQ(Gui("DefinePlayer").GetInt(), 2);
    EXPECT_EQ(zider->GetPlayerController(1), 7);
    EXPECT_EQ(zider->keyboardOwner, 1);
    zider->SetPlayersCount(4);
    zider->pad = 5;
    EXPECT_EQ(Gui("DefinePlayer").GetInt(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_NE(zider->GetPlayerController(p), 5);

    // The interface's keyboard (its device 8) is the input system's keyboard and mouse, the device
    // the game's key bindings are on, for both commands; it is one device with the mouse.
    for (int p = 0; p < 4; ++p)
        zider->SetPlayerController(p, -1);
    zider->SetPlayersCount(0);
    zider->pad = CURSORMASTER::kKeyboardDevice;
    EXPECT_EQ(Gui("DefinePlayer").GetInt(), 1);
    EXPECT_EQ(zider->GetPlayerController(0), INPUT::kKeyboardMouse);
    EXPECT_EQ(input.PlayerDevice(0, 0), INPUT::kKeyboardMouse);
    EXPECT_EQ(zider->keyboardOwner, 0);
    zider->pad = CURSORMASTER::kMouseDevice;
    EXPECT_EQ(Gui("DefinePlayer").GetInt(), 1) << "the mouse is the keyboard's device";
    EXPECT_FALSE(Gui("DetectPlayer", {Int(1), Int(CURSORMASTER::kKeyboardDevice)}).GetBool());
    EXPECT_TRUE(Gui("DetectPlayer", {Int(0), Int(CURSORMASTER::kKeyboardDevice)}).GetBool());
    EXPECT_EQ(zider->GetPlayerController(0), INPUT::kKeyboardMouse);
}

TEST_F(Zider, CurrentGamepadAndPadTest)
{
    const int cases[][2] = {{-5, 0}, {-2, -2}, {0, 0}, {3, 3}, {4, 0}, {-3, -3}};
    for (auto [reported, answer] : cases) {
        zider->pad = reported;
        EXPECT_EQ(Gui("GetCurrentGamepad").GetInt(), answer) << reported;
    }
    EXPECT_EQ(Gui("TestRumbleIntensity", {Int(5), Float(1.0f)}).GetInt(), 1);
    Step(0.05f);
    EXPECT_TRUE(input.vibrations.empty());
    Gui("TestRumbleIntensity", {Int(1), Float(0.3f)});
    for (int i = 0; i < 5; ++i)
        Step(0.1f);
    // 0.2 s at 0.1 s a frame: two frames, the last as the time runs out.
    ASSERT_EQ(input.vibrations.size(), 2u);
    for (const auto& v : input.vibrations) {
        EXPECT_EQ(v.pad, 1);
        EXPECT_EQ(v.low, 0);
        EXPECT_EQ(v.high, 0);
    }
    EXPECT_FLOAT_EQ(Gui("GetRumbleIntensity", {Int(0)}).GetFloat(), 0.0f);
}

TEST_F(Zider, AttributesHaveTheirDefaultsAndCopy)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Version", "1.0.0.1 (vossik)"},
        {"InLobby", "0"},
        {"LocalPlayersLogged", "0"},
        {"ViewingLeaderboards", "0"},
        {"InLiveMenus", "0"},
        {"WaitingInvite", "0"},
        {"SessionSteps", "0"},
        {"LiveSentBytes", "0"},
        {"DebugGameplayPos", "0.0000 0.0000 0.0000"},
        {"DebugCurrentMap", ""},
        {"PlayersCount", "1"},
        {"SinglePlayer", "0"},
        {"NeedOnlineConnection", "0"},
        {"PlayerController", "-1"},
        {"PlayerTeam", "0"},
        {"PlayerShooterTemplate", "spy"},
        {"PlayerCharacter", "0"},
        {"DialogStatus", "0"},
        {"DialogConfirmTimer", "-1.000000"},
        {"DialogConfirmed", "0"},
        {"CanSkipLoading", "0"},
        {"Difficulty", "1"},
        {"LevelName", "<LEVELNAME>"},
        {"MultiplayerScreenLayout", "0"},
        {"MainGamepad", "-1"},
        {"MainMenuReached", "0"},
    };
    int i = 0;
    for (const ATTINFO* row = ZIDER::s_attributes; row->type != ATT_END; ++row, ++i) {
        ASSERT_LT(i, 26);
        EXPECT_STREQ(row->name, rows[i].first);
        const int32_t count = std::string(row->name).rfind("Player", 0) == 0 && std::string(row->name) != "PlayersCount"
                                  ? 4
                                  : std::string(row->name).rfind("Dialog", 0) == 0 ? 4 : 1;
        EXPECT_EQ(row->count, count) << row->name;
        for (int32_t e = 0; e < row->count; ++e)
            EXPECT_EQ(test::GetText(zider, *row, e), rows[i].second) << row->name << "[" << e << "]";
    }
    EXPECT_EQ(i, 26);

    ZIDER other;
    other.SetDifficulty(2);
    other.SetLevelName(u"Harbour");
    other.SetPlayerTeam(3, 2);
    other.SetPlayerShooterTemplate(1, LITESTRING("captain"));
    other.SetDialogConfirmTimer(2, 4.5f);
    other.SetMainMenuReached(true);
    other.SetMultiplayerScreenLayout(ZIDER::LAYOUT_SPLIT);
    EXPECT_TRUE(zider->CopyFrom(&other));
    EXPECT_EQ(zider->GetDifficulty(), 2);
    EXPECT_EQ(std::u16string(zider->GetLevelName()), u"Harbour");
    EXPECT_EQ(zider->GetPlayerTeam(3), 2);
    EXPECT_STREQ(zider->GetPlayerShooterTemplate(1).CStr(), "captain");
    EXPECT_FLOAT_EQ(zider->GetDialogConfirmTimer(2), 4.5f);
    EXPECT_TRUE(zider->GetMainMenuReached());
    EXPECT_EQ(zider->GetMultiplayerScreenLayout(), ZIDER::LAYOUT_SPLIT);
    // The current configuration's characters write the shooter templates.
    Config()->SetCharacter(2, LITESTRING("warden"));
    Config()->SetCharacter(9, LITESTRING("stray"));
    EXPECT_STREQ(zider->GetPlayerShooterTemplate(2).CStr(), "warden");
    EXPECT_STREQ(zider->GetPlayerShooterTemplate(3).CStr(), "spy");
    // Out-of-range elements read neutral values and write nothing.
    zider->SetPlayerTeam(4, 1);
    zider->SetDialogConfirmed(-1, true);
    EXPECT_EQ(zider->GetPlayerTeam(4), 0);
    EXPECT_FALSE(zider->GetDialogConfirmed(-1));
}

TEST_F(Zider, DifficultyWrapsAndNamesItsText)
{
    Localised("menus/difficulty/easy", u"Easy");
    Localised("menus/difficulty/medium", u"Medium");
    Localised("menus/difficulty/hard", u"Hard");
    zider->SetDifficulty(2);
    Gui("NextDifficulty");
    EXPECT_EQ(zider->GetDifficulty(), 0);
    Gui("PrevDifficulty");
    EXPECT_EQ(zider->GetDifficulty(), 2);
    const std::pair<int, std::u16string> texts[] = {{0, u"Easy"}, {1, u"Medium"}, {2, u"Hard"}};
    for (const auto& [difficulty, text] : texts) {
        zider->SetDifficulty(difficulty);
        EXPECT_EQ(Wide(Gui("GetDifficultyText")), text) << difficulty;
    }
}

// What a script writes into a setting stays in the setting's range: a value outside is refused
// where it is set, with one report, and the setting keeps its value. (A fuzz input set the
// difficulty to 2147483647, and the next NextDifficulty overflowed.) The scene's time factor, set
// by the same scripts, takes no NaN, infinity or negative factor.
TEST_F(Zider, ScriptSettingsRefuseValuesOutsideTheirRanges)
{
    const struct {
        const char* attribute;
        int32_t element, low, high;
    } rows[] = {{"Difficulty", 0, 0, 2},     {"PlayerTeam", 1, 0, 2},
                {"PlayerCharacter", 2, 0, 4}, {"DialogStatus", 3, 0, 2},
                {"MultiplayerScreenLayout", 0, 0, 2}, {"MainGamepad", 0, -1, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attribute);
        const ATTINFO* attribute = zider->FindAttribute(row.attribute, -1);
        ASSERT_NE(attribute, nullptr);
        for (const int32_t good : {row.low, row.high}) {
            attribute->setter.i(zider, row.element, good);
            EXPECT_EQ(attribute->getter.i(zider, row.element), good);
        }
        EXPECT_TRUE(errors.Take().empty());
        for (const int32_t bad : {row.low - 1, row.high + 1, INT32_MAX, INT32_MIN}) {
            attribute->setter.i(zider, row.element, bad);
            EXPECT_EQ(attribute->getter.i(zider, row.element), row.high) << bad;
            const std::vector<std::string> reports = errors.Take();
            ASSERT_EQ(reports.size(), 1u) << bad;
            EXPECT_NE(reports[0].find(std::to_string(bad) + " is outside"), std::string::npos) << reports[0];
        }
    }
    // Stepped on from the top, the difficulty wraps to the first.
    zider->SetDifficulty(INT32_MAX);
    Gui("NextDifficulty");
    EXPECT_EQ(zider->GetDifficulty(), 0);
    errors.Take();

    Global("SetSceneTimeFactor", {Float(0.5f)});
    EXPECT_FLOAT_EQ(gameKernel.timeFactor, 0.5f);
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY, -1.0f}) {
        Global("SetSceneTimeFactor", {Float(bad)});
        EXPECT_FLOAT_EQ(gameKernel.timeFactor, 0.5f) << bad;
        EXPECT_EQ(errors.Take().size(), 1u) << bad;
    }
    Global("SetSceneTimeFactor", {Float(0.0f)});
    EXPECT_FLOAT_EQ(gameKernel.timeFactor, 0.0f);
}

TEST_F(Zider, LevelSelectionShowsTheLevelsDisplayName)
{
    Gui("SelectNextLevel");
    EXPECT_EQ(std::u16string(zider->GetLevelName()), u"NULL LEVEL");
    auto* levels = dynamic_cast<LEVELCONFIGMANAGER*>(registry->FindManager("LEVELCONFIG"));
    ASSERT_NE(levels, nullptr);
    auto* a = static_cast<LEVELCONFIGMASTER*>(levels->CreateAndAddMaster("a"));
    auto* b = static_cast<LEVELCONFIGMASTER*>(levels->CreateAndAddMaster("b"));
    a->SetLevelName(LITESTRING("levels/a"));
    b->SetLevelName(LITESTRING("levels/b"));
    Localised("levels/a", u"Alder Quay");
    Gui("SelectNextLevel");
    EXPECT_EQ(zider->currentLevel, b);
    EXPECT_EQ(std::u16string(zider->GetLevelName()), u"<NAME NOT FOUND>");
    Gui("SelectPrevLevel");
    EXPECT_EQ(std::u16string(zider->GetLevelName()), u"Alder Quay");
    Gui("SelectPrevLevel");
    EXPECT_EQ(std::u16string(zider->GetLevelName()), u"<NAME NOT FOUND");
}

TEST_F(Zider, ScoresModesAndAchievements)
{
    Gui("AddToTotalScore", {Int(2), Float(12.9f)});
    EXPECT_EQ(Gui("GetTotalScore", {Int(2)}).GetInt(), 12);
    Gui("AddToTotalScore", {Int(7), Float(5.0f)}); // outside the four players: nothing
    EXPECT_EQ(Gui("GetTotalScore", {Int(7)}).GetInt(), 0);
    EXPECT_EQ(Gui("GetTotalScore", {Int(-1)}).GetInt(), 0);

    EXPECT_FALSE(Gui("IsLoneHero").GetBool());
    Gui("ActiveSurvivorMode");
    EXPECT_TRUE(Gui("IsLoneHero").GetBool());
    EXPECT_TRUE(Gui("IsSurvivorMode").GetBool());
    Gui("ResetSpecialModes");
    Gui("ActiveLoneHero");
    EXPECT_TRUE(Gui("IsLoneHero").GetBool());
    EXPECT_FALSE(Gui("IsSurvivorMode").GetBool());

    profiles.wonIndex = 4;
    EXPECT_TRUE(Gui("IsAchievementWon", {Int(3), Int(5)}).GetBool());
    EXPECT_FALSE(Gui("IsAchievementWon", {Int(0), Int(4)}).GetBool());
    EXPECT_EQ(profiles.checked, (std::vector<int32_t>{4, 3}));
    EXPECT_TRUE(Gui("WinAchievement", {Int(1), Int(5)}).GetBool());
    EXPECT_EQ(profiles.won, (std::vector<int32_t>{5}));
    EXPECT_EQ(profiles.writes, std::vector<int32_t>{0});

    errors.Take();
    profiles.present[0] = false;
    EXPECT_FALSE(Gui("IsAchievementWon", {Int(0), Int(1)}).GetBool());
    EXPECT_FALSE(Gui("WinAchievement", {Int(0), Int(1)}).GetBool());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"ZIDER::IsAchievementWon> invalid profile for slot 0",
                                                       "ZIDER::WinAchievement> invalid profile for slot 0"}));
}

TEST_F(Zider, StatisticsAnswerNeutrallyOutsideTheirRange)
{
    VERURE* g = StartGame();
    g->slots[1].stats[5] = 77.5f;
    g->checkpointStats[1][7] = 31.9f;
    profiles.present[1] = true;
    EXPECT_FLOAT_EQ(Gui("GetStatsProgress", {Str("SCORE"), Int(1)}).GetFloat(), 77.5f);
    EXPECT_EQ(Gui("GetClearedLevelStats", {Str("LEVELTIME"), Int(1)}).GetInt(), 31);
    EXPECT_FLOAT_EQ(Gui("GetProfileStats", {Str("HEALTH"), Int(1), Int(3)}).GetFloat(), 34.0f);
    struct CASE {
        const char* stat;
        int player, level;
    };
    for (const CASE& c : {CASE{"SCORE", 4, 1}, CASE{"SCORE", -1, 1}, CASE{"BOGUS", 1, 1}, CASE{"SCORE", 1, 0},
                          CASE{"SCORE", 1, 13}}) {
        SCOPED_TRACE(std::string(c.stat) + " " + std::to_string(c.player) + " " + std::to_string(c.level));
        EXPECT_EQ(Gui("GetProfileStats", {Str(c.stat), Int(c.player), Int(c.level)}).GetInt(), 0);
        if (c.level == 1) {
            EXPECT_FLOAT_EQ(Gui("GetStatsProgress", {Str(c.stat), Int(c.player)}).GetFloat(), 0.0f);
            EXPECT_EQ(Gui("GetClearedLevelStats", {Str(c.stat), Int(c.player)}).GetInt(), 0);
        }
    }
    EXPECT_EQ(Gui("GamePlayerTeam", {Int(9)}).GetInt(), -1);
    EXPECT_EQ(Gui("GamePlayerSlotByTeamPos", {Int(0), Int(0)}).GetInt(), -1); // no shooters
    EndGame();
    EXPECT_EQ(Gui("GamePlayerTeam", {Int(0)}).GetInt(), -1);
}

TEST_F(Zider, DialogNamesResolveOnlyForFilledSlots)
{
    for (const char* name : {"Dialog7", "Dialog2", "Dialog99999999999", "Dialog-1", "dialog0"})
        EXPECT_EQ(zider->FindObjectInMyContext(name), nullptr) << name;
    Group("dlg");
    zider->dialogsLayer->DisplayGroup("dlg");
    zider->dialogIds[2] = zider->dialogsLayer->group->id;
    EXPECT_EQ(zider->FindObjectInMyContext("Dialog2"), zider->dialogsLayer->group);
    EXPECT_EQ(zider->FindObjectInMyContext("Dialog7"), nullptr);
    // Other names are the interface's own.
    EXPECT_NE(zider->FindObjectInMyContext("camera"), nullptr);
}

TEST_F(Zider, PauseMenuShowsOnceAndOnlyWithAGroup)
{
    Config()->SetPauseGroup(LITESTRING(""));
    zider->ShowPauseMenu();
    EXPECT_FALSE(zider->pauseMenuShown);
    EXPECT_EQ(zider->pauseLayer->group, nullptr);

    Group("pausegroup");
    auto* cursor = static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster("pause"));
    cursor->SetInputDevices(0);
    Config()->SetPauseGroup(LITESTRING("pausegroup"));
    zider->ShowPauseMenu();
    GUIGROUP* shown = zider->pauseLayer->group;
    ASSERT_NE(shown, nullptr);
    const int32_t live = zider->LiveControls();
    zider->ShowPauseMenu();
    EXPECT_EQ(zider->pauseLayer->group, shown);
    EXPECT_EQ(zider->LiveControls(), live);
    EXPECT_EQ(zider->PendingDeletions(), 0);
    EXPECT_TRUE(zider->pauseMenuShown);
    EXPECT_EQ(cursor->GetInputDevices(), 511);
    // A mask of its own stays.
    Gui("ForceClosePauseMenu");
    cursor->SetInputDevices(3);
    zider->ShowPauseMenu();
    EXPECT_EQ(cursor->GetInputDevices(), 3);
    Gui("ForceClosePauseMenu");
    EXPECT_FALSE(zider->pauseMenuShown);
    EXPECT_EQ(zider->pauseLayer->group, nullptr);
}

TEST_F(Zider, MainMenuProgressNeverFalls)
{
    // Nothing queued: total 1, progress 1 at the first update.
    zider->queued = 0;
    zider->StartMainMenuLoad(false);
    EXPECT_EQ(zider->mainMenuTotal, 1);
    EXPECT_FLOAT_EQ(zider->GetLoadingProgress(), 0.0f);
    Step(0.016f);
    EXPECT_FLOAT_EQ(zider->GetLoadingProgress(), 1.0f);

    zider->queued = 4;
    zider->StartMainMenuLoad(false);
    EXPECT_EQ(zider->mainMenuTotal, 4);
    const int queue[] = {3, 2, 6, 9, 1, 0};
    float last = 0.0f;
    std::vector<float> seen;
    for (int q : queue) {
        zider->queued = q;
        Step(0.016f);
        EXPECT_GE(zider->GetLoadingProgress(), last);
        EXPECT_LE(zider->GetLoadingProgress(), 1.0f);
        last = zider->GetLoadingProgress();
        seen.push_back(last);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(zider->mainMenuPending);
}

TEST_F(Zider, MainMenuLoadSwitchesScreenOnlyWithItsFlag)
{
    Group("menus/main/main");
    gameKernel.SetMenuName("menus/main/main");
    zider->SetScreen("screen");
    zider->queued = 2;
    zider->StartMainMenuLoad(false);
    zider->queued = 0;
    zider->finished = true;
    Step(0.016f);
    EXPECT_FALSE(zider->mainMenuPending);
    EXPECT_STREQ(zider->GetScreen(), "screen");

    zider->StartMainMenuLoad(true);
    zider->finished = false;
    Step(0.016f);
    EXPECT_STREQ(zider->GetScreen(), "screen");
    zider->finished = true;
    Step(0.016f);
    EXPECT_STREQ(zider->GetScreen(), "menus/main/main");
    EXPECT_FALSE(zider->mainMenuSwitch);
}

TEST_F(Zider, IngameMessagesShowInTurnThenHideTheCore)
{
    Localised("ingamemsg/disconnect", u"%s left the game");
    IngameGroup(true);
    zider->AddIngameMessage(u"Ada");
    zider->AddIngameMessage(u"Bo %d");
    interpreter->runs.clear();
    Step(0.01f);
    EXPECT_EQ(Label("message"), u"Ada left the game");
    EXPECT_FLOAT_EQ(zider->messageTimer, 3.0f);
    for (int i = 0; i < 23; ++i)
        Step(0.125f);
    EXPECT_EQ(Label("message"), u"Ada left the game");
    Step(0.125f);
    // The name is a value, never a format.
    EXPECT_EQ(Label("message"), u"Bo %d left the game");
    GUICONTROL* core = zider->ingameLayer->group->FindControlRecursive("core");
    ASSERT_NE(core, nullptr);
    EXPECT_FLOAT_EQ(core->GetRelOpacity(), 1.0f);
    for (int i = 0; i < 23; ++i)
        Step(0.125f);
    EXPECT_FLOAT_EQ(core->GetRelOpacity(), 1.0f);
    Step(0.125f);
    EXPECT_FLOAT_EQ(core->GetRelOpacity(), 0.0f);
    EXPECT_TRUE(zider->ingameMessages.empty());
}

TEST_F(Zider, IngameMessagesWithoutTheirLabelEmptyTheQueue)
{
    IngameGroup(false);
    zider->AddIngameMessage(u"Ada");
    zider->AddIngameMessage(u"Bo");
    errors.Take();
    Step(0.01f);
    EXPECT_TRUE(zider->ingameMessages.empty());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"ZIDER::ShowNextIngameMessage> can't get the ingame messages label"}));
}

TEST_F(Zider, MissingMessageFormatShowsError)
{
    IngameGroup(true);
    zider->AddIngameMessage(u"Ada");
    Step(0.01f);
    EXPECT_EQ(Label("message"), u"error");
}

TEST_F(Zider, SessionLossWaitsForTheLoadToEnd)
{
    VERURE* g = StartGame();
    g->loading = true;
    zider->SignalSessionLoss();
    Step(0.016f);
    EXPECT_EQ(g->levelFlowState, GS_STARTLOADING);
    g->loading = false;
    Step(0.016f);
    EXPECT_EQ(g->levelFlowState, GS_SESSIONLOST);
}

TEST_F(Zider, ProfileLossInANetworkGameReturnsToTheMenu)
{
    VERURE* g = StartGame();
    g->SetState(GS_PLAYING);
    g->networkGame = true;
    zider->SetMainGamepad(-1);
    zider->SignalProfileLoss(0);
    Step(0.016f);
    EXPECT_EQ(g->levelFlowState, GS_PLAYING); // no main pad: not handled, flag cleared
    zider->SetMainGamepad(0);
    zider->SignalProfileLoss(0);
    zider->SignalSessionLoss();
    Step(0.016f);
    EXPECT_EQ(g->levelFlowState, GS_SESSIONLOST);
}

TEST_F(Zider, PauseBlockStopsPausing)
{
    VERURE* g = StartGame();
    g->SetState(GS_PLAYING);
    EXPECT_TRUE(g->CanPause());
    Gui("BlockPauseScreen");
    EXPECT_FALSE(g->CanPause());
    Gui("UnblockPauseScreen");
    EXPECT_TRUE(g->CanPause());
    g->SetState(GS_LOADING);
    EXPECT_FALSE(g->CanPause());
}

} // namespace
