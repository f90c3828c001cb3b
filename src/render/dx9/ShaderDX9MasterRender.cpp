// Drawing of the Direct3D 9 materials on a device without programs: the substitute chain and the
// fixed-function Composite and MultiLayer passes, which combine textures with texture-stage
// states instead of programs.
#include "core/kernel/FrameClock.h"
#include "platform/Assert.h"
#include "core/interfaces/IRenderer.h"
#include "render/dx9/ShaderDX9Master.h"

#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/device/RenderObject.h"
#include "render/shaders/ShaderMasterDraw.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

namespace {

// Checked once by Render; the passes below run only inside it.
RENDERERDX9* Device()
{
    VSK_ASSERT(dynamic_cast<RENDERERDX9*>(g_Renderer), "a fixed-function pass drawn without the Direct3D 9 renderer");
    return static_cast<RENDERERDX9*>(g_Renderer);
}

// One texture stage's colour and alpha operations with their two arguments each.
void Stage(uint32_t stage, uint32_t colorOp, uint32_t color1, uint32_t color2, uint32_t alphaOp, uint32_t alpha1,
           uint32_t alpha2)
{
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_COLORARG1, color1);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_COLORARG2, color2);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alpha1);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alpha2);
}

// Switches a stage off, and with it every stage after it.
void DisableStage(uint32_t stage)
{
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g_D3DDevice->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// The constant colour stages can read as the texture factor.
void TextureFactor(uint32_t argb)
{
    g_D3DDevice->SetRenderState(D3DRS_TEXTUREFACTOR, argb);
}

// White with the opacity as alpha (its integer part of 255).
uint32_t OpacityColour(float opacity)
{
    const float a = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
    return uint32_t(a * 255.0f) << 24 | 0x00FFFFFFu;
}

// A colour with the opacity as alpha.
uint32_t ColourWithOpacity(RGB c, float opacity)
{
    return (OpacityColour(opacity) & 0xFF000000u) | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

// The fog colour of one draw; answers true, so the caller restores it.
bool DrawFog(RENDERERDX9& r, bool white)
{
    const RGB colour = white ? RGB(255, 255, 255) : RGB();
    r.SetFogColor(&colour);
    return true;
}

// Binds a texture to a stage with the filtering; false without a texture or when it is not ready.
bool Bind(RENDERERDX9& r, int32_t stage, TEXTUREMASTER* texture, TEXTUREFILTER filtering)
{
    if (!texture || !r.SetTexture(stage, texture))
        return false;
    r.SetTextureFilter(stage, filtering);
    return true;
}

} // namespace

bool SHADERDX9MASTER::Render(RENDEROBJECT* object, float opacity)
{
    auto* r = dynamic_cast<RENDERERDX9*>(g_Renderer);
    if (!r || r->GetCapValue(CAP_SHADERVERSION) != 0)
        return SHADERMASTER::Render(object, opacity);
    if (GetDX7DontRender())
        return true;
    const SHADERDX9MASTER* chain[kMaxChain];
    return RenderChain(object, opacity, chain, 0);
}

bool SHADERDX9MASTER::FindSubstitute()
{
    DropSubstitute();
    auto* found = manager ? dynamic_cast<SHADERMASTER*>(manager->FindMaster(m_dx7Shader.c_str())) : nullptr;
    m_substituteMissing = found == nullptr;
    if (!found)
        return false;
    m_substitute = found;
    m_substituteId = found->id;
    if (GetUseCount() > 0) {
        found->Acquire();
        ++m_substituteUses;
    }
    return true;
}

// A material naming a substitute hands the draw on; the first one that names none draws itself
// through the fixed-function passes. A chain coming back to a material on it would never end.
bool SHADERDX9MASTER::RenderChain(RENDEROBJECT* object, float opacity, const SHADERDX9MASTER** chain, int depth)
{
    bool repeat = depth >= kMaxChain;
    for (int i = 0; i < depth && !repeat; ++i)
        repeat = chain[i] == this;
    if (repeat) {
        ERRORLOG::LogError("%s> Could not retrieve dx7shader", "SHADERDX9MASTER::Render");
        return false;
    }
    chain[depth] = this;
    if (m_dx7Shader.empty())
        return depth > 0 && SHADERMASTER::Render(object, opacity);
    // The substitute, by its id; a stale or missing one is looked up again.
    RESOURCES* registry = RESOURCES::Instance();
    auto* substitute = registry && m_substitute
                           ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_substituteId))
                           : nullptr;
    if (substitute && substitute->id != m_substituteId)
        substitute = nullptr;
    if (!substitute) {
        if (!FindSubstitute()) {
            ERRORLOG::LogError("%s> Could not retrieve dx7shader", "SHADERDX9MASTER::Render");
            return false;
        }
        substitute = m_substitute;
    }
    auto* next = dynamic_cast<SHADERDX9MASTER*>(substitute);
    if (!next)
        return substitute->Render(object, opacity);
    if (next->GetDX7DontRender())
        return true;
    return next->RenderChain(object, opacity, chain, depth + 1);
}

