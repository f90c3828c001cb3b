// The image loader's buffer-level operations: resizing, conversion, halving, compression.
#include "core/base/ErrorLog.h"
#include "render/formats/DxtCompressor.h"
#include "render/formats/ImageLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace vossik {

namespace {
// DXT data is stored as 4 x 4 texel blocks, so single pixels have no address of their own. Every
// per-pixel loop below depends on this test having turned such formats away first.
bool IsBlockFormat(uint32_t format) { return format == IMAGEFORMAT_DXT1 || format == IMAGEFORMAT_DXT5; }

// Both resizers report equal sizes and copy the source unchanged.
bool RefuseResize(const char* op, const uint8_t* src, uint32_t bpp, uint32_t srcWidth, uint32_t srcHeight,
                  uint32_t format, uint32_t width, uint32_t height, uint8_t* dst)
{
    // True tells the caller to stop, whether the pixels were copied here or nothing was written.
    // Both resizers turn it into false, so a false result from them does not by itself mean that
    // dst is untouched.
    if (srcWidth == width && srcHeight == height) {
        ERRORLOG::LogError("%s> Src dimensions == Dest dimensions", op);
        std::memcpy(dst, src, size_t(width) * height * bpp);
        return true;
    }
    if (IsBlockFormat(format)) {
        ERRORLOG::LogError("%s> Cannot resize a compressed image", op);
        return true;
    }
    return false;
}
} // namespace

// Nearest-texel resize: each target position is scaled back to a source position and rounded down,
// and that texel is copied whole. Bytes are never interpreted, so the method works for any
// whole-byte texel size. Source rows must be packed, as no pitch is passed in.
bool IMAGELOADER::ResizeBuffer(const uint8_t* src, uint32_t bpp, uint32_t srcWidth, uint32_t srcHeight,
                               uint32_t format, uint32_t width, uint32_t height, uint8_t* dst)
{
    if (RefuseResize("IMAGELOADER::ResizeBuffer", src, bpp, srcWidth, srcHeight, format, width, height, dst))
        return false;
    // The division is done in double and then rounded to float. Going from 4 texels to 2 gives a
    // ratio of 2, so targets 0 and 1 read sources 0 and 2.
    const float rx = float(double(srcWidth) / width), ry = float(double(srcHeight) / height);
    for (uint32_t y = 0; y < height; ++y) {
        // The clamp keeps a product that float rounding pushed up to srcHeight inside the last
        // row. The source needs at least one row and column, because srcHeight - 1 is unsigned and
        // would wrap at zero.
        const uint32_t sy = std::min(uint32_t(ry * float(y)), srcHeight - 1);
        const uint8_t* srcRow = src + size_t(sy) * srcWidth * bpp;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = std::min(uint32_t(rx * float(x)), srcWidth - 1);
            std::memcpy(dst, srcRow + size_t(sx) * bpp, bpp);
            dst += bpp;
        }
    }
    return true;
}

// Bilinear resize that blends every byte of a texel separately, so the bytes must be independent
// channels. Palette indices would be averaged as if they were colours.
bool IMAGELOADER::ResizeFilterBuffer(uint32_t format, uint32_t bpp, uint32_t srcWidth, uint32_t srcHeight,
                                     const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst)
{
    if (RefuseResize("IMAGELOADER::ResizeFilterBuffer", src, bpp, srcWidth, srcHeight, format, width, height, dst))
        return false;
    // Source texels per target texel, across and down.
    const float rx = float(double(srcWidth) / width), ry = float(double(srcHeight) / height);
    const size_t srcPitch = size_t(srcWidth) * bpp;
    for (uint32_t y = 0; y < height; ++y) {
        const float fy = ry * float(y);
        // The two source rows: the one at the scaled position and the one where the next target row
        // starts, with the weight of the lower one.
        const uint32_t y0 = std::min(uint32_t(fy), srcHeight - 1);
        // Clamping happens in float, before the cast, so the last target row blends the last
        // source row with itself instead of reading past the plane.
        const uint32_t y1 = uint32_t(std::min(ry * float(y + 1), float(srcHeight - 1)));
        const float wy = fy - std::floor(fy);
        for (uint32_t x = 0; x < width; ++x) {
            // The same for the two source columns.
            const float fx = rx * float(x);
            // Worked example, 2 texels widened to 4, ratio 0.5: target 1 has fx 0.5, so x0 is 0,
            // x1 is 1 and the weight is 0.5, an even mix. Target 3 has fx 1.5 and x1 clamped to 1,
            // so it repeats texel 1.
            const uint32_t x0 = std::min(uint32_t(fx), srcWidth - 1);
            const uint32_t x1 = uint32_t(std::min(rx * float(x + 1), float(srcWidth - 1)));
            const float wx = fx - std::floor(fx);
            const uint8_t* p00 = src + y0 * srcPitch + size_t(x0) * bpp;
            const uint8_t* p10 = src + y0 * srcPitch + size_t(x1) * bpp;
            const uint8_t* p01 = src + y1 * srcPitch + size_t(x0) * bpp;
            const uint8_t* p11 = src + y1 * srcPitch + size_t(x1) * bpp;
            for (uint32_t c = 0; c < bpp; ++c) {
                // Blends across within both rows first, then down between the two results. The
                // weights of each pair sum to one, so the result stays in byte range; the final
                // cast drops the fraction, so 11.5 becomes 11.
                const float bottom = wx * float(p11[c]) + (1.0f - wx) * float(p01[c]);
                const float top = wx * float(p10[c]) + (1.0f - wx) * float(p00[c]);
                *dst++ = uint8_t(wy * bottom + (1.0f - wy) * top);
            }
        }
    }
    return true;
}

