// Device textures of the Direct3D 9 layer on the recording back end: files to sized and
// compressed textures, alpha files, colours, DDS files, mip levels, render targets of every kind.
#include "DdsTestUtil.h"
#include "Dx9StateFixture.h"
#include "ImageEncoders.h"
#include "ImageTestUtil.h"

#include "core/interfaces/IRenderer.h"
#include "platform/gfx/D3DXTextures.h"
#include "platform/gfx/DdsReader.h"
#include "render/formats/ImageLoader.h"
#include "render/dx9/TextureBaseDX9.h"

#include <cstdlib>
#include <string>

using namespace dx9test;

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that makes PNG inputs and reads results back from the recording device. Png builds a
// pattern and hands it to WritePng, which encodes it, writes it below the game folder and returns
// its full path for Load. Afterwards Level and FormatOf ask the device texture itself what it
// holds, so a test can set that against the fields of the texture object, and Has looks through
// the collected error messages.
class DX9TEXTUREBASETEST : public DX9STATETEST {
protected:
    // The base fixture goes first and the global pointer is set afterwards. TearDown undoes this
    // in the reverse order, so g_Renderer is already null when the base fixture takes its own
    // things down.
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        g_Renderer = &renderer;
    }
    void TearDown() override
    {
        g_Renderer = nullptr;
        DX9STATETEST::TearDown();
    }
    // An RGB (3 channels) or RGBA (4) PNG of a pattern below the game folder; its path.
    std::string Png(const std::string& name, uint32_t w, uint32_t h, int channels, int seed = 1)
    {
        // One channel gives a grey image, which the tests use for alpha files. Any count other
        // than 4 or 1 is written as RGB.
        imgtest::PngSpec s;
        s.width = w, s.height = h;
        s.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
        // Rows are packed without padding, w * channels bytes each. Byte i is i * 13 + seed * 71 +
        // 5 per row, cut to 8 bits. With seed 1 and a 32-pixel RGB image, byte 0 is 71 and the
        // first byte of row 1 (i = 96) is 1248 + 71 + 5 = 1324, stored as 44.
        s.rows.resize(size_t(w) * h * channels);
        for (size_t i = 0; i < s.rows.size(); ++i)
            s.rows[i] = uint8_t((i * 13 + seed * 71 + (i / (w * channels)) * 5) & 0xFF);
        return WritePng(name, s);
    }
    std::string WritePng(const std::string& name, const imgtest::PngSpec& s)
    {
        const Bytes b = imgtest::EncodePng(s);
        Write(name, std::string(b.begin(), b.end()));
        return Game() + name;
    }
    static bool Has(const std::vector<std::string>& messages, const std::string& text)
    {
        // A substring match, so the callers can give the fixed part of a message and leave out
        // whatever stands around it.
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Copies one mip level into a tight byte array, row by row, because the locked pitch may be
    // wider than the row's data. The result can be compared directly with buffers that have no
    // padding.
    static Bytes Level(IDirect3DTexture9* t, uint32_t level)
    {
        D3DSURFACE_DESC d;
        t->GetLevelDesc(level, &d);
        const uint32_t row = DdsRowBytes(d.Format, d.Width);
        // For these two formats a row is a row of 4 x 4 blocks, rounded up: a level 2 texels high
        // still has (2 + 3) / 4 = 1 row. Other formats are read with one row per texel line, so a
        // test on a further block format has to extend this condition.
        const bool blocks = d.Format == D3DFMT_DXT1 || d.Format == D3DFMT_DXT5;
        const uint32_t rows = blocks ? (d.Height + 3) / 4 : d.Height;
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        Bytes out;
        for (uint32_t y = 0; y < rows; ++y)
            out.insert(out.end(), static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch,
                       static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch + row);
        t->UnlockRect(level);
        return out;
    }
    // Asks the device for the format of level 0, which lets a test check the object's own format
    // field against it.
    static D3DFORMAT FormatOf(IDirect3DTexture9* t)
    {
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        return d.Format;
    }
};

