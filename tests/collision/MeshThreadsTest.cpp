// Meshes loading on several threads at once, and an unload that waits out a load in progress.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CollisionTestSetup.h"
#include "MeshTestUtil.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/FileLoader.h"
#include "Resources/system/Resources.h"
#include "collision/CollisionMeshManager.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "math/Sphere.h"

using namespace vossik;
using namespace vossik::test;

using MeshThreads = MESHFOLDERTEST;

// Each round loads six masters, each on its own thread, checks them on the main thread after the
// join, then unloads them on threads again. Running three rounds on the same masters also covers
// loading into a master that was unloaded before.
TEST_F(MeshThreads, MeshesLoadAtOnce)
{
    constexpr int kThreads = 6;
    // Each mesh gets its own face count, so data mixed up between threads shows as a wrong count:
    // mesh 0 has 2 * 10 * 10 = 200 faces, mesh 5 has 2 * 15 * 10 + 250 = 550.
    for (int i = 0; i < kThreads; ++i)
        WriteArt("qco/m" + std::to_string(i) + ".qco", QCOWRITER::Write(MakeMesh(10 + i, 10, 50 * i, 10.0f, uint32_t(i + 1))));
    std::vector<std::unique_ptr<COLLISIONMESHMASTER>> masters;
    for (int i = 0; i < kThreads; ++i) masters.push_back(std::make_unique<COLLISIONMESHMASTER>("m" + std::to_string(i)));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop moves on while the threads run. The
        // vector of masters is shared by reference, which holds because it does not grow here and
        // each thread uses only its own element.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                const std::string name = "qco/m" + std::to_string(i) + ".qco";
                EXPECT_TRUE(masters[size_t(i)]->LoadCollisionMesh(name.c_str()));
            });
        // The checks below read the masters without a lock, so every load must have finished
        // first.
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(masters[size_t(i)]->GetFaceCount(), 2 * (10 + i) * 10 + 50 * i);
            COLLISIONMESHRESOURCE mesh(masters[size_t(i)].get());
            MESHCONTACT out[8];
            int count = 0;
            EXPECT_TRUE(mesh.CollideSphere(SPHERE3(VECTOR3(5, 0.2f, 5), 1.0f), out, count, 8));
        }
        // Unloads on threads too, so the pools take frees from several threads.
        threads.clear();
        for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { masters[size_t(i)]->UnloadCollisionMesh(); });
        // The next round loads into the same masters, so the unloads must be complete before it
        // starts.
        for (std::thread& t : threads) t.join();
    }
}

namespace {

// A file loader whose read waits until the test lets it go.
struct GATE {
    // Guards both flags. The one condition variable serves both directions: the read announces
    // that it has begun, and the test announces that it may go on.
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool open = false;
    // Filled before the loading thread starts and left unchanged after that, so GetSize can read
    // it without the lock.
    std::vector<uint8_t> bytes;
};
// The loader is created without arguments and finds its gate here. It points at a local of the
// test, so it must be set before the load starts and stay valid until the loading thread is
// joined.
GATE* g_gate = nullptr;

class GATEDLOADER : public FILELOADER {
public:
    bool Open(const char*) override { return true; }
    bool IsOpen() const override { return true; }
    int GetSize() override { return int(g_gate->bytes.size()); }
    // Waiting releases the mutex, which lets the test set the open flag meanwhile. Once open,
    // later reads pass straight through. No position is kept, so each call copies from the first
    // byte.
    int Read(void* buffer, int count) override
    {
        std::unique_lock<std::mutex> lock(g_gate->mutex);
        g_gate->reading = true;
        g_gate->changed.notify_all();
        g_gate->changed.wait(lock, [] { return g_gate->open; });
        const int n = std::min(count, int(g_gate->bytes.size()));
        std::copy_n(g_gate->bytes.data(), n, static_cast<uint8_t*>(buffer));
        return n;
    }
};

} // namespace

