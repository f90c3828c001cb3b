// A camera-facing 8 x 8 mesh decal drawn by the Direct3D 9 renderer on the OpenGL back end into a
// 64 x 64 frame through its shared mesh template, with a test material that shows a 2 x 2-cell
// flip book of four flat colours. The frame is saved as PNG and read back through ImageMagick:
// at frame 2 the square GLM projects shows that cell's colour; with the left edge breathing out
// by 0.2 the middle of that edge sits 0.2 of the width further out while the corners stay.
// Label gl: runs under xvfb-run.
#include "../platform/MagickRgb.h"
#include "../render/FlatMaterialGlFixture.h"
#include "../render/FlipBookGlFixture.h"

#include "Scene/Camera.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/meshes/MeshDecal.h"
#include "math/Matrix4.h"
#include "render/RenderKinds.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace vossik;

namespace {

using gltest::kConvert;

constexpr uint32_t kWidth = 64, kHeight = 64;

class MESHDECALGLTEST : public gltest::FLIPBOOKGLTEST {
protected:
    MESHDECALGLTEST() : FLIPBOOKGLTEST(kWidth, kHeight) {}
    void AddKinds() override
    {
        decals = new MESHDECALMANAGER();
        registry->AddManager(decals, "MESHDECAL", 0x02);
    }
    // One step of the decal, then one frame from GLM's view and projection; the pixels read back
    // (B, G, R, A) and also written as PNG.
    std::vector<uint8_t> Draw(MESHDECALRESOURCE* decal, const glm::mat4& view, const glm::mat4& projection,
                              const std::string& png)
    {
        decal->Step();
        MESHRESOURCE* mesh = decal->ResolveMesh();
        EXPECT_NE(mesh, nullptr);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        renderer.viewMatrix = gltest::FromGlm(view);
        renderer.projectionMatrix = gltest::FromGlm(projection);
        renderer.SetCullMode(0);
        if (mesh)
            mesh->Mesh()->Render();
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> shown = EndAndRead(&w, &h);
        EXPECT_TRUE(WriteBgraPng(png, shown, w, h));
        return shown;
    }
    // (x, y) of an RGB image read by ImageMagick within 1 of the colour per channel.
    static bool Near(const std::vector<uint8_t>& rgb, int x, int y, D3DCOLOR c)
    {
        const uint8_t* p = rgb.data() + (size_t(y) * kWidth + size_t(x)) * 3;
        return std::abs(p[0] - int(c >> 16 & 0xFF)) <= 1 && std::abs(p[1] - int(c >> 8 & 0xFF)) <= 1 &&
               std::abs(p[2] - int(c & 0xFF)) <= 1;
    }

    MESHDECALMANAGER* decals = nullptr;
};

TEST_F(MESHDECALGLTEST, FacingDecalShowsItsFrameAndBreathesOut)
{
    if (::access(kConvert, X_OK) != 0)
        GTEST_SKIP() << kConvert << " is not installed";
    static const bool registered = [] {
        InstallRenderKinds();
        InstallFxKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)registered;
    gltest::FLIPBOOKMATERIAL* book = FlipBookMaterial();
    auto* t = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster("book"));
    ASSERT_EQ(t->GetMaterialId(), book->id);
    const glm::vec3 eye(0, 0, -5);
    CAMERA* camera = renderer.GetMainCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPos(VECTOR3(eye.x, eye.y, eye.z));
    camera->UpdateMatrices(true);
    auto* d = dynamic_cast<MESHDECALRESOURCE*>(registry->GetResourceById(t->id));
    ASSERT_NE(d, nullptr);
    // Acquired without precaching: the template loads on the spot, as reported.
    errors.Forget("(bad precaching!!)");
    d->SetActive(true);
    d->SetScale2D(3.0f, 3.0f);
    d->SetSpecific(2);
    kernel.gameStep = 1.0f / 30.0f;
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/meshdecal_frame.png";
    Draw(d, view, projection, png);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(gltest::MagickRgb(png, kWidth, kHeight, &rgb));
    MESHRESOURCE* mesh = d->ResolveMesh();
    ASSERT_NE(mesh, nullptr);

    // Local points of the decal where the mesh places them, projected by GLM to pixels.
    MATRIX4 turn;
    mesh->orientation.GetMatrix(turn);
    const auto pixel = [&](float x, float y) {
        VECTOR3 world;
        MATRIX4::TransformPoint(world, VECTOR3(x * mesh->scale.x, y * mesh->scale.y, 0.0f), turn);
        world = world + mesh->position;
        const glm::vec4 clip = projection * view * glm::vec4(world.x, world.y, world.z, 1);
        return glm::vec2((clip.x / clip.w + 1) / 2 * kWidth, (1 - clip.y / clip.w) / 2 * kHeight);
    };
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f}) {
            const glm::vec2 p = pixel(x, y);
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
    ASSERT_GT(right - left, 30.0f);
    ASSERT_NEAR(right - left, bottom - top, 1.0f);
    int wrong = 0, inside = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const bool in = cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1;
            const bool out = cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1;
            if (in)
                ++inside;
            if ((in && !Near(rgb, x, y, kCells[2])) || (out && !Near(rgb, x, y, kClear)))
                ++wrong;
        }
    EXPECT_GT(inside, 700);
    EXPECT_EQ(wrong, 0);

    // The x = -0.5 edge breathes out by 0.2: its middle moves, its corners stay.
    t->SetWaveDistortActive(true);
    t->SetLeftAmplitudeRange(VECTOR2(0.2f, 0.2f));
    Draw(d, view, projection, png);
    ASSERT_TRUE(gltest::MagickRgb(png, kWidth, kHeight, &rgb));
    std::remove(png.c_str());
    const glm::vec2 centre = pixel(0.0f, 0.0f), edge = pixel(-0.5f, 0.0f), moved = pixel(-0.7f, 0.0f);
    ASSERT_GT(std::fabs(moved.x - edge.x), 5.0f);
    // Walk the middle row from the centre towards that edge to the last pixel of the cell's colour.
    const int row = int(centre.y);
    const int stepX = moved.x < centre.x ? -1 : 1;
    int last = int(centre.x);
    for (int x = int(centre.x); x >= 0 && x < int(kWidth) && Near(rgb, x, row, kCells[2]); x += stepX)
        last = x;
    const float reached = stepX < 0 ? float(last) : float(last + 1);
    EXPECT_NEAR(reached, moved.x, 1.0f);
    // Corners of that edge: just beyond them along the edge's outward direction stays clear.
    for (float y : {-0.5f, 0.5f}) {
        const glm::vec2 corner = pixel(-0.5f, y);
        const glm::vec2 inward = pixel(-0.45f, y * 0.9f);
        const int x = int(corner.x + float(stepX) * 1.5f), yy = int(corner.y + (corner.y > inward.y ? 1.5f : -1.5f));
        EXPECT_TRUE(Near(rgb, x, yy, kClear)) << "beyond corner " << y;
        EXPECT_TRUE(Near(rgb, int(inward.x), int(inward.y), kCells[2])) << "inside corner " << y;
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
