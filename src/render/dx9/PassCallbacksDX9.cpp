// The Direct3D 9 layer's post-process pass callbacks: bloom with focus blur, Kawase bloom, motion
// blur, depth of field and the shadow-map debug view.
#include "render/dx9/PassCallbacksDX9.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/device/Light.h"
#include "render/device/RenderTarget.h"
#include "render/textures/TextureManager.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <strings.h>

#include <cmath>

namespace vossik {

namespace {

// The running renderer as the device renderer, or null.
RENDERERDX9* Dx9() { return dynamic_cast<RENDERERDX9*>(g_Renderer); }

// A registry manager of a kind, cast to the class the caller expects; null when missing.
template <class T>
T* Manager(const char* kind)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<T*>(registry->FindManager(kind)) : nullptr;
}

constexpr int32_t kVertexFormatScreen = 4;

// Screen vertex of format 4: position x, y, z, w; colour; u, v (28 bytes).
struct SCREENVERTEX {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SCREENVERTEX) == 28);

} // namespace

// ---- shared ----

RCBDX9::~RCBDX9()
{
    for (TEXTUREMASTER* t : m_held)
        t->ReleaseRef();
}

TEXTUREMASTER* RCBDX9::HoldTarget(const char* name)
{
    auto* targets = Manager<RENDERTOTEXTUREMANAGER>("RENDERTOTEXTURE");
    auto* textures = Manager<TEXTUREMANAGER>("TEXTURE");
    if (!targets || !textures || !targets->GetTarget(name))
        return nullptr;
    TEXTUREMASTER* t = textures->GetRTTBitmap(name);
    if (!t)
        return nullptr;
    t->AddRef();
    m_held.push_back(t);
    return t;
}

APISHADERMASTER* RCBDX9::Program(const char* name)
{
    for (const auto& [n, p] : m_programs)
        if (n == name)
            return p;
    auto* programs = Manager<IRESOURCEMANAGER>("APISHADER");
    APISHADERMASTER* p = programs ? dynamic_cast<APISHADERMASTER*>(programs->FindMaster(name)) : nullptr;
    m_programs.emplace_back(name, p);
    return p;
}

void RCBDX9::CommonStates(RENDERERDX9& r)
{
    r.SetVertexFormat(kVertexFormatScreen);
    r.vertexKey.Clear();
    r.pixelKey.Clear();
    r.SetCullMode(RENDERER::CULL_NONE);
    r.SetZTest(false);
    r.SetZWrite(false);
}

bool RCBDX9::SetPrograms(RENDERERDX9& r, APISHADERMASTER* vs, APISHADERMASTER* ps)
{
    const bool vertexSet = r.SetVertexShader(vs);
    const bool pixelSet = r.SetPixelShader(ps);
    if (vertexSet && pixelSet)
        return true;
    if (!vs || !ps || !vs->GetHasDefaultOptions() || !ps->GetHasDefaultOptions())
        return false;
    // No program compiled for the current keys: the default permutations serve them.
    SHADERKEY key;
    vs->GetDefaultPermutation(key);
    vs->SharePermutation(key, r.vertexKey);
    ps->GetDefaultPermutation(key);
    ps->SharePermutation(key, r.pixelKey);
    return r.SetVertexShader(vs) && r.SetPixelShader(ps);
}

bool RCBDX9::StretchCopy(TEXTUREMASTER* source, TEXTUREMASTER* dest)
{
    if (!g_D3DDevice)
        return false;
    IDirect3DSurface9* from = nullptr;
    if (source)
        from = TEXTUREDX9MANAGER::GetTextureSurface(source, 0);
    else if (FAILED(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from)))
        from = nullptr;
    IDirect3DSurface9* to = TEXTUREDX9MANAGER::GetTextureSurface(dest, 0);
    const bool ok = from && to && SUCCEEDED(g_D3DDevice->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR));
    if (from)
        from->Release();
    if (to)
        to->Release();
    return ok;
}

bool RCBDX9::BeginTarget(RENDERERDX9& r, TEXTUREMASTER* target, bool clearBlack)
{
    if (!target || !target->StartRenderToTexture())
        return false;
    r.SetRenderingInto(target);
    if (clearBlack && g_D3DDevice)
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    return true;
}

// Back to the back buffer.
void RCBDX9::EndTarget(RENDERERDX9& r, TEXTUREMASTER* target)
{
    if (target)
        target->EndRenderToTexture();
    r.SetRenderingInto(nullptr);
}

