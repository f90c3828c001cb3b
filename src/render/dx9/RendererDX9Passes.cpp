// The device work at the beginning and end of each kind of pass: the back buffer (one scene per
// frame, letterbox, area viewport, clears), render targets (restarted or continued), cube faces
// and several targets at once.
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"

#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/base/ErrorLog.h"
#include "render/device/RenderTarget.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/TextureBaseDX9.h"

#include <algorithm>

namespace vossik {

bool RENDERERDX9::s_firstClearDone = false;

namespace {

// The colour surface of a target texture, or null.
IDirect3DSurface9* ColorSurface(TEXTUREMASTER* texture)
{
    auto* base = texture ? dynamic_cast<TEXTUREBASEDX9*>(texture->GetCurrentTexture()) : nullptr;
    return base ? base->colorSurface : nullptr;
}

// The depth surface of a target texture, or null.
IDirect3DSurface9* DepthSurface(TEXTUREMASTER* texture)
{
    auto* base = texture ? dynamic_cast<TEXTUREBASEDX9*>(texture->GetCurrentTexture()) : nullptr;
    return base ? base->depthSurface : nullptr;
}

} // namespace

// The clear colour as a device colour word.
D3DCOLOR RENDERERDX9::ClearColorWord() const
{
    const RGB c = GetClearColor();
    return D3DCOLOR(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
}

uint32_t RENDERERDX9::PassClearFlags(bool firstClearRule)
{
    RENDERPASS* pass = GetCurrentPass();
    uint32_t flags = pass ? uint32_t(pass->GetClearMask()) & 7u : 0u;
    if (firstClearRule && !s_firstClearDone) {
        flags |= D3DCLEAR_TARGET;
        s_firstClearDone = true;
    }
    return flags;
}

bool RENDERERDX9::SetAreaViewport(RENDERPASS* pass)
{
    if (!pass)
        return false;
    const VECTOR4& a = pass->GetRenderArea();
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f && a.w == 0.0f)
        return false;
    const float dw = float(displayWidth), dh = float(displayHeight);
    const int32_t w = int32_t((a.z - a.x) * dw);
    const int32_t h = int32_t((a.w - a.y) * dh);
    const int32_t x = int32_t(a.x * dw) + (int32_t(width) - int32_t(displayWidth)) / 2;
    const int32_t y = int32_t(a.y * dh) + (int32_t(height) - int32_t(displayHeight)) / 2;
    SetViewport(uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)), uint32_t(std::max(x, 0)),
                uint32_t(std::max(y, 0)), 0.0f, 1.0f);
    return true;
}

void RENDERERDX9::TakePassProjection(RENDERPASS* pass)
{
    CAMERA* camera = pass ? pass->GetCamera() : nullptr;
    if (!camera)
        camera = GetActiveRenderCamera();
    if (camera)
        SetMatrix(2, camera->GetProjectionMatrix().m);
    SetLightingCached(true);
}

bool RENDERERDX9::StartBackBufferRendering(RENDERPASS* areaPass)
{
    static const char* const kWhere = "RENDERER::StartBackBufferRendering";
    if (!g_D3DDevice)
        return false;
    const D3DCOLOR color = ClearColorWord();
    m_renderingInto = nullptr;
    if (!m_inScene) {
        g_D3DDevice->SetRenderTarget(0, m_backBuffer);
        g_D3DDevice->SetDepthStencilSurface(m_depthStencil);
        const HRESULT hr = g_D3DDevice->BeginScene();
        if (FAILED(hr)) {
            ERRORLOG::LogError("%s> Could not BeginScene:%d", kWhere, int(hr));
            return false;
        }
    }
    ClearLetterbox();
    if (!SetAreaViewport(areaPass))
        SetFullViewport();
    if (const uint32_t flags = PassClearFlags(true)) {
        if (FAILED(g_D3DDevice->Clear(0, nullptr, flags, color, 1.0f, 0))) {
            ERRORLOG::LogError("%s> Could not clear the backbuffer", kWhere);
            if (FAILED(g_D3DDevice->EndScene()))
                ERRORLOG::LogError("End scene return error when trying to exit on invalid clear");
            m_inScene = false;
            return false;
        }
    }
    TakePassProjection(areaPass ? areaPass : GetCurrentPass());
    m_inScene = true;
    return true;
}

void RENDERERDX9::EndBackBufferRendering()
{
    if (!g_D3DDevice)
        return;
    if (FAILED(g_D3DDevice->EndScene())) {
        ERRORLOG::LogError("%s> Could not EndScene of backbuffer", "RENDERER::EndBackBufferRendering");
        return;
    }
    m_inScene = false;
    ResetStateCache();
}

