// Light set-up of one draw: up to four lights of the object's bits into the light constants,
// the shadow map and spot projectors bound, the light words of both keys set.
#include "Scene/Camera.h"
#include "core/base/ErrorLog.h"
#include "render/device/Light.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"

#include <algorithm>

namespace vossik {

namespace {

constexpr uint32_t kKeptLightBits = 0x9fdf0001u;
constexpr uint32_t kShadowLow = 0x2000u;
constexpr uint32_t kShadowMed = 0x4000u;
constexpr uint32_t kShadowHigh = 0x8000u;
constexpr uint32_t kOnlyShadow = 0x20000000u;
constexpr uint32_t kShadowLightmap = 0x40000000u;
constexpr int32_t kShadowStage = 9;

// A colour as a 0..1 vector scaled by s, alpha included.
VECTOR4 Scaled(RGB c, float s)
{
    return VECTOR4(float(c.r) / 255.0f * s, float(c.g) / 255.0f * s, float(c.b) / 255.0f * s, 1.0f * s);
}

} // namespace

int32_t RENDERERDX9::SetupLights(RENDEROBJECT* object, int32_t batch, bool shadow, int32_t mode, int32_t blend,
                                 bool lightMap)
{
    if (!object)
        return 0;
    const uint32_t bits = batch == 0 ? object->lightBits : m_pendingLightBits;
    m_pendingLightBits = ApplyLights(uint8_t(mode), bits, object->ambientSum, blend == 1, shadow, 4, 2, lightMap);
    return int32_t(m_pendingLightBits != 0);
}

// The ambient colour is made opaque.
uint32_t RENDERERDX9::FixedFunctionLights(uint8_t fixedArg, uint32_t lightBits, uint32_t ambientSum, bool additive)
{
    return SetupFixedFunctionLights(lightBits, ambientSum | 0xFF000000u, additive, false);
}

// b: the light bits still to draw; d: the ambient sum; e: an additive batch; f: shadows wanted;
// g, h: the most lights (and spot lights) a batch takes; l: a light-mapped surface. Steps:
//   1. without programs, the fixed-function lights; else the light bits of both keys cleared;
//   2. the ambient: none in an additive or light-mapped batch, else the object's sum;
//   3. the selection: one pass over the frame's table taking lights of one kind (spots or the
//      others), a shadowed one always in slot 0, skipping what the options or the light map drop;
//   4. per taken light its constants, shadow or projector set-up, and its kind into both keys.
uint32_t RENDERERDX9::ApplyLights(uint8_t fixedArg, uint32_t b, uint32_t d, bool e, bool f, uint32_t g, uint32_t h,
                                  bool l)
{
    if (caps[CAP_SHADERVERSION] == 0)
        return FixedFunctionLights(fixedArg, b, d, e);
    g = std::min(g, 4u);
    const bool perPixel = (vertexKey.light & KEY_PERPIXEL_LIGHTING) != 0;
    const bool cameraLight = (pixelKey.light & KEY_CAMERA_LIGHT) != 0;
    vertexKey.light &= kKeptLightBits;
    pixelKey.light &= kKeptLightBits;
    if (perPixel) {
        vertexKey.light |= KEY_PERPIXEL_LIGHTING;
        pixelKey.light |= KEY_PERPIXEL_LIGHTING;
    }
    if (cameraLight)
        pixelKey.light |= KEY_CAMERA_LIGHT;
    // 2. Ambient.
    const bool shadows = f && GetOptionValue(OPT_SHADOWMAP) != 0;
    SHADERCONSTANTS& c = *GetShaderConstants();
    if (e) {
        c.g_ambient = VECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
        SetBlendMode(BLEND_WEIGHTEDADD);
    } else if (l) {
        c.g_ambient = VECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        c.g_ambient = VECTOR4(float((d >> 16) & 255) / 255.0f, float((d >> 8) & 255) / 255.0f,
                              float(d & 255) / 255.0f, 1.0f);
    }
    if (caps[CAP_SHADERVERSION] < 3 && g > 1)
        g = 2;

    // 3. Selection: one pass over the table; a taken shadowed light always ends in slot 0.
    LIGHTMANAGER& manager = Lights();
    LIGHTRESOURCE* slots[4] = {};
    uint32_t count = 0;
    bool shadowTaken = false;
    enum { UNDECIDED, SPOTS, OTHERS } kind = UNDECIDED;
    const uint32_t tableSize = manager.GetSelectedLightCount();
    // Bits past the table name no light and could never be taken: left in, they would keep a
    // material's loop over light batches going for ever.
    if (tableSize < 32)
        b &= (1u << tableSize) - 1u;
    for (uint32_t j = 0; j < tableSize && b != 0 && count < g; ++j) {
        const uint32_t bit = 1u << j;
        if (!(b & bit))
            continue;
        LIGHTRESOURCE* light = manager.GetSelectedLight(int32_t(j));
        const LIGHTMASTER* m = light->Master();
        const bool spot = m->GetType() == LIGHTMASTER::SPOT;
        if (spot && GetOptionValue(OPT_SPOTLIGHTS) == 0) {
            b &= ~bit;
            continue;
        }
        if (spot && !e)
            continue;
        if (kind == UNDECIDED) {
            kind = spot ? SPOTS : OTHERS;
            if (spot)
                g = std::min(h, 4u);
        } else if ((kind == SPOTS) != spot) {
            continue;
        }
        const bool shadowed = m->GetCastShadows() && shadows;
        if (l) {
            const int32_t effect = m->GetLightmapEffect();
            if (effect == LIGHTMASTER::NOEFFECT || (effect == LIGHTMASTER::ONLYCASTSHADOWS && !shadowed)) {
                b &= ~bit;
                continue;
            }
        }
        if (spot) {
            if ((shadowed && count > 0) || shadowTaken)
                continue;
            if (count > 1)
                break;
            slots[count] = light;
        } else if (shadowed) {
            if (shadowTaken)
                continue;
            slots[count] = slots[0];
            slots[0] = light;
        } else {
            slots[count] = light;
        }
        ++count;
        b &= ~bit;
        if (shadowed)
            shadowTaken = true;
    }

    VSK_ASSERT(std::none_of(slots + (count ? 1 : 0), slots + count,
                            [&](const LIGHTRESOURCE* s) { return s->Master()->GetCastShadows() && shadows; }),
               "a shadowed light taken outside slot 0");

    // 4. The taken lights' constants and keys.
    for (uint32_t i = 0; i < count; ++i) {
        LIGHTRESOURCE* L = slots[i];
        const LIGHTMASTER* M = L->Master();
        c.g_lightDirection[i] = VECTOR4(L->forward.x, L->forward.y, L->forward.z, 0.0f);
        c.g_lightPosition[i] =
            VECTOR4(L->worldPosition.x, L->worldPosition.y, L->worldPosition.z, 1.0f / M->GetRange());
        c.g_lightColor[i] = Scaled(L->color, L->fade * L->opacity * L->diffuseFactor);
        c.g_lightSpecular[i] = Scaled(L->specularColor, L->fade * L->opacity * L->specularFactor);
        if (shadows && M->GetCastShadows())
            SetupShadow(*L, i, l);
        else if (l && M->GetLightmapEffect() == LIGHTMASTER::SHADOWS_AND_SPECULARS)
            c.g_lightSpecular[i] = VECTOR4();
        uint32_t t = 0;
        switch (M->GetType()) {
        case LIGHTMASTER::DIRECTIONAL: t = KEY_LIGHT0_DIRECTIONAL << i; break;
        case LIGHTMASTER::POINT: t = KEY_LIGHT0_POINT << i; break;
        case LIGHTMASTER::SPOT:
            SetupProjector(*L, i);
            t = KEY_LIGHT0_SPOT << i;
            break;
        default: ERRORLOG::LogError("%s> Undefined light", "RENDERER::SetupLights"); break;
        }
        vertexKey.light |= t;
        pixelKey.light |= t;
    }
    return b;
}

// Binds a light's shadow map for the draw: float maps are sampled unfiltered and clamped, depth
// maps filtered with a white border (outside the map nothing is shadowed). The shadow quality
// and map kind go into the program keys.
void RENDERERDX9::SetupShadow(LIGHTRESOURCE& L, uint32_t slot, bool lightmapped)
{
    const LIGHTMASTER* M = L.Master();
    SHADERCONSTANTS& c = *GetShaderConstants();
    SetTexture(kShadowStage, L.shadowMap);
    if (L.shadowMapFlag) {
        SetTextureFilter(kShadowStage, FILTER_NONE);
        SetTextureAddress(kShadowStage, TEXTUREMASTER::ADDRESS_CLAMP, TEXTUREMASTER::ADDRESS_CLAMP, 0);
    } else {
        SetTextureFilter(kShadowStage, FILTER_BILINEAL);
        SetTextureAddress(kShadowStage, TEXTUREMASTER::ADDRESS_BORDER, TEXTUREMASTER::ADDRESS_BORDER, 0x00FFFFFFu);
    }
    L.SetShadowMapProjection();
    c.g_shadowmapOptions = VECTOR4(1.0f - M->GetShadowMapFactor(), M->GetShadowMapZBias(), 0.0f, 0.0f);
    pixelKey.light &= ~(kShadowLow | kShadowMed | kShadowHigh);
    pixelKey.light |= M->GetQuality() == LIGHTMASTER::MED    ? kShadowMed
                      : M->GetQuality() == LIGHTMASTER::HIGH ? kShadowHigh
                                                             : kShadowLow;
    vertexKey.light |= kShadowHigh;
    if (L.shadowMapFlag) {
        vertexKey.light |= KEY_SHADOWMAP_FLOAT;
        pixelKey.light |= KEY_SHADOWMAP_FLOAT;
    } else {
        vertexKey.light &= ~uint32_t(KEY_SHADOWMAP_FLOAT);
        pixelKey.light &= ~uint32_t(KEY_SHADOWMAP_FLOAT);
    }
    // A light-mapped object takes only the shadow (or the shadow and specular) from this light.
    if (lightmapped) {
        if (M->GetLightmapEffect() == LIGHTMASTER::ONLYCASTSHADOWS) {
            pixelKey.light |= kOnlyShadow | kShadowLightmap;
        } else if (M->GetLightmapEffect() == LIGHTMASTER::SHADOWS_AND_SPECULARS) {
            pixelKey.light |= kShadowLightmap;
            c.g_lightSpecular[slot] = VECTOR4();
        }
    }
}

// Binds a spot's projected texture on stage 8 + slot and the matrix that maps world points into it.
void RENDERERDX9::SetupProjector(LIGHTRESOURCE& L, uint32_t slot)
{
    const LIGHTMASTER* M = L.Master();
    const int32_t stage = 8 + int32_t(slot);
    TEXTUREMASTER* tex = M->projectionTexture;
    const TEXTUREBASE* image = tex ? tex->GetCurrentTexture() : nullptr;
    // The programs read the projector of every spot: one without an image projects plain white,
    // so that it still lights its frustum.
    if (!image || !SetTexture(stage, tex)) {
        BindWhite(stage);
        SetTextureFilter(stage, FILTER_NONE);
    }
    SetTextureAddress(stage, TEXTUREMASTER::ADDRESS_BORDER, TEXTUREMASTER::ADDRESS_BORDER, 0);
    const float du = image && image->width > 0 ? 0.5f / float(image->width) : 0.0f;
    const float dv = image && image->height > 0 ? 0.5f / float(image->height) : 0.0f;
    // Without an image the offsets are 0; the projector then keeps a square aspect.
    const float aspect = dv != 0.0f ? du / dv : 1.0f;
    MATRIX4 P;
    P.PerspectiveFovLH(M->GetProjectionFov() * 0.017453292f, aspect, M->GetNearClip(),
                       // Light view and projection, then the scale and offset into texture space.
                       M->GetNearClip() + M->GetRange());
    MATRIX4 V;
    V.LookAtLH(L.worldPosition - L.forward * M->GetNearClip(), L.worldPosition + L.forward * 100.0f, L.up);
    MATRIX4 T;
    T.SetRow(0, 0.5f, 0.0f, 0.0f, 0.0f);
    T.SetRow(1, 0.0f, -0.5f, 0.0f, 0.0f);
    T.SetRow(2, 0.0f, 0.0f, 0.0f, 0.0f);
    T.SetRow(3, 0.5f + du, 0.5f + dv, 1.0f, 1.0f);
    SHADERCONSTANTS& c = *GetShaderConstants();
    MATRIX4 out;
    MATRIX4::Multiply(c.g_matWorld, V, out);
    MATRIX4::Multiply(out, P, out);
    MATRIX4::Multiply(out, T, out);
    c.g_matTexture[2 + slot] = out;
}

} // namespace vossik
