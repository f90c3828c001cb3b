// The webcam template ("WCAM"): its camera id, capture resolution, default picture and play
// commands.
#include "gui/media/WebcamMaster.h"

#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "gui/media/MediaResources.h"
#include "gui/media/VideoMaster.h"
#include "gui/media/VideoPlayer.h"
#include "render/textures/TextureMaster.h"

#include <cstdio>

namespace vossik {

namespace {

// The capture sizes the resolution names stand for, in pixels.
struct RESOLUTION {
    int32_t width, height;
};
// Indexed by the WebcamResolution value, in the same order as kResolutionNames: value 4 is
// "640x480(XBLA)" there and {640, 480} here. A change to one table needs the same change in the
// other.
constexpr RESOLUTION kResolutions[WEBCAMMASTER::kResolutionCount] = {
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {960, 720}, {1280, 960},
};

} // namespace

const char WEBCAMMASTER::kResolutionNames[kResolutionCount + 1][kEnumNameField] = {
    "160x120(XBLA-PS3)", "176x144(XBLA)",  "320x240(XBLA-PS3)", "352x288(XBLA)",
    "640x480(XBLA)",     "960x720(XBLA)", "1280x960(XBLA)",    "",
};

ATTINFO WEBCAMMASTER::s_attributes[] = {
    VSK_ATT(WEBCAMMASTER, "WebcamResolution", ATT_ENUM, GetWebcamResolution, SetWebcamResolution, 1,
            kResolutionNames[0]),
    VSK_ATT(WEBCAMMASTER, "WebCamID", ATT_INT, GetWebCamID, SetWebCamID),
    VSK_ATT(WEBCAMMASTER, "DefaultTexName", ATT_STRING, GetDefaultTexName, SetDefaultTexName),
    VSK_ATT(WEBCAMMASTER, "EndingScript", ATT_STRING, GetEndingScript, SetEndingScript),
    VSK_ATT(WEBCAMMASTER, "NoRatioChange", ATT_BOOL, GetNoRatioChange, SetNoRatioChange),
    VSK_ATT(WEBCAMMASTER, "EndingState", ATT_ENUM, GetEndingState, SetEndingState, 1, kMediaEndingNames[0]),
    VSK_ATT(WEBCAMMASTER, "FullScreen", ATT_BOOL, GetFullScreen, SetFullScreenAtt),
    ATTINFO{},
};

CMDINFO WEBCAMMASTER::s_commands[] = {
    CMDINFO{"IsFinished", 0, 0, 0, &CmdThunk<WEBCAMMASTER, &WEBCAMMASTER::CmdIsFinished>},
    CMDINFO{"Play", 0, 0, 0, &CmdThunk<WEBCAMMASTER, &WEBCAMMASTER::CmdPlay>},
    CMDINFO{"Pause", 0, 0, 0, &CmdThunk<WEBCAMMASTER, &WEBCAMMASTER::CmdPause>},
    CMDINFO{"Resume", 0, 0, 0, &CmdThunk<WEBCAMMASTER, &WEBCAMMASTER::CmdResume>},
    CMDINFO{"Stop", 0, 0, 0, &CmdThunk<WEBCAMMASTER, &WEBCAMMASTER::CmdStop>},
    CMDINFO{},
};

WEBCAMMASTER::WEBCAMMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager) {}

WEBCAMMASTER::~WEBCAMMASTER()
{
    // The player's list must not keep a pointer to a destroyed template.
    if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
        player->UnregisterMedia(this);
    ClearTargetLinks();
}

// Forgets the texture the picture was drawn into.
void WEBCAMMASTER::ClearTargetLinks()
{
    targetTexture = nullptr;
    playerTarget = nullptr;
    playerTargetId.Reset();
}

// The render-to-texture the camera's picture is drawn into.
void WEBCAMMASTER::SetTargetTexture(TEXTUREMASTER* texture)
{
    targetTexture = texture;
    playerTarget = texture;
    // The id is kept beside the pointer so that the drawing code can check through LiveTexture
    // that the texture still exists. A null texture empties both.
    playerTargetId = texture ? texture->id : SAFEID();
}

