#pragma once
// The game's user interface ("gui"): the front-end state the menu scripts read and write, the
// game's layers, the main-menu load, the pause menu, the in-game messages, the reactions to a
// lost profile or session, and the game's input commands. Main thread only.
#include "core/base/Players.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "game/common/GameClassType.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/front/LocalLeaderboards.h"
#include "game/front/ResolutionList.h"
#include "gui/system/Gui.h"
#include "math/Vector.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vossik {

class GUICONTROL;
class GUIGROUP;
struct GUILAYER;
class LEVELCONFIGMASTER;
class INPUT;
struct RGB;

// ZIDER: the game's own name for its user interface, the one GUI of this game.
class ZIDER : public GUI, public IGAMEFRONT {
public:
    static constexpr int32_t kDialogs = 4;
    static constexpr int32_t kTextUnits = 512;
    static constexpr int32_t kCameraNumber = 16;
    static constexpr int32_t kInputCommands = 34;
    static constexpr int32_t kNoDevice = -1;
    static constexpr float kPadTestSeconds = 0.2f;
    static constexpr float kMessageSeconds = 3.0f;
    enum DIALOGSTATUS : int32_t { DIALOG_NONE = 0, DIALOG_WAITINGCONFIRMATIONTIME = 1, DIALOG_WAITINGCONFIRMATION = 2 };
    enum LAYOUT : int32_t { LAYOUT_SHARED = 0, LAYOUT_SPLIT = 1, LAYOUT_NONE = 2 };
    enum FLAGS : uint32_t {
        FLAG_INLOBBY = 1u << 0,
        FLAG_VIEWINGLEADERBOARDS = 1u << 1,
        FLAG_INLIVEMENUS = 1u << 2,
        FLAG_WAITINGINVITE = 1u << 3,
        FLAG_SINGLEPLAYER = 1u << 4,
        FLAG_NEEDONLINECONNECTION = 1u << 5,
        FLAG_MAINMENUREACHED = 1u << 6,
    };
    // One game input command with its default controls.
    struct INPUTCOMMANDROW {
        const char* name;
        int32_t id;
        int32_t kind;
        int32_t pad;      // -1: none
        int32_t keyMouse; // -1: none
    };
    static const INPUTCOMMANDROW s_inputCommands[kInputCommands];

    ZIDER();
    ~ZIDER() override;
    VSK_GAME_RUNNER_TYPE(s_runner, GUI)
    static RUNNERCLASS s_runner;
    // The interface as this class; null when another one (or none) is installed.
    static ZIDER* Instance();

