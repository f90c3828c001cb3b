// The application object: the main loop's state machine.
#include "core/kernel/App.h"

#include "core/base/CallbackList.h"
#include "core/base/DeleteAndClear.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/interfaces/ISoundManager.h"
#include "core/interfaces/IGui.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/ProgramClock.h"
#include "core/kernel/IStartup.h"
#include "core/base/Version.h"
#include "platform/PlatformWindow.h"
#include "platform/Random.h"
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vossik {

// The process-wide objects the application makes and owns, in the order of the start-up.
APP* g_App = nullptr;
IRENDERER* g_Renderer = nullptr;
IFILESYSTEM* g_FileSystem = nullptr;
PLATFORMWINDOW* g_Window = nullptr;
SHELLINFO g_Shell;
CALLBACKLIST ShutdownCallbacks;

namespace {
// The single-instance lock of the running program (ProgramMain's), asked for knocks; null when
// the application runs without one (tests).
SINGLEINSTANCE* s_instance = nullptr;

// What a person is told when the program cannot show itself; the reasons go to the error reporter
// (VOSSIK_LOG=1).
constexpr const char* kNoWindowMessage = "The game's window could not be made on this display. The game will now exit.";
constexpr const char* kNoDeviceMessage =
    "The display offers no colour mode or size the game can draw in (16 or 32 bits per pixel are needed). "
    "The game will now exit.";

// Once, when there is no display to show the window on: nothing will be seen, so the person
// who started the program learns why and what ends it.
void SayHeadless(int64_t frameLimit)
{
    if (frameLimit > 0)
        std::fprintf(stderr, "vossik: no display, running headless (nothing is shown); it stops after %lld frames "
                             "(VOSSIK_FRAMES), when its scripts quit, or on Ctrl+C\n",
                     static_cast<long long>(frameLimit));
    else
        std::fprintf(stderr, "vossik: no display, running headless (nothing is shown); it stops when its scripts "
                             "quit or on Ctrl+C (VOSSIK_FRAMES=N stops it after N frames)\n");
    std::fflush(stderr);
}

// Bytes widened one by one; the folders are ASCII.
std::u16string Widen(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(char16_t(c));
    return out;
}

// What is not handled goes here; the count lets tests see that a message fell through.
int64_t DefWindowProc(const WINMSG&)
{
    ++g_Shell.defWindowProcCalls;
    return 0;
}

// Window messages that carry keyboard or mouse input.
bool IsInputMessage(uint32_t m)
{
    return (m >= WM_KEYDOWN && m <= WM_SYSKEYUP) || (m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL);
}

// The middle button's release: its event for the listeners, then the held and drag marks cleared.
void SendMiddleUp(IINPUT* input, int x, int y)
{
    MOUSEPOSITION pos = input->Normalise(x, y);
    input->DispatchMouseEvent(IINPUT::MOUSEEVENT_MIDDLE_UP, IINPUT::MouseRecord(input->buttonMask, pos));
    input->middleHeld = false;
    input->middleDrag = false;
    input->buttonMask &= ~IINPUT::BUTTON_MIDDLE;
}

// A key release: notified only for a key that was down; the key's marks are cleared either way.
void ReleaseKey(IINPUT* input, uint64_t wParam)
{
    const int key = wParam > 254 ? 254 : int(wParam);
    if (input->keyDown[key]) {
        input->keyDown[key] = false;
        input->released[key] = true;
        input->DispatchKeyEvent(IINPUT::KEYEVENT_UP, int(wParam));
    } else {
        input->released[key] = false;
    }
    input->pressed[key] = false;
}

// A button the input still holds but the mouse no longer does gets its release now.
void ReleaseDroppedButtons(IINPUT* input, uint64_t wParam, int x, int y)
{
    if ((input->buttonMask & IINPUT::BUTTON_LEFT) && !(wParam & MK_LBUTTON))
        input->OnMouseMessage(IINPUT::MOUSEMSG_LEFT_UP, x, y);
    if ((input->buttonMask & IINPUT::BUTTON_MIDDLE) && !(wParam & MK_MBUTTON))
        SendMiddleUp(input, x, y);
    if ((input->buttonMask & IINPUT::BUTTON_RIGHT) && !(wParam & MK_RBUTTON))
        input->OnMouseMessage(IINPUT::MOUSEMSG_RIGHT_UP, x, y);
}

// The wheel's position comes in screen coordinates; its direction is the sign of the high word.
void NotifyWheel(IINPUT* input, uint64_t wParam, int x, int y)
{
    int cx = x, cy = y;
    if (g_Window)
        g_Window->ScreenToClient(cx, cy);
    MOUSEPOSITION pos = input->Normalise(cx, cy);
    if (HighWord(int64_t(wParam)) > 0) {
        input->DispatchMouseEvent(IINPUT::MOUSEEVENT_WHEEL_UP, IINPUT::MouseRecord(input->buttonMask, pos));
        input->wheelUp = true;
    } else {
        input->DispatchMouseEvent(IINPUT::MOUSEEVENT_WHEEL_DOWN, IINPUT::MouseRecord(input->buttonMask, pos));
        input->wheelDown = true;
    }
}

// The main window's message handler:
//   1. input messages while nested or without an input system go straight to the default handler;
//   2. size, focus and close messages to the renderer, the application and the kernel;
//   3. keys, characters, mouse moves, buttons and the wheel to the input system;
//   4. every message not answered here ends in the default handler.
int64_t HandleMessage(const WINMSG& msg)
{
    IINPUT* input = g_Input;
    if (IsInputMessage(msg.message) && (g_Shell.wndProcNesting > 1 || !input))
        return DefWindowProc(msg);

    const int x = LowWord(msg.lParam);
    const int y = HighWord(msg.lParam);
    // The low and high words of lParam carry the mouse position in client pixels.
    switch (msg.message) {
    case WM_SIZE:
        if (g_Renderer)
            g_Renderer->SetScreenDisplaySize(uint16_t(x), uint16_t(y));
        break;
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
        // A full-screen game falls silent while it is away.
        if (ISOUNDMANAGER* sounds = g_Renderer && g_Renderer->fullscreen && g_Resources ? g_Resources->GetSoundManager() : nullptr) {
            const bool away = msg.message == WM_KILLFOCUS;
            sounds->MuteAllGroups(away);
            sounds->PauseAllGroups(away);
        }
        break;
    case WM_CLOSE:
        if (g_App) {
            g_App->state = APP_STOPPING;
            g_App->exitCode = 0;
        }
        break;
    // Alt (the menu key) and F10 are swallowed so the system menu never takes the keyboard.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        input->OnKeyMessage(IINPUT::KEYMSG_DOWN, int(msg.wParam));
        if (msg.wParam == VK_F10 || msg.wParam == VK_MENU)
            return 0;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        ReleaseKey(input, msg.wParam);
        if (msg.wParam == VK_MENU)
            return 0;
        break;
    // The character 18 (Ctrl+R) is swallowed too.
    case WM_CHAR:
        input->DispatchKeyEvent(IINPUT::KEYEVENT_CHAR, int(msg.wParam));
        if (msg.wParam == 18)
            return 0;
        break;
    // A move first releases any button the window no longer reports as held (released outside it),
    // unless the cursor is captured.
    case WM_MOUSEMOVE:
        if (!input->capturedCursor)
            ReleaseDroppedButtons(input, msg.wParam, x, y);
        input->OnMouseMessage(IINPUT::MOUSEMSG_MOVE, x, y);
        return 0;
    case WM_LBUTTONDOWN: input->OnMouseMessage(IINPUT::MOUSEMSG_LEFT_DOWN, x, y); break;
    case WM_LBUTTONUP: input->OnMouseMessage(IINPUT::MOUSEMSG_LEFT_UP, x, y); break;
    case WM_LBUTTONDBLCLK: input->OnMouseMessage(IINPUT::MOUSEMSG_LEFT_DOUBLECLICK, x, y); break;
    case WM_RBUTTONDOWN: input->OnMouseMessage(IINPUT::MOUSEMSG_RIGHT_DOWN, x, y); break;
    case WM_RBUTTONUP: input->OnMouseMessage(IINPUT::MOUSEMSG_RIGHT_UP, x, y); break;
    case WM_RBUTTONDBLCLK: input->OnMouseMessage(IINPUT::MOUSEMSG_RIGHT_DOUBLECLICK, x, y); break;
    case WM_MBUTTONDOWN: input->OnMouseMessage(IINPUT::MOUSEMSG_MIDDLE_DOWN, x, y); break;
    case WM_MBUTTONDBLCLK: input->OnMouseMessage(IINPUT::MOUSEMSG_MIDDLE_DOUBLECLICK, x, y); break;
    case WM_MBUTTONUP: SendMiddleUp(input, x, y); break;
    case WM_MOUSEWHEEL:
        NotifyWheel(input, msg.wParam, x, y);
        break;
    // A removable volume coming or going is passed to the kernel with its drive letter.
    case WM_DEVICECHANGE:
        if (g_Kernel && (msg.lParam & kDeviceChangeMediaVolume)) {
            const char drive = DriveLetterFromUnitMask(uint32_t(msg.lParam));
            if (msg.wParam == DBT_DEVICEARRIVAL)
                g_Kernel->OnMediaInserted(drive);
            else if (msg.wParam == DBT_DEVICEREMOVECOMPLETE)
                g_Kernel->OnMediaRemoved(drive);
        }
        break;
    default:
        break;
    }
    return DefWindowProc(msg);
}
} // namespace

// Counts the nesting: an input message that arrives while another is handled goes to the default
// handler instead of the input.
int64_t WndProc(const WINMSG& msg)
{
    ++g_Shell.wndProcNesting;
    const int64_t result = HandleMessage(msg);
    --g_Shell.wndProcNesting;
    return result;
}

// Hands every waiting window message to WndProc.
void PumpMessages()
{
    if (g_Window)
        g_Window->PumpMessages([](const WINMSG& m) { WndProc(m); });
}

PLATFORMWINDOW* GetAppWindow() { return g_Window; }

// A test may force the answer (forceForeground 0 or 1); without a window the game is in front.
bool IsAppWindowForeground()
{
    if (g_Shell.forceForeground >= 0)
        return g_Shell.forceForeground != 0;
    return !g_Window || g_Window->IsForeground();
}

// The libraries and the game must be built from the same framework version.
bool CheckFrameworkVersion(const char* librariesVersion, const char* requiredVersion)
{
    if (std::strcmp(librariesVersion, requiredVersion) == 0)
        return true;
    ERRORLOG::LogError("Framework version mismatch! Libraries version: %s Required version: %s", librariesVersion,
                       requiredVersion);
    return false;
}

// Resizes the client area; a windowed game is centred on the screen.
void ResizeAppWindow(int width, int height)
{
    g_Shell.clientWidth = uint16_t(width);
    g_Shell.clientHeight = uint16_t(height);
    if (!g_Window)
        return;
    const bool fullscreen = g_Renderer && g_Renderer->fullscreen;
    int x = 0, y = 0;
    if (!fullscreen)
        PLATFORMWINDOW::CenteredOrigin(g_Shell.screenWidth, g_Shell.screenHeight, width, height, x, y);
    g_Window->SetPlacement(fullscreen, x, y, width, height);
}

int32_t WindowsVersionCode(int major, int minor, int build)
{
    if (major < 3)
        return 1;
    if (major == 3)
        return 4;
    if (major == 4)
        return minor == 10 ? 1 : minor == 90 ? 3 : 0;
    if (major == 5) {
        if (minor == 1)
            return build < 2600 ? 6 : 8;
        return 5;
    }
    return 9;
}

char DriveLetterFromUnitMask(uint32_t mask)
{
    int i = 0;
    for (; i < 26; ++i)
        if (mask & (1u << i))
            break;
    return char('A' + i);
}

bool GameFolderFromModulePath(const std::string& path, std::string& folder)
{
    size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos)
        cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return false;
    folder = path.substr(0, cut + 1).substr(0, 511);
    return true;
}

