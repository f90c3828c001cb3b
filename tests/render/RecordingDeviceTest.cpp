// The device interface's values and the recording back end: reference counts, locks, scripted
// results, the call log and the null device.
#include "platform/gfx/D3DXHelpers.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vossik;

namespace {

// Pins the numbers of the Direct3D 9 constants and the behaviour of the recording device:
// reference counts, lock ranges, queued results and call records. The fixture creates a device
// with a 64x32 back buffer and a depth buffer, and shares the Direct3D object's log, emptied
// before the test body runs. Fixture tests drive the device, and some queue results in that log
// beforehand or read its records afterwards. The plain tests stand apart from it: one compares
// constants, and the others make their own Direct3D object to check the null device and the
// version test.
struct DEVICEFIXTURE : ::testing::Test {
    void SetUp() override
    {
        d3d = new RECORDINGDIRECT3D(true);
        d3d->adapters.emplace_back();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &pp, &device), D3D_OK);
        log = d3d->log;
        // Tests below count records and index them from 0, so leftovers from creating the device
        // would shift them.
        log->Clear();
    }
    void TearDown() override
    {
        // device stays null if creation failed in SetUp, and TearDown runs all the same.
        if (device)
            device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::shared_ptr<RECORDINGLOG> log;
};

TEST(Direct3D9Values, NumbersMatchThePlatform)
{
    // HRESULT is signed and failures are negative, so the error rows are cast to compare with the
    // unsigned hex values. DXT1 and R2VB are four character codes with the first letter in the
    // lowest byte: D, X, T, 1 are 0x44, 0x58, 0x54, 0x31, giving 0x31545844. Shader versions hold
    // the major number in the second lowest byte and the minor in the lowest, under 0xFFFF for
    // pixel and 0xFFFE for vertex shaders.
    const struct {
        const char* name;
        uint32_t value, expected;
    } rows[] = {
        {"DEVICELOST", uint32_t(D3DERR_DEVICELOST), 0x88760868u},
        {"DEVICENOTRESET", uint32_t(D3DERR_DEVICENOTRESET), 0x88760869u},
        {"INVALIDCALL", uint32_t(D3DERR_INVALIDCALL), 0x8876086Cu},
        {"NOTAVAILABLE", uint32_t(D3DERR_NOTAVAILABLE), 0x8876086Au},
        {"X8R8G8B8", D3DFMT_X8R8G8B8, 22},
        {"A8R8G8B8", D3DFMT_A8R8G8B8, 21},
        {"R5G6B5", D3DFMT_R5G6B5, 23},
        {"X1R5G5B5", D3DFMT_X1R5G5B5, 24},
        {"A1R5G5B5", D3DFMT_A1R5G5B5, 25},
        {"D16", D3DFMT_D16, 80},
        {"D24S8", D3DFMT_D24S8, 75},
        {"D24X8", D3DFMT_D24X8, 77},
        {"D24FS8", D3DFMT_D24FS8, 83},
        {"D32", D3DFMT_D32, 71},
        {"R32F", D3DFMT_R32F, 114},
        {"R16F", D3DFMT_R16F, 111},
        {"DXT1", D3DFMT_DXT1, 0x31545844u},
        {"R2VB", D3DFMT_R2VB, 0x42563252u},
        {"USAGE_RENDERTARGET", D3DUSAGE_RENDERTARGET, 1},
        {"USAGE_DEPTHSTENCIL", D3DUSAGE_DEPTHSTENCIL, 2},
        {"USAGE_QUERY_VERTEXTEXTURE", D3DUSAGE_QUERY_VERTEXTEXTURE, 0x100000},
        {"POOL_MANAGED", D3DPOOL_MANAGED, 1},
        {"CREATE_HARDWARE", D3DCREATE_HARDWARE_VERTEXPROCESSING, 0x40},
        {"CREATE_SOFTWARE", D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0x20},
        {"CREATE_MULTITHREADED", D3DCREATE_MULTITHREADED, 4},
        {"RS_ZENABLE", D3DRS_ZENABLE, 7},
        {"RS_ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, 27},
        {"RS_LIGHTING", D3DRS_LIGHTING, 137},
        {"RS_CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, 152},
        {"PS 2.0", D3DPS_VERSION(2, 0), 0xFFFF0200u},
        {"VS 3.0", D3DVS_VERSION(3, 0), 0xFFFE0300u},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.value, r.expected) << r.name;
}

TEST_F(DEVICEFIXTURE, ReferenceCountsAndSurfaceHandOut)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 5u); // 16x8, 8x4, 4x2, 2x1, 1x1
    IDirect3DSurface9* level = nullptr;
    // Level 2 is each side halved twice: 16 to 4 and 8 to 2.
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    D3DSURFACE_DESC desc;
    level->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    // The answer is 2 although a level surface is out, so surfaces keep a count of their own and
    // do not add to the texture's.
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(level->Release(), 1u); // the texture still holds it
    // The chain has levels 0 to 4, so 5 is the first index outside it.
    EXPECT_EQ(texture->GetSurfaceLevel(5, &level), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->Release(), 0u);

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // GetBackBuffer added a reference for the caller; the one left belongs to the device.
    EXPECT_EQ(back->Release(), 1u);
}

