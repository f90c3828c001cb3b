#include "Recording.h"

#include "core/ErrorLog.h"
#include "core/ProgramClock.h"
#include "core/RootNamespace.h"

#include <gtest/gtest.h>

using namespace vossik;
using rec::g_log;

namespace {
int64_t g_ticks = 0;
int64_t FakeTicks() { return g_ticks; }
void SetClock(double seconds) { g_ticks = int64_t(seconds * 1e9 + 0.5); }

// A kernel with recording subsystems, initialised and past loading, on an injected clock.
struct KernelFixture : ::testing::Test {
    KERNEL* kernel = nullptr;
    void SetUp() override
    {
        rec::g_knobs = {};
        rec::InstallRecordingFactories();
        PROGRAMCLOCK::SetTickSource(&FakeTicks);
        g_ticks = 0;
        PROGRAMCLOCK::Init();
        g_Renderer = new rec::RENDERERR();
        kernel = new KERNEL();
        kernel->Init();
        g_log.clear();
    }
    void TearDown() override
    {
        kernel->Shutdown();
        delete kernel;
        delete g_Renderer;
        g_Renderer = nullptr;
        g_Shell.forceForeground = -1;
        PROGRAMCLOCK::SetTickSource(nullptr);
        ResetPluginFactoryTable();
        KERNEL::SetFrameTrace(nullptr);
    }
};

std::vector<std::pair<int, bool>> g_steps;
} // namespace

TEST_F(KernelFixture, NothingRunsBeforePostLoad)
{
    SetClock(1.0);
    kernel->Update();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(kernel->realFrameCount, 0);
    kernel->PostLoad();
    EXPECT_TRUE(kernel->running);
    g_log.clear();
    kernel->Update();
    EXPECT_EQ(kernel->realFrameCount, 1);
    EXPECT_FALSE(g_log.empty());
}

TEST_F(KernelFixture, FixedRateStepsAreExactAndNeverCatchUp)
{
    kernel->PostLoad();
    kernel->fixedRate = 30;
    SetClock(0.02); // before 1/30 s: nothing at all
    g_log.clear();
    kernel->Update();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(kernel->realFrameCount, 0);

    SetClock(1.0); // however late, each frame advances exactly 1/30
    for (int i = 1; i <= 3; ++i) {
        kernel->Update();
        EXPECT_EQ(kernel->realFrameCount, i);
        EXPECT_EQ(kernel->gameStep, 1.0f / 30.0f);
        EXPECT_EQ(kernel->realStep, 1.0f / 30.0f);
        EXPECT_EQ(kernel->gameTime, float(i) / 30.0f);
        EXPECT_EQ(kernel->realTime, float(i) / 30.0f);
    }
}

TEST_F(KernelFixture, MeasuredStepTable)
{
    kernel->PostLoad();
    struct CASE {
        const char* name;
        double gap;
        float maxFrame, factor, scriptFactor;
        float realStep, gameStep;
    } cases[] = {
        {"hitch limited", 0.2, 0.05f, 1, 1, 0.05f, 0.05f},
        {"limit disabled", 0.2, 0.0f, 1, 1, 0.2f, 0.2f},
        {"both factors", 0.016, 0.05f, 2, 3, 0.016f, 0.096f},
    };
    double now = 10.0;
    SetClock(now);
    kernel->Update(); // first measured frame after a long start
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        kernel->maxFrameTime = c.maxFrame;
        kernel->timeFactor = c.factor;
        g_KernelCommands->timeFactor = c.scriptFactor;
        const float gameBefore = kernel->gameTime;
        now += c.gap;
        SetClock(now);
        kernel->Update();
        EXPECT_NEAR(kernel->realStep, c.realStep, 1e-5);
        EXPECT_NEAR(kernel->gameStep, c.gameStep, 1e-5);
        EXPECT_NEAR(kernel->gameTime - gameBefore, c.gameStep, 1e-4);
    }
}

TEST_F(KernelFixture, APausedGameAdvancesRealTimeOnly)
{
    kernel->PostLoad();
    auto* game = new rec::GAMER();
    game->paused = true;
    g_Game = game;
    SetClock(1.0);
    kernel->Update();
    SetClock(1.02);
    const int gameFrames = kernel->gameFrameCount;
    const float realBefore = kernel->realTime;
    kernel->Update();
    EXPECT_EQ(kernel->gameStep, 0.0f);
    EXPECT_EQ(kernel->gameFrameCount, gameFrames);
    EXPECT_GT(kernel->realTime, realBefore);
    EXPECT_EQ(kernel->gameTime, 0.0f);
}

