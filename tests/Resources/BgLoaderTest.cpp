// Background loaders: thread pool layout, the item protocol across threads, loading on the main
// thread when a copy is needed early, and the priority's adaptation to the frame rate.
#include "ResourceTestKinds.h"

#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/BgLoaders.h"
#include "platform/Processors.h"

#include "../ThreadMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>

using namespace vossik_test;

namespace {

// Blocks loads until opened.
struct GATE {
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

// Polls a condition for up to ten seconds; the loaders poll every 50 ms.
template <class F>
bool Eventually(F condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Long enough for every loader to have polled the queue a few times.
void LetLoadersPoll()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::mutex g_orderLock;
std::vector<std::string> g_loadOrder;

class BGMASTER : public TESTMASTER, public BGLOADERMASTER {
public:
    BGMASTER(const char* name, RESOURCEMANAGER* manager) : TESTMASTER(name, manager, true) {}
    ~BGMASTER() override { StopBgLoading(); }
    void LoadInBackground() override
    {
        started = true;
        if (gate)
            gate->Wait();
        loadThread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(g_orderLock);
            g_loadOrder.push_back(ShortName());
        }
        loadState = kMasterLoaded;
    }
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }
    // First use: loading state, dependencies, queue.
    void Use(std::initializer_list<BGMASTER*> dependencies, bool queue = true)
    {
        MarkLoading();
        for (BGMASTER* d : dependencies)
            AddDependency(d);
        if (queue)
            QueueBgLoading();
    }
    GATE* gate = nullptr;
    std::atomic<bool> started{false};
    std::thread::id loadThread;
};

class BGMANAGER : public TESTMANAGER {
public:
    explicit BGMANAGER(const char* tag) : TESTMANAGER(tag, g_testMasterRunner, false) {}
    RESOURCEMASTER* CreateMaster(const char* name) override { return new BGMASTER(name, this); }
};

struct BGFIXTURE {
    explicit BGFIXTURE(int processors, const char* typeName = "BGKIND") : f(processors)
    {
        manager = new BGMANAGER("BGKD");
        f.registry->AddManager(manager, typeName, 0x10);
        g_loadOrder.clear();
    }
    BGMASTER* Make(const char* name) { return static_cast<BGMASTER*>(manager->CreateAndAddMaster(name)); }
    BGLOADERS& Loaders() { return f.registry->Loaders(); }
    REGISTRYFIXTURE f;
    BGMANAGER* manager;
};

// A thread factory that counts threads without running them.
struct FAKETHREADS {
    FAKETHREADS(std::vector<int> refused = {})
    {
        saved = BGLOADERS::DefaultEnvironment().startThread;
        BGLOADERS::DefaultEnvironment().startThread = [refused](int number, std::function<void()>, std::thread&) {
            return std::find(refused.begin(), refused.end(), number) == refused.end();
        };
    }
    ~FAKETHREADS() { BGLOADERS::DefaultEnvironment().startThread = saved; }
    std::function<bool(int, std::function<void()>, std::thread&)> saved;
};

TEST(BgLoaders, ThreadsPerProcessorCount)
{
    struct CASE {
        int processors;
        std::vector<int> refused;
        std::vector<int> ideal; // per created thread
        std::vector<std::string> reports;
    } cases[] = {
        {1, {}, {0, 0, 0, 0}, {}},
        {2, {}, {1, 1, 1, 1}, {}},
        {8, {}, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}, {}},
        {3, {1, 6}, {1, 1, 1, 2, 2, 2}, {"could not create loading thread 1!!", "could not create loading thread 6!!"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.processors);
        FAKETHREADS threads(c.refused);
        ERRORCAPTURE errors;
        REGISTRYFIXTURE f(c.processors);
        BGLOADERS& loaders = f.registry->Loaders();
        ASSERT_EQ(loaders.ThreadCount(), int(c.ideal.size()));
        for (int i = 0; i < loaders.ThreadCount(); ++i) {
            EXPECT_EQ(loaders.IdealProcessor(i), c.ideal[i]);
            EXPECT_EQ(loaders.ThreadPriority(i), -2);
        }
        EXPECT_EQ(errors.Take(), c.reports);
    }
}

TEST(BgLoaders, DestroyingTheRegistryStopsAndJoinsEveryThread)
{
    std::atomic<int> running{0}, ended{0};
    auto saved = BGLOADERS::DefaultEnvironment().startThread;
    BGLOADERS::DefaultEnvironment().startThread = [&, saved](int number, std::function<void()> body,
                                                              std::thread& thread) {
        return saved(
            number,
            [&, body] {
                ++running;
                body();
                ++ended;
            },
            thread);
    };
    {
        REGISTRYFIXTURE f(2);
        EXPECT_EQ(f.registry->Loaders().ThreadCount(), 4);
        EXPECT_TRUE(Eventually([&] { return running == 4; }));
        EXPECT_EQ(ended, 0);
    }
    BGLOADERS::DefaultEnvironment().startThread = saved;
    EXPECT_EQ(ended, 4); // every thread left its loop before the registry was gone
}

// Start-up pins the main thread to the first processor; the loaders must not inherit that, and
// never run there when there is another processor.
TEST(BgLoaders, EachThreadRunsOnlyOnItsOwnProcessor)
{
    const std::vector<int>& processors = StartupProcessors();
    const int n = int(processors.size());
    std::mutex lock;
    std::vector<std::vector<int>> masks; // as each thread reads its own back
    auto saved = BGLOADERS::DefaultEnvironment().applyProcessor;
    BGLOADERS::DefaultEnvironment().applyProcessor = [&, saved](int processor) {
        saved(processor);
        std::lock_guard<std::mutex> guard(lock);
        masks.push_back(OwnProcessors());
    };
    {
        PINNEDSCOPE pinned;
        const auto before = TaskProcessors();
        REGISTRYFIXTURE f(n);
        BGLOADERS& loaders = f.registry->Loaders();
        const int count = loaders.ThreadCount();
        ASSERT_EQ(count, n == 1 ? 4 : 4 * (std::min(n, 5) - 1));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> guard(lock);
            return int(masks.size()) == count;
        }));
        std::multiset<std::vector<int>> expected, read(masks.begin(), masks.end());
        for (int i = 0; i < count; ++i) {
            const int ideal = loaders.IdealProcessor(i);
            EXPECT_EQ(ideal, n == 1 ? 0 : 1 + i / 4);
            expected.insert({processors[size_t(ideal)]});
        }
        EXPECT_EQ(read, expected);
        // The system's own view of the new threads agrees.
        std::multiset<std::vector<int>> listed;
        for (const auto& [tid, cpus] : NewTasks(before, TaskProcessors()))
            listed.insert(cpus);
        EXPECT_EQ(listed, expected);
        if (n > 1) {
            for (const std::vector<int>& mask : masks)
                EXPECT_EQ(std::count(mask.begin(), mask.end(), processors[0]), 0);
        }
    }
    BGLOADERS::DefaultEnvironment().applyProcessor = saved;
}

