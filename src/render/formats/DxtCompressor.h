#pragma once
#include <cstdint>

namespace vossik {

// Integer-only block compressor. Source pixels are blue, green, red, alpha; a block is the
// 4 x 4 tile at (x, y), edge pixels repeated where the image is narrower or lower.
class DXTCOMPRESSOR {
public:
    // 8 bytes: color0, color1 (5-6-5, color0 >= color1), 32 bits of 2-bit indices.
    static void CompressBlockDxt1(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                  uint8_t* out);
    // 16 bytes: alpha0, alpha1, 48 bits of 3-bit alpha indices, then the DXT1 colour block.
    static void CompressBlockDxt5(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                  uint8_t* out);

    static void CompressImageDxt1(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst);
    static void CompressImageDxt5(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst);

private:
    static void Gather(const uint8_t* src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint8_t* block);
    static void ColorPart(const uint8_t* block, uint8_t* out);
    static void AlphaPart(const uint8_t* block, uint8_t* out);
};

} // namespace vossik