// Steps:
//   1. the refusals: the same format (copied, reported), a compressed source, a palette missing;
//   2. a compressed target: the source made ARGB first, then packed in DXT blocks;
//   3. an RGB or ARGB target: every source pixel (palette entry, grey, grey with alpha, colour)
//      written in blue, green, red (and alpha) order.
bool IMAGELOADER::ConvertFormatBuffer(uint32_t width, uint32_t height, uint32_t srcPitch, uint32_t srcBpp,
                                      uint32_t srcFormat, const uint8_t* src, uint32_t dstFormat, uint8_t* dst,
                                      const uint8_t* palette)
{
    static const char* const kOp = "IMAGELOADER::ConvertFormatBuffer";
    // This test comes before the compressed-source refusal, so DXT1 to DXT1 is a plain copy and
    // not an error.
    if (srcFormat == dstFormat) {
        ERRORLOG::LogError("%s> Src format == Dest format", kOp);
        std::memcpy(dst, src, GetBufferSize(srcFormat, width, height, 1));
        return true;
    }
    if (IsBlockFormat(srcFormat)) {
        ERRORLOG::LogError("%s> Cannot convert a compressed image", kOp);
        return false;
    }
    if ((srcFormat == IMAGEFORMAT_PAL8 || srcFormat == IMAGEFORMAT_PAL4) && !palette) {
        ERRORLOG::LogError("%s> Format is palettized and palette == NULL", kOp);
        return false;
    }
    // 2. Compressed target.
    if (IsBlockFormat(dstFormat)) {
        // Zero is not a power of two here, so an empty image is refused as well; a side of 1
        // passes.
        if (!IsPowerOf2(width) || !IsPowerOf2(height)) {
            ERRORLOG::LogError("%s> Cannot compress non-power-of-two images", kOp);
            return false;
        }
        // Compressed targets are packed from four-byte colour, so other sources are converted to it first.
        const uint8_t* argb = src;
        // Owns the intermediate ARGB plane until the function returns, which keeps argb valid
        // during compression and frees the memory on every path.
        std::unique_ptr<uint8_t[]> temporary;
        if (srcFormat != IMAGEFORMAT_ARGB) {
            temporary.reset(new (std::nothrow) uint8_t[size_t(width) * height * 4]);
            // The recursion is one level deep: its target is ARGB, so the inner call skips this
            // branch and goes on to the per-pixel loop. Its own checks reject unknown source
            // formats.
            if (!temporary || !ConvertFormatBuffer(width, height, srcPitch, srcBpp, srcFormat, src, IMAGEFORMAT_ARGB,
                                                   temporary.get(), palette))
                return false;
            argb = temporary.get();
        }
        if (dstFormat == IMAGEFORMAT_DXT1)
            CompressDxtBlocks8(width, height, argb, dst);
        else
            CompressDxtBlocks16(width, height, argb, dst);
        return true;
    }
    // 3. Uncompressed target.
    if (dstFormat != IMAGEFORMAT_RGB && dstFormat != IMAGEFORMAT_ARGB) {
        ERRORLOG::LogError("%s> unsupported outFormat %d", kOp, int(dstFormat));
        return false;
    }
    const bool toArgb = dstFormat == IMAGEFORMAT_ARGB;
    const uint32_t out = toArgb ? 4 : 3;
    // Writes one pixel and moves the caller's pointer on by 3 or 4 bytes, so target rows follow
    // each other without padding. For an RGB target the alpha argument is dropped.
    auto put = [&](uint8_t*& d, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        d[0] = b;
        d[1] = g;
        d[2] = r;
        if (toArgb)
            d[3] = a;
        d += out;
    };
    // Source formats are vetted once before any pixel is written, so a refusal leaves dst
    // untouched and the default case in the loop below can only mean ARGB.
    switch (srcFormat) {
    case IMAGEFORMAT_PAL4:
    case IMAGEFORMAT_PAL8:
    case IMAGEFORMAT_L8:
    case IMAGEFORMAT_A8L8:
    case IMAGEFORMAT_RGB:
    case IMAGEFORMAT_ARGB:
        break;
    default:
        ERRORLOG::LogError(toArgb ? "%s> unsupported conversion %d -> ARGB" : "%s> unsupported conversion %d -> RGB",
                           kOp, int(srcFormat));
        return false;
    }
    // Palette entries are BGRA like the output; a 16-colour row holds two indices a byte, high nibble
    // first.
    for (uint32_t y = 0; y < height; ++y) {
        // Each source row is located by its pitch, so padding at the end of a row is skipped.
        const uint8_t* s = src + size_t(y) * srcPitch;
        for (uint32_t x = 0; x < width; ++x) {
            switch (srcFormat) {
            case IMAGEFORMAT_PAL4:
            case IMAGEFORMAT_PAL8: {
                // For a 4-bit row starting with byte 0x3A, pixel 0 takes index 3 and pixel 1 takes
                // index 10, whose palette entry starts at byte 40.
                const uint32_t index =
                    srcFormat == IMAGEFORMAT_PAL8 ? s[x] : (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
                const uint8_t* e = palette + index * 4;
                put(dst, e[0], e[1], e[2], e[3]);
                break;
            }
            case IMAGEFORMAT_L8:
                put(dst, s[x], s[x], s[x], 255);
                break;
            case IMAGEFORMAT_A8L8:
                put(dst, s[x * 2], s[x * 2], s[x * 2], s[x * 2 + 1]);
                break;
            case IMAGEFORMAT_RGB:
                put(dst, s[x * 3], s[x * 3 + 1], s[x * 3 + 2], 255);
                break;
            default:
                put(dst, s[x * 4], s[x * 4 + 1], s[x * 4 + 2], s[x * 4 + 3]);
                break;
            }
        }
    }
    return true;
}

// A 5 x 5 plane becomes 2 x 2, and the fifth row and column are never read. Like the filtered
// resize, it averages byte by byte, so each byte must be a channel of its own.
bool IMAGELOADER::Downsample2XBuffer(uint32_t width, uint32_t height, uint32_t srcPitch, uint32_t bpp,
                                     const uint8_t* src, uint32_t dstPitch, uint32_t format, uint8_t* dst)
{
    static const char* const kOp = "IMAGELOADER::Downsample2XBuffer";
    if (width < 2 || height < 2) {
        ERRORLOG::LogError("%s> Src dimensions must be bigger than 2", kOp);
        return false;
    }
    if (IsBlockFormat(format)) {
        ERRORLOG::LogError("%s> Cannot resize a compressed image", kOp);
        return false;
    }
    if (dstPitch == 0)
        dstPitch = srcPitch / 2;
    // Row y of the target reads source rows 2y and 2y + 1.
    for (uint32_t y = 0; y < height / 2; ++y) {
        const uint8_t* a = src + size_t(2 * y) * srcPitch;
        const uint8_t* b = a + srcPitch;
        uint8_t* d = dst + size_t(y) * dstPitch;
        for (uint32_t x = 0; x < width / 2; ++x) {
            // The four bytes are added as int, at most 1020, so the sum cannot overflow before the
            // division. Values 10, 11, 12 and 14 add up to 47 and give 11.
            const size_t left = size_t(2 * x) * bpp, right = left + bpp;
            for (uint32_t c = 0; c < bpp; ++c)
                d[size_t(x) * bpp + c] = uint8_t((a[left + c] + a[right + c] + b[left + c] + b[right + c]) / 4);
        }
    }
    return true;
}

// The source must be packed four-byte texels, since no pitch is passed. An 8 x 8 image makes four
// blocks, so dst needs 32 bytes.
void IMAGELOADER::CompressDxtBlocks8(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst)
{
    DXTCOMPRESSOR::CompressImageDxt1(width, height, src, dst);
}

// Takes the same input as the DXT1 variant but writes twice as much: an 8 x 8 image needs 64 bytes
// in dst.
void IMAGELOADER::CompressDxtBlocks16(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst)
{
    DXTCOMPRESSOR::CompressImageDxt5(width, height, src, dst);
}

} // namespace vossik
