// The game's user interface (ZIDER): player slots and controllers, dialogs, the pause menu,
// loading screens, in-game messages, the level choice and the menu commands.
// This file: its life, attributes, the per-frame step and the tables; the menus, the players and
// the dialogs are in ZiderMenus.cpp, ZiderPlayers.cpp and ZiderDialogs.cpp.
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
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

using namespace zider;

// ---- life ----

ZIDER::ZIDER()
{
    // Build stamp: product name, compile date and time.
    char stamp[256];
    std::snprintf(stamp, sizeof stamp, "%s %s %s", kWindowTitle, __DATE__, __TIME__);
    char16_t wide[256] = {};
    for (size_t i = 0; stamp[i] && i + 1 < 256; ++i)
        wide[i] = char16_t(uint8_t(stamp[i]));
    SetVersionString(wide);
    CopyUnits(m_version, kBuildVersion, kTextUnits);
    CopyUnits(m_levelName, u"<LEVELNAME>", kTextUnits);
    RegisterInputCommands();
    // The game's menus are laid out for a 16:9 screen.
    if (IRENDERVIEW* renderer = RenderView()) {
        if (!renderer->fullscreen)
            renderer->SwitchFullscreen(true);
        renderer->SetScreenAspect(VECTOR2(16.0f, 9.0f));
    }
    mainRenderMask = kCameraNumber;
    for (PLAYER& p : m_players)
        p.shooterTemplate.Assign("spy");
    // The current game configuration's characters name the players' shooters.
    GAMECONFIGMASTER::s_setPlayerShooterTemplate = [](int32_t index, const char* name) {
        if (ZIDER* gui = ZIDER::Instance())
            gui->SetPlayerShooterTemplate(index, LITESTRING(name ? name : ""));
    };
    if (const std::string folder = g_App ? ToUtf8(g_App->GetSaveFolder()) : std::string(); !folder.empty())
        leaderboardsPath = folder + LOCALLEADERBOARDS::kFileName;
    ClearLocalLeaderboards();
    LoadLocalLeaderboards();
    // Headless there is no system cursor to hide.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_DISABLE);
    BuildResolutionList();
    resolutions.ApplySaved(GameIniPath());
}

// A cinematic still playing is stopped and every pad's rumble switched off, so neither outlives
// the interface.
ZIDER::~ZIDER()
{
    if (PicturePagePlayer().IsPlaying())
        PicturePagePlayer().Stop();
    if (INPUT* input = Input())
        for (int pad = 0; pad < INPUT::kPads; ++pad)
            input->SetVibration(pad, 0, 0);
}

ZIDER* ZIDER::Instance() { return dynamic_cast<ZIDER*>(g_Gui); }

void ZIDER::Init()
{
    GUI::Init();
    // The game's layers above the main one, in drawing order: dialogs under cinematics, the pause
    // menu above both, then the in-game HUD and the profile messages on top.
    const int32_t base = GetMainLayerZSort();
    dialogsLayer = CreateLayer("dialogs", base + 20, true, mainRenderMask);
    cinematicLayer = CreateLayer("cinematic", base + 30, true, mainRenderMask);
    pauseLayer = CreateLayer("pause", base + 50, true, mainRenderMask);
    ingameLayer = CreateLayer("ingame", base + 70, true, mainRenderMask);
    profileLayer = CreateLayer("profile", base + 110, true, mainRenderMask);
    if (IRENDERVIEW* renderer = RenderView())
        if (CAMERA* camera = renderer->GuiCamera()) {
            camera->SetFov(60.0f);
            camera->SetPos(VECTOR3(0.0f, 0.0f, 0.0f));
            camera->SetNearClipping(0.9f);
            camera->SetFarClipping(10.0f);
            camera->SetCameraType(CAMERA::PERSPECTIVE);
        }
}

// The layer pointers belong to the base interface and die with it: they are cleared first.
void ZIDER::Shutdown()
{
    dialogsLayer = cinematicLayer = pauseLayer = ingameLayer = profileLayer = nullptr;
    GUI::Shutdown();
}

