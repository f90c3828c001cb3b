// Writes a BGRA frame as a PNG file through libpng.
#include "platform/gfx/GlDevice.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace vossik {

bool WriteBgraPng(const std::string& path, const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || bgra.size() != size_t(width) * height * 4)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(height);
    bool ok = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Frames are kept by the hundred while a run goes on: the fastest deflate level costs a
        // quarter of the default's time for files some 15 % larger.
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        png_set_bgr(png); // rows hold blue, green, red, alpha
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = const_cast<png_bytep>(bgra.data() + size_t(y) * width * 4);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::fclose(file) == 0 && ok;
}

} // namespace vossik
