#pragma once
// The one game object of this game ("game"): runs a level from its choice to its end. It loads
// the level in steps spread over frames, creates the players' fighters and their camera, runs
// the play step, pauses and continues, and tears the level down when another is asked for.
// Main thread only; the kernel calls Update once per frame.
#include "Resources/system/Precache.h"
#include "core/objects/SafeId.h"
#include "game/play/Game.h"
#include "game/common/GameClassType.h"
#include "game/common/GameMessages.h"
#include "game/common/GamePlay.h"
#include "game/common/GameProfiles.h"
#include "game/play/GameQuadTree.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik {

class ACTOR;
class CMDARGS;
class GUICONTROL;
class LEVELCONFIGMASTER;
class PLAYERSQUAD;
class ROOM;
class SHOOTERCAMERA;
class SPIRITTRAP;
class SRESULT;
struct AREA;
struct COLLISIONCONTACT;

// "NONE", "DAMAGEMULTIPLIER", ... "LEVELTIME": the statistic's index 0-7; -1 for any other name.
int32_t StatsTypeIndex(const char* name);

// The level's look for the bloom pass: filled from the level by VERURE::ApplyLevelPostProcess
// before each bloom frame.
struct LEVELRENDERVALUES {
    float focusBlurFactor = 0.0f;
    float bloomSourceFactor = 0.0f;
    float bloomFactor = 0.0f;
    VECTOR4 bloomLightFilter;
    float bloomThreshold = 0.0f;
    float bloomBlurMean = 0.0f;
    float bloomBlurMultiplier = 0.0f;
    float bloomBlurDeviation = 0.0f;
    VECTOR4 bloomBlurError;
    float noiseFactor = 0.0f;
    float focusBlurMean = 0.0f;
    float focusBlurMultiplier = 0.0f;
    float focusBlurDeviation = 0.0f;
    VECTOR4 focusBlurError;
    // Near unfocus, plane start, plane end, far unfocus (distances from the camera).
    VECTOR4 focusPlanes;
    VECTOR4 bloomColorFilter;
    VECTOR3 sepiaColor;
    float sepiaLevel = 0.0f;
    // Rows: input low, input high, output low, output high; (red, green, blue, 0) each.
    VECTOR4 colorLevels[4];
    VECTOR4 gamma{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorCorrection = false;
};

// One stat handed to a player: slot, value and stat type, in the order given.
struct PLAYERSTAT {
    int32_t slot = 0;
    float value = 0.0f;
    STATSTYPE type = STATS_NONE;
};

// Level states of the game object.
enum GAMESTATE : int32_t {
    GS_STARTLOADING = 0,
    GS_LOADING = 2,
    GS_PLAYING = 3,
    GS_CHANGELEVEL = 4, // a level change was asked for: the next Update tears down
    GS_GAMEOVER = 7,
    GS_SCORESCREEN = 8,
    GS_SESSIONLOST = 9, // set by the interface: no level work per frame; only a level change leaves it
};

// The steps of a level load, one a frame (VERURE::UpdateLoading), in the order a load runs them.
enum LOADINGSTEP : int32_t {
    LOADING_IDLE = 0,                // no load running, or a broken map sent the game back
    LOADING_SCREEN_FRAMES = 1,       // three frames for the loading screen to show
    LOADING_ASK_LISTS = 2,           // the level's and the HUD's precache lists asked for (the common one too
                                     // in a network game, a replay or survival)
    LOADING_FIRST_LOADS = 3,         // until the loads asked so far have finished
    LOADING_DROP_UNUSED = 4,         // what the set does not hold dropped, four frames running
    LOADING_CINEMATIC_PRECACHE = 5,  // the level's cinematic precached
    LOADING_CINEMATIC_START = 6,     // the cinematic loaded, then played if there is one
    LOADING_CINEMATIC_PLAYS = 7,     // until it ends; then the loading screen back and the common list asked
    LOADING_DROP_AGAIN = 8,          // dropped again, four frames running
    LOADING_LOAD_SET = 9,            // the whole set asked for, the progress bar started
    LOADING_WAIT_SET = 10,           // until every resource has loaded
    LOADING_READ_MAP = 11,           // the map read; a broken map goes back to the menu
    LOADING_SETTLE = 12,             // one frame more
    LOADING_REPORT_LOADED = 13,      // a session reports this peer loaded once and stays here until the host
                                     // starts play; a local game goes on
    LOADING_SET_UP_LEVEL = 14,       // navigation mesh, fighters, rooms, trap camera, the cameras' area and
                                     // the particle records its first fight takes
    LOADING_DONE = 15,               // the level is playing
};

// VERURE: the game's own name for its game object, the one GAME of this game.
class VERURE : public GAME, public IGAMEPLAY {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, GAME)
    static RUNNERCLASS s_runner;
    static CMDINFO s_commands[];
    // The game object in use (the AI's), when it is this game's; else null.
    static VERURE* Instance();