CMDBASE* ZIDER::FindObjectInMyContext(const char* name)
{
    // "Dialog<n>" names the n-th open dialog; another name goes to the base.
    if (name && strncasecmp(name, "Dialog", 6) == 0 && name[6]) {
        char* end = nullptr;
        const long n = std::strtol(name + 6, &end, 10);
        if (end && *end == 0) {
            if (n < 0 || n >= kDialogs)
                return nullptr;
            return dialogIds[n].type > 0 ? GetControlById(dialogIds[n]) : nullptr;
        }
    }
    return GUI::FindObjectInMyContext(name);
}

// Copies the other interface's state through the setters, so the same checks and side effects
// apply as when a script sets them (a player's controller also moves the keyboard's owner).
bool ZIDER::CopyFrom(CMDBASE* other)
{
    const bool copied = GUI::CopyFrom(other);
    auto* s = dynamic_cast<ZIDER*>(other);
    if (!s)
        return copied;
    SetVersion(s->GetVersionText());
    SetInLobby(s->GetInLobby());
    SetLocalPlayersLogged(s->GetLocalPlayersLogged());
    SetViewingLeaderboards(s->GetViewingLeaderboards());
    SetInLiveMenus(s->GetInLiveMenus());
    SetWaitingInvite(s->GetWaitingInvite());
    SetSessionSteps(s->GetSessionSteps());
    SetLiveSentBytes(s->GetLiveSentBytes());
    SetDebugGameplayPos(s->GetDebugGameplayPos());
    SetDebugCurrentMap(s->GetDebugCurrentMap());
    SetPlayersCount(s->GetPlayersCount());
    SetSinglePlayer(s->GetSinglePlayer());
    SetNeedOnlineConnection(s->GetNeedOnlineConnection());
    for (int32_t i = 0; i < kPlayers; ++i) {
        // Per player: controller, team, character and the state of their confirmation dialog.
        SetPlayerController(i, s->GetPlayerController(i));
        SetPlayerTeam(i, s->GetPlayerTeam(i));
        SetPlayerShooterTemplate(i, s->GetPlayerShooterTemplate(i));
        SetPlayerCharacter(i, s->GetPlayerCharacter(i));
        SetDialogStatus(i, s->GetDialogStatus(i));
        SetDialogConfirmTimer(i, s->GetDialogConfirmTimer(i));
        SetDialogConfirmed(i, s->GetDialogConfirmed(i));
    }
    SetCanSkipLoading(s->GetCanSkipLoading());
    SetDifficulty(s->GetDifficulty());
    SetLevelName(s->GetLevelName());
    SetMultiplayerScreenLayout(s->GetMultiplayerScreenLayout());
    SetMainGamepad(s->GetMainGamepad());
    SetMainMenuReached(s->GetMainMenuReached());
    return true;
}

// ---- attribute setters ----

void ZIDER::SetVersion(const char16_t* text) { CopyUnits(m_version, text, kTextUnits); }
void ZIDER::SetLevelName(const char16_t* text) { CopyUnits(m_levelName, text, kTextUnits); }

// The settings a script writes keep to their ranges: a value outside is reported and not taken.
void ZIDER::SetPlayerTeam(int32_t i, int32_t v)
{
    if (Valid(i) && SettingInRange("ZIDER::SetPlayerTeam", v, 0, GAME::kTeamCount - 1))
        m_players[i].team = v;
}

const LITESTRING& ZIDER::GetPlayerShooterTemplate(int32_t i) const
{
    return Valid(i) ? m_players[i].shooterTemplate : kNoText;
}

void ZIDER::SetPlayerShooterTemplate(int32_t i, const LITESTRING& v)
{
    if (Valid(i))
        m_players[i].shooterTemplate.Assign(v.CStr());
}