int64_t ParseFrameLimit(const char* text)
{
    if (!text || !*text)
        return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v <= 0) {
        std::fprintf(stderr, "vossik: ignoring VOSSIK_FRAMES='%s': not a positive integer\n", text);
        return 0;
    }
    return v;
}

// ---- APP ----

// Saves live beside the game; profiles under the user's documents folder.
std::u16string APP::GetSaveFolder() { return Widen(g_Shell.gameFolder); }

std::u16string APP::GetProfileFolder()
{
    std::u16string docs = GetDocumentsFolder();
    if (docs.empty())
        return {};
    return docs + u"/QuorinGames/" + GetProductFolderName() + u"/Profiles";
}

// The main window at the client size; the exit code when the system refuses it.
int APP::CreateAppWindow()
{
    auto* window = new PLATFORMWINDOW();
    if (!window->Create(kWindowTitle, g_Shell.clientWidth, g_Shell.clientHeight)) {
        ERRORLOG::LogError("%s> CreateWindow failed, return:%u", "APP::CreateAppWindow", window->LastErrorCode());
        delete window;
        return EXIT_WINDOW;
    }
    g_Window = window;
    if (window->IsHeadless())
        SayHeadless(m_frameLimit);
    return 0;
}

// Ends the program at the next pass with the code.
void APP::Fail(int code)
{
    state = APP_STOPPING;
    exitCode = code;
}

