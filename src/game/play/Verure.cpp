// The game object (VERURE): its states from loading through play to the level's end, the level
// load and precache, pause, replay and the game's script commands.
#include "game/play/Verure.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "ai/NavMesh.h"
#include "ai/Squad.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CollisionMeshResource.h"
#include "collision/QuadTreeActor.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/text/WideFormat.h"
#include "game/common/GameConfig.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Shooter.h"
#include "game/common/GameProfiles.h"
#include "game/front/KernelCommandsXA.h"
#include "game/templates/LevelConfig.h"
#include "game/front/Zider.h"
#include "game/look/Zuzarovazu.h"
#include "game/characters/Fighter.h"
#include "game/level/Level.h"
#include "game/level/StartPos.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "game/destructibles/DestructibleMaster.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/input/Input.h"
#include "render/meshes/MeshManager.h"
#include "render/device/RenderView.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vossik {

// The levels survival plays, in order.
const int32_t VERURE::kSurvivorLevelIds[kSurvivorStages] = {3, 7, 8, 10, 11};
// Counters of the generated fighter and camera names; they run on across levels.
int32_t VERURE::s_fighterCounter = 0;
int32_t VERURE::s_cameraCounter = 0;

namespace {

// The message shown when a level's map could not be read, as the content names it.
constexpr const char* kLevelUnreadableMessage = "level/unreadable";

// The engine's interface, scene, session and input as the game's types; each may be null.
ZIDER* Gui() { return ZIDER::Instance(); }
SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }
NETMAN* NetMan() { return dynamic_cast<NETMAN*>(g_NetMan); }
INPUT* Input() { return dynamic_cast<INPUT*>(g_Input); }

// No session, or one that plays on this machine only.
bool IsLocalSession()
{
    NETMAN* net = NetMan();
    return !net || !net->IsConnected() || net->sessionType == INETMAN::LOCAL;
}

// Every pad's rumble off, as on pause and at the level's end.
void StopVibration()
{
    if (INPUT* input = Input())
        for (int pad = 0; pad < INPUT::kPads; ++pad)
            input->SetVibration(pad, 0, 0);
}

// Where the loading bar stands as each step of a level load begins, by LOADINGSTEP. The set's
// loads take the widest span, as the bar follows them load by load; the frames before them (the
// screen's first frames, the drops) and the map's read and the level's set-up, single frames that
// can each take as long as many loads, move it by steps of their own, so it never stands empty
// while the load works.
constexpr float kLoadingBarAt[] = {
    0.0f,  // LOADING_IDLE
    0.0f,  // LOADING_SCREEN_FRAMES
    0.06f, // LOADING_ASK_LISTS
    0.08f, // LOADING_FIRST_LOADS
    0.12f, // LOADING_DROP_UNUSED
    0.22f, // LOADING_CINEMATIC_PRECACHE
    0.24f, // LOADING_CINEMATIC_START
    0.26f, // LOADING_CINEMATIC_PLAYS
    0.26f, // LOADING_DROP_AGAIN
    0.30f, // LOADING_LOAD_SET
    0.32f, // LOADING_WAIT_SET
    0.80f, // LOADING_READ_MAP
    0.90f, // LOADING_SETTLE
    0.94f, // LOADING_REPORT_LOADED
    0.97f, // LOADING_SET_UP_LEVEL
    1.0f,  // LOADING_DONE
};
static_assert(sizeof kLoadingBarAt / sizeof kLoadingBarAt[0] == LOADING_DONE + 1, "a bar share for every step");

// The control of that name in the HUD's (the main layer's) group, searched through its children.
GUICONTROL* FindHudControl(const char* name)
{
    ZIDER* gui = Gui();
    if (auto* named = dynamic_cast<GUICONTROL*>(gui ? gui->FindObjectInMyContext(name) : nullptr))
        return named;
    GUILAYER* main = gui ? gui->MainLayer() : nullptr;
    if (!main || !main->group || main->group->Closed())
        return nullptr;
    if (main->group->GetName() && std::strcmp(main->group->GetName(), name) == 0)
        return main->group;
    return main->group->FindControlRecursive(name);
}

// An interface control by handle, or null once it has closed.
GUICONTROL* ControlById(const SAFEID& id)
{
    GUI* gui = GUI::Instance();
    return gui ? dynamic_cast<GUICONTROL*>(gui->GetControlById(id)) : nullptr;
}

// An integer script argument, or fallback when the script gave none.
int32_t IntArg(const CMDARGS& args, uint32_t n, int32_t fallback)
{
    int32_t v = fallback;
    args.GetIntArg(n, v);
    return v;
}

} // namespace

// ---- construction ----

VERURE::VERURE()
{
    // Scripts reach the object as "game" through its root-namespace handle.
    if (IsRootNamespaceObjectRegistered("game"))
        InitRootNamespaceObject(this, "game");
    else
        SetName("game");
    // A game made during a session is a network game for its whole life.
    networkGame = !IsLocalSession();
    Reset();
    ZIDER* gui = Gui();
    if (gui) {
        for (float& total : gui->totalScores)
            total = 0.0f;
        for (int32_t slot = 0; slot < ZIDER::kDialogs; ++slot)
            gui->CloseDialogSlot(slot);
        loneHero = gui->loneHero;
        survivor = gui->survivor;
    }
    if (RESOURCES* resources = RESOURCES::Instance())
        savedSfxVolume = resources->GetSoundMasterVolume();
    // Survival runs its stages as one game: stats, sprees and the clock start here, once, and Reset
    // keeps them between stages.
    if (survivor) {
        GAMECONFIGMASTER* config = GetGameConfig();
        for (PLAYERSLOT& slot : slots) {
            for (float& s : slot.stats)
                s = 0.0f;
            slot.spreeTimer = 0.0f;
            slot.spreeMultiplier = 1;
            slot.survivorBonus = config ? config->GetSurvivorBonus() : 0.0f;
        }
        survivorStage = 0;
        runStartTime = Clock();
    }
    replay = false;
}

