// A camera-facing ribbon drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 64
// frame, through its shared mesh template, with a test material whose programs output the
// vertex colour. The frame is saved as PNG and read back through ImageMagick: the colour runs
// from the first end's to the last end's across the strip GLM projects, the rest keeps the clear
// colour. Label gl: runs under xvfb-run.
#include "../platform/MagickRgb.h"
#include "../render/FlatMaterialGlFixture.h"

#include "core/objects/RunnerRegistry.h"
#include "fx/meshes/Curve.h"
#include "fx/FxKinds.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "Scene/Camera.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vossik;

using gltest::FLATMATERIAL;
using gltest::FromGlm;

using gltest::kConvert;
using gltest::MagickRgb;

constexpr D3DCOLOR kClear = 0xFF204060;

// A ribbon whose copies take two points.
class TWOPOINTRIBBON : public CURVERESOURCE {
public:
    using CURVERESOURCE::CURVERESOURCE;
    void ChoosePointCount() override { SetPointCount(2); }
};

class TWOPOINTMASTER : public CURVEMASTER {
public:
    using CURVEMASTER::CURVEMASTER;
    RESOURCE* CreateNewCopy() override { return new TWOPOINTRIBBON(this); }
};

class TWOPOINTMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RIBN"; }
    int32_t GetTypeId() const override { return runner::CURVEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TWOPOINTMASTER(name, this); }
};

class RIBBONGLTEST : public gltest::FLATGLTEST {
protected:
    void SetUp() override
    {
        static const bool registered = [] {
            InstallRenderKinds();
            InstallFxKinds();
            LoadRunnersInformation();
            return true;
        }();
        (void)registered;
        FLATGLTEST::SetUp();
    }
    void AddKinds() override
    {
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        ribbons = new TWOPOINTMANAGER();
        registry->AddManager(ribbons, "RIBBON", 0x02);
    }
    void UnloadKinds() override
    {
        registry.reset(); // copies, mesh templates and their buffers go before the device
    }

    MESHMANAGER* meshes = nullptr; // owned by the registry
    TWOPOINTMANAGER* ribbons = nullptr;
};

