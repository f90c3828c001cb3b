// The game object's level end: game over, the score screen, the survivor stages, the results
// recorded in the profiles and the leaderboard name prompt.
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GameProfiles.h"
#include "game/LevelConfig.h"
#include "game/Verure.h"
#include "game/Zider.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiMessageSystem.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// Indices into a player's statistics: the damage dealt and the level's time.
constexpr int32_t kStatDamages = 6;
constexpr int32_t kStatLevelTime = 7;

// A configuration text, never null.
const char* ConfigText(const LITESTRING& text) { return text.CStr() ? text.CStr() : ""; }

// The session's reliable send flags, and the message that tells the peers the vehicle came through untouched.
constexpr uint32_t kReliable = 3;
constexpr uint8_t kMsgVehicleUntouched = 92;

// The scripts queued during play stop with the HUD they served; behind a hidden or missing HUD
// (a menu on top) nothing of play is left to cancel.
void CancelPlayScriptsUnderHud()
{
    ZIDER* gui = g_CmdMgr ? ZIDER::Instance() : nullptr;
    GUILAYER* main = gui ? gui->MainLayer() : nullptr;
    if (!main || !main->group || main->group->Closed() || !main->group->GetVisible())
        return;
    for (int list = 0; list < CMDMGR::LISTCOUNT; ++list)
        g_CmdMgr->CleanDelayedScripts(list, SAFEID(), true);
}

} // namespace

// Awards the achievement (numbered from 0) to every human playing here with a local profile.
void VERURE::WinAchievementForHumans(int32_t achievement)
{
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return;
    for (int32_t i = 0; i < kPlayerSlots; ++i) {
        const PLAYERSLOT& slot = slots[i];
        // Human players with a local profile only: each peer awards its own.
        if (!GetPlayerShooter(i) || slot.aiPlayer || slot.profile < 0)
            continue;
        if (!profiles->Exists(slot.profile) || profiles->IsRemote(slot.profile))
            continue;
        if (uint8_t* record = profiles->Record(slot.profile))
            profiles->WinAchievements(slot.profile, &achievement, 1, record, GAMEPROFILES::kRecordSize);
    }
}

// Game over: play's scripts stop and the game-over screen shows; survival shows its own.
void VERURE::EnterGameOver()
{
    if (levelFlowState == GS_GAMEOVER)
        return;
    CancelPlayScriptsUnderHud();
    // Survival ends with its own screen and records what the run reached.
    if (survivor) {
        EndSurvivalMode();
    } else if (GAMECONFIGMASTER* config = GetGameConfig()) {
        const char* screen = ConfigText(config->GetGameOverGroup());
        if (screen[0])
            if (ZIDER* gui = ZIDER::Instance())
                gui->SetScreen(screen);
    }
    SetState(GS_GAMEOVER);
}

// The level is won: the score screen, the level's achievements and the results kept in the profiles.
void VERURE::ShowScoreScreen()
{
    CancelPlayScriptsUnderHud();
    ZIDER* gui = ZIDER::Instance();
    // An open pause screen closes as at the level's teardown.
    if (gui && gui->pauseMenuShown) {
        if (networkGame) {
            OnContinue();
        } else if (paused) {
            paused = false;
            OnContinue();
        }
    }
    // The effects are silent under the score screen; RecuperateSfxVolume gives the volume back.
    if (RESOURCES* resources = RESOURCES::Instance()) {
        savedSfxVolume = resources->GetSoundMasterVolume();
        resources->SetSoundMasterVolume(0.0f);
    }
    SetState(GS_SCORESCREEN);
    // Finishing certain levels is an achievement of its own.
    switch (levelId) {
    case 1: WinAchievementForHumans(kAchievementRookies); break;
    case 4:
    case 8: WinAchievementForHumans(kAchievementDriversLicense); break;
    case 5: WinAchievementForHumans(kAchievementRushHourRevenge); break;
    default: break;
    }
    // The host alone judges the vehicle and tells the peers.
    NETMAN* net = GetNetMan();
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    const bool judge = !networkGame || (net && net->IsHost());
    if (judge && vehicleAchievementOpen && scene && scene->GetActorBySafeId(playersVehicle)) {
        if (networkGame && net) {
            NETMSG message(kMsgVehicleUntouched);
            net->SendMsgToAll(message, kReliable);
        }
        WinAchievementForHumans(kAchievementDontTouchTheCar);
    }
    // Survival goes on with its next level instead of a score screen, until the last stage.
    if (survivor) {
        ++survivorStage;
        if (survivorStage < kSurvivorStages)
            LoadLevelById(kSurvivorLevelIds[survivorStage]);
        else
            EndSurvivalMode();
        return;
    }
    GAMECONFIGMASTER* config = GetGameConfig();
    const char* screen = loneHero ? "hud/levelstats/main_single" : (config ? ConfigText(config->GetScoresGroup()) : "");
    if (screen[0] && gui) {
        char cut[512];
        std::strncpy(cut, screen, sizeof cut - 1);
        cut[sizeof cut - 1] = 0;
        gui->SetScreen(cut);
    }
    RecordLevelResults();
}

