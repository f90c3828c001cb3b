// The user interface's players: their slots, statistics and profiles, the special modes, and the
// controllers with their rumble.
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

// ---- players, statistics, profiles ----

void ZIDER::GetStatsProgress(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t stat = StatsTypeIndex(name);
    VERURE* game = Game();
    result.SetFloat(game && Valid(player) && stat >= 0 ? game->slots[player].stats[stat] : 0.0f);
}

void ZIDER::GetClearedLevelStats(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t stat = StatsTypeIndex(name);
    VERURE* game = Game();
    result.SetInt(game && Valid(player) && stat >= 0 ? int32_t(game->checkpointStats[player][stat]) : 0);
}

void ZIDER::GetProfileStats(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t level = IntArg(args, 3, 0);
    const int32_t stat = StatsTypeIndex(name);
    GAMEPROFILES* profiles = GameProfiles();
    float stats[STATS_COUNT] = {};
    // A profile keeps the stats of the story levels only.
    if (!Valid(player) || stat < 0 || level < 1 || level > LEVELCONFIGMANAGER::kLastStoryLevel || !profiles ||
        !profiles->Exists(player) || !profiles->GetLevelStats(player, level, stats)) {
        result.SetInt(0);
        return;
    }
    result.SetFloat(stats[stat]);
}

void ZIDER::GetTotalScore(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    // Toward zero, held to the int range (a NaN total reads 0).
    const float total = Valid(player) ? totalScores[player] : 0.0f;
    result.SetInt(total >= 2147483520.0f ? INT32_MAX : total <= -2147483648.0f ? INT32_MIN : total == total ? int32_t(total) : 0);
}

void ZIDER::AddToTotalScore(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    float value = 0.0f;
    args.GetFloatArg(2, value);
    if (Valid(player))
        totalScores[player] += value;
    result.SetBool(true);
}

void ZIDER::GamePlayerName(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    VERURE* game = Game();
    GAMEPROFILES* profiles = GameProfiles();
    std::u16string name;
    if (game && Valid(player) && profiles && profiles->Exists(game->slots[player].profile))
        name = profiles->Name(game->slots[player].profile);
    result.SetUnicodeString(name.c_str());
}

void ZIDER::GamePlayerTeam(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    VERURE* game = Game();
    result.SetInt(game && Valid(player) ? game->slots[player].team : -1);
}

void ZIDER::GamePlayerIsPlaying(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    VERURE* game = Game();
    result.SetBool(game && Valid(player) && game->GetPlayerShooter(player) && !game->slots[player].aiPlayer);
}

// The slot of the team's n-th playing fighter (n from 0), or -1.
void ZIDER::GamePlayerSlotByTeamPos(SRESULT& result, const CMDARGS& args)
{
    const int32_t team = IntArg(args, 1, -1);
    int32_t position = IntArg(args, 2, 0);
    result.SetInt(-1);
    VERURE* game = Game();
    if (!game)
        return;
    for (int32_t i = 0; i < kPlayers; ++i) {
        if (!game->GetPlayerShooter(i) || game->slots[i].team != team)
            continue;
        if (position < 1) {
            result.SetInt(i);
            return;
        }
        --position;
    }
}

void ZIDER::GameLocalPlayerSlot(SRESULT& result, const CMDARGS&)
{
    VERURE* game = Game();
    GAMEPROFILES* profiles = GameProfiles();
    result.SetInt(game && profiles && profiles->InNetworkSession() ? game->localPlayerIndex : 0);
}

void ZIDER::GameLocalTargetSlot(SRESULT& result, const CMDARGS&)
{
    result.SetInt(-1);
    VERURE* game = Game();
    if (!game)
        return;
    const int32_t player = game->networkGame ? game->localPlayerIndex : 0;
    // A fighter of a player record carries that record's index.
    if (Valid(player) && dynamic_cast<FIGHTER*>(game->GetPlayerShooter(player)))
        result.SetInt(player);
}

void ZIDER::GetGamertag(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    GAMEPROFILES* profiles = GameProfiles();
    std::u16string name;
    // In a session the name is the peer's (32 at most); offline, the slot's profile's.
    if (profiles && profiles->InNetworkSession()) {
        if (player >= 0 && player < 32)
            name = profiles->PeerProfileName(player);
    } else if (VERURE* game = Game(); game && profiles && Valid(player) && profiles->Exists(game->slots[player].profile)) {
        name = profiles->Name(game->slots[player].profile);
    }
    result.SetUnicodeString(name.c_str());
}

