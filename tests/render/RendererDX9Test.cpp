// The Direct3D 9 renderer on the recording back end: mode list, device creation, loss and reset,
// releases, tear-down, script vocabulary, capabilities and installation.
#include "Dx9TestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"

#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vossik;
using namespace dx9test;

namespace {

class DX9TEST : public GAMEFOLDERTEST {
protected:
    // The system version is a global that the device choice reads. A value of 9 keeps the
    // old-system rule out of the tests that do not ask for it.
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        g_Shell.windowsVersion = 9;
    }
    // The renderer lets go of its device first, while the recording back end is still in place. An
    // object left in g_next is then released and the pointer cleared, so the next test does not
    // start with it.
    void TearDown() override
    {
        renderer.Release();
        SetDirect3DMaker(nullptr);
        if (g_next)
            g_next->Release();
        g_next = nullptr;
        GAMEFOLDERTEST::TearDown();
    }
    // A fresh renderer for each test, since the framework builds a new fixture object every time.
    TESTRENDERER renderer;
};

// ---- enumeration ----

TEST_F(DX9TEST, ModeListFollowsTheLoopsWithoutDeduplication)
{
    RECORDINGDIRECT3D* d3d = Script({{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8},
                                     {640, 480, 60, D3DFMT_R5G6B5}});
    // D16 and D24S8 only; no windowed 16-bit device; 4 samples not with D24S8.
    d3d->adapters[0].formatAnswer = [](const FORMATQUERY& q) {
        // The answers are chosen so that each filter of the enumeration shows: two of the depth
        // formats pass, the 16-bit format passes in full screen alone, and 4 samples pass with D16
        // but not with D24S8.
        switch (q.check) {
        case FORMATCHECK::DeviceType: return !(q.format == D3DFMT_R5G6B5 && q.windowed);
        case FORMATCHECK::DeviceFormat: return q.format == D3DFMT_D16 || q.format == D3DFMT_D24S8;
        case FORMATCHECK::DepthStencilMatch: return true;
        case FORMATCHECK::MultiSample:
            return !(q.samples == D3DMULTISAMPLE_4_SAMPLES && q.adapterFormat == D3DFMT_D24S8);
        }
        return false;
    };
    ASSERT_EQ(renderer.OnInit(), 0);
    // The loops nest as display format, mode, full screen before window, then depth format. Two
    // 32-bit modes give 2 * 2 * 2 = 8 entries, and the 16-bit mode, refused in a window, adds 2.
    // The mode index counts within its format, so 640x480 is 0 again. Sizes repeat because entries
    // differ in refresh rate, window or depth.
    const struct {
        uint32_t mode, w, h, hz;
        int32_t bits;
        D3DFORMAT format, depth;
        uint8_t windowed, ms2, ms4;
    } expected[] = {
        {0, 800, 600, 60, 32, D3DFMT_X8R8G8B8, D3DFMT_D16, 0, 1, 1},
        {0, 800, 600, 60, 32, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0, 1, 0},
        {0, 800, 600, 60, 32, D3DFMT_X8R8G8B8, D3DFMT_D16, 1, 1, 1},
        {0, 800, 600, 60, 32, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 1, 0},
        {1, 800, 600, 75, 32, D3DFMT_X8R8G8B8, D3DFMT_D16, 0, 1, 1},
        {1, 800, 600, 75, 32, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0, 1, 0},
        {1, 800, 600, 75, 32, D3DFMT_X8R8G8B8, D3DFMT_D16, 1, 1, 1},
        {1, 800, 600, 75, 32, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 1, 0},
        {0, 640, 480, 60, 16, D3DFMT_R5G6B5, D3DFMT_D16, 0, 1, 1},
        {0, 640, 480, 60, 16, D3DFMT_R5G6B5, D3DFMT_D24S8, 0, 1, 0},
    };
    // Asserted before the loop, which indexes the expected table by the renderer's count.
    ASSERT_EQ(renderer.GetDisplayModeCount(), int32_t(std::size(expected)));
    for (int i = 0; i < renderer.GetDisplayModeCount(); ++i) {
        const DISPLAYMODEDX9* e = renderer.GetDisplayMode(i);
        const auto& x = expected[i];
        EXPECT_EQ(e->modeIndex, x.mode) << i;
        EXPECT_EQ(e->width, x.w) << i;
        EXPECT_EQ(e->height, x.h) << i;
        EXPECT_EQ(e->refreshRate, x.hz) << i;
        EXPECT_EQ(e->bitsPerPixel, x.bits) << i;
        EXPECT_EQ(e->backBufferFormat, x.format) << i;
        EXPECT_EQ(e->displayFormat, x.format) << i;
        EXPECT_EQ(e->depthStencilFormat, x.depth) << i;
        EXPECT_EQ(e->windowed, x.windowed) << i;
        EXPECT_EQ(e->multisample2, x.ms2) << i;
        EXPECT_EQ(e->multisample4, x.ms4) << i;
    }
    EXPECT_EQ(renderer.GetDisplayMode(-1), nullptr);
    EXPECT_EQ(renderer.GetDisplayMode(renderer.GetDisplayModeCount()), nullptr);
    // The options screen reads the same list through the view, sizes only.
    const IRENDERVIEW& view = renderer;
    ASSERT_EQ(view.DisplayModeCount(), renderer.GetDisplayModeCount());
    for (int i = 0; i < view.DisplayModeCount(); ++i) {
        int w = 0, h = 0;
        ASSERT_TRUE(view.DisplayModeSize(i, w, h)) << i;
        EXPECT_EQ(uint32_t(w), expected[i].w) << i;
        EXPECT_EQ(uint32_t(h), expected[i].h) << i;
    }
    // Starting from -1 shows that a refused index leaves both outputs untouched.
    int w = -1, h = -1;
    EXPECT_FALSE(view.DisplayModeSize(-1, w, h));
    EXPECT_FALSE(view.DisplayModeSize(view.DisplayModeCount(), w, h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(renderer.IsDisplayModeAvailable(800, 600));
    EXPECT_TRUE(renderer.IsDisplayModeAvailable(640, 480)); // full-screen entries count too
    // Width and height must come from the same entry: 800 and 480 both occur in the list, but not
    // together.
    EXPECT_FALSE(renderer.IsDisplayModeAvailable(800, 480));
}

TEST(FormatBits, ByFormat)
{
    // Formats outside the 32- and 16-bit display formats give 0, among them 24-bit colour and a
    // depth format. Callers can therefore take 0 as "not a display depth".
    const struct {
        D3DFORMAT f;
        int32_t bits;
    } rows[] = {{D3DFMT_X8R8G8B8, 32}, {D3DFMT_A8R8G8B8, 32}, {D3DFMT_R5G6B5, 16}, {D3DFMT_X1R5G5B5, 16},
                {D3DFMT_A1R5G5B5, 16}, {D3DFMT_R8G8B8, 0},    {D3DFMT_D16, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(GetFormatBitsPerPixel(r.f), r.bits) << r.f;
}

// ---- creation ----

struct CREATEROW {
    // Also shown as the trace, and read by the loop of the table test, which looks for "old" in
    // it.
    const char* name;
    std::vector<D3DDISPLAYMODE> modes;
    std::function<void(RECORDINGDIRECT3D&)> script; // may be null
    // Bits per pixel of the desktop; the creation takes modes of this same depth.
    int32_t desktop;
    bool fullscreen;
    uint16_t w, h;
    int32_t antialiasing;
    // What Init returns: 0 for success, 1 when no mode or device is found, 4 when the desktop has
    // an unsuitable depth.
    int expectedCode;
    const char* expectedMessage; // null: none
    D3DFORMAT backBuffer = {}, depth = {}; // the rest is not read where creation fails
    D3DMULTISAMPLE_TYPE samples = {};
    // Serves twice: as the expected present parameter and, inverted, as the expected full-screen
    // state of the renderer.
    int32_t windowed = 0;
};

// Turns a list of refusals into a script: the first adapter answers yes except where the predicate
// holds. Both lambdas capture by value because they outlive this call.
std::function<void(RECORDINGDIRECT3D&)> Deny(std::function<bool(const FORMATQUERY&)> no)
{
    return [no](RECORDINGDIRECT3D& d) { d.adapters[0].formatAnswer = [no](const FORMATQUERY& q) { return !no(q); }; };
}

TEST_F(DX9TEST, DeviceCreationTable)
{
    const D3DDISPLAYMODE x800{800, 600, 60, D3DFMT_X8R8G8B8}, x1024{1024, 768, 60, D3DFMT_X8R8G8B8},
        x640{640, 480, 60, D3DFMT_X8R8G8B8}, a1024{1024, 768, 60, D3DFMT_A8R8G8B8},
        a1280{1280, 1024, 60, D3DFMT_A8R8G8B8}, r800{800, 600, 60, D3DFMT_R5G6B5};
    auto noD24S8 = Deny([](const FORMATQUERY& q) { return q.check == FORMATCHECK::DeviceFormat && q.format == D3DFMT_D24S8; });
    // With 4 samples refused, a request for antialiasing 3 has to settle for 2.
    auto only2Samples = Deny([](const FORMATQUERY& q) { return q.samples == D3DMULTISAMPLE_4_SAMPLES; });
    auto noSamples = Deny([](const FORMATQUERY& q) { return q.check == FORMATCHECK::MultiSample; });
    auto card = [](const char* name) {
        return [name](RECORDINGDIRECT3D& d) { d.adapters[0].SetDescription(name); };
    };
    // Takes effect together with the system version of 5 that the loop sets for this row.
    auto oldRuntime = [](RECORDINGDIRECT3D& d) { d.runtimeVersion = 8u << 16 | 1u << 8; };
    const char* kNoMode = "RENDERERDX9::Win32CreateDevice> Could not find a valid device";
    const char* kDesktop = "Display is not at a 32 or 16 bit color mode";
    const char* kSmaller = "RENDERERDX9::Win32CreateDevice> The display is smaller than 800x600, running full screen at 640x480";
    // The table walks through the choice. The desktop depth is checked first, then the mode: full
    // screen wants the exact size, a window the first mode at least as large, and if no mode is
    // large enough the largest one runs full screen. Within a mode D24S8 is preferred to D16.
    // Antialiasing 1 and 2 ask for 2 samples, 3 asks for 4, then 2, then none.
    const CREATEROW rows[] = {
        {"desktop 24", {x800}, nullptr, 24, false, 800, 600, 0, 4, kDesktop},
        {"desktop 8", {x800}, nullptr, 8, false, 800, 600, 0, 4, kDesktop},
        {"D24S8 beats the earlier D16", {x800}, nullptr, 32, false, 800, 600, 0, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"D16 when D24S8 fails", {x800}, noD24S8, 32, false, 800, 600, 0, 0, nullptr, D3DFMT_X8R8G8B8, D3DFMT_D16,
         D3DMULTISAMPLE_NONE, 1},
        {"full screen takes the exact size", {x1024, x800}, nullptr, 32, true, 800, 600, 0, 0, nullptr,
         D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0},
        {"full screen without that size runs in a window (told at the first frame)", {x1024, x640}, nullptr, 32, true,
         800, 600, 0, 0, nullptr, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"full screen with no mode that large takes the largest", {x640}, nullptr, 32, true, 800, 600, 0, 0, kSmaller,
         D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0},
        {"window takes the first large enough", {x640, a1024, a1280}, nullptr, 32, false, 800, 600, 0, 0, nullptr,
         D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"window larger than every mode goes full screen", {x640}, nullptr, 32, false, 800, 600, 0, 0, kSmaller,
         D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0},
        {"no mode at the desktop's depth", {r800}, nullptr, 32, false, 800, 600, 0, 1, kNoMode},
        {"16-bit desktop takes a 16-bit mode", {x800, r800}, nullptr, 16, false, 800, 600, 0, 0, nullptr,
         D3DFMT_R5G6B5, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"antialiasing 3, 4 allowed", {x800}, nullptr, 32, false, 800, 600, 3, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 1},
        {"antialiasing 3, only 2 allowed", {x800}, only2Samples, 32, false, 800, 600, 3, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, 1},
        {"antialiasing 2 never 4", {x800}, nullptr, 32, false, 800, 600, 2, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, 1},
        {"antialiasing 1 never 4", {x800}, nullptr, 32, false, 800, 600, 1, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, 1},
        {"antialiasing 3, none allowed", {x800}, noSamples, 32, false, 800, 600, 3, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"window-only card", {x800}, card("3dfx Voodoo5 5500"), 32, true, 800, 600, 0, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
        {"old runtime on an old system", {x800}, oldRuntime, 32, true, 800, 600, 0, 0, nullptr, D3DFMT_X8R8G8B8,
         D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1},
    };
    for (const CREATEROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row scripts its own Direct3D object before Init, so the modes and answers of the
        // previous row are gone.
        RECORDINGDIRECT3D* d3d = Script(row.modes);
        d3d->desktopDepth = row.desktop;
        if (row.script)
            row.script(*d3d);
        // The version hangs on the row's name: a scripted row with "old" in it runs as version 5.
        // Renaming that row, or adding another scripted one with those letters, changes what is
        // tested.
        g_Shell.windowsVersion = row.script && std::string(row.name).find("old") != std::string::npos ? 5 : 9;
        TESTRENDERER r;
        r.width = row.w;
        r.height = row.h;
        r.fullscreen = row.fullscreen;
        r.antialiasing = row.antialiasing;
        ERRORCAPTURE errors;
        EXPECT_EQ(r.Init(), row.expectedCode);
        const std::vector<std::string> messages = errors.Take();
        if (row.expectedCode != 0) {
            // The device layer's reason, then the step of Init that failed.
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0], row.expectedMessage);
            EXPECT_EQ(messages[1], "RENDERER::Init> Could not create graphics device");
            // The failure comes from choosing a mode, before the device is even asked for.
            EXPECT_EQ(Count(g_log->Calls(), "CreateDevice"), 0);
            EXPECT_EQ(g_D3DDevice, nullptr);
        } else {
            EXPECT_EQ(messages, row.expectedMessage ? std::vector<std::string>{row.expectedMessage}
                                                    : std::vector<std::string>{});
            // Init writes the outcome back into the request: a full-screen request that ends in a
            // window clears the flag, and a window larger than the display sets it.
            EXPECT_EQ(r.fullscreen, row.windowed == 0);
            ASSERT_NE(g_D3DDevice, nullptr);
            const D3DPRESENT_PARAMETERS& pp = r.GetPresentParameters();
            EXPECT_EQ(pp.BackBufferFormat, row.backBuffer);
            EXPECT_EQ(pp.AutoDepthStencilFormat, row.depth);
            EXPECT_EQ(pp.MultiSampleType, row.samples);
            EXPECT_EQ(pp.Windowed, row.windowed);
            EXPECT_EQ(r.GetBackBufferFormat(), row.backBuffer);
            EXPECT_EQ(r.GetDepthStencilFormat(), row.depth);
        }
        // Released inside the loop because the device pointer is a global that the next row's Init
        // sets again.
        r.Release();
    }
    // The last row leaves 5 behind.
    g_Shell.windowsVersion = 9;
}

// A full-screen size the display lacks makes the device in a window, and the first frame says so,
// once; unless the start-up went full screen at a listed size before that frame (the game applies
// its resolution list's choice after the device is made), when nothing is said.
TEST_F(DX9TEST, AWindowInsteadOfFullScreenIsToldAtTheFirstFrameWhenItStands)
{
    const char* kWindowInstead = "RENDERER::StartFrame> No full screen mode of 800x600, running in a window";
    for (const bool goesFullScreen : {false, true}) {
        SCOPED_TRACE(goesFullScreen ? "then full screen at a listed size" : "and stays there");
        // The 1024x768 mode is large enough to hold an 800x600 window, but there is no full-screen
        // mode of exactly that size.
        Script({{1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}});
        TESTRENDERER r;
        r.width = 800;
        r.height = 600;
        r.fullscreen = true;
        ERRORCAPTURE errors;
        ASSERT_EQ(r.Init(), 0);
        // The flag is cleared during Init, while the message waits for the first frame.
        EXPECT_FALSE(r.fullscreen);
        if (goesFullScreen) {
            EXPECT_TRUE(r.ApplyResolution(1024, 768));
        }
        EXPECT_TRUE(errors.Take().empty());
        // Two frames, because a message repeated at every frame would pass with one.
        r.StartFrame();
        r.StartFrame();
        EXPECT_EQ(errors.Take(), goesFullScreen ? std::vector<std::string>{} : std::vector<std::string>{kWindowInstead});
        r.Release();
    }
}

TEST_F(DX9TEST, PresentParametersAndScreenConstant)
{
    Script({{1024, 768, 60, D3DFMT_X8R8G8B8}});
    // Round numbers whose reciprocals are easy to check, and different from the display mode, so
    // that the back buffer can be seen to follow the request.
    renderer.width = 1000;
    renderer.height = 500;
    renderer.aspectPolicy = 0; // the display area is the whole screen
    ASSERT_EQ(renderer.Init(), 0);
    const D3DPRESENT_PARAMETERS& pp = renderer.GetPresentParameters();
    EXPECT_EQ(pp.BackBufferWidth, 1000u);
    EXPECT_EQ(pp.BackBufferHeight, 500u);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.MultiSampleQuality, 0u);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(pp.EnableAutoDepthStencil, 1);
    EXPECT_EQ(pp.Flags, 0u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(renderer.screenSize.x, 1000.0f);
    EXPECT_EQ(renderer.screenSize.y, 500.0f);
    // The last two components are one pixel as a fraction of the screen: 1 / 1000 and 1 / 500.
    EXPECT_EQ(renderer.screenSize.z, 0.001f);
    EXPECT_EQ(renderer.screenSize.w, 0.002f);
    EXPECT_EQ(renderer.viewportWidth, 1000u);
    EXPECT_FALSE(renderer.IsDeviceLostFlag());
    // Hardware vertex processing and multithreading asked for first.
    const std::vector<D3DRECORD> records = g_log->Records();
    // Looks for the first attempt; a retry with software processing would be a second record.
    const auto it = std::find_if(records.begin(), records.end(), [](const D3DRECORD& r) { return r.call == "CreateDevice"; });
    ASSERT_NE(it, records.end());
    // Argument 3 of CreateDevice holds the behaviour flags.
    EXPECT_EQ(it->args[3], int64_t(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED));
}

TEST_F(DX9TEST, SoftwareVertexProcessingWhenHardwareFailsAndBothFailing)
{
    // With one queued failure the hardware attempt fails and the software one succeeds, so Init
    // still returns 0. With two, both fail and Init returns 1. There is no third attempt.
    const struct {
        int failures;
        int code;
        int attempts;
    } rows[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failures);
        // Called first because the attempts are counted in this row's own log.
        Script();
        for (int i = 0; i < row.failures; ++i)
            g_log->QueueResult("CreateDevice", D3DERR_NOTAVAILABLE);
        TESTRENDERER r;
        ERRORCAPTURE errors;
        EXPECT_EQ(r.Init(), row.code);
        std::vector<int64_t> flags;
        for (const D3DRECORD& rec : g_log->Records())
            if (rec.call == "CreateDevice")
                flags.push_back(rec.args[3]);
        ASSERT_EQ(int(flags.size()), row.attempts);
        if (row.attempts == 2) {
            // The fallback changes the vertex processing alone and keeps the multithreaded flag.
            EXPECT_EQ(flags[1], int64_t(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED));
        }
        if (row.code) {
            EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERERDX9::Win32CreateDevice> Could not create device!",
                                                               "RENDERER::Init> Could not create graphics device"}));
            EXPECT_EQ(g_D3DDevice, nullptr);
            // With no device the renderer counts as lost.
            EXPECT_TRUE(r.IsDeviceLostFlag());
        }
        r.Release();
    }
}