// Runs Load over a table of sizes, alpha sources and device limits, and checks the size, format
// and power-of-two message of each result.
TEST_F(DX9TEXTUREBASETEST, FilesBecomeSizedAndCompressedTextures)
{
    struct ROW {
        const char* what;
        uint32_t w, h;
        int channels;
        bool alphaFile, compress;
        int32_t textureLimit;
        uint32_t tw, th;
        D3DFORMAT format;
        bool powerMessage;
    };
    // 300 x 200 goes up to the next powers of two, 512 x 256, and is reported. 4096 x 4096 is
    // shrunk to the limit without that message, since its sides already are powers of two. Among
    // the compressed rows, alpha decides between DXT1 and DXT5.
    const ROW rows[] = {
        {"300 x 200", 300, 200, 3, false, true, 4096, 512, 256, D3DFMT_DXT1, true},
        {"4096 on a 2048 device", 4096, 4096, 3, false, false, 2048, 2048, 2048, D3DFMT_X8R8G8B8, false},
        {"16 x 64 stays uncompressed", 16, 64, 3, false, true, 4096, 16, 64, D3DFMT_X8R8G8B8, false},
        {"32 x 32 with an alpha file", 32, 32, 3, true, true, 4096, 32, 32, D3DFMT_DXT5, false},
        {"32 x 32 with alpha, no compression", 32, 32, 4, false, false, 4096, 32, 32, D3DFMT_A8R8G8B8, false},
    };
    for (const ROW& r : rows) {
        // The limit is taken from the renderer's capabilities, so it has to be in place before
        // Load.
        renderer.caps[CAP_TEXTUREWIDTH] = renderer.caps[CAP_TEXTUREHEIGHT] = r.textureLimit;
        const std::string file = Png("d.png", r.w, r.h, r.channels);
        // Seed 5 gives the alpha file a pattern of its own. Without an alpha file the string stays
        // empty and Load gets nullptr, not an empty name.
        const std::string alpha = r.alphaFile ? Png("a.png", r.w, r.h, 1, 5) : "";
        TEXTUREBASEDX9 t;
        ASSERT_TRUE(t.Load(file.c_str(), r.alphaFile ? alpha.c_str() : nullptr, 1, true, r.compress)) << r.what;
        const auto messages = errors.Take();
        EXPECT_EQ(Has(messages, "Texture is not power of 2"), r.powerMessage) << r.what;
        EXPECT_EQ(t.width, r.tw) << r.what;
        EXPECT_EQ(t.height, r.th) << r.what;
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(FormatOf(t.texture), r.format) << r.what;
        EXPECT_EQ(t.format, r.format) << r.what;
        // Alpha may come from a separate file or from a fourth channel of the diffuse image;
        // either is enough.
        EXPECT_EQ(t.HasAlpha(), r.alphaFile || r.channels == 4) << r.what;
        EXPECT_EQ(t.levels, 1) << r.what;
    }
}

// The uploaded blocks are the program's compressor's blocks of the resized image.
TEST_F(DX9TEXTUREBASETEST, UploadedBlocksAreTheCompressorsOfTheResizedImage)
{
    // The same 300 x 200 case as in the table above, now checked byte for byte.
    const std::string file = Png("d.png", 300, 200, 3);
    TEXTUREBASEDX9 t;
    ASSERT_TRUE(t.Load(file.c_str(), nullptr, 1, true, true));
    IMAGELOADER expected;
    ASSERT_TRUE(expected.Load(file.c_str()));
    // Resizing comes before the conversion to ARGB, and the comparison is exact, so the expected
    // image has to be built in this order.
    ASSERT_TRUE(expected.ResizeFilter(512, 256, 1));
    ASSERT_TRUE(expected.ConvertFormat(IMAGEFORMAT_ARGB));
    // DXT1 takes 8 bytes for each 4 x 4 block: 128 * 64 * 8 = 65536 bytes.
    Bytes blocks(size_t(512 / 4) * (256 / 4) * 8);
    IMAGELOADER::CompressDxtBlocks8(512, 256, expected.GetData(), blocks.data());
    EXPECT_EQ(Level(t.texture, 0), blocks);
}