void SHADERDX9MASTER::ApplyMaterialRecord()
{
    D3DMATERIAL9 material;
    for (int i = 0; i < 4; ++i) {
        material.diffuse[i] = m_record.diffuse[i];
        material.ambient[i] = m_record.ambient[i];
        material.specular[i] = m_record.specular[i];
        material.emissive[i] = m_record.emissive[i];
    }
    material.power = m_record.power;
    if (FAILED(g_D3DDevice->SetMaterial(&material)))
        ERRORLOG::LogError("SHADERDX9RESOURCE::Apply> Error - could not set the shader");
}

bool SHADERDX9MASTER::RenderWithoutShaders(RENDEROBJECT* object, float opacity)
{
    RENDERERDX9* r = Device();
    if (r->GetCapValue(CAP_SHADERVERSION) != 0 || !g_D3DDevice)
        return false;
    r->SetupLights(object, 0, GetShadowTest(), LIGHTS_FIXED, LIGHTS_FIRST, false);
    const bool specular = GetLighting() && GetSpecularPowerValue() > 0.0f && !(GetSpecularColor() == RGB()) &&
                          r->GetOptionValue(OPT_SPECULAR) != 0;
    switch (GetType()) {
    case TYPE_COMPOSITE:
        r->SetSpecular(specular);
        RenderFixedComposite(object, opacity);
        return true;
    case TYPE_MULTILAYER:
        RenderFixedMultiLayer(object, opacity);
        return true;
    default:
        return true; // Special materials need programs
    }
}

