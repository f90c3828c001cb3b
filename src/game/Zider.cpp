// The game's user interface (ZIDER): player slots and controllers, dialogs, the pause menu,
// loading screens, in-game messages, the level choice and the menu commands.
#include "game/Zider.h"

#include "core/FrameClock.h"
#include "core/IGame.h"
#include "core/IGui.h"
#include "core/IInput.h"
#include "core/INetMan.h"
#include "core/IRenderer.h"
#include "core/Kernel.h"
#include "Resources/BgLoaders.h"
#include "Resources/Precache.h"
#include "Resources/Resources.h"
#include "Resources/UniStringsMaster.h"
#include "Scene/Camera.h"
#include "Scene/net/NetMan.h"
#include "core/App.h"
#include "core/CmdArgs.h"
#include "core/CmdMgr.h"
#include "core/ErrorLog.h"
#include "core/IResources.h"
#include "core/KernelCommands.h"
#include "core/PluginFactoryTable.h"
#include "core/Rgb.h"
#include "core/RootNamespace.h"
#include "core/SResult.h"
#include "core/WideFormat.h"
#include "core/script/ScriptInterpreter.h"
#include "core/script/ScriptValue.h"
#include "game/common/GameConfig.h"
#include "game/GameLeastClasses.h"
#include "game/common/GameProfiles.h"
#include "game/KernelCommandsXA.h"
#include "game/KernelXA.h"
#include "game/LevelConfig.h"
#include "game/characters/Fighter.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "gui/GuiInput.h"
#include "gui/GuiLabel.h"
#include "gui/GuiMessageSystem.h"
#include "gui/Input.h"
#include "platform/Utf.h"
#include "render/Renderer.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// Enum names as the interface's attribute files spell them; the empty name ends each list.
const char kTeamNames[][kEnumNameField] = {"Player0", "Player1", "Ai0", ""};
const char kDialogStatusNames[][kEnumNameField] = {"NONE", "WaitingConfirmationTime", "WaitingConfirmation", ""};
const char kLayoutNames[][kEnumNameField] = {"SHARED", "SPLIT", "NONE", ""};
const char16_t kBuildVersion[] = u"1.0.0.1 (vossik)";
const LITESTRING kNoText;

// The engine's renderer, game and message system seen as the game's own types; each may be null
// before the kernel has made it or after it is gone.
RENDERER* Renderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

VERURE* Game() { return dynamic_cast<VERURE*>(g_Game); }

GUIMESSAGESYSTEM* Messages()
{
    GUI* gui = GUI::Instance();
    return gui ? dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()) : nullptr;
}

bool Displayed(GUIMESSAGESYSTEM* messages, const char* name) { return messages && messages->IsDisplayed(name); }

// The text of a localised string master; null when the master does not exist.
const char16_t* LocalisedText(const char* key)
{
    IRESOURCEMANAGER* strings = g_Resources ? g_Resources->FindManager("UNISTRINGS") : nullptr;
    auto* master = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(key)) : nullptr;
    if (!master)
        return nullptr;
    const char16_t* text = master->GetText().CStr();
    return text ? text : u"";
}

// Copies at most units - 1 UTF-16 units and always ends with a terminator; a null source copies nothing.
void CopyUnits(char16_t* to, const char16_t* from, size_t units)
{
    size_t n = 0;
    if (from)
        for (; n + 1 < units && from[n]; ++n)
            to[n] = from[n];
    to[n] = 0;
}

// An integer script argument, or fallback when the script gave none.
int32_t IntArg(const CMDARGS& args, uint32_t n, int32_t fallback = 0)
{
    int32_t v = fallback;
    args.GetIntArg(n, v);
    return v;
}

