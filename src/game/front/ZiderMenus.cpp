// The user interface's menus: the input commands it names, the level choice and the menu flow.
#include "game/front/Zider.h"
#include "game/front/ZiderParts.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Precache.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "Scene/Camera.h"
#include "Scene/net/NetMan.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/Rgb.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/text/WideFormat.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameProfiles.h"
#include "game/front/KernelCommandsXA.h"
#include "game/front/KernelXA.h"
#include "game/templates/LevelConfig.h"
#include "game/characters/Fighter.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/input/Input.h"
#include "platform/Utf.h"
#include "render/device/Renderer.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

using namespace zider;

// ---- input commands ----

// Name, command id, kind, the pads' default control and the keyboard and mouse's (a virtual-key
// code, or a mouse control for kind 4); -1 leaves a device unbound.
const ZIDER::INPUTCOMMANDROW ZIDER::s_inputCommands[kInputCommands] = {
    {"input/fire", 0, 3, -1, -1},          {"input/fireSecondary", 1, 3, -1, -1},
    {"input/use", 2, 3, 8, 32},            {"input/useSecondary", 3, 3, -1, -1},
    {"input/up", 4, 3, 0, 87},             {"input/down", 5, 3, 1, 83},
    {"input/left", 7, 3, 2, 65},           {"input/right", 6, 3, 3, 68},
    {"input/aimup", 8, 3, 4, -1},          {"input/aimdown", 9, 3, 5, -1},
    {"input/aimright", 10, 3, 7, -1},      {"input/aimleft", 11, 3, 6, -1},
    {"input/fusion", 42, 3, 9, -1},        {"input/quantum", 43, 3, 11, -1},
    {"input/plasma", 44, 3, 10, -1},       {"input/nextweapon", 25, 3, 12, 69},
    {"input/prevweapon", 26, 3, 13, 81},   {"input/locktarget", 23, 1, -1, -1},
    {"input/pause", 24, 1, 16, 27},        {"input/cooperative", 15, 3, -1, -1},
    {"input/up2", 16, 3, 0, 38},           {"input/down2", 17, 3, 1, 40},
    {"input/left2", 19, 3, 2, 37},         {"input/right2", 18, 3, 3, 39},
    {"input/mouseaim", 20, 4, -1, 5},      {"input/melee", 22, 3, -1, -1},
    {"input/follow", 28, 3, -1, -1},       {"input/stop", 29, 3, -1, -1},
    {"input/run", 32, 3, -1, -1},          {"input/reload", 35, 3, -1, -1},
    {"input/trap", 41, 3, 14, 1},          {"input/mousescrollup", 46, 4, -1, 3},
    {"input/mousescrolldown", 47, 4, -1, 4}, {"input/use2", 48, 3, -1, 1},
};

// The input system as the game's type; null when running without one.
INPUT* ZIDER::Input() const { return dynamic_cast<INPUT*>(g_Input); }

// Declares every game command with the input system and binds its defaults on each device.
void ZIDER::RegisterInputCommands()
{
    // Without an input system there is nothing to declare, and the menus run without these
    // commands.
    INPUT* input = Input();
    if (!input)
        return;
    // Every command exists before any binding: a default names its command by id and name.
    for (const INPUTCOMMANDROW& row : s_inputCommands)
        input->AddCommand(row.name, row.id, row.kind);
    // Writes one default binding after checking that the id still belongs to the row's name. If
    // two rows shared an id, the check would keep one command from receiving the other's control.
    auto setDefault = [input](const INPUTCOMMANDROW& row, int device, int control) {
        INPUTCOMMAND* command = input->GetCommand(row.id);
        if (!command || command->tag == 0 || command->name != row.name) {
            ERRORLOG::LogError("%s> Command (id %d) %s is invalid", "INPUT::SetDefaultCommandForDeviceControl", row.id,
                               row.name);
            // Only this binding is dropped; the remaining rows are still bound.
            return;
        }
        command->bindings[device] = control;
    };
    // Each pad gets the same defaults; the keyboard and mouse is one device of its own.
    for (int device = 0; device < INPUT::kPads; ++device)
        for (const INPUTCOMMANDROW& row : s_inputCommands)
            if (row.pad >= 0)
                setDefault(row, device, row.pad);
    // The two columns are independent. "input/use" gets control 8 on each pad and the space key,
    // 32, on the keyboard; "input/aimup" gets control 4 on the pads and no key; "input/fire" has
    // -1 in both and stays unbound.
    for (const INPUTCOMMANDROW& row : s_inputCommands)
        if (row.keyMouse >= 0)
            setDefault(row, INPUT::kKeyboardMouse, row.keyMouse);
}