TEST_F(DX9TEST, NoDirect3DObject)
{
    SetDirect3DMaker([]() -> IDirect3D9* { return nullptr; });
    SCOPEDKERNEL kernel;
    ERRORCAPTURE errors;
    // 2 stands for a missing Direct3D object, both from Init and from CreateDevice called on its
    // own.
    EXPECT_EQ(renderer.Init(), 2);
    const std::vector<std::string> failed = {"RENDERERDX9::OnInit - Could not create d3d9",
                                             "RENDERER::Init> Could not do specific initialization"};
    EXPECT_EQ(errors.Take(), failed);
    EXPECT_EQ(renderer.CreateDevice(), 2);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RENDERER::CreateDevice> null d3d object"});
    // Each frame tries Init again.
    renderer.Render();
    // The retry fails in the same way, so both messages of Init come again, followed by the one
    // from Render.
    std::vector<std::string> retried = failed;
    retried.push_back("RENDERER::Render - Initialization failed");
    EXPECT_EQ(errors.Take(), retried);
}

// ---- loss and reset ----

TEST_F(DX9TEST, LostDeviceIsResetInOrderOnceTheDeviceAllows)
{
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    // A wrong width planted on purpose: the reset has to put the client area back to 800.
    g_Shell.clientWidth = 1;
    // Presenting is where the loss is noticed; the flag is set from its result.
    g_log->QueueResult("Present", D3DERR_DEVICELOST);
    renderer.PresentBackBuffer();
    EXPECT_TRUE(renderer.IsDeviceLostFlag());

    // Still lost, so no reset may be tried yet. The device can be reset once the answer is
    // D3DERR_DEVICENOTRESET.
    g_log->QueueResult("TestCooperativeLevel", D3DERR_DEVICELOST);
    EXPECT_TRUE(renderer.IsDeviceLost());
    EXPECT_EQ(Count(g_log->Calls(), "Reset"), 0);

    // Clears away the calls made so far, so that the order and the count below cover the reset
    // alone.
    g_log->Clear();
    g_log->QueueResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_FALSE(renderer.IsDeviceLost());
    // Direct3D 9 refuses a Reset while resources in the default pool are alive, so the surfaces,
    // the listeners and the device objects let go first. The two surfaces are fetched again before
    // the reset notice, so listeners find them in place, and the resize comes last.
    const std::vector<std::string> expected = {
        "Surface::Release", "Surface::Release", "lost notice",           "ReleaseDeviceObjects",
        "renderer lost step", "Reset",          "GetDepthStencilSurface", "GetBackBuffer",
        "reset notice",     "resize"};
    // Filtered to the calls whose order matters; others may come between them.
    EXPECT_EQ(Only(g_log->Calls(), {"Surface::Release", "lost notice", "ReleaseDeviceObjects", "renderer lost step",
                                    "Reset", "GetDepthStencilSurface", "GetBackBuffer", "reset notice", "resize"}),
              expected);
    EXPECT_FALSE(renderer.IsDeviceLostFlag());
    EXPECT_EQ(g_Shell.clientWidth, 800);
    EXPECT_FALSE(renderer.IsDeviceLost()); // no more polling while not lost
    // One poll since the log was cleared: the second question was answered from the flag alone.
    EXPECT_EQ(Count(g_log->Calls(), "TestCooperativeLevel"), 1);
}

