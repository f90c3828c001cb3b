// Integer-only block compressor. Source pixels are blue, green, red, alpha; a block is the 4 x 4
// tile at (x, y), edge pixels repeated where the image is narrower or lower.
#include "render/formats/DxtCompressor.h"

#include <algorithm>
#include <cstdlib>

namespace vossik {

namespace {
// BGR bytes to a 5:6:5 word, the low bits dropped.
inline uint16_t To565(const uint8_t* p) { return uint16_t(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3)); }

// Back to 8 bits per channel (blue, green, red) by bit replication.
inline void From565(uint16_t c, int* out)
{
    const int r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    const int r8 = r << 3, g8 = g << 2, b8 = b << 3;
    out[0] = (b8 & 0xF8) | (b8 >> 5);
    out[1] = (g8 & 0xFC) | (g8 >> 6);
    out[2] = (r8 & 0xF8) | (r8 >> 5);
}
} // namespace

// Copies the 4 x 4 block at (x, y) of a BGRA image of width x height into 64 bytes, row by row,
// repeating the last row and column where the block runs past the image.
void DXTCOMPRESSOR::Gather(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                           uint8_t* block)
{
    for (uint32_t row = 0; row < 4; ++row) {
        const uint32_t sy = std::min(y + row, height - 1);
        const uint8_t* line = src + size_t(sy) * width * 4;
        for (uint32_t col = 0; col < 4; ++col) {
            const uint32_t sx = std::min(x + col, width - 1);
            const uint8_t* p = line + size_t(sx) * 4;
            uint8_t* d = block + (row * 4 + col) * 4;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d[3] = p[3];
        }
    }
}

// Colour block: two 5:6:5 endpoints (the most distant pair of texels, the larger word first so
// the four-colour mode is used) and sixteen 2-bit indices, texel 0 in the lowest bits.
void DXTCOMPRESSOR::ColorPart(const uint8_t* block, uint8_t* out)
{
    // Endpoints: the pair farthest apart; a later pair wins only when strictly farther.
    int best = -1, bestI = 0, bestJ = 1;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* a = block + i * 4;
        for (int j = i + 1; j < 16; ++j) {
            const uint8_t* b = block + j * 4;
            const int db = a[0] - b[0], dg = a[1] - b[1], dr = a[2] - b[2];
            const int d = db * db + dg * dg + dr * dr;
            if (d > best) {
                best = d;
                bestI = i;
                bestJ = j;
            }
        }
    }
    uint16_t c0 = To565(block + bestI * 4), c1 = To565(block + bestJ * 4);
    if (c0 < c1)
        std::swap(c0, c1);
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);

    // The palette: the two endpoints and two colours at one third and two thirds between them.
    int colors[4][3];
    From565(c0, colors[0]);
    From565(c1, colors[1]);
    for (int ch = 0; ch < 3; ++ch) {
        colors[2][ch] = (2 * colors[0][ch] + colors[1][ch]) / 3;
        colors[3][ch] = (colors[0][ch] + 2 * colors[1][ch]) / 3;
    }
    uint32_t indices = 0;
    for (int k = 0; k < 16; ++k) {
        const uint8_t* p = block + k * 4;
        int d[4];
        for (int c = 0; c < 4; ++c)
            d[c] = std::abs(p[0] - colors[c][0]) + std::abs(p[1] - colors[c][1]) + std::abs(p[2] - colors[c][2]);
        // Picks the nearest of the four colours by Manhattan distance, with comparisons only: the index
        // order 0, 1, 2, 3 stands for endpoint 0, endpoint 1, the 1/3 and the 2/3 colour.
        const bool b0 = d[0] > d[3], b1 = d[1] > d[2], b2 = d[0] > d[2], b3 = d[1] > d[3], b4 = d[2] > d[3];
        const uint32_t index = 2u * uint32_t((b1 && b2) || (b0 && b3)) + uint32_t(b0 && b4);
        indices |= index << (2 * k);
    }
    out[4] = uint8_t(indices);
    out[5] = uint8_t(indices >> 8);
    out[6] = uint8_t(indices >> 16);
    out[7] = uint8_t(indices >> 24);
}

// Alpha block: the largest and smallest alpha as endpoints (eight-value mode), then sixteen 3-bit
// indices. Each alpha is placed by counting the thresholds halfway between the palette values.
void DXTCOMPRESSOR::AlphaPart(const uint8_t* block, uint8_t* out)
{
    int a0 = block[3], a1 = block[3];
    for (int k = 1; k < 16; ++k) {
        a0 = std::max<int>(a0, block[k * 4 + 3]);
        a1 = std::min<int>(a1, block[k * 4 + 3]);
    }
    const int mid = (a0 - a1) / 14;
    const int t[7] = {
        a1 + mid,
        (6 * a0 + a1) / 7 + mid,
        (5 * a0 + 2 * a1) / 7 + mid,
        (4 * a0 + 3 * a1) / 7 + mid,
        (3 * a0 + 4 * a1) / 7 + mid,
        (2 * a0 + 5 * a1) / 7 + mid,
        (a0 + 6 * a1) / 7 + mid,
    };
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        const int a = block[k * 4 + 3];
        int n = 1;
        for (int i = 0; i < 7; ++i)
            n += a <= t[i];
        n &= 7;
        // Counting gives the palette in descending order (1 = a0 ... 7 = a1, 0 wraps); the swap of 0 and 1
        // turns it into the block's index order (0 = a0, 1 = a1, 2-7 the blends).
        const uint64_t index = uint64_t(n < 2 ? n ^ 1 : n);
        bits |= index << (3 * k);
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(bits >> (8 * i));
}

void DXTCOMPRESSOR::CompressBlockDxt1(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                      uint8_t* out)
{
    uint8_t block[64];
    Gather(src, width, height, x, y, block);
    ColorPart(block, out);
}

void DXTCOMPRESSOR::CompressBlockDxt5(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                      uint8_t* out)
{
    uint8_t block[64];
    Gather(src, width, height, x, y, block);
    AlphaPart(block, out);
    ColorPart(block, out + 8);
}

// Blocks in row order, 8 bytes each for DXT1 and 16 for DXT5 (alpha block first).
void DXTCOMPRESSOR::CompressImageDxt1(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst)
{
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4, dst += 8)
            CompressBlockDxt1(src, width, height, x, y, dst);
}

void DXTCOMPRESSOR::CompressImageDxt5(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst)
{
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4, dst += 16)
            CompressBlockDxt5(src, width, height, x, y, dst);
}

} // namespace vossik