// 0 is no character.
void ZIDER::SetPlayerCharacter(int32_t i, int32_t v)
{
    if (Valid(i) && SettingInRange("ZIDER::SetPlayerCharacter", v, 0, kCharacters))
        m_players[i].character = v;
}

void ZIDER::SetDialogStatus(int32_t i, int32_t v)
{
    if (Valid(i) && SettingInRange("ZIDER::SetDialogStatus", v, DIALOG_NONE, DIALOG_WAITINGCONFIRMATION))
        m_dialogs[i].status = v;
}

void ZIDER::SetDifficulty(int32_t v)
{
    if (SettingInRange("ZIDER::SetDifficulty", v, DIFFICULTY_EASY, DIFFICULTY_HARD))
        m_difficulty = DIFFICULTY(v);
}

void ZIDER::SetMultiplayerScreenLayout(int32_t v)
{
    if (SettingInRange("ZIDER::SetMultiplayerScreenLayout", v, LAYOUT_SHARED, LAYOUT_NONE))
        m_layout = v;
}

// -1 is none; a network game's controller mask holds the main gamepad's bit.
void ZIDER::SetMainGamepad(int32_t v)
{
    if (SettingInRange("ZIDER::SetMainGamepad", v, kNoDevice, INPUT::kControllers - 1))
        m_mainGamepad = v;
}

void ZIDER::SetDialogConfirmTimer(int32_t i, float v)
{
    if (Valid(i))
        m_dialogs[i].confirmTimer = v;
}

void ZIDER::SetDialogConfirmed(int32_t i, bool v)
{
    if (Valid(i))
        m_dialogs[i].confirmed = v;
}

// ---- per frame ----

// The loading bars count these down.
int32_t ZIDER::QueuedLoads() const
{
    BGLOADERS* loaders = BGLOADERS::Current();
    return loaders ? loaders->PendingCount() : 0;
}

bool ZIDER::LoadsFinished() const
{
    BGLOADERS* loaders = BGLOADERS::Current();
    return !loaders || loaders->AllLoaded();
}

int32_t ZIDER::CurrentPad() { return GetInputDevice(); }

float ZIDER::GameStep() const { return KernelClock().gameStep; }

void ZIDER::Update()
{
    VSK_ASSERT(OnMainThread(), "the interface stepped off the frame's thread");
    // The main menu's load advances every frame until its queue empties.
    if (mainMenuPending)
        UpdateMainMenuLoad();
    // Dialog timers and confirmations wait while the game is paused and just after it resumes.
    if (VERURE* playing = Game(); playing && !playing->paused && playing->pauseCooldown <= 0.001f)
        UpdateDialogConfirmations();
    if (characterListChanged)
        UpdateCharacterList(true);
    // A pad test counts down on the game clock; meanwhile the pad's rumble is set to zero each frame.
    if (padTestTime > 0.0f) {
        padTestTime -= GameStep();
        if (INPUT* input = Input())
            input->SetVibration(padTestPlayer, 0, 0);
    }
    VERURE* game = Game();
    // A lost profile or session is handled once the level has loaded, never in the middle of a load.
    if (m_profileLoss && !(game && game->IsLoading())) {
        if (m_mainGamepad >= 0)
            HandleProfileLoss();
        m_profileLoss = false;
        for (bool& lost : m_profileLossOf)
            lost = false;
    }
    game = Game();
    // A lost online session sends the player back to the main menu, unless the signed-out
    // message already stands on screen.
    if (m_sessionLoss && game && !game->IsLoading()) {
        GUIMESSAGESYSTEM* messages = Messages();
        if (!Displayed(messages, "profile/signed_out")) {
            if (messages)
                messages->DisplayMessage("disconnection/toMainMenu", CURSORMASTER::kDeviceMask);
            game->levelFlowState = GS_SESSIONLOST;
        }
        m_sessionLoss = false;
    }
    // In-game messages show one after another: the next one waits until the current one's time ends.
    if (messageTimer > 0.0f) {
        messageTimer -= GameStep();
        if (messageTimer <= 0.0f)
            ShowNextIngameMessage();
    }
    // The online service's callbacks run from here, once the first profile exists.
    if (GAMEPROFILES* profiles = GameProfiles())
        if (profiles->Exists(0))
            profiles->DispatchCallbacks();
}