// Every setting through its setter, so the id registers the copy's camera.
bool WEBCAMMASTER::CopyFrom(CMDBASE* other)
{
    // A null source or one of another kind fails the cast, and none of the settings below are
    // touched.
    auto* o = dynamic_cast<WEBCAMMASTER*>(other);
    if (!o || !RESOURCEMASTER::CopyFrom(other))
        return false;
    // The size comes before the id, because SetWebCamID may make the default resources and falls
    // back to 160 x 120 when no size is set.
    SetWebcamResolution(o->GetWebcamResolution());
    SetWebCamID(o->GetWebCamID());
    // A virtual call: in WEBCAMWIN32MASTER it also looks the texture up and takes the copy's own
    // reference to it.
    SetDefaultTexName(o->GetDefaultTexName());
    SetEndingScript(o->GetEndingScript());
    SetNoRatioChange(o->GetNoRatioChange());
    SetEndingState(o->GetEndingState());
    SetFullScreen(o->GetFullScreen());
    return true;
}

void WEBCAMMASTER::OnAllLoaded()
{
    // The setters skip the default resources until the template is ready, so an id set during
    // loading gets them here.
    if (m_webCamId >= 0)
        CreateDefaultMediaResource(this);
}

void WEBCAMMASTER::SetWebcamResolution(int32_t v)
{
    // Kept as given, even out of range: 9 is stored as 9 while the size becomes 160 x 120.
    m_resolution = v;
    SetResolutionFromEnum(v);
}

void WEBCAMMASTER::SetResolutionFromEnum(int32_t value)
{
    // Entry 0 is the fallback: 5 gives 960 x 720, while -1 or 7 is logged and keeps 160 x 120.
    RESOLUTION size = kResolutions[0];
    if (value >= 0 && value < kResolutionCount)
        size = kResolutions[value];
    else
        ERRORLOG::LogError("%s> Unhandled resolution type %d", "WEBCAMMASTER::SetResolutionFromEnum", value);
    width = size.width;
    height = size.height;
    // Only a named camera has resources to remake.
    if (IsReady() && m_webCamId >= 0) {
        materialId.Reset();
        pictureId.Reset();
        CreateDefaultMediaResource(this);
    }
}

void WEBCAMMASTER::SetWebCamID(int32_t id)
{
    m_webCamId = id;
    if (id < 0)
        return;
    MEDIAINSTANCE::SetFileName("");
    char text[32];
    // Two digits at least: 3 gives "WebCam03" and 123 gives "WebCam123". The longest int needs 17
    // bytes with the terminator, so the buffer cannot overflow.
    std::snprintf(text, sizeof text, "WebCam%02d", int(id));
    SetName(text);
    SetMediaName(ShortName());
    VIDEOPLAYER* player = VIDEOPLAYER::Instance();
    // A template already in the list changes camera: its player is stopped and its old resource
    // ids are forgotten, but it is not registered a second time.
    if (player && player->IsRegistered(this)) {
        ReleasePlayer();
        materialId.Reset();
        pictureId.Reset();
    } else if (player) {
        player->RegisterMedia(this);
    }
    InitPlayer(false);
    // The default resources below need a size. This sets only width and height and leaves
    // m_resolution alone.
    if (width == 0 || height == 0)
        SetResolutionFromEnum(0);
    if (IsReady())
        CreateDefaultMediaResource(this);
}

// Requests only: the player moves towards them on the next frame.
void WEBCAMMASTER::CmdIsFinished(SRESULT& result, const CMDARGS&) { result.SetBool(IsFinished()); }

// The play commands only ask for a state; the camera's player moves towards it.
void WEBCAMMASTER::CmdPlay(SRESULT& result, const CMDARGS&)
{
    // True means only that the request was stored. When several commands arrive before the next
    // update, the last one wins.
    requestedState = STATE_PLAY;
    result.SetBool(true);
}

void WEBCAMMASTER::CmdPause(SRESULT& result, const CMDARGS&)
{
    requestedState = STATE_PAUSE;
    result.SetBool(true);
}

void WEBCAMMASTER::CmdResume(SRESULT& result, const CMDARGS&)
{
    // The same request as Play, so resuming a stopped camera starts it.
    requestedState = STATE_PLAY;
    result.SetBool(true);
}

void WEBCAMMASTER::CmdStop(SRESULT& result, const CMDARGS&)
{
    // The update then releases the player and queues the ending script. On a camera already
    // stopped it does nothing, so the script is not queued again.
    requestedState = STATE_STOP;
    result.SetBool(true);
}

} // namespace vossik
