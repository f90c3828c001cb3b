/*
 * Checks IMAGELOADER by feeding it files in a temporary place, memory blocks and raw pixels, then
 * comparing format, layout, size and bytes with values worked out by hand. Small helpers build the
 * TGA inputs, while PNG and JPEG inputs come from the encoders. Where a failure is expected, a
 * MessageLog is made before the call, and the logged text is checked as well as the result. The
 * last group damages PNG and JPEG data, or exceeds the size limit, and expects a plain false.
 */
#include "ImageWriters.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace imgtest;

namespace {

// A TGA file of the given pixels, top row first.
Bytes TopDownTga(uint32_t width, uint32_t height, uint8_t depth, const Bytes& pixels)
{
    TgaSpec s;
    // TGA type 3 is uncompressed grey and type 2 uncompressed true colour, so a depth other than 8
    // must be a colour depth.
    s.imageType = depth == 8 ? 3 : 2;
    s.depth = depth;
    s.width = uint16_t(width);
    s.height = uint16_t(height);
    s.descriptor = 0x20;
    return Concat({TgaHeader(s), pixels});
}

std::string WriteTga(const std::string& name, uint32_t width, uint32_t height, uint8_t depth, const Bytes& pixels)
{
    const std::string path = TempPath(name);
    WriteFile(path, TopDownTga(width, height, depth, pixels));
    return path;
}

// The pixels must fill the new image exactly, in the loader's own byte order: blue, green, red and
// then alpha for the colour formats.
std::unique_ptr<IMAGELOADER> Make2D(uint32_t format, uint32_t width, uint32_t height, const Bytes& pixels)
{
    auto image = NewImage();
    EXPECT_TRUE(image->Create2D(format, width, height));
    EXPECT_EQ(pixels.size(), size_t(IMAGELOADER::GetBufferSize(format, width, height, 1)));
    std::memcpy(image->GetData(), pixels.data(), pixels.size());
    return image;
}

} // namespace

TEST(ImageLoader, FormatsAndBufferSizes)
{
    struct Row {
        uint32_t format, width, height, depth, size;
    };
    // PAL4 rows round up to whole bytes: 3 pixels take 2 bytes, so two rows take 4. Depth 0 counts
    // as 1 (5 * 3 = 15). DXT sides round up to blocks: 5 x 5 needs 2 x 2 blocks of 8 bytes, 32 in
    // all. The unknown format 99 gives 0.
    const Row rows[] = {
        {IMAGEFORMAT_PAL4, 8, 2, 1, 8},   {IMAGEFORMAT_PAL4, 3, 2, 1, 4},  {IMAGEFORMAT_PAL8, 5, 3, 0, 15},
        {IMAGEFORMAT_A8L8, 4, 4, 2, 64},  {IMAGEFORMAT_RGB, 5, 1, 1, 15},  {IMAGEFORMAT_ARGB, 2, 2, 3, 48},
        {IMAGEFORMAT_DXT1, 5, 5, 1, 32},  {IMAGEFORMAT_DXT5, 4, 4, 2, 32}, {99, 4, 4, 1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IMAGELOADER::GetBufferSize(r.format, r.width, r.height, r.depth), r.size) << r.format;
    // These are the bits of the decoded pixel, not of the storage, which is 4 and 8 bits per
    // texel.
    EXPECT_EQ(IMAGELOADER::BitsPerPixelOf(IMAGEFORMAT_DXT1), 24u);
    EXPECT_EQ(IMAGELOADER::BitsPerPixelOf(IMAGEFORMAT_DXT5), 32u);
}

TEST(ImageLoader, LoadChoosesTheDecoderByTheFirstExtensionFoundInThePath)
{
    const Bytes rgb = Pattern(8, 4, 3, 3);
    // The bytes are JPEG and the name holds .tga before .JPG, so the leftmost extension does not
    // win, and upper case is accepted.
    const std::string jpegNamedTga = TempPath("a.tga.JPG");
    WriteFile(jpegNamedTga, EncodeJpeg(8, 4, 3, rgb));
    auto image = NewImage();
    ASSERT_TRUE(image->Load(jpegNamedTga.c_str()));
    EXPECT_EQ(image->GetFileType(), IMAGEFILE_JPEG);
    EXPECT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_RGB));
    EXPECT_EQ(image->GetFileSize(), uint32_t(ReadFile(jpegNamedTga).size()));

    const std::string bmp = TempPath("a.bmp");
    // The content is a TGA file, which must not help: the name alone decides, and .bmp is refused.
    WriteFile(bmp, TopDownTga(1, 1, 24, Bytes(3, 0)));
    MessageLog log;
    EXPECT_FALSE(image->Load(bmp.c_str()));
    EXPECT_TRUE(log.Has("IMAGELOADER::Load> Unsupported file format: " + bmp)) << log.All();
    EXPECT_TRUE(log.Has("IMAGELOADER::Load> Cannot load: " + bmp));
    // The image still held the JPEG picture from above; a failed load drops it.
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_EMPTY));
}