    void Init() override;
    void Shutdown() override;
    void Update() override;
    int32_t GetMainLayerZSort() override { return 0; }
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* other) override;

    // ---- flow ----
    // Shown once until hidden again; a configuration without a pause group has no pause menu.
    void ShowPauseMenu();
    void ShowLoadingScreen();
    void StartMainMenuLoad(bool switchScreen);
    void UpdateMainMenuLoad();
    // The main-menu load's progress over the queued loads of a level: no lists, no screen switch.
    // The bar moves from `from` to `to` as they finish (the level load's other steps have the rest).
    void StartLevelLoadProgress(float from, float to);
    // The level's loads are done: the bar is the level load's own again.
    void EndLevelLoadProgress() { mainMenuPending = false; }
    void AddIngameMessage(const char16_t* name);
    void ShowNextIngameMessage();
    void HandleProfileLoss();
    void ShowReturnToMainMenuMessage();
    void ShowDisconnectionMessage();
    void SelectLevelByName(const char* name);
    void SelectLevelById(int32_t levelId);
    // Loss signals raised by the profile side and the network manager.
    void SignalProfileLoss(int32_t player);
    void SignalSessionLoss() { m_sessionLoss = true; }
    bool SessionLossPending() const { return m_sessionLoss; }
    void RegisterInputCommands();

    // ---- dialogs, tutorial, HUD and cinematics ----
    static constexpr int32_t kTutorialZSort = 30;
    static constexpr int32_t kSplitScreenZSort = -20;
    static constexpr int32_t kScorePopupZSort = 20;
    static constexpr int32_t kPadConfirmButton = 2;
    static constexpr int32_t kConfirmKey = 0x20; // space, on release
    // A slot outside 0-3 is reported ("Dialog for slot %d is null") and nothing is written.
    // The slot's old group is closed first; the group template opens on the dialogs layer as
    // "dialog", at the position and size in screen units (the layer shows its base screen first
    // when it shows nothing).
    void OpenDialogGroup(int32_t slot, const char* groupTemplate, const VECTOR2& position, const VECTOR2& size);
    void CloseDialogSlot(int32_t slot);
    // The label "msg" of the slot's group gets the localised text ("<null>" for a missing key).
    void UpdateDialog(int32_t slot, const char* key);
    // The slot's dialog waits for the confirm button; with seconds > 0 it ignores it, and the
    // prompt "pressA" stays hidden, that long in game time.
    void BlockUntilConfirmation(int32_t slot, float seconds);
    // Each frame of unpaused play: timers, then one confirmation (pad button 2 pressed by a player's
    // pad 0-3, or space released) confirms every waiting slot.
    void UpdateDialogConfirmations();
    void ShowTutorial(const char* key, float seconds);
    void ShowHud(bool show);
    // A full reference ("GGRP:name") added to the main layer's group at the default placement;
    // null when that group is missing or closing.
    GUICONTROL* AddToHud(const char* reference, const char* name, int32_t zSort) override;
    // Added to the cinematic layer's group ("cinematics/shared/main" shown first when it has none).
    GUICONTROL* AddGroupToCinematic(const char* reference) override;
    GUILAYER* CinematicLayer() const override { return cinematicLayer; }
    // Plays the picture page, the named script running at its end; false in a network session (the
    // end script then runs at once) or for an unknown page.
    bool PlayCinematic(const char* pageName, const char* scriptName);
    // The level whose map is that name plays its cinematic and marks the level start; false for none.
    bool PlayLevelCinematic(const char* mapName);
    // The current game configuration's ScoreGui over the world point (raised by its offset),
    // showing the rounded score; nothing without one.
    void ShowScorePopup(float score, float x, float y, float z, const RGB& colour) override;
    // A score popup group (its "score" label showing the text in that colour) added to the HUD at
    // a screen point (0..1) with that size; nothing when the group or its label is missing (a
    // reference that is no group is closed again).
    void AddScorePopup(const char* reference, const char* text, const RGB& colour, const VECTOR2& screen,
                       const VECTOR2& size, int32_t zSort) override;

    // ---- attribute getters and setters ----
    const char16_t* GetVersionText() const { return m_version; }
    virtual void SetVersion(const char16_t* text);
    bool GetInLobby() const { return Flag(FLAG_INLOBBY); }
    virtual void SetInLobby(bool v) { SetFlag(FLAG_INLOBBY, v); }
    int32_t GetLocalPlayersLogged() const { return m_localPlayersLogged; }
    virtual void SetLocalPlayersLogged(int32_t v) { m_localPlayersLogged = v; }
    bool GetViewingLeaderboards() const { return Flag(FLAG_VIEWINGLEADERBOARDS); }
    virtual void SetViewingLeaderboards(bool v) { SetFlag(FLAG_VIEWINGLEADERBOARDS, v); }
    bool GetInLiveMenus() const { return Flag(FLAG_INLIVEMENUS); }
    virtual void SetInLiveMenus(bool v) { SetFlag(FLAG_INLIVEMENUS, v); }
    bool GetWaitingInvite() const { return Flag(FLAG_WAITINGINVITE); }
    virtual void SetWaitingInvite(bool v) { SetFlag(FLAG_WAITINGINVITE, v); }
    int32_t GetSessionSteps() const { return m_sessionSteps; }
    virtual void SetSessionSteps(int32_t v) { m_sessionSteps = v; }
    int32_t GetLiveSentBytes() const { return m_liveSentBytes; }
    virtual void SetLiveSentBytes(int32_t v) { m_liveSentBytes = v; }
    const VECTOR3& GetDebugGameplayPos() const { return m_debugGameplayPos; }
    virtual void SetDebugGameplayPos(const VECTOR3& v) { m_debugGameplayPos = v; }
    const LITESTRING& GetDebugCurrentMap() const { return m_debugCurrentMap; }
    virtual void SetDebugCurrentMap(const LITESTRING& v) { m_debugCurrentMap.Assign(v.CStr()); }
    int32_t GetPlayersCount() const override { return m_playersCount; }
    virtual void SetPlayersCount(int32_t v) { m_playersCount = v; }
    bool GetSinglePlayer() const { return Flag(FLAG_SINGLEPLAYER); }
    virtual void SetSinglePlayer(bool v) { SetFlag(FLAG_SINGLEPLAYER, v); }
    bool GetNeedOnlineConnection() const { return Flag(FLAG_NEEDONLINECONNECTION); }
    virtual void SetNeedOnlineConnection(bool v) { SetFlag(FLAG_NEEDONLINECONNECTION, v); }
    // Per player and per dialog: an index outside 0-3 reads the neutral value and writes nothing.
    int32_t GetPlayerController(int32_t i) const { return Valid(i) ? m_players[i].controller : kNoDevice; }
    // Binds the one device (a pad number or the keyboard and mouse) to the player, releasing the
    // ones it held, and stores it; kNoDevice only unbinds.
    virtual void SetPlayerController(int32_t player, int32_t device);
    // Unbinds the four players' devices: a game left leaves them free for the next one to join.
    void ReleasePlayerControllers();
    int32_t GetPlayerTeam(int32_t i) const { return Valid(i) ? m_players[i].team : 0; }
    virtual void SetPlayerTeam(int32_t i, int32_t v);
    const LITESTRING& GetPlayerShooterTemplate(int32_t i) const;
    virtual void SetPlayerShooterTemplate(int32_t i, const LITESTRING& v);
    int32_t GetPlayerCharacter(int32_t i) const override { return Valid(i) ? m_players[i].character : 0; }
    virtual void SetPlayerCharacter(int32_t i, int32_t v);
    int32_t GetDialogStatus(int32_t i) const { return Valid(i) ? m_dialogs[i].status : 0; }
    virtual void SetDialogStatus(int32_t i, int32_t v);
    float GetDialogConfirmTimer(int32_t i) const { return Valid(i) ? m_dialogs[i].confirmTimer : -1.0f; }
    virtual void SetDialogConfirmTimer(int32_t i, float v);
    bool GetDialogConfirmed(int32_t i) const { return Valid(i) && m_dialogs[i].confirmed; }
    virtual void SetDialogConfirmed(int32_t i, bool v);
    int32_t GetCanSkipLoading() const { return m_canSkipLoading; }
    virtual void SetCanSkipLoading(int32_t v) { m_canSkipLoading = v; }
    DIFFICULTY GetDifficulty() const { return m_difficulty; }
    virtual void SetDifficulty(int32_t v);
    const char16_t* GetLevelName() const { return m_levelName; }
    virtual void SetLevelName(const char16_t* text);
    int32_t GetMultiplayerScreenLayout() const { return m_layout; }
    bool IsSplitScreen() const override { return m_layout == LAYOUT_SPLIT; }
    bool IsSharedScreen() const override { return m_layout == LAYOUT_SHARED; }
    virtual void SetMultiplayerScreenLayout(int32_t v);
    int32_t GetMainGamepad() const { return m_mainGamepad; }
    virtual void SetMainGamepad(int32_t v);
    bool GetMainMenuReached() const { return Flag(FLAG_MAINMENUREACHED); }
    virtual void SetMainMenuReached(bool v) { SetFlag(FLAG_MAINMENUREACHED, v); }

    // ---- script commands ----
    void NextDifficulty(SRESULT& result, const CMDARGS& args);
    void PrevDifficulty(SRESULT& result, const CMDARGS& args);
    void GetDifficultyText(SRESULT& result, const CMDARGS& args);
    // The level list's next entry, shown in the menu; "NULL LEVEL" when the list is empty.
    void SelectNextLevel(SRESULT& result, const CMDARGS& args);
    void SelectPrevLevel(SRESULT& result, const CMDARGS& args);
    void ResetLevelSelection(SRESULT& result, const CMDARGS& args);
    void ResetConfigLevelSelection(SRESULT& result, const CMDARGS& args);
    // Loads the main menu's resources while the current screen stays.
    void LoadMainMenu(SRESULT& result, const CMDARGS& args);
    // After the intro video, loads the main menu and shows it when loaded.
    void LoadMainMenuFromVideo(SRESULT& result, const CMDARGS& args);
    void BlockPauseScreen(SRESULT& result, const CMDARGS& args);
    void UnblockPauseScreen(SRESULT& result, const CMDARGS& args);
    void ForceClosePauseMenu(SRESULT& result, const CMDARGS& args);
    // Keeps the sound and music volumes in the first profile.
    void SaveSoundOptions(SRESULT& result, const CMDARGS& args);
    // GetStatsProgress(stat name, player) reads the running level's statistic for that player.
    void GetStatsProgress(SRESULT& result, const CMDARGS& args);
    // The statistics kept at the last checkpoint, as whole numbers.
    void GetClearedLevelStats(SRESULT& result, const CMDARGS& args);
    // GetProfileStats(stat name, player, level) reads a stat kept in the player's profile.
    void GetProfileStats(SRESULT& result, const CMDARGS& args);
    void GetTotalScore(SRESULT& result, const CMDARGS& args);
    // AddToTotalScore(player, value); scores of the whole run, across levels.
    void AddToTotalScore(SRESULT& result, const CMDARGS& args);
    // The name of the profile playing in the slot, or empty.
    void GamePlayerName(SRESULT& result, const CMDARGS& args);
    void GamePlayerTeam(SRESULT& result, const CMDARGS& args);
    // True for a slot with a fighter played by a person, not by the AI.
    void GamePlayerIsPlaying(SRESULT& result, const CMDARGS& args);
    void GamePlayerSlotByTeamPos(SRESULT& result, const CMDARGS& args);
    // This peer's slot in a network session; 0 offline.
    void GameLocalPlayerSlot(SRESULT& result, const CMDARGS& args);
    // The local player's slot when that player has a fighter; -1 otherwise.
    void GameLocalTargetSlot(SRESULT& result, const CMDARGS& args);
    void GetGamertag(SRESULT& result, const CMDARGS& args);
    void HasValidProfile(SRESULT& result, const CMDARGS& args);
    void ShowSignInUI(SRESULT& result, const CMDARGS& args);
    void ShowAchievementUI(SRESULT& result, const CMDARGS& args);
    void ShowGamercard(SRESULT& result, const CMDARGS& args);
    void IsAchievementWon(SRESULT& result, const CMDARGS& args);
    // WinAchievement(slot, number), always held by the first profile.
    void WinAchievement(SRESULT& result, const CMDARGS& args);
    void IsLoneHero(SRESULT& result, const CMDARGS& args);
    void IsSurvivorMode(SRESULT& result, const CMDARGS& args);
    void ActiveLoneHero(SRESULT& result, const CMDARGS& args);
    void ActiveSurvivorMode(SRESULT& result, const CMDARGS& args);
    void ResetSpecialModes(SRESULT& result, const CMDARGS& args);
    // The interface's current device; a value outside -3 to 3 reads 0.
    void GetCurrentGamepad(SRESULT& result, const CMDARGS& args);
    // DetectPlayer(player, device) gives a free device to the player.
    void DetectPlayer(SRESULT& result, const CMDARGS& args);
    // The interface's current device joins as the next player; answers the number of players.
    void DefinePlayer(SRESULT& result, const CMDARGS& args);
    void GetRumbleIntensity(SRESULT& result, const CMDARGS& args);
    void SetRumbleIntensity(SRESULT& result, const CMDARGS& args);
    // TestRumbleIntensity(player) starts the pad test's timer for that player.
    void TestRumbleIntensity(SRESULT& result, const CMDARGS& args);
    // OpenDialog(slot, group template, position, size).
    void CmdOpenDialog(SRESULT& result, const CMDARGS& args);
    // OpenDialogEx(slot, group template, text key, [position], [size]) opens the dialog with its
    // text.
    void CmdOpenDialogEx(SRESULT& result, const CMDARGS& args);
    void CmdCloseDialog(SRESULT& result, const CMDARGS& args);
    void CmdUpdateDialog(SRESULT& result, const CMDARGS& args);
    void CmdBlockUntilConfirmation(SRESULT& result, const CMDARGS& args);
    void CmdDisplayTutorial(SRESULT& result, const CMDARGS& args);
    void CmdDisplayHud(SRESULT& result, const CMDARGS& args);
    void CmdAddGroupToHud(SRESULT& result, const CMDARGS& args);
    // DisplayCinematic(page, end script), a cinematic not tied to the level's start.
    void CmdDisplayCinematic(SRESULT& result, const CMDARGS& args);
    void CmdStopCinematic(SRESULT& result, const CMDARGS& args);
    // Asks the player to skip the cinematic at its next page.
    void CmdSkipCinematic(SRESULT& result, const CMDARGS& args);
    // ---- settings (ZiderSettings.cpp) ----
    // The interface's language, then [GUI] Language of "game.ini"; a language the person chose
    // that cannot be written is told (TellNotKept).
    void SetLanguage(const char* language) override;
    // Tells the person that a setting took effect but is not kept: "profile/no_space" for a full
    // disk (error ENOSPC or EDQUOT), else "profile/save_error".
    void TellNotKept(int error);
    // The display modes' sizes, once (the constructor calls it).
    void BuildResolutionList();
    void CmdInitResolutionSelector(SRESULT& result, const CMDARGS& args);
    void CmdNextResolution(SRESULT& result, const CMDARGS& args);
    void CmdPrevResolution(SRESULT& result, const CMDARGS& args);
    void CmdSetSelectedResolution(SRESULT& result, const CMDARGS& args);
    void CmdConfirmResolution(SRESULT& result, const CMDARGS& args);
    void CmdRevertResolution(SRESULT& result, const CMDARGS& args);
    RESOLUTIONLIST resolutions;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // ---- state others read ----
    GUILAYER* dialogsLayer = nullptr;
    GUILAYER* cinematicLayer = nullptr;
    GUILAYER* pauseLayer = nullptr;
    GUILAYER* ingameLayer = nullptr;
    GUILAYER* profileLayer = nullptr;
    int32_t pauseBlockCount = 0;
    bool pauseMenuShown = false;
    SAFEID dialogIds[kDialogs];
    SAFEID tutorialId;
    LEVELCONFIGMASTER* currentLevel = nullptr;
    float totalScores[kPlayers] = {};
    int32_t keyboardOwner = kNoDevice;
    // The keyboard owner aims with the mouse; off, its aim stays zero.
    bool mouseAim = true;
    bool IsPauseMenuShown() const override { return pauseMenuShown; }
    int32_t KeyboardOwner() const override { return keyboardOwner; }
    bool MouseAims() const override { return mouseAim; }
    bool loneHero = false;
    bool survivor = false;
    // Main-menu load.
    bool mainMenuPending = false;
    float mainMenuBest = -1.0f;
    bool mainMenuSwitch = false;
    int32_t mainMenuTotal = 1;
    // The span of the bar the queued loads fill: all of it for the main menu's.
    float mainMenuFrom = 0.0f;
    float mainMenuTo = 1.0f;
    // Pad test.
    float padTestTime = 0.0f;
    int32_t padTestPlayer = 0;
    // In-game messages.
    std::deque<std::u16string> ingameMessages;
    float messageTimer = 0.0f;
    // A disconnect that switches to single-player also pauses the game.
    bool pauseOnDisconnect = true;
    // ---- local leaderboards ----
    // "lb.dat" in the per-user folder; empty without an application (nothing is then read or
    // written).
    std::string leaderboardsPath;
    LOCALLEADERBOARDS localLeaderboards;
    void ClearLocalLeaderboards() { localLeaderboards.Clear(); }
    void LoadLocalLeaderboards();
    // The boards to the save folder; false without one, or (reported) when the file could not be
    // written: the old file then stays.
    bool SaveLocalLeaderboards();
    // In memory (SaveLocalLeaderboards keeps it); reported and ignored for a board outside 0-14.
    bool InsertLeaderboardEntry(const char16_t* name, int32_t score, float time, int32_t board);
    // The first ten entries of the board into the network manager's leaderboard rows (name,
    // score, time; empty texts for free entries). A board outside 0-14 is reported and fills nothing.
    void ShowLocalLeaderboard(int32_t board);
    void LoadLeaderboards(SRESULT& result, const CMDARGS& args);

    // ---- character selection and the lobby ----
    // Characters 1 to kCharacters (0: none); players 0-3. The network manager reads and writes
    // the table directly when its lobby messages arrive.
    // The player takes the character (1-4), giving back the one it held; 0 only gives it back.
    // False when the character is taken; a client asks the host instead (true, the answer
    // pending in CheckHostAnswer).
    // A character outside 0-4 or a player outside 0-3 is refused with a report.
    virtual bool UseCharacter(int32_t character, int32_t player);
    // The player's character, else a free one drawn at random; 0 for a client, or (reported)
    // when none is free.
    int32_t PickRandomCharacter(int32_t player);
    // Frees the character and leaves the player without one, whatever the player held; character
    // 0 changes nothing. A client with sendAllowed only sends the release to the host, whose
    // character list comes back with the change.
    void ReleaseCharacter(int32_t character, int32_t player, bool sendAllowed);
    // Runs the menu's list script with the taken flags (skipped without a main group), then in a
    // session broadcasts the choices when hosting and allowed, and marks the lobby changed.
    virtual void UpdateCharacterList(bool sendAllowed);
    void ResetCharacters();
    void SetSinglePlayerCharacters();
    // -1 while a client waits for the host, else the host's answer (1 accepted, 0 refused); 1
    // outside a client session.
    int32_t CheckHostAnswer() const;
    int32_t lobbyCharacters[kPlayers] = {1, 2, 3, 4}; // each player's character
    bool characterTaken[kCharacters + 1] = {false, true, true, true, true}; // by character; [0] unused
    bool characterListChanged = false;
    bool characterAnswerPending = false;
    bool characterAnswer = false;
    // UseCharacter(character, player).
    void CmdUseCharacter(SRESULT& result, const CMDARGS& args);
    void CmdRandomCharacter(SRESULT& result, const CMDARGS& args);
    void CmdReleaseCharacter(SRESULT& result, const CMDARGS& args);
    void CmdResetCharacters(SRESULT& result, const CMDARGS& args);
    void CmdSetSinglePlayerCharacters(SRESULT& result, const CMDARGS& args);
    // The character of a player slot, 0 for none.
    void CmdGetSlotCharacter(SRESULT& result, const CMDARGS& args);
    void CmdRequestLobbyUpdate(SRESULT& result, const CMDARGS& args);
    void CmdCheckHostAnswer(SRESULT& result, const CMDARGS& args);

