// Screen decals drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 48 (4:3)
// frame: a test material shows a 2 x 2-cell flip book of four flat colours; a decal at (0.5, 0.5)
// of scale (1, 1) fills the frame with its cell, one at (0.25, 0.25) of scale (0.5, 0.5) covers
// the top-left quarter and leaves the clear colour elsewhere. Label gl: runs under xvfb-run.
#include "FlipBookGlFixture.h"

#include "Scene/Camera.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;

class DECALGLTEST : public gltest::FLIPBOOKGLTEST {
protected:
    DECALGLTEST() : FLIPBOOKGLTEST(kWidth, kHeight) {}
    void AddKinds() override
    {
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
    }
    // The material "book" with its programs and its four-cell texture, and the decal template.
    DECALMASTER* FlipBook()
    {
        FlipBookMaterial();
        auto* decal = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("book"));
        // Loaded here as the loader threads would: the decal after its material, that after its texture.
        decal->Precache();
        if (BGLOADINGITEM* item = decal->LoadingItem())
            registry->Loaders().LoadNow(item);
        registry->Loaders().DrainDoneList();
        return decal;
    }
    // One frame with the decal placed for the main camera; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* decal)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        decal->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        renderer.SetCullMode(0);
        if (decal->Mesh())
            decal->Mesh()->Mesh()->Render();
        return EndAndRead();
    }
    static bool Near(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y, D3DCOLOR c)
    {
        const uint8_t* p = pixels.data() + (size_t(y) * kWidth + x) * 4;
        return std::abs(p[2] - int(c >> 16 & 0xFF)) <= 1 && std::abs(p[1] - int(c >> 8 & 0xFF)) <= 1 &&
               std::abs(p[0] - int(c & 0xFF)) <= 1;
    }

    DECALMANAGER* decals = nullptr;
};

TEST_F(DECALGLTEST, ScreenDecalsShowTheirCellWhereTheyArePlaced)
{
    DECALMASTER* book = FlipBook();
    auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(book->id));
    ASSERT_NE(decal, nullptr);
    decal->SetActive(true);

    // The whole view in cell 1's colour.
    decal->SetScreenPos(VECTOR2(0.5f, 0.5f));
    decal->SetScale2D(1.0f, 1.0f);
    decal->SetSpecific(1);
    std::vector<uint8_t> pixels = Draw(decal);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            wrong += Near(pixels, x, y, kCells[1]) ? 0 : 1;
    EXPECT_EQ(wrong, 0);

    // The top-left quarter in cell 2's colour, edges within a pixel; the clear colour elsewhere.
    decal->SetScreenPos(VECTOR2(0.25f, 0.25f));
    decal->SetScale2D(0.5f, 0.5f);
    decal->SetSpecific(2);
    pixels = Draw(decal);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    const uint32_t right = kWidth / 2, bottom = kHeight / 2;
    int misplaced = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool edge = x + 1 == right || x == right || y + 1 == bottom || y == bottom;
            if (edge)
                continue;
            const bool inside = x < right && y < bottom;
            if (!Near(pixels, x, y, inside ? kCells[2] : kClear))
                ++misplaced;
        }
    EXPECT_EQ(misplaced, 0);
    // The edge pixels are one of the two.
    for (uint32_t y = 0; y <= bottom; ++y) {
        for (uint32_t x : {right - 1, right}) {
            EXPECT_TRUE(Near(pixels, x, y, kCells[2]) || Near(pixels, x, y, kClear)) << x << ", " << y;
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
