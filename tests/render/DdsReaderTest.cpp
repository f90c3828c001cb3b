// The DDS reader and the texture makers over it: corrupt files refused with their message and
// nothing read past the end, ImageMagick's files loaded block for block and texel for texel, cube
// faces in order, missing levels box-filtered.
#include "DdsFormatCases.h"
#include "DdsTestUtil.h"
#include "ImageTestUtil.h"
#include "platform/gfx/D3DXTextures.h"
#include "platform/gfx/DdsReader.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/TextureBaseDX9.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace ddstest;
using imgtest::RunShell;
using imgtest::TempPath;

namespace {

// Gives the texture-maker tests a device on the recording Direct3D, with one adapter and a 16 x 16
// back buffer. The tests that only parse headers call ReadDdsInfo without a device and use plain
// TEST.
struct DDSFIXTURE : ::testing::Test {
    void SetUp() override
    {
        d3d = new RECORDINGDIRECT3D(false);
        // CreateDevice below names adapter 0, so the adapter list needs its entry first.
        d3d->adapters.emplace_back();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp skips the test body but TearDown still runs, and device is then
        // still null. The device is let go before the Direct3D object that made it.
        if (device)
            device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// Byte i is seed + 7 * i, cut to 8 bits. As 7 is odd, no value repeats within 256 bytes, so a
// shifted, swapped or dropped byte shows up in a comparison. Seed 3 gives 3, 10, 17 and so on;
// byte 36 is 255 and byte 37 wraps to 6.
Bytes Filled(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// Bytes of one level of a texture, rows packed.
Bytes LevelBytes(IDirect3DTexture9* t, uint32_t level)
{
    D3DSURFACE_DESC d;
    t->GetLevelDesc(level, &d);
    const uint32_t row = DdsRowBytes(d.Format, d.Width);
    const bool blocks = d.Format == D3DFMT_DXT1 || d.Format == D3DFMT_DXT3 || d.Format == D3DFMT_DXT5;
    // Block formats store one row of blocks for every four rows of texels, rounded up: height 8
    // gives 2 rows, heights 4, 2 and 1 give 1 each.
    const uint32_t rows = blocks ? (d.Height + 3) / 4 : d.Height;
    D3DLOCKED_RECT r;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so work only
    // in void functions.
    EXPECT_EQ(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    Bytes out;
    for (uint32_t y = 0; y < rows; ++y) {
        // Rows start Pitch bytes apart, which may be more than the bytes they hold. Only the first
        // row bytes of each are taken, so the result can be compared directly with a file's packed
        // level.
        const auto* p = static_cast<const uint8_t*>(r.pBits) + size_t(y) * r.Pitch;
        out.insert(out.end(), p, p + row);
    }
    t->UnlockRect(level);
    return out;
}

// Each case spoils the default header, a sound 4 x 4 DXT1 one, and names a piece of the message
// expected for it. Matching the message shows that the intended check refused the file and not
// some other one.
TEST(DdsReader, CorruptHeadersAreRefusedWithTheirMessage)
{
    struct CASE {
        const char* name;
        void (*change)(DDSHEADER&);
        const char* message;
    };
    // The changes are lambdas without captures, so they convert to plain function pointers. In the
    // cube case 0x7C00 sets five face bits beside the cube bit 0x200; a whole cube is 0xFE00,
    // which has six. The 16-bit case sets only the red mask, so it matches none of the known
    // layouts.
    const CASE cases[] = {
        {"magic", [](DDSHEADER& h) { h.magic = "DDX "; }, "magic"},
        {"header size", [](DDSHEADER& h) { h.headerSize = 128; }, "header size"},
        {"pixel-format size", [](DDSHEADER& h) { h.pfSize = 24; }, "pixel format size"},
        {"zero width", [](DDSHEADER& h) { h.width = 0; }, "width or height"},
        {"too high", [](DDSHEADER& h) { h.height = 16385; }, "width or height"},
        {"huge side", [](DDSHEADER& h) { h.width = 0xFFFFFFFFu; }, "width or height"},
        {"extended header", [](DDSHEADER& h) { h.fourCC = MakeFourCC('D', 'X', '1', '0'); }, "extended (DX10)"},
        {"other compression", [](DDSHEADER& h) { h.fourCC = MakeFourCC('A', 'T', 'I', '2'); }, "unsupported"},
        {"16-bit colour", [](DDSHEADER& h) { h.pfFlags = 0x40, h.fourCC = 0, h.bits = 16, h.red = 0xF800; },
         "unsupported pixel format"},
        {"mip count 40", [](DDSHEADER& h) { h.flags |= 0x20000, h.mipCount = 40; }, "mip count"},
        {"cube of five faces", [](DDSHEADER& h) { h.caps2 = 0x200 | 0x7C00; }, "six faces"},
        {"cube not square", [](DDSHEADER& h) { h.caps2 = 0xFE00, h.height = 8; }, "square"},
        {"volume without depth", [](DDSHEADER& h) { h.caps2 = 0x200000; }, "depth"},
        {"volume too deep", [](DDSHEADER& h) { h.caps2 = 0x200000, h.flags |= 0x800000, h.depth = 20000; }, "depth"},
    };
    for (const CASE& c : cases) {
        DDSHEADER h;
        c.change(h);
        // Body large enough for every level a sound header of these sides would need.
        const Bytes file = WriteDds(h, Bytes(4096, 0));
        DDSINFO info;
        std::string error;
        EXPECT_FALSE(ReadDdsInfo(file.data(), file.size(), &info, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        // A refused file must leave no parts behind, or a caller that overlooked the result could
        // go on to read levels.
        EXPECT_TRUE(info.parts.empty()) << c.name;
    }
    // Shorter than the header, and no bytes at all.
    const Bytes whole = WriteDds(DDSHEADER(), Bytes(8, 0));
    // The lengths cover no bytes, a broken magic, the magic alone and a header cut short; 127 is
    // one byte less than the 128 that magic and header take. The wording of the message is left
    // open here, but there must be one.
    for (size_t size : {size_t(0), size_t(3), size_t(4), size_t(100), size_t(127)}) {
        const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(size));
        DDSINFO info;
        std::string error;
        EXPECT_FALSE(ReadDdsInfo(cut.data(), cut.size(), &info, &error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

// A file cut inside any level, of any face, is refused before anything is read.
TEST(DdsReader, FileCutInsideEachLevel)
{
    // The cube's levels of 4 x 4, 2 x 2 and 1 x 1 texels take 64, 16 and 4 bytes, and each face
    // stores its whole chain before the next face begins. The 16 x 8 DXT1 chain has 4 x 2, 2 x 1
    // and then single blocks of 8 bytes: 64, 16, 8, 8, 8. Its last levels are smaller than a block
    // but still take a whole one.
    DDSHEADER cubeHeader = Argb32(4, 4);
    cubeHeader.flags |= 0x20000;
    cubeHeader.mipCount = 3;
    cubeHeader.caps2 = 0xFE00;
    DDSHEADER dxtHeader;
    dxtHeader.width = 16, dxtHeader.height = 8, dxtHeader.flags |= 0x20000, dxtHeader.mipCount = 5;
    const struct {
        DDSHEADER header;
        std::vector<size_t> levelBytes; // in file order
    } files[] = {
        {dxtHeader, {64, 16, 8, 8, 8}},
        {cubeHeader, {64, 16, 4, 64, 16, 4, 64, 16, 4, 64, 16, 4, 64, 16, 4, 64, 16, 4}},
    };
    for (const auto& f : files) {
        size_t total = 0;
        for (size_t n : f.levelBytes)
            total += n;
        const Bytes whole = WriteDds(f.header, Filled(total, 1));
        DDSINFO info;
        std::string error;
        ASSERT_TRUE(ReadDdsInfo(whole.data(), whole.size(), &info, &error)) << error;
        ASSERT_EQ(info.parts.size(), f.levelBytes.size());
        // Part offsets count from the start of the file, so the first level lies right after the
        // 128 bytes of magic and header.
        size_t start = 128;
        for (size_t i = 0; i < f.levelBytes.size(); ++i) {
            EXPECT_EQ(info.parts[i].offset, start) << i;
            EXPECT_EQ(info.parts[i].size, f.levelBytes[i]) << i;
            // Cut one byte short of the level's end.
            const size_t end = start + f.levelBytes[i];
            // All earlier levels stay whole and only this one lacks its last byte. For level 1 of
            // the DXT1 file, start is 192 and end 208, so 207 bytes are kept.
            const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(end - 1));
            DDSINFO partial;
            EXPECT_FALSE(ReadDdsInfo(cut.data(), cut.size(), &partial, &error)) << "level " << i;
            EXPECT_NE(error.find("ends inside a level"), std::string::npos) << error;
            start = end;
        }
    }
}

TEST_F(DDSFIXTURE, InfoTellsTheKindAndLevelZero)
{
    DDSHEADER cube = Argb32(2, 2);
    cube.caps2 = 0xFE00;
    DDSHEADER volume = Argb32(4, 2);
    volume.caps2 = 0x200000, volume.flags |= 0x800000, volume.depth = 3;
    DDSHEADER plain;
    plain.width = 8, plain.height = 4, plain.flags |= 0x20000, plain.mipCount = 4, plain.fourCC = MakeFourCC('D', 'X', 'T', '5');
    // Body sizes are exact. The cube has six faces of 2 x 2 x 4 bytes, the volume three slices of
    // 4 x 2 x 4, and the 8 x 4 DXT5 chain 2, 1, 1 and 1 blocks of 16. Depth is reported as 1 for
    // anything but a volume, and a file without a mip count has one level.
    const struct {
        DDSHEADER header;
        size_t body;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        uint32_t width, height, depth, levels;
    } rows[] = {
        {cube, 6 * 16, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, 2, 2, 1, 1},
        {volume, 4 * 2 * 4 * 3, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, 4, 2, 3, 1},
        {plain, 32 + 16 + 16 + 16, D3DRTYPE_TEXTURE, D3DFMT_DXT5, 8, 4, 1, 4},
    };
    for (const auto& r : rows) {
        const Bytes file = WriteDds(r.header, Bytes(r.body, 0));
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), file.size(), &info), D3D_OK) << r.type;
        EXPECT_EQ(info.ResourceType, r.type);
        EXPECT_EQ(info.Format, r.format);
        EXPECT_EQ(info.Width, r.width);
        EXPECT_EQ(info.Height, r.height);
        EXPECT_EQ(info.Depth, r.depth);
        EXPECT_EQ(info.MipLevels, r.levels);
    }
    // A cube or volume file makes no 2D texture; a 2D file no cube.
    const Bytes cubeFile = WriteDds(cube, Bytes(96, 0));
    IDirect3DTexture9* t = nullptr;
    std::string error;
    // The files are sound, as the table above shows by reading the same headers with bodies of the
    // same size. Only the wrong kind can be the reason for refusal, and no texture may be handed
    // out.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, cubeFile.data(), cubeFile.size(), 0, 0, D3DPOOL_MANAGED, &t,
                                                  &error),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
    const Bytes plainFile = WriteDds(plain, Bytes(80, 0));
    IDirect3DCubeTexture9* c = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, plainFile.data(), plainFile.size(), &c, &error),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(c, nullptr);
}

// Six faces of one colour each, written in file order, come back face for face.
TEST_F(DDSFIXTURE, CubeFileGivesItsSixFaces)
{
    DDSHEADER h = Argb32(4, 4);
    h.caps2 = 0xFE00;
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    Bytes body;
    // Little-endian words put blue first: 0xFFFF0000 is written as 00 00 FF FF. A different colour
    // for each face makes a swapped pair visible.
    for (uint32_t c : colours)
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 4; ++b)
                body.push_back(uint8_t(c >> (8 * b)));
    const Bytes file = WriteDds(h, body);
    IDirect3DCubeTexture9* cube = nullptr;
    std::string error;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, file.data(), file.size(), &cube, &error), D3D_OK) << error;
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint32_t v;
                // Copied with memcpy because the locked memory is plain bytes, with no promise
                // that a uint32_t may be read from it in place. Rows are stepped by Pitch, which
                // may exceed 16 bytes.
                std::memcpy(&v, static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, 4);
                EXPECT_EQ(v, colours[f]) << "face " << f << " at " << x << "," << y;
            }
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    cube->Release();
}

