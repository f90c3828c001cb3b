// The navigation update with its worker thread: the hand-over states, registrations during a
// build, destruction mid-build, start and stop with the engine, and a long mixed run for the
// thread sanitizer.
#include "NavFakeGame.h"
#include "NavLevel.h"

#include "../core/ErrorCapture.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "platform/Random.h"

#include <DetourNavMeshQuery.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vossik;
using namespace navtest;

namespace {

// Turns a small number into a distinct pointer: Key(1) is 0x40, Key(2) is 0x80. No actor stands
// behind it, so it can serve as an identity only and must not be dereferenced.
QUADTREEACTOR* Key(uintptr_t n) { return reinterpret_cast<QUADTREEACTOR*>(n * 0x40); }

NAVOBSTACLEBOX ObBox(float cx, float cz, float s, uint32_t group)
{
    return NAVOBSTACLEBOX{Box(cx, 0.5f, cz, s, 1, s), int32_t(group)};
}

// Holds the worker at the start of a build until opened.
struct GATE {
    // Runs on the building thread through beforeBuild. It announces its arrival, then sleeps until
    // open is set; the predicate also covers an Open that came first. Neither flag is ever reset,
    // so once opened the gate lets later builds straight through.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void WaitReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return reached; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
    bool open = false;
};

// Spins until the worker has finished. The built tiles are not in the mesh yet: that takes another
// Update. With a closed GATE in the build this would never return, so open it first.
void WaitIdle(NAVMESH& nav)
{
    while (nav.Busy())
        std::this_thread::yield();
}

// Runs the shared worker for the length of one test. A NAVMESH local to the test body is destroyed
// before TearDown, so the thread is still running when its destructor executes.
struct NavWorker : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(NAVMESH::StartUpdateThread()); }
    void TearDown() override
    {
        NAVMESH::StopUpdateThread();
        EXPECT_FALSE(NAVMESH::UpdateThreadRunning());
    }
    static void Floor(NAVMESH& nav)
    {
        SmallRegions(nav);
        nav.AddStaticBox(Box(10, -0.1f, 10, 20, 0.2f, 20), NAVGROUP_SOLID, true);
        ASSERT_GT(BuildAll(nav), 0);
    }
    ERRORCAPTURE errors;
};

TEST_F(NavWorker, IdleBuildingBuiltAppliedOnALaterFrame)
{
    FAKEAIGAME game;
    FAKECHARACTER a, b;
    game.teams[1] = {&a, &b};
    NAVMESH nav;
    Floor(nav);
    GATE gate;
    nav.beforeBuild = [&] { gate.Wait(); };
    // Detour changes a tile's reference when the tile is removed and added again, so comparing
    // references shows whether a swap took place.
    const dtTileRef before = nav.DetourMesh()->getTileRefAt(0, 0, 0);

    nav.RegisterActorColliders(Key(1), {ObBox(5, 5, 3, NAVGROUP_BLOCKING)}, {}, false);
    nav.Update();
    gate.WaitReached();
    EXPECT_TRUE(nav.Busy());
    // A registration during the build waits for the next hand-over.
    nav.RegisterActorColliders(Key(2), {ObBox(15, 15, 3, NAVGROUP_BLOCKING)}, {}, false);
    // The worker is still held at the gate, so this update can't hand over the second actor, which
    // stays pending and inactive.
    nav.Update();
    EXPECT_EQ(nav.PendingCount(), 1u);
    EXPECT_EQ(nav.FindActive(Key(2)), nullptr);

    gate.Open();
    WaitIdle(nav);
    // Built: nothing swapped in until the next update, the frame after the worker finished.
    EXPECT_TRUE(nav.HasBuiltTiles());
    EXPECT_EQ(nav.DetourMesh()->getTileRefAt(0, 0, 0), before);
    EXPECT_EQ(a.navigationChanges, 0);
    EXPECT_EQ(nav.DirtyTiles().size(), 1u); // the second registration's tile

    nav.Update();
    EXPECT_FALSE(nav.HasBuiltTiles());
    EXPECT_NE(nav.DetourMesh()->getTileRefAt(0, 0, 0), before);
    EXPECT_EQ(FlagsAt(nav, 5, 5), NAVFLAG_BLOCKED);
    EXPECT_EQ(a.navigationChanges, 1);
    EXPECT_EQ(b.navigationChanges, 1);
    EXPECT_EQ(nav.FindActive(Key(2)), nullptr); // still pending

    // The hook refers to the local gate, and it is replaced here while no build is running, so the
    // worker can't be reading it.
    nav.beforeBuild = nullptr;
    nav.Update(); // the second hand-over
    EXPECT_NE(nav.FindActive(Key(2)), nullptr);
    WaitIdle(nav);
    nav.Update();
    EXPECT_EQ(FlagsAt(nav, 15, 15), NAVFLAG_BLOCKED);
    EXPECT_EQ(a.navigationChanges, 2);
}