// "dir\rock.png;rock_a.png" takes the alpha image from the diffuse file's folder, and each
// alpha-image depth gives its byte: palette red, grey index, 24-bit blue, 32-bit red, others none.
TEST_F(DX9TEXTUREBASETEST, AlphaBytesByTheAlphaImagesDepth)
{
    Png("folder/rock.png", 8, 8, 3);
    imgtest::PngSpec grey;
    grey.width = grey.height = 8, grey.colorType = PNG_COLOR_TYPE_GRAY, grey.rows.assign(64, 0x5A);
    WritePng("folder/rock_a.png", grey);
    TEXTUREBASEDX9 t;
    // The file was written with a forward slash and is loaded with a backslash, so both separators
    // have to lead to the same folder. The alpha argument stays null; the part after the semicolon
    // supplies the alpha image.
    const std::string joined = Game() + "folder\\rock.png;rock_a.png";
    ASSERT_TRUE(t.Load(joined.c_str(), nullptr, 1, true, false)) << errors.Take().size();
    EXPECT_TRUE(t.HasAlpha());
    // Texels lie in memory as blue, green, red, alpha, so byte 3 is the alpha of the first texel.
    EXPECT_EQ(Level(t.texture, 0)[3], 0x5A);

    imgtest::PngSpec palette;
    palette.width = palette.height = 8, palette.colorType = PNG_COLOR_TYPE_PALETTE;
    // Two entries of three bytes. Each pixel holds index 1, which selects 0x44, 0x55, 0x66, so the
    // expected alpha is 0x44.
    palette.palette = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    palette.rows.assign(64, 1);
    imgtest::PngSpec rgb;
    rgb.width = rgb.height = 8, rgb.rows.assign(8 * 8 * 3, 0);
    // Each channel has a value of its own, so the resulting alpha byte tells which channel it was
    // read from.
    for (size_t i = 0; i < rgb.rows.size(); i += 3)
        rgb.rows[i] = 0x70, rgb.rows[i + 1] = 0x71, rgb.rows[i + 2] = 0x72; // red, green, blue
    imgtest::PngSpec rgba = rgb;
    rgba.colorType = PNG_COLOR_TYPE_RGBA, rgba.rows.assign(8 * 8 * 4, 0);
    // The image's own alpha, 0x83, differs from its red, 0x80. The table expects 0x80: the fourth
    // channel of an alpha file is not what is used.
    for (size_t i = 0; i < rgba.rows.size(); i += 4)
        rgba.rows[i] = 0x80, rgba.rows[i + 1] = 0x81, rgba.rows[i + 2] = 0x82, rgba.rows[i + 3] = 0x83;
    // Two bytes per pixel, grey and alpha, both 0x30. Were either one taken, the result would be
    // 0x30 instead of the opaque 0xFF.
    imgtest::PngSpec greyAlpha = grey;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, greyAlpha.rows.assign(8 * 8 * 2, 0x30);
    const struct {
        const char* what;
        imgtest::PngSpec spec;
        uint8_t alpha;
    } rows[] = {
        {"palette: the entry's red", palette, 0x44},
        {"grey: the index", grey, 0x5A},
        {"24-bit: the first (blue) byte", rgb, 0x72},
        {"32-bit: the third (red) byte", rgba, 0x80},
        {"grey and alpha: untouched", greyAlpha, 0xFF},
    };
    // An RGB diffuse of the same 8 x 8 size as the alpha images: it brings no alpha of its own,
    // and no scaling comes between the source byte and the texel.
    const std::string diffuse = Png("d.png", 8, 8, 3);
    for (const auto& r : rows) {
        const std::string alpha = WritePng("alpha.png", r.spec);
        TEXTUREBASEDX9 tex;
        ASSERT_TRUE(tex.Load(diffuse.c_str(), alpha.c_str(), 1, true, false)) << r.what;
        const Bytes texels = Level(tex.texture, 0);
        // Alpha is each fourth byte starting at 3. All 64 texels are checked, and the message
        // gives the texel number.
        for (size_t i = 3; i < texels.size(); i += 4)
            ASSERT_EQ(texels[i], r.alpha) << r.what << " texel " << i / 4;
    }
}

// An alpha image smaller than a diffuse that needs no resizing is scaled to the final size; every
// texel takes its alpha from inside it.
TEST_F(DX9TEXTUREBASETEST, SmallerAlphaImageIsScaledToTheFinalSize)
{
    const std::string diffuse = Png("d.png", 64, 64, 3);
    imgtest::PngSpec grey;
    // With one value throughout, any blend of samples from inside the image is 0x4D again, so a
    // different alpha byte points to a sample taken elsewhere.
    grey.width = grey.height = 16, grey.colorType = PNG_COLOR_TYPE_GRAY, grey.rows.assign(256, 0x4D);
    const std::string alpha = WritePng("a.png", grey);
    TEXTUREBASEDX9 t;
    ASSERT_TRUE(t.Load(diffuse.c_str(), alpha.c_str(), 1, true, false));
    // The size difference is reported, yet Load still succeeds.
    EXPECT_TRUE(Has(errors.Take(), "has different size than diffuse image"));
    const Bytes texels = Level(t.texture, 0);
    // Checked first because the loop below would pass without comparing anything if the level came
    // back empty.
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    for (size_t i = 3; i < texels.size(); i += 4)
        ASSERT_EQ(texels[i], 0x4D) << "texel " << i / 4;
}

