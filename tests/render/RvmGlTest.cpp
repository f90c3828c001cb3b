// A static mesh file written in the file's axes (z up, flag 0x08 clear) loaded by the Direct3D 9
// renderer on the OpenGL back end and drawn with a test material under the file's material name
// into a 64 x 64 frame saved as PNG: the colour covers the area GLM projects from the writer's
// exchanged positions. Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "FlatMaterialGlFixture.h"
#include "RvmTestFixture.h"

#include "render/formats/ImageLoader.h"
#include "render/dx9/RendererDX9.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

using namespace vossik;

using gltest::FLATMATERIAL;
using gltest::FromGlm;

class RVMGLTEST : public gltest::FLATGLTEST {
protected:
    void AddKinds() override
    {
        models = new RenderVertexModelMANAGER();
        registry->AddManager(models, "RenderVertexModel", 0x02);
    }
    void UnloadKinds() override
    {
        // The loop starts again from firstMaster each time, because UnloadMaster takes the master
        // off the list and a saved link to the next one could be stale. It ends when the list is
        // empty.
        for (RESOURCEMASTER* m = models->firstMaster; m; m = models->firstMaster)
            models->UnloadMaster(m);
    }
    RenderVertexModelMANAGER* models = nullptr; // owned by the registry
};

TEST_F(RVMGLTEST, QuadInFileAxesCoversItsExchangedProjection)
{
    // The material has to exist before the load, so that the name in the file binds to it instead
    // of to one made in code.
    FLATMATERIAL* orange = Material("glquad", 1.0f, 0.5f, 0.0f);
    Write("data/art/glquad.rvm", rvmtest::ReadFixture("glquad.rvm"));
    auto* t = static_cast<RenderVertexModelMASTER*>(models->CreateAndAddMaster("glquad"));
    renderer.caps[CAP_CANHANDLETANGENTS] = 0;
    ASSERT_TRUE(t->LoadModel("glquad.rvm"));
    ASSERT_EQ(t->GetShaderIds().size(), 1u);
    EXPECT_EQ(t->GetShaderIds()[0], orange->id) << "drawn with the material of the file's name";

    // The writer's positions after its exchange: x, y in the plane z = 0.
    const std::string vtx = rvmtest::ReadFixture("glquad.vtx");
    ASSERT_EQ(vtx.size(), 4u * 36u);
    float xs[4], ys[4];
    // Vertices are 36 bytes apart with the position in the first 12. A z of zero confirms that the
    // quad lies in the plane the projection below assumes.
    for (int i = 0; i < 4; ++i) {
        float p[3];
        std::memcpy(p, vtx.data() + i * 36, 12);
        EXPECT_EQ(p[2], 0.0f);
        xs[i] = p[0];
        ys[i] = p[1];
    }
    // Left-handed with depth from 0 to 1, as Direct3D has it. From 5 units away with a 60 degree
    // view, half the frame covers about 2.89 units, so one unit is about 11 pixels.
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 0, -5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    renderer.viewMatrix = FromGlm(view);
    renderer.projectionMatrix = FromGlm(projection);
    renderer.SetCullMode(0);
    t->GetMesh()->Render();
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);
    EXPECT_EQ(orange->renderCount, 1);

    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const HRESULT read = GlReadSurface(g_D3DDevice, back, &shown, &w, &h);
    // GetBackBuffer adds a reference, which is given back before the result is checked, so that a
    // failed read does not leave the surface held.
    back->Release();
    ASSERT_EQ(read, D3D_OK);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/rvm_quad.png";
    ASSERT_TRUE(WriteBgraPng(png, shown, w, h));
    // The saved file is read back and decoded, so the pixels checked below are those of the PNG
    // and not of the buffer it was written from.
    const std::string file = [&] {
        std::ifstream in(png, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    IMAGELOADER image;
    ASSERT_TRUE(image.LoadPNG(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())));
    ASSERT_EQ(image.GetWidth(), kSide);
    ASSERT_EQ(IMAGELOADER::BytesPerPixelOf(image.GetFormat()), 4u);
    const uint8_t* pixels = image.GetData();
    auto near = [&](int x, int y, int r, int g, int b) {
        const uint8_t* p = pixels + (size_t(y) * kSide + size_t(x)) * 4; // B, G, R, A
        return std::abs(p[2] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[0] - b) <= 2;
    };
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int i = 0; i < 4; ++i) {
        // Dividing by w gives -1 to 1, which is then scaled to pixels. y is flipped because rows
        // count downwards: the point (1, 0) lands near x = 43, y = 32.
        const glm::vec4 clip = projection * view * glm::vec4(xs[i], ys[i], 0, 1);
        const float px = (clip.x / clip.w + 1) / 2 * kSide, py = (1 - clip.y / clip.w) / 2 * kSide;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    ASSERT_GT(right - left, 8.0f);
    ASSERT_GT(bottom - top, 8.0f);
    int inside = 0, coloured = 0;
    for (int y = 0; y < int(kSide); ++y)
        for (int x = 0; x < int(kSide); ++x) {
            const bool isOrange = near(x, y, 255, 128, 0);
            coloured += isOrange;
            // A pixel covers x to x + 1, and both edges must keep 2 pixels from the border. With
            // left at 20, column 22 is the first inside and column 16 the last outside. The band
            // between is left unchecked, as edge coverage may vary there.
            const bool deepInside = x >= left + 2 && x + 1 <= right - 2 && y >= top + 2 && y + 1 <= bottom - 2;
            if (deepInside) {
                ++inside;
                EXPECT_TRUE(isOrange) << x << ", " << y;
            }
            const bool outside = x + 1 < left - 2 || x > right + 2 || y + 1 < top - 2 || y > bottom + 2;
            if (outside) {
                EXPECT_TRUE(near(x, y, 0, 0, 255)) << x << ", " << y;
            }
        }
    // Keeps the loop from passing without having tested an interior. Orange pixels in the
    // unchecked band are counted too, so coloured may exceed inside.
    EXPECT_GT(inside, 50);
    EXPECT_GE(coloured, inside);
}

} // namespace