TEST_F(DX9TEST, FailedResetIsRetriedNextFrame)
{
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    renderer.MarkDeviceAsLost();
    // Two answers for two polls, but a single failure for Reset: the first poll fails to reset and
    // stays lost, the second succeeds.
    g_log->QueueResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    g_log->QueueResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    g_log->QueueResult("Reset", D3DERR_INVALIDCALL);
    EXPECT_TRUE(renderer.IsDeviceLost());
    // A failed reset must leave the flag set, or the next frame would draw on a device that cannot
    // be used.
    EXPECT_TRUE(renderer.IsDeviceLostFlag());
    EXPECT_FALSE(renderer.IsDeviceLost());
    EXPECT_EQ(Count(g_log->Calls(), "Reset"), 2);
    // Surfaces fetched again only after the successful reset.
    EXPECT_EQ(Count(g_log->Calls(), "GetBackBuffer"), 2);
}

TEST_F(DX9TEST, ResetDeviceForcesAResetAndNeedsADevice)
{
    ERRORCAPTURE errors;
    EXPECT_FALSE(renderer.ResetDevice());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Could not reset device as device is null"});
    // A missing device is reported as lost, which keeps frames from drawing.
    EXPECT_TRUE(renderer.IsDeviceLost()); // no device

    Script({{1024, 768, 60, D3DFMT_X8R8G8B8}});
    ASSERT_EQ(renderer.Init(), 0);
    g_log->Clear();
    renderer.width = 1024;
    renderer.height = 768;
    renderer.fullscreen = false;
    // This call just notes the request. The reset itself runs in the next IsDeviceLost, although
    // the device is not lost, so the new size can be set at any point of a frame.
    EXPECT_TRUE(renderer.ResetDevice());
    EXPECT_TRUE(renderer.IsResetRequested());
    EXPECT_FALSE(renderer.IsDeviceLost());
    const std::vector<D3DRECORD> records = g_log->Records();
    const auto it = std::find_if(records.begin(), records.end(), [](const D3DRECORD& r) { return r.call == "Reset"; });
    ASSERT_NE(it, records.end());
    // The first recorded arguments are the back buffer's width and height, and argument 3 is the
    // windowed flag, 1 because full screen was switched off.
    EXPECT_EQ(it->args[0], 1024);
    EXPECT_EQ(it->args[1], 768);
    EXPECT_EQ(it->args[3], 1);
    // Cleared by the successful reset; left set, it would reset the device again at every frame.
    EXPECT_FALSE(renderer.IsResetRequested());
}

