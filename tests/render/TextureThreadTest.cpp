// File textures built on the loader threads while the main thread binds them and drains the
// finished loads: a stage gets a texture only once it is whole; releases are queued for the device.
#include "TextureTemplateFixture.h"

#include <chrono>
#include <thread>

using namespace dx9test;

namespace {

class TEXTURETHREADS : public TEXTURETEMPLATETEST {
protected:
    TEXTURETHREADS() : TEXTURETEMPLATETEST(2) {}
};

TEST_F(TEXTURETHREADS, EightFilesBuildOnLoaderThreadsWhileTheMainThreadBinds)
{
    ASSERT_GT(BGLOADERS::Current()->ThreadCount(), 0);
    constexpr int kCount = 8;
    std::vector<TEXTUREMASTER*> t;
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "bg/t" + std::to_string(i) + ".png";
        Png(name, 64 + 64 * (i % 2), 64, i % 3 ? 3 : 4, i); // DXT1 and DXT5 work for the threads
        t.push_back(Texture(name.c_str(), TEXTUREMASTER::TYPE_DIFFUSE));
        t.back()->SetDiffuseFile(LITESTRING(name.c_str()));
    }
    renderer.caps[CAP_TEXTUREWIDTH] = renderer.caps[CAP_TEXTUREHEIGHT] = 4096;
    g_log->Clear();
    for (TEXTUREMASTER* m : t)
        m->AddRef();

    int bound = 0, rounds = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bound < kCount && std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        bound = 0;
        for (int i = 0; i < kCount; ++i) {
            if (!renderer.SetTexture(i, t[i])) {
                EXPECT_EQ(renderer.GetStageTexture(i), nullptr);
                continue;
            }
            // Bound: the whole texture is there.
            TEXTUREBASE* current = renderer.GetStageTexture(i);
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->width, uint32_t(64 + 64 * (i % 2)));
            EXPECT_NE(static_cast<TEXTUREDX9MASTER*>(t[i])->GetD3DTexture(), nullptr);
            ++bound;
        }
        world->registry->Update(); // drains finished loads
        std::this_thread::yield();
    }
    ASSERT_EQ(bound, kCount) << "after " << rounds << " rounds";
    for (int i = 0; i < kCount; ++i) {
        // The loaded state may trail the texture by a drain.
        while (t[i]->GetLoadState() != kMasterLoaded && std::chrono::steady_clock::now() < deadline)
            world->registry->Update();
        EXPECT_EQ(t[i]->GetLoadState(), kMasterLoaded);
        EXPECT_EQ(t[i]->GetMipmaps(), 4);
    }
    EXPECT_TRUE(errors.Take().empty());

    // A template released while its load may still be pending or running ends without texture.
    Png("bg/late.png", 256, 256);
    TEXTUREMASTER* late = Texture("late", TEXTUREMASTER::TYPE_DIFFUSE);
    late->SetDiffuseFile(LITESTRING("bg/late.png"));
    late->AddRef();
    late->ReleaseRef();
    EXPECT_EQ(late->LoadingItem(), nullptr);
    EXPECT_EQ(late->GetCurrentTexture(), nullptr);
    EXPECT_EQ(late->GetLoadState(), 0);

    // A setting changed while the load may be in flight: the load is stopped, the main thread builds.
    late->AddRef();
    late->SetMipmaps(2);
    ASSERT_NE(late->GetCurrentTexture(), nullptr);
    EXPECT_EQ(late->GetCurrentTexture()->levels, 2);
    EXPECT_EQ(late->GetLoadState(), kMasterLoaded);
    EXPECT_EQ(late->LoadingItem(), nullptr);
    late->ReleaseRef();

    // Released on the main thread: unbound at once, the device objects queued.
    const size_t queuedBefore = renderer.QueuedReleaseCount();
    for (int i = 0; i < kCount; ++i) {
        t[i]->ReleaseRef();
        EXPECT_EQ(renderer.GetStageTexture(i), nullptr);
    }
    EXPECT_EQ(renderer.QueuedReleaseCount(), queuedBefore + kCount);
    renderer.ReleaseDeviceObjects();
    EXPECT_EQ(renderer.QueuedReleaseCount(), 0u);
}

} // namespace