// One step of the start-up per pass of the main loop, each part made once, in order (a
// failure ends the program with its code):
//   1. the kernel, the window, the renderer with its device;
//   2. the kernel's subsystems (the scene among them) and the loading screen;
//   3. the loading screen's passes while the resources load, then the kernel's post-load;
//   4. the application's own start (OnStarted); running, the window shown; the "Config" and
//      "Init" scripts, or the user interface's "Init" screen when there is no "Init" script.
void APP::StartupStep()
{
    if (!g_Kernel) {
        g_Kernel = PLUGINFACTORYTABLE.KERNEL();
        if (!g_Kernel)
            Fail(EXIT_INIT);
        return;
    }
    if (!g_Window) {
        if (int r = CreateAppWindow()) {
            ShowFatalMessageBox(kWindowTitle, kNoWindowMessage);
            Fail(r);
        }
        return;
    }
    if (!g_Renderer) {
        g_Renderer = PLUGINFACTORYTABLE.RENDERER();
        if (!g_Renderer) {
            Fail(EXIT_INIT);
            return;
        }
        OnRendererCreated();
        if (int r = g_Renderer->Init()) {
            ShowFatalMessageBox(kWindowTitle, kNoDeviceMessage);
            Fail(r);
        }
        return;
    }
    if (!g_Scene) {
        if (int r = g_Kernel->Init()) {
            Fail(r);
            return;
        }
        if (!g_Scene) {
            Fail(EXIT_INIT);
            return;
        }
        loadingScreen = PLUGINFACTORYTABLE.STARTUP();
        if (loadingScreen)
            loadingScreen->Create(0);
        return;
    }
    if (loadingScreen) {
        const float reading = float(GetClockTime());
        float step = reading - m_previousLoadingReading;
        if (step > 0.1f)
            step = 0.1f;
        m_previousLoadingReading = reading;
        if (loadingScreen->Update(step)) {
            DeleteAndClear(loadingScreen);
            g_Kernel->PostLoad();
        }
        return;
    }
    if (int r = OnStarted()) {
        Fail(r);
        return;
    }
    state = APP_RUNNING;
    if (g_Window)
        g_Window->Show();
    if (g_Resources) {
        g_Resources->RunScriptTemplate("Config");
        // Only a missing "Init" falls back to the screen: one whose run failed has had its turn.
        if (g_Resources->RunScriptTemplate("Init") || g_Resources->HasScriptTemplate("Init"))
            return;
    }
    if (g_Gui)
        g_Gui->SetScreen("Init");
}