TEST_F(DX9TEST, FrameSkipsWhileLostAndUploadsGammaOnce)
{
    SCOPEDKERNEL kernel;
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    // Whatever Init recorded must not enter the counts below.
    g_log->Clear();
    // Three changes before a frame give one upload: the ramp is sent when a frame finds it
    // changed, and the second frame finds nothing new.
    renderer.SetGamma(0, 100);
    renderer.SetGamma(1, 110);
    renderer.SetGamma(2, 120);
    renderer.Render();
    renderer.Render();
    EXPECT_EQ(Count(g_log->Calls(), "SetGammaRamp"), 1);
    EXPECT_EQ(Count(g_log->Calls(), "Present"), 2);
    renderer.MarkDeviceAsLost();
    g_log->QueueResult("TestCooperativeLevel", D3DERR_DEVICELOST);
    renderer.Render();
    // The count stays at 2, since a frame on a lost device stops before presenting.
    EXPECT_EQ(Count(g_log->Calls(), "Present"), 2);
}

// ---- releases and tear-down ----

TEST_F(DX9TEST, SharedRenderTargetsKeepTheFirstAndCountCase)
{
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    IDirect3DTexture9 *a = nullptr, *b = nullptr;
    g_D3DDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a, nullptr);
    g_D3DDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &b, nullptr);
    renderer.AddSharedRenderTarget("glow", a);
    // A second texture under a name already taken does not replace the first, so users of the
    // first keep finding it.
    renderer.AddSharedRenderTarget("glow", b);
    EXPECT_EQ(renderer.FindSharedRenderTarget("glow"), a);
    // Names are compared with case, so "Glow" is free and can hold the other texture.
    EXPECT_EQ(renderer.FindSharedRenderTarget("Glow"), nullptr);
    renderer.AddSharedRenderTarget("Glow", b);
    EXPECT_EQ(renderer.FindSharedRenderTarget("Glow"), b);
}