// Levels the file lacks: box-filtered for 32-bit colour, left out for blocks; 24-bit files widen.
TEST_F(DDSFIXTURE, MissingLevelsAndWideningTexels)
{
    // 4 x 2 A8R8G8B8, one level, four levels asked: 4 x 2, 2 x 1, 1 x 1 (the whole chain is three).
    Bytes texels = Filled(32, 3);
    const Bytes file = WriteDds(Argb32(4, 2), texels);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), file.size(), 4, 0, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    EXPECT_EQ(LevelBytes(t, 0), texels);
    const Bytes one = LevelBytes(t, 1);
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) {
            // Rows of level 0 are 16 bytes, so the second row begins at byte 16. For x = 0, c = 0
            // the bytes 0, 4, 16 and 20 hold 3, 31, 115 and 143; their sum 292 gives (292 + 2) / 4
            // = 73. Adding 2 rounds to the nearest value instead of down.
            const int sum = texels[(2 * x) * 4 + c] + texels[(2 * x + 1) * 4 + c] + texels[16 + (2 * x) * 4 + c] +
                            texels[16 + (2 * x + 1) * 4 + c];
            EXPECT_EQ(one[x * 4 + c], (sum + 2) / 4) << x << "," << c;
        }
    const Bytes two = LevelBytes(t, 2);
    // Level 1 is a single row of two texels, so only a pair is averaged, again rounded. It is
    // worked out from the already rounded level 1, not from level 0: channel 0 holds 73 and 129,
    // which give 101.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(two[c], (one[c] + one[4 + c] + 1) / 2) << c;
    t->Release();

    DDSHEADER dxt;
    dxt.width = dxt.height = 8;
    // An 8 x 8 DXT1 level is 2 x 2 blocks of 8 bytes. Four levels are asked for, but the texture
    // gets just the one the file has.
    const Bytes blocks = Filled(32, 9);
    const Bytes dxtFile = WriteDds(dxt, blocks);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dxtFile.data(), dxtFile.size(), 4, 0, D3DPOOL_MANAGED, &t),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    EXPECT_EQ(LevelBytes(t, 0), blocks);
    t->Release();

    DDSHEADER rgb = Argb32(3, 1);
    // The three texels take nine bytes with no padding at the row's end. In the texture each gets
    // a fourth byte of 255, so it reads as opaque even where that byte is taken for alpha.
    rgb.pfFlags = 0x40, rgb.bits = 24, rgb.alpha = 0;
    const Bytes rgbFile = WriteDds(rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, rgbFile.data(), rgbFile.size(), 1, 0, D3DPOOL_MANAGED, &t),
              D3D_OK);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(LevelBytes(t, 0), (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
    t->Release();
}

// A 4 x 4 file of each 8-, 16- and 32-bit layout: read in its own format, its texels in the
// texture byte for byte, alpha counted where the layout has an alpha channel.
TEST_F(DDSFIXTURE, UncompressedLayoutsLoadInTheirOwnFormat)
{
    for (const FORMATCASE& c : kFormatCases) {
        const Bytes file = FormatFile(c);
        DDSINFO info;
        std::string error;
        ASSERT_TRUE(ReadDdsInfo(file.data(), file.size(), &info, &error)) << c.name << ": " << error;
        EXPECT_EQ(info.format, c.format) << c.name;
        ASSERT_EQ(info.parts.size(), 1u) << c.name;
        EXPECT_EQ(info.parts[0].rowPitch, 4 * c.bytes) << c.name;
        EXPECT_EQ(DdsRowBytes(c.format, 4), 4 * c.bytes) << c.name;
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), file.size(), 0, 0, D3DPOOL_MANAGED, &t,
                                                      &error),
                  D3D_OK)
            << c.name << ": " << error;
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, c.format) << c.name;
        EXPECT_EQ(t->GetLevelCount(), 1u) << c.name; // no box filter below 32-bit colour
        // The file has one level, so everything after the 128 header bytes must be in the texture
        // unchanged.
        EXPECT_EQ(LevelBytes(t, 0), Bytes(file.begin() + 128, file.end())) << c.name;
        t->Release();
        TEXTUREBASEDX9 base;
        base.UpdateAlphaFlag(c.format);
        // The alpha mask in the case table decides what is expected: R5G6B5 and L8 have none and
        // must leave the flag clear, the other layouts must set it.
        EXPECT_EQ((base.flags & TEXTUREBASE::FLAG_ALPHA) != 0, c.alpha != 0) << c.name;
    }
    // The layouts' masks must match: 5-6-5 masks in the wrong places are not read as any of them.
    DDSHEADER h;
    h.pfFlags = 0x40, h.fourCC = 0, h.bits = 16, h.red = 0x1F, h.green = 0x7E0, h.blue = 0xF800;
    const Bytes swapped = WriteDds(h, Bytes(32, 0));
    DDSINFO info;
    std::string error;
    EXPECT_FALSE(ReadDdsInfo(swapped.data(), swapped.size(), &info, &error));
    EXPECT_NE(error.find("unsupported pixel format"), std::string::npos) << error;
}