namespace {

// The current pass's target when its handle is the one asked for (the pass loop asks for the
// running pass's own target).
RENDERTOTEXTUREMASTER* PassTarget(RENDERPASS* pass, int32_t handle)
{
    if (!pass)
        return nullptr;
    RENDERTOTEXTUREMASTER* t = pass->GetRenderToTexture();
    return t && t->id.index == handle ? t : nullptr;
}

} // namespace

bool RENDERERDX9::StartTextureRendering(int32_t texture)
{
    return StartTextureRendering(PassTarget(GetCurrentPass(), texture));
}

void RENDERERDX9::EndTextureRendering(int32_t texture) { EndTextureRendering(PassTarget(GetCurrentPass(), texture)); }

bool RENDERERDX9::StartCubeFaceRendering(int32_t texture, int face)
{
    return StartCubeTextureRendering(PassTarget(GetCurrentPass(), texture), face);
}

void RENDERERDX9::EndCubeFaceRendering(int32_t texture, int face)
{
    EndCubeTextureRendering(PassTarget(GetCurrentPass(), texture), face);
}

bool RENDERERDX9::StartTextureRendering(RENDERTOTEXTUREMASTER* target)
{
    static const char* const kWhere = "RENDERER::StartTextureRendering";
    if (!target) {
        ERRORLOG::LogError("%s> null rtt", kWhere);
        return false;
    }
    TEXTUREMASTER* texture = target->GetTexture();
    if (!texture) {
        ERRORLOG::LogError("%s> could not get texture master for rtt:%s", kWhere, target->GetName());
        return false;
    }
    m_renderingInto = texture;
    RENDERPASS* pass = GetCurrentPass();
    if (!pass) {
        ERRORLOG::LogError("%s> No render pass!", kWhere);
        return false;
    }
    // The pass before in the list drew into the same target: go on drawing into it.
    RENDERPASS* previous = nullptr;
    for (size_t i = 1; i < Passes().size(); ++i)
        if (Passes()[i].get() == pass)
            previous = Passes()[i - 1].get();
    const bool restart = !previous || previous->GetRenderToTexture() != target;
    const D3DCOLOR color = ClearColorWord();
    // A continued target that could not be bound fails too, or the pass would draw into
    // whatever target is current.
    if (!texture->StartRenderToTexture(restart ? 1 : 0))
        return false;
    const uint32_t flags = uint32_t(pass->GetClearMask()) & 7u;
    if (flags && g_D3DDevice)
        g_D3DDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
    if (!restart)
        return true;
    if (caps[CAP_SHADERVERSION] == 0 && g_D3DDevice)
        if (CAMERA* camera = GetActiveRenderCamera())
            g_D3DDevice->SetTransform(D3DTS_PROJECTION, camera->GetProjectionMatrix().m);
    SetLightingCached(true);
    SetViewport(uint32_t(target->GetPixelWidth()), uint32_t(target->GetPixelHeight()), 0, 0, 0.0f, 1.0f);
    return true;
}

// Ends drawing into a target; every cached state is forgotten.
void RENDERERDX9::EndTextureRendering(RENDERTOTEXTUREMASTER* target)
{
    if (!target)
        return;
    VSK_ASSERT(m_renderingInto == target->GetTexture(), "a target ended that is not the one drawn into");
    if (TEXTUREMASTER* texture = target->GetTexture())
        texture->EndRenderToTexture();
    ResetStateCache();
    m_renderingInto = nullptr;
}

bool RENDERERDX9::StartCubeTextureRendering(RENDERTOTEXTUREMASTER* target, int32_t face)
{
    TEXTUREMASTER* texture = target ? target->GetTexture() : nullptr;
    RENDERPASS* pass = GetCurrentPass();
    if (!texture || !pass)
        return false;
    m_renderingInto = texture;
    const D3DCOLOR color = ClearColorWord();
    if (!texture->StartRenderToCubeTexture(face))
        return false;
    const uint32_t flags = uint32_t(pass->GetClearMask()) & 7u;
    if (flags && g_D3DDevice)
        g_D3DDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
    SetLightingCached(true);
    SetViewport(uint32_t(target->GetPixelWidth()), uint32_t(target->GetPixelHeight()), 0, 0, 0.0f, 1.0f);
    return true;
}

