// The sleeping lock the mixer shares with caller threads: exclusion, and a waiter that gives the
// core up while the holder is away (pre-empted, or here asleep) instead of spinning through it.
#include "audio/core/base/SleepLock.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

using namespace SONO;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// How long the holder stays away, and the most CPU a waiter may burn meanwhile (a spinning
// waiter burns all of it).
constexpr auto kAway = std::chrono::milliseconds(150);
constexpr double kMostWaiterCpu = 0.150 / 4;

} // namespace

TEST(SonoSleepLock, KeepsOthersOutAndWakesEveryWaiter)
{
    SleepLock lock;
    uint64_t counter = 0; // plain on purpose: only the lock orders its writers
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SleepLockScope scope(lock);
                counter = counter + 1;
                if (i % 1000 == 0) // now and then a long hold, so waiters go to sleep
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, uint64_t(kThreads) * kRounds);
    EXPECT_GT(lock.sleeps(), 0u) << "no waiter ever slept: the long holds did not test the wake";
    EXPECT_TRUE(lock.tryEnter()) << "left held after every thread left";
    lock.leave();
}

TEST(SonoSleepLock, TryEnterFailsWhileHeld)
{
    SleepLock lock;
    lock.enter();
    bool taken = true;
    std::thread other([&] { taken = lock.tryEnter(); });
    other.join();
    EXPECT_FALSE(taken);
    lock.leave();
    std::thread again([&] {
        taken = lock.tryEnter();
        if (taken)
            lock.leave();
    });
    again.join();
    EXPECT_TRUE(taken);
}

// A holder that is away for kAway: the waiter gets the lock only once it leaves, and spends a
// small part of the wait on the processor.
TEST(SonoSleepLock, WaiterSleepsWhileTheHolderIsAway)
{
    SleepLock lock;
    std::atomic<bool> held{false}, leaving{false};
    std::thread holder([&] {
        SleepLockScope scope(lock);
        held = true;
        std::this_thread::sleep_for(kAway);
        leaving = true;
    });
    while (!held)
        std::this_thread::yield();
    const double before = threadCpuSeconds();
    lock.enter();
    const double burnt = threadCpuSeconds() - before;
    EXPECT_TRUE(leaving.load()) << "entered while the holder was still inside";
    lock.leave();
    holder.join();
    EXPECT_LT(burnt, kMostWaiterCpu);
    EXPECT_GE(lock.sleeps(), 1u);
}

// The same through a mix connection: a caller thread holds the connection's guard (as the frame
// thread does inside setMix when the scheduler takes its core) while the mixer mixes through it.
TEST(SonoSleepLock, MixerSleepsOnAConnectionACallerHolds)
{
    const uint32_t bytes = gGlobal->memory->currentBytes;
    System* sys = nullptr;
    SystemI* si = nullptr;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
    {
        DSPConnectionPool pool;
        ASSERT_EQ(pool.init(si, 4, 2, 2), RESULT_OK);
        DSPConnectionI* c = nullptr;
        ASSERT_EQ(pool.alloc(&c), RESULT_OK);
        c->reset();
        c->setUnity();

        std::atomic<bool> held{false}, leaving{false};
        std::thread caller([&] {
            DSPConnectionI::Guard guard(*c);
            held = true;
            std::this_thread::sleep_for(kAway);
            c->volume = 0.5f; // a change made inside the guard, as a setter makes it
            c->current[0][0] = c->current[1][1] = 0.5f;
            leaving = true;
        });
        while (!held)
            std::this_thread::yield();
        float in[256 * 2], out[256 * 2] = {};
        for (float& v : in)
            v = 1.0f;
        double burnt = 0.0;
        bool waited = false;
        std::thread mixer([&] {
            const double before = threadCpuSeconds();
            c->mix(out, in, 2, 2, 256);
            burnt = threadCpuSeconds() - before;
            waited = leaving.load();
        });
        mixer.join();
        caller.join();
        EXPECT_TRUE(waited) << "mixed while a caller was changing the levels";
        EXPECT_FLOAT_EQ(out[0], 0.5f) << "the mix did not see the caller's change";
        EXPECT_FLOAT_EQ(out[511], 0.5f);
        EXPECT_LT(burnt, kMostWaiterCpu);
        EXPECT_GE(c->lockSleeps(), 1u);
        pool.free(c);
        pool.close();
    }
    sys->release();
    EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
}
