// The post-process chains on the OpenGL back end with their built-in programs: a black 64 x 64
// scene holding a white 8 x 8 square goes through the three-stage bloom (on and off) and the
// four-tap bloom; the back buffer is read back and written as PNG. Label gl: runs under xvfb-run.
#include "PostProcessGlFixture.h"

#include "core/base/CallbackList.h"
#include "core/objects/RunnerRegistry.h"
#include "render/dx9/PassCallbacksDX9.h"

namespace vossik::gltest {
namespace {

constexpr int kSide = 64;
constexpr RECT kSquare{28, 28, 36, 36};

class POSTPROCESSGLTEST : public POSTPROCESSGLWORLD<RENDERERDX9> {
protected:
    void SetUp() override
    {
        StartRenderer(kSide);
        if (IsSkipped() || HasFatalFailure())
            return;
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        MakeWorld();
        AddManagers();
        programs->CreateBuiltInPrograms();
        UsePass();
    }
    TEXTUREMASTER* Target(const char* name, int side)
    {
        auto* t = static_cast<RENDERTOTEXTUREMASTER*>(targets->CreateAndAddMaster(name));
        t->SetWidth(float(side));
        t->SetHeight(float(side));
        t->SetType(TEXTUREBASE::KIND_LINEALTEXTUREALPHA);
        t->AddPassUse();
        return t->GetTexture();
    }
    // Black with the white square, into the bound target.
    static void PaintScene()
    {
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        g_D3DDevice->Clear(1, &kSquare, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    }
    static void Fill(TEXTUREMASTER* t, D3DCOLOR colour)
    {
        ASSERT_TRUE(t->StartRenderToTexture());
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        ASSERT_TRUE(t->EndRenderToTexture());
    }
    // Red channel of the back buffer, row by row; also written as PNG.
    std::vector<int> BackBufferRed(const char* png)
    {
        uint32_t w = 0;
        const std::vector<uint8_t> bgra = BackBuffer(png, &w);
        std::vector<int> red(bgra.size() / 4);
        for (size_t i = 0; i < red.size(); ++i)
            red[i] = bgra[i * 4 + 2];
        if (w == uint32_t(kSide)) {
            for (size_t i = 0; i < red.size(); ++i) // grey: the three channels agree
                EXPECT_TRUE(bgra[i * 4] == bgra[i * 4 + 2] && bgra[i * 4 + 1] == bgra[i * 4 + 2]) << i;
        }
        return red;
    }
    static int At(const std::vector<int>& red, int x, int y) { return red[size_t(y * kSide + x)]; }
    // The scene target of the three-stage bloom and its companions.
    TEXTUREMASTER* ThreeStageTargets()
    {
        TEXTUREMASTER* scene = Target("m_scene", kSide);
        TEXTUREMASTER* brightPass = Target("bloom/brightPass", kSide);
        Target("bloom/pass1", kSide);
        Target("bloom/pass2", kSide);
        EXPECT_TRUE(scene->StartRenderToTexture());
        PaintScene();
        EXPECT_TRUE(scene->EndRenderToTexture());
        Fill(brightPass, 0xFF00FF00); // every scene tap counts, no focus blur
        renderer.SetBloomBrightness(RGB(85, 85, 85));
        renderer.SetBloomThreshold(0.05f);
        renderer.SetBloomGaussianDeviation(3.0f);
        renderer.SetBloomGaussianPasses(2);
        renderer.SetBloomExposure(1.0f);
        renderer.SetBloomBlendFactor(1.0f);
        renderer.SetBloomAuxliary(0.0f);
        return scene;
    }

};

// Distance in pixels from the square (0 inside it), by the larger axis.
int Outside(int x, int y)
{
    const int dx = x < kSquare.left ? kSquare.left - x : x >= kSquare.right ? x - kSquare.right + 1 : 0;
    const int dy = y < kSquare.top ? kSquare.top - y : y >= kSquare.bottom ? y - kSquare.bottom + 1 : 0;
    return std::max(dx, dy);
}

TEST_F(POSTPROCESSGLTEST, ThreeStageBloomLightsTheSquaresSurroundings)
{
    ThreeStageTargets();
    renderer.values[OPT_BLOOM] = 1;
    RCBBLOOM3 bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass)) << Joined();
    bloom.PostPass(&pass);
    const std::vector<int> red = BackBufferRed("bloom3_on.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int d = Outside(x, y);
            if (d == 0) {
                EXPECT_EQ(At(red, x, y), 255) << x << "," << y;
            } else if (d <= 4 &&
                       ((x >= kSquare.left && x < kSquare.right) || (y >= kSquare.top && y < kSquare.bottom))) {
                EXPECT_GT(At(red, x, y), 8) << x << "," << y; // beside an edge, within 4
            } else if (d > 5) {
                EXPECT_EQ(At(red, x, y), 0) << x << "," << y;
            }
        }
    for (auto [x, y] : {std::pair{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}})
        EXPECT_EQ(At(red, x, y), 0);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(POSTPROCESSGLTEST, ThreeStageBloomOffGivesTheSceneExactly)
{
    ThreeStageTargets();
    renderer.values[OPT_BLOOM] = 0;
    RCBBLOOM3 bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass)) << Joined();
    const std::vector<int> red = BackBufferRed("bloom3_off.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            EXPECT_EQ(At(red, x, y), Outside(x, y) == 0 ? 255 : 0) << x << "," << y;
}

TEST_F(POSTPROCESSGLTEST, FourTapBloomLightsTheSquaresSurroundings)
{
    for (const char* name : {"kawase_bloom/tex0", "kawase_bloom/tex1", "kawase_bloom/tex2"})
        Target(name, kSide);
    RCBKAWASEBLOOM bloom(&pass); // threshold 0.4, blend 1, six passes
    ASSERT_TRUE(renderer.StartBackBufferRendering(nullptr)) << Joined();
    PaintScene();
    renderer.EndBackBufferRendering();
    bloom.PostPass(&pass);
    const std::vector<int> red = BackBufferRed("kawase_bloom.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int d = Outside(x, y);
            if (d == 0) {
                EXPECT_EQ(At(red, x, y), 255) << x << "," << y;
            } else if (d <= 2 &&
                       ((x >= kSquare.left && x < kSquare.right) || (y >= kSquare.top && y < kSquare.bottom))) {
                EXPECT_GT(At(red, x, y), 8) << x << "," << y;
            } else if (d > 8) {
                EXPECT_EQ(At(red, x, y), 0) << x << "," << y;
            }
        }
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
} // namespace vossik::gltest
