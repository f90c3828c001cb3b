/*
 * Runs the engine's operating-system layer against the real system: files, clock, shared
 * libraries, locks, a counting semaphore and threads, along with the check of sorted lists. The
 * clock, device count and report callback are process-wide hooks, so a test that sets one puts
 * null back before it ends. The thread tests pass counters to the pass function by pointer, spin
 * until the expected passes have been seen and close the thread before the counters go out of
 * scope.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/MeteredSection.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/Thread.h"

#include "../ThreadMasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace SONO;

namespace {

std::string tempPath(const char* name) { return std::string(VOSSIK_BINARY_DIR) + "/" + name; }

TEST(SonoOsFile, OpenErrorsAndShortRead)
{
    uint32_t size = 0;
    OsFileHandle h;
    EXPECT_EQ(osFileOpen("/nonexistent/sono/file.wav", "rb", false, &size, &h), ERR_FILE_NOTFOUND);
    // A failed open also sets the handle to the invalid value.
    EXPECT_EQ(h, kInvalidFile);
    EXPECT_EQ(osFileOpen(VOSSIK_SOURCE_DIR, "rb", false, &size, &h), ERR_FILE_BAD); // a directory
    std::string file = tempPath("sono_os_file.bin");
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    // Each digit equals its offset in the file, so the text read back shows where the read began.
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);
    EXPECT_EQ(osFileOpen((file + "/below").c_str(), "rb", false, &size, &h), ERR_FILE_NOTFOUND); // ENOTDIR
    // 5000 characters are longer than the system accepts for a path, and that too is reported as
    // not found.
    EXPECT_EQ(osFileOpen(std::string(5000, 'a').c_str(), "rb", false, &size, &h), ERR_FILE_NOTFOUND);

    std::u16string wide(file.begin(), file.end());
    // The third argument says that the name is made of 16-bit characters; the same file must be
    // found as under its narrow name.
    ASSERT_EQ(osFileOpen(wide.c_str(), "rb", true, &size, &h), RESULT_OK);
    EXPECT_EQ(size, 10u);
    char buf[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(osFileSeek(h, 4), RESULT_OK);
    EXPECT_EQ(osFileRead(h, buf, 4, &got), RESULT_OK);
    EXPECT_EQ(std::string(buf, got), "4567");
    EXPECT_EQ(osFileRead(h, buf, 8, &got), ERR_FILE_EOF);
    // Seeking to 4 and reading 4 leaves the position at 8, so only 2 of the 8 bytes asked for
    // exist. The error comes with a valid count and valid data, so callers have to look at both.
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(osFileClose(h), RESULT_OK);
    EXPECT_EQ(osFileClose(kInvalidFile), ERR_FILE_BAD);
    std::remove(file.c_str());
}

uint32_t gFakeMs = 0;
uint32_t fakeMs() { return gFakeMs; }

TEST(SonoOsClock, InjectedClockAndDeviceList)
{
    osSetTimeSourceMs(fakeMs);
    // Sixteen below the point where a 32-bit millisecond count wraps, to show that the full
    // unsigned range passes through unchanged.
    gFakeMs = 0xFFFFFFF0u;
    uint32_t t;
    osGetTimeMs(&t);
    EXPECT_EQ(t, 0xFFFFFFF0u);
    osSetTimeSourceMs(nullptr);

    // Static, because the lambda below is passed without captures and could not use an ordinary
    // local.
    static int devices = 2;
    osSetDeviceCountSource([] { return devices; });
    // Forgets a count kept from earlier checks, so that the next call has nothing to compare with
    // whatever ran before.
    osResetDriverListCount();
    bool changed = true;
    osCheckDriverListChanged(&changed);
    EXPECT_FALSE(changed); // first call: nothing to compare with
    osCheckDriverListChanged(&changed);
    EXPECT_FALSE(changed);
    devices = 3;
    osCheckDriverListChanged(&changed);
    EXPECT_TRUE(changed);
    // The check before this one took 3 as the new count, so the same change is reported once.
    osCheckDriverListChanged(&changed);
    EXPECT_FALSE(changed);
    // From 3 down to 1: a falling count is a change just like a rising one.
    devices = 1;
    osCheckDriverListChanged(&changed);
    EXPECT_TRUE(changed);
    osSetDeviceCountSource(nullptr);
    osResetDriverListCount();
}

TEST(SonoOsLibrary, LoadLookupFree)
{
    void* lib = nullptr;
    EXPECT_EQ(osLibraryLoad("libdoes-not-exist-sono.so", &lib), ERR_FILE_NOTFOUND);
    EXPECT_EQ(osLibraryLoad(nullptr, &lib), ERR_INVALID_PARAM);
    // The run-time name of the C maths library, which is there without development packages
    // installed.
    ASSERT_EQ(osLibraryLoad("libm.so.6", &lib), RESULT_OK);
    void* fn = nullptr;
    EXPECT_EQ(osLibraryGetProcAddress(lib, "cos", &fn), RESULT_OK);
    EXPECT_NE(fn, nullptr);
    EXPECT_EQ(osLibraryGetProcAddress(lib, "no_such_symbol_sono", &fn), ERR_FILE_BAD);
    EXPECT_EQ(osLibraryFree(lib), RESULT_OK);
    EXPECT_EQ(osLibraryFree(nullptr), ERR_INVALID_PARAM);
}

TEST(SonoOsLocks, RecursiveCriticalSection)
{
    OsCriticalSection* cs = nullptr;
    EXPECT_EQ(osCriticalSectionCreate(nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(osCriticalSectionCreate(&cs), RESULT_OK);
    EXPECT_EQ(osCriticalSectionEnter(cs), RESULT_OK);
    EXPECT_EQ(osCriticalSectionEnter(cs), RESULT_OK); // the owner enters again
    EXPECT_EQ(osCriticalSectionLeave(cs), RESULT_OK);
    // Two enters need two leaves; after the first leave the owner still held the section.
    EXPECT_EQ(osCriticalSectionLeave(cs), RESULT_OK);
    EXPECT_EQ(osCriticalSectionEnter(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(osCriticalSectionFree(cs), RESULT_OK);
    EXPECT_EQ(osCriticalSectionFree(nullptr), ERR_INVALID_PARAM);
}

TEST(SonoMeteredSection, CreateLimitsAndReleasePastMaximum)
{
    // These four calls give null: a maximum of 0, a start above the maximum, a negative start and
    // a name of 129 characters.
    EXPECT_EQ(MeteredSection::create(0, 0, nullptr), nullptr);
    EXPECT_EQ(MeteredSection::create(3, 2, nullptr), nullptr);
    EXPECT_EQ(MeteredSection::create(-1, 2, nullptr), nullptr);
    EXPECT_EQ(MeteredSection::create(0, 2, std::string(129, 'n').c_str()), nullptr);
    MeteredSection* s = MeteredSection::create(1, 3, "ok");
    ASSERT_NE(s, nullptr);
    int prev = -1;
    // A release is all or nothing: 1 + 3 would pass the maximum of 3, so the count stays at 1, yet
    // the previous count is still handed back.
    EXPECT_EQ(s->release(3, &prev), 0); // 1 + 3 > 3
    EXPECT_EQ(prev, 1);
    EXPECT_EQ(s->available(), 1);
    EXPECT_EQ(s->release(-1, nullptr), 0);
    // Reaching the maximum exactly is allowed: 1 + 2 = 3.
    EXPECT_EQ(s->release(2, nullptr), 1);
    EXPECT_EQ(s->available(), 3);
    // Three units are available, so three waits succeed at once, the infinite one included, and
    // the fourth has to time out.
    EXPECT_EQ(s->wait(0), 0);
    EXPECT_EQ(s->wait(MeteredSection::kInfinite), 0);
    EXPECT_EQ(s->wait(0), 0);
    EXPECT_EQ(s->wait(1), MeteredSection::kTimeout);
    MeteredSection::close(s);
    MeteredSection::close(nullptr);
}

TEST(SonoMeteredSection, ManyProducersAndConsumersNeverHang)
{
    MeteredSection* s = MeteredSection::create(0, 8, nullptr);
    ASSERT_NE(s, nullptr);
    // Four producers and four consumers pass 20000 units through a section that holds at most 8,
    // so either side can run into its limit.
    constexpr int kThreads = 4, kEach = 5000;
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                while (!s->release(1, nullptr))
                    std::this_thread::yield(); // at the maximum: wait for a consumer
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The infinite wait is what would hang here if a wakeup were lost.
                s->wait(MeteredSection::kInfinite);
                ++consumed;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(consumed.load(), kThreads * kEach);
    // As many units were taken as released, so nothing may be left and no waiter still counted.
    EXPECT_EQ(s->available(), 0);
    EXPECT_EQ(s->waiting(), 0);
    MeteredSection::close(s);
}

// Holds the values of the last report. The name is copied into a string, so it can be compared
// after the callback has returned.
struct Reported {
    std::atomic<int> kind{0};
    void* handle = nullptr;
    std::string name;
} gReported;

Result recordReport(void*, unsigned kind, void* first, void* second)
{
    gReported.kind = int(kind);
    gReported.handle = first;
    // Reads the second pointer as text, so this callback must be set only around calls whose
    // report carries a name there.
    gReported.name = static_cast<const char*>(second);
    return RESULT_OK;
}

TEST(SonoThread, BadPriorityLeavesNothing)
{
    // The block count is compared after both refused starts, to show that they keep no engine
    // memory.
    uint32_t blocks = gGlobal->memory->currentBlocks;
    Thread t;
    EXPECT_EQ(t.initThread("x", [](void*) {}, nullptr, 4, nullptr, 0, true, 0, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(t.initThread("x", [](void*) {}, nullptr, -3, nullptr, 0, false, 0, nullptr), ERR_INVALID_PARAM);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.handle(), nullptr);
    EXPECT_FALSE(t.hasWakeupSemaphore());
    EXPECT_EQ(gGlobal->memory->currentBlocks, blocks);
    EXPECT_EQ(t.closeThread(), RESULT_OK); // idle: nothing to stop
}

TEST(SonoThread, WakeupThreadRunsOnePassPerSignalAndReports)
{
    gGlobal->reportCallback = recordReport;
    std::atomic<int> passes{0};
    Thread t;
    ASSERT_EQ(t.initThread(nullptr, [](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &passes, 1, nullptr, 8192, true, 0,
                           nullptr),
              RESULT_OK);
    // Taken off again right after the start, before the thread is signalled or closed.
    gGlobal->reportCallback = nullptr;
    EXPECT_EQ(gReported.kind.load(), 3);
    EXPECT_EQ(gReported.handle, static_cast<void*>(t.handle()));
    // A null name is replaced by this text, both in the report and in the thread itself.
    EXPECT_EQ(gReported.name, "?????");
    EXPECT_STREQ(t.name(), "?????");
    EXPECT_TRUE(t.running());
    EXPECT_EQ(passes.load(), 0); // waits for its first signal
    for (int i = 1; i <= 3; ++i) {
        t.wakeupThread();
        // Each signal is followed by a wait for its pass, so signals do not pile up and i passes
        // answer i signals.
        while (passes.load() < i)
            std::this_thread::yield();
    }
    EXPECT_EQ(t.closeThread(), RESULT_OK); // returns: close signals before waiting
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.handle(), nullptr);
    EXPECT_LE(passes.load(), 4); // at most the last pass close woke
    // A closed thread object starts again.
    ASSERT_EQ(t.initThread("again", [](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &passes, 0, nullptr, 0, false, 1,
                           nullptr),
              RESULT_OK);
    EXPECT_STREQ(t.name(), "again");
    int before = passes.load();
    // Started without a wakeup semaphore, the thread repeats its passes unasked, so the count
    // rises with no signal from here.
    while (passes.load() < before + 3)
        std::this_thread::yield();
    EXPECT_EQ(t.closeThread(), RESULT_OK);
}

// The mixer's and loaders' thread asserts ask a thread whether the caller is it: true only inside
// its passes, and false again once it is closed (the system may give its id to another thread).
TEST(SonoThread, OnThreadIsTrueOnlyInsideItsOwnPasses)
{
    // A wrong answer is counted as well, so the pass only records and the test thread does the
    // checking.
    struct Seen {
        Thread* thread = nullptr;
        std::atomic<int> inside{0}, outside{0};
    } seen;
    Thread t;
    seen.thread = &t;
    EXPECT_FALSE(t.onThread()); // never run
    ASSERT_EQ(t.initThread("own", [](void* p) {
                  auto* s = static_cast<Seen*>(p);
                  ++(s->thread->onThread() ? s->inside : s->outside);
              }, &seen, 0, nullptr, 0, true, 0, nullptr),
              RESULT_OK);
    for (int i = 1; i <= 2; ++i) {
        t.wakeupThread();
        // Waits for the sum of both counters, so a wrong answer fails a check below and does not
        // leave this loop spinning.
        while (seen.inside.load() + seen.outside.load() < i)
            std::this_thread::yield();
    }
    EXPECT_FALSE(t.onThread()); // the caller is not the thread
    EXPECT_EQ(t.closeThread(), RESULT_OK);
    // Closing may wake one more pass, so the count can be above the two that were signalled.
    EXPECT_GE(seen.inside.load(), 2);
    EXPECT_EQ(seen.outside.load(), 0);
    EXPECT_FALSE(t.onThread());
}

// The sorted lists (the codecs' probe order, the sync points) are checked after each insertion in
// the asserting build: each kind of break is found, and the list mended passes again.
TEST(SonoLists, CheckSortedFindsBrokenLinksAndOrder)
{
    SortedLinkedListNode head, nodes[4];
    const uint32_t keys[] = {5, 1, 5, 3};
    for (int i = 0; i < 4; ++i)
        nodes[i].addSorted(head, keys[i]);
    int count = 0;
    ASSERT_TRUE(head.checkSorted(8, &count));
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(head.checkSorted(3)); // more nodes than the limit: a circle missing the head ends too

    // Sorted: nodes[1] (1), nodes[3] (3), nodes[0] (5), nodes[2] (5); equal keys keep their order.
    ASSERT_EQ(head.next, &nodes[1]);
    ASSERT_EQ(nodes[2].prev, &nodes[0]);
    // Each row names one link and a wrong node for it, given the order 1, 3, 0, 2 of the nodes.
    const struct {
        const char* what;
        LinkedListNode** link;
        LinkedListNode* to;
    } links[] = {
        {"a back link that skips a node", &nodes[2].prev, &nodes[3]},
        {"a forward link that skips a node", &nodes[1].next, &nodes[0]},
        {"a circle that misses the head", &nodes[2].next, &nodes[1]},
    };
    for (const auto& b : links) {
        // One link is broken at a time and put back, so each row starts from a list that passes.
        LinkedListNode* was = *b.link;
        *b.link = b.to;
        EXPECT_FALSE(head.checkSorted(8)) << b.what;
        *b.link = was;
        EXPECT_TRUE(head.checkSorted(8)) << "mended after: " << b.what;
    }
    // The links stay whole here, so this break can be found only by comparing keys: 0 now follows
    // 5.
    nodes[2].priority = 0; // below the key before it
    EXPECT_FALSE(head.checkSorted(8));
    nodes[2].priority = 5;
    EXPECT_TRUE(head.checkSorted(8));
}

// A host pins its main thread to one processor; the engine's threads must not inherit that.
TEST(SonoThread, RunsOnEveryProcessorWhateverItsCreatorHas)
{
    // Read before the pinning below, while the calling thread still has its full set of
    // processors.
    const std::vector<int> process = vossik_test::OwnProcessors();
    vossik_test::PINNEDSCOPE pinned;
    struct SEEN {
        // The pass repeats until the thread is closed and writes the mask anew each time, so the
        // vector needs a lock besides the flag.
        std::mutex lock;
        std::vector<int> mask;
        std::atomic<bool> read{false};
    } seen;
    Thread t;
    ASSERT_EQ(t.initThread("mask", [](void* p) {
        auto* s = static_cast<SEEN*>(p);
        std::lock_guard<std::mutex> guard(s->lock);
        s->mask = vossik_test::OwnProcessors();
        s->read = true;
    }, &seen, 0, nullptr, 0, false, 1, nullptr), RESULT_OK);
    while (!seen.read.load())
        std::this_thread::yield();
    EXPECT_EQ(t.closeThread(), RESULT_OK);
    // Taken only after the close: a pass needs this lock to finish, so closing while holding it
    // could wait for ever.
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.mask, process);
}

} // namespace