void RCBDX9::DrawQuad(const float corners[4][4])
{
    if (!g_D3DDevice)
        return;
    SCREENVERTEX v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, 0xFFFFFFFFu, corners[i][2], corners[i][3]};
    g_D3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SCREENVERTEX));
}

// ---- motion blur ----

// The blur keeps last frame's picture in its own target.
RCBMOTIONBLUR::RCBMOTIONBLUR(RENDERPASS* owner) : RCBDX9(owner) { m_texture = HoldTarget("MotionBlurTex"); }

// Motion blur: the last frame's picture is blended over this one at the blur intensity, then the
// result is copied back as the next frame's last picture. The pass itself draws nothing more.
bool RCBMOTIONBLUR::PrePass(RENDERPASS*)
{
    static const char* const kVs = "motionblur/vs";
    static const char* const kPs = "motionblur/ps";
    RENDERERDX9* r = Dx9();
    if (!m_texture || !r)
        return false;
    r->StartBackBufferRendering(nullptr);
    CommonStates(*r);
    r->SetBlendMode(RENDERERDX9::BLEND_ALPHA);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    r->SetTexture(0, m_texture);
    if (g_D3DDevice) {
        g_D3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        g_D3DDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        g_D3DDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    r->GetShaderConstants()->g_specialVector[0] = VECTOR4(0.0f, 0.0f, 0.0f, r->GetBlurIntensity());
    r->AddMrtOutputsToKey(r->pixelKey);
    APISHADERMASTER* vs = Program(kVs);
    APISHADERMASTER* ps = Program(kPs);
    // Nothing is drawn with a program missing; its default options are not asked for.
    const bool programs = vs && ps;
    if (!programs)
        ERRORLOG::LogError("%s> could not set vs/ps: %s %s", "RCBMOTIONBLUR::PrePass", kVs, kPs);
    const bool bound = programs && SetPrograms(*r, vs, ps);
    if (m_skipNextDraw)
        m_skipNextDraw = false;
    else if (bound)
        r->RenderScreenQuad();
    r->EndBackBufferRendering();
    StretchCopy(nullptr, m_texture);
    return false;
}

// ---- four-tap bloom ----

RCBKAWASEBLOOM::RCBKAWASEBLOOM(RENDERPASS* owner) : RCBDX9(owner)
{
    static const char* const kNames[3] = {"kawase_bloom/tex0", "kawase_bloom/tex1", "kawase_bloom/tex2"};
    for (int i = 0; i < 3; ++i)
        m_tex[i] = HoldTarget(kNames[i]);
    if (RENDERER* r = dynamic_cast<RENDERER*>(g_Renderer)) {
        r->SetBloomThreshold(m_threshold);
        r->SetBloomBlendFactor(m_blendFactor);
        r->SetBloomGaussianPasses(m_passes);
    }
}

// Kawase bloom after the scene: the back buffer is copied, its bright parts filtered, blurred in
// widening steps, and added back over the picture.
void RCBKAWASEBLOOM::PostPass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r)
        return;
    m_threshold = r->GetBloomThreshold();
    m_blendFactor = r->GetBloomBlendFactor();
    m_passes = r->GetBloomGaussianPasses();
    if (!m_tex[0] || !m_tex[1] || !m_tex[2])
        return;
    StretchCopy(nullptr, m_tex[0]);
    CommonStates(*r);
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    r->SetAlphaTest(0);
    // Bilinear, clamped sampling on the four stages the blur reads.
    for (int32_t stage = 0; stage < 4; ++stage) {
        r->SetTextureFilter(stage, FILTER_BILINEAL);
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
    }
    APISHADERMASTER* blurVs = Program("kawase_bloom/vs");
    APISHADERMASTER* blurPs = Program("kawase_bloom/ps");
    APISHADERMASTER* brightVs = Program("kawase_bloom/BrightPass_vs");
    APISHADERMASTER* brightPs = Program("kawase_bloom/BrightPass_ps");
    APISHADERMASTER* finalPs = Program("kawase_bloom/Final_ps");
    APISHADERMASTER* finalVs = Program("kawase_bloom/Final_vs");
    VECTOR4& brightness = r->GetShaderConstants()->g_bloomBrightness;
    brightness.x = m_threshold;
    brightness.y = m_blendFactor;

    // Bright pass: tex0 into tex2.
    r->SetTexture(0, m_tex[0]);
    SetPrograms(*r, brightVs, brightPs);
    if (BeginTarget(*r, m_tex[2], true)) {
        r->RenderScreenQuad();
        EndTarget(*r, m_tex[2]);
    }
    // Blurs in pairs, tex2 -> tex1 -> tex2, each one texel further out; the result ends in tex2.
    auto blur = [&](TEXTUREMASTER* from, TEXTUREMASTER* to, int32_t i) {
        brightness.w = float(i) / 512.0f;
        for (int32_t stage = 0; stage < 4; ++stage)
            r->SetTexture(stage, from);
        SetPrograms(*r, blurVs, blurPs);
        if (BeginTarget(*r, to, false)) {
            r->RenderScreenQuad();
            EndTarget(*r, to);
        }
    };
    for (int32_t i = 1; i < m_passes;) {
        blur(m_tex[2], m_tex[1], i++);
        blur(m_tex[1], m_tex[2], i++);
    }
    // Final: the back buffer receives tex2 times the blend factor.
    r->StartBackBufferRendering(nullptr);
    r->SetBlendMode(RENDERERDX9::BLEND_ADD);
    r->SetTexture(1, m_tex[2]);
    SetPrograms(*r, finalVs, finalPs);
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
    // The stages go back to wrapping.
    for (int32_t stage = 0; stage < 4; ++stage)
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
}