TEST(ImageLoader, AMissingFileIsAnOrdinaryFailure)
{
    MessageLog log;
    auto image = NewImage();
    const std::string path = TempPath("nothing-here.png");
    EXPECT_FALSE(image->Load(path.c_str()));
    EXPECT_TRUE(log.Has("IMAGELOADER::Load> Cannot load: " + path)) << log.All();
    // An unknown type number must be reported as such even when the block is null and empty.
    EXPECT_FALSE(image->LoadFromMemory(7, nullptr, 0));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadFromMemory> Unsupported file format: 7"));
}

TEST(ImageLoader, TgaRowOrderFollowsTheDescriptor)
{
    const Bytes rows = {1, 2, 3, 4, 5, 6}; // 3 x 2 grey, file order
    // Loaded pixels come out top row first and left pixel first whatever the file order. Bit 0x20
    // says the file starts at the top, bit 0x10 that it starts at the right; with 0x10 alone the
    // first byte is the bottom right pixel, so the whole sequence is reversed.
    struct Case {
        uint8_t descriptor;
        Bytes expected;
    } const cases[] = {
        {0x20, {1, 2, 3, 4, 5, 6}}, // top to bottom
        {0x00, {4, 5, 6, 1, 2, 3}}, // bottom to top
        {0x30, {3, 2, 1, 6, 5, 4}}, // top to bottom, right to left
        {0x10, {6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        TgaSpec s;
        s.imageType = 3;
        s.depth = 8;
        s.width = 3;
        s.height = 2;
        s.descriptor = c.descriptor;
        const Bytes file = Concat({TgaHeader(s), rows});
        auto image = NewImage();
        ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_TGA, file.data(), uint32_t(file.size())));
        EXPECT_EQ(Pixels(*image), c.expected) << int(c.descriptor);
    }
}

TEST(ImageLoader, CubemapFromAStrip)
{
    Bytes strip(768 * 128 * 3);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 768; ++x) {
            uint8_t* p = &strip[(size_t(y) * 768 + x) * 3];
            // Each pixel records its face and its place within that face, so a wrong offset shows
            // up as a wrong value.
            p[0] = uint8_t(x / 128); // face
            p[1] = uint8_t(x % 128);
            p[2] = uint8_t(y);
        }
    auto image = NewImage();
    ASSERT_TRUE(image->LoadCubemap(WriteTga("strip.tga", 768, 128, 24, strip).c_str()));
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_CUBEMAP));
    EXPECT_EQ(image->GetWidth(), 128u);
    EXPECT_EQ(image->GetHeight(), 128u);
    for (uint32_t f = 0; f < 6; ++f) {
        const uint8_t* face = image->GetCubemapFace(f);
        // Column 5 of the last row is reached with a pitch of 128 pixels, so this fails if a face
        // keeps the strip's pitch of 768.
        const uint8_t* last = face + (127 * 128 + 5) * 3;
        EXPECT_EQ(face[0], f);
        EXPECT_EQ(last[0], f);
        EXPECT_EQ(last[1], 5);
        EXPECT_EQ(last[2], 127);
    }
    MessageLog log;
    EXPECT_EQ(image->GetCubemapFace(6), nullptr);
    // Six faces of height 128 need a width of 768, so 700 is refused.
    EXPECT_FALSE(image->LoadCubemap(WriteTga("strip700.tga", 700, 128, 24, Bytes(700 * 128 * 3, 1)).c_str()));
    EXPECT_TRUE(log.Has("must be 6 times height and height must be power of 2")) << log.All();
}