// Keeps the players' statistics as they stand, for a restart at the checkpoint.
void VERURE::SaveCheckpointStats()
{
    for (int32_t i = 0; i < kPlayerSlots; ++i)
        for (int32_t s = 0; s < PLAYERSLOT::kStats; ++s)
            checkpointStats[i][s] = slots[i].stats[s];
}

// Keeps the level's results: the checkpoint copy, the run's time, the total scores and each
// local profile's progress and statistics; then the leaderboard prompt.
void VERURE::RecordLevelResults()
{
    SaveCheckpointStats();
    // The run's whole seconds, from the first level of the run (survival counts its stages together).
    const double elapsed = std::trunc(Clock() - runStartTime);
    const float runTime = float(elapsed);
    SetSaveProfilesHook();
    ZIDER* gui = ZIDER::Instance();
    GAMEPROFILES* profiles = GameProfiles();
    for (int32_t i = 0; i < kPlayerSlots; ++i) {
        float* cp = checkpointStats[i];
        if (gui)
            gui->totalScores[i] += std::trunc(cp[kStatScore] + cp[kStatDamages]);
        cp[kStatLevelTime] = runTime;
        const int32_t profile = slots[i].profile;
        if (!profiles || profile < 0 || !profiles->Exists(profile))
            continue;
        uint8_t* record = profiles->Record(profile);
        if (!record)
            continue;
        // Finishing the level the profile stands at unlocks the next; past the last story level the
        // campaign is complete.
        int32_t next = 0;
        std::memcpy(&next, record + GAMEPROFILES::kNextLevelByte, sizeof next);
        if (levelId == next) {
            next = levelId + 1;
            std::memcpy(record + GAMEPROFILES::kNextLevelByte, &next, sizeof next);
            if (next > kLastStoryLevel) {
                const int32_t marshal = kAchievementMarshal;
                profiles->WinAchievements(profile, &marshal, 1, record, GAMEPROFILES::kRecordSize);
            }
        }
        profiles->SetLevelStats(profile, levelId, cp);
        profiles->Write(profile, record, GAMEPROFILES::kRecordSize);
    }
    // The first human with a result worth a place is asked for a name for the leaderboard.
    if (loneHero || survivor)
        return;
    for (int32_t i = 0; i < playerCount && i < kPlayerSlots; ++i) {
        if (!GetPlayerShooter(i) || slots[i].aiPlayer || LevelResult(i) < 1)
            continue;
        ++leaderboardPrompts;
        if (gui)
            if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()))
                messages->DisplayMessage("leaderboards/inputName", CURSORMASTER::kDeviceMask);
        break;
    }
}

// Survival ends with the level's results recorded and its game-over screen. Only the survival
// stages' level ids have a leaderboard; another id is reported.
void VERURE::EndSurvivalMode()
{
    RecordLevelResults();
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* selected = levels ? levels->GetSelectedLevel() : nullptr;
    const int32_t id = selected ? selected->GetLevelId() : -1;
    bool known = false;
    for (int32_t stage : kSurvivorLevelIds)
        known = known || stage == id;
    if (!known)
        ERRORLOG::LogError("%s> level number not found, the score is not going to be posted on the leaderboards",
                           "VERURE::EndSurvivalMode");
    if (ZIDER* gui = ZIDER::Instance())
        gui->SetScreen("hud/gameover_survivor");
}

