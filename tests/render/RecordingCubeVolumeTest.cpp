// Cube and volume textures on the recording back end: level chains, face and slice memory kept
// apart, box locks checked, cube faces as render targets.
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vossik;

namespace {

// Checks cube and volume textures made by a recording device that keeps real texel memory, so what
// is written through one lock can be read back through another. The fixture builds a Direct3D
// object with one adapter and a 32x32 device before a test, and releases the device before the
// object afterwards. Each test creates textures, checks their layout or contents, and makes calls
// that must come back as D3DERR_INVALIDCALL. The object's log is used both ways in the render
// target test: it lists the calls made and takes a queued failure for a later creation.
struct CUBEVOLUMEFIXTURE : ::testing::Test {
    void SetUp() override
    {
        d3d = new RECORDINGDIRECT3D(true);
        d3d->adapters.emplace_back();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 32;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
        // Drops whatever creating the device recorded; the render target test expects its own
        // CreateCubeTexture to be the first record.
        d3d->log->Clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and device is still null
        // then.
        if (device)
            device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// Reads one texel through a read-only lock of the whole surface. Rows are stepped by Pitch and
// columns by 4 bytes, so it suits 32-bit formats only. The lock is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value.
uint32_t ReadTexel(IDirect3DSurface9* s, int x, int y)
{
    D3DLOCKED_RECT r;
    EXPECT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, 4);
    s->UnlockRect();
    return v;
}

TEST_F(CUBEVOLUMEFIXTURE, CubeFacesHoldTheirOwnTexels)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // A level count of 0 asks for the whole chain down to 1x1.
    ASSERT_EQ(device->CreateCubeTexture(16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(cube->GetLevelCount(), 5u); // 16, 8, 4, 2, 1
    D3DSURFACE_DESC desc;
    ASSERT_EQ(cube->GetLevelDesc(3, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 2u);

    // Each face gets its own colour through LockRect; each face's surface reads it back.
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Face, row and column each get a byte of their own, so a texel that lands in the
                // wrong place is recognisable: face 2, y 9, x 5 gives 0xFF020905.
                const uint32_t colour = 0xFF000000u | f << 16 | uint32_t(y) << 8 | uint32_t(x);
                std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &colour, 4);
            }
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(f), 0), D3D_OK);
    }
    // Reading starts only after all faces are written. If faces shared memory, the last face's
    // colours would show up in the others.
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        IDirect3DSurface9* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face), D3D_OK);
        EXPECT_EQ(ReadTexel(face, 5, 9), 0xFF000000u | f << 16 | 9u << 8 | 5u) << "face " << f;
        // GetCubeMapSurface gave the caller a reference; it goes back here.
        face->Release();
    }

    // One past the last face, one past the last of levels 0 to 4, and a face that would be -1 as a
    // signed number.
    const struct {
        uint32_t face, level;
    } invalid[] = {{6, 0}, {0, 5}, {0xFFFFFFFFu, 0}};
    for (const auto& c : invalid) {
        IDirect3DSurface9* s = nullptr;
        D3DLOCKED_RECT r;
        EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(c.face), c.level, &s), D3DERR_INVALIDCALL);
        EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(c.face), c.level, &r, nullptr, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(c.face), c.level), D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(cube->Release(), 0u);
}

TEST_F(CUBEVOLUMEFIXTURE, CubeFaceIsARenderTargetAndTheCubeATexture)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
    D3DSURFACE_DESC desc;
    face->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    // The cube is bound twice, one face as target and the whole as texture 1, and the draw's
    // recorded state must show both.
    ASSERT_EQ(device->SetRenderTarget(0, face), D3D_OK);
    ASSERT_EQ(device->SetTexture(1, cube), D3D_OK);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    const auto records = d3d->log->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().call, "CreateCubeTexture");
    ASSERT_EQ(records.back().call, "DrawPrimitive");
    EXPECT_EQ(records.back().state->renderTarget, face);
    EXPECT_EQ(records.back().state->textures[1], static_cast<IDirect3DBaseTexture9*>(cube));
    face->Release();
    cube->Release();

    // The queued result replaces the answer to an otherwise valid call. The variable cube still
    // holds the old texture's address, so the null check below proves that a failed creation
    // clears its output.
    d3d->log->QueueResult("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(device->CreateCubeTexture(0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3DERR_INVALIDCALL);
}