TEST(ImageLoader, CubemapFromSixFacesResizesAndConverts)
{
    // No Create call is needed: the first face loaded makes the cube and sets its size and format,
    // here 8 x 8 RGB, and later faces are fitted to that.
    auto image = NewImage();
    for (uint32_t f = 0; f < 6; ++f) {
        std::string path;
        if (f == 2) { // smaller: resized by nearest sample
            path = WriteTga("face2.tga", 4, 4, 24, Bytes(4 * 4 * 3, 20));
        } else if (f == 4) { // other format: converted
            // All four channels are 40, so dropping alpha leaves a plain face of 40 to compare.
            Bytes argb(8 * 8 * 4, 40);
            path = WriteTga("face4.tga", 8, 8, 32, argb);
        } else {
            path = WriteTga("face" + std::to_string(f) + ".tga", 8, 8, 24, Bytes(8 * 8 * 3, uint8_t(10 * f)));
        }
        ASSERT_TRUE(image->LoadInCubemapFace(path.c_str(), f)) << f;
    }
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_CUBEMAP));
    EXPECT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_RGB));
    for (uint32_t f = 0; f < 6; ++f) {
        // Each face has one flat value, so the check shows whether a face landed in its own slot
        // without depending on which samples the resize picks.
        const uint8_t expected = f == 2 ? 20 : f == 4 ? 40 : uint8_t(10 * f);
        const Bytes face(image->GetCubemapFace(f), image->GetCubemapFace(f) + 8 * 8 * 3);
        EXPECT_EQ(face, Bytes(8 * 8 * 3, expected)) << f;
    }

    MessageLog log;
    const std::string ok = WriteTga("faceok.tga", 8, 8, 24, Bytes(8 * 8 * 3, 99));
    // The file is a good face, so only the index 6 can be the reason for the refusal.
    EXPECT_FALSE(image->LoadInCubemapFace(ok.c_str(), 6));
    EXPECT_TRUE(log.Has("outside 0-5")) << log.All();
    EXPECT_FALSE(image->LoadInCubemapFace(WriteTga("face-odd.tga", 8, 4, 24, Bytes(8 * 4 * 3, 1)).c_str(), 0));
    EXPECT_TRUE(log.Has("Image width & height must be the same and power of 2"));
}

TEST(ImageLoader, AFaceThatCannotBeConvertedLeavesTheCubeUntouched)
{
    auto image = NewImage();
    ASSERT_TRUE(image->LoadInCubemapFace(WriteTga("grey0.tga", 4, 4, 8, Bytes(16, 7)).c_str(), 0));
    ASSERT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_L8));
    MessageLog log;
    // Colour to grey is no conversion the loader has.
    EXPECT_FALSE(image->LoadInCubemapFace(WriteTga("rgb1.tga", 4, 4, 24, Bytes(48, 9)).c_str(), 0));
    EXPECT_TRUE(log.Has("unsupported outFormat 3")) << log.All();
    // Face 0 was the target of the failed load, so its old bytes show that nothing was written
    // before the conversion failed.
    EXPECT_EQ(Bytes(image->GetCubemapFace(0), image->GetCubemapFace(0) + 16), Bytes(16, 7));
}

