// The polled pass and the SDL device callback allocate nothing once warmed up (the memory
// manager's callbacks and operator new counted).
#include "SonoScene.h"
#include "AllocationCounter.h"

#include "audio/core/base/SonoMemoryManager.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

// Puts counting allocators in place before the scene allocates and takes them out after it is
// released, so that blocks are freed through the same callbacks they came from.
class SonoOutputAllocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Memory_Initialize(nullptr, 0, countAlloc, countRealloc, countFree, 0xFFFFFFFFu), RESULT_OK);
    }
    void TearDown() override
    {
        scene.release();
        EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    }
    Scene scene;
};

// A ring the detached pass below writes into.
struct Ring {
    static uint32_t position;
    static uint8_t bytes[12 * 1024 * 4];
    static Result getPosition(Output*, uint32_t* p)
    {
        *p = position;
        return RESULT_OK;
    }
    static Result lock(Output*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
    {
        *p1 = bytes + offset % sizeof bytes;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return RESULT_OK;
    }
};
uint32_t Ring::position = 0;
uint8_t Ring::bytes[12 * 1024 * 4];

TEST_F(SonoOutputAllocations, PolledPass)
{
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    // 441000 frames at 44100 Hz last ten seconds, far longer than the 20 blocks measured.
    scene.play(scene.sound(sineWav(2, 44100, 441000, 440.0)), 0.25f);
    OutputPolled polled;
    polled.system = scene.si;
    polled.description.getPosition = Ring::getPosition;
    polled.description.lock = Ring::lock;
    Ring::position = 3 * 1024;
    ASSERT_EQ(polled.pass(), RESULT_OK); // warm-up: the first mix makes its scratch block
    long allocs = gAllocs.load(), news = gNews.load();
    uint64_t mixed = scene.si->mixerClock();
    for (int i = 0; i < 20; ++i) {
        // One block further for each pass, so each has 1024 frames to mix, 20480 in all. The clock
        // check below shows that mixing took place, without which unchanged counters would prove
        // nothing.
        Ring::position += 1024;
        ASSERT_EQ(polled.pass(), RESULT_OK);
    }
    EXPECT_EQ(scene.si->mixerClock() - mixed, 20u * 1024u);
    EXPECT_EQ(gAllocs.load(), allocs);
    EXPECT_EQ(gNews.load(), news);
    polled.system = nullptr;
}

TEST_F(SonoOutputAllocations, SDLCallback)
{
    ASSERT_EQ(scene.start(OUTPUT_SDL2, 2, nullptr), RESULT_OK);
    scene.play(scene.sound(sineWav(2, 44100, 441000, 440.0)), 0.25f);
    // Waits (bounded) until the device has pulled a number of blocks.
    auto waitBlocks = [&](uint64_t blocks) {
        uint64_t target = scene.si->mixerClock() + blocks * 1024u;
        // Gives up after 5000 sleeps of at least a millisecond, so a device that never pulls fails
        // the test and does not hang it.
        for (int i = 0; i < 5000 && scene.si->mixerClock() < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return scene.si->mixerClock() >= target;
    };
    ASSERT_TRUE(waitBlocks(2)); // warm-up
    // Read after two blocks, so that what the first mix allocates is not counted.
    long allocs = gAllocs.load(), news = gNews.load();
    ASSERT_TRUE(waitBlocks(8));
    EXPECT_EQ(gAllocs.load(), allocs);
    EXPECT_EQ(gNews.load(), news);
}

} // namespace