// The label or control of that name in the layer's group and its sub-groups.
GUICONTROL* FindInLayer(GUILAYER* layer, const char* name)
{
    return layer && layer->group ? layer->group->FindControlRecursive(name) : nullptr;
}

} // namespace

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
    INPUT* input = Input();
    if (!input)
        return;
    // Every command exists before any binding: a default names its command by id and name.
    for (const INPUTCOMMANDROW& row : s_inputCommands)
        input->AddCommand(row.name, row.id, row.kind);
    auto setDefault = [input](const INPUTCOMMANDROW& row, int device, int control) {
        INPUTCOMMAND* command = input->GetCommand(row.id);
        if (!command || command->tag == 0 || command->name != row.name) {
            ERRORLOG::LogError("%s> Command (id %d) %s is invalid", "INPUT::SetDefaultCommandForDeviceControl", row.id,
                               row.name);
            return;
        }
        command->bindings[device] = control;
    };
    // Each pad gets the same defaults; the keyboard and mouse is one device of its own.
    for (int device = 0; device < INPUT::kPads; ++device)
        for (const INPUTCOMMANDROW& row : s_inputCommands)
            if (row.pad >= 0)
                setDefault(row, device, row.pad);
    for (const INPUTCOMMANDROW& row : s_inputCommands)
        if (row.keyMouse >= 0)
            setDefault(row, INPUT::kKeyboardMouse, row.keyMouse);
}