TEST(ImageLoader, VolumeFromATiledSheet)
{
    Bytes sheet(256 * 256);
    // A tile holds its number times 16, plus 1 in its rightmost column. Tile 5, in the second
    // column of the second row, holds 80 and 81; the largest value is 15 * 16 + 1 = 241, which
    // still fits a byte.
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            sheet[size_t(y) * 256 + x] = uint8_t((y / 64) * 4 + x / 64) * 16 + uint8_t((x % 64) == 63);
    auto image = NewImage();
    ASSERT_TRUE(image->Load3D(WriteTga("sheet.tga", 256, 256, 8, sheet).c_str(), 4, 4));
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_VOLUME));
    EXPECT_EQ(image->GetWidth(), 64u);
    EXPECT_EQ(image->GetHeight(), 64u);
    EXPECT_EQ(image->GetDepth(), 16u);
    // Slices are numbered along the tile rows. Index 63 is the end of the first row and 63 * 64
    // the start of the last, so both the tile's width and its packing are checked.
    const uint8_t* slice5 = image->GetSlice(5);
    EXPECT_EQ(slice5[0], 5 * 16);
    EXPECT_EQ(slice5[63], 5 * 16 + 1);
    EXPECT_EQ(slice5[63 * 64], 5 * 16);

    MessageLog log;
    // This reuses the sheet written above; 3 * 1 slices is not a power of two.
    EXPECT_FALSE(image->Load3D(TempPath("sheet.tga").c_str(), 3, 1));
    EXPECT_TRUE(log.Has("Image slicesX*slicesY must be power of 2")) << log.All();
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_EMPTY));

    // A slice from a file into a volume made before.
    ASSERT_TRUE(image->Create3D(IMAGEFORMAT_L8, 2, 4, 4));
    // Create3D takes the depth first, so this is 2 slices of 4 x 4, 32 bytes. Zeroing them lets
    // the check of slice 0 show that loading slice 1 stayed inside its slice.
    std::memset(image->GetData(), 0, 32);
    // The 8 x 8 file is shrunk to the 4 x 4 slice; as it is flat, all 16 bytes stay 77.
    ASSERT_TRUE(image->LoadInSlice(WriteTga("slice.tga", 8, 8, 8, Bytes(64, 77)).c_str(), 1));
    EXPECT_EQ(Bytes(image->GetSlice(1), image->GetSlice(1) + 16), Bytes(16, 77));
    EXPECT_EQ(Bytes(image->GetSlice(0), image->GetSlice(0) + 16), Bytes(16, 0));
    // Valid slices end at depth - 1, so 2 is already out of range for a depth of 2.
    EXPECT_FALSE(image->LoadInSlice(TempPath("slice.tga").c_str(), 2));
    EXPECT_TRUE(log.Has("slice is bigger than depth"));
}

TEST(ImageLoader, ResizeCases)
{
    Bytes grey(16);
    for (int i = 0; i < 16; ++i)
        grey[i] = uint8_t(i);
    auto image = Make2D(IMAGEFORMAT_L8, 4, 4, grey);
    // False here means that there was nothing to do; the pixels stay as they were.
    EXPECT_FALSE(image->Resize(4, 4, 1)) << "same size";
    EXPECT_EQ(Pixels(*image), grey);

    // Volume 4 x 4 x 4 to 2 x 2 x 2 takes old slices 0 and 2.
    ASSERT_TRUE(image->Create3D(IMAGEFORMAT_L8, 4, 4, 4));
    for (int i = 0; i < 64; ++i)
        image->GetData()[i] = uint8_t(i);
    ASSERT_TRUE(image->Resize(2, 2, 2));
    EXPECT_EQ(image->GetHeight(), 2u);
    EXPECT_EQ(image->GetDepth(), 2u);
    // Columns 0 and 2 of rows 0 and 2 give 0, 2, 8, 10; old slice 2 starts at 32 and adds that to
    // each. Nothing is averaged.
    EXPECT_EQ(Pixels(*image), (Bytes{0, 2, 8, 10, 32, 34, 40, 42}));

    // Bilinear 4 to 8 wide: x = 1 blends source 0 and 1 half and half, x = 7 takes source 3.
    auto row = Make2D(IMAGEFORMAT_L8, 4, 1, Bytes{10, 20, 30, 40});
    ASSERT_TRUE(row->ResizeFilter(8, 1, 1));
    const Bytes wide = Pixels(*row);
    EXPECT_EQ(wide[1], 15);
    EXPECT_EQ(wide[7], 40);
    // Source positions are x * 4 / 8 with no half-pixel shift, so even columns hit a source pixel
    // exactly and keep its value.
    EXPECT_EQ(wide[0], 10);
    EXPECT_EQ(wide[2], 20);

    // Bilinear in depth: new slice i blends old slices floor(i * ratio) and the one after.
    auto deep = NewImage();
    ASSERT_TRUE(deep->Create3D(IMAGEFORMAT_L8, 2, 1, 1));
    deep->GetData()[0] = 0;
    deep->GetData()[1] = 100;
    ASSERT_TRUE(deep->ResizeFilter(1, 1, 4));
    // The ratio is 2 / 4: slice 1 lies at 0.5 and gives 50, slice 2 lies on old slice 1, and slice
    // 3 at 1.5 has no slice after it, so the last one is repeated.
    EXPECT_EQ(Pixels(*deep), (Bytes{0, 50, 100, 100}));

    MessageLog log;
    auto dxt = NewImage();
    ASSERT_TRUE(dxt->Create2D(IMAGEFORMAT_DXT1, 4, 4));
    EXPECT_FALSE(dxt->Resize(8, 8, 1));
    EXPECT_TRUE(log.Has("IMAGELOADER::Resize> Cannot resize a compressed image")) << log.All();
}