TEST_F(KernelFixture, FocusPause)
{
    kernel->PostLoad();
    struct CASE {
        const char* name;
        int foreground;
        bool playing;
        bool inSession;
        int sessionType;
        bool paused;
    } cases[] = {
        {"background, playing, local", 0, true, false, 0, true},
        {"background, playing, local session", 0, true, true, INETMAN::LOCAL, true},
        {"background, playing, LAN session", 0, true, true, INETMAN::LAN, false},
        {"background, not playing", 0, false, false, 0, false},
        {"foreground", 1, true, false, 0, false},
    };
    double t = 1.0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        auto* game = new rec::GAMER();
        game->playing = c.playing;
        g_Game = game;
        g_NetMan->inSession = c.inSession;
        g_NetMan->sessionType = c.sessionType;
        g_Shell.forceForeground = c.foreground;
        SetClock(t += 0.01);
        kernel->Update();
        EXPECT_EQ(game->paused, c.paused);
        delete g_Game;
        g_Game = nullptr;
    }
    // A window-less (headless) program counts as foreground.
    g_Shell.forceForeground = -1;
    auto* game = new rec::GAMER();
    g_Game = game;
    SetClock(t += 0.01);
    kernel->Update();
    EXPECT_FALSE(game->paused);
}

TEST_F(KernelFixture, OneFrameRunsTheStepsInOrderWithTheSceneLockedWhereNeeded)
{
    kernel->PostLoad();
    g_Game = new rec::GAMER();
    g_steps.clear();
    KERNEL::SetFrameTrace([](int step) {
        g_steps.push_back({step, g_Scene->IsLocked()});
        rec::Log("step " + std::to_string(step));
        if (step == 8)
            static_cast<rec::SCENER*>(g_Scene)->RequestRemoval(42);
    });
    SetClock(1.0);
    g_log.clear();
    kernel->Update();
    ASSERT_EQ(g_steps.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        const int step = i + 1;
        EXPECT_EQ(g_steps[i].first, step);
        const bool locked = step == 7 || step == 8 || step == 9 || step == 10 || step == 13 || step == 15;
        EXPECT_EQ(g_steps[i].second, locked) << "step " << step;
    }
    // The removal asked for inside the input step happens when that lock ends.
    EXPECT_TRUE(rec::InOrder({"step 8", "INPUT::Update", "delete 42", "step 9"}));
    EXPECT_TRUE(rec::InOrder({"step 4", "FILELOADERMANAGER::Update", "step 7", "NETMAN::Receive", "step 9",
                              "SCENE::PrePhysicsHook", "step 10", "CMDMGR::UpdateDelayedScripts", "step 11",
                              "VIDEORECORDER::Update", "step 12", "GAME::Update", "step 13", "RENDERER::TickCameraNodes",
                              "step 14", "SCENE::Update", "step 15", "GUI::FrameUpdate", "step 16",
                              "GUIDEBUGMESSAGE::Update", "step 17", "RESOURCES::Update", "step 19", "NETMAN::Send",
                              "step 20", "CONTENTMANAGER::Update", "step 21"}));
}

TEST_F(KernelFixture, CameraNameFollowsTheOverride)
{
    auto* renderer = static_cast<rec::RENDERERR*>(g_Renderer);
    auto* scene = static_cast<rec::SCENER*>(g_Scene);
    EXPECT_EQ(FindRootNamespaceObject("camera"), &scene->mainCamera);
    CMDBASE overrideCamera;
    renderer->overrideCamera = &overrideCamera;
    EXPECT_EQ(FindRootNamespaceObject("Camera"), &overrideCamera);
    renderer->overrideCamera = nullptr;
    EXPECT_EQ(FindRootNamespaceObject("scene"), g_Scene);
    EXPECT_EQ(FindRootNamespaceObject("game"), nullptr);
    EXPECT_EQ(FindRootNamespaceObject("guidebugmsg"), nullptr);
}

TEST_F(KernelFixture, QuitGame)
{
    std::vector<std::string> messages;
    ERRORLOG::SetTestHook([&](const char* m) { messages.push_back(m); });
    kernel->QuitGame(nullptr);
    EXPECT_EQ(messages, (std::vector<std::string>{"ERROR!!! trying to quit from no game!!"}));
    EXPECT_TRUE(g_log.empty());
    ERRORLOG::SetTestHook(nullptr);

    g_Game = new rec::GAMER();
    g_Input->capturedCursor = true;
    g_log.clear();
    kernel->QuitGame("menus/x");
    EXPECT_EQ(g_log, (std::vector<std::string>{"~GAME", "INPUT::ReleaseDevices", "CAMERA::Reset"}));
    EXPECT_EQ(g_Game, nullptr);
    EXPECT_FALSE(g_Input->capturedCursor);
}

TEST(KernelNullSubsystems, AFrameAndShutdownSkipMissingSubsystems)
{
    ResetPluginFactoryTable(); // no defaults above the core: every such slot gives null
    PROGRAMCLOCK::SetTickSource(&FakeTicks);
    g_ticks = 0;
    PROGRAMCLOCK::Init();
    KERNEL kernel;
    EXPECT_EQ(kernel.Init(), 0);
    EXPECT_EQ(g_Scene, nullptr);
    kernel.PostLoad();
    SetClock(0.5);
    kernel.Update();
    EXPECT_EQ(kernel.realFrameCount, 1);
    kernel.Shutdown();
    PROGRAMCLOCK::SetTickSource(nullptr);
}