VERURE::~VERURE()
{
    TearDownLevel();
    if (NETMAN* net = NetMan(); net && net->IsConnected())
        net->EndSession();
    if (ZIDER* gui = Gui())
        for (int32_t slot = 0; slot < ZIDER::kDialogs; ++slot)
            gui->CloseDialogSlot(slot);
    if (PicturePagePlayer().IsPlaying())
        PicturePagePlayer().Stop();
    // The collision worker is off while no level plays.
    if (CPRIMITIVE3MANAGER* collision = CPRIMITIVE3MANAGER::Instance())
        collision->threaded = false;
}

VERURE* VERURE::Instance() { return dynamic_cast<VERURE*>(g_AIGame); }

// ---- engine readings ----

bool VERURE::ResourcesLoaded() const
{
    BGLOADERS* loaders = BGLOADERS::Current();
    return !loaders || loaders->AllLoaded();
}

void VERURE::StepResources()
{
    if (g_Resources)
        g_Resources->Update();
}

bool VERURE::CinematicPlaying() const { return PicturePagePlayer().IsPlaying(); }

// The game's clock in seconds; it stops while the game is paused.
double VERURE::Clock() const { return double(KernelClock().gameTime); }

// ---- states ----

void VERURE::SetState(GAMESTATE state)
{
    VSK_ASSERT(state == GS_STARTLOADING || state == GS_LOADING || state == GS_PLAYING || state == GS_CHANGELEVEL ||
                   state == GS_GAMEOVER || state == GS_SCORESCREEN || state == GS_SESSIONLOST,
               "a level flow state that is none");
    levelFlowState = state;
    loading = state == GS_STARTLOADING || state == GS_LOADING;
    // Play is on only from the first play step of GS_PLAYING.
    playing = false;
}

bool VERURE::IsPlaying() const
{
    return playing && !CinematicPlaying();
}

bool VERURE::LevelInPlay() const { return levelFlowState == GS_PLAYING && !CinematicPlaying(); }

bool VERURE::CanPause() const
{
    // No pause while loading or at the level's end, nor while a script blocks it, nor ever in a
    // session (the others play on).
    switch (levelFlowState) {
    case GS_STARTLOADING:
    case GS_LOADING:
    case GS_GAMEOVER:
    case GS_SCORESCREEN:
        return false;
    case GS_PLAYING:
        if (ZIDER* gui = Gui(); gui && gui->pauseBlockCount > 0)
            return false;
        break;
    default:
        break;
    }
    return !networkGame;
}

// Script and pause key: pauses a game that may pause, and shows the pause menu.
void VERURE::Pause()
{
    if (CanPause() && !paused) {
        paused = true;
        OnPause();
    }
}

void VERURE::OnPause()
{
    if (ZIDER* gui = Gui())
        gui->ShowPauseMenu();
    StopVibration();
}

// Closes the pause menu when play resumes.
void VERURE::OnContinue()
{
    if (ZIDER* gui = Gui()) {
        if (gui->pauseLayer)
            gui->pauseLayer->DisplayGroup("");
        gui->pauseMenuShown = false;
    }
    // A moment before the pause key and dialog confirmations count again, so the press that resumed
    // does not act twice.
    pauseCooldown = 0.5f;
}

void VERURE::Update()
{
    VSK_ASSERT(OnMainThread(), "the level flow stepped off the frame's thread");
    switch (levelFlowState) {
    case GS_STARTLOADING:
        StartLoading();
        break;
    case GS_LOADING:
        UpdateLoading();
        break;
    case GS_PLAYING:
    case GS_GAMEOVER:
        PlayStep();
        break;
    // A level change tears down the level and starts loading the new one at the next update.
    case GS_CHANGELEVEL: {
        TearDownLevel();
        Reset();
        const std::string name = levelName;
        if (ZIDER* gui = Gui()) {
            gui->SelectLevelByName(name.c_str());
            // The stored name is a map's; a configuration named otherwise is found by its map, so
            // the level asked for is the one that loads.
            LEVELCONFIGMASTER* current = gui->currentLevel;
            const char* map = current ? current->GetLevelMap().CStr() : nullptr;
            if (!map || name != map)
                if (LEVELCONFIGMANAGER* levels = LevelConfigManager())
                    if (LEVELCONFIGMASTER* byMap = levels->FindLevelByMap(name.c_str()))
                        gui->currentLevel = byMap;
        }
        levelName = name;
        break;
    }
    default:
        break;
    }
}