// Gives the player one device (a pad number or the keyboard and mouse); kNoDevice unbinds them.
void ZIDER::SetPlayerController(int32_t player, int32_t device)
{
    if (!Valid(player))
        return;
    INPUT* input = Input();
    if (input) {
        // The player's devices are released first; giving up the keyboard frees it for another player.
        for (int slot = 0; slot < INPUT::kControllers; ++slot) {
            const int32_t held = input->PlayerDevice(player, slot);
            if (held < 0)
                break;
            if (held == INPUT::kKeyboardMouse)
                keyboardOwner = kNoDevice;
        }
        input->ClearPlayerDevices(player);
    } else if (m_players[player].controller == INPUT::kKeyboardMouse) {
        keyboardOwner = kNoDevice;
    }
    if (device == INPUT::kKeyboardMouse)
        keyboardOwner = player;
    if (input)
        input->SetInputDeviceForPlayerSlot(player, device);
    m_players[player].controller = device;
}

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
    if (RENDERER* renderer = Renderer()) {
        if (!renderer->IsFullscreen())
            renderer->SetFullscreen(true);
        renderer->SetDisplayAspect(VECTOR2(16.0f, 9.0f));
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

// The interface the kernel made, as the game's type; null before the kernel has one.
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
    if (RENDERER* renderer = Renderer())
        if (CAMERA* camera = renderer->GetGuiCamera()) {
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

void ZIDER::SetPlayerTeam(int32_t i, int32_t v)
{
    if (Valid(i))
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

void ZIDER::SetPlayerCharacter(int32_t i, int32_t v)
{
    if (Valid(i))
        m_players[i].character = v;
}

void ZIDER::SetDialogStatus(int32_t i, int32_t v)
{
    if (Valid(i))
        m_dialogs[i].status = v;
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

// The background loads still queued, which the loading bars count down.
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

// The interface's current input device, in its own numbering.
int32_t ZIDER::CurrentPad() { return GetInputDevice(); }

float ZIDER::GameStep() const { return KernelClock().gameStep; }

void ZIDER::Update()
{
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
            game->levelFlowState = VERURE::kLevelFlowIdle;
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

// The loss is only noted here; Update handles it once no level is loading.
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
        game->levelFlowState = VERURE::kLevelFlowIdle;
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

// Shown once until hidden again; a configuration without a pause group has no pause menu. The
// pause cursor takes every device when none were given to it, so any pad can work the menu.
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
}

// The same bar for a level's loads, without a screen switch at the end.
void ZIDER::StartLevelLoadProgress()
{
    mainMenuPending = true;
    mainMenuTotal = QueuedLoads();
    if (mainMenuTotal < 1)
        mainMenuTotal = 1;
    SetLoadingProgress(0.0f);
    mainMenuBest = -1.0f;
}

void ZIDER::UpdateMainMenuLoad()
{
    const float progress = float(mainMenuTotal - QueuedLoads()) / float(mainMenuTotal);
    // The bar never moves back, though loads queued meanwhile lower the share.
    if (progress > mainMenuBest)
        mainMenuBest = progress;
    SetLoadingProgress(mainMenuBest < 0.0f ? 0.0f : (mainMenuBest > 1.0f ? 1.0f : mainMenuBest));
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

// ---- level selection ----

// Shows the level's localised name, or missing when its string is not found.
void ZIDER::ShowLevelName(LEVELCONFIGMASTER* level, const char16_t* missing)
{
    currentLevel = level;
    const char16_t* text = LocalisedText(level->GetLevelName().CStr());
    SetLevelName(text ? text : missing);
}

// Script: the level list's next entry, shown in the menu; "NULL LEVEL" when the list is empty.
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
    LEVELCONFIGMASTER* level = levels ? levels->SelectPrevLevel() : nullptr;
    if (!level) {
        SetLevelName(u"NULL LEVEL");
        return;
    }
    ShowLevelName(level, u"<NAME NOT FOUND");
}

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
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels && name ? levels->SelectLevelByName(name) : nullptr;
    if (!level)
        SetLevelName(u"NULL LEVEL");
    else
        ShowLevelName(level, u"<NAME NOT FOUND");
}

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
        for (size_t i = 0; i < count && levels->SelectedIndex() != 0; ++i)
            levels->SelectNextLevel(true);
    }
    result.SetInt(1);
}

// ---- menu flow ----

void ZIDER::NextDifficulty(SRESULT& result, const CMDARGS&)
{
    m_difficulty = m_difficulty + 1 >= DIFFICULTY_COUNT ? DIFFICULTY_EASY : m_difficulty + 1;
    result.SetBool(true);
}

void ZIDER::PrevDifficulty(SRESULT& result, const CMDARGS&)
{
    m_difficulty = m_difficulty - 1 < DIFFICULTY_EASY ? DIFFICULTY_HARD : m_difficulty - 1;
    result.SetBool(true);
}

void ZIDER::GetDifficultyText(SRESULT& result, const CMDARGS&)
{
    const char* key = m_difficulty == DIFFICULTY_MEDIUM ? "menus/difficulty/medium"
                      : m_difficulty == DIFFICULTY_HARD ? "menus/difficulty/hard"
                                                        : "menus/difficulty/easy";
    const char16_t* text = LocalisedText(key);
    result.SetUnicodeString(text ? text : u"");
}

// Script: loads the main menu's resources while the current screen stays.
void ZIDER::LoadMainMenu(SRESULT& result, const CMDARGS&)
{
    StartMainMenuLoad(false);
    result.SetBool(true);
}

// Script: after the intro video, loads the main menu and shows it when loaded.
void ZIDER::LoadMainMenuFromVideo(SRESULT& result, const CMDARGS&)
{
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
    --pauseBlockCount;
    result.SetBool(true);
}

void ZIDER::ForceClosePauseMenu(SRESULT& result, const CMDARGS&)
{
    DisplayOnLayer(pauseLayer, "");
    pauseMenuShown = false;
    result.SetBool(true);
}

// Script: keeps the sound and music volumes in the first profile.
void ZIDER::SaveSoundOptions(SRESULT& result, const CMDARGS&)
{
    GAMEPROFILES* profiles = GameProfiles();
    auto* registry = dynamic_cast<RESOURCES*>(g_Resources);
    if (profiles && profiles->Exists(0) && registry)
        profiles->SetVolumes(0, registry->GetSoundMasterVolume(), registry->GetMusicMasterVolume());
    result.SetBool(true);
}

// ---- players, statistics, profiles ----

// Script: GetStatsProgress(stat name, player) reads the running level's statistic for that player.
void ZIDER::GetStatsProgress(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t stat = StatsTypeIndex(name);
    VERURE* game = Game();
    result.SetFloat(game && Valid(player) && stat >= 0 ? game->slots[player].stats[stat] : 0.0f);
}

// Script: the statistics kept at the last checkpoint, as whole numbers.
void ZIDER::GetClearedLevelStats(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t stat = StatsTypeIndex(name);
    VERURE* game = Game();
    result.SetInt(game && Valid(player) && stat >= 0 ? int32_t(game->checkpointStats[player][stat]) : 0);
}

// Script: GetProfileStats(stat name, player, level) reads a stat kept in the player's profile.
void ZIDER::GetProfileStats(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t player = IntArg(args, 2, -1);
    const int32_t level = IntArg(args, 3, 0);
    const int32_t stat = StatsTypeIndex(name);
    GAMEPROFILES* profiles = GameProfiles();
    float stats[GAMEPROFILES::kStats] = {};
    // A profile keeps the stats of levels 1 to 12.
    if (!Valid(player) || stat < 0 || level < 1 || level > 12 || !profiles || !profiles->Exists(player) ||
        !profiles->GetLevelStats(player, level, stats)) {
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

// Script: AddToTotalScore(player, value); scores of the whole run, across levels.
void ZIDER::AddToTotalScore(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    float value = 0.0f;
    args.GetFloatArg(2, value);
    if (Valid(player))
        totalScores[player] += value;
    result.SetBool(true);
}

// Script: the name of the profile playing in the slot, or empty.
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

// Script: true for a slot with a fighter played by a person, not by the AI.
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

// Script: this peer's slot in a network session; 0 offline.
void ZIDER::GameLocalPlayerSlot(SRESULT& result, const CMDARGS&)
{
    VERURE* game = Game();
    GAMEPROFILES* profiles = GameProfiles();
    result.SetInt(game && profiles && profiles->InNetworkSession() ? game->localPlayerIndex : 0);
}

// Script: the local player's slot when that player has a fighter; -1 otherwise.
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

// Script: WinAchievement(slot, number), always held by the first profile.
void ZIDER::WinAchievement(SRESULT& result, const CMDARGS& args)
{
    const int32_t number = IntArg(args, 2);
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles || !profiles->Exists(0)) {
        ERRORLOG::LogError("%s> invalid profile for slot %d", "ZIDER::WinAchievement", 0);
        result.SetBool(false);
        return;
    }
    result.SetBool(profiles->WinAchievements(0, &number, 1, profiles->Record(0), GAMEPROFILES::kRecordSize));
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

// Script: the interface's current device; a value outside -3 to 3 reads 0.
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

// Script: DetectPlayer(player, device) gives a free device to the player.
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

// Script: the interface's current device joins as the next player; answers the number of players.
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

// Script: TestRumbleIntensity(player) starts the pad test's timer for that player.
void ZIDER::TestRumbleIntensity(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1, -1);
    if (Valid(player)) {
        padTestTime = kPadTestSeconds;
        padTestPlayer = player;
    }
    result.SetInt(1);
}

// The fixed answers of script commands whose platform service does not exist here.
void ZIDER::NeutralFalse(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void ZIDER::NeutralTrue(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void ZIDER::NeutralZero(SRESULT& result, const CMDARGS&) { result.SetInt(0); }
void ZIDER::NeutralOne(SRESULT& result, const CMDARGS&) { result.SetInt(1); }

// ---- dialogs ----

// The group of the dialog open in the slot; null when none is, or it has been closed.
GUIGROUP* ZIDER::DialogGroup(int32_t slot)
{
    if (!Valid(slot) || !dialogIds[slot].IsSet())
        return nullptr;
    auto* group = dynamic_cast<GUIGROUP*>(GetControlById(dialogIds[slot]));
    return group && !group->Closed() ? group : nullptr;
}

// Opens a dialog for the slot on the dialogs layer, from a group template at a position and size in
// screen units; the layer shows the base screen first when it shows nothing.
void ZIDER::OpenDialogGroup(int32_t slot, const char* groupTemplate, const VECTOR2& position, const VECTOR2& size)
{
    if (!Valid(slot)) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::OpenDialogGroup", slot);
        return;
    }
    // A slot holds one dialog: an open one is closed first.
    if (dialogIds[slot].IsSet())
        CloseDialogSlot(slot);
    const std::string reference = std::string("GGRP:") + (groupTemplate ? groupTemplate : "");
    if (!dialogsLayer)
        return;
    if (!dialogsLayer->group)
        dialogsLayer->DisplayGroup(kBaseScreen);
    if (!dialogsLayer->group)
        return;
    GUICONTROL* added = dialogsLayer->group->AddNewControl(reference.c_str(), "dialog", position, size, 1.0f, 1);
    if (dynamic_cast<GUIGROUP*>(added))
        dialogIds[slot] = added->id;
}

// Closes the slot's dialog and resets its confirmation state.
void ZIDER::CloseDialogSlot(int32_t slot)
{
    if (!Valid(slot)) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::CloseDialogSlot", slot);
        return;
    }
    if (dialogIds[slot].IsSet())
        if (auto* control = dynamic_cast<GUICONTROL*>(GetControlById(dialogIds[slot])))
            control->CloseControl();
    m_dialogs[slot] = DIALOG();
    dialogIds[slot] = SAFEID();
}

// The dialog's "msg" label shows the localised text of key; a missing text shows "<null>".
void ZIDER::UpdateDialog(int32_t slot, const char* key)
{
    GUIGROUP* group = DialogGroup(slot);
    if (!group) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::UpdateDialog", slot);
        return;
    }
    auto* label = dynamic_cast<GUILABEL*>(group->FindControl("msg"));
    if (!label)
        return;
    const char16_t* text = LocalisedText(key ? key : "");
    char16_t shown[kTextUnits];
    CopyUnits(shown, text ? text : u"<null>", kTextUnits);
    label->SetText(shown);
}

// Makes the slot's dialog wait for the confirm button, after seconds when given.
void ZIDER::BlockUntilConfirmation(int32_t slot, float seconds)
{
    GUIGROUP* group = DialogGroup(slot);
    if (!group) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::BlockUntilConfirmation", slot);
        return;
    }
    DIALOG& d = m_dialogs[slot];
    d.confirmed = false;
    d.confirmTimer = seconds;
    // With a time the dialog ignores confirmation until it runs out, and the prompt shows then.
    d.status = seconds > 0.0f ? DIALOG_WAITINGCONFIRMATIONTIME : DIALOG_WAITINGCONFIRMATION;
    if (GUICONTROL* prompt = group->FindControl("pressA"))
        prompt->SetRelOpacity(seconds > 0.0f ? 0.0f : 1.0f);
}

