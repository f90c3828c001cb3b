/*
 * Runs the application shell whole, through AppMain, with recording objects in the plugin factory
 * table, and checks the order of what they log, the exit code and that the globals are null
 * afterwards. The recorders share g_log, and g_knobs makes a chosen step fail, so both have to be
 * set up again before each run. Other tests call single pieces: the start-up and tear-down steps
 * on a hand-built APP, the version, path and frame limit helpers. The last one uses the real
 * registration and mounts three packs it writes to disk.
 */
#include "Recording.h"

#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "game/play/PrecacheXA.h"
#include "game/look/Rozazoziv.h"
#include "game/play/SceneXA.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/Package.h"
#include "Resources/packs/PackedFileInfo.h"
#include "core/base/ErrorLog.h"
#include "core/base/ProgramClock.h"
#include "core/base/Version.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vossik;
using rec::g_log;
using rec::InOrder;

namespace {
// The error texts the fixture's hook catches, in the order they were reported; SetUp empties it.
std::vector<std::string> g_messages;

struct Shell : ::testing::Test {
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A frame limit inherited from the caller's environment would change how many updates a
        // run makes; tests that need one set their own.
        unsetenv("VOSSIK_FRAMES");
        g_log.clear();
        g_messages.clear();
        rec::g_knobs = {};
        rec::InstallRecordingFactories();
        ERRORLOG::SetTestHook([](const char* m) { g_messages.push_back(m); });
    }
    void TearDown() override
    {
        ERRORLOG::SetTestHook(nullptr);
        ResetPluginFactoryTable();
        unsetenv("VOSSIK_FRAMES");
    }
};

// Passed to AppMain in place of RegisterPlugins. The two shutdown callbacks log different texts so
// that the order they run in, the order of appending, can be checked.
void RecordingRegistration()
{
    rec::Log("RegisterPlugins");
    StartupCallbacks.Append([] { rec::Log("StartupCallback"); });
    ShutdownCallbacks.Append([] { rec::Log("ShutdownCallback 1"); });
    ShutdownCallbacks.Append([] { rec::Log("ShutdownCallback 2"); });
    // Read while registering, so the knob must be set before AppMain is called. The replaced
    // factory sends WM_CLOSE from inside the kernel's Init, then still returns a scene so that
    // Init can finish.
    if (rec::g_knobs.closeAtStartupStep)
        PLUGINFACTORYTABLE.SCENE = []() -> ISCENE* {
            // A close arriving while the kernel initialises.
            WndProc(WINMSG{WM_CLOSE, 0, 0});
            return new rec::SCENER();
        };
}
} // namespace

