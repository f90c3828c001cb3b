// The bloom render-pass callback: the scene's bright parts downscaled, blurred in separable steps
// and added back with the focus blur; its textures and programs belong to the pass.
#include "game/look/BloomBC.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"
#include "game/play/GameLeastClasses.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/device/ShaderConstants.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cmath>
#include <numbers>

namespace vossik {

namespace {

// The program pairs the bloom draws with, one per step of the pass.
enum PAIR { PAIR_SIMPLE, PAIR_BRIGHT, PAIR_DOWNSCALE, PAIR_BLUR, PAIR_COMPOSE, kPairCount };

const char* const kProgramNames[kPairCount][2] = {
    {"bloomBC/RenderSimpleScene_vs", "bloomBC/RenderSimpleScene_ps"},
    {"bloomBC/BrightFilter_vs", "bloomBC/BrightFilter_ps"},
    {"bloomBC/Scale_vs", "bloomBC/Scale_ps"},
    {"bloomBC/Scale_vs", "bloomBC/Scale_ps"}, // looked up apart from the downscale pair
    {"bloomBC/FinalCompose_vs", "bloomBC/FinalCompose_ps"},
};

// What every bloom callback of the program shares: found or measured once, never reset.
struct SHARED {
    APISHADERMASTER* programs[kPairCount][2] = {};
    VECTOR4 downscaleTaps[2][9];
    VECTOR2 downscaleTexel[2];
    bool tapsComputed = false;
    VECTOR2 stageTexel[6];
    bool stageTexelsComputed = false;
};
SHARED g_shared;

// A texture's size in pixels; 0 by 0 for no texture.
VECTOR2 Size(TEXTUREMASTER* t) { return t ? VECTOR2(float(t->GetWidth()), float(t->GetHeight())) : VECTOR2(0.0f, 0.0f); }

// 1 / size of the texture's pixels; 0 for a target without a texture (its size reads as 0).
VECTOR2 Texel(TEXTUREMASTER* t)
{
    const VECTOR2 size = Size(t);
    return VECTOR2(size.x > 0.0f ? 1.0f / size.x : 0.0f, size.y > 0.0f ? 1.0f / size.y : 0.0f);
}

// The texel sizes of two stages share one constant: even stages in x and y, odd ones in z and w.
void SetTexelPair(SHADERCONSTANTS& block, int32_t stage, const VECTOR2& texel)
{
    VECTOR4& pair = block.g_texelSize[stage / 2];
    if (stage % 2 == 0) {
        pair.x = texel.x;
        pair.y = texel.y;
    } else {
        pair.z = texel.x;
        pair.w = texel.y;
    }
}

// Wireframe debugging draws the scene's lines only: the full-screen quads are drawn solid.
void SetFillMode(const RENDERERDX9& r, bool wireframe)
{
    if (r.wireframe && g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

} // namespace

// Filter names as the pass's attribute file spells them, by code.

// The render targets by index: the scene, the bloom and focus mask, then the bloom's own
// steps, each named as the texture manager knows it.
const char* const BLOOMBC::kTargetNames[kTargetCount] = {
    "scene",
    "postProcessing/Bloom/bloomAndFocus",
    "postProcessing/Bloom/brightFilter",
    "postProcessing/Bloom/Downscale2",
    "postProcessing/Bloom/Downscale4",
    "postProcessing/Bloom/Downscale8",
    "postProcessing/Bloom/blurScale1H",
    "postProcessing/Bloom/blurScale1V",
    "postProcessing/Bloom/blurScale2H",
    "postProcessing/Bloom/blurScale2V",
    "postProcessing/Bloom/blurScale4H",
    "postProcessing/Bloom/blurScale4V",
    "postProcessing/Bloom/blurScale8H",
    "postProcessing/Bloom/blurScale8V",
};

ATTINFO BLOOMBC::s_attributes[] = {
    VSK_ATT(BLOOMBC, "FinalComposeSceneFiltering", ATT_ENUM, GetFinalComposeSceneFiltering,
            SetFinalComposeSceneFiltering, 1, kTextureFilterNames[0]),
    VSK_ATT(BLOOMBC, "FinalComposeBrightFiltering", ATT_ENUM, GetFinalComposeBrightFiltering,
            SetFinalComposeBrightFiltering, 1, kTextureFilterNames[0]),
    VSK_ATT(BLOOMBC, "AuraLevel", ATT_INT, GetAuraLevel, SetAuraLevel),
    ATTINFO{},
};

// The pass is a stand-in class of the game: its type comes from that table.
int32_t BLOOMBC::GetTypeId() const { return leastclass::BLOOMBC.id; }
int32_t BLOOMBC::GetParentTypeId() const { return RunnerParentId(leastclass::BLOOMBC.id); }
const char* BLOOMBC::GetTypeName() const { return RunnerTypeName(leastclass::BLOOMBC.id); }

BLOOMBC::~BLOOMBC()
{
    // The passes go with the renderer, after the resource registry at shutdown: the targets went
    // with their manager, so there is no use left to drop.
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || !registry->FindManager("TEXTURE"))
        return;
    for (TEXTUREMASTER* t : m_targets)
        if (t)
            t->ReleaseRef();
}

bool BLOOMBC::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<BLOOMBC*>(source);
    if (!other)
        return false;
    SetFinalComposeSceneFiltering(other->GetFinalComposeSceneFiltering());
    SetFinalComposeBrightFiltering(other->GetFinalComposeBrightFiltering());
    SetAuraLevel(other->GetAuraLevel());
    return true;
}

void BLOOMBC::ForgetSharedState() { g_shared = SHARED(); }

void BLOOMBC::BlurTaps(VECTOR4 taps[9], bool horizontal, float sourceWidth, float sourceHeight,
                       const LEVELRENDERVALUES& level)
{
    const VECTOR4& error = level.bloomBlurError;
    // The offsets are single precision; the density is taken in double, so that far taps keep
    // their digits (a float exponent loses them), and stored as float.
    const double sigma = level.bloomBlurDeviation;
    const double twoSigmaSquared = 2.0 * sigma * sigma;
    const double scale = std::sqrt(double(2.0f * std::numbers::pi_v<float>) * sigma * sigma);
    // Nine taps a texel apart along one axis (nudged and stretched by the level's error terms), each
    // weighted by a Gaussian of the level's mean, deviation and multiplier.
    for (int32_t k = -4; k <= 4; ++k) {
        VECTOR4& tap = taps[k + 4];
        if (horizontal) {
            tap.x = (float(k) + error.x) / sourceWidth * error.w;
            tap.y = 0.0f;
        } else {
            tap.x = 0.0f;
            tap.y = (float(k) + error.y) / sourceHeight * error.z;
        }
        const double d = double(horizontal ? tap.x : tap.y) - double(level.bloomBlurMean);
        tap.z = float(double(level.bloomBlurMultiplier) * std::exp(-(d * d) / twoSigmaSquared) / scale);
    }
}

void BLOOMBC::BindPrograms(RENDERERDX9& r, int32_t pair, const char* where)
{
    APISHADERMASTER** programs = g_shared.programs[pair];
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("APISHADER") : nullptr;
    // Looked up once per process and kept: the programs live as long as the renderer's set.
    for (int i = 0; i < 2; ++i)
        if (!programs[i] && manager)
            programs[i] = dynamic_cast<APISHADERMASTER*>(manager->FindMaster(kProgramNames[pair][i]));
    APISHADERMASTER* vs = programs[0];
    APISHADERMASTER* ps = programs[1];
    if (!vs || !ps)
        ERRORLOG::LogError("%s> could not set vs/ps: %s %s", where, kProgramNames[pair][0], kProgramNames[pair][1]);
    const bool set = r.SetVertexShader(vs) && r.SetPixelShader(ps);
    if (set || !vs || !ps || !vs->GetHasDefaultOptions() || !ps->GetHasDefaultOptions())
        return;
    // Nothing compiled for the current keys: the default permutations serve them.
    SHADERKEY key;
    vs->GetDefaultPermutation(key);
    vs->SharePermutation(key, r.vertexKey);
    ps->GetDefaultPermutation(key);
    ps->SharePermutation(key, r.pixelKey);
    r.SetVertexShader(vs);
    r.SetPixelShader(ps);
}

bool BLOOMBC::PrePass(RENDERPASS*)
{
    // The shared programs and taps take no lock.
    VSK_ASSERT(OnMainThread(), "the bloom pass drew off the frame's thread");
    auto* r = RENDERERDX9::Current();
    if (!r)
        return true;
    // The render targets are found on the first frame and held for the pass's life.
    if (!m_targetsReady) {
        RESOURCES* registry = RESOURCES::Instance();
        auto* textures = registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr;
        for (int32_t i = 0; i < kTargetCount && textures; ++i)
            if ((m_targets[i] = textures->GetRTTBitmap(kTargetNames[i])))
                m_targets[i]->AddRef();
        m_targetsReady = true;
    }
    // Full-screen quads: no culling, no depth, clamped lookups, opaque.
    r->SetCullMode(RENDERER::CULL_NONE);
    r->SetZTest(false);
    r->SetZWrite(false);
    for (int32_t stage = 0; stage < 2; ++stage) {
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
        r->SetTextureFilter(stage, FILTER_TRILINEAL);
    }
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    SetFillMode(*r, false);
    r->SetZWrite(false);
    r->SetZTest(false);
    return RenderBloomScene();
}

void BLOOMBC::PostPass(RENDERPASS*)
{
    auto* r = RENDERERDX9::Current();
    if (!r)
        return;
    // Back to what the scene's own passes expect.
    for (int32_t stage = 0; stage < 2; ++stage)
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    SetFillMode(*r, true);
}

// Renders source into dest at the smaller size; step 0 or 1 picks the kept taps of that downscale.
void BLOOMBC::Downscale(RENDERERDX9& r, int32_t step, TEXTUREMASTER* source, TEXTUREMASTER* dest)
{
    SHADERCONSTANTS& block = *r.GetShaderConstants();
    if (dest)
        dest->StartRenderToTexture(0);
    // A 3x3 box of taps one texel apart, equally weighted.
    if (!g_shared.tapsComputed) {
        const VECTOR2 size = Size(source);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                VECTOR4& tap = g_shared.downscaleTaps[step][(dy + 1) * 3 + dx + 1];
                tap.x = float(dx) / size.x;
                tap.y = float(dy) / size.y;
                tap.z = 1.0f;
            }
        g_shared.downscaleTexel[step] = Texel(source);
    }
    for (int32_t i = 0; i < 9; ++i) {
        const VECTOR4& tap = g_shared.downscaleTaps[step][i];
        block.g_screenFilterValues[i].x = tap.x;
        block.g_screenFilterValues[i].y = tap.y;
        block.g_screenFilterValues[i].z = tap.z;
    }
    r.SetTexture(0, source);
    r.SetTextureFilter(0, FILTER_LINEAL);
    // After the bind, which writes the texture's present size: the first frame's size stays.
    block.g_texelSize[0].x = g_shared.downscaleTexel[step].x;
    block.g_texelSize[0].y = g_shared.downscaleTexel[step].y;
    r.AddMrtOutputsToKey(r.pixelKey);
    BindPrograms(r, PAIR_DOWNSCALE, "BLOOMBC::RenderBloomScene");
    r.RenderScreenQuad();
    if (dest)
        dest->EndRenderToTexture();
}