void VERURE::Reset()
{
    SetState(GS_STARTLOADING);
    loadingStep = LOADING_IDLE;
    stepCounters[0] = stepCounters[1] = 0;
    playSteps = 0;
    pauseCooldown = 0.0f;
    playerCount = 0;
    checkpointIndex = 0;
    restarting = false;
    currentRoom = nullptr;
    // ---- rooms ----
    lastRoom = nullptr;
    movingPlayers = false;
    boss = SAFEID();
    // ---- end of rooms ----
    openTrap = SAFEID();
    interactionName[0] = 0;
    capturingPlayer = -1;
    playersVehicle = SAFEID();
    vehicleAchievementOpen = true;
    levelTime = 0.0f;
    irTimer = 0.0f;
    // The renderer's main camera and light-map colours back to their neutral state.
    if (IRENDERVIEW* renderer = RenderView()) {
        if (CAMERA* camera = renderer->MainCamera()) {
            camera->SetPos(VECTOR3(0.0f, 0.0f, -35.0f));
            camera->SetAng(QUATERNION());
            camera->SetFov(kDefaultFov);
        }
        if (g_CmdMgr)
            g_CmdMgr->DropInterpolations(renderer->id);
        for (int32_t i = 0; i < 8; ++i)
            renderer->SetLightmapGroupColor(i, VECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
    }
    GAMECONFIGMASTER* config = GetGameConfig();
    for (int32_t i = 0; i < kPlayers; ++i) {
        for (float& s : checkpointStats[i])
            s = 0.0f;
        PLAYERSLOT& slot = slots[i];
        playerSlots[i] = SAFEID();
        slot.team = -1;
        slot.profile = -1;
        slot.aiPlayer = false;
        slot.controller = -1;
        // Survival keeps the stats across its stages.
        if (!survivor)
            for (float& s : slot.stats)
                s = 0.0f;
        slot.spreeTimer = 0.0f;
        slot.spreeMultiplier = 1;
        slot.revivesUnclaimed = 0;
        slot.survivorBonus = config ? config->GetSurvivorBonus() : 0.0f;
        hudGroups[i] = hudScores[i] = hudNames[i] = hudLifeBars[i] = SAFEID();
    }
    playerSquad = std::make_unique<PLAYERSQUAD>();
    if (NETMAN* net = NetMan())
        net->ResetNetActors();
    precacheSet.clear();
    FillRandomButtons();
}

// The first frame of a load: the level to play is chosen, the scene emptied and the flow moves
// to the step-by-step load in UpdateLoading.
void VERURE::StartLoading()
{
    // The collision worker stays off during the load; FinishLoading turns it on.
    if (CPRIMITIVE3MANAGER* collision = CPRIMITIVE3MANAGER::Instance())
        collision->threaded = false;
    ZIDER* gui = Gui();
    if (gui)
        for (int32_t slot = 0; slot < ZIDER::kDialogs; ++slot)
            gui->CloseDialogSlot(slot);
    // Survival picks its stage's level; otherwise the interface's choice, else the selected level.
    if (gui && survivor)
        gui->SelectLevelById(kSurvivorLevelIds[survivorStage < 0 || survivorStage >= kSurvivorStages ? 0 : survivorStage]);
    LEVELCONFIGMASTER* config = gui ? gui->currentLevel : nullptr;
    if (!config)
        if (LEVELCONFIGMANAGER* levels = LevelConfigManager())
            config = levels->GetSelectedLevel();
    if (!config) {
        ERRORLOG::LogError("%s> No default level to play!", "VERURE::StartLoading");
        // The kernel deletes this object; asking it from inside Update would pull the object
        // from under its own frame, so the quit runs once Update has returned.
        if (g_Kernel)
            g_Kernel->RequestQuitGame(nullptr);
        return;
    }
    levelConfig = config;
    levelName = config->GetLevelMap().CStr() ? config->GetLevelMap().CStr() : "";
    levelId = config->GetLevelId();
    SetState(GS_LOADING);
    loadingStep = LOADING_SCREEN_FRAMES;
    stepCounters[0] = stepCounters[1] = 0;
    // The loading screen from the first frame on, its bar empty until the level's set loads: a
    // black screen held for the frames before looked like a hang. Its pictures are the main menu's
    // and every level's set keeps them.
    if (gui) {
        GAMECONFIGMASTER* gameConfig = GetGameConfig();
        gui->SetLoadingProgress(0.0f);
        if (gameConfig && !gameConfig->GetLoadingGroup().Empty())
            gui->ShowLoadingScreen();
        else
            gui->SetScreen("black");
    }
    if (SCENE* scene = Scene())
        scene->DeleteAllActors();
    // A level end may have silenced the effects.
    if (RESOURCES* resources = RESOURCES::Instance())
        resources->SetSoundMasterVolume(savedSfxVolume);
    loadedReported = false;
    // Peers that are not there are counted as loaded, so nobody waits for them.
    if (NETMAN* net = NetMan())
        net->SetAbsentPeersLoaded();
}

// Adds a level's or a named precache list to the set; a map's name is turned into its list's name.
void VERURE::AddPrecacheList(const char* name)
{
    // The set's reader passes over a missing list in silence; a level's loading names it.
    std::string path = std::string("data/precache/") + name;
    if (const size_t map = path.find(".qxm"); map != std::string::npos)
        path.replace(map, 4, ".txt");
    if (path.find(".txt") == std::string::npos)
        path += ".txt";
    if (!DataFileExists(path.c_str())) {
        ERRORLOG::LogError(" Could not find precache list '%s'", name);
        return;
    }
    PRECACHE::AddFileToSet(name, precacheSet);
}

// One step of the level load a frame; the steps are LOADINGSTEP's, each named for what it does.
void VERURE::UpdateLoading()
{
    ZIDER* gui = Gui();
    const bool commonToo = networkGame || replay || survivor;
    switch (loadingStep) {
    case LOADING_SCREEN_FRAMES:
        if (stepCounters[1] < 3)
            ++stepCounters[1];
        else
            loadingStep = LOADING_ASK_LISTS;
        break;
    case LOADING_ASK_LISTS:
        AddPrecacheList(levelName.c_str());
        if (commonToo)
            AddPrecacheList("common.txt");
        AddPrecacheList("hud.txt");
        loadingStep = LOADING_FIRST_LOADS;
        break;
    case LOADING_FIRST_LOADS:
        if (ResourcesLoaded())
            loadingStep = LOADING_DROP_UNUSED;
        break;
    case LOADING_DROP_UNUSED:
        if (g_Resources)
            PRECACHE::RemoveAllButPrecacheSet(precacheSet);
        if (MESHMANAGER* meshes = MESHMANAGER::Find())
            meshes->RemoveCodeBuiltMeshes();
        if (++stepCounters[0] < 4)
            break;
        if (commonToo) {
            if (gui)
                gui->ShowLoadingScreen();
            loadingStep = LOADING_LOAD_SET;
        } else {
            loadingStep = LOADING_CINEMATIC_PRECACHE;
        }
        break;
    case LOADING_CINEMATIC_PRECACHE:
        if (levelConfig)
            if (PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance())
                if (PICTUREPAGEMASTER* page = pages->FindPage(levelConfig->GetCinematic().CStr()))
                    page->Precache();
        loadingStep = LOADING_CINEMATIC_START;
        break;
    case LOADING_CINEMATIC_START:
        if (!ResourcesLoaded()) {
            StepResources();
            break;
        }
        loadingStep = gui && gui->PlayLevelCinematic(levelName.c_str()) ? LOADING_CINEMATIC_PLAYS : LOADING_DROP_AGAIN;
        break;
    case LOADING_CINEMATIC_PLAYS:
        if (CinematicPlaying())
            break;
        if (gui)
            gui->ShowLoadingScreen();
        AddPrecacheList("common.txt");
        stepCounters[0] = 0;
        loadingStep = LOADING_DROP_AGAIN;
        break;
    case LOADING_DROP_AGAIN:
        if (g_Resources)
            PRECACHE::RemoveAllButPrecacheSet(precacheSet);
        if (++stepCounters[0] > 3)
            loadingStep = LOADING_LOAD_SET;
        break;
    case LOADING_LOAD_SET:
        if (g_Resources)
            PRECACHE::LoadPrecacheSet(precacheSet);
        if (gui)
            gui->StartLevelLoadProgress(kLoadingBarAt[LOADING_WAIT_SET], kLoadingBarAt[LOADING_READ_MAP]);
        loadingStep = LOADING_WAIT_SET;
        break;
    case LOADING_WAIT_SET:
        if (gui)
            gui->UpdateMainMenuLoad();
        if (ResourcesLoaded()) {
            if (gui)
                gui->EndLevelLoadProgress();
            loadingStep = LOADING_READ_MAP;
        } else {
            StepResources();
        }
        break;
    case LOADING_READ_MAP:
        if (!LoadLevelMap()) {
            // What part of a broken map was read is not played: rooms without their hordes would
            // be cleared at once and the level won. Back to the main menu once Update returns.
            ERRORLOG::LogError("%s> the level %s could not be read; it is not played", "VERURE::UpdateLoading",
                               levelName.c_str());
            if (SCENE* scene = Scene())
                scene->DeleteAllActors();
            // The player is told before the title comes back; any device answers.
            if (gui)
                if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()))
                    messages->DisplayMessage(kLevelUnreadableMessage, CURSORMASTER::kDeviceMask);
            loadingStep = LOADING_IDLE;
            if (g_Kernel)
                g_Kernel->RequestQuitGame(nullptr);
            break;
        }
        loadingStep = LOADING_SETTLE;
        break;
    case LOADING_SETTLE:
        loadingStep = LOADING_REPORT_LOADED;
        break;
    case LOADING_REPORT_LOADED:
        if (NETMAN* net = NetMan(); net && net->sessionType != INETMAN::LOCAL) {
            if (!loadedReported)
                net->ReportFinishedLoading();
            loadedReported = true;
            break;
        }
        loadingStep = LOADING_SET_UP_LEVEL;
        break;
    case LOADING_SET_UP_LEVEL:
        replay = false;
        if (!survivor)
            runStartTime = Clock();
        CreateNavMeshIfMissing();
        restarting = false;
        CreatePlayerFightersForSession();
        RegisterDestructiblesInRooms();
        if (SCENE* scene = Scene(); scene && !scene->FindActor("world/trap_cam"))
            CreateTrapCamera();
        SetStartCameraArea();
        // The first fight's emitters then take record runs cut now, not in its frames.
        if (PARTICLEEMITTERMANAGER* particles = PARTICLEEMITTERMANAGER::Find())
            particles->SetAsideRecords(PARTICLEEMITTERMANAGER::kCopiesSetAside);
        FinishLoading();
        if (SCENE* scene = Scene())
            if (auto* camera = dynamic_cast<SHOOTERCAMERA*>(scene->GetActor(gameCamera))) {
                // This frame is drawn before the cameras step: from the origin where
                // FinishLoading put the main camera, it showed a wall face-on.
                camera->SnapRenderCamera();
                camera->unsmoothedFrames = 2;
            }
        loadingStep = LOADING_DONE;
        UpdateControllersMask();
        break;
    default:
        // Idle (a broken map sent the game back) or done: nothing more loads.
        VSK_ASSERT(loadingStep == LOADING_IDLE || loadingStep == LOADING_DONE, "a loading step that is none");
        break;
    }
    // While the set loads, the interface's update moves the bar load by load.
    if (gui && loadingStep != LOADING_IDLE && loadingStep != LOADING_WAIT_SET)
        gui->SetLoadingProgress(LoadingBarShare());
}