// True when any player's pad pressed confirm this frame or the confirm key was released.
bool ZIDER::ConfirmationInput()
{
    INPUT* input = Input();
    if (!input)
        return false;
    for (const PLAYER& p : m_players)
        // Only pads 0-3 have pad records; the keyboard (7) and unbound players have none.
        if (p.controller >= 0 && p.controller < INPUT::kPads &&
            input->IsPadButtonJustPressed(p.controller, kPadConfirmButton))
            return true;
    return input->released[kConfirmKey];
}

void ZIDER::UpdateDialogConfirmations()
{
    // One press confirms every dialog that waits for it.
    const bool confirm = ConfirmationInput();
    for (int32_t slot = 0; slot < kDialogs; ++slot) {
        DIALOG& d = m_dialogs[slot];
        if (d.status == DIALOG_WAITINGCONFIRMATIONTIME) {
            if (d.confirmTimer >= 0.0f)
                d.confirmTimer -= GameStep();
            if (d.confirmTimer < 0.0f) {
                if (GUIGROUP* group = DialogGroup(slot))
                    if (GUICONTROL* prompt = group->FindControl("pressA"))
                        prompt->SetRelOpacity(1.0f);
                d.status = DIALOG_WAITINGCONFIRMATION;
            }
        } else if (d.status == DIALOG_WAITINGCONFIRMATION && confirm) {
            d.status = DIALOG_NONE;
            d.confirmed = true;
        }
    }
}

