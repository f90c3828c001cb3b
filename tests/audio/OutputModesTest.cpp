// The silent and file outputs: real-time pacing by the clock, one block per update and the
// NoSound ring.
#include "SonoScene.h"

#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"

#include <atomic>
#include <cstdlib>

using namespace SONO;
using namespace sonotest;

namespace {

std::atomic<uint32_t> gClock{1000};
uint32_t testClock() { return gClock.load(); }

// Declare it before the Scene, so that it is destroyed after it and the scene also shuts down on
// the test's clock.
struct ClockOverride {
    ClockOverride(uint32_t start)
    {
        // Set before the source is installed, so that no read through it sees a time left by an
        // earlier test.
        gClock = start;
        osSetTimeSourceMs(testClock);
    }
    ~ClockOverride() { osSetTimeSourceMs(nullptr); }
};

TEST(SonoRealTimeOutputs, WavWriterInStepKeepsPaceWithTheClock)
{
    ClockOverride clock(1000);
    std::string path = tempPath("realtime.wav");
    {
        // The inner block ends the scene before the file is read back.
        Scene s;
        ASSERT_EQ(s.start(OUTPUT_WAVWRITER, 2, const_cast<char*>(path.c_str()), 0x400000), RESULT_OK);
        auto* polled = dynamic_cast<OutputPolled*>(s.si->output());
        ASSERT_NE(polled, nullptr);
        EXPECT_TRUE(polled->inStep);
        EXPECT_NE(polled->passDone, nullptr);
        s.play(s.sound(sineWav(1, 48000, 96000, 440.0)));
        uint64_t passes = polled->counter.load();
        for (int i = 0; i < 100; ++i) {
            // 10 ms is 480 frames, less than a 1024-frame block, so some passes have no new whole
            // block; the counter must still rise by one per update.
            gClock += 10;
            ASSERT_EQ(s.sys->update(), RESULT_OK); // returns once the woken pass is done
            ASSERT_EQ(polled->counter.load(), passes + uint64_t(i) + 1u);
        }
    }
    std::vector<uint8_t> d = readAll(path);
    ASSERT_GE(d.size(), 68u);
    // The header takes 68 bytes, with the data size in its last four. The RIFF size at 4 leaves
    // out its own first 8 bytes, hence data + 60.
    uint32_t dataBytes = vossik::LoadLE32(&d[64]);
    EXPECT_EQ(dataBytes, d.size() - 68u);
    EXPECT_EQ(vossik::LoadLE32(&d[4]), dataBytes + 60u);
    uint32_t frames = dataBytes / 4u;
    EXPECT_EQ(frames % 1024u, 0u); // whole blocks
    // 100 steps of 10 ms make 48000 frames, or 46.875 blocks, so whole blocks cannot match the
    // time exactly.
    EXPECT_LE(std::abs(int(frames) - 48000), 4 * 1024); // within one ring of the time that passed
    std::remove(path.c_str());
}

TEST(SonoRealTimeOutputs, NoSoundRingPositionAndLock)
{
    ClockOverride clock(2000);
    Scene s;
    ASSERT_EQ(s.start(OUTPUT_NOSOUND, 2, nullptr, 0x400000), RESULT_OK);
    Output* o = s.si->output();
    const OutputDescription& d = o->description;
    ASSERT_NE(d.getPosition, nullptr);
    ASSERT_NE(d.lock, nullptr);
    EXPECT_EQ(d.unlock, nullptr);
    uint32_t pcm = 0;
    ASSERT_EQ(d.getPosition(o, &pcm), RESULT_OK);
    EXPECT_EQ(pcm, 96000u); // 48 kHz x 2 s
    // No update runs in between: the position follows the clock alone, and 10 ms add 480 frames.
    gClock = 2010;
    ASSERT_EQ(d.getPosition(o, &pcm), RESULT_OK);
    EXPECT_EQ(pcm, 96480u);

    const uint32_t ring = 4 * 1024 * 4; // blocks x frames x bytes
    void *p1, *p2;
    uint32_t l1, l2;
    // Only 100 bytes are left before the ring's end, so the other 200 wrap to its start.
    ASSERT_EQ(d.lock(o, ring - 100, 300, &p1, &p2, &l1, &l2), RESULT_OK);
    EXPECT_EQ(l1, 100u);
    EXPECT_EQ(l2, 200u);
    // Both sides are the ring's end, which proves that p2 is its first byte.
    EXPECT_EQ(static_cast<uint8_t*>(p1) + 100, static_cast<uint8_t*>(p2) + ring);
    ASSERT_EQ(d.lock(o, 4096, 4096, &p1, &p2, &l1, &l2), RESULT_OK);
    EXPECT_EQ(l1, 4096u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
}

TEST(SonoRealTimeOutputs, NonRealTimeNoSoundMixesOneBlockPerUpdate)
{
    Scene s;
    ASSERT_EQ(s.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    uint64_t before = s.si->mixerClock();
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(s.sys->update(), RESULT_OK);
    EXPECT_EQ(s.si->mixerClock() - before, 7u * 1024u);
}

TEST(SonoRealTimeOutputs, IdleNetworkClearsExactlyTheFormatsSize)
{
    for (int format : {1, 2, 3, 4, 5}) {
        Scene s;
        ASSERT_EQ(s.start(OUTPUT_NOSOUND_NRT, format, nullptr), RESULT_OK);
        // Formats 1 to 4 equal their bytes per sample; 5 is float, with 4. Format 3 gives 1024 x 2
        // x 3 = 6144 bytes.
        const size_t bytes = 1024u * 2u * size_t(format == 5 ? 4 : format);
        // The 0xAB fill shows bytes left uncleared, and the 64 extra bytes show a write past the
        // end.
        std::vector<uint8_t> out(bytes + 64, 0xAB);
        ASSERT_EQ(s.si->output()->mix(out.data(), 1024), RESULT_OK);
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(out[i], 0) << format << " at " << i;
        for (size_t i = bytes; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xAB) << format << " at " << i;
    }
}

} // namespace
