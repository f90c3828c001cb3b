// Blocks from the engine's DXT compressor drawn through the OpenGL back end decode as the block
// colour rule says. Label gl: runs under xvfb-run.
#include "../platform/GlTestUtil.h"

#include "render/formats/DxtCompressor.h"

namespace vossik::gltest {
namespace {

using GlDxt = GLDEVICETEST;

// 5-6-5 to 8 bits per channel, as B, G, R.
void Expand565(uint16_t c, int out[3])
{
    const int r = c >> 11, g = c >> 5 & 63, b = c & 31;
    // The top bits are repeated at the bottom so that 31 becomes 255 and not 248; 16 becomes 128 |
    // 4 = 132. Green has six bits, hence its other shifts.
    out[2] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[0] = b << 3 | b >> 2;
}

// The colour block rule: four colours from the two end points, chosen per texel by 2 bits.
D3DCOLOR DecodeColour(const uint8_t* block, int texel, bool dxt1)
{
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    int e0[3], e1[3];
    Expand565(c0, e0);
    Expand565(c1, e1);
    // Indices are packed from the lowest bit up, two bits per texel and row by row, so texel 5
    // sits in bits 10 and 11.
    const uint32_t bits = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                          uint32_t(block[7]) << 24;
    const int index = int(bits >> (2 * texel) & 3);
    // In DXT1 the order of the end points selects the mode: c0 > c1 gives four colours, otherwise
    // index 2 is the midpoint and index 3 transparent black. DXT5 has four colours in either
    // order. For ends 255 and 0, index 2 gives 170 or 127.
    const bool four = !dxt1 || c0 > c1;
    int v[3];
    for (int k = 0; k < 3; ++k) {
        switch (index) {
        case 0: v[k] = e0[k]; break;
        case 1: v[k] = e1[k]; break;
        case 2: v[k] = four ? (2 * e0[k] + e1[k]) / 3 : (e0[k] + e1[k]) / 2; break;
        default: v[k] = four ? (e0[k] + 2 * e1[k]) / 3 : 0; break;
        }
    }
    const D3DCOLOR alpha = four || index != 3 ? 0xFF000000u : 0;
    return alpha | D3DCOLOR(v[2]) << 16 | D3DCOLOR(v[1]) << 8 | D3DCOLOR(v[0]);
}

// The alpha block rule of DXT5.
int DecodeAlpha(const uint8_t* block, int texel)
{
    const int a0 = block[0], a1 = block[1];
    // Three-bit indices cross byte borders (texel 5 takes bits 15 to 17), so the six bytes are
    // joined into one number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    const int index = int(bits >> (3 * texel) & 7);
    if (index == 0)
        return a0;
    if (index == 1)
        return a1;
    // With a0 > a1, indices 2 to 7 blend the ends: 255 and 0 with index 2 give 6 * 255 / 7 = 218.
    // Otherwise only 2 to 5 blend, and 6 and 7 are fixed at 0 and 255.
    if (a0 > a1)
        return ((8 - index) * a0 + (index - 1) * a1) / 7;
    if (index == 6)
        return 0;
    if (index == 7)
        return 255;
    return ((6 - index) * a0 + (index - 1) * a1) / 5;
}

// The expected colours are decoded from the compressed bytes, not taken from the source image, so
// compression loss cannot fail the test.
TEST_F(GlDxt, CompressedBlocksDecodeByTheBlockRule)
{
    D3DCAPS9 caps;
    if (s_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) != D3D_OK)
        GTEST_SKIP() << "no S3TC in this GL";
    m_device->GetDeviceCaps(&caps);
    // An 8 x 8 image of gradients and a hard edge, alpha ramping across.
    constexpr uint32_t kSide = 8;
    std::vector<uint8_t> bgra(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            uint8_t* p = &bgra[(y * kSide + x) * 4];
            p[0] = uint8_t(x * 32);
            p[1] = uint8_t(y < 4 ? 200 - y * 20 : 30 + x * 10);
            p[2] = uint8_t(x < 4 ? 240 : 16 + y * 8);
            p[3] = uint8_t(x * 36);
        }
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    D3DVIEWPORT9 vp{0, 0, kSide, kSide, 0, 1};
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        const bool dxt1 = format == D3DFMT_DXT1;
        const uint32_t blockBytes = dxt1 ? 8 : 16;
        std::vector<uint8_t> blocks(size_t(kSide / 4) * (kSide / 4) * blockBytes);
        if (dxt1)
            DXTCOMPRESSOR::CompressImageDxt1(kSide, kSide, bgra.data(), blocks.data());
        else
            DXTCOMPRESSOR::CompressImageDxt5(kSide, kSide, bgra.data(), blocks.data());
        // The pitch counts bytes per row of blocks, not of texels: 16 for DXT1 and 32 for DXT5.
        m_device->SetTexture(0, Texture(kSide, kSide, format, blocks.data(), (kSide / 4) * blockBytes));
        m_device->SetViewport(&vp);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(DrawFull(0), D3D_OK);
        uint32_t w = 0;
        const std::vector<D3DCOLOR> p = ReadBack(&w);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint8_t* block = &blocks[((y / 4) * (kSide / 4) + x / 4) * blockBytes];
                // Texel (5, 2) lies in block 1 and is number 2 * 4 + 1 = 9 inside it.
                const int texel = int((y % 4) * 4 + x % 4);
                // A DXT5 block holds alpha in its first 8 bytes and colour in the last 8; the
                // opaque alpha from DecodeColour is then replaced.
                D3DCOLOR expected = DecodeColour(dxt1 ? block : block + 8, texel, dxt1);
                if (!dxt1)
                    expected = (expected & 0xFFFFFF) | D3DCOLOR(DecodeAlpha(block, texel)) << 24;
                EXPECT_LE(Distance(p[y * w + x], expected), 2)
                    << (dxt1 ? "DXT1 " : "DXT5 ") << x << "," << y << std::hex << " got " << p[y * w + x]
                    << " expected " << expected;
            }
    }
}

} // namespace
} // namespace vossik::gltest