// There are no platform sign-in, achievement or gamer-card screens here: the profile is always
// valid and the screens answer that they did not open.
void ZIDER::HasValidProfile(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

void ZIDER::ShowSignInUI(SRESULT& result, const CMDARGS& args)
{
    IntArg(args, 1);
    result.SetBool(false);
}

void ZIDER::ShowAchievementUI(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void ZIDER::ShowGamercard(SRESULT& result, const CMDARGS&) { result.SetBool(false); }

void ZIDER::IsAchievementWon(SRESULT& result, const CMDARGS& args)
{
    const int32_t number = IntArg(args, 2);
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles || !profiles->Exists(0)) {
        ERRORLOG::LogError("%s> invalid profile for slot %d", "ZIDER::IsAchievementWon", 0);
        result.SetBool(false);
        return;
    }
    // Scripts number achievements from 1, the profile from 0; only the first profile holds them.
    result.SetBool(profiles->CheckAchievement(0, number - 1) == 1);
}

void ZIDER::WinAchievement(SRESULT& result, const CMDARGS& args)
{
    const int32_t number = IntArg(args, 2);
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles || !profiles->Exists(0)) {
        ERRORLOG::LogError("%s> invalid profile for slot %d", "ZIDER::WinAchievement", 0);
        result.SetBool(false);
        return;
    }
    // The profile refuses a number that names no achievement flag.
    result.SetBool(profiles->WinAchievement(0, ACHIEVEMENT(number)));
}

// ---- special modes ----

// Lone hero and survivor are the two special modes; survivor counts as lone hero too.
void ZIDER::IsLoneHero(SRESULT& result, const CMDARGS&) { result.SetBool(loneHero || survivor); }
void ZIDER::IsSurvivorMode(SRESULT& result, const CMDARGS&) { result.SetBool(survivor); }

void ZIDER::ActiveLoneHero(SRESULT& result, const CMDARGS&)
{
    loneHero = true;
    result.SetBool(true);
}

void ZIDER::ActiveSurvivorMode(SRESULT& result, const CMDARGS&)
{
    survivor = true;
    result.SetBool(true);
}

void ZIDER::ResetSpecialModes(SRESULT& result, const CMDARGS&)
{
    loneHero = survivor = false;
    result.SetBool(true);
}

// ---- controllers and rumble ----

void ZIDER::GetCurrentGamepad(SRESULT& result, const CMDARGS&)
{
    const int32_t pad = CurrentPad();
    result.SetInt(pad > 3 || pad < -3 ? 0 : pad);
}

// The interface counts the keyboard as a device of its own (its cursors' numbering); for the
// input system keyboard and mouse are one device, the one the players' key bindings are on.
int32_t ZIDER::PlayerDeviceOf(int32_t interfaceDevice)
{
    return interfaceDevice == CURSORMASTER::kKeyboardDevice ? INPUT::kKeyboardMouse : interfaceDevice;
}

void ZIDER::DetectPlayer(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    const int32_t device = PlayerDeviceOf(IntArg(args, 2, kNoDevice));
    if (!Valid(player) || device < 0 || device >= INPUT::kControllers) {
        result.SetBool(false);
        return;
    }
    // A device already held by another player cannot be taken.
    for (int32_t i = 0; i < kPlayers; ++i)
        if (i != player && m_players[i].controller == device) {
            result.SetBool(false);
            return;
        }
    SetPlayerController(player, device);
    result.SetBool(true);
}

void ZIDER::DefinePlayer(SRESULT& result, const CMDARGS&)
{
    const int32_t device = PlayerDeviceOf(CurrentPad());
    bool held = false;
    for (const PLAYER& p : m_players)
        held = held || p.controller == device;
    // A free device becomes the next player's, as long as slots are left.
    if (!held && device >= 0 && device < INPUT::kControllers && m_playersCount >= 0 && m_playersCount < kPlayers) {
        SetPlayerController(m_playersCount, device);
        ++m_playersCount;
    }
    result.SetInt(m_playersCount);
}

// The rumble strength is not kept: asked, it reads 0; set, it is taken and dropped. The test
// only starts the pad test's timer.
void ZIDER::GetRumbleIntensity(SRESULT& result, const CMDARGS&) { result.SetFloat(0.0f); }

void ZIDER::SetRumbleIntensity(SRESULT& result, const CMDARGS& args)
{
    IntArg(args, 1);
    float value = 0.0f;
    args.GetFloatArg(2, value);
    result.SetInt(1);
}

void ZIDER::TestRumbleIntensity(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    if (Valid(player)) {
        padTestTime = kPadTestSeconds;
        padTestPlayer = player;
    }
    result.SetInt(1);
}

} // namespace vossik