// A dependency queued, loading, or loaded but not drained keeps its dependant waiting.
TEST(BgLoaders, ItemWaitsUntilItsDependencyIsDrained)
{
    BGFIXTURE t(2);
    BGMASTER* texture = t.Make("texture");
    BGMASTER* material = t.Make("material");
    GATE gate;
    texture->gate = &gate;
    EXPECT_EQ(material->loadState, kMasterReady);
    // The dependency is queued first: one not yet asked for holds nobody back.
    texture->Use({});
    material->Use({texture});
    EXPECT_EQ(material->loadState, kMasterLoading);

    ASSERT_TRUE(Eventually([&] { return texture->started.load(); }));
    LetLoadersPoll();
    EXPECT_FALSE(material->started); // dependency loading
    gate.Open();
    ASSERT_TRUE(Eventually([&] { return texture->loadState == kMasterLoaded; }));
    LetLoadersPoll();
    EXPECT_FALSE(material->started); // dependency loaded, its item not yet drained
    EXPECT_NE(texture->LoadingItem(), nullptr);

    t.f.registry->Update();
    EXPECT_EQ(texture->LoadingItem(), nullptr);
    ASSERT_TRUE(Eventually([&] { return material->loadState == kMasterLoaded; }));
    EXPECT_NE(material->loadThread, std::this_thread::get_id());
    EXPECT_NE(material->LoadingItem(), nullptr);
    ASSERT_TRUE(Eventually([&] {
        t.f.registry->Update();
        return material->LoadingItem() == nullptr;
    }));
    EXPECT_EQ(g_loadOrder, (std::vector<std::string>{"texture", "material"}));
}