float VERURE::LoadingBarShare() const
{
    if (loadingStep < LOADING_IDLE || loadingStep > LOADING_DONE)
        return 0.0f;
    const float at = kLoadingBarAt[loadingStep];
    const float next = loadingStep < LOADING_DONE ? kLoadingBarAt[loadingStep + 1] : at;
    // The steps that count their frames move the bar frame by frame over their span.
    float part = 0.0f;
    if (loadingStep == LOADING_SCREEN_FRAMES)
        part = float(stepCounters[1]) / 3.0f;
    else if (loadingStep == LOADING_DROP_UNUSED || loadingStep == LOADING_DROP_AGAIN)
        part = float(stepCounters[0]) / 4.0f;
    return at + (next - at) * std::clamp(part, 0.0f, 1.0f);
}

// Which devices may work the in-game menu: in a network game only this machine's main pad, else
// the controllers of the human players. No device at all is reported and every device allowed, so
// the menu can never lock everyone out. The PC hints show only while someone holds the keyboard.
void VERURE::UpdateControllersMask()
{
    ZIDER* gui = Gui();
    GUICONTROL* inGame = FindHudControl("playersInGame");
    if (inGame && gui) {
        uint32_t mask = 0;
        if (networkGame) {
            if (gui->GetMainGamepad() >= 0)
                mask = 1u << gui->GetMainGamepad();
        } else {
            for (int32_t i = 0; i < kPlayers; ++i) {
                ACTOR* shooter = GetPlayerShooter(i);
                if (!shooter || (shooter->actorFlags & kActorFlagAIControlled))
                    continue;
                const int32_t c = gui->GetPlayerController(i);
                if (c < 0)
                    continue;
                mask |= 1u << c;
                // The keyboard and mouse own the cursor's keyboard bit too.
                if (c == INPUT::kKeyboardMouse)
                    mask |= 1u << CURSORMASTER::kKeyboardDevice;
            }
        }
        if (!mask) {
            ERRORLOG::LogError("%s> Unexpected error, no player controlers on the game", "VERURE::UpdateLoading");
            mask = (1u << INPUT::kControllers) - 1;
        }
        controllersMask = mask;
        if (auto* cursor = dynamic_cast<CURSORMASTER*>(inGame->FindObjectInMyContext("cursor")))
            cursor->SetInputDevices(int32_t(mask));
    }
    const float opacity = gui && gui->keyboardOwner >= 0 ? 1.0f : 0.0f;
    if (GUICONTROL* pc = FindHudControl("hud_pc"))
        pc->SetRelOpacity(opacity);
    if (inGame)
        inGame->SetRelOpacity(opacity);
}

