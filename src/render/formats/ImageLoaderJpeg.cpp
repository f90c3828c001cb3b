// The image loader's JPEG decoder, over libjpeg.
#include "core/base/ErrorLog.h"
#include "render/formats/ImageLoader.h"
#include "platform/Assert.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace vossik {

namespace {
const char* const kJpegOp = "IMAGELOADER::LoadJPG";
// The most bytes handed to the decoder per refill.
constexpr size_t kJpegWindow = 4096;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Warnings and errors of libjpeg go to the error log, not to stderr.
void JpegOutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    ERRORLOG::LogError("%s> %s", kJpegOp, text);
}

// The library must not continue after a fatal error: report and jump back to the loader.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Feeds the caller's block in windows of at most 4 KiB, without copying; past the end it
// warns once per refill and supplies an end-of-image marker.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t position;
    size_t size;
    JOCTET endOfImage[2];
};

// Called by libjpeg at the start: nothing buffered yet.
void JpegInitSource(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    src->position = 0;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
}

boolean JpegFillInput(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    VSK_ASSERT(src->position <= src->size, "the read position passed the block's end");
    size_t n = src->size - src->position;
    if (n >= kJpegWindow)
        n = kJpegWindow;
    if (n == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->endOfImage[0] = 0xFF;
        src->endOfImage[1] = JPEG_EOI;
        src->pub.next_input_byte = src->endOfImage;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = n;
    src->position += n;
    return TRUE;
}

// A skip longer than the window moves the read position on, never past the block's end.
void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    size_t n = size_t(count);
    if (n <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        return;
    }
    n -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (src->pub.next_input_byte != src->endOfImage)
        src->position += std::min(n, src->size - src->position);
}

void JpegTermSource(j_decompress_ptr) {}

// Adobe CMYK is stored inverted; this is the conversion djpeg applies.
inline uint8_t ScaleByK(uint32_t v, uint32_t k) { return uint8_t((2 * v * k + 255) / 510); }
} // namespace

// Decodes a JPEG held in memory:
//   1. set up libjpeg with our error manager (a fatal error jumps back here, is reported and
//      fails the load) and a memory source;
//   2. read the header, keeping comment and application markers, and refuse sizes past the
//      loader's limits;
//   3. pick the format by component count (grey, colour, or CMYK/YCCK turned to colour);
//   4. make the image and read its scanlines into it, CMYK a row at a time through ScaleByK;
//   5. finish and free the decompressor.
// Kept in one piece: everything between setjmp and the last libjpeg call must stay in this frame.
bool IMAGELOADER::LoadJPG(const uint8_t* data, uint32_t size)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager jerr;
    JpegMemorySource source;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JpegErrorExit;
    jerr.pub.output_message = JpegOutputMessage;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        Clear();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    source.pub.init_source = JpegInitSource;
    source.pub.fill_input_buffer = JpegFillInput;
    source.pub.skip_input_data = JpegSkipInput;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = JpegTermSource;
    source.pub.next_input_byte = nullptr;
    source.pub.bytes_in_buffer = 0;
    source.data = data;
    source.position = 0;
    source.size = data ? size : 0;
    cinfo.src = &source.pub;

    // Comment and application markers are kept so the header read does not skip over them in the
    // block (they cost nothing to keep).
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);

    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !FitsLimits(kJpegOp, cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // One component is grey, three are colour (written as BGR by the library), four are CMYK or YCCK;
    // anything else is refused.
    const int components = cinfo.num_components;
    const bool cmyk = components == 4 && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
    if (components == 1) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (components == 3) {
        cinfo.out_color_space = JCS_EXT_BGR;
    } else if (cmyk) {
        cinfo.out_color_space = JCS_CMYK;
    } else {
        ERRORLOG::LogError("%s> Unsupported JPEG colour components: %d", kJpegOp, components);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const uint32_t format = components == 1 ? IMAGEFORMAT_L8 : IMAGEFORMAT_RGB;
    if (!Create2D(format, cinfo.image_width, cinfo.image_height)) {
        ERRORLOG::LogError("%s> Out of memory", kJpegOp);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                           cinfo.output_width * 4, 1)
                              : nullptr;
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const uint32_t y = cinfo.output_scanline;
        JDIMENSION got;
        if (cmyk) {
            got = jpeg_read_scanlines(&cinfo, cmykRow, 1);
            uint8_t* out = m_data + size_t(y) * m_pitch;
            const uint8_t* in = cmykRow[0];
            // CMYK to BGR per pixel: each of C, M, Y (stored inverted) scaled by K.
            for (uint32_t x = 0; x < m_width; ++x, in += 4, out += 3) {
                out[0] = ScaleByK(in[2], in[3]);
                out[1] = ScaleByK(in[1], in[3]);
                out[2] = ScaleByK(in[0], in[3]);
            }
        } else {
            // Up to 16 rows per call, straight into the image's rows.
            const uint32_t count = std::min<uint32_t>(16, m_height - y);
            for (uint32_t i = 0; i < count; ++i)
                rows[i] = m_data + size_t(y + i) * m_pitch;
            got = jpeg_read_scanlines(&cinfo, rows, count);
        }
        if (got == 0) {
            ERRORLOG::LogError("%s> Decoding stopped at row %u", kJpegOp, y);
            jpeg_destroy_decompress(&cinfo);
            Clear();
            return false;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace vossik