TEST_F(NavWorker, AllTilesOfAHandOverArriveInOneFrame)
{
    NAVMESH nav;
    Floor(nav);
    // Across the corner of four tiles.
    nav.RegisterActorColliders(Key(3), {ObBox(9.6f, 9.6f, 2, NAVGROUP_BLOCKING)}, {}, false);
    dtTileRef before[2][2];
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            before[x][z] = nav.DetourMesh()->getTileRefAt(x, z, 0);
    // This update only starts the build. After the wait all four references must still be the old
    // ones, and the next update must replace all four together, so that no frame sees a
    // half-changed corner.
    nav.Update();
    WaitIdle(nav);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            EXPECT_EQ(nav.DetourMesh()->getTileRefAt(x, z, 0), before[x][z]);
    nav.Update();
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            EXPECT_NE(nav.DetourMesh()->getTileRefAt(x, z, 0), before[x][z]) << x << "," << z;
}

TEST_F(NavWorker, DestroyingMidBuildReturnsOnlyAfterTheWorkerIsDone)
{
    auto* nav = new NAVMESH();
    Floor(*nav);
    GATE gate;
    nav->beforeBuild = [&] { gate.Wait(); };
    nav->RegisterActorColliders(Key(4), {ObBox(5, 5, 2, NAVGROUP_BLOCKING)}, {}, false);
    nav->Update();
    gate.WaitReached();
    ASSERT_TRUE(nav->Busy());
    std::atomic<bool> deleted{false};
    // The delete blocks while the worker is held, so it needs its own thread; otherwise this one
    // could never open the gate. The 50 ms pause can't cause a false failure: a deleter that
    // starts late also leaves deleted at false.
    std::thread deleter([&] {
        delete nav;
        deleted.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load());
    gate.Open();
    deleter.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(NAVMESH::Current(), nullptr);
}

TEST_F(NavWorker, FiveHundredFramesOfObstaclesBuildsAndQueries)
{
    FAKEAIGAME game;
    FAKECHARACTER walker;
    game.teams[0] = {&walker};
    NAVMESH nav;
    Floor(nav);
    SeedRandom(3);
    // Gives -1..21, a little past the floor's 0..20, so obstacles and query points also fall over
    // its edge and outside it.
    auto coord = [] { return float(Random15()) / 32767.0f * 22.0f - 1.0f; };
    const uint32_t buildsBefore = nav.TileBuildCount();
    for (int frame = 0; frame < 500; ++frame) {
        nav.Update();
        // Frames outrun tile builds here: now and then one waits, so that many hand-overs happen.
        if (frame % 25 == 24)
            WaitIdle(nav);
        // Five keys against a cycle of three actions: each key gets registered, moved and removed
        // over 15 frames. Frame 2 removes Key(3) before it was ever registered, so removal of an
        // unknown key is exercised too.
        const uintptr_t actor = uintptr_t(1 + frame % 5);
        switch (frame % 3) {
        case 0: // register or move
        case 1:
            nav.RegisterActorColliders(Key(actor),
                                       {ObBox(coord(), coord(), 1.5f, frame % 2 ? NAVGROUP_BLOCKING : NAVGROUP_SOLID)},
                                       {}, frame % 4 == 0);
            break;
        default: nav.UnregisterActorColliders(Key(actor)); break;
        }
        const VECTOR3 p(coord(), 0, coord());
        nav.FindNearestPoly(p, frame % 2 == 0);
        nav.IsSegmentBlocked(p, VECTOR3(10, 0.5f, 10));
        float h = 0;
        nav.GetHeightAt(p, VECTOR3(1, 2, 1), &h);
    }
    WaitIdle(nav);
    // Floor has already built tiles, hence the difference. The 20 forced waits, at frames 24, 49
    // and so on, give the worker time to finish well over the ten rounds expected here.
    EXPECT_GT(nav.TileBuildCount() - buildsBefore, 10u);
    EXPECT_GT(walker.navigationChanges, 10);
}

TEST(NavWorkerLifetime, StartsWithTheEngineAndStopsAtExit)
{
    // The callback lists are global: clearing them first leaves only what the install call adds,
    // and clearing them at the end keeps it from running in other tests.
    StartupCallbacks.Clear();
    ShutdownCallbacks.Clear();
    InstallNavMeshUpdateThread();
    // Installing only registers the callbacks; the thread must not exist until the startup list
    // runs.
    EXPECT_FALSE(NAVMESH::UpdateThreadRunning());
    StartupCallbacks.Run();
    EXPECT_TRUE(NAVMESH::UpdateThreadRunning());
    ShutdownCallbacks.Run();
    EXPECT_FALSE(NAVMESH::UpdateThreadRunning());
    StartupCallbacks.Clear();
    ShutdownCallbacks.Clear();
}

} // namespace
