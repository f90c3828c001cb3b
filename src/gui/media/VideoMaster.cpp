// The video clip template ("VIDE"): its settings, the file name rule, the in-memory copy, the play
// commands and its registration as a medium.
#include "gui/media/VideoMaster.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/Kernel.h"
#include "core/objects/SResult.h"
#include "gui/media/MediaResources.h"
#include "gui/media/VideoPlayer.h"
#include "render/device/RenderView.h"
#include "render/shaders/ShaderMaster.h"
#include "render/textures/TextureMaster.h"

#include <cstring>
#include <memory>

namespace vossik {

// What a clip does at its end: stop, play again, or hold its last frame.
const char kMediaEndingNames[4][kEnumNameField] = {"NORMAL", "LOOP", "LASTFRAME", ""};

namespace {

constexpr const char* kFromShader = "VIDEOMASTER::SetRenderTextureFromShader";

// A resource manager by kind name, or null.
RESOURCEMANAGER* Kind(const char* name)
{
    return g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager(name)) : nullptr;
}

// Render targets can be looked up only once the renderer has set itself up.
bool RendererReady()
{
    IRENDERVIEW* renderer = RenderView();
    return renderer && renderer->IsSetUp();
}

} // namespace

#define VSK_VIDEO_ATT(Name, Code, ...) VSK_ATT(VIDEOMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO VIDEOMASTER::s_attributes[] = {
    VSK_VIDEO_ATT(Width, ATT_INT),
    VSK_VIDEO_ATT(Height, ATT_INT),
    VSK_ATT(VIDEOMASTER, "FileName", ATT_STRING, GetFileName, SetFileNameAtt),
    VSK_VIDEO_ATT(Stream, ATT_BOOL),
    VSK_VIDEO_ATT(EndingScript, ATT_STRING),
    VSK_VIDEO_ATT(NoRatioChange, ATT_BOOL),
    VSK_VIDEO_ATT(EndingState, ATT_ENUM, 1, kMediaEndingNames[0]),
    VSK_ATT(VIDEOMASTER, "FullScreen", ATT_BOOL, GetFullScreen, SetFullScreenAtt),
    VSK_VIDEO_ATT(Volume, ATT_INT),
    VSK_VIDEO_ATT(SubChannel, ATT_INT),
    VSK_VIDEO_ATT(AudioChannel, ATT_INT),
    VSK_VIDEO_ATT(RenderShader, ATT_STRING),
    ATTINFO{},
};
#undef VSK_VIDEO_ATT

CMDINFO VIDEOMASTER::s_commands[] = {
    CMDINFO{"IsFinished", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdIsFinished>},
    CMDINFO{"Play", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdPlay>},
    CMDINFO{"Pause", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdPause>},
    CMDINFO{"Resume", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdResume>},
    CMDINFO{"Stop", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdStop>},
    CMDINFO{"ChangeVolume", 0, 1, 1, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdChangeVolume>},
    CMDINFO{"FadeVolumeTo", 0, 2, 2, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdFadeVolumeTo>},
    CMDINFO{"GoToLastFrame", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdGoToLastFrame>},
    CMDINFO{"GoToFrame", 0, 1, 1, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdGoToFrame>},
    CMDINFO{"GetSubtitle", 0, 0, 0, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdGetSubtitle>},
    CMDINFO{"ChangeSpeed", 0, 1, 1, &CmdThunk<VIDEOMASTER, &VIDEOMASTER::CmdChangeSpeed>},
    CMDINFO{},
};

VIDEOMASTER::VIDEOMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager) {}

VIDEOMASTER::~VIDEOMASTER()
{
    if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
        player->UnregisterMedia(this);
    // The target's uses belong to the materials that show it: only the links go.
    ClearTargetLinks();
}

void VIDEOMASTER::ClearTargetLinks()
{
    targetTexture = nullptr;
    playerTarget = nullptr;
    playerTargetId.Reset();
}

void VIDEOMASTER::SetTargetTexture(TEXTUREMASTER* texture)
{
    targetTexture = texture;
    playerTarget = texture;
    playerTargetId = texture ? texture->id : SAFEID();
}

bool VIDEOMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<VIDEOMASTER*>(other);
    if (!o || !RESOURCEMASTER::CopyFrom(other))
        return false;
    SetWidth(o->GetWidth());
    SetHeight(o->GetHeight());
    SetFileNameAtt(o->GetFileName());
    SetStream(o->GetStream());
    SetEndingScript(o->GetEndingScript());
    SetNoRatioChange(o->GetNoRatioChange());
    SetEndingState(o->GetEndingState());
    SetFullScreen(o->GetFullScreen());
    SetVolume(o->GetVolume());
    SetSubChannel(o->GetSubChannel());
    SetAudioChannel(o->GetAudioChannel());
    SetRenderShader(o->GetRenderShader());
    return true;
}