// The list below is not the whole log: KERNEL::Update stands in it once, though the run logs it
// three times. What matters is that each step comes after the one before it.
TEST_F(Shell, StartsRunsNFramesAndTearsDownInOrder)
{
    setenv("VOSSIK_FRAMES", "3", 1);
    EXPECT_EQ(AppMain("-x", &RecordingRegistration), 0);

    EXPECT_TRUE(InOrder({"RegisterPlugins", "StartupCallback", "FILESYSTEM()", "APP()", "APP::PreInit",
                         // start-up actions 1-4 (the base kernel makes the content manager first)
                         "CONTENTMANAGER()", "KERNEL()", "RENDERER()", "APP::OnRendererCreated", "RENDERER::Init",
                         "KERNEL::Init", "CMDMGR()", "KERNELCOMMANDS()", "CMDMGR::Init", "FILELOADERMANAGER()",
                         "NETMAN()", "NETMAN::CanStartTransport", "INPUT()", "INPUT::Init", "RESOURCES()", "PRECACHE()",
                         "GUI()", "SCENE()", "SCENE::Setup", "VIDEOPLAYER()", "VIDEORECORDER()",
                         "RESOURCES::CreateManagers", "RESOURCES::GetLightGroups", "GUI::Init", "RENDERER::SetupPasses",
                         "RENDERER::CreateBuiltInShaders", "KERNEL::Init done", "STARTUP()", "STARTUP::Create",
                         // action 5: the loading screen, then PostLoad
                         "STARTUP::Start", "STARTUP::Step", "RESOURCES::LoadNextManager", "STARTUP::Finish",
                         "~STARTUP", "GUIDEBUGMESSAGE()", "RENDERER::DeleteRenderPasses", "RENDERER::SetupPasses",
                         // action 6
                         "APP::OnStarted", "RunScriptTemplate Config", "RunScriptTemplate Init", "GUI::SetScreen Init",
                         "KERNEL::Update", "RENDERER::StartFrame", "RENDERER::DrawFrame",
                         // tear-down 1-5
                         "KERNEL::Shutdown", "GUI::Shutdown", "NETMAN::EndSession", "NETMAN::ShutdownTransport",
                         "~GUIDEBUGMESSAGE", "~GUI", "~SCENE", "~INPUT", "~RESOURCES", "~VIDEOPLAYER",
                         "~VIDEORECORDER", "~KERNELCOMMANDS", "~CMDMGR", "~NETMAN", "~CONTENTMANAGER", "~PRECACHE",
                         "~FILELOADERMANAGER", "KERNEL::Shutdown done", "RENDERER::Release", "~RENDERER", "~KERNEL",
                         // final shutdown
                         "~APP", "~FILESYSTEM", "ShutdownCallback 1", "ShutdownCallback 2"}));
    // VOSSIK_FRAMES=3 has to give exactly three updates, with the close coming from the limit and
    // no message from outside.
    EXPECT_EQ(rec::Count("KERNEL::Update"), 3);
    // Renders: two during loading (steps 1 and 2 of the screen run the renderer too) are not
    // frames; the running passes each draw once, through the kernel, after its update.
    const int firstUpdate = rec::Find("KERNEL::Update");
    // Counting starts at the first update to leave out the loading screen's renders. Each
    // comparison adds 0 or 1, and a RENDERER::Render from here on would be a draw that bypasses
    // the kernel.
    int rendersAfter = 0;
    for (int i = firstUpdate; i < int(g_log.size()); ++i) {
        rendersAfter += g_log[i] == "RENDERER::DrawFrame";
        EXPECT_NE(g_log[i], "RENDERER::Render");
    }
    EXPECT_EQ(rendersAfter, 3);
    // The globals must be null again, or another start in the same process is refused, as
    // ASecondApplicationObjectIsRefused shows for g_App.
    EXPECT_EQ(g_App, nullptr);
    EXPECT_EQ(g_Kernel, nullptr);
    EXPECT_EQ(g_Renderer, nullptr);
    EXPECT_EQ(g_Window, nullptr);
}

TEST_F(Shell, AnInitTemplateReplacesTheInitScreenEvenWhenItsRunFails)
{
    // Only a missing template gives the screen; one that runs, or fails its run, does not.
    const struct {
        bool exists;
        bool fails;
        int screens;
    } cases[] = {{false, false, 1}, {true, false, 0}, {true, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.exists) + std::to_string(c.fails));
        g_log.clear();
        rec::g_knobs = {};
        rec::InstallRecordingFactories();
        setenv("VOSSIK_FRAMES", "1", 1);
        rec::g_knobs.hasInitTemplate = c.exists;
        rec::g_knobs.initTemplateFails = c.fails;
        EXPECT_EQ(AppMain(nullptr, &RecordingRegistration), 0);
        EXPECT_EQ(rec::Count("GUI::SetScreen Init"), c.screens);
        // The Init template is asked for once in all three cases, the missing one too; only the
        // screen's count tells them apart.
        EXPECT_EQ(rec::Count("RunScriptTemplate Init"), 1);
    }
}