// The level is set up: the collision worker starts, the HUD shows and play begins.
void VERURE::FinishLoading()
{
    if (CPRIMITIVE3MANAGER* collision = CPRIMITIVE3MANAGER::Instance())
        collision->threaded = true;
    GAMECONFIGMASTER* config = GetGameConfig();
    if (config)
        SetControlMode(config->GetControlMode());
    ZIDER* gui = Gui();
    if (gui)
        gui->SetMultiplayerScreenLayout(ZIDER::LAYOUT_SHARED);
    ResetPowerUpInstances();
    if (IRENDERVIEW* renderer = RenderView())
        if (CAMERA* camera = renderer->MainCamera()) {
            camera->SetPos(VECTOR3());
            camera->SetAng(QUATERNION());
        }
    if (gui)
        gui->ShowHud(true);
    // Every player's fighter back in its start pose, on every peer (nothing is sent); free slots
    // may share the first one's.
    for (int32_t i = 0; i < kPlayers; ++i)
        if (auto* fighter = dynamic_cast<FIGHTER*>(GetPlayerShooter(i)))
            if (i == 0 || playerSlots[i] != playerSlots[0]) {
                fighter->SetFighterActionState(FS_IDLE, true);
                // The level's first frame is drawn before the fighters step: their health rings
                // (none for the AI's) as their step would leave them.
                fighter->UpdateHealthRing(0.0f);
            }
    SetUpPlayerHud();
    // The HUD's scores start from what the players carry over (a checkpoint restart keeps them).
    for (int32_t i = 0; i < kPlayers; ++i) {
        auto* label = dynamic_cast<GUILABEL*>(ControlById(hudScores[i]));
        if (!label)
            continue;
        char narrow[32];
        std::snprintf(narrow, sizeof narrow, "%d", int32_t(slots[i].stats[STATS_SCORE] + slots[i].stats[STATS_DAMAGES]));
        char16_t wide[32] = {};
        for (size_t c = 0; narrow[c] && c + 1 < 32; ++c)
            wide[c] = char16_t(narrow[c]);
        label->SetText(wide);
    }
    if (gui)
        if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()))
            messages->RemoveMessage("autokick/warning");
    // Idle time counted while loading does not count toward the auto-kick.
    if (NETMAN* net = NetMan())
        net->ResetAutoKick();
    SetState(GS_PLAYING);
}