// Only noted here: Update handles the loss once no level is loading.
void ZIDER::SignalProfileLoss(int32_t player)
{
    m_profileLoss = true;
    if (Valid(player))
        m_profileLossOf[player] = true;
}

// What a lost profile means depends on where the player is: a network game ends and returns to
// the main menu, a local game pauses behind a message, and a menu that needs the online service
// returns to the main menu.
void ZIDER::HandleProfileLoss()
{
    m_sessionLoss = false;
    VERURE* game = Game();
    if (game && game->networkGame) {
        ShowReturnToMainMenuMessage();
        game->levelFlowState = GS_SESSIONLOST;
    } else if (game) {
        ShowDisconnectionMessage();
    } else if (GetNeedOnlineConnection()) {
        ShowReturnToMainMenuMessage();
    }
}

// Shown once: not again while it or the signed-out message stands. A plain disconnection message
// already on screen is moved on so the two do not stack.
void ZIDER::ShowReturnToMainMenuMessage()
{
    GUIMESSAGESYSTEM* messages = Messages();
    if (!messages || messages->IsDisplayed("disconnection/toMainMenuXBOX") || messages->IsDisplayed("profile/signed_out"))
        return;
    if (messages->IsDisplayed("disconnection/toMainMenu"))
        messages->DisplayNextMessage();
    messages->DisplayMessage("disconnection/toMainMenuXBOX", CURSORMASTER::kDeviceMask);
}

// The message, then a pause behind it if the game can pause; a session that needs the online
// service also shows the pause menu's group.
void ZIDER::ShowDisconnectionMessage()
{
    GUIMESSAGESYSTEM* messages = Messages();
    if (messages && !messages->IsDisplayed("disconnection/normalXBOX") && !messages->IsDisplayed("profile/signed_out"))
        messages->DisplayMessage("disconnection/normalXBOX", CURSORMASTER::kDeviceMask);
    VERURE* game = Game();
    if (!game)
        return;
    if (messages && messages->IsAnyMessageDisplayed() && game->CanPause() && !game->paused) {
        game->paused = true;
        game->OnPause();
    }
    if (GetNeedOnlineConnection())
        if (GAMECONFIGMASTER* config = GetGameConfig())
            DisplayOnLayer(pauseLayer, config->GetPauseGroup().CStr());
}

// An empty group name clears the layer.
void ZIDER::DisplayOnLayer(GUILAYER* layer, const char* group)
{
    if (layer)
        layer->DisplayGroup(group ? group : "");
}

// The pause cursor takes every device when none were given to it, so any pad can work the menu.
void ZIDER::ShowPauseMenu()
{
    if (pauseMenuShown)
        return;
    GAMECONFIGMASTER* config = GetGameConfig();
    const char* group = config ? config->GetPauseGroup().CStr() : "";
    if (!group || !group[0])
        return;
    IRESOURCEMANAGER* cursors = g_Resources ? g_Resources->FindManager("CURSOR") : nullptr;
    if (auto* cursor = cursors ? dynamic_cast<CURSORMASTER*>(cursors->FindMaster("pause")) : nullptr)
        if (cursor->GetInputDevices() == 0)
            cursor->SetInputDevices(CURSORMASTER::kDeviceMask);
    DisplayOnLayer(pauseLayer, group);
    pauseMenuShown = true;
}

// The loading screen is the configuration's loading group on the main layer.
void ZIDER::ShowLoadingScreen()
{
    GAMECONFIGMASTER* config = GetGameConfig();
    if (config)
        SetScreen(config->GetLoadingGroup().CStr());
}

