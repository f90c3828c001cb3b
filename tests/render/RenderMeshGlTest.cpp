// A render mesh of two quads with two flat materials, drawn by the Direct3D 9 renderer on the
// OpenGL back end into a 64 x 64 frame and saved as PNG: the colours land inside the quads'
// projections (computed with GLM), the clear colour stays outside. Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "FlatMaterialGlFixture.h"

#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "render/formats/ImageLoader.h"
#include "render/meshes/RenderMesh.h"
#include "render/shaders/ShaderManager.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace vossik;

namespace {

using gltest::FLATMATERIAL;
using gltest::FromGlm;

class MESHGLTEST : public gltest::FLATGLTEST {};

struct RECT {
    float left, top, right, bottom; // pixels
};

TEST_F(MESHGLTEST, TwoQuadsTwoMaterialsLandInTheirProjections)
{
    FLATMATERIAL* red = Material("red", 1, 0, 0);
    FLATMATERIAL* green = Material("green", 0, 1, 0);
    // Two quads in the plane z = 0: red on the left, green on the right, lower.
    const float quads[2][4] = {{-2.0f, -0.5f, -0.5f, 1.5f}, {0.3f, -1.6f, 1.7f, 0.2f}}; // x0, y0, x1, y1
    RenderMesh mesh;
    ASSERT_TRUE(mesh.Create(VF_POS, 8, 4));
    auto* vertices = static_cast<float*>(mesh.LockVertexBuffer(0));
    ASSERT_NE(vertices, nullptr);
    for (int q = 0; q < 2; ++q) {
        const float* r = quads[q];
        const float corners[4][3] = {{r[0], r[1], 0}, {r[0], r[3], 0}, {r[2], r[1], 0}, {r[2], r[3], 0}};
        std::memcpy(vertices + q * 12, corners, sizeof corners);
    }
    mesh.UnLockVertexBuffer();
    auto* faces = static_cast<RenderFace*>(mesh.LockFaceBuffer(0));
    ASSERT_NE(faces, nullptr);
    faces[0] = {{0, 1, 2}};
    faces[1] = {{2, 1, 3}};
    faces[2] = {{0, 1, 2}};
    faces[3] = {{2, 1, 3}};
    mesh.UnLockFaceBuffer();
    mesh.AddSubMesh(red->id, 0, 4, 0, 2, 0, 0);
    mesh.AddSubMesh(green->id, 0, 4, 2, 2, 0, 4);

    // Eye at (0, 0, -5) looking along +z, y up; left-handed, depth 0 to 1.
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 0, -5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    // The frame's start and end on the device itself: the back-buffer target steps are not
    // this renderer's yet.
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    renderer.viewMatrix = FromGlm(view);
    renderer.projectionMatrix = FromGlm(projection);
    renderer.SetCullMode(0);
    mesh.Render();
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);
    EXPECT_EQ(red->renderCount, 1);
    EXPECT_EQ(green->renderCount, 1);

    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const HRESULT read = GlReadSurface(g_D3DDevice, back, &shown, &w, &h);
    back->Release();
    ASSERT_EQ(read, D3D_OK);
    ASSERT_EQ(w, kSide);
    ASSERT_EQ(h, kSide);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/render_mesh_quads.png";
    ASSERT_TRUE(WriteBgraPng(png, shown, w, h));
    // Read the PNG back: that is what is checked.
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IMAGELOADER image;
    ASSERT_TRUE(image.LoadPNG(file.data(), uint32_t(file.size())));
    ASSERT_EQ(image.GetWidth(), kSide);
    ASSERT_EQ(IMAGELOADER::BytesPerPixelOf(image.GetFormat()), 4u);
    const uint8_t* pixels = image.GetData();
    auto at = [&](int x, int y) { return pixels + (size_t(y) * kSide + size_t(x)) * 4; }; // B, G, R, A
    auto near = [&](int x, int y, int r, int g, int b) {
        const uint8_t* p = at(x, y);
        return std::abs(p[2] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[0] - b) <= 1;
    };

    // Each quad's projection in pixels (row 0 at the top).
    RECT rects[2];
    for (int q = 0; q < 2; ++q) {
        float xs[2], ys[2];
        for (int c = 0; c < 2; ++c) {
            const glm::vec4 clip = projection * view * glm::vec4(quads[q][c * 2], quads[q][c * 2 + 1], 0, 1);
            xs[c] = (clip.x / clip.w + 1) / 2 * kSide;
            ys[c] = (1 - clip.y / clip.w) / 2 * kSide;
        }
        rects[q] = {std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]), std::max(ys[0], ys[1])};
    }
    const int colours[2][3] = {{255, 0, 0}, {0, 255, 0}};
    for (int q = 0; q < 2; ++q) {
        const RECT& r = rects[q];
        ASSERT_GT(r.right - r.left, 8.0f);
        ASSERT_GT(r.bottom - r.top, 8.0f);
        // Nine points at least 2 px inside.
        for (float fx : {0.0f, 0.5f, 1.0f})
            for (float fy : {0.0f, 0.5f, 1.0f}) {
                const int x = int(std::lround(r.left + 2.5f + fx * (r.right - r.left - 5.0f)));
                const int y = int(std::lround(r.top + 2.5f + fy * (r.bottom - r.top - 5.0f)));
                EXPECT_TRUE(near(x, y, colours[q][0], colours[q][1], colours[q][2])) << "quad " << q << " at " << x << ", " << y;
            }
        // The count: between the area shrunk and grown by 2 px on every edge.
        int count = 0;
        for (int y = 0; y < int(kSide); ++y)
            for (int x = 0; x < int(kSide); ++x)
                count += near(x, y, colours[q][0], colours[q][1], colours[q][2]) ? 1 : 0;
        const float width = r.right - r.left, height = r.bottom - r.top;
        EXPECT_GE(count, int((width - 4) * (height - 4))) << "quad " << q;
        EXPECT_LE(count, int(std::ceil((width + 4) * (height + 4)))) << "quad " << q;
    }
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}})
        EXPECT_TRUE(near(x, y, 0, 0, 255)) << x << ", " << y;
}

} // namespace
