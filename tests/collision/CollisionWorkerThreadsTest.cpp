// The collision worker under load and at a hung shutdown.
#include "CollisionPassTestUtil.h"

#include <atomic>
#include <chrono>

#include "math/OOBox3.h"
#include "platform/Processors.h"

#include "../ThreadMasks.h"

using namespace vossik;
using namespace vossik::test;

namespace {

// The tests drive the worker directly or through Frame and watch it from the main thread: at a
// shutdown it is too busy for, under a pinned creator, and beside a large physics world. Each test
// has a task of its own that joins the pass when constructed and acts on the worker's side. What a
// task writes is read after a wait for the worker, unless it is atomic.
struct CollisionWorker : ::testing::Test, PASSFIXTURE {};

} // namespace

TEST_F(CollisionWorker, HungTaskAtShutdown)
{
    struct HANG : CollisionAsyncTask {
        void Run() override
        {
            entered = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
    };
    auto hang = std::make_unique<HANG>();
    colliders->threaded = true;
    COLLISIONWORKER::s_shutdownLimitMs = 50;
    COLLISIONWORKER::ResumeCollisionThread();
    // The worker must be inside Run before the shutdown starts; otherwise it might see the quit
    // flag first and end in time, with no error to check.
    while (!hang->entered.load())
        std::this_thread::yield();
    const int live = COLLISIONWORKER::s_liveThreads.load();
    COLLISIONWORKER::DestroyCollisionThread(*colliders);
    EXPECT_TRUE(HasMessage(errors.Take(),
                           "CPRIMITIVE3MANAGER::DestroyCollisionThread - There was an error while we waited for some more work!"));
    // The detached worker finishes its pass, sees the quit flag and ends.
    hang->release = true;
    // The count was taken while the worker was alive, so a drop below it means the thread has
    // ended. The test must wait for that, because the worker still uses hang.
    while (COLLISIONWORKER::s_liveThreads.load() >= live)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing left to wake or wait for.
    COLLISIONWORKER::WaitForCollisionThread();
    EXPECT_FALSE(colliders->workerRunning);
}

// Created while the main thread is pinned to one processor, the worker still runs on all of them.
TEST_F(CollisionWorker, RunsOnEveryProcessorNotOnlyTheMainThreads)
{
    // Pinned before the thread is created, because a new thread inherits the processor mask of the
    // thread that creates it.
    vossik_test::PINNEDSCOPE pinned;
    const auto before = vossik_test::TaskProcessors();
    COLLISIONWORKER::CreateCollisionThread(*colliders);
    const auto added = vossik_test::NewTasks(before, vossik_test::TaskProcessors());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.begin()->second, StartupProcessors());

    struct READMASK : CollisionAsyncTask {
        void Run() override { mask = vossik_test::OwnProcessors(); }
        std::vector<int> mask;
    } read;
    colliders->threaded = true;
    COLLISIONWORKER::ResumeCollisionThread();
    COLLISIONWORKER::WaitForCollisionThread();
    EXPECT_EQ(read.mask, StartupProcessors());
}

TEST_F(CollisionWorker, SixHundredThreadedFrames)
{
    Master("ground", 0.0f, 2, 0.5f, kPhysicStatic);
    Master("crate", 1.0f, 2);
    FAKEACTOR ground("ground");
    ground.slots[0].collider = std::make_shared<OOBOX3>(VECTOR3(), VECTOR3(200.0f, 1.0f, 200.0f), QUATERNION());
    ground.position = VECTOR3(0.0f, -0.5f, 0.0f);
    ASSERT_TRUE(manager->SetUpLinkForActor(&ground, manager->GetNewLink("ground")));
    std::vector<std::unique_ptr<FAKEACTOR>> crates;
    for (int i = 0; i < 200; ++i) {
        crates.push_back(std::make_unique<FAKEACTOR>("crate"));
        crates.back()->position = VECTOR3(float(i % 20) * 2.0f - 20.0f, 1.0f + float(i / 20), float(i % 7));
        crates.back()->slots[0].collider = std::make_shared<OOBOX3>(VECTOR3(), VECTOR3(1, 1, 1), QUATERNION());
        ASSERT_TRUE(manager->SetUpLinkForActor(crates.back().get(), manager->GetNewLink("crate")));
    }
    std::vector<LISTENER*> owners;
    for (int i = 0; i < 50; ++i)
        owners.push_back(scene.Add("o" + std::to_string(i)));
    CPRIMITIVE3MASTER* sphere = Shape("s", CPRIMITIVE3::kSphere, 1, 1);
    CPRIMITIVE3MASTER* box = Shape("b", CPRIMITIVE3::kOOBox, 1, 3);
    // The grid is 25 by 20 with a spacing of 1, and at size 1.5 neighbours overlap. Colliders 0, 1
    // and 25 touch but belong to different owners, so they can pair.
    for (int i = 0; i < 500; ++i)
        Place(i % 2 ? sphere : box, VECTOR3(float(i % 25), 0.0f, float(i / 25)), owners[size_t(i % 50)], 1.5f);
    struct COUNT : CollisionAsyncTask {
        void Run() override { ++passes; }
        int passes = 0;
    } count;
    colliders->threaded = true;
    size_t delivered = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // Frames 49, 99 and so on up to 599 are paused, which is 12 of 600. No pass runs in them,
        // hence the 588 expected below.
        Frame(frame % 50 == 49 ? 0.0f : 1.0f / 30.0f);
        for (auto& c : crates) {
            delivered += c->physicContacts.size();
            c->physicContacts.clear();
        }
        ground.physicContacts.clear();
    }
    g_log.Take();
    EXPECT_EQ(count.passes, 600 - 12);
    EXPECT_GT(delivered, 0u);
    size_t pairs = 0;
    for (LISTENER* o : owners)
        pairs += o->pairs.size();
    EXPECT_GT(pairs, 0u);
}