// One play frame: the navigation mesh, the level's clock, the pause key, the players' squad and
// the sprees.
void VERURE::PlayStep()
{
    // The navigation mesh takes the obstacle changes of the last frame first.
    if (NAVMESH* nav = NAVMESH::Current())
        nav->Update();
    const float step = KernelClock().gameStep;
    const float realStep = KernelClock().realStep;
    ++playSteps;
    playing = levelFlowState == GS_PLAYING;
    levelTime += step;
    // The infrared light shows while its timer runs.
    if (irTimer > 0.0f) {
        ACTOR* light = Scene() ? Scene()->FindActor("vfx/irlight") : nullptr;
        if (light)
            light->SetOpacity(1.0f);
        irTimer -= step;
        if (irTimer <= 0.0f && light)
            light->SetOpacity(0.0f);
    }
    // Any playing slot's pause key opens the pause menu (in a session the game itself goes on).
    if (pauseCooldown <= 0.001f && (networkGame || levelFlowState != GS_GAMEOVER)) {
        INPUT* input = Input();
        for (int32_t i = 0; i < playerCount && input; ++i) {
            if (!GetPlayerShooter(i) || slots[i].controller < 0 || !input->IsCommandJustPressed(i, kPauseCommand))
                continue;
            if (ZIDER* gui = Gui())
                gui->ShowPauseMenu();
            if (CanPause() && !paused) {
                paused = true;
                OnPause();
            }
            pauseCooldown = 0.5f;
            return;
        }
    }
    // The cool-down runs in real time, so a paused game still counts it down; it is held to 0.1 s
    // once play goes on.
    pauseCooldown -= realStep;
    if (pauseCooldown < 0.0f)
        pauseCooldown = 0.0f;
    if (pauseCooldown > 0.1f)
        pauseCooldown = 0.1f;
    // Nothing of the play's own runs during the level's opening wait.
    LEVEL* level = LEVEL::Current();
    if (!level || levelTime < level->GetWaitTimeOnStartGame())
        return;
    NETMAN* net = NetMan();
    // The players' AI squad is the host's to step.
    if (!networkGame || (net && (net->state == NS_CREATING || (net->IsConnected() && net->IsHost()))))
        if (playerSquad)
            playerSquad->Step(step);
    // A spree ends when its timer runs out.
    for (PLAYERSLOT& slot : slots) {
        slot.spreeTimer -= step;
        if (slot.spreeTimer < 0.0f)
            slot.spreeMultiplier = 1;
    }
}

// Everything the level left behind goes, in an order that leaves no dangling handle: the net
// actors, a pause in force, combat links, the quadtree, the actors, the delayed scripts, the squad
// and the music; the split-screen frame is put back for the next level.
void VERURE::TearDownLevel()
{
    if (NETMAN* net = NetMan())
        net->ResetNetActors();
    ZIDER* gui = Gui();
    if (gui && gui->pauseMenuShown) {
        if (networkGame) {
            OnContinue();
        } else if (paused) {
            paused = false;
            OnContinue();
        }
    }
    SCENE* scene = Scene();
    // Combat links go first, so no character holds a pointer into actors about to be deleted.
    if (scene)
        for (ACTOR* a = scene->Actors().First(); a; a = scene->Actors().Next(a))
            if (auto* shooter = dynamic_cast<SHOOTER*>(a); shooter && a->IsActive())
                shooter->SetCombatTarget(nullptr);
    quadTree.Free();
    if (scene)
        scene->DeleteAllActors();
    // The level's delayed scripts go with it.
    if (g_CmdMgr)
        for (int list = 0; list < 4; ++list)
            g_CmdMgr->CleanDelayedScripts(list, SAFEID(), false);
    playerSquad.reset();
    if (ISOUNDMANAGER* sound = g_Resources ? g_Resources->GetSoundManager() : nullptr)
        sound->StopMusic(0.5f);
    if (gui && gui->GetMultiplayerScreenLayout() == ZIDER::LAYOUT_SPLIT) {
        if (g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName("renderer/split", gui->id);
        gui->AddToHud("GGRP:hud/split/horizontal", "splitscreen", -20);
    }
    StopVibration();
    if (auto* pause = dynamic_cast<GUICONTROL*>(gui ? gui->FindObjectInMyContext("pause") : nullptr))
        pause->SetVisible(false);
    if (gui)
        if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()))
            messages->RemoveInGameMessages();
}

bool VERURE::Load(const char* mapName)
{
    // The navigation and tactical files are named after the map.
    currentMap = mapName ? mapName : "";
    return mapName && g_Scene && g_Scene->Load(mapName);
}

// ---- level changes ----

bool VERURE::ActsAsHost() const
{
    NETMAN* net = NetMan();
    return !net || !net->IsConnected() || net->IsHost();
}

// Tells every client of a session what the host has decided; a message of one kind, with the
// level's id when one is given.
void VERURE::SendToClients(GAMEMSGTYPE kind, const int32_t* levelIdPayload)
{
    NETMAN* net = NetMan();
    if (!net || !net->IsConnected() || !net->IsHost())
        return;
    NETMSG message(kind);
    if (levelIdPayload)
        message.WriteInt32(*levelIdPayload);
    net->SendMsgtoClients(message);
}

void VERURE::LoadStartPos(const char* name)
{
    levelName = name ? name : "";
    SetState(GS_CHANGELEVEL);
}

