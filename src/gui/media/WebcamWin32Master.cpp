// The webcam template every camera of the game is; without a capture device it fills its target
// with the default texture.
#include "gui/media/WebcamWin32Master.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceManager.h"
#include "core/kernel/App.h"
#include "core/interfaces/IResources.h"
#include "gui/media/MediaResources.h"
#include "gui/media/VideoMaster.h"
#include "gui/media/VideoPlayer.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};

// Apart from the video's cache, as each player kind keeps its own.
SCREENPROGRAMS g_webcamPrograms;

} // namespace

RUNNERCLASS WEBCAMWIN32MASTER::s_runner{"WEBCAMWIN32MASTER", "WEBCAMWIN32MASTER", &runner::WEBCAMMASTER,
                                        g_noCommands, g_noAttributes};

WEBCAMWIN32MASTER::WEBCAMWIN32MASTER(const char* shortName, RESOURCEMANAGER* manager)
    : WEBCAMMASTER(shortName, manager)
{
}

WEBCAMWIN32MASTER::~WEBCAMWIN32MASTER()
{
    ReleasePlayer();
    if (TEXTUREMASTER* texture = LiveTexture(m_defaultTexture, m_defaultTextureId))
        texture->ReleaseRef();
    m_defaultTexture = nullptr;
    ClearTargetLinks();
}

void WEBCAMWIN32MASTER::SetDefaultTexName(const LITESTRING& name)
{
    WEBCAMMASTER::SetDefaultTexName(name);
    if (TEXTUREMASTER* old = LiveTexture(m_defaultTexture, m_defaultTextureId))
        old->ReleaseRef();
    m_defaultTexture = nullptr;
    m_defaultTextureId.Reset();
    if (name.Empty() || !g_Resources)
        return;
    auto* textures = dynamic_cast<TEXTUREMANAGER*>(g_Resources->FindManager("TEXTURE"));
    if (TEXTUREMASTER* texture = textures ? textures->GetBitmap(name.CStr()) : nullptr) {
        texture->AddRef();
        m_defaultTexture = texture;
        m_defaultTextureId = texture->id;
    }
}

bool WEBCAMWIN32MASTER::StartCapture(bool start)
{
    if (start) {
        currentState = STATE_PLAY;
    } else {
        requestedState = STATE_PAUSE;
        currentState = STATE_PAUSE;
    }
    return true;
}

// The camera stops and counts as finished.
bool WEBCAMWIN32MASTER::ReleasePlayer()
{
    requestedState = STATE_STOP;
    currentState = STATE_STOP;
    finished = true;
    return true;
}

// Moves towards the requested state like a clip: a stop clears the target (unless it ends on its
// last frame) and queues the ending script.
bool WEBCAMWIN32MASTER::UpdatePlayer()
{
    const int32_t requested = requestedState;
    if (requested == currentState && requested != STATE_PLAY)
        return false;
    switch (requested) {
    case STATE_PLAY:
        if (currentState == STATE_STOP)
            return StartCapture(true);
        currentState = STATE_PLAY;
        return true;
    case STATE_PAUSE:
        currentState = STATE_PAUSE;
        return true;
    default:
        ReleasePlayer();
        if (GetEndingState() != ENDING_LASTFRAME)
            ClearTextureTo(LiveTexture(playerTarget, playerTargetId), 0);
        if (!GetEndingScript().Empty())
            if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
                player->QueueEndingScript(GetEndingScript().CStr());
        return false;
    }
}

// Draws the default picture over the whole target with the plain screen programs; without a
// picture the target is cleared to kNoPictureColor.
bool WEBCAMWIN32MASTER::RenderPlayer()
{
    TEXTUREMASTER* target = LiveTexture(playerTarget, playerTargetId);
    if (!target)
        return false;
    TEXTUREMASTER* picture = LiveTexture(m_defaultTexture, m_defaultTextureId);
    if (!picture) {
        ClearTextureTo(target, kNoPictureColor);
        return true;
    }
    auto* r = RENDERERDX9::Current();
    if (!r)
        return false;
    r->AddMrtOutputsToKey(r->pixelKey);
    SHADERCONSTANTS& block = *r->GetShaderConstants();
    block.g_specialVector[0] = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);
    block.g_specialVector[1] = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);
    if (!g_webcamPrograms.Set("WEBCAMWIN32MASTER::RenderPlayer"))
        return false;
    r->SetTexture(0, picture);
    if (target->StartRenderToTexture()) {
        r->RenderScreenQuad();
        target->EndRenderToTexture();
    }
    return true;
}

} // namespace vossik
