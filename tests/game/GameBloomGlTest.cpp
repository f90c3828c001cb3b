// The game's bloom on the OpenGL back end with the sample content's programs: a black 128 x 128
// scene target holding a white 8 x 8 square goes through the callback; the back buffer is read
// back and written as PNG. Beside it the engine's "renderscreen" pass shows a 2 x 2 texture over
// the screen. Label gl: runs under xvfb-run.
#include "../render/PostProcessGlFixture.h"

#include "Resources/files/EntityFile.h"
#include "core/objects/RunnerRegistry.h"
#include "game/look/BloomBC.h"
#include "game/level/Level.h"
#include "game/play/GameLeastClasses.h"
#include "game/look/Zuzarovazu.h"
#include "render/textures/TextureMaster.h"
#include "Resources/system/BgLoaders.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace vossik::gltest {
namespace {

constexpr int kSide = 128;
constexpr RECT kSquare{60, 60, 68, 68};

std::string Content(const char* relative)
{
    std::ifstream in(std::string(VOSSIK_SOURCE_DIR) + "/content/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GAMEBLOOMGLTEST : public POSTPROCESSGLWORLD<ZUZAROVAZU> {
protected:
    void SetUp() override
    {
        StartRenderer(kSide);
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeWorld();
        if (FindRunnerByTypeName(DIRECTXSHADERMASTER::s_runner.typeName) < 0)
            RegisterRunner(DIRECTXSHADERMASTER::s_runner);
        AddManagers();
        // The sample content's program templates and their source.
        Write("data/art/dxshaders/bloombc.sha", Content("data/art/dxshaders/bloombc.sha"));
        Write("data/art/dxshaders/simple.sha", Content("data/art/dxshaders/simple.sha"));
        const std::string templates = Content("data/templates/apishader.qxr");
        ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(templates.data()),
                                                          templates.size(), "data/templates/apishader.qxr"))
            << Joined();
        ASSERT_NE(programs->FindMaster("bloomBC/FinalCompose_ps"), nullptr);
        BLOOMBC::ForgetSharedState();
        UsePass();
        Targets();
    }
    void TearDown() override
    {
        BLOOMBC::ForgetSharedState();
        POSTPROCESSGLWORLD::TearDown();
    }
    // The fourteen targets at their scales of the scene; the scene black with the white square,
    // the mask black.
    void Targets()
    {
        const int scale[BLOOMBC::kTargetCount] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 2, 4, 4, 8, 8};
        for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i) {
            auto* t = static_cast<RENDERTOTEXTUREMASTER*>(targets->CreateAndAddMaster(BLOOMBC::kTargetNames[i]));
            t->SetWidth(float(kSide / scale[i]));
            t->SetHeight(float(kSide / scale[i]));
            t->SetType(TEXTUREBASE::KIND_LINEALTEXTUREALPHA);
            t->AddPassUse();
            TEXTUREMASTER* texture = t->GetTexture();
            ASSERT_NE(texture, nullptr);
            ASSERT_TRUE(texture->StartRenderToTexture());
            g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            if (i == BLOOMBC::SCENE)
                g_D3DDevice->Clear(1, &kSquare, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
            ASSERT_TRUE(texture->EndRenderToTexture());
        }
    }
    void GiveLevel(float bloomFactor)
    {
        level.OnCreate(); // the global level
        level.bloomFactor = bloomFactor;
        level.bloomSourceFactor = 1.0f;
        level.bloomLightFilter = VECTOR3(0.3f, 0.4f, 0.3f);
        level.bloomThreshold = 0.5f;
        level.bloomBlurMean = 0.0f;
        level.bloomBlurMultiplier = 1.0f;
        level.bloomBlurDeviation = 0.03f;
        level.bloomBlurError = VECTOR4(0.0f, 0.0f, 2.0f, 2.0f);
    }
    // Red channel of the back buffer, row by row; also written as PNG.
    std::vector<int> BackBufferRed(const char* png)
    {
        const std::vector<uint8_t> bgra = BackBuffer(png);
        std::vector<int> red(bgra.size() / 4);
        for (size_t i = 0; i < red.size(); ++i)
            red[i] = bgra[i * 4 + 2];
        return red;
    }
    static int At(const std::vector<int>& red, int x, int y) { return red[size_t(y * kSide + x)]; }

    VERURE game;
    LEVEL level;
};

