#pragma once
#include "core/kernel/FrameClock.h"

#include <cstdint>

namespace vossik {

// Owns the run-time subsystems: creates them in a fixed order, steps them once per frame with a
// common time step and deletes them at tear-down. The subsystems' globals are declared beside
// their interfaces (core/I*.h); the clock the kernel writes is its base.
class KERNEL : public FRAMECLOCK {
public:
    // One frame, in this order: Update (FRAME_START to FRAME_NOTIFICATIONS), then RenderFrame.
    // "locked" steps run with the scene locked, so actors removed meanwhile go when it ends.
    enum FRAMESTEP : int32_t {
        FRAME_START = 1,     // nothing more runs until PostLoad
        FRAME_FOCUSPAUSE,    // pause a local game whose window lost the foreground
        FRAME_TIMESTEP,      // the clock; at a fixed rate a frame that is not due ends here
        FRAME_FILELOADERS,   // the file-loader manager
        FRAME_PROFILES,      // the player profiles
        FRAME_ASYNCFILES,    // pending asynchronous file operations
        FRAME_NETRECEIVE,    // locked: the network's incoming messages
        FRAME_INPUT,         // locked: devices read, listeners told
        FRAME_PHYSICS,       // locked: the physics step every frame, in play or not
        FRAME_SCRIPTS,       // locked: delayed scripts and interpolations
        FRAME_VIDEORECORDER, // the video recorder
        FRAME_GAME,          // the game object; a quit it asked for runs right after
        FRAME_CAMERANODES,   // locked: the actors the renderer's cameras follow
        FRAME_SCENE,         // activation, scene callbacks, the actors, deferred deletions
        FRAME_GUI,           // locked: the user interface
        FRAME_DEBUGCONSOLE,  // the on-screen debug console
        FRAME_RESOURCES,     // loaders' finished items, every kind; unthreaded: the collision pass
        FRAME_COLLISIONS,    // the last collision pass's pairs reach their actors
        FRAME_INPUTMARKS,    // this frame's pressed and released marks cleared
        FRAME_NETSEND,       // the network's outgoing batches
        FRAME_CONTENT,       // the content manager
        FRAME_NOTIFICATIONS, // deferred notifications
        // RenderFrame:
        FRAME_RENDERSTART,   // the renderer's checks and frame limiter: a frame not drawn ends here
        FRAME_WORKERWAKE,    // in play the collision worker starts beside the drawing
        FRAME_DRAW,          // the render passes and the present
        FRAME_WORKERWAIT,    // the worker is waited for ...
        FRAME_WORKERPAIRS,   // ... and its pairs reach their actors
    };

    KERNEL();
    virtual ~KERNEL();

    virtual int Init();
    virtual void Shutdown();
    virtual void QuitGame(const char* menuName);
    // The game asks to be quit from inside its own Update, going to the named menu: the quit
    // runs once Update returned.
    void RequestQuitGame(const char* menuName);
    // The frame's update; the shell calls RenderFrame after it.
    virtual void Update();
    // The frame's drawing, with the collision worker running beside it during play.
    void RenderFrame();
    virtual void OnMediaInserted(char driveLetter) {}
    virtual void OnMediaRemoved(char driveLetter) {}
    virtual bool NotifyFileAccessError();

    void PostLoad();

    bool quitGameRequested = false;
    char quitGameMenu[512] = {};
    bool running = false;
    bool initialised = false; // Init has run and Shutdown has not

    // Test seam: called with each frame step as it starts.
    using FrameTrace = void (*)(FRAMESTEP step);
    static void SetFrameTrace(FrameTrace trace);

private:
    bool ComputeTimeStep();
    void FocusPause();

    float m_previousReading = 0;
};

// The kernel of the running program (null before the first start-up step).
extern KERNEL* g_Kernel;

} // namespace vossik
