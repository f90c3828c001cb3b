// Cube and volume textures on the GL back end: faces in the device's order and orientation,
// volume slices, cube faces drawn into as render targets.
#include "GlTestUtil.h"

#include <cstring>

namespace vossik::gltest {
namespace {

using GlCube = GLDEVICETEST;
using GlVolume = GLDEVICETEST;

// Six columns across the screen, each sampling the cube along one direction; the sixth of u picks
// the direction. Each leans a little towards the side where the face's row 0 lies.
const char kCubePixel[] = "#version 330 core\n"
                          "in vec2 uv;\n"
                          "in vec4 colour;\n"
                          "uniform samplerCube s0;\n"
                          "out vec4 oC0;\n"
                          "const vec3 kDirections[6] = vec3[6](vec3(1, 0.5, 0), vec3(-1, 0.5, 0), vec3(0, 1, -0.5),\n"
                          "                                    vec3(0, -1, 0.5), vec3(0, 0.5, 1), vec3(0, 0.5, -1));\n"
                          "void Main() { oC0 = texture(s0, kDirections[min(int(uv.x * 6.0), 5)]); }\n";

// Four columns, each sampling the middle of one of four slices.
const char kVolumePixel[] = "#version 330 core\n"
                            "in vec2 uv;\n"
                            "in vec4 colour;\n"
                            "uniform sampler3D s0;\n"
                            "out vec4 oC0;\n"
                            "void Main() { oC0 = texture(s0, vec3(0.5, 0.5, (floor(uv.x * 4.0) + 0.5) / 4.0)); }\n";

// Red carries the face and blue 0xA0 marks row 0: face 2 gives 40 x 2 + 20 = 100, so 0xFF6400A0.
// Face 5 reaches 220; a face 6 would give 260 and spill into alpha.
D3DCOLOR RowZeroColour(uint32_t face) { return 0xFF000000u | (40u * face + 20u) << 16 | 0x00A0u; }
// Here the face number sits in green and blue is 0x30, so a row 1 texel can't be mistaken for row
// 0 of any face: face 2 gives 0xFF006430.
D3DCOLOR RowOneColour(uint32_t face) { return 0xFF000000u | (40u * face + 20u) << 8 | 0x0030u; }

// Stage 0 is the one both shaders sample as s0. Nearest texel and no mip levels mean a pixel holds
// one unblended texel of level 0, which lets the tests compare colours for equality.
void PointFilter(IDirect3DDevice9* device)
{
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// The middle of column c of columns across a square frame of this width, on its middle row.
uint32_t ColumnPixel(uint32_t c, uint32_t columns, uint32_t width)
{
    // Multiplying before dividing keeps the column centres: at width 64 with 6 columns, column 0
    // gives 64 / 12 = 5 and column 5 gives 704 / 12 = 58. Row 32 then adds 32 x 64 to the index.
    return (width / 2) * width + (2 * c + 1) * width / (2 * columns);
}

// Each face gets a different colour per row, so one read of the screen tells a swapped face (wrong
// red) from a flipped one (the row 1 colour).
TEST_F(GlCube, FacesSampleInTheDeviceOrderAndOrientation)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Own(cube);
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0), D3D_OK);
        // Both texels of a row are equal because the shader's directions hit the face halfway
        // across, on the border between the two columns. Vertically they hit at 0.25, the centre
        // of row 0 of 2.
        const D3DCOLOR rows[2][2] = {{RowZeroColour(f), RowZeroColour(f)}, {RowOneColour(f), RowOneColour(f)}};
        // Rows are placed by Pitch, which may be larger than the 8 bytes that two texels take.
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, rows[y], 8);
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(f), 0), D3D_OK);
    }
    ASSERT_EQ(m_device->SetTexture(0, cube), D3D_OK);
    PointFilter(m_device);
    m_device->SetPixelShader(PixelShader(kCubePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    const char* names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    for (uint32_t f = 0; f < kCubeFaces; ++f)
        EXPECT_EQ(p[ColumnPixel(f, 6, w)], RowZeroColour(f)) << names[f];
}

// Fills the six faces as render targets, checks each right away through its surface, then samples
// the whole cube on the back buffer.
TEST_F(GlCube, FaceDrawnAsRenderTargetIsSampledBack)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    Own(cube);
    // The back buffer and depth surface are fetched before the loop replaces them, so that they
    // can be set again for the sampling pass. Both references are released below.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    // Faces of a size other than the depth surface's draw without one.
    m_device->SetDepthStencilSurface(nullptr);
    const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        IDirect3DSurface9* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face), D3D_OK);
        ASSERT_EQ(m_device->SetRenderTarget(0, face), D3D_OK);
        // Odd faces cleared, even faces drawn: both must land on that face only.
        if (f % 2) {
            ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, colours[f], 1, 0), D3D_OK);
        } else {
            // No pixel shader has been set in this test yet, so the quad's own colour is what
            // lands. Setting kCubePixel before this loop would change what the even faces receive.
            ASSERT_EQ(DrawFull(colours[f]), D3D_OK);
        }
        uint32_t fw = 0;
        const std::vector<D3DCOLOR> p = Read(face, &fw);
        EXPECT_EQ(fw, 8u);
        // Texels 0 and 63 are opposite corners of the 8 x 8 face, so a draw or clear covering just
        // part of it shows up.
        EXPECT_EQ(p[0], colours[f]) << "face " << f;
        EXPECT_EQ(p[63], colours[f]) << "face " << f;
        face->Release();
    }
    // The last face is still the render target here. It must be replaced before the cube is bound
    // for sampling, or the draw would read the texture it writes to.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    m_device->SetDepthStencilSurface(depth);
    back->Release();
    depth->Release();
    ASSERT_EQ(m_device->SetTexture(0, cube), D3D_OK);
    PointFilter(m_device);
    m_device->SetPixelShader(PixelShader(kCubePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    // The check inside the loop sees a face just after it was written. This second pass also
    // catches a later draw or clear that landed on an earlier face.
    for (uint32_t f = 0; f < kCubeFaces; ++f)
        EXPECT_EQ(p[ColumnPixel(f, 6, w)], colours[f]) << "face " << f;
    m_device->SetTexture(0, nullptr);
}

TEST_F(GlVolume, SlicesSampleByDepth)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(2, 2, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    Own(volume);
    // The top byte is 0 on purpose: X8R8G8B8 has no alpha, so the samples are expected with alpha
    // 255, as in 0x00808080 read back as 0xFF808080.
    const D3DCOLOR slices[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080};
    // Each slice through its own box lock.
    for (uint32_t z = 0; z < 4; ++z) {
        // The box ends are exclusive, so z to z + 1 is one slice. pBits points at the first texel
        // of the box, which is why the copy below adds no offset for z.
        D3DBOX box{0, 0, 2, 2, z, z + 1};
        D3DLOCKED_BOX locked;
        ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.RowPitch + x * 4, &slices[z], 4);
        ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    }
    ASSERT_EQ(m_device->SetTexture(0, volume), D3D_OK);
    PointFilter(m_device);
    m_device->SetPixelShader(PixelShader(kVolumePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    // At width 64, slice 2 is read at pixel 5 x 64 / 8 = 40. There the shader computes a depth of
    // 2.5 / 4 = 0.625, the centre of slice 2.
    for (uint32_t z = 0; z < 4; ++z)
        EXPECT_EQ(p[ColumnPixel(z, 4, w)], slices[z] | 0xFF000000u) << "slice " << z;

    // A slice changed after the first draw goes up at the next.
    D3DBOX box{0, 0, 2, 2, 2, 3};
    D3DLOCKED_BOX locked;
    ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
    const D3DCOLOR white = 0x00FFFFFF;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.RowPitch + x * 4, &white, 4);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    // The texture has stayed bound since the first draw, so nothing but the lock and unlock can
    // tell the device that slice 2 changed.
    ASSERT_EQ(DrawFull(0), D3D_OK);
    EXPECT_EQ(ReadBack()[ColumnPixel(2, 4, w)], 0xFFFFFFFFu);
    m_device->SetTexture(0, nullptr);
}

// Locks outside a cube or volume, and kinds GL does not make, are refused without a GL error
// (the fixture checks glGetError after each test).
TEST_F(GlVolume, BadLocksAndKindsAreRefused)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    // A level count of 0 asks for the full chain: 4 x 4 x 2, 2 x 2 x 1, 1 x 1 x 1. Depth stops at
    // 1 while width and height go on halving.
    ASSERT_EQ(m_device->CreateVolumeTexture(4, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    Own(volume);
    EXPECT_EQ(volume->GetLevelCount(), 3u);
    D3DVOLUME_DESC desc;
    ASSERT_EQ(volume->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 1u);
    EXPECT_EQ(desc.Width, 2u);
    // In turn: right edge 5 beyond width 4, back 3 beyond depth 2, and an empty box whose left and
    // right are both 1.
    const D3DBOX bad[] = {{0, 0, 5, 4, 0, 2}, {0, 0, 4, 4, 0, 3}, {1, 1, 1, 2, 0, 1}};
    for (const D3DBOX& b : bad) {
        D3DLOCKED_BOX locked;
        EXPECT_EQ(volume->LockBox(0, &locked, &b, 0), D3DERR_INVALIDCALL) << b.Right << "," << b.Back;
    }
    D3DLOCKED_BOX locked;
    // The three levels are 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(volume->LockBox(3, &locked, nullptr, 0), D3DERR_INVALIDCALL);

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Own(cube);
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    D3DLOCKED_RECT r;
    const RECT outside{0, 0, 5, 4};
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &r, &outside, 0), D3DERR_INVALIDCALL);
    // Faces run from 0 to 5; the cast builds the first value past them.
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(6), 0, &r, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 3, &s), D3DERR_INVALIDCALL);
    // A managed face is not a render target.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &s), D3D_OK);
    EXPECT_EQ(m_device->SetRenderTarget(0, s), D3DERR_INVALIDCALL);
    // The surface reference came from GetCubeMapSurface and has to be given back even though the
    // device refused the surface as a target.
    s->Release();

    // These start as null and are passed to the refused calls, so the checks at the end show that
    // no failed call handed back an object.
    IDirect3DCubeTexture9* refusedCube = nullptr;
    IDirect3DVolumeTexture9* refusedVolume = nullptr;
    EXPECT_EQ(m_device->CreateCubeTexture(4, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &refusedCube,
                                          nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          &refusedCube, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            &refusedVolume, nullptr),
              D3DERR_INVALIDCALL);
    // A height of 0 is refused, unlike a level count of 0, which has a meaning of its own.
    EXPECT_EQ(m_device->CreateVolumeTexture(4, 0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refusedVolume, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(refusedCube, nullptr);
    EXPECT_EQ(refusedVolume, nullptr);
}

} // namespace
} // namespace vossik::gltest