protected:
    // What the interface reads of the engine; tests replace them.
    virtual int32_t QueuedLoads() const;
    virtual bool LoadsFinished() const;
    // The interface's current input device, in its own numbering (the device of the input being
    // handled).
    virtual int32_t CurrentPad();
    // The input system's device of a device the interface reports (its keyboard: the keyboard and
    // mouse device 7); others unchanged.
    static int32_t PlayerDeviceOf(int32_t interfaceDevice);
    virtual float GameStep() const;

private:
    struct PLAYER {
        int32_t controller = kNoDevice;
        int32_t team = 0;
        LITESTRING shooterTemplate{"player1"};
        int32_t character = 0;
    };
    struct DIALOG {
        int32_t status = DIALOG_NONE;
        float confirmTimer = -1.0f;
        bool confirmed = false;
    };
    static bool Valid(int32_t i) { return i >= 0 && i < kPlayers; }
    bool Flag(uint32_t f) const { return (m_flags & f) != 0; }
    void SetFlag(uint32_t f, bool on) { m_flags = on ? (m_flags | f) : (m_flags & ~f); }
    void ShowLevelName(LEVELCONFIGMASTER* level, const char16_t* missing);
    INPUT* Input() const;
    // The slot's open group; null for an empty slot, a closed group or a slot outside 0-3.
    GUIGROUP* DialogGroup(int32_t slot);
    // One frame's confirmation input: a player's pad 0-3 pressed button 2, or space was released.
    bool ConfirmationInput();
    void DisplayOnLayer(GUILAYER* layer, const char* group);

    char16_t m_version[kTextUnits] = {};
    char16_t m_levelName[kTextUnits] = {};
    PLAYER m_players[kPlayers];
    VECTOR3 m_debugGameplayPos{0.0f, 0.0f, 0.0f};
    DIALOG m_dialogs[kDialogs];
    int32_t m_localPlayersLogged = 0;
    int32_t m_sessionSteps = 0;
    int32_t m_liveSentBytes = 0;
    LITESTRING m_debugCurrentMap;
    int32_t m_playersCount = 1;
    int32_t m_canSkipLoading = 0;
    DIFFICULTY m_difficulty = DIFFICULTY_MEDIUM;
    int32_t m_layout = LAYOUT_SHARED;
    int32_t m_mainGamepad = -1;
    uint32_t m_flags = 0;
    bool m_profileLoss = false;
    bool m_profileLossOf[kPlayers] = {};
    bool m_sessionLoss = false;
};

// The interface, kernel and global-command factories of the game, and the game object's, for
// the kernel to build its plug-ins with.
void InstallGameInterface();

} // namespace vossik
