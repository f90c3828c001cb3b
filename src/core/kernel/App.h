#pragma once
#include "platform/WindowMessages.h"

#include <cstdint>
#include <string>

namespace vossik {

class IRENDERER;
class IFILESYSTEM;
class ISTARTUP;
class PLATFORMWINDOW;

inline constexpr const char kWindowTitle[] = "Brindlecourt: Harbour of Reeds";

enum APPSTATE { APP_STARTING = 0, APP_RUNNING = 1, APP_STOPPING = 2, APP_DONE = 3 };

// Exit codes of the program.
enum : int {
    EXIT_OK = 0,
    EXIT_CONTENT = 1,
    EXIT_RUNNING = 3, // the game already runs for this user: this start said so and ended
    EXIT_WINDOW = 5,
    EXIT_INIT = 7,
};

// The application object: the main loop's state machine. While starting it performs one
// start-up action per pass, while running it calls the kernel's frame and the renderer, while
// stopping one tear-down action per pass.
class APP {
public:
    APP() = default;
    virtual ~APP() = default;

    virtual int PreInit() { return 0; }
    virtual int OnStarted() { return 0; }
    virtual std::u16string GetSaveFolder();
    virtual std::u16string GetProfileFolder();
    virtual std::u16string GetProductFolderName() { return u"Sample"; }
    virtual void OnRendererCreated() {}
    virtual int CreateAppWindow();

    int Run(const char* commandLine);
    void StartupStep();
    void TeardownStep();

    int state = APP_STARTING;
    int exitCode = 0;
    std::string commandLine;
    ISTARTUP* loadingScreen = nullptr;

private:
    void Fail(int code);

    float m_previousLoadingReading = 0;
    int64_t m_frameLimit = 0;   // VOSSIK_FRAMES: close after this many running passes
    int64_t m_runningPasses = 0;
};

// Shell globals (null when absent).
extern APP* g_App;
extern PLATFORMWINDOW* g_Window;

struct SHELLINFO {
    std::string gameFolder;           // the program's folder, ending in '/'
    uint16_t screenWidth = 800, screenHeight = 600;
    uint16_t clientWidth = 800, clientHeight = 600;
    int32_t windowsVersion = 0;
    int wndProcNesting = 0;
    int64_t defWindowProcCalls = 0;  // messages passed on to the default handling
    int forceForeground = -1;        // tests: 0 or 1 replaces the window's answer
};
extern SHELLINFO g_Shell;

// The registration step: factory overrides, callbacks, platform layers (supplied by the program).
using RegisterPluginsFunction = void (*)();

// Entry point: single-instance guard (one copy per user session), then AppMain. When another
// copy runs: one line on standard error, that copy's window brought to the front, EXIT_RUNNING.
int ProgramMain(const char* commandLine, RegisterPluginsFunction registerPlugins);
int AppMain(const char* commandLine, RegisterPluginsFunction registerPlugins);
int AppInit(RegisterPluginsFunction registerPlugins);
void AppShutdown();

// Run by AppShutdown after the file system is deleted, in the order added: the pack files,
// the audio engine, the graphics layer, the online service.
class CALLBACKLIST;
extern CALLBACKLIST ShutdownCallbacks;

int64_t WndProc(const WINMSG& msg);
void PumpMessages();
void ResizeAppWindow(int width, int height);
bool IsAppWindowForeground();
PLATFORMWINDOW* GetAppWindow();

// False (with the report) when the libraries' version string differs from the required one.
bool CheckFrameworkVersion(const char* librariesVersion, const char* requiredVersion);
// The old system's version code from its major, minor and build numbers, kept for scripts that
// test it; every current system is 9.
int32_t WindowsVersionCode(int major, int minor, int build);
// 'A' + index of the lowest set bit among the 26 low bits ('A' + 26 when none is set).
char DriveLetterFromUnitMask(uint32_t mask);
// The program's folder: its path cut after the last separator (kept), at most 511 characters;
// false when it has none.
bool GameFolderFromModulePath(const std::string& path, std::string& folder);
// Parses VOSSIK_FRAMES, the frames after which the game closes itself (tests and benchmarks): a
// positive integer, else 0 (with one line on stderr when set but invalid).
int64_t ParseFrameLimit(const char* text);

} // namespace vossik