TEST(ImageLoader, ConversionCases)
{
    auto grey = Make2D(IMAGEFORMAT_L8, 2, 1, Bytes{5, 200});
    ASSERT_TRUE(grey->ConvertFormat(IMAGEFORMAT_ARGB));
    // Grey is copied into the three colour bytes, and alpha, which the source lacks, becomes 255.
    EXPECT_EQ(Pixels(*grey), (Bytes{5, 5, 5, 255, 200, 200, 200, 255}));
    EXPECT_EQ(grey->GetBitsPerPixel(), 32u);

    MessageLog log;
    const Bytes rgbPixels = {1, 2, 3, 4, 5, 6};
    auto rgb = Make2D(IMAGEFORMAT_RGB, 2, 1, rgbPixels);
    EXPECT_FALSE(rgb->ConvertFormat(IMAGEFORMAT_L8));
    EXPECT_TRUE(log.Has("unsupported outFormat 3")) << log.All();
    // A refused conversion must leave both the format and the pixels as they were.
    EXPECT_EQ(rgb->GetFormat(), uint32_t(IMAGEFORMAT_RGB));
    EXPECT_EQ(Pixels(*rgb), rgbPixels);
    EXPECT_FALSE(rgb->ConvertFormat(IMAGEFORMAT_PAL8));
    EXPECT_TRUE(log.Has("Cannot convert to a palettized image"));

    // One side that is not a power of two is enough for refusal: 64 is one, 48 is not.
    auto notPow2 = Make2D(IMAGEFORMAT_RGB, 64, 48, Bytes(64 * 48 * 3, 0));
    EXPECT_FALSE(notPow2->ConvertFormat(IMAGEFORMAT_DXT1));
    EXPECT_TRUE(log.Has("Cannot compress non-power-of-two images"));
    EXPECT_EQ(notPow2->GetFormat(), uint32_t(IMAGEFORMAT_RGB));

    // 4-bit palette: high nibble is the left pixel.
    auto pal = NewImage();
    const Bytes png = EncodePng({4, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x01, 0x20}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {}, false});
    ASSERT_TRUE(pal->LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())));
    ASSERT_EQ(pal->GetFormat(), uint32_t(IMAGEFORMAT_PAL4));
    ASSERT_TRUE(pal->ConvertFormat(IMAGEFORMAT_RGB));
    // The indices are 0, 1, 2, 0. PNG stores palette entries red first and the loader's RGB is
    // blue first, so entry 0 (9, 8, 7) comes out as 7, 8, 9.
    EXPECT_EQ(Pixels(*pal), (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3, 7, 8, 9}));
}