// Steps:
//   1. opacity colour, material record, the stage after the last layer off;
//   2. each layer's colour and alpha operations with its texture and UV;
//   3. fog colour, blend, the draw, wireframe, fog back.
bool SHADERDX9MASTER::RenderFixedComposite(RENDEROBJECT* object, float opacityFactor)
{
    RENDERERDX9& r = *Device();
    const int32_t layers = GetLayers();
    if (layers < 1)
        return false;
    const float opacity = float(GetDiffuseAlpha()) / 255.0f * opacityFactor;
    const uint32_t opacityColour = OpacityColour(opacity);
    ApplyMaterialRecord();
    DisableStage(uint32_t(layers));
    // At most two layers; the layer blend picks the colour operation.
    for (int32_t n = 0; n < layers && n < 2; ++n) {
        const int32_t blend = GetLayersBlend(n);
        uint32_t colorOp = D3DTOP_MODULATE, alphaOp = D3DTOP_MODULATE;
        if (blend == LAYER_ADD) {
            colorOp = n == 1 ? D3DTOP_ADD : D3DTOP_MODULATE;
        } else if (blend == LAYER_MULTIPLY2X) {
            colorOp = D3DTOP_MODULATE2X;
        } else if (blend == LAYER_REPLACE && n == 1) {
            colorOp = D3DTOP_SELECTARG1;
            alphaOp = D3DTOP_SELECTARG1;
        }
        // A layer from the diffuse source draws with the vertex colour instead of a texture.
        TEXTUREMASTER* texture = GetLayersSource(n) == SOURCE_DIFFUSE ? nullptr : GetLayerTexture(n);
        const bool bound = Bind(r, n, texture, GetFiltering());
        const bool faded = n == 0 && opacity < 1.0f;
        const uint32_t s = uint32_t(n);
        // A textured layer takes its alpha from the texture when it has one; a faded first layer mixes in
        // the opacity through the texture factor, from the sources the material names.
        if (bound) {
            const bool alpha = texture->HasAlpha();
            uint32_t a1 = D3DTA_CURRENT, a2 = alpha ? D3DTA_TEXTURE : D3DTA_CURRENT;
            uint32_t op = alpha ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
            if (faded && alpha) {
                op = D3DTOP_MODULATE;
                a1 = GetDx7AlphaSources() == ALPHA_TEXTURE_AND_VERTEX ? D3DTA_CURRENT : D3DTA_TFACTOR;
                a2 = GetDx7AlphaSources() == ALPHA_VERTEX_AND_OPACITY ? D3DTA_CURRENT : D3DTA_TEXTURE;
                if (GetDx7AlphaSources() != ALPHA_TEXTURE_AND_VERTEX)
                    TextureFactor(opacityColour);
            } else if (faded) {
                TextureFactor(opacityColour);
                op = alphaOp;
                a1 = D3DTA_TFACTOR;
                a2 = D3DTA_CURRENT;
            }
            Stage(s, colorOp, D3DTA_TEXTURE, D3DTA_CURRENT, op, a1, a2);
        } else if (faded) {
            TextureFactor(opacityColour);
            Stage(s, colorOp, D3DTA_DIFFUSE, D3DTA_CURRENT, alphaOp, D3DTA_TFACTOR, D3DTA_CURRENT);
        } else {
            Stage(s, colorOp, D3DTA_DIFFUSE, D3DTA_CURRENT, alphaOp, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        SetupLayerStage(n);
    }
    // Multiplying materials fog to white, adding ones to black, so fog does not tint what lies behind.
    bool fogChanged = false;
    if (GetBlend() == BLEND_MULTIPLY)
        fogChanged = DrawFog(r, true);
    else if (GetBlend() == BLEND_ADD || GetBlend() == BLEND_WEIGHTEDADD)
        fogChanged = DrawFog(r, false);
    r.UpdateTransforms();
    Draw(object);
    // Render-lines materials draw their wireframe over the solid pass.
    if (GetRenderLines()) {
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        Draw(object);
        if (!r.wireframe)
            g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    }
    if (fogChanged)
        r.SetFogColor(nullptr);
    return true;
}

// One pass's draw with its fog colour, the renderer's colour back afterwards.
static void DrawWithFog(RENDERERDX9& r, RENDEROBJECT* object, bool white)
{
    r.UpdateTransforms();
    DrawFog(r, white);
    object->RenderGeometry();
    r.SetFogColor(nullptr);
}

// Passes, each drawn over the last: base (diffuse and opacity), specular, environment, light
// map, then emissive map or emissive colour. Each pass sets its fog colour and restores it.
void SHADERDX9MASTER::RenderFixedMultiLayer(RENDEROBJECT* object, float opacityFactor)
{
    RENDERERDX9& r = *Device();
    const float opacity = float(GetDiffuseAlpha()) / 255.0f * opacityFactor;
    r.SetBlendMode(RENDERERDX9::BLEND_ALPHA);
    r.UpdateTransforms();
    ApplyMaterialRecord();
    // Base pass: the diffuse texture times the vertex colour, alpha times the opacity.
    const bool diffuse = Bind(r, 0, GetLayerTexture(0), GetFiltering());
    if (diffuse)
        SetupMultiLayerUV(0);
    const uint32_t baseOp = diffuse ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    Stage(0, baseOp, D3DTA_TEXTURE, D3DTA_DIFFUSE, baseOp, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Stage(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
    TextureFactor(OpacityColour(opacity));
    DisableStage(2);
    r.SetSpecular(false);
    Draw(object);

    // Specular pass: lit with specular on, added over the base.
    if (GetLighting() && GetSpecularPowerValue() > 0.0f && !(GetSpecularColor() == RGB()) &&
        r.GetOptionValue(OPT_SPECULAR) != 0) {
        r.SetBlendMode(RENDERERDX9::BLEND_WEIGHTEDADD);
        Stage(0, baseOp, D3DTA_TEXTURE, D3DTA_DIFFUSE, baseOp, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        g_D3DDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        g_D3DDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        g_D3DDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        TextureFactor(ColourWithOpacity(GetDiffuseColor(), opacity));
        DisableStage(2);
        r.SetSpecular(true);
        DrawWithFog(r, object, false);
        r.SetSpecular(false);
    }
    RenderFixedMaps(object, opacity);
}

// Environment (with its mask) and light-map passes.
void SHADERDX9MASTER::RenderFixedMaps(RENDEROBJECT* object, float opacity)
{
    RENDERERDX9& r = *Device();
    const TEXTUREFILTER filtering = GetFiltering();
    // The environment pass adds the environment map, masked by the mask texture when there is one.
    if (GetLayerTexture(1) && r.GetOptionValue(OPT_ENVIROMENT) != 0) {
        r.SetBlendMode(RENDERERDX9::BLEND_WEIGHTEDADD);
        int32_t s = 0;
        if (Bind(r, s, GetLayerTexture(2), filtering)) {
            Stage(uint32_t(s), D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_CURRENT);
            STAGEUV mask;
            mask.effect = GetMultilayerUVEffect();
            SetupStageUV(s, mask, 0.0f, GetLayerTexture(2));
            SetIdentityUV(s);
            ++s;
        }
        if (Bind(r, s, GetLayerTexture(1), filtering)) {
            Stage(uint32_t(s), D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_CURRENT);
            STAGEUV env;
            env.effect = GetMultilayerEnvUVEffect();
            env.scale = GetMultilayerEnvUVScale();
            env.speed = GetMultilayerEnvUVSpeed();
            SetupStageUV(s, env, MaterialTime(GetTimeSpace(), GetUVEffectStartTime()), GetLayerTexture(1));
            ++s;
        }
        if (s > 0) {
            DisableStage(uint32_t(s));
            DrawWithFog(r, object, false);
        }
    }
    // The light-map pass multiplies the picture by twice the light map, on the second texture channel.
    if (r.GetOptionValue(OPT_LIGHTMAP) != 0 && Bind(r, 0, GetLayerTexture(3), filtering)) {
        r.SetBlendMode(RENDERERDX9::BLEND_MULTIPLY);
        g_D3DDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        g_D3DDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        g_D3DDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        r.SetTexCoordChannel(0, 1);
        SetIdentityUV(0);
        TextureFactor(OpacityColour(opacity));
        DisableStage(1);
        DrawWithFog(r, object, true);
    }
    RenderFixedEmissive(object, opacity);
}

// The emissive map's pass, else the emissive colour's; the diffuse's alpha masks either.
void SHADERDX9MASTER::RenderFixedEmissive(RENDEROBJECT* object, float opacity)
{
    RENDERERDX9& r = *Device();
    const TEXTUREFILTER filtering = GetFiltering();
    const RGB emissive = GetEmissiveColor();
    if (r.GetOptionValue(OPT_EMISSIVE) == 0)
        return;
    auto diffuseMask = [&] {
        if (Bind(r, 1, GetLayerTexture(0), filtering)) {
            r.SetTexCoordChannel(1, 0);
            Stage(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_CURRENT);
            DisableStage(2);
        } else {
            DisableStage(1);
        }
    };
    // An emissive map, plus the emissive colour when set, added over the picture.
    if (Bind(r, 0, GetLayerTexture(6), filtering)) {
        r.SetBlendMode(RENDERERDX9::BLEND_WEIGHTEDADD);
        if (emissive == RGB()) {
            Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
            TextureFactor(OpacityColour(opacity));
        } else {
            Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
            TextureFactor(ColourWithOpacity(emissive, opacity));
        }
        r.SetTexCoordChannel(0, 0);
        if (GetMultilayerEmmisiveFlipbook()) {
            const float now = KernelClock().gameTime;
            const int32_t x = GetMultilayerEmissiveFlipX(), y = GetMultilayerEmissiveFlipY();
            SetFlipBookUV(0, FlipBookFrameAt(now, GetMultilayerEmissiveFlipTime(), x, y), x, y);
        } else {
            SetIdentityUV(0);
        }
        diffuseMask();
        DrawWithFog(r, object, false);
    // Without a map, the emissive colour alone is added.
    } else if (!(emissive == RGB())) {
        r.SetBlendMode(RENDERERDX9::BLEND_WEIGHTEDADD);
        Stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
        TextureFactor(ColourWithOpacity(emissive, opacity));
        diffuseMask();
        DrawWithFog(r, object, true);
    }
}

} // namespace vossik