TEST_F(DX9TEST, TearDownInOrder)
{
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    ASSERT_NE(renderer.GetR2VBDummyBuffer(), nullptr); // the null-device answers allow it
    // Gives the tear-down a shared texture to release; it shows up as the one Texture::Release
    // below.
    IDirect3DTexture9* shared = nullptr;
    g_D3DDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shared, nullptr);
    renderer.AddSharedRenderTarget("rt", shared);
    g_log->Clear();
    // The fixture's TearDown calls Release once more, so a second call has to find nothing left to
    // do.
    renderer.Release();
    // Everything is unbound from the device first, because a bound resource is still referenced by
    // it and would outlive its own release.
    std::vector<std::string> expected = {"SetVertexShader", "SetPixelShader", "SetIndices", "SetStreamSource",
                                         "SetVertexDeclaration"};
    // One call for each texture stage the device reported. The capability is still readable after
    // Release.
    for (int i = 0; i < renderer.GetCapValue(CAP_MAXTEXTURES); ++i)
        expected.push_back("SetTexture");
    for (int code = 1; code <= 23; ++code) // the vertex declarations go with the device
        expected.push_back("VertexDeclaration::Release");
    // After the device objects come the shared texture, the dummy vertex buffer and the two
    // surfaces. The device goes last, since the others were made by it.
    for (const char* c : {"ReleaseDeviceObjects", "Texture::Release", "VertexBuffer::Release", "Surface::Release",
                          "Surface::Release", "Device::Release"})
        expected.push_back(c);
    EXPECT_EQ(g_log->Calls(), expected);
    EXPECT_EQ(g_D3DDevice, nullptr);
    EXPECT_EQ(g_D3D, nullptr);
    EXPECT_EQ(renderer.FindSharedRenderTarget("rt"), nullptr);
}