bool VERURE::LoadLevelById(int32_t id)
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* config = nullptr;
    if (levels)
        config = id < 0 ? levels->SelectNextLevel(true) : levels->SelectLevelById(id);
    if (!config) {
        ERRORLOG::LogError(
            "Couldn't load level with id %d. Handling for loading level DLC in the middle of a game needs to be implemented",
            id);
        return false;
    }
    levelName = config->GetLevelMap().CStr() ? config->GetLevelMap().CStr() : "";
    SetState(GS_CHANGELEVEL);
    const int32_t payload = config->GetLevelId();
    SendToClients(GMT_LOAD_NEXT_LEVEL, &payload);
    return true;
}

// Plays the current level again, on every peer.
void VERURE::RequestReplay()
{
    replay = true;
    SetState(GS_CHANGELEVEL);
    SendToClients(GMT_REPLAY_LEVEL, nullptr);
}

// ---- script commands ----

void VERURE::CmdLoad(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    if (args.GetStringArg(1, name) && name)
        Load(name);
    result.SetBool(true);
}

void VERURE::CmdIsLoading(SRESULT& result, const CMDARGS&) { result.SetBool(IsLoading()); }
void VERURE::CmdIsPlaying(SRESULT& result, const CMDARGS&) { result.SetBool(IsPlaying()); }

void VERURE::CmdPauseGame(SRESULT& result, const CMDARGS&)
{
    if (CanPause() && !paused) {
        paused = true;
        OnPause();
    }
    result.SetBool(true);
}

void VERURE::CmdContinueGame(SRESULT& result, const CMDARGS&)
{
    if (paused) {
        paused = false;
        OnContinue();
    }
    result.SetBool(true);
}

void VERURE::CmdLoadStartPos(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    LoadStartPos(name);
    result.SetBool(true);
}

// Level changes are the host's: a client's script asks in vain.
void VERURE::CmdLoadNextLevel(SRESULT& result, const CMDARGS&)
{
    if (!ActsAsHost()) {
        result.SetBool(false);
        return;
    }
    LoadLevelById(-1);
    result.SetBool(true);
}

void VERURE::CmdReplayLevel(SRESULT& result, const CMDARGS&)
{
    if (!ActsAsHost()) {
        result.SetBool(false);
        return;
    }
    RequestReplay();
    result.SetBool(true);
}

void VERURE::CmdGetPlayerCount(SRESULT& result, const CMDARGS&) { result.SetInt(playerCount); }

void VERURE::CmdGetPlayerName(SRESULT& result, const CMDARGS& args)
{
    result.SetUnicodeString(GetPlayerNameText(IntArg(args, 1, -1)).c_str());
}

void VERURE::CmdKillAllPlayers(SRESULT& result, const CMDARGS&)
{
    KillAllPlayers();
    result.SetBool(true);
}

void VERURE::CmdRebuildQuadTree(SRESULT& result, const CMDARGS&) { result.SetBool(RebuildQuadTree()); }

#define VSK_GAME_CMD(Method, Name, Min, Max)                                                                           \
    ::vossik::CMDINFO { Name, 0, (Min), (Max), &::vossik::CmdThunk<VERURE, &VERURE::Method> }