TEST_F(DX9TEXTUREBASETEST, ColourTextureAndNameChecks)
{
    TEXTUREBASEDX9 t;
    // The argument 17 leaves no trace in the result: the format has no alpha, and the fourth byte
    // reads 0xFF. Red 255 shows up in byte 2 of each texel.
    ASSERT_TRUE(t.CreateColor(4, 4, 255, 0, 0, 17, 1, true, true, nullptr));
    EXPECT_EQ(FormatOf(t.texture), D3DFMT_X8R8G8B8);
    EXPECT_FALSE(t.HasAlpha());
    const Bytes texels = Level(t.texture, 0);
    for (size_t i = 0; i < texels.size(); i += 4)
        EXPECT_EQ((Bytes{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]}), (Bytes{0x00, 0x00, 0xFF, 0xFF}));

    // The three names stop at different checks: no name at all, three characters, and four
    // characters, which pass the first length check but not the second.
    const struct {
        const char* name;
        const char* message;
    } names[] = {
        {nullptr, "TEXTUREBASE::Load - null filename"},
        {"a.b", "TEXTUREBASE::Load - filename to short"},
        {"abcd", "TEXTUREBASE::Load - diffuse filename length too short:4"},
    };
    for (const auto& n : names) {
        TEXTUREBASEDX9 bad;
        EXPECT_FALSE(bad.Load(n.name, nullptr, 1, true, true)) << n.message;
        EXPECT_TRUE(Has(errors.Take(), n.message)) << n.message;
        // Load3D refuses the same names with the same texts, including the TEXTUREBASE::Load
        // prefix.
        EXPECT_FALSE(bad.Load3D(n.name, 1, true, 1, 1)) << n.message;
        EXPECT_TRUE(Has(errors.Take(), n.message)) << n.message;
        EXPECT_EQ(bad.GetD3DTexture(), nullptr);
    }
}

// Lower levels of an uncompressed texture each come within 1 of ImageMagick's halving of the
// level above (opaque, as ImageMagick weighs colours by alpha).
TEST_F(DX9TEXTUREBASETEST, LowerLevelsFollowTheBoxFilter)
{
    IMGTEST_NEED(imgtest::kConvert);
    const std::string file = Png("d.png", 32, 32, 3);
    TEXTUREBASEDX9 t;
    // A level count of 0 asks for the full chain, here 32, 16, 8, 4, 2 and 1: six levels.
    ASSERT_TRUE(t.Load(file.c_str(), nullptr, 0, true, false));
    ASSERT_EQ(t.texture->GetLevelCount(), 6u);
    // Each pass halves the texture's own level l and compares it with level l + 1, so rounding
    // differences do not add up down the chain. The last pass goes from side 2 to side 1.
    for (uint32_t l = 0; l + 1 < 6; ++l) {
        const uint32_t side = 32u >> l;
        const std::string raw = imgtest::TempPath("level.bgra");
        // The level's bytes are already in the blue, green, red, alpha order that the bgra: input
        // format reads.
        imgtest::WriteFile(raw, Level(t.texture, l));
        Bytes halved;
        const std::string cmd = std::string(imgtest::kConvert) + " -size " + std::to_string(side) + "x" +
                                std::to_string(side) + " -depth 8 bgra:" + raw + " -scale 50% -depth 8 bgra:-";
        ASSERT_TRUE(imgtest::RunShell(cmd, &halved)) << cmd;
        const Bytes next = Level(t.texture, l + 1);
        ASSERT_EQ(halved.size(), next.size()) << l;
        for (size_t i = 0; i < next.size(); ++i)
            ASSERT_LE(std::abs(int(next[i]) - int(halved[i])), 1) << "level " << l + 1 << " byte " << i;
    }
}

