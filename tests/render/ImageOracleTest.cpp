// The loader against ImageMagick and djpeg on files those tools make.
#include "ImageWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vossik;
using namespace imgtest;

namespace {

// Writes raw pixels and lets ImageMagick turn them into a file.
std::string MakeWithConvert(const std::string& name, uint32_t width, uint32_t height, const char* rawKind,
                            const Bytes& pixels, const std::string& options, const std::string& outPrefix = "")
{
    // The raw file carries no header, so ImageMagick learns its size, depth and channel layout
    // from the command line alone. The pixel count has to agree with width, height and rawKind.
    const std::string raw = TempPath(name + ".src.raw");
    WriteFile(raw, pixels);
    // With "null:" nothing is written under the given name. The real files then come from -write
    // steps inside the options, and the returned path is empty. Another prefix, such as "PNG8:",
    // is glued to the path and forces that file format.
    const std::string out = outPrefix == "null:" ? "" : TempPath(name);
    const std::string cmd = std::string(kConvert) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
                            " -depth 8 " + rawKind + ":" + raw + " " + options + " " + outPrefix + out;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. On
    // failure the path is still returned and the caller runs on.
    EXPECT_TRUE(RunShell(cmd)) << cmd;
    return out;
}

// Decodes with ImageMagick and returns headerless pixels in the byte order named by kind. The file
// argument goes into the command unquoted, so it may hold several paths separated by spaces; their
// frames then arrive one after another in that order.
Bytes ConvertTo(const std::string& file, const std::string& options, const char* kind)
{
    Bytes out;
    const std::string cmd = std::string(kConvert) + " " + file + " " + options + " -depth 8 " + kind + ":-";
    EXPECT_TRUE(RunShell(cmd, &out)) << cmd;
    return out;
}

// The loader's rule for fully transparent pixels.
Bytes ZeroTransparent(Bytes bgra)
{
    // Pixel (10, 20, 30, 0) becomes (0, 0, 0, 0), while (10, 20, 30, 1) stays as it is. The i + 3
    // bound keeps an empty buffer or an incomplete last pixel from being read past its end.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        if (bgra[i + 3] == 0)
            bgra[i] = bgra[i + 1] = bgra[i + 2] = 0;
    return bgra;
}

// Returns the image even when loading failed, with the loader's messages attached to the failure.
// Callers therefore check the format with ASSERT before they compare pixels.
std::unique_ptr<IMAGELOADER> LoadFile(const std::string& path)
{
    auto image = NewImage();
    MessageLog log;
    EXPECT_TRUE(image->Load(path.c_str())) << path << "\n" << log.All();
    return image;
}

// An RGBA pattern with some fully transparent pixels.
Bytes RgbaPattern(uint32_t width, uint32_t height, int seed)
{
    Bytes p = Pattern(width, height, 4, seed);
    // Pixels 3, 10, 17 and so on get alpha 0 but keep their pattern colours, so the source still
    // holds colour that ZeroTransparent would clear.
    for (size_t i = 0; i < p.size(); i += 4)
        if ((i / 4) % 7 == 3)
            p[i + 3] = 0;
    return p;
}

// Leaves out ImageMagick's own gamma and colour chunks, so that no gamma correction enters the
// byte comparison; WithGamma adds one where a test wants it. The bit-depth option must stay last,
// since the palette test cuts the string at that point.
const std::string kPngPlain = "-define png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,tIME,date,tEXt -define png:bit-depth=8";

// The number is the PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
std::string PngOptions(int colorType) { return kPngPlain + " -define png:color-type=" + std::to_string(colorType); }

// Inserts a gAMA chunk (gamma times 100000) right after IHDR.
Bytes WithGamma(const Bytes& png, uint32_t gamma)
{
    Bytes body(4);
    StoreBE32(body.data(), gamma);
    // The signature takes 8 bytes, the IHDR length, type and CRC take 12, and its body 13, so the
    // new chunk goes in at offset 33. PNG wants gAMA ahead of both the palette and the image data,
    // and this place satisfies both.
    const size_t afterIhdr = 8 + 12 + 13;
    Bytes out(png.begin(), png.begin() + afterIhdr);
    const Bytes chunk = PngChunk("gAMA", body);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + afterIhdr, png.end());
    return out;
}