// Method, the name scripts call, the least and most arguments.
CMDINFO VERURE::s_commands[] = {
    VSK_GAME_CMD(CmdLoad, "Load", 1, 1),
    VSK_GAME_CMD(CmdIsLoading, "IsLoading", 0, 0),
    VSK_GAME_CMD(CmdIsPlaying, "IsPlaying", 0, 0),
    VSK_GAME_CMD(CmdPauseGame, "PauseGame", 0, 0),
    VSK_GAME_CMD(CmdContinueGame, "ContinueGame", 0, 0),
    VSK_GAME_CMD(CmdDeleteActorsType, "DeleteActorsType", 1, 1),
    VSK_GAME_CMD(CmdCameraPanTo, "CameraPanTo", 2, 2),
    VSK_GAME_CMD(CmdCameraPanBack, "CameraPanBack", 1, 1),
    VSK_GAME_CMD(CmdCameraAttachTo, "CameraAttachTo", 1, 1),
    VSK_GAME_CMD(CmdCameraDetach, "CameraDetach", 1, 1),
    VSK_GAME_CMD(CmdGetCameraAng, "GetCameraAng", 0, 0),
    VSK_GAME_CMD(CmdSetCameraTo, "SetCameraTo", 1, 1),
    VSK_GAME_CMD(CmdFixTrapCamera, "FixTrapCamera", 3, 3),
    VSK_GAME_CMD(CmdGetLoadingProgress, "GetLoadingProgress", 0, 0),
    VSK_GAME_CMD(CmdGameOver, "GameOver", 0, 0),
    VSK_GAME_CMD(CmdIdolCollected, "IdolCollected", 0, 0),
    VSK_GAME_CMD(CmdGiveSpeedDemonAchievement, "GiveSpeedDemonAchievement", 0, 0),
    VSK_GAME_CMD(CmdGiveRockstarAchievement, "GiveRockstarAchievement", 0, 0),
    VSK_GAME_CMD(CmdLoadStartPos, "LoadStartPos", 2, 2),
    VSK_GAME_CMD(CmdStartFromLastRoom, "StartFromLastRoom", 0, 0),
    VSK_GAME_CMD(CmdJumpToNextRoom, "JumpToNextRoom", 0, 0),
    VSK_GAME_CMD(CmdClearLeftoverElements, "ClearLeftoverElements", 0, 0),
    VSK_GAME_CMD(CmdReviveAllPlayers, "ReviveAllPlayers", 0, 0),
    VSK_GAME_CMD(CmdRemoveByPrefix, "RemoveByPrefix", 1, 1),
    VSK_GAME_CMD(CmdDeactivateByPrefix, "DeactivateByPrefix", 1, 1),
    VSK_GAME_CMD(CmdGetPlayerName, "GetPlayerName", 1, 1),
    VSK_GAME_CMD(CmdGetPlayerCount, "GetPlayerCount", 0, 0),
    VSK_GAME_CMD(CmdAddStats, "AddStats", 3, 3),
    VSK_GAME_CMD(CmdAddTrapScore, "AddTrapScore", 1, 1),
    VSK_GAME_CMD(CmdGetSurvivorBonus, "GetSurvivorBonus", 1, 1),
    VSK_GAME_CMD(CmdStartBulletFx, "StartBulletFx", 6, 6),
    VSK_GAME_CMD(CmdStartIrEffect, "StartIrEffect", 1, 1),
    VSK_GAME_CMD(CmdSetBlurTarget, "SetBlurTarget", 1, 1),
    VSK_GAME_CMD(CmdPlayMusic, "PlayMusic", 1, 1),
    VSK_GAME_CMD(CmdSpawnInHorde, "SpawnInHorde", 3, 3),
    VSK_GAME_CMD(CmdGetNextButton, "GetNextButton", 1, 1),
    VSK_GAME_CMD(CmdActiveFolderActors, "ActiveFolderActors", 1, 1),
    VSK_GAME_CMD(CmdDeactiveFolderActors, "DeactiveFolderActors", 1, 1),
    VSK_GAME_CMD(CmdFadeFolderActors, "FadeFolderActors", 3, 3),
    VSK_GAME_CMD(CmdNuke, "Nuke", 0, 0),
    VSK_GAME_CMD(CmdKillCurrentHorde, "KillCurrentHorde", 0, 0),
    VSK_GAME_CMD(CmdEndCurrentHorde, "EndCurrentHorde", 0, 0),
    VSK_GAME_CMD(CmdIncreaseTrapSpeed, "IncreaseTrapSpeed", 1, 1),
    VSK_GAME_CMD(CmdDecreaseTrapSpeed, "DecreaseTrapSpeed", 1, 1),
    VSK_GAME_CMD(CmdIsTrapOpen, "IsTrapOpen", 0, 0),
    VSK_GAME_CMD(CmdGetTrapRemainingTime, "GetTrapRemainingTime", 0, 0),
    VSK_GAME_CMD(CmdGetTrapSpiritHeight, "GetTrapSpiritHeight", 0, 0),
    VSK_GAME_CMD(CmdIsOnlineGame, "IsOnlineGame", 0, 0),
    VSK_GAME_CMD(CmdClosePause, "ClosePause", 0, 0),
    VSK_GAME_CMD(CmdShowScoreScreen, "ShowScoreScreen", 0, 0),
    VSK_GAME_CMD(CmdLoadNextLevel, "LoadNextLevel", 0, 0),
    VSK_GAME_CMD(CmdReplayLevel, "ReplayLevel", 0, 0),
    VSK_GAME_CMD(CmdAddVibrationAllPlayers, "AddVibrationAllPlayers", 2, 2),
    VSK_GAME_CMD(CmdKillRumbler, "KillRumbler", 0, 0),
    VSK_GAME_CMD(CmdKillAllPlayers, "KillAllPlayers", 0, 0),
    VSK_GAME_CMD(CmdRecuperateSfxVolume, "RecuperateSfxVolume", 0, 0),
    VSK_GAME_CMD(Cmdhd, "hd", 0, 0),
    VSK_GAME_CMD(Cmdsd, "sd", 0, 0),
    VSK_GAME_CMD(Cmdhmd, "hmd", 0, 0),
    VSK_GAME_CMD(Cmdsmd, "smd", 0, 0),
    VSK_GAME_CMD(CmdIsCinematicStopped, "IsCinematicStopped", 0, 0),
    VSK_GAME_CMD(CmdRebuildQuadTree, "RebuildQuadTree", 0, 0),
    VSK_GAME_CMD(CmdAddtoleaderboards, "Addtoleaderboards", 2, 2),
    CMDINFO{},
};

#undef VSK_GAME_CMD

// The difficulty names level files and scripts use, by value.
const char VERURE::kDifficultyNames[4][kEnumNameField] = {"EASY", "MEDIUM", "HARD", ""};

ATTINFO VERURE::s_attributes[] = {
    VSK_ATT(VERURE, "Difficulty", ATT_ENUM, GetDifficulty, SetDifficulty, 1, VERURE::kDifficultyNames[0]),
    VSK_ATT(VERURE, "ControlMode", ATT_ENUM, GetControlMode, SetControlMode, 1, GAMECONFIGMASTER::kControlModeNames[0]),
    VSK_ATT(VERURE, "CaptureBackwards", ATT_BOOL, GetCaptureBackwards, SetCaptureBackwards),
    ATTINFO{},
};

RUNNERCLASS VERURE::s_runner{"VERURE", "VERURE", &runner::GAME, VERURE::s_commands, VERURE::s_attributes};

} // namespace vossik
