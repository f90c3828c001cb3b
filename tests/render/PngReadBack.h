#pragma once
// A GL test's frame read back through a PNG file and the engine's own image loader, so that the
// written file is checked along with the pixels. Label gl.
#include "../platform/GlTestUtil.h"

#include "render/formats/ImageLoader.h"
#include "render/dx9/RendererDX9.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vossik::gltest {

// The back buffer written as PNG file under the build's tests folder and loaded again: side x
// side pixels, (B, G, R, A) rows; empty without a back buffer or a loaded image of that width.
inline std::vector<uint8_t> BackBufferThroughPng(const char* file, uint32_t side)
{
    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    if (!back)
        return {};
    EXPECT_EQ(GlReadSurface(g_D3DDevice, back, &shown, &w, &h), D3D_OK);
    back->Release();
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/" + file;
    EXPECT_TRUE(WriteBgraPng(png, shown, w, h));
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IMAGELOADER image;
    EXPECT_TRUE(image.LoadPNG(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(image.GetWidth(), side);
    if (!image.GetData() || image.GetWidth() != side || image.GetHeight() < side)
        return {};
    return std::vector<uint8_t>(image.GetData(), image.GetData() + size_t(side) * side * 4);
}

} // namespace vossik::gltest