// The decoded djpeg output. Three-channel pixels are held blue first, as the loader holds them, so
// the two buffers compare directly.
struct PpmImage {
    uint32_t width = 0, height = 0, channels = 0;
    Bytes pixels;
};

// djpeg writes P5 or P6 with maxval 255.
PpmImage ParsePnm(const Bytes& pnm)
{
    PpmImage img;
    std::string header;
    size_t pos = 0;
    int fields = 0;
    uint32_t values[4] = {};
    std::string token;
    // A header such as "P6 45 29 255" has four fields, each ended by whitespace. The loop stops
    // right after the one whitespace byte that ends the fourth field, so pos is at the first pixel
    // byte. A pixel byte that happens to equal a space is therefore not skipped. Empty input
    // leaves the values at 0 and the pixels empty.
    while (pos < pnm.size() && fields < 4) {
        const char c = char(pnm[pos++]);
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!token.empty()) {
                // The first field is the magic, where "P6" gives 6; the others are plain decimal
                // numbers.
                values[fields] = fields == 0 ? uint32_t(token[1] - '0') : uint32_t(std::stoul(token));
                ++fields;
                token.clear();
            }
        } else {
            token += c;
        }
    }
    img.channels = values[0] == 6 ? 3 : 1;
    img.width = values[1];
    img.height = values[2];
    img.pixels.assign(pnm.begin() + pos, pnm.end());
    // PPM stores red first, so the outer two bytes of each pixel are swapped. Grey data needs no
    // change.
    if (img.channels == 3)
        for (size_t i = 0; i + 2 < img.pixels.size(); i += 3)
            std::swap(img.pixels[i], img.pixels[i + 2]);
    return img;
}

} // namespace