// One direction of the separable blur: source into dest, with the taps and texel size for the
// source's size. Two calls, across then down, make the full blur at the cost of two short passes.
void BLOOMBC::Blur(RENDERERDX9& r, const LEVELRENDERVALUES& level, TEXTUREMASTER* source, TEXTUREMASTER* dest,
                   bool horizontal)
{
    SHADERCONSTANTS& block = *r.GetShaderConstants();
    if (dest)
        dest->StartRenderToTexture(0);
    r.SetTexture(0, source);
    r.SetTextureFilter(0, FILTER_LINEAL);
    const VECTOR2 size = Size(source);
    BlurTaps(block.g_screenFilterValues, horizontal, size.x, size.y, level);
    const VECTOR2 texel = Texel(source);
    block.g_texelSize[0].x = texel.x;
    block.g_texelSize[0].y = texel.y;
    r.AddMrtOutputsToKey(r.pixelKey);
    BindPrograms(r, PAIR_BLUR, "BLOOMBC::RenderBloomScene");
    r.RenderScreenQuad();
    if (dest)
        dest->EndRenderToTexture();
}

bool BLOOMBC::RenderBloomScene()
{
    auto* r = RENDERERDX9::Current();
    VERURE* verure = VERURE::Instance();
    if (!r || !verure || !verure->ApplyLevelPostProcess())
        return RenderSimpleScene();
    const LEVELRENDERVALUES& level = verure->levelValues;
    // The focus planes reach the shaders through the renderer's constants, with bloom or without.
    r->SetFocusBlurValues(level.focusPlanes);
    if (!(level.bloomFactor > 0.0f))
        return RenderSimpleScene();
    // A deviation of 0 (or not finite) gives no finite blur weight: the scene is shown as it is.
    const float sigma = level.bloomBlurDeviation;
    if (sigma == 0.0f || !std::isfinite(sigma)) {
        ERRORLOG::LogError("%s> BloomBlurDeviation %f gives no blur, the scene is drawn without bloom",
                           "BLOOMBC::RenderBloomScene", double(sigma));
        return RenderSimpleScene();
    }
    SHADERCONSTANTS& block = *r->GetShaderConstants();
    r->vertexKey.Clear();
    r->pixelKey.Clear();

    // Bright filter: scene and bloom/focus mask into brightFilter.
    TEXTUREMASTER* scene = m_targets[SCENE];
    TEXTUREMASTER* mask = m_targets[BLOOMANDFOCUS];
    TEXTUREMASTER* bright = m_targets[BRIGHTFILTER];
    if (bright)
        bright->StartRenderToTexture(0);
    r->SetTexture(0, scene);
    r->SetTextureFilter(0, FILTER_NONE);
    r->SetTexture(1, mask);
    r->SetTextureFilter(1, FILTER_NONE);
    // The bright filter keeps what passes the light filter above the threshold, where the mask allows.
    r->SetGpuAux0(VECTOR4(level.bloomLightFilter.x, level.bloomLightFilter.y, level.bloomLightFilter.z,
                          level.bloomThreshold));
    const VECTOR2 sceneTexel = Texel(scene);
    const VECTOR2 maskTexel = Texel(mask);
    block.g_texelSize[0] = VECTOR4(sceneTexel.x, sceneTexel.y, maskTexel.x, maskTexel.y);
    r->AddMrtOutputsToKey(r->pixelKey);
    BindPrograms(*r, PAIR_BRIGHT, "BLOOMBC::RenderBloomScene");
    r->RenderScreenQuad();
    if (bright)
        bright->EndRenderToTexture();

    // Two downscales; their taps are those of the first bloom frame.
    Downscale(*r, 0, bright, m_targets[DOWNSCALE2]);
    Downscale(*r, 1, m_targets[DOWNSCALE2], m_targets[DOWNSCALE4]);
    g_shared.tapsComputed = true;

    // Three blur groups, each horizontal then vertical.
    static const int32_t kGroups[3][3] = {
        {BRIGHTFILTER, BLUR1H, BLUR1V}, {DOWNSCALE2, BLUR2H, BLUR2V}, {DOWNSCALE4, BLUR4H, BLUR4V}};
    for (const auto& g : kGroups) {
        Blur(*r, level, m_targets[g[0]], m_targets[g[1]], true);
        Blur(*r, level, m_targets[g[1]], m_targets[g[2]], false);
    }

    // Compose onto the back buffer over six stages.
    r->StartBackBufferRendering(nullptr);
    r->pixelKey.Clear();
    // The compose weighs the scene, the bloom, the noise and the focus blur by the level's factors.
    r->SetGpuAux0(VECTOR4(level.bloomSourceFactor, level.bloomFactor, level.noiseFactor, level.focusBlurFactor));
    const struct {
        int32_t target;
        TEXTUREFILTER filter;
    } stages[6] = {{SCENE, FILTER_NONE},   {BRIGHTFILTER, FILTER_LINEAL},
                   {BLUR1V, FILTER_LINEAL}, {BLUR2V, FILTER_LINEAL},
                   {BLUR4V, FILTER_LINEAL}, {BLUR8V, FILTER_LINEAL}};
    for (int32_t s = 0; s < 6; ++s) {
        TEXTUREMASTER* t = m_targets[stages[s].target];
        r->SetTexture(s, t);
        r->SetTextureFilter(s, stages[s].filter);
        if (!g_shared.stageTexelsComputed)
            g_shared.stageTexel[s] = Texel(t);
        SetTexelPair(block, s, g_shared.stageTexel[s]);
        r->SetTextureAddress(s, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
    }
    g_shared.stageTexelsComputed = true;
    r->AddMrtOutputsToKey(r->pixelKey);
    BindPrograms(*r, PAIR_COMPOSE, "BLOOMBC::RenderBloomScene");
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
    return true;
}

bool BLOOMBC::RenderSimpleScene()
{
    auto* r = RENDERERDX9::Current();
    if (!r)
        return true;
    r->vertexKey.Clear();
    r->pixelKey.Clear();
    r->StartBackBufferRendering(nullptr);
    TEXTUREMASTER* scene = m_targets[SCENE];
    const VECTOR2 texel = Texel(scene);
    r->GetShaderConstants()->g_texelSize[0] = VECTOR4(texel.x, texel.y, 0.0f, 0.0f);
    r->SetTexture(0, scene);
    r->SetTextureFilter(0, FILTER_NONE);
    r->AddMrtOutputsToKey(r->pixelKey);
    BindPrograms(*r, PAIR_SIMPLE, "BLOOMBC::RenderSimpleScene");
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
    return true;
}

} // namespace vossik