// ---- vocabulary ----

SRESULT RunCommand(RENDERERDX9& r, const char* name, std::vector<SRESULT> values)
{
    // Looks the command up by name in the runner's table. An unknown name returns an untouched
    // result, which the callers' checks then tell apart from a true answer.
    const CMDINFO* row = FindCommand(RENDERERDX9::s_runner.id, name);
    SRESULT result;
    if (!row)
        return result;
    // Slot 0 holds the command's own name, as in a script line, and the arguments follow. CMDARGS
    // is told to start at 1.
    values.insert(values.begin(), SRESULT());
    values[0].SetString(name);
    const CMDARGS args(values.data(), uint32_t(values.size()), 1, SAFEID());
    row->handler(&r, result, args);
    return result;
}

SRESULT Int(int32_t v)
{
    SRESULT s;
    s.SetInt(v);
    return s;
}

TEST_F(DX9TEST, ScriptVocabulary)
{
    // The base runners are loaded before the Direct3D 9 ones, whose parent is checked below to be
    // the base renderer's runner.
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    ASSERT_GE(RENDERERDX9::s_runner.id, 0);
    EXPECT_EQ(RunnerParentId(RENDERERDX9::s_runner.id), runner::RENDERER.id);
    const struct {
        const char* name;
        int args, minArgs, maxArgs;
    } rows[] = {{"LoadShaders", 1, 1, 1}, {"Resolve", 0, 0, 0}, {"SetPresentationThreshold", 1, 1, 1},
                {"ReloadTextures", 0, 0, 0}, {"ResetGamma", 0, 0, 0}, {"SetGamma", 3, 3, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CMDINFO* info = FindCommand(RENDERERDX9::s_runner.id, row.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->minArgs, row.minArgs);
        EXPECT_EQ(info->maxArgs, row.maxArgs);
        // The same integer fills every argument, as the point here is the argument count and that
        // the command answers with a true boolean.
        const SRESULT result = RunCommand(renderer, row.name, std::vector<SRESULT>(size_t(row.args), Int(7)));
        EXPECT_EQ(result.KindCode(), int32_t(SRKIND::BOOL));
        EXPECT_TRUE(result.GetBool());
    }
    // Shader version 2 satisfies the question for 2 and not the one for 3.
    renderer.caps[CAP_SHADERVERSION] = 2;
    EXPECT_FALSE(RunCommand(renderer, "IsShader3", {}).GetBool());
    EXPECT_TRUE(RunCommand(renderer, "IsShader2", {}).GetBool());

    const ATTINFO* useCG = FindAttributeRow(RENDERERDX9::s_runner.id, "UseCG");
    const ATTINFO* gpr = FindAttributeRow(RENDERERDX9::s_runner.id, "PixelGPR");
    ASSERT_NE(useCG, nullptr);
    ASSERT_NE(gpr, nullptr);
    EXPECT_EQ(gpr->getter.i(&renderer, 0), 96);
    // The attribute can be written from a script, but it goes on reading false.
    useCG->setter.b(&renderer, 0, true);
    EXPECT_FALSE(useCG->getter.b(&renderer, 0));
    // A value other than the default of 96, so the copy below can be told from a fresh renderer.
    gpr->setter.i(&renderer, 0, 40);

    TESTRENDERER copy;
    EXPECT_TRUE(copy.CopyFrom(&renderer));
    EXPECT_EQ(copy.GetPixelGPR(), 40);
    EXPECT_FALSE(copy.GetUseCG());
    RENDERER plain;
    TESTRENDERER other;
    // A plain RENDERER lacks the Direct3D 9 attributes, so the copy is refused and the target
    // keeps its default.
    EXPECT_FALSE(other.CopyFrom(&plain));
    EXPECT_EQ(other.GetPixelGPR(), 96);
}

// ---- installation ----

TEST(Dx9Install, RendererSlotAndPassMaskCallback)
{
    // The factory table and both callback lists are global. Emptied first, they show what the
    // installation itself adds.
    ResetPluginFactoryTable();
    ResourceSetupCallbacks.Clear();
    ClassRegistrationCallbacks.Clear();
    InstallDirect3D9Platform();
    // The slot holds a factory, and the renderer it returns belongs to the caller, hence the
    // delete below.
    IRENDERER* made = PLUGINFACTORYTABLE.RENDERER();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<RENDERERDX9*>(made), nullptr);
    delete made;
    EXPECT_FALSE(ResourceSetupCallbacks.Empty());
    EXPECT_FALSE(ClassRegistrationCallbacks.Empty());
    // Left in place, the callbacks and the factory would run in whatever test comes next in this
    // process.
    ResourceSetupCallbacks.Clear();
    ClassRegistrationCallbacks.Clear();
    ResetPluginFactoryTable();
}