// Each side halves on its own and stops at 1, and the chain ends when all three are 1. The longest
// side therefore sets the count: 8 gives four levels.
TEST_F(CUBEVOLUMEFIXTURE, VolumeLevelsShrinkInEverySide)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    EXPECT_EQ(volume->GetType(), D3DRTYPE_VOLUMETEXTURE);
    const struct {
        uint32_t w, h, d;
    } levels[] = {{8, 4, 2}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}};
    ASSERT_EQ(volume->GetLevelCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        D3DVOLUME_DESC d;
        ASSERT_EQ(volume->GetLevelDesc(i, &d), D3D_OK);
        EXPECT_EQ(d.Width, levels[i].w) << i;
        EXPECT_EQ(d.Height, levels[i].h) << i;
        EXPECT_EQ(d.Depth, levels[i].d) << i;
        EXPECT_EQ(d.Type, D3DRTYPE_VOLUME);
    }
    D3DVOLUME_DESC d;
    EXPECT_EQ(volume->GetLevelDesc(4, &d), D3DERR_INVALIDCALL);
    volume->Release();

    IDirect3DVolumeTexture9* refused = nullptr;
    // A zero in any one side is refused. The last row has a valid size and fails for its render
    // target usage.
    const struct {
        uint32_t w, h, d, usage;
    } bad[] = {{0, 4, 4, 0}, {4, 0, 4, 0}, {4, 4, 0, 0}, {4, 4, 4, D3DUSAGE_RENDERTARGET}};
    for (const auto& b : bad)
        EXPECT_EQ(device->CreateVolumeTexture(b.w, b.h, b.d, 1, b.usage, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused,
                                              nullptr),
                  D3DERR_INVALIDCALL)
            << b.w << "x" << b.h << "x" << b.d;
}

TEST_F(CUBEVOLUMEFIXTURE, SliceWritesLandInTheirSlice)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    // The three sides all differ, so swapped axes or a wrong stride would move the marker to
    // another texel.
    ASSERT_EQ(device->CreateVolumeTexture(4, 3, 5, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    // Slice 3, texel (2, 1) through a box lock.
    D3DBOX box{2, 1, 3, 2, 3, 4};
    D3DLOCKED_BOX locked;
    // D3DBOX lists left, top, right, bottom, front, back, with the far sides exclusive, so this
    // box holds a single texel.
    ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
    // The pitches describe the whole level, not the locked box: 4 texels of 4 bytes make 16, and 3
    // such rows make 48.
    EXPECT_EQ(locked.RowPitch, 16);
    EXPECT_EQ(locked.SlicePitch, 48);
    const uint32_t marker = 0x12345678u;
    // pBits points at the box's near corner, so no offset is added. Seen from the whole level this
    // is byte 3 * 48 + 1 * 16 + 2 * 4 = 168.
    std::memcpy(locked.pBits, &marker, 4);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);

    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                uint32_t v;
                std::memcpy(&v, bytes + z * locked.SlicePitch + y * locked.RowPitch + x * 4, 4);
                // Besides placing the marker, this requires texels that were never written to read
                // as 0.
                EXPECT_EQ(v, z == 3 && y == 1 && x == 2 ? marker : 0u) << x << "," << y << "," << z;
            }
    // A second lock before the unlock is refused.
    EXPECT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // The refused lock leaves the first one in force: one unlock succeeds and the next finds
    // nothing locked.
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    EXPECT_EQ(volume->UnlockBox(0), D3DERR_INVALIDCALL);
    volume->Release();
}

TEST_F(CUBEVOLUMEFIXTURE, BoxLocksOutsideTheLevelAreInvalid)
{
    IDirect3DVolumeTexture9* plain = nullptr;
    IDirect3DVolumeTexture9* blocks = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &blocks, nullptr), D3D_OK);
    // Boxes read left, top, right, bottom, front, back. A far side may equal the level's size but
    // must exceed its near side, so front 2 with back 2 is empty and left 4 with right 3 is
    // reversed. DXT1 packs 4x4 texels into a block, so left 2 and top 1 fail for starting inside
    // one; depth has no such step, and slice 1 alone is valid.
    const struct {
        IDirect3DVolumeTexture9* volume;
        D3DBOX box;
        HRESULT expected;
    } cases[] = {
        {plain, {0, 0, 8, 8, 0, 4}, D3D_OK},
        {plain, {7, 7, 8, 8, 3, 4}, D3D_OK},
        {plain, {0, 0, 9, 8, 0, 4}, D3DERR_INVALIDCALL},
        {plain, {0, 0, 8, 8, 0, 5}, D3DERR_INVALIDCALL},
        {plain, {0, 0, 8, 8, 2, 2}, D3DERR_INVALIDCALL},
        {plain, {4, 0, 3, 8, 0, 4}, D3DERR_INVALIDCALL},
        {blocks, {4, 4, 8, 8, 1, 2}, D3D_OK},
        {blocks, {2, 0, 8, 8, 0, 1}, D3DERR_INVALIDCALL},
        {blocks, {0, 1, 8, 8, 0, 1}, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        D3DLOCKED_BOX locked;
        EXPECT_EQ(c.volume->LockBox(0, &locked, &c.box, 0), c.expected)
            << c.box.Left << "," << c.box.Top << "," << c.box.Front << "-" << c.box.Right << "," << c.box.Bottom
            << "," << c.box.Back;
        // A lock left open would make the next case on the same volume fail.
        if (c.expected == D3D_OK)
            c.volume->UnlockBox(0);
    }
    D3DLOCKED_BOX locked;
    ASSERT_EQ(blocks->LockBox(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.RowPitch, 16);  // two blocks of 8 bytes
    EXPECT_EQ(locked.SlicePitch, 32); // two rows of blocks
    blocks->UnlockBox(0);
    // Both volumes were created with one level, so level 1 does not exist.
    EXPECT_EQ(plain->LockBox(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    plain->Release();
    blocks->Release();
}

} // namespace