// Gives a player one device in place of those held before, or none with kNoDevice. It keeps three
// records in step: the input system's device slots, keyboardOwner and the player's own controller
// field.
void ZIDER::SetPlayerController(int32_t player, int32_t device)
{
    if (!Valid(player))
        return;
    INPUT* input = Input();
    if (input) {
        // The player's devices are released first; giving up the keyboard frees it for another player.
        for (int slot = 0; slot < INPUT::kControllers; ++slot) {
            // A player's devices fill the slots from 0 without gaps, so the first negative entry
            // ends the list.
            const int32_t held = input->PlayerDevice(player, slot);
            if (held < 0)
                break;
            // This must be read before ClearPlayerDevices below, which removes the record that the
            // player held the keyboard.
            if (held == INPUT::kKeyboardMouse)
                keyboardOwner = kNoDevice;
        }
        input->ClearPlayerDevices(player);
    } else if (m_players[player].controller == INPUT::kKeyboardMouse) {
        // With no input system to ask, the controller stored by the previous call tells whether
        // the player had the keyboard.
        keyboardOwner = kNoDevice;
    }
    // Comes after the release above. A player who already has the keyboard and is given it again
    // is first cleared as owner and then set again; in the other order the keyboard would end up
    // with no owner.
    if (device == INPUT::kKeyboardMouse)
        keyboardOwner = player;
    if (input)
        input->SetInputDeviceForPlayerSlot(player, device);
    // Stored with or without an input system, because ConfirmationInput and the branch above read
    // it.
    m_players[player].controller = device;
}

// Goes through SetPlayerController rather than clearing the fields directly, so the keyboard's
// ownership and the input system's slots are released as well.
void ZIDER::ReleasePlayerControllers()
{
    for (int32_t player = 0; player < kPlayers; ++player)
        SetPlayerController(player, kNoDevice);
}

// ---- level selection ----

// Shows the level's localised name, or missing when its string is not found.
void ZIDER::ShowLevelName(LEVELCONFIGMASTER* level, const char16_t* missing)
{
    // The level becomes current even when its name has no localised text; only the caption falls
    // back. The pointer is used without a check, so callers pass a level they have found.
    currentLevel = level;
    const char16_t* text = LocalisedText(level->GetLevelName().CStr());
    SetLevelName(text ? text : missing);
}

// Steps the level manager's selection forward and shows the new level. With no manager or no level
// to select, the caption says so and currentLevel is not touched here.
void ZIDER::SelectNextLevel(SRESULT& result, const CMDARGS&)
{
    result.SetBool(true);
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels ? levels->SelectNextLevel(false) : nullptr;
    if (!level) {
        SetLevelName(u"NULL LEVEL");
        return;
    }
    ShowLevelName(level, u"<NAME NOT FOUND>");
}

void ZIDER::SelectPrevLevel(SRESULT& result, const CMDARGS&)
{
    result.SetBool(true);
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    // Mirrors SelectNextLevel in the other direction and treats a missing level the same way.
    LEVELCONFIGMASTER* level = levels ? levels->SelectPrevLevel() : nullptr;
    if (!level) {
        SetLevelName(u"NULL LEVEL");
        return;
    }
    ShowLevelName(level, u"<NAME NOT FOUND");
}

// Shows the manager's selected level again without moving the selection. When there is none, the
// caption keeps its last text, unlike in the two step commands.
void ZIDER::ResetLevelSelection(SRESULT& result, const CMDARGS&)
{
    result.SetBool(true);
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    if (LEVELCONFIGMASTER* level = levels ? levels->GetSelectedLevel() : nullptr)
        ShowLevelName(level, u"<NAME NOT FOUND");
}

// The level named in the configuration list becomes the selected one.
void ZIDER::SelectLevelByName(const char* name)
{
    // A null name is handled like an unknown one: the caption changes to the null text and
    // currentLevel is left alone here.
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels && name ? levels->SelectLevelByName(name) : nullptr;
    if (!level)
        SetLevelName(u"NULL LEVEL");
    else
        ShowLevelName(level, u"<NAME NOT FOUND");
}

