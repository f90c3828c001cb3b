#pragma once
// A GL device on a hidden window for pixel tests, the programs they draw with and read-back
// helpers. Tests skip when no GL display is there (run them under xvfb-run; CTest label gl).
#include "platform/gfx/GlDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vossik::gltest {

// x, y, z, w in clip space, u, v, colour: the vertex every test draws with.
struct VERTEX {
    float x, y, z, w;
    float u, v;
    D3DCOLOR colour;
};

inline const D3DVERTEXELEMENT9 kVertexElements[] = {
    {0, 0, 3, 0, 0, 0},   // float4 position
    {0, 16, 1, 0, 5, 0},  // float2 texture coordinate 0
    {0, 24, 4, 0, 10, 0}, // D3DCOLOR colour 0
    D3DDECL_END,
};

// Passes position, coordinate and colour through.
inline const char kPassVertex[] = "#version 330 core\n"
                                  "in vec4 POSITION;\n"
                                  "in vec2 TEXCOORD0;\n"
                                  "in vec4 COLOR0;\n"
                                  "out vec2 uv;\n"
                                  "out vec4 colour;\n"
                                  "void Main()\n"
                                  "{\n"
                                  "    gl_Position = POSITION;\n"
                                  "    uv = TEXCOORD0;\n"
                                  "    colour = COLOR0;\n"
                                  "}\n";
inline const char kColourPixel[] = "#version 330 core\n"
                                   "in vec2 uv;\n"
                                   "in vec4 colour;\n"
                                   "out vec4 oC0;\n"
                                   "void Main() { oC0 = colour; }\n";
inline const char kTexturePixel[] = "#version 330 core\n"
                                    "in vec2 uv;\n"
                                    "in vec4 colour;\n"
                                    "uniform sampler2D s0;\n"
                                    "out vec4 oC0;\n"
                                    "void Main() { oC0 = texture(s0, uv); }\n";

// Keeps the GL driver's modules loaded to the end of the process, so that the leak checker can
// name them (the suppressions in gl.supp match them by module).
inline void PinGlDriver()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (path.find("_dri.so") != std::string::npos || path.find("libgallium") != std::string::npos ||
            path.find("libGLX_mesa") != std::string::npos || path.find("libLLVM") != std::string::npos)
            dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

class GLDEVICETEST : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 64;

    // Video starts once per process and stays up: X connections opened and closed suite after
    // suite only add ways to fail.
    static void SetUpTestSuite()
    {
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (video && !s_d3d)
            s_d3d = MakeGlDirect3D();
    }

    void SetUp() override
    {
        // Without a display the tests cannot run; with one, GL must come up.
        if (!s_d3d && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_NE(s_d3d, nullptr) << "no GL on this display: " << SDL_GetError();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = kSize;
        pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(s_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_device), D3D_OK);
        PinGlDriver();
        ASSERT_EQ(m_device->CreateVertexDeclaration(kVertexElements, &m_decl), D3D_OK);
        m_device->SetVertexDeclaration(m_decl);
        m_passVertex = VertexShader(kPassVertex);
        m_colourPixel = PixelShader(kColourPixel);
        m_device->SetVertexShader(m_passVertex);
        m_device->SetPixelShader(m_colourPixel);
        m_device->SetRenderState(D3DRS_CULLMODE, 1);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1, 0),
                  D3D_OK);
    }
    void TearDown() override
    {
        if (!m_device)
            return;
        // Whatever a test did, GL must not be left with an error.
        EXPECT_EQ(GlTakeError(m_device), 0u);
        for (IUnknown9* o : m_owned)
            o->Release();
        m_decl->Release();
        m_device->Release();
    }

    template <class T>
    T* Own(T* object)
    {
        m_owned.push_back(object);
        return object;
    }

    ID3DXBuffer* Compile(const char* text, const char* profile, const GLSLMACRO* macros = nullptr,
                         const GLSLINCLUDE& include = {}, const char* entry = "Main")
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        const HRESULT hr =
            GlCompileShader(m_device, text, std::strlen(text), macros, include, entry, profile, &code, &messages);
        EXPECT_EQ(hr, D3D_OK) << (messages ? static_cast<const char*>(messages->GetBufferPointer()) : "");
        if (messages)
            messages->Release();
        return code;
    }
    IDirect3DVertexShader9* VertexShader(const char* text, const GLSLMACRO* macros = nullptr)
    {
        ID3DXBuffer* code = Compile(text, "vs_3_0", macros);
        IDirect3DVertexShader9* s = nullptr;
        if (code) {
            EXPECT_EQ(m_device->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &s), D3D_OK);
            code->Release();
        }
        return s ? Own(s) : nullptr;
    }
    IDirect3DPixelShader9* PixelShader(const char* text, const GLSLMACRO* macros = nullptr)
    {
        ID3DXBuffer* code = Compile(text, "ps_3_0", macros);
        IDirect3DPixelShader9* s = nullptr;
        if (code) {
            EXPECT_EQ(m_device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &s), D3D_OK);
            code->Release();
        }
        return s ? Own(s) : nullptr;
    }

    // A quad over clip rectangle (x0, y0)-(x1, y1) at depth z; u, v 0..1 from its top left.
    static std::vector<VERTEX> Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour)
    {
        return {{x0, y1, z, 1, 0, 0, colour}, {x1, y1, z, 1, 1, 0, colour}, {x0, y0, z, 1, 0, 1, colour},
                {x1, y0, z, 1, 1, 1, colour}};
    }
    HRESULT DrawQuad(const std::vector<VERTEX>& q)
    {
        return m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.data(), sizeof(VERTEX));
    }
    HRESULT DrawFull(D3DCOLOR colour) { return DrawQuad(Quad(-1, -1, 1, 1, 0.5f, colour)); }

    // Pixels of a surface as D3DCOLOR words, row 0 at the top.
    std::vector<D3DCOLOR> Read(IDirect3DSurface9* surface, uint32_t* width = nullptr)
    {
        std::vector<uint8_t> bytes;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GlReadSurface(m_device, surface, &bytes, &w, &h), D3D_OK);
        std::vector<D3DCOLOR> pixels(size_t(w) * h);
        std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
        if (width)
            *width = w;
        return pixels;
    }
    std::vector<D3DCOLOR> ReadBack(uint32_t* width = nullptr)
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::vector<D3DCOLOR> p = Read(back, width);
        back->Release();
        return p;
    }

    IDirect3DTexture9* Texture(uint32_t w, uint32_t h, D3DFORMAT format, const void* texels, uint32_t rowBytes,
                               uint32_t levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t)
            return nullptr;
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // rowBytes is per texel row, or per row of 4 x 4 blocks for the block formats.
        const bool blocks = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
        for (uint32_t y = 0; y < (blocks ? (h + 3) / 4 : h); ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch,
                        static_cast<const uint8_t*>(texels) + size_t(y) * rowBytes, rowBytes);
        t->UnlockRect(0);
        return Own(t);
    }

    static int Channel(D3DCOLOR c, int shift) { return int(c >> shift & 0xFF); }
    // Largest channel difference of two colours.
    static int Distance(D3DCOLOR a, D3DCOLOR b)
    {
        int d = 0;
        for (int s = 0; s < 32; s += 8)
            d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
        return d;
    }

    static inline IDirect3D9* s_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DVertexDeclaration9* m_decl = nullptr;
    IDirect3DVertexShader9* m_passVertex = nullptr;
    IDirect3DPixelShader9* m_colourPixel = nullptr;
    std::vector<IUnknown9*> m_owned;
};

} // namespace vossik::gltest