void VIDEOMASTER::OnAllLoaded()
{
    if (!m_renderShader.Empty())
        SetRenderTextureFromShader();
}

void VIDEOMASTER::Step()
{
    if (g_Kernel)
        StepVolumeFade(g_Kernel->gameStep);
}

void VIDEOMASTER::SetWidth(int32_t v)
{
    if (v != 0)
        width = v;
}

// A zero size keeps the one the clip has.
void VIDEOMASTER::SetHeight(int32_t v)
{
    if (v != 0)
        height = v;
}

void VIDEOMASTER::SetRenderShader(const LITESTRING& v)
{
    m_renderShader = v;
    if (!m_renderShader.Empty() && RendererReady())
        SetRenderTextureFromShader();
}

void VIDEOMASTER::SetFileName(const char* text)
{
    m_fileName.Assign(text ? text : "");
    if (!text || !text[0])
        return;
    std::string full(text);
    if (full.size() > kMaxName)
        full.resize(kMaxName);
    const size_t dot = full.rfind('.');
    if (dot == std::string::npos) {
        ERRORLOG::LogError("Input File Name is NOT VALID!!!");
        return;
    }
    const std::string base = full.substr(0, dot);
    const std::string extension = full.substr(dot);
    // Exact comparison: ".BIK" is not a clip name the player knows, and plays as ".avi".
    if (extension != ".avi" && extension != ".mpg" && extension != ".bik") {
        full = base + ".avi";
        m_fileName.Assign(full.c_str());
    }

    SetName(base.c_str());
    SetMediaName(ShortName());
    RegisterOrRestart();
    MEDIAINSTANCE::SetFileName(full.c_str());
    if (!m_stream && !filePath.Empty())
        ReadFileIntoMemory();
    CreateDefaultMediaResource(this);
}

void VIDEOMASTER::RegisterOrRestart()
{
    VIDEOPLAYER* player = VIDEOPLAYER::Instance();
    if (player && player->IsRegistered(this)) {
        ReleasePlayer();
        m_fileData.clear();
        m_fileData.shrink_to_fit();
        materialId.Reset();
        pictureId.Reset();
    } else if (player) {
        player->RegisterMedia(this);
    }
}

// A clip that does not stream is read into memory whole when its file name is set.
void VIDEOMASTER::ReadFileIntoMemory()
{
    // The loader treats a missing file as fatal: ask first. A file that cannot be read leaves
    // no buffer, without a message.
    const char* path = filePath.CStr();
    if (!DataFileExists(path))
        return;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER ? RESOURCEPLUGINS.FILELOADER() : nullptr);
    if (!loader || !loader->Open(path))
        return;
    m_fileData.clear();
    const int size = loader->GetSize();
    if (size > 0) {
        m_fileData.resize(size_t(size));
        const int got = loader->Read(m_fileData.data(), size);
        m_fileData.resize(got > 0 ? size_t(got) : 0);
    }
    loader->Close();
}

bool VIDEOMASTER::SetRenderTextureFromShader()
{
    RESOURCEMANAGER* materials = Kind("SHADER");
    auto* material = materials ? dynamic_cast<SHADERMASTER*>(materials->FindMaster(m_renderShader.CStr())) : nullptr;
    if (!material) {
        ERRORLOG::LogError("%s> shader not found", kFromShader);
        return false;
    }
    const char* textureName = nullptr;
    if (material->GetType() == SHADERMASTER::TYPE_COMPOSITE)
        textureName = material->GetLayersDiffuseName(0);
    else if (material->GetType() == SHADERMASTER::TYPE_MULTILAYER)
        textureName = material->GetMultilayerDiffuse();
    else {
        const int32_t type = material->GetType();
        ERRORLOG::LogError("Videos use shader type MULTILAYER or COMPOSITE, this is: %s",
                           type >= 0 && type < 3 ? SHADERMASTER::kTypeNames[type] : "");
        return false;
    }
    RESOURCEMANAGER* textures = Kind("TEXTURE");
    auto* texture = textures ? dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(textureName)) : nullptr;
    if (!texture) {
        ERRORLOG::LogError("%s> texture not found", kFromShader);
        return false;
    }
    if (texture->GetTextureType() != TEXTUREMASTER::TYPE_RENDERTOTEXTURE) {
        ERRORLOG::LogError("%s> texture is not type rtt", kFromShader);
        return false;
    }
    SetTargetTexture(texture);
    return true;
}