// ---- tutorial and HUD ----

// Shows a tutorial text for seconds: as a group over the main screen when one is shown, or as
// the tutorial screen itself; a script on the group fades and closes it.
void ZIDER::ShowTutorial(const char* key, float seconds)
{
    // One tutorial at a time: the one showing goes, with the scripts that would close it later.
    if (tutorialId.IsSet()) {
        if (auto* old = dynamic_cast<GUICONTROL*>(GetControlById(tutorialId)); old && !old->Closed()) {
            if (g_CmdMgr)
                g_CmdMgr->CleanOwnerDelayedScripts(tutorialId);
            old->CloseControl();
        }
        tutorialId = SAFEID();
    }
    GUILAYER* main = MainLayer();
    GUIGROUP* group = nullptr;
    if (main && main->group && !main->group->Closed()) {
        group = dynamic_cast<GUIGROUP*>(
            main->group->AddNewControl("GGRP:tutorial", "tutorial", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f,
                                       kTutorialZSort));
    } else {
        SetScreen("tutorial");
        group = main ? main->group : nullptr;
    }
    if (!group)
        return;
    tutorialId = group->id;
    if (auto* label = dynamic_cast<GUILABEL*>(group->FindControl("msg"))) {
        const char16_t* text = LocalisedText(key ? key : "");
        char16_t shown[kTextUnits];
        CopyUnits(shown, text ? text : u"", kTextUnits);
        label->SetText(shown);
    }
    // The tutorial fades over half a second once its time is up, and closes a little after.
    char script[255];
    std::snprintf(script, sizeof script, "Wait(%f) me.QueueBh2(\"B2FadeTo\", \"1,0,%f\") Wait(%f) me.Close()",
                  double(seconds), 0.5, double(seconds + 0.6f));
    if (g_CmdMgr)
        g_CmdMgr->RunScriptString(kScriptTypeLua, script, group->id);
}