// A dependency still waiting in the queue keeps its dependant unloadable until it is loaded
// and deleted; the readiness, once seen, is kept.
TEST(BgLoaders, QueuedDependencyBlocksUntilItsItemIsGone)
{
    BGFIXTURE t(0);
    BGMASTER* texture = t.Make("texture");
    BGMASTER* material = t.Make("material");
    material->Use({texture});
    texture->Use({});
    BGLOADINGITEM* item = material->LoadingItem();
    EXPECT_FALSE(item->IsReadyToLoad());
    EXPECT_EQ(item->FindBlockingDependency(), texture->LoadingItem());
    EXPECT_TRUE(t.Loaders().LoadNow(texture->LoadingItem()));
    EXPECT_EQ(texture->LoadingItem(), nullptr);
    EXPECT_TRUE(item->IsReadyToLoad());
    texture->Use({}); // queued again: the cached readiness stands
    EXPECT_TRUE(item->IsReadyToLoad());
    EXPECT_EQ(t.Loaders().PendingCount(), 2);
}

TEST(BgLoaders, StopDeletesUnqueuedAndPendingItemsAtOnce)
{
    BGFIXTURE t(0);
    BGMASTER* a = t.Make("a");
    BGMASTER* b = t.Make("b");
    a->Use({b}, false); // dependencies only
    ASSERT_NE(a->LoadingItem(), nullptr);
    EXPECT_FALSE(a->LoadingItem()->queued);
    a->StopBgLoading();
    EXPECT_EQ(a->LoadingItem(), nullptr);

    b->Use({});
    EXPECT_EQ(t.Loaders().PendingCount(), 1);
    b->StopBgLoading();
    EXPECT_EQ(b->LoadingItem(), nullptr);
    EXPECT_TRUE(t.Loaders().PendingEmpty());
    EXPECT_FALSE(b->started);
}

TEST(BgLoaders, StopWaitsForARunningItemToBeDrained)
{
    BGFIXTURE t(2);
    BGMASTER* a = t.Make("a");
    GATE gate;
    a->gate = &gate;
    a->Use({});
    ASSERT_TRUE(Eventually([&] { return a->started.load(); }));
    std::thread opener([&] {
        LetLoadersPoll();
        gate.Open();
    });
    a->StopBgLoading();
    EXPECT_EQ(a->LoadingItem(), nullptr);
    EXPECT_EQ(a->loadState, kMasterLoaded); // it returned only after the load had finished
    opener.join();
}

// Loading has finished only when nothing waits and nothing runs: the queue empties as a loader
// takes its last item, while that item is still loading (a menu shown then loads its pictures on
// the main thread).
TEST(BgLoaders, AnItemStillLoadingKeepsTheLoadsUnfinished)
{
    BGFIXTURE t(2);
    EXPECT_TRUE(t.Loaders().AllLoaded());
    BGMASTER* a = t.Make("a");
    GATE gate;
    a->gate = &gate;
    a->Use({});
    EXPECT_FALSE(t.Loaders().AllLoaded());
    ASSERT_TRUE(Eventually([&] { return a->started.load(); }));
    EXPECT_TRUE(t.Loaders().PendingEmpty());
    EXPECT_FALSE(t.Loaders().AllLoaded());
    EXPECT_FALSE(a->IsReady());
    gate.Open();
    ASSERT_TRUE(Eventually([&] { return t.Loaders().AllLoaded(); }));
    EXPECT_TRUE(a->IsReady());
    t.Loaders().DrainDoneList();
    EXPECT_EQ(a->LoadingItem(), nullptr);
    EXPECT_TRUE(t.Loaders().AllLoaded());
}

// The template of a copy needed early loads on the main thread, its blocking dependency first.
TEST(BgLoaders, AcquireCopyLoadsOnTheMainThreadUnderPause)
{
    FAKETHREADS threads;
    for (const char* kind : {"BGKIND", "FLASH"}) {
        SCOPED_TRACE(kind);
        BGFIXTURE t(2, kind);
        ASSERT_EQ(t.Loaders().ThreadCount(), 4);
        BGMASTER* leaf = t.Make("leaf");
        BGMASTER* mid = t.Make("mid");
        BGMASTER* top = t.Make("top");
        top->Use({mid});
        mid->Use({leaf});
        leaf->Use({});
        t.Loaders().SetLoaderPriority(-1);
        const int changes = t.Loaders().PriorityChanges();
        SRESULT result;
        std::vector<SRESULT> values(2);
        values[0].SetString("PauseBgLoading");
        values[1].SetBool(true);
        t.f.registry->PauseBgLoading(result, CMDARGS(values.data(), 2, 1, SAFEID()));
        EXPECT_TRUE(t.f.registry->BackgroundLoadingPaused());

        ERRORCAPTURE errors;
        RESOURCE* copy = top->AcquireCopy();
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->IsReady());
        EXPECT_EQ(g_loadOrder, (std::vector<std::string>{"leaf", "mid", "top"}));
        EXPECT_EQ(top->loadThread, std::this_thread::get_id());
        EXPECT_EQ(top->LoadingItem(), nullptr);
        EXPECT_FALSE(t.f.registry->BackgroundLoadingPaused());
        EXPECT_EQ(t.Loaders().Priority(), -1);
        EXPECT_EQ(t.Loaders().PriorityChanges(), changes + 2); // -15, then back
        const std::vector<std::string> report = {
            "resource BGKD:top copy " + std::to_string(copy->id.index) + " " + std::to_string(copy->id.serial) +
            " needs to be acquired and is not ready (bad precaching!!)... will load in main thread!"};
        EXPECT_EQ(errors.Take(), std::string(kind) == "FLASH" ? std::vector<std::string>{} : report);
        copy->Release();
    }
}