TEST_F(RIBBONGLTEST, CameraFacingRibbonShowsItsEndColoursAcrossItsStripOnly)
{
    if (::access(kConvert, X_OK) != 0)
        GTEST_SKIP() << kConvert << " is not installed";
    errors.Take(); // set-up notes
    FLATMATERIAL* material = VertexColourMaterial("vertexcolour");
    auto* t = static_cast<TWOPOINTMASTER*>(ribbons->CreateAndAddMaster("beam"));
    TEXTUREVALUE texture;
    texture.name.Assign("vertexcolour");
    t->SetTexture(texture);
    t->SetWidth(1.0f);
    t->SetLookCamera(true);
    for (int32_t end : {0, 1}) {
        const RGB c = end == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255);
        t->SetColorDown(end, c);
        t->SetColorUp(end, c);
        t->SetAlphaDown(end, 1.0f);
        t->SetAlphaUp(end, 1.0f);
    }

    const glm::vec3 eye(0, 0, -5);
    CAMERA* camera = renderer.GetMainCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPos(VECTOR3(eye.x, eye.y, eye.z));
    camera->UpdateMatrices(true);

    auto* c = dynamic_cast<TWOPOINTRIBBON*>(registry->GetResourceById(t->id));
    ASSERT_NE(c, nullptr);
    // Acquired without precaching: the template loads on the spot, as reported.
    errors.Forget("(bad precaching!!)");
    c->SetActive(true);
    ASSERT_EQ(c->PointCount(), 2);
    c->points[0] = VECTOR3(-1, 0, 0);
    c->points[1] = VECTOR3(1, 0, 0);
    c->UpdateMesh();
    MESHRESOURCE* mesh = c->ResolveMesh();
    ASSERT_NE(mesh, nullptr);
    // Placed as the derived kinds place it: at the ribbon's origin, unscaled, unturned.
    mesh->SetPosition(VECTOR3(0, 0, 0));
    mesh->SetScale(1, 1, 1);
    mesh->SetOrientation(QUATERNION());
    MESHMASTER* shared = mesh->Mesh();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetMaterial(), material->id);

    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    renderer.viewMatrix = FromGlm(view);
    renderer.projectionMatrix = FromGlm(projection);
    renderer.SetCullMode(0);
    shared->Render();
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);
    EXPECT_EQ(material->renderCount, 1);

    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const HRESULT read = GlReadSurface(g_D3DDevice, back, &shown, &w, &h);
    back->Release();
    ASSERT_EQ(read, D3D_OK);
    ASSERT_EQ(w, kSide);
    ASSERT_EQ(h, kSide);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/ribbon_strip.png";
    ASSERT_TRUE(WriteBgraPng(png, shown, w, h));
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(MagickRgb(png, kSide, kSide, &rgb));
    const auto at = [&](int x, int y) { return rgb.data() + (size_t(y) * kSide + size_t(x)) * 3; };
    const auto near = [&](int x, int y, float r, float g, float b) {
        const uint8_t* p = at(x, y);
        return std::fabs(p[0] - r) <= 2.0f && std::fabs(p[1] - g) <= 2.0f && std::fabs(p[2] - b) <= 2.0f;
    };

    // The strip GLM projects: the points widened by half the width along +-y, facing the camera.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-0.5f, 0.5f}) {
            const glm::vec4 clip = projection * view * glm::vec4(x, y, 0, 1);
            const float px = (clip.x / clip.w + 1) / 2 * kSide, py = (1 - clip.y / clip.w) / 2 * kSide;
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
    ASSERT_GT(right - left, 20.0f);
    ASSERT_GT(bottom - top, 8.0f);

    // Nine points 2 px inside, along the middle row: red fading to blue with x (the strip faces
    // the camera, so the colour is linear on screen).
    const int row = int((top + bottom) / 2);
    for (int k = 0; k < 9; ++k) {
        const float sx = (left + 2) + (right - left - 4) * float(k) / 8.0f;
        const int x = std::min(int(sx), int(std::ceil(right - 2)) - 1);
        const float along = (float(x) + 0.5f - left) / (right - left);
        const float r = 255.0f * (1 - along), b = 255.0f * along;
        const uint8_t* p = at(x, row);
        EXPECT_TRUE(near(x, row, r, 0, b)) << "point " << k << " at x " << x << ": got " << int(p[0]) << ", "
                                            << int(p[1]) << ", " << int(p[2]) << " for " << r << ", 0, " << b;
    }
    // Everything 2 px inside is drawn in the end colours' blend; everything 2 px outside, and the
    // corners, keep the clear colour.
    const float cr = float(kClear >> 16 & 0xFF), cg = float(kClear >> 8 & 0xFF), cb = float(kClear & 0xFF);
    int inside = 0, outside = 0;
    for (int y = 0; y < int(kSide); ++y)
        for (int x = 0; x < int(kSide); ++x) {
            const bool deepInside = x >= left + 2 && x + 1 <= right - 2 && y >= top + 2 && y + 1 <= bottom - 2;
            const bool farOutside = x + 1 < left - 2 || x > right + 2 || y + 1 < top - 2 || y > bottom + 2;
            if (deepInside) {
                ++inside;
                const uint8_t* p = at(x, y);
                EXPECT_LE(p[1], 2) << x << ", " << y;
                EXPECT_NEAR(int(p[0]) + int(p[2]), 255, 3) << x << ", " << y;
            }
            if (farOutside) {
                ++outside;
                EXPECT_TRUE(near(x, y, cr, cg, cb)) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 1000);
    for (int x : {0, int(kSide) - 1})
        for (int y : {0, int(kSide) - 1})
            EXPECT_TRUE(near(x, y, cr, cg, cb)) << "corner " << x << ", " << y;
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