// Shows the configuration's HUD screen; a split layout then adds its divider.
void ZIDER::ShowHud(bool show)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    if (show && config && config->GetHudGroup().CStr() && config->GetHudGroup().CStr()[0])
        SetScreen(config->GetHudGroup().CStr());
    // A split screen also splits the renderer's viewports and draws the divider.
    if (m_layout == LAYOUT_SPLIT) {
        if (g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName("renderer/split", id);
        AddToHud("GGRP:hud/split/horizontal", "splitscreen", kSplitScreenZSort);
    }
}

// Adds a control from a template reference on top of the main screen; null when no screen is shown.
GUICONTROL* ZIDER::AddToHud(const char* reference, const char* name, int32_t zSort)
{
    GUILAYER* main = MainLayer();
    if (!main || !main->group || main->group->Closed())
        return nullptr;
    return main->group->AddNewControl(reference, name, VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f, zSort);
}

// A score floating where the scored actor stood, x, y and z in world units; nothing without a popup template.
void ZIDER::ShowScorePopup(float score, float x, float y, float z, const RGB& colour)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    const char* reference = config ? config->GetScoreGui().CStr() : nullptr;
    if (!reference || !*reference)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", double(score));
    VECTOR2 screen(0.0f, 0.0f);
    // The popup stands above the point, by the configured offset, where the main camera sees it.
    if (auto* camera = dynamic_cast<CAMERA*>(FindRootNamespaceObject("camera")))
        screen = camera->WorldToScreen(VECTOR3(x, y + config->GetScoreGuiOffset().y, z));
    AddScorePopup(reference, text, colour, screen, config->GetScoreGuiScale(), kScorePopupZSort);
}

