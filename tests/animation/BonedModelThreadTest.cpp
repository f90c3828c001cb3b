// Two skeletal templates building at once on the registry's loader threads from shared files:
// both reach load state 2 built, sharing one pool object per file. Run under ThreadSanitizer.
#include "BonedModelWorld.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace vossik;
using namespace vossik_test;

namespace {

// Both templates are started from this thread and held at the buffer step until they overlap, then
// finished by draining the done list here. Pointer equality and the pool's entry count show that
// the files were shared.
TEST(BonedModelThreads, TwoTemplatesBuildAtOnceFromSharedFiles)
{
    auto savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
    // Two builds must be able to run at once whatever the machine has, so this is set before the
    // registry is created.
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 2; };
    IRESOURCES* previous = g_Resources;
    {
        BONEDWORLD world;
        world.caps = {"CanHandleTangents"};
        world.Put("data/art/m/hero.ksf", Text(FourBoneSkeleton()));
        // Forty keys over two seconds lie 0.05 s apart, from 0 to 1.95.
        world.Put("data/art/m/walk.kaf", Text(RootAnimation(2.0f, 40)));
        world.Put("data/art/m/hero.kmf",
                  Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                      {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                     {{0, 1, 2}})));
        // Both templates get the same text, so they name the same three files.
        const std::string definition = "skeleton = hero.ksf\nanimation = walk:walk.kaf\nmesh = hero.kmf\n";
        world.Put("data/art/m/a.cfg", definition);
        world.Put("data/art/m/b.cfg", definition);

        // Both builds wait at the buffer step until both have reached it.
        std::mutex lock;
        std::condition_variable arrived;
        int waiting = 0;
        auto saved = BONEDMODELSKELMASTER::s_buildBuffers;
        // The lambda holds references to the locals above, so it must be taken out before they go
        // out of scope.
        BONEDMODELSKELMASTER::s_buildBuffers = [&](BONEDMODELSKELMASTER&, bool) {
            std::unique_lock<std::mutex> guard(lock);
            ++waiting;
            arrived.notify_all();
            // Waiting releases the lock, which lets the second build in to raise the count to 2
            // and wake the first. If it never arrives, the step returns false after ten seconds
            // instead of hanging.
            return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return waiting >= 2; });
        };

        auto registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        // The world gives up ownership here, so its destructor has no manager left to delete.
        BONEDMODELSKELMANAGER* models = world.manager.release();
        registry->AddManager(models, "BONEDMODEL", 0x02);
        auto* a = static_cast<BONEDMODELSKELMASTER*>(models->CreateAndAddMaster("a"));
        auto* b = static_cast<BONEDMODELSKELMASTER*>(models->CreateAndAddMaster("b"));
        a->SetFileName("m/a.cfg");
        b->SetFileName("m/b.cfg");
        EXPECT_EQ(a->loadState.load(), 0);
        a->CreateCopy();
        b->CreateCopy();
        EXPECT_EQ(a->loadState.load(), kMasterLoading);
        EXPECT_EQ(b->loadState.load(), kMasterLoading);
        bool done = false;
        // Finished loads are handed over only when this thread drains them. The sleeps bound the
        // wait at roughly ten seconds or more.
        for (int i = 0; i < 10000 && !done; ++i) {
            registry->Loaders().DrainDoneList();
            done = a->loadState.load() == kMasterLoaded && b->loadState.load() == kMasterLoaded && !a->LoadingItem() &&
                   !b->LoadingItem();
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(waiting, 2) << "the two builds overlapped";
        EXPECT_TRUE(a->IsBuilt());
        EXPECT_TRUE(b->IsBuilt());
        EXPECT_EQ(a->GetCoreModel()->GetCoreMesh(0), b->GetCoreModel()->GetCoreMesh(0));
        // Skeleton, animation and mesh make three entries; without sharing there would be six.
        EXPECT_EQ(world.Pool().EntryCount(), 3);
        a->DestroyCopies(true);
        b->DestroyCopies(true);
        EXPECT_EQ(world.Pool().EntryCount(), 0);
        // The registry goes first, while the build hook and the locals it refers to are still in
        // place.
        registry.reset();
        BONEDMODELSKELMASTER::s_buildBuffers = saved;
    }
    g_Resources = previous;
    BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
}

} // namespace
