// A spot light's 64 x 64 shadow map of one quad on the OpenGL back end, drawn by the frame's
// shadow-map step through a flat grey material and saved as PNG: grey where GLM projects the quad
// through the light's camera, the white clear elsewhere. Label gl: runs under xvfb-run.
#include "FlatMaterialGlFixture.h"
#include "GivenTexture.h"

#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/meshes/RenderMesh.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/TextureBaseDX9.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <cmath>

using namespace vossik;

namespace {

class SHADOWGLTEST : public gltest::FLATGLTEST {
protected:
    void AddKinds() override
    {
        lights = new LIGHTMANAGER();
        registry->AddManager(lights, "LIGHT", 0x02);
    }
    LIGHTMANAGER* lights = nullptr; // owned by the registry
};

TEST_F(SHADOWGLTEST, SpotShadowMapHoldsTheQuadWhereTheLightSeesIt)
{
    gltest::FLATMATERIAL* grey = Material("depth", 0.5f, 0.5f, 0.5f);
    auto* base = new TEXTUREBASEDX9();
    ASSERT_TRUE(base->CreateRenderToTexture(int32_t(kSide), int32_t(kSide), TEXTUREBASE::KIND_COLOR, 1, true, "shadow"));
    GIVENTEXTURE map("shadow", nullptr);
    map.Give(base);
    ASSERT_NE(base->colorSurface, nullptr);

    // The quad in the plane z = 2, off the light's axis.
    const float x0 = -1.5f, y0 = -0.5f, x1 = 0.8f, y1 = 1.7f, z = 2.0f;
    RenderMesh quad;
    ASSERT_TRUE(quad.Create(VF_POS, 4, 2));
    auto* vertices = static_cast<float*>(quad.LockVertexBuffer(0));
    ASSERT_NE(vertices, nullptr);
    const float corners[4][3] = {{x0, y0, z}, {x0, y1, z}, {x1, y0, z}, {x1, y1, z}};
    std::memcpy(vertices, corners, sizeof corners);
    quad.UnLockVertexBuffer();
    auto* faces = static_cast<RenderFace*>(quad.LockFaceBuffer(0));
    ASSERT_NE(faces, nullptr);
    faces[0] = {{0, 1, 2}};
    faces[1] = {{2, 1, 3}};
    quad.UnLockFaceBuffer();
    quad.AddSubMesh(grey->id, 0, 4, 0, 2, 0, 0);
    BOUNDSBOX box;
    box.SetFromMinMax(VECTOR3(x0, y0, z), VECTOR3(x1, y1, z));
    quad.SetBounds(box, MATRIX4());
    quad.flags |= RENDEROBJECT::kQueued;
    renderer.AddToRenderQueue(0, &quad);

    auto* spot = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster("spot"));
    spot->SetType(LIGHTMASTER::SPOT);
    spot->SetCastShadows(true);
    spot->SetRenderPassMask(1);
    spot->SetProjectionFov(60.0f);
    spot->SetNearClip(0.5f);
    spot->SetRange(20.0f);
    auto* light = dynamic_cast<LIGHTRESOURCE*>(registry->GetResourceById(spot->id));
    ASSERT_NE(light, nullptr);
    light->SetPosition(VECTOR3(0.0f, 0.0f, -5.0f));
    light->SetActive(true);
    light->shadowMap = &map;
    struct UNHOOK {
        LIGHTRESOURCE* l;
        RENDERER& r;
        RenderMesh& q;
        ~UNHOOK()
        {
            l->shadowMap = nullptr;
            r.Release(0, &q);
            q.flags &= ~RENDEROBJECT::kQueued;
        }
    } unhook{light, renderer, quad};

    lights->SelectFrameLights();
    renderer.GatherRenderList();
    quad.lightBits = ~0u; // the spot reaches it
    renderer.SetCullMode(0);
    renderer.PrepareShadowmaps(); // the target's start and end open and close the scene
    EXPECT_EQ(grey->renderCount, 1);

    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GlReadSurface(g_D3DDevice, base->colorSurface, &bgra, &w, &h), D3D_OK);
    ASSERT_EQ(w, kSide);
    ASSERT_EQ(h, kSide);
    ASSERT_TRUE(WriteBgraPng((root / "spot_shadow_map.png").string(), bgra, w, h));

    // The light's camera stands at the near plane: eye (0, 0, -4.5), looking along +z.
    const glm::vec3 eye(0.0f, 0.0f, -4.5f);
    const glm::mat4 vp = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.5f, 20.5f) *
                         glm::lookAtLH(eye, eye + glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const auto& c : corners) {
        const glm::vec4 clip = vp * glm::vec4(c[0], c[1], c[2], 1.0f);
        const float px = (clip.x / clip.w + 1.0f) / 2.0f * float(kSide);
        const float py = (1.0f - clip.y / clip.w) / 2.0f * float(kSide);
        left = std::min(left, px), right = std::max(right, px);
        top = std::min(top, py), bottom = std::max(bottom, py);
    }
    ASSERT_GT(right - left, 10.0f);
    int inside = 0, outside = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const uint8_t red = bgra[(size_t(y) * kSide + x) * 4 + 2];
            if (cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1) {
                EXPECT_LT(red, 255) << x << ", " << y;
                ++inside;
            } else if (cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1) {
                EXPECT_EQ(red, 255) << x << ", " << y;
                ++outside;
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

} // namespace