TEST_F(GAMEBLOOMGLTEST, WithoutBloomTheBackBufferIsTheScene)
{
    GiveLevel(0.0f);
    BLOOMBC bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass));
    const std::vector<int> red = BackBufferRed("game_bloom_off.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool inside = x >= kSquare.left && x < kSquare.right && y >= kSquare.top && y < kSquare.bottom;
            EXPECT_EQ(At(red, x, y), inside ? 255 : 0) << x << "," << y;
        }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(GAMEBLOOMGLTEST, BloomLightsTheSquaresSurroundingsOnly)
{
    GiveLevel(1.0f);
    BLOOMBC bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass));
    bloom.PostPass(&pass);
    const std::vector<int> red = BackBufferRed("game_bloom_on.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    // Four pixels out from each edge's middle.
    for (auto [x, y] : {std::pair{kSquare.left - 4, 63}, {kSquare.right + 3, 64}, {63, kSquare.top - 4},
                        {64, kSquare.bottom + 3}})
        EXPECT_GT(At(red, x, y), 16) << x << "," << y;
    // Forty pixels out, and the corners.
    for (auto [x, y] : {std::pair{kSquare.left - 40, 63}, {kSquare.right + 39, 64}, {63, kSquare.top - 40},
                        {64, kSquare.bottom + 39}, {0, 0}, {kSide - 1, kSide - 1}})
        EXPECT_EQ(At(red, x, y), 0) << x << "," << y;
    // The square's own glow lifts it most, though short of white (see below).
    EXPECT_GT(At(red, 63, 63), 200);
    EXPECT_GT(At(red, 63, 63), At(red, kSquare.left - 4, 63));
    EXPECT_TRUE(errors.Take().empty()) << Joined();
}

// Bloom twenty times over: the glow added fills at most 85 % of what the scene leaves below white,
// so it never burns the square or its surroundings out to pure white.
TEST_F(GAMEBLOOMGLTEST, StrongBloomStopsShortOfWhite)
{
    GiveLevel(20.0f);
    BLOOMBC bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass));
    bloom.PostPass(&pass);
    const std::vector<int> red = BackBufferRed("game_bloom_strong.png");
    ASSERT_EQ(red.size(), size_t(kSide * kSide));
    for (auto [x, y] : {std::pair{kSquare.left - 1, 63}, {kSquare.left - 4, 63}, {kSquare.right + 3, 64},
                        {63, kSquare.top - 4}, {64, kSquare.bottom + 3}}) {
        EXPECT_GT(At(red, x, y), 100) << x << "," << y;
        EXPECT_LT(At(red, x, y), 250) << x << "," << y;
    }
    EXPECT_LT(At(red, 63, 63), 250);
    EXPECT_TRUE(errors.Take().empty()) << Joined();
}

TEST_F(GAMEBLOOMGLTEST, RenderScreenFillsTheQuadrantsWithTheTexels)
{
    // Texels in BGRA, rows from the top: red, green; blue, a grey.
    const std::vector<uint8_t> texels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 90, 160, 200, 255};
    std::filesystem::create_directories(root / "game/data/art/gl");
    ASSERT_TRUE(WriteBgraPng((root / "game/data/art/gl/four.png").string(), texels, 2, 2));
    auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("four"));
    t->SetTextureType(TEXTUREMASTER::TYPE_DIFFUSE);
    t->SetDiffuseFile(LITESTRING("gl/four.png"));
    t->SetAllowCompress(false);
    t->SetMipmaps(1);
    t->AddRef();
    if (BGLOADINGITEM* item = t->LoadingItem())
        BGLOADERS::Current()->LoadNow(item);
    BGLOADERS::Current()->DrainDoneList();
    ASSERT_NE(static_cast<TEXTUREDX9MASTER*>(t)->GetD3DTexture(), nullptr) << Joined();

    std::unique_ptr<RENDERPASSCALLBACK> made(renderer.CreateCallback("renderscreen", &pass));
    auto* screen = dynamic_cast<RCBRENDERSCREEN*>(made.get());
    ASSERT_NE(screen, nullptr);
    screen->SetTexture("four");
    ASSERT_EQ(screen->GetHeldTexture(), t);
    ASSERT_NE(t->GetCurrentTexture(), nullptr);
    ASSERT_TRUE(screen->PrePass(&pass)) << Joined();
    const std::vector<uint8_t> shown = BackBuffer("renderscreen.png");
    ASSERT_EQ(shown.size(), size_t(kSide * kSide * 4));
    // Each quadrant shows its texel from the screen's edge to the texel's centre (32 pixels in),
    // whether the copy filters or not: beyond the centre only the clamped edge is sampled.
    for (int q = 0; q < 4; ++q)
        for (int k : {0, 12, 24, 31}) {
            const int x = q % 2 ? kSide - 1 - k : k, y = q / 2 ? kSide - 1 - k : k;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(shown[size_t((y * kSide + x) * 4 + c)]), int(texels[size_t(q * 4 + c)]), 1)
                    << "quadrant " << q << " channel " << c << " at " << x << "," << y;
        }
    EXPECT_TRUE(errors.Take().empty()) << Joined();
    t->ReleaseRef();
}

} // namespace
} // namespace vossik::gltest