// ---- capabilities ----

struct CAPSROW {
    const char* name;
    const char* card;
    // Shader versions as the device reports them; the lower of the two limits the resulting
    // version.
    uint32_t ps, vs;
    // The profile tells the variants of shader 2 apart, which the version number alone does not.
    const char* profile;
    std::function<bool(const FORMATQUERY&)> answer; // null: yes to everything
    // Makes the first vertex buffer of the device fail, which is the one the
    // render-to-vertex-buffer detection creates.
    bool dummyFails;
    // Holds the capabilities that matter to the row; those not listed are not checked.
    std::vector<std::pair<RENDERCAP, int32_t>> expected;
    D3DFORMAT shadowFormat;
    const char* skinText;
    std::vector<std::string> messages;
};

// Yes to everything but render to vertex buffer. Without this refusal, a recording adapter that
// agrees to everything also offers that path, and the vertex texture capability could come out as
// 2 instead of 1 or 0.
bool NoR2VB(const FORMATQUERY& q) { return !(q.check == FORMATCHECK::DeviceFormat && q.format == D3DFMT_R2VB); }

TEST_F(DX9TEST, CapabilityTableByCard)
{
    auto noDepthButR32F = [](const FORMATQUERY& q) {
        // Queries that are not about textures fall through to the common answer.
        if (q.check != FORMATCHECK::DeviceFormat || q.resourceType != D3DRTYPE_TEXTURE)
            return NoR2VB(q);
        // No depth format can be used as a texture, which pushes the shadow maps to the colour
        // format R32F.
        if (q.usage == D3DUSAGE_DEPTHSTENCIL)
            return false;
        // The adapter's own format must stay allowed: the general render-to-texture check asks for
        // it, and refusing it would add a message that this row does not expect.
        if (q.usage == D3DUSAGE_RENDERTARGET)
            return q.format == D3DFMT_R32F || q.format == q.adapterFormat;
        return true;
    };
    // Render to vertex buffer offered, vertex texture fetch not.
    auto noVertexTexture = [](const FORMATQUERY& q) { return !(q.usage & D3DUSAGE_QUERY_VERTEXTEXTURE); };
    // Refuses just the display format as a render target, so the general check fails while the
    // shadow map formats are still found.
    auto noRenderTarget = [](const FORMATQUERY& q) {
        return NoR2VB(q) && !(q.check == FORMATCHECK::DeviceFormat && q.usage == D3DUSAGE_RENDERTARGET &&
                 q.format == q.adapterFormat);
    };
    const uint32_t ps3 = D3DPS_VERSION(3, 0), vs3 = D3DVS_VERSION(3, 0), ps2 = D3DPS_VERSION(2, 0),
                   vs2 = D3DVS_VERSION(2, 0), ps1 = D3DPS_VERSION(1, 4);
    // Version 3 gives 12 lights and 48 skin matrices, version 2 gives 8 and 32. Pixel shader 3
    // with vertex shader 2 counts as 2, and the profile sets the extension: ps_2_b gives 2, ps_2_a
    // gives 1. Some cards are lowered by name whatever they report, the 7300 to 0 and the 8400 to
    // 2, but "Radeon 5200" stays at 3 because the number counts together with GEFORCE. Shadow maps
    // are 1 with a depth format and 2 with R32F.
    const CAPSROW rows[] = {
        {"shader 3.0", "Some Card", ps3, vs3, "ps_3_0", NoR2VB, false,
         {{CAP_SHADERVERSION, 3}, {CAP_SHADERVERSIONEX, 1}, {CAP_MAXLIGHTS, 12}, {CAP_MAXSKINMATRIX, 48},
          {CAP_MAXTEXTURES, 16}, {CAP_CANHANDLETANGENTS, 1}, {CAP_CANDOHARDWARESKIN, 1}, {CAP_SHADOWMAPS, 1},
          {CAP_VERTEXTEXTURE, 1}, {CAP_CANRENDERTOTEXTURE, 1}},
         D3DFMT_D16, "48", {}},
        {"shader 2 with ps_2_b", "Some Card", ps3, vs2, "ps_2_b", NoR2VB, false,
         {{CAP_SHADERVERSION, 2}, {CAP_SHADERVERSIONEX, 2}, {CAP_MAXLIGHTS, 8}, {CAP_MAXSKINMATRIX, 32},
          {CAP_VERTEXTEXTURE, 0}},
         D3DFMT_D16, "32", {}},
        {"shader 2 with ps_2_a", "Some Card", ps2, vs2, "ps_2_a", NoR2VB, false,
         {{CAP_SHADERVERSION, 2}, {CAP_SHADERVERSIONEX, 1}}, D3DFMT_D16, "32", {}},
        {"7300 ends at 0", "NVIDIA GeForce 7300 GS", ps3, vs3, "ps_3_0", nullptr, false,
         {{CAP_SHADERVERSION, 0}, {CAP_SHADERVERSIONEX, 0}, {CAP_CANHANDLETANGENTS, 0}, {CAP_CANDOHARDWARESKIN, 0},
          {CAP_MAXSKINMATRIX, 0}, {CAP_SHADOWMAPS, 0}, {CAP_VERTEXTEXTURE, 0}, {CAP_MAXLIGHTS, 8}},
         D3DFMT_UNKNOWN, "0", {}},
        {"8400 is shader 2", "NVIDIA GeForce 8400 GS", ps3, vs3, "ps_2_b", NoR2VB, false,
         {{CAP_SHADERVERSION, 2}, {CAP_SHADERVERSIONEX, 2}, {CAP_MAXLIGHTS, 8}, {CAP_MAXSKINMATRIX, 32}},
         D3DFMT_D16, "32", {}},
        {"5200 without GEFORCE", "Radeon 5200", ps3, vs3, "ps_3_0", NoR2VB, false, {{CAP_SHADERVERSION, 3}},
         D3DFMT_D16, "48", {}},
        {"shader 1 is 0", "Some Card", ps1, vs2, "ps_1_4", nullptr, false,
         {{CAP_SHADERVERSION, 0}, {CAP_MAXTEXTURES, 8}, {CAP_SHADOWMAPS, 0}, {CAP_VERTEXTEXTURE, 0}},
         D3DFMT_UNKNOWN, "0", {}},
        {"no depth format but R32F", "Some Card", ps3, vs3, "ps_3_0", noDepthButR32F, false,
         {{CAP_SHADOWMAPS, 2}}, D3DFMT_R32F, "48", {}},
        {"render to vertex buffer", "Some Card", ps2, vs2, "ps_2_0", nullptr, false, {{CAP_VERTEXTEXTURE, 2}},
         D3DFMT_D16, "32", {}},
        {"render to vertex buffer without its buffer", "Some Card", ps3, vs3, "ps_3_0", noVertexTexture, true,
         {{CAP_VERTEXTEXTURE, 0}}, D3DFMT_D16, "48",
         {"Support for r2vb founded but could not create the dummy vertex buffer"}},
        {"no render target", "Some Card", ps3, vs3, "ps_3_0", noRenderTarget, false,
         {{CAP_CANRENDERTOTEXTURE, 0}}, D3DFMT_D16, "48", {"RENDERERDX9::CanRenderToTexture> CheckDeviceFormat failed"}},
    };
    for (const CAPSROW& row : rows) {
        SCOPED_TRACE(row.name);
        RECORDINGDIRECT3D* d3d = Script();
        RECORDINGADAPTER& a = d3d->adapters[0];
        a.SetDescription(row.card);
        a.caps.PixelShaderVersion = row.ps;
        a.caps.VertexShaderVersion = row.vs;
        a.pixelShaderProfile = row.profile;
        // An empty function means yes to everything, render to vertex buffer included.
        a.formatAnswer = row.answer;
        if (row.dummyFails) {
            // Only the vertex buffer the detection makes (the first vertex buffer of the device).
            d3d->log->QueueResult("CreateVertexBuffer", E_OUTOFMEMORY);
        }
        TESTRENDERER r;
        ERRORCAPTURE errors;
        // Init succeeds in every row: a missing capability lowers a value and may leave a message,
        // but does not stop the renderer.
        ASSERT_EQ(r.Init(), 0);
        for (const auto& [cap, value] : row.expected)
            EXPECT_EQ(r.GetCapValue(cap), value) << RENDERER::kCapNames[cap];
        EXPECT_EQ(r.GetShadowMapFormat(), row.shadowFormat);
        // The matrix count is kept as text too and has to agree with the number.
        EXPECT_STREQ(r.GetMaxSkinMatrixText(), row.skinText);
        EXPECT_EQ(errors.Take(), row.messages);
        r.Release();
    }
}