// Ends drawing into a cube face.
void RENDERERDX9::EndCubeTextureRendering(RENDERTOTEXTUREMASTER* target, int32_t)
{
    if (!target)
        return;
    VSK_ASSERT(m_renderingInto == target->GetTexture(), "a cube face ended that is not the one drawn into");
    if (TEXTUREMASTER* texture = target->GetTexture())
        texture->EndRenderToCubeTexture();
    ResetStateCache();
    m_renderingInto = nullptr;
}

// Several targets at once: the pass's list of targets and its depth target.
bool RENDERERDX9::StartMultipleTargetRendering(int32_t targets, int32_t)
{
    RENDERPASS* pass = GetCurrentPass();
    TEXTUREMASTER* list[RENDERPASS::kMrtTargets] = {};
    const int32_t count = std::clamp(targets, 0, int32_t(RENDERPASS::kMrtTargets));
    for (int32_t i = 0; pass && i < count; ++i)
        if (RENDERTOTEXTUREMASTER* t = pass->GetMrtTarget(i))
            list[i] = t->GetTexture();
    RENDERTOTEXTUREMASTER* depth = pass ? pass->GetMrtDepthTarget() : nullptr;
    return SetMrtRenderTargets(list, count, depth ? depth->GetTexture() : nullptr);
}

void RENDERERDX9::EndMultipleTargetRendering() { EndMrtRendering(); }

// The extra targets are cleared first (through slot 0, one at a time), then slot 0 and the depth
// buffer are bound and cleared as the pass asks, and the extras bound to their slots. The slots in
// use are remembered for the programs' outputs.
bool RENDERERDX9::SetMrtRenderTargets(TEXTUREMASTER* const* targets, int32_t count, TEXTUREMASTER* depth)
{
    static const char* const kWhere = "RENDERER::SetMrtRenderTargets";
    if (!g_D3DDevice)
        return false;
    const int32_t n = std::min(caps[CAP_RENDERTARGETS], kMrtSlots);
    auto target = [&](int32_t j) { return j >= 0 && j < count && targets ? targets[j] : nullptr; };
    const D3DCOLOR color = ClearColorWord();
    g_D3DDevice->BeginScene(); // inside the back buffer's scene this is refused, and that is fine
    RENDERPASS* pass = GetCurrentPass();
    if (!SetAreaViewport(pass))
        SetViewport(displayWidth, displayHeight, 0, 0, 0.0f, 1.0f);

    // The extra targets start black at depth 0.
    int32_t extra = 0;
    for (int32_t j = 1; j < n; ++j)
        if (TEXTUREMASTER* t = target(j)) {
            g_D3DDevice->SetRenderTarget(uint32_t(j - 1), ColorSurface(t));
            ++extra;
        }
    if (extra > 0) {
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0.0f, 0);
        for (int32_t slot = 1; slot < extra; ++slot)
            g_D3DDevice->SetRenderTarget(uint32_t(slot), nullptr);
    }

    const uint32_t flags = PassClearFlags(true);
    g_D3DDevice->SetRenderTarget(0, target(0) ? ColorSurface(target(0)) : m_backBuffer);
    g_D3DDevice->SetDepthStencilSurface(depth ? DepthSurface(depth) : m_depthStencil);
    if (flags && FAILED(g_D3DDevice->Clear(0, nullptr, flags, color, 1.0f, 0))) {
        ERRORLOG::LogError("%s> Could not clear the backbuffer", kWhere);
        if (FAILED(g_D3DDevice->EndScene()))
            ERRORLOG::LogError("%s> End scene return error when trying to exit on invalid clear", kWhere);
        return false;
    }
    for (int32_t j = 1; j < n; ++j)
        if (TEXTUREMASTER* t = target(j))
            g_D3DDevice->SetRenderTarget(uint32_t(j), ColorSurface(t));

    std::fill(std::begin(m_activeMrtSlots), std::end(m_activeMrtSlots), -1);
    int32_t k = 0;
    for (int32_t j = 0; j < n && k < kMrtSlots; ++j)
        if (j == 0 || target(j))
            m_activeMrtSlots[k++] = j;
    TakePassProjection(pass);
    return true;
}

// Ends the scene and puts the back buffer and depth buffer back.
void RENDERERDX9::EndMrtRendering()
{
    if (!g_D3DDevice)
        return;
    g_D3DDevice->EndScene();
    g_D3DDevice->SetRenderTarget(0, m_backBuffer);
    const int32_t n = std::min(caps[CAP_RENDERTARGETS], kMrtSlots);
    for (int32_t slot = 1; slot < n; ++slot)
        g_D3DDevice->SetRenderTarget(uint32_t(slot), nullptr);
    g_D3DDevice->SetDepthStencilSurface(nullptr);
}

} // namespace vossik