TEST_F(DEVICEFIXTURE, LocksOutsideTheResourceAreInvalid)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(100, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // Size 0 means from the offset to the end, so offset 100 with size 0 is a valid empty range
    // while 101 is already outside. In the last row 50 + 0xFFFFFFF0 wraps to 34 in 32 bits, so a
    // check that simply added the two would accept it.
    const struct {
        uint32_t offset, size;
        HRESULT expected;
    } ranges[] = {{0, 100, D3D_OK}, {0, 0, D3D_OK}, {99, 1, D3D_OK},          {100, 0, D3D_OK},
                  {0, 101, D3DERR_INVALIDCALL}, {100, 1, D3DERR_INVALIDCALL}, {101, 0, D3DERR_INVALIDCALL},
                  {50, 0xFFFFFFF0u, D3DERR_INVALIDCALL}};
    for (const auto& r : ranges) {
        void* data = nullptr;
        EXPECT_EQ(vb->Lock(r.offset, r.size, &data, 0), r.expected) << r.offset << "+" << r.size;
        if (r.expected == D3D_OK) {
            // Fills exactly the range that was granted: all 100 bytes for offset 0 with size 0,
            // one byte for offset 99, none for offset 100.
            std::memset(data, 0xAB, r.size ? r.size : 100 - r.offset);
            EXPECT_EQ(vb->Unlock(), D3D_OK);
        }
    }
    // Each successful lock was closed in the loop and the refused ones opened nothing, so this
    // unlock has no partner.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL); // not locked

    // Right and bottom are exclusive, so 8 is allowed and 9 is not. A negative left is refused,
    // and so is a rectangle without width, such as left 4 with right 4.
    const struct {
        RECT rect;
        HRESULT expected;
    } rects[] = {{{0, 0, 8, 8}, D3D_OK},           {{2, 3, 4, 5}, D3D_OK},
                 {{0, 0, 9, 8}, D3DERR_INVALIDCALL}, {{-1, 0, 4, 4}, D3DERR_INVALIDCALL},
                 {{4, 4, 4, 5}, D3DERR_INVALIDCALL}, {{0, 7, 8, 9}, D3DERR_INVALIDCALL}};
    for (const auto& r : rects) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(tex->LockRect(0, &locked, &r.rect, 0), r.expected) << r.rect.left << "," << r.rect.top;
        if (r.expected == D3D_OK) {
            // The pitch is that of the whole level, 8 texels of 4 bytes, even when the rectangle
            // is only 2 texels wide.
            EXPECT_EQ(locked.Pitch, 32);
            static_cast<uint8_t*>(locked.pBits)[0] = 1;
            tex->UnlockRect(0);
        }
    }
    vb->Release();
    tex->Release();
}

TEST_F(DEVICEFIXTURE, QueuedResultsAnswerInOrderThenSucceed)
{
    // Results queued under one call name are handed out oldest first, one per call. Once they run
    // out, the call gives its normal answer again.
    log->QueueResult("TestCooperativeLevel", D3DERR_DEVICELOST);
    log->QueueResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    log->QueueResult("CreateTexture", E_OUTOFMEMORY);
    // The pointer starts as its own address, which is merely a value that is not null, so the
    // check below proves that the failed call cleared it.
    IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(&tex);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(tex, nullptr);
}