TEST(ImageLoader, FourBitGreyPngIsWidenedToEightBits)
{
    const Bytes png = EncodePng({4, 1, PNG_COLOR_TYPE_GRAY, 4, {0x0F, 0x8A}, {}, {}, false});
    auto image = NewImage();
    ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())));
    EXPECT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_L8));
    // Four-bit values are multiplied by 17, which maps 0 to 0 and 15 to 255 and so keeps the full
    // range.
    EXPECT_EQ(Pixels(*image), (Bytes{0, 255, 8 * 17, 10 * 17}));
}

TEST(ImageLoader, HalvingCases)
{
    MessageLog log;
    // A single side of 1 is enough to refuse, although the other could still be halved.
    auto thin = Make2D(IMAGEFORMAT_L8, 1, 8, Bytes(8, 0));
    EXPECT_FALSE(thin->Downsample2X());
    EXPECT_TRUE(log.Has("Src dimensions must be bigger than 1")) << log.All();

    auto quad = Make2D(IMAGEFORMAT_ARGB, 2, 2, Bytes{0, 10, 255, 1, 1, 11, 255, 2, 2, 12, 254, 3, 3, 13, 254, 3});
    ASSERT_TRUE(quad->Downsample2X());
    EXPECT_EQ(quad->GetWidth(), 1u);
    // Each channel is averaged on its own and rounded down: (0 + 1 + 2 + 3) / 4 = 1.5 becomes 1,
    // and 1018 / 4 = 254.5 becomes 254.
    EXPECT_EQ(Pixels(*quad), (Bytes{1, 11, 254, 2}));

    auto volume = NewImage();
    ASSERT_TRUE(volume->Create3D(IMAGEFORMAT_L8, 2, 2, 2));
    std::memcpy(volume->GetData(), Bytes{0, 0, 0, 4, 10, 10, 10, 10}.data(), 8);
    ASSERT_TRUE(volume->Downsample2X());
    EXPECT_EQ(volume->GetDepth(), 1u);
    EXPECT_EQ(Pixels(*volume), Bytes{5}); // (1 + 10) / 2
}

TEST(ImageLoader, DxtReferenceBlocks)
{
    // One colour: color0 == color1, every index 0.
    Bytes flat(16 * 4);
    for (int k = 0; k < 16; ++k) {
        flat[k * 4 + 0] = 0x40;
        flat[k * 4 + 1] = 0x80;
        flat[k * 4 + 2] = 0xC0;
        flat[k * 4 + 3] = 255;
    }
    uint8_t block[16];
    IMAGELOADER::CompressDxtBlocks8(4, 4, flat.data(), block);
    // The input is blue first, so 0xC0 is red and goes to the top bits: 24 << 11 | 32 << 5 | 8 =
    // 0xC408.
    const uint16_t c = uint16_t((0xC0 >> 3) << 11 | (0x80 >> 2) << 5 | (0x40 >> 3));
    EXPECT_EQ(LoadLE16(block), c);
    EXPECT_EQ(LoadLE16(block + 2), c);
    EXPECT_EQ(LoadLE32(block + 4), 0u);

    // Black and white: white is color0 with index 0, black color1 with index 1.
    Bytes bw(16 * 4, 0);
    uint32_t expected = 0;
    for (int k = 0; k < 16; ++k) {
        // This is true when k is a multiple of 3, so the first row reads white, black, black,
        // white and its index byte is 0x14.
        const bool white = (k * 7) % 3 == 0;
        std::memset(&bw[k * 4], white ? 255 : 0, 3);
        bw[k * 4 + 3] = 255;
        expected |= uint32_t(white ? 0 : 1) << (2 * k);
    }
    IMAGELOADER::CompressDxtBlocks8(4, 4, bw.data(), block);
    EXPECT_EQ(LoadLE16(block), 0xFFFF);
    EXPECT_EQ(LoadLE16(block + 2), 0x0000);
    EXPECT_EQ(LoadLE32(block + 4), expected);

    // Opaque everywhere: alpha0 == alpha1 == 255, every alpha index 1.
    IMAGELOADER::CompressDxtBlocks16(4, 4, bw.data(), block);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 255);
    uint64_t alphaBits = 0;
    for (int i = 0; i < 6; ++i)
        alphaBits |= uint64_t(block[2 + i]) << (8 * i);
    // Index 1 in each of 16 three-bit fields sets every third bit: 0x249 covers four texels and
    // occurs four times in the 48 bits.
    EXPECT_EQ(alphaBits, 0x249249249249ull);
    // The colour block follows the 8 alpha bytes, and its first end point is white again.
    EXPECT_EQ(LoadLE16(block + 8), 0xFFFF);
}

