// The kernel: it makes the engine's subsystems from the plugin table, steps them in a fixed order
// each frame (the frame's steps are traced for tests), drives the render frame with the collision
// worker beside it, and deletes the subsystems at shut-down. Main thread only.
#include "core/kernel/Kernel.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>

#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/DeferredNotifyQueue.h"
#include "core/base/DeleteAndClear.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/ICollision.h"
#include "core/interfaces/IContentManager.h"
#include "core/interfaces/IDebugConsole.h"
#include "core/interfaces/IFileLoaderManager.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IPhysics.h"
#include "core/interfaces/IPrecache.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/ProgramClock.h"
#include "core/objects/RootNamespace.h"

namespace vossik {

// The subsystems, made by the kernel and deleted by its Shutdown; null until made or when the
// plugin table has no factory for them.
KERNEL* g_Kernel = nullptr;
CMDMGR* g_CmdMgr = nullptr;
KERNELCOMMANDS* g_KernelCommands = nullptr;
IFILELOADERMANAGER* g_FileLoaderManager = nullptr;
INETMAN* g_NetMan = nullptr;
CMDBASE* g_CurrentTrigger = nullptr;
IINPUT* g_Input = nullptr;
IRESOURCES* g_Resources = nullptr;
IPRECACHE* g_Precache = nullptr;
IGUI* g_Gui = nullptr;
ISCENE* g_Scene = nullptr;
IVIDEOPLAYER* g_VideoPlayer = nullptr;
IVIDEORECORDER* g_VideoRecorder = nullptr;
ICONTENTMANAGER* g_ContentManager = nullptr;
DEFERREDNOTIFYQUEUE* g_DeferredNotify = nullptr;
IDEBUGCONSOLE* g_DebugConsole = nullptr;
IGAME* g_Game = nullptr;
IPHYSICS* g_Physics = nullptr;
ICOLLISION* g_Collision = nullptr;
// Hooks of the game layer the kernel calls without depending on it.
void (*g_UpdatePlayerProfiles)() = nullptr;
void (*g_RestartAllKeyFx)() = nullptr;
void (*g_TogglePauseAllKeyFx)() = nullptr;

namespace {
// A test's hook that sees each frame step in order.
KERNEL::FrameTrace g_trace = nullptr;
// What the clock reads without a kernel.
const FRAMECLOCK kStoppedClock;

void Trace(KERNEL::FRAMESTEP step)
{
    if (g_trace)
        g_trace(step);
}

// Runs f with the scene locked, so actors removed meanwhile are deleted afterwards.
template <class F>
void Locked(F&& f)
{
    ISCENE* scene = g_Scene;
    if (scene)
        scene->Lock();
    f();
    if (scene)
        scene->Unlock();
}

// The names scripts start a path with, each resolved when asked, so a subsystem made later is
// found; a name already registered by the host is left as it is.
void RegisterKernelNames()
{
    struct NAME {
        const char* name;
        RootNamespaceFunction function;
    };
    static const NAME names[] = {
        {"scene", [] { return static_cast<CMDBASE*>(g_Scene); }},
        {"game", [] { return static_cast<CMDBASE*>(g_Game); }},
        {"camera", [] { return g_Renderer ? g_Renderer->GetActiveCamera() : nullptr; }},
        {"guicam", [] { return g_Gui ? g_Gui->GetCamera() : nullptr; }},
        {"renderer", [] { return static_cast<CMDBASE*>(g_Renderer); }},
        {"resources", [] { return static_cast<CMDBASE*>(g_Resources); }},
        {"precache", [] { return static_cast<CMDBASE*>(g_Precache); }},
        {"trigger", [] { return g_CurrentTrigger; }},
        {"netman", [] { return static_cast<CMDBASE*>(g_NetMan); }},
        {"gui", [] { return static_cast<CMDBASE*>(g_Gui); }},
        {"guiscreen", [] { return g_Gui ? g_Gui->GetCurrentScreen() : nullptr; }},
        {"guimessage", [] { return g_Gui ? g_Gui->GetMessageSystem() : nullptr; }},
        {"guidebugmsg", [] { return static_cast<CMDBASE*>(g_DebugConsole); }},
    };
    for (const NAME& n : names)
        if (!IsRootNamespaceObjectRegistered(n.name))
            RegisterRootNamespaceObject(n.name, n.function);
}
} // namespace

void KERNEL::SetFrameTrace(FrameTrace trace) { g_trace = trace; }

// The kernel is the frame clock.
const FRAMECLOCK& KernelClock() { return g_Kernel ? *g_Kernel : kStoppedClock; }

// The content manager and the notification queue exist from the start, before Init.
KERNEL::KERNEL()
{
    g_ContentManager = PLUGINFACTORYTABLE.CONTENTMANAGER();
    g_DeferredNotify = new DEFERREDNOTIFYQUEUE();
    RegisterKernelNames();
}

// Shutdown deletes these; a kernel whose Init never ran still owns the two its constructor made.
KERNEL::~KERNEL()
{
    DeleteAndClear(g_ContentManager);
    DeleteAndClear(g_DeferredNotify);
    ClearMainThread();
}

// Makes the subsystems in dependency order: the command manager (which registers the classes),
// the loaders, the network (started in a local session when it has a transport), input,
// resources, precache, interface and scene, video; then the resource managers, the interface's
// layers and the renderer's passes. Always 0: a missing subsystem is left null.
int KERNEL::Init()
{
    // A second Init would make every subsystem again over the first ones.
    VSK_ASSERT(!initialised, "the kernel was initialised twice without a shutdown");
    initialised = true;
    MarkMainThread();
    g_CmdMgr = PLUGINFACTORYTABLE.CMDMGR();
    g_KernelCommands = PLUGINFACTORYTABLE.KERNELCOMMANDS();
    if (g_CmdMgr)
        g_CmdMgr->Init();
    g_FileLoaderManager = PLUGINFACTORYTABLE.FILELOADERMANAGER();
    g_NetMan = PLUGINFACTORYTABLE.NETMAN();
    if (g_NetMan && g_NetMan->CanStartTransport()) {
        g_NetMan->SetSessionType(INETMAN::LOCAL);
        g_NetMan->started = true;
    }
    g_Input = PLUGINFACTORYTABLE.INPUT();
    if (g_Input)
        g_Input->Init();
    g_Resources = PLUGINFACTORYTABLE.RESOURCES();
    g_Precache = PLUGINFACTORYTABLE.PRECACHE();
    g_Gui = PLUGINFACTORYTABLE.GUI();
    g_Scene = PLUGINFACTORYTABLE.SCENE();
    if (g_Scene)
        g_Scene->Setup();
    g_VideoPlayer = PLUGINFACTORYTABLE.VIDEOPLAYER();
    g_VideoRecorder = PLUGINFACTORYTABLE.VIDEORECORDER();
    if (g_Resources) {
        g_Resources->CreateManagers();
        g_Resources->GetLightGroups();
    }
    if (g_Gui)
        g_Gui->Init();
    if (g_Renderer) {
        g_Renderer->SetupPasses();
        g_Renderer->CreateBuiltInShaders();
    }
    return 0;
}

// After the resources have loaded: the debug console, and the render passes made again now that
// their resources exist.
void KERNEL::PostLoad()
{
    g_DebugConsole = PLUGINFACTORYTABLE.GUIDEBUGMESSAGE();
    if (g_Renderer) {
        g_Renderer->DeleteRenderPasses();
        g_Renderer->SetupPasses();
    }
    running = true;
}

// A game in play pauses when its window loses the foreground, unless it is an online session,
// which cannot stop for one player.
void KERNEL::FocusPause()
{
    if (IsAppWindowForeground() || !g_Game || !g_Game->IsPlaying())
        return;
    if (g_NetMan && g_NetMan->inSession && g_NetMan->sessionType != INETMAN::LOCAL)
        return;
    g_Game->Pause();
}

// Advances the clocks. With a fixed rate, a frame is due only once the real clock reaches its
// slot, and every step is exactly 1/rate (false while it is not yet due). Otherwise the step is
// the real time since the last frame, capped at maxFrameTime. The game clock stands still while
// paused and runs at the kernel's and the scripts' time factors otherwise.
bool KERNEL::ComputeTimeStep()
{
    const bool paused = g_Game && g_Game->paused;
    if (fixedRate > 0) {
        const float target = float(realFrameCount + 1) / float(fixedRate);
        if (GetClockTime() < target)
            return false;
        ++realFrameCount;
        realTime = target;
        realStep = 1.0f / float(fixedRate);
        if (paused) {
            gameStep = 0;
        } else {
            ++gameFrameCount;
            gameStep = 1.0f / float(fixedRate);
            gameTime = float(gameFrameCount) / float(fixedRate);
        }
        return true;
    }
    const float reading = float(GetClockTime());
    realStep = reading - m_previousReading;
    m_previousReading = reading;
    if (maxFrameTime > 0 && realStep > maxFrameTime)
        realStep = maxFrameTime;
    ++realFrameCount;
    realTime += realStep;
    if (paused) {
        gameStep = 0;
    } else {
        ++gameFrameCount;
        const float scriptFactor = g_KernelCommands ? g_KernelCommands->timeFactor : 1.0f;
        gameStep = realStep * timeFactor * scriptFactor;
        gameTime += gameStep;
    }
    return true;
}

// One frame, in this order: the log's due counts, the focus pause, the clocks, file loaders,
// profiles, asynchronous files, network receive, input, physics, delayed scripts, the video
// recorder, the game, a quit asked for during the frame, camera nodes, the scene, the interface,
// the debug console, resources, collisions, the input's frame marks, network send, content and
// deferred notifications. Steps that may remove actors run with the scene locked.
void KERNEL::Update()
{
    VSK_ASSERT(OnMainThread(), "a frame runs off the thread that started the kernel");
    Trace(FRAME_START);
    if (!running)
        return;
    // A repeat count of the log comes out within its second, whatever else is reported.
    ERRORLOG::Pump();
    Trace(FRAME_FOCUSPAUSE);
    FocusPause();
    Trace(FRAME_TIMESTEP);
    if (!ComputeTimeStep())
        return;
    Trace(FRAME_FILELOADERS);
    if (g_FileLoaderManager)
        g_FileLoaderManager->Update();
    Trace(FRAME_PROFILES);
    if (g_UpdatePlayerProfiles)
        g_UpdatePlayerProfiles();
    Trace(FRAME_ASYNCFILES);
    UpdateAsyncFileOperations();
    Locked([] {
        Trace(FRAME_NETRECEIVE);
        if (g_NetMan)
            g_NetMan->Receive();
    });
    Locked([] {
        Trace(FRAME_INPUT);
        if (g_Input)
            g_Input->Update();
    });
    // The world steps here every frame, in play or not. A step advances it by at most one 1/60 s
    // sub-step, so stepped once a frame it falls behind the game below 60 frames a second. In
    // play the collision worker steps it a second time, with the same step, before its pass
    // (FRAME_WORKERWAKE): at 30 frames a second the two keep it on the frame's own time.
    Locked([] {
        Trace(FRAME_PHYSICS);
        if (g_Gui && g_Physics)
            g_Gui->physicLinkCount = g_Physics->LinkCount();
        if (g_Scene)
            g_Scene->PrePhysicsHook();
        if (g_Physics) {
            g_Physics->PrePhysicUpdate();
            g_Physics->PhysicStep();
        }
    });
    Locked([] {
        Trace(FRAME_SCRIPTS);
        if (g_CmdMgr)
            g_CmdMgr->UpdateDelayedScripts();
    });
    Trace(FRAME_VIDEORECORDER);
    if (g_VideoRecorder)
        g_VideoRecorder->Update();
    Trace(FRAME_GAME);
    if (g_Game)
        g_Game->Update();
    if (quitGameRequested) {
        quitGameRequested = false;
        QuitGame(quitGameMenu[0] ? quitGameMenu : nullptr);
    }
    if (g_Renderer) {
        Locked([this] {
            Trace(FRAME_CAMERANODES);
            g_Renderer->TickCameraNodes(gameStep, gameTime);
        });
    }
    Trace(FRAME_SCENE);
    if (g_Scene)
        g_Scene->Update(gameStep, gameTime);
    Locked([] {
        Trace(FRAME_GUI);
        if (g_Gui)
            g_Gui->FrameUpdate();
    });
    Trace(FRAME_DEBUGCONSOLE);
    if (g_DebugConsole)
        g_DebugConsole->Update();
    Trace(FRAME_RESOURCES);
    if (g_Resources)
        g_Resources->Update();
    // Outside play this is the pass the resource step just ran; in play the worker's pass of the
    // last frame, already delivered once at FRAME_WORKERPAIRS (a pass's pairs stay until the
    // next pass starts).
    Trace(FRAME_COLLISIONS);
    if (g_Collision)
        g_Collision->DeliverPairs();
    Trace(FRAME_INPUTMARKS);
    if (g_Input)
        g_Input->ClearFrameMarks();
    Trace(FRAME_NETSEND);
    if (g_NetMan)
        g_NetMan->Send();
    Trace(FRAME_CONTENT);
    if (g_ContentManager)
        g_ContentManager->Update();
    Trace(FRAME_NOTIFICATIONS);
    if (g_DeferredNotify)
        g_DeferredNotify->Process();
}

// The collision worker is woken with the game step and runs its pass while the renderer draws;
// the frame then waits for it and delivers its pairs. A paused game (step 0) does not wake it.
void KERNEL::RenderFrame()
{
    VSK_ASSERT(OnMainThread(), "a frame was drawn off the thread that started the kernel");
    Trace(FRAME_RENDERSTART);
    if (!g_Renderer || !g_Renderer->StartFrame())
        return;
    // The step read now decides both ends: the worker woken is the worker waited for.
    const float step = gameStep;
    Trace(FRAME_WORKERWAKE);
    const bool woke = step > 0.0f && g_Collision && g_Collision->WakeWorker(step);
    Trace(FRAME_DRAW);
    g_Renderer->DrawFrame();
    if (!(step > 0.0f) || !g_Collision)
        return;
    Trace(FRAME_WORKERWAIT);
    if (!g_Collision->AwaitWorker(woke))
        return;
    Trace(FRAME_WORKERPAIRS);
    g_Collision->DeliverPairs();
}

void KERNEL::RequestQuitGame(const char* menuName)
{
    quitGameRequested = true;
    std::snprintf(quitGameMenu, sizeof quitGameMenu, "%s", menuName ? menuName : "");
}

// Deletes the game object and frees the input devices and the main camera it held.
void KERNEL::QuitGame(const char* menuName)
{
    if (!g_Game) {
        ERRORLOG::LogError("ERROR!!! trying to quit from no game!!");
        return;
    }
    DeleteAndClear(g_Game);
    if (g_Input) {
        g_Input->capturedCursor = false;
        g_Input->ReleaseDevices();
    }
    if (g_Scene)
        g_Scene->ResetMainCamera();
}

// A hook for platforms that must ask the player about a missing disc; the PC answers no.
bool KERNEL::NotifyFileAccessError()
{
    ERRORLOG::LogError("%s> Do your own implementation here", "KERNEL::NotifyFileAccessError");
    return false;
}

// Deletes the subsystems, the game first and the loaders last: the interface and the network end
// their sessions before anything they reference goes.
void KERNEL::Shutdown()
{
    VSK_ASSERT(OnMainThread(), "the kernel was shut down off the thread that started it");
    initialised = false;
    DeleteAndClear(g_Game);
    if (g_Gui)
        g_Gui->Shutdown();
    if (g_NetMan) {
        g_NetMan->EndSession();
        g_NetMan->ShutdownTransport();
    }
    DeleteAndClear(g_DebugConsole);
    DeleteAndClear(g_Gui);
    DeleteAndClear(g_Scene);
    DeleteAndClear(g_Input);
    DeleteAndClear(g_Resources);
    DeleteAndClear(g_VideoPlayer);
    DeleteAndClear(g_VideoRecorder);
    DeleteAndClear(g_KernelCommands);
    DeleteAndClear(g_CmdMgr);
    DeleteAndClear(g_NetMan);
    DeleteAndClear(g_ContentManager);
    DeleteAndClear(g_Precache);
    DeleteAndClear(g_DeferredNotify);
    DeleteAndClear(g_FileLoaderManager);
    ClearMainThread();
}

} // namespace vossik
