// The playing side of a video template: its clip graph and frame texture, the play state moved
// towards the requested one each frame, and the end of the clip.
#include "gui/media/VideoClip.h"

#include "Resources/files/DataPath.h"
#include "core/base/ErrorLog.h"
#include "gui/media/VideoPlayer.h"
#include "render/textures/MediaInstance.h"
#include "platform/Assert.h"

#include <cmath>

namespace vossik {

namespace {

constexpr const char* kInit = "VIDEOWIN32MASTER::InitPlayer";

} // namespace

VIDEOCLIP::VIDEOCLIP(MEDIAINSTANCE& media, IDirect3DDevice9* device, MEDIACLOCK* clock)
    : m_media(media), m_device(device), m_clock(clock)
{
}

VIDEOCLIP::~VIDEOCLIP() { ReleaseGraph(); }

bool VIDEOCLIP::InitPlayer(bool start)
{
    const char* file = m_media.filePath.CStr();
    ReleaseGraph();
    m_graph = std::make_unique<MEDIAGRAPH>(m_clock);
    m_renderer = std::make_unique<CTextureRenderer>(m_device);
    HRESULT hr = m_graph->AddFilter(m_renderer.get());
    if (FAILED(hr)) {
        ERRORLOG::LogError("%s> Could not add renderer filter to graph!  hr=0x%x (video %s)", kInit, unsigned(hr), file);
        return false;
    }
    // The file path keeps the data's backslashes; the disk wants slashes, and a data path may
    // name its folders and file in any letter case.
    std::string joined = baseFolder;
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\')
        joined += '/';
    joined += file;
    std::string path;
    if (!ResolvePlainFilePath(joined.c_str(), path)) {
        ERRORLOG::LogError("%s> Could not find %s", kInit, file);
        return false;
    }
    hr = m_graph->AddSourceFilter(path.c_str());
    if (hr == VFW_E_NOT_FOUND) {
        ERRORLOG::LogError("%s> Could not find %s", kInit, file);
        return false;
    }
    if (FAILED(hr)) {
        ERRORLOG::LogError("%s> Could not add source filter to graph!  hr=0x%x (video %s)", kInit, unsigned(hr), file);
        return false;
    }
    hr = m_graph->Render();
    if (FAILED(hr)) {
        ERRORLOG::LogError("%s> Could not render source output pin!  hr=0x%x (video %s)", kInit, unsigned(hr), file);
        return false;
    }
    if (start) {
        hr = m_graph->Run();
        if (FAILED(hr)) {
            ERRORLOG::LogError("%s> Could not run the DirectShow graph!  hr=0x%x (video %s)", kInit, unsigned(hr), file);
            return false;
        }
        currentState = MEDIAINSTANCE::STATE_PLAY;
    } else {
        m_media.requestedState = MEDIAINSTANCE::STATE_PAUSE;
        currentState = MEDIAINSTANCE::STATE_PAUSE;
    }
    return true;
}

// Stops and frees the graph, then the renderer it wrote into.
void VIDEOCLIP::ReleaseGraph()
{
    if (m_graph)
        m_graph->Stop();
    m_graph.reset(); // joins the decoder thread before the renderer goes
    m_renderer.reset();
}

bool VIDEOCLIP::ReleasePlayer()
{
    ReleaseGraph();
    m_media.requestedState = MEDIAINSTANCE::STATE_STOP;
    currentState = MEDIAINSTANCE::STATE_STOP;
    return true;
}

bool VIDEOCLIP::UpdatePlayer()
{
    VSK_ASSERT(currentState == MEDIAINSTANCE::STATE_STOP || m_graph, "a playing or paused clip without its graph");
    const int32_t requested = m_media.requestedState;
    if (requested == currentState && requested != MEDIAINSTANCE::STATE_PLAY)
        return false;
    switch (requested) {
    case MEDIAINSTANCE::STATE_PLAY:
        if (currentState == MEDIAINSTANCE::STATE_STOP) {
            if (InitPlayer(true))
                return true;
            ReleasePlayer();
            return false;
        }
        if (currentState == MEDIAINSTANCE::STATE_PAUSE) {
            if (m_graph)
                m_graph->Run();
            currentState = MEDIAINSTANCE::STATE_PLAY;
        }
        return true;
    case MEDIAINSTANCE::STATE_PAUSE:
        if (!m_graph)
            return false;
        m_graph->Pause();
        currentState = MEDIAINSTANCE::STATE_PAUSE;
        return true;
    default:
        ReleasePlayer();
        if (endingState != ENDING_LASTFRAME && clearTarget)
            clearTarget();
        if (!endingScript.empty())
            if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
                player->QueueEndingScript(endingScript.c_str());
        return false;
    }
}

int32_t VIDEOCLIP::PollGraphEvent()
{
    int32_t code = 0;
    if (!m_graph || m_graph->GetEvent(&code, 0) != S_OK)
        return kNoEvent;
    return code;
}

bool VIDEOCLIP::HandleEndOfClip()
{
    if (PollGraphEvent() != EC_COMPLETE)
        return false;
    if (endingState == ENDING_LOOP)
        m_graph->put_CurrentPosition(0.0);
    else
        m_media.requestedState = MEDIAINSTANCE::STATE_STOP;
    return true;
}

bool VIDEOCLIP::SkipThisDraw(float frameSeconds)
{
    if (frameSeconds > 0.0f && 1.0f / frameSeconds > GetFrameRate() + 10.0f && !skipNextDraw) {
        skipNextDraw = true;
        return true;
    }
    skipNextDraw = false;
    return false;
}

// The texture coordinate scale and offset that fit the frame into the target: stretched to fill
// it, or with NoRatioChange kept in proportion with bars on two sides. v is flipped, as the
// frames arrive bottom-up.
VIDEOCLIP::TRANSFORM VIDEOCLIP::FrameTransform(int32_t videoWidth, int32_t videoHeight, int32_t targetWidth,
                                               int32_t targetHeight, bool noRatioChange)
{
    if (!noRatioChange || videoHeight <= 0 || targetHeight <= 0 || videoWidth <= 0 || targetWidth <= 0)
        return {1.0f, 0.0f, -1.0f, 1.0f};
    const float video = float(videoWidth) / float(videoHeight);
    const float target = float(targetWidth) / float(targetHeight);
    if (video > target) {
        const float s = video / target; // bars above and below
        return {1.0f, 0.0f, -s, 1.0f - (1.0f - s) * 0.5f};
    }
    const float s = target / video; // bars left and right
    return {s, (1.0f - s) * 0.5f, -1.0f, 1.0f};
}

VIDEOCLIP::TRANSFORM VIDEOCLIP::TextureTransform(const TRANSFORM& frame, int32_t videoWidth, int32_t videoHeight,
                                                 uint32_t textureWidth, uint32_t textureHeight)
{
    if (textureWidth == 0 || textureHeight == 0 || videoWidth <= 0 || videoHeight <= 0)
        return frame;
    const float u = float(videoWidth) / float(textureWidth);
    const float v = float(videoHeight) / float(textureHeight);
    return {frame.uScale * u, frame.uOffset * u, frame.vScale * v, frame.vOffset * v};
}

// The clip's length in whole milliseconds; 0 without a graph.
int32_t VIDEOCLIP::GetDurationMs()
{
    double seconds = 0;
    if (!m_graph || FAILED(m_graph->get_Duration(&seconds)))
        return 0;
    return int32_t(std::trunc(seconds * 1000.0));
}

// Frames a second from the renderer's frame time (100 ns units); 0 before a stream is known.
float VIDEOCLIP::GetFrameRate() const
{
    if (!m_renderer || m_renderer->frameTime == 0)
        return 0.0f;
    return float(10000000.0 / double(m_renderer->frameTime));
}

// The frame size of the stream, or the template's size before one is open.
int32_t VIDEOCLIP::GetVideoWidth() const { return m_renderer ? m_renderer->videoWidth : m_media.width; }

int32_t VIDEOCLIP::GetVideoHeight() const { return m_renderer ? m_renderer->videoHeight : m_media.height; }

} // namespace vossik