TEST(PngOracle, ColourTypesByteExact)
{
    IMGTEST_NEED(kConvert);
    // A width of 37 gives RGB rows of 111 bytes, which is not a multiple of four, so padding or a
    // wrong row length would show up as shifted pixels.
    const uint32_t w = 37, h = 23;
    const Bytes rgb = Pattern(w, h, 3, 11), rgba = RgbaPattern(w, h, 12), grey = Pattern(w, h, 1, 13);
    const Bytes greyAlpha = Pattern(w, h, 2, 14);
    // The format is what the loader should choose for the file, and oracleKind is the ImageMagick
    // layout with the same byte order. The last field says whether the oracle needs the loader's
    // clearing of transparent pixels before the comparison; the grey-alpha case is compared as it
    // comes.
    struct Case {
        const char* name;
        const char* rawKind;
        Bytes source;
        std::string options;
        uint32_t format;
        const char* oracleKind;
        bool zeroTransparent;
    } const cases[] = {
        {"rgb.png", "rgb", rgb, PngOptions(2), IMAGEFORMAT_RGB, "bgr", false},
        {"rgba.png", "rgba", rgba, PngOptions(6), IMAGEFORMAT_ARGB, "bgra", true},
        {"rgba-interlaced.png", "rgba", rgba, PngOptions(6) + " -interlace PNG", IMAGEFORMAT_ARGB, "bgra", true},
        {"grey.png", "gray", grey, PngOptions(0), IMAGEFORMAT_L8, "gray", false},
        {"greyalpha.png", "graya", greyAlpha, PngOptions(4), IMAGEFORMAT_A8L8, "graya", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeWithConvert(c.name, w, h, c.rawKind, c.source, c.options);
        auto image = LoadFile(file);
        ASSERT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(image->GetWidth(), w);
        // The oracle decodes the written file instead of reusing the source pixels, so a change
        // made while encoding affects both sides alike.
        const Bytes oracle = ConvertTo(file, "", c.oracleKind);
        EXPECT_EQ(Pixels(*image), c.zeroTransparent ? ZeroTransparent(oracle) : oracle);
    }
}

TEST(PngOracle, PalettesThroughArgbByteExact)
{
    IMGTEST_NEED(kConvert);
    // Six colours; four carry transparency (0, 128, 64, 200).
    const Bytes six = {255, 0,   0,   0,   0, 255, 0,   128, 0,   0, 255, 64,
                       255, 255, 0,   200, 0, 255, 255, 255, 255, 0, 255, 255};
    // Three distinct colours result: (0, 0, 40, 0) for each fifth pixel, and otherwise (200, 90,
    // 40, 255) or (200, 30, 40, 255) for even and odd pixels. One transparent palette entry is
    // enough for them.
    Bytes twoTone(16 * 8 * 4);
    for (size_t i = 0; i < twoTone.size(); i += 4) {
        const bool clear = (i / 4) % 5 == 0;
        twoTone[i] = clear ? 0 : 200;
        twoTone[i + 1] = clear ? 0 : uint8_t((i / 4) % 2 ? 30 : 90);
        twoTone[i + 2] = 40;
        twoTone[i + 3] = clear ? 0 : 255;
    }
    // The colour depends on the column alone: column 1 is (16, 21, 26) and column 15 is (240, 245,
    // 250). That makes exactly sixteen colours, as many as a 4-bit palette can hold.
    Bytes sixteen(16 * 4 * 3);
    for (size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = uint8_t((i / 3 % 16) * 16 + (i % 3) * 5);
    // Drops the trailing bit-depth option, so that the PNG8 prefix and the 4-bit case can settle
    // the depth themselves.
    const std::string noChunks = kPngPlain.substr(0, kPngPlain.find(" -define png:bit"));
    struct Case {
        const char* name;
        std::string file;
        uint32_t format;
        uint32_t paletteAlphas; // entries below 255 expected
    } const cases[] = {
        {"8-bit palette, four-entry tRNS", MakeWithConvert("six.png", 6, 1, "rgba", six, "-scale 800% " + kPngPlain),
         IMAGEFORMAT_PAL8, 4},
        {"PNG8 with one transparent entry", MakeWithConvert("png8.png", 16, 8, "rgba", twoTone, noChunks, "PNG8:"),
         IMAGEFORMAT_PAL8, 1},
        {"4-bit palette",
         MakeWithConvert("pal4.png", 16, 4, "rgb", sixteen,
                         noChunks + " -define png:bit-depth=4 -define png:color-type=3"),
         IMAGEFORMAT_PAL4, 0},
    };
    // The files were made while the case table was being initialised, so this loop just loads and
    // checks them. The six-colour row was scaled by 800 percent and reaches the loader as 48 by 8
    // pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& file = c.file;
        auto image = LoadFile(file);
        ASSERT_EQ(image->GetFormat(), c.format);
        // Counts over the whole palette, not just the entries the file defines. Entries the file
        // leaves out must therefore hold alpha 255 too, or the count comes out too high.
        uint32_t alphas = 0;
        for (uint32_t i = 0; i < IMAGELOADER::kPaletteEntries; ++i)
            alphas += image->GetPalette()[i * 4 + 3] != 255;
        EXPECT_EQ(alphas, c.paletteAlphas);
        EXPECT_EQ(image->HasAlpha(), c.paletteAlphas != 0);
        // ImageMagick is free to order the palette as it likes, so indexes are not compared.
        // Converting to ARGB resolves them to colours, which must match whatever the order.
        ASSERT_TRUE(image->ConvertFormat(IMAGEFORMAT_ARGB));
        EXPECT_EQ(Pixels(*image), ZeroTransparent(ConvertTo(file, "", "bgra")));
    }
}

TEST(PngOracle, RefusedAndAcceptedShapes)
{
    IMGTEST_NEED(kConvert);
    // The log and the image are shared by the steps below. Messages pile up in the log, and the
    // same image object must still load good files after two refusals.
    MessageLog log;
    auto image = NewImage();
    const std::string deep = TempPath("deep48.png");
    ASSERT_TRUE(RunShell(std::string(kConvert) + " -size 4x4 gradient:red-blue PNG48:" + deep));
    EXPECT_FALSE(image->Load(deep.c_str()));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadPNG> Unsupported PNG Type: 16 bit depth")) << log.All();

    // Three pixels at 4 bits each fill one and a half bytes, so a row does not end on a whole
    // byte. This is the shape the loader is expected to refuse.
    const std::string narrow = TempPath("narrow.png");
    ASSERT_TRUE(RunShell(std::string(kConvert) + " -size 3x4 xc:red xc:blue +append -define png:bit-depth=4 " +
                    "-define png:color-type=3 -crop 3x4+0+0 +repage " + narrow));
    // Makes sure ImageMagick really wrote a 4-bit palette file, since otherwise the refusal would
    // prove nothing. The depth is at offset 24: 8 bytes of signature, 8 of chunk length and type,
    // then 4 each for width and height. The colour type follows it.
    const Bytes narrowFile = ReadFile(narrow);
    ASSERT_GE(narrowFile.size(), 26u);
    ASSERT_EQ(narrowFile[24], 4) << "bit depth";
    ASSERT_EQ(narrowFile[25], 3) << "colour type";
    EXPECT_FALSE(image->Load(narrow.c_str()));
    EXPECT_TRUE(log.Has("IMAGELOADER::LoadPNG> PNG dimensions not supported; try making its size a power of 2?"))
        << log.All();

    // 100 is not a power of two, yet an RGB file of that size has to load, whatever the refusal
    // message above suggests.
    const std::string hundred = MakeWithConvert("hundred.png", 100, 100, "rgb", Pattern(100, 100, 3, 2), PngOptions(2));
    EXPECT_TRUE(image->Load(hundred.c_str())) << log.All();
    EXPECT_EQ(image->GetWidth(), 100u);

    // One transparent palette entry: entry 0 becomes (0, 0, 0, 0).
    const Bytes one = EncodePng({2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {9, 9, 9, 1, 2, 3}, {0}, false});
    ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_PNG, one.data(), uint32_t(one.size())));
    // Palette entries are held as blue, green, red, alpha. Entry 0 has alpha 0 and loses its
    // colour (9, 9, 9). Entry 1, given as (1, 2, 3), has no tRNS value, so it is opaque and reads
    // 3, 2, 1, 255.
    EXPECT_EQ(Bytes(image->GetPalette(), image->GetPalette() + 8), (Bytes{0, 0, 0, 0, 3, 2, 1, 255}));
    EXPECT_TRUE(image->HasAlpha());
}