// Queues the main menu's resources (and the intro's the first time); the bar then follows the
// queue in UpdateMainMenuLoad, and switchScreen shows the kernel's menu once it is empty.
void ZIDER::StartMainMenuLoad(bool switchScreen)
{
    static bool s_introLoaded = false;
    PRECACHESET set;
    PRECACHE::AddFileToSet("mainmenu.txt", set);
    // The intro's list is asked for once a process: it stays loaded.
    if (!s_introLoaded) {
        PRECACHE::AddFileToSet("intro.txt", set);
        s_introLoaded = true;
    }
    if (g_Resources)
        PRECACHE::LoadPrecacheSet(set);
    // Progress is the share of the loads queued now that have finished; at least one counts, so an
    // empty queue shows a full bar at once.
    mainMenuPending = true;
    mainMenuTotal = QueuedLoads();
    if (mainMenuTotal < 1)
        mainMenuTotal = 1;
    SetLoadingProgress(0.0f);
    mainMenuBest = -1.0f;
    mainMenuSwitch = switchScreen;
    mainMenuFrom = 0.0f;
    mainMenuTo = 1.0f;
}

void ZIDER::StartLevelLoadProgress(float from, float to)
{
    mainMenuPending = true;
    mainMenuTotal = QueuedLoads();
    if (mainMenuTotal < 1)
        mainMenuTotal = 1;
    mainMenuFrom = from;
    mainMenuTo = to;
    SetLoadingProgress(from);
    mainMenuBest = -1.0f;
}

void ZIDER::UpdateMainMenuLoad()
{
    VSK_ASSERT(mainMenuTotal >= 1, "the load's total was not counted before its progress");
    const float progress = float(mainMenuTotal - QueuedLoads()) / float(mainMenuTotal);
    // The bar never moves back, though loads queued meanwhile lower the share.
    if (progress > mainMenuBest)
        mainMenuBest = progress;
    const float share = std::clamp(mainMenuBest, 0.0f, 1.0f);
    SetLoadingProgress(mainMenuFrom + (mainMenuTo - mainMenuFrom) * share);
    if (!LoadsFinished())
        return;
    mainMenuPending = false;
    if (mainMenuSwitch)
        if (KERNELXA* kernel = KERNELXA::Instance())
            if (kernel->MenuName()[0])
                SetScreen(kernel->MenuName());
    mainMenuSwitch = false;
}

// Queues "peer disconnected" for the named peer in the in-game message panel.
void ZIDER::AddIngameMessage(const char16_t* name)
{
    const char16_t* format = LocalisedText("ingamemsg/disconnect");
    // The peer's name is a one-value text; wide units beyond one byte are shown as '?'.
    std::string narrow;
    for (const char16_t* c = name ? name : u""; *c; ++c)
        narrow += *c < 0x100 ? char(*c) : '?';
    WIDEFORMATVALUE value;
    value.type = WIDEFORMATVALUE::TEXT;
    value.text = narrow.c_str();
    ingameMessages.push_back(FormatWideOne(format ? format : u"error", value, 510));
    // With no message showing, this one shows at the next update.
    if (messageTimer <= 0.0f)
        messageTimer = 0.001f;
}

void ZIDER::ShowNextIngameMessage()
{
    // The queue empty: the message panel fades out. Otherwise each message shows for kMessageSeconds.
    if (ingameMessages.empty()) {
        if (GUICONTROL* core = FindInLayer(ingameLayer, "core"))
            core->SetRelOpacity(0.0f);
        return;
    }
    if (g_CmdMgr)
        g_CmdMgr->RunScriptString(GetDefaultScriptType(), "ShowIngameMsg()", g_KernelCommands ? g_KernelCommands->id : SAFEID());
    auto* label = dynamic_cast<GUILABEL*>(FindInLayer(ingameLayer, "message"));
    if (!label) {
        ERRORLOG::LogError("%s> can't get the ingame messages label", "ZIDER::ShowNextIngameMessage");
        ingameMessages.clear();
    } else {
        std::u16string text = ingameMessages.front().substr(0, 511);
        label->SetText(text.c_str());
        ingameMessages.pop_front();
    }
    messageTimer = kMessageSeconds;
}