TEST_F(DEVICEFIXTURE, OneRecordPerCallAndDrawsCarryTheBoundState)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    IDirect3DTexture9* tex = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetTexture(1, tex);
    device->SetStreamSource(0, vb, 8, 16);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 2);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(1, nullptr);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1);

    const std::vector<D3DRECORD> records = log->Records();
    // Two creations, three state calls and a draw take records 0 to 5; two more state calls and a
    // draw take 6 to 8. The draws are therefore records 5 and 8.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].call, "CreateVertexBuffer");
    // Only the four input values are kept; the output pointer and the shared handle are left out.
    EXPECT_EQ(records[0].args, (std::vector<int64_t>{64, 0, 0, D3DPOOL_MANAGED}));
    EXPECT_EQ(records[2].call, "SetRenderState");
    EXPECT_EQ(records[2].args, (std::vector<int64_t>{D3DRS_ZENABLE, 1}));
    const D3DRECORD& first = records[5];
    EXPECT_EQ(first.call, "DrawPrimitive");
    EXPECT_EQ(first.args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 3, 2}));
    ASSERT_TRUE(first.state);
    EXPECT_EQ(first.state->renderStates.at(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(first.state->textures[1], tex);
    EXPECT_EQ(first.state->streamSource, vb);
    // SetStreamSource takes the offset before the stride, so 8 is the offset and 16 the stride.
    EXPECT_EQ(first.state->streamStride, 16u);
    // The first draw's snapshot does not follow later changes.
    const D3DRECORD& second = records[8];
    ASSERT_TRUE(second.state);
    EXPECT_EQ(second.state->renderStates.at(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(second.state->textures[1], nullptr);
    // Checked again after the second draw's null, to show that the two records do not share one
    // state object.
    EXPECT_EQ(first.state->textures[1], tex);
    vb->Release();
    tex->Release();
}

// A clip plane is recorded with its index and the four floats' bits; index 6 and up is invalid.
TEST_F(DEVICEFIXTURE, ClipPlanesAreRecorded)
{
    // These values have simple float bit patterns: 1 is 0x3F800000, -0.5 is 0xBF000000 and 2 is
    // 0x40000000. The bits are widened to 64 bits as an unsigned number, so -0.5 is expected as a
    // positive value.
    const float plane[4] = {1, -0.5f, 0, 2};
    EXPECT_EQ(device->SetClipPlane(2, plane), D3D_OK);
    EXPECT_EQ(device->SetClipPlane(6, plane), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetClipPlane(0, nullptr), D3DERR_INVALIDCALL);
    const std::vector<D3DRECORD> records = log->Records();
    // Of the three calls only the valid one is recorded; a refused call leaves no trace in the
    // log.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, "SetClipPlane");
    EXPECT_EQ(records[0].args, (std::vector<int64_t>{2, 0x3F800000, 0xBF000000, 0, 0x40000000}));
}

// A stretch copy is recorded with its surfaces, rectangles and filter; a missing surface is invalid.
TEST_F(DEVICEFIXTURE, StretchRectIsRecorded)
{
    IDirect3DSurface9 *a = nullptr, *b = nullptr;
    device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &a, nullptr);
    device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &b, nullptr);
    // Removes the two CreateRenderTarget records, so the copy is record 0.
    log->Clear();
    const RECT r{0, 0, 2, 2};
    EXPECT_EQ(device->StretchRect(a, &r, b, nullptr, 2), D3D_OK);
    EXPECT_EQ(device->StretchRect(nullptr, &r, b, nullptr, 2), D3DERR_INVALIDCALL);
    const std::vector<D3DRECORD> records = log->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, "StretchRect");
    // Surfaces and rectangles are recorded as addresses, with 0 for a null rectangle. The log
    // holds no copy of the rectangle's sides, so the address must be compared with that of the
    // same variable.
    EXPECT_EQ(records[0].args, (std::vector<int64_t>{int64_t(reinterpret_cast<uintptr_t>(a)),
                                                     int64_t(reinterpret_cast<uintptr_t>(&r)),
                                                     int64_t(reinterpret_cast<uintptr_t>(b)), 0, 2}));
    a->Release();
    b->Release();
}

// The null device answers queries and accepts draws like a working one, but its log stays empty.
TEST(NullDevice, KeepsNoLogAndAcceptsEveryFormat)
{
    RECORDINGDIRECT3D* d3d = MakeNullDirect3D();
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    EXPECT_EQ(d3d->GetDesktopColorDepth(), 16); // no display in the test process
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 6u);
    D3DDISPLAYMODE first, last;
    d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &first);
    d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 5, &last);
    // Width and height are folded into one number so that one check covers both: 640x480 becomes
    // 6400480. Index 5 is the last of the six modes.
    EXPECT_EQ(first.Width * 10000 + first.Height, 640u * 10000 + 480u);
    EXPECT_EQ(last.Width * 10000 + last.Height, 1920u * 10000 + 1080u);
    // R2VB is a four character code rather than an ordinary surface format, and is accepted too.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_R2VB), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    EXPECT_TRUE(d3d->log->Records().empty());
    // The D3DX helper names the highest pixel shader profile the device supports, so this also
    // pins the shader version that the null device reports.
    EXPECT_STREQ(D3DXGetPixelShaderProfile(device), "ps_3_0");
    device->Release();
    d3d->Release();
}

// Direct3DCreate9 hands out an object only for the SDK version the headers declare; for 31 it
// returns null, so callers must check the pointer before using it.
TEST(Direct3DCreate, RefusesAnotherSdkVersion)
{
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetRuntimeVersion(), kRuntimeVersion90c);
    d3d->Release();
}

} // namespace