// One row for each way a start can end before the first frame. Exit code 7 covers a failed PreInit
// and missing objects, 5 a failed window, while the renderer's own 3 comes through unchanged.
TEST_F(Shell, FailureTable)
{
    struct CASE {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and can only change globals:
        // the knobs or the factory table.
        void (*arrange)();
        int exitCode;
        // True only where the kernel got through its Init: the run without a scene and the one
        // closed during start-up. The other rows stop earlier, and KERNEL::Shutdown must then not
        // be logged.
        bool kernelShutdown;
        bool appShutdown;
    } cases[] = {
        {"PreInit fails", [] { rec::g_knobs.preInitResult = 1; }, 7, false, true},
        {"renderer Init returns 3", [] { rec::g_knobs.rendererInitResult = 3; }, 3, false, true},
        {"kernel factory gives null", [] { rec::g_knobs.kernelFromFactory = false; }, 7, false, true},
        {"renderer factory gives null", [] { PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return nullptr; }; }, 7, false, true},
        {"Init leaves no scene", [] { rec::g_knobs.sceneFromFactory = false; }, 7, true, true},
        {"window creation fails", [] { rec::g_knobs.windowFails = true; }, 5, false, true},
        {"close during start-up", [] { rec::g_knobs.closeAtStartupStep = true; }, 0, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        rec::g_knobs = {};
        // Refills the table, because the row that puts in a null RENDERER factory would otherwise
        // spoil the rows after it. It must come before arrange(), whose change it would overwrite.
        rec::InstallRecordingFactories();
        setenv("VOSSIK_FRAMES", "2", 1);
        c.arrange();
        EXPECT_EQ(AppMain(nullptr, &RecordingRegistration), c.exitCode);
        EXPECT_EQ(rec::Count("KERNEL::Shutdown"), c.kernelShutdown ? 1 : 0);
        EXPECT_EQ(rec::Count("~APP"), c.appShutdown ? 1 : 0);
        // Two frames are allowed, so a count of 0 shows that the run never reached its frames, not
        // that the limit stopped it.
        EXPECT_EQ(rec::Count("KERNEL::Update"), 0);
        // Whatever was created is gone.
        EXPECT_EQ(rec::Count("RENDERER()"), rec::Count("~RENDERER"));
        // Compares made with deleted instead of a fixed number, since the rows stop at different
        // points and some may make none.
        EXPECT_EQ(rec::Count("KERNEL()"), rec::Count("~KERNEL"));
        EXPECT_EQ(g_App, nullptr);
        EXPECT_EQ(g_Kernel, nullptr);
        EXPECT_EQ(g_Window, nullptr);
    }
}

TEST_F(Shell, ASecondApplicationObjectIsRefused)
{
    APP existing;
    g_App = &existing;
    // The refusal comes before registration: the code is 7, one message is reported and
    // RegisterPlugins is never logged.
    EXPECT_EQ(AppInit(&RecordingRegistration), 7);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"APP already exists!"}));
    EXPECT_EQ(rec::Count("RegisterPlugins"), 0);
    // `existing` dies with this scope; a pointer left in g_App would dangle and make later starts
    // fail.
    g_App = nullptr;
}

TEST_F(Shell, FrameworkVersionCheck)
{
    EXPECT_TRUE(CheckFrameworkVersion(kLibrariesVersion, kRequiredVersion));
    // Only the fourth number differs, 18 against the required 19, and that is enough to fail.
    EXPECT_FALSE(CheckFrameworkVersion("2.18.0.18.Brindlecourt", kRequiredVersion));
    EXPECT_EQ(g_messages.back(), "Framework version mismatch! Libraries version: 2.18.0.18.Brindlecourt Required "
                                 "version: 2.18.0.19.Brindlecourt");
}

namespace {
// The fake clock's time in nanoseconds: the test stores seconds times 1e9.
int64_t g_fakeTicks = 0;
int64_t FakeTicks() { return g_fakeTicks; }
} // namespace

