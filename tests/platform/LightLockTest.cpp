// The light lock: taken with plain stores while the process has one thread, it must still keep
// out a thread started while it is held; under contention every section runs alone.
#include "platform/LightLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

// First in its own program, so the lock below is taken while the process has one thread.
TEST(LightLock, HeldBeforeTheSecondThreadKeepsItOutUntilReleased)
{
    LIGHTLOCK lock;
    lock.lock();
    std::atomic<bool> tried{false}, entered{false};
    bool refused = false;
    std::thread other([&] {
        refused = !lock.try_lock();
        tried = true;
        lock.lock();
        entered = true;
        lock.unlock();
    });
    // The other thread may only get in after the unlock below; wait (bounded) for it to try.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!tried && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_TRUE(tried.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    lock.unlock();
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(LightLock, EverySectionRunsAloneUnderContention)
{
    LIGHTLOCK lock;
    constexpr int kThreads = 4;
    constexpr int kRounds = 100000;
    long counter = 0; // plain: a section that overlapped another would lose an increment
    int inside = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<LIGHTLOCK> held(lock);
                if (++inside != 1)
                    ++overlaps;
                ++counter;
                --inside;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
}

} // namespace