TEST(ImageLoader, DxtOfSidesUnderFourRepeatsEdgePixels)
{
    auto tiny = Make2D(IMAGEFORMAT_ARGB, 2, 1, Bytes{0, 0, 0, 255, 255, 255, 255, 255});
    ASSERT_TRUE(tiny->ConvertFormat(IMAGEFORMAT_DXT1));
    const Bytes block = Pixels(*tiny);
    // Even a 2 x 1 picture takes one whole block.
    ASSERT_EQ(block.size(), 8u);
    // Columns 0 black, 1-3 white in every row.
    uint32_t expected = 0;
    // Columns 2 and 3 repeat column 1, and the lower rows repeat row 0. Black is color1, index 1,
    // so each index byte is 0x01.
    for (int k = 0; k < 16; ++k)
        expected |= uint32_t(k % 4 == 0 ? 1 : 0) << (2 * k);
    EXPECT_EQ(LoadLE32(&block[4]), expected);
    EXPECT_TRUE(tiny->GetFormat() == IMAGEFORMAT_DXT1 && !tiny->HasAlpha());
}

TEST(ImageLoader, PixelAccessGuards)
{
    MessageLog log;
    auto image = Make2D(IMAGEFORMAT_RGB, 2, 2, Bytes(12, 3));
    // Rows run from 0 to 1, so 2 is the first one out of range; row 1 starts after 2 pixels of 3
    // bytes.
    EXPECT_EQ(image->GetScanline(2), nullptr);
    EXPECT_TRUE(log.Has("IMAGELOADER::GetScanline> y is bigger than height")) << log.All();
    EXPECT_EQ(image->GetScanline(1), image->GetData() + 6);
    // A flat picture has no slices, not even slice 0.
    EXPECT_EQ(image->GetSlice(0), nullptr);
    EXPECT_FALSE(image->SaveJPG("x.jpg"));
    EXPECT_TRUE(log.Has("IMAGELOADER::SaveJPG> Cannot save x.jpg, unsupported format"));
    EXPECT_FALSE(image->Save(2, "x.png"));
    image->Clear();
    // The new name keeps the earlier x.jpg message from satisfying the next check.
    EXPECT_FALSE(image->SaveJPG("y.jpg"));
    EXPECT_TRUE(log.Has("IMAGELOADER::SaveJPG> Cannot save y.jpg"));
}

// ---- corrupt input ----

TEST(ImageLoaderCorrupt, PngCutAtEveryChunkBoundaryOrWithABadCrc)
{
    const Bytes png = EncodePng({6, 5, PNG_COLOR_TYPE_RGB, 8, Pattern(6, 5, 3, 1), {}, {}, false});
    const std::vector<size_t> ends = PngChunkEnds(png);
    // Without this minimum the loop below could pass having tried hardly any cuts.
    ASSERT_GE(ends.size(), 4u);
    auto image = NewImage();
    for (size_t cut : ends) {
        // The last boundary is the end of the file, where nothing would be missing.
        if (cut >= png.size())
            continue;
        SCOPED_TRACE(cut);
        // Exactly sized copies, so that AddressSanitizer sees any read past the end.
        const Bytes part(png.begin(), png.begin() + cut);
        // A fresh log for each cut, so that a message from an earlier one cannot count.
        MessageLog log;
        EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_PNG, part.data(), uint32_t(part.size())));
        EXPECT_TRUE(log.Has("IMAGELOADER::LoadFromMemory> Cannot load: (from memory)"));
    }
    // These lengths are all shorter than the 8-byte PNG signature.
    for (size_t n : {0u, 3u, 7u}) {
        const Bytes part(png.begin(), png.begin() + n);
        EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_PNG, part.data(), uint32_t(part.size())));
    }
    Bytes badCrc = png;
    // The offset is the 8-byte signature, 8 bytes of chunk length and type, and 13 bytes of IHDR
    // data, which leads to byte 29, the first of the CRC.
    badCrc[8 + 8 + 13] ^= 0x55; // IHDR's CRC
    MessageLog log;
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_PNG, badCrc.data(), uint32_t(badCrc.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadPNG> IHDR: CRC error")) << log.All();
    EXPECT_EQ(image->GetData(), nullptr);
}