// ImageMagick's DDS files: every level's blocks equal the file's bytes at the offsets the format
// gives; uncompressed texels equal what ImageMagick itself decodes.
TEST_F(DDSFIXTURE, ImageMagickFilesLoadAsWritten)
{
    IMGTEST_NEED(imgtest::kConvert);
    // With mipmaps=0 a file holds one level; without it a 32 x 32 image gets its full chain 32,
    // 16, 8, 4, 2, 1, hence 6. Turning alpha off makes the uncompressed file 24 bits per texel,
    // which loads as X8R8G8B8.
    const struct {
        const char* name;
        const char* options;
        D3DFORMAT format;
        uint32_t levels;
    } rows[] = {
        {"dxt1.dds", "-define dds:compression=dxt1 -define dds:mipmaps=0", D3DFMT_DXT1, 1},
        {"dxt1m.dds", "-define dds:compression=dxt1", D3DFMT_DXT1, 6},
        {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0", D3DFMT_DXT5, 1},
        {"dxt5m.dds", "-define dds:compression=dxt5", D3DFMT_DXT5, 6},
        {"none.dds", "-define dds:compression=none -define dds:mipmaps=0", D3DFMT_A8R8G8B8, 1},
        {"nonem.dds", "-define dds:compression=none", D3DFMT_A8R8G8B8, 6},
        {"none24.dds", "-alpha off -define dds:compression=none -define dds:mipmaps=0", D3DFMT_X8R8G8B8, 1},
    };
    for (const auto& r : rows) {
        const std::string path = TempPath(r.name);
        // The alpha channel is a ramp from left to right, so formats with alpha carry varying
        // values there. The plasma picture is random, so nothing is compared with fixed numbers,
        // only with the file just written.
        const std::string make = std::string(imgtest::kConvert) +
                                 " -size 32x32 plasma:fractal -alpha set -channel A -fx 'i/w' +channel " + r.options +
                                 " " + path;
        ASSERT_TRUE(RunShell(make)) << make;
        const Bytes file = imgtest::ReadFile(path);
        IDirect3DTexture9* t = nullptr;
        std::string error;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), file.size(), 0, 0, D3DPOOL_MANAGED, &t,
                                                      &error),
                  D3D_OK)
            << r.name << ": " << error;
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, r.format) << r.name;
        EXPECT_EQ(d.Width, 32u);
        const bool widened = r.format == D3DFMT_X8R8G8B8;
        size_t offset = 128;
        for (uint32_t l = 0; l < r.levels; ++l) {
            const Bytes level = LevelBytes(t, l);
            // A widened level has 4 bytes per texel in the texture but 3 in the file: 4096 bytes
            // come from 3072.
            const size_t fileBytes = widened ? level.size() / 4 * 3 : level.size();
            // This must stop the test before the iterators below are formed, since moving past the
            // file's end would be undefined.
            ASSERT_LE(offset + fileBytes, file.size()) << r.name;
            if (!widened) {
                EXPECT_EQ(level, Bytes(file.begin() + ptrdiff_t(offset), file.begin() + ptrdiff_t(offset + fileBytes)))
                    << r.name << " level " << l;
            }
            offset += fileBytes;
        }
        // LevelBytes returns compressed blocks for the DXT formats, which cannot be set against
        // decoded texels. Their blocks were compared with the file above.
        if (r.format != D3DFMT_DXT1 && r.format != D3DFMT_DXT5) {
            Bytes decoded;
            // The bgra output is raw bytes in the order blue, green, red, alpha, which is how
            // A8R8G8B8 texels lie in memory.
            ASSERT_TRUE(RunShell(std::string(imgtest::kConvert) + " " + path + " -depth 8 bgra:-", &decoded));
            Bytes level = LevelBytes(t, 0);
            ASSERT_EQ(decoded.size(), level.size()) << r.name;
            // The loader fills the unused fourth byte with 255, so the decoded picture gets the
            // same value there before the two are compared.
            if (widened)
                for (size_t i = 3; i < decoded.size(); i += 4)
                    decoded[i] = 255;
            EXPECT_EQ(level, decoded) << r.name;
        }
        t->Release();
    }
}

} // namespace