// A new copy of the referenced popup group is added to the HUD for each score; its "score" label
// takes the text (plain ASCII, widened byte by byte) in the colour given. A reference that is
// no group is closed again.
void ZIDER::AddScorePopup(const char* reference, const char* text, const RGB& colour, const VECTOR2& screen,
                          const VECTOR2& size, int32_t zSort)
{
    GUICONTROL* added = AddToHud(reference, "", 0);
    if (!added)
        return;
    auto* group = dynamic_cast<GUIGROUP*>(added);
    if (!group) {
        added->CloseControl();
        return;
    }
    group->SetEnabled(true);
    group->SetVisible(true);
    auto* label = dynamic_cast<GUILABEL*>(group->FindControl("score"));
    if (!label)
        return;
    char16_t wide[64] = {};
    for (size_t i = 0; text[i] && i + 1 < 64; ++i)
        wide[i] = char16_t(text[i]);
    label->SetText(wide);
    label->SetTextColor(colour);
    group->SetRelOrientation(0.0f);
    group->SetRelScreenPos(VECTOR2(screen.x - 0.5f, screen.y - 0.5f));
    group->SetRelSize(size);
    group->SetRelZSort(zSort);
}

// ---- cinematics ----

// Adds a control to the cinematic layer, which shows the shared cinematic group first when empty.
GUICONTROL* ZIDER::AddGroupToCinematic(const char* reference)
{
    // The cinematic layer's base group is made on first need.
    if (cinematicLayer && (!cinematicLayer->group || cinematicLayer->group->Closed()))
        cinematicLayer->DisplayGroup("cinematics/shared/main");
    if (!cinematicLayer || !cinematicLayer->group || cinematicLayer->group->Closed()) {
        ERRORLOG::LogError("%s> null group for layer cinematic", "ZIDER::AddGroupToCinematic");
        return nullptr;
    }
    return cinematicLayer->group->AddNewControl(reference, "", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f, 0);
}

// Plays a picture page and runs the named script when it ends; false when the page is not found.
bool ZIDER::PlayCinematic(const char* pageName, const char* scriptName)
{
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    const SAFEID global = g_KernelCommands ? g_KernelCommands->id : SAFEID();
    // In a session no cinematic plays: its end script runs at once.
    if (auto* net = dynamic_cast<NETMAN*>(g_NetMan); net && net->IsConnected()) {
        if (scriptName && *scriptName && g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName(scriptName, global);
        player.Stop();
        return false;
    }
    PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance();
    if (!pages || !pages->FindPage(pageName))
        return false;
    SetScreen("");
    player.SetPicturePageMaster(pageName);
    IRESOURCEMANAGER* scripts = g_Resources ? g_Resources->FindManager("SCRIPTS") : nullptr;
    CMDBASE* script = scripts && scriptName && *scriptName ? scripts->FindMaster(scriptName) : nullptr;
    player.Play(script ? script->id : SAFEID());
    return true;
}

// Plays the level's opening cinematic, if its configuration names one for this map.
bool ZIDER::PlayLevelCinematic(const char* mapName)
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels && mapName ? levels->FindLevelByMap(mapName) : nullptr;
    if (!level)
        return false;
    if (VERURE* game = Game())
        game->levelStartCinematic = true;
    return PlayCinematic(level->GetCinematic().CStr(), "");
}

// ---- dialog, HUD and cinematic commands ----

// Script: OpenDialog(slot, group template, position, size).
void ZIDER::CmdOpenDialog(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(2, name);
    VECTOR2 position(0.0f, 0.0f), size(1.0f, 1.0f);
    args.GetV2Arg(3, position);
    args.GetV2Arg(4, size);
    OpenDialogGroup(IntArg(args, 1, -1), name, position, size);
    result.SetBool(true);
}