    static constexpr int32_t kSurvivorStages = 5;
    static const int32_t kSurvivorLevelIds[kSurvivorStages];
    static constexpr int32_t kPauseCommand = 24; // "input/pause"
    static constexpr int32_t kMaxStartPositions = 50;
    static constexpr float kDefaultFov = 45.0f; // without a level actor

    VERURE();
    // Tears the level down, leaves a connected session, closes the dialogs, stops a cinematic.
    ~VERURE() override;

    // ---- level flow ----
    // Once a frame: the level flow steps by its state.
    void Update() override;
    bool IsPlaying() const override;
    // From the frame the load ends (IsPlaying waits for the first play step): the level is in
    // play and no cinematic covers it.
    bool LevelInPlay() const;
    bool IsLoading() const override { return loading; }
    virtual bool CanPause() const;
    void Pause() override;
    virtual void OnPause();
    virtual void OnContinue();
    void StartLoading();
    void UpdateLoading();
    // How much of the loading bar the load has filled once its step of this frame has run, from 0
    // to 1; the set's own loads move the bar themselves (ZIDER::StartLevelLoadProgress).
    float LoadingBarShare() const;
    void FinishLoading();
    void PlayStep();
    void TearDownLevel();
    // GS_STARTLOADING and everything of the last level forgotten: the flow back to loading, every
    // level record cleared, the camera and light-map colours neutral; survival's run records stay.
    void Reset();
    // Also keeps the loading and playing flags: loading in GS_STARTLOADING and GS_LOADING, playing
    // off until the next play step of GS_PLAYING.
    void SetState(GAMESTATE state);
    // Loads the map into the scene (the scene was cleared at load start); false when there is no
    // map or it could not be read whole (missing, cut short or corrupt: SCENE::Load reports it).
    bool Load(const char* mapName);
    GAMESTATE State() const { return levelFlowState; }
    // Level changes: each stores what to load and sets GS_CHANGELEVEL.
    void LoadStartPos(const char* levelName);
    // A negative id: the next level of the list. The change is local first, then the clients are
    // told the level's id to load the same one. False (reported) for an unknown id.
    virtual bool LoadLevelById(int32_t levelId);
    virtual void RequestReplay();
    // Network sessions: only when not connected or hosting.
    bool ActsAsHost() const;

    // ---- players ----
    // The record of a player slot; null outside 0 to 3.
    PLAYERSLOT* GetPlayerSlot(int32_t index) override;
    // The slot's character in the scene, looked up by handle each time; null when unset, stale or
    // outside 0..3.
    ACTOR* GetPlayerShooter(int32_t slot) const override;
    // The next slot cleared; -1 (reported) past four players.
    int32_t AddNewPlayer();
    void ArrangePlayers();
    void CreateInitialPlayerShooters();
    ACTOR* CreateGameCamera();
    void RemovePlayer(int32_t index);
    // The slot holding that profile passes to the AI; false when none holds it.
    virtual bool TurnPlayerIntoAI(int32_t profile);
    std::u16string GetPlayerNameText(int32_t index) const;
    void SetUpPlayerHud();
    void SetPlayerHudBase(int32_t player, int32_t colour);
    GUICONTROL* GetPlayerLifeBar(int32_t index) override;
    // The player's current weapon index for the HUD; a slot outside 0..3 writes nothing.
    void SetHudWeaponIndex(int32_t slot, int32_t index) override;
    int32_t hudWeaponIndex[kPlayers] = {};
    // Every human player's local profile stored again; the retry hook (of a failed write) becomes
    // this save.
    virtual void SaveAllProfiles();
    // The retry command's save becomes SaveAllProfiles' without saving now.
    void SetSaveProfilesHook();
    void KillAllPlayers();
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // The mean position of the slots' living characters; the origin when none lives.
    VECTOR3 GetPlayersCentre() const override;
    // The slot's character exists and, when it can die, is alive.
    bool IsPlayerAlive(int32_t slot) const override;

