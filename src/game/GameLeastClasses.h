#pragma once
// The least form of the game's classes whose own work has not arrived: a registry entry (name,
// parent, empty tables) and, for the game object, its class. Each is replaced by its real class.
#include "core/RunnerRegistry.h"
#include "game/Game.h"
#include "game/GameClassType.h"
#include "game/GameQuadTree.h"

#include <string>
#include <vector>

namespace vossik {

namespace leastclass {
extern RUNNERCLASS NETMANXA;
extern RUNNERCLASS BLOOMBC;
extern RUNNERCLASS RENDERPASSBC;
extern RUNNERCLASS FIGHTERMASTER;
extern RUNNERCLASS DOORMASTER;
extern RUNNERCLASS WEAPONMASTER;
extern RUNNERCLASS POWERUPMASTER;
extern RUNNERCLASS AMMOMASTER;
extern RUNNERCLASS DEBUFFMASTER;
extern RUNNERCLASS SPIRITTRAPMASTER;
extern RUNNERCLASS FUSIONBEAMMASTER;
extern RUNNERCLASS FUSIONSNAREMASTER;
extern RUNNERCLASS LEADERBOARDMASTER;
extern RUNNERCLASS PRECACHEXA;
} // namespace leastclass

// A player slot's kill spree.
struct PLAYERSLOT {
    static constexpr int32_t kStats = 8;
    float spreeTimer = 0.0f;
    int32_t spreeMultiplier = 1;
    // Running statistics indexed by StatsType (see StatsTypeIndex).
    float stats[kStats] = {};
    int32_t team = 0;          // PlayerTeam value
    int32_t profile = -1;      // profile slot 0-3; -1: none
    bool aiPlayer = false;     // the shooter is driven by the AI
};

// "NONE", "DAMAGEMULTIPLIER", ... "LEVELTIME": the statistic's index 0-7; -1 for any other name.
int32_t StatsTypeIndex(const char* name);

// One stat handed to a player: slot, value and stat type, in the order given.
struct PLAYERSTAT {
    int32_t slot = 0;
    float value = 0.0f;
    int32_t type = 0;
};

// The game object of this game over the engine's, as far as the destructibles reach it: the
// game's modes, the player slots' sprees, the players' stats, the actor quadtree and the
// players'-vehicle achievement condition.
class VERURE : public GAME {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, GAME)
    static RUNNERCLASS s_runner;
    // The game object in use (the AI's), when it is this game's; else null.
    static VERURE* Instance();

    // Play runs and is not paused.
    bool IsPlayingUnpaused() const { return playing && !paused; }
    bool IsLoneHeroOrSurvivor() const { return loneHero || survivor; }
    // The slot's character in the scene; null when unset, stale or outside 0..3.
    ACTOR* GetPlayerShooter(int32_t slot) const;
    void AddPlayerStat(int32_t slot, float value, int32_t type) { stats.push_back({slot, value, type}); }
    // Recorded until the profiles and achievements exist.
    void AwardWrongColourKill(int32_t slot) { wrongColourKills.push_back(slot); }
    void AddToQuadTree(QUADTREEENTRY& entry) { quadTree.AddToQuadTree(entry); }
    void RemoveFromQuadTree(QUADTREEENTRY& entry) { quadTree.RemoveFromQuadTree(entry); }

    // The level's post-process values into the game renderer's block, the Ir variants while the
    // Ir vision is on; false without a level (or without the game's renderer).
    bool CopyLevelRenderSettings();
    // The mean position of the slots' living characters; the origin when none lives.
    VECTOR3 GetPlayersCentre() const;
    // The slot's character exists and, when it can die, is alive.
    bool IsPlayerAlive(int32_t slot) const;
    // The control mode of the game configuration in force (set by the level).
    void SetControlMode(int32_t mode) { controlMode = mode; }
    int32_t GetControlMode() const { return controlMode; }

    bool loneHero = false;
    bool survivor = false;
    float irVisionLevel = 0.0f; // above 0: Ir vision
    PLAYERSLOT slots[kPlayerSlots];
    std::vector<PLAYERSTAT> stats;
    std::vector<int32_t> wrongColourKills;
    GAMEQUADTREE quadTree;
    int32_t controlMode = 0;
    bool vehicleAchievementOpen = true; // cleared once the players' vehicle falls below 3/4 life