// Covers a block-compressed 2D file, a cube map and a volume. The extension is written in both
// cases, so .DDS and .dds have to be recognised alike.
TEST_F(DX9TEXTUREBASETEST, DdsFilesGoStraightToTheDevice)
{
    ddstest::DDSHEADER plain;
    plain.width = 8, plain.height = 4, plain.flags |= 0x20000, plain.mipCount = 2;
    Write("a.DDS", [&] {
        // The 8 x 4 level has two blocks, 16 bytes, and the 4 x 2 level below it has one, 8 bytes.
        const Bytes b = ddstest::WriteDds(plain, Bytes(16 + 8, 7));
        return std::string(b.begin(), b.end());
    }());
    ddstest::DDSHEADER cube = ddstest::Argb32(2, 2);
    cube.caps2 = 0xFE00;
    Write("c.dds", [&] {
        // Six faces of 2 x 2 texels at 4 bytes each: 6 * 16 = 96 bytes.
        const Bytes b = ddstest::WriteDds(cube, Bytes(6 * 16, 9));
        return std::string(b.begin(), b.end());
    }());
    ddstest::DDSHEADER volume = ddstest::Argb32(2, 2);
    volume.caps2 = 0x200000, volume.flags |= 0x800000, volume.depth = 2;
    Write("v.dds", [&] {
        // Two slices of 2 x 2 texels at 4 bytes each make 32 bytes.
        const Bytes b = ddstest::WriteDds(volume, Bytes(32, 1));
        return std::string(b.begin(), b.end());
    }());

    // The alpha file of a DDS is never opened: a missing one costs nothing.
    TEXTUREBASEDX9 t;
    // Four levels are asked for, but the texture ends up with the two that the file has, and the
    // levels field reads 0.
    ASSERT_TRUE(t.Load((Game() + "a.DDS").c_str(), (Game() + "missing.png").c_str(), 4, true, true));
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(t.width, 8u);
    EXPECT_EQ(t.height, 4u);
    EXPECT_EQ(t.format, D3DFMT_DXT1);
    EXPECT_EQ(t.levels, 0);
    EXPECT_EQ(t.texture->GetLevelCount(), 2u); // blocks keep the file's levels
    EXPECT_EQ(Level(t.texture, 1), Bytes(8, 7));

    TEXTUREBASEDX9 as3D;
    EXPECT_FALSE(as3D.Load3D((Game() + "a.DDS").c_str(), 1, true, 1, 1));
    EXPECT_TRUE(Has(errors.Take(), "Cannot load a 2D DDS as 3D texture"));

    TEXTUREBASEDX9 c;
    ASSERT_TRUE(c.Load((Game() + "c.dds").c_str(), nullptr, 1, true, true));
    EXPECT_TRUE(c.flags & TEXTUREBASE::FLAG_CUBE);
    EXPECT_TRUE(c.HasAlpha());
    ASSERT_NE(c.cubeTexture, nullptr);
    // For a cube map GetD3DTexture hands out cubeTexture, so callers can bind either kind through
    // the same method.
    EXPECT_EQ(c.GetD3DTexture(), c.cubeTexture);

    TEXTUREBASEDX9 v;
    // Load turns a volume file down without any message, unlike Load3D above, which reports a 2D
    // file.
    EXPECT_FALSE(v.Load((Game() + "v.dds").c_str(), nullptr, 1, true, true));
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(v.GetD3DTexture(), nullptr);
}

// The size check of the device may lower what the size rules chose; the pixels follow it.
TEST_F(DX9TEXTUREBASETEST, DeviceLimitBelowTheRulesResizesThePixelsFirst)
{
    renderer.caps[CAP_TEXTUREWIDTH] = renderer.caps[CAP_TEXTUREHEIGHT] = 8192; // rules allow 128
    D3DCAPS9 caps;
    g_D3DDevice->GetDeviceCaps(&caps);
    // The case depends on the device's limit being lower than the 8192 put into the renderer's
    // capabilities; this stops the test if the back end's limit changes.
    ASSERT_EQ(caps.MaxTextureWidth, 4096u);
    const std::string file = Png("d.png", 8192, 16, 3);
    TEXTUREBASEDX9 t;
    ASSERT_TRUE(t.Load(file.c_str(), nullptr, 1, true, false));
    EXPECT_EQ(t.width, 4096u);
    EXPECT_EQ(t.height, 16u);
    IMAGELOADER expected;
    ASSERT_TRUE(expected.Load(file.c_str()));
    // Here the conversion to ARGB comes before the resize, the other way round from the compressed
    // case, because the reduction to the device's limit works on the converted pixels.
    ASSERT_TRUE(expected.ConvertFormat(IMAGEFORMAT_ARGB));
    Bytes resized(size_t(4096) * 16 * 4);
    IMAGELOADER::ResizeFilterBuffer(IMAGEFORMAT_ARGB, 4, 8192, 16, expected.GetData(), 4096, 16, resized.data());
    Bytes level = Level(t.texture, 0);
    for (size_t i = 3; i < resized.size(); i += 4)
        resized[i] = level[i]; // X8R8G8B8: the alpha byte is not compared
    EXPECT_EQ(level, resized);
}