TEST_F(Shell, LoadingScreenStepTimeIsCappedAtATenth)
{
    // The source is set before Init so that the clock takes its starting point from the fake time,
    // not the real one.
    PROGRAMCLOCK::SetTickSource(&FakeTicks);
    g_fakeTicks = 0;
    PROGRAMCLOCK::Init();
    APP app;
    g_Kernel = new rec::KERNELR();
    g_Scene = new rec::SCENER();
    g_Renderer = new rec::RENDERERR();
    g_Resources = new rec::RESOURCESR(); // two managers: three loading steps
    g_Window = new PLATFORMWINDOW();
    ASSERT_TRUE(g_Window->Create("test", 800, 600));
    auto* screen = new rec::STARTUPR();
    screen->state = ISTARTUP::LOADING;
    // The app owns the screen from here: TeardownStep deletes it, so the test must not.
    app.loadingScreen = screen;
    for (double t : {5.0, 5.03, 5.5}) {
        g_fakeTicks = int64_t(t * 1e9);
        app.StartupStep();
    }
    ASSERT_EQ(screen->steps.size(), 3u);
    EXPECT_FLOAT_EQ(screen->steps[0], 0.1f);
    EXPECT_NEAR(screen->steps[1], 0.03f, 1e-6);
    EXPECT_FLOAT_EQ(screen->steps[2], 0.1f);

    // A loading screen still held at tear-down is deleted first, before the kernel's shutdown.
    app.state = APP_STOPPING;
    // Emptied so that the exact comparison below sees one TeardownStep alone: it deletes the
    // screen and logs nothing else.
    g_log.clear();
    app.TeardownStep();
    EXPECT_EQ(g_log, (std::vector<std::string>{"~STARTUP"}));
    EXPECT_EQ(app.loadingScreen, nullptr);
    delete g_Scene;
    g_Scene = nullptr;
    delete g_Resources;
    g_Resources = nullptr;
    // Each call does one part of the tear-down, so it is repeated until the state says done.
    while (app.state != APP_DONE)
        app.TeardownStep();
    PROGRAMCLOCK::SetTickSource(nullptr);
}

// The build number matters at 5.1: 2599 gives 6 and 2600 gives 8. 6.1 and 10.0 share code 9, and
// 4.0 gives 0.
TEST(ShellHelpers, VersionCodeTable)
{
    struct CASE {
        int major, minor, build, code;
    } cases[] = {{2, 0, 0, 1}, {3, 51, 0, 4}, {4, 0, 0, 0}, {4, 10, 0, 1}, {4, 90, 0, 3}, {5, 0, 0, 5},
                 {5, 1, 2599, 6}, {5, 1, 2600, 8}, {5, 2, 0, 5}, {6, 1, 7601, 9}, {10, 0, 0, 9}};
    for (const CASE& c : cases)
        EXPECT_EQ(WindowsVersionCode(c.major, c.minor, c.build), c.code) << c.major << "." << c.minor << "." << c.build;
}

