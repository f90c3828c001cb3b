// Shadow maps of the frame: every listed shadow light becomes the current one, its camera is
// fitted (which marks its casters), and the casters draw depth-only into its map. Directional
// and spot lights draw one image; point lights six cube faces.
#include "Scene/Camera.h"
#include "render/device/Light.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

namespace {

struct CUBEFACE {
    VECTOR3 forward;
    VECTOR3 up;
};

// +x, -x, +y, -y, +z, -z: the faces' order in a cube target.
const CUBEFACE kShadowCubeFaces[6] = {
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}, {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},  {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
};

// True for the cube kinds of target.
bool IsCubeTarget(const TEXTUREBASE* t)
{
    return t && ((t->flags & TEXTUREBASE::FLAG_CUBE) || t->kind == TEXTUREBASE::KIND_CUBEMAP ||
                 t->kind == TEXTUREBASE::KIND_SHADOWMAPCUBE || t->kind == TEXTUREBASE::KIND_CUBEMAPSINGLEFLOAT);
}

} // namespace

void RENDERERDX9::ResetDeviceState()
{
    ResetStateCache();
    UnSetShaders();
    SetCullMode(CULL_NONE);
    SetZTest(true);
    SetZWrite(true);
    SetBlendMode(BLEND_OPAQUE);
    SetLighting(false);
}

// Steps:
//   1. the device state reset, the shadow lights chosen, override materials cleared;
//   2. a directional or spot light: its camera's matrices, then the casters its camera marked
//      drawn into its map (a cube map is refused for these);
//   3. a point light: the six faces of its cube map, each from its own camera, with the casters
//      of its pass mask;
//   4. the main camera and no shadow light again.
void RENDERERDX9::PrepareShadowmaps()
{
    ResetDeviceState();
    LIGHTMANAGER& manager = Lights();
    manager.PrepareShadowLights();
    SetOverrideShaders(nullptr, nullptr);
    renderingShadowMaps = true;
    SHADERCONSTANTS& c = *GetShaderConstants();

    for (LIGHTRESOURCE* L : manager.ShadowLights()) {
        const LIGHTMASTER* M = L->Master();
        TEXTUREBASE* image = L->shadowMap ? L->shadowMap->GetCurrentTexture() : nullptr;
        CAMERA* camera = L->ShadowCamera();
        switch (M->GetType()) {
        case LIGHTMASTER::DIRECTIONAL:
        case LIGHTMASTER::SPOT: {
            if (L->shadowMap && IsCubeTarget(image)) {
                SetCurrentShadowLight(nullptr);
                break;
            }
            SetCurrentShadowLight(L);
            CAMERA* remembered = GetCurrentRenderCamera();
            camera->UpdateMatrices(true);
            SetCurrentRenderCamera(camera);
            if (camera->viewStale || camera->projectionStale)
                camera->UpdateMatrices(false);
            c.g_matView = camera->view;
            c.g_matProjection = camera->projection;
            c.g_shadowLightPosW = VECTOR4(camera->position.x, camera->position.y, camera->position.z, 0.0f);
            if (image) {
                L->shadowMap->StartRenderToTexture(1);
                ClearTarget(kClearTarget | kClearZBuffer);
                RENDEROBJECT* const* list = GetRenderList();
                L->shadowCameraBuilt = true;
                for (uint32_t i = 0; i < GetRenderListCount(); ++i)
                    if (camera->IsMaskBitSet(i))
                        RenderObject(list[i]);
                L->shadowCameraBuilt = false;
                L->shadowMap->EndRenderToTexture();
            }
            SetCurrentRenderCamera(remembered);
            break;
        }
        case LIGHTMASTER::POINT: {
            SetCurrentShadowLight(L);
            if (!IsCubeTarget(image)) {
                SetCurrentShadowLight(nullptr);
                break;
            }
            const VECTOR3& p = L->worldPosition;
            c.g_lightPosition[0] = VECTOR4(p.x, p.y, p.z, 1.0f / M->GetRange());
            CAMERA* remembered = GetCurrentRenderCamera();
            const uint32_t passMask = uint32_t(M->GetRenderPassMask());
            for (int f = 0; f < 6; ++f) {
                MATRIX4 basis;
                basis.FromForwardUp(kShadowCubeFaces[f].up, kShadowCubeFaces[f].forward);
                camera->SetAng(QUATERNION::FromMatrix(basis));
                camera->UpdateMatrices(true);
                SetCurrentRenderCamera(camera);
                SetViewProjectionFromCamera(camera);
                c.g_shadowLightPosW = VECTOR4(camera->position.x, camera->position.y, camera->position.z, 0.0f);
                L->shadowMap->StartRenderToCubeTexture(f);
                ClearTarget(kClearTarget | kClearZBuffer);
                RENDEROBJECT* const* list = GetRenderList();
                L->shadowCameraBuilt = true;
                for (uint32_t i = 0; i < GetRenderListCount(); ++i) {
                    RENDEROBJECT* o = list[i];
                    if ((o->lightMask & L->lightMaskInst) && (o->renderMask & passMask) &&
                        !(o->excludeMask & passMask) && camera->IsMaskBitSet(i))
                        RenderObject(o);
                }
                L->shadowCameraBuilt = false;
                L->shadowMap->EndRenderToCubeTexture();
            }
            SetCurrentRenderCamera(remembered);
            break;
        }
        default:
            break;
        }
    }
    renderingShadowMaps = false;
    SetCurrentShadowLight(nullptr);
    SetCurrentRenderCamera(GetMainCamera());
}

} // namespace vossik