// ---- depth of field ----

// Three targets: the picture, the depth and a blurred copy.
RCBDEPTHOFFIELD::RCBDEPTHOFFIELD(RENDERPASS* owner) : RCBDX9(owner)
{
    m_original = HoldTarget("DOF/original");
    m_depth = HoldTarget("DOF/depth");
    m_blur = HoldTarget("DOF/blur");
}

// Depth of field before the scene: every object draws through the override programs that write
// the depth target.
bool RCBDEPTHOFFIELD::PrePass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r || !m_original || !m_depth || !m_blur)
        return false;
    r->SetOverrideShaders(Program("DOF/OBJ_VS"), Program("DOF/OBJ_PS"));
    r->SetCullMode(RENDERER::CULL_NONE);
    r->SetZTest(true);
    r->SetZWrite(true);
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    return true;
}

// After the scene: the picture is copied and blurred, and the back buffer receives the mix of
// sharp and blurred by depth.
void RCBDEPTHOFFIELD::PostPass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r || !m_original || !m_depth)
        return;
    r->ClearOverrideShaders();
    APISHADERMASTER* vs = Program("DOF/DOF_VS");
    APISHADERMASTER* ps = Program("DOF/DOF_PS");
    StretchCopy(nullptr, m_original);
    StretchCopy(m_original, m_blur);
    CommonStates(*r);
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    r->SetTextureAddress(0, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    r->SetTextureFilter(1, FILTER_TRILINEAL);
    r->SetBlendMode(RENDERERDX9::BLEND_REPLACE);
    r->SetTexture(0, m_original);
    r->SetTexture(1, m_depth);
    r->SetTexture(2, m_blur);
    r->StartBackBufferRendering(nullptr);
    if (g_D3DDevice)
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SetPrograms(*r, vs, ps);
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
}

// ---- three-stage bloom ----

void RCBBLOOM3::GaussianKernel(VECTOR4 out[9], float spread)
{
    static const float kWeights[9] = {3, 9, 3, 9, 1, 9, 3, 9, 3};
    for (int k = 0; k < 9; ++k)
        out[k] = VECTOR4(float(k % 3 - 1), float(k / 3 - 1), kWeights[k], spread);
}

void RCBBLOOM3::BrightFilterKernel(VECTOR4 out[9], int32_t width, int32_t height)
{
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const float x = width > 0 ? float(j - 1) / float(width) : 0.0f;
            const float y = height > 0 ? float(i - 1) / float(height) : 0.0f;
            out[j * 3 + i] = VECTOR4(x, y, std::sqrt(x * x + y * y), 0.0f);
        }
}