    // ---- collision quadtree ----
    void AddToQuadTree(QUADTREEENTRY& entry) override;
    QUADTREE* QuadTreeRoot() override { return quadTree.Root(); }
    void RemoveFromQuadTree(QUADTREEENTRY& entry) override { quadTree.RemoveFromQuadTree(entry); }
    // The highest floor hit by the vertical segment point.y +- range, out where it is crossed;
    // false when none.
    bool FindFloor(const VECTOR3& point, VECTOR3& out, float range) override;
    // Appends the sphere's contacts (normals reversed, the entry's actor handle); doors and, for
    // floor only, actors without the floor bit are skipped.
    int32_t CollideSphere(const VECTOR3& centre, float radius, std::vector<COLLISIONCONTACT>& list,
                          bool floorOnly) override;
    bool FindFloorBelow(const VECTOR3& top, float depth, VECTOR3& out) override;
    // The vertical segment from point.y + up to point.y - down through the tree's nodes: the last
    // node whose segment test hit anything, out its nearest hit; null when none. floorHeight is
    // point.y - offset in every case.
    QUADTREE* FindFloorPoint(const VECTOR3& point, float up, float down, float& floorHeight, VECTOR3& out,
                             float offset);
    // The first floor actor the same segment hits, its highest hit point and that point's distance
    // from the segment's top; false (actor null) when none. floorHeight as for FindFloorPoint.
    bool FindGroundActor(const VECTOR3& point, float up, float down, float& floorHeight, VECTOR3& out, float offset,
                         ACTOR*& actor, float& distance) override;
    bool SegmentHitsQuadTree(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal) override;
    // True when the sphere touches any collider of the groups in flags; the walk stops once the
    // contacts found pass 19.
    bool SphereTouchesQuadTree(const VECTOR3& centre, float radius, uint32_t flags);
    bool SegmentTouchesQuadTree(const VECTOR3& start, const VECTOR3& end, uint32_t flags) override;
    // Every entry inserted again into a tree built from the level's bounds; false without one.
    bool RebuildQuadTree();
    bool CreateNavMeshIfMissing();
    void RegisterSCollidersInNavmesh();

