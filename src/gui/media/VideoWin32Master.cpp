// The video template every clip of the game is: its clip's frame texture drawn, once a frame, into
// the medium's render-target texture.
#include "gui/media/VideoWin32Master.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceManager.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SafeId.h"
#include "gui/media/MediaResources.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};

// The folder clip paths are relative to, and the clock new clips use (null: the system clock);
// both set by the host, and for tests.
std::string g_baseFolder;
MEDIACLOCK* g_clock = nullptr;

// Vertex format of the screen quad's states.
constexpr int32_t kScreenFormat = 4;

// A compiled program template by name, or null.
APISHADERMASTER* FindProgram(const char* name)
{
    auto* programs = g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("APISHADER")) : nullptr;
    return programs ? dynamic_cast<APISHADERMASTER*>(programs->FindMaster(name)) : nullptr;
}

// The cached program while the registry still holds it under the id it had when found.
bool StillLive(APISHADERMASTER* program, const SAFEID& id)
{
    return program && GetObjectFromSafeId(id) == static_cast<CMDBASE*>(program);
}

SCREENPROGRAMS g_videoPrograms;

} // namespace

RUNNERCLASS VIDEOWIN32MASTER::s_runner{"VIDEOWIN32MASTER", "VIDEOWIN32MASTER", &runner::VIDEOMASTER, g_noCommands,
                                       g_noAttributes};

bool SCREENPROGRAMS::Set(const char* where)
{
    // Looked up once and kept; looked up again only when a program is missing or was unloaded
    // (a registry made anew), so a stale pointer is never used.
    if (!lookedUp || !StillLive(vertex, vertexId) || !StillLive(pixel, pixelId)) {
        lookedUp = true;
        vertex = FindProgram("simple/RS_vs");
        pixel = FindProgram("simple/RS_ps");
        vertexId = vertex ? vertex->id : SAFEID();
        pixelId = pixel ? pixel->id : SAFEID();
    }
    if (!vertex || !pixel) {
        ERRORLOG::LogError("%s> could not set vs/ps: %s %s", where, "simple/RS_vs", "simple/RS_ps");
        return false;
    }
    auto* r = RENDERERDX9::Current();
    if (!r)
        return false;
    const bool vertexSet = r->SetVertexShader(vertex);
    const bool pixelSet = r->SetPixelShader(pixel);
    if ((!vertexSet || !pixelSet) && vertex->GetHasDefaultOptions() && pixel->GetHasDefaultOptions()) {
        // No program compiled for the current keys: the default permutations serve them.
        SHADERKEY key;
        vertex->GetDefaultPermutation(key);
        vertex->SharePermutation(key, r->vertexKey);
        pixel->GetDefaultPermutation(key);
        pixel->SharePermutation(key, r->pixelKey);
        r->SetVertexShader(vertex);
        r->SetPixelShader(pixel);
    }
    return true;
}

// The clip clears the template's target when it stops.
VIDEOWIN32MASTER::VIDEOWIN32MASTER(const char* shortName, RESOURCEMANAGER* manager)
    : VIDEOMASTER(shortName, manager), m_clip(*this, g_D3DDevice, g_clock)
{
    m_clip.clearTarget = [this] { ClearTargetTexture(); };
}

VIDEOWIN32MASTER::~VIDEOWIN32MASTER()
{
    ReleasePlayer();
    ClearTargetLinks();
}

void VIDEOWIN32MASTER::SetBaseFolder(const char* folder) { g_baseFolder = folder ? folder : ""; }

void VIDEOWIN32MASTER::SetClock(MEDIACLOCK* clock) { g_clock = clock; }

// The clip takes the current device, clock, folder and ending settings before each use, as any of
// them may change between frames.
void VIDEOWIN32MASTER::SyncClip()
{
    m_clip.SetDevice(g_D3DDevice);
    m_clip.SetClock(g_clock);
    m_clip.baseFolder = g_baseFolder;
    m_clip.endingState = GetEndingState();
    m_clip.endingScript = GetEndingScript().CStr();
}

// The clip does the work; the template mirrors its state.
bool VIDEOWIN32MASTER::InitPlayer(bool start)
{
    SyncClip();
    const bool built = m_clip.InitPlayer(start);
    currentState = m_clip.currentState;
    return built;
}

// True while the clip draws this frame.
bool VIDEOWIN32MASTER::UpdatePlayer()
{
    SyncClip();
    const bool draw = m_clip.UpdatePlayer();
    currentState = m_clip.currentState;
    return draw;
}

bool VIDEOWIN32MASTER::ReleasePlayer()
{
    m_clip.ReleasePlayer();
    currentState = m_clip.currentState;
    return true;
}

bool VIDEOWIN32MASTER::ClearTargetTexture()
{
    return ClearTextureTo(LiveTexture(playerTarget, playerTargetId), 0);
}

// 1. a frame texture; 2. frame skipping; 3. a target; 4. states; 5. the sampling transform;
// 6. programs; 7. the draw into the target; 8. the end of the clip.
bool VIDEOWIN32MASTER::RenderPlayer()
{
    CTextureRenderer* frames = m_clip.Renderer();
    if (!frames)
        return false;
    if (m_clip.SkipThisDraw(KernelClock().gameStep))
        return false;
    TEXTUREMASTER* target = LiveTexture(playerTarget, playerTargetId);
    if (!target) {
        ERRORLOG::LogError("Video Player %s - Texture not found", ShortName());
        return false;
    }
    auto* r = RENDERERDX9::Current();
    IDirect3DTexture9* frame = frames->Texture();
    if (!r || !g_D3DDevice || !frame)
        return false;

    r->SetVertexFormat(kScreenFormat);
    r->vertexKey.Clear();
    r->pixelKey.Clear();
    r->SetCullMode(RENDERER::CULL_NONE);
    r->SetZTest(false);
    r->SetZWrite(false);
    r->SetTextureFilter(0, FILTER_TRILINEAL);
    g_D3DDevice->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0);
    r->SetTextureAddress(0, RENDERERDX9::ADDRESS_BORDER, RENDERERDX9::ADDRESS_BORDER, 0);
    // Past the renderer's texture cache; the stage is emptied again after the draw, so the
    // cache and the device agree once more.
    g_D3DDevice->SetTexture(0, frame);

    VIDEOCLIP::TRANSFORM t = VIDEOCLIP::FrameTransform(frames->videoWidth, frames->videoHeight,
                                                       int32_t(target->GetWidth()), int32_t(target->GetHeight()),
                                                       GetNoRatioChange());
    // A power-of-two frame texture holds the frame in its top-left corner: sample that part only.
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(frame->GetLevelDesc(0, &desc)))
        t = VIDEOCLIP::TextureTransform(t, frames->videoWidth, frames->videoHeight, desc.Width, desc.Height);
    SHADERCONSTANTS& block = *r->GetShaderConstants();
    block.g_specialVector[0] = VECTOR4(t.uScale, t.uOffset, t.vScale, t.vOffset);
    block.g_specialVector[1] = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);

    r->AddMrtOutputsToKey(r->pixelKey);
    const bool programs = g_videoPrograms.Set("VIDEOWIN32MASTER::RenderPlayer");
    if (programs && target->StartRenderToTexture()) {
        r->RenderScreenQuad();
        target->EndRenderToTexture();
    }
    r->UnbindStage(0);
    if (!programs)
        return false;

    m_clip.HandleEndOfClip();
    return true;
}

} // namespace vossik
