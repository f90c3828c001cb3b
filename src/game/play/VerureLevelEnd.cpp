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
#include "game/common/ProfileRecord.h"
#include "game/templates/LevelConfig.h"
#include "game/play/Verure.h"
#include "game/front/Zider.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiMessageSystem.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// A configuration text, never null.
const char* ConfigText(const LITESTRING& text) { return text.CStr() ? text.CStr() : ""; }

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

void VERURE::WinAchievementForHumans(ACHIEVEMENT achievement)
{
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const PLAYERSLOT& slot = slots[i];
        // Human players with a local profile only: each peer awards its own.
        if (!GetPlayerShooter(i) || slot.aiPlayer || slot.profile < 0)
            continue;
        if (!profiles->Exists(slot.profile) || profiles->IsRemote(slot.profile))
            continue;
        profiles->WinAchievement(slot.profile, achievement);
    }
}

void VERURE::SetProfileFlag(int32_t slot, uint32_t bits)
{
    if (slot < 0 || slot >= kPlayers) {
        ERRORLOG::LogError("%s> invalid player %d", "VERURE::SetProfileFlag", int(slot));
        return;
    }
    GAMEPROFILES* profiles = GameProfiles();
    const int32_t profile = slots[slot].profile;
    if (!profiles || !GetPlayerShooter(slot) || !profiles->Exists(profile))
        return;
    PROFILERECORD* record = profiles->Record(profile);
    // Saved only when a bit is new: a relic picked up again writes nothing.
    if (!record || (record->profileFlags & bits) == bits)
        return;
    record->profileFlags |= bits;
    profiles->Write(profile);
}

