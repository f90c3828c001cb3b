// DDS files of the 8-, 16- and 32-bit layouts drawn through the OpenGL back end: each 4 x 4 file
// becomes a texture in its own format and every texel samples as the layout says (red, green,
// blue and alpha); the device says it takes them as textures, and draws into none of them but
// the 32-bit one. Label gl.
#include "../platform/GlTestUtil.h"
#include "DdsFormatCases.h"

#include "platform/gfx/D3DXTextures.h"

namespace vossik::gltest {
namespace {

using GlDdsFormats = GLDEVICETEST;

TEST_F(GlDdsFormats, EveryLayoutSamplesAsItsBitsSay)
{
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    const D3DVIEWPORT9 vp{0, 0, 4, 4, 0, 1};
    for (const ddstest::FORMATCASE& c : ddstest::kFormatCases) {
        EXPECT_EQ(s_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, c.format), D3D_OK)
            << c.name;
        EXPECT_EQ(s_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                           c.format) == D3D_OK,
                  c.format == D3DFMT_A8B8G8R8)
            << c.name;
        const ddstest::Bytes file = ddstest::FormatFile(c);
        IDirect3DTexture9* t = nullptr;
        std::string error;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), file.size(), 1, 0, D3DPOOL_MANAGED, &t,
                                                      &error),
                  D3D_OK)
            << c.name << ": " << error;
        Own(t);
        m_device->SetTexture(0, t);
        m_device->SetViewport(&vp);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080, 1, 0);
        ASSERT_EQ(DrawFull(0), D3D_OK) << c.name;
        uint32_t w = 0;
        const std::vector<D3DCOLOR> p = ReadBack(&w);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const D3DCOLOR expected = c.sampled(c.texel(y * 4 + x));
                EXPECT_LE(Distance(p[y * w + x], expected), 1)
                    << c.name << " " << x << "," << y << std::hex << " got " << p[y * w + x] << " expected " << expected;
            }
    }
    m_device->SetTexture(0, nullptr);
}

} // namespace
} // namespace vossik::gltest