// Items nothing can ever load: the copy is handed out unready after a report, never a hang.
TEST(BgLoaders, UnloadableItemsStopTheMainThreadLoadWithAReport)
{
    enum SHAPE { NEVER_QUEUED, DEPENDENCY_NEVER_QUEUED, CYCLE };
    for (SHAPE shape : {NEVER_QUEUED, DEPENDENCY_NEVER_QUEUED, CYCLE}) {
        SCOPED_TRACE(shape);
        BGFIXTURE t(0);
        BGMASTER* a = t.Make("a");
        BGMASTER* b = t.Make("b");
        if (shape == NEVER_QUEUED) {
            a->Use({b}, false);
        } else if (shape == DEPENDENCY_NEVER_QUEUED) {
            a->Use({b});
            b->Use({}, false);
            b->AddDependency(t.Make("c")); // b has an item that was never queued
        } else {
            a->Use({b});
            b->Use({a});
        }
        ERRORCAPTURE errors;
        RESOURCE* copy = a->AcquireCopy();
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->IsReady());
        std::vector<std::string> reports = errors.Take();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), "RESOURCEMASTER::AcquireCopy> BGKD:a cannot be loaded: neither it nor what it "
                                  "waits for is queued or loading");
        if (shape == CYCLE) {
            EXPECT_EQ(reports.size(), 3u); // bad precaching, one cycle report, the stop
            EXPECT_EQ(reports[1], "BGLOADINGMASTERITEM::FindBlockingDependency> BGKD:a depends on itself through "
                                  "its dependencies and cannot be loaded");
        }
        EXPECT_FALSE(t.f.registry->BackgroundLoadingPaused());
        EXPECT_TRUE(g_loadOrder.empty());
        copy->Release();
    }
}

// A template destroyed while another still lists it as dependency leaves no dangling pointer.
TEST(BgLoaders, DestroyedDependencyIsForgotten)
{
    BGFIXTURE t(0);
    BGMASTER* a = t.Make("a");
    BGMASTER* b = t.Make("b");
    a->Use({b});
    b->Use({});
    t.manager->UnloadMaster(b);
    RESOURCE* copy = a->AcquireCopy();
    EXPECT_TRUE(copy->IsReady());
    EXPECT_EQ(g_loadOrder, (std::vector<std::string>{"a"}));
    copy->Release();
}

// A queued item standing for nothing but the queue's occupancy.
class FILLERITEM : public BGLOADINGITEM {
public:
    using BGLOADINGITEM::BGLOADINGITEM;
    void Load() override {}
    bool IsReadyToLoad() override { return false; }
    using BGLOADINGITEM::FindBlockingDependency;
    BGLOADINGITEM* FindBlockingDependency(std::vector<const BGLOADINGITEM*>&) override { return nullptr; }
};

