// Media drawn on the OpenGL back end: a clip's frame through its render target to the back
// buffer against the ffmpeg tool's own frame, the letterbox of a wide clip, and a webcam's red or
// default picture. Run under xvfb-run (label gl).
#include "GuiGlWorld.h"
#include "MediaClips.h"

#include "core/interfaces/IVideo.h"
#include "gui/media/VideoPlayer.h"
#include "gui/media/VideoWin32Master.h"
#include "gui/media/WebcamWin32Master.h"
#include "platform/gfx/GlDevice.h"
#include "render/device/RenderPass.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace vossik;
using namespace guitest;
using namespace mediatest;

class MEDIAGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override
    {
        SetUpWorld(64, 48);
        if (IsSkipped() || HasFatalFailure())
            return;
        videos = new VIDEOWIN32MANAGER();
        registry->AddManager(videos, "VIDEO", 0x10);
        webcams = new WEBCAMWIN32MANAGER();
        registry->AddManager(webcams, "WEBCAM", 0x10);
        player = new VIDEOPLAYER();
        g_VideoPlayer = player;
        VIDEOWIN32MASTER::SetClock(&clock);
        VIDEOWIN32MASTER::SetBaseFolder(TempFolder().c_str());
    }
    void TearDown() override
    {
        GUIGLWORLD::TearDown(); // the media leave the player's list as they go
        delete player;
        g_VideoPlayer = nullptr;
        VIDEOWIN32MASTER::SetClock(nullptr);
        VIDEOWIN32MASTER::SetBaseFolder("");
    }

    // A clip of one frame from bgr24 rows (top row first), stored losslessly.
    static std::string RawClip(const std::string& name, int w, int h, const std::vector<uint8_t>& bgr)
    {
        const std::string raw = TempFolder() + "/" + name + ".in";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bgr.data()), std::streamsize(bgr.size()));
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        return Ffmpeg("-f rawvideo -pix_fmt bgr24 -s " + size + " -r 10 -i " + raw +
                      " -frames:v 1 -c:v rawvideo -pix_fmt bgr24 " + TempFolder() + "/" + name)
                   ? TempFolder() + "/" + name
                   : std::string();
    }
    // A video of the clip with its target built (the texture template in use).
    VIDEOWIN32MASTER* Video(const char* file, int w, int h, bool keepAspect)
    {
        auto* v = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster("v"));
        v->SetWidth(w);
        v->SetHeight(h);
        v->SetNoRatioChange(keepAspect);
        v->SetEndingState(ENDING_LASTFRAME);
        v->SetFileName(file);
        auto* target = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(("video/" + std::string(v->ShortName())).c_str()));
        EXPECT_NE(target, nullptr);
        if (target)
            target->AddRef();
        return v;
    }
    // Plays until the first frame is in the frame texture, then draws it into the target.
    void DrawFirstFrame(VIDEOWIN32MASTER* v)
    {
        v->requestedState = MEDIAINSTANCE::STATE_PLAY;
        player->Update();
        ASSERT_TRUE(v->HasPlayer()) << Joined();
        for (int i = 0; i < 2000 && v->Clip().FramesDelivered() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(v->Clip().FramesDelivered(), 1);
        ASSERT_TRUE(v->RenderPlayer()) << Joined();
    }
    // The texture template drawn over the whole back buffer; the pixels read back (B, G, R, A),
    // also written as PNG.
    std::vector<uint8_t> Show(const char* texture, const char* png)
    {
        RCBRENDERSCREEN screen;
        screen.SetTexture(texture);
        EXPECT_NE(screen.GetHeldTexture(), nullptr) << texture;
        EXPECT_TRUE(screen.PrePass(nullptr)) << Joined();
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back) {
            EXPECT_EQ(GlReadSurface(g_D3DDevice, back, &pixels, &w, &h), D3D_OK);
            back->Release();
        }
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_TRUE(WriteBgraPng(TempFolder() + "/" + png, pixels, w, h));
        return pixels;
    }
    // The texture template's render target read back (B, G, R, A).
    static std::vector<uint8_t> TargetPixels(TEXTUREMASTER* target)
    {
        std::vector<uint8_t> pixels;
        auto* base = dynamic_cast<TEXTUREBASEDX9*>(target->GetCurrentTexture());
        auto* texture = base ? dynamic_cast<IDirect3DTexture9*>(base->GetD3DTexture()) : nullptr;
        IDirect3DSurface9* surface = nullptr;
        if (!texture || texture->GetSurfaceLevel(0, &surface) != D3D_OK)
            return pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GlReadSurface(g_D3DDevice, surface, &pixels, &w, &h), D3D_OK);
        surface->Release();
        return pixels;
    }
    std::string Joined()
    {
        std::string all;
        for (const std::string& m : errors.Take())
            all += m + "\n";
        return all;
    }

    VIDEOWIN32MANAGER* videos = nullptr;
    WEBCAMWIN32MANAGER* webcams = nullptr;
    VIDEOPLAYER* player = nullptr;
    MANUALCLOCK clock;
};