TEST(ShellHelpers, GameFolderDriveLetterAndFrameLimit)
{
    std::string folder;
    EXPECT_TRUE(GameFolderFromModulePath("/opt/game/bin/vossik", folder));
    EXPECT_EQ(folder, "/opt/game/bin/");
    EXPECT_FALSE(GameFolderFromModulePath("vossik", folder));

    // Bit n stands for the letter 'A' + n, so bit 3 is D. With bits 4 and 2 set the lowest wins,
    // C. No bit among the 26 letters gives 'A' + 26, which is no letter; bit 27 counts as none.
    EXPECT_EQ(DriveLetterFromUnitMask(1u << 3), 'D');
    EXPECT_EQ(DriveLetterFromUnitMask((1u << 4) | (1u << 2)), 'C');
    EXPECT_EQ(DriveLetterFromUnitMask(0), 'A' + 26);
    EXPECT_EQ(DriveLetterFromUnitMask(1u << 27), 'A' + 26);

    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseFrameLimit("5"), 5);
    EXPECT_EQ(ParseFrameLimit(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Each bad text gives 0, the same as no limit, and exactly one line on stderr. The last one is
    // too large for any integer type here, and "5x" shows that trailing characters are refused.
    for (const char* bad : {"0", "-3", "abc", "5x", "99999999999999999999999"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ParseFrameLimit(bad), 0) << bad;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << bad;
    }
}

TEST(Registration, EngineDefaultsThenRegisterPlugins)
{
    ResetPluginFactoryTable();
    InstallEngineDefaults();
    std::vector<std::string> messages;
    // This hook holds a reference to the local `messages`, so it has to be removed before the test
    // returns.
    ERRORLOG::SetTestHook([&](const char* m) { messages.push_back(m); });
    EXPECT_EQ(PLUGINFACTORYTABLE.RENDERER(), nullptr);
    EXPECT_EQ(messages, (std::vector<std::string>{"No default plugin for RENDERER"}));
    ERRORLOG::SetTestHook(nullptr);

    // The three packs, each storing "which.txt".
    const std::string folder = "/tmp/vossik_shell_packs_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder);
    for (const std::string pack : {"data_common.pak", "data_scripts.pak", "data_pc.pak"}) {
        const std::string name = "which.txt";
        std::string bytes = "vossik_pack_v30000";
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes += char(v >> (8 * i));
        };
        // The magic is 18 bytes and two numbers follow, which makes 26. The second number is the
        // length of the single record: 16 for its four numbers plus 9 for the name, 25. The
        // content therefore starts at 26 + 25 = 51, the record's first number.
        u32(1);
        u32(uint32_t(16 + name.size()));
        u32(uint32_t(26 + 16 + name.size()));
        u32(uint32_t(pack.size()));
        u32(0);
        u32(uint32_t(name.size()));
        bytes += name + pack;
        // The temporary stream closes at the end of this statement, so the pack is complete on
        // disk before anything mounts it.
        std::ofstream(folder + pack, std::ios::binary) << bytes;
    }
    // Must be set before the start-up callbacks run, as the packs are looked for in this folder.
    g_Shell.gameFolder = folder;
    RegisterPlugins();
    IRENDERER* renderer = PLUGINFACTORYTABLE.RENDERER();
    EXPECT_NE(renderer, nullptr);
    delete renderer;
    // The game's scene, loading screen and precache object.
    std::unique_ptr<ISCENE> scene(PLUGINFACTORYTABLE.SCENE());
    // The factories return interface pointers; the cast gives null unless the object really is the
    // game's own class.
    EXPECT_NE(dynamic_cast<SCENEXA*>(scene.get()), nullptr);
    std::unique_ptr<IPRECACHE> precache(PLUGINFACTORYTABLE.PRECACHE());
    EXPECT_NE(dynamic_cast<PRECACHEXA*>(precache.get()), nullptr);
    std::unique_ptr<ISTARTUP> splash(PLUGINFACTORYTABLE.STARTUP());
    EXPECT_NE(dynamic_cast<ROZAZOZIV*>(splash.get()), nullptr);
    splash.reset();
    // Drops the "No default plugin" text from above, so that an empty list means the callbacks
    // reported nothing.
    messages.clear();
    ERRORLOG::SetTestHook([&](const char* m) { messages.push_back(m); });
    StartupCallbacks.Run();
    ERRORLOG::SetTestHook(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{});
    ASSERT_NE(g_PackManager, nullptr);
    const std::vector<PACKAGE*> packs = g_PackManager->Packs();
    ASSERT_EQ(packs.size(), 3u);
    EXPECT_EQ(packs[0]->Path(), folder + "data_common.pak");
    EXPECT_EQ(packs[1]->Path(), folder + "data_scripts.pak");
    EXPECT_EQ(packs[2]->Path(), folder + "data_pc.pak");
    for (PACKAGE* pack : packs)
        EXPECT_EQ(pack->Tag(), 1u);
    // Looked up by file name alone, without the folder that Path() includes.
    EXPECT_EQ(g_PackManager->GetPackTag("data_pc.pak"), 1u);
    // Mounted in order: the last pack answers.
    PACKEDFILEINFO* which = g_PackManager->FindFile("which.txt");
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(which->Pack(), packs[2]);
    // Takes the pack manager down, so `packs` and `which` must not be used after this call.
    AppShutdown();
    EXPECT_EQ(g_PackManager, nullptr);
    ResetPluginFactoryTable();
    std::filesystem::remove_all(folder);
}