// ---- play operations ----

// The play commands only ask for a state; the player carries it out at its next update.
bool VIDEOMASTER::Play()
{
    requestedState = STATE_PLAY;
    UpdatePlayer();
    return true;
}

// Pause and Resume ask the player for the state and let it act at once.
bool VIDEOMASTER::Pause()
{
    requestedState = STATE_PAUSE;
    UpdatePlayer();
    return true;
}

bool VIDEOMASTER::Resume()
{
    requestedState = STATE_PLAY;
    UpdatePlayer();
    return true;
}

// A stop frees the clip's graph; the next play builds it again.
bool VIDEOMASTER::Stop()
{
    requestedState = STATE_STOP;
    UpdatePlayer();
    return true;
}

// Jumps to the end or to a frame, and lets the player act on it.
void VIDEOMASTER::GoToLastFrame()
{
    SeekToEnd();
    UpdatePlayer();
}

void VIDEOMASTER::GoToFrame(int32_t frame)
{
    Seek(frame);
    UpdatePlayer();
}

// A speed factor for the clip (1 is the normal speed).
void VIDEOMASTER::ChangeSpeed(float speed)
{
    SetSpeed(speed);
    UpdatePlayer();
}

// Starts a volume fade towards a target over game seconds.
void VIDEOMASTER::FadeVolumeTo(float target, float seconds)
{
    m_fadeTarget = target;
    m_fadeTime = seconds;
    OnVolumeFade();
}

void VIDEOMASTER::StepVolumeFade(float dt)
{
    if (!(m_fadeTime > 0.0f))
        return;
    if (m_fadeTime > dt) {
        m_currentVolume -= dt * (m_currentVolume - m_fadeTarget) / m_fadeTime;
        m_fadeTime -= dt;
    } else {
        m_currentVolume = m_fadeTarget;
        m_fadeTime = 0.0f;
    }
}

// ---- commands ----

void VIDEOMASTER::CmdIsFinished(SRESULT& result, const CMDARGS&) { result.SetBool(IsFinished()); }
void VIDEOMASTER::CmdPlay(SRESULT& result, const CMDARGS&) { result.SetBool(Play()); }
void VIDEOMASTER::CmdPause(SRESULT& result, const CMDARGS&) { result.SetBool(Pause()); }
void VIDEOMASTER::CmdResume(SRESULT& result, const CMDARGS&) { result.SetBool(Resume()); }
void VIDEOMASTER::CmdStop(SRESULT& result, const CMDARGS&) { result.SetBool(Stop()); }

// ChangeVolume(volume), FadeVolumeTo(volume, seconds), GoToFrame(frame) and ChangeSpeed(speed):
// the script forms of the operations above.
void VIDEOMASTER::CmdChangeVolume(SRESULT& result, const CMDARGS& args)
{
    float v = 0;
    args.GetFloatArg(1, v);
    ChangeVolume(v);
    result.SetBool(true);
}

// FadeVolumeTo(volume, seconds): fades the clip's volume.
void VIDEOMASTER::CmdFadeVolumeTo(SRESULT& result, const CMDARGS& args)
{
    float target = 0, seconds = 0;
    args.GetFloatArg(1, target);
    args.GetFloatArg(2, seconds);
    FadeVolumeTo(target, seconds);
    result.SetBool(true);
}

void VIDEOMASTER::CmdGoToLastFrame(SRESULT& result, const CMDARGS&)
{
    GoToLastFrame();
    result.SetBool(true);
}

// GoToFrame(frame): jumps to a frame of the clip.
void VIDEOMASTER::CmdGoToFrame(SRESULT& result, const CMDARGS& args)
{
    int32_t frame = 0;
    args.GetIntArg(1, frame);
    GoToFrame(frame);
    result.SetBool(true);
}

void VIDEOMASTER::CmdGetSubtitle(SRESULT& result, const CMDARGS&) { result.SetUnicodeString(GetSubtitle().c_str()); }

// ChangeSpeed(speed): plays at that multiple of the normal speed (1 by default).
void VIDEOMASTER::CmdChangeSpeed(SRESULT& result, const CMDARGS& args)
{
    float speed = 1;
    args.GetFloatArg(1, speed);
    ChangeSpeed(speed);
    result.SetBool(true);
}

} // namespace vossik