// One call of CreateRenderToTexture: the capability and kind that go in, and the device call,
// format, usage and flags expected from it.
struct TARGETROW {
    int32_t vertexTexture; // the renderer's VertexTexture capability
    int32_t kind;
    bool cube;
    D3DFORMAT format; // D3DFMT_UNKNOWN: the back buffer's
    uint32_t usage;
    uint32_t flags;
};

TEST_F(DX9TEXTUREBASETEST, RenderTargetKinds)
{
    const D3DFORMAT back = renderer.GetBackBufferFormat();
    // Kind 1, the shadow map, has its own test below. Kind 6 stands here twice because its usage
    // gains 0x4000 when the capability is 2. Kind 77 gets the same result as kind 0, and kind 13
    // is the one row without render target usage.
    const TARGETROW rows[] = {
        {1, 0, false, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, 0},
        {1, 2, false, D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET, TEXTUREBASE::FLAG_FLOAT},
        {1, 3, false, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, 0},
        {1, 4, true, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, TEXTUREBASE::FLAG_CUBE},
        {1, 5, false, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, 0},
        {1, 6, false, D3DFMT_R32F, D3DUSAGE_RENDERTARGET, TEXTUREBASE::FLAG_FLOAT},
        {2, 6, false, D3DFMT_R32F, D3DUSAGE_RENDERTARGET | 0x4000, TEXTUREBASE::FLAG_FLOAT},
        {1, 7, false, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, 0},
        {1, 8, false, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, 0},
        {1, 9, false, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, 0},
        {1, 10, false, D3DFMT_R32F, D3DUSAGE_RENDERTARGET, TEXTUREBASE::FLAG_FLOAT},
        {1, 11, true, D3DFMT_R32F, D3DUSAGE_RENDERTARGET, TEXTUREBASE::FLAG_CUBE | TEXTUREBASE::FLAG_FLOAT},
        {1, 12, false, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, 0},
        {1, 13, false, D3DFMT_UNKNOWN, 0, 0},
        {1, 77, false, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, 0},
    };
    for (const TARGETROW& r : rows) {
        renderer.caps[CAP_VERTEXTEXTURE] = r.vertexTexture;
        // Emptied for each row, so the count of one creation below covers this row alone.
        g_log->Clear();
        TEXTUREBASEDX9 t;
        // The rows share the name "target", and each still has to create a texture. The 5 asks for
        // more levels than the single one the device call must show.
        ASSERT_TRUE(t.CreateRenderToTexture(64, 32, r.kind, 5, false, "target")) << r.kind;
        const D3DFORMAT f = r.format == D3DFMT_UNKNOWN ? back : r.format;
        const auto made = Calls({r.cube ? "CreateCubeTexture" : "CreateTexture"});
        ASSERT_EQ(made.size(), 1u) << r.kind;
        const auto& a = made[0].args;
        if (r.cube) { // edge, levels, usage, format, pool
            // A cube has one edge length, and it is the width: 64 x 32 becomes 64.
            EXPECT_EQ(a[0], 64);
            EXPECT_EQ(a[1], 1);
            EXPECT_EQ(a[2], int64_t(r.usage)) << r.kind;
            EXPECT_EQ(a[3], int64_t(f)) << r.kind;
            EXPECT_EQ(a[4], D3DPOOL_DEFAULT);
            // A cube target is drawn one face at a time, so it keeps a surface for each face and
            // leaves colorSurface null.
            for (IDirect3DSurface9* s : t.faceSurfaces)
                EXPECT_NE(s, nullptr) << r.kind;
            EXPECT_EQ(t.colorSurface, nullptr);
        } else { // width, height, levels, usage, format, pool
            EXPECT_EQ(a[1], 32);
            EXPECT_EQ(a[2], 1) << "levels are always 1";
            EXPECT_EQ(a[3], int64_t(r.usage)) << r.kind;
            EXPECT_EQ(a[4], int64_t(f)) << r.kind;
            EXPECT_EQ(a[5], r.kind == 13 ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT) << r.kind;
            EXPECT_NE(t.colorSurface, nullptr) << r.kind;
        }
        EXPECT_EQ(t.flags, r.flags) << r.kind;
        ASSERT_NE(t.depthSurface, nullptr) << r.kind;
        D3DSURFACE_DESC depth;
        t.depthSurface->GetDesc(&depth);
        // A depth surface has to fit the colour target it is bound with: not multisampled, and
        // square for a cube, 64 x 64, although the height given was 32.
        EXPECT_EQ(depth.Format, renderer.GetDepthStencilFormat()) << r.kind;
        EXPECT_EQ(depth.MultiSampleType, D3DMULTISAMPLE_NONE) << r.kind;
        EXPECT_EQ(depth.Width, 64u);
        EXPECT_EQ(depth.Height, r.cube ? 64u : 32u) << r.kind;
        EXPECT_EQ(t.levels, 0);
        EXPECT_TRUE(errors.Take().empty()) << r.kind;
    }
}

