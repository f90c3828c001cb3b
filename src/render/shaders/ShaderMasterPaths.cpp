// Drawing with a material, the paths after the common part: MultiLayer, Special, the shadow-map
// mode, the post-effect modes and the pass-program mode.
#include "core/interfaces/IRenderer.h"
#include "render/shaders/ShaderMaster.h"

#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/device/Light.h"
#include "render/device/RenderObject.h"
#include "render/shaders/ShaderMasterDraw.h"
#include "render/textures/TextureMaster.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"

#include <cmath>

namespace vossik {

namespace {

// The paths run only below Render's check of the renderer's class.
RENDERERDX9* Device()
{
    VSK_ASSERT(dynamic_cast<RENDERERDX9*>(g_Renderer), "a material path drawn without the Direct3D 9 renderer");
    return static_cast<RENDERERDX9*>(g_Renderer);
}

// Binds a texture on a stage with the material's filter; false when there is none to bind.
bool BindStage(RENDERERDX9& r, int32_t stage, TEXTUREMASTER* texture, TEXTUREFILTER filtering)
{
    if (!texture || !r.SetTexture(stage, texture))
        return false;
    r.SetTextureFilter(stage, filtering);
    return true;
}

// Key bits go into the word of both keys, so the vertex and pixel programs agree on the features.
void BothPixelWords(RENDERERDX9& r, uint32_t bits)
{
    r.vertexKey.pixel |= bits;
    r.pixelKey.pixel |= bits;
}

void BothLightWords(RENDERERDX9& r, uint32_t bits)
{
    r.vertexKey.light |= bits;
    r.pixelKey.light |= bits;
}

void ClearBothLightWords(RENDERERDX9& r, uint32_t bits)
{
    r.vertexKey.light &= ~bits;
    r.pixelKey.light &= ~bits;
}

void ClearBothPixelWords(RENDERERDX9& r, uint32_t bits)
{
    r.vertexKey.pixel &= ~bits;
    r.pixelKey.pixel &= ~bits;
}

// Switches the fixed fog off for the draws that follow (extra light batches).
void PixelFogOff(RENDERERDX9& r)
{
    if (r.fogEnabled) {
        r.fogEnabled = false;
        r.ApplyFog();
    }
}

// A program by name, looked up at every call (special materials name theirs freely).
APISHADERMASTER* NamedProgram(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* programs = registry ? registry->FindManager("APISHADER") : nullptr;
    return programs && name && *name ? dynamic_cast<APISHADERMASTER*>(programs->FindMaster(name)) : nullptr;
}

} // namespace

void SHADERMASTER::SetupMultiLayerUV(int32_t stage)
{
    const MULTILAYERDATA& data = ReadMulti();
    STAGEUV uv;
    uv.effect = data.uvEffect;
    uv.across = m_gridCols;
    uv.down = m_gridRows;
    uv.flipTime = data.uvFlipTime;
    uv.manualFrame = m_manualFrame[0];
    uv.scale = data.uvScale;
    uv.speed = data.uvSpeed;
    uv.base = data.uvOffset;
    uv.angSpeed = data.uvAngSpeed;
    uv.angOffset = data.uvAngOffset;
    uv.SetWave(data);
    SetupStageUV(stage, uv, MaterialTime(m_timeSpace, m_uvEffectStart), m_textures[0]);
}

// Steps, each bound map with its key bits, stage set-up and constants:
//   1. diffuse (with its animated coordinates), normal;
//   2. light map and second diffuse, specular;
//   3. environment and its mask, emissive, planar reflection.
SHADERMASTER::MULTIMAPS SHADERMASTER::BindMultiLayerMaps(bool allowNormal, bool allowSpecular, bool allowEnviroment)
{
    RENDERERDX9& r = *Device();
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    const MULTILAYERDATA& data = ReadMulti();
    const float t = MaterialTime(m_timeSpace, m_uvEffectStart);
    MULTIMAPS maps;
    // Stage numbers below are the programs' samplers (s0 diffuse, s1 environment, s2 mask, s3 light
    // map, s4 specular, s5 emissive, s6 normal, s7 planar reflection, s10 second diffuse).
    if (r.GetSkinMatrixCount() > 0)
        r.vertexKey.vertex |= KEY_USE_SKINMATRIX;

    maps.diffuse = BindStage(r, 0, m_textures[0], m_filtering);
    if (maps.diffuse) {
        r.pixelKey.pixel |= KEY_MAP_DIFFUSE;
        SetupMultiLayerUV(0);
        maps.diffuseAlpha = m_textures[0]->HasAlpha();
    } else {
        SetIdentityUV(0);
    }

    // A normal map means per-pixel lighting; parallax shifts the uvs by the height in the map's alpha.
    if (allowNormal && BindStage(r, 6, m_textures[4], m_filtering)) {
        BothLightWords(r, KEY_PERPIXEL_LIGHTING);
        if (data.parallaxScale != 0.0f) {
            BothPixelWords(r, KEY_PARALLAX);
            const float s = data.parallaxScale;
            c.g_parallaxScale = VECTOR4(s, s, s, s);
        }
        SetStageAddress(6, m_textures[4]);
    }
    // The light map's colour comes from the renderer's group colours, so a level can tint groups.
    maps.lightMap = BindStage(r, 3, m_textures[3], m_filtering);
    if (maps.lightMap) {
        c.g_lightMapColor = r.GetLightmapGroupColor(data.lightMapColorGroup);
        BothPixelWords(r, KEY_MAP_LIGHTMAP);
        SetStageAddress(3, m_textures[3]);
        if (BindStage(r, 10, m_textures[8], m_filtering)) {
            SetStageAddress(10, m_textures[8]);
            r.pixelKey.pixel |= KEY_PIXELOPTION3;
        }
    }
    if (allowSpecular && BindStage(r, 4, m_textures[5], m_filtering)) {
        BothPixelWords(r, KEY_MAP_SPECULAR);
        SetStageAddress(4, m_textures[5]);
    }
    bool maskBound = false;
    // The environment mask goes with the environment or planar reflection, bound once; without a mask
    // texture the diffuse alpha may serve as the mask.
    auto bindMask = [&] {
        if (maskBound)
            return;
        maskBound = BindStage(r, 2, m_textures[2], m_filtering);
        if (maskBound)
            BothPixelWords(r, KEY_MAP_ENVIROMENTGLOSS);
        else if (maps.diffuseAlpha && data.albedoAlphaUse == ALBEDO_ENVIROMENTMASK)
            r.pixelKey.pixel |= KEY_ALPHAENVIROMENTMASK;
    };
    if (allowEnviroment && BindStage(r, 1, m_textures[1], m_filtering)) {
        BothPixelWords(r, KEY_MAP_ENVIROMENT);
        maps.cube = m_textureKinds[1] == KIND_CUBE;
        if (maps.cube)
            BothPixelWords(r, KEY_MAP_ENVIROMENT_CUBE);
        r.SetTextureAddress(1, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
        c.g_enviromentColor = data.envColor;
        // Generated coordinates for the environment stage, by its effect code (1 reflection ... 5 sphere
        // in view space).
        static constexpr uint32_t kEnvBits[6] = {0, KEY_UV1_AUTO_REFLECTION, KEY_UV1_AUTO_POSITION,
                                                 KEY_UV1_AUTO_NORMAL, KEY_UV1_AUTO_SPHERE, KEY_UV1_AUTO_SPHEREVIEW};
        if (data.envUVEffect > 0 && data.envUVEffect < 6)
            r.vertexKey.vertex |= kEnvBits[data.envUVEffect];
        SetScrollUV(1, t, data.envUVScale, data.envUVSpeed);
        bindMask();
    }
    if (BindStage(r, 5, m_textures[6], m_filtering)) {
        BothPixelWords(r, KEY_MAP_EMISSIVE);
        if (data.emissiveFlipbook) {
            SetFlipBookUV(5,
                          FlipBookFrameAt(t, data.emissiveFlipTime, data.emissiveFlipX, data.emissiveFlipY),
                          data.emissiveFlipX, data.emissiveFlipY);
            r.pixelKey.pixel |= KEY_EMISSIVE_FLIPBOOK;
        }
        SetStageAddress(5, m_textures[6]);
    }
    if (BindStage(r, 7, m_textures[7], m_filtering)) {
        BothPixelWords(r, KEY_MAP_PLANAR_REFLECTION);
        r.SetTextureAddress(7, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
        bindMask();
    }
    return maps;
}

// Camera light, translucency, rim fading and vertex taper.
// Key bits and constants of the extras: the camera light colour (0..1), translucency, rim fading
// (with its reciprocal) and the vertex taper (origin, unit direction, max distance, factor).
void SHADERMASTER::SetMultiLayerExtras(bool diffuseAlpha)
{
    RENDERERDX9& r = *Device();
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    const MULTILAYERDATA& data = ReadMulti();
    if (!(m_cameraLightColor == RGB())) {
        constexpr float k = 1.0f / 255.0f;
        r.pixelKey.light |= KEY_CAMERA_LIGHT;
        c.g_cameraLightColor =
            VECTOR4(m_cameraLightColor.r * k, m_cameraLightColor.g * k, m_cameraLightColor.b * k, 1.0f);
        if (diffuseAlpha && data.albedoAlphaUse == ALBEDO_CAMERALIGHTMASK)
            r.pixelKey.pixel |= KEY_ALPHACAMERALIGHTMASK;
    }
    if (diffuseAlpha && data.albedoAlphaUse == ALBEDO_TRANSLUCENCY)
        r.pixelKey.pixel |= KEY_TRANSLUCENCY;
    if (m_rimFading > 0.0f) {
        r.pixelKey.pixel |= KEY_RIM_FADING;
        c.g_RimFading = VECTOR4(m_rimFading, 1.0f / m_rimFading, 0.0f, 0.0f);
    }
    if (m_taperFactor > 0.0f) {
        r.vertexKey.vertex |= KEY_USE_TAPER;
        c.g_TaperOrigin = VECTOR4(m_taperOrigin.x, m_taperOrigin.y, m_taperOrigin.z, m_taperMaxDist);
        const float length = std::sqrt(m_taperDir.x * m_taperDir.x + m_taperDir.y * m_taperDir.y +
                                       m_taperDir.z * m_taperDir.z);
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        c.g_TaperDir = VECTOR4(m_taperDir.x * inverse, m_taperDir.y * inverse, m_taperDir.z * inverse, m_taperFactor);
    }
}

// Steps:
//   1. gates, then the maps: diffuse, normal, light map and second diffuse, specular,
//      environment and its mask, emissive, planar reflection;
//   2. alpha testing, fog, camera light, rim and taper;
//   3. lights, depth pre-pass and draw, extra light batches;
//   4. wireframe, fog restored.
// Pass options can switch off normal maps, specular and environment maps per pass; outside a pass
// everything the material has is used.
bool SHADERMASTER::RenderMultiLayer(RENDEROBJECT* object)
{
    RENDERERDX9& r = *Device();
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    const MULTILAYERDATA& data = ReadMulti();
    const bool pixelFogWasOn = r.fogEnabled;
    const bool pass = r.GetCurrentPass() != nullptr;
    const bool lighting = GetLighting();
    const bool allowNormal = lighting && (!pass || r.GetOptionValue(OPT_PPL) != 0);
    const bool allowSpecular = lighting && (!pass || r.GetOptionValue(OPT_SPECULAR) != 0);
    const bool allowEnviroment = !pass || r.GetOptionValue(OPT_ENVIROMENT) != 0;
    const MULTIMAPS maps = BindMultiLayerMaps(allowNormal, allowSpecular, allowEnviroment);
    const bool diffuse = maps.diffuse, diffuseAlpha = maps.diffuseAlpha, lightMap = maps.lightMap, cube = maps.cube;

    // Alpha testing constant: 0 none, 1 the diffuse's alpha, 2 additive blends.
    c.g_PixelAlphaTesting.x = 0.0f;
    if (diffuse && data.albedoAlphaUse == ALBEDO_ALPHABLEND) {
        if (m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD)
            c.g_PixelAlphaTesting.x = 2.0f;
        else if (diffuseAlpha)
            c.g_PixelAlphaTesting.x = 1.0f;
    }
    r.UpdateTransforms();
    const bool fogColorChanged = SetFogBits();
    // Fog used by the first draw; additive light batches then fog additively instead.
    const bool fogUsed = (r.pixelKey.light & (KEY_PIXEL_FOG | KEY_VERTICAL_FOG)) != 0;
    SetMultiLayerExtras(diffuseAlpha);
    int32_t more = 0;
    if (lighting)
        more = r.SetupLights(object, 0, GetShadowTest(), LIGHTS_PROGRAMS, LIGHTS_FIRST, lightMap);
    else
        BothLightWords(r, KEY_NON_LIGHTED);

    if (r.AreOverrideShadersActive()) {
        DrawWithOverride(object);
        RenderLinesAndRestoreFog(nullptr, fogColorChanged, false);
        return true;
    }
    SelectPrograms(m_programs[PATH_MULTILAYER], "SHADERMASTER::_RenderMultilayerType", "multilayer/vs",
                   "multilayer/ps", true);
    // Depth pre-pass: depth alone first, so the colour draw shades each pixel once.
    if (GetZPassPlusColor()) {
        r.SetColorWrite(false);
        r.SetZWrite(true);
        r.SetZTest(true);
        Draw(object);
        r.SetColorWrite(true);
        r.SetZWrite(false);
    }
    Draw(object);

    // Further light batches add light only: environment, light map, emissive and reflection were drawn
    // once already and would double.
    if (more != 0) {
        r.pixelKey.light &= ~(KEY_PIXEL_FOG | KEY_VERTICAL_FOG | KEY_CAMERA_LIGHT);
        r.vertexKey.light &= ~(KEY_PIXEL_FOG | KEY_VERTICAL_FOG);
        ClearBothPixelWords(r, KEY_MAP_ENVIROMENT | KEY_MAP_ENVIROMENT_CUBE | KEY_MAP_ENVIROMENTGLOSS |
                                   KEY_MAP_LIGHTMAP | KEY_MAP_EMISSIVE | KEY_MAP_PLANAR_REFLECTION);
        PixelFogOff(r);
        if (fogUsed)
            r.pixelKey.light |= KEY_ADDITIVE_PIXEL_FOG | KEY_PIXEL_FOG;
    }
    for (int32_t batch = 1; more != 0; ++batch) {
        more = r.SetupLights(object, batch, GetShadowTest(), LIGHTS_PROGRAMS, LIGHTS_ADDITIVE, lightMap);
        SelectPrograms(m_programs[PATH_MULTILAYER_LIGHTS], "SHADERMASTER::_RenderMultilayerType", "multilayer/vs",
                       "multilayer/ps", true);
        Draw(object);
    }
    // The cube environment map is unbound, as the next material may expect a flat one on stage 1.
    if (cube)
        r.UnbindStage(1);
    RenderLinesAndRestoreFog(object, fogColorChanged, pixelFogWasOn);
    return true;
}

// Steps:
//   1. program names (none: no draw), constants, slots bound in order;
//   2. stage 0's texture coordinates, addressing, fog;
//   3. the named programs, then the draw and extra light batches (or one unlit draw);
//   4. wireframe lines, fog restored.
bool SHADERMASTER::RenderSpecial(RENDEROBJECT* object)
{
    RENDERERDX9& r = *Device();
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    const SPECIALDATA& data = ReadSpecial();
    // A special material draws nothing without both of its programs.
    if (data.vertexShader.empty() || data.pixelShader.empty())
        return false;
    const bool pixelFogWasOn = r.fogEnabled;
    if (r.GetSkinMatrixCount() > 0)
        r.vertexKey.vertex |= KEY_USE_SKINMATRIX;
    constexpr float k = 1.0f / 255.0f;
    for (int i = 0; i < 3; ++i)
        c.g_specialColor[i] = VECTOR4(data.color[i].r * k, data.color[i].g * k, data.color[i].b * k, 1.0f);
    for (int i = 0; i < 6; ++i)
        c.g_specialVector[i] = data.vector[i];
    // Slots are bound up to the first empty one.
    for (int32_t i = 0; i < kTextureSlots && m_textureKinds[i] != KIND_NOTHING; ++i)
        BindStage(r, i, m_textures[i], m_filtering);
    STAGEUV uv;
    uv.effect = data.uv0Effect;
    uv.across = m_gridCols;
    uv.down = m_gridRows;
    uv.flipTime = data.uv0FlipTime;
    uv.manualFrame = m_manualFrame[0];
    uv.scale = data.uv0Scale;
    uv.speed = data.uv0Speed;
    uv.base = data.uv0Offset;
    uv.angSpeed = data.angSpeed;
    uv.angOffset = data.angOffset;
    uv.SetWave(data);
    SetupStageUV(0, uv, MaterialTime(m_timeSpace, m_uvEffectStart), m_textures[0]);
    r.UpdateTransforms();
    // Stages 0 and 1 always wrap for special programs.
    r.SetTextureAddress(0, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    r.SetTextureAddress(1, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    const bool fogColorChanged = SetFogBits();

    if (r.AreOverrideShadersActive()) {
        DrawWithOverride(object);
        RenderLinesAndRestoreFog(nullptr, fogColorChanged, false);
        return true;
    }
    // Named by the material: looked up at every draw, and no default permutation to fall to.
    auto setPrograms = [&] {
        APISHADERMASTER* vs = NamedProgram(data.vertexShader.c_str());
        APISHADERMASTER* ps = NamedProgram(data.pixelShader.c_str());
        RESOURCES* registry = RESOURCES::Instance();
        if (!registry || !registry->FindManager("APISHADER"))
            return; // no program kind: nothing to select
        if (!vs || !ps) {
            ERRORLOG::LogError("%s> could not set vs/ps: %s %s", "SHADERMASTER::_RenderSpecialType",
                               data.vertexShader.c_str(), data.pixelShader.c_str());
            return;
        }
        r.SetVertexShader(vs);
        r.SetPixelShader(ps);
    };
    // Special programs do their own lighting from the light constants; extra batches add more light.
    if (GetLighting()) {
        int32_t more = r.SetupLights(object, 0, GetShadowTest(), LIGHTS_SPECIAL, LIGHTS_SPECIAL, false);
        setPrograms();
        Draw(object);
        ClearBothLightWords(r, KEY_PIXEL_FOG | KEY_VERTICAL_FOG);
        PixelFogOff(r);
        ClearBothPixelWords(r, KEY_MAP_ENVIROMENT | KEY_MAP_LIGHTMAP | KEY_MAP_EMISSIVE);
        for (int32_t batch = 1; more != 0; ++batch) {
            more = r.SetupLights(object, batch, GetShadowTest(), LIGHTS_SPECIAL, LIGHTS_ADDITIVE, false);
            setPrograms();
            Draw(object);
        }
    } else {
        BothLightWords(r, KEY_NON_LIGHTED);
        setPrograms();
        Draw(object);
    }
    RenderLinesAndRestoreFog(object, fogColorChanged, pixelFogWasOn);
    return true;
}

// Steps: keys cut down to the vertex layout, a see-through material's texture, depth format or
// colour writes off, the shadow light's bits, programs and one draw.
// Into a shadow map: depth only (or a float depth target), so every material feature is dropped
// except the texture of a cut-out material, whose alpha drops texels.
bool SHADERMASTER::RenderShadowMap(RENDEROBJECT* object)
{
    RENDERERDX9& r = *Device();
    r.pixelKey.Clear();
    r.vertexKey.vertex &= 0x1FFu; // the vertex layout bits only
    r.vertexKey.light = 0;
    r.vertexKey.pixel = 0;
    if (r.GetSkinMatrixCount() > 0)
        r.vertexKey.vertex |= KEY_USE_SKINMATRIX;
    if (!m_opaque && VertexFormatGroup(r.GetVertexFormat()) >= 1 && BindStage(r, 0, m_textures[0], m_filtering))
        BothPixelWords(r, KEY_MAP_DIFFUSE);
    bool colourOff = false;
    if (r.shadowMapFloat) {
        r.pixelKey.light |= KEY_SHADOWMAP_FLOAT;
    } else if (m_opaque) {
        r.SetColorWrite(false);
        colourOff = true;
    }
    // Every vertex is placed by the light's camera: world x the light's view-projection.
    if (LIGHTRESOURCE* light = r.GetCurrentShadowLight())
        light->SetShadowMapProjection();
    r.UpdateTransforms();
    // Point lights draw into cube faces with replace blending, as their map stores distance.
    switch (r.shadowLightType) {
    case FRAMELIGHT::DIRECTIONAL:
        r.pixelKey.light |= KEY_LIGHT0_DIRECTIONAL;
        break;
    case FRAMELIGHT::POINT:
        BothLightWords(r, KEY_LIGHT0_POINT);
        r.SetBlendMode(RENDERERDX9::BLEND_REPLACE);
        break;
    case FRAMELIGHT::SPOT:
        r.pixelKey.light |= KEY_LIGHT0_SPOT;
        break;
    default:
        break;
    }
    SelectPrograms(m_programs[PATH_SHADOWMAP], "SHADERMASTER::_RenderShadowMap", "ShadowMap/VS", "ShadowMap/PS",
                   true);
    Draw(object);
    if (colourOff)
        r.SetColorWrite(true);
    return true;
}

TEXTUREMASTER* SHADERMASTER::PostEffectSource() const
{
    if (m_type == TYPE_SPECIAL)
        return nullptr;
    if (m_type == TYPE_MULTILAYER && ReadMulti().albedoAlphaUse != ALBEDO_ALPHABLEND)
        return nullptr;
    return m_textures[0];
}

// Binds the source for alpha testing, with the layers' UV set-up so cut-outs line up with the
// normal draw.
void SHADERMASTER::BindPostEffectSource(TEXTUREMASTER* source)
{
    RENDERERDX9& r = *Device();
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    const bool adds = m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD;
    if (!BindStage(r, 0, source, m_filtering)) {
        c.g_PixelAlphaTesting.x = 0.0f;
        return;
    }
    c.g_PixelAlphaTesting.x = adds ? 2.0f : 1.0f;
    SetIdentityUV(0);
    SetIdentityUV(1);
    if (m_type == TYPE_COMPOSITE)
        for (int32_t n = 0; n < ReadComposite().layers && n < 2; ++n)
            SetupLayerStage(n);
}

// Bits every post-effect and pass-program draw shares after its texture.
static void PostEffectKeys(RENDERERDX9& r, bool materialFog)
{
    r.UpdateTransforms();
    if (r.GetSkinMatrixCount() > 0)
        r.vertexKey.vertex |= KEY_USE_SKINMATRIX;
    r.pixelKey.Clear();
    if (r.fogEnabled && materialFog)
        BothLightWords(r, KEY_PIXEL_FOG);
    if (r.displacementCount > 0)
        r.vertexKey.vertex |= KEY_USE_DISPLACEMENT;
}

// Bloom and focus-blur passes draw every material with the effect's programs; the default pass
// mixes both in one program when the options are on.
bool SHADERMASTER::RenderPostEffect(RENDEROBJECT* object, int32_t mode)
{
    RENDERERDX9& r = *Device();
    TEXTUREMASTER* source = PostEffectSource();
    const bool adds = m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD;
    if (source && (source->HasAlpha() || adds))
        BindPostEffectSource(source);
    else
        r.GetShaderConstants()->g_PixelAlphaTesting.x = 0.0f;
    PostEffectKeys(r, GetFog());
    if (mode == RENDERPASS::MODE_BLOOMING) {
        SelectPrograms(m_programs[PATH_BLOOM], "SHADERMASTER::_RenderBloom", "bloom/bloom_vs", "bloom/bloom_ps", true);
    } else if (mode == RENDERPASS::MODE_FOCUSBLUR) {
        SelectPrograms(m_programs[PATH_FOCUSBLUR], "SHADERMASTER::_RenderFocusBlur", "focusblur/blur_vs",
                       "focusblur/blur_ps", true);
    } else {
        if (r.bloomStrength > 0.0f && r.GetOptionValue(OPT_BLOOM) != 0) {
            r.pixelKey.pixel |= KEY_PIXELOPTION0;
            r.vertexKey.vertex |= KEY_VERTEXOPTION0;
        }
        if (r.GetOptionValue(OPT_FOCUSBLUR) != 0) {
            r.pixelKey.pixel |= KEY_PIXELOPTION1;
            r.vertexKey.vertex |= KEY_VERTEXOPTION1;
        }
        SelectPrograms(m_programs[PATH_BLOOMFOCUS], "SHADERMASTER::_RenderBloomAndFocus", "bloom3/focus_vs",
                       "bloom3/focus_ps", true);
    }
    Draw(object);
    return true;
}

// Steps: the pass's blend for the material's, the render filter, the texture requirement, keys,
// the pass's programs and one draw.
// A pass with its own programs: the pass's blend replaces the material's, the filter skips
// transparent (1) or solid (2) objects, and the texture requirement (0 always, 1 never, 2 only with
// alpha) decides whether the material's texture is bound.
bool SHADERMASTER::RenderPassPrograms(RENDEROBJECT* object, float opacityFactor)
{
    RENDERERDX9& r = *Device();
    RENDERPASS* pass = r.GetCurrentPass();
    if (!pass)
        return false;
    if (m_blend >= 0 && m_blend < 5)
        r.SetBlendMode(pass->blendOverrides[m_blend]);
    else
        ERRORLOG::LogError("Error: blending operation not valid");
    TEXTUREMASTER* texture = m_textures[0];
    const bool alpha = texture && texture->HasAlpha();
    const bool adds = m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD;
    if (pass->renderFilter == 1 && (alpha || opacityFactor < 0.0f || adds))
        return true;
    if (pass->renderFilter == 2 && opacityFactor == 1.0f && !alpha)
        return true;
    const int32_t requirement = pass->requiresDiffuseTexture;
    if (requirement != 1) {
        if (texture && (requirement == 0 || (requirement == 2 && alpha)))
            BindPostEffectSource(texture);
        else
            r.GetShaderConstants()->g_PixelAlphaTesting.x = 0.0f;
    }
    PostEffectKeys(r, GetFog());
    r.SetVertexShader(pass->vertexShader);
    r.SetPixelShader(pass->pixelShader);
    Draw(object);
    return true;
}

} // namespace vossik
