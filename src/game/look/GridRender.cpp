// The grid render-pass callback: its textures and program, bound before the pass draws.
#include "game/look/GridRender.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "game/common/GameTemplates.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

namespace vossik {

namespace {

TEXTUREMANAGER* Textures()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr;
}

// Shared by every edge pass of the program; looked up while missing.
APISHADERMASTER* g_vertexProgram = nullptr;
APISHADERMASTER* g_pixelProgram = nullptr;

APISHADERMASTER* Program(APISHADERMASTER*& kept, const char* name)
{
    if (!kept) {
        RESOURCES* registry = RESOURCES::Instance();
        RESOURCEMANAGER* programs = registry ? registry->FindManager("APISHADER") : nullptr;
        kept = programs ? dynamic_cast<APISHADERMASTER*>(programs->FindMaster(name)) : nullptr;
    }
    return kept;
}

} // namespace

GRIDRENDER::GRIDRENDER(RENDERPASS* owner)
{
    pass = owner;
    // The name the pass holds now; later changes to it are not followed.
    const std::string name = owner ? owner->GetCallbackString(1) : std::string();
    if (TEXTUREMANAGER* textures = Textures())
        if ((m_texture = textures->GetRTTBitmap(name.c_str())))
            m_texture->AddRef();
}

GRIDRENDER::~GRIDRENDER()
{
    if (m_texture && Textures())
        m_texture->ReleaseRef();
}

// Draws the grid over the whole screen before the pass: states for a flat overlay, the edge
// constants, the full-screen quad with the pass's texture, then the states put back.
bool GRIDRENDER::PrePass(RENDERPASS*)
{
    VSK_ASSERT(OnMainThread(), "the edge pass drew off the frame's thread");
    auto* r = RENDERERDX9::Current();
    if (!r)
        return false;
    r->SetCullMode(RENDERER::CULL_NONE);
    r->SetZTest(false);
    r->SetZWrite(false);
    for (int32_t stage = 0; stage < 2; ++stage)
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    r->SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    if (r->wireframe && g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

    // Wireframe mode would draw the quad's edges only, so it is filled for this draw.
    VECTOR4 edge, sensitivity;
    ReadEdgeConstants(edge, sensitivity);
    r->SetGpuAux0(edge);
    r->SetGpuAux1(sensitivity);
    APISHADERMASTER* vs = Program(g_vertexProgram, "vfx/fullScreenVS");
    APISHADERMASTER* ps = Program(g_pixelProgram, "vfx/gridRenderPS");
    r->StartBackBufferRendering(nullptr);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    r->pixelKey.Clear();
    r->SetTexture(1, m_texture);
    r->SetVertexShader(vs);
    r->SetPixelShader(ps);
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
    r->ResetStreams();

    for (int32_t stage = 0; stage < 2; ++stage)
        r->SetTextureAddress(stage, RENDERERDX9::ADDRESS_WRAP, RENDERERDX9::ADDRESS_WRAP, 0);
    if (r->wireframe && g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    return false;
}

} // namespace vossik