bool VERURE::AllProfilesHaveFlags(uint32_t bits) const
{
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return true;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const int32_t profile = slots[i].profile;
        if (!GetPlayerShooter(i) || !profiles->Exists(profile))
            continue;
        const PROFILERECORD* record = profiles->Record(profile);
        if (record && (record->profileFlags & bits) != bits)
            return false;
    }
    return true;
}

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
    case 1: WinAchievementForHumans(ACHIEVEMENT_ROOKIES); break;
    case 4:
    case 8: WinAchievementForHumans(ACHIEVEMENT_DRIVERSLICENSE); break;
    case 5: WinAchievementForHumans(ACHIEVEMENT_RUSHHOURREVENGE); break;
    default: break;
    }
    // The host alone judges the vehicle and tells the peers.
    NETMAN* net = GetNetMan();
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    const bool judge = !networkGame || (net && net->IsHost());
    if (judge && vehicleAchievementOpen && scene && scene->GetActorBySafeId(playersVehicle)) {
        if (networkGame && net) {
            NETMSG message(GMT_ACHIEVEMENT_DTTC);
            net->SendMsgToAll(message, kNetReliable);
        }
        WinAchievementForHumans(ACHIEVEMENT_DONTTOUCHTHECAR);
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

void VERURE::SaveCheckpointStats()
{
    for (int32_t i = 0; i < kPlayers; ++i)
        for (int32_t s = 0; s < STATS_COUNT; ++s)
            checkpointStats[i][s] = slots[i].stats[s];
}

void VERURE::RecordLevelResults()
{
    SaveCheckpointStats();
    // The run's whole seconds, from the first level of the run (survival counts its stages together).
    const double elapsed = std::trunc(Clock() - runStartTime);
    const float runTime = float(elapsed);
    SetSaveProfilesHook();
    ZIDER* gui = ZIDER::Instance();
    GAMEPROFILES* profiles = GameProfiles();
    for (int32_t i = 0; i < kPlayers; ++i) {
        float* cp = checkpointStats[i];
        if (gui)
            gui->totalScores[i] += std::trunc(cp[STATS_SCORE] + cp[STATS_DAMAGES]);
        cp[STATS_LEVELTIME] = runTime;
        const int32_t profile = slots[i].profile;
        if (!profiles || profile < 0 || !profiles->Exists(profile))
            continue;
        PROFILERECORD* record = profiles->Record(profile);
        if (!record)
            continue;
        // Finishing the level the profile stands at unlocks the next; past the last story level the
        // campaign is complete.
        if (levelId == record->nextLevel) {
            record->nextLevel = levelId + 1;
            if (record->nextLevel > LEVELCONFIGMANAGER::kLastStoryLevel)
                profiles->WinAchievement(profile, ACHIEVEMENT_MARSHAL);
        }
        profiles->SetLevelStats(profile, levelId, cp);
        profiles->Write(profile);
    }
    // The first human with a result worth a place is asked for a name for the leaderboard.
    if (loneHero || survivor)
        return;
    for (int32_t i = 0; i < playerCount && i < kPlayers; ++i) {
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

void VERURE::CmdShowScoreScreen(SRESULT& result, const CMDARGS&)
{
    ShowScoreScreen();
    result.SetBool(true);
}

void VERURE::CmdGiveRockstarAchievement(SRESULT& result, const CMDARGS&)
{
    if (!restarting)
        WinAchievementForHumans(ACHIEVEMENT_ROCKSTAR);
    result.SetBool(true);
}

void VERURE::IdolCollected()
{
    // The idol is named by the interaction's last two digits, 01 to 30; every local player
    // records it, and the one who holds them all wins the achievement.
    const size_t length = strnlen(interactionName, sizeof interactionName);
    const char* tail = length >= 2 ? interactionName + length - 2 : "";
    const bool digits = length >= 2 && tail[0] >= '0' && tail[0] <= '9' && tail[1] >= '0' && tail[1] <= '9';
    const int32_t idol = digits ? (tail[0] - '0') * 10 + (tail[1] - '0') : -1;
    if (idol < 1 || idol > PROFILERECORD::kRelics) {
        ERRORLOG::LogError("%s> \"%.511s\" names no idol (01-30)", "VERURE::IdolCollected", interactionName);
        return;
    }
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const PLAYERSLOT& slot = slots[i];
        if (!GetPlayerShooter(i) || slot.aiPlayer || slot.profile < 0)
            continue;
        if (!profiles->Exists(slot.profile) || profiles->IsRemote(slot.profile))
            continue;
        PROFILERECORD* record = profiles->Record(slot.profile);
        if (!record)
            continue;
        record->relicsFound[idol - 1] = 1;
        profiles->Write(slot.profile);
        bool all = true;
        for (uint8_t found : record->relicsFound)
            all = all && found != 0;
        if (all)
            profiles->WinAchievement(slot.profile, ACHIEVEMENT_ARCHAEOLOGIST);
    }
}

void VERURE::CmdIdolCollected(SRESULT& result, const CMDARGS&)
{
    IdolCollected();
    result.SetBool(true);
}

void VERURE::OnCinematicWatched()
{
    ++cinematicsWatched;
    ZIDER* gui = ZIDER::Instance();
    GAMEPROFILES* profiles = GameProfiles();
    if (!gui || !profiles)
        return;
    // No main gamepad (-1) matches no player.
    for (int32_t i = 0; i < kPlayers && gui->GetMainGamepad() >= 0; ++i) {
        if (gui->GetPlayerController(i) != gui->GetMainGamepad() || !profiles->Exists(i) || profiles->IsRemote(i))
            continue;
        PROFILERECORD* record = profiles->Record(i);
        if (!record)
            continue;
        // A cinematic outside a level's start is the ending; watching all of them is an achievement.
        if (!levelStartCinematic)
            record->endingWatched = 1;
        else if (levelId >= 1 && levelId <= LEVELCONFIGMANAGER::kLastStoryLevel)
            record->levelsWatched[levelId - 1] = 1;
        profiles->Write(i);
        bool all = record->endingWatched != 0;
        for (int32_t l = 0; all && l < LEVELCONFIGMANAGER::kLastStoryLevel; ++l)
            all = record->levelsWatched[l] != 0;
        if (all)
            profiles->WinAchievement(i, ACHIEVEMENT_STORYTELLER);
    }
}

} // namespace vossik