// Script: ends the level with its score screen.
void VERURE::CmdShowScoreScreen(SRESULT& result, const CMDARGS&)
{
    ShowScoreScreen();
    result.SetBool(true);
}

// Script: the rockstar achievement, unless the level was restarted from a checkpoint.
void VERURE::CmdGiveRockstarAchievement(SRESULT& result, const CMDARGS&)
{
    if (!restarting)
        WinAchievementForHumans(kAchievementRockstar);
    result.SetBool(true);
}

void VERURE::IdolCollected()
{
    // The idol is named by the interaction's last two digits, 01 to kIdols; every local player
    // records it, and the one who holds them all wins the achievement.
    const size_t length = strnlen(interactionName, sizeof interactionName);
    const char* tail = length >= 2 ? interactionName + length - 2 : "";
    const bool digits = length >= 2 && tail[0] >= '0' && tail[0] <= '9' && tail[1] >= '0' && tail[1] <= '9';
    const int32_t idol = digits ? (tail[0] - '0') * 10 + (tail[1] - '0') : -1;
    if (idol < 1 || idol > kIdols) {
        ERRORLOG::LogError("%s> \"%.511s\" names no idol (01-30)", "VERURE::IdolCollected", interactionName);
        return;
    }
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return;
    for (int32_t i = 0; i < kPlayerSlots; ++i) {
        const PLAYERSLOT& slot = slots[i];
        if (!GetPlayerShooter(i) || slot.aiPlayer || slot.profile < 0)
            continue;
        if (!profiles->Exists(slot.profile) || profiles->IsRemote(slot.profile))
            continue;
        uint8_t* record = profiles->Record(slot.profile);
        if (!record)
            continue;
        uint8_t* relics = record + GAMEPROFILES::kRelicsByte;
        relics[idol - 1] = 1;
        profiles->Write(slot.profile, record, GAMEPROFILES::kRecordSize);
        bool all = true;
        for (int32_t r = 0; r < kIdols; ++r)
            all = all && relics[r] != 0;
        if (all) {
            const int32_t archaeologist = kAchievementArchaeologist;
            profiles->WinAchievements(slot.profile, &archaeologist, 1, record, GAMEPROFILES::kRecordSize);
        }
    }
}

void VERURE::CmdIdolCollected(SRESULT& result, const CMDARGS&)
{
    IdolCollected();
    result.SetBool(true);
}

// A cinematic has been watched to its end: the profiles of the main gamepad's player keep it.
void VERURE::OnCinematicWatched()
{
    ++cinematicsWatched;
    ZIDER* gui = ZIDER::Instance();
    GAMEPROFILES* profiles = GameProfiles();
    if (!gui || !profiles)
        return;
    // No main gamepad (-1) matches no player.
    for (int32_t i = 0; i < ZIDER::kPlayers && gui->GetMainGamepad() >= 0; ++i) {
        if (gui->GetPlayerController(i) != gui->GetMainGamepad() || !profiles->Exists(i) || profiles->IsRemote(i))
            continue;
        uint8_t* record = profiles->Record(i);
        if (!record)
            continue;
        // A cinematic outside a level's start is the ending; watching all of them is an achievement.
        if (!levelStartCinematic)
            record[GAMEPROFILES::kEndingWatchedByte] = 1;
        else if (levelId >= 1 && levelId <= kLastStoryLevel)
            record[GAMEPROFILES::kLevelsWatchedByte + levelId - 1] = 1;
        profiles->Write(i, record, GAMEPROFILES::kRecordSize);
        bool all = record[GAMEPROFILES::kEndingWatchedByte] != 0;
        for (int32_t l = 0; all && l < kLastStoryLevel; ++l)
            all = record[GAMEPROFILES::kLevelsWatchedByte + l] != 0;
        if (all) {
            const int32_t storyteller = kAchievementStoryteller;
            profiles->WinAchievements(i, &storyteller, 1, record, GAMEPROFILES::kRecordSize);
        }
    }
}

} // namespace vossik