TEST(PngOracle, GammaChunk)
{
    IMGTEST_NEED(kConvert);
    const std::string file = MakeWithConvert("gamma-src.png", 32, 16, "rgb", Pattern(32, 16, 3, 31), PngOptions(2));
    const Bytes png = ReadFile(file);
    auto plain = NewImage();
    ASSERT_TRUE(plain->LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())));
    // The base comes from the loader itself, without a gamma chunk, so the comparisons below
    // measure the gamma step alone.
    const Bytes base = Pixels(*plain);
    for (uint32_t g : {100000u, 50000u, 45455u}) {
        SCOPED_TRACE(g);
        const Bytes withGamma = WithGamma(png, g);
        auto image = NewImage();
        ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_PNG, withGamma.data(), uint32_t(withGamma.size())));
        Bytes expected = base;
        // For 45455 the product 2.2 * 0.45455 is about 1, so the pixels must come out unchanged.
        // For 100000 the exponent is 1 / 2.2, and a byte of 128 becomes 255 * (128 / 255)^0.4545 =
        // 186.4, rounded to 186.
        if (g != 45455u) {
            const double exponent = 1.0 / (2.2 * g / 100000.0);
            for (uint8_t& v : expected)
                v = uint8_t(std::floor(255.0 * std::pow(v / 255.0, exponent) + 0.5));
        }
        EXPECT_EQ(Pixels(*image), expected);
    }
}

