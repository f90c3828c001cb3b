#pragma once
#include <cstdint>

namespace vossik {

class CMDBASE;
class CMDMGR;
class KERNELCOMMANDS;
class DEFERREDNOTIFYQUEUE;
class IFILELOADERMANAGER;
class INETMAN;
class IINPUT;
class IRESOURCES;
class IPRECACHE;
class IGUI;
class ISCENE;
class IVIDEOPLAYER;
class IVIDEORECORDER;
class ICONTENTMANAGER;
class IDEBUGCONSOLE;
class IGAME;
class IPHYSICS;

// Subsystems owned by the kernel (null when absent).
extern CMDMGR* g_CmdMgr;
extern KERNELCOMMANDS* g_KernelCommands;
extern IFILELOADERMANAGER* g_FileLoaderManager;
extern INETMAN* g_NetMan;
extern IINPUT* g_Input;
extern IRESOURCES* g_Resources;
extern IPRECACHE* g_Precache;
extern IGUI* g_Gui;
extern ISCENE* g_Scene;
extern IVIDEOPLAYER* g_VideoPlayer;
extern IVIDEORECORDER* g_VideoRecorder;
extern ICONTENTMANAGER* g_ContentManager;
extern DEFERREDNOTIFYQUEUE* g_DeferredNotify;
extern IDEBUGCONSOLE* g_DebugConsole;
// Created by the game, deleted by the kernel.
extern IGAME* g_Game;
// Set by the physics layer once its manager exists.
extern IPHYSICS* g_Physics;
// The trigger whose command is running (the root name "trigger"); null outside such a run.
extern CMDBASE* g_CurrentTrigger;
// Steps every registered player profile; installed by the network layer.
extern void (*g_UpdatePlayerProfiles)();
// Installed by the effects layer: every active keyframed effect restarted, or paused and resumed.
extern void (*g_RestartAllKeyFx)();
extern void (*g_TogglePauseAllKeyFx)();

// Owns the run-time subsystems: creates them in a fixed order, steps them once per frame with a
// common time step and deletes them at tear-down.
class KERNEL {
public:
    KERNEL();
    virtual ~KERNEL();

    virtual int Init();
    virtual void Shutdown();
    virtual void QuitGame(const char* menuName);
    // The game asks to be quit from inside its own Update: the quit runs once Update returned.
    void RequestQuitGame(const char* menuName);
    virtual void Update();
    virtual void OnMediaInserted(char driveLetter) {}
    virtual void OnMediaRemoved(char driveLetter) {}
    virtual bool NotifyFileAccessError();

    void PostLoad();

    float gameTime = 0;
    float gameStep = 0;
    float timeFactor = 1.0f;
    float realStep = 0;
    float realTime = 0;
    float maxFrameTime = 0.05f;
    bool quitGameRequested = false;
    char quitGameMenu[512] = {};
    int32_t gameFrameCount = 0;
    int32_t realFrameCount = 0;
    bool running = false;
    bool initialised = false; // Init has run and Shutdown has not
    int32_t fixedRate = 0;

    // Test seam: called with the number (1-21) of each frame step as it starts.
    using FrameTrace = void (*)(int step);
    static void SetFrameTrace(FrameTrace trace);

private:
    bool ComputeTimeStep();
    void FocusPause();

    float m_previousReading = 0;
};

// The kernel of the running program (null before the first start-up step).
extern KERNEL* g_Kernel;

} // namespace vossik