// ---- tables ----

#define VSK_ZCMD(Name, Method, Min, Max)                                                                               \
    ::vossik::CMDINFO { Name, 0, (Min), (Max), &::vossik::CmdThunk<ZIDER, &ZIDER::Method> }

// Name, method, and the least and most arguments a script may pass.
CMDINFO ZIDER::s_commands[] = {
    VSK_ZCMD("GetCurrentGamepad", GetCurrentGamepad, 0, 0),
    VSK_ZCMD("HasValidProfile", HasValidProfile, 1, 1),
    VSK_ZCMD("ShowSignInUI", ShowSignInUI, 1, 1),
    VSK_ZCMD("NextDifficulty", NextDifficulty, 0, 0),
    VSK_ZCMD("PrevDifficulty", PrevDifficulty, 0, 0),
    VSK_ZCMD("GetDifficultyText", GetDifficultyText, 0, 0),
    VSK_ZCMD("DisplayTutorial", CmdDisplayTutorial, 2, 2),
    VSK_ZCMD("SelectNextLevel", SelectNextLevel, 0, 0),
    VSK_ZCMD("SelectPrevLevel", SelectPrevLevel, 0, 0),
    VSK_ZCMD("ResetLevelSelection", ResetLevelSelection, 0, 0),
    VSK_ZCMD("OpenDialog", CmdOpenDialog, 4, 4),
    VSK_ZCMD("OpenDialogEx", CmdOpenDialogEx, 3, 5),
    VSK_ZCMD("CloseDialog", CmdCloseDialog, 1, 1),
    VSK_ZCMD("UpdateDialog", CmdUpdateDialog, 2, 2),
    VSK_ZCMD("_BlockUntilConfirmation", CmdBlockUntilConfirmation, 2, 2),
    VSK_ZCMD("LoadMainMenu", LoadMainMenu, 0, 0),
    VSK_ZCMD("LoadMainMenuFromVideo", LoadMainMenuFromVideo, 0, 0),
    VSK_ZCMD("DetectPlayer", DetectPlayer, 2, 2),
    VSK_ZCMD("DisplayHud", CmdDisplayHud, 1, 1),
    VSK_ZCMD("AddGroupToHud", CmdAddGroupToHud, 2, 2),
    VSK_ZCMD("GetStatsProgress", GetStatsProgress, 2, 2),
    VSK_ZCMD("GetProfileStats", GetProfileStats, 3, 3),
    VSK_ZCMD("GetClearedLevelStats", GetClearedLevelStats, 2, 2),
    VSK_ZCMD("GetTotalScore", GetTotalScore, 1, 1),
    VSK_ZCMD("AddToTotalScore", AddToTotalScore, 2, 2),
    VSK_ZCMD("GamePlayerName", GamePlayerName, 1, 1),
    VSK_ZCMD("GamePlayerTeam", GamePlayerTeam, 1, 1),
    VSK_ZCMD("GamePlayerIsPlaying", GamePlayerIsPlaying, 1, 1),
    VSK_ZCMD("GamePlayerSlotByTeamPos", GamePlayerSlotByTeamPos, 2, 2),
    VSK_ZCMD("ShowAchievementUI", ShowAchievementUI, 0, 1),
    VSK_ZCMD("IsAchievementWon", IsAchievementWon, 2, 2),
    VSK_ZCMD("WinAchievement", WinAchievement, 2, 2),
    VSK_ZCMD("GameLocalPlayerSlot", GameLocalPlayerSlot, 0, 0),
    VSK_ZCMD("GameLocalTargetSlot", GameLocalTargetSlot, 0, 0),
    VSK_ZCMD("DefinePlayer", DefinePlayer, 0, 0),
    VSK_ZCMD("LoadLeaderboards", LoadLeaderboards, 1, 1),
    VSK_ZCMD("BlockPauseScreen", BlockPauseScreen, 0, 0),
    VSK_ZCMD("UnblockPauseScreen", UnblockPauseScreen, 0, 0),
    VSK_ZCMD("SaveSoundOptions", SaveSoundOptions, 0, 0),
    VSK_ZCMD("UseCharacter", CmdUseCharacter, 2, 2),
    VSK_ZCMD("RandomCharacter", CmdRandomCharacter, 1, 1),
    VSK_ZCMD("ReleaseCharacter", CmdReleaseCharacter, 2, 2),
    VSK_ZCMD("ResetCharacters", CmdResetCharacters, 0, 0),
    VSK_ZCMD("GetSlotCharacter", CmdGetSlotCharacter, 1, 1),
    VSK_ZCMD("RequestLobbyUpdate", CmdRequestLobbyUpdate, 0, 0),
    VSK_ZCMD("CheckHostAnswer", CmdCheckHostAnswer, 0, 0),
    VSK_ZCMD("SkipCinematic", CmdSkipCinematic, 0, 0),
    VSK_ZCMD("StopCinematic", CmdStopCinematic, 0, 0),
    VSK_ZCMD("SetSinglePlayerCharacters", CmdSetSinglePlayerCharacters, 0, 0),
    VSK_ZCMD("GetRumbleIntensity", GetRumbleIntensity, 1, 1),
    VSK_ZCMD("SetRumbleIntensity", SetRumbleIntensity, 2, 2),
    VSK_ZCMD("TestRumbleIntensity", TestRumbleIntensity, 2, 2),
    VSK_ZCMD("ResetConfigLevelSelection", ResetConfigLevelSelection, 0, 0),
    VSK_ZCMD("ShowGamercard", ShowGamercard, 2, 2),
    VSK_ZCMD("GetGamertag", GetGamertag, 1, 1),
    VSK_ZCMD("DisplayCinematic", CmdDisplayCinematic, 2, 2),
    VSK_ZCMD("ForceClosePauseMenu", ForceClosePauseMenu, 0, 0),
    VSK_ZCMD("InitResolutionSelector", CmdInitResolutionSelector, 0, 0),
    VSK_ZCMD("NextResolution", CmdNextResolution, 0, 0),
    VSK_ZCMD("PrevResolution", CmdPrevResolution, 0, 0),
    VSK_ZCMD("SetSelectedResolution", CmdSetSelectedResolution, 0, 0),
    VSK_ZCMD("ConfirmResolution", CmdConfirmResolution, 0, 0),
    VSK_ZCMD("RevertResolution", CmdRevertResolution, 0, 0),
    VSK_ZCMD("IsLoneHero", IsLoneHero, 0, 0),
    VSK_ZCMD("IsSurvivorMode", IsSurvivorMode, 0, 0),
    VSK_ZCMD("ActiveLoneHero", ActiveLoneHero, 0, 0),
    VSK_ZCMD("ActiveSurvivorMode", ActiveSurvivorMode, 0, 0),
    VSK_ZCMD("ResetSpecialModes", ResetSpecialModes, 0, 0),
    CMDINFO{},
};