// What libpng's own expansion makes of each palette entry, gamma-corrected for a 2.2 screen:
// red, green, blue per pixel of the first row.
Bytes ExpandedByLibpng(const Bytes& file)
{
    // The read position starts at 8 because the signature is skipped. The png_set_sig_bytes call
    // below tells libpng the same number, and the two must agree.
    struct READER {
        const Bytes* file;
        size_t at = 8;
    } reader{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes row;
    // libpng reports errors by jumping back here. The empty result then fails the caller's size
    // check.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    // libpng takes a plain function pointer, so the lambda captures nothing and reaches the reader
    // through the io pointer. png_error does not return, so the copy never runs past the end of
    // the file.
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<READER*>(png_get_io_ptr(p));
        if (r->at + n > r->file->size())
            png_error(p, "short");
        std::memcpy(out, r->file->data() + r->at, n);
        r->at += n;
    });
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Expansion gives three bytes a pixel as long as the file has no tRNS chunk, which holds for
    // the specs used below.
    png_set_palette_to_rgb(png);
    double gamma = 0;
    // Without a gAMA chunk the call returns 0 and no correction is set up.
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);
    // Must follow the transformations and precede the row size query. Before it, the row size
    // would be that of the packed indexes: 8 bytes instead of 48 for the 16-entry image.
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return row;
}

TEST(PngOracle, PaletteEntriesAreGammaCorrectedLikeLibpngsExpansion)
{
    // The indexes simply count up, so pixel i shows palette entry i, and a single row of expanded
    // pixels is the whole palette in order.
    Bytes palette256, indexes256(256), palette16, indexes16;
    for (int i = 0; i < 256; ++i) {
        palette256.insert(palette256.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        indexes256[size_t(i)] = uint8_t(i);
    }
    for (int i = 0; i < 16; ++i)
        palette16.insert(palette16.end(), {uint8_t(192 - i), uint8_t(128 + i), uint8_t(64 + 11 * i)});
    // Two indexes share a byte, the left pixel in the high half: 0x01, 0x23 and so on up to 0xEF,
    // eight bytes for sixteen pixels.
    for (int i = 0; i < 16; i += 2)
        indexes16.push_back(uint8_t(i << 4 | (i + 1)));
    const struct {
        const char* name;
        PngSpec spec;
        uint32_t format;
    } images[] = {
        {"PAL8", {256, 1, PNG_COLOR_TYPE_PALETTE, 8, indexes256, palette256, {}, false}, IMAGEFORMAT_PAL8},
        {"PAL4", {16, 1, PNG_COLOR_TYPE_PALETTE, 4, indexes16, palette16, {}, false}, IMAGEFORMAT_PAL4},
    };
    for (const auto& im : images) {
        const Bytes plain = EncodePng(im.spec);
        ASSERT_FALSE(plain.empty());
        // The values cover strong correction (100000 and 220000), mild correction (50000), and two
        // whose product with 2.2 lies near 1: about 1.00 for 45455 and 1.034 for 47000. Near 1
        // libpng may leave colours alone, and the loader has to decide the same way.
        for (uint32_t g : {100000u, 50000u, 45455u, 47000u, 220000u}) {
            SCOPED_TRACE(std::string(im.name) + " gamma " + std::to_string(g));
            const Bytes file = WithGamma(plain, g);
            const Bytes oracle = ExpandedByLibpng(file);
            ASSERT_EQ(oracle.size(), size_t(im.spec.width) * 3);
            auto image = NewImage();
            ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_PNG, file.data(), uint32_t(file.size())));
            ASSERT_EQ(image->GetFormat(), im.format);
            const uint8_t* entries = image->GetPalette();
            for (uint32_t i = 0; i < im.spec.width; ++i) {
                SCOPED_TRACE(i);
                // The palette is blue first and libpng's row red first, hence the crossed offsets.
                EXPECT_EQ(entries[i * 4 + 2], oracle[i * 3 + 0]);
                EXPECT_EQ(entries[i * 4 + 1], oracle[i * 3 + 1]);
                EXPECT_EQ(entries[i * 4 + 0], oracle[i * 3 + 2]);
                EXPECT_EQ(entries[i * 4 + 3], 255);
            }
        }
    }
    // The case that showed the fault: entry (192, 128, 64) of a gamma 1.0 file.
    const Bytes file = WithGamma(EncodePng(images[1].spec), 100000);
    auto image = NewImage();
    ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_PNG, file.data(), uint32_t(file.size())));
    // By the power formula 192 becomes 224, 128 becomes 186 and 64 becomes 136, stored blue first.
    EXPECT_EQ(Bytes(image->GetPalette(), image->GetPalette() + 4), (Bytes{136, 186, 224, 255}));
}

