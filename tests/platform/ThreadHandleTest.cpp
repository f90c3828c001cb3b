/*
 * Checks a restartable thread handle and the wait event used to synchronise with it. The thread
 * function gets the handle, through which it can see a stop request, and a user pointer; its
 * return value becomes the handle's result. Stop asks for the end and waits for it, after which
 * the handle can be started again.
 */
#include "platform/ThreadHandle.h"
#include "platform/WaitEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vossik;

TEST(ThreadHandle, StopAsksTheFunctionToEndAndKeepsItsResult)
{
    // Declared before the handle and so destroyed after it, as the thread works on it through the
    // user pointer.
    struct STATE {
        WAITEVENT started;
    } state;
    THREADHANDLE thread;
    ASSERT_TRUE(thread.Start(
        [](THREADHANDLE* self, void* user) -> uint32_t {
            auto* s = static_cast<STATE*>(user);
            s->started.Set();
            while (!self->StopRequested())
                std::this_thread::yield();
            return 42;
        },
        &state, THREADHANDLE::PRIORITY_TIME_CRITICAL));
    // The refused start leaves the first function running, so the result below is 42, not 0.
    EXPECT_FALSE(thread.Start([](THREADHANDLE*, void*) -> uint32_t { return 0; }, nullptr)); // already running
    ASSERT_TRUE(state.started.Wait(10000));
    EXPECT_TRUE(thread.Running());
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.StopRequested());
    EXPECT_EQ(thread.Result(), 42u);
}

TEST(ThreadHandle, AFunctionThatReturnsAtOnceLeavesItNotRunning)
{
    THREADHANDLE thread;
    uint32_t seven = 7;
    ASSERT_TRUE(thread.Start([](THREADHANDLE*, void* user) -> uint32_t { return *static_cast<uint32_t*>(user); }, &seven));
    // Running turns false without a Stop, and the result can already be read.
    while (thread.Running())
        std::this_thread::yield();
    EXPECT_EQ(thread.Result(), 7u);
    thread.Stop();
    // Restartable after a stop.
    uint32_t nine = 9;
    ASSERT_TRUE(thread.Start([](THREADHANDLE*, void* user) -> uint32_t { return *static_cast<uint32_t*>(user); }, &nine));
    // Stop may come before the function has even begun; the 9 below shows that it is still run to
    // its end.
    thread.Stop();
    EXPECT_EQ(thread.Result(), 9u);
}

TEST(WaitEvent, AutoResetLetsOneWaitThroughManualStaysSet)
{
    WAITEVENT autoEvent;
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));
    WAITEVENT manual(true);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(1));
    std::thread setter([&] { manual.Set(); });
    // Either order works: if the setter runs first, the manual event is still set when this wait
    // begins.
    EXPECT_TRUE(manual.Wait());
    setter.join();
}