#undef VSK_ZCMD

// The attributes scripts read and set; the per-player and per-dialog ones are indexed by slot.
ATTINFO ZIDER::s_attributes[] = {
    VSK_ATT(ZIDER, "Version", ATT_WBUFFER, GetVersionText, SetVersion),
    VSK_ATT(ZIDER, "InLobby", ATT_BOOL, GetInLobby, SetInLobby),
    VSK_ATT(ZIDER, "LocalPlayersLogged", ATT_INT, GetLocalPlayersLogged, SetLocalPlayersLogged),
    VSK_ATT(ZIDER, "ViewingLeaderboards", ATT_BOOL, GetViewingLeaderboards, SetViewingLeaderboards),
    VSK_ATT(ZIDER, "InLiveMenus", ATT_BOOL, GetInLiveMenus, SetInLiveMenus),
    VSK_ATT(ZIDER, "WaitingInvite", ATT_BOOL, GetWaitingInvite, SetWaitingInvite),
    VSK_ATT(ZIDER, "SessionSteps", ATT_INT, GetSessionSteps, SetSessionSteps),
    VSK_ATT(ZIDER, "LiveSentBytes", ATT_INT, GetLiveSentBytes, SetLiveSentBytes),
    VSK_ATT(ZIDER, "DebugGameplayPos", ATT_V3, GetDebugGameplayPos, SetDebugGameplayPos),
    VSK_ATT(ZIDER, "DebugCurrentMap", ATT_STRING, GetDebugCurrentMap, SetDebugCurrentMap),
    VSK_ATT(ZIDER, "PlayersCount", ATT_INT, GetPlayersCount, SetPlayersCount),
    VSK_ATT(ZIDER, "SinglePlayer", ATT_BOOL, GetSinglePlayer, SetSinglePlayer),
    VSK_ATT(ZIDER, "NeedOnlineConnection", ATT_BOOL, GetNeedOnlineConnection, SetNeedOnlineConnection),
    VSK_ATT(ZIDER, "PlayerController", ATT_INT, GetPlayerController, SetPlayerController, kPlayers),
    VSK_ATT(ZIDER, "PlayerTeam", ATT_ENUM, GetPlayerTeam, SetPlayerTeam, kPlayers, kTeamNames[0]),
    VSK_ATT(ZIDER, "PlayerShooterTemplate", ATT_STRING, GetPlayerShooterTemplate, SetPlayerShooterTemplate, kPlayers),
    VSK_ATT(ZIDER, "PlayerCharacter", ATT_INT, GetPlayerCharacter, SetPlayerCharacter, kPlayers),
    VSK_ATT(ZIDER, "DialogStatus", ATT_ENUM, GetDialogStatus, SetDialogStatus, kDialogs, kDialogStatusNames[0]),
    VSK_ATT(ZIDER, "DialogConfirmTimer", ATT_FLOAT, GetDialogConfirmTimer, SetDialogConfirmTimer, kDialogs),
    VSK_ATT(ZIDER, "DialogConfirmed", ATT_BOOL, GetDialogConfirmed, SetDialogConfirmed, kDialogs),
    VSK_ATT(ZIDER, "CanSkipLoading", ATT_INT, GetCanSkipLoading, SetCanSkipLoading),
    VSK_ATT(ZIDER, "Difficulty", ATT_INT, GetDifficulty, SetDifficulty),
    VSK_ATT(ZIDER, "LevelName", ATT_WBUFFER, GetLevelName, SetLevelName),
    VSK_ATT(ZIDER, "MultiplayerScreenLayout", ATT_ENUM, GetMultiplayerScreenLayout, SetMultiplayerScreenLayout, 1,
            kLayoutNames[0]),
    VSK_ATT(ZIDER, "MainGamepad", ATT_INT, GetMainGamepad, SetMainGamepad),
    VSK_ATT(ZIDER, "MainMenuReached", ATT_BOOL, GetMainMenuReached, SetMainMenuReached),
    ATTINFO{},
};

RUNNERCLASS ZIDER::s_runner{"ZIDER", "ZIDER", &runner::GUI, ZIDER::s_commands, ZIDER::s_attributes};

// ---- installation ----

void InstallGameInterface()
{
    PLUGINFACTORYTABLE.GUI = []() -> IGUI* { return new ZIDER(); };
    PLUGINFACTORYTABLE.KERNEL = []() -> KERNEL* { return new KERNELXA(); };
    PLUGINFACTORYTABLE.KERNELCOMMANDS = []() -> KERNELCOMMANDS* { return new KERNELCOMMANDSXA(); };
    PLUGINFACTORYTABLE.GAME = []() -> IGAME* { return new VERURE(); };
}

} // namespace vossik
