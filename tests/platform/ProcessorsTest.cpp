// Thread masks: the start-up processors, one processor or all of them per thread, and a worker
// thread that does not inherit the pinned main thread's single processor.
#include "../ThreadMasks.h"

#include "platform/Processors.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadHandle.h"
#include "platform/WaitEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vossik;
using namespace vossik_test;

namespace {

TEST(Processors, CpuListsAreReadAsTheSystemWritesThem)
{
    const struct {
        const char* text;
        std::vector<int> cpus;
    } cases[] = {
        {"0", {0}}, {"0-3", {0, 1, 2, 3}}, {"1,4-5,7", {1, 4, 5, 7}}, {"", {}}, {"2-", {}}, {"x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCpuList(c.text), c.cpus);
    }
}

TEST(Processors, StartupProcessorsStayThoseOfTheProcessAfterPinning)
{
    // The test's main thread is not pinned: its mask is the process's.
    const std::vector<int> process = OwnProcessors();
    ASSERT_FALSE(process.empty());
    EXPECT_EQ(StartupProcessors(), process);
    PINNEDSCOPE pinned;
    EXPECT_EQ(OwnProcessors(), std::vector<int>{process.front()});
    EXPECT_EQ(StartupProcessors(), process);
}

TEST(Processors, AThreadGetsTheMaskItAsksForNotItsCreators)
{
    const std::vector<int>& all = StartupProcessors();
    const int n = int(all.size());
    const struct {
        int index;
        std::vector<int> mask;
    } cases[] = {
        {kAllProcessors, all},
        {0, {all[0]}},
        {n - 1, {all[size_t(n - 1)]}},
        {n, {all[0]}}, // wraps past the end
        {n + 1, {all[size_t(1 % n)]}},
    };
    PINNEDSCOPE pinned; // as start-up pins the main thread
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<int> own;
        bool set = false;
        std::thread worker([&] {
            set = SetCurrentThreadProcessor(c.index);
            own = OwnProcessors();
        });
        worker.join();
        EXPECT_TRUE(set);
        EXPECT_EQ(own, c.mask);

        // Set by the creator on a running thread, read back from the system's task list.
        WAITEVENT release;
        const auto before = TaskProcessors();
        std::thread other([&] { release.Wait(10000); });
        EXPECT_TRUE(SetThreadProcessor(other, c.index));
        const auto added = NewTasks(before, TaskProcessors());
        release.Set();
        other.join();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added.begin()->second, c.mask);
    }
}

TEST(Processors, PinningTheMainThreadTakesTheFirstStartupProcessor)
{
    struct RESTORE {
        std::vector<int> saved = OwnProcessors();
        ~RESTORE()
        {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (int cpu : saved)
                CPU_SET(cpu, &mask);
            pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
        }
    } restore;
    PinCurrentThreadToFirstProcessor();
    EXPECT_EQ(OwnProcessors(), std::vector<int>{StartupProcessors().front()});
}

TEST(Processors, AThreadHandleRunsOnEveryProcessorWhateverItsCreatorHas)
{
    PINNEDSCOPE pinned;
    std::vector<int> own;
    THREADHANDLE thread;
    ASSERT_TRUE(thread.Start(
        [](THREADHANDLE*, void* user) -> uint32_t {
            *static_cast<std::vector<int>*>(user) = OwnProcessors();
            return 0;
        },
        &own));
    thread.Stop();
    EXPECT_EQ(own, StartupProcessors());
}

TEST(Processors, AThreadMayPinItselfWhileTheProcessExits)
{
    // The child exits with a thread still asking for masks, as a loader thread can; under the
    // sanitizer builds a freed processor list would end the child with a report.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> started{false};
        std::thread([&started] {
            for (;;) {
                SetCurrentThreadProcessor(kAllProcessors);
                started = true;
            }
        }).detach();
        while (!started)
            std::this_thread::yield();
        std::exit(0);
    }
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not exit";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