// One step of the tear-down per pass, in the reverse order of the start-up: loading screen,
// kernel subsystems, renderer, window, kernel; then the loop ends.
void APP::TeardownStep()
{
    if (loadingScreen) {
        DeleteAndClear(loadingScreen);
        return;
    }
    if (g_Kernel && g_Kernel->initialised) {
        g_Kernel->Shutdown();
        return;
    }
    if (g_Renderer) {
        g_Renderer->Release();
        DeleteAndClear(g_Renderer);
        return;
    }
    if (g_Window) {
        g_Window->Destroy();
        DeleteAndClear(g_Window);
        return;
    }
    if (g_Kernel) {
        DeleteAndClear(g_Kernel);
        return;
    }
    state = APP_DONE;
}

namespace {

// The opt-in frame log (VOSSIK_FRAME_LOG=FILE): a line a running pass, "frame N END THREAD
// PROCESS" with the pass's end on the monotonic clock and the processor time of the main thread
// and of the whole process, in seconds, so a reader can tell a long frame whose thread was kept
// off the processor by the program's other threads from one that had work of its own.
class FRAMELOG {
public:
    explicit FRAMELOG(const char* path) : m_file(path && *path ? std::fopen(path, "w") : nullptr) {}
    ~FRAMELOG()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FRAMELOG(const FRAMELOG&) = delete;
    FRAMELOG& operator=(const FRAMELOG&) = delete;