TEST(BgLoaders, PriorityFollowsTheFrameRate)
{
    double now = 0, fps = 60;
    BGLOADERS::ENVIRONMENT environment;
    environment.processorCount = [] { return 2; };
    environment.clock = [&] { return now; };
    environment.frameRate = [&] { return fps; };
    environment.startThread = [](int, std::function<void()>, std::thread&) { return true; };
    BGLOADERS loaders(environment);
    loaders.CreateLoaderThreads();

    struct STEP {
        double time, fps;
        bool levelLoading, work;
        int priority;
    } steps[] = {
        {0.0, 60, true, false, -2}, // an empty queue never raises
        {0.0, 60, true, true, -1},  {0.5, 60, true, true, -1}, {0.99, 60, true, true, -1},
        {1.0, 60, true, true, 0},   {1.5, 60, true, true, 0},  {2.0, 60, true, true, 1},
        {9.0, 60, true, true, 1},   // the range's top
        {9.1, 5, true, true, 0},    {9.2, 5, true, true, -1},  {9.3, 5, true, true, -1}, // down a step a frame
        {9.4, 20, false, true, -2}, {9.5, 60, false, true, -2}, {10.4, 60, false, true, -1},
        {20.0, 60, false, true, -1},
    };
    FILLERITEM* filler = nullptr;
    int changes = loaders.PriorityChanges();
    int previous = loaders.Priority();
    for (const STEP& s : steps) {
        SCOPED_TRACE(s.time);
        if (s.work && !filler) {
            filler = new FILLERITEM(&loaders);
            loaders.QueueItem(filler); // deleted with the loaders
        }
        now = s.time;
        fps = s.fps;
        loaders.AdjustLoaderPriority(s.levelLoading);
        EXPECT_EQ(loaders.Priority(), s.priority);
        if (s.priority != previous)
            ++changes;
        previous = s.priority;
        EXPECT_EQ(loaders.PriorityChanges(), changes); // threads touched only on a change
        for (int i = 0; i < loaders.ThreadCount(); ++i)
            EXPECT_EQ(loaders.ThreadPriority(i), s.priority);
    }
}

TEST(BgLoaders, NoThreadsNoPriorityChange)
{
    BGLOADERS::ENVIRONMENT environment;
    environment.processorCount = [] { return 0; };
    environment.frameRate = [] { return 1.0; };
    BGLOADERS loaders(environment);
    loaders.CreateLoaderThreads();
    loaders.AdjustLoaderPriority(true);
    EXPECT_EQ(loaders.Priority(), -2);
    EXPECT_EQ(loaders.PriorityChanges(), 0);
}

} // namespace

namespace vossik {
// Reaches the queues Validate walks, to break them by hand.
struct BGLOADERSTESTLINKS {
    static std::list<BGLOADINGITEM*>& Pending(BGLOADERS& l) { return l.m_pending; }
    static std::list<BGLOADINGITEM*>& Done(BGLOADERS& l) { return l.m_done; }
    static std::atomic<int>& PendingCount(BGLOADERS& l) { return l.m_pendingCount; }
    static std::atomic<int>& DoneCount(BGLOADERS& l) { return l.m_doneCount; }
};
} // namespace vossik

// Each break is mended before the next, so the loaders delete whole queues at the end.
TEST(BgLoaders, ValidateFindsBrokenQueues)
{
    using LINKS = vossik::BGLOADERSTESTLINKS;
    BGFIXTURE t(0);
    BGLOADERS& loaders = t.Loaders();
    BGMASTER* waiting = t.Make("waiting");
    BGMASTER* dependency = t.Make("dependency");
    waiting->Use({dependency}, false); // an item with its dependencies, not queued
    auto* filler = new FILLERITEM(&loaders);
    loaders.QueueItem(filler);
    BGLOADINGITEM* item = waiting->LoadingItem();
    ASSERT_NE(item, nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(loaders.Validate(&why)) << why;

    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    const Case cases[] = {
        {"pending count", [&] { ++LINKS::PendingCount(loaders); }, [&] { --LINKS::PendingCount(loaders); }},
        {"item queued twice",
         [&] {
             LINKS::Pending(loaders).push_back(filler);
             ++LINKS::PendingCount(loaders);
         },
         [&] {
             LINKS::Pending(loaders).pop_back();
             --LINKS::PendingCount(loaders);
         }},
        {"pending item not marked queued", [&] { filler->queued = false; }, [&] { filler->queued = true; }},
        {"item both pending and done",
         [&] {
             LINKS::Done(loaders).push_back(filler);
             ++LINKS::DoneCount(loaders);
         },
         [&] {
             LINKS::Done(loaders).pop_back();
             --LINKS::DoneCount(loaders);
         }},
        {"done count", [&] { ++LINKS::DoneCount(loaders); }, [&] { --LINKS::DoneCount(loaders); }},
        {"template lost its item", [&] { waiting->loadingItem = nullptr; }, [&] { waiting->loadingItem = item; }},
    };
    for (const Case& c : cases) {
        c.breakIt();
        why = nullptr;
        EXPECT_FALSE(loaders.Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        EXPECT_TRUE(loaders.Validate(&why)) << c.name << ": " << why;
    }
}