TEST(TgaOracle, OrientationsAndCompressionByteExact)
{
    IMGTEST_NEED(kConvert);
    const uint32_t w = 13, h = 7;
    struct Kind {
        const char* name;
        const char* rawKind;
        uint32_t channels;
        const char* extra;
        uint32_t format;
        const char* oracleKind;
    } const kinds[] = {
        {"24", "rgb", 3, "-type TrueColor", IMAGEFORMAT_RGB, "bgr"},
        {"32", "rgba", 4, "-type TrueColorAlpha", IMAGEFORMAT_ARGB, "bgra"},
        {"grey", "gray", 1, "-type Grayscale", IMAGEFORMAT_L8, "gray"},
        // ImageMagick's alpha for a colour-mapped TGA is not dependable; colours only.
        {"mapped", "rgb", 3, "-type Palette", IMAGEFORMAT_PAL8, "bgr"},
    };
    const char* orients[] = {"TopLeft", "BottomLeft", "TopRight", "BottomRight"};
    int seed = 40;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Bytes source = Pattern(w, h, k.channels, ++seed);
        // Keeping the top two bits leaves four values per channel, so at most 64 colours, well
        // within a map of 256.
        if (std::string(k.name) == "mapped")
            for (uint8_t& v : source)
                v &= 0xC0; // few enough colours for a map
        // One ImageMagick run writes the eight variants, one more decodes them all.
        std::vector<std::string> files;
        // Each group clones the source, tags it with an orientation, writes it and deletes the
        // clone, so the next group starts from the same image. The backslashes keep the shell from
        // reading the parentheses. -orient sets the tag without moving pixels.
        std::string writes;
        for (const char* orient : orients)
            for (const char* compress : {"None", "RLE"}) {
                files.push_back(TempPath(std::string("t") + k.name + orient + compress + ".tga"));
                writes += std::string(" \\( +clone -orient ") + orient + " -compress " + compress + " -write " +
                          files.back() + " +delete \\)";
            }
        MakeWithConvert(std::string("t") + k.name + ".src", w, h, k.rawKind, source,
                        std::string(k.extra) + " " + writes, "null:");
        std::string all;
        for (const std::string& f : files)
            all += " " + f;
        // -auto-orient turns each frame upright according to its tag, which is how the loader is
        // expected to deliver it. The frames come back in the order of the files list.
        const Bytes oracle = ConvertTo(all, "-auto-orient", k.oracleKind);
        // The length of "bgr" or "bgra" is also its bytes per pixel; "gray" has four letters but
        // one byte, so it is handled apart. A colour frame without alpha takes 13 * 7 * 3 = 273
        // bytes.
        const size_t frame = size_t(w) * h * (std::string(k.oracleKind) == "gray" ? 1 : std::string(k.oracleKind).size());
        ASSERT_EQ(oracle.size(), frame * files.size());
        Bytes raw;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            auto image = LoadFile(files[i]);
            ASSERT_EQ(image->GetFormat(), k.format);
            Bytes got = Pixels(*image);
            // Indexes cannot be compared with colours, so the image is converted and the first
            // three bytes of each pixel are kept. Alpha is checked against 255 on its own.
            if (k.format == IMAGEFORMAT_PAL8) {
                ASSERT_TRUE(image->ConvertFormat(IMAGEFORMAT_ARGB));
                const Bytes argb = Pixels(*image);
                got.clear();
                for (size_t j = 0; j < argb.size(); j += 4) {
                    got.insert(got.end(), argb.begin() + j, argb.begin() + j + 3);
                    EXPECT_EQ(argb[j + 3], 255) << "24-bit map entries are opaque";
                }
            }
            EXPECT_EQ(got, Bytes(oracle.begin() + i * frame, oracle.begin() + (i + 1) * frame));
            // Files alternate between uncompressed and RLE for one orientation, so an even index
            // stores the twin that the next, odd index is compared with.
            if (i % 2 == 0)
                raw = got;
            else
                EXPECT_EQ(got, raw) << "RLE differs from its raw twin";
        }
    }
}