    void EndOfFrame()
    {
        if (m_file) // buffered: written out a block at a time
            std::fprintf(m_file, "frame %lld %.6f %.6f %.6f\n", ++m_frames, Seconds(CLOCK_MONOTONIC),
                         Seconds(CLOCK_THREAD_CPUTIME_ID), Seconds(CLOCK_PROCESS_CPUTIME_ID));
    }

private:
    static double Seconds(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    FILE* m_file;
    long long m_frames = 0;
};

} // namespace

// The main loop: window messages, then one step of the state machine per pass, until the
// tear-down is done. The exit code is the first failure's, or 0.
int APP::Run(const char* cmdLine)
{
    if (cmdLine)
        commandLine = cmdLine;
    m_frameLimit = ParseFrameLimit(std::getenv("VOSSIK_FRAMES"));
    FRAMELOG frameLog(std::getenv("VOSSIK_FRAME_LOG"));
    while (state != APP_DONE) {
        PumpMessages();
        switch (state) {
        case APP_STARTING:
            StartupStep();
            break;
        case APP_RUNNING:
            if (g_Kernel) {
                g_Kernel->Update();
                g_Kernel->RenderFrame();
            }
            // Another start of the game knocked: the person looks for this window.
            if (s_instance && s_instance->Knocked() && g_Window)
                g_Window->Raise();
            frameLog.EndOfFrame();
            if (m_frameLimit > 0 && ++m_runningPasses == m_frameLimit) {
                if (g_Window)
                    g_Window->PostMessage(WINMSG{WM_CLOSE, 0, 0});
                else
                    WndProc(WINMSG{WM_CLOSE, 0, 0});
            }
            break;
        case APP_STOPPING:
            TeardownStep();
            break;
        default:
            break;
        }
    }
    return exitCode;
}

// ---- start and end of the process ----

// Prepares the process before the application exists: random seed, clock, the working folder
// (the executable's), the developer switch of the log, the plugins, the version check, the thread
// pinned to the first processor, and the screen and system facts; then the file system and the
// application from the plugin table.
int AppInit(RegisterPluginsFunction registerPlugins)
{
    if (g_App) {
        ERRORLOG::LogError("APP already exists!");
        return EXIT_INIT;
    }
    SeedRandom(TimeSeed(static_cast<int64_t>(std::time(nullptr))));
    InitClock();

    const std::string modulePath = GetExecutablePath();
    if (modulePath.empty()) {
        ERRORLOG::LogError("Could not get game path");
        return EXIT_INIT;
    }
    std::string folder;
    if (!GameFolderFromModulePath(modulePath, folder)) {
        ERRORLOG::LogError("No exe name found on module path name! %s", modulePath.c_str());
        return EXIT_INIT;
    }
    SetWorkingFolder(folder);
    g_Shell.gameFolder = folder;

    ERRORLOG::ReadDeveloperSwitch();

    if (registerPlugins)
        registerPlugins();

    if (!CheckFrameworkVersion(kLibrariesVersion, kRequiredVersion))
        return EXIT_INIT;

    // Pinning the main thread to one processor is opt-in: Mesa's render threads inherit the mask,
    // and two games started under one taskset range would share one core.
    if (MainThreadPinRequested(std::getenv("VOSSIK_PIN_MAIN_THREAD")))
        PinCurrentThreadToFirstProcessor();

    int w = 800, h = 600;
    PLATFORMWINDOW::GetScreenSize(w, h);
    g_Shell.screenWidth = uint16_t(w);
    g_Shell.screenHeight = uint16_t(h);
    int major = 0, minor = 0, build = 0;
    GetOsVersion(major, minor, build);
    g_Shell.windowsVersion = WindowsVersionCode(major, minor, build);

    StartupCallbacks.Run();

    g_FileSystem = PLUGINFACTORYTABLE.FILESYSTEM();
    g_App = PLUGINFACTORYTABLE.APP();
    return g_App ? 0 : EXIT_INIT;
}

// Deletes the application and the file system, runs the shut-down callbacks and empties every
// registration list.
void AppShutdown()
{
    DeleteAndClear(g_App);
    DeleteAndClear(g_FileSystem);
    ShutdownCallbacks.Run();
    // Registrations belong to this run; a later run in the same process registers again.
    for (CALLBACKLIST* list : {&StartupCallbacks, &ClassRegistrationCallbacks, &ActorTypeCallbacks,
                               &ResourceManagerCallbacks, &ResourceSetupCallbacks, &ShutdownCallbacks})
        list->Clear();
}

// Start, run and end of the application, with the exit code.
int AppMain(const char* commandLine, RegisterPluginsFunction registerPlugins)
{
    if (int r = AppInit(registerPlugins))
        return r;
    g_App->exitCode = 0;
    if (g_App->PreInit() != 0) {
        AppShutdown();
        return EXIT_INIT;
    }
    const int code = g_App->Run(commandLine);
    AppShutdown();
    return code;
}

int ProgramMain(const char* commandLine, RegisterPluginsFunction registerPlugins)
{
    static SINGLEINSTANCE instance;
    if (!instance.Acquire(MakeInstanceLockName(kWindowTitle, CurrentSessionId()))) {
        std::fprintf(stderr, "vossik: the game is already running; its window is brought to the front\n");
        return EXIT_RUNNING;
    }
    s_instance = &instance;
    const int code = AppMain(commandLine, registerPlugins);
    s_instance = nullptr;
    return code;
}

} // namespace vossik