// Script: OpenDialogEx(slot, group template, text key, [position], [size]) opens the dialog with its text.
void ZIDER::CmdOpenDialogEx(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(true);
    // The special modes show no dialogs.
    if (loneHero || survivor)
        return;
    const int32_t slot = IntArg(args, 1, -1);
    const char* name = "";
    const char* key = "";
    args.GetStringArg(2, name);
    args.GetStringArg(3, key);
    VECTOR2 position(0.0f, 0.0f), size(1.0f, 1.0f);
    if (args.count > 4)
        args.GetV2Arg(4, position);
    if (args.count > 5)
        args.GetV2Arg(5, size);
    OpenDialogGroup(slot, name, position, size);
    UpdateDialog(slot, key);
}

void ZIDER::CmdCloseDialog(SRESULT& result, const CMDARGS& args)
{
    CloseDialogSlot(IntArg(args, 1, -1));
    result.SetBool(true);
}

void ZIDER::CmdUpdateDialog(SRESULT& result, const CMDARGS& args)
{
    const char* key = "";
    args.GetStringArg(2, key);
    UpdateDialog(IntArg(args, 1, -1), key);
    result.SetBool(true);
}

void ZIDER::CmdBlockUntilConfirmation(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(2, seconds);
    BlockUntilConfirmation(IntArg(args, 1, -1), seconds);
    result.SetBool(true);
}

void ZIDER::CmdDisplayTutorial(SRESULT& result, const CMDARGS& args)
{
    const char* key = "";
    float seconds = 0.0f;
    args.GetStringArg(1, key);
    args.GetFloatArg(2, seconds);
    ShowTutorial(key, seconds);
    result.SetBool(true);
}

void ZIDER::CmdDisplayHud(SRESULT& result, const CMDARGS& args)
{
    bool show = false;
    args.GetBoolArg(1, show);
    ShowHud(show);
    result.SetBool(true);
}

void ZIDER::CmdAddGroupToHud(SRESULT& result, const CMDARGS& args)
{
    const char* reference = "";
    const char* name = "";
    args.GetStringArg(1, reference);
    args.GetStringArg(2, name);
    result.SetBool(dynamic_cast<GUIGROUP*>(AddToHud(reference, name, 5)) != nullptr);
}

// Script: DisplayCinematic(page, end script), a cinematic not tied to the level's start.
void ZIDER::CmdDisplayCinematic(SRESULT& result, const CMDARGS& args)
{
    const char* page = "";
    const char* script = "";
    args.GetStringArg(1, page);
    args.GetStringArg(2, script);
    if (VERURE* game = Game())
        game->levelStartCinematic = false;
    result.SetBool(PlayCinematic(page, script));
}

void ZIDER::CmdStopCinematic(SRESULT& result, const CMDARGS&)
{
    if (PicturePagePlayer().IsPlaying())
        PicturePagePlayer().Stop();
    result.SetBool(true);
}

// Script: asks the player to skip the cinematic at its next page.
void ZIDER::CmdSkipCinematic(SRESULT& result, const CMDARGS&)
{
    PicturePagePlayer().RequestSkip();
    result.SetBool(true);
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

// Gives the kernel the game's own interface, kernel, commands and game when it builds its plug-ins.
void InstallGameInterface()
{
    PLUGINFACTORYTABLE.GUI = []() -> IGUI* { return new ZIDER(); };
    PLUGINFACTORYTABLE.KERNEL = []() -> KERNEL* { return new KERNELXA(); };
    PLUGINFACTORYTABLE.KERNELCOMMANDS = []() -> KERNELCOMMANDS* { return new KERNELCOMMANDSXA(); };
    PLUGINFACTORYTABLE.GAME = []() -> IGAME* { return new VERURE(); };
}

} // namespace vossik
