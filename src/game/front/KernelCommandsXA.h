#pragma once
// The game's global commands: game queries, the start of a local game, the first player
// profile's reading and writing, relic counts of the selected level and the platform queries.
#include "core/kernel/KernelCommands.h"
#include "game/common/GameClassType.h"

namespace vossik {

class KERNELCOMMANDSXA : public KERNELCOMMANDS {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, KERNELCOMMANDS)
    static RUNNERCLASS s_runner;

    // "gameconfig" and "selectedlevel" (any case), then the engine's lookup.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    void IsSteam(SRESULT& result, const CMDARGS& args);
    void IsFinal(SRESULT& result, const CMDARGS& args);
    void IsCheats(SRESULT& result, const CMDARGS& args);
    void FinishFlash(SRESULT& result, const CMDARGS& args);
    // SetSceneTimeFactor(factor) scales the kernel's game time; 1 is real time.
    void SetSceneTimeFactor(SRESULT& result, const CMDARGS& args);
    void IsCoop(SRESULT& result, const CMDARGS& args);
    void IsEasy(SRESULT& result, const CMDARGS& args);
    void IsMedium(SRESULT& result, const CMDARGS& args);
    void IsHard(SRESULT& result, const CMDARGS& args);
    void IsLive(SRESULT& result, const CMDARGS& args);
    void GameExist(SRESULT& result, const CMDARGS& args);
    // Starts a local game by making the game object, with the session set to local.
    void StartLocalGame(SRESULT& result, const CMDARGS& args);
    void WriteProfile(SRESULT& result, const CMDARGS& args);
    // Reads the first profile again; IsReadingProfile tells when it is done.
    void ReadProfile(SRESULT& result, const CMDARGS& args);
    void IsReadingProfile(SRESULT& result, const CMDARGS& args);
    void IsWritingProfile(SRESULT& result, const CMDARGS& args);
    void GetProfileNameBySlot(SRESULT& result, const CMDARGS& args);
    // Writes the profile again after a failed write; does nothing before the first WriteProfile.
    void RetryLastProfileWrite(SRESULT& result, const CMDARGS& args);
    void IsCurrentUserLogged(SRESULT& result, const CMDARGS& args);
    void IsCurrentUserLiveLogged(SRESULT& result, const CMDARGS& args);
    void CheckMultiplayerPrivilege(SRESULT& result, const CMDARGS& args);
    void HaveChatRestriction(SRESULT& result, const CMDARGS& args);
    void HaveContentRestriction(SRESULT& result, const CMDARGS& args);
    void UpdatePresence(SRESULT& result, const CMDARGS& args);
    void OnTimeMainMenuCheck(SRESULT& result, const CMDARGS& args);
    void UnlockAllLevels(SRESULT& result, const CMDARGS& args);
    // How many of the selected level's relics the first profile has found.
    void RelicsFoundInCurrentLevel(SRESULT& result, const CMDARGS& args);
    // How many relics the selected level holds.
    void TotalRelicsInCurrentLevel(SRESULT& result, const CMDARGS& args);
    void InitTrophies(SRESULT& result, const CMDARGS& args);
    void GetGameRating(SRESULT& result, const CMDARGS& args);

    static CMDINFO s_commands[];

    // The write of the first player profile's record that WriteProfile performs (and the retry
    // repeats); nothing for a profile of a remote peer.
    static void WriteFirstProfile();
    // The save the retry command repeats; empty until a save set it.
    static void (*s_saveProfilesHook)();
};

} // namespace vossik