    // ---- what the user interface and the global commands read ----
    static constexpr int32_t kLevelFlowIdle = 9; // no level work per frame
    // Not loading, not in the idle flow state and no pause block held by the interface.
    virtual bool CanPause() const;
    // The interface's pause menu, then every pad's vibration stopped.
    virtual void OnPause();
    // Every human player's profile stored again; the retry hook becomes this save.
    virtual void SaveAllProfiles();
    int32_t Difficulty() const { return difficulty; }

    int32_t levelFlowState = 0;
    float pauseCooldown = 0.0f;
    bool networkGame = false;
    int32_t difficulty = 1;
    int32_t playerCount = 1;
    int32_t localPlayerIndex = 0;
    float checkpointStats[kPlayerSlots][PLAYERSLOT::kStats] = {}; // the level's results at its end
    bool levelStartCinematic = false;

    // ---- what the network manager reads and calls ----
    static constexpr int32_t kLoadingLevelLoaded = 13; // loading steps from here on: the level is in
    static constexpr int32_t kLoadingStartPlay = 14;
    int32_t loadingStep = 0;
    // The slot's character passes to the AI.
    virtual void TurnPlayerIntoAI(int32_t slot)
    {
        if (slot >= 0 && slot < kPlayerSlots)
            slots[slot].aiPlayer = true;
        playersTurnedIntoAI.push_back(slot);
    }
    // Recorded until the score display, the single-player switch, the host step, the network
    // scripts and the fighters' network state have their own work.
    virtual void RefreshScoreDisplay() { ++scoreDisplayRefreshes; }
    virtual void SwitchToSinglePlayerAfterDisconnect() { ++singlePlayerSwitches; }
    virtual void HostStep() { ++hostSteps; }
    virtual void RerunNetworkScripts() { ++networkScriptReruns; }
    virtual void ResetFightersFromNetwork() { ++fighterNetworkResets; }
    // This machine became the authority: the current room resumes its hordes.
    virtual void TakeOverHordes() { ++hordeTakeOvers; }
    std::vector<int32_t> playersTurnedIntoAI;
    int32_t scoreDisplayRefreshes = 0;
    int32_t singlePlayerSwitches = 0;
    int32_t hostSteps = 0;
    int32_t networkScriptReruns = 0;
    int32_t fighterNetworkResets = 0;
    int32_t hordeTakeOvers = 0;
    // ---- what the network manager's message kinds reach ----
    // Recorded until level loading by id, replay, checkpoints, cinematic skips and the score
    // labels have their own work.
    static constexpr int32_t kStatScore = 5; // the SCORE statistic
    virtual void LoadLevelById(int32_t levelId) { levelsLoadedById.push_back(levelId); }
    virtual void ReplayLevel() { ++levelReplays; }
    virtual void GoToCheckpoint(bool fromNetwork) { checkpointGoes.push_back(fromNetwork); }
    virtual void JumpToNextCheckpoint(bool fromNetwork) { checkpointJumps.push_back(fromNetwork); }
    virtual bool IsCinematicPlaying() const { return cinematicPlaying; }
    virtual void SkipCinematic() { ++cinematicSkips; }
    // The slot's score label on the HUD; a slot outside 0..3 writes nothing.
    virtual void SetScoreLabel(int32_t slot, const std::string& text)
    {
        if (slot >= 0 && slot < kPlayerSlots)
            scoreLabels[slot] = text;
    }
    std::vector<int32_t> levelsLoadedById;
    int32_t levelReplays = 0;
    std::vector<bool> checkpointGoes;
    std::vector<bool> checkpointJumps;
    bool cinematicPlaying = false;
    int32_t cinematicSkips = 0;
    std::string scoreLabels[kPlayerSlots];
    // The cinematic player reached a page's end; recorded until the level-end work arrives.
    virtual void OnCinematicWatched() { ++cinematicsWatched; }
    int32_t cinematicsWatched = 0;
};

} // namespace vossik