TEST(JpegOracle, FilesEqualDjpegWholeAndCut)
{
    IMGTEST_NEED(kConvert);
    IMGTEST_NEED(kDjpeg);
    // Neither side is a multiple of 8 or 16, so the last blocks in each direction are only partly
    // visible and have to be cropped.
    const uint32_t w = 45, h = 29;
    const Bytes rgb = Pattern(w, h, 3, 51);
    struct Case {
        const char* name;
        const char* rawKind;
        const char* options;
    } const cases[] = {
        {"grey.jpg", "gray", "-quality 85"},
        {"s420.jpg", "rgb", "-quality 90 -sampling-factor 2x2"},
        {"s444.jpg", "rgb", "-quality 90 -sampling-factor 1x1"},
        {"progressive.jpg", "rgb", "-quality 80 -interlace JPEG"},
        {"comment.jpg", "rgb", "-quality 90 -comment \"made for the loader test\""},
        {"cmyk.jpg", "rgb", "-quality 90 -colorspace CMYK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes src = std::string(c.rawKind) == "gray" ? Pattern(w, h, 1, 52) : rgb;
        const std::string file = MakeWithConvert(c.name, w, h, c.rawKind, src, c.options);
        const Bytes whole = ReadFile(file);
        // The second pass keeps the first 60 percent of the bytes. A cut file must still load, and
        // its missing part must be filled as djpeg fills it.
        for (size_t size : {whole.size(), whole.size() * 6 / 10}) {
            SCOPED_TRACE(size);
            const Bytes part(whole.begin(), whole.begin() + size);
            const std::string partFile = TempPath(std::string("cut-") + c.name);
            WriteFile(partFile, part);
            Bytes pnm;
            // The result is ignored on purpose: djpeg exits non-zero after a mere warning, which a
            // cut file causes, although it has still written the picture.
            RunShell(std::string(kDjpeg) + " " + partFile + " 2>/dev/null", &pnm);
            const PpmImage oracle = ParsePnm(pnm);
            MessageLog log;
            auto image = NewImage();
            ASSERT_TRUE(image->LoadFromMemory(IMAGEFILE_JPEG, part.data(), uint32_t(part.size()))) << log.All();
            EXPECT_EQ(image->GetFormat(), oracle.channels == 1 ? uint32_t(IMAGEFORMAT_L8) : uint32_t(IMAGEFORMAT_RGB));
            EXPECT_EQ(image->GetWidth(), oracle.width);
            EXPECT_EQ(Pixels(*image), oracle.pixels);
            // The premature-end warning (code 120) is reported exactly when the data was cut.
            EXPECT_EQ(log.Has("Premature end of JPEG file"), size != whole.size()) << log.All();
        }
    }
}

TEST(DxtOracle, ImageMagickDecodesOurBlocksAsIntended)
{
    IMGTEST_NEED(kConvert);
    const uint32_t w = 32, h = 16;
    Bytes argb = Pattern(w, h, 4, 61);
    for (uint32_t format : {uint32_t(IMAGEFORMAT_DXT1), uint32_t(IMAGEFORMAT_DXT5)}) {
        SCOPED_TRACE(format);
        auto image = NewImage();
        ASSERT_TRUE(image->Create2D(IMAGEFORMAT_ARGB, w, h));
        std::memcpy(image->GetData(), argb.data(), argb.size());
        ASSERT_TRUE(image->ConvertFormat(format));
        const Bytes blocks = Pixels(*image);

        // DDS header around our blocks.
        Bytes dds(128, 0);
        std::memcpy(&dds[0], "DDS ", 4);
        StoreLE32(&dds[4], 124);
        StoreLE32(&dds[8], 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
        StoreLE32(&dds[12], h);
        StoreLE32(&dds[16], w);
        StoreLE32(&dds[20], uint32_t(blocks.size()));
        StoreLE32(&dds[76], 32);
        StoreLE32(&dds[80], 0x4);
        std::memcpy(&dds[84], format == IMAGEFORMAT_DXT1 ? "DXT1" : "DXT5", 4);
        StoreLE32(&dds[108], 0x1000);
        dds.insert(dds.end(), blocks.begin(), blocks.end());
        const std::string file = TempPath(format == IMAGEFORMAT_DXT1 ? "ours1.dds" : "ours5.dds");
        WriteFile(file, dds);
        const Bytes decoded = ConvertTo(file, "", "bgra");
        ASSERT_EQ(decoded.size(), size_t(w) * h * 4);

        // A DXT5 block has 8 bytes of alpha ahead of the same 8-byte colour part that makes up a
        // whole DXT1 block.
        const size_t blockBytes = format == IMAGEFORMAT_DXT1 ? 8 : 16;
        const size_t colourAt = format == IMAGEFORMAT_DXT1 ? 0 : 8;
        size_t b = 0;
        for (uint32_t by = 0; by < h; by += 4)
            for (uint32_t bx = 0; bx < w; bx += 4, ++b) {
                const uint8_t* blk = &blocks[b * blockBytes];
                int colours[4][3];
                for (int e = 0; e < 2; ++e) {
                    const uint16_t c = LoadLE16(blk + colourAt + 2 * e);
                    // Widens 5 and 6 bit channels to 8 by repeating the top bits at the bottom, so
                    // full scale stays full: red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4
                    // = 132. The results are stored blue first, like the decoded pixels.
                    const int r = (c >> 11) << 3, g = ((c >> 5) & 0x3F) << 2, bl = (c & 0x1F) << 3;
                    colours[e][0] = bl | bl >> 5;
                    colours[e][1] = g | g >> 6;
                    colours[e][2] = r | r >> 5;
                }
                // The two middle colours lie at one and two thirds; endpoints 255 and 0 give 170
                // and 85. This table is the four-colour mode, which a DXT1 block uses when its
                // first packed endpoint is the greater one.
                for (int ch = 0; ch < 3; ++ch) {
                    colours[2][ch] = (2 * colours[0][ch] + colours[1][ch]) / 3;
                    colours[3][ch] = (colours[0][ch] + 2 * colours[1][ch]) / 3;
                }
                // Two bits per pixel, lowest bits first, row by row. Pixel 5 uses bits 10 and 11
                // and lies one right and one down from the block's corner.
                const uint32_t indices = LoadLE32(blk + colourAt + 4);
                const int a0 = blk[0], a1 = blk[1];
                for (int k = 0; k < 16; ++k) {
                    const uint32_t x = bx + k % 4, y = by + k / 4;
                    const uint8_t* px = &decoded[(size_t(y) * w + x) * 4];
                    const int* want = colours[(indices >> (2 * k)) & 3];
                    EXPECT_EQ(Bytes(px, px + 3), (Bytes{uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2])}))
                        << x << "," << y;
                    if (format == IMAGEFORMAT_DXT5) {
                        const int source = argb[(size_t(y) * w + x) * 4 + 3];
                        // With the larger endpoint first, eight alpha levels lie (a0 - a1) / 7
                        // apart, so the nearest is at most half a step away, plus one for
                        // rounding. Endpoints 240 and 30 allow an error of 16. The first two bytes
                        // are alpha endpoints in DXT5 alone.
                        EXPECT_LE(std::abs(px[3] - source), (a0 - a1) / 14 + 1) << x << "," << y;
                    }
                }
            }
    }
}

TEST(ImageOracle, HalvingMatchesScaleWithinOne)
{
    IMGTEST_NEED(kConvert);
    const uint32_t w = 32, h = 16;
    const Bytes rgb = Pattern(w, h, 3, 71);
    const std::string file = MakeWithConvert("halve.png", w, h, "rgb", rgb, PngOptions(2));
    auto image = LoadFile(file);
    ASSERT_TRUE(image->Downsample2X());
    const Bytes got = Pixels(*image);
    const Bytes oracle = ConvertTo(file, "-scale 50%", "bgr");
    ASSERT_EQ(got.size(), oracle.size());
    // Two programs may round the same average differently, for example 100.5 to 100 or to 101, so
    // a difference of one per byte is accepted.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(int(got[i]) - int(oracle[i])), 1) << i;
}
