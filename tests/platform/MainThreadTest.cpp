// The frame thread's mark: unmarked, every thread passes; marked, only the marking thread does,
// until the mark is cleared.
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vossik;

namespace {

bool OnMainThreadFromAnotherThread()
{
    bool answer = false;
    std::thread other([&] { answer = OnMainThread(); });
    other.join();
    return answer;
}

TEST(MainThread, OnlyTheMarkingThreadPassesWhileMarked)
{
    ClearMainThread();
    EXPECT_TRUE(OnMainThread());
    EXPECT_TRUE(OnMainThreadFromAnotherThread()) << "unmarked: tools and tests without a kernel";

    MarkMainThread();
    EXPECT_TRUE(OnMainThread());
    EXPECT_FALSE(OnMainThreadFromAnotherThread());

    // A thread that marks itself takes the mark over.
    std::thread other([] { MarkMainThread(); });
    other.join();
    EXPECT_FALSE(OnMainThread());

    ClearMainThread();
    EXPECT_TRUE(OnMainThread());
    EXPECT_TRUE(OnMainThreadFromAnotherThread());
}

} // namespace
