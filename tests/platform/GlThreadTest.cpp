#include "GlTestUtil.h"

#include <GL/glcorearb.h>

#include <thread>

namespace vossik::gltest {
namespace {

using GlThreads = GLDEVICETEST;

// A managed texture made and filled on a loader thread is realised on the main thread at its
// first use.
TEST_F(GlThreads, TextureFilledOnALoaderShowsAtFirstUse)
{
    IDirect3DTexture9* texture = nullptr;
    std::thread loader([&] {
        IDirect3DTexture9* t = nullptr;
        if (m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
            return;
        D3DLOCKED_RECT r;
        if (t->LockRect(0, &r, nullptr, 0) == D3D_OK) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<D3DCOLOR*>(r.pBits)[y * r.Pitch / 4 + x] = 0xFF000000u | uint32_t(y * 64) << 8;
            t->UnlockRect(0);
        }
        texture = t;
    });
    loader.join();
    ASSERT_NE(texture, nullptr);
    Own(texture);
    m_device->SetTexture(0, texture);
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    const std::vector<D3DCOLOR> p = ReadBack();
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(p[size_t(row) * 16 * kSize + 5], 0xFF000000u | uint32_t(row * 64) << 8) << row;
}

// A texture released on another thread keeps its GL name until the main thread's next draw,
// which deletes it.
TEST_F(GlThreads, ReleasedElsewhereDeletedOnTheMainThread)
{
    auto activeTexture = reinterpret_cast<PFNGLACTIVETEXTUREPROC>(SDL_GL_GetProcAddress("glActiveTexture"));
    auto getIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto isTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(SDL_GL_GetProcAddress("glIsTexture"));
    ASSERT_TRUE(activeTexture && getIntegerv && isTexture);
    const D3DCOLOR white = 0xFFFFFFFF;
    IDirect3DTexture9* texture = Texture(1, 1, D3DFMT_A8R8G8B8, &white, 4);
    m_owned.pop_back(); // released by the thread below
    m_device->SetTexture(0, texture);
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    GLint name = 0;
    activeTexture(GL_TEXTURE0);
    getIntegerv(GL_TEXTURE_BINDING_2D, &name);
    ASSERT_NE(name, 0);
    m_device->SetTexture(0, nullptr);
    std::thread other([texture] { texture->Release(); });
    other.join();
    EXPECT_TRUE(isTexture(GLuint(name)));
    m_device->SetPixelShader(m_colourPixel);
    ASSERT_EQ(DrawFull(0xFF000000), D3D_OK);
    EXPECT_FALSE(isTexture(GLuint(name)));
}

// Buffers and textures locked on a loader while the main thread draws with others: the memory
// copies have their own locks, so nothing races (run under ThreadSanitizer).
TEST_F(GlThreads, LoaderFillsWhileTheMainThreadDraws)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(VERTEX) * 4, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    Own(vb);
    const std::vector<VERTEX> quad = Quad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad.data(), sizeof(VERTEX) * 4);
    vb->Unlock();
    m_device->SetStreamSource(0, vb, 0, sizeof(VERTEX));
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 50; ++i) {
            IDirect3DTexture9* t = nullptr;
            if (m_device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
                break;
            D3DLOCKED_RECT r;
            if (t->LockRect(0, &r, nullptr, 0) == D3D_OK) {
                std::memset(r.pBits, i, size_t(r.Pitch) * 16);
                t->UnlockRect(0);
            }
            t->Release();
        }
        done = true;
    });
    int draws = 0;
    while (!done || draws < 5) {
        ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ++draws;
    }
    loader.join();
    EXPECT_EQ(ReadBack()[0], 0xFF00FF00u);
}

} // namespace
} // namespace vossik::gltest