// A shadow map is a depth texture with its own colour target; on colour shadow maps it is a
// colour target like the others.
TEST_F(DX9TEXTUREBASETEST, ShadowMapTargets)
{
    for (int32_t shadowCaps : {1, 2}) {
        renderer.caps[CAP_SHADOWMAPS] = shadowCaps;
        g_log->Clear();
        TEXTUREBASEDX9 t;
        ASSERT_TRUE(t.CreateRenderToTexture(32, 32, 1, 1, true, "shadow")) << shadowCaps;
        const auto made = Calls({"CreateTexture", "CreateRenderTarget", "CreateDepthStencilSurface"});
        // Two objects in either case: with 1 a depth texture and a colour target, with 2 a colour
        // texture and a depth surface.
        ASSERT_EQ(made.size(), 2u) << shadowCaps;
        EXPECT_EQ(made[0].args[3], shadowCaps == 2 ? D3DUSAGE_RENDERTARGET : D3DUSAGE_DEPTHSTENCIL);
        EXPECT_EQ(made[0].args[4], int64_t(renderer.GetShadowMapFormat()));
        EXPECT_EQ(made[1].call, shadowCaps == 2 ? "CreateDepthStencilSurface" : "CreateRenderTarget");
        if (shadowCaps == 1) {
            IDirect3DSurface9* level0 = nullptr;
            // GetSurfaceLevel adds a reference to the surface it returns, hence the Release after
            // the comparison.
            t.texture->GetSurfaceLevel(0, &level0);
            EXPECT_EQ(t.depthSurface, level0); // the texture's level 0 is the depth
            level0->Release();
            D3DSURFACE_DESC colour;
            t.colorSurface->GetDesc(&colour);
            EXPECT_EQ(colour.Format, renderer.GetBackBufferFormat());
            EXPECT_EQ(colour.MultiSampleType, D3DMULTISAMPLE_NONE);
        }
    }
}