TEST_F(MeshThreads, UnloadWaitsOutAPendingLoad)
{
    GATE gate;
    gate.bytes = QCOWRITER::Write(MakeMesh(4, 4, 0, 4.0f, 2));
    WriteArt("qco/gated.qco", gate.bytes);
    g_gate = &gate;
    auto* previous = RESOURCEPLUGINS.FILELOADER;
    RESOURCEPLUGINS.FILELOADER = []() -> FILELOADER* { return new GATEDLOADER(); };

    COLLISIONMESHMASTER master("gated");
    std::thread loader([&] { EXPECT_TRUE(master.LoadCollisionMesh("qco/gated.qco")); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // The flag is tested as well as the signal, so a read that began before this wait is not
        // missed. Past this point the load is inside Read, and the unload starts after it.
        gate.changed.wait(lock, [&] { return gate.reading; });
    }
    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        master.UnloadCollisionMesh();
        unloaded = true;
    });
    // The pause only makes it likely that the two calls overlap; the results expected below are
    // the same without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the unload reach the lock
    {
        // Changing the flag under the mutex keeps the read from missing it between testing the
        // flag and going to sleep.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
    loader.join();
    unloader.join();
    // The unload came after the load began, so it frees what the load made.
    EXPECT_TRUE(unloaded);
    EXPECT_FALSE(master.IsLoaded());
    // Put back only after both joins, since the loading thread uses the plugin and the gate until
    // then.
    RESOURCEPLUGINS.FILELOADER = previous;
    g_gate = nullptr;
}

// Templates acquired at once load on the registry's loader threads; the frame step drains them.
TEST_F(MeshThreads, TemplatesLoadOnTheLoaderThreads)
{
    RegisterCollisionClasses();
    constexpr int kMeshes = 8;
    for (int i = 0; i < kMeshes; ++i)
        WriteArt("qco/t" + std::to_string(i) + ".qco", QCOWRITER::Write(MakeMesh(8 + i, 8, 30 * i, 10.0f, uint32_t(i + 7))));
    auto saved = BGLOADERS::DefaultEnvironment().processorCount;
    // Set before the registry is built, so the hook's answer does not vary with the machine
    // running the test.
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 3; };
    {
        RESOURCES registry;
        ASSERT_GT(registry.Loaders().ThreadCount(), 0);
        auto* manager = new COLLISIONMESHMANAGER();
        ASSERT_TRUE(registry.AddManager(manager, "COLLISIONMESH", 0x02));
        std::vector<COLLISIONMESHMASTER*> masters;
        for (int i = 0; i < kMeshes; ++i) {
            auto* m = static_cast<COLLISIONMESHMASTER*>(manager->CreateAndAddMaster("t"));
            m->SetFileName(("qco/t" + std::to_string(i) + ".qco").c_str());
            m->Precache(); // the first copy queues the load without waiting for it
            masters.push_back(m);
        }
        // The wait is bounded: 20000 steps of at least 200 microseconds give the loads about four
        // seconds, after which the checks below fail instead of the test hanging.
        for (int frame = 0; frame < 20000; ++frame) {
            bool all = true;
            for (COLLISIONMESHMASTER* m : masters) all = all && m->IsReady() && !m->GetLoadingItem();
            if (all) break;
            registry.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int i = 0; i < kMeshes; ++i) {
            SCOPED_TRACE(i);
            COLLISIONMESHMASTER* m = masters[size_t(i)];
            EXPECT_EQ(m->loadState.load(), kMasterLoaded);
            EXPECT_EQ(m->GetLoadingItem(), nullptr);
            EXPECT_EQ(m->GetFaceCount(), 2 * (8 + i) * 8 + 30 * i);
            auto* copy = static_cast<COLLISIONMESHRESOURCE*>(m->AcquireCopy());
            MESHCONTACT out[8];
            int count = 0;
            EXPECT_TRUE(copy->CollideSphere(SPHERE3(VECTOR3(5, 0.2f, 5), 1.0f), out, count, 8));
            // The copy is given back before DestroyCopies runs on its master below.
            copy->Release();
        }
        // Unloading while the loaders are idle frees every mesh.
        for (COLLISIONMESHMASTER* m : masters) {
            m->DestroyCopies(false);
            EXPECT_FALSE(m->IsLoaded());
        }
    }
    BGLOADERS::DefaultEnvironment().processorCount = saved;
}
