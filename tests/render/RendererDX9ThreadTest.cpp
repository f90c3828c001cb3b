// Loader threads create, fill and drop device objects while the main thread carries out the
// queued releases.
#include "Dx9TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vossik;
using namespace dx9test;

namespace {

// Checks that textures and surfaces handed over from a loader thread with false as the second
// argument wait in the renderer's queue until the main thread lets go of them. Set-up starts the
// renderer on a scripted device whose calls are logged. Both tests join their loaders before the
// last ReleaseDeviceObjects, so nothing can be queued behind it and the count must end at zero.
class RELEASETEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        Script();
        ASSERT_EQ(renderer.Init(), 0);
        g_log->Clear(); // the capability probes' own releases
    }
    void TearDown() override
    {
        renderer.Release();
        SetDirect3DMaker(nullptr);
    }
    TESTRENDERER renderer;
};

IDirect3DTexture9* LoadTexture()
{
    IDirect3DTexture9* t = nullptr;
    if (FAILED(g_D3DDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(t->LockRect(0, &locked, nullptr, 0))) {
        static_cast<uint8_t*>(locked.pBits)[0] = 0x5A;
        t->UnlockRect(0);
    }
    return t;
}

// The loader queues t0, s0, t1, s1 and so on, yet the log must read s0 to s4 and then t0 to t4.
// Each surface is a level of its texture, so it goes first, and each kind keeps its queue order.
TEST_F(RELEASETEST, LoaderThreadOnlyQueuesSurfacesGoFirst)
{
    std::vector<const void*> textures, surfaces;
    std::thread loader([&] {
        for (int i = 0; i < 5; ++i) {
            IDirect3DTexture9* t = LoadTexture();
            IDirect3DSurface9* s = nullptr;
            t->GetSurfaceLevel(0, &s);
            textures.push_back(t);
            surfaces.push_back(s);
            renderer.ReleaseTexture(t, false);
            renderer.ReleaseSurface(s, false);
        }
    });
    loader.join();
    g_log->Clear();
    EXPECT_EQ(renderer.QueuedReleaseCount(), 10u);
    renderer.ReleaseDeviceObjects();
    std::vector<const void*> released;
    std::vector<std::string> kinds;
    for (const D3DRECORD& r : g_log->Records())
        if (r.call == "Texture::Release" || r.call == "Surface::Release") {
            released.push_back(r.object);
            kinds.push_back(r.call);
        }
    std::vector<const void*> expected = surfaces;
    expected.insert(expected.end(), textures.begin(), textures.end());
    EXPECT_EQ(released, expected);
    EXPECT_EQ(renderer.QueuedReleaseCount(), 0u);
}

TEST_F(RELEASETEST, ReleasesWhileLoadersQueue)
{
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> loaders;
    for (int n = 0; n < kThreads; ++n)
        loaders.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                if (IDirect3DTexture9* t = LoadTexture())
                    renderer.ReleaseTexture(t, false);
            running.fetch_sub(1);
        });
    SCOPEDKERNEL kernel;
    while (running.load() > 0)
        renderer.Render(); // one frame in three releases what is queued
    for (std::thread& t : loaders)
        t.join();
    renderer.ReleaseDeviceObjects();
    EXPECT_EQ(renderer.QueuedReleaseCount(), 0u);
    // 4 * 200 = 800 holds only if each create succeeded and no release was lost or done twice
    // between the frames and the final flush.
    EXPECT_EQ(Count(g_log->Calls(), "Texture::Release"), kThreads * kEach);
}

} // namespace
