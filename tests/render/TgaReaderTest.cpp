/*
 * Feeds hand-built TGA blocks from memory to TGAREADER and to the image loader above it, and
 * checks what they decode and what they refuse. The reader tests mostly go through ReadBlock,
 * which opens a block, reads it, copies the outcome and closes the reader, so a case is just bytes
 * in and a result to compare. The loader tests call LoadFromMemory instead and look at the logged
 * messages, the image layout and the palette colours. Specs are often copied from one another with
 * a field or two changed, so that each refusal has one cause.
 */
#include "ImageTestUtil.h"
#include "render/formats/TgaReader.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace imgtest;

namespace {

// A copy of what one read left behind, usable after the request's buffers are freed and the reader
// is closed. The numbers start at -1 because 0 is the success code.
struct ReadResult {
    int error = -1;
    int imageType = -1;
    bool pixels = false;
    Bytes data;
};

ReadResult ReadBlock(const Bytes& block, int flags = TGAREADER::kReadImageData)
{
    ReadResult r;
    TGAREADER* reader = TGAREADER::OpenMemory(block.data(), uint32_t(block.size()));
    TGAIMAGEREQUEST request;
    request.flags = flags;
    reader->ReadImage(request);
    r.error = reader->lastError;
    r.imageType = reader->imageType;
    r.pixels = request.pixels != nullptr;
    // The copy has to come before FreeBuffers. Its length uses the reader's own size and depth
    // after the read: a 3 x 1 image with three bytes per pixel gives 9 bytes.
    if (request.pixels)
        r.data.assign(request.pixels, request.pixels + size_t(reader->width) * reader->height * TGAREADER::BytesOf(reader->pixelDepth));
    request.FreeBuffers();
    TGAREADER::Close(reader);
    return r;
}

Bytes Grey(std::initializer_list<uint8_t> v) { return Bytes(v); }

// Counts upwards from first, wrapping after 255, rather than repeating one value: Repeat(0, 128)
// is 0 to 127, and Repeat(7, 1) is the single byte 7.
Bytes Repeat(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// Type 11 is run-length coded greyscale, one byte per pixel at depth 8, so packet bytes in the
// cases can be read directly as pixels.
TgaSpec GreyRle(uint16_t width, uint16_t height)
{
    TgaSpec s;
    s.imageType = 11;
    s.depth = 8;
    s.width = width;
    s.height = height;
    return s;
}

} // namespace

TEST(TgaReader, CasesTable)
{
    // The index depth of 16 is the fault under test. Its block holds the header alone, so
    // kUnknownFormat instead of kReadFailed shows that the format is judged before the absent map
    // is missed.
    TgaSpec mapped16;
    mapped16.colorMapType = 1;
    mapped16.imageType = 1;
    mapped16.mapLength = 2;
    mapped16.mapEntrySize = 24;
    mapped16.depth = 16;
    mapped16.width = mapped16.height = 1;

    TgaSpec mappedEmpty = mapped16;
    mappedEmpty.depth = 8;
    mappedEmpty.mapLength = 0;

    TgaSpec mappedNoMap = mappedEmpty;
    mappedNoMap.colorMapType = 0;

    TgaSpec raw3x2;
    raw3x2.imageType = 3;
    raw3x2.depth = 8;
    raw3x2.width = 3;
    raw3x2.height = 2;

    // 65535 x 65535 one-byte pixels come to 4,294,836,225 bytes, just inside 32 bits, while the
    // block ends after its header.
    TgaSpec hugeRaw = raw3x2;
    hugeRaw.width = hugeRaw.height = 65535;
    // The two data bytes of this case describe one run of 128 pixels, far short of the first row
    // of 65535.
    TgaSpec hugeRle = GreyRle(65535, 65535);

    const Bytes run128 = Repeat(7, 1);
    Bytes run128Expected(128, 7);
    Bytes raw128Expected = Repeat(0, 128);

    struct Case {
        const char* name;
        Bytes block;
        int error;
        Bytes pixels; // expected when error is 0
    };
    // A packet byte with its top bit set is a run, otherwise raw pixels follow; the low seven bits
    // hold the count less one. 0x84 asks for five 9s, but a row of three takes three and the other
    // two are dropped, so 0x02 starts the second row with 1, 2, 3. In the mid-row case 0x82 fills
    // the first row and 0x00 then promises a pixel that the block lacks.
    const Case cases[] = {
        {"under 18 bytes", Bytes(17, 0), TGAREADER::kReadFailed, {}},
        {"colour-mapped depth 16", TgaHeader(mapped16), TGAREADER::kUnknownFormat, {}},
        {"colour-mapped with an empty map", Concat({TgaHeader(mappedEmpty), Grey({0})}), TGAREADER::kUnknownFormat, {}},
        {"colour-mapped without a map", Concat({TgaHeader(mappedNoMap), Grey({0})}), TGAREADER::kUnknownFormat, {}},
        {"raw packet of 128", Concat({TgaHeader(GreyRle(128, 1)), Grey({0x7F}), Repeat(0, 128)}), 0, raw128Expected},
        {"run packet of 128", Concat({TgaHeader(GreyRle(128, 1)), Grey({0xFF}), run128}), 0, run128Expected},
        {"run crossing the row end is cut",
         Concat({TgaHeader(GreyRle(3, 2)), Grey({0x84, 9}), Grey({0x02, 1, 2, 3})}), 0, Grey({9, 9, 9, 1, 2, 3})},
        {"run-length block ending mid-row", Concat({TgaHeader(GreyRle(3, 2)), Grey({0x82, 9, 0x00})}),
         TGAREADER::kReadFailed, {}},
        {"raw block ending mid-row", Concat({TgaHeader(raw3x2), Grey({1, 2, 3, 4})}), TGAREADER::kReadFailed, {}},
        {"raw rows longer than the block", TgaHeader(hugeRaw), TGAREADER::kReadFailed, {}},
        {"run-length rows beyond what the block can give", Concat({TgaHeader(hugeRle), Grey({0xFF, 1})}),
         TGAREADER::kReadFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadBlock(c.block);
        EXPECT_EQ(r.error, c.error);
        if (c.error == 0)
            EXPECT_EQ(r.data, c.pixels);
        else
            EXPECT_FALSE(r.pixels) << "a failed read hands back no pixel buffer";
    }
}

// After decoding, imageType names the plain equivalent, 11 becoming 3 and 10 becoming 2, so code
// that follows the read need not know the packing.
TEST(TgaReader, RunLengthTypesReadAsTheirPlainTypesAfterwards)
{
    const ReadResult grey = ReadBlock(Concat({TgaHeader(GreyRle(2, 1)), Grey({0x81, 5})}));
    EXPECT_EQ(grey.error, 0);
    EXPECT_EQ(grey.imageType, 3);

    TgaSpec colour;
    colour.imageType = 10;
    colour.width = 3;
    colour.height = 1;
    // 0x81 repeats the pixel 1, 2, 3 twice and 0x00 brings 4, 5, 6 once: the same nine bytes as
    // the raw block below.
    const ReadResult rle = ReadBlock(Concat({TgaHeader(colour), Grey({0x81, 1, 2, 3, 0x00, 4, 5, 6})}));
    colour.imageType = 2;
    const ReadResult raw = ReadBlock(Concat({TgaHeader(colour), Grey({1, 2, 3, 1, 2, 3, 4, 5, 6})}));
    EXPECT_EQ(rle.error, 0);
    EXPECT_EQ(rle.imageType, 2);
    EXPECT_EQ(rle.data, raw.data);
}

TEST(TgaReader, RedBlueOrderOnRequestAndIdentificationField)
{
    TgaSpec s;
    s.width = 2;
    s.height = 1;
    s.idLength = 3;
    // The identification text lies between header and pixels. If it were not stepped over, 'a',
    // 'b', 'c' would come out as the first pixel.
    const Bytes block = Concat({TgaHeader(s), Grey({'a', 'b', 'c'}), Grey({1, 2, 3, 4, 5, 6})});
    TGAREADER* reader = TGAREADER::OpenMemory(block.data(), uint32_t(block.size()));
    TGAIMAGEREQUEST request;
    request.flags = TGAREADER::kReadImageId | TGAREADER::kReadImageData | TGAREADER::kRgbOrder;
    reader->ReadImage(request);
    ASSERT_EQ(reader->lastError, 0);
    ASSERT_NE(request.imageId, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(request.imageId), 3), "abc");
    EXPECT_EQ(Bytes(request.pixels, request.pixels + 6), Grey({3, 2, 1, 6, 5, 4}));
    request.FreeBuffers();
    TGAREADER::Close(reader);
}

TEST(TgaReader, ErrorTexts)
{
    EXPECT_STREQ(TGAREADER::ErrorText(0), "Success");
    EXPECT_STREQ(TGAREADER::ErrorText(5), "Read failed");
    EXPECT_STREQ(TGAREADER::ErrorText(7), "Unknown sub-format");
    EXPECT_STREQ(TGAREADER::ErrorText(9), "Error");
    EXPECT_STREQ(TGAREADER::ErrorText(-3), "Error");
}

// The refusal is logged twice, by LoadTGA with the reason and by LoadFromMemory with the source,
// and the image stays empty.
TEST(TgaReader, LoaderRefusesSixteenBitTrueColour)
{
    TgaSpec s;
    s.depth = 16;
    s.width = s.height = 1;
    const Bytes block = Concat({TgaHeader(s), Grey({0, 0})});
    MessageLog log;
    auto image = NewImage();
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_TGA, block.data(), uint32_t(block.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadTGA> unsupported TGA bit format: 16 2 0")) << log.All();
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadFromMemory> Cannot load: (from memory)"));
    EXPECT_EQ(image->GetLayout(), uint32_t(IMAGELAYOUT_EMPTY));
}

TEST(TgaReader, LoaderTakesTheColourMapAsPalette)
{
    TgaSpec s;
    s.colorMapType = 1;
    s.imageType = 1;
    s.mapLength = 2;
    s.mapEntrySize = 32;
    s.depth = 8;
    s.width = 2;
    s.height = 1;
    // The map's entries are 10, 20, 30, 40 and 50, 60, 70, 80; the indices 1, 0 use them in
    // reverse, so pixel 0 must show the second entry. Equal indices and positions would hide a
    // lookup that ignored the map.
    const Bytes block = Concat({TgaHeader(s), Grey({10, 20, 30, 40, 50, 60, 70, 80}), Grey({1, 0})});
    auto image = NewImage();
    ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_TGA, block.data(), uint32_t(block.size())));
    EXPECT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_PAL8));
    EXPECT_TRUE(image->HasAlpha());
    uint8_t px[4];
    image->GetPixelColor(px, 0, 0);
    EXPECT_EQ(Bytes(px, px + 4), Grey({50, 60, 70, 80}));
    image->GetPixelColor(px, 0, 5); // outside: reported, untouched
    EXPECT_EQ(Bytes(px, px + 4), Grey({50, 60, 70, 80}));
    image->GetPixelColor(px, 1, 0);
    EXPECT_EQ(Bytes(px, px + 4), Grey({10, 20, 30, 40}));
}

TEST(TgaReader, LoaderRefusesSidesOverTheLimitBeforeReading)
{
    TgaSpec s;
    s.imageType = 3;
    s.depth = 8;
    s.width = 16385;
    s.height = 1;
    // All 16385 pixel bytes are present, so the refusal can come from the size alone and not from
    // a short block.
    const Bytes block = Concat({TgaHeader(s), Bytes(16385, 1)});
    MessageLog log;
    auto image = NewImage();
    EXPECT_FALSE(image->LoadFromMemory(IMAGEFILE_TGA, block.data(), uint32_t(block.size())));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadTGA> Image too large: 16385 x 1")) << log.All();
}