TEST_F(DX9TEXTUREBASETEST, CubeFacesAndStartingRenders)
{
    TEXTUREBASEDX9 cube;
    ASSERT_TRUE(cube.CreateRenderToTexture(16, 16, 4, 1, false, "cube"));
    g_log->Clear();
    for (int32_t face = 0; face < 6; ++face) {
        ASSERT_TRUE(cube.StartRenderToCubeTexture(face));
        // Read between start and end, while this face is the target. The log is not cleared inside
        // the loop, so only the last entry belongs to the current face.
        const auto targets = Calls({"SetRenderTarget"});
        ASSERT_FALSE(targets.empty());
        EXPECT_EQ(targets.back().args[1], int64_t(reinterpret_cast<uintptr_t>(cube.faceSurfaces[face]))) << face;
        EXPECT_TRUE(cube.EndRenderToCubeTexture());
    }
    TEXTUREBASEDX9 flat;
    ASSERT_TRUE(flat.CreateRenderToTexture(16, 8, 0, 1, false, "flat"));
    // Drops earlier messages, so the one looked for below comes from the refused call.
    errors.Take();
    EXPECT_FALSE(flat.StartRenderToCubeTexture(2));
    EXPECT_TRUE(Has(errors.Take(), "TEXTUREBASEDX9::StartRenderToCubeTexture> texture isn't a cubemap"));
    g_log->Clear();
    ASSERT_TRUE(flat.StartRenderToTexture(0));
    // The entries are read by position: the viewport with the target's 16 x 8, then the colour
    // surface, then the depth surface. BeginScene only counts towards the four.
    const auto calls = Calls({"SetViewport", "SetRenderTarget", "SetDepthStencilSurface", "BeginScene"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args[2], 16);
    EXPECT_EQ(calls[0].args[3], 8);
    EXPECT_EQ(calls[1].args[1], int64_t(reinterpret_cast<uintptr_t>(flat.colorSurface)));
    EXPECT_EQ(calls[2].args[0], int64_t(reinterpret_cast<uintptr_t>(flat.depthSurface)));
    EXPECT_TRUE(flat.EndRenderToTexture());
}

TEST_F(DX9TEXTUREBASETEST, SharedTargetOutlivesEitherHolder)
{
    // Held by pointer so that each holder can be destroyed at a chosen point in the test.
    auto first = std::make_unique<TEXTUREBASEDX9>();
    auto second = std::make_unique<TEXTUREBASEDX9>();
    ASSERT_TRUE(first->CreateRenderToTexture(32, 32, 13, 1, false, "lock"));
    ASSERT_TRUE(second->CreateRenderToTexture(32, 32, 13, 1, false, "lock"));
    EXPECT_EQ(first->texture, second->texture);
    // The second call with the same name finds the first one's texture, so the device is asked
    // only once.
    EXPECT_EQ(Calls({"CreateTexture"}).size(), 1u);
    // A plain pointer without a reference of its own; it stays usable only as long as the renderer
    // keeps the shared texture.
    IDirect3DTexture9* shared = first->texture;
    g_log->Clear();
    first.reset();
    EXPECT_EQ(renderer.FindSharedRenderTarget("lock"), shared);
    for (const D3DRECORD& r : g_log->Records())
        EXPECT_FALSE(r.call == "Texture::Release" && r.object == shared);
    // Still a usable texture: its level 0 can be had.
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(shared->GetSurfaceLevel(0, &level), D3D_OK);
    level->Release();
    second.reset();
    // Even with both holders gone the renderer still finds the texture under its name, so its life
    // does not depend on them.
    EXPECT_EQ(renderer.FindSharedRenderTarget("lock"), shared);
}

// Each failing step releases what the steps before it made, and reports in its words.
TEST_F(DX9TEXTUREBASETEST, FailedCreationReleasesWhatItMade)
{
    // The counts follow from how far creation got. For kind 0 the texture and its colour surface
    // exist when the depth buffer fails, which makes 2; for the cube it is the texture and six
    // faces, 7.
    const struct {
        int32_t kind;
        const char* failing;
        const char* message;
        int made; // objects released after the failure
    } rows[] = {
        {0, "CreateTexture", "Could not create texture for rendering", 0},
        {4, "CreateCubeTexture", "Could not create texture for rendering", 0},
        {0, "CreateDepthStencilSurface", "Could not create depth buffer for render to target(32 16)", 2},
        {4, "CreateDepthStencilSurface", "Could not create depth buffer for render to target(32 32)", 7},
        {1, "CreateRenderTarget", "Could not create render target for depth stencil render to texture", 1},
    };
    for (const auto& r : rows) {
        // With this value kind 1 makes a separate colour target, the call that its row lets fail.
        renderer.caps[CAP_SHADOWMAPS] = 1;
        // Queued before the log is cleared; the queued failure has to outlast the Clear, which is
        // there to empty the record.
        g_log->QueueResult(r.failing, D3DERR_OUTOFVIDEOMEMORY);
        g_log->Clear();
        TEXTUREBASEDX9 t;
        EXPECT_FALSE(t.CreateRenderToTexture(32, 16, r.kind, 1, false, "x")) << r.failing;
        EXPECT_TRUE(Has(errors.Take(), r.message)) << r.failing;
        // Counted while t is still alive, so these releases come from the failed call itself and
        // not from the destructor.
        const auto released = Calls({"Texture::Release", "CubeTexture::Release", "Surface::Release"});
        EXPECT_EQ(int(released.size()), r.made) << r.kind << " " << r.failing;
        // The pointers have to be null again after the releases, or a later cleanup would release
        // the same objects twice.
        EXPECT_EQ(t.GetD3DTexture(), nullptr);
        EXPECT_EQ(t.colorSurface, nullptr);
        EXPECT_EQ(t.depthSurface, nullptr);
        EXPECT_EQ(t.faceSurfaces[0], nullptr);
    }
}

} // namespace
