// The game object's level end: game over, the score screen, the survivor stages, the results
// recorded in the profiles and the leaderboard name prompt.
#include "Resources/Resources.h"
#include "core/CmdArgs.h"
#include "core/ErrorLog.h"
#include "core/SResult.h"
#include "game/GameConfig.h"
#include "game/GameProfiles.h"
#include "game/LevelConfig.h"
#include "game/Verure.h"
#include "game/Zider.h"
#include "gui/GuiCursor.h"
#include "gui/GuiMessageSystem.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

constexpr int32_t kStatDamages = 6;
constexpr int32_t kStatLevelTime = 7;

const char* ConfigText(const LITESTRING& text) { return text.CStr() ? text.CStr() : ""; }

} // namespace

void VERURE::WinAchievementForHumans(int32_t achievement)
{
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles)
        return;
    for (int32_t i = 0; i < kPlayerSlots; ++i) {
        const PLAYERSLOT& slot = slots[i];
        if (!GetPlayerShooter(i) || slot.aiPlayer || slot.profile < 0)
            continue;
        if (!profiles->Exists(slot.profile) || profiles->IsRemote(slot.profile))
            continue;
        if (uint8_t* record = profiles->Record(slot.profile))
            profiles->WinAchievements(slot.profile, &achievement, 1, record, GAMEPROFILES::kRecordSize);
    }
}

void VERURE::EnterGameOver()
{
    if (levelFlowState == GS_GAMEOVER)
        return;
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
    if (RESOURCES* resources = RESOURCES::Instance()) {
        savedSfxVolume = resources->GetSoundMasterVolume();
        resources->SetSoundMasterVolume(0.0f);
    }
    SetState(GS_SCORESCREEN);
    switch (levelId) {
    case 1: WinAchievementForHumans(kAchievementRookies); break;
    case 4:
    case 8: WinAchievementForHumans(kAchievementDriversLicense); break;
    case 5: WinAchievementForHumans(kAchievementRushHourRevenge); break;
    default: break;
    }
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
    for (int32_t i = 0; i < kPlayerSlots; ++i)
        for (int32_t s = 0; s < PLAYERSLOT::kStats; ++s)
            checkpointStats[i][s] = slots[i].stats[s];
}

void VERURE::RecordLevelResults()
{
    SaveCheckpointStats();
    const double elapsed = std::trunc(Clock() - runStartTime);
    const float runTime = float(elapsed);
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
        WinAchievementForHumans(kAchievementRockstar);
    result.SetBool(true);
}

} // namespace vossik
