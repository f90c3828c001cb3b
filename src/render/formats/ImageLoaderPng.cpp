// The image loader's PNG decoder, over libpng 1.6.
#include "core/base/ErrorLog.h"
#include "render/formats/ImageLoader.h"
#include "platform/Assert.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace vossik {

namespace {
const char* const kPngOp = "IMAGELOADER::LoadPNG";
// Images are shown as if on a display of gamma 2.2; files with a gAMA chunk are corrected to it.
constexpr double kScreenGamma = 2.2;
constexpr png_fixed_point kScreenGammaFixed = 220000;

// libpng corrects a palette only when it expands it to colours, and palette images here stay
// indexed: the entries get the table libpng's expansion would use. Its rules are kept exactly:
// the exponent is 1 / (file gamma x screen gamma) rounded to five decimals, and a product within
// 5% of 1 leaves the values alone.
void GammaCorrectPalette(png_colorp entries, int count, png_fixed_point fileGamma)
{
    const double product = std::floor(double(fileGamma) * double(kScreenGammaFixed) * 1e-5 + 0.5);
    if (fileGamma <= 0 || (product >= 95000 && product <= 105000))
        return;
    const double exponent = std::floor(1e15 / double(fileGamma) / double(kScreenGammaFixed) + 0.5) * 1e-5;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(std::floor(255.0 * std::pow(v / 255.0, exponent) + 0.5));
    for (int i = 0; i < count; ++i) {
        entries[i].red = table[entries[i].red];
        entries[i].green = table[entries[i].green];
        entries[i].blue = table[entries[i].blue];
    }
}

// Lives on the heap, so that what is set after setjmp is still valid after the library's
// error handler jumps back.
struct PngReadContext {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<png_bytep[]> rows;

    ~PngReadContext()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// libpng's fatal errors land here: logged, then a jump back to the setjmp in LoadPNG, which clears
// the image and fails the load.
[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    ERRORLOG::LogError("%s> %s", kPngOp, message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { ERRORLOG::LogError("%s> %s", kPngOp, message); }

// Reads never pass the end of the block.
void PngRead(png_structp png, png_bytep out, png_size_t count)
{
    PngReadContext* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
    VSK_ASSERT(ctx->position <= ctx->size, "the read position passed the block's end");
    if (count > ctx->size - ctx->position)
        png_error(png, "Read past the end of the data");
    std::memcpy(out, ctx->data + ctx->position, count);
    ctx->position += count;
}
} // namespace

// Steps:
//   1. the signature, libpng's read and info structures, the error jump;
//   2. the header: sizes and bit depths this loader refuses, the limits, the file's gamma;
//   3. the pixel format by colour type (BGR order for the colour ones), interlace handling;
//   4. the image storage and, for a palette, its entries gamma-corrected and its transparency;
//   5. the rows, then fully transparent pixels made black.
bool IMAGELOADER::LoadPNG(const uint8_t* data, uint32_t size)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    std::unique_ptr<PngReadContext> ctx(new (std::nothrow) PngReadContext);
    if (!ctx)
        return false;
    ctx->data = data;
    ctx->size = size;
    ctx->position = 8;
    ctx->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx.get(), PngError, PngWarning);
    if (!ctx->png)
        return false;
    ctx->info = png_create_info_struct(ctx->png);
    if (!ctx->info)
        return false;
    png_structp png = ctx->png;
    png_infop info = ctx->info;
    if (setjmp(png_jmpbuf(png))) {
        Clear();
        return false;
    }
    png_set_read_fn(png, ctx.get(), PngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    // 2. The header.
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Rows of sub-byte pixels must end on a byte, as the loader's rows do.
    if ((uint64_t(width) * uint32_t(bitDepth)) % 8 != 0) {
        ERRORLOG::LogError("%s> PNG dimensions not supported; try making its size a power of 2?", kPngOp);
        return false;
    }
    if (bitDepth == 1 || bitDepth == 2 || bitDepth == 16) {
        ERRORLOG::LogError("%s> Unsupported PNG Type: %d bit depth", kPngOp, bitDepth);
        return false;
    }
    if (!FitsLimits(kPngOp, width, height))
        return false;
    double fileGamma = 0;
    png_fixed_point fileGammaFixed = 0;
    const bool hasGamma = png_get_gAMA(png, info, &fileGamma) != 0;
    if (hasGamma) {
        png_get_gAMA_fixed(png, info, &fileGammaFixed);
        png_set_gamma(png, kScreenGamma, fileGamma);
    }

    // 3. The pixel format.
    uint32_t format = IMAGEFORMAT_NONE;
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        format = IMAGEFORMAT_L8;
        if (bitDepth == 4)
            png_set_expand_gray_1_2_4_to_8(png); // v * 17, as other readers give
    } else if (colorType == PNG_COLOR_TYPE_RGB && bitDepth == 8) {
        format = IMAGEFORMAT_RGB;
    } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
        format = bitDepth == 4 ? IMAGEFORMAT_PAL4 : IMAGEFORMAT_PAL8;
    } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && bitDepth == 8) {
        format = IMAGEFORMAT_A8L8;
    } else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA && bitDepth == 8) {
        format = IMAGEFORMAT_ARGB;
    } else {
        ERRORLOG::LogError("%s> PNG format not supported", kPngOp);
        return false;
    }
    if (format == IMAGEFORMAT_RGB || format == IMAGEFORMAT_ARGB)
        png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // 4. Storage and palette.
    // The row size libpng will write must be the image's pitch, or the rows would overlap.
    if (!Create2D(format, width, height) || png_get_rowbytes(png, info) != size_t(m_pitch)) {
        ERRORLOG::LogError("%s> Cannot hold a %u x %u image", kPngOp, width, height);
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (!AllocatePalette())
            return false;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0)
            count = 0;
        count = std::min<int>(count, int(kPaletteEntries));
        png_color corrected[kPaletteEntries];
        std::copy(entries, entries + count, corrected);
        if (hasGamma)
            GammaCorrectPalette(corrected, count, fileGammaFixed);
        for (int i = 0; i < count; ++i) {
            m_palette[i * 4 + 0] = corrected[i].blue;
            m_palette[i * 4 + 1] = corrected[i].green;
            m_palette[i * 4 + 2] = corrected[i].red;
        }
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        // Entries past the transparency chunk stay opaque; fully transparent entries turn black so that
        // filtering does not bleed their colour into visible texels.
        if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) != 0 && alphas) {
            m_paletteTransparency = true;
            alphaCount = std::min<int>(alphaCount, int(kPaletteEntries));
            for (int i = 0; i < alphaCount; ++i) {
                uint8_t* p = m_palette + i * 4;
                p[3] = alphas[i];
                if (p[3] == 0)
                    p[0] = p[1] = p[2] = 0;
            }
        }
    }

    // 5. The rows.
    ctx->rows.reset(new (std::nothrow) png_bytep[height]);
    if (!ctx->rows)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        ctx->rows[y] = m_data + size_t(y) * m_pitch;
    png_read_image(png, ctx->rows.get());

    // The same for colour images: transparent texels are made black.
    if (format == IMAGEFORMAT_ARGB) {
        for (uint8_t *p = m_data, *end = m_data + size_t(width) * height * 4; p < end; p += 4)
            if (p[3] == 0)
                p[0] = p[1] = p[2] = 0;
    }
    png_read_end(png, nullptr);
    return true;
}

} // namespace vossik