// Four bars, each brighter row by row, so a flip either way shows.
std::vector<uint8_t> FourBars(int w, int h)
{
    static const uint8_t kBars[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}; // B, G, R
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[(size_t(y) * w + x) * 3 + c] = uint8_t(kBars[x * 4 / w][c] * (40 + y * 4) / 255);
    return bgr;
}

TEST_F(MEDIAGLTEST, ClipFrameThroughItsTargetEqualsTheToolsFrame)
{
    const std::string clip = RawClip("bars.avi", 64, 48, FourBars(64, 48));
    ASSERT_FALSE(clip.empty());
    const auto reference = ReferenceFrames(clip, 64, 48);
    ASSERT_EQ(reference.size(), 1u);
    VIDEOWIN32MASTER* v = Video("bars.avi", 64, 48, true);
    DrawFirstFrame(v);
    const std::vector<uint8_t> shown = Show("video/bars", "video_bars.png");
    ASSERT_EQ(shown.size(), size_t(64 * 48 * 4));
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = shown[(size_t(y) * 64 + x) * 4 + c];
                const int want = reference[0][(size_t(y) * 64 + x) * 3 + c];
                worst = std::max(worst, std::abs(got - want));
                ASSERT_LE(std::abs(got - want), 1) << x << "," << y << " channel " << c;
            }
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(errors.Take().empty());
}

