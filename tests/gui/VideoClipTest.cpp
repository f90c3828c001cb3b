// The video template's playing side: building the graph with its messages, the play-state
// machine, the end of a clip by ending state, duration and frame rate.
#include "../core/ErrorCapture.h"
#include "GuiWorld.h"
#include "MediaClips.h"

#include "core/interfaces/IVideo.h"
#include "gui/media/VideoClip.h"
#include "gui/media/VideoPlayer.h"
#include "render/textures/MediaInstance.h"

#include <chrono>
#include <thread>

using namespace vossik;
using namespace mediatest;

namespace {

// Drives a VIDEOCLIP without a window or a real clock. A test writes the wanted state into the
// media's requestedState and calls UpdatePlayer, which builds or drops the graph and moves
// currentState after it; HandleEndOfClip then notices the end as the manual clock advances. What
// comes of it is read from the clear counter, the player's script queue and the captured errors.
// Clips are made on the spot in the temporary folder, and file names are relative to it. The two
// transform tests call static functions and need none of this.
class BAREMEDIA : public MEDIAINSTANCE {
public:
    RESOURCEMASTER* GetMaster() override { return nullptr; }
    int32_t GetMediaType() const override { return MEDIA_VIDEO; }
};

struct CLIPWORLD {
    explicit CLIPWORLD(const std::string& file)
    {
        // A function-local static runs its initialiser once, so the classes are registered a
        // single time per process however many worlds the tests build.
        static const bool registered = [] {
            InstallVideoDefaults();
            guitest::RegisterGuiClasses();
            return true;
        }();
        (void)registered;
        player = new VIDEOPLAYER();
        // Ending scripts are looked for in this player's queue, so it has to be in place before a
        // clip is stepped.
        g_VideoPlayer = player;
        media.SetFileName(file.c_str());
        clip.baseFolder = TempFolder();
        clip.endingScript = "Ending";
        // The callback keeps the address of this world, so a world must stay where it was built
        // and not be copied or moved.
        clip.clearTarget = [this] { ++clears; };
    }
    // The body runs before the members are destroyed, so the clip and its media go after the
    // player, with g_VideoPlayer already null.
    ~CLIPWORLD()
    {
        delete player;
        g_VideoPlayer = nullptr;
    }
    // Steps until the graph tells the end of the clip.
    bool RunToEnd()
    {
        // Each step moves the manual clock by 0.05 s, so a clip of 6 frames at 10 per second (0.6
        // s) spans twelve steps. The limit of 3000 steps is 150 s of clip time and at least 6 s of
        // real time, after which the caller's assertion fails instead of the test hanging.
        for (int i = 0; i < 3000; ++i) {
            clock.seconds = clock.seconds + 0.05;
            if (clip.HandleEndOfClip())
                return true;
            // Real waiting only; it does not move the clip's clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    ERRORCAPTURE errors;
    VIDEOPLAYER* player = nullptr;
    RECORDINGDEVICE dev;
    MANUALCLOCK clock;
    BAREMEDIA media;
    // Must stay below media, dev and clock: members are initialised in order of declaration and
    // the clip is built from all three. It is also destroyed before them.
    VIDEOCLIP clip{media, dev.device, &clock};
    int clears = 0;
};

using Names = std::vector<std::string>;

// The failed start puts requestedState back to 0, so the second UpdatePlayer has nothing to start
// and reports nothing more. A clip that never played neither clears the target nor queues its
// ending script.
TEST(VideoClip, MissingFileIsToldOnceAndStaysStopped)
{
    CLIPWORLD w("clips/missing.avi");
    w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
    EXPECT_FALSE(w.clip.UpdatePlayer());
    // The message shows the path with backslashes although it was given with a slash.
    EXPECT_EQ(w.errors.Take(), (Names{"VIDEOWIN32MASTER::InitPlayer> Could not find clips\\missing.avi"}));
    EXPECT_EQ(w.clip.currentState, 0);
    EXPECT_EQ(w.media.requestedState, 0);
    EXPECT_FALSE(w.clip.HasGraph());
    EXPECT_FALSE(w.clip.UpdatePlayer());
    EXPECT_TRUE(w.errors.Take().empty());
    EXPECT_TRUE(w.player->QueuedScripts().empty());
    EXPECT_EQ(w.clears, 0);
}

// Three files that exist but cannot play, each stopped at a known step. The message names the
// step, the result code and the clip, and the state falls back to 0 as for a missing file.
TEST(VideoClip, BadClipsFailWithTheirStepsMessage)
{
    const std::string folder = TempFolder();
    std::ofstream(folder + "/clip_empty.avi");
    {
        // The inner block closes the stream, so all 2048 bytes are written out before a clip opens
        // the file. They follow from the index alone and are the same in every run.
        std::ofstream random(folder + "/clip_random.avi", std::ios::binary);
        for (int i = 0; i < 2048; ++i)
            random.put(char(i * 7919 >> 3));
    }
    // Sound without a picture: the file gets past the source step and fails only when its output
    // pin is rendered.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=0.5 -c:a pcm_s16le " + folder + "/clip_audio.avi"));
    const struct {
        const char* file;
        const char* message;
    } rows[] = {
        {"clip_empty.avi", "Could not add source filter to graph!  hr=0x80040240 (video clip_empty.avi)"},
        {"clip_random.avi", "Could not add source filter to graph!  hr=0x80040240 (video clip_random.avi)"},
        {"clip_audio.avi", "Could not render source output pin!  hr=0x80040218 (video clip_audio.avi)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // A new world for each row keeps errors and queued scripts of one file out of the next.
        CLIPWORLD w(row.file);
        w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
        EXPECT_FALSE(w.clip.UpdatePlayer());
        EXPECT_EQ(w.errors.Take(), (Names{std::string("VIDEOWIN32MASTER::InitPlayer> ") + row.message}));
        EXPECT_EQ(w.clip.currentState, 0);
        EXPECT_EQ(w.media.requestedState, 0);
        EXPECT_TRUE(w.player->QueuedScripts().empty());
    }
}

// What the end of a clip does per ending state: normal clears the target and queues the script,
// last frame queues the script but leaves the picture, loop does neither and goes on playing.
TEST(VideoClip, EndOfClipByEndingState)
{
    const std::string clip = MakeClip("raw.avi", "70x30", 6, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    const struct {
        int32_t ending;
        int clears;
        size_t queued;
    } rows[] = {
        {VIDEOCLIP::ENDING_NORMAL, 1, 1},
        {VIDEOCLIP::ENDING_LASTFRAME, 0, 1},
        {VIDEOCLIP::ENDING_LOOP, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ending);
        CLIPWORLD w("raw.avi");
        w.clip.endingState = row.ending;
        w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
        ASSERT_TRUE(w.clip.UpdatePlayer());
        EXPECT_EQ(w.clip.currentState, 1);
        ASSERT_TRUE(w.RunToEnd());
        if (row.ending == VIDEOCLIP::ENDING_LOOP) {
            EXPECT_EQ(w.media.requestedState, 1); // rewound, still playing
            EXPECT_TRUE(w.clip.UpdatePlayer());
            ASSERT_TRUE(w.RunToEnd()); // and it plays to its end again
        } else {
            EXPECT_EQ(w.media.requestedState, 0);
        }
        // Two more updates after the end: a stop handled twice would show as a second clear or a
        // second queued script in the counts below.
        w.clip.UpdatePlayer();
        w.clip.UpdatePlayer();
        EXPECT_EQ(w.clears, row.clears);
        EXPECT_EQ(w.player->QueuedScripts().size(), row.queued);
        EXPECT_EQ(w.clip.currentState, row.ending == VIDEOCLIP::ENDING_LOOP ? 1 : 0);
        EXPECT_TRUE(w.errors.Take().empty());
    }
}

// UpdatePlayer answers true while it starts, pauses or resumes, and false when there is nothing to
// pause, when the clip is already paused and when it stops.
TEST(VideoClip, PauseAndResumeMoveTheCurrentState)
{
    const std::string clip = MakeClip("raw.avi", "70x30", 6, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    CLIPWORLD w("raw.avi");
    w.media.requestedState = MEDIAINSTANCE::STATE_PAUSE;
    EXPECT_FALSE(w.clip.UpdatePlayer()); // no graph to pause
    EXPECT_EQ(w.clip.currentState, 0);
    w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
    EXPECT_TRUE(w.clip.UpdatePlayer());
    w.media.requestedState = MEDIAINSTANCE::STATE_PAUSE;
    EXPECT_TRUE(w.clip.UpdatePlayer());
    EXPECT_EQ(w.clip.currentState, 2);
    EXPECT_FALSE(w.clip.UpdatePlayer()); // already paused
    w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
    EXPECT_TRUE(w.clip.UpdatePlayer());
    EXPECT_EQ(w.clip.currentState, 1);
    // HandleEndOfClip is not called in this test, so a stop by request alone drops the graph,
    // clears the target once and queues the ending script.
    w.media.requestedState = MEDIAINSTANCE::STATE_STOP;
    EXPECT_FALSE(w.clip.UpdatePlayer());
    EXPECT_FALSE(w.clip.HasGraph());
    EXPECT_EQ(w.clears, 1);
    EXPECT_EQ(w.player->QueuedScripts(), (Names{"Ending"}));
}

TEST(VideoClip, DurationTruncatesAndFrameRateFromFrameTime)
{
    const std::string clip = MakeClip("rate30.avi", "32x16", 7, 30, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    CLIPWORLD w("rate30.avi");
    // Sizes unlike the clip's 32 x 16, to show that the media's own size is the answer until a
    // graph exists; duration and frame rate are 0 until then.
    w.media.width = 11;
    w.media.height = 12;
    EXPECT_EQ(w.clip.GetDurationMs(), 0);
    EXPECT_EQ(w.clip.GetFrameRate(), 0.0f);
    EXPECT_EQ(w.clip.GetVideoWidth(), 11);
    EXPECT_EQ(w.clip.GetVideoHeight(), 12);
    // Initialising with false leaves both the requested and the current state at pause.
    ASSERT_TRUE(w.clip.InitPlayer(false));
    EXPECT_EQ(w.media.requestedState, 2);
    EXPECT_EQ(w.clip.currentState, 2);
    // 7 / 30 s is 233.33 ms, cut to 233.
    EXPECT_EQ(w.clip.GetDurationMs(), 233); // 7 / 30 s
    EXPECT_EQ(w.clip.Renderer()->frameTime, 333333);
    // The frame time is cut to a whole number as well (10000000 / 30 = 333333.33), so the rate
    // comes back as slightly more than 30.
    EXPECT_FLOAT_EQ(w.clip.GetFrameRate(), float(10000000.0 / 333333.0));
    EXPECT_EQ(w.clip.GetVideoWidth(), 32);
    EXPECT_EQ(w.clip.GetVideoHeight(), 16);
}

// Expected values are scale and offset for u, then for v; -1 and 1 turn the picture upside down.
// In the second row v = -4/3 y + 7/6 is 1 at y = 0.125 and 0 at y = 0.875, so the frame fills the
// middle three quarters of the height. The third row does the same across the width with u = 4/3 x
// - 1/6.
TEST(VideoClip, FrameTransformKeepsOrIgnoresTheAspect)
{
    const struct {
        int32_t vw, vh, tw, th;
        bool keep;
        VIDEOCLIP::TRANSFORM expected;
    } rows[] = {
        {1280, 720, 640, 480, false, {1, 0, -1, 1}},
        {1280, 720, 640, 480, true, {1, 0, -4.0f / 3, 1 + 1.0f / 6}},       // 16:9 into 4:3
        {640, 480, 1280, 720, true, {4.0f / 3, -1.0f / 6, -1, 1}},          // 4:3 into 16:9
        {640, 480, 320, 240, true, {1, 0, -1, 1}},                          // same aspect
    };
    for (const auto& row : rows) {
        const auto t = VIDEOCLIP::FrameTransform(row.vw, row.vh, row.tw, row.th, row.keep);
        SCOPED_TRACE(std::to_string(row.vw) + "x" + std::to_string(row.vh) + " into " + std::to_string(row.tw) + "x" +
                     std::to_string(row.th));
        EXPECT_FLOAT_EQ(t.uScale, row.expected.uScale);
        EXPECT_NEAR(t.uOffset, row.expected.uOffset, 1e-6);
        EXPECT_FLOAT_EQ(t.vScale, row.expected.vScale);
        EXPECT_FLOAT_EQ(t.vOffset, row.expected.vOffset);
    }
}

// On a device that needs powers of two a 640 x 360 frame sits in the corner of 1024 x 512.
TEST(VideoClip, TextureTransformSamplesOnlyTheWrittenCorner)
{
    const VIDEOCLIP::TRANSFORM upright{1, 0, -1, 1};
    // The second row scales by the share of the texture that is written: 640 / 1024 = 0.625 and
    // 360 / 512 = 0.703125.
    const struct {
        uint32_t tw, th;
        VIDEOCLIP::TRANSFORM expected;
    } rows[] = {
        {640, 360, {1, 0, -1, 1}},
        {1024, 512, {0.625f, 0, -0.703125f, 0.703125f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tw);
        const auto t = VIDEOCLIP::TextureTransform(upright, 640, 360, row.tw, row.th);
        EXPECT_FLOAT_EQ(t.uScale, row.expected.uScale);
        EXPECT_FLOAT_EQ(t.uOffset, row.expected.uOffset);
        EXPECT_FLOAT_EQ(t.vScale, row.expected.vScale);
        EXPECT_FLOAT_EQ(t.vOffset, row.expected.vOffset);
        // The quad's corners land on the corners of the frame: u 0..w/W, v h/H..0 (rows bottom-up).
        EXPECT_FLOAT_EQ(1 * t.uScale + t.uOffset, 640.0f / float(row.tw));
        EXPECT_FLOAT_EQ(0 * t.vScale + t.vOffset, 360.0f / float(row.th));
        EXPECT_FLOAT_EQ(1 * t.vScale + t.vOffset, 0.0f);
    }
    // A letterboxed frame keeps its bars outside the frame: below 0 the border colour, above the
    // corner the texels the renderer leaves black.
    const auto boxed = VIDEOCLIP::TextureTransform(VIDEOCLIP::FrameTransform(640, 360, 640, 480, true), 640, 360,
                                                   1024, 512);
    // The v scale is -4/3 * 0.703125 = -0.9375 and the offset 7/6 * 0.703125 = 0.8203. That gives
    // -0.117 at one edge, 0.8203 at the other, above the corner's 0.7031, and half the corner in
    // the middle.
    EXPECT_LT(1 * boxed.vScale + boxed.vOffset, 0.0f);
    EXPECT_GT(0 * boxed.vScale + boxed.vOffset, 360.0f / 512.0f);
    EXPECT_FLOAT_EQ(0.5f * boxed.vScale + boxed.vOffset, 0.5f * 360.0f / 512.0f);
}

TEST(VideoClip, FastGameDrawsASlowClipEveryOtherFrame)
{
    const std::string clip = MakeClip("raw.avi", "70x30", 6, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    CLIPWORLD w("raw.avi");
    // The clip's frame rate is only known once there is a graph.
    ASSERT_TRUE(w.clip.InitPlayer(false));
    const struct {
        float fps;
        // The clip has 10 frames per second. At 20 fps, exactly twice that, every frame is drawn;
        // at 21 every other one is skipped.
        const char* drawn; // over six frames
    } rows[] = {{60.0f, "-x-x-x"}, {20.0f, "xxxxxx"}, {21.0f, "-x-x-x"}};
    for (const auto& row : rows) {
        // The flag carries over from call to call, so it is reset to start each row at the same
        // point of the alternation.
        w.clip.skipNextDraw = false;
        std::string drawn;
        for (int i = 0; i < 6; ++i)
            drawn += w.clip.SkipThisDraw(1.0f / row.fps) ? '-' : 'x';
        EXPECT_EQ(drawn, row.drawn) << row.fps << " fps";
    }
}

} // namespace

namespace {

// Data paths name folders and files in any letter case.
TEST(VideoClip, ClipPathIsFoundInAnyLetterCase)
{
    std::filesystem::create_directories(TempFolder() + "/Clips");
    const std::string clip = MakeClip("Clips/Intro.AVI", "32x16", 3, 10, "-c:v rawvideo -pix_fmt bgr24 -f avi");
    ASSERT_FALSE(clip.empty());
    // The file on disk is Clips/Intro.AVI, so folder, name and extension all differ in case from
    // the request.
    CLIPWORLD w("clips/intro.avi");
    w.media.requestedState = MEDIAINSTANCE::STATE_PLAY;
    EXPECT_TRUE(w.clip.UpdatePlayer());
    EXPECT_TRUE(w.errors.Take().empty());
    // The media's width was never set to 32, so this number comes from the opened file.
    EXPECT_EQ(w.clip.GetVideoWidth(), 32);
}

} // namespace