TEST_F(DX9TEST, CapabilityClampsAndShadowTexture)
{
    RECORDINGDIRECT3D* d3d = Script();
    RECORDINGADAPTER& a = d3d->adapters[0];
    // Values above the renderer's limits, to show the clamps: 40 textures become 32 and 9 render
    // targets become 4. The 11 blend stages and the texture sizes pass through unchanged.
    a.caps.MaxActiveLights = 30;
    a.caps.MaxSimultaneousTextures = 40;
    a.caps.NumSimultaneousRTs = 9;
    a.caps.MaxTextureBlendStages = 11;
    a.caps.MaxTextureWidth = 2048;
    a.caps.MaxTextureHeight = 1024;
    // Below shader 3 the light limit is 8 and not 12, so the 30 reported lights end at 8.
    a.caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    ASSERT_EQ(renderer.Init(), 0);
    EXPECT_EQ(renderer.GetCapValue(CAP_MAXLIGHTS), 8);
    EXPECT_EQ(renderer.GetCapValue(CAP_MAXTEXTURES), 32);
    EXPECT_EQ(renderer.GetCapValue(CAP_RENDERTARGETS), 4);
    EXPECT_EQ(renderer.GetCapValue(CAP_MAXBLENDS), 11);
    EXPECT_EQ(renderer.GetCapValue(CAP_TEXTUREWIDTH), 2048);
    EXPECT_EQ(renderer.GetCapValue(CAP_TEXTUREHEIGHT), 1024);
    EXPECT_STREQ(renderer.GetAdapterName(), "RECORDING DEVICE");
}

TEST_F(DX9TEST, RenderTargetTextureThatCannotBeMade)
{
    Script();
    // The first texture is the render-to-texture probe's.
    g_log->QueueResult("CreateTexture", E_OUTOFMEMORY);
    ERRORCAPTURE errors;
    // The failed probe does not fail Init. It turns the capability off and leaves one message, so
    // code that renders to textures has to ask for the capability first.
    ASSERT_EQ(renderer.Init(), 0);
    EXPECT_EQ(renderer.GetCapValue(CAP_CANRENDERTOTEXTURE), 0);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"RENDERERDX9::CanRenderToTexture> Device cant create shadowmap with that format"});
}

} // namespace
