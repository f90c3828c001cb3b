#include "Recording.h"

#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/ICollision.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/base/ProgramClock.h"
#include "core/objects/RootNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vossik;
using rec::g_log;

namespace {
// The injected time in nanoseconds; it moves only when a test sets it, so the gaps between frames
// are exact and don't depend on the machine.
int64_t g_ticks = 0;
int64_t FakeTicks() { return g_ticks; }
// The cast truncates, so half a tick is added to round to the nearest one: 0.02 s becomes
// 20,000,000 ticks.
void SetClock(double seconds) { g_ticks = int64_t(seconds * 1e9 + 0.5); }

// A kernel with recording subsystems, initialised and past loading, on an injected clock.
struct KernelFixture : ::testing::Test {
    // Owned by the fixture: made in SetUp, shut down and deleted in TearDown.
    KERNEL* kernel = nullptr;
    void SetUp() override
    {
        rec::g_knobs = {};
        // Must come before the kernel's Init, which fills its subsystem slots from the factory
        // table; with an emptied table those slots stay null, as the KernelNullSubsystems test
        // shows.
        rec::InstallRecordingFactories();
        // The tick source goes in and is set to 0 before the clock's Init, so that program time
        // starts from the injected zero and not from the machine's clock.
        PROGRAMCLOCK::SetTickSource(&FakeTicks);
        g_ticks = 0;
        PROGRAMCLOCK::Init();
        g_Renderer = new rec::RENDERERR();
        kernel = new KERNEL();
        kernel->Init();
        // Drops what Init logged, so a test can expect an empty log without clearing it first.
        g_log.clear();
    }
    void TearDown() override
    {
        // The kernel is shut down and deleted while the renderer still exists; the renderer
        // belongs to the fixture and goes last. The remaining lines undo global overrides that
        // would otherwise carry over into the next test.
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

// Each frame step the trace reported, with whether the scene was locked at that moment. It is
// global because the trace callback captures nothing.
std::vector<std::pair<int, bool>> g_steps;
} // namespace

TEST_F(KernelFixture, NothingRunsBeforePostLoad)
{
    // A full second has passed, so only the missing PostLoad can hold the frame back.
    SetClock(1.0);
    kernel->Update();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(kernel->realFrameCount, 0);
    kernel->PostLoad();
    EXPECT_TRUE(kernel->running);
    // PostLoad may log calls of its own; cleared so that the last check sees only what the update
    // did.
    g_log.clear();
    kernel->Update();
    EXPECT_EQ(kernel->realFrameCount, 1);
    EXPECT_FALSE(g_log.empty());
}

TEST_F(KernelFixture, FixedRateStepsAreExactAndNeverCatchUp)
{
    // At a fixed rate an update before the next frame is due does nothing, and a late one runs a
    // single frame of 1/30 s. With the clock held at 1.0 s, three updates give three frames and a
    // game time of 0.1 s; the lost time is not made up. The floats are compared exactly, so a
    // change in how the times are summed or rounded can fail here.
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
    // The limit cuts the measured gap before the time factors multiply it, and 0 turns it off. In
    // the first row a gap of 0.2 s becomes 0.05 s; in the last, 0.016 s is under the limit and the
    // game step is 0.016 * 2 * 3 = 0.096 s, which may exceed 0.05 s because the limit applies to
    // the real step only.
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
    // Takes up the ten seconds since the start, so that each row below measures its own gap alone.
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
    // The game is paused before the first frame, so game time must still be exactly 0 after both
    // updates, while real time grows by the second one's gap.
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
    // The kernel pauses a game that is being played in the background, unless it is in a session
    // other than a local one, where other machines would go on without it. The session type counts
    // only while a session is on.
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
        // The clock moves on 0.01 s for each case, so that every update has a gap to measure.
        SetClock(t += 0.01);
        kernel->Update();
        EXPECT_EQ(game->paused, c.paused);
        // Each case gets a new game, so a pause set by one row can't be seen by the next.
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
    rec::COLLISIONR collision;
    g_Collision = &collision;
    g_steps.clear();
    // The trace is called before the step's own work, which is why each "step N" entry precedes
    // that step's calls in the log. The removal is requested while the input step holds the scene
    // lock.
    KERNEL::SetFrameTrace([](KERNEL::FRAMESTEP step) {
        g_steps.push_back({step, g_Scene->IsLocked()});
        rec::Log("step " + std::to_string(step));
        if (step == KERNEL::FRAME_INPUT)
            static_cast<rec::SCENER*>(g_Scene)->RequestRemoval(42);
    });
    SetClock(1.0);
    g_log.clear();
    kernel->Update();
    using K = KERNEL;
    const K::FRAMESTEP lockedSteps[] = {K::FRAME_NETRECEIVE, K::FRAME_INPUT, K::FRAME_PHYSICS, K::FRAME_SCRIPTS,
                                        K::FRAME_CAMERANODES, K::FRAME_GUI};
    // The steps of the update are numbered from 1 without gaps and end with the notifications, so
    // that enumerator is also their count. A new step has to keep this numbering, and be listed
    // above if it locks the scene.
    ASSERT_EQ(g_steps.size(), size_t(K::FRAME_NOTIFICATIONS));
    for (int i = 0; i < int(g_steps.size()); ++i) {
        const int step = i + 1;
        EXPECT_EQ(g_steps[i].first, step);
        const bool locked = std::count(std::begin(lockedSteps), std::end(lockedSteps), step) > 0;
        EXPECT_EQ(g_steps[i].second, locked) << "step " << step;
    }
    auto at = [](K::FRAMESTEP step) { return "step " + std::to_string(step); };
    // The removal asked for inside the input step happens when that lock ends.
    EXPECT_TRUE(rec::InOrder({at(K::FRAME_INPUT), "INPUT::Update", "delete 42", at(K::FRAME_PHYSICS)}));
    EXPECT_TRUE(rec::InOrder(
        {at(K::FRAME_FILELOADERS), "FILELOADERMANAGER::Update", at(K::FRAME_NETRECEIVE), "NETMAN::Receive",
         at(K::FRAME_PHYSICS), "SCENE::PrePhysicsHook", at(K::FRAME_SCRIPTS), "CMDMGR::UpdateDelayedScripts",
         at(K::FRAME_VIDEORECORDER), "VIDEORECORDER::Update", at(K::FRAME_GAME), "GAME::Update",
         at(K::FRAME_CAMERANODES), "RENDERER::TickCameraNodes", at(K::FRAME_SCENE), "SCENE::Update", at(K::FRAME_GUI),
         "GUI::FrameUpdate", at(K::FRAME_DEBUGCONSOLE), "GUIDEBUGMESSAGE::Update", at(K::FRAME_RESOURCES),
         "RESOURCES::Update", at(K::FRAME_COLLISIONS), "COLLISION::DeliverPairs", at(K::FRAME_NETSEND), "NETMAN::Send",
         at(K::FRAME_CONTENT), "CONTENTMANAGER::Update", at(K::FRAME_NOTIFICATIONS)}));
    // The update leaves the worker alone: only the drawing half wakes it.
    EXPECT_EQ(rec::Count("COLLISION::WakeWorker"), 0);
    EXPECT_EQ(rec::Count("COLLISION::DeliverPairs"), 1);
    // The collision object lives on this test's stack, so the global must let go of it before
    // TearDown shuts the kernel down.
    g_Collision = nullptr;
}

// The drawing half: the worker is woken only while the game steps and a frame is drawn, and its
// pairs are delivered after the drawing, from the kernel's frame, never from the renderer.
TEST_F(KernelFixture, TheWorkerRunsBesideTheDrawingOnlyWhileTheGameSteps)
{
    rec::COLLISIONR collision;
    g_Collision = &collision;
    KERNEL::SetFrameTrace([](KERNEL::FRAMESTEP step) {
        if (step >= KERNEL::FRAME_RENDERSTART)
            rec::Log("step " + std::to_string(step));
    });
    auto at = [](KERNEL::FRAMESTEP step) { return "step " + std::to_string(step); };
    // Whole logs are compared, so an extra call fails a row too. When paused, the wake step is
    // reported but nobody is woken. When not threaded, the wake is called but the wait answers
    // idle, so no pairs are delivered here. When StartFrame refuses, nothing after it runs.
    const struct ROW {
        const char* name;
        float gameStep;
        bool drawn;    // the renderer's StartFrame answer
        bool threaded; // the colliders run on the worker
        std::vector<std::string> calls;
    } rows[] = {
        {"paused", 0.0f, true, true,
         {at(KERNEL::FRAME_RENDERSTART), "RENDERER::StartFrame", at(KERNEL::FRAME_WORKERWAKE), at(KERNEL::FRAME_DRAW),
          "RENDERER::DrawFrame"}},
        {"playing", 0.02f, true, true,
         {at(KERNEL::FRAME_RENDERSTART), "RENDERER::StartFrame", at(KERNEL::FRAME_WORKERWAKE),
          "COLLISION::WakeWorker", at(KERNEL::FRAME_DRAW), "RENDERER::DrawFrame", at(KERNEL::FRAME_WORKERWAIT),
          "COLLISION::AwaitWorker woke", at(KERNEL::FRAME_WORKERPAIRS), "COLLISION::DeliverPairs"}},
        {"not threaded", 0.02f, true, false,
         {at(KERNEL::FRAME_RENDERSTART), "RENDERER::StartFrame", at(KERNEL::FRAME_WORKERWAKE),
          "COLLISION::WakeWorker", at(KERNEL::FRAME_DRAW), "RENDERER::DrawFrame", at(KERNEL::FRAME_WORKERWAIT),
          "COLLISION::AwaitWorker idle"}},
        {"not drawn", 0.02f, false, true, {at(KERNEL::FRAME_RENDERSTART), "RENDERER::StartFrame"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Set by hand because RenderFrame is called without an update, and the step is what tells
        // it whether the game moves.
        kernel->gameStep = row.gameStep;
        rec::g_knobs.frameDrawn = row.drawn;
        collision.wakes = row.threaded;
        g_log.clear();
        kernel->RenderFrame();
        EXPECT_EQ(g_log, row.calls);
    }
    g_Collision = nullptr;
}

TEST_F(KernelFixture, CameraNameFollowsTheOverride)
{
    auto* renderer = static_cast<rec::RENDERERR*>(g_Renderer);
    auto* scene = static_cast<rec::SCENER*>(g_Scene);
    // Lookup ignores case ("camera" and "Camera" both match) and is made afresh each time, so it
    // follows the override as soon as that is set. A name whose object does not exist, such as the
    // game here, gives null.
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
    // The hook refers to a local vector, so it is removed before the test ends.
    ERRORLOG::SetTestHook([&](const char* m) { messages.push_back(m); });
    kernel->QuitGame(nullptr);
    EXPECT_EQ(messages, (std::vector<std::string>{"ERROR!!! trying to quit from no game!!"}));
    EXPECT_TRUE(g_log.empty());
    ERRORLOG::SetTestHook(nullptr);

    // With a game, the order matters: the game is destroyed first, then the input devices are
    // released and the camera is reset.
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
    // This test has no fixture, so it sets up and restores the tick source itself.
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

// Readers of the clock see the running kernel's, and without a kernel the starting values that
// the readers used as their fallbacks (every time 0, time factor 1).
TEST(KernelClockTest, IsTheRunningKernelsOrTheStartingValues)
{
    // Kept and put back at the end, so the test leaves the global as it found it.
    KERNEL* previous = g_Kernel;
    g_Kernel = nullptr;
    EXPECT_EQ(KernelClock().gameStep, 0.0f);
    EXPECT_EQ(KernelClock().gameTime, 0.0f);
    EXPECT_EQ(KernelClock().realStep, 0.0f);
    EXPECT_EQ(KernelClock().timeFactor, 1.0f);
    EXPECT_EQ(KernelClock().gameFrameCount, 0);
    {
        KERNEL kernel;
        kernel.gameStep = 0.02f;
        kernel.realTime = 3.5f;
        g_Kernel = &kernel;
        // The same address, not equal values: readers get the running kernel's own clock and see
        // its changes at once. A kernel that was never initialised is enough for this.
        EXPECT_EQ(&KernelClock(), static_cast<const FRAMECLOCK*>(&kernel));
        EXPECT_EQ(KernelClock().gameStep, 0.02f);
        EXPECT_EQ(KernelClock().realTime, 3.5f);
        // Cleared before the kernel goes out of scope, or the next read would go through a dead
        // object.
        g_Kernel = nullptr;
    }
    EXPECT_EQ(KernelClock().gameStep, 0.0f);
    g_Kernel = previous;
}