    // ---- the rest of the game's rules, as far as others reach them ----
    bool IsPlayingUnpaused() const override { return IsPlaying() && !paused; }
    bool IsLoneHeroOrSurvivor() const override { return loneHero || survivor; }
    bool IsChangingLevel() const override { return levelFlowState == GS_CHANGELEVEL; }
    const SAFEID& PlayersVehicle() const override { return playersVehicle; }
    void SetPlayersVehicle(const SAFEID& vehicle) override { playersVehicle = vehicle; }
    void CloseVehicleAchievement() override { vehicleAchievementOpen = false; }
    const SAFEID& GameCamera() const override { return gameCamera; }
    const SAFEID& Boss() const override { return boss; }
    void SetBoss(const SAFEID& spirit) override { boss = spirit; }
    const SAFEID& OpenTrapId() const override { return openTrap; }
    void SetOpenTrap(const SAFEID& trap) override { openTrap = trap; }
    void SetCapturingPlayer(int32_t slot) override { capturingPlayer = slot; }
    void AddToCurrentHorde(ACTOR* actor) override;
    bool IsNetworkGame() const override { return networkGame; }
    bool IsMovingPlayers() const override { return movingPlayers; }
    bool IsRestarting() const override { return restarting; }
    const IAIROOM* LastRoom() const override;
    void SetPickupText(const char* text) override { pickupText = text ? text : ""; }
    bool FloorOnSegment(const SEGMENT3& segment, VECTOR3& point) override;
    const COLLISIONCONTACTLIST& SphereContacts(const SPHERE3& sphere, int32_t mask) override;
    // ---- scores, sprees and survival (VerureScores.cpp) ----
    // statistic[type] += value, noted in stats; SCORE and DAMAGES refresh the slot's score text.
    // A slot outside 0-3 or a type outside 0-7 is reported and changes nothing.
    void AddPlayerStat(int32_t slot, float value, STATSTYPE type) override;
    // Every player's SCORE += amount, its score text refreshed; with the popup the bonus popup's
    // script runs once.
    void AddScoreToAll(float amount, bool showPopup);
    // A kill inside the spree timer raises the multiplier up to the configuration's limit; the
    // timer starts again either way.
    void AddSpreeKill(int32_t slot);
    // A knockdown lowers the slot's survivor bonus: the first costs FirstKnockdownPenalty, later
    // ones KnockdownPenalty; never below 0.
    void ApplyKnockdownPenalty(int32_t slot) override;
    // The bonus truncated; 0 in survivor mode and for a slot outside 0-3.
    int32_t GetSurvivorBonus(int32_t slot) const;
    // SCORE + DAMAGES truncated (clamped to the int range) as "%d", into the slot's HUD label.
    void RefreshScoreText(int32_t slot);
    // The checkpoint SCORE + DAMAGES + survivor bonus, truncated; what a board would receive.
    int32_t LevelResult(int32_t slot) const;
    // The slot's result to the local board of this level (LevelId - 1) under the name, then the
    // file saved. False (reported) for a level without a board; true, adding nothing, without a
    // shooter, a name or the interface.
    bool Addtoleaderboards(int32_t slot, const char16_t* name);
    // ---- level end (VerureLevelEnd.cpp) ----
    // The achievement to every slot whose shooter is human and whose profile is this machine's.
    void WinAchievementForHumans(ACHIEVEMENT achievement);
    void SetProfileFlag(int32_t slot, uint32_t bits) override;
    bool AllProfilesHaveFlags(uint32_t bits) const override;
    // Players fell: the scripts queued during play stop with the HUD, then the game-over screen
    // (the survivor one in survivor mode) and GS_GAMEOVER; play steps go on. Nothing when already
    // in GS_GAMEOVER.
    void EnterGameOver() override;
    // Level complete: the scripts queued during play stop with the HUD, an open pause menu closes,
    // effect volume saved and zeroed, GS_SCORESCREEN, level achievements; survivor mode chains its
    // stages, otherwise the score screen shows and the results are recorded.
    void ShowScoreScreen();
    // Checkpoint statistics, run time, running totals and profile progress; then the first human
    // with a result of 1 or more is asked for a leaderboard name.
    void RecordLevelResults();
    void EndSurvivalMode();
    // The running statistics copied as the level's results (and at every checkpoint), kept for a
    // restart at the checkpoint.
    virtual void SaveCheckpointStats();
    // Idol n (1-30) named by the interaction name's last two digits: relic flag n - 1 in every
    // human's local profile; all thirty win ARCHAEOLOGIST. Any other name is reported and ignored.
    void IdolCollected();
    virtual void CmdIdolCollected(SRESULT& result, const CMDARGS& args);
    char interactionName[512] = {}; // written by the interaction code before it runs a script
    // ---- scene-wide commands (VerureCommands.cpp) ----
    // Actors of the active list: the type name equal ignoring case / the name holding the text
    // anywhere (case-sensitive) / the name starting with the text. Each answers how many it hit.
    int32_t DeleteActorsType(const char* typeName);
    int32_t RemoveByPrefix(const char* text);
    int32_t DeactivateByPrefix(const char* text);
    int32_t SetFolderActorsActive(const char* prefix, bool active);
    int32_t FadeFolderActors(const char* prefix, float opacity, float seconds);
    // Per player 100 buttons 0-3 drawn from the project's generator; each row read again from
    // its start.
    void FillRandomButtons();
    // The next button of the player's row, read in a ring; -1 for a player outside 0-3 (reported).
    int32_t GetNextButton(int32_t player);
    static constexpr int32_t kRandomButtons = 100;
    int32_t randomButtons[kPlayers][kRandomButtons] = {};
    int32_t buttonPositions[kPlayers] = {};
    // DeleteActorsType(type name).
    virtual void CmdDeleteActorsType(SRESULT& result, const CMDARGS& args);
    virtual void CmdRemoveByPrefix(SRESULT& result, const CMDARGS& args);
    virtual void CmdDeactivateByPrefix(SRESULT& result, const CMDARGS& args);
    virtual void CmdActiveFolderActors(SRESULT& result, const CMDARGS& args);
    virtual void CmdDeactiveFolderActors(SRESULT& result, const CMDARGS& args);
    // FadeFolderActors(prefix, opacity, seconds).
    virtual void CmdFadeFolderActors(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetNextButton(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsOnlineGame(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddVibrationAllPlayers(SRESULT& result, const CMDARGS& args);
    // ---- hordes, traps, music and effects (VerureCommands.cpp) ----
    // (total - queued background loads) / total; 0 while no total is recorded.
    float GetLoadingProgress() const;
    // Every player's shooter killed (their own death handling follows).
    void GameOver();
    // SPEEDDEMON to the capturing player when its profile is this machine's.
    void GiveSpeedDemonAchievement();
    // A random one of the configuration's songs of that category (0-6); empty (reported) when
    // none has it.
    std::string GetRandomSong(int32_t category) const;
    // A song of the named category plays; false for an unknown category or one without songs.
    bool PlayMusicCategory(const char* category);
    // What plays a song; the sound manager's music at full volume at once.
    virtual void PlaySong(const char* song);
    // The current horde of the active room spawns the template; false (reported) without one.
    bool SpawnInHorde(const char* templateName, const VECTOR3& position, const QUATERNION& orientation);
    // Every active shooter of team list 2 takes 10000 damage from no attacker.
    void DamageTeamTwo();
    // The active room's current horde finishes spawning; then, when kill is set, DamageTeamTwo.
    // False when there is no such horde.
    bool FinishCurrentHorde(bool kill);
    // The trap that opened last, while it is in the scene; null when none.
    SPIRITTRAP* OpenTrap() const;
    // A boss that says it can be captured, and no trap open (one trap at a time).
    bool IsBossCapturable() const override;
    // Called by a trap as it opens: the traps the players carry, but the open one, go back to
    // their carriers, each trap once even when several players name it.
    void ReturnOtherTraps() override;
    float GetTrapRemainingTime() const;
    // How far the spirit still stands above the open trap: 1 - progress / total, so 1 at the
    // capture's start and 0 when done; 1 without a trap or without a capture total.
    float GetTrapSpiritHeight() const;
    // A network game continues at once; otherwise a paused game is unpaused and continues.
    void ClosePause();
    // "vehicle/rumbler", when it is a destructible, takes 10000 damage from no attacker.
    void KillRumbler();
    // The effect volume saved at the score screen (or the construction) comes back.
    void RecuperateSfxVolume();
    static constexpr float kWipeDamage = 10000.0f;
    static constexpr int32_t kSpiritTeam = 2; // the team list Nuke and KillCurrentHorde wipe
    SAFEID openTrap;         // set and cleared by the trap
    bool captureBackwards = false; // a capture under way runs back and is abandoned
    int32_t loadingTotal = 0; // background loads recorded for the progress; 0: none recorded
    virtual void CmdGetLoadingProgress(SRESULT& result, const CMDARGS& args);
    virtual void CmdGameOver(SRESULT& result, const CMDARGS& args);
    virtual void CmdGiveSpeedDemonAchievement(SRESULT& result, const CMDARGS& args);
    virtual void CmdStartBulletFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayMusic(SRESULT& result, const CMDARGS& args);
    // SpawnInHorde(template, position, angle).
    virtual void CmdSpawnInHorde(SRESULT& result, const CMDARGS& args);
    virtual void CmdNuke(SRESULT& result, const CMDARGS& args);
    virtual void CmdKillCurrentHorde(SRESULT& result, const CMDARGS& args);
    virtual void CmdEndCurrentHorde(SRESULT& result, const CMDARGS& args);
    virtual void CmdIncreaseTrapSpeed(SRESULT& result, const CMDARGS& args);
    virtual void CmdDecreaseTrapSpeed(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsTrapOpen(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetTrapRemainingTime(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetTrapSpiritHeight(SRESULT& result, const CMDARGS& args);
    virtual void CmdClosePause(SRESULT& result, const CMDARGS& args);
    virtual void CmdKillRumbler(SRESULT& result, const CMDARGS& args);
    virtual void CmdRecuperateSfxVolume(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsCinematicStopped(SRESULT& result, const CMDARGS& args);
    // Ends the level with its score screen.
    virtual void CmdShowScoreScreen(SRESULT& result, const CMDARGS& args);
    // GiveRockstarAchievement(): the rockstar achievement to every local human; nothing after a
    // checkpoint restart in this level.
    virtual void CmdGiveRockstarAchievement(SRESULT& result, const CMDARGS& args);
    int32_t capturingPlayer = -1; // the player who closed the trap last; -1 when none
    int32_t leaderboardPrompts = 0;
    // AddStats(player, statistic name, value).
    virtual void CmdAddStats(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddTrapScore(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetSurvivorBonus(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddtoleaderboards(SRESULT& result, const CMDARGS& args);
    // A kill with the wrong colour wins "AID_COLORBLIND" for the slot's player: at once for a
    // profile of this machine, through ACHIEVEMENT_COLORBLIND to the peer that holds a remote one;
    // a computer player wins nothing.
    void AwardWrongColourKill(int32_t slot) override;
    // ---- the level's look (VerurePostProcess.cpp) ----
    // The level's post-process values into levelValues, the infrared ones while the infrared
    // timer runs, and the focus planes around the blur target as the drawing camera sees it;
    // false, nothing written, without a level. The bloom pass calls it every frame and hands the
    // planes to the renderer it draws with.
    bool ApplyLevelPostProcess();
    LEVELRENDERVALUES levelValues;
    // The scene actor of that name as the blur target; an unknown name (or one that is no blur
    // target when the frame comes) clears it.
    void SetBlurTargetByName(const char* name);
    void StartIrEffect(float seconds) { irTimer = seconds; }
    virtual void CmdSetBlurTarget(SRESULT& result, const CMDARGS& args);
    virtual void CmdStartIrEffect(SRESULT& result, const CMDARGS& args);
    // The focus planes of a level without a blur target: all sharp from the camera on.
    static constexpr float kFocusPlaneStart = 0.0f;
    static constexpr float kFocusPlaneEnd = 10000.0f;
    static constexpr float kUnfocusMargin = 5.0f;
    SAFEID blurTarget;
    // The script attributes. ControlMode: the game configuration's in force (set by the level;
    // scripts may change it); Difficulty: 0 easy, 1 medium, 2 hard, read by the kernel's IsEasy,
    // IsMedium and IsHard; CaptureBackwards: the trap's capture runs back and is abandoned.
    void SetControlMode(int32_t mode) override { controlMode = mode; }
    int32_t GetControlMode() const override { return controlMode; }
    DIFFICULTY Difficulty() const { return difficulty; }
    DIFFICULTY GetDifficulty() const { return difficulty; }
    // A script's number: kept only when it names a difficulty.
    void SetDifficulty(int32_t value)
    {
        if (SettingInRange("VERURE::SetDifficulty", value, DIFFICULTY_EASY, DIFFICULTY_HARD))
            difficulty = DIFFICULTY(value);
    }
    bool GetCaptureBackwards() const override { return captureBackwards; }
    void SetCaptureBackwards(bool value) { captureBackwards = value; }
    static ATTINFO s_attributes[];
    static const char kDifficultyNames[4][kEnumNameField];

    // Script commands. Load(map) reads a map into the scene without the level flow.
    virtual void CmdLoad(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsLoading(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsPlaying(SRESULT& result, const CMDARGS& args);
    // Pauses like the pause key, when the game may pause.
    virtual void CmdPauseGame(SRESULT& result, const CMDARGS& args);
    virtual void CmdContinueGame(SRESULT& result, const CMDARGS& args);
    virtual void CmdLoadStartPos(SRESULT& result, const CMDARGS& args);
    virtual void CmdLoadNextLevel(SRESULT& result, const CMDARGS& args);
    virtual void CmdReplayLevel(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetPlayerCount(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetPlayerName(SRESULT& result, const CMDARGS& args);
    virtual void CmdKillAllPlayers(SRESULT& result, const CMDARGS& args);
    virtual void CmdRebuildQuadTree(SRESULT& result, const CMDARGS& args);
    // SetCameraTo(holder) puts every player's camera at the named camera holder at once.
    virtual void CmdSetCameraTo(SRESULT& result, const CMDARGS& args);
    // CameraPanTo(holder, seconds) pans every player's camera to the holder.
    virtual void CmdCameraPanTo(SRESULT& result, const CMDARGS& args);
    // CameraPanBack(seconds) pans the cameras back to following the players.
    virtual void CmdCameraPanBack(SRESULT& result, const CMDARGS& args);
    // CameraAttachTo(behaviour) hangs every player's camera on a camera behaviour.
    virtual void CmdCameraAttachTo(SRESULT& result, const CMDARGS& args);
    virtual void CmdCameraDetach(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetCameraAng(SRESULT& result, const CMDARGS& args);
    // FixTrapCamera(camera, point, offset) places a camera to watch a capture at point.
    virtual void CmdFixTrapCamera(SRESULT& result, const CMDARGS& args);

    // ---- Player cameras and the trap camera (VerureCamera.cpp).
    // The distinct cameras of players 0 to playerCount - 1 that have a shooter and a camera, in
    // slot order.
    std::vector<SHOOTERCAMERA*> PlayerCameras() const;
    bool IsAnyCameraAttached() const;
    // The capture sequence's camera holder "world/trap_cam"; reported when it cannot be made.
    void CreateTrapCamera();
    // No collision mesh and no collider (mask 193) between the two points.
    virtual bool IsLineClear(const VECTOR3& from, const VECTOR3& to) const;
    // Places the named camera to see point + (0, 0.05, 0) from -offset, turned about the vertical
    // in 10-degree steps to the first direction with a clear line (as given when none is); false
    // (reported) for an unknown name.
    bool FixTrapCamera(const char* name, const VECTOR3& point, const VECTOR3& offset);
    static constexpr int32_t kLineClearMask = 193;

    bool loneHero = false;
    bool survivor = false;
    PLAYERSLOT slots[kPlayers];
    std::vector<PLAYERSTAT> stats;
    GAMEQUADTREE quadTree;
    int32_t controlMode = 1;
    bool vehicleAchievementOpen = true; // cleared once the players' vehicle falls below 3/4 life
    // The vehicle the players ride; none until it says so. While set (vehicle mode), positions
    // of the enemies riding along replicate relative to player 0.
    SAFEID playersVehicle;

    GAMESTATE levelFlowState = GS_STARTLOADING;
    float pauseCooldown = 0.0f;
    bool networkGame = false;
    DIFFICULTY difficulty = DIFFICULTY_MEDIUM;
    int32_t playerCount = 0;
    int32_t localPlayerIndex = 0;
    float checkpointStats[kPlayers][STATS_COUNT] = {}; // the level's results at its end
    bool levelStartCinematic = false;

    // Loading.
    LOADINGSTEP loadingStep = LOADING_IDLE; // from LOADING_REPORT_LOADED on the level is in
    int32_t stepCounters[2] = {};
    int32_t playSteps = 0;
    std::string levelName;                   // the map to load
    LEVELCONFIGMASTER* levelConfig = nullptr; // not owned
    int32_t levelId = -1;
    PRECACHESET precacheSet;
    bool replay = false;
    float levelTime = 0.0f;
    double runStartTime = 0.0;
    int32_t survivorStage = 0;
    float irTimer = 0.0f;
    float savedSfxVolume = 1.0f;
    uint32_t controllersMask = 0; // handed to "playersInGame" at load end
    bool loadedReported = false;  // a session's peers were told this level loaded
    int32_t checkpointIndex = 0;
    bool restarting = false; // from a checkpoint restart to the next load's end: no debuff-end messages
    std::unique_ptr<PLAYERSQUAD> playerSquad;
    SAFEID gameCamera;
    SAFEID hudGroups[kPlayers];
    SAFEID hudScores[kPlayers];
    SAFEID hudNames[kPlayers];
    SAFEID hudLifeBars[kPlayers];
    // Process-wide name counters: never reset, so names are never reused.
    static int32_t s_fighterCounter;
    static int32_t s_cameraCounter;

    // ---- a session's side of the game (VerureNetwork.cpp) ----
    // Every player's name and score label on the HUD written again, as at the level's start.
    virtual void RefreshScoreDisplay();
    // The other peers left: the game goes on alone (SwitchToSinglePlayer with no peer excluded).
    virtual void SwitchToSinglePlayerAfterDisconnect() { SwitchToSinglePlayer(-1); }
    // Only in a network game: the first present peer's character choice (other than the
    // excluded peer's) moves to index 0, which takes the main gamepad; the game leaves the
    // session, the profiles turn local, "disconnection/toSinglePlayerMode" shows and the game
    // pauses unless the interface's pauseOnDisconnect is off. Counted in singlePlayerSwitches.
    virtual void SwitchToSinglePlayer(int32_t excludedPeer);
    // This machine became the host during play: the authority's work goes on from here (the
    // current room resumes its hordes).
    virtual void HostStep();
    // The network-scripted objects are the characters whose behaviour tree runs on their owner
    // and reaches the copies as messages: each starts its tree afresh under its (new) owner.
    virtual void RerunNetworkScripts();
    // Every fighter drops what the old host's messages left queued, stands on the navigation mesh
    // and starts again from a plain state: DEATH when down, else IDLE.
    virtual void ResetFightersFromNetwork();
    // In a session, the level's actors and the players' fighters are made under lockstep
    // creation, so every peer registers them in the same order under the same net ids.
    bool LoadLevelMap();
    void CreatePlayerFightersForSession();
    // Each fighter's owner: a human's is the peer of its session slot, a computer player's the
    // host; the slot takes the profile of its session player.
    void AssignFighterOwners();
    // This machine became the authority: the current room resumes its hordes.
    virtual void TakeOverHordes();
    int32_t singlePlayerSwitches = 0;
    int32_t hordeTakeOvers = 0;
    // The cinematic player reached a page's end (counted in cinematicsWatched).
    // Marks the cinematic watched in the main player's local profile: the level's flag (LevelId
    // 1-12) after a level-start cinematic, else the ending's; all thirteen win STORYTELLER.
    void OnCinematicWatched() override;
    int32_t cinematicsWatched = 0;
    // ---- what the network manager's message kinds reach ----
    // The cinematic player's: a page is showing.
    virtual bool IsCinematicPlaying() const { return CinematicPlaying(); }
    // The cinematic player skips to the end of the page showing.
    virtual void SkipCinematic();
    // ---- rooms, checkpoints and the boss (VerureRooms.cpp, VerureCheckpoints.cpp) ----
    // Rooms join at their construction and leave at their destruction.
    std::vector<ROOM*> rooms; // not owned, in creation order
    ROOM* lastRoom = nullptr;  // not owned; the room last unlocked while current
    SAFEID boss;               // the spirit the players' trap goes for
    // Raised while a checkpoint restart, a jump or a revival moves the players: the fighters'
    // action-state changes are not sent meanwhile.
    bool movingPlayers = false;
    // currentRoom as a room; null when none.
    ROOM* CurrentRoom() const;
    void ForEachRoom(const std::function<void(IAIROOM&)>& visit) override;
    // The room whose doors were locked last.
    IAIROOM* GetLockedRoom() override { return currentRoom; }
    // The live spirits (SPIRIT::LiveSpiritCount).
    int32_t GetCountedSpirits() const override;
    // Every actor of type exactly DESTRUCTIBLE goes to the first room, in list order, whose room
    // area holds it; one outside every room is not listed. Once per load.
    void RegisterDestructiblesInRooms();
    // The room leaves the list; the active or last room that it was becomes none.
    void RemoveRoom(ROOM* room);
    // Every player camera gets the area (null: none; the room keeps it) and the borders given
    // top, bottom, right, left.
    virtual void SetCameraArea(const AREA* area, const float borders[4]);
    // Cameras on the room area (the transition area once cleared, when it has 3 points) of the
    // first room holding the first player that has a shooter; no area and borders 0 otherwise.
    void SetStartCameraArea();
    // The traps carried in team 0 return to their carriers; then SaveCheckpointStats.
    virtual void OnCheckpointReached();
    // The checkpoint copy back into the running statistics.
    void RestoreCheckpointStats();
    // The shooters onto the start positions of the current checkpoint, in scene order. A slot
    // without a shooter is passed over and leaves the position to the next one; a slot with a
    // shooter that found no position is reported and stays where it is.
    void MovePlayersToCheckpoint();
    // Dead shooters come back at full life (OnRevive once); every shooter's debuffs end.
    void RevivePlayers();
    // RevivePlayers with movingPlayers raised.
    virtual void ReviveAllPlayers();
    // Spirits, power-ups and ammo of the active list go (templates stay), the boss link too.
    // The walk and the removals run inside one scene lock: the actors are deleted at the
    // outermost unlock. In a network game each replicated actor leaves the session once first.
    void ClearLeftoverElements();
    // The level back to the last checkpoint (or replayed: HardReplay, or the first room at
    // checkpoint 0). Only the host gives the order (GMT_GOTO_CHECKPOINT to the clients); a client
    // obeys it only from the network, the host never.
    virtual void StartFromLastRoom(bool fromNetwork);
    // The next checkpoint (GMT_JUMP_CHECKPOINT), without the room's restart script.
    virtual void JumpToNextRoom(bool fromNetwork);
    // Opacity of the restore lists: every room's but the current one (hd, sd), or the current
    // one's only (hmd, smd). The current room is the active room, else the last one.
    void SetOtherRoomsDestructiblesVisible(bool visible);
    void SetCurrentRoomDestructiblesVisible(bool visible);
    virtual void CmdStartFromLastRoom(SRESULT& result, const CMDARGS& args);
    virtual void CmdJumpToNextRoom(SRESULT& result, const CMDARGS& args);
    virtual void CmdClearLeftoverElements(SRESULT& result, const CMDARGS& args);
    virtual void CmdReviveAllPlayers(SRESULT& result, const CMDARGS& args);
    virtual void Cmdhd(SRESULT& result, const CMDARGS& args);
    virtual void Cmdsd(SRESULT& result, const CMDARGS& args);
    virtual void Cmdhmd(SRESULT& result, const CMDARGS& args);
    virtual void Cmdsmd(SRESULT& result, const CMDARGS& args);
    // ---- end of rooms ----
    // ---- power-ups ----
    // The template name of the last power-up whose OnPickup script ran.
    std::string pickupText;
    // Every power-up template's active-instance count back to 0 (at a level's load end).
    void ResetPowerUpInstances();

protected:
    // What the game reads and drives of the engine; tests replace them. ResourcesLoaded: every
    // background load has finished (none queued, none running).
    virtual bool ResourcesLoaded() const;
    virtual void StepResources();
    virtual bool CinematicPlaying() const;
    virtual double Clock() const;

private:
    void AddPrecacheList(const char* name);
    void SendToClients(GAMEMSGTYPE kind, const int32_t* levelIdPayload);
    // The network rule of the checkpoint orders: true when this call goes ahead (the host's own
    // order, sent on to the clients first; a client's from the network; any call offline).
    bool TakeCheckpointOrder(bool fromNetwork, GAMEMSGTYPE kind);
    void UpdateControllersMask();
};

} // namespace vossik