// Does the same as SelectLevelByName, but finds the level by its number.
void ZIDER::SelectLevelById(int32_t levelId)
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels ? levels->SelectLevelById(levelId) : nullptr;
    if (!level)
        SetLevelName(u"NULL LEVEL");
    else
        ShowLevelName(level, u"<NAME NOT FOUND");
}

void ZIDER::ResetConfigLevelSelection(SRESULT& result, const CMDARGS&)
{
    // The first entry again: step forward until the list wraps to index 0.
    if (LEVELCONFIGMANAGER* levels = LevelConfigManager()) {
        levels->GetSelectedLevel();
        const size_t count = levels->List().size();
        // The count bounds the loop, so it ends even if index 0 is never reached, and an empty
        // list takes no step. With five entries and index 3 selected, two steps lead over 4 to 0.
        for (size_t i = 0; i < count && levels->SelectedIndex() != 0; ++i)
            levels->SelectNextLevel(true);
    }
    // The script gets 1 even when there is no level manager to reset.
    result.SetInt(1);
}

// ---- menu flow ----

void ZIDER::NextDifficulty(SRESULT& result, const CMDARGS&)
{
    // Hard wraps round to easy. The step adds one to the enum value, so the difficulties must stay
    // consecutive, with easy first and hard last; PrevDifficulty relies on the same order.
    m_difficulty = m_difficulty == DIFFICULTY_HARD ? DIFFICULTY_EASY : DIFFICULTY(m_difficulty + 1);
    result.SetBool(true);
}

void ZIDER::PrevDifficulty(SRESULT& result, const CMDARGS&)
{
    m_difficulty = m_difficulty == DIFFICULTY_EASY ? DIFFICULTY_HARD : DIFFICULTY(m_difficulty - 1);
    result.SetBool(true);
}

void ZIDER::GetDifficultyText(SRESULT& result, const CMDARGS&)
{
    // A value that is neither medium nor hard falls to the easy text, so the menu has a key to
    // look up in each case.
    const char* key = m_difficulty == DIFFICULTY_MEDIUM ? "menus/difficulty/medium"
                      : m_difficulty == DIFFICULTY_HARD ? "menus/difficulty/hard"
                                                        : "menus/difficulty/easy";
    const char16_t* text = LocalisedText(key);
    // A key without localised text gives an empty string rather than a null one.
    result.SetUnicodeString(text ? text : u"");
}

void ZIDER::LoadMainMenu(SRESULT& result, const CMDARGS&)
{
    StartMainMenuLoad(false);
    result.SetBool(true);
}

// Differs from LoadMainMenu in three ways: it names the menu to open, starts the load with the
// flag set, and puts up the loading screen itself.
void ZIDER::LoadMainMenuFromVideo(SRESULT& result, const CMDARGS&)
{
    // The name is set before the load is started, so it is already in place while the load runs.
    if (KERNELXA* kernel = KERNELXA::Instance())
        kernel->SetMenuName("menus/main/main");
    StartMainMenuLoad(true);
    ShowLoadingScreen();
    result.SetBool(true);
}

// Blocks nest: the pause screen stays blocked while any block has no unblock yet.
void ZIDER::BlockPauseScreen(SRESULT& result, const CMDARGS&)
{
    ++pauseBlockCount;
    result.SetBool(true);
}

void ZIDER::UnblockPauseScreen(SRESULT& result, const CMDARGS&)
{
    // Takes back one BlockPauseScreen, and each call belongs to one earlier block. After two
    // blocks and one unblock the count is 1 and the pause screen is still blocked.
    --pauseBlockCount;
    result.SetBool(true);
}

void ZIDER::ForceClosePauseMenu(SRESULT& result, const CMDARGS&)
{
    // Empties the pause layer and clears the flag together, so that pauseMenuShown agrees with
    // what is on screen. The block count plays no part here and keeps its value.
    DisplayOnLayer(pauseLayer, "");
    pauseMenuShown = false;
    result.SetBool(true);
}

void ZIDER::SaveSoundOptions(SRESULT& result, const CMDARGS&)
{
    GAMEPROFILES* profiles = GameProfiles();
    auto* registry = dynamic_cast<RESOURCES*>(g_Resources);
    // The volumes are taken from the resource registry, where the current settings are, and stored
    // in profile 0. If that profile or the registry is missing nothing is stored, yet the script
    // still gets true.
    if (profiles && profiles->Exists(0) && registry)
        profiles->SetVolumes(0, registry->GetSoundMasterVolume(), registry->GetMusicMasterVolume());
    result.SetBool(true);
}

} // namespace vossik