// Runs the bloom chain: an optional focus blur of the scene, the bright filter into pass1, the
// Gaussian blur into pass2, and the final mix onto the back buffer. False when a target is missing.
bool RCBBLOOM3::RunChain(RENDERERDX9& r)
{
    if (!m_brightPass || !m_pass1 || !m_scene)
        return false;
    APISHADERMASTER* filterVs = Program("bloom3/filterscreen_vs");
    APISHADERMASTER* filterPs = Program("bloom3/filterscreen_ps");
    APISHADERMASTER* gaussVs = Program("bloom3/gaussian_vs");
    APISHADERMASTER* gaussPs = Program("bloom3/gaussian_ps");
    APISHADERMASTER* renderVs = Program("bloom3/render_vs");
    APISHADERMASTER* renderPs = Program("bloom3/render_ps");
    r.SetVertexFormat(kVertexFormatScreen);
    r.vertexKey.Clear();
    r.pixelKey.Clear();
    SHADERCONSTANTS& block = *r.GetShaderConstants();
    static const float kQuad[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    auto draw = [&](TEXTUREMASTER* into) {
        if (BeginTarget(r, into, false)) {
            DrawQuad(kQuad);
            EndTarget(r, into);
        }
    };
    // The focus blur blurs the scene into the focus target.
    const bool focusBlur = r.GetOptionValue(OPT_FOCUSBLUR) != 0;
    const bool bloom = r.GetOptionValue(OPT_BLOOM) != 0;
    if (focusBlur && m_focus) {
        GaussianKernel(block.g_screenFilterValues, r.GetFocusBlurDeviation());
        for (int32_t i = 0; i < r.GetFocusBlurPasses(); ++i) {
            r.SetTexture(0, m_scene);
            SetPrograms(r, gaussVs, gaussPs);
            draw(m_focus);
        }
    }
    // Bright filter of the scene into pass1.
    TEXTUREBASE* scene = m_scene->GetCurrentTexture();
    BrightFilterKernel(block.g_screenFilterValues, scene ? int32_t(scene->width) : 0, scene ? int32_t(scene->height) : 0);
    const RGB tint = r.GetBloomBrightness();
    block.g_bloomBrightness = VECTOR4(tint.r / 255.0f, tint.g / 255.0f, tint.b / 255.0f, r.GetBloomThreshold());
    r.SetTexture(0, m_scene);
    r.SetTexture(1, m_brightPass);
    SetPrograms(r, filterVs, filterPs);
    draw(m_pass1);
    // Bloom blur into pass2.
    GaussianKernel(block.g_screenFilterValues, r.GetBloomGaussianDeviation());
    for (int32_t i = 0; i < r.GetBloomGaussianPasses(); ++i) {
        r.SetTexture(0, m_pass1);
        SetPrograms(r, gaussVs, gaussPs);
        draw(m_pass2);
    }
    // The final mix: exposure and blend of the bloom (none when off), and whether focus blur is on.
    block.g_bloomRenderOptions = VECTOR4(bloom ? r.GetBloomExposure() : 1.0f, bloom ? r.GetBloomBlendFactor() : 0.0f,
                                         focusBlur ? 1.0f : 0.0f, r.GetBloomAuxliary());
    r.StartBackBufferRendering(nullptr);
    r.SetTexture(0, m_pass2);
    r.SetTexture(1, m_scene);
    r.SetTexture(2, m_focus);
    r.SetTexture(3, m_brightPass);
    SetPrograms(r, renderVs, renderPs);
    DrawQuad(kQuad);
    return true;
}

// Runs the bloom before the pass: the targets are looked up on first use, wireframe is suspended,
// and the sampling goes back to wrapping after. True when the chain ran.
bool RCBBLOOM3::PrePass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r)
        return false;
    if (!m_targetsFound) {
        m_scene = HoldTarget("m_scene");
        m_brightPass = HoldTarget("bloom/brightPass");
        m_pass1 = HoldTarget("bloom/pass1");
        m_pass2 = HoldTarget("bloom/pass2");
        m_focus = HoldTarget("bloom/focus");
        m_targetsFound = true;
    }
    r->SetCullMode(RENDERER::CULL_NONE);
    r->SetZTest(false);
    r->SetZWrite(false);
    r->SetTextureAddress(0, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    r->SetTextureFilter(1, FILTER_TRILINEAL);
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    if (r->wireframe && g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    const bool ran = RunChain(*r);
    if (ran)
        r->EndBackBufferRendering();
    r->ResetStreams();
    r->SetTextureAddress(0, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    r->SetTextureAddress(1, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    return ran;
}

// Wireframe comes back after the pass.
void RCBBLOOM3::PostPass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r)
        return;
    r->SetTextureAddress(0, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    r->SetTextureAddress(1, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    if (r->wireframe && g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
}

// ---- shadow-map debug view ----

// The hook that tells the debug view which light to show (tests set their own).
std::function<bool(RCBDEBUGSHADOWMAP::SELECTEDLIGHT&)> RCBDEBUGSHADOWMAP::s_selectedLight;

bool RCBDEBUGSHADOWMAP::FirstSelectedLight(SELECTEDLIGHT& out)
{
    auto* r = dynamic_cast<RENDERER*>(g_Renderer);
    LIGHTRESOURCE* l = r ? r->Lights().GetSelectedLight(0) : nullptr;
    if (!l)
        return false;
    out.shadowMap = l->shadowMap;
    out.viewProjection = l->shadowCamera ? l->shadowCamera->GetViewProjectionMatrix() : MATRIX4();
    return true;
}

// The debug view runs only while a light is selected.
bool RCBDEBUGSHADOWMAP::PrePass(RENDERPASS*)
{
    SELECTEDLIGHT light;
    return s_selectedLight && s_selectedLight(light);
}

void RCBDEBUGSHADOWMAP::FrustumCorners(const MATRIX4& inverseCameraViewProjection,
                                       const MATRIX4& lightViewProjection, VECTOR3 out[8])
{
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        VECTOR3 p(kCorners[k % 4][0], kCorners[k % 4][1], k < 4 ? 0.0f : 1.0f);
        MATRIX4::TransformCoordInPlace(p, inverseCameraViewProjection);
        MATRIX4::TransformCoordInPlace(p, lightViewProjection);
        out[k] = VECTOR3(0.625f + 0.375f * p.x, 0.625f - 0.375f * p.y, p.z);
    }
}

// Shows the selected light's shadow map in a corner of the screen, with the camera frustum's edges
// drawn over it.
void RCBDEBUGSHADOWMAP::PostPass(RENDERPASS*)
{
    RENDERERDX9* r = Dx9();
    if (!r)
        return;
    r->StartBackBufferRendering(nullptr);
    SELECTEDLIGHT light;
    // Without a selected light the back buffer's scene is closed again, with nothing drawn.
    if (!s_selectedLight || !s_selectedLight(light)) {
        r->EndBackBufferRendering();
        return;
    }
    r->SetTexture(9, light.shadowMap);
    r->SetZTest(false);
    r->SetVertexFormat(kVertexFormatScreen);
    r->vertexKey.Clear();
    r->pixelKey.Clear();
    APISHADERMASTER* vs = Program("shadowmap/debug_vs");
    SetPrograms(*r, vs, Program("shadowmap/debug_ps"));
    static const float kQuad[4][4] = {{0.25f, 0.25f, 0, 0}, {0.25f, 1, 0, 1}, {1, 0.25f, 1, 0}, {1, 1, 1, 1}};
    DrawQuad(kQuad);

    CAMERA* camera = r->GetActiveRenderCamera();
    if (camera && g_D3DDevice) {
        VECTOR3 corners[8];
        FrustumCorners(camera->GetInverseViewProjectionMatrix(), light.viewProjection, corners);
        SCREENVERTEX lines[8];
        for (int k = 0; k < 4; ++k)
            for (int end = 0; end < 2; ++end) {
                const VECTOR3& c = corners[k + 4 * end];
                lines[k * 2 + end] = {c.x, c.y, c.z, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
            }
        SetPrograms(*r, vs, Program("shadowmap/frustum_ps"));
        g_D3DDevice->DrawPrimitiveUP(D3DPT_LINELIST, 4, lines, sizeof(SCREENVERTEX));
    }
    r->SetZTest(true);
    r->EndBackBufferRendering();
}

// ---- the factory ----

RENDERPASSCALLBACK* RENDERERDX9::CreateCallback(const char* name, RENDERPASS* pass)
{
    if (name) {
        if (strcasecmp(name, "bloom3") == 0)
            return new RCBBLOOM3(pass);
        if (strcasecmp(name, "debug_shadowmap") == 0)
            return new RCBDEBUGSHADOWMAP(pass);
        if (strcasecmp(name, "kawase_bloom") == 0)
            return new RCBKAWASEBLOOM(pass);
        if (strcasecmp(name, "motion_blur") == 0)
            return new RCBMOTIONBLUR(pass);
        if (strcasecmp(name, "depth_of_field") == 0)
            return new RCBDEPTHOFFIELD(pass);
    }
    return RENDERER::CreateCallback(name, pass);
}

} // namespace vossik
