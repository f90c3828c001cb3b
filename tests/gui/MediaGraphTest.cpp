// The clip graph over the ffmpeg libraries and the frame texture renderer: the row copies, the
// texture's size, clips made by the ffmpeg tool against its own decoded frames, timing, the end
// of a clip, rewinding and bad clips.
#include "MediaClips.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

using namespace vossik;
using namespace mediatest;

namespace {

// Keeps a copy of the texture after every frame the graph hands over.
class COLLECTOR final : public MEDIARENDERER {
public:
    explicit COLLECTOR(IDirect3DDevice9* device) : inner(device) {}
    HRESULT CheckMediaType(const MEDIAFORMAT* f) override { return inner.CheckMediaType(f); }
    HRESULT SetMediaType(const MEDIAFORMAT* f) override { return inner.SetMediaType(f); }
    // Runs the real copy first and then reads the texture back, so each entry shows the picture as
    // that sample left it. The read happens whatever the result, so a refused sample would add the
    // earlier picture again. SetMediaType must have built the texture before this is called.
    HRESULT DoRenderSample(const MEDIASAMPLE* s) override
    {
        const HRESULT hr = inner.DoRenderSample(s);
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(hr);
        times.push_back(s->time);
        frames.push_back(TextureAsBgr(inner.Texture(), inner.videoWidth, inner.videoHeight));
        return hr;
    }
    // Takes the lock because the tests poll the count while the graph is still adding frames.
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    CTextureRenderer inner;
    // Guards the three vectors below. They grow together under one lock, so one index names the
    // same frame in each of them.
    std::mutex mutex;
    std::vector<HRESULT> results;
    std::vector<int64_t> times;
    std::vector<std::vector<uint8_t>> frames;
};

// Asks in slices of 100 ms, so 30 seconds means 300 tries. The first event that arrives decides:
// any code other than EC_COMPLETE gives false at once, without waiting for a later one.
bool WaitForComplete(MEDIAGRAPH& graph, int seconds = 30)
{
    int32_t code = 0;
    for (int i = 0; i < seconds * 10; ++i)
        if (graph.GetEvent(&code, 100) == S_OK)
            return code == EC_COMPLETE;
    return false;
}

// Gives up after 5000 sleeps of 2 ms, about 10 seconds. The condition is asked once more at the
// end, so it must be repeatable, and one that comes true during the last sleep still counts.
template <class F>
bool WaitUntil(F done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. On a little-endian machine the first byte, blue, lands in the lowest bits.
uint32_t Texel(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(TextureRendererCopy, RowsOfAnyWidthBecomeOpaqueTexels)
{
    // A fixed seed gives the same bytes on every run, so a failing width can be repeated.
    std::mt19937 random(7);
    // The widths leave every remainder after division by four (4 and 8 leave 0, 5 leaves 1, 6
    // leaves 2, 3 leaves 3), so a copy working in blocks would show a mistake in its leftover
    // pixels.
    for (int32_t width : {1, 3, 4, 5, 6, 8, 9, 13, 37}) {
        SCOPED_TRACE(width);
        // Holds one spare pixel after the row. If the copy took one pixel too many, it would land
        // on the guard texels.
        std::vector<uint8_t> source(size_t(width) * 3 + 3);
        for (uint8_t& b : source)
            b = uint8_t(random());
        std::vector<uint8_t> target(size_t(width) * 4 + 8, 0xAB); // guard texels after the row
        CTextureRenderer::CopyRowX8R8G8B8(source.data(), target.data(), width);
        for (int32_t x = 0; x < width; ++x) {
            // Source bytes are blue, green, red, and the alpha is set to full: bytes 1, 2, 3
            // become 0xFF030201.
            const uint32_t expected = 0xFF000000u | uint32_t(source[x * 3 + 2]) << 16 |
                                      uint32_t(source[x * 3 + 1]) << 8 | source[x * 3];
            EXPECT_EQ(Texel(&target[size_t(x) * 4]), expected) << "pixel " << x;
        }
        EXPECT_EQ(Texel(&target[size_t(width) * 4]), 0xABABABABu);
    }
}

TEST(TextureRendererCopy, FifteenBitTexels)
{
    // Each channel keeps its top five bits and the alpha bit is set. In the last row blue 7 drops
    // to 0, green 8 becomes 1 and red 16 becomes 2: 0x8000 + (2 << 10) + (1 << 5) = 0x8820.
    const struct {
        uint8_t b, g, r;
        uint16_t texel;
    } rows[] = {
        {0, 0, 0, 0x8000}, {255, 255, 255, 0xFFFF}, {0, 0, 255, 0xFC00}, {0, 255, 0, 0x83E0},
        {255, 0, 0, 0x801F}, {7, 8, 16, 0x8820},
    };
    for (const auto& row : rows) {
        const uint8_t source[3] = {row.b, row.g, row.r};
        uint16_t texel = 0;
        CTextureRenderer::CopyRowA1R5G5B5(source, reinterpret_cast<uint8_t*>(&texel), 1);
        EXPECT_EQ(texel, row.texel) << int(row.r) << "," << int(row.g) << "," << int(row.b);
    }
}

TEST(TextureRenderer, AcceptsOnlyRgb24Video)
{
    CTextureRenderer renderer(nullptr);
    MEDIAFORMAT good;
    good.formatType = MEDIAFORMAT::FORMAT_VIDEOINFO;
    good.majorType = MEDIAFORMAT::MAJOR_VIDEO;
    good.subType = MEDIAFORMAT::SUBTYPE_RGB24;
    // Each bad format differs from the good one in a single field, so each result below can only
    // come from that field. The renderer has no device here, as checking a format needs none.
    MEDIAFORMAT noInfo = good, audio = good, otherSub = good;
    noInfo.formatType = MEDIAFORMAT::FORMAT_NONE;
    audio.majorType = MEDIAFORMAT::MAJOR_AUDIO;
    otherSub.subType = MEDIAFORMAT::SUBTYPE_NONE;
    EXPECT_EQ(renderer.CheckMediaType(&good), S_OK);
    EXPECT_EQ(renderer.CheckMediaType(&noInfo), E_INVALIDARG);
    EXPECT_EQ(renderer.CheckMediaType(&audio), E_FAIL);
    EXPECT_EQ(renderer.CheckMediaType(&otherSub), E_FAIL);
    EXPECT_EQ(renderer.CheckMediaType(nullptr), E_POINTER);
    EXPECT_EQ(renderer.DoRenderSample(nullptr), E_POINTER);
    MEDIASAMPLE sample;
    EXPECT_EQ(renderer.DoRenderSample(&sample), E_UNEXPECTED); // no texture yet
}

TEST(TextureRenderer, TextureSizeFollowsThePowerOfTwoCapability)
{
    // With the capability each side is raised on its own to a power of two: 640 to 1024, 360 to
    // 512, 5 to 8, 3 to 4. A side of 1 becomes 2, although 1 is itself a power of two.
    const struct {
        int32_t w, h;
        bool pow2;
        uint32_t texW, texH;
    } rows[] = {
        {640, 360, false, 640, 360}, {640, 360, true, 1024, 512}, {5, 3, true, 8, 4}, {1, 1, true, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + (row.pow2 ? " pow2" : ""));
        // Declared before the renderer, so it is destroyed after it and the device outlives the
        // renderer that uses it.
        RECORDINGDEVICE dev(row.pow2);
        CTextureRenderer renderer(dev.device);
        MEDIAFORMAT f{MEDIAFORMAT::FORMAT_VIDEOINFO, MEDIAFORMAT::MAJOR_VIDEO, MEDIAFORMAT::SUBTYPE_RGB24,
                      row.w, -row.h, 400000};
        ASSERT_EQ(renderer.SetMediaType(&f), S_OK);
        EXPECT_EQ(renderer.videoHeight, row.h); // the height's sign only gives the row order
        // Source rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded
        // up to 16.
        EXPECT_EQ(renderer.sourcePitch, (row.w * 3 + 3) & ~3);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(renderer.Texture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, row.texW);
        EXPECT_EQ(desc.Height, row.texH);

        // Mark the texture, then copy a white frame: only the top-left video area changes.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(renderer.Texture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < row.texH; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, 0x12, row.texW * 4);
        // The lock is given back before DoRenderSample writes to the same texture.
        renderer.Texture()->UnlockRect(0);
        std::vector<uint8_t> white(size_t(renderer.sourcePitch) * row.h, 0xFF);
        MEDIASAMPLE sample{white.data(), int32_t(white.size()), 0};
        ASSERT_EQ(renderer.DoRenderSample(&sample), S_OK);
        ASSERT_EQ(renderer.Texture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
        int wrong = 0;
        for (uint32_t y = 0; y < row.texH; ++y)
            for (uint32_t x = 0; x < row.texW; ++x) {
                const uint32_t t = Texel(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + x * 4);
                const bool inside = x < uint32_t(row.w) && y < uint32_t(row.h);
                // Inside the video area a white pixel with full alpha is 0xFFFFFFFF; elsewhere the
                // 0x12 marking must survive. Counting the mismatches gives one message instead of
                // up to 1024 x 512 of them.
                wrong += t != (inside ? 0xFFFFFFFFu : 0x12121212u);
            }
        renderer.Texture()->UnlockRect(0);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TextureRenderer, ShortFrameIsRefusedAndTheTextureKept)
{
    RECORDINGDEVICE dev;
    CTextureRenderer renderer(dev.device);
    MEDIAFORMAT f{MEDIAFORMAT::FORMAT_VIDEOINFO, MEDIAFORMAT::MAJOR_VIDEO, MEDIAFORMAT::SUBTYPE_RGB24, 5, 4, 0};
    ASSERT_EQ(renderer.SetMediaType(&f), S_OK);
    std::vector<uint8_t> frame(size_t(renderer.sourcePitch) * 4, 0x40);
    MEDIASAMPLE whole{frame.data(), int32_t(frame.size()), 0};
    ASSERT_EQ(renderer.DoRenderSample(&whole), S_OK);
    // One byte short: the pitch is 16, so a whole frame is 64 bytes and this one is 63. Its
    // different filling would show up below if even a part of it were copied before the refusal.
    std::vector<uint8_t> other(frame.size() - 1, 0x90);
    MEDIASAMPLE cut{other.data(), int32_t(other.size()), 0};
    EXPECT_NE(renderer.DoRenderSample(&cut), S_OK);
    const std::vector<uint8_t> kept = TextureAsBgr(renderer.Texture(), 5, 4);
    EXPECT_EQ(kept, std::vector<uint8_t>(5 * 4 * 3, 0x40));
}

TEST(MediaGraph, LosslessClipsGiveTheToolsOwnFramesInOrder)
{
    const struct {
        const char* name;
        const char* codec;
    } rows[] = {
        {"raw.avi", "-c:v rawvideo -pix_fmt bgr24"},
        {"lossless.avi", "-c:v ffv1 -pix_fmt bgr0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // MakeClip finds a cached clip by name alone. Other tests ask for raw.avi too, so the
        // size, frame count, rate and codec must stay the same in all of them, whichever runs
        // first.
        const std::string clip = MakeClip(row.name, "70x30", 6, 10, row.codec); // odd pitch: 210 bytes
        ASSERT_FALSE(clip.empty());
        const auto reference = ReferenceFrames(clip, 70, 30);
        ASSERT_EQ(reference.size(), 6u);
        RECORDINGDEVICE dev;
        COLLECTOR collector(dev.device);
        MANUALCLOCK clock;
        {
            // The graph has a block of its own, so it is gone before the vectors are read below
            // without the lock. The collector and the clock are declared outside because the graph
            // uses both.
            MEDIAGRAPH graph(&clock);
            // The order matters: renderer, clip, Render, then Run. BadClipsFailAtTheirStep shows
            // Run being refused when the clip did not open or Render failed.
            ASSERT_EQ(graph.AddFilter(&collector), S_OK);
            ASSERT_EQ(graph.AddSourceFilter(clip.c_str()), S_OK);
            ASSERT_EQ(graph.Render(), S_OK);
            EXPECT_EQ(collector.inner.frameTime, 1000000); // 10 fps
            double duration = 0;
            ASSERT_EQ(graph.get_Duration(&duration), S_OK);
            // Six frames at 10 fps last 0.6 s.
            EXPECT_DOUBLE_EQ(duration, 0.6);
            ASSERT_EQ(graph.Run(), S_OK);
            clock.seconds = 1000; // every frame is due
            ASSERT_TRUE(WaitForComplete(graph));
        }
        ASSERT_EQ(collector.frames.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            EXPECT_EQ(collector.results[i], S_OK);
            // Times count in units of 100 ns, so frame 3 of a 10 fps clip carries 3000000, which
            // is 0.3 s.
            EXPECT_EQ(collector.times[i], int64_t(i) * 1000000);
            EXPECT_TRUE(collector.frames[i] == reference[i]) << "frame " << i;
        }
    }
}

TEST(MediaGraph, MpegClipPlaysToItsEndOnceAndRewinds)
{
    const std::string clip = MakeClip("clip.mpg", "64x48", 12, 25, "-c:v mpeg1video -f mpeg");
    ASSERT_FALSE(clip.empty());
    RECORDINGDEVICE dev;
    COLLECTOR collector(dev.device);
    MANUALCLOCK clock;
    MEDIAGRAPH graph(&clock);
    ASSERT_EQ(graph.AddFilter(&collector), S_OK);
    ASSERT_EQ(graph.AddSourceFilter(clip.c_str()), S_OK);
    ASSERT_EQ(graph.Render(), S_OK);
    double duration = 0;
    ASSERT_EQ(graph.get_Duration(&duration), S_OK);
    EXPECT_GT(duration, 0); // MPEG streams carry no length: an estimate
    ASSERT_EQ(graph.Run(), S_OK);
    clock.seconds = 1000;
    ASSERT_TRUE(WaitForComplete(graph));
    EXPECT_EQ(collector.Count(), 12u);
    int32_t code = 0;
    EXPECT_EQ(graph.GetEvent(&code, 50), E_ABORT); // the end is told once

    // Rewinds without a second Run: the graph goes on playing after its end was told. The clock
    // then moves on by another 1000 s, which makes the whole second pass due.
    ASSERT_EQ(graph.put_CurrentPosition(0), S_OK);
    clock.seconds = 2000;
    ASSERT_TRUE(WaitForComplete(graph));
    // The collector is not emptied between the passes, so index 12 is the first frame of the
    // second one. Stopping here on a wrong count keeps that index in range.
    ASSERT_EQ(collector.Count(), 24u);
    EXPECT_TRUE(collector.frames[12] == collector.frames[0]);
    EXPECT_EQ(collector.times[12], 0);
}

TEST(MediaGraph, FramesWaitForTheirTimeAndPauseHoldsThem)
{
    const std::string clip = MakeClip("raw.avi", "70x30", 6, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    RECORDINGDEVICE dev;
    COLLECTOR collector(dev.device);
    MANUALCLOCK clock;
    // Starts away from zero to show that stream time counts from Run. If the clock's own value
    // were used, all six frames would be due at once.
    clock.seconds = 50;
    MEDIAGRAPH graph(&clock);
    ASSERT_EQ(graph.AddFilter(&collector), S_OK);
    ASSERT_EQ(graph.AddSourceFilter(clip.c_str()), S_OK);
    ASSERT_EQ(graph.Render(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() == 1; })); // frame 0 is due at once
    // The wait gives a frame that comes too early the time to arrive; without it the count would
    // be checked before the mistake could show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(collector.Count(), 1u);
    clock.seconds = 50.15; // frame 1 (0.1 s) is due, frame 2 (0.2 s) is not
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(collector.Count(), 2u);
    ASSERT_EQ(graph.Pause(), S_OK);
    clock.seconds = 60; // paused: stream time stays at 0.15 s
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(collector.Count(), 2u);
    // The clock already stands at 60 here, so the 9.85 s that passed during the pause are not
    // counted. Stream time goes on from 0.15 s, and 0.06 s more reaches frame 2 at 0.2 s but not
    // frame 3 at 0.3 s.
    ASSERT_EQ(graph.Run(), S_OK);
    clock.seconds = 60.06; // 0.21 s of stream time
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(collector.Count(), 3u);
}

TEST(MediaGraph, BadClipsFailAtTheirStep)
{
    const std::string folder = TempFolder();
    {
        std::ofstream(folder + "/empty.avi");
        // This stream is closed at the end of the block, so all its bytes are in the file before a
        // graph opens it. The empty file above is a temporary, closed at the end of its own
        // statement.
        std::ofstream random(folder + "/random.avi", std::ios::binary);
        std::mt19937 gen(3);
        for (int i = 0; i < 4096; ++i)
            random.put(char(gen()));
    }
    // A valid file with sound only: it opens as a source, but there is no picture to render.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=0.5 -c:a pcm_s16le " + folder + "/audio.avi"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=8200x2:rate=1 -frames:v 1 -c:v rawvideo -pix_fmt bgr24 " + folder +
                       "/wide.avi"));
    const struct {
        std::string path;
        HRESULT source; // AddSourceFilter; S_OK: Render is what fails
    } rows[] = {
        {folder + "/missing.avi", VFW_E_NOT_FOUND},
        {folder, VFW_E_NOT_FOUND}, // a folder is no clip
        {folder + "/empty.avi", VFW_E_UNKNOWN_FILE_TYPE},
        {folder + "/random.avi", VFW_E_UNKNOWN_FILE_TYPE},
        {folder + "/audio.avi", S_OK},
        {folder + "/wide.avi", S_OK}, // wider than any frame texture
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        RECORDINGDEVICE dev;
        COLLECTOR collector(dev.device);
        MEDIAGRAPH graph;
        ASSERT_EQ(graph.AddFilter(&collector), S_OK);
        const HRESULT source = graph.AddSourceFilter(row.path.c_str());
        EXPECT_EQ(source, row.source);
        // Render is asked only when the clip opened. Run must be refused in both cases, and no
        // frame may reach the collector.
        if (SUCCEEDED(source)) {
            EXPECT_EQ(graph.Render(), VFW_E_CANNOT_RENDER);
        }
        EXPECT_EQ(graph.Run(), VFW_E_WRONG_STATE);
        EXPECT_EQ(collector.Count(), 0u);
    }
}

TEST(MediaGraph, ClipCutInHalfGivesOnlyWholeFramesThenEnds)
{
    const std::string clip = MakeClip("raw.avi", "70x30", 6, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    const auto reference = ReferenceFrames(clip, 70, 30);
    std::ifstream in(clip, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = TempFolder() + "/cut.avi";
    // Keeps the first half of the bytes, so the clip breaks off among its frames. The temporary
    // stream closes at the end of the statement, before the graph opens the file.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), long(bytes.size() / 2));

    RECORDINGDEVICE dev;
    COLLECTOR collector(dev.device);
    MANUALCLOCK clock;
    MEDIAGRAPH graph(&clock);
    ASSERT_EQ(graph.AddFilter(&collector), S_OK);
    ASSERT_EQ(graph.AddSourceFilter(cut.c_str()), S_OK);
    ASSERT_EQ(graph.Render(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    clock.seconds = 1000;
    ASSERT_TRUE(WaitForComplete(graph));
    // The graph is still alive here, so the vectors are read under the lock. Being declared last,
    // the lock is released before the graph is destroyed, so a frame still being handed over
    // cannot block on it.
    std::lock_guard<std::mutex> lock(collector.mutex);
    // The exact number depends on where the cut falls, so only the bounds are checked: at least
    // one frame, but fewer than the six of the whole clip. Those that came must be its first
    // frames, in order and undamaged.
    EXPECT_GE(collector.frames.size(), 1u);
    EXPECT_LT(collector.frames.size(), reference.size());
    for (size_t i = 0; i < collector.frames.size(); ++i)
        EXPECT_TRUE(collector.frames[i] == reference[i]) << "frame " << i;
}

} // namespace
