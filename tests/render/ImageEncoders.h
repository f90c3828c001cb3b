/*
 * Turns raw pixel arrays into complete PNG or JPEG files held in memory. The PNG side reads a
 * PngSpec, whose rows are already packed, and collects libpng's output through a write callback;
 * the JPEG side lets libjpeg grow its own buffer, then copies it out. The two share no state.
 */
#pragma once
// PNG and JPEG encoders over libpng and libjpeg, for fixtures the tests and benchmarks make.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

struct PngSpec {
    uint32_t width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    // Must hold height times the row size libpng computes; a 4-bit row of 4 pixels takes 2 bytes,
    // left pixel in the high nibble.
    Bytes rows; // packed rows as libpng takes them
    Bytes palette; // red, green, blue triples
    // One alpha byte per palette entry, starting at entry 0.
    Bytes trns;
    bool interlace = false;
};

inline Bytes EncodePng(const PngSpec& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, and the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            Bytes* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(s.palette.data()), int(s.palette.size() / 3));
    if (!s.trns.empty())
        png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    png_write_info(png, info);
    if (s.interlace)
        png_set_interlace_handling(png);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(s.height);
    // The pointers lead into s.rows without a copy; the cast only satisfies libpng's signature.
    for (uint32_t y = 0; y < s.height; ++y)
        rows[y] = const_cast<png_bytep>(s.rows.data() + y * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const Bytes& pixels, int quality = 90)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and the quality after, since
    // this call resets it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg may move its buffer while it grows, so mem and size are final only after
    // jpeg_finish_compress. The buffer comes from malloc and is the caller's to free.
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

} // namespace imgtest
