// The decoder thread writes the frame texture under its lock while the main thread reads it, as
// the upload before a draw does: every read is one whole frame of the clip, never a mix.
#include "MediaClips.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace vossik;
using namespace mediatest;

namespace {

TEST(MediaGraphThreads, EveryFrameTheMainThreadReadsIsWhole)
{
    const std::string clip = MakeClip("threads.avi", "64x48", 40, 25, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    const auto reference = ReferenceFrames(clip, 64, 48);
    ASSERT_EQ(reference.size(), 40u);
    RECORDINGDEVICE dev;
    CTextureRenderer renderer(dev.device);
    MANUALCLOCK clock;
    MEDIAGRAPH graph(&clock);
    ASSERT_EQ(graph.AddFilter(&renderer), S_OK);
    ASSERT_EQ(graph.AddSourceFilter(clip.c_str()), S_OK);
    ASSERT_EQ(graph.Render(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);

    // Frame i is due at i / 25 s on the clip's clock, which the game moves 4 ms a frame. The game
    // waits (for a bounded real time) while the decoder is more than two frames behind the clock,
    // so a decoder thread the scheduler starves is not outrun by a virtual minute, yet the reads
    // still meet the decoder writing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::vector<uint8_t> blank(64 * 48 * 3, 0);
    size_t reads = 0, frames = 0, lastIndex = 0;
    int32_t code = 0;
    bool ended = false;
    for (int step = 0; step < 20000 && !ended; ++step) {
        clock.seconds = clock.seconds + 0.004; // a game far faster than the clip
        const int64_t due = std::min(int64_t(clock.seconds * 25.0) + 1, int64_t(reference.size()));
        while (graph.FramesDelivered() + 2 < due && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // One read a frame, as the upload before a draw makes it.
        const std::vector<uint8_t> seen = TextureAsBgr(renderer.Texture(), 64, 48);
        ended = graph.GetEvent(&code, 0) == S_OK;
        if (seen.empty())
            continue; // the decoder holds the lock: this frame draws the old upload
        ++reads;
        if (seen == blank)
            continue;
        auto it = std::find(reference.begin(), reference.end(), seen);
        ASSERT_NE(it, reference.end()) << "read " << reads << " is no whole frame";
        const size_t index = size_t(it - reference.begin());
        EXPECT_GE(index, lastIndex); // frames come in source order
        lastIndex = index;
        ++frames;
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(lastIndex, reference.size() / 2);
    EXPECT_GT(frames, reference.size() / 2);
    EXPECT_EQ(graph.FramesDelivered(), int64_t(reference.size()));
}

} // namespace