TEST(ImageLoaderCorrupt, JpegGarbageAfterTheStartMarker)
{
    // These two bytes are the JPEG start marker, so the decoder gets past its first check; the
    // fixed seed is meant to give the same garbage on each run.
    Bytes garbage = {0xFF, 0xD8};
    SeedRandom(5);
    for (int i = 0; i < 300; ++i)
        garbage.push_back(uint8_t(Random15()));
    MessageLog log;
    auto image = NewImage();
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_JPEG, garbage.data(), uint32_t(garbage.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadJPG> ")) << log.All();
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadFromMemory> Cannot load: (from memory)"));
    EXPECT_EQ(image->GetData(), nullptr);

    // Without the start marker the failure must come earlier, with its own message.
    const Bytes notJpeg = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_JPEG, notJpeg.data(), uint32_t(notJpeg.size())));
    EXPECT_TRUE(log.Has("Not a JPEG file")) << log.All();
}

TEST(ImageLoaderCorrupt, JpegSkipsAcrossInputWindowsButNeverPastTheEnd)
{
    const Bytes rgb = Pattern(16, 8, 3, 9);
    const Bytes plain = EncodeJpeg(16, 8, 3, rgb);
    auto reference = NewImage();
    ASSERT_TRUE(reference->LoadFromMemory(IMAGEFILE_JPEG, plain.data(), uint32_t(plain.size())));

    // A marker segment the decoder skips, longer than one 4 KiB input window.
    auto withSegment = [&](uint16_t length, size_t filler) {
        Bytes j(plain.begin(), plain.begin() + 2);
        // The length is stored high byte first and counts its own two bytes, so 9002 goes with
        // 9000 bytes of filler. The segment sits right after the start marker.
        j.insert(j.end(), {0xFF, 0xDC, uint8_t(length >> 8), uint8_t(length)});
        j.insert(j.end(), filler, 0x5A);
        j.insert(j.end(), plain.begin() + 2, plain.end());
        return j;
    };
    const Bytes skipped = withSegment(9002, 9000);
    auto image = NewImage();
    ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_JPEG, skipped.data(), uint32_t(skipped.size())));
    // Equal pixels show that the skip ended exactly at the next marker.
    EXPECT_EQ(Pixels(*image), Pixels(*reference));

    // A segment claiming more bytes than the block holds.
    const Bytes cut = withSegment(60000, 5000);
    MessageLog log;
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_JPEG, cut.data(), uint32_t(cut.size())));
    EXPECT_TRUE(log.Has("Premature end of JPEG file")) << log.All();
}

TEST(ImageLoaderCorrupt, SidesOverTheLimitAreRefusedBeforeDecoding)
{
    // The file is otherwise valid and the other side is 1, so the refusal must come from the limit
    // on a single side and not from the area. The JPEG below does the same for the height.
    PngSpec s{16385, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(16385, 0), {}, {}, false};
    const Bytes png = EncodePng(s);
    MessageLog log;
    auto image = NewImage();
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadPNG> Image too large: 16385 x 1")) << log.All();
    const Bytes jpeg = EncodeJpeg(1, 16385, 1, Bytes(16385, 0));
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_JPEG, jpeg.data(), uint32_t(jpeg.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadJPG> Image too large: 1 x 16385")) << log.All();
}