// While the decoder thread writes frames, every frame the main thread draws is one whole frame of
// the clip, and they come in source order.
TEST_F(MEDIAGLTEST, EveryDrawnFrameIsOneWholeFrame)
{
    const std::string clip = MakeClip("moving.avi", "64x48", 20, 25, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    const auto reference = ReferenceFrames(clip, 64, 48);
    ASSERT_EQ(reference.size(), 20u);
    VIDEOWIN32MASTER* v = Video("moving.avi", 64, 48, true);
    DrawFirstFrame(v);
    size_t last = 0, drawn = 0, distinct = 0;
    for (int step = 0; step < 400 && v->HasPlayer(); ++step) {
        clock.seconds = clock.seconds + 0.01; // a game far faster than the clip
        player->Update();
        const std::vector<uint8_t> shown = Show("video/moving", "video_moving.png");
        ASSERT_EQ(shown.size(), size_t(64 * 48 * 4));
        size_t match = reference.size();
        for (size_t f = 0; f < reference.size() && match == reference.size(); ++f) {
            bool same = true;
            for (size_t p = 0; p < size_t(64 * 48) && same; ++p)
                for (int c = 0; c < 3 && same; ++c)
                    same = std::abs(int(shown[p * 4 + size_t(c)]) - int(reference[f][p * 3 + size_t(c)])) <= 1;
            if (same)
                match = f;
        }
        ASSERT_LT(match, reference.size()) << "draw " << drawn << " is no whole frame";
        EXPECT_GE(match, last);
        distinct += match != last;
        last = match;
        ++drawn;
    }
    EXPECT_GT(distinct, reference.size() / 2);
    EXPECT_EQ(last, reference.size() - 1);
    EXPECT_TRUE(errors.Take().empty());
}

// A 16:9 clip in a 4:3 target keeps its shape: black bars above and below.
TEST_F(MEDIAGLTEST, WideClipIsLetterboxed)
{
    std::vector<uint8_t> white(size_t(64) * 36 * 3, 255);
    ASSERT_FALSE(RawClip("wide.avi", 64, 36, white).empty());
    VIDEOWIN32MASTER* v = Video("wide.avi", 64, 48, true);
    DrawFirstFrame(v);
    const std::vector<uint8_t> shown = Show("video/wide", "video_wide.png");
    ASSERT_EQ(shown.size(), size_t(64 * 48 * 4));
    // 36 of 48 rows show the clip: 6 black rows each side (one row of blending allowed).
    for (int y = 0; y < 48; ++y) {
        const int red = At(shown, 32, uint32_t(y), 2);
        if (y < 5 || y >= 43) {
            EXPECT_EQ(red, 0) << "row " << y;
        } else if (y >= 7 && y < 41) {
            EXPECT_EQ(red, 255) << "row " << y;
        }
    }
    for (int x = 0; x < 64; x += 9)
        EXPECT_EQ(At(shown, uint32_t(x), 24, 1), 255) << "column " << x;
}

// The sampling constants of a draw: the aspect rule, the fixed position constant.
TEST_F(MEDIAGLTEST, DrawConstantsFollowTheAspectRule)
{
    std::vector<uint8_t> grey(size_t(64) * 48 * 3, 128);
    ASSERT_FALSE(RawClip("wide64.avi", 64, 36, grey).empty());
    ASSERT_FALSE(RawClip("tv48.avi", 48, 36, grey).empty());
    const struct {
        const char* clip;
        int targetWidth, targetHeight;
        bool keep;
        VECTOR4 expected;
    } rows[] = {
        {"wide64.avi", 64, 48, false, VECTOR4(1, 0, -1, 1)},
        {"wide64.avi", 64, 48, true, VECTOR4(1, 0, -4.0f / 3, 1 + 1.0f / 6)}, // 16:9 into 4:3
        {"tv48.avi", 64, 36, true, VECTOR4(4.0f / 3, -1.0f / 6, -1, 1)},      // 4:3 into 16:9
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.clip) + (row.keep ? " kept" : " filled"));
        VIDEOWIN32MASTER* v = Video(row.clip, row.targetWidth, row.targetHeight, row.keep);
        DrawFirstFrame(v);
        const SHADERCONSTANTS& block = *renderer.GetShaderConstants();
        EXPECT_FLOAT_EQ(block.g_specialVector[0].x, row.expected.x);
        EXPECT_NEAR(block.g_specialVector[0].y, row.expected.y, 1e-6);
        EXPECT_FLOAT_EQ(block.g_specialVector[0].z, row.expected.z);
        EXPECT_FLOAT_EQ(block.g_specialVector[0].w, row.expected.w);
        const VECTOR4& position = block.g_specialVector[1];
        EXPECT_TRUE(position.x == 1 && position.y == 0 && position.z == 1 && position.w == 0);
        auto* target = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(("video/" + std::string(v->ShortName())).c_str()));
        videos->UnloadMaster(v);
        target->ReleaseRef();
        textures->UnloadMaster(target);
        EXPECT_TRUE(errors.Take().empty());
    }
}

// A game at 60 frames a second draws a 10 fps clip every other frame.
TEST_F(MEDIAGLTEST, FastGameDrawsEveryOtherFrame)
{
    const std::string clip = MakeClip("ten.avi", "32x16", 5, 10, "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    VIDEOWIN32MASTER* v = Video("ten.avi", 32, 16, true);
    DrawFirstFrame(v);
    kernel.gameStep = 1.0f / 60.0f;
    std::string drawn;
    for (int i = 0; i < 6; ++i)
        drawn += v->RenderPlayer() ? 'x' : '-';
    EXPECT_EQ(drawn, "-x-x-x");
}

TEST_F(MEDIAGLTEST, MissingProgramsOrTargetDrawNothing)
{
    std::vector<uint8_t> white(size_t(32) * 16 * 3, 255);
    ASSERT_FALSE(RawClip("plain.avi", 32, 16, white).empty());
    auto* v = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster("v"));
    v->SetWidth(32);
    v->SetHeight(16);
    v->SetFileName("plain.avi");
    v->requestedState = MEDIAINSTANCE::STATE_PLAY;
    EXPECT_TRUE(v->UpdatePlayer());
    EXPECT_FALSE(v->RenderPlayer()); // the target texture is not built: nothing links it
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Video Player plain - Texture not found"}));

    auto* target = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster("video/plain"));
    ASSERT_NE(target, nullptr);
    target->AddRef();
    ASSERT_TRUE(target->StartRenderToTexture());
    g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0); // blue: nothing drawn yet
    target->EndRenderToTexture();
    auto* programs = dynamic_cast<RESOURCEMANAGER*>(registry->FindManager("APISHADER"));
    programs->UnloadMaster(programs->FindMaster("simple/RS_ps"));
    errors.Take();
    for (int draw = 0; draw < 2; ++draw) { // told on every draw
        EXPECT_FALSE(v->RenderPlayer());
        EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                     "VIDEOWIN32MASTER::RenderPlayer> could not set vs/ps: simple/RS_vs simple/RS_ps"}));
    }
    // The target still holds the blue it was cleared to.
    const std::vector<uint8_t> pixels = TargetPixels(target);
    ASSERT_EQ(pixels.size(), size_t(32 * 16 * 4));
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_TRUE(pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 0) << i / 4;
}

// At the end of a clip that does not loop the player stops; the target is cleared to 0 unless
// the last frame is to stay, and the ending script is queued once.
TEST_F(MEDIAGLTEST, ClipEndClearsOrKeepsTheTarget)
{
    std::vector<uint8_t> white(size_t(32) * 16 * 3, 255);
    ASSERT_FALSE(RawClip("end.avi", 32, 16, white).empty());
    for (int32_t ending : {int32_t(ENDING_NORMAL), int32_t(ENDING_LASTFRAME)}) {
        SCOPED_TRACE(ending);
        VIDEOWIN32MASTER* v = Video("end.avi", 32, 16, true);
        v->SetEndingState(ending);
        v->SetEndingScript(LITESTRING("Ended"));
        DrawFirstFrame(v);
        for (int i = 0; i < 2000 && v->requestedState != MEDIAINSTANCE::STATE_STOP; ++i) {
            clock.seconds = clock.seconds + 0.05;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            v->RenderPlayer(); // tells the end of the clip
        }
        ASSERT_EQ(v->requestedState, MEDIAINSTANCE::STATE_STOP);
        EXPECT_FALSE(v->UpdatePlayer()); // stops: clears or keeps, and queues
        EXPECT_FALSE(v->UpdatePlayer());
        EXPECT_EQ(player->QueuedScripts(), (std::vector<std::string>{"Ended"}));
        player->Update(); // runs the queue (no script manager here) and empties it
        EXPECT_EQ(v->currentState, MEDIAINSTANCE::STATE_STOP);
        EXPECT_FALSE(v->HasPlayer());
        auto* target = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster("video/end"));
        const std::vector<uint8_t> pixels = TargetPixels(target);
        ASSERT_EQ(pixels.size(), size_t(32 * 16 * 4));
        const int expected = ending == ENDING_LASTFRAME ? 255 : 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            ASSERT_TRUE(pixels[i] == expected && pixels[i + 1] == expected && pixels[i + 2] == expected) << i / 4;
        videos->UnloadMaster(v);
        target->ReleaseRef();
        textures->UnloadMaster(target);
    }
}

TEST_F(MEDIAGLTEST, WebcamShowsRedOrItsDefaultPicture)
{
    auto* colour = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("cam_off"));
    colour->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
    colour->SetColor(RGB(0, 255, 0));
    colour->SetColorWidth(4);
    colour->SetColorHeight(4);
    colour->SetMipmaps(1);
    const struct {
        const char* defaultTexture;
        int b, g, r;
    } rows[] = {{"", 0, 0, 255}, {"cam_off", 0, 255, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.defaultTexture);
        auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
        w->SetWebCamID(1);
        w->SetDefaultTexName(LITESTRING(row.defaultTexture));
        for (int round = 0; round < 4; ++round) { // the picture loads as the loader threads would
            if (BGLOADINGITEM* item = colour->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
        auto* target = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster("webcam/WebCam01"));
        ASSERT_NE(target, nullptr);
        target->AddRef();
        w->requestedState = MEDIAINSTANCE::STATE_PLAY;
        player->Update();
        EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_PLAY);
        const std::vector<uint8_t> shown = Show("webcam/WebCam01", "webcam.png");
        ASSERT_EQ(shown.size(), size_t(64 * 48 * 4));
        for (uint32_t y = 0; y < 48; y += 7)
            for (uint32_t x = 0; x < 64; x += 7) {
                ASSERT_EQ(At(shown, x, y, 0), row.b) << x << "," << y;
                ASSERT_EQ(At(shown, x, y, 1), row.g) << x << "," << y;
                ASSERT_EQ(At(shown, x, y, 2), row.r) << x << "," << y;
            }
        target->ReleaseRef();
        webcams->UnloadMaster(w);
        EXPECT_TRUE(errors.Take().empty());
    }
}

} // namespace
